#pragma once
#include "comm/CommSettings.h"
#include "comm/NetworkCommands.h"
#include "comm/NetworkWorker.h"
#include "comm/Pinger.h"
#include "comm/RegisterArrays.h"
#include "comm/Scheduler.h"
#include "comm/TaskHistoryModel.h"
#include "comm/TaskWorker.h"
#include "core/DataModule.h"
#include "core/ModelLimits.h"
#include "core/SysInfo.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/TestDialogs.h"
#include "tests/support/TestRegisters.h"
#include "tools/regsim/RegSim.h"

#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

// Time-outs short enough for loopback tests, and no pause after replies.
inline void ShortenCommTimeouts()
{
    CommSettings &cs = CommSettings::instance();
    cs.reset();
    cs.ReadableTimeout = 300;
    cs.NandFlashTimeout = 300;
    cs.udpReplyTimeout = 300;
    cs.tcpReplyTimeout = 300;
    cs.pingTimeout = 300;
    cs.replyPause = 0;
    cs.settingsPatchPause = 0;
}

// A pinger for which every register is on line.
class AlivePinger : public Pinger {
public:
    bool ping(const QString &, int, QString *) override { return true; }
};

// The network workers as the program registers them, pinging through the
// test's pinger.
inline void InstallNetworkWorkers(Pinger *pinger)
{
    SetPinger(pinger);
    ClearWorkerFactories();
    RegisterNetworkWorkers();
}

// Starts a simulated register on one transport ("UDP" or "TCP") at a free
// loopback port and adds it to the register list as o.registerId.
inline void StartSimRegister(regsim::RegSim &sim, regsim::Options o, const QString &transport, const QString &name,
                             int order)
{
    const bool tcp = transport == QLatin1String("TCP");
    o.udpPort = tcp ? -1 : 0;
    o.tcpPort = tcp ? 0 : -1;
    QString error;
    ASSERT_TRUE(sim.start(o, &error)) << error.toStdString();
    AddRegisterRow({.id = int(o.registerId),
                    .name = name,
                    .transport = transport,
                    .order = order,
                    .port = tcp ? sim.ports().tcp : sim.ports().udp});
}

// Everything a network test set up, undone in the order the program does:
// workers joined first, then what they used.
inline void EndNetworkRun()
{
    EXPECT_TRUE(TaskWorkers::shutdown(5000));
    AppRunning = false;
}

inline void FreeNetworkRun()
{
    ClearWorkerFactories();
    ClearRegisterArrays();
    FreeDataModule();
    SetPinger(nullptr);
    SettingsPatchHook() = nullptr;
    CommSettings::instance().reset();
}

// Runs scheduler passes (and events) until the condition holds or the time is up.
inline bool RunSchedulerUntil(TfrmDUSck *scheduler, const std::function<bool()> &cond, int ms)
{
    QDeadlineTimer d(ms);
    while (!cond() && !d.hasExpired()) {
        scheduler->TaskTimerTimer();
        QTest::qWait(2);
    }
    return cond();
}

// A program image from the simulator's firmware builder.
inline QByteArray FirmwareImage(int blocks, quint8 bootByte, quint32 seed = 1, const QByteArray &signature = "QS01")
{
    regsim::FirmwareImageSpec s;
    s.blocks = blocks;
    s.bootByte = bootByte;
    s.seed = seed;
    s.signature = signature;
    return regsim::BuildFirmwareImage(s);
}

// The frames of one image transfer with command 15: start, blocks from 32, end.
inline QList<regsim::FirmwareFrame> ProgramTransferFrames(int blocks)
{
    QList<regsim::FirmwareFrame> out{{15, 0}};
    for (int i = 32; i < blocks; ++i)
        out << regsim::FirmwareFrame{15, i};
    return out << regsim::FirmwareFrame{15, 1};
}

// A column of a task's row on the history page ("" when there is no row).
inline QString HistoryItem(const TfrmDUSck *scheduler, int taskId, TaskHistoryModel::Column column)
{
    const int row = scheduler->history()->rowOfTask(taskId);
    return row < 0 ? QString() : scheduler->history()->text(row, column);
}

// Simulated registers on loopback with the program's network side around
// them: an English program folder, the data module, the network workers and
// a scheduler the test runs by hand. A fixture calls startProgram(), sets
// the time-outs it wants, startScheduler(), then addSim() for each register.
class SimRegistersE2E : public ::testing::Test {
protected:
    void startProgram(int machineType)
    {
        m_machineType = MachineType;
        folder.writeConfig("[LANGUAGE]\r\ndefault=1\r\n");
        folder.activate();
        AppRunning = true;
        MachineType = machineType;
        ApplyAllLimits();
        ASSERT_TRUE(CreateDataModule());
    }

    void startScheduler()
    {
        InstallNetworkWorkers(&pinger);
        scheduler = new TfrmDUSck;
    }

    // Starts one more register and lists it after those before it.
    void addSim(const regsim::Options &o, const char *transport, const char *name)
    {
        sims.push_back(std::make_unique<regsim::RegSim>());
        StartSimRegister(*sims.back(), o, QString::fromLatin1(transport), QString::fromLatin1(name), int(sims.size()));
    }

    void TearDown() override
    {
        EndNetworkRun();
        delete scheduler;
        for (auto &sim : sims)
            sim->stop();
        FreeNetworkRun();
        MachineType = m_machineType;
        ResetLimits();
    }

    ProgramFolder folder;
    TestDialogs dialogs;
    AlivePinger pinger;
    TfrmDUSck *scheduler = nullptr;
    QTemporaryDir simDir;
    std::vector<std::unique_ptr<regsim::RegSim>> sims;

private:
    int m_machineType = 0;
};
