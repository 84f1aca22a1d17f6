// End to end over a pseudo-terminal: the real queue, scheduler, serial task
// thread, channel pool and I/O thread against the simulated register.

#include "comm/NetworkWorker.h"
#include "core/Language.h"
#include "tests/e2e/SerialE2ESupport.h"
#include "tests/support/WorkerEndGate.h"

#include <optional>

using SerialE2E = SerialRegisterE2E;

// "Delete And Update PLU" as the download form queues it, then an upload
// and a report, all over one line that is linked once.
TEST_F(SerialE2E, DeleteAndUpdatePluThenUploadAndReportByteExact)
{
    ASSERT_NO_FATAL_FAILURE(startSim({}, {.baudRate = 115200}));
    const QByteArray plus = Pattern(240 * 4 + 80, 1);
    const QByteArray extra = Pattern(300, 2);
    const QByteArray group = Pattern(700, 3);
    QByteArray report = Pattern(256 * 3, 4);
    report[256 * 2 + 255] = char(0xA5);
    writeAll(fixtures + QStringLiteral("/80-09.bin"), group);
    writeAll(fixtures + QStringLiteral("/80-14.bin"), report);

    TArrTask del = Task(ctDeletePLU, taskFile(QStringLiteral("del.bin"), QByteArray::fromHex("0700")));
    del.OffLineAfterDelete = false;
    TArrTask upd = Task(ctDnUPLU, taskFile(QStringLiteral("plu.bin"), plus));
    upd.arrLogoIndex = 1;
    TArrTask rpt = Task(ctUpXPluRpt, taskFile(QStringLiteral("rpt.bin"), {}));
    rpt.arrParams = QByteArray::fromHex("2401");
    const QList<TArrTask> tasks = {del,
                                   Task(ctDnIdentificationCode),
                                   upd,
                                   Task(ctDnMPlu, taskFile(QStringLiteral("mplu.bin"), extra)),
                                   Task(ctUpGroup, taskFile(QStringLiteral("grp.bin"), {})),
                                   rpt};
    const QList<int> ids = queue(tasks);
    ASSERT_TRUE(waitEnded(ids));
    for (int id : ids)
        EXPECT_EQ(statusOf(id), TaskStatusText(TaskDone)) << id << " " << reasonOf(id).toStdString();
    EXPECT_EQ(readAll(downloads + QStringLiteral("/90-30.bin")), QByteArray::fromHex("0700"));
    EXPECT_EQ(readAll(downloads + QStringLiteral("/90-08.bin")), plus);
    EXPECT_EQ(readAll(downloads + QStringLiteral("/90-0A.bin")), extra);
    EXPECT_EQ(readAll(SysInfo.TempPath + QStringLiteral("grp.bin")), group);
    EXPECT_EQ(readAll(SysInfo.TempPath + QStringLiteral("rpt.bin")), report);
    // The report asked with the task's own parameters.
    EXPECT_EQ(readAll(downloads + QStringLiteral("/80-14.req")), QByteArray::fromHex("2401"));
    // One link for the whole batch; the extra barcodes take the register off line.
    EXPECT_EQ(count(0x80, 0x00), 1);
    EXPECT_EQ(count(0x80, 0x01), 1);
}

// A batch for one register, PLUs, their extra barcodes and departments twice
// over, as the download forms queue them: each task ends with its own
// verdict and the register holds every byte of the last of each.
TEST_F(SerialE2E, BatchForOneRegisterEndsEachTaskWithEveryFrameSent)
{
    ASSERT_NO_FATAL_FAILURE(startSim({}, {.baudRate = 115200}));
    QList<TArrTask> tasks;
    QByteArray plus, extra, departments;
    for (int round = 0; round < 2; ++round) {
        plus = Pattern(80 * 30, 10 + round);
        extra = Pattern(300, 20 + round);
        departments = Pattern(40 * 12, 30 + round);
        TArrTask upd = Task(ctDnUPLU, taskFile(QStringLiteral("plu%1.bin").arg(round), plus));
        upd.arrLogoIndex = 1;
        tasks << upd << Task(ctDnMPlu, taskFile(QStringLiteral("mplu%1.bin").arg(round), extra))
              << Task(ctDnDep, taskFile(QStringLiteral("dep%1.bin").arg(round), departments));
    }
    const QList<int> ids = queue(tasks);
    ASSERT_TRUE(waitEnded(ids, 60000));
    for (int id : ids)
        EXPECT_EQ(statusOf(id), TaskStatusText(TaskDone)) << id << " " << reasonOf(id).toStdString();
    EXPECT_EQ(readAll(downloads + QStringLiteral("/90-08.bin")), plus);
    EXPECT_EQ(readAll(downloads + QStringLiteral("/90-0A.bin")), extra);
    EXPECT_EQ(readAll(downloads + QStringLiteral("/90-01.bin")), departments);
}

