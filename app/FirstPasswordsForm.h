#pragma once
#include <QDialog>

class QLineEdit;
class QPushButton;

// First start of a new installation: the operator chooses the first
// passwords of the two user accounts.
class TfrmFirstPasswords : public QDialog {
    Q_OBJECT
public:
    explicit TfrmFirstPasswords(QWidget *parent = nullptr);

    QString masterPassword() const;
    QString guestPassword() const;

    QLineEdit *edMaster;
    QLineEdit *edMasterCfm;
    QLineEdit *edGuest;
    QLineEdit *edGuestCfm;
    QPushButton *btnOk;
    QPushButton *btnCancel;

private:
    void onOk();
};

// The prompt the start-up gives the user accounts (see core/Users.h).
bool AskFirstPasswords(QString *master, QString *guest);
