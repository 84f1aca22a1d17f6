#include "core/ReceivedFiles.h"
#include "core/ErrorLog.h"
#include "core/Language.h"
#include "core/SysInfo.h"
#include "core/WorkFiles.h"
#include "core/table/SystemText.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/TestFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QSignalSpy>
#include <QSysInfo>
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <optional>

namespace {

using ReceivedFiles::partOf;

// What is told to the error log while it lives (a full disk may keep the
// log itself from taking it).
class ToldTexts {
public:
    ToldTexts() : m_previous(ErrorHook.exchange(&keep)) { texts().clear(); }
    ~ToldTexts() { ErrorHook = m_previous; }
    static QStringList &texts()
    {
        static QStringList t;
        return t;
    }

private:
    static void keep(const QString &text) { texts() << text; }
    ErrorHookProc m_previous;
};

QSet<QString> asSet(const QStringList &list)
{
    return QSet<QString>(list.cbegin(), list.cend());
}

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
    // The whole start: the parts found go, the journal is rewritten.
    QStringList startAndClean()
    {
        const QStringList parts = start();
        ReceivedFiles::removeParts(parts);
        ReceivedFiles::endStart();
        return parts;
    }

    // A file received whole by task `taskId` into its part (written, closed,
    // neither committed nor settled).
    QString received(const QString &file, int taskId, const QByteArray &bytes)
    {
        ReceivedFile out;
        EXPECT_TRUE(out.open(file, taskId)) << str(out.reason());
        EXPECT_TRUE(out.write(bytes));
        EXPECT_TRUE(out.close()) << str(out.reason());
        return file;
    }
    QString received(const char *prefix, int taskId, const QByteArray &bytes)
    {
        return received(MakeReportFileName(QString::fromLatin1(prefix)), taskId, bytes);
    }
    static QByteArray errorLog() { return readAll(ErrorLogPath()); }

    ProgramFolder folder{false};
    QString journal;
};

