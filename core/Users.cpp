/*
 * Keeps the user accounts in a memory table backed by a file, checks logins and edits the
 * accounts. LoadUsers comes first: it reads the file, or makes the two initial accounts when there
 * is none, and hooks the table so that currentUserRowName follows the current row. Passwords enter
 * the table only as the result of HashPassword. Adding, updating, deleting and changing a password
 * alter the table alone, and SaveUsers then writes it; CheckLogin saves by itself when it renews a
 * hash. UpdateCurrentUser and DeleteCurrentUser act on the current row, which CheckLogin and
 * ChangePassword move.
 */
#include "core/Users.h"

#include "core/DataModule.h"
#include "core/IniFile.h"
#include "core/Language.h"
#include "core/PasswordCipher.h"
#include "core/SysInfo.h"
#include "core/WorkFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

QString CurrentUser;
const char *const MasterUserName = "ADMIN";
const char *const GuestUserName = "USER";

namespace {

const QString kUserName = QStringLiteral("C_USERNAME");
const QString kPassword = QStringLiteral("C_PSWD");
const QString kUserFile = QStringLiteral("User.Bin");
const QString kPasswordSection = QStringLiteral("Password");

QString randomPassword()
{
    // Only where nobody can be asked: an account nobody can log in to.
    static const char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
    // Leaves out the terminating null of the literal: 57 characters remain, and bounded(57) gives
    // an index from 0 to 56.
    const int n = int(sizeof alphabet) - 1;
    QString out;
    for (int i = 0; i < 10; ++i)
        out += QLatin1Char(alphabet[QRandomGenerator::system()->bounded(n)]);
    return out;
}

bool appendUser(TdxMemData &users, const QString &name, const QString &password, QString *error)
{
    // The chain stops at the first step that fails. The error text is fetched before cancel()
    // drops the half-filled record, so that the cancel cannot replace it.
    if (!users.append() || !users.fieldByName(kUserName).setAsString(name) ||
        !users.fieldByName(kPassword).setAsString(HashPassword(password)) || !users.post()) {
        if (error)
            *error = users.lastError();
        users.cancel();
        return false;
    }
    return true;
}

// Another account than the one at `exceptPos` has the name (case ignored).
bool nameTaken(const TdxMemData &users, const QString &name, int exceptPos)
{
    // The master name counts as taken even if no row holds it, so no added or renamed account can
    // get it.
    if (IsMasterUserName(name))
        return true;
    const int f = users.fieldIndex(kUserName);
    for (int pos = 0; pos < users.storedRecordCount(); ++pos)
        if (pos != exceptPos && users.storedValue(f, pos).toString().compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Makes the record at a storage position the current one. Rows count from 0 but record numbers
// from 1, so row 0 is record 1. False means that no row of the table leads to that stored record.
bool moveToStored(TdxMemData &users, int pos)
{
    for (int row = 0; row < users.recordCount(); ++row)
        if (users.storagePosition(row) == pos)
            return users.setRecNo(row + 1);
    return false;
}

// Puts a new hash of the password into the current account.
bool storePassword(TdxMemData &users, const QString &password, QString *error)
{
    // Works on the current row, so the caller must have moved to the right account before.
    if (!users.edit() || !users.fieldByName(kPassword).setAsString(HashPassword(password)) || !users.post()) {
        if (error)
            *error = users.lastError();
        users.cancel();
        return false;
    }
    return true;
}

// The order matters: InitialPasswords reads element 0 as the master's password and element 1 as
// the guest's.
const QString kInitialPasswordKeys[] = {QStringLiteral("MasterInitialPassword"), QStringLiteral("GuestInitialPassword")};

// Once the user file holds the accounts the first passwords have served:
// they do not stay readable in config.ini, in whichever [Password] section
// they were put, and a section left empty by that goes too. The message
// when they could not be removed; empty otherwise.
QString removeInitialPasswords()
{
    IniFile ini(ConfigIniPath());
    bool found = false;
    // The call stands left of the ||, so the second key is deleted even when the first was already
    // found.
    for (const QString &key : kInitialPasswordKeys)
        found = ini.deleteKeyInEverySection(kPasswordSection, key) || found;
    if (found)
        ini.eraseEmptySections(kPasswordSection);
    // The file is written only when a key was removed; an untouched config.ini is not rewritten.
    if (!found || ini.flush())
        return {};
    return FormatText(LangText(90016, "The first passwords are still in %s ([Password] MasterInitialPassword and "
                                      "GuestInitialPassword): the file could not be written (%s). Remove the two "
                                      "lines by hand: the accounts are made and the passwords can be read there."),
                      {QDir::toNativeSeparators(ini.fileName()), ini.errorString()});
}

void addWarning(QString *warning, const QString &text)
{
    // Callers may pass no warning string, and an empty text means there is nothing to report.
    // Further messages go on a line of their own instead of replacing the earlier one.
    if (!warning || text.isEmpty())
        return;
    if (!warning->isEmpty())
        *warning += QLatin1Char('\n');
    *warning += text;
}

} // namespace

// Blanks around the name and letter case do not count: " admin " is the master name too.
bool IsMasterUserName(const QString &name)
{
    return name.trimmed().compare(QLatin1String(MasterUserName), Qt::CaseInsensitive) == 0;
}

// Created on first use, so it exists whether SetInitialPasswordPrompt or InitialPasswords comes
// first. While it is empty, there is nobody to ask.
static InitialPasswordPrompt &prompt()
{
    static InitialPasswordPrompt p;
    return p;
}

void SetInitialPasswordPrompt(InitialPasswordPrompt p)
{
    prompt() = std::move(p);
}

// Finds the two first passwords in three steps: config.ini, then the prompt if one is set, then
// random text. On success neither password is empty.
bool InitialPasswords(QString *master, QString *guest, QString *error)
{
    const IniFile ini(ConfigIniPath());
    *master = ini.readString(kPasswordSection, kInitialPasswordKeys[0]);
    *guest = ini.readString(kPasswordSection, kInitialPasswordKeys[1]);
    if (!master->isEmpty() && !guest->isEmpty())
        return true;
    if (prompt()) {
        // The prompt receives the strings as read, so one password found in config.ini is already
        // filled in. An answer that leaves either one empty counts as no choice.
        if (!prompt()(master, guest) || master->isEmpty() || guest->isEmpty()) {
            if (error)
                *error = LangText(91302, "No first passwords were chosen for the user accounts.");
            return false;
        }
        return true;
    }
    // Only the missing password is made up; one that config.ini gave is kept.
    if (master->isEmpty())
        *master = randomPassword();
    if (guest->isEmpty())
        *guest = randomPassword();
    return true;
}

bool SaveUsers(TdxMemData &users, QString *error)
{
    // Always writes below SysInfo.DataPath, so SetDataPaths must have run. It is the file
    // LoadUsers read only if that was given the same folder.
    return users.writeBinaryFile(ResolveFileCase(SysInfo.DataPath + kUserFile), error);
}

bool LoadUsers(TDM &dm, const QString &folder, QString *error, QString *warning)
{
    if (warning)
        warning->clear();
    for (TdxMemData *t : {&dm.dxMDIpSet, &dm.dxCurTask, &dm.dxHisTask})
        if (!t->isActive())
            t->open();

    TdxMemData &users = dm.dxMDUser;
    // The user form shows the current row's name; no password is kept.
    const auto remember = [&dm](TdxMemData &t) {
        // An empty table has no row to read the name from.
        dm.currentUserRowName = t.isEmpty() ? QString() : t.fieldByName(kUserName).asString();
    };
    // Both events are needed, because a deletion also changes which account is current. The lambda
    // holds a reference to dm, which therefore has to outlive these handlers.
    users.afterScroll = remember;
    users.afterDelete = remember;

    // The file name is appended directly, so the folder must end with '/'.
    const QString file = ResolveFileCase(folder + kUserFile);
    if (QFileInfo::exists(file)) {
        QString cut;
        // A file that exists but cannot be read ends the load here. Going on would put new initial
        // accounts in its place.
        if (!ReadTableFile(users, file, error, &cut))
            return false;
        if (!users.isActive())
            users.open();
        // A damaged file can read as an empty table; nobody could log in.
        if (users.isEmpty()) {
            if (error)
                *error = (cut.isEmpty() ? QString() : cut + QLatin1Char('\n')) +
                         QStringLiteral("%1 holds no user accounts. Remove the file to create the initial "
                                        "accounts again.")
                             .arg(QDir::toNativeSeparators(file));
            return false;
        }
        if (warning)
            *warning = cut;
        users.first();
        // Called directly, so that the name is right even if first() did not have to move.
        remember(users);
        // Done on each successful load, so first passwords that could not be removed earlier, or
        // were put back into config.ini, go now.
        addWarning(warning, removeInitialPasswords());
        return true;
    }

    users.close();
    users.open();
    QString master, guest;
    // Giving up here leaves no user file behind, so the next start tries to create the accounts
    // again.
    if (!InitialPasswords(&master, &guest, error))
        return false;
    if (!appendUser(users, QLatin1String(MasterUserName), master, error) ||
        !appendUser(users, QLatin1String(GuestUserName), guest, error))
        return false;
    users.first();
    remember(users);
    // The file is written before the first passwords are removed: if writing fails, they are still
    // in config.ini for the next attempt. A failed removal afterwards is only a warning, as the
    // accounts already exist.
    if (!users.writeBinaryFile(file, error))
        return false;
    addWarning(warning, removeInitialPasswords());
    return true;
}

// Returns a storage position, not a row number; use moveToStored to go there. Letter case is
// ignored, but blanks around the name are not.
int FindUser(const TdxMemData &users, const QString &name)
{
    const int f = users.fieldIndex(kUserName);
    for (int pos = 0; pos < users.storedRecordCount(); ++pos)
        if (users.storedValue(f, pos).toString().compare(name, Qt::CaseInsensitive) == 0)
            return pos;
    return -1;
}

LoginResult CheckLogin(TdxMemData &users, const QString &name, const QString &password, QString *saveError)
{
    const int pos = FindUser(users, name);
    // The password is read from the current row, so the table has to move first. It stays on this
    // account even when the password turns out wrong.
    if (pos < 0 || !moveToStored(users, pos))
        return LoginResult::NoSuchUser;
    const PasswordMatch match = CheckPassword(password, users.fieldByName(kPassword).asString());
    if (match == PasswordMatch::No)
        return LoginResult::WrongPassword;
    // The typed password is at hand only during the login, so this is where a legacy entry gets a
    // new hash. The file is saved only if the table took the hash; a failure is reported in
    // saveError and does not refuse the login.
    if (match == PasswordMatch::YesLegacy && storePassword(users, password, saveError))
        SaveUsers(users, saveError);
    return LoginResult::Ok;
}

bool CurrentIsMaster(TdxMemData &users)
{
    // The empty test comes first, since without a row there is no name to read.
    return !users.isEmpty() && IsMasterUserName(users.fieldByName(kUserName).asString());
}

// The first rule that fails decides the result, and the table is untouched until all have passed.
// The name is checked and stored without the blanks around it.
UserEditResult AddUser(TdxMemData &users, const QString &typedName, const QString &password, QString *error)
{
    const QString name = typedName.trimmed();
    if (name.isEmpty())
        return UserEditResult::EmptyName;
    if (name.size() > MaxUserNameLength)
        return UserEditResult::NameTooLong;
    // No position is -1, so every account is compared.
    if (nameTaken(users, name, -1))
        return UserEditResult::NameTaken;
    if (password.isEmpty())
        return UserEditResult::EmptyPassword;
    if (password.size() > MaxPasswordLength)
        return UserEditResult::PasswordTooLong;
    return appendUser(users, name, password, error) ? UserEditResult::Ok : UserEditResult::TableError;
}

// Changes the name and, if one is given, the password of the current account. An empty password is
// no error here: it keeps the old one.
UserEditResult UpdateCurrentUser(TdxMemData &users, const QString &typedName, const QString &password, QString *error)
{
    if (users.isEmpty())
        return UserEditResult::NoCurrentUser;
    const QString name = typedName.trimmed();
    const bool master = CurrentIsMaster(users);
    if (master) {
        // Another spelling such as "admin" passes, but any other name is refused.
        if (!IsMasterUserName(name))
            return UserEditResult::MasterRenamed;
    } else {
        if (name.isEmpty())
            return UserEditResult::EmptyName;
        if (name.size() > MaxUserNameLength)
            return UserEditResult::NameTooLong;
        // The account's own position is left out, so it can keep its name or change only the
        // letter case, such as "Bob" to "BOB".
        if (nameTaken(users, name, users.currentStoredPosition()))
            return UserEditResult::NameTaken;
    }
    if (password.size() > MaxPasswordLength)
        return UserEditResult::PasswordTooLong;

    if (!users.edit())
        return UserEditResult::TableError;
    // The master account keeps its stored name, letter case included.
    bool ok = master || users.fieldByName(kUserName).setAsString(name);
    // Each step runs only if the one before succeeded, so the single cancel() below undoes the
    // edit whichever step failed.
    if (ok && !password.isEmpty())
        ok = users.fieldByName(kPassword).setAsString(HashPassword(password));
    if (ok)
        ok = users.post();
    if (!ok) {
        if (error)
            *error = users.lastError();
        users.cancel();
        return UserEditResult::TableError;
    }
    return UserEditResult::Ok;
}

UserEditResult DeleteCurrentUser(TdxMemData &users, QString *error)
{
    if (users.isEmpty())
        return UserEditResult::NoCurrentUser;
    // The master account cannot be deleted, so deleting others never leaves the table without it.
    if (CurrentIsMaster(users))
        return UserEditResult::MasterDeleted;
    if (!users.deleteRecord()) {
        if (error)
            *error = users.lastError();
        return UserEditResult::TableError;
    }
    return UserEditResult::Ok;
}

ChangePasswordResult ChangePassword(TdxMemData &users, const QString &user, const QString &oldPassword,
                                    const QString &newPassword, const QString &confirmPassword, QString *error)
{
    const int pos = FindUser(users, user);
    if (pos < 0 || !moveToStored(users, pos))
        return ChangePasswordResult::NoSuchUser;
    // The old password is tested before the new one is looked at. A legacy match is accepted as
    // well, since the entry is about to be replaced by a new hash.
    if (CheckPassword(oldPassword, users.fieldByName(kPassword).asString()) == PasswordMatch::No)
        return ChangePasswordResult::WrongOldPassword;
    if (newPassword.isEmpty())
        return ChangePasswordResult::EmptyPassword;
    if (newPassword != confirmPassword)
        return ChangePasswordResult::ConfirmMismatch;
    if (newPassword.size() > MaxPasswordLength)
        return ChangePasswordResult::PasswordTooLong;
    // Changes only the table; the file keeps the old hash until SaveUsers runs.
    return storePassword(users, newPassword, error) ? ChangePasswordResult::Ok : ChangePasswordResult::TableError;
}
