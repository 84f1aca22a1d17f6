#pragma once
// The simulated register on a pseudo-terminal with the program's serial side
// around it: the real queue, scheduler, serial task threads, channel pool and
// I/O thread.
#include "comm/CommSettings.h"
#include "comm/CommSetup.h"
#include "comm/EcrStatus.h"
#include "comm/TaskQueue.h"
#include "comm/serial/QelmMPComm.h"
#include "comm/serial/SerialPostInfo.h"
#include "comm/serial/SerialWorker.h"
#include "params/SettingsHook.h"
#include "params/SettingsPatch.h"
#include "tests/e2e/E2ESupport.h"
#include "tests/support/TestFiles.h"

#include <QDir>

// Transfer bytes that repeat neither with the block nor with the frame size.
inline QByteArray Pattern(int size, int seed = 0)
{
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = char((i * 13 + seed + i / 241) & 0xFF);
    return b;
}

// Starts the simulator on a pseudo-terminal alone (no UDP, no TCP).
inline void StartSerialSim(regsim::RegSim &sim, regsim::Options o)
{
    o.udpPort = -1;
    o.tcpPort = -1;
    o.serial = true;
    QString error;
    ASSERT_TRUE(sim.start(o, &error)) << error.toStdString();
}

// A fixture's SetUp starts the program (startProgram, after any time-outs
// of its own in adjust()), then a test starts the register with startSim and
// queues its tasks.
class SerialRegisterE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A cancelled PLU transfer of another test refuses no extra barcodes here.
        PluCancelled = false;
        ASSERT_NO_FATAL_FAILURE(startProgram());
    }

    // configExtra: more sections of config.ini after the language.
    void startProgram(const QByteArray &configExtra = {})
    {
        folder.writeConfig("[LANGUAGE]\r\ndefault=1\r\n" + configExtra);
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
        adjust(cs);
        // The system's own ports stay out: the register's pseudo-terminal
        // gets its channel as a port the register list names.
        TSerialPostInfo::setEnumerator([] { return QStringList(); });
        ClearWorkerFactories();
        RegisterSerialWorkers();
        EcrStatus.reset();
        scheduler = new TfrmDUSck;
        fixtures = simDir.path() + QStringLiteral("/fixtures");
        downloads = simDir.path() + QStringLiteral("/register");
        QDir().mkpath(fixtures);
    }

    virtual void adjust(CommSettings &) {}

    void TearDown() override
    {
        EndNetworkRun();
        delete scheduler;
        CloseRegisterPorts();
        sim.stop();
        SerialHooks() = {};
        SettingsSnapshotHook() = {};
        SettingsPatchHook() = {};
        TSerialPostInfo::setEnumerator(nullptr);
        FreeNetworkRun();
        EcrStatus.reset();
        PluCancelled = false;
    }

    // Starts the register and lists it as row (id, transport, port and
    // order filled in here; its name "Sim" unless the row names it). Its
    // replies come in pieces with noise before them, as on a real line,
    // unless lineNoise is off or a modem carries them.
    void startSim(regsim::Options o, RegisterRow row)
    {
        o.serialNoise = lineNoise && !o.modem;
        o.registerId = EcrId;
        o.folder = downloads;
        o.fixtures = fixtures;
        ASSERT_NO_FATAL_FAILURE(StartSerialSim(sim, o));
        row.id = EcrId;
        row.transport = QStringLiteral("COM");
        row.order = 1;
        row.commName = sim.ports().serial;
        if (row.name.isEmpty())
            row.name = QStringLiteral("Sim");
        ASSERT_NO_FATAL_FAILURE(AddRegisterRow(row));
        OpenRegisterPorts();
        ASSERT_TRUE(CurrentSerialPool());
        ASSERT_GE(CurrentSerialPool()->FindPort(sim.ports().serial, false), 0);
    }

    // Queues the tasks for the register, in order; their task numbers.
    QList<int> queue(const QList<TArrTask> &tasks)
    {
        QList<int> ids;
        QMutexLocker lock(&TaskLock);
        for (TArrTask t : tasks) {
            t.arrQelmId = EcrId;
            QString error;
            EXPECT_TRUE(AddTask(t, &error)) << error.toStdString();
            ids << t.TaskID;
        }
        return ids;
    }

    // Runs the scheduler until every task has its result and no worker runs.
    // Where it gives up, it says what each task was showing.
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
        if (!ended) {
            for (int id : ids)
                ADD_FAILURE() << "task " << id << " [" << statusOf(id).toStdString() << "] "
                              << reasonOf(id).toStdString();
            ADD_FAILURE() << TaskWorkers::count() << " workers running, " << sim.requests().size()
                          << " frames reached the register";
        }
        return ended;
    }

    QString statusOf(int id) const { return HistoryItem(scheduler, id, TaskHistoryModel::ColStatus); }
    QString reasonOf(int id) const { return HistoryItem(scheduler, id, TaskHistoryModel::ColProgress); }

    // A task's file in the program's temporary folder.
    QString taskFile(const QString &name, const QByteArray &content)
    {
        const QString path = SysInfo.TempPath + name;
        writeAll(path, content);
        return path;
    }

    // Register protocol frames of one class and subcommand the register got.
    int count(quint8 cls, quint8 sub) const
    {
        int n = 0;
        for (const regsim::Request &r : sim.requests())
            n += r.cls == cls && r.sub == sub;
        return n;
    }

    static TArrTask Task(TCmdType cmd, const QString &file = {})
    {
        TArrTask t;
        t.arrCmd = cmd;
        t.arrFileName = file;
        return t;
    }

    static constexpr int EcrId = 0x0102;
    bool lineNoise = true;
    ProgramFolder folder;
    TestDialogs dialogs;
    TfrmDUSck *scheduler = nullptr;
    QTemporaryDir simDir;
    QString fixtures;
    QString downloads;
    regsim::RegSim sim;
};