// A full disk met at a write, at the flush of the close, or part way through
// a write: the failure says the system's reason (never "Unknown error"), the
// part goes and the file's own name never appears.
TEST_F(ReceivedFilesTest, AFullDiskFailsTheWriteOrTheCloseAndRemovesThePart)
{
    struct Case {
        const char *what;
        int blocks;              // of 256 bytes
        std::optional<int> room; // bytes a file may grow to; none: no limit
        bool noSpace;            // the part lies on a device with no space left
        bool writesFail;         // some write fails (else only the close)
        int err;                 // 0: whole
    };
    const Case cases[] = {
        {"700 bytes on a full disk", 3, 0, false, false, EFBIG},
        {"more than the buffer on a full disk", 80, 0, false, true, EFBIG},
        {"a disk that fills in the middle of a write", 80, 1000, false, true, EFBIG},
        {"a disk that fills at the close", 20, 1000, false, false, EFBIG},
        {"a device with no space left", 80, std::nullopt, true, true, ENOSPC},
        {"nothing on a full disk", 0, 0, false, false, 0},
        {"more than the buffer", 80, std::nullopt, false, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = MakeReportFileName(QStringLiteral("upGroup_1_"));
        if (c.noSpace)
            ASSERT_NO_FATAL_FAILURE(NoSpaceAt(partOf(file)));
        ReceivedFile out;
        bool wrote = true;
        bool closed = false;
        {
            std::optional<NoFileGrowth> full;
            if (c.room)
                full.emplace(*c.room);
            ASSERT_TRUE(out.open(file, 41)) << str(out.reason());
            for (int i = 0; i < c.blocks && wrote; ++i)
                wrote = out.write(Pattern256(i));
            closed = out.close();
        }
        const bool whole = c.err == 0;
        EXPECT_EQ(wrote, !c.writesFail);
        EXPECT_EQ(closed, whole);
        EXPECT_EQ(str(out.reason()), whole ? std::string() : str(SystemErrorText(c.err)));
        EXPECT_FALSE(QFileInfo::exists(file));
        EXPECT_EQ(QFileInfo(partOf(file)).isFile(), whole);
        if (whole)
            EXPECT_EQ(QFileInfo(partOf(file)).size(), qint64(c.blocks) * 256);
        // A failed file takes no more bytes.
        EXPECT_FALSE(out.write("more"));
        ReceivedFiles::settle(41, file, false);
    }
}

// The reason is the program's own words for the system's code: Polish in a
// Polish program.
TEST(ReceivedFileReason, NoSpaceLeftIsSaidInTheProgramsLanguage)
{
    ProgramFolder folder;
    folder.writeConfig("[LANGUAGE]\r\ndefault=0\r\n");
    folder.activate();
    const QString file = SysInfo.DuFilePath + QStringLiteral("upX_1_.hex");
    ASSERT_NO_FATAL_FAILURE(NoSpaceAt(partOf(file)));
    ReceivedFile out;
    ASSERT_TRUE(out.open(file, 7));
    out.write(QByteArray(40000, 'r'));
    EXPECT_FALSE(out.close());
    EXPECT_EQ(str(out.reason()), "Brak miejsca na urządzeniu");
    ReceivedFiles::settle(7, file, false);
}

// What a task leaves when it ends: a task that ended done has its files
// whole under their names; any other leaves no part, and a whole file an
// earlier run made stays byte for byte.
TEST_F(ReceivedFilesTest, OnlyATaskThatEndedDoneReplacesOrMakesItsFiles)
{
    const QByteArray earlier("the report of the earlier run");
    struct Case {
        const char *what;
        bool rerun;                          // an earlier run made the file whole
        std::function<void(const QString &file, int task)> run; // what this run did
        bool done;
        const char *left; // the file's bytes afterwards; null: no file
        bool told;        // the forms hear that its part went
    };
    const auto write = [this](const QByteArray &bytes) {
        return [this, bytes](const QString &file, int task) { received(file, task, bytes); };
    };
    const auto openOnly = [](const QString &file, int task) {
        ReceivedFile out;
        EXPECT_TRUE(out.open(file, task));
    };
    const auto fullDisk = [](const QString &file, int task) {
        ReceivedFile out;
        ASSERT_TRUE(out.open(file, task));
        NoFileGrowth full(100);
        out.write(QByteArray(70000, 'h'));
        EXPECT_FALSE(out.close());
    };
    const Case cases[] = {
        {"queued, never started", false, [](const QString &, int) {}, false, nullptr, true},
        {"read part of the report, then failed", false, write("half"), false, nullptr, true},
        {"refused before it read anything", false, openOnly, false, nullptr, true},
        {"read all of it", false, write("report"), true, "report", false},
        {"run again, failed before it opened the file", true, [](const QString &, int) {}, false, earlier, false},
        {"run again, failed after it opened the file", true, openOnly, false, earlier, true},
        {"run again, read half and failed", true, write("half"), false, earlier, true},
        {"run again, met a full disk", true, fullDisk, false, earlier, true},
        {"run again, read all of it", true, write("new report"), true, "new report", false},
    };
    int task = 100;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ++task;
        const QString file = MakeReportFileName(QStringLiteral("upX_1_"));
        ASSERT_FALSE(file.isEmpty());
        if (c.rerun) {
            received(file, task, earlier);
            ASSERT_TRUE(ReceivedFiles::commitTask(task, file));
        }
        c.run(file, task);
        bool committed = true;
        if (c.done)
            committed = ReceivedFiles::commitTask(task, file);
        const QStringList removed = ReceivedFiles::settle(task, file, c.done);
        EXPECT_TRUE(committed);
        EXPECT_EQ(QFileInfo::exists(file), c.left != nullptr);
        if (c.left)
            EXPECT_EQ(readAll(file), QByteArray(c.left));
        EXPECT_FALSE(QFileInfo::exists(partOf(file)));
        EXPECT_EQ(removed, c.told ? QStringList{QDir::cleanPath(file)} : QStringList());
        EXPECT_FALSE(ReceivedFiles::isUnfinished(file));
    }
    // Nothing is being received any more: the journal is gone.
    EXPECT_FALSE(QFileInfo::exists(journal));
}