TEST_F(SerialE2E, RegisterAtAnotherSpeedIsFound)
{
    regsim::Options o;
    o.serialBaud = 57600;
    ASSERT_NO_FATAL_FAILURE(startSim(o, {.baudRate = 115200}));
    const QByteArray dep = Pattern(600, 5);
    const int id = queue({Task(ctDnDep, taskFile(QStringLiteral("dep.bin"), dep))})[0];
    ASSERT_TRUE(waitEnded({id}));
    EXPECT_EQ(statusOf(id), TaskStatusText(TaskDone)) << reasonOf(id).toStdString();
    EXPECT_EQ(readAll(downloads + QStringLiteral("/90-01.bin")), dep);
}

TEST_F(SerialE2E, BusyAndCorruptReplies)
{
    struct Case {
        const char *fault;
        bool done;
        QString reason;
    };
    const QList<Case> cases = {
        {"busy:status:1", false, LangKey(QStringLiteral("L714"), QStringLiteral("ECR is busy,try it later."))},
        {"corrupt:ack:1", true, {}},
        {"corrupt:status:1", true, {}},
    };
    ASSERT_NO_FATAL_FAILURE(startSim({}, {.baudRate = 9600}));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fault);
        sim.clearFaults();
        sim.addFault(*regsim::Fault::parse(QString::fromLatin1(c.fault)));
        const QByteArray dep = Pattern(300, 6);
        const int id = queue({Task(ctDnDep, taskFile(QStringLiteral("dep.bin"), dep))})[0];
        ASSERT_TRUE(waitEnded({id}));
        EXPECT_EQ(statusOf(id), TaskStatusText(c.done ? TaskDone : TaskFailed)) << reasonOf(id).toStdString();
        if (c.done)
            EXPECT_EQ(readAll(downloads + QStringLiteral("/90-01.bin")), dep);
        else
            EXPECT_EQ(reasonOf(id), c.reason);
    }
}

// A task the operator stops while the register keeps it waiting fails at
// once, stopped by the user, and stays so after its thread has ended; the
// port serves the next task.
TEST_F(SerialE2E, CancelledTaskFailsStoppedByTheUser)
{
    regsim::Options o;
    o.faults << *regsim::Fault::parse(QStringLiteral("drop:ctDnDep:*"));
    ASSERT_NO_FATAL_FAILURE(startSim(o, {.baudRate = 9600}));
    const int id = queue({Task(ctDnDep, taskFile(QStringLiteral("dep.bin"), Pattern(300)))})[0];
    ASSERT_TRUE(RunSchedulerUntil(
        scheduler, [&] { return TaskWorkers::find(id) && count(0x90, 0x01) > 0; }, 10000));
    ASSERT_TRUE(scheduler->cancelTask(id));
    EXPECT_EQ(statusOf(id), TaskStatusText(TaskFailed));
    EXPECT_EQ(reasonOf(id), StoppedByUserText());
    ASSERT_TRUE(waitEnded({id}));
    EXPECT_EQ(statusOf(id), TaskStatusText(TaskFailed));
    EXPECT_EQ(reasonOf(id), StoppedByUserText());

    sim.clearFaults();
    const int next = queue({Task(ctDnDep, taskFile(QStringLiteral("dep2.bin"), Pattern(300, 3)))})[0];
    ASSERT_TRUE(waitEnded({next}));
    EXPECT_EQ(statusOf(next), TaskStatusText(TaskDone)) << reasonOf(next).toStdString();
}

