/*
 * Checks the builders of work file names and the error log against a real program folder, which
 * the fixture activates before each test. The builders do more than return a name: each also
 * creates the file or folder, so the tests look at the disk as well as at the text. Several
 * threads then call the builders and the log at once, and joining them comes before any result is
 * read. Failures are provoked too, by a plain file that blocks a folder and by a limit on file
 * growth.
 */
#include "core/WorkFiles.h"
#include "core/ErrorLog.h"
#include "core/ReceivedFiles.h"
#include "core/SysInfo.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/TestFiles.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QThread>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

class WorkFiles : public ::testing::Test {
protected:
    void SetUp() override { folder.activate(); }
    static QString Today() { return QDate::currentDate().toString("yyyyMMdd"); }

    ProgramFolder folder{false};
};

struct NameCase {
    const char *name;
    std::function<QString()> make;
    const char *base;    // folder below the program folder
    const char *pattern; // the file name inside the folder of the day
    bool ownerOnly;      // a log holds the frames exchanged with a register
    bool asPart = false; // a received file: only its part, until its task ends done
};

// What a name builder made: the file, or the part of a received file.
QString MadeFile(const QString &name, bool asPart)
{
    return asPart ? ReceivedFiles::partOf(name) : name;
}

TEST_F(WorkFiles, NamesAreStampedInTheFolderOfTheDay)
{
    // The digit counts fix the length of each stamp. A report has 15 digits, of which the first 6
    // are yyMMdd, as the last check of this test shows; a task has 9 and a log 14.
    const NameCase cases[] = {
        {"report", [] { return MakeReportFileName("PLU_"); }, "dufile/", R"(PLU_\d{15}\.hex)", false, true},
        {"task", [] { return MakeTaskFileName("dep"); }, "temp/", R"(dep\d{9}\.hex)", false},
        {"log", [] { return MakeStampedFileName("Task12", ".log"); }, "log/", R"(Task12_\d{14}\.log)", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = c.make();
        const QFileInfo info(MadeFile(name, c.asPart));
        // For the report the final name must not exist yet, while its part must: the checks on
        // info below look at the part. For the other two, name and info are the same file.
        EXPECT_EQ(QFileInfo::exists(name), !c.asPart);
        EXPECT_EQ((info.path() + '/').toStdString(), (folder.path() + c.base + Today() + '/').toStdString());
        // The pattern is matched against the final name, not the part's name, and is anchored, so
        // an extra character before or after it fails.
        EXPECT_TRUE(
            QRegularExpression(QRegularExpression::anchoredPattern(c.pattern)).match(QFileInfo(name).fileName()).hasMatch())
            << info.fileName().toStdString();
        EXPECT_TRUE(info.isFile());
        EXPECT_EQ(info.size(), 0);
        // The owner's bits are left out of this mask, so the check only demands that group and
        // others can neither read nor write.
        const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                                QFileDevice::ReadOther | QFileDevice::WriteOther;
        if (c.ownerOnly)
            EXPECT_EQ(info.permissions() & others, QFileDevice::Permissions());
    }
    // Stamps are the local time: the report stamp starts with yyMMdd of today.
    EXPECT_TRUE(QFileInfo(MakeReportFileName("")).fileName().startsWith(Today().mid(2)));
}

TEST_F(WorkFiles, ConcurrentCallersGetDistinctExistingFiles)
{
    // 8 threads with 40 calls each make 320 names per builder.
    constexpr int Threads = 8, PerThread = 40;
    const struct {
        std::function<QString()> make;
        bool asPart;
    } builders[] = {
        {[] { return MakeTaskFileName("T"); }, false},
        {[] { return MakeReportFileName("R"); }, true},
        {[] { return MakeStampedFileName("L", ".log"); }, false},
        {[] { return MakeBackupDir(); }, false},
    };
    for (const auto &builder : builders) {
        const std::function<QString()> &make = builder.make;
        const bool asPart = builder.asPart;
        // Sized before the threads start, so each thread appends to its own list without a lock
        // and the vector never moves its elements.
        std::vector<QStringList> names(Threads);
        std::vector<std::unique_ptr<QThread>> threads;
        for (int t = 0; t < Threads; ++t) {
            // t is captured by value because the loop changes it while the thread runs.
            threads.emplace_back(QThread::create([&, t] {
                for (int i = 0; i < PerThread; ++i)
                    names[t] << make();
            }));
            threads.back()->start();
        }
        QSet<QString> all;
        for (int t = 0; t < Threads; ++t) {
            // The join must come before names[t] is read, as the thread appends to that list until
            // it ends.
            ASSERT_TRUE(threads[t]->wait(QDeadlineTimer(60000)));
            for (const QString &n : names[t]) {
                ASSERT_FALSE(n.isEmpty());
                EXPECT_TRUE(QFileInfo::exists(MadeFile(n, asPart))) << n.toStdString();
                all.insert(n);
            }
        }
        // A name given out twice is stored once in the set, so a single duplicate would leave 319
        // instead of 320.
        EXPECT_EQ(all.size(), Threads * PerThread) << names[0].value(0).toStdString();
    }
}

TEST_F(WorkFiles, BackupDirAndEnsureFileOrDir)
{
    const QString dir = MakeBackupDir();
    EXPECT_TRUE(dir.startsWith(SysInfo.SdBackupPath));
    EXPECT_TRUE(dir.endsWith('/'));
    EXPECT_TRUE(QFileInfo(dir).isDir());
    EXPECT_TRUE(QDir(dir).isEmpty());

    // The file starts with 3 bytes, so size 0 afterwards shows that an existing file is emptied,
    // not just accepted.
    folder.writeFile("data/list.txt", "old");
    EXPECT_TRUE(EnsureFileOrDir(SysInfo.DataPath, "list.txt", true));
    EXPECT_EQ(QFileInfo(SysInfo.DataPath + "list.txt").size(), 0);
    // With false a folder is made. The second call finds it there and must succeed as well.
    EXPECT_TRUE(EnsureFileOrDir(SysInfo.DataPath, "sub", false));
    EXPECT_TRUE(EnsureFileOrDir(SysInfo.DataPath, "sub", false));
    EXPECT_TRUE(QFileInfo(SysInfo.DataPath + "sub").isDir());
}

TEST_F(WorkFiles, FolderThatCannotBeMadeGivesTheMessage)
{
    // A plain file where the folder of the day should go.
    folder.writeFile("dufile/" + Today(), "x");
    folder.writeFile("temp/" + Today(), "x");
    // One string serves both calls. The two messages differ, so the second check also shows that
    // the earlier text was replaced.
    QString error;
    EXPECT_TRUE(MakeReportFileName("P", &error).isEmpty());
    EXPECT_EQ(error, "Cannot create report directory.");
    EXPECT_TRUE(MakeTaskFileName("P", &error).isEmpty());
    EXPECT_EQ(error, "Can't create " + SysInfo.TempPath + Today() + "/ directory.");
}

TEST_F(WorkFiles, ReportErrorKeepsWhatItIsGiven)
{
    constexpr int Threads = 6, PerThread = 50;
    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back(QThread::create([t] {
            for (int i = 0; i < PerThread; ++i)
                EXPECT_TRUE(ReportError("ReadPluFile", QString("line %1 of thread %2").arg(i).arg(t)));
        }));
        threads.back()->start();
    }
    for (auto &th : threads)
        ASSERT_TRUE(th->wait(QDeadlineTimer(60000)));

    QFile log(ErrorLogPath());
    ASSERT_EQ(ErrorLogPath(), folder.path() + "log/error.log");
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = log.readAll().split('\n');
    // Anchored at both ends, so two lines written into each other do not match. One digit is
    // enough for the thread, which runs from 0 to 5.
    const QRegularExpression whole(
        R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} warning: ReadPluFile: line \d+ of thread \d$)");
    int count = 0;
    for (const QByteArray &line : lines) {
        // The text after the last line break is an empty piece, which is not a log line.
        if (line.isEmpty())
            continue;
        EXPECT_TRUE(whole.match(QString::fromUtf8(line)).hasMatch()) << line.toStdString();
        ++count;
    }
    // The pattern finds damaged lines, this count finds lost ones: 6 times 50 makes 300.
    EXPECT_EQ(count, Threads * PerThread);
}

