#include "core/ReceivedFiles.h"
#include "core/SysInfo.h"
#include "core/WorkFiles.h"
#include "core/table/SystemText.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/TestFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <optional>

namespace {

QByteArray Pattern256(int seed)
{
    return QByteArray(256, char('a' + seed % 26));
}

class ReceivedFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder.activate();
        journal = SysInfo.DataPath + QStringLiteral("UnfinishedFiles.txt");
        start();
    }
    void TearDown() override { ReceivedFiles::stop(); }

    QStringList start() { return ReceivedFiles::start(journal, {SysInfo.DuFilePath, SysInfo.TempPath}); }

    // A file received whole by task `taskId` (written, closed, not settled).
    QString received(const QString &prefix, int taskId, const QByteArray &bytes)
    {
        const QString file = MakeReportFileName(prefix);
        ReceivedFile out;
        EXPECT_TRUE(out.open(file, taskId)) << str(out.reason());
        EXPECT_TRUE(out.write(bytes));
        EXPECT_TRUE(out.close()) << str(out.reason());
        return file;
    }

    ProgramFolder folder{false};
    QString journal;
};

// The file stays in the write buffer until the close, or meets the full disk
// at a write once the buffer is full: either way the failure is told with
// the system's reason and nothing of the file is left.
TEST_F(ReceivedFilesTest, AFullDiskFailsTheWriteOrTheCloseAndRemovesTheFile)
{
    struct Case {
        const char *what;
        int blocks; // of 256 bytes
        bool fullDisk;
        bool writesFail; // some write fails (else only the close)
    };
    const Case cases[] = {
        {"700 bytes on a full disk", 3, true, false},
        {"more than the buffer on a full disk", 80, true, true},
        {"nothing on a full disk", 0, true, false},
        {"more than the buffer", 80, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = MakeReportFileName(QStringLiteral("upGroup_1_"));
        ReceivedFile out;
        bool wrote = true;
        bool closed = false;
        {
            std::optional<NoFileGrowth> full;
            if (c.fullDisk)
                full.emplace();
            ASSERT_TRUE(out.open(file, 41));
            for (int i = 0; i < c.blocks && wrote; ++i)
                wrote = out.write(Pattern256(i));
            closed = out.close();
        }
        const bool whole = !c.fullDisk || c.blocks == 0;
        EXPECT_EQ(wrote, !c.writesFail);
        EXPECT_EQ(closed, whole);
        EXPECT_EQ(str(out.reason()), whole ? std::string() : str(SystemErrorText(EFBIG)));
        EXPECT_EQ(QFileInfo::exists(file), whole);
        if (whole)
            EXPECT_EQ(QFileInfo(file).size(), qint64(c.blocks) * 256);
        // A failed file takes no more bytes.
        EXPECT_FALSE(out.write("more"));
    }
}

// What a task leaves when it ends: its files when it ended done; otherwise
// none it made or emptied, while a whole file it never touched stays.
TEST_F(ReceivedFilesTest, OnlyATaskThatEndedDoneKeepsItsFiles)
{
    struct Case {
        const char *what;
        std::function<QString(int task)> run; // what the task did with its file
        bool done;
        bool kept;
    };
    const Case cases[] = {
        {"queued, never started", [](int) { return MakeReportFileName(QStringLiteral("upX_1_")); }, false, false},
        {"read part of the report, then failed",
         [this](int task) { return received(QStringLiteral("upX_1_"), task, "half"); }, false, false},
        {"refused before it read anything",
         [](int task) {
             const QString file = MakeReportFileName(QStringLiteral("upX_1_"));
             ReceivedFile out;
             EXPECT_TRUE(out.open(file, task));
             return file;
         },
         false, false},
        {"read all of it", [this](int task) { return received(QStringLiteral("upX_1_"), task, "report"); }, true, true},
        {"run again, failed before it opened the earlier good file",
         [this](int task) {
             const QString file = received(QStringLiteral("upX_1_"), task, "report");
             ReceivedFiles::settle(task, file, true);
             return file;
         },
         false, true},
        {"run again, failed after emptying the earlier good file",
         [this](int task) {
             const QString file = received(QStringLiteral("upX_1_"), task, "report");
             ReceivedFiles::settle(task, file, true);
             ReceivedFile out;
             EXPECT_TRUE(out.open(file, task));
             return file;
         },
         false, false},
    };
    int task = 100;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ++task;
        const QString file = c.run(task);
        ASSERT_FALSE(file.isEmpty());
        const QStringList removed = ReceivedFiles::settle(task, file, c.done);
        EXPECT_EQ(QFileInfo::exists(file), c.kept);
        EXPECT_EQ(removed, c.kept ? QStringList() : QStringList{QDir::cleanPath(file)});
        EXPECT_FALSE(ReceivedFiles::isUnfinished(file));
    }
    // Nothing is unfinished any more: the journal is gone.
    EXPECT_FALSE(QFileInfo::exists(journal));
}

// A file cut by the program's end, or made for a task that never ran, is
// removed at the next start; a whole one stays, and so does a file outside
// the program's folders, which is only logged.
TEST_F(ReceivedFilesTest, FilesLeftUnfinishedByTheProgramsEndGoAtTheNextStart)
{
    const QString queued = MakeReportFileName(QStringLiteral("upX_1_"));
    const QString cut = received(QStringLiteral("upPlu_1_"), 7, QByteArray(5000, 'p'));
    const QString whole = received(QStringLiteral("upDep_1_"), 8, "deps");
    ReceivedFiles::settle(8, whole, true);
    QTemporaryDir elsewhere;
    const QString outside = elsewhere.filePath(QStringLiteral("ram.bin"));
    ReceivedFile dump;
    ASSERT_TRUE(dump.open(outside, 9));
    ASSERT_TRUE(dump.close());
    ReceivedFiles::stop(); // the program ends with tasks queued and running

    EXPECT_EQ(start(), (QStringList{QDir::cleanPath(queued), QDir::cleanPath(cut)}));
    EXPECT_FALSE(QFileInfo::exists(queued));
    EXPECT_FALSE(QFileInfo::exists(cut));
    EXPECT_EQ(readAll(whole), QByteArray("deps"));
    EXPECT_TRUE(QFileInfo::exists(outside));
    EXPECT_FALSE(QFileInfo::exists(journal));
    EXPECT_TRUE(readAll(SysInfo.LogPath + QStringLiteral("error.log")).contains(cut.toUtf8()));
    // Once removed, a later start has nothing to do.
    ReceivedFiles::stop();
    EXPECT_EQ(start(), QStringList());
}

// While another copy of the program holds the journal, its files being
// received are not taken for cut ones.
TEST_F(ReceivedFilesTest, AnotherRunningCopyKeepsItsFiles)
{
    const QString receiving = MakeReportFileName(QStringLiteral("upX_1_"));
    ReceivedFiles::stop();
    QLockFile other(journal + QStringLiteral(".lock"));
    ASSERT_TRUE(other.tryLock(0));
    EXPECT_EQ(start(), QStringList());
    EXPECT_TRUE(QFileInfo::exists(receiving));
    other.unlock();
    EXPECT_EQ(start(), QStringList{QDir::cleanPath(receiving)});
}

} // namespace
