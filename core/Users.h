#pragma once
#include <QString>

class TdxMemData;

// User accounts: the user table (C_USERNAME, C_PSWD, ...) and its file
// DataPath + "User.Bin". The forms bind their controls to these helpers.

// The name typed at a successful login.
extern QString CurrentUser;

// The two accounts created when the user file is missing. The master
// account alone manages users; it cannot be deleted or renamed.
extern const char *const MasterUserName; // "ADMIN"
extern const char *const GuestUserName;  // "USER"

// What the edits of the forms accept.
constexpr int MaxUserNameLength = 20;
constexpr int MaxPasswordLength = 20;

// The first passwords of the two accounts: config.ini [Password]
// MasterInitialPassword / GuestInitialPassword when the installation set
// them (removed from there once the accounts are made); otherwise the operator chooses them at the first start (the prompt
// below), so no account has a known or empty password and no password is
// kept in clear text. Without a prompt (no window) the accounts get random
// passwords that nobody knows. False with the reason when the operator
// cancelled.
bool InitialPasswords(QString *master, QString *guest, QString *error);

#include <functional>
// Asks the operator for the two first passwords; false when cancelled.
using InitialPasswordPrompt = std::function<bool(QString *master, QString *guest)>;
void SetInitialPasswordPrompt(InitialPasswordPrompt prompt);

bool IsMasterUserName(const QString &name);

// Writes the user table to DataPath + "User.Bin".
bool SaveUsers(TdxMemData &users, QString *error);

// Storage position of the account named `name` (case ignored), or -1.
int FindUser(const TdxMemData &users, const QString &name);

enum class LoginResult { Ok, NoSuchUser, WrongPassword };
// Checks a login. On success the cursor stands on the account; an entry of
// an older user file is re-stored as a hash and the file written (a failed
// write is put in *saveError, the login still succeeds).
LoginResult CheckLogin(TdxMemData &users, const QString &name, const QString &password, QString *saveError);

enum class UserEditResult {
    Ok,
    EmptyName,
    NameTooLong,
    NameTaken,     // the master's name or another account's, in any letter case
    MasterRenamed, // the master account keeps its name
    MasterDeleted, // the master account cannot be deleted
    EmptyPassword, // a new account needs its first password
    PasswordTooLong,
    NoCurrentUser,
    TableError, // the table refused the change (reason in *error)
};

// Appends an account with its first password. Name and password checks as
// above; the table is left unchanged on any failure.
UserEditResult AddUser(TdxMemData &users, const QString &name, const QString &password, QString *error);
// Renames the current account and, when `password` is not empty, sets it.
UserEditResult UpdateCurrentUser(TdxMemData &users, const QString &name, const QString &password, QString *error);
UserEditResult DeleteCurrentUser(TdxMemData &users, QString *error);
// True when the current record is the master account.
bool CurrentIsMaster(TdxMemData &users);

// A new password is never empty, as on the user form: an account always
// needs one to log in.
enum class ChangePasswordResult {
    Ok,
    NoSuchUser,
    WrongOldPassword,
    EmptyPassword,
    ConfirmMismatch,
    PasswordTooLong,
    TableError
};
ChangePasswordResult ChangePassword(TdxMemData &users, const QString &user, const QString &oldPassword,
                                    const QString &newPassword, const QString &confirmPassword, QString *error);