// Cancelling a PLU transfer refuses the extra barcodes that follow it once.
TEST_F(SerialE2E, CancelledPluTransferRefusesTheNextExtraBarcodesOnce)
{
    regsim::Options o;
    o.faults << *regsim::Fault::parse(QStringLiteral("drop:ctDnUPLU:*"));
    ASSERT_NO_FATAL_FAILURE(startSim(o, {.baudRate = 9600}));
    PluCancelled = false;
    const int upd = queue({Task(ctDnUPLU, taskFile(QStringLiteral("plu.bin"), Pattern(480)))})[0];
    ASSERT_TRUE(RunSchedulerUntil(
        scheduler, [&] { return TaskWorkers::find(upd) && count(0x90, 0x08) > 0; }, 10000));
    ASSERT_TRUE(TaskWorkers::cancel(upd));
    ASSERT_TRUE(waitEnded({upd}));
    EXPECT_TRUE(PluCancelled);

    sim.clearFaults();
    const QList<int> ids = queue({Task(ctDnIdentificationCode),
                                  Task(ctDnMPlu, taskFile(QStringLiteral("mplu.bin"), Pattern(40))),
                                  Task(ctDnIdentificationCode),
                                  Task(ctDnMPlu, taskFile(QStringLiteral("mplu2.bin"), Pattern(40)))});
    ASSERT_TRUE(waitEnded(ids));
    EXPECT_EQ(statusOf(ids[0]), TaskStatusText(TaskDone));
    EXPECT_EQ(statusOf(ids[1]), TaskStatusText(TaskFailed));
    EXPECT_EQ(statusOf(ids[3]), TaskStatusText(TaskDone)) << reasonOf(ids[3]).toStdString();
    EXPECT_FALSE(PluCancelled);
}

// A cancel that comes after a PLU transfer gave its verdict, before its
// worker ended (as the row turns "Done", or with the worker held before its
// register is freed; the operator confirmed the question late): the row
// stays "Done", the line stays linked for the next task, and the extra
// barcodes that follow end done, for the download and the read-back alike.
TEST_F(SerialE2E, ACancelAfterThePluTransferEndedChangesNothing)
{
    struct Case {
        const char *name;
        TCmdType plu;
        TCmdType barcodes;
        bool held; // held before the release; else cancelled as the row turns
    };
    const QList<Case> cases = {
        {"download, as the row turns", ctDnUPLU, ctDnMPlu, false},
        {"download, held before the release", ctDnUPLU, ctDnMPlu, true},
        {"read-back, as the row turns", ctUpPluData, ctUpMPlu, false},
        {"read-back, held before the release", ctUpPluData, ctUpMPlu, true},
    };
    ASSERT_NO_FATAL_FAILURE(startSim({}, {.baudRate = 115200}));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const bool down = c.plu == ctDnUPLU;
        TArrTask plu = Task(c.plu, taskFile(QStringLiteral("plu.bin"), down ? Pattern(240 * 2 + 80, 4) : QByteArray()));
        plu.arrLogoIndex = down ? 1 : 0;
        const TArrTask barcodes =
            Task(c.barcodes, taskFile(QStringLiteral("mplu.bin"), down ? Pattern(300, 5) : QByteArray()));
        const int links = count(0x80, 0x00);
        const QList<int> ids = queue({plu, barcodes});
        std::optional<WorkerEndGate> gate;
        if (c.held)
            gate.emplace(ids[0]);
        bool cancelled = false;
        const QMetaObject::Connection watch =
            QObject::connect(scheduler, &TfrmDUSck::taskReported, scheduler, [&](int task, int kind) {
                if (c.held || cancelled || task != ids[0] || kind != lkDone)
                    return;
                cancelled = true;
                EXPECT_TRUE(scheduler->cancelTask(task));
                EXPECT_EQ(statusOf(task), TaskStatusText(TaskDone));
            });
        if (c.held) {
            ASSERT_TRUE(RunSchedulerUntil(scheduler, [&] { return gate->holding(); }, 20000));
            ASSERT_EQ(statusOf(ids[0]), TaskStatusText(TaskDone)) << reasonOf(ids[0]).toStdString();
            EXPECT_TRUE(scheduler->cancelTask(ids[0]));
            cancelled = true;
            gate->open();
        }
        const bool ended = waitEnded(ids);
        QObject::disconnect(watch);
        ASSERT_TRUE(ended);
        ASSERT_TRUE(cancelled);
        for (int id : ids)
            EXPECT_EQ(statusOf(id), TaskStatusText(TaskDone)) << id << " " << reasonOf(id).toStdString();
        EXPECT_FALSE(PluCancelled);
        EXPECT_EQ(count(0x80, 0x00), links + 1) << "one link for both tasks";
        if (down)
            EXPECT_EQ(readAll(downloads + QStringLiteral("/90-0A.bin")), Pattern(300, 5));
    }
}

