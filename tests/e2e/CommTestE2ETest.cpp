// The communication test's serial road end to end: the form, the channel
// pool and its I/O thread against the simulated register on a
// pseudo-terminal.

#include "comm/CommSetup.h"
#include "comm/NetworkWorker.h"
#include "comm/TaskQueue.h"
#include "comm/serial/QelmMPComm.h"
#include "comm/serial/SerialPostInfo.h"
#include "comm/serial/SerialWorker.h"
#include "comm/ui/EcrPickers.h"
#include "comm/ui/TestCommForm.h"
#include "tests/e2e/E2ESupport.h"

#include <QCheckBox>
#include <QPushButton>
#include <QSignalSpy>

namespace {

constexpr int EcrId = 0x0102;

// A test calls startSim() to get a register, its row in the list, the open ports and the form,
// then runTest() to click and wait. SetUp() has to run before that, since it creates the data
// module and registers the serial workers. The tests compare the form's log lines word for word,
// in the English chosen by the configuration.
class CommTestE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder.writeConfig("[LANGUAGE]\r\ndefault=1\r\n");
        folder.activate();
        AppRunning = true;
        ASSERT_TRUE(CreateDataModule());
        CommSettings &cs = CommSettings::instance();
        cs.reset();
        // As in the program, the limit (here 2 link time-outs, there 4) ends
        // a link well before its fifth speed (19200) is tried.
        cs.serialLinkTimeout = 400;
        cs.linkTestTimeout = 800;
        cs.linkTestPollPeriod = 20;
        // An empty list keeps the serial ports of the machine running the test out of it;
        // TearDown() takes the replacement away again.
        TSerialPostInfo::setEnumerator([] { return QStringList(); });
        ClearWorkerFactories();
        RegisterSerialWorkers();
    }

    void TearDown() override
    {
        // The order matters: the form goes before the ports it tests, and the ports close before
        // the simulator at the other end of the line stops.
        form.reset();
        CloseRegisterPorts();
        sim.stop();
        SerialHooks() = {};
        TSerialPostInfo::setEnumerator(nullptr);
        ClearWorkerFactories();
        ClearRegisterArrays();
        FreeDataModule();
        CommSettings::instance().reset();
        AppRunning = false;
    }

    // simBaud is the speed the register listens at, listedBaud the one in the register list; they
    // may differ. With answers false the simulator gets the id 0x0103 while the list keeps 0x0102.
    void startSim(int simBaud, int listedBaud, bool answers = true)
    {
        regsim::Options o;
        o.udpPort = -1;
        o.tcpPort = -1;
        o.serial = true;
        o.serialBaud = simBaud;
        o.registerId = answers ? EcrId : EcrId + 1; // another id never answers ours
        QString error;
        ASSERT_TRUE(sim.start(o, &error)) << error.toStdString();
        // The port's name is known only once the simulator runs, so the row is added after the
        // start, and the ports are opened after the row.
        port = sim.ports().serial;
        ASSERT_NO_FATAL_FAILURE(AddRegisterRow({.id = EcrId,
                                                .name = QStringLiteral("Sim"),
                                                .transport = QStringLiteral("COM"),
                                                .order = 1,
                                                .commName = port,
                                                .baudRate = listedBaud}));
        OpenRegisterPorts();
        ASSERT_TRUE(CurrentSerialPool());
        form = std::make_unique<TfrmTestComm>();
        form->chkbAll->setChecked(true);
        form->show();
    }

    bool runTest()
    {
        // The spy is made before the click because a test can end within the click itself. wait()
        // sees only later signals, hence the check for one already received. False means that 20
        // seconds passed without an end.
        QSignalSpy finished(form.get(), &TfrmTestComm::testFinished);
        QTest::mouseClick(form->btnPing, Qt::LeftButton);
        return !finished.isEmpty() || finished.wait(20000);
    }

    QString testingLine() const { return QStringLiteral("Testing port %1 0").arg(port); }

    // Counts what the simulator received, not what the program sent: a request at a speed the
    // register does not listen at is missing here.
    int linkRequests() const
    {
        int n = 0;
        for (const regsim::Request &r : sim.requests())
            n += r.cls == 0x80 && r.sub == 0;
        return n;
    }

    // The port is free again: no channel in use, the register not busy.
    void expectPortGivenBack() const
    {
        // FindPort() gives a slot, or a negative number when there is none. Slot 0 is valid, so
        // the next check is for 0 or more.
        EXPECT_LT(CurrentSerialPool()->FindPort(port, true), 0);
        EXPECT_GE(CurrentSerialPool()->FindPort(port, false), 0);
        EXPECT_FALSE(IsEcrBusy(EcrId));
    }

    ProgramFolder folder;
    TestDialogs dialogs;
    regsim::RegSim sim;
    QString port;
    std::unique_ptr<TfrmTestComm> form;
};

