#include "comm/CommSetup.h"
#include "comm/RegisterArrays.h"
#include "comm/Scheduler.h"
#include "comm/TaskHistoryModel.h"
#include "comm/TaskQueue.h"
#include "comm/TaskWorker.h"
#include "core/DataModule.h"
#include "core/ReceivedFiles.h"
#include "core/SysInfo.h"
#include "core/WorkFiles.h"
#include "tests/support/GatedWorker.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/TestDialogs.h"
#include "tests/support/TestRegisters.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <set>

namespace {

class TaskQueueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder.activate();
        AppRunning = true;
        ASSERT_TRUE(CreateDataModule());
        scheduler = new TfrmDUSck;
        ClearWorkerFactories();
        for (const char *t : {"UDP", "TCP", "COM"})
            RegisterWorkerFactory(QString::fromLatin1(t), false, [this](const TArrTask &task, const TArrPP &pp) {
                started.push_back(task.TaskID);
                return new GatedWorker(task, pp, &gate, failing.count(task.arrQelmId) > 0);
            });
    }
    void TearDown() override
    {
        EXPECT_TRUE(TaskWorkers::shutdown(5000));
        AppRunning = false;
        delete scheduler;
        ClearWorkerFactories();
        ClearRegisterArrays();
        FreeDataModule();
    }

    void addRegister(int id, const char *name, const char *trans, const char *port = "")
    {
        AddRegisterRow({.id = id,
                        .name = QString::fromLatin1(name),
                        .transport = QString::fromLatin1(trans),
                        .order = id,
                        .port = 5000 + id,
                        .commName = QString::fromLatin1(port),
                        .baudRate = 115200});
    }

    int queue(int ecrId, TCmdType cmd = ctDnDep)
    {
        TArrTask t;
        t.arrQelmId = ecrId;
        t.arrCmd = cmd;
        QString error;
        EXPECT_TRUE(AddTask(t, &error)) << error.toStdString();
        return t.TaskID;
    }

    QString status(int taskId) const
    {
        const int row = scheduler->history()->rowOfTask(taskId);
        return scheduler->history()->text(row, TaskHistoryModel::ColStatus);
    }

    bool waitFor(const std::function<bool()> &cond, int ms = 5000) { return WaitFor(cond, ms); }

    ProgramFolder folder;
    TestDialogs dialogs;
    TfrmDUSck *scheduler = nullptr;
    QSemaphore gate;
    std::vector<int> started;
    std::set<int> failing;
};

