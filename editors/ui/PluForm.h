#pragma once
#include <QWidget>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableView;
class QToolButton;
class TdxMemData;
class TdxMemTableModel;
class Tfrm_process;

// Steps of the PLU editor that other forms carry out. A button whose step
// is not set stays hidden.
struct PluEditorHooks {
    // The duplicate checks of the range (Check Duplicates, and before
    // Delete And Update PLU); false stops the download.
    std::function<bool(int from, int to)> checkDuplicates;
    // The extra barcodes of one PLU (machine type 2: Find, grid double click).
    std::function<void(int pluNo)> editExtraBarcodes;
    // Prepare Delete PLU.
    std::function<void()> prepareDeletePlu;
    // Upload: reads the range back from a register.
    std::function<void(int ecrId, int from, int to)> upload;
};
PluEditorHooks &PluHooks();

// Asks for one line of text (Add PLU); false when cancelled. Tests replace it.
using PluInputProc = std::function<bool(QWidget *parent, const QString &title, const QString &prompt, QString *text)>;
PluInputProc &PluInputBox();

// The PLU editor: the grid over DM->dxMDPLU, docked in the main window.
// The table lives in data/plu.txt: read when the editor is created, written
// when it is destroyed and when the program quits.
class TfrmPLU : public QWidget {
    Q_OBJECT
public:
    explicit TfrmPLU(QWidget *parent = nullptr);
    ~TfrmPLU() override;

    // Operations (the buttons call them; true when the table changed as asked).
    bool btnOpenClick();
    bool btnSaveClick();
    void btnNewClick();
    void Button1Click(); // demo data
    void btnAddPluClick();
    bool btnEditExtraBarCodeClick(); // Find
    void navDeleteClick();
    void btn1Click();         // Delete And Update PLU
    void btnDeletePLUClick(); // Delete PLU

    // Column visibility for the machine type and ticket mode (also run each
    // time the form is shown).
    void applyFieldVisibility();
    // Writes data/plu.txt when the table is open.
    bool savePluTableFile();

    TdxMemData &table() const;
    TdxMemTableModel *model() const { return m_model; }
    QTableView *grid() const;

    enum NavButton {
        nbFirst,
        nbPrior,
        nbNext,
        nbLast,
        nbDelete,
        nbEdit,
        nbPost,
        nbCancel,
        nbLocate,
        nbRecordView,
        nbFilter,
        NavButtonCount
    };
    QToolButton *navButton(NavButton b) const { return m_nav[b]; }

    bool ImportAllowed = true;

    QLabel *Label1;
    QComboBox *cbx1;
    QPushButton *Button2;
    QLabel *lblPluKey;
    QLineEdit *edtPluKey;
    QPushButton *btnEditExtraBarCode;
    QPushButton *btnAddPlu;
    QWidget *Panel1;
    QPushButton *btnNew;
    QPushButton *btnOpen;
    QPushButton *btnSave;
    QLabel *lbFrom;
    QSpinBox *seFrom;
    QLabel *lbTo;
    QSpinBox *seTo;
    QPushButton *btn1;
    QPushButton *btnDeletePLU;
    QPushButton *btnPrepareDeletePLU;
    QPushButton *btnCheckDuplicates;
    QPushButton *Button1;
    QPushButton *btnDownload;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildNavigator(QWidget *bar);
    void applyTexts();
    void applyFieldLabels();
    void loadPluTableFile();
    void updateNavigator();
    void updateHookButtons();
    void syncGridRow();
    void resetRange();
    void runFill(bool demo);
    bool postCurrent();
    void locateDialog();
    void filterDialog();
    void recordViewDialog();

    TdxMemTableModel *m_model = nullptr;
    class PluGrid *wwDBGrid1 = nullptr;
    QToolButton *m_nav[NavButtonCount] = {};
    int m_downArrowPluNo = -1; // PluNo under the cursor when Down was pressed
    bool m_filling = false;
    bool m_keepUnreadableFile = false; // plu.txt could not be read: never overwritten unseen
};

// The instance, null until the main window's PLU item first runs.
extern TfrmPLU *frmPLU;

// The main window's PLU item: creates the editor once, fills its register
// combo and docks it.
void ShowPluEditor();
// The demo hot key: demo data while the editor's page is up and no fill runs.
void PluEditorDemoData();
// The machine-type step that renews the table.
void InstallPluEditorHooks();