TEST_F(CommTestE2E, DirectLineAgreesTheSpeedAndNothingMore)
{
    // The list says 19200 and the register listens at 9600, so the link can only succeed by
    // finding the speed.
    ASSERT_NO_FATAL_FAILURE(startSim(9600, 19200));
    // The window keeps answering while the test waits for the channel.
    int ticks = 0;
    // This timer shares the thread with the form and ticks only while events are handled, so a
    // click that blocked until the end would leave ticks at 0.
    QTimer other;
    QObject::connect(&other, &QTimer::timeout, [&] { ++ticks; });
    other.start(5);
    ASSERT_TRUE(runTest());
    EXPECT_GT(ticks, 0);
    EXPECT_EQ(form->logLines(),
              (QStringList{testingLine(), QStringLiteral("Connecting..."), QStringLiteral("Connection OK")}));
    EXPECT_EQ(linkRequests(), 1);
    for (const regsim::Request &r : sim.requests())
        EXPECT_TRUE(r.cls == 0x80 && r.sub == 0) << int(r.cls) << "-" << int(r.sub); // no command followed
    expectPortGivenBack();
}

TEST_F(CommTestE2E, RegisterAt19200IsNotReachedWithinTheLimit)
{
    // The listed speed is right here, yet the link still fails: at 400 ms for each time-out, the
    // limit of 800 ms is used up before 19200 has its turn.
    ASSERT_NO_FATAL_FAILURE(startSim(19200, 19200));
    ASSERT_TRUE(runTest());
    EXPECT_EQ(form->logLines(),
              (QStringList{testingLine(), QStringLiteral("Connecting..."), QStringLiteral("Connection failed!")}));
    EXPECT_EQ(linkRequests(), 0); // heard nothing at its own speed
    expectPortGivenBack();
}

TEST_F(CommTestE2E, BusyPortIsSkippedAndLeftAsItIs)
{
    // Both speeds are 9600, so a link could succeed and only the busy port explains the skip.
    ASSERT_NO_FATAL_FAILURE(startSim(9600, 9600));
    const QString skipped = QStringLiteral("Port %1 of register Sim is in use by a running task: not tested.").arg(port);

    // A task of the register runs.
    SetEcrBusy(EcrId, true);
    ASSERT_TRUE(runTest());
    EXPECT_EQ(form->logLines(), QStringList{skipped});
    // The form must not clear a busy mark that it did not set.
    EXPECT_TRUE(IsEcrBusy(EcrId));
    // Released here so that the second half depends on the held channel alone.
    ReleaseEcr(EcrId);

    // A task holds the channel (the register itself is free a moment).
    {
        // The reservation lasts until the end of this block, which must close before
        // expectPortGivenBack() looks for a free channel.
        TPortReservation held(CurrentSerialPool().get(), port);
        QString why;
        ASSERT_TRUE(held.acquire(&why)) << why.toStdString();
        const int slot = held.slot();
        ASSERT_TRUE(runTest());
        EXPECT_EQ(form->logLines(), QStringList{skipped});
        // The same slot as before shows that the task's channel was neither released nor replaced.
        EXPECT_EQ(CurrentSerialPool()->FindPort(port, true), slot);
        bool open = false;
        // open is read right after this call, so the check relies on call() returning only once
        // the lambda has run. A port without a line counts as not open.
        CurrentSerialPool()->call(slot, [&](TBsPort &p) { open = p.line() && p.line()->isOpen(); });
        EXPECT_TRUE(open);
    }
    EXPECT_EQ(linkRequests(), 0);
    expectPortGivenBack();
}

