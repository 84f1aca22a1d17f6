#include "comm/NetworkWorker.h"
#include "comm/Scheduler.h"
#include "comm/TaskHistoryModel.h"
#include "core/DataModule.h"
#include "core/Language.h"
#include "core/SysInfo.h"
#include "tests/support/GatedWorker.h"
#include "tests/support/ProgramFolder.h"

#include <QSemaphore>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

namespace {

constexpr int TaskId = 41;

TLogMsg report(quint8 kind, const QString &text, const QString &percent = {})
{
    TLogMsg m;
    m.Kind = kind;
    m.TaskID = TaskId;
    m.Text = text;
    m.Percent = percent;
    m.Task.TaskID = TaskId;
    return m;
}

struct Seen {
    int kind;
    QString progress;
};

class ProgressReports : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder.activate();
        ASSERT_TRUE(CreateDataModule());
        AppRunning = true;
        // Time stands still: after a task's first packet report, the next
        // one is due only with another kind of report.
        SetProgressClock([this] { return clockMs.load(); });
        scheduler = std::make_unique<TfrmDUSck>();
        scheduler->history()->addRow(TaskId, {{TaskHistoryModel::ColStatus, TaskStatusText(TaskRunning)}});
        QObject::connect(scheduler.get(), &TfrmDUSck::taskReported, [this](int id, int kind) {
            const TaskHistoryModel *h = scheduler->history();
            seen.push_back({kind, h->text(h->rowOfTask(id), TaskHistoryModel::ColProgress)});
        });
    }
    void TearDown() override
    {
        // A worker still handing a report over needs this thread's events.
        if (worker) {
            WaitFor([&] { return worker->isFinished(); }, 10000);
            worker->wait();
        }
        scheduler.reset();
        SetProgressClock(nullptr);
        AppRunning = false;
        FreeDataModule();
    }

    // A worker thread that sends the reports, then the given end.
    void run(std::vector<TLogMsg> reports)
    {
        worker.reset(QThread::create([reports = std::move(reports), this] {
            for (const TLogMsg &m : reports) {
                DeliverLogMsg(m);
                if (m.Kind == lkProgress || m.Kind == lkPercent)
                    ++sentMerged;
            }
            finished.release();
        }));
        worker->start();
    }

    ProgramFolder folder;
    std::atomic<qint64> clockMs{1000};
    std::unique_ptr<TfrmDUSck> scheduler;
    std::unique_ptr<QThread> worker;
    std::vector<Seen> seen;
    std::atomic<int> sentMerged{0};
    QSemaphore finished;
};

TEST_F(ProgressReports, PacketReportsDoNotWaitForTheUserInterfaceThread)
{
    std::vector<TLogMsg> reports;
    for (int i = 1; i <= 500; ++i)
        reports.push_back(report(lkProgress, QStringLiteral("Packet %1").arg(i)));
    run(reports);
    // This thread handles no events meanwhile: a hand-over that waited for
    // it would never return.
    ASSERT_TRUE(finished.tryAcquire(1, 10000));
    EXPECT_EQ(sentMerged.load(), 500);
    EXPECT_TRUE(seen.empty());
    // The newest arrives once the events are handled.
    ASSERT_TRUE(WaitFor([&] { return !seen.empty(); }));
    EXPECT_EQ(seen.back().progress, QStringLiteral("Packet 500"));
}

TEST_F(ProgressReports, MergedReportsKeepTheirOrderAndTheOthersAllArrive)
{
    std::vector<TLogMsg> reports;
    for (int i = 1; i <= 300; ++i)
        reports.push_back(report(lkProgress, QStringLiteral("Packet %1").arg(i)));
    reports.push_back(report(lkStatus, QStringLiteral("linked")));
    for (int i = 1; i <= 300; ++i)
        reports.push_back(report(lkPercent, QString(), QStringLiteral("%1 %").arg(i)));
    reports.push_back(report(lkLogFile, QStringLiteral("/tmp/task41.log")));
    reports.push_back(report(lkStatus, QStringLiteral("still here")));
    reports.push_back(report(lkPercent, QString(), QStringLiteral("last %")));
    reports.push_back(report(lkDone, TaskStatusText(TaskDone)));
    run(reports);
    ASSERT_TRUE(WaitFor([&] { return !seen.empty() && seen.back().kind == lkDone; }));

    // Every other report, once and in order, each after the packet report
    // that preceded it.
    struct Expected {
        int kind;
        QString progressBefore; // the merged report handled just before it
    };
    const std::vector<Expected> expected = {
        {lkStatus, QStringLiteral("Packet 300")},
        {lkLogFile, QStringLiteral("300 %")},
        {lkStatus, QStringLiteral("300 %")},
        {lkDone, QStringLiteral("last %")},
    };
    std::vector<Expected> got;
    int merged = 0;
    QString last;
    for (const Seen &s : seen) {
        if (s.kind == lkProgress || s.kind == lkPercent) {
            ++merged;
        } else {
            got.push_back({s.kind, last});
        }
        last = s.progress;
    }
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(got[i].kind, expected[i].kind) << i;
        EXPECT_EQ(got[i].progressBefore, expected[i].progressBefore) << i;
    }
    // With the clock standing still, at most the first packet report of a
    // stretch and its newest one reach the history.
    EXPECT_LE(merged, 2 * int(expected.size()));
    const TaskHistoryModel *h = scheduler->history();
    const int row = h->rowOfTask(TaskId);
    EXPECT_EQ(h->text(row, TaskHistoryModel::ColStatus), TaskStatusText(TaskDone));
    EXPECT_EQ(h->text(row, TaskHistoryModel::ColProgress), QStringLiteral("last %"));
    EXPECT_EQ(h->text(row, TaskHistoryModel::ColLogFile), QStringLiteral("/tmp/task41.log"));
}

TEST_F(ProgressReports, AfterThePeriodTheNewestReportIsShownWithoutAnotherReport)
{
    run({report(lkProgress, QStringLiteral("Packet 1"))});
    ASSERT_TRUE(WaitFor([&] { return seen.size() == 1; }));
    worker->wait();
    run({report(lkProgress, QStringLiteral("Packet 2")), report(lkProgress, QStringLiteral("Packet 3"))});
    ASSERT_TRUE(finished.tryAcquire(2, 10000));
    // Within the period nothing more is shown; once it has passed, the newest.
    QCoreApplication::processEvents();
    EXPECT_EQ(seen.size(), 1u);
    clockMs += ProgressReportPeriodMs;
    ASSERT_TRUE(WaitFor([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen.back().progress, QStringLiteral("Packet 3"));
    const TaskHistoryModel *h = scheduler->history();
    EXPECT_EQ(h->text(h->rowOfTask(TaskId), TaskHistoryModel::ColProgress), QStringLiteral("Packet 3"));
}

// The packet text is split once around its number; every language's form
// of it must read as FormatText makes it, also where the split cannot work.
TEST(NumberedText, ReadsAsFormatText)
{
    const char *const formats[] = {
        "Packet %d", "%d. pakiet", "Pakiet nr %d z %s", "%d / %d", "100%% %d", "%1 (%d)", "no number", "", "%5d%",
    };
    for (const char *f : formats) {
        const QString format = QString::fromUtf8(f);
        const NumberedText text(format);
        for (const int n : {0, 7, 65536})
            EXPECT_EQ(text(n), FormatText(format, {QString::number(n)})) << f << " " << n;
    }
}

} // namespace
