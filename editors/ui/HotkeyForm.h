#pragma once
#include "editors/HotkeyTable.h"

#include <QWidget>

class QComboBox;
class QLabel;
class QPushButton;
class QStandardItemModel;
class QTableView;
class TFrmHotEdit;

// The hot-key editor: one grid row per key (type, sign, value), the grid
// being the editor's only store. data/hotkey.txt is read when the editor is
// created and never written by it.
class TFrmHotkey : public QWidget {
    Q_OBJECT
public:
    explicit TFrmHotkey(QWidget *parent = nullptr);
    ~TFrmHotkey() override;

    // Captions and the four name lists of the machine type.
    void ApplyLanguage();
    // The key count and the dialog's type items follow the machine type;
    // keys beyond a smaller count are dropped after the operator was told.
    void applyMachineType();

    bool LoadHotkeyFile(const QString &fileName);
    bool SaveHotkeyFile(const QString &fileName);
    // False (with the reason shown) when the file could not be built.
    bool BuildHotkeyFile(const QString &fileName);
    bool ImportUploadedHotkeys(const QString &fileName);

    // Buttons.
    void BitBtn1Click(); // Clear Row
    void BitBtn2Click(); // Clear All
    bool Button1Click(); // OPEN
    bool btnSaveClick();
    bool btnDownClick();
    bool btnUpClick();
    // Edits the selected key in the dialog; true on OK.
    bool StringGrid1DblClick();

    int keyCount() const;
    QList<HotkeyRow> rows() const;
    void setRow(int key, const HotkeyRow &row); // key from 1
    HotkeyRow row(int key) const;
    QTableView *grid() const { return StringGrid1; }
    TFrmHotEdit *editDialog();

    QTableView *StringGrid1;
    QPushButton *BitBtn1;
    QPushButton *BitBtn2;
    QPushButton *Button1;
    QPushButton *btnSave;
    QPushButton *btnDown;
    QPushButton *btnUp;
    QLabel *Label90;
    QComboBox *cbx1;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setKeyCount(int count);
    int selectedKey() const;

    QStandardItemModel *m_model;
    TFrmHotEdit *m_edit = nullptr;
};

// The label of key row N (from 1) in the fixed column: the number for keys
// 1 to 10, "N----" and the key's character for 11 to 76.
QString HotkeyRowLabel(int key);

// Runs the dialog modally; tests replace it (the dialog is prepared).
using HotEditExec = std::function<int(TFrmHotEdit *dialog)>;
HotEditExec &HotEditRunner();

// The instance, null until the main window's hot-key item first runs.
extern TFrmHotkey *FrmHotkey;

// The main window's hot-key item: creates the editor once, fills its
// register combo and docks it.
void ShowHotkeyEditor();
