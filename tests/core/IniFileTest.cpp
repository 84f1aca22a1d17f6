/*
 * Writes settings through IniFile into a temporary folder and then checks the result from outside,
 * by the file's permissions, its raw bytes or a second IniFile on the same path. Changes are
 * collected first and reach the disk with flush(), whose result and errorString() tell how it
 * went. A NoFileGrowth object makes writes fail for as long as it lives, so its scope must hold
 * the flush and little else.
 */
#include "core/IniFile.h"

#include "tests/support/TestFiles.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <vector>

// Settings files hold passwords: a file the program makes is its owner's
// only, while a file that was there keeps the permissions it had.
TEST(IniFileWrite, NewFileIsTheOwnersOnlyAndAnOldOneKeepsItsPermissions)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fresh = dir.filePath(QStringLiteral("config.ini"));
    {
        IniFile ini(fresh);
        ini.writeString(QStringLiteral("Default"), QStringLiteral("ClerkPWD1"), QStringLiteral("123"));
        ASSERT_TRUE(ini.flush()) << ini.errorString().toStdString();
    }
    // The comparison is masked to these six flags because Qt also reports what the current user
    // may do, in separate flags.
    const auto ownerOnly = QFile::ReadOwner | QFile::WriteOwner;
    const auto others = QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
    EXPECT_EQ(QFile::permissions(fresh) & (ownerOnly | others), ownerOnly);

    const QString old = dir.filePath(QStringLiteral("shared.ini"));
    {
        QFile f(old);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Default]\r\nVAT1=23.00\r\n");
    }
    const auto shared = ownerOnly | QFile::ReadGroup | QFile::ReadOther;
    // Set explicitly, since the permissions of a newly made file depend on the umask of whoever
    // runs the tests.
    ASSERT_TRUE(QFile::setPermissions(old, shared));
    IniFile ini(old);
    ini.writeString(QStringLiteral("Default"), QStringLiteral("VAT1"), QStringLiteral("08.00"));
    ASSERT_TRUE(ini.flush());
    EXPECT_EQ(QFile::permissions(old) & (ownerOnly | others), shared);
}

// A write that fails (a full disk) leaves the file as it was and says why.
TEST(IniFileWrite, AFailedWriteKeepsTheFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("config.ini"));
    const QByteArray before = "[Password]\r\nMasterInitialPassword=m4ster\r\n[Set]\r\nTimeout=3\r\n";
    writeAll(path, before);
    IniFile ini(path);
    // Written in lower case on purpose: section and key are found whatever their case.
    ini.deleteKey(QStringLiteral("password"), QStringLiteral("masterinitialpassword"));
    bool written = true;
    {
        // The braces end the limit before the checks below, and above all before the second flush,
        // which has to succeed.
        NoFileGrowth full;
        written = ini.flush();
    }
    EXPECT_FALSE(written);
    EXPECT_FALSE(ini.errorString().isEmpty());
    EXPECT_EQ(readAll(path), before);
    // The deletion is not asked for again: a failed flush keeps the pending change, so a repeated
    // one still writes it.
    ASSERT_TRUE(ini.flush()) << str(ini.errorString());
    EXPECT_EQ(readAll(path), QByteArray("[Password]\r\n[Set]\r\nTimeout=3\r\n"));
}

// A value never splits its line: a register text holding CR or LF comes
// back with a blank in its place, and every other value comes back exactly,
// with the keys around it untouched.
TEST(IniFileWrite, ValuesRoundTripAndLineBreaksBecomeBlanks)
{
    struct Case {
        const char *key;
        QString written;
        // CR and LF are replaced one by one, so "A\r\nB=C" comes back with two blanks and its "="
        // stays part of the value.
        QString readBack;
    };
    const std::vector<Case> cases = {
        {"Clerk1", QStringLiteral("ANNA\nKOWALSKA"), QStringLiteral("ANNA KOWALSKA")},
        {"Clerk2", QStringLiteral("JAN\rNOWAK"), QStringLiteral("JAN NOWAK")},
        {"Clerk3", QStringLiteral("A\r\nB=C"), QStringLiteral("A  B=C")},
        {"Header", QStringLiteral("SKLEP\tNR 1"), QStringLiteral("SKLEP\tNR 1")},
        {"Path", QStringLiteral("C:\\QelmCom\\data\\"), QStringLiteral("C:\\QelmCom\\data\\")},
        {"Share", QStringLiteral("\\\\serwer\\dane\\plu.txt"), QStringLiteral("\\\\serwer\\dane\\plu.txt")},
        {"Odd", QStringLiteral("x;y[z]=\\n"), QStringLiteral("x;y[z]=\\n")},
        {"Polish", QStringLiteral("Zażółć gęślą jaźń"), QStringLiteral("Zażółć gęślą jaźń")},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("config.ini"));
    const QString sec = QStringLiteral("Default");
    {
        IniFile ini(path);
        ini.writeString(sec, QStringLiteral("First"), QStringLiteral("1"));
        for (const Case &c : cases)
            ini.writeString(sec, QString::fromLatin1(c.key), c.written);
        ini.writeString(sec, QStringLiteral("Last"), QStringLiteral("2"));
        ASSERT_TRUE(ini.flush()) << ini.errorString().toStdString();
    }
    // Written twice: once into a new section, once over existing lines.
    for (int pass = 0; pass < 2; ++pass) {
        {
            // A fresh object, so the values come from the disk and not from the memory of the one
            // that wrote them.
            IniFile ini(path);
            // First and Last enclose the cases. A value that broke its line would add a key
            // between them, and a lost line would remove one.
            QStringList expectedKeys{QStringLiteral("First")};
            for (const Case &c : cases) {
                expectedKeys << QString::fromLatin1(c.key);
                EXPECT_EQ(ini.readString(sec, QString::fromLatin1(c.key)), c.readBack)
                    << "pass " << pass << " key " << c.key;
            }
            expectedKeys << QStringLiteral("Last");
            // Compares the order as well: overwriting must leave a key in its place and not move
            // it to the end.
            EXPECT_EQ(ini.keys(sec), expectedKeys) << "pass " << pass;
            EXPECT_EQ(ini.sectionNames(), QStringList{sec});
            EXPECT_EQ(ini.readString(sec, QStringLiteral("Last")), QStringLiteral("2"));
        }
        IniFile ini(path);
        // Writes the raw values again, line breaks included, so the replacement is also tested on
        // existing lines.
        for (const Case &c : cases)
            ini.writeString(sec, QString::fromLatin1(c.key), c.written);
        ASSERT_TRUE(ini.flush());
    }
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray raw = f.readAll();
    // One line for each case plus the section line, First and Last: 8 + 3 = 11. Equal counts of LF
    // and CR show that no value left a stray one behind.
    EXPECT_EQ(raw.count('\n'), qsizetype(cases.size() + 3));
    EXPECT_EQ(raw.count('\r'), qsizetype(cases.size() + 3));
}
