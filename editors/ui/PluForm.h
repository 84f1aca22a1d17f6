#pragma once
#include "core/WorkFiles.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QComboBox;
class QLabel;
class QListWidget;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableView;
class QToolButton;
class TdxMemData;
class TdxMemTableModel;
class Tfrm_process;
class TfrmPLU;
struct TaskOutcome;
struct LocalPluCodes;

// Steps of the PLU editor that other forms carry out. A button whose step
// is not set stays hidden.
struct PluEditorHooks {
    // The duplicate checks of the range before Delete And Update PLU
    // (0 failed, 1 nothing found, 2 findings logged); only 1 lets the
    // download go on. Its presence also enables the checks after Open and
    // Check Duplicates.
    std::function<int(TfrmPLU &form, int from, int to)> checkDuplicates;
    // The extra barcodes of the current PLU (grid double click on the
    // number, Find on machine type 2).
    std::function<void(TfrmPLU &form, int pluNo, const QString &name)> editExtraBarcodes;
    // Prepare Delete PLU.
    std::function<void(TfrmPLU &form)> prepareDeletePlu;
    // Upload: reads the range back from a register.
    std::function<void(TfrmPLU &form, int ecrId, int from, int to)> upload;
};
PluEditorHooks &PluHooks();
// Sets every step to the editor's own: Upload and the read-back, the
// duplicate checks and the two dialogs.
void InstallPluEditorSteps();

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

    // Upload: queues the read of From..To (ctUpPluData) and of the extra
    // barcodes (ctUpMPlu) for the register; the import runs when both ended
    // done. False (with a message where the operator must know) when nothing
    // was queued.
    bool uploadRange(int ecrId, int from, int to);
    // Replaces the table by the PLUs and extra barcodes of the last Upload's
    // files; false when nothing was imported.
    bool ImportUploadedPlu();
    // The checks of "Delete And Update PLU": 0 failed, 1 nothing found, 2 findings logged.
    int CheckDuplicatesAgainstEcr(int from, int to);
    // The local checks after Open; true when they ran through.
    bool checkLocalDuplicates(int from, int to);
    // Check Duplicates: the table from the last register comparison.
    bool reloadFromLastComparison();
    // Prepare Delete PLU: blanks the names of the numbers; the dialog is the hook's.
    void blankNames(const QList<int> &numbers);

    // File names of the last Upload (ctUpPluData, ctUpMPlu).
    QString edtPluData;
    QString edtMplu;
    // The register comparison's files (real-data PLU read, extra barcodes).
    QString lastComparisonPluFile;
    QString lastComparisonBarcodeFile;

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
    // Registers the duplicate check compares with (ticked; shown with Check Duplicates).
    QListWidget *cleQelm;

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
    UnreadableTableFile m_unreadableFile; // plu.txt could not be read: never written over

    // The editor's own reads: only their tasks import, and only when the PLU
    // read and the extra-barcode read of one Upload both ended done, at
    // their first run or when run again from the history.
    struct UploadRead {
        int pluTask = 0;
        int barcodeTask = 0;
        int from = 0;
        int to = 0;
        QString pluFile;
        QString barcodeFile;
        int pluState = 0; // 0 not ended yet, 1 done, 2 failed
        int barcodeState = 0;
    };
    QList<UploadRead> m_reads; // every Upload of this editor
    UploadRead m_read;         // the one whose files edtPluData and edtMplu name
    void readEnded(const TaskOutcome &outcome);
    bool m_importing = false;
    // Waits for a task of the comparison; true when it ended done.
    bool waitForTask(int taskId, Tfrm_process *progress);
    int compareWithRegisters(const LocalPluCodes &codes, Tfrm_process *progress, QStringList &findings);
    bool writeAndOpenLog(const QStringList &findings);
    // The last check's log and its first line, for the message that stops
    // the download.
    QString m_findingsLog;
    QString m_firstFinding;
};

// The instance, null until the main window's PLU item first runs.
extern TfrmPLU *frmPLU;

// The main window's PLU item: creates the editor once, fills its register
// combo and docks it.
void ShowPluEditor();
// The demo hot key: demo data while the editor's page is up and no fill runs.
void PluEditorDemoData();
// The machine-type step that renews the table, and the editor's own steps
// (InstallPluEditorSteps).
void InstallPluEditorHooks();
