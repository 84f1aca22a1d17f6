/*
 * Drives the login, user manager and change-password forms through key presses and mouse clicks,
 * then checks the globals, the recorded message boxes and the files on disk. Each fixture test
 * works in its own program folder, where the data module creates the accounts ADMIN and USER with
 * the initial passwords from the configuration. The form and the global DM work on the users in
 * memory, while storedPassword reads the file again, so a test can tell a change that was only
 * made from one that was also written. The start-up test runs the whole program through its hooks
 * instead.
 */
#include "app/LoginForm.h"
#include "core/DataModule.h"
#include "core/IniFile.h"
#include "core/Language.h"
#include "core/ModelLimits.h"
#include "core/PasswordCipher.h"
#include "core/SysInfo.h"
#include "core/Users.h"
#include "app/ChgPswdForm.h"
#include "app/StartUp.h"
#include "app/UserForm.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/TestDialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Replaces the field's text by typing, so the widget receives real key events. A failed ASSERT
// leaves only this helper; the calling test goes on.
void typeInto(QWidget *form, const char *edit, const QString &text)
{
    auto *e = form->findChild<QLineEdit *>(QString::fromLatin1(edit));
    ASSERT_NE(e, nullptr) << edit;
    e->clear();
    QTest::keyClicks(e, text);
}

// Clicks the middle of the button found by its object name. As in typeInto, a missing widget is a
// failure of the test but does not stop it.
void click(QWidget *form, const char *button)
{
    auto *b = form->findChild<QPushButton *>(QString::fromLatin1(button));
    ASSERT_NE(b, nullptr) << button;
    QTest::mouseClick(b, Qt::LeftButton);
}

// The stored password of a user as the file on disk holds it.
QString storedPassword(const QString &user)
{
    // A separate data module object reads the file, so the records and the current position of the
    // global DM stay as they are. The markers in angle brackets tell an unreadable file from a
    // missing account when an expectation fails.
    TDM copy;
    if (!copy.dxMDUser.readBinaryFile(SysInfo.DataPath + QStringLiteral("User.Bin")))
        return QStringLiteral("<unreadable>");
    if (!copy.dxMDUser.locate(QStringLiteral("C_USERNAME"), user, loCaseInsensitive))
        return QStringLiteral("<missing>");
    return copy.dxMDUser.fieldByName(QStringLiteral("C_PSWD")).asString();
}

// Gives each test a fresh folder and recorded dialogs. The globals a login changes are put back
// here, because they outlive the test.
class Login : public ::testing::Test {
protected:
    // The configuration is written without a machine type, so storedMcType() returns -1 until a
    // login has stored one.
    void SetUp() override
    {
        folder.writeConfig("[Password]\r\nMasterInitialPassword=m4ster\r\nGuestInitialPassword=gu3st\r\n");
        folder.activate();
        AppRunning = false;
        DetectPortAtStart = false;
        CurrentUser.clear();
        MachineType = 0;
    }
    // Runs before the members are destroyed, so the data module is freed while its folder still
    // exists.
    void TearDown() override
    {
        FreeDataModule();
        ResetLimits();
        AppRunning = false;
    }
    // Kept out of SetUp so that a test can first put its own files into the folder, as the one
    // with the older user file does.
    void start() { ASSERT_TRUE(CreateDataModule()); }
    int storedMcType() const
    {
        // Opens the file anew on each call, so it sees what is stored and not what the form holds;
        // -1 stands for a missing entry.
        return IniFile(ConfigIniPath()).readInteger(QStringLiteral("MCSET"), QStringLiteral("MCTYPE"), -1);
    }

    ProgramFolder folder;
    TestDialogs dialogs;
};

