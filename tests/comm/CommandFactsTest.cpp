// Every command has its row of facts, and every (transport, command) pair
// either reaches a worker that serves it or fails at once with its reason.

#include "comm/NetworkCommands.h"
#include "comm/NetworkWorker.h"
#include "comm/Pinger.h"
#include "comm/RegisterArrays.h"
#include "comm/Scheduler.h"
#include "comm/TaskQueue.h"
#include "comm/TaskWorker.h"
#include "core/CommandFacts.h"
#include "core/DataModule.h"
#include "core/Language.h"
#include "core/SysInfo.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/TestRegisters.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QTest>

#include <gtest/gtest.h>

namespace {

TEST(CommandFacts, EveryCommandHasItsRowAndEveryServedOneAFrame)
{
    for (int i = 0; i < CmdTypeCount; ++i) {
        const TCmdType cmd = static_cast<TCmdType>(i);
        const TCmdFacts &f = CommandFacts(cmd);
        SCOPED_TRACE(CmdTypeName(cmd));
        EXPECT_EQ(f.cmd, cmd);
        // A transport carries only what the command table can frame.
        if (f.via != 0) {
            EXPECT_GE(FindCommandIndex(cmd), 0);
        }
        // The network worker knows how to read the replies of what it takes.
        if (NetCommandSupported(cmd)) {
            EXPECT_NE(f.replies, CmdReplies::None);
        }
        // A file that is sent is acknowledged packet by packet.
        if (f.file == CmdFile::Send) {
            EXPECT_EQ(f.replies, CmdReplies::Download);
        }
    }
    EXPECT_EQ(CommandFacts(static_cast<TCmdType>(250)).cmd, ctNull);
}

class Unreachable : public Pinger {
public:
    bool ping(const QString &, int, QString *) override { return false; }
};

class CommandWalk : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder.writeConfig("[LANGUAGE]\r\ndefault=1\r\n"); // English texts
        folder.activate();
        AppRunning = true;
        ASSERT_TRUE(CreateDataModule());
        SetPinger(&pinger);
        ClearWorkerFactories();
        RegisterNetworkWorkers(); // as the program does: the only workers built so far
        scheduler = new TfrmDUSck;
        QObject::connect(scheduler, &TfrmDUSck::taskReported, [this](int taskId, int kind) {
            if (kind == lkStatus)
                reasons[taskId] << scheduler->lastStatusText();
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
        SetPinger(nullptr);
    }

    ProgramFolder folder;
    Unreachable pinger;
    TfrmDUSck *scheduler = nullptr;
    QHash<int, QStringList> reasons;
};

TEST_F(CommandWalk, EveryTransportAndCommandHasAWorkerOrFailsAtOnce)
{
    const char *const transports[] = {"UDP", "TCP", "COM", "USB"};
    for (int r = 0; r < 4; ++r)
        AddRegisterRow({.id = r + 1,
                        .name = QString::fromLatin1(transports[r]),
                        .transport = QString::fromLatin1(transports[r]),
                        .order = r + 1,
                        .port = 5002,
                        .commName = r == 2 ? QStringLiteral("/dev/ttyS0") : QString(),
                        .baudRate = 115200});
    BuildRegisterArrays(DM->dxMDIpSet);

    QHash<int, bool> started;
    int taskId = 0;
    for (int r = 0; r < 4; ++r) {
        for (int i = 0; i < CmdTypeCount; ++i) {
            TArrTask t;
            t.TaskID = ++taskId;
            t.arrCmd = static_cast<TCmdType>(i);
            t.arrQelmId = r + 1;
            t.IP = QStringLiteral("127.0.0.1");
            t.PORT = 5002;
            started[taskId] = StartTaskThread(t);
        }
        // One register's tasks at a time, as the scheduler runs them.
        QDeadlineTimer d(20000);
        while (TaskWorkers::count() > 0 && !d.hasExpired())
            QTest::qWait(5);
        ASSERT_EQ(TaskWorkers::count(), 0);
    }

    taskId = 0;
    for (int r = 0; r < 4; ++r) {
        for (int i = 0; i < CmdTypeCount; ++i) {
            const TCmdType cmd = static_cast<TCmdType>(i);
            const int id = ++taskId;
            SCOPED_TRACE(std::string(transports[r]) + " " + CmdTypeName(cmd));
            const QStringList said = reasons.value(id);
            ASSERT_FALSE(said.isEmpty()) << "no reason reported";
            const bool network = r < 2;
            const bool program = cmd == ctDnPrg64K || cmd == ctDnPrg60K;
            const bool served = network && (NetCommandSupported(cmd) || program);
            EXPECT_EQ(started.value(id), served);
            if (served && program) {
                // The program download checks its file before anything else.
                EXPECT_TRUE(said.last().contains(GetLangString(19027))) << said.join('|').toStdString();
            } else if (served) {
                // The worker took it on: it got as far as the register's address.
                EXPECT_TRUE(said.last().contains(QStringLiteral("does not answer"))) << said.join('|').toStdString();
            } else {
                EXPECT_TRUE(said.last().contains(QLatin1String(transports[r])) ||
                            said.last().contains(QStringLiteral("cannot be carried out")))
                    << said.join('|').toStdString();
            }
        }
    }
}

} // namespace