// On a full disk the log keeps every line it already has, whole: a line
// that does not fit, in part or at all, leaves no half of itself behind and
// goes to the standard error output; the log goes on once there is room.
TEST_F(WorkFiles, ErrorLogKeepsItsLinesWholeWhenTheDiskIsFull)
{
    const struct {
        const char *what;
        qint64 room; // bytes the disk takes after the lines already there
    } cases[] = {{"no room", 0}, {"room for part of the line", 20}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts without a log, so exactly two lines are there before the disk fills up.
        QFile::remove(ErrorLogPath());
        ReportError("SaveRegisterList", "first");
        ReportError("SaveRegisterList", "second");
        const QByteArray before = readAll(ErrorLogPath());
        ASSERT_EQ(before.count('\n'), 2);

        // Capturing has to begin before the report that fails, or its line would go to the real
        // error output.
        testing::internal::CaptureStderr();
        {
            // The limit is the present size plus the room. The time stamp alone takes 23
            // characters, so with 20 bytes of room the write would stop inside it.
            NoFileGrowth full((unsigned long long)(before.size() + c.room));
            ReportError("SaveRegisterList", "the line that did not fit");
        }
        const std::string toStderr = testing::internal::GetCapturedStderr();
        EXPECT_EQ(hex(readAll(ErrorLogPath())), hex(before));
        EXPECT_TRUE(
            QRegularExpression(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} warning: SaveRegisterList: the line that )"
                               R"(did not fit\n$)")
                .match(QString::fromStdString(toStderr))
                .hasMatch())
            << toStderr;

        ReportError("SaveRegisterList", "after");
        const QByteArray after = readAll(ErrorLogPath());
        EXPECT_TRUE(after.startsWith(before));
        EXPECT_TRUE(after.endsWith(" warning: SaveRegisterList: after\n")) << after.toStdString();
        // Two old lines and the new one: the line that did not fit is not added later.
        EXPECT_EQ(after.count('\n'), 3);
    }
}

} // namespace
