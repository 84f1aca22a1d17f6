/*
 * Tests password enciphering, password hashing and the user accounts built on them, from single
 * cipher blocks up to the start that makes or loads User.Bin. The account tests follow one path: a
 * program folder gets its config.ini and is activated, CreateDataModule makes or reads the
 * accounts, the account functions work on the table in DM, and FreeDataModule ends it. DM, the
 * prompt for initial passwords and the key schedule switch are shared by the whole process, so a
 * test that sets one puts it back for the next. TestDialogs collects the messages shown, which
 * lets a test check their text or that there were none.
 */
#include "core/Users.h"
#include "core/DataModule.h"
#include "core/IniFile.h"
#include "core/Language.h"
#include "core/PasswordCipher.h"
#include "core/SysInfo.h"
#include "core/table/Cp1250.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/TestDialogs.h"
#include "tests/support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

// --- Cipher ------------------------------------------------------------

TEST(PasswordCipher, StoredLengthFollowsTheBlocks)
{
    // The cipher works on blocks of 8 bytes, and each byte becomes two hex digits. Nine characters
    // need two blocks, so 16 bytes and 32 digits. An exact multiple such as 8 characters gets no
    // extra block, and an empty password gives an empty string.
    const struct {
        const char *password;
        int hexDigits;
    } cases[] = {{"", 0},
                 {"a", 16},
                 {"abc", 16},
                 {"12345678", 16},
                 {"123456789", 32},
                 {"1234567890123456", 32},
                 {"12345678901234567", 48}};
    for (const auto &c : cases) {
        const QString hex = EncryptPassword(QString::fromLatin1(c.password));
        EXPECT_EQ(hex.size(), c.hexDigits) << c.password;
        EXPECT_EQ(hex, hex.toUpper()) << c.password;
        const QString back = DecryptPassword(hex);
        // Half the digits is the number of bytes, padding included: "abc" gives 16 digits and
        // comes back as 8 characters. That is why the next check compares only the start of the
        // text.
        EXPECT_EQ(back.size(), c.hexDigits / 2) << c.password;
        EXPECT_TRUE(back.startsWith(QString::fromLatin1(c.password))) << c.password;
    }
}

TEST(PasswordCipher, DecipheringKeepsThePaddingZeros)
{
    // Three characters leave five places of the block, which are filled with zero characters.
    // Deciphering does not strip them, so code that compares the result with a typed password has
    // to allow for them.
    const QString back = DecryptPassword(EncryptPassword(QStringLiteral("abc")));
    EXPECT_EQ(back, QStringLiteral("abc") + QString(5, QChar(0)));
}

// Switches the whole process to the standard key schedule for the length of one test. TearDown
// also runs after a failed assertion, so later tests get the program's own schedule back.
class StandardDes : public ::testing::Test {
protected:
    void SetUp() override { SetStandardDesKeySchedule(true); }
    void TearDown() override { SetStandardDesKeySchedule(false); }
};

