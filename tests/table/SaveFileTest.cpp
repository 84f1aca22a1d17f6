#include "TableFixtures.h"

#include "core/table/SaveFile.h"
#include "core/table/SystemText.h"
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
    return SystemErrorText(EFBIG);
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

// A disk that fills during the save: the system takes part of a write and
// refuses the rest, which Qt reports as a short count with no error of its
// own. Whether the write is cut short as it is made (more than the write
// buffer holds) or at the final flush, every saver gives the system's
// reason, never "Unknown error", and keeps the old file.
TEST(SaveFile, WriteCutShortByAFillingDiskGivesTheSystemsReason)
{
    constexpr unsigned long long kRoom = 100; // bytes the disk takes
    const auto registers = [](TdxMemData &t, int count) {
        defineRegisterList(t);
        ASSERT_TRUE(t.open());
        for (int i = 0; i < count; ++i)
            addRegister(t, "Kasa");
    };
    struct Case {
        const char *what;
        // Saves into the file; the reason comes back in *why.
        std::function<bool(const QString &, QString *)> save;
        QString reasonPrefix; // before the system's reason; %1: the file
        bool keepsOldFile = true;
    };
    const auto table = [&](int count, bool text) {
        return [=](const QString &file, QString *why) {
            TdxMemData t("dxMDIpSet");
            registers(t, count);
            NoFileGrowth filling(kRoom);
            return text ? t.writeTextFile(file, why) : t.writeBinaryFile(file, why);
        };
    };
    const auto whole = [](qsizetype size) {
        return [=](const QString &file, QString *why) {
            NoFileGrowth filling(kRoom);
            return WriteFileWhole(file, QByteArray(size, 'x'), why);
        };
    };
    const auto stream = [&](const QString &file, QString *why) {
        TdxMemData t("dxMDIpSet");
        registers(t, 600);
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        NoFileGrowth filling(kRoom);
        return t.writeBinaryStream(out, why);
    };
    const QString cannotWrite = QStringLiteral("Cannot write file \"%1\": ");
    const Case cases[] = {
        {"whole file, cut as written", whole(256 * 1024), {}},
        {"whole file, cut at the end", whole(kRoom + 50), {}},
        {"binary table, cut as written", table(600, false), cannotWrite},
        {"binary table, cut at the end", table(1, false), cannotWrite},
        {"text table, cut as written", table(600, true), cannotWrite},
        {"text table, cut at the end", table(1, true), cannotWrite},
        {"binary stream", stream, QStringLiteral("Cannot write the table: "), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("QelmCom.Bin"));
        const QByteArray before("the old file");
        writeAll(path, before);
        QString why;
        EXPECT_FALSE(c.save(path, &why));
        const QString prefix = c.reasonPrefix.contains(QLatin1String("%1")) ? c.reasonPrefix.arg(path) : c.reasonPrefix;
        EXPECT_EQ(str(why), str(prefix + fullDiskReason()));
        if (c.keepsOldFile) {
            EXPECT_EQ(readAll(path), before);
            EXPECT_EQ(folderEntries(dir.path()), QStringList{QStringLiteral("QelmCom.Bin")});
        }
    }
}
