/*
 * Checks the search for registers on serial ports at three levels: the plain probing loop with
 * lambdas for its callbacks, the dialog that runs it, and the start-up detection that opens that
 * dialog. Ports are turned into rows, last port first, probed in row order, and those that answer
 * become COM rows in the register table DM->dxMDIpSet, which is then saved to QelmCom.Bin.
 * FakeProbe stands in for the hardware and can hold a probe, so a test can close the dialog at a
 * known moment. The last test talks to a simulated register over a pseudo-terminal instead.
 * MachineType and the port enumerator are global, so tests set what they depend on.
 */
#include "comm/serial/DetectPorts.h"
#include "comm/serial/SerialPostInfo.h"
#include "comm/ui/DetectPortDlg.h"

#include "core/DataModule.h"
#include "core/Language.h"
#include "core/SysInfo.h"
#include "core/WorkFiles.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/TestDialogs.h"
#include "tests/support/TestFiles.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace {

QStringList Ports(std::initializer_list<const char *> names)
{
    QStringList out;
    for (const char *n : names)
        out << QString::fromLatin1(n);
    return out;
}

// One progress report from the probing loop. The equality operator lets whole report sequences be
// compared, so a wrong order fails as well as a wrong state.
struct Row {
    int row;
    DetectRowState state;
    bool operator==(const Row &o) const { return row == o.row && state == o.state; }
};

} // namespace

