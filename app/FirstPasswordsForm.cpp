/*
 * Asks for a first password for each of the two accounts, typed twice, and hands them to the
 * caller. AskFirstPasswords runs the dialog; its OK button goes to onOk, which accepts just when
 * both passwords are filled in and match their confirmations. Cancel leaves the caller's strings
 * untouched.
 */
#include "app/FirstPasswordsForm.h"

#include "core/Language.h"
#include "core/Users.h"
#include "core/ui/Dialogs.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// The length limit is the one the login and change dialogs put on their edits, so a password
// chosen here can be typed in full there.
QLineEdit *passwordEdit(QWidget *parent, const char *name)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setEchoMode(QLineEdit::Password);
    e->setMaxLength(MaxPasswordLength);
    return e;
}
} // namespace

TfrmFirstPasswords::TfrmFirstPasswords(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frmFirstPasswords"));
    setWindowTitle(LangText(90008, "First start"));
    edMaster = passwordEdit(this, "edMaster");
    edMasterCfm = passwordEdit(this, "edMasterCfm");
    edGuest = passwordEdit(this, "edGuest");
    edGuestCfm = passwordEdit(this, "edGuestCfm");
    auto *intro = new QLabel(FormatText(LangText(90009, "Choose the first passwords of the accounts %s and %s."),
                                        {QLatin1String(MasterUserName), QLatin1String(GuestUserName)}),
                             this);
    intro->setWordWrap(true);
    auto *form = new QFormLayout;
    // The buddy makes the caption's & letter move the focus to the edit. The four English captions
    // use P, f, a and o, so no two rows share a key; translations need the same care.
    const auto row = [&](const QString &caption, QLineEdit *edit) {
        auto *label = new QLabel(caption, this);
        label->setBuddy(edit);
        form->addRow(label, edit);
    };
    row(FormatText(LangText(90010, "&Password of %s:"), {QLatin1String(MasterUserName)}), edMaster);
    row(LangText(90011, "Con&firm:"), edMasterCfm);
    row(FormatText(LangText(90012, "P&assword of %s:"), {QLatin1String(GuestUserName)}), edGuest);
    row(LangText(90013, "C&onfirm:"), edGuestCfm);
    btnOk = new QPushButton(LangCaption(10103, QStringLiteral("OK")), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    btnCancel = new QPushButton(LangCaption(10104, QStringLiteral("Cancel")), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    auto *buttons = new QDialogButtonBox(this);
    buttons->addButton(btnOk, QDialogButtonBox::AcceptRole);
    buttons->addButton(btnCancel, QDialogButtonBox::RejectRole);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addLayout(form);
    layout->addWidget(buttons);
    connect(btnOk, &QPushButton::clicked, this, &TfrmFirstPasswords::onOk);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

QString TfrmFirstPasswords::masterPassword() const
{
    return edMaster->text();
}

QString TfrmFirstPasswords::guestPassword() const
{
    return edGuest->text();
}

void TfrmFirstPasswords::onOk()
{
    // Emptiness is tested first because two empty edits would pass the comparison below. If both
    // passwords are empty the focus goes to the first account.
    if (edMaster->text().isEmpty() || edGuest->text().isEmpty()) {
        ShowError(this, LangText(90014, "A password cannot be empty."));
        (edMaster->text().isEmpty() ? edMaster : edGuest)->setFocus();
        return;
    }
    // An exact comparison: "Ab1" and "ab1" differ, and so do texts that differ in a trailing
    // space.
    if (edMaster->text() != edMasterCfm->text() || edGuest->text() != edGuestCfm->text()) {
        ShowError(this, LangText(90015, "The confirmation differs from the password."));
        (edMaster->text() != edMasterCfm->text() ? edMasterCfm : edGuestCfm)->setFocus();
        return;
    }
    accept();
}

// Both pointers must be valid, since they are written on OK without a test. The texts are copied
// out before the edits are cleared.
bool AskFirstPasswords(QString *master, QString *guest)
{
    TfrmFirstPasswords form;
    const bool ok = form.exec() == QDialog::Accepted;
    if (ok) {
        *master = form.masterPassword();
        *guest = form.guestPassword();
    }
    // No typed password stays in the edits.
    for (QLineEdit *e : {form.edMaster, form.edMasterCfm, form.edGuest, form.edGuestCfm})
        e->clear();
    return ok;
}