// Published DES test vectors; they only hold with the standard key schedule.
TEST_F(StandardDes, PublishedVectors)
{
    const struct {
        const char *key, *plain, *cipher;
    } cases[] = {{"133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
                 {"0E329232EA6D0D73", "8787878787878787", "0000000000000000"}};
    for (const auto &c : cases) {
        TEncryption des;
        // The key is passed as text, so its eight raw bytes are first mapped to characters through
        // code page 1250.
        ASSERT_TRUE(des.setKey(fromCp1250(QByteArray::fromHex(c.key))));
        des.Action = TActionType::Encryption;
        des.setHexInput(QString::fromLatin1(c.plain));
        des.Execute();
        EXPECT_EQ(des.HexOutput(), QString::fromLatin1(c.cipher)) << c.key;

        des.Action = TActionType::Decryption;
        // Feeds the result back into the same object. The key stays set, only the action and the
        // input change, and the plain text must come out again.
        des.setHexInput(des.HexOutput());
        des.Execute();
        EXPECT_EQ(des.HexOutput(), QString::fromLatin1(c.plain)) << c.key;
    }
}

TEST(PasswordCipher, ProgramKeyScheduleDiffersFromTheStandard)
{
    TEncryption des;
    // Key and plain text are those of the first published vector above, so a switch left on by the
    // fixture would make this test fail.
    des.setKey(fromCp1250(QByteArray::fromHex("133457799BBCDFF1")));
    des.setHexInput(QStringLiteral("0123456789ABCDEF"));
    des.Execute();
    EXPECT_NE(des.HexOutput(), QStringLiteral("85E813540F0AB405"));
}

TEST(PasswordCipher, HexFormsAreTiedToTheBytes)
{
    TEncryption des;
    des.setHexInput(QStringLiteral("0aG1ff7"));
    EXPECT_EQ(des.Input(), QByteArray::fromHex("0a00ff")); // "G1" is no pair, the odd "7" is dropped
    EXPECT_EQ(des.HexInput(), QStringLiteral("0A00FF"));
    // Setting the bytes is enough to change the hex form. The byte 01 keeps its leading zero, so
    // two bytes give exactly four digits.
    des.setOutput(QByteArray("\x01\xab", 2));
    EXPECT_EQ(des.HexOutput(), QStringLiteral("01AB"));
}

TEST(PasswordCipher, KeyOfNineCharactersIsRefused)
{
    TestDialogs dialogs;
    TEncryption des;
    ASSERT_TRUE(des.setKey(QStringLiteral("ABCDEFGH")));
    // Eight characters are the longest key taken. The ninth makes setKey return false and show one
    // message, and the key set before stays in force.
    EXPECT_FALSE(des.setKey(QStringLiteral("ABCDEFGHI")));
    EXPECT_EQ(des.Key(), QStringLiteral("ABCDEFGH"));
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown.first().text, QStringLiteral("Key String Length Must Less 9 Character."));
}

TEST(PasswordCipher, KeyComesFromConfig)
{
    ProgramFolder folder;
    folder.writeConfig("[Password]\r\nPasswordKey=K3Y\r\n");
    folder.activate();
    TEncryption des;
    // Enciphers by hand with the key written to config.ini. EncryptPassword can only give the same
    // digits if it uses that key too.
    des.setKey(QStringLiteral("K3Y"));
    des.setInput("secret");
    des.Execute();
    EXPECT_EQ(EncryptPassword(QStringLiteral("secret")), des.HexOutput());
    // Once the key is gone from config.ini the default applies at the next call, without another
    // activate(), so the earlier key must not be remembered.
    folder.writeConfig("");
    EXPECT_EQ(PasswordKey(), QString::fromLatin1(DefaultPasswordKey));
}

// --- Hashes ------------------------------------------------------------

