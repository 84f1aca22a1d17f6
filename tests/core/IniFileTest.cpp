#include "core/IniFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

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
    ASSERT_TRUE(QFile::setPermissions(old, shared));
    IniFile ini(old);
    ini.writeString(QStringLiteral("Default"), QStringLiteral("VAT1"), QStringLiteral("08.00"));
    ASSERT_TRUE(ini.flush());
    EXPECT_EQ(QFile::permissions(old) & (ownerOnly | others), shared);
}
