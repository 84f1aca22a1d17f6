#pragma once
// Tasks queued for simulated registers and run to their end by a scheduler
// the test drives.
#include "comm/NetworkWorker.h"
#include "comm/TaskQueue.h"
#include "core/table/TdxMemData.h"
#include "tests/e2e/E2ESupport.h"
#include "tests/support/TestFiles.h"

#include <QDir>

#include <algorithm>

// One simulated register, `sim`, and a scheduler the test runs by hand over
// the network workers. A fixture calls startProgram(), then
// startScheduler(); TearDown joins the workers first, then undoes the rest.
class OneSimE2E : public ::testing::Test {
protected:
    // The folder with this config.ini, activated, and the data module of
    // machine type 0, with time-outs short enough for loopback.
    void startProgram(const QByteArray &config = "[LANGUAGE]\r\ndefault=1\r\n")
    {
        folder.writeConfig(config);
        folder.activate();
        AppRunning = true;
        MachineType = 0;
        ASSERT_TRUE(CreateDataModule());
        ShortenCommTimeouts();
    }

    // The network workers pinging through `pinger`, the scheduler, and the
    // simulated register's folders: `fixtures` it answers from, `downloads`
    // it keeps what it is sent in.
    void startScheduler(Pinger *pinger)
    {
        InstallNetworkWorkers(pinger);
        scheduler = new TfrmDUSck;
        fixtures = simDir.path() + QStringLiteral("/fixtures");
        downloads = simDir.path() + QStringLiteral("/register");
        QDir().mkpath(fixtures);
    }

    void TearDown() override
    {
        EndNetworkRun();
        delete scheduler;
        sim.stop();
        FreeNetworkRun();
    }

    bool waitFor(const std::function<bool()> &cond, int ms) { return RunSchedulerUntil(scheduler, cond, ms); }
    QString statusOf(int id) const { return HistoryItem(scheduler, id, TaskHistoryModel::ColStatus); }
    QString reasonOf(int id) const { return HistoryItem(scheduler, id, TaskHistoryModel::ColProgress); }

    ProgramFolder folder;
    TestDialogs dialogs;
    TfrmDUSck *scheduler = nullptr;
    QTemporaryDir simDir;
    QString fixtures;
    QString downloads;
    regsim::RegSim sim;
};

// Starts `sim` on UDP as the only register, "Sim", answering a settings
// upload with `block` and keeping what it is sent in `downloads`; then
// opens the register ports.
inline void StartSettingsSim(regsim::RegSim &sim, int registerId, const QString &fixtures, const QString &downloads,
                             const QByteArray &block)
{
    ASSERT_NO_FATAL_FAILURE(writeAll(fixtures + QStringLiteral("/80-03.bin"), block));
    regsim::Options o;
    o.registerId = quint32(registerId);
    o.folder = downloads;
    o.fixtures = fixtures;
    ASSERT_NO_FATAL_FAILURE(StartSimRegister(sim, o, QStringLiteral("UDP"), QStringLiteral("Sim"), 1));
    OpenRegisterPorts();
}

// The numbers of the queued tasks, lowest first.
inline QList<int> QueuedTaskIds()
{
    QList<int> ids;
    const TdxMemData &q = DM->dxCurTask;
    for (int pos = 0; pos < q.storedRecordCount(); ++pos)
        ids << q.storedValue(QStringLiteral("TaskID"), pos).toInt();
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Runs scheduler passes until every task has ended and no worker is left;
// whether that came within `ms`.
inline bool RunUntilTasksEnded(TfrmDUSck *scheduler, const QList<int> &ids, int ms)
{
    const QString running = TaskStatusText(TaskRunning);
    return RunSchedulerUntil(
        scheduler,
        [&] {
            for (int id : ids) {
                const QString s = HistoryItem(scheduler, id, TaskHistoryModel::ColStatus);
                if (s.isEmpty() || s == running)
                    return false;
            }
            return TaskWorkers::count() == 0;
        },
        ms);
}

// Runs scheduler passes until the task has ended (within `ms`), then until
// its worker is gone and has let go of the register.
inline void RunUntilTaskEnded(TfrmDUSck *scheduler, int id, int ms)
{
    const QString running = TaskStatusText(TaskRunning);
    const auto status = [&] { return HistoryItem(scheduler, id, TaskHistoryModel::ColStatus); };
    EXPECT_TRUE(RunSchedulerUntil(
        scheduler, [&] { return !status().isEmpty() && status() != running; }, ms))
        << "task " << id << " still " << str(status());
    EXPECT_TRUE(RunSchedulerUntil(
        scheduler, [] { return TaskWorkers::count() == 0; }, 5000));
}

// Queues the task and runs it to its end; its number.
inline int QueueAndRun(TfrmDUSck *scheduler, TArrTask t, int ms)
{
    QString error;
    EXPECT_TRUE(AddTask(t, &error)) << str(error);
    RunUntilTaskEnded(scheduler, t.TaskID, ms);
    return t.TaskID;
}