// A part written after its task was done is no file of the task: it is not
// renamed so late but removed, and the fault is logged.
TEST_F(ReceivedFilesTest, APartLeftByADoneTaskIsRemovedNotKept)
{
    const QString file = received("upX_2_", 5, "report");
    ASSERT_TRUE(ReceivedFiles::commitTask(5, file));
    received(file, 5, "late");
    EXPECT_EQ(ReceivedFiles::settle(5, file, true), QStringList{QDir::cleanPath(file)});
    EXPECT_EQ(readAll(file), QByteArray("report"));
    EXPECT_FALSE(QFileInfo::exists(partOf(file)));
    EXPECT_TRUE(errorLog().contains("was not saved under its name"));
}

// A commit that cannot rename says why, naming the file; the part goes and
// what had the name stays.
TEST_F(ReceivedFilesTest, ACommitThatCannotRenameSaysWhyAndKeepsNoPart)
{
    const QString file = received("upX_3_", 6, "report");
    // A folder holding a file where the report should go.
    writeAll(file + QStringLiteral("/inside"), "x");
    QString why;
    EXPECT_FALSE(ReceivedFiles::commitTask(6, file, &why));
    EXPECT_EQ(str(why), str(QStringLiteral("The received file %1 cannot be saved under its name: %2")
                                .arg(QDir::toNativeSeparators(file), SystemErrorText(EISDIR))));
    EXPECT_FALSE(QFileInfo::exists(partOf(file)));
    EXPECT_TRUE(QFileInfo(file).isDir());
    // The task is settled as one that did not end done.
    EXPECT_EQ(ReceivedFiles::settle(6, file, false), QStringList{QDir::cleanPath(file)});
}

// Throwing away what came removes the part and tells the forms at once, so
// no list nor the history names the file.
TEST_F(ReceivedFilesTest, DiscardRemovesThePartAndTellsTheForms)
{
    const QString file = MakeReportFileName(QStringLiteral("upMPlu_1_"));
    QSignalSpy news(&ReceivedFileNews::instance(), &ReceivedFileNews::removed);
    ReceivedFile out;
    ASSERT_TRUE(out.open(file, 9));
    ASSERT_TRUE(out.write(QByteArray(300, 'b')));
    out.discard();
    EXPECT_FALSE(QFileInfo::exists(partOf(file)));
    EXPECT_FALSE(QFileInfo::exists(file));
    ASSERT_EQ(news.count(), 1);
    EXPECT_EQ(news.first().at(0).toStringList(), QStringList{QDir::cleanPath(file)});
    EXPECT_EQ(ReceivedFiles::settle(9, file, false), QStringList{QDir::cleanPath(file)});
}