TEST(PasswordHash, Pbkdf2PublishedVectors)
{
    // SHA-256 yields 32 bytes at a time, so the case of 40 bytes also covers joining a second
    // block and cutting it to 8 bytes. The counts 1, 2 and 4096 cover the repeated rounds.
    const struct {
        const char *password, *salt;
        int iterations, length;
        const char *hex;
    } cases[] = {
        {"password", "salt", 1, 32, "1205e6fc161dddfb14f8287977a37bcd63783cab6d92f937beb974ae29ac28af"},
        {"password", "salt", 2, 32, "ae47278a53b4057655595c429dcdabb20d3bd8ece4dcaa1d80193424c1e15c69"},
        {"password", "salt", 4096, 32, "c5e99f135ad1f1ab1a7a8b1647f2e6c444cbc2788dc83cdd2b05aa5405d79f43"},
        {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096, 40,
         "348c89dbcbd32b2f32d814b8116e84cf2b17347ebc1800181c4e2a1fb8dd53e1c635518c7dac47e9"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Pbkdf2HmacSha256(c.password, c.salt, c.iterations, c.length).toHex(), QByteArray(c.hex))
            << c.password << " " << c.iterations;
}

TEST(PasswordHash, SaltedHashFitsTheFieldAndChecks)
{
    // The same password gives two different strings because of the salt. A stored hash can
    // therefore be tested only with CheckPassword, not by hashing again and comparing the text.
    const QString a = HashPassword(QStringLiteral("Tajne1"));
    const QString b = HashPassword(QStringLiteral("Tajne1"));
    EXPECT_TRUE(a.startsWith(QStringLiteral("$P2$")));
    EXPECT_LE(a.size(), 64);
    EXPECT_NE(a, b); // salted
    EXPECT_EQ(CheckPassword(QStringLiteral("Tajne1"), a), PasswordMatch::Yes);
    EXPECT_EQ(CheckPassword(QStringLiteral("tajne1"), a), PasswordMatch::No);
    EXPECT_EQ(CheckPassword(QString(), a), PasswordMatch::No);

    QString damaged = a;
    // The replacement must differ from what was there: a final 0 becomes 1, and any other digit
    // becomes 0. One changed digit is enough for the password to be refused.
    damaged[damaged.size() - 1] = damaged.endsWith(QLatin1Char('0')) ? QLatin1Char('1') : QLatin1Char('0');
    EXPECT_EQ(CheckPassword(QStringLiteral("Tajne1"), damaged), PasswordMatch::No);
    // An entry with the right prefix but unreadable parts counts as a wrong password.
    EXPECT_EQ(CheckPassword(QStringLiteral("Tajne1"), QStringLiteral("$P2$zz$00$00")), PasswordMatch::No);
}

TEST(PasswordHash, EntriesOfOlderFilesStillCheck)
{
    // An entry in the older, enciphered form has no $P2$ prefix. YesLegacy tells the caller that
    // the password is right but the entry is of the old kind. Hex digits in lower case are
    // accepted as well.
    const QString legacy = EncryptPassword(QStringLiteral("1234"));
    EXPECT_EQ(CheckPassword(QStringLiteral("1234"), legacy), PasswordMatch::YesLegacy);
    EXPECT_EQ(CheckPassword(QStringLiteral("1234"), legacy.toLower()), PasswordMatch::YesLegacy);
    // The entry deciphers to "1234" and four zero characters. "12345" differs from it only where
    // the padding starts, and must still be refused.
    EXPECT_EQ(CheckPassword(QStringLiteral("12345"), legacy), PasswordMatch::No);
    // An empty stored password matches only an empty one.
    EXPECT_EQ(CheckPassword(QString(), QString()), PasswordMatch::YesLegacy);
    EXPECT_EQ(CheckPassword(QStringLiteral("x"), QString()), PasswordMatch::No);
}

// --- Accounts ----------------------------------------------------------

class Accounts : public ::testing::Test {
protected:
    // Both initial passwords are configured, so the accounts can be made without a prompt. The
    // folder has to be active before CreateDataModule, which reads config.ini and writes User.Bin
    // there.
    void SetUp() override
    {
        folder.writeConfig("[Password]\r\nMasterInitialPassword=m4ster\r\nGuestInitialPassword=gu3st\r\n");
        folder.activate();
        ASSERT_TRUE(CreateDataModule());
    }
    // Runs before the members are destroyed, so the module is freed while its folder and the
    // dialog collector still exist.
    void TearDown() override { FreeDataModule(); }

    // Goes through DM at each call, so it may be used only between CreateDataModule and
    // FreeDataModule.
    TdxMemData &users() { return DM->dxMDUser; }
    // Makes the named row the current one, which is the row UpdateCurrentUser and
    // DeleteCurrentUser work on. A failed assertion leaves only this helper, and the calling test
    // goes on.
    void selectUser(const QString &name)
    {
        ASSERT_TRUE(users().locate(QStringLiteral("C_USERNAME"), name, loCaseInsensitive)) << name.toStdString();
    }

    ProgramFolder folder;
    TestDialogs dialogs;
};

TEST_F(Accounts, NewInstallationGetsTheTwoAccountsHashed)
{
    ASSERT_TRUE(QFileInfo::exists(SysInfo.DataPath + QStringLiteral("User.Bin")));
    // A second module object reads the file again, so the checks see what was saved and not the
    // rows still held in memory. The master is expected first and the guest second.
    TDM copy;
    ASSERT_TRUE(copy.dxMDUser.readBinaryFile(SysInfo.DataPath + QStringLiteral("User.Bin")));
    ASSERT_EQ(copy.dxMDUser.recordCount(), 2);
    copy.dxMDUser.first();
    EXPECT_EQ(copy.dxMDUser.fieldByName("C_USERNAME").asString(), QLatin1String(MasterUserName));
    EXPECT_EQ(CheckPassword(QStringLiteral("m4ster"), copy.dxMDUser.fieldByName("C_PSWD").asString()),
              PasswordMatch::Yes);
    copy.dxMDUser.next();
    EXPECT_EQ(copy.dxMDUser.fieldByName("C_USERNAME").asString(), QLatin1String(GuestUserName));
    EXPECT_EQ(CheckPassword(QStringLiteral("gu3st"), copy.dxMDUser.fieldByName("C_PSWD").asString()),
              PasswordMatch::Yes);
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

TEST(AccountsStart, UnconfiguredInitialPasswordsAreAskedForAndNeverStored)
{
    ProgramFolder folder;
    TestDialogs dialogs;
    folder.activate();
    int asked = 0;
    // With no passwords in config.ini the prompt has to supply both, and one call must be enough
    // for the two accounts. The lambda refers to the local counter, so it must not stay installed
    // after this test.
    SetInitialPasswordPrompt([&](QString *master, QString *guest) {
        ++asked;
        *master = QStringLiteral("Adm1n-first");
        *guest = QStringLiteral("Us3r-first");
        return true;
    });
    ASSERT_TRUE(CreateDataModule());
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(CheckLogin(DM->dxMDUser, QLatin1String(MasterUserName), QStringLiteral("Adm1n-first"), nullptr),
              LoginResult::Ok);
    EXPECT_EQ(CheckLogin(DM->dxMDUser, QLatin1String(GuestUserName), QStringLiteral("Us3r-first"), nullptr),
              LoginResult::Ok);
    EXPECT_EQ(CheckLogin(DM->dxMDUser, QLatin1String(MasterUserName), QString(), nullptr), LoginResult::WrongPassword);
    // The module is freed before the files are searched, so that anything written up to then is
    // covered.
    FreeDataModule();
    // No password in clear text anywhere in the program folder.
    QFile config(ConfigIniPath());
    // This test writes no config.ini, so the file may not exist, and then there is nothing to
    // search.
    if (config.open(QIODevice::ReadOnly)) {
        EXPECT_FALSE(config.readAll().contains("Adm1n-first"));
    }
    QFile users(folder.file(QStringLiteral("data/User.Bin")));
    ASSERT_TRUE(users.open(QIODevice::ReadOnly));
    EXPECT_FALSE(users.readAll().contains("Adm1n-first"));

    // Cancelled at the first start: no accounts and no user file.
    ProgramFolder other;
    // A fresh folder without User.Bin makes the next start a first start again. A prompt that
    // returns false must make CreateDataModule fail before a user file is written.
    other.activate();
    SetInitialPasswordPrompt([](QString *, QString *) { return false; });
    EXPECT_FALSE(CreateDataModule());
    EXPECT_FALSE(QFileInfo::exists(other.file(QStringLiteral("data/User.Bin"))));
    SetInitialPasswordPrompt(nullptr);
    FreeDataModule();
}

// The user file holds password hashes: only its owner may read it, whether
// it is made at the first start, saved later, or copied aside when damaged.
// A file cut short keeps its complete accounts, says so, and keeps a copy of
// what it was before a save writes over it.
TEST(AccountsStart, UserFileIsPrivateAndACutShortOneWarnsAndKeepsACopy)
{
    ProgramFolder folder;
    TestDialogs dialogs;
    folder.writeConfig("[Password]\r\nMasterInitialPassword=m4ster\r\nGuestInitialPassword=gu3st\r\n");
    folder.activate();
    const QString file = folder.file(QStringLiteral("data/User.Bin"));
    ASSERT_TRUE(CreateDataModule());
    EXPECT_EQ(QFile::permissions(file) & OthersAccess, 0);
    FreeDataModule();

    // An older installation's file, readable by all and cut inside the guest.
    const QByteArray whole = readAll(file);
    // Taking seven bytes off the end cuts into the guest, the last record. Only the master remains
    // complete, which is the "1" expected in the warning below.
    const QByteArray cut = whole.left(whole.size() - 7);
    writeAll(file, cut);
    // Read access for others is given on purpose: neither the copy made at the start nor the file
    // saved later may take it over.
    ASSERT_TRUE(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
    ASSERT_TRUE(CreateDataModule());
    // A file cut short is no failure: the start succeeds with the accounts that could be read, and
    // exactly one warning names the file, their number and the copy.
    ASSERT_EQ(dialogs.shown.size(), 1);
    const QString copy = file + QStringLiteral(".damaged");
    EXPECT_EQ(dialogs.shown[0].icon, QMessageBox::Warning);
    EXPECT_EQ(dialogs.shown[0].text,
              FormatText(GetLangString(93310),
                         {QDir::toNativeSeparators(file), QStringLiteral("1"), QDir::toNativeSeparators(copy)}));
    EXPECT_EQ(readAll(copy), cut);
    EXPECT_EQ(QFile::permissions(copy) & OthersAccess, 0);
    EXPECT_EQ(CheckLogin(DM->dxMDUser, QLatin1String(MasterUserName), QStringLiteral("m4ster"), nullptr),
              LoginResult::Ok);

    // A save writes what was read, privately; the copy stays as it was.
    QString error;
    // The save replaces the cut file with the one account that was read. The copy must not be
    // touched, since it is then the only place where the remains of the guest record still exist.
    ASSERT_TRUE(SaveUsers(DM->dxMDUser, &error)) << error.toStdString();
    EXPECT_EQ(QFile::permissions(file) & OthersAccess, 0);
    EXPECT_EQ(readAll(copy), cut);
    FreeDataModule();
    // Listing by pattern also shows that the save leaves no temporary file of a similar name
    // beside the two expected ones.
    EXPECT_EQ(QDir(folder.file(QStringLiteral("data"))).entryList({QStringLiteral("User.Bin*")}, QDir::Files),
              (QStringList{QStringLiteral("User.Bin"), QStringLiteral("User.Bin.damaged")}));
}

// Once User.Bin holds the accounts the first passwords leave config.ini,
// and nothing else of it changes; a config.ini that cannot be written is
// said at start, and the accounts load all the same.
TEST(AccountsStart, TheFirstPasswordsLeaveConfigOnceTheAccountsAreMade)
{
    ProgramFolder folder;
    TestDialogs dialogs;
    folder.writeConfig("[LANGUAGE]\r\ndefault=1\r\n; kept as it is\r\n[Password]\r\nMasterInitialPassword=m4ster\r\n"
                       "GuestInitialPassword=gu3st\r\n[Set]\r\nTimeout=3\r\n");
    folder.activate();
    ASSERT_TRUE(CreateDataModule());
    // The two passwords were all that [Password] held, so its header goes with them. The comment
    // line and the other sections must come through byte for byte.
    EXPECT_EQ(readAll(ConfigIniPath()),
              QByteArray("[LANGUAGE]\r\ndefault=1\r\n; kept as it is\r\n[Set]\r\nTimeout=3\r\n"));
    EXPECT_EQ(CheckLogin(DM->dxMDUser, QLatin1String(MasterUserName), QStringLiteral("m4ster"), nullptr),
              LoginResult::Ok);
    EXPECT_TRUE(dialogs.shown.isEmpty());
    FreeDataModule();

    // An installation whose accounts were made before: gone at its next start.
    const QByteArray keys =
        "[Password]\r\nmasterinitialpassword=old\r\nGuestInitialPassword=old\r\n[Set]\r\nTimeout=3\r\n";
    // User.Bin exists by now, so this start has no accounts to make and only clears the keys. One
    // of them is in lower case to show that letter case does not matter.
    folder.writeConfig(keys);
    ASSERT_TRUE(CreateDataModule());
    EXPECT_EQ(readAll(ConfigIniPath()), QByteArray("[Set]\r\nTimeout=3\r\n"));
    EXPECT_TRUE(dialogs.shown.isEmpty());
    FreeDataModule();

    folder.writeConfig(keys);
    {
        // While this guard lives config.ini cannot be rewritten, yet the start must succeed. The
        // braces end it before the file is read back, which must then hold its old text in full
        // and not a shortened one.
        NoFileGrowth full;
        ASSERT_TRUE(CreateDataModule());
    }
    EXPECT_EQ(readAll(ConfigIniPath()), keys);
    // The collector has been in use since the start of the test and was empty until here, so the
    // single message belongs to the failed write.
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].icon, QMessageBox::Warning);
    EXPECT_TRUE(dialogs.shown[0].text.contains(QDir::toNativeSeparators(ConfigIniPath()))) << str(dialogs.shown[0].text);
    EXPECT_TRUE(dialogs.shown[0].text.contains(QStringLiteral("MasterInitialPassword")));
    FreeDataModule();
}

// The first passwords may stand in more than one [Password] section: none
// of them keeps one, a section they alone filled goes, and a section with
// anything else in it stays with that.
TEST(AccountsStart, TheFirstPasswordsLeaveEveryPasswordSection)
{
    // Section names match in any letter case and with blanks inside the brackets. A section left
    // with nothing but blank lines is removed, as in the first row, while a comment is enough to
    // keep its section, as in the second. In the third row the first section has only Keep=1 and
    // must stay unchanged.
    const struct {
        const char *what;
        const char *before;
        const char *after;
    } cases[] = {
        {"two sections",
         "[Password]\r\nMasterInitialPassword=m4ster\r\nGuestInitialPassword=gu3st\r\n[Set]\r\nTimeout=3\r\n"
         "[password]\r\nMasterInitialPassword=m4ster\r\n\r\nGuestInitialPassword=gu3st\r\n\r\n[LANGUAGE]\r\n"
         "default=1\r\n",
         "[Set]\r\nTimeout=3\r\n[LANGUAGE]\r\ndefault=1\r\n"},
        {"the second with more in it",
         "[Password]\r\nMasterInitialPassword=m4ster\r\nGuestInitialPassword=gu3st\r\n[Set]\r\nTimeout=3\r\n"
         "[ Password ]\r\nGuestInitialPassword=old\r\n; the shop's own note\r\nmasterinitialpassword=old\r\n",
         "[Set]\r\nTimeout=3\r\n[ Password ]\r\n; the shop's own note\r\n"},
        {"only the second holds them",
         "[Password]\r\nKeep=1\r\n[Set]\r\nTimeout=3\r\n[Password]\r\nMasterInitialPassword=m4ster\r\n"
         "GuestInitialPassword=gu3st\r\n",
         "[Password]\r\nKeep=1\r\n[Set]\r\nTimeout=3\r\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ProgramFolder folder;
        TestDialogs dialogs;
        folder.writeConfig(c.before);
        folder.activate();
        // Made here, or there from an earlier start (the first section then
        // lacks the passwords the accounts would be made with).
        SetInitialPasswordPrompt([](QString *master, QString *guest) {
            *master = QStringLiteral("m4ster");
            *guest = QStringLiteral("gu3st");
            return true;
        });
        // Each row gets its own folder, so each is a first start, and removal has to reach all the
        // sections within that one start.
        ASSERT_TRUE(CreateDataModule());
        SetInitialPasswordPrompt(nullptr);
        EXPECT_EQ(str(QString::fromLatin1(readAll(ConfigIniPath()))), c.after);
        EXPECT_TRUE(dialogs.shown.isEmpty());
        FreeDataModule();
    }
}

TEST(AccountsStart, UserFileWithoutAccountsFailsWithTheMessage)
{
    ProgramFolder folder;
    TestDialogs dialogs;
    folder.activate();
    // A user file that exists but cannot be read must not be taken for a first start, as making
    // new accounts would replace it. The start fails instead, with one message that names the
    // file.
    folder.writeFile(QStringLiteral("data/User.Bin"), "not a table");
    EXPECT_FALSE(CreateDataModule());
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_TRUE(dialogs.shown.first().text.startsWith(GetLangString(19084)));
    EXPECT_TRUE(dialogs.shown.first().text.contains(QStringLiteral("User.Bin")));
    FreeDataModule();
}

TEST_F(Accounts, AddChecksNameAndFirstPassword)
{
    // The rows run in order on one table: "KASJER" is refused only because the row before it added
    // "Kasjer". A name made of blanks counts as empty. One row succeeds, so the two initial
    // accounts become three.
    const struct {
        const char *name, *password;
        UserEditResult expected;
    } cases[] = {
        {"admin", "pw", UserEditResult::NameTaken}, // the master's name in other case
        {"user", "pw", UserEditResult::NameTaken},  // another account's name in other case
        {"  ", "pw", UserEditResult::EmptyName},    {"Kasjer", "", UserEditResult::EmptyPassword},
        {"Kasjer", "pw", UserEditResult::Ok},       {"KASJER", "pw", UserEditResult::NameTaken},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AddUser(users(), QString::fromLatin1(c.name), QString::fromLatin1(c.password), nullptr), c.expected)
            << c.name;
    EXPECT_EQ(users().recordCount(), 3);
    // The account was added as "Kasjer", so this also shows that the login ignores the letter case
    // of the name.
    EXPECT_EQ(CheckLogin(users(), QStringLiteral("kasjer"), QStringLiteral("pw"), nullptr), LoginResult::Ok);
}

TEST_F(Accounts, UpdateChecksLikeAddAndKeepsTheMaster)
{
    ASSERT_EQ(AddUser(users(), QStringLiteral("Kasjer"), QStringLiteral("pw"), nullptr), UserEditResult::Ok);
    // An empty password is accepted here, while AddUser refuses it. The rows build on each other:
    // "Kasjer" has to exist for the guest's change to "kasjer" to be refused, and the last row
    // then gives it a new name.
    const struct {
        const char *current, *name, *password;
        UserEditResult expected;
    } cases[] = {
        {"ADMIN", "Boss", "", UserEditResult::MasterRenamed},
        {"ADMIN", "admin", "n3w", UserEditResult::Ok}, // same name: only the password changes
        {"USER", "Admin", "", UserEditResult::NameTaken},
        {"USER", "kasjer", "", UserEditResult::NameTaken},
        {"USER", "", "", UserEditResult::EmptyName},
        {"USER", "User", "", UserEditResult::Ok}, // its own name in other case
        {"Kasjer", "Sprzedawca", "", UserEditResult::Ok},
    };
    for (const auto &c : cases) {
        // The update works on the current row, so the row is chosen anew for each case, by the
        // name it has at that point.
        selectUser(QString::fromLatin1(c.current));
        EXPECT_EQ(UpdateCurrentUser(users(), QString::fromLatin1(c.name), QString::fromLatin1(c.password), nullptr),
                  c.expected)
            << c.current << " -> " << c.name;
    }
    // FindUser returns a position from 0 upwards, or a negative number when there is no such name.
    EXPECT_GE(FindUser(users(), QStringLiteral("ADMIN")), 0);
    selectUser(QStringLiteral("admin"));
    // The update that passed "admin" succeeded, but the stored name keeps its capitals. Only the
    // password was replaced.
    EXPECT_EQ(users().fieldByName("C_USERNAME").asString(), QStringLiteral("ADMIN"));
    EXPECT_EQ(CheckLogin(users(), QStringLiteral("ADMIN"), QStringLiteral("n3w"), nullptr), LoginResult::Ok);
    EXPECT_GE(FindUser(users(), QStringLiteral("Sprzedawca")), 0);
    EXPECT_LT(FindUser(users(), QStringLiteral("Kasjer")), 0);
}

TEST_F(Accounts, TheMasterCannotBeDeleted)
{
    selectUser(QStringLiteral("admin"));
    EXPECT_EQ(DeleteCurrentUser(users(), nullptr), UserEditResult::MasterDeleted);
    selectUser(QStringLiteral("user"));
    EXPECT_EQ(DeleteCurrentUser(users(), nullptr), UserEditResult::Ok);
    EXPECT_EQ(users().recordCount(), 1);
    // With the guest deleted, the master's row is the only one left and becomes current. The name
    // the module keeps for the current row has to follow that move.
    EXPECT_EQ(DM->currentUserRowName, QLatin1String(MasterUserName));
}

TEST_F(Accounts, ChangePasswordChecksTheOldTheNewAndTheConfirmation)
{
    // The rows share one account, so their order matters: the last fails because the one before it
    // changed the password. An empty new password with "a" as confirmation gives EmptyPassword and
    // not ConfirmMismatch, so emptiness is checked before the two are compared.
    const struct {
        const char *user, *oldPw, *newPw, *confirm;
        ChangePasswordResult expected;
    } cases[] = {
        {"nobody", "gu3st", "a", "a", ChangePasswordResult::NoSuchUser},
        {"user", "wrong", "a", "a", ChangePasswordResult::WrongOldPassword},
        {"user", "gu3st", "a", "b", ChangePasswordResult::ConfirmMismatch},
        // No account is left without a password, as the user form holds too.
        {"user", "gu3st", "", "", ChangePasswordResult::EmptyPassword},
        {"user", "gu3st", "", "a", ChangePasswordResult::EmptyPassword},
        {"user", "gu3st", "n3w", "n3w", ChangePasswordResult::Ok}, // the old one still held
        {"user", "gu3st", "x", "x", ChangePasswordResult::WrongOldPassword}, // the old one no longer holds
    };
    for (const auto &c : cases)
        EXPECT_EQ(ChangePassword(users(), QString::fromLatin1(c.user), QString::fromLatin1(c.oldPw),
                                 QString::fromLatin1(c.newPw), QString::fromLatin1(c.confirm), nullptr),
                  c.expected)
            << c.user << " " << c.oldPw;
    // The password of the one accepted change must still hold, which shows that the refused change
    // after it stored nothing.
    EXPECT_EQ(CheckLogin(users(), QStringLiteral("USER"), QStringLiteral("n3w"), nullptr), LoginResult::Ok);
}

} // namespace
