// A task's received files take their names when the task ends done, before
// anyone hears "done"; a task that does not end done leaves the files as an
// earlier run made them, and the history names no file that is missing.
#include "comm/Scheduler.h"
#include "comm/TaskHistoryModel.h"
#include "comm/TaskWorker.h"
#include "core/ReceivedFiles.h"
#include "core/SysInfo.h"
#include "core/WorkFiles.h"
#include "core/table/SystemText.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/TestFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <cerrno>

namespace {

using ReceivedFiles::partOf;

// Receives its task's file, then ends done or failed.
class ReceivingWorker : public TaskWorker {
public:
    ReceivingWorker(const TArrTask &t, QByteArray bytes, bool done)
        : TaskWorker(t, TArrPP()), m_bytes(std::move(bytes)), m_done(done)
    {
    }

protected:
    void execute() override
    {
        ReceivedFile out;
        if (!out.open(m_task.arrFileName, m_task.TaskID) || !out.write(m_bytes) || !out.close()) {
            report(lkStatus, out.reason());
            report(lkFailed, TaskStatusText(TaskFailed));
            return;
        }
        if (m_done)
            report(lkDone, TaskStatusText(TaskDone));
        else
            report(lkFailed, TaskStatusText(TaskFailed));
    }

private:
    QByteArray m_bytes;
    bool m_done;
};

// What the forms would find on the disk when they hear the verdict.
class VerdictOnDisk : public WorkerReports {
public:
    explicit VerdictOnDisk(QString file) : m_file(std::move(file)) {}
    void deliver(const TLogMsg &msg) override
    {
        QMutexLocker lock(&mutex);
        if (msg.Kind == lkStatus)
            reason = msg.Text;
        if (msg.Kind == lkDone || msg.Kind == lkFailed) {
            verdict = msg.Kind;
            fileThen = readAll(m_file);
            partThen = QFileInfo::exists(partOf(m_file));
        }
    }
    void deliverLine(const TECRMsg &) override {}
    bool runOnUiThread(const std::function<void()> &fn) override
    {
        fn();
        return true;
    }

    QMutex mutex;
    int verdict = -1;
    QString reason;
    QByteArray fileThen;
    bool partThen = false;

private:
    QString m_file;
};

class ReceivedFileCommit : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder.activate();
        m_wasRunning = AppRunning;
        AppRunning = true;
    }
    void TearDown() override { AppRunning = m_wasRunning; }

    ProgramFolder folder{false};

private:
    bool m_wasRunning = false;
};

TEST_F(ReceivedFileCommit, TheFileIsWholeUnderItsNameBeforeDoneIsHeard)
{
    const QByteArray earlier("the earlier report");
    struct Case {
        const char *what;
        bool rerun;      // an earlier run made the file whole
        bool done;       // the run ends done
        bool nameTaken;  // a folder took the file's name meanwhile
        int verdict;
        const char *left; // the file's bytes once the worker ended; null: none
    };
    const Case cases[] = {
        {"a first read that ends done", false, true, false, lkDone, "new report"},
        {"a first read that fails", false, false, false, lkFailed, nullptr},
        {"a read again that ends done", true, true, false, lkDone, "new report"},
        {"a read again that fails", true, false, false, lkFailed, "the earlier report"},
        {"a read that ends done but cannot take its name", false, true, true, lkFailed, nullptr},
    };
    int id = 700;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TArrTask t;
        t.TaskID = ++id;
        t.arrCmd = ctUpDailyReport;
        t.arrQelmId = 1;
        t.arrFileName = MakeReportFileName(QStringLiteral("upX_1_"));
        if (c.rerun) {
            ReceivedFile first;
            ASSERT_TRUE(first.open(t.arrFileName, t.TaskID) && first.write(earlier) && first.close());
            ASSERT_TRUE(ReceivedFiles::commit(t.arrFileName));
        }
        if (c.nameTaken)
            writeAll(t.arrFileName + QStringLiteral("/inside"), "x");
        QSignalSpy news(&ReceivedFileNews::instance(), &ReceivedFileNews::removed);
        VerdictOnDisk reports(t.arrFileName);
        ReceivingWorker worker(t, "new report", c.done);
        worker.setReports(&reports);
        worker.start();
        ASSERT_TRUE(worker.wait(20000));

        EXPECT_EQ(reports.verdict, c.verdict);
        if (c.verdict == lkDone) {
            EXPECT_EQ(reports.fileThen, QByteArray("new report"));
            EXPECT_FALSE(reports.partThen);
        }
        if (c.nameTaken)
            EXPECT_EQ(str(reports.reason), str(QStringLiteral("The received file %1 cannot be saved under its name: %2")
                                                   .arg(QDir::toNativeSeparators(t.arrFileName),
                                                        SystemErrorText(EISDIR))));
        else
            EXPECT_EQ(QFileInfo::exists(t.arrFileName), c.left != nullptr);
        if (c.left)
            EXPECT_EQ(readAll(t.arrFileName), QByteArray(c.left));
        EXPECT_FALSE(QFileInfo::exists(partOf(t.arrFileName)));
        // The forms hear of a file whose part went without it taking its name.
        EXPECT_EQ(news.count(), c.verdict == lkDone ? 0 : 1);
    }
}

// The history's file column names no file that is gone: a task whose part
// went and whose file no earlier run made whole loses its name there; one
// whose file is whole keeps it.
TEST_F(ReceivedFileCommit, TheHistoryDropsOnlyNamesOfFilesThatAreMissing)
{
    TfrmDUSck scheduler;
    const QString gone = SysInfo.DuFilePath + QStringLiteral("gone.hex");
    const QString whole = SysInfo.DuFilePath + QStringLiteral("whole.hex");
    const QString other = SysInfo.DuFilePath + QStringLiteral("other.hex");
    writeAll(whole, "whole");
    TaskHistoryModel *h = scheduler.history();
    h->addRow(1, {{TaskHistoryModel::ColFile, gone}});
    h->addRow(2, {{TaskHistoryModel::ColFile, whole}});
    h->addRow(3, {{TaskHistoryModel::ColFile, other}});
    TellReceivedFilesRemoved({QDir::cleanPath(gone), QDir::cleanPath(whole)});
    EXPECT_EQ(h->text(0, TaskHistoryModel::ColFile), QString());
    EXPECT_EQ(h->text(1, TaskHistoryModel::ColFile), whole);
    EXPECT_EQ(h->text(2, TaskHistoryModel::ColFile), other);
}

} // namespace
