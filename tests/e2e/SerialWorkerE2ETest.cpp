// End to end over a pseudo-terminal: the real queue, scheduler, serial task
// thread, channel pool and I/O thread against the simulated register.

#include "comm/CommSettings.h"
#include "comm/EcrStatus.h"
#include "comm/CommSetup.h"
#include "comm/NetworkWorker.h"
#include "comm/TaskQueue.h"
#include "comm/serial/QelmMPComm.h"
#include "comm/serial/SerialPostInfo.h"
#include "comm/serial/SerialWorker.h"
#include "tests/e2e/E2ESupport.h"
#include "core/Language.h"
#include "tests/support/TestFiles.h"

#include <QDir>

namespace {

constexpr int EcrId = 0x0102;

QByteArray Pattern(int size, int seed = 0)
{
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = char((i * 7 + seed + i / 251) & 0xFF);
    return b;
}

class SerialE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder.writeConfig("[LANGUAGE]\r\ndefault=1\r\n");
        folder.activate();
        AppRunning = true;
        MachineType = 0;
        ApplyAllLimits();
        ASSERT_TRUE(CreateDataModule());
        CommSettings &cs = CommSettings::instance();
        cs.reset();
        cs.DnMsgTimeout = 400;
        cs.serialLinkTimeout = 150;
        cs.serialOffLinePause = 20;
        // The system's own ports stay out: the register's pseudo-terminal
        // gets its channel as a port the register list names.
        TSerialPostInfo::setEnumerator([] { return QStringList(); });
        ClearWorkerFactories();
        RegisterSerialWorkers();
        scheduler = new TfrmDUSck;
        fixtures = simDir.path() + QStringLiteral("/fixtures");
        downloads = simDir.path() + QStringLiteral("/register");
        QDir().mkpath(fixtures);
    }

    void TearDown() override
    {
        EndNetworkRun();
        delete scheduler;
        CloseRegisterPorts();
        sim.stop();
        SerialHooks() = {};
        TSerialPostInfo::setEnumerator(nullptr);
        FreeNetworkRun();
    }

    void startSim(int simBaud, int listedBaud, regsim::Options o = {})
    {
        o.udpPort = -1;
        o.tcpPort = -1;
        o.serial = true;
        o.serialBaud = simBaud;
        o.serialNoise = true;
        o.registerId = EcrId;
        o.folder = downloads;
        o.fixtures = fixtures;
        QString error;
        ASSERT_TRUE(sim.start(o, &error)) << error.toStdString();
        ASSERT_NO_FATAL_FAILURE(AddRegisterRow({.id = EcrId,
                                                .name = QStringLiteral("Sim"),
                                                .transport = QStringLiteral("COM"),
                                                .order = 1,
                                                .commName = sim.ports().serial,
                                                .baudRate = listedBaud}));
        OpenRegisterPorts();
        ASSERT_TRUE(CurrentSerialPool());
        ASSERT_GE(CurrentSerialPool()->FindPort(sim.ports().serial, false), 0);
    }

    int queue(TArrTask t)
    {
        t.arrQelmId = EcrId;
        QString error;
        EXPECT_TRUE(AddTask(t, &error)) << error.toStdString();
        return t.TaskID;
    }

    bool waitEnded(const QList<int> &ids, int ms = 30000)
    {
        const bool ended = RunSchedulerUntil(
            scheduler,
            [&] {
                for (int id : ids)
                    if (statusOf(id).isEmpty() || statusOf(id) == TaskStatusText(TaskRunning))
                        return false;
                return TaskWorkers::count() == 0;
            },
            ms);
        return ended;
    }

    QString statusOf(int id) const { return HistoryItem(scheduler, id, TaskHistoryModel::ColStatus); }
    QString reasonOf(int id) const { return HistoryItem(scheduler, id, TaskHistoryModel::ColProgress); }

    QString taskFile(const QString &name, const QByteArray &content)
    {
        const QString path = SysInfo.TempPath + name;
        writeAll(path, content);
        return path;
    }

    int count(quint8 cls, quint8 sub) const
    {
        int n = 0;
        for (const regsim::Request &r : sim.requests())
            n += r.cls == cls && r.sub == sub;
        return n;
    }

    ProgramFolder folder;
    TestDialogs dialogs;
    TfrmDUSck *scheduler = nullptr;
    QTemporaryDir simDir;
    QString fixtures;
    QString downloads;
    regsim::RegSim sim;
};