TEST(DetectPorts, RowsProbesAndReports)
{
    // channelPorts is the input in channel order, rows the expected probing order, and found the
    // expected result, which follows row order rather than the order of answering.
    struct Case {
        const char *name;
        QStringList channelPorts;
        QStringList answering;
        QStringList rows;
        QStringList found;
    };
    QStringList twelve, firstTenLastFirst;
    for (int i = 0; i < 12; ++i)
        twelve << QStringLiteral("/dev/ttyS%1").arg(i);
    // Builds ttyS9 down to ttyS0. ttyS10 and ttyS11 are missing on purpose: ttyS11 would answer in
    // that case, yet it must not turn up in the result because it never gets a row.
    for (int i = 9; i >= 0; --i)
        firstTenLastFirst << twelve[i];
    const QList<Case> cases = {
        {"last port first", Ports({"/dev/ttyS1", "/dev/ttyS3", "/dev/ttyS12"}), Ports({"/dev/ttyS3"}),
         Ports({"/dev/ttyS12", "/dev/ttyS3", "/dev/ttyS1"}), Ports({"/dev/ttyS3"})},
        // Only the ports the channel pool serves: the first ten.
        {"ten of twelve", twelve, Ports({"/dev/ttyS11", "/dev/ttyS9", "/dev/ttyS0"}),
         firstTenLastFirst, Ports({"/dev/ttyS9", "/dev/ttyS0"})},
        {"no port", {}, {}, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList rows = DetectionRowPorts(c.channelPorts);
        EXPECT_EQ(rows, c.rows);
        QStringList probed;
        QList<Row> reports;
        const QStringList found = DetectEcrPorts(
            rows,
            [&](const QString &p) {
                probed << p;
                return c.answering.contains(p);
            },
            [&](int row, DetectRowState s) { reports.append({row, s}); }, [] { return false; });
        EXPECT_EQ(probed, rows);
        EXPECT_EQ(found, c.found);
        // Stops the test on a wrong count, since the loop below indexes reports directly.
        ASSERT_EQ(reports.size(), 2 * rows.size());
        for (int i = 0; i < rows.size(); ++i) {
            // A row's two reports are adjacent: in the first case ttyS3 is row 1, so its Testing
            // report is at index 2 and its Found report at index 3.
            EXPECT_EQ(reports[2 * i], (Row{i, DetectRowState::Testing}));
            EXPECT_EQ(reports[2 * i + 1],
                      (Row{i, c.answering.contains(rows[i]) ? DetectRowState::Found : DetectRowState::NotFound}));
        }
    }

    // Closed while a port was probed: the failed probe ends the run unreported.
    bool closed = false;
    QList<Row> reports;
    const QStringList found = DetectEcrPorts(
        Ports({"/dev/ttyS2", "/dev/ttyS1"}),
        [&](const QString &) {
            // The close happens inside the first probe, so the loop can notice it only after that
            // probe returns. The single Testing report expected below also shows that ttyS1 was
            // not started.
            closed = true;
            return false;
        },
        [&](int row, DetectRowState s) { reports.append({row, s}); }, [&] { return closed; });
    EXPECT_TRUE(found.isEmpty());
    EXPECT_EQ(reports, (QList<Row>{{0, DetectRowState::Testing}}));
}

TEST(DetectPorts, NamesOfDetectedRegisters)
{
    // The number is padded to two digits and appended to a prefix chosen by machine type, so 3
    // gives 03 and 12 stays as it is. The last name below is the prefix "VYX ON_2" followed by 07,
    // not a number 207.
    EXPECT_EQ(DetectedEcrName(4, 3), QStringLiteral("Tarsk 2018(03)"));
    EXPECT_EQ(DetectedEcrName(0, 3), QStringLiteral("Vyx03"));
    EXPECT_EQ(DetectedEcrName(2, 12), QStringLiteral("Tarsk Prime12"));
    EXPECT_EQ(DetectedEcrName(5, 7), QStringLiteral("VYX ON_207"));
}

namespace {

// Gives each test a fresh program folder and an open, empty register table. The data module is
// freed in TearDown, before the folder member is destroyed.
struct DetectFolder : ::testing::Test {
    ProgramFolder folder;
    void SetUp() override
    {
        folder.activate();
        ASSERT_TRUE(CreateDataModule());
        DM->dxMDIpSet.open();
    }
    void TearDown() override { FreeDataModule(); }

    // Appends one register; port must not be null, and an empty string means a network register. A
    // failed ASSERT here leaves this helper but not the calling test, which shows up there as a
    // missing row.
    void addRegister(const char *name, const char *type, const char *port)
    {
        TdxMemData &t = DM->dxMDIpSet;
        ASSERT_TRUE(t.append());
        t.fieldByName(QStringLiteral("QELMNAME")).setAsString(QString::fromLatin1(name));
        t.fieldByName(QStringLiteral("TRANSTYPE")).setAsString(QString::fromLatin1(type));
        t.fieldByName(QStringLiteral("COMMNAME")).setAsString(QString::fromLatin1(port));
        if (*port) {
            t.fieldByName(QStringLiteral("BAUDRATE")).setAsInteger(9600);
        } else {
            t.fieldByName(QStringLiteral("IP")).setAsString(QStringLiteral("127.0.0.1"));
            t.fieldByName(QStringLiteral("PORT")).setAsInteger(5002);
        }
        t.fieldByName(QStringLiteral("ORD")).setAsInteger(t.storedRecordCount() + 1);
        ASSERT_TRUE(t.post());
    }

    // "id|name|type|port|baud" of every register in list order.
    QStringList rows() const
    {
        QStringList out;
        TdxMemData &t = DM->dxMDIpSet;
        for (int pos = 0; pos < t.storedRecordCount(); ++pos) {
            auto v = [&](const char *f) { return t.storedValue(t.fieldIndex(QString::fromLatin1(f)), pos).toString(); };
            // The arg call with several values replaces all markers in one pass, so a percent sign
            // inside a register name cannot be taken for a marker. Unset fields come out empty, as
            // in "1|Shop|UDP||".
            out << QStringLiteral("%1|%2|%3|%4|%5").arg(v("QELMID"), v("QELMNAME"), v("TRANSTYPE"), v("COMMNAME"),
                                                     v("BAUDRATE"));
        }
        return out;
    }
};

// Answers on the listed ports; a probe of `blockOn` waits until cancelled.
class FakeProbe : public IPortProbe {
public:
    explicit FakeProbe(QStringList answering, QString blockOn = {})
        : m_answering(std::move(answering)), m_blockOn(std::move(blockOn))
    {
    }
    bool probe(const QString &port) override
    {
        // The tests block their own thread in waitProbed while a probe is held, so the dialog's
        // probes must run on another thread; the mutex guards the list and both flags between the
        // two.
        std::unique_lock lock(m_mx);
        // Recorded and announced before the wait below, otherwise waitProbed could not see a port
        // whose probe is being held.
        probed << port;
        m_cv.notify_all();
        if (port == m_blockOn)
            m_cv.wait(lock, [&] { return m_cancelled || m_released; });
        // Cancelling wins over the list: a cancelled probe fails even on a port that would answer,
        // while a released one still answers by the list.
        return !m_cancelled && m_answering.contains(port);
    }
    void cancel() override
    {
        std::lock_guard lock(m_mx);
        m_cancelled = true;
        m_cv.notify_all();
    }
    void release()
    {
        std::lock_guard lock(m_mx);
        m_released = true;
        m_cv.notify_all();
    }
    // Blocks without running the event loop, so timers and queued calls of the calling thread
    // stand still meanwhile. Returns false after ten seconds without the probe.
    bool waitProbed(const QString &port)
    {
        std::unique_lock lock(m_mx);
        return m_cv.wait_for(lock, std::chrono::seconds(10), [&] { return probed.contains(port); });
    }
    // Written under the mutex; the tests read it directly only after the dialog has finished.
    QStringList probed;

private:
    std::mutex m_mx;
    std::condition_variable m_cv;
    QStringList m_answering;
    QString m_blockOn;
    // Neither flag is ever reset, so once cancelled or released an instance holds no further
    // probe.
    bool m_cancelled = false;
    bool m_released = false;
};

} // namespace

TEST_F(DetectFolder, FoundPortsBecomeSerialRegistersOnce)
{
    // Two registers exist already, so the new ones take ids 3 and 4 and carry these numbers in
    // their names. The result 2 matches the rows added, and ttyS3 keeps its own name and 9600
    // baud.
    addRegister("Shop", "UDP", "");
    addRegister("Back", "COM", "/dev/ttyS3");
    MachineType = 4;
    // ttyS3 already has a register: no second row, but it counts as found.
    EXPECT_EQ(AddDetectedRegisters(DM->dxMDIpSet, Ports({"/dev/ttyS7", "/dev/ttyS3", "/dev/ttyUSB0"}), 4), 2);
    EXPECT_EQ(rows(), (QStringList{"1|Shop|UDP||", "2|Back|COM|/dev/ttyS3|9600", "3|Tarsk 2018(03)|COM|/dev/ttyS7|115200",
                                   "4|Tarsk 2018(04)|COM|/dev/ttyUSB0|115200"}));
}

TEST_F(DetectFolder, DialogAddsTheRegistersFoundAndSavesTheList)
{
    addRegister("Back", "COM", "/dev/ttyS1");
    MachineType = 0;
    auto probe = std::make_unique<FakeProbe>(Ports({"/dev/ttyS1", "/dev/ttyS2"}));
    // Ownership moves into the dialog, so the raw pointer is taken first.
    FakeProbe *fake = probe.get();
    TDetectPortDlg dlg(Ports({"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2"}), std::move(probe));
    EXPECT_EQ(dlg.rowLabel[0]->text(), QStringLiteral("/dev/ttyS2 :"));
    EXPECT_EQ(dlg.rowLabel[0]->buddy(), dlg.rowEdit[0]);
    EXPECT_EQ(dlg.rowLabel[2]->text(), QStringLiteral("/dev/ttyS0 :"));
    QSignalSpy done(&dlg, &QDialog::finished);
    dlg.show();
    EXPECT_TRUE(dlg.rowLabel[2]->isVisible());
    EXPECT_FALSE(dlg.rowLabel[3]->isVisible());
    // Nothing here starts the detection by hand: waiting runs the event loop, in which the
    // dialog's own timer starts it.
    ASSERT_TRUE(done.wait(10000));
    EXPECT_EQ(done.at(0).at(0).toInt(), int(QDialog::Accepted));
    EXPECT_TRUE(dlg.found());
    EXPECT_EQ(fake->probed, Ports({"/dev/ttyS2", "/dev/ttyS1", "/dev/ttyS0"}));
    const QString yes = LangKey(QStringLiteral("L179"), QStringLiteral("ECR found!"));
    const QString no = LangKey(QStringLiteral("L178"), QStringLiteral("No ECR found!"));
    // With an empty text the comparisons below would pass on rows that were never filled in.
    ASSERT_FALSE(yes.isEmpty());
    EXPECT_EQ(dlg.rowEdit[0]->text(), yes);
    EXPECT_EQ(dlg.rowEdit[1]->text(), yes);
    EXPECT_EQ(dlg.rowEdit[2]->text(), no);
    EXPECT_EQ(dlg.windowTitle(), LangKey(QStringLiteral("L176"), QStringLiteral("Detect Port")));
    const QStringList want{"1|Back|COM|/dev/ttyS1|9600", "2|Vyx02|COM|/dev/ttyS2|115200"};
    EXPECT_EQ(rows(), want);
    // One save, which the next start reads back.
    DM->dxMDIpSet.close();
    DM->dxMDIpSet.open();
    QString error, warning;
    ASSERT_TRUE(ReadTableFile(DM->dxMDIpSet, SysInfo.DataPath + QStringLiteral("QelmCom.Bin"), &error, &warning))
        << qPrintable(error);
    EXPECT_EQ(rows(), want);
}

TEST_F(DetectFolder, ClosingAfterARegisterWasFoundLetsTheProbeFinish)
{
    MachineType = 0;
    // Rows run last port first, so ttyS1 is probed and found before the probe of ttyS0 is held.
    auto probe = std::make_unique<FakeProbe>(Ports({"/dev/ttyS1"}), QStringLiteral("/dev/ttyS0"));
    FakeProbe *fake = probe.get();
    TDetectPortDlg dlg(Ports({"/dev/ttyS0", "/dev/ttyS1"}), std::move(probe));
    QSignalSpy done(&dlg, &QDialog::finished);
    dlg.show();
    // Called directly because waitProbed blocks this thread and the timer could not fire during
    // it.
    dlg.DetectEcrPorts(); // what the dialog's timer does
    ASSERT_TRUE(fake->waitProbed(QStringLiteral("/dev/ttyS0")));
    // The first row (ttyS1) shows its register before the close.
    const QString yes = LangKey(QStringLiteral("L179"), QStringLiteral("ECR found!"));
    QDeadlineTimer deadline(10000);
    // The row's text changes only while this thread handles events, so they are pumped here until
    // the text appears or ten seconds pass.
    while (dlg.rowEdit[0]->text() != yes && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(dlg.rowEdit[0]->text(), yes);
    dlg.close();
    // With a register already found, closing neither finishes nor hides the dialog; it ends as
    // accepted once the held probe is released.
    EXPECT_TRUE(done.isEmpty());
    EXPECT_TRUE(dlg.isVisible());
    fake->release();
    ASSERT_TRUE(done.wait(10000));
    EXPECT_EQ(done.at(0).at(0).toInt(), int(QDialog::Accepted));
    EXPECT_EQ(rows(), QStringList{"1|Vyx01|COM|/dev/ttyS1|115200"});
}

TEST_F(DetectFolder, ClosingWhileProbingCancelsAndFindsNothing)
{
    // The port that would answer is in the second row, behind the held one, so an empty result
    // proves that the run stopped and did not move on.
    auto probe = std::make_unique<FakeProbe>(Ports({"/dev/ttyS0"}), QStringLiteral("/dev/ttyS1"));
    FakeProbe *fake = probe.get();
    TDetectPortDlg dlg(Ports({"/dev/ttyS0", "/dev/ttyS1"}), std::move(probe));
    QSignalSpy done(&dlg, &QDialog::finished);
    dlg.show();
    dlg.DetectEcrPorts(); // what the dialog's timer does
    // The probe of the first row waits until the close cancels it.
    ASSERT_TRUE(fake->waitProbed(QStringLiteral("/dev/ttyS1")));
    dlg.close();
    // Checked without running the event loop: the close itself must cancel the probe and finish
    // the dialog.
    ASSERT_EQ(done.size(), 1);
    EXPECT_EQ(done.at(0).at(0).toInt(), int(QDialog::Rejected));
    EXPECT_FALSE(dlg.found());
    EXPECT_EQ(fake->probed, Ports({"/dev/ttyS1"}));
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_FALSE(QFile::exists(SysInfo.DataPath + QStringLiteral("QelmCom.Bin")));
}

// With detection at start, a register list cut short is said as the normal
// start says it: the registers read whole, and where the damaged file's
// copy was kept.
TEST_F(DetectFolder, DetectionAtStartSaysWhatItKeptOfACutShortList)
{
    TestDialogs dialogs;
    addRegister("Shop", "UDP", "");
    addRegister("Back", "COM", "/dev/ttyS3");
    const QString file = SysInfo.DataPath + QStringLiteral("QelmCom.Bin");
    ASSERT_TRUE(DM->dxMDIpSet.writeBinaryFile(file));
    const QByteArray whole = readAll(file);
    // Losing the last three bytes damages just the final record, so Shop is still read whole and
    // Back is not; hence the count "1" in the expected message.
    const QByteArray cut = whole.left(whole.size() - 3);
    writeAll(file, cut);
    DM->dxMDIpSet.close();

    TSerialPostInfo::setEnumerator([] { return Ports({"/dev/ttyS4"}); });
    const bool found = RunPortDetection(std::make_unique<FakeProbe>(Ports({"/dev/ttyS4"})));
    // Restored before the checks, so that a failed ASSERT below cannot leave the fake port list to
    // later tests.
    TSerialPostInfo::setEnumerator(nullptr);
    EXPECT_TRUE(found);
    const QString copy = file + QStringLiteral(".damaged");
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].icon, QMessageBox::Warning);
    EXPECT_EQ(str(dialogs.shown[0].text),
              str(FormatText(GetLangString(93310),
                             {QDir::toNativeSeparators(file), QStringLiteral("1"), QDir::toNativeSeparators(copy)})));
    // The copy must hold the damaged bytes as they were found, not the list as saved after
    // detection.
    EXPECT_EQ(readAll(copy), cut);
    EXPECT_EQ(rows().mid(0, 1), QStringList{"1|Shop|UDP||"});
}

