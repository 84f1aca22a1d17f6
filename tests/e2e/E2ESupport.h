#pragma once
#include "comm/CommSettings.h"
#include "comm/NetworkCommands.h"
#include "comm/Pinger.h"
#include "comm/RegisterArrays.h"
#include "comm/TaskWorker.h"
#include "core/DataModule.h"
#include "core/SysInfo.h"

#include <gtest/gtest.h>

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
