/*
 * Asks at start for user, password and register model, and sets the program's global state from
 * the answers. RunLogin shows the dialog and reads its outcome from AppRunning: onOk sets it true
 * after CheckLogin succeeds, and reject sets it false. After a successful login onOk goes on to
 * take over the chosen machine type, apply its limits and write it to the ini file. Each showing
 * clears the password and preselects the model stored last.
 */
#include "app/LoginForm.h"

#include "core/DataModule.h"
#include "core/IniFile.h"
#include "core/Language.h"
#include "core/ModelLimits.h"
#include "core/SysInfo.h"
#include "core/Users.h"
#include "core/ui/Dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Falls back to the English text when the lookup gives an empty one, so a label is not left blank.
QString keyed(const char *key, const char *english)
{
    const QString t = LangKey(QString::fromLatin1(key), QString::fromUtf8(english));
    return t.isEmpty() ? QString::fromUtf8(english) : t;
}

} // namespace

TfrmLogin::TfrmLogin(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmLogin"));
    // The GetLangString calls below carry no English text, so the built-in captions are chosen
    // here when no library is loaded.
    const bool lang = LanguageLibraryLoaded();
    setWindowTitle(lang ? GetLangString(15100) : QStringLiteral("Login"));

    lblTitle = new QLabel(lang ? keyed("L175", "please confirm the connection OK")
                               : QStringLiteral("please confirm the connection OK"),
                          this);
    lblTitle->setObjectName(QStringLiteral("lblTitle"));
    QFont titleFont = lblTitle->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
    lblTitle->setFont(titleFont);
    lblTitle->setAlignment(Qt::AlignCenter);

    QString used;
    lblUser = new QLabel(AccountFormMnemonic(lang ? GetLangString(15111) : QStringLiteral("User Name"), &used), this);
    lblUser->setObjectName(QStringLiteral("lblUser"));
    edUser = new QLineEdit(this);
    edUser->setObjectName(QStringLiteral("edUser"));
    edUser->setMaxLength(MaxUserNameLength);
    lblUser->setBuddy(edUser);

    lblPswd = new QLabel(AccountFormMnemonic(lang ? GetLangString(15112) : QStringLiteral("Password"), &used), this);
    lblPswd->setObjectName(QStringLiteral("lblPswd"));
    edPswd = new QLineEdit(this);
    edPswd->setObjectName(QStringLiteral("edPswd"));
    edPswd->setEchoMode(QLineEdit::Password);
    edPswd->setMaxLength(MaxPasswordLength);
    lblPswd->setBuddy(edPswd);

    lblModel =
        new QLabel(AccountFormMnemonic(lang ? GetLangString(16300) : QStringLiteral("Select Ecr Type"), &used), this);
    lblModel->setObjectName(QStringLiteral("lblModel"));
    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    for (int i = 0; i < ModelListItemCount; ++i)
        ComboBox1->addItem(ModelItemText(i, true));
    // This preset holds when showEvent finds no list item for the stored machine type.
    ComboBox1->setCurrentIndex(1);
    lblModel->setBuddy(ComboBox1);

    CheckBox1 = new QCheckBox(
        AccountFormMnemonic(lang ? keyed("L182", "offline mode on start") : QStringLiteral("offline mode on start"),
                            &used),
        this);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox1->setChecked(true);

    btnOk = new QPushButton(lang ? GetLangString(10103) : QStringLiteral("OK"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    btnCancel = new QPushButton(lang ? GetLangString(10104) : QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    auto *buttons = new QDialogButtonBox(this);
    buttons->addButton(btnOk, QDialogButtonBox::AcceptRole);
    buttons->addButton(btnCancel, QDialogButtonBox::RejectRole);

    auto *form = new QFormLayout;
    form->addRow(lblUser, edUser);
    form->addRow(lblPswd, edPswd);
    form->addRow(lblModel, ComboBox1);
    form->addRow(CheckBox1);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lblTitle);
    layout->addLayout(form);
    layout->addWidget(buttons);

    setTabOrder(edUser, edPswd);
    setTabOrder(edPswd, ComboBox1);
    setTabOrder(ComboBox1, CheckBox1);
    setTabOrder(CheckBox1, btnOk);
    setTabOrder(btnOk, btnCancel);

    // Enter in the user name goes on to the password; in the password it is OK
    // (the default button).
    edUser->installEventFilter(this);
    connect(btnOk, &QPushButton::clicked, this, &TfrmLogin::onOk);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmLogin::reject);
}

bool TfrmLogin::eventFilter(QObject *watched, QEvent *event)
{
    // Returning true swallows the key. Otherwise it would reach the dialog and press the default
    // OK button, which would try to log in with the password still empty.
    if (watched == edUser && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            edPswd->setFocus();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmLogin::showEvent(QShowEvent *event)
{
    edPswd->clear();
    const IniFile ini(ConfigIniPath());
    // A missing entry counts as type 5. Type 4 is mapped by hand to item 3; for other types a
    // negative item leaves the selection as it is.
    const int stored = ini.readInteger(QStringLiteral("MCSET"), QStringLiteral("MCTYPE"), 5);
    // Machine type 4 is not offered; it shows as its nearest model.
    const int item = stored == 4 ? 3 : MachineTypeToModelItem(stored);
    if (item >= 0)
        ComboBox1->setCurrentIndex(item);
    edUser->setFocus();
    QDialog::showEvent(event);
}

// Cancel, Escape and the fourth wrong password end here, and RunLogin then returns false.
void TfrmLogin::reject()
{
    AppRunning = false;
    QDialog::reject();
}

void TfrmLogin::onOk()
{
    // Cleared first, so that the early returns after a failed check cannot leave it true from
    // before.
    AppRunning = false;
    if (!DM) {
        ShowError(this, AccountText(19084, "Can not load the user list."));
        return;
    }
    const QString name = edUser->text();
    QString saveError;
    switch (CheckLogin(DM->dxMDUser, name, edPswd->text(), &saveError)) {
    case LoginResult::NoSuchUser:
        ShowError(this, AccountText(15113, "No such user, try again."));
        edUser->setFocus();
        return;
    case LoginResult::WrongPassword:
        ShowError(this, AccountText(15114, "Error password, try again."));
        // From 4, three wrong passwords leave 3, 2 and 1; the fourth gives 0 and gives up the
        // login. An unknown user name costs no try.
        if (--m_tries <= 0) {
            reject();
            return;
        }
        edPswd->setFocus();
        edPswd->selectAll();
        return;
    case LoginResult::Ok:
        break;
    }

    AppRunning = true;
    DetectPortAtStart = !CheckBox1->isChecked();
    CurrentUser = name;
    edPswd->clear();
    // The login counts even if the user list could not be saved; the failure is just reported.
    if (!saveError.isEmpty())
        ShowError(this, AccountText(90814, "The user list could not be saved.") + QLatin1Char('\n') + saveError);
    // accept() hides the dialog and sets its result, but exec() returns after this slot has
    // finished, so the steps below still run before RunLogin goes on.
    accept();

    const int type = ModelItemToMachineType(ComboBox1->currentIndex());
    // With a negative type MachineType keeps its value, and that value is what gets written to the
    // ini file below.
    if (type >= 0)
        MachineType = type;
    ApplyLoginLimits();
    IniFile ini(ConfigIniPath());
    ini.writeInteger(QStringLiteral("MCSET"), QStringLiteral("MCTYPE"), MachineType);
    if (!ini.flush())
        ShowError(this, ini.errorString());
    PluNameLength = 40;
    TdxMemData &plu = DM->dxMDPLU;
    const int nameField = plu.fieldIndex(QStringLiteral("Name"));
    // The field definition is left alone while the table is open or when it has no Name field.
    if (nameField >= 0 && !plu.isActive()) {
        plu.fieldDef(nameField).size = 40;
        plu.fieldDef(nameField).displayWidth = 68;
    }
}

// AppRunning, not the result of exec(), decides: onOk and reject keep it in step with how the
// dialog ended.
bool RunLogin()
{
    TfrmLogin login;
    login.exec();
    return AppRunning;
}
