#include "TableFixtures.h"

#include "core/table/SaveFile.h"
#include "core/table/TdxMemData.h"
#include "tests/support/TestFiles.h"

#include <QDir>
#include <QSaveFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>

namespace {

// What the system says when a file may not grow (NoFileGrowth).
QString fullDiskReason()
{
    return QString::fromLocal8Bit(std::strerror(EFBIG));
}

QStringList folderEntries(const QString &path)
{
    return QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

void addRegister(TdxMemData &t, const char *name)
{
    ASSERT_TRUE(t.append());
    t.fieldByName("QELMNAME").setAsString(QString::fromLatin1(name));
    t.fieldByName("IP").setAsString(QStringLiteral("192.168.1.10"));
    ASSERT_TRUE(t.post());
}

} // namespace

// A table small enough to stay in the write buffer meets the full disk only
// when the save ends: the save fails with the system's reason and the file
// keeps its old bytes, with no temporary file left beside it.
TEST(SaveFile, TableSavedOnAFullDiskFailsAndKeepsTheOldFile)
{
    struct Case {
        const char *what;
        const char *file;
        std::function<bool(TdxMemData &, const QString &, QString *)> save;
    };
    const Case cases[] = {
        {"binary", "QelmCom.Bin",
         [](TdxMemData &t, const QString &file, QString *error) { return t.writeBinaryFile(file, error); }},
        {"text", "QelmCom.txt",
         [](TdxMemData &t, const QString &file, QString *error) { return t.writeTextFile(file, error); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString path = dir.filePath(QString::fromLatin1(c.file));
        auto save = [&](TdxMemData &t, QString *error) { return c.save(t, path, error); };
        TdxMemData t("dxMDIpSet");
        defineRegisterList(t);
        ASSERT_TRUE(t.open());
        addRegister(t, "Kasa 1");
        QString err;
        ASSERT_TRUE(save(t, &err)) << str(err);
        const QByteArray before = readAll(path);
        ASSERT_FALSE(before.isEmpty());

        addRegister(t, "Kasa 2");
        bool saved = true;
        {
            NoFileGrowth full;
            saved = save(t, &err);
        }
        EXPECT_FALSE(saved);
        EXPECT_TRUE(err.contains(fullDiskReason())) << str(err);
        EXPECT_TRUE(err.contains(path)) << str(err);
        EXPECT_EQ(hex(readAll(path)), hex(before));
        EXPECT_EQ(folderEntries(dir.path()), QStringList{QString::fromLatin1(c.file)});

        ASSERT_TRUE(save(t, &err)) << str(err);
        EXPECT_NE(readAll(path), before);
    }
}

// The step that ends every save, alone and behind the whole-file writer: a
// failed final write (small bytes wait in the buffer until the end; large
// ones fail at once) leaves the old file and hands back the system's reason.
TEST(SaveFile, CommitCountsTheFinalWrite)
{
    struct Case {
        const char *what;
        QByteArray bytes;
        bool fullDisk;
        bool saved;
    };
    const Case cases[] = {
        {"small, full disk", QByteArray("new settings\r\n"), true, false},
        {"large, full disk", QByteArray(256 * 1024, 'x'), true, false},
        {"nothing, full disk", QByteArray(), true, true},
        {"small", QByteArray("new settings\r\n"), false, true},
        {"large", QByteArray(256 * 1024, 'x'), false, true},
    };
    const QByteArray before("old settings\r\n");
    for (const Case &c : cases) {
        for (const bool whole : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (whole ? " (whole file)" : " (commit)"));
            QTemporaryDir dir;
            ASSERT_TRUE(dir.isValid());
            const QString path = dir.filePath(QStringLiteral("config.ini"));
            writeAll(path, before);
            QString why;
            bool saved = false;
            {
                std::optional<NoFileGrowth> full;
                if (c.fullDisk)
                    full.emplace();
                if (whole) {
                    saved = WriteFileWhole(path, c.bytes, &why);
                } else {
                    QSaveFile out(path);
                    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
                    out.write(c.bytes);
                    saved = CommitSaveFile(out, &why);
                }
            }
            EXPECT_EQ(saved, c.saved) << str(why);
            const QByteArray after = readAll(path);
            EXPECT_TRUE(after == (c.saved ? c.bytes : before)) << hex(after.left(32));
            EXPECT_EQ(why, c.saved ? QString() : fullDiskReason());
            EXPECT_EQ(folderEntries(dir.path()), QStringList{QStringLiteral("config.ini")});
        }
    }
}