TEST_F(Login, EnterWalksFromUserToPasswordToOk)
{
    start();
    TfrmLogin form;
    form.show();
    // Key focus exists only in an active window. Without this wait the hasFocus() check below
    // could fail although the form works.
    QApplication::setActiveWindow(&form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    auto *edUser = form.findChild<QLineEdit *>(QStringLiteral("edUser"));
    auto *edPswd = form.findChild<QLineEdit *>(QStringLiteral("edPswd"));
    QTest::keyClicks(edUser, QStringLiteral("admin")); // other letter case than stored
    // The first Return only moves on to the password and must leave the form open; the second one,
    // in the password field, confirms the login.
    QTest::keyClick(edUser, Qt::Key_Return);
    EXPECT_TRUE(edPswd->hasFocus());
    EXPECT_TRUE(form.isVisible());
    QTest::keyClicks(edPswd, QStringLiteral("m4ster"));
    QTest::keyClick(edPswd, Qt::Key_Return);

    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_TRUE(AppRunning);
    EXPECT_FALSE(DetectPortAtStart); // "offline mode on start" is ticked by default
    EXPECT_EQ(CurrentUser, QStringLiteral("admin"));
    EXPECT_EQ(MachineType, 5); // the design item, as config.ini has no MCTYPE
    EXPECT_EQ(storedMcType(), 5);
    EXPECT_EQ(PluNameLength, 40);
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

// Item 4 of the model list has to give machine type 7, both in the global and in the file.
// Clearing the check box turns port detection on, the reverse of the default checked in the test
// before.
TEST_F(Login, ChosenModelAndDetectionAreTaken)
{
    start();
    TfrmLogin form;
    form.show();
    typeInto(&form, "edUser", QStringLiteral("USER"));
    typeInto(&form, "edPswd", QStringLiteral("gu3st"));
    form.findChild<QComboBox *>(QStringLiteral("ComboBox1"))->setCurrentIndex(4);
    form.findChild<QCheckBox *>(QStringLiteral("CheckBox1"))->setChecked(false);
    click(&form, "btnOk");
    EXPECT_TRUE(AppRunning);
    EXPECT_TRUE(DetectPortAtStart);
    EXPECT_EQ(MachineType, 7);
    EXPECT_EQ(storedMcType(), 7);
}

TEST_F(Login, StoredMachineTypeSelectsTheModel)
{
    start();
    const struct {
        // Pairs of stored type and expected list item. The types 6 and 4 share item 3, and the
        // unknown type 9 falls back to item 1, the item that also stands for type 5.
        int mcType, item;
    } cases[] = {{0, 0}, {5, 1}, {3, 2}, {6, 3}, {4, 3}, {7, 4}, {9, 1}};
    for (const auto &c : cases) {
        // The file is rewritten and a new form built for each pair, so every form starts from its
        // own stored value.
        folder.writeConfig(QByteArray("[MCSET]\r\nMCTYPE=") + QByteArray::number(c.mcType) + "\r\n");
        TfrmLogin form;
        form.show();
        auto *combo = form.findChild<QComboBox *>(QStringLiteral("ComboBox1"));
        EXPECT_EQ(combo->currentIndex(), c.item) << c.mcType;
        if (c.mcType == 6) {
            EXPECT_EQ(combo->currentText(), QStringLiteral("TAVIX TARSK ON"));
        }
    }
}

// Three wrong passwords leave the form open and the fourth closes it as rejected. Every try shows
// the message, the last one too, which makes four in all.
TEST_F(Login, FourWrongPasswordsEndTheLogin)
{
    start();
    TfrmLogin form;
    form.show();
    typeInto(&form, "edUser", QStringLiteral("ADMIN"));
    for (int i = 0; i < 3; ++i) {
        typeInto(&form, "edPswd", QStringLiteral("wrong"));
        click(&form, "btnOk");
        ASSERT_TRUE(form.isVisible()) << i;
    }
    typeInto(&form, "edPswd", QStringLiteral("wrong"));
    click(&form, "btnOk");
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.result(), QDialog::Rejected);
    EXPECT_FALSE(AppRunning);
    ASSERT_EQ(dialogs.shown.size(), 4);
    for (const auto &s : dialogs.shown) {
        EXPECT_EQ(s.text, GetLangString(15114));
        EXPECT_EQ(s.icon, QMessageBox::Critical);
    }
    EXPECT_EQ(storedMcType(), -1); // nothing written
}

// Five refusals are one more than the four tries, so the form would already be closed if an
// unknown user counted.
TEST_F(Login, WrongUserDoesNotCountAsATry)
{
    start();
    TfrmLogin form;
    form.show();
    for (int i = 0; i < 5; ++i) {
        typeInto(&form, "edUser", QStringLiteral("nobody"));
        typeInto(&form, "edPswd", QStringLiteral("m4ster"));
        click(&form, "btnOk");
    }
    EXPECT_EQ(form.triesLeft(), 4);
    ASSERT_EQ(dialogs.shown.size(), 5);
    EXPECT_EQ(dialogs.shown.first().text, GetLangString(15113));
    // Only the user name is typed again. The password from the last round has to be still in its
    // field for this login to succeed.
    typeInto(&form, "edUser", QStringLiteral("ADMIN"));
    click(&form, "btnOk");
    EXPECT_TRUE(AppRunning);
}

// Both fields hold a valid login, so Cancel alone decides that nothing is taken over or stored.
TEST_F(Login, CancelEndsWithoutWriting)
{
    start();
    TfrmLogin form;
    form.show();
    typeInto(&form, "edUser", QStringLiteral("ADMIN"));
    typeInto(&form, "edPswd", QStringLiteral("m4ster"));
    click(&form, "btnCancel");
    EXPECT_EQ(form.result(), QDialog::Rejected);
    EXPECT_FALSE(AppRunning);
    EXPECT_EQ(storedMcType(), -1);
}

TEST_F(Login, OlderUserFileLogsInAndIsStoredHashed)
{
    {
        // The file has to be in place before start(), because the data module must find these
        // accounts instead of creating the default ones. The passwords are stored in the older
        // form that EncryptPassword gives. The block ends the temporary module before the real one
        // is created.
        TDM old;
        ASSERT_TRUE(old.dxMDUser.open());
        for (const auto &[name, pw] : {std::pair{"ADMIN", "1234"}, std::pair{"Kasjer", "abc"}}) {
            ASSERT_TRUE(old.dxMDUser.append());
            old.dxMDUser.fieldByName(QStringLiteral("C_USERNAME")).setAsString(QString::fromLatin1(name));
            old.dxMDUser.fieldByName(QStringLiteral("C_PSWD")).setAsString(EncryptPassword(QString::fromLatin1(pw)));
            ASSERT_TRUE(old.dxMDUser.post());
        }
        ASSERT_TRUE(old.dxMDUser.writeBinaryFile(SysInfo.DataPath + QStringLiteral("User.Bin")));
    }
    start();
    TfrmLogin form;
    form.show();
    typeInto(&form, "edUser", QStringLiteral("kasjer"));
    typeInto(&form, "edPswd", QStringLiteral("abc"));
    click(&form, "btnOk");
    EXPECT_TRUE(AppRunning);
    EXPECT_TRUE(dialogs.shown.isEmpty());

    // Nothing but the login has run since start(), so the new value in the file proves that the
    // login itself wrote it back.
    const QString stored = storedPassword(QStringLiteral("Kasjer"));
    EXPECT_TRUE(stored.startsWith(QStringLiteral("$P2$"))) << stored.toStdString();
    EXPECT_EQ(CheckPassword(QStringLiteral("abc"), stored), PasswordMatch::Yes);
    // The other account is re-stored at its own next login.
    EXPECT_EQ(storedPassword(QStringLiteral("ADMIN")), EncryptPassword(QStringLiteral("1234")));
}

// Runs the program from an empty folder up to the login and breaks it off there. The users' file
// must exist by then, the main window must never be asked for, and the data module must be freed
// again at the end.
TEST(LoginStart, EmptyFolderCreatesTheUsersAndShowsTheLogin)
{
    ProgramFolder folder;
    TestDialogs dialogs;
    StartUpHooks() = {};
    StartUpHooks().createDataModule = CreateDataModule;
    StartUpHooks().freeDataModule = FreeDataModule;
    StartUpHooks().login = RunLogin;
    int windows = 0;
    // Only counts its calls; the expected number is 0, as the login is rejected.
    StartUpHooks().createMainWindow = [&]() -> QWidget * {
        ++windows;
        return nullptr;
    };
    bool sawLogin = false;
    // RunProgram returns only after the login has closed, so the check is queued beforehand and
    // runs inside the login's own event loop. It rejects every visible dialog and not just the
    // login, so that an unexpected one cannot keep the test waiting for ever.
    QTimer::singleShot(0, [&] {
        auto *login = qobject_cast<TfrmLogin *>(QApplication::activeModalWidget());
        sawLogin = login != nullptr;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<QDialog *>(w); d && d->isVisible())
                d->reject();
    });
    EXPECT_EQ(RunProgram(folder.path()), 0);
    // The main window hook refers to the local counter, so it must not stay set once this test has
    // returned.
    StartUpHooks() = {};

    EXPECT_TRUE(sawLogin);
    EXPECT_EQ(windows, 0);
    EXPECT_FALSE(AppRunning);
    EXPECT_EQ(DM, nullptr);
    EXPECT_TRUE(QFileInfo::exists(folder.file(QStringLiteral("data/User.Bin"))));
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

// --- User manager and change of password ------------------------------

class UserForms : public Login {
protected:
    // The base part has to come first: it activates the folder and writes the initial passwords
    // that start() needs for the two accounts.
    void SetUp() override
    {
        Login::SetUp();
        start();
    }
    // Clicks into the row's first cell, as a user would, so the form reacts to the selection.
    // visualRect is in the viewport's coordinates, hence the click goes to the viewport and not to
    // the table.
    void selectRow(TfrmUser &form, int row)
    {
        auto *grid = form.findChild<QTableView *>(QStringLiteral("grdUsers"));
        const QModelIndex index = grid->model()->index(row, 0);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(index).center());
    }
    QString edit(QWidget &form, const char *name)
    {
        return form.findChild<QLineEdit *>(QString::fromLatin1(name))->text();
    }
};

