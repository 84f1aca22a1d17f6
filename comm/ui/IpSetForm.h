#pragma once
#include "core/WorkFiles.h"

#include <QDialog>
#include <functional>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableView;
class QToolButton;
class TdxMemData;
class TdxMemTableModel;

// Called after Apply rebuilt the register arrays, so that the open editors
// refill their register pickers. Set by the main window.
std::function<void()> &RegisterListChangedHook();

// A dotted IPv4 address of four numbers 0..255 (no leading zeros); the
// broadcast address 255.255.255.255 is not a register's address.
bool IsValidRegisterAddress(const QString &text);

// The register list (DM->dxMDIpSet) with each register's connection. Apply
// saves the list to data/QelmCom.Bin, empties the task queue and history and
// rebuilds the register arrays; it is refused while a register is busy.
class TfrmIpSet : public QDialog {
    Q_OBJECT
public:
    explicit TfrmIpSet(QWidget *parent = nullptr);
    ~TfrmIpSet() override;

    // True when the list was applied (the form is then closed).
    bool btnApplyClick();
    void btnExitClick();

    // Navigator buttons, in the order they are shown.
    enum NavButton {
        nbFirst,
        nbPrior,
        nbNext,
        nbLast,
        nbInsert,
        nbDelete,
        nbEdit,
        nbPost,
        nbCancel,
        nbRefresh,
        NavButtonCount
    };
    QToolButton *navButton(NavButton b) const { return m_nav[b]; }

public slots:
    void reject() override; // closing without Exit cancels a pending edit

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TdxMemData &table() const;
    void applyTexts();
    void buildEditPage(QWidget *page);
    void buildListPage(QWidget *page);
    void buildNavigator(QWidget *bar);
    void fitColumns();

    // The current row into the edit page, and the edit page into the row.
    void loadRecord();
    void writeField(const char *field, const QString &value);
    void writeBool(const char *field, bool value);
    bool ensureEditing();
    void startInsert();
    QString currentTransType() const;

    void rgTRANSTYPEChange();
    bool edIpExit();
    bool edPortExit();
    // The form's own checks of the row, then the data module's on post.
    bool checkEdits();
    bool postCurrent();
    bool saveList();
    void updateNavigator();
    void syncGridRow();
    void navigate(NavButton b);
    void deleteCurrent();

    QTabWidget *PageControl1;
    QWidget *tsEdit;
    QWidget *tsList;
    QToolButton *m_nav[NavButtonCount];
    QPushButton *btnApply;
    QPushButton *btnExit;

    QLabel *lblEcrId;
    QLineEdit *DBEdit4; // QELMID
    QLabel *lblEcrName;
    QLineEdit *DBEdit2; // QELMNAME
    QLabel *lblEcrType;
    QComboBox *dbcbxEcrType; // MCTYPEID
    QGroupBox *rgTRANSTYPE;
    QButtonGroup *m_transTypes;
    QLabel *lblIPAddr;
    QLineEdit *edIp;
    QLabel *lblPort;
    QLineEdit *edPort;
    QLabel *lblCommName;
    QComboBox *cbxCommName;
    QLabel *lblBaudRate;
    QComboBox *cbxBaudRate;
    QCheckBox *cbIsModem; // ISMODEM
    QLabel *lblPhoneNo;
    QLineEdit *edPhoneNo; // PHONENO
    QLabel *lblShowDebug;
    QCheckBox *DBCheckBox1; // ISDEBUG

    QTableView *DBGrid1;
    TdxMemTableModel *m_model;

    bool m_loading = false;  // widgets being filled from the row
    UnreadableTableFile m_unreadableList; // QelmCom.Bin could not be read
    bool m_writing = false;  // a widget's value going into the row
    bool m_checking = false; // a check's message box is up
};