TEST_F(TaskQueueTest, NumberingSurvivesARestart)
{
    addRegister(1, "A", "UDP");
    OpenRegisterPorts();
    EXPECT_EQ(queue(1), 1);
    EXPECT_EQ(queue(1), 2);
    // A new data module (a new start of the program) continues from the file.
    FreeDataModule();
    ASSERT_TRUE(CreateDataModule());
    EXPECT_EQ(NextTaskId(), 3);
    QFile f(folder.file(QStringLiteral("data/NextTaskId.txt")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("TaskID\r\n3\r\n"));
}

TEST_F(TaskQueueTest, AnUnreadableCounterIsNotRestartedAtOne)
{
    folder.writeFile(QStringLiteral("data/NextTaskId.txt"), "TaskID\r\nnot a number\r\n");
    addRegister(1, "A", "UDP");
    OpenRegisterPorts();
    TArrTask t;
    t.arrQelmId = 1;
    QString error;
    EXPECT_FALSE(AddTask(t, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(DM->dxCurTask.recordCount(), 0);
}

// A withdrawn request takes its queued tasks off the queue and drops the
// files made for them; a task the scheduler took meanwhile keeps its file,
// which its run settles.
TEST_F(TaskQueueTest, AWithdrawnRequestLeavesNothingButWhatAlreadyRuns)
{
    addRegister(1, "A", "UDP");
    OpenRegisterPorts();
    const auto queueRead = [this] {
        TArrTask t;
        t.arrQelmId = 1;
        t.arrCmd = ctUpDepData;
        t.arrFileName = MakeReportFileName(QStringLiteral("upDep_1_"));
        EXPECT_FALSE(t.arrFileName.isEmpty());
        QString error;
        EXPECT_TRUE(AddTask(t, &error)) << error.toStdString();
        return t;
    };
    const TArrTask taken = queueRead();
    const TArrTask waiting = queueRead();
    const QString unqueued = MakeReportFileName(QStringLiteral("upDep_1_"));
    TArrTask running;
    ASSERT_TRUE(GetNextTask(running, 1));
    ASSERT_EQ(running.TaskID, taken.TaskID);

    EXPECT_FALSE(RemoveQueuedTask(taken.TaskID));
    WithdrawRequest({taken, waiting}, {taken.arrFileName, waiting.arrFileName, unqueued});
    EXPECT_EQ(DM->dxCurTask.recordCount(), 0);
    // Until a task ends done only the part of its file is there.
    EXPECT_TRUE(QFileInfo::exists(ReceivedFiles::partOf(taken.arrFileName)));
    EXPECT_TRUE(ReceivedFiles::isUnfinished(taken.arrFileName));
    for (const QString &file : {waiting.arrFileName, unqueued}) {
        EXPECT_FALSE(QFileInfo::exists(ReceivedFiles::partOf(file))) << file.toStdString();
        EXPECT_FALSE(ReceivedFiles::isUnfinished(file)) << file.toStdString();
    }
}

TEST_F(TaskQueueTest, OldestTaskOfEachIdleRegisterRunsAndBusyRegistersWait)
{
    addRegister(1, "A", "UDP");
    addRegister(2, "B", "TCP");
    OpenRegisterPorts();
    const int a1 = queue(1);
    const int b1 = queue(2);
    const int a2 = queue(1);

    scheduler->TaskTimerTimer();
    EXPECT_EQ(started, (std::vector<int>{a1, b1}));
    EXPECT_TRUE(IsEcrBusy(1));
    EXPECT_TRUE(HasPendingTask(1));
    EXPECT_FALSE(HasPendingTask(2));
    // Register 1 is busy: its second task waits.
    scheduler->TaskTimerTimer();
    EXPECT_EQ(started.size(), 2u);

    gate.release(2);
    ASSERT_TRUE(waitFor([&] { return TaskWorkers::count() == 0; }));
    EXPECT_FALSE(IsEcrBusy(1));
    scheduler->TaskTimerTimer();
    EXPECT_EQ(started.back(), a2);
    gate.release(1);
    ASSERT_TRUE(waitFor([&] { return status(a2) == TaskStatusText(TaskDone); }));
}

TEST_F(TaskQueueTest, RegistersOnOneSerialPortWaitForEachOther)
{
    addRegister(1, "A", "COM", "/dev/ttyS0");
    addRegister(2, "B", "COM", "/dev/ttyS0");
    addRegister(3, "C", "COM", "/dev/ttyS1");
    OpenRegisterPorts();
    queue(1);
    const int b = queue(2);
    queue(3);
    scheduler->TaskTimerTimer();
    EXPECT_EQ(started.size(), 2u); // A and C; B shares A's port
    EXPECT_TRUE(IsEcrBusy(2));
    gate.release(2);
    ASSERT_TRUE(waitFor([&] { return TaskWorkers::count() == 0; }));
    scheduler->TaskTimerTimer();
    EXPECT_EQ(started.back(), b);
    gate.release(1);
}

// A task holds every register on its port, however the port's name is
// spelled, and its end frees what its start marked, even when the register
// list was rebuilt in between.
TEST_F(TaskQueueTest, ATaskHoldsItsPortUntilItEndsWhateverTheListBecomes)
{
    // Registers a, b and c of a case: a and b on one port, c on another;
    // a's task runs while the list is rebuilt, b's task waits for it.
    struct Case {
        const char *name;
        int a, b, c;
        std::function<void()> rebuild;
        std::vector<int> busyMeanwhile;
    };
    const QList<Case> cases = {
        {"a register added on the port", 1, 2, 3, [this] { addRegister(4, "D", "COM", "/DEV/ttys0"); }, {1, 2, 4}},
        {"the running task's register removed", 11, 12, 13,
         [] {
             ASSERT_TRUE(DM->dxMDIpSet.locate(QStringLiteral("QELMID"), 11));
             ASSERT_TRUE(DM->dxMDIpSet.deleteRecord());
         },
         {12}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        addRegister(c.a, "A", "COM", "/dev/ttyS0");
        addRegister(c.b, "B", "COM", " /dev/TTYS0");
        addRegister(c.c, "C", "COM", "/dev/ttyS1");
        OpenRegisterPorts();
        queue(c.a);
        const int b = queue(c.b);
        started.clear();
        scheduler->TaskTimerTimer();
        ASSERT_EQ(started.size(), 1u);
        EXPECT_TRUE(IsEcrBusy(c.b));
        EXPECT_FALSE(IsEcrBusy(c.c));
        ASSERT_NO_FATAL_FAILURE(c.rebuild());
        OpenRegisterPorts();
        for (int id : c.busyMeanwhile)
            EXPECT_TRUE(IsEcrBusy(id)) << id;
        EXPECT_FALSE(IsEcrBusy(c.c));
        scheduler->TaskTimerTimer();
        EXPECT_EQ(started.size(), 1u) << "b shares the running task's port";
        gate.release(1);
        ASSERT_TRUE(waitFor([&] { return TaskWorkers::count() == 0; }));
        for (int id : c.busyMeanwhile)
            EXPECT_FALSE(IsEcrBusy(id)) << id;
        scheduler->TaskTimerTimer();
        ASSERT_EQ(started.size(), 2u);
        EXPECT_EQ(started.back(), b);
        gate.release(1);
        ASSERT_TRUE(waitFor([&] { return TaskWorkers::count() == 0; }));
        // The next case's registers share no port with these.
        for (int id : {c.a, c.b, c.c, 4})
            if (DM->dxMDIpSet.locate(QStringLiteral("QELMID"), id))
                ASSERT_TRUE(DM->dxMDIpSet.deleteRecord());
    }
}

TEST_F(TaskQueueTest, EveryValueATaskCarriesSurvivesTheQueueAndTheHistory)
{
    addRegister(1, "A", "UDP");
    OpenRegisterPorts();
    TArrTask t;
    t.arrQelmId = 1;
    t.arrCmd = ctDnUPLU;
    t.arrFileName = QStringLiteral("/tmp/plu file.bin");
    t.arrUpdate8KFile = QStringLiteral("/tmp/8k.bin");
    t.arrTotalPackCnt = 17;
    t.arrLogoIndex = 3;
    t.arrIsPrn = true;
    t.LsStartID = 5;
    t.LsEndID = 9;
    t.AddrFrom = 0x40;
    t.arrSettingsPart = 2;
    t.arrParams = QByteArray("\x00\xff\r\n;\t", 6);
    t.OffLineAfterDelete = false;
    t.arrBackupDir = QStringLiteral("/tmp/sd back-up/2");
    QString error;
    ASSERT_TRUE(AddTask(t, &error)) << error.toStdString();

    TArrTask taken;
    ASSERT_TRUE(GetNextTask(taken, 1));
    TArrTask kept;
    ASSERT_TRUE(TaskFromHistory(t.TaskID, &kept));
    EXPECT_FALSE(HasPendingTask(1));

    // The history keeps what a re-run needs; the range fields only the queue.
    struct Row {
        const char *what;
        std::function<QVariant(const TArrTask &)> get;
        bool inHistory;
    };
    const Row rows[] = {
        {"TaskID", [](const TArrTask &x) { return QVariant(x.TaskID); }, true},
        {"arrCmd", [](const TArrTask &x) { return QVariant(int(x.arrCmd)); }, true},
        {"arrQelmId", [](const TArrTask &x) { return QVariant(x.arrQelmId); }, true},
        {"arrFileName", [](const TArrTask &x) { return QVariant(x.arrFileName); }, true},
        {"arrUpdate8KFile", [](const TArrTask &x) { return QVariant(x.arrUpdate8KFile); }, true},
        {"arrTotalPackCnt", [](const TArrTask &x) { return QVariant(x.arrTotalPackCnt); }, true},
        {"arrLogoIndex", [](const TArrTask &x) { return QVariant(x.arrLogoIndex); }, true},
        {"arrIsPrn", [](const TArrTask &x) { return QVariant(x.arrIsPrn); }, true},
        {"arrSettingsPart", [](const TArrTask &x) { return QVariant(x.arrSettingsPart); }, true},
        {"arrParams", [](const TArrTask &x) { return QVariant(x.arrParams); }, true},
        {"OffLineAfterDelete", [](const TArrTask &x) { return QVariant(x.OffLineAfterDelete); }, true},
        {"arrBackupDir", [](const TArrTask &x) { return QVariant(x.arrBackupDir); }, true},
        {"LsStartID", [](const TArrTask &x) { return QVariant(x.LsStartID); }, false},
        {"LsEndID", [](const TArrTask &x) { return QVariant(x.LsEndID); }, false},
        {"AddrFrom", [](const TArrTask &x) { return QVariant(x.AddrFrom); }, false},
    };
    for (const Row &r : rows) {
        EXPECT_EQ(r.get(taken), r.get(t)) << r.what;
        if (r.inHistory)
            EXPECT_EQ(r.get(kept), r.get(t)) << r.what;
    }
    // The address is the register's of the moment, in the queue and the history.
    EXPECT_EQ(taken.IP, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(taken.PORT, 5001);
    EXPECT_EQ(kept.IP, taken.IP);
    EXPECT_TRUE(taken.arrStart.isValid());
}

TEST(TaskHistoryRows, ATaskIsFoundByItsNumberAfterRowsWentAway)
{
    TaskHistoryModel h;
    for (int id : {7, 3, 12, 5})
        h.addRow(id, {{TaskHistoryModel::ColStatus, QStringLiteral("s%1").arg(id)},
                      {TaskHistoryModel::ColLogFile, QStringLiteral("log%1").arg(id)}});
    h.removeTaskRow(h.rowOfTask(3));
    struct Case {
        int task;
        int row;
    };
    for (const Case c : {Case{7, 0}, Case{3, -1}, Case{12, 1}, Case{5, 2}, Case{99, -1}}) {
        EXPECT_EQ(h.rowOfTask(c.task), c.row) << c.task;
        if (c.row < 0)
            continue;
        EXPECT_EQ(h.taskOfRow(c.row), c.task);
        EXPECT_EQ(h.text(c.row, TaskHistoryModel::ColTask), QString::number(c.task));
        EXPECT_EQ(h.text(c.row, TaskHistoryModel::ColStatus), QStringLiteral("s%1").arg(c.task));
        EXPECT_EQ(h.data(h.index(c.row, TaskHistoryModel::ColLogFile)).toString(), QStringLiteral("log%1").arg(c.task));
    }
    h.clear();
    EXPECT_EQ(h.rowOfTask(7), -1);
    h.addRow(3, {});
    EXPECT_EQ(h.rowOfTask(3), 0);
}

TEST_F(TaskQueueTest, ReportsUpdateTheHistoryRowAndItsColour)
{
    addRegister(1, "A", "UDP");
    addRegister(2, "B", "UDP");
    failing.insert(2);
    OpenRegisterPorts();
    const int ok = queue(1);
    const int bad = queue(2);
    scheduler->TaskTimerTimer();
    TaskHistoryModel *h = scheduler->history();
    ASSERT_TRUE(waitFor([&] { return h->text(h->rowOfTask(ok), TaskHistoryModel::ColProgress) == QStringLiteral("50 %"); }));
    EXPECT_EQ(status(ok), TaskStatusText(TaskRunning));
    gate.release(2);
    ASSERT_TRUE(waitFor([&] { return TaskWorkers::count() == 0; }));

    EXPECT_EQ(status(ok), TaskStatusText(TaskDone));
    EXPECT_EQ(status(bad), TaskStatusText(TaskFailed));
    // A failed row keeps the reason of its own task.
    EXPECT_EQ(h->text(h->rowOfTask(bad), TaskHistoryModel::ColProgress), QStringLiteral("refused by the register"));
    EXPECT_FALSE(h->text(h->rowOfTask(ok), TaskHistoryModel::ColEnd).isEmpty());
    EXPECT_EQ(h->data(h->index(h->rowOfTask(ok), 3), Qt::ForegroundRole).value<QBrush>().color(),
              QColor(Qt::darkGreen));
    EXPECT_EQ(h->data(h->index(h->rowOfTask(bad), 3), Qt::ForegroundRole).value<QBrush>().color(),
              QColor(Qt::red));
    // The history table follows the rows.
    const int pos = DM->dxHisTask.findStoredRecord(QStringLiteral("TaskID"), bad);
    ASSERT_GE(pos, 0);
    EXPECT_EQ(DM->dxHisTask.storedValue(QStringLiteral("OpStr"), pos).toString(), TaskStatusText(TaskFailed));
}

// Reads of the same command queued by different forms: each form hears of
// its own task only, once a run, with the task's file and whether it was
// done; a form that is gone hears nothing, and a task nobody waits for
// reaches no one.
TEST_F(TaskQueueTest, AnEndedTaskReachesOnlyTheFormThatQueuedIt)
{
    addRegister(1, "A", "UDP");
    addRegister(2, "B", "UDP");
    failing.insert(2);
    OpenRegisterPorts();
    const auto queueRead = [this](int ecrId, const char *file) {
        TArrTask t;
        t.arrQelmId = ecrId;
        t.arrCmd = ctUpMPlu;
        t.arrFileName = QString::fromLatin1(file);
        EXPECT_TRUE(AddTask(t));
        return t.TaskID;
    };
    const int editorTask = queueRead(1, "editor.hex");
    const int checkTask = queueRead(2, "check.hex");
    const int goneTask = queueRead(1, "gone.hex");
    const int unwatched = queueRead(1, "browser.hex");

    QObject editor, check;
    auto *gone = new QObject;
    QList<TaskOutcome> toEditor, toCheck;
    int toGone = 0;
    scheduler->receiveTask(editorTask, &editor, [&](const TaskOutcome &o) { toEditor << o; });
    scheduler->receiveTask(checkTask, &check, [&](const TaskOutcome &o) { toCheck << o; });
    scheduler->receiveTask(goneTask, gone, [&](const TaskOutcome &) { ++toGone; });
    delete gone;

    gate.release(4);
    ASSERT_TRUE(waitFor([&] {
        scheduler->TaskTimerTimer();
        return status(unwatched) == TaskStatusText(TaskDone) && status(checkTask) == TaskStatusText(TaskFailed) &&
               TaskWorkers::count() == 0;
    }));
    ASSERT_EQ(toEditor.size(), 1);
    EXPECT_EQ(toEditor[0].taskId, editorTask);
    EXPECT_EQ(toEditor[0].cmd, ctUpMPlu);
    EXPECT_EQ(toEditor[0].file, QStringLiteral("editor.hex"));
    EXPECT_TRUE(toEditor[0].done);
    ASSERT_EQ(toCheck.size(), 1);
    EXPECT_EQ(toCheck[0].taskId, checkTask);
    EXPECT_FALSE(toCheck[0].done);
    EXPECT_EQ(toGone, 0);

    // A second end of the same run (a cancel's) reaches no one; a run again
    // from the history reaches the form once more, once.
    TArrTask again;
    ASSERT_TRUE(TaskFromHistory(checkTask, &again));
    scheduler->PostTaskMessage(again, lkFailed, TaskStatusText(TaskFailed));
    EXPECT_EQ(toCheck.size(), 1);
    scheduler->taskRunsAgain(checkTask);
    scheduler->PostTaskMessage(again, lkDone, TaskStatusText(TaskDone));
    scheduler->PostTaskMessage(again, lkFailed, TaskStatusText(TaskFailed));
    ASSERT_EQ(toCheck.size(), 2);
    EXPECT_EQ(toCheck[1].taskId, checkTask);
    EXPECT_TRUE(toCheck[1].done);
    // Nobody waits for the browser's task, and the gone form hears nothing.
    for (const int task : {unwatched, goneTask}) {
        ASSERT_TRUE(TaskFromHistory(task, &again));
        scheduler->taskRunsAgain(task);
        scheduler->PostTaskMessage(again, lkDone, TaskStatusText(TaskDone));
    }
    EXPECT_EQ(toEditor.size(), 1);
    EXPECT_EQ(toGone, 0);
}

TEST_F(TaskQueueTest, ATaskThatCannotStartFailsAndFreesItsRegister)
{
    addRegister(1, "A", "USB"); // no USB worker registered
    addRegister(2, "B", "XYZ", "/dev/ttyS9"); // unknown transport
    OpenRegisterPorts();
    const int usb = queue(1);
    const int odd = queue(2);
    scheduler->TaskTimerTimer();
    EXPECT_TRUE(started.empty());
    EXPECT_EQ(status(usb), TaskStatusText(TaskFailed));
    EXPECT_EQ(status(odd), TaskStatusText(TaskFailed));
    EXPECT_FALSE(IsEcrBusy(1));
    EXPECT_FALSE(IsEcrBusy(2));
    const TaskHistoryModel *h = scheduler->history();
    EXPECT_TRUE(h->text(h->rowOfTask(odd), TaskHistoryModel::ColProgress).contains(QStringLiteral("XYZ")));
}

TEST_F(TaskQueueTest, ShutdownWithRunningWorkersEndsCleanly)
{
    for (int id = 1; id <= 4; ++id)
        addRegister(id, QByteArray("R" + QByteArray::number(id)).constData(), "UDP");
    OpenRegisterPorts();
    for (int id = 1; id <= 4; ++id)
        queue(id);
    scheduler->TaskTimerTimer();
    ASSERT_EQ(TaskWorkers::count(), 4);
    AppRunning = false;
    EXPECT_TRUE(TaskWorkers::shutdown(5000));
    EXPECT_EQ(TaskWorkers::count(), 0);
    for (int id = 1; id <= 4; ++id)
        EXPECT_FALSE(IsEcrBusy(id));
}

// A register's port is edited while its task runs, and a task of the new
// port starts beside it: each claim frees only what it marked. The end of
// the first task frees its old port's registers, never the second task's,
// whose next task waits; a claim of a register another claim holds (a task
// refused because its port is busy) marks nothing and frees nothing.
TEST_F(TaskQueueTest, AClaimFreesOnlyWhatItMarked)
{
    addRegister(1, "A", "COM", "/dev/ttyS0");
    addRegister(2, "B", "COM", "/dev/ttyS0");
    addRegister(3, "C", "COM", "/dev/ttyS1");
    addRegister(4, "D", "COM", "/dev/ttyS1");
    OpenRegisterPorts();
    const int a = queue(1);
    scheduler->TaskTimerTimer();
    ASSERT_EQ(started, std::vector<int>{a});

    // A moves to C's port while its task still holds /dev/ttyS0.
    ASSERT_TRUE(DM->dxMDIpSet.locate(QStringLiteral("QELMID"), 1));
    DM->dxMDIpSet.edit();
    DM->dxMDIpSet.fieldByName(QStringLiteral("COMMNAME")).setAsString(QStringLiteral("/dev/ttyS1"));
    ASSERT_TRUE(DM->dxMDIpSet.post());
    OpenRegisterPorts();
    EXPECT_TRUE(IsEcrBusy(1));
    EXPECT_TRUE(IsEcrBusy(2));
    EXPECT_FALSE(IsEcrBusy(3));

    const int c1 = queue(3);
    const int c2 = queue(3);
    scheduler->TaskTimerTimer();
    ASSERT_EQ(started, (std::vector<int>{a, c1}));

    // Refused: D is held by C's task.
    SetEcrBusy(4, true);
    ReleaseEcr(4);
    EXPECT_TRUE(IsEcrBusy(3));
    EXPECT_TRUE(IsEcrBusy(4));

    ASSERT_TRUE(TaskWorkers::cancel(a));
    ASSERT_TRUE(waitFor([&] { return TaskWorkers::find(a) == nullptr; }));
    EXPECT_FALSE(IsEcrBusy(2)) << "the old port is free";
    EXPECT_TRUE(IsEcrBusy(3)) << "C's task still runs";
    EXPECT_TRUE(IsEcrBusy(4));
    EXPECT_TRUE(IsEcrBusy(1)) << "A is on C's port now";
    for (int pass = 0; pass < 3; ++pass)
        scheduler->TaskTimerTimer();
    EXPECT_EQ(started, (std::vector<int>{a, c1})) << "C's next task waits";

    gate.release(1);
    ASSERT_TRUE(waitFor([&] { return TaskWorkers::count() == 0; }));
    for (int id : {1, 3, 4})
        EXPECT_FALSE(IsEcrBusy(id)) << id;
    scheduler->TaskTimerTimer();
    EXPECT_EQ(started, (std::vector<int>{a, c1, c2}));
    gate.release(1);
    ASSERT_TRUE(waitFor([&] { return TaskWorkers::count() == 0; }));
}

TEST_F(TaskQueueTest, RebuildingTheArraysKeepsRunningRegistersBusy)
{
    addRegister(1, "A", "UDP");
    OpenRegisterPorts();
    queue(1);
    scheduler->TaskTimerTimer();
    ASSERT_TRUE(IsEcrBusy(1));
    CloseRegisterPorts();
    OpenRegisterPorts();
    EXPECT_TRUE(IsEcrBusy(1));
    gate.release(1);
    ASSERT_TRUE(waitFor([&] { return !IsEcrBusy(1); }));
}

// A worker that reports a script and does not look at its cancel (a
// transport that carries on regardless); at a pause it tells the test and
// waits, so a cancel lands there for certain.
class ScriptWorker : public TaskWorker {
public:
    struct Step {
        quint8 kind;
        QString text;
    };
    static constexpr quint8 Pause = 0xFF;

    ScriptWorker(const TArrTask &t, const TArrPP &pp, QList<Step> steps, QSemaphore *reached, QSemaphore *go)
        : TaskWorker(t, pp), m_steps(std::move(steps)), m_reached(reached), m_go(go)
    {
    }

protected:
    void execute() override
    {
        for (const Step &s : std::as_const(m_steps)) {
            if (s.kind != Pause) {
                report(s.kind, s.text);
                continue;
            }
            m_reached->release();
            m_go->acquire();
        }
    }
    void interrupt() override { ++interrupts; }

public:
    std::atomic<int> interrupts{0};

private:
    QList<Step> m_steps;
    QSemaphore *m_reached;
    QSemaphore *m_go;
};

class RecordedReports : public WorkerReports {
public:
    void deliver(const TLogMsg &msg) override
    {
        QMutexLocker lock(&m_mutex);
        m_seen << qMakePair(msg.Kind, msg.Text);
    }
    void deliverLine(const TECRMsg &) override {}
    bool runOnUiThread(const std::function<void()> &fn) override
    {
        fn();
        return true;
    }
    QList<QPair<quint8, QString>> seen()
    {
        QMutexLocker lock(&m_mutex);
        return m_seen;
    }

private:
    QMutex m_mutex;
    QList<QPair<quint8, QString>> m_seen;
};

// A cancel decides how a run ends unless its done or failed came first;
// once it has, the run reports nothing but its log file and ends failed,
// stopped by the user. A cancel after the verdict changes nothing (no flag,
// no interrupt) unless the run opens again for its next part: it stops there.
TEST(TaskWorkerCancel, TheRunEndsStoppedUnlessItsEndCameFirst)
{
    using P = QPair<quint8, QString>;
    const QString done = TaskStatusText(TaskDone);
    const QString failed = TaskStatusText(TaskFailed);
    const QString running = TaskStatusText(TaskRunning);
    const QString stopped = StoppedByUserText();
    const quint8 pause = ScriptWorker::Pause;
    struct Case {
        const char *name;
        QList<ScriptWorker::Step> steps; // a cancel lands at the pause, if any
        bool decides;
        QList<P> seen;
        bool stops = decides; // the worker is told to stop (flag and interrupt)
    };
    const QList<Case> cases = {
        {"stopped on its way", {{lkStatus, "linked"}, {pause, {}}, {lkProgress, "Packet 9"}, {lkStatus, "sent"},
                                {lkDone, done}, {lkEnd, done}},
         true, {{lkStatus, "linked"}, {lkStatus, stopped}, {lkFailed, failed}}},
        {"its log file still goes", {{pause, {}}, {lkLogFile, "run.log"}, {lkAddress, "10.0.0.9"}, {lkFailed, failed}},
         true, {{lkLogFile, "run.log"}, {lkAddress, "10.0.0.9"}, {lkStatus, stopped}, {lkFailed, failed}}},
        {"done before the cancel", {{lkDone, done}, {pause, {}}, {lkLogFile, "run.log"}},
         false, {{lkDone, done}, {lkLogFile, "run.log"}}},
        {"failed before the cancel", {{lkStatus, "refused"}, {lkFailed, failed}, {pause, {}}, {lkFailed, failed}},
         false, {{lkStatus, "refused"}, {lkFailed, failed}, {lkFailed, failed}}},
        {"the first part done, the second one running",
         {{lkDone, done}, {lkEnd, running}, {pause, {}}, {lkDone, done}},
         true, {{lkDone, done}, {lkEnd, running}, {lkStatus, stopped}, {lkFailed, failed}}},
        {"between the parts: the second one does not run",
         {{lkDone, done}, {pause, {}}, {lkEnd, running}, {lkStatus, "Port opened"}, {lkDone, done}},
         false, {{lkDone, done}, {lkStatus, stopped}, {lkFailed, failed}}, true},
        {"no cancel and no verdict", {{lkStatus, "linked"}}, false, {{lkStatus, "linked"}, {lkFailed, failed}}},
    };
    AppRunning = true;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QSemaphore reached, go;
        RecordedReports reports;
        TArrTask t;
        t.TaskID = 7;
        ScriptWorker worker(t, TArrPP{}, c.steps, &reached, &go);
        worker.setReports(&reports);
        worker.start();
        const bool pauses = std::any_of(c.steps.begin(), c.steps.end(), [](const auto &s) { return s.kind == pause; });
        if (pauses) {
            ASSERT_TRUE(reached.tryAcquire(1, 10000));
            EXPECT_EQ(worker.cancel(), c.decides);
            EXPECT_EQ(worker.isCancelled(), c.decides);
            go.release();
        }
        ASSERT_TRUE(worker.wait(10000));
        EXPECT_EQ(reports.seen(), c.seen);
        EXPECT_EQ(worker.isCancelled(), pauses && c.stops);
        EXPECT_EQ(worker.interrupts, pauses && c.stops ? 1 : 0);
        // Once over, a cancel decides nothing.
        EXPECT_FALSE(worker.cancel());
    }
    AppRunning = false;
}

// The operator's cancel, on every transport: the task fails with the stop
// as its reason, at once where its worker stops at once, and whatever its
// run still reports (even a done that was on its way) changes neither the
// row nor what the form that queued it hears.
TEST_F(TaskQueueTest, ACancelledTaskFailsStoppedByTheUserOnEveryTransport)
{
    struct Case {
        const char *trans;
        TCmdType cmd;
        bool atOnce;
    };
    const Case cases[] = {
        {"UDP", ctDnDep, true},  {"TCP", ctDnEPLU, true},     {"COM", ctDnUPLU, true},
        {"COM", ctDnPrg64K, true}, {"USB", ctDnDep, false}, {"UDP", ctDnPrg60K, false},
    };
    QSemaphore reached, go;
    ClearWorkerFactories();
    const QList<ScriptWorker::Step> script = {{lkStatus, QStringLiteral("linked")},
                                              {ScriptWorker::Pause, {}},
                                              {lkStatus, QStringLiteral("Packet 9")},
                                              {lkDone, TaskStatusText(TaskDone)}};
    const WorkerFactory factory = [&](const TArrTask &task, const TArrPP &pp) -> TaskWorker * {
        return new ScriptWorker(task, pp, script, &reached, &go);
    };
    for (const char *t : {"UDP", "TCP", "COM", "USB"})
        for (const bool firmware : {false, true})
            RegisterWorkerFactory(QString::fromLatin1(t), firmware, factory);
    int id = 0;
    for (const Case &c : cases)
        addRegister(++id, QByteArray("R" + QByteArray::number(id)).constData(), c.trans,
                    qstrcmp(c.trans, "COM") == 0 ? QByteArray("/dev/ttyS" + QByteArray::number(id)).constData() : "");
    OpenRegisterPorts();
    const TaskHistoryModel *h = scheduler->history();
    const auto reason = [&](int task) { return h->text(h->rowOfTask(task), TaskHistoryModel::ColProgress); };
    const auto cell = [&](int task, TaskHistoryModel::Column col) { return h->text(h->rowOfTask(task), col); };
    id = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.trans) + " " + CmdTypeName(c.cmd));
        const int task = queue(++id, c.cmd);
        QObject form;
        QList<TaskOutcome> heard;
        scheduler->receiveTask(task, &form, [&](const TaskOutcome &o) { heard << o; });
        scheduler->TaskTimerTimer();
        ASSERT_TRUE(waitFor([&] { return reached.available() > 0; }));
        reached.acquire();
        const TaskWorker *worker = TaskWorkers::find(task);
        ASSERT_TRUE(worker);
        const quint64 run = worker->runId();
        ASSERT_TRUE(scheduler->cancelTask(task));
        if (c.atOnce) {
            EXPECT_EQ(status(task), TaskStatusText(TaskFailed));
            EXPECT_EQ(reason(task), StoppedByUserText());
            // Reports of the run that were on their way when it stopped.
            TLogMsg late;
            late.TaskID = task;
            late.Run = run;
            for (const auto &[kind, text] : QList<QPair<quint8, QString>>{{lkProgress, QStringLiteral("Packet 10")},
                                                                          {lkStatus, QStringLiteral("sent")},
                                                                          {lkEnd, TaskStatusText(TaskRunning)},
                                                                          {lkDone, TaskStatusText(TaskDone)},
                                                                          {lkLogFile, QStringLiteral("run.log")}}) {
                late.Kind = kind;
                late.Text = text;
                scheduler->WMLogMsg(late);
            }
            EXPECT_EQ(status(task), TaskStatusText(TaskFailed));
            EXPECT_EQ(reason(task), StoppedByUserText());
            EXPECT_EQ(cell(task, TaskHistoryModel::ColLogFile), QStringLiteral("run.log"));
        } else {
            EXPECT_EQ(status(task), TaskStatusText(TaskRunning));
        }
        go.release();
        ASSERT_TRUE(waitFor([] { return TaskWorkers::count() == 0; }));
        EXPECT_FALSE(IsEcrBusy(id));
        EXPECT_EQ(status(task), TaskStatusText(TaskFailed));
        EXPECT_EQ(reason(task), StoppedByUserText());
        ASSERT_EQ(heard.size(), 1);
        EXPECT_FALSE(heard[0].done);
        // The history table keeps the verdict too.
        const int pos = DM->dxHisTask.findStoredRecord(QStringLiteral("TaskID"), task);
        ASSERT_GE(pos, 0);
        EXPECT_EQ(DM->dxHisTask.storedValue(QStringLiteral("OpStr"), pos).toString(), TaskStatusText(TaskFailed));
        // A later run of the task is heard again.
        TLogMsg next;
        next.TaskID = task;
        next.Run = run + 1000;
        next.Kind = lkDone;
        next.Text = TaskStatusText(TaskDone);
        scheduler->WMLogMsg(next);
        EXPECT_EQ(status(task), TaskStatusText(TaskDone));
    }
    // A task no worker runs cannot be cancelled.
    EXPECT_FALSE(scheduler->cancelTask(id + 100));
}

TEST(SchedulerText, RecvLinesAreWrappedForTheMonitor)
{
    const QString line = QStringLiteral("Recv") + QString(106, QLatin1Char('x'));
    const QStringList parts = WrapRecvLine(line);
    ASSERT_EQ(parts.size(), 3);
    EXPECT_EQ(parts[0].size(), 53);
    EXPECT_EQ(parts[1], QStringLiteral("     ") + QString(48, QLatin1Char('x')));
    EXPECT_EQ(parts[2], QStringLiteral("     ") + QString(9, QLatin1Char('x')));
    EXPECT_EQ(SplitToList(QStringLiteral("a,b,,c"), QStringLiteral(",")),
              (QStringList{"a", "b", "", "c"}));
    EXPECT_TRUE(SplitToList(QString(), QStringLiteral(",")).isEmpty());
}

} // namespace
