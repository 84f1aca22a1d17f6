/*
 * Asks for the old password, a new one and its confirmation, and applies the change to the account
 * in CurrentUser. The OK button leads to onOk, which hands the three texts to ChangePassword and
 * turns its result into a message, a focus change or the end of the dialog. Closing by either
 * button runs through done, which empties the edits and saves the user table.
 */
#include "app/ChgPswdForm.h"

#include "core/DataModule.h"
#include "core/Language.h"
#include "core/Users.h"
#include "core/ui/Dialogs.h"
#include "app/LoginForm.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TfrmChgPswd::TfrmChgPswd(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmChgPswd"));
    setWindowTitle(AccountText(15200, "Change Password"));

    QString used;
    // Builds one label with its masked edit and stores both through the pointers. used is shared
    // by the three calls, so what AccountFormMnemonic leaves in it for one caption is there for
    // the next.
    const auto passwordRow = [&](const char *labelName, const char *editName, int id, const char *english,
                                 QLabel **label, QLineEdit **edit) {
        *label = new QLabel(AccountFormMnemonic(AccountText(id, english), &used), this);
        (*label)->setObjectName(QString::fromLatin1(labelName));
        *edit = new QLineEdit(this);
        (*edit)->setObjectName(QString::fromLatin1(editName));
        (*edit)->setEchoMode(QLineEdit::Password);
        (*edit)->setMaxLength(MaxPasswordLength);
        (*label)->setBuddy(*edit);
    };
    passwordRow("lblOldPswd", "edOldPswd", 15211, "Old Password", &lblOldPswd, &edOldPswd);
    passwordRow("lblNewPswd", "edNewPswd", 15212, "New Password", &lblNewPswd, &edNewPswd);
    passwordRow("lblCfmPswd", "edCfmPswd", 15213, "Confirm Password", &lblCfmPswd, &edCfmPswd);

    btnOk = new QPushButton(AccountText(10103, "OK"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    btnCancel = new QPushButton(AccountText(10104, "Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    auto *buttons = new QDialogButtonBox(this);
    buttons->addButton(btnOk, QDialogButtonBox::AcceptRole);
    buttons->addButton(btnCancel, QDialogButtonBox::RejectRole);

    auto *form = new QFormLayout;
    form->addRow(lblOldPswd, edOldPswd);
    form->addRow(lblNewPswd, edNewPswd);
    form->addRow(lblCfmPswd, edCfmPswd);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);

    setTabOrder(edOldPswd, edNewPswd);
    setTabOrder(edNewPswd, edCfmPswd);
    setTabOrder(edCfmPswd, btnOk);
    setTabOrder(btnOk, btnCancel);

    connect(btnOk, &QPushButton::clicked, this, &TfrmChgPswd::onOk);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmChgPswd::onOk()
{
    // Without the data module there is no user table to change, so the dialog ends instead of
    // letting the user retry.
    if (!DM) {
        ShowError(this, AccountText(15216, "Can not set new password."));
        reject();
        return;
    }
    QString error;
    const ChangePasswordResult result =
        ChangePassword(DM->dxMDUser, CurrentUser, edOldPswd->text(), edNewPswd->text(), edCfmPswd->text(), &error);
    switch (result) {
    case ChangePasswordResult::Ok:
        accept();
        return;
    case ChangePasswordResult::WrongOldPassword:
        ShowError(this, AccountText(15214, "Error old password, try again."));
        // Starts at 4: the first three wrong old passwords leave 3, 2 and 1 and the dialog stays
        // open, the fourth reaches 0 and closes it. The other input errors below cost no try.
        if (--m_tries <= 0) {
            reject();
            return;
        }
        edOldPswd->setFocus();
        edOldPswd->selectAll();
        return;
    case ChangePasswordResult::EmptyPassword:
        ShowError(this, AccountText(90811, "Enter a password: no account can be without one."));
        edNewPswd->setFocus();
        return;
    case ChangePasswordResult::ConfirmMismatch:
        ShowError(this, AccountText(15215, "Confirm new password error, try again."));
        edCfmPswd->setFocus();
        edCfmPswd->selectAll();
        return;
    case ChangePasswordResult::PasswordTooLong:
        ShowError(this, FormatText(AccountText(90813, "A password can have at most %d characters."),
                                   {QString::number(MaxPasswordLength)}));
        edNewPswd->setFocus();
        return;
    case ChangePasswordResult::NoSuchUser:
    // These two are not typing errors, so the dialog closes after the message, which carries the
    // detail from ChangePassword on a second line when there is one.
    case ChangePasswordResult::TableError: {
        QString text = AccountText(15216, "Can not set new password.");
        if (!error.isEmpty())
            text += QLatin1Char('\n') + error;
        ShowError(this, text);
        reject();
        return;
    }
    }
}

// QDialog sends both accept() and reject() through here, so the table is saved after Cancel as
// well. A failed save is reported but does not keep the dialog open: the base call must still run
// to end exec().
void TfrmChgPswd::done(int result)
{
    // Typed passwords do not outlive the dialog.
    edOldPswd->clear();
    edNewPswd->clear();
    edCfmPswd->clear();
    QString error;
    if (DM && !SaveUsers(DM->dxMDUser, &error))
        ShowError(this, AccountText(90814, "The user list could not be saved.") + QLatin1Char('\n') + error);
    QDialog::done(result);
}