// Rows 0 and 1 are the created accounts ADMIN and USER. The master can be neither renamed nor
// deleted, and each refusal has its own text; after the refused rename the field shows the stored
// name again.
TEST_F(UserForms, MasterIsProtected)
{
    TfrmUser form;
    form.show();
    selectRow(form, 0);
    ASSERT_EQ(edit(form, "edUser"), QStringLiteral("ADMIN"));
    typeInto(&form, "edUser", QStringLiteral("Boss"));
    click(&form, "btnUpdate");
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown.last().text, GetLangString(15316));
    EXPECT_EQ(edit(form, "edUser"), QStringLiteral("ADMIN"));

    click(&form, "btnDelete");
    ASSERT_EQ(dialogs.shown.size(), 2);
    EXPECT_EQ(dialogs.shown.last().text, GetLangString(15323));
    EXPECT_EQ(DM->dxMDUser.recordCount(), 2);

    // Another account may not take the master's name in any letter case.
    selectRow(form, 1);
    ASSERT_EQ(edit(form, "edUser"), QStringLiteral("USER"));
    typeInto(&form, "edUser", QStringLiteral("aDMIN"));
    click(&form, "btnUpdate");
    ASSERT_EQ(dialogs.shown.size(), 3);
    EXPECT_EQ(dialogs.shown.last().text, GetLangString(15322));
    EXPECT_GE(FindUser(DM->dxMDUser, QStringLiteral("USER")), 0);
}

