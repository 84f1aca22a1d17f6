#pragma once
#include "core/ui/FormTexts.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The login at start: user name, password (four tries), the register model
// and the "offline mode on start" box. Sets AppRunning, DetectPortAtStart,
// CurrentUser and MachineType and writes [MCSET] MCTYPE.
class TfrmLogin : public QDialog {
    Q_OBJECT
public:
    explicit TfrmLogin(QWidget *parent = nullptr);

    int triesLeft() const { return m_tries; }

public slots:
    void reject() override; // Cancel: the program ends

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void onOk();

    QLabel *lblTitle;
    QLabel *lblUser;
    QLineEdit *edUser;
    QLabel *lblPswd;
    QLineEdit *edPswd;
    QLabel *lblModel;
    QComboBox *ComboBox1;
    QCheckBox *CheckBox1;
    QPushButton *btnOk;
    QPushButton *btnCancel;
    int m_tries = 4;
};

// Shows the login modally; true when somebody logged in.
bool RunLogin();