// A register that never stops sending and a report that never carries its
// end mark: each task ends failed at its limit, names it, and keeps nothing.
TEST_F(SerialE2E, EndlessUploadsFailAtTheirLimit)
{
    struct Case {
        TCmdType cmd;
        quint8 sub;
        QByteArray params;
        QString reason;
        int limit; // bytes
    };
    const QList<Case> cases = {
        {ctUpGroup, 0x09, {},
         QStringLiteral("The register sent more than 16384 bytes for \"%1\", more than it can hold; the upload was "
                        "stopped and what came was not kept.")
             .arg(TaskKindName(ctUpGroup)),
         16384},
        {ctUpDepartRep, 0x1A, QByteArray::fromHex("2401150A"),
         QStringLiteral("The report passed 8192 bytes without its end mark; the upload was stopped."), 8192},
    };
    CommSettings::instance().reportFileLimit = 8192;
    regsim::Options o;
    o.endlessUploads = {QStringLiteral("80-09"), QStringLiteral("80-1A")};
    ASSERT_NO_FATAL_FAILURE(startSim(o, {.baudRate = 115200}));
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.cmd));
        TArrTask t = Task(c.cmd, SysInfo.DuFilePath + QStringLiteral("endless.bin"));
        t.arrParams = c.params;
        const int id = queue({t})[0];
        ASSERT_TRUE(waitEnded({id}));
        EXPECT_EQ(statusOf(id), TaskStatusText(TaskFailed));
        EXPECT_EQ(reasonOf(id), c.reason);
        EXPECT_FALSE(QFileInfo::exists(t.arrFileName));
        // It stopped at the block that passed the limit.
        EXPECT_EQ(count(0x80, c.sub), c.limit / 256 + 1);
    }
}

// The register's own error code is the failed task's reason, beside the
// engine's words.
TEST_F(SerialE2E, RegisterErrorCodeReachesTheReason)
{
    regsim::Options o;
    o.faults << *regsim::Fault::parse(QStringLiteral("refuse:ctDnDep:*:4660"));
    ASSERT_NO_FATAL_FAILURE(startSim(o, {.baudRate = 9600}));
    const int id = queue({Task(ctDnDep, taskFile(QStringLiteral("dep.bin"), Pattern(300)))})[0];
    ASSERT_TRUE(waitEnded({id}));
    EXPECT_EQ(statusOf(id), TaskStatusText(TaskFailed));
    EXPECT_EQ(reasonOf(id), QStringLiteral("%1 failed! The register reported error 4660.").arg(TaskKindName(ctDnDep)));
}

// The register's port is not there when the program starts (an adapter
// plugged in later): a task fails with the system's reason while it is
// missing, and the first task after it appeared gets its channel. When the
// port goes away under a task, the task fails with the port's reason rather
// than waiting out its retries, and once the port is back the next task
// opens it afresh.
TEST_F(SerialE2E, PortThatAppearsAndGoesAfterTheStart)
{
    const QString port = simDir.path() + QStringLiteral("/ttyLate%1").arg(QCoreApplication::applicationPid());
    ASSERT_NO_FATAL_FAILURE(AddRegisterRow(
        {.id = EcrId, .name = QStringLiteral("Late"), .transport = QStringLiteral("COM"), .order = 1, .commName = port,
         .baudRate = 9600}));
    OpenRegisterPorts();
    ASSERT_TRUE(CurrentSerialPool());
    EXPECT_LT(CurrentSerialPool()->FindPort(port, false), 0);
    const QByteArray dep = Pattern(600, 5);
    const auto run = [&] {
        const int id = queue({Task(ctDnDep, taskFile(QStringLiteral("dep.bin"), dep))})[0];
        EXPECT_TRUE(waitEnded({id}));
        return id;
    };
    const auto plugIn = [&] {
        regsim::Options o;
        o.registerId = EcrId;
        o.folder = downloads;
        o.fixtures = fixtures;
        ASSERT_NO_FATAL_FAILURE(StartSerialSim(sim, o));
        QFile::remove(port);
        ASSERT_TRUE(QFile::link(sim.ports().serial, port));
    };

    const int missing = run();
    EXPECT_EQ(statusOf(missing), TaskStatusText(TaskFailed));
    EXPECT_TRUE(reasonOf(missing).startsWith(OpenPortFailedText(port) + QLatin1Char(' ')))
        << reasonOf(missing).toStdString();

    ASSERT_NO_FATAL_FAILURE(plugIn());
    const int plugged = run();
    EXPECT_EQ(statusOf(plugged), TaskStatusText(TaskDone)) << reasonOf(plugged).toStdString();
    EXPECT_EQ(readAll(downloads + QStringLiteral("/90-01.bin")), dep);

    // Pulled out while the register keeps the task waiting for its packet.
    sim.addFault(*regsim::Fault::parse(QStringLiteral("drop:ctDnDep:*")));
    const int packets = count(0x90, 0x01);
    const int pulled = queue({Task(ctDnDep, taskFile(QStringLiteral("dep.bin"), dep))})[0];
    ASSERT_TRUE(RunSchedulerUntil(
        scheduler, [&] { return TaskWorkers::find(pulled) && count(0x90, 0x01) > packets; }, 10000));
    sim.stop();
    ASSERT_TRUE(waitEnded({pulled}));
    EXPECT_EQ(statusOf(pulled), TaskStatusText(TaskFailed));
    EXPECT_TRUE(reasonOf(pulled).startsWith(port + QStringLiteral(": "))) << reasonOf(pulled).toStdString();

    sim.clearFaults();
    ASSERT_NO_FATAL_FAILURE(plugIn());
    QFile::remove(downloads + QStringLiteral("/90-01.bin"));
    const int back = run();
    EXPECT_EQ(statusOf(back), TaskStatusText(TaskDone)) << reasonOf(back).toStdString();
    EXPECT_EQ(readAll(downloads + QStringLiteral("/90-01.bin")), dep);
}