// The next start removes parts and only parts: those in the program's folders
// and those the journal names elsewhere. A file under its own name stays,
// whatever the journal says, and so does a part of another program outside
// the folders that no journal names.
TEST_F(ReceivedFilesTest, TheStartRemovesOnlyParts)
{
    const QString queued = MakeReportFileName(QStringLiteral("upX_1_"));
    const QString cut = received("upPlu_1_", 7, QByteArray(5000, 'p'));
    const QString whole = received("upDep_1_", 8, "deps");
    ASSERT_TRUE(ReceivedFiles::commitTask(8, whole));
    const QString rerun = received("upGrp_1_", 10, "groups");
    ASSERT_TRUE(ReceivedFiles::commitTask(10, rerun));
    received(rerun, 11, "half"); // run again, cut by the end
    QTemporaryDir elsewhere;
    const QString outside = elsewhere.filePath(QStringLiteral("ram.bin"));
    received(outside, 9, "dump");
    writeAll(elsewhere.filePath(QStringLiteral("other.part")), "not ours");
    // A journal line in the older form names a whole file: it is passed by.
    QFile old(journal);
    ASSERT_TRUE(old.open(QIODevice::Append));
    old.write('+' + whole.toUtf8() + "\n");
    old.close();
    ReceivedFiles::stop(); // the program ends with tasks queued and running

    const QStringList parts = start();
    EXPECT_EQ(asSet(parts), (QSet<QString>{partOf(queued), partOf(cut), partOf(rerun), partOf(outside)}));
    EXPECT_EQ(asSet(ReceivedFiles::cutFiles(parts)), (QSet<QString>{queued, cut, outside}));
    // Nothing goes before the lists are written.
    for (const QString &part : parts)
        EXPECT_TRUE(QFileInfo::exists(part)) << str(part);
    EXPECT_EQ(ReceivedFiles::removeParts(parts).size(), parts.size());
    ReceivedFiles::endStart();
    for (const QString &part : parts)
        EXPECT_FALSE(QFileInfo::exists(part)) << str(part);
    EXPECT_EQ(readAll(whole), QByteArray("deps"));
    EXPECT_EQ(readAll(rerun), QByteArray("groups"));
    EXPECT_EQ(readAll(elsewhere.filePath(QStringLiteral("other.part"))), QByteArray("not ours"));
    EXPECT_FALSE(QFileInfo::exists(journal));
    EXPECT_TRUE(errorLog().contains(partOf(cut).toUtf8()));
    // Once removed, a later start has nothing to do.
    ReceivedFiles::stop();
    EXPECT_EQ(startAndClean(), QStringList());
}

// A journal that cannot be written loses nothing: a part in the folders is
// still found, and a whole file stays though no line says it is whole.
TEST_F(ReceivedFilesTest, AJournalThatCannotBeWrittenLosesNothing)
{
    const QString cut = MakeReportFileName(QStringLiteral("upX_1_"));
    const QString whole = received("upX_2_", 12, QByteArray(8000, 'w'));
    ToldTexts told;
    QString queued;
    {
        // The disk is full for the journal's next lines, not for the files.
        NoFileGrowth full(quint64(QFileInfo(journal).size()));
        ASSERT_TRUE(ReceivedFiles::commitTask(12, whole));
        queued = MakeReportFileName(QStringLiteral("upX_3_"));
        ReceivedFile half;
        ASSERT_TRUE(half.open(cut, 13));
    }
    EXPECT_TRUE(readAll(journal).contains(partOf(whole).toUtf8())); // no "-" line followed
    // Told once, with the system's reason and what it means.
    ASSERT_EQ(told.texts().size(), 1);
    EXPECT_TRUE(told.texts()[0].contains(SystemErrorText(EFBIG) + QStringLiteral(". No received file is lost")))
        << str(told.texts()[0]);
    ReceivedFiles::stop();

    // The parts in the folders are found though no line names them.
    EXPECT_EQ(asSet(startAndClean()), (QSet<QString>{partOf(cut), partOf(queued)}));
    EXPECT_EQ(readAll(whole), QByteArray(8000, 'w'));
    EXPECT_FALSE(QFileInfo::exists(partOf(cut)));
}

// A line cut by a failed write spoils no line after it.
TEST_F(ReceivedFilesTest, ALineCutByAFailedWriteSpoilsNoOther)
{
    const QString first = MakeReportFileName(QStringLiteral("upX_1_"));
    ToldTexts told;
    {
        NoFileGrowth full(quint64(QFileInfo(journal).size() + 5));
        MakeReportFileName(QStringLiteral("upX_2_")); // its line is cut after 5 bytes
    }
    // A write cut short says the system's reason, not "Unknown error".
    ASSERT_EQ(told.texts().size(), 1);
    EXPECT_TRUE(told.texts()[0].contains(SystemErrorText(EFBIG))) << str(told.texts()[0]);
    QTemporaryDir elsewhere;
    const QString outside = elsewhere.filePath(QStringLiteral("ram.bin"));
    received(outside, 3, "dump");
    ReceivedFiles::stop();
    EXPECT_TRUE(startAndClean().contains(partOf(outside)));
    EXPECT_FALSE(QFileInfo::exists(partOf(outside)));
    EXPECT_FALSE(QFileInfo::exists(partOf(first)));
}

