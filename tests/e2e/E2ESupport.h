#pragma once
#include "comm/CommSettings.h"
#include "comm/NetworkCommands.h"
#include "comm/Pinger.h"
#include "comm/RegisterArrays.h"
#include "comm/Scheduler.h"
#include "comm/TaskHistoryModel.h"
#include "comm/TaskWorker.h"
#include "core/DataModule.h"
#include "core/SysInfo.h"

#include <QDeadlineTimer>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>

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

// A sub-item of a task's row on the history page ("" when there is no row).
inline QString HistoryItem(const TfrmDUSck *scheduler, int taskId, int item)
{
    const int row = scheduler->history()->rowOfTask(taskId);
    return row < 0 ? QString() : scheduler->history()->subItem(row, item);
}
