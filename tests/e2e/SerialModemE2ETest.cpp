// End to end through a modem: the real queue, scheduler, serial task thread
// and channel pool dial the simulated modem on a pseudo-terminal, send the
// PLU download to the register behind it and hang up after the last task.

#include "comm/CommSettings.h"
#include "comm/CommSetup.h"
#include "comm/NetworkWorker.h"
#include "comm/TaskQueue.h"
#include "comm/serial/QelmMPComm.h"
#include "comm/serial/SerialPostInfo.h"
#include "comm/serial/SerialSteps.h"
#include "comm/serial/SerialWorker.h"
#include "core/Language.h"
#include "tests/e2e/E2ESupport.h"
#include "tests/support/TestFiles.h"

#include <QDir>

namespace {

constexpr int EcrId = 0x0103;
const QString Phone = QStringLiteral("022-123-45-67");

QByteArray Pattern(int size, int seed)
{
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = char((i * 11 + seed + i / 253) & 0xFF);
    return b;
}

class SerialModemE2E : public ::testing::Test {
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
        cs.serialModemPause = 20;
        cs.serialResultPause = 50;
        cs.schedulerPeriod = 200;
        TSerialPostInfo::setEnumerator([] { return QStringList(); });
        ClearWorkerFactories();
        RegisterSerialWorkers();
        scheduler = new TfrmDUSck;
        downloads = simDir.path() + QStringLiteral("/register");

        regsim::Options o;
        o.udpPort = -1;
        o.tcpPort = -1;
        o.serial = true;
        o.modem = true;
        o.serialBaud = 9600;
        o.registerId = EcrId;
        o.folder = downloads;
        o.fixtures = simDir.path() + QStringLiteral("/fixtures");
        QDir().mkpath(o.fixtures);
        QString error;
        ASSERT_TRUE(sim.start(o, &error)) << error.toStdString();
        ASSERT_NO_FATAL_FAILURE(AddRegisterRow({.id = EcrId,
                                                .name = QStringLiteral("Behind a modem"),
                                                .transport = QStringLiteral("COM"),
                                                .order = 1,
                                                .commName = sim.ports().serial,
                                                .baudRate = 9600,
                                                .phone = Phone}));
        OpenRegisterPorts();
        ASSERT_TRUE(CurrentSerialPool());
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

    QString taskFile(const QString &name, const QByteArray &content)
    {
        const QString path = SysInfo.TempPath + name;
        writeAll(path, content);
        return path;
    }

    static TArrTask Task(TCmdType cmd, const QString &file = {})
    {
        TArrTask t;
        t.arrCmd = cmd;
        t.arrFileName = file;
        t.arrQelmId = EcrId;
        return t;
    }

    int count(quint8 cls, quint8 sub) const
    {
        int n = 0;
        for (const regsim::Request &r : sim.requests())
            n += r.cls == cls && r.sub == sub;
        return n;
    }

    QString statusOf(int id) const { return HistoryItem(scheduler, id, TaskHistoryModel::ColStatus); }
    QString reasonOf(int id) const { return HistoryItem(scheduler, id, TaskHistoryModel::ColProgress); }

    ProgramFolder folder;
    TestDialogs dialogs;
    TfrmDUSck *scheduler = nullptr;
    QTemporaryDir simDir;
    QString downloads;
    regsim::RegSim sim;
};

// "Delete And Update PLU" as the download form queues it: one call for the
// whole batch, and the modem hung up and answering again after the last task.
TEST_F(SerialModemE2E, PluDownloadThroughTheModemEndsWithTheLineHungUp)
{
    const QByteArray plus = Pattern(240 * 3 + 80, 1);
    const QByteArray extra = Pattern(300, 2);
    TArrTask del = Task(ctDeletePLU, taskFile(QStringLiteral("del.bin"), QByteArray::fromHex("0700")));
    del.OffLineAfterDelete = false;
    TArrTask upd = Task(ctDnUPLU, taskFile(QStringLiteral("plu.bin"), plus));
    upd.arrLogoIndex = 1;
    QList<TArrTask> tasks = {del, Task(ctDnIdentificationCode), upd,
                             Task(ctDnMPlu, taskFile(QStringLiteral("mplu.bin"), extra))};
    QList<int> ids;
    {
        QMutexLocker lock(&TaskLock);
        for (TArrTask &t : tasks) {
            QString error;
            ASSERT_TRUE(AddTask(t, &error)) << error.toStdString();
            ids << t.TaskID;
        }
    }
    const bool ended = RunSchedulerUntil(
        scheduler,
        [&] {
            for (int id : ids)
                if (statusOf(id).isEmpty() || statusOf(id) == TaskStatusText(TaskRunning))
                    return false;
            return TaskWorkers::count() == 0;
        },
        60000);
    ASSERT_TRUE(ended);

    for (int id : ids)
        EXPECT_EQ(statusOf(id), TaskStatusText(TaskDone)) << id << " " << reasonOf(id).toStdString();
    EXPECT_EQ(readAll(downloads + QStringLiteral("/90-30.bin")), QByteArray::fromHex("0700"));
    EXPECT_EQ(readAll(downloads + QStringLiteral("/90-08.bin")), plus);
    EXPECT_EQ(readAll(downloads + QStringLiteral("/90-0A.bin")), extra);
    // Each task on the call that is still up agrees the speed again and
    // checks the register's status where its command does.
    int statusChecks = 0;
    for (const TArrTask &t : std::as_const(tasks))
        statusChecks += SerialStepsOf(t.arrCmd)->start == SerialStart::Status;
    EXPECT_EQ(count(0x80, 0x00), int(tasks.size()));
    EXPECT_EQ(count(0x80, 0x0C), statusChecks);

    // After the last task the modem hangs up and is set to answer calls.
    ASSERT_TRUE(RunSchedulerUntil(
        scheduler,
        [&] {
            const QStringList at = sim.modemCommands();
            return !sim.modemOnline() && !at.isEmpty() && at.last() == QLatin1String("ATS0=1");
        },
        20000))
        << sim.modemCommands().join(QLatin1Char(' ')).toStdString();
    const QStringList at = sim.modemCommands();
    EXPECT_EQ(at.filter(QStringLiteral("ATDT")), QStringList{QStringLiteral("ATDT") + Phone}) << "one call";
    EXPECT_TRUE(at.contains(QStringLiteral("ATH0")));
}

} // namespace