TEST_F(CommTestE2E, CloseDuringTheLinkClosesTheChannel)
{
    ASSERT_NO_FATAL_FAILURE(startSim(9600, 9600, false));
    // Replaces the 800 ms of SetUp(), so that the limit cannot end the test before the close
    // button does.
    CommSettings::instance().linkTestTimeout = 60000;
    QSignalSpy finished(form.get(), &TfrmTestComm::testFinished);
    QTest::mouseClick(form->btnPing, Qt::LeftButton);
    // No events are handled between the click and these checks, so the click itself must have
    // started the test, taken the channel and marked the register busy.
    ASSERT_TRUE(form->isTesting());
    ASSERT_GE(CurrentSerialPool()->FindPort(port, true), 0);
    EXPECT_TRUE(IsEcrBusy(EcrId));
    QTest::mouseClick(form->btnClose, Qt::LeftButton);
    // Checked without waiting: the test has to be over by the time the click on the close button
    // returns.
    EXPECT_EQ(finished.size(), 1);
    EXPECT_FALSE(form->isTesting());
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->logLines().last(), QStringLiteral("The test was cancelled."));
    expectPortGivenBack();
}

} // namespace

// A register behind the simulated modem: dialled, the speed agreed, no command.
TEST_F(CommTestE2E, ModemRegisterIsDialledAndLinked)
{
    // startSim() is not used because the modem needs other options and two more fields in the row.
    // The pauses are cut to 10 and 20 ms to keep the test short.
    CommSettings &cs = CommSettings::instance();
    cs.serialModemPause = 10;
    cs.serialOffLinePause = 20;
    cs.modemLinkTestTimeout = 20000;
    regsim::Options o;
    o.udpPort = -1;
    o.tcpPort = -1;
    o.serial = true;
    o.modem = true;
    o.modemAnswers = QStringList{QStringLiteral("CONNECT")};
    o.registerId = EcrId;
    QString error;
    ASSERT_TRUE(sim.start(o, &error)) << error.toStdString();
    port = sim.ports().serial;
    ASSERT_NO_FATAL_FAILURE(AddRegisterRow({.id = EcrId,
                                            .name = QStringLiteral("Dialled"),
                                            .transport = QStringLiteral("COM"),
                                            .order = 1,
                                            .commName = port,
                                            .baudRate = 9600}));
    // The row was added without modem data, so it is found by its id and edited. This comes before
    // OpenRegisterPorts(), so the ports open with the complete row.
    TdxMemData &list = DM->dxMDIpSet;
    ASSERT_TRUE(list.locate(QStringLiteral("QELMID"), EcrId));
    ASSERT_TRUE(list.edit());
    list.fieldByName(QStringLiteral("ISMODEM")).setAsBoolean(true);
    list.fieldByName(QStringLiteral("PHONENO")).setAsString(QStringLiteral("0221234567"));
    ASSERT_TRUE(list.post()) << list.lastError().toStdString();
    OpenRegisterPorts();
    ASSERT_TRUE(CurrentSerialPool());
    form = std::make_unique<TfrmTestComm>();
    form->chkbAll->setChecked(true);
    form->show();

    ASSERT_TRUE(runTest());
    // The same three lines as on a direct line: dialling adds none of its own.
    EXPECT_EQ(form->logLines(),
              (QStringList{testingLine(), QStringLiteral("Connecting..."), QStringLiteral("Connection OK")}));
    EXPECT_EQ(linkRequests(), 1);
    // Unlike the direct line, sub 1 is accepted here next to sub 0; any other request would mean
    // that a command followed.
    for (const regsim::Request &r : sim.requests())
        EXPECT_TRUE(r.cls == 0x80 && (r.sub == 0 || r.sub == 1)) << int(r.cls) << "-" << int(r.sub);
    expectPortGivenBack();
}
