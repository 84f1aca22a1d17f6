// End to end through a modem: the real queue, scheduler, serial task thread
// and channel pool dial the simulated modem on a pseudo-terminal, send the
// PLU download to the register behind it and hang up after the last task.

#include "comm/NetworkWorker.h"
#include "comm/serial/SerialSteps.h"
#include "core/Language.h"
#include "tests/e2e/SerialE2ESupport.h"

namespace {

const QString Phone = QStringLiteral("022-123-45-67");

class SerialModemE2E : public SerialRegisterE2E {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(startProgram());
        regsim::Options o;
        o.modem = true;
        ASSERT_NO_FATAL_FAILURE(startSim(o, {.name = QStringLiteral("Behind a modem"), .baudRate = 9600, .phone = Phone}));
    }

    void adjust(CommSettings &cs) override
    {
        cs.serialModemPause = 20;
        cs.serialResultPause = 50;
        cs.schedulerPeriod = 200;
    }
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
    const QList<TArrTask> tasks = {del, Task(ctDnIdentificationCode), upd,
                             Task(ctDnMPlu, taskFile(QStringLiteral("mplu.bin"), extra))};
    const QList<int> ids = queue(tasks);
    ASSERT_TRUE(waitEnded(ids, 60000));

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

// The register calls in while the modem waits for calls: its status is
// asked, then the call is put down and the modem answers again.
TEST_F(SerialModemE2E, IncomingCallEndsHungUpAndAnswering)
{
    const auto answering = [this] {
        const QStringList at = sim.modemCommands();
        return !sim.modemOnline() && !at.isEmpty() && at.last() == QLatin1String("ATS0=1");
    };
    const QList<int> ids = queue({Task(ctDnIdentificationCode)});
    ASSERT_TRUE(waitEnded(ids, 60000));
    ASSERT_TRUE(RunSchedulerUntil(scheduler, answering, 20000));
    const int statusBefore = count(0x80, 0x0C);
    const qsizetype commandsBefore = sim.modemCommands().size();

    sim.ringModem();
    ASSERT_TRUE(RunSchedulerUntil(
        scheduler, [&] { return sim.modemCommands().size() > commandsBefore && answering(); }, 20000))
        << sim.modemCommands().join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(count(0x80, 0x0C), statusBefore + 1);
    EXPECT_EQ(sim.modemCommands().mid(commandsBefore), (QStringList{QStringLiteral("ATH0"), QStringLiteral("ATS0=1")}));
}

} // namespace