// A received file's name never ends as a part's: the start would take it
// for one.
TEST_F(ReceivedFilesTest, ANameEndingAsAPartIsRefused)
{
    QTemporaryDir elsewhere;
    const QString file = elsewhere.filePath(QStringLiteral("memory.part"));
    ReceivedFile out;
    EXPECT_FALSE(out.open(file, 4));
    EXPECT_TRUE(out.reason().contains(QStringLiteral("\".part\""))) << str(out.reason());
    QString why;
    EXPECT_FALSE(ReceivedFiles::reserve(file, 4, &why));
    EXPECT_EQ(why, out.reason());
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
}

// The lock on the journal says who holds it, and a lock left by a copy that
// ended on this computer is taken over.
TEST_F(ReceivedFilesTest, TheLockSaysWhoHoldsItOrWhyItCannotBeMade)
{
    const QString receiving = MakeReportFileName(QStringLiteral("upX_1_"));
    ReceivedFiles::stop();
    const QString lockFile = journal + QStringLiteral(".lock");
    const QString pid = QString::number(QCoreApplication::applicationPid());
    const auto lockOf = [](const char *pidText, const QString &host, const QByteArray &hostId) {
        return QByteArray(pidText) + "\nqelmcom\n" + host.toUtf8() + '\n' + hostId + '\n' +
               QSysInfo::bootUniqueId() + '\n';
    };
    struct Case {
        const char *what;
        std::function<void()> hold;
        QString told; // in the error log; empty: the lock was taken
    };
    std::optional<QLockFile> live;
    const Case cases[] = {
        {"a copy running on this computer",
         [&] {
             live.emplace(lockFile);
             ASSERT_TRUE(live->tryLock(0));
         },
         QStringLiteral("Another copy of the program (process %1) is running on this computer").arg(pid)},
        {"a copy on another computer",
         [&] { writeAll(lockFile, lockOf("4242", QStringLiteral("till-7"), "0123456789abcdef0123456789abcdef")); },
         QStringLiteral("on the computer till-7 (process 4242), so files cut short by an earlier end are not looked "
                        "for now. If that copy no longer runs, delete the file %1")
             .arg(QDir::toNativeSeparators(lockFile))},
        {"a lock naming no copy", [&] { writeAll(lockFile, QByteArray()); },
         QStringLiteral("The lock %1 names no copy of the program").arg(QDir::toNativeSeparators(lockFile))},
        {"a copy that ended on this computer",
         [&] { writeAll(lockFile, lockOf("2147483646", QSysInfo::machineHostName(), QSysInfo::machineUniqueId())); },
         QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(ErrorLogPath());
        ASSERT_NO_FATAL_FAILURE(c.hold());
        const QStringList parts = start();
        if (c.told.isEmpty()) {
            EXPECT_EQ(parts, QStringList{partOf(receiving)});
            EXPECT_FALSE(errorLog().contains("lock"));
        } else {
            EXPECT_EQ(parts, QStringList());
            EXPECT_TRUE(QString::fromUtf8(errorLog()).contains(c.told)) << errorLog().toStdString();
        }
        EXPECT_TRUE(QFileInfo::exists(partOf(receiving)));
        ReceivedFiles::stop();
        live.reset();
        QFile::remove(lockFile);
    }
    // A data folder that cannot take the lock: the system's reason.
    QFile::remove(ErrorLogPath());
    writeAll(SysInfo.DataPath + QStringLiteral("notafolder"), "x");
    EXPECT_EQ(ReceivedFiles::start(SysInfo.DataPath + QStringLiteral("notafolder/UnfinishedFiles.txt"),
                                   {SysInfo.DuFilePath}),
              QStringList());
    EXPECT_TRUE(QString::fromUtf8(errorLog())
                    .contains(QStringLiteral("cannot be made in the data folder: %1").arg(SystemErrorText(ENOTDIR))))
        << errorLog().toStdString();
}

} // namespace