TEST_F(UserForms, AddNeedsAPasswordAndClosingWritesTheFile)
{
    TfrmUser form;
    form.show();
    typeInto(&form, "edUser", QStringLiteral("Kasjer"));
    typeInto(&form, "edPswd", QString());
    click(&form, "btnAdd");
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(DM->dxMDUser.recordCount(), 2);

    // The user name is still in its field from the refused try, so only the password is added. The
    // dialog count stays at 1, and the records go from 2 to 3.
    typeInto(&form, "edPswd", QStringLiteral("pw"));
    click(&form, "btnAdd");
    EXPECT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(DM->dxMDUser.recordCount(), 3);
    EXPECT_EQ(edit(form, "edUser"), QStringLiteral("Kasjer"));
    EXPECT_TRUE(edit(form, "edPswd").isEmpty());

    // Until the form is closed the new account exists only in memory; closing it writes the file.
    EXPECT_EQ(storedPassword(QStringLiteral("Kasjer")), QStringLiteral("<missing>"));
    click(&form, "btnClose");
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(CheckPassword(QStringLiteral("pw"), storedPassword(QStringLiteral("Kasjer"))), PasswordMatch::Yes);
}

TEST_F(UserForms, FailedWriteOfTheUserFileIsShown)
{
    // A folder where the file should be: the write cannot succeed.
    QFile::remove(SysInfo.DataPath + QStringLiteral("User.Bin"));
    // SetUp has already loaded the users, so swapping the file for a folder disturbs only the
    // write on closing.
    QDir().mkpath(SysInfo.DataPath + QStringLiteral("User.Bin"));
    TfrmUser form;
    form.show();
    click(&form, "btnClose");
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown.first().icon, QMessageBox::Critical);
}