#include "comm/serial/SerialPostInfo.h"
#include "tools/regsim/RegSim.h"

#include <QTimer>

// A new user with regsim on a pseudo-terminal named in the extra-ports key:
// the start's detection finds it and adds one register; a second start finds
// it again without a second row.
TEST_F(DetectFolder, StartDetectionFindsRegSimOnItsPseudoTerminal)
{
    regsim::Options o;
    o.udpPort = -1;
    o.tcpPort = -1;
    o.serial = true;
    regsim::RegSim sim;
    QString error;
    ASSERT_TRUE(sim.start(o, &error)) << qPrintable(error);
    // Written after the simulator has started, since the key needs the name of its
    // pseudo-terminal.
    folder.writeConfig("[SERIAL]\r\nEXTRAPORTS=" + sim.ports().serial.toLatin1() + "\r\n");
    // The machine's own ports stay out of the test.
    TSerialPostInfo::setEnumerator([] { return QStringList(); });
    // Rebuilt once the key is written and the enumerator replaced, so that the new object starts
    // from both.
    delete SerialPostInfo;
    SerialPostInfo = new TSerialPostInfo(0);
    MachineType = 0;
    DM->dxMDIpSet.close();

    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        // Nothing found would leave the dialog open: close it then.
        QTimer guard;
        guard.setSingleShot(true);
        // Fires inside the event loop of the modal dialog, which would otherwise keep
        // RunPortDetection from returning and hang the test.
        QObject::connect(&guard, &QTimer::timeout, [] {
            if (QWidget *w = QApplication::activeModalWidget())
                w->close();
        });
        guard.start(30000);
        EXPECT_TRUE(RunPortDetection());
        EXPECT_EQ(rows(), QStringList{"1|Vyx01|COM|" + sim.ports().serial + "|115200"});
    }
    delete SerialPostInfo;
    // Cleared after the delete so that later code does not meet a dangling global pointer.
    SerialPostInfo = nullptr;
    TSerialPostInfo::setEnumerator(nullptr);
    bool sawHandshake = false;
    // One answered handshake from either start is enough; it shows that the register was found by
    // real traffic with the simulator.
    for (const regsim::Request &r : sim.requests())
        sawHandshake |= r.transport == QLatin1String("bus") && r.cls == 14 && r.busAnswered;
    EXPECT_TRUE(sawHandshake);
    sim.stop();
}