// A worker held after its task ended, before its register is freed, while
// the scheduler keeps passing: neither the register's next task nor a task
// of another register on the port (its name spelled otherwise) starts until
// the release, and then each ends with its own verdict.
TEST_F(SerialE2E, NextTaskOnThePortWaitsForTheWorkerToEnd)
{
    struct Case {
        const char *name;
        int ecrId;
    };
    constexpr int Other = EcrId + 1;
    const QList<Case> cases = {{"the same register", EcrId}, {"another register on the port", Other}};
    ASSERT_NO_FATAL_FAILURE(startSim({}, {.baudRate = 115200}));
    ASSERT_NO_FATAL_FAILURE(AddRegisterRow({.id = Other,
                                            .name = QStringLiteral("Beside"),
                                            .transport = QStringLiteral("COM"),
                                            .order = 2,
                                            .commName = sim.ports().serial.toUpper(),
                                            .baudRate = 115200}));
    OpenRegisterPorts();
    const QByteArray dep = Pattern(300, 7);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int first = queue({Task(ctDnDep, taskFile(QStringLiteral("dep.bin"), dep))})[0];
        TArrTask next = Task(ctDnDep, taskFile(QStringLiteral("dep2.bin"), dep));
        next.arrQelmId = c.ecrId;
        QString error;
        {
            QMutexLocker lock(&TaskLock);
            ASSERT_TRUE(AddTask(next, &error)) << error.toStdString();
        }
        WorkerEndGate gate(first);
        ASSERT_TRUE(RunSchedulerUntil(scheduler, [&] { return gate.holding(); }, 20000));
        EXPECT_EQ(statusOf(first), TaskStatusText(TaskDone)) << reasonOf(first).toStdString();
        for (int pass = 0; pass < 5; ++pass) {
            scheduler->TaskTimerTimer();
            QCoreApplication::processEvents();
        }
        EXPECT_EQ(TaskWorkers::find(next.TaskID), nullptr);
        EXPECT_TRUE(statusOf(next.TaskID).isEmpty()) << statusOf(next.TaskID).toStdString();
        EXPECT_TRUE(IsEcrBusy(EcrId));
        EXPECT_TRUE(IsEcrBusy(Other));
        gate.open();
        // The other register's frames go unanswered by this register: it
        // ends failed, but only after the first worker let the port go.
        ASSERT_TRUE(waitEnded({first, next.TaskID}));
        if (c.ecrId == EcrId)
            EXPECT_EQ(statusOf(next.TaskID), TaskStatusText(TaskDone)) << reasonOf(next.TaskID).toStdString();
        EXPECT_FALSE(IsEcrBusy(EcrId));
        EXPECT_FALSE(IsEcrBusy(Other));
    }
}