TArrTask Task(TCmdType cmd, const QString &file = {})
{
    TArrTask t;
    t.arrCmd = cmd;
    t.arrFileName = file;
    return t;
}

} // namespace

// "Delete And Update PLU" as the download form queues it, then an upload
// and a report, all over one line that is linked once.
TEST_F(SerialE2E, DeleteAndUpdatePluThenUploadAndReportByteExact)
{
    startSim(9600, 115200);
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
    QList<int> ids;
    {
        QMutexLocker lock(&TaskLock);
        for (const TArrTask &t : tasks)
            ids << queue(t);
    }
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

TEST_F(SerialE2E, RegisterAtAnotherSpeedIsFound)
{
    startSim(57600, 115200);
    const QByteArray dep = Pattern(600, 5);
    const int id = [&] {
        QMutexLocker lock(&TaskLock);
        return queue(Task(ctDnDep, taskFile(QStringLiteral("dep.bin"), dep)));
    }();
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
    startSim(9600, 9600);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fault);
        sim.clearFaults();
        sim.addFault(*regsim::Fault::parse(QString::fromLatin1(c.fault)));
        const QByteArray dep = Pattern(300, 6);
        const int id = [&] {
            QMutexLocker lock(&TaskLock);
            return queue(Task(ctDnDep, taskFile(QStringLiteral("dep.bin"), dep)));
        }();
        ASSERT_TRUE(waitEnded({id}));
        EXPECT_EQ(statusOf(id), TaskStatusText(c.done ? TaskDone : TaskFailed)) << reasonOf(id).toStdString();
        if (c.done)
            EXPECT_EQ(readAll(downloads + QStringLiteral("/90-01.bin")), dep);
        else
            EXPECT_EQ(reasonOf(id), c.reason);
    }
}

// Cancelling a PLU transfer refuses the extra barcodes that follow it once.
TEST_F(SerialE2E, CancelledPluTransferRefusesTheNextExtraBarcodesOnce)
{
    regsim::Options o;
    o.faults << *regsim::Fault::parse(QStringLiteral("drop:ctDnUPLU:*"));
    startSim(9600, 9600, o);
    PluCancelled = false;
    const int upd = [&] {
        QMutexLocker lock(&TaskLock);
        return queue(Task(ctDnUPLU, taskFile(QStringLiteral("plu.bin"), Pattern(480))));
    }();
    ASSERT_TRUE(RunSchedulerUntil(
        scheduler, [&] { return TaskWorkers::find(upd) && count(0x90, 0x08) > 0; }, 10000));
    ASSERT_TRUE(TaskWorkers::cancel(upd));
    ASSERT_TRUE(waitEnded({upd}));
    EXPECT_TRUE(PluCancelled);

    sim.clearFaults();
    QList<int> ids;
    {
        QMutexLocker lock(&TaskLock);
        ids << queue(Task(ctDnIdentificationCode));
        ids << queue(Task(ctDnMPlu, taskFile(QStringLiteral("mplu.bin"), Pattern(40))));
        ids << queue(Task(ctDnIdentificationCode));
        ids << queue(Task(ctDnMPlu, taskFile(QStringLiteral("mplu2.bin"), Pattern(40))));
    }
    ASSERT_TRUE(waitEnded(ids));
    EXPECT_EQ(statusOf(ids[0]), TaskStatusText(TaskDone));
    EXPECT_EQ(statusOf(ids[1]), TaskStatusText(TaskFailed));
    EXPECT_EQ(statusOf(ids[3]), TaskStatusText(TaskDone)) << reasonOf(ids[3]).toStdString();
    EXPECT_FALSE(PluCancelled);
}