// The new password and its confirmation match and stay filled in, so each of the four tries fails
// on the old password alone. The user is "user" here and "USER" in the file, so the account must
// be found in any letter case.
TEST_F(UserForms, ChangePasswordGivesFourTries)
{
    CurrentUser = QStringLiteral("user");
    TfrmChgPswd form;
    form.show();
    typeInto(&form, "edNewPswd", QStringLiteral("n3w"));
    typeInto(&form, "edCfmPswd", QStringLiteral("n3w"));
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(form.isVisible()) << i;
        typeInto(&form, "edOldPswd", QStringLiteral("wrong"));
        click(&form, "btnOk");
    }
    EXPECT_FALSE(form.isVisible());
    ASSERT_EQ(dialogs.shown.size(), 4);
    EXPECT_EQ(dialogs.shown.first().text, GetLangString(15214));
    EXPECT_EQ(CheckPassword(QStringLiteral("gu3st"), storedPassword(QStringLiteral("USER"))), PasswordMatch::Yes);
}

// The change-password form refuses an empty new password with the user
// form's text, and the account keeps the password it had.
TEST_F(UserForms, ChangePasswordRefusesAnEmptyOne)
{
    CurrentUser = QStringLiteral("user");
    TfrmChgPswd form;
    form.show();
    typeInto(&form, "edOldPswd", QStringLiteral("gu3st"));
    typeInto(&form, "edNewPswd", QString());
    typeInto(&form, "edCfmPswd", QString());
    click(&form, "btnOk");
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown.first().text, GetLangString(90811));
    EXPECT_TRUE(form.isVisible());
    // Closes the form without a change. The file is then checked for the old password, and
    // CheckLogin makes sure that the records in memory do not accept an empty one either.
    form.reject();
    EXPECT_EQ(CheckPassword(QStringLiteral("gu3st"), storedPassword(QStringLiteral("USER"))), PasswordMatch::Yes);
    EXPECT_EQ(CheckLogin(DM->dxMDUser, QStringLiteral("user"), QString(), nullptr), LoginResult::WrongPassword);

    // The user form refuses a new account without one with the same text.
    TfrmUser users;
    users.show();
    typeInto(&users, "edUser", QStringLiteral("Kasjer"));
    typeInto(&users, "edPswd", QString());
    click(&users, "btnAdd");
    ASSERT_EQ(dialogs.shown.size(), 2);
    EXPECT_EQ(dialogs.shown.last().text, GetLangString(90811));
}

// The old password is right from the start, so the first refusal comes only from the confirmation
// that differs by one letter. The form stays open with its fields filled, and correcting that one
// field is enough to finish.
TEST_F(UserForms, ChangePasswordStoresTheNewOne)
{
    CurrentUser = QStringLiteral("USER");
    TfrmChgPswd form;
    form.show();
    typeInto(&form, "edOldPswd", QStringLiteral("gu3st"));
    typeInto(&form, "edNewPswd", QStringLiteral("n3w"));
    typeInto(&form, "edCfmPswd", QStringLiteral("n3x"));
    click(&form, "btnOk");
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown.first().text, GetLangString(15215));
    EXPECT_TRUE(form.isVisible());

    typeInto(&form, "edCfmPswd", QStringLiteral("n3w"));
    click(&form, "btnOk");
    EXPECT_EQ(form.result(), QDialog::Accepted);
    // No user form was closed here, so the change-password form must have written the file itself.
    EXPECT_EQ(CheckPassword(QStringLiteral("n3w"), storedPassword(QStringLiteral("USER"))), PasswordMatch::Yes);
}

} // namespace
