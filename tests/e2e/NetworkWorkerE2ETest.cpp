// End to end over loopback: the real queue, scheduler and network worker
// against the simulated register, over UDP and over TCP.

#include "comm/CommSettings.h"
#include "comm/CommSetup.h"
#include "comm/NetworkCommands.h"
#include "comm/NetworkWorker.h"
#include "comm/Pinger.h"
#include "comm/RegisterArrays.h"
#include "comm/Scheduler.h"
#include "comm/TaskHistoryModel.h"
#include "comm/TaskQueue.h"
#include "comm/TaskWorker.h"
#include "core/DataModule.h"
#include "core/ModelLimits.h"
#include "core/SysInfo.h"
#include "core/WorkFiles.h"
#include "core/table/SystemText.h"
#include "tests/e2e/TaskE2ESupport.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/TestDialogs.h"
#include "tests/support/TestFiles.h"
#include "tools/regsim/RegSim.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>

namespace {

// The simulated register, its row in the program and the queued tasks share this id, so the tests
// that don't go through run() must set it in arrQelmId themselves. Its two bytes differ, so a
// swapped byte order would give another id.
constexpr int EcrId = 0x0102;

// Stands in for the ICMP pinger, so a test decides whether the register replies to a ping and
// whether the system allows pinging. The fields are atomic because a worker thread may read them
// while the test changes them.
class FakePinger : public Pinger {
public:
    // The call is counted before the result is chosen, so failed attempts count as well; the
    // unreachable-register test relies on that. The reason is written on failure only, and a null
    // pointer is accepted.
    bool ping(const QString &, int, QString *reason) override
    {
        ++calls;
        if (!alive && reason)
            *reason = QStringLiteral("no echo reply");
        return alive;
    }
    // Independent of alive: alive off with usable on is a host that does not reply, both off is a
    // system without ICMP sockets. These calls are not added to the counter.
    bool canPing(QString *reason) override
    {
        if (!usable && reason)
            *reason = QStringLiteral("socket: Operation not permitted");
        return usable;
    }
    std::atomic<bool> alive{true};
    std::atomic<bool> usable{true};
    std::atomic<int> calls{0};
};

// Makes test content in which misplaced packets show. i * 7 alone repeats after 256 bytes, so
// 256-byte packets would look alike; i / 251 shifts them. With seed 0, byte 0 is 0, byte 256 is 1
// (1792 + 1, low byte) and byte 512 is 2, so a swapped or doubled packet changes the result.
// Another seed gives other content of the same size.
QByteArray Pattern(int size, int seed = 0)
{
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = char((i * 7 + seed + i / 251) & 0xFF);
    return b;
}

// Runs each test once per transport name given at the instantiation. SetUp starts the program and
// the scheduler but no register, because the tests need different simulator options, or none
// running at all.
class NetworkE2E : public OneSimE2E, public ::testing::WithParamInterface<const char *> {
protected:
    void SetUp() override
    {
        // Three records of 80 bytes make a PLU packet of 240 bytes; the packet counts and record
        // numbers expected in the full PLU download below depend on this value.
        PluRecsPerPacket = 3;
        ASSERT_NO_FATAL_FAILURE(startProgram());
        startScheduler(&pinger);
    }

    // The parameter is a const char *, so comparing it directly with "TCP" would compare
    // addresses; the QByteArray compares the text.
    bool tcp() const { return QByteArray(GetParam()) == "TCP"; }

    // Starts the simulator and enters it as the program's register. The transport, id and folders
    // are overwritten here; whatever else the caller put in the options, such as machine type,
    // status value or faults, is kept.
    void startSim(regsim::Options o = {})
    {
        // One transport is switched off with -1 and the other gets port 0, which lets the system
        // pick a free port.
        o.udpPort = tcp() ? -1 : 0;
        o.tcpPort = tcp() ? 0 : -1;
        o.registerId = EcrId;
        o.folder = downloads;
        o.fixtures = fixtures;
        QString error;
        ASSERT_TRUE(sim.start(o, &error)) << error.toStdString();
        // The real port is known only after the start, so the register's row is added last.
        addRegister(tcp() ? sim.ports().tcp : sim.ports().udp);
    }

    // Kept apart from startSim for tests that need a port without a listener or the debug log
    // switched on. The ports are opened after the row has been added, so that the new register is
    // among those found.
    void addRegister(int port, bool debug = false)
    {
        ASSERT_NO_FATAL_FAILURE(AddRegisterRow({.id = EcrId,
                                                .name = QStringLiteral("Sim"),
                                                .transport = QString::fromLatin1(GetParam()),
                                                .order = 1,
                                                .port = port,
                                                .debug = debug}));
        OpenRegisterPorts();
    }

    // Queues a task and runs the scheduler until it has ended.
    int run(TArrTask t, int ms = 15000)
    {
        // The task is a copy, so the caller's TaskID is not filled in: use the returned id. For
        // the same reason one task can be run twice. Tests that act while the task is queued or
        // running call AddTask on their own variable instead.
        t.arrQelmId = EcrId;
        return QueueAndRun(scheduler, t, ms);
    }

    QString sub(int id, TaskHistoryModel::Column column) const { return HistoryItem(scheduler, id, column); }
    // Results are compared as the status text shown in the history, which is what statusOf
    // returns.
    static QString done() { return TaskStatusText(TaskDone); }
    static QString failed() { return TaskStatusText(TaskFailed); }

    // The folder and the name are joined without a separator, so TempPath has to end with one. A
    // name used again overwrites the earlier file, which the tests with several cases make use of.
    QString taskFile(const QString &name, const QByteArray &content)
    {
        const QString path = SysInfo.TempPath + name;
        writeAll(path, content);
        return path;
    }

    // Keeps the order of arrival and includes frames sent again, so a size compared with the
    // number of packets also counts retries. The pair 0x90, 0x07 belongs to the simulator's file
    // 90-07. The parameter sub hides the member function of that name here.
    QList<regsim::Request> requestsOf(quint8 cls, quint8 sub) const
    {
        QList<regsim::Request> out;
        for (const regsim::Request &r : sim.requests())
            if (r.cls == cls && r.sub == sub)
                out << r;
        return out;
    }

    FakePinger pinger;
};

// --- Downloads ---

struct DownloadCase {
    // The key is the request's class and sub number in hex; the simulator names the file in which
    // it collects the download after it.
    TCmdType cmd;
    const char *key;
    int size;
};

TEST_P(NetworkE2E, DownloadsOfSeveralPacketsArriveByteExact)
{
    startSim();
    // 1000 and 700 bytes leave a rest after division by 256, while 768 is an exact multiple, so
    // both kinds of ending are covered.
    const DownloadCase cases[] = {
        {ctDnPLUKey, "90-07", 1000},
        {ctDnDep, "90-01", 700},
        {ctDnHotkey, "90-0D", 256 * 3},
    };
    for (const DownloadCase &c : cases) {
        SCOPED_TRACE(CmdTypeName(c.cmd));
        // Seeding with the command gives the three files different content, so data collected
        // under the wrong key would not match.
        const QByteArray content = Pattern(c.size, c.cmd);
        TArrTask t;
        t.arrCmd = c.cmd;
        t.arrFileName = taskFile(QStringLiteral("dn%1.bin").arg(c.cmd), content);
        const int id = run(t);
        EXPECT_EQ(statusOf(id), done()) << reasonOf(id).toStdString();
        EXPECT_EQ(readAll(downloads + QLatin1Char('/') + QLatin1String(c.key) + QStringLiteral(".bin")), content);
    }
    // The department download takes the register off line at its end.
    ASSERT_FALSE(sim.requests().isEmpty());
    // Requests are not cleared between the passes, so this counts over the three downloads
    // together: one off-line frame in total, from ctDnDep.
    EXPECT_EQ(requestsOf(0x80, 0x01).size(), 1);
}

TEST_P(NetworkE2E, DownloadPacketsCarryTheirCounterAndSequence)
{
    startSim();
    TArrTask t;
    t.arrCmd = ctDnPLUKey;
    // 778 bytes make three packets of 256 and a last one of 10, hence the four expected below.
    t.arrFileName = taskFile(QStringLiteral("keys.bin"), Pattern(256 * 3 + 10));
    const int id = run(t);
    ASSERT_EQ(statusOf(id), done());
    const QList<regsim::Request> packets = requestsOf(0x90, 0x07);
    ASSERT_EQ(packets.size(), 4);
    for (int i = 0; i < packets.size(); ++i) {
        // The sequence runs one ahead of the counter: the first packet has sequence 1 and counter
        // 0, the last has 4 and 3.
        EXPECT_EQ(packets[i].seq, i + 1);
        EXPECT_EQ(packets[i].param7, i); // counter, low byte first
        // The counter's high byte, which stays 0 as long as there are no more than 256 packets.
        EXPECT_EQ(packets[i].param8, 0);
    }
}

TEST_P(NetworkE2E, LostAcknowledgementIsRetried)
{
    startSim();
    // A fault reads as kind, target and occurrence: here the second acknowledgement is dropped.
    // The register has taken packet 2 by then, but the sender cannot know it and has to send it
    // again.
    sim.addFault(*regsim::Fault::parse(QStringLiteral("drop:ack:2")));
    const QByteArray content = Pattern(256 * 4, 3);
    TArrTask t;
    t.arrCmd = ctDnPLUKey;
    t.arrFileName = taskFile(QStringLiteral("lost.bin"), content);
    const int id = run(t);
    EXPECT_EQ(statusOf(id), done());
    // The register received packet 2 twice, yet its file holds it once. The repeated sequence
    // number is what marks the second copy as a repeat.
    EXPECT_EQ(readAll(downloads + QStringLiteral("/90-07.bin")), content);
    const QList<regsim::Request> packets = requestsOf(0x90, 0x07);
    // Four packets and one repeat, in the order 1, 2, 2, 3, 4; the repeat therefore lies at
    // indexes 1 and 2.
    ASSERT_EQ(packets.size(), 5);
    EXPECT_EQ(packets[1].seq, packets[2].seq); // the same packet again
    EXPECT_EQ(packets[1].data, packets[2].data);
}

TEST_P(NetworkE2E, ReplyWithWrongSequenceIsIgnored)
{
    startSim();
    // The first acknowledgement arrives in time but carries another sequence number. Taking it
    // would confirm a packet the register did not name.
    sim.addFault(*regsim::Fault::parse(QStringLiteral("wrongseq:ack:1")));
    const QByteArray content = Pattern(600, 5);
    TArrTask t;
    t.arrCmd = ctDnPLUKey;
    t.arrFileName = taskFile(QStringLiteral("seq.bin"), content);
    const int id = run(t);
    EXPECT_EQ(statusOf(id), done());
    EXPECT_EQ(readAll(downloads + QStringLiteral("/90-07.bin")), content);
    // The first packet went twice: its acknowledgement was not taken.
    const QList<regsim::Request> packets = requestsOf(0x90, 0x07);
    // 600 bytes make three packets (256, 256 and 88), and the first is sent twice.
    ASSERT_EQ(packets.size(), 4);
    EXPECT_EQ(packets[0].seq, packets[1].seq);
}

TEST_P(NetworkE2E, BusyAndRefusalFailWithTheirTexts)
{
    struct Case {
        const char *fault;
        QString reason;
    };
    // The busy answer is tried on a packet's acknowledgement and on the status exchange that comes
    // before the packets; both must give the same text. A plain refusal has no text of its own, so
    // its reason is the failed status itself.
    const Case cases[] = {
        {"busy:ack:1", QStringLiteral("ECR is busy,try it later.")},
        {"refuse:ack:1", failed()},
        {"busy:status:1", QStringLiteral("ECR is busy,try it later.")},
    };
    startSim();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fault);
        // Leaves one fault per case. The same register is used throughout, so each failed task
        // must also have released it for the next one.
        sim.clearFaults();
        sim.addFault(*regsim::Fault::parse(QString::fromLatin1(c.fault)));
        TArrTask t;
        t.arrCmd = ctDnPLUKey;
        t.arrFileName = taskFile(QStringLiteral("busy.bin"), Pattern(600));
        const int id = run(t);
        EXPECT_EQ(statusOf(id), failed());
        EXPECT_EQ(reasonOf(id), c.reason);
    }
}

// The refusal names the register's machine type and the program's.
const QString kTarskOnAVyxProgram = QStringLiteral(
    "Machine Type inconsistent: the register is machine type 1 (TAVIX Tarsk), the program is set for machine type 0 "
    "(Tavix Vyx). The program's type is chosen at the login or in Set > ECR.");

TEST_P(NetworkE2E, MachineTypeMismatchFails)
{
    regsim::Options o;
    o.machineType = 1; // a register of another model
    startSim(o);
    TArrTask t;
    t.arrCmd = ctDnPLUKey;
    t.arrFileName = taskFile(QStringLiteral("mt.bin"), Pattern(300));
    const int id = run(t);
    EXPECT_EQ(statusOf(id), failed());
    EXPECT_EQ(reasonOf(id), kTarskOnAVyxProgram);
    // The type is compared before the first packet, so a register of another model receives no
    // part of the file.
    EXPECT_TRUE(requestsOf(0x90, 0x07).isEmpty());
}

// A settings block of another model would be read with the wrong layout.
TEST_P(NetworkE2E, SettingsUploadFromAnotherModelIsRefusedBeforeTheBlock)
{
    regsim::Options o;
    o.machineType = 1;
    startSim(o);
    // The block is there to be read, so an upload without the type check would succeed. That gives
    // the empty request list and the differing file below their meaning.
    writeAll(fixtures + QStringLiteral("/80-03.bin"), Pattern(4096, 6));
    TArrTask t;
    t.arrCmd = ctUpPSetting;
    t.arrFileName = SysInfo.DuFilePath + QStringLiteral("upSetOther.hex");
    const int id = run(t);
    EXPECT_EQ(statusOf(id), failed());
    EXPECT_EQ(reasonOf(id), kTarskOnAVyxProgram);
    EXPECT_TRUE(requestsOf(0x80, 0x03).isEmpty());
    // Compares content and not existence: what matters is that the other model's block did not end
    // up in the task's file.
    EXPECT_NE(readAll(t.arrFileName), Pattern(4096, 6));
}

// Replies that come but are damaged are not a silent register.
TEST_P(NetworkE2E, DamagedRepliesAreNamedInTheReason)
{
    startSim();
    // Only acknowledgements are damaged, so the status exchange succeeds and the task fails on its
    // packets. The star applies the fault to each of them; otherwise a retry would get through.
    sim.addFault(*regsim::Fault::parse(QStringLiteral("corrupt:ack:*"))); // the header sum of every ack
    TArrTask t;
    t.arrCmd = ctDnPLUKey;
    t.arrFileName = taskFile(QStringLiteral("damaged.bin"), Pattern(300));
    const int id = run(t);
    EXPECT_EQ(statusOf(id), failed());
    // The count of tries or other wording around this part is left open; the test holds the
    // message to naming the cause, a wrong header sum, instead of reporting silence.
    EXPECT_TRUE(reasonOf(id).contains(QStringLiteral("replies arrived but were refused: wrong header sum")))
        << reasonOf(id).toStdString();
}

TEST_P(NetworkE2E, WithoutAnIcmpSocketTheReasonSaysSo)
{
    startSim();
    // With alive off alone the register would count as unreachable. Switching usable off as well
    // makes the worker report the socket error and not blame the register.
    pinger.alive = false;
    pinger.usable = false;
    TArrTask t;
    t.arrCmd = ctDnPLUKey;
    t.arrFileName = taskFile(QStringLiteral("noicmp.bin"), Pattern(300));
    const int id = run(t);
    EXPECT_EQ(statusOf(id), failed());
    EXPECT_EQ(reasonOf(id), QStringLiteral("The register at 127.0.0.1 cannot be pinged: socket: Operation not permitted"));
    // The task ends at the ping, before a frame is sent, although the simulator is running and
    // would answer.
    EXPECT_TRUE(sim.requests().isEmpty());
    // The start-up says it once, naming the setting that allows it.
    const QStringList problems = InitCommunication();
    ASSERT_EQ(problems.filter(QStringLiteral("net.ipv4.ping_group_range")).size(), 1) << problems.join('|').toStdString();
    EXPECT_TRUE(problems.join('|').contains(QStringLiteral("socket: Operation not permitted")));
}

// A register that keeps sending report blocks without the end mark.
TEST_P(NetworkE2E, ReportWithoutEndMarkStopsAtItsLimit)
{
    // 8192 bytes are 32 blocks of 256, far below the 100 blocks the fixture offers, so the limit
    // and not the end of the data must stop the upload.
    CommSettings::instance().reportFileLimit = 8192;
    startSim();
    // A report ends at a block whose last byte is A5. The pattern could produce that value by
    // chance, so the last two bytes of each block are cleared.
    QByteArray blocks = Pattern(256 * 100, 3);
    for (int b = 0; b < 100; ++b)
        blocks[b * 256 + 254] = blocks[b * 256 + 255] = 0;
    writeAll(fixtures + QStringLiteral("/80-1A.bin"), blocks);
    TArrTask t;
    t.arrCmd = ctUpDepartRep;
    t.arrFileName = SysInfo.DuFilePath + QStringLiteral("endless.rpt");
    t.arrParams = QByteArray::fromHex("2401150A");
    const int id = run(t);
    EXPECT_EQ(statusOf(id), failed());
    EXPECT_EQ(reasonOf(id), QStringLiteral("The report passed 8192 bytes without its end mark; the upload was stopped."));
    // What came is not a report: it is not left as the task's file.
    EXPECT_FALSE(QFileInfo::exists(t.arrFileName));
    // The limit is passed just after 32 blocks. The bound of 40 leaves some room for repeats but
    // still fails if the upload runs on through the 100 blocks.
    EXPECT_LT(requestsOf(0x80, 0x1A).size(), 40);
}

TEST_P(NetworkE2E, PluDownloadWithOpenSalesFailsBeforeAnyRecord)
{
    regsim::Options o;
    // With this status value the register makes the PLU download stop, and the reason tells the
    // user about the daily report.
    o.statusValue = 5;
    startSim(o);
    TArrTask t;
    t.arrCmd = ctDnUPLU;
    t.arrFileName = taskFile(QStringLiteral("plu.bin"), Pattern(240 * 2));
    const int id = run(t);
    EXPECT_EQ(statusOf(id), failed());
    EXPECT_TRUE(reasonOf(id).contains(QStringLiteral("daily report"))) << reasonOf(id).toStdString();
    // The status must be read before the records are sent: a refusal after the first packet would
    // leave the register with part of a new list.
    EXPECT_TRUE(requestsOf(0x90, 0x08).isEmpty());
}

TEST_P(NetworkE2E, FullPluDownloadWaitsForTheEraseThenSendsRecordNumbers)
{
    regsim::Options o;
    // The register answers the first two erase requests with "still working" and the third with
    // success, so three requests are expected.
    o.eraseWorkingReplies = 2;
    startSim(o);
    // 800 bytes are ten records of 80, sent as three packets of three records and a last one with
    // a single record.
    const QByteArray content = Pattern(240 * 3 + 80, 9);
    TArrTask t;
    t.arrCmd = ctDnEPLU;
    t.arrLogoIndex = 10; // first record number
    t.arrFileName = taskFile(QStringLiteral("eplu.bin"), content);
    const int id = run(t);
    EXPECT_EQ(statusOf(id), done()) << reasonOf(id).toStdString();
    const QList<regsim::Request> erase = requestsOf(0x90, 0x04);
    ASSERT_EQ(erase.size(), 3);
    for (int i = 0; i < erase.size(); ++i) {
        // Repeated erase requests are new frames, not resends: the sequence and the counter both
        // go 0, 1, 2. A resend after a lost acknowledgement would keep its sequence number.
        EXPECT_EQ(erase[i].seq, i);
        EXPECT_EQ(erase[i].param7, i); // the counter
        EXPECT_TRUE(erase[i].data.isEmpty());
    }
    const QList<regsim::Request> records = requestsOf(0x90, 0x08);
    ASSERT_EQ(records.size(), 4);
    // Here the two parameter bytes, low byte first, hold the number of the packet's first record
    // and not a packet counter: 10, 13, 16 and 19.
    for (int i = 0; i < records.size(); ++i)
        EXPECT_EQ(records[i].param7 | (records[i].param8 << 8), 10 + 3 * i);
    EXPECT_EQ(readAll(downloads + QStringLiteral("/90-08.bin")), content);
}

TEST_P(NetworkE2E, DeleteListSendsOneFramePerEntry)
{
    startSim();
    // Four entries of two bytes; read low byte first they are 1, 2, 10000 and 3. 10000 needs both
    // bytes, so a lost high byte would show.
    const QByteArray list = QByteArray::fromHex("0100020010270300");
    TArrTask t;
    t.arrCmd = ctDeletePLU;
    t.arrFileName = taskFile(QStringLiteral("del.bin"), list);
    const int id = run(t);
    EXPECT_EQ(statusOf(id), done());
    // The frames have no data, as checked below, so the simulator can rebuild this list only from
    // the entries in the frame headers.
    EXPECT_EQ(readAll(downloads + QStringLiteral("/90-30.bin")), list);
    for (const regsim::Request &r : requestsOf(0x90, 0x30))
        EXPECT_TRUE(r.data.isEmpty());
}

// The off-line frame follows the last packet of the department, group,
// barcode and delete downloads, and no other task.
TEST_P(NetworkE2E, OffLineFrameEndsExactlyTheDownloadsThatTakeTheRegisterOffLine)
{
    startSim();
    struct Case {
        TCmdType cmd;
        int size;
        bool offLineAfterDelete;
        bool offLine;
    };
    // ctDeletePLU appears with both values of the flag because the network result must not depend
    // on it. Its 4 bytes are two entries, and the 240 bytes of ctDnUPLU are one packet of three
    // records.
    const Case cases[] = {
        {ctDnDep, 300, true, true},
        {ctDnGroup, 300, true, true},
        {ctDnMPlu, 300, true, true},
        {ctDeletePLU, 4, true, true},
        // A delete list before a PLU update leaves the serial line on line, not the network.
        {ctDeletePLU, 4, false, true},
        {ctDnPLUKey, 300, true, false},
        {ctDnUPLU, 240, true, false},
        {ctDnHotkey, 300, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(CmdTypeName(c.cmd)) + (c.offLineAfterDelete ? "" : " before an update"));
        // The count below is taken per case, so the frames of the case before must be gone.
        sim.clearRequests();
        TArrTask t;
        t.arrCmd = c.cmd;
        t.OffLineAfterDelete = c.offLineAfterDelete;
        t.arrFileName = taskFile(QStringLiteral("off.bin"), Pattern(c.size, 1));
        const int id = run(t);
        ASSERT_EQ(statusOf(id), done()) << reasonOf(id).toStdString();
        const QList<regsim::Request> all = sim.requests();
        ASSERT_FALSE(all.isEmpty());
        // A count of exactly one also catches an off-line frame sent per packet instead of once at
        // the end.
        EXPECT_EQ(requestsOf(0x80, 0x01).size(), c.offLine ? 1 : 0);
        if (c.offLine) {
            EXPECT_EQ(all.last().cls, 0x80); // after the last packet
            EXPECT_EQ(all.last().sub, 0x01);
        }
    }
}

// --- Uploads ---

TEST_P(NetworkE2E, MultiBlockUploadFillsItsReceiveFile)
{
    startSim();
    // 612 bytes: two full blocks and a rest of 100. The received file must match exactly, so
    // padding after the last byte would fail the test.
    const QByteArray groups = Pattern(256 * 2 + 100, 11);
    writeAll(fixtures + QStringLiteral("/80-09.bin"), groups);
    TArrTask t;
    t.arrCmd = ctUpGroup;
    t.arrFileName = SysInfo.DuFilePath + QStringLiteral("groups.hex");
    const int id = run(t);
    EXPECT_EQ(statusOf(id), done()) << reasonOf(id).toStdString();
    EXPECT_EQ(readAll(t.arrFileName), groups);
    EXPECT_EQ(requestsOf(0x80, 0x09).first().data, QByteArray("\xFF\xFF", 2));
}

// On a full disk an upload fails with the system's reason, whether the
// file's buffer meets the disk when the file is closed or at a block; no
// file is left and the history names none.
TEST_P(NetworkE2E, UploadOnAFullDiskFailsWithTheReasonAndLeavesNoFile)
{
    startSim();
    struct Case {
        const char *what;
        TCmdType cmd;
        const char *fixture;
        int size;
    };
    // The 612 bytes stay in the file's buffer until it is closed, so the error appears there.
    // 20000 bytes exceed the buffer and fail while blocks are still arriving. Both ways must end
    // with the same reason and clean-up.
    const Case cases[] = {
        {"612 bytes of groups", ctUpGroup, "/80-09.bin", 612},
        {"more extra barcodes than the file's buffer holds", ctUpMPlu, "/80-0A.bin", 20000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        writeAll(fixtures + QString::fromLatin1(c.fixture), Pattern(c.size, 3));
        TArrTask t;
        t.arrCmd = c.cmd;
        t.arrQelmId = EcrId;
        t.arrFileName = MakeReportFileName(QStringLiteral("up_%1_").arg(EcrId));
        ASSERT_FALSE(t.arrFileName.isEmpty());
        // AddTask fills in t.TaskID. run() is not used because the growth limit may cover only the
        // time in which the task runs.
        ASSERT_TRUE(AddTask(t));
        {
            // Growth is blocked inside this scope only; once it ends, the next case can write its
            // fixture again.
            NoFileGrowth full;
            RunUntilTaskEnded(scheduler, t.TaskID, 15000);
        }
        EXPECT_EQ(statusOf(t.TaskID), failed());
        // The full disk is imitated by a limit on file size, so the system's error is EFBIG and
        // not the one for a device without space.
        EXPECT_EQ(str(reasonOf(t.TaskID)),
                  str(QStringLiteral("\"%1\": %2").arg(t.arrFileName, SystemErrorText(EFBIG))));
        EXPECT_FALSE(QFileInfo::exists(t.arrFileName));
        // The file is gone, so a name left in the history would point to nothing.
        EXPECT_EQ(str(sub(t.TaskID, TaskHistoryModel::ColFile)), "");
    }
}

TEST_P(NetworkE2E, ReportSendsItsOwnParametersAndEndsAtTheMarker)
{
    startSim();
    QByteArray blocks = Pattern(256 * 3, 2);
    // Byte 511 is the last one of the second block. The third block exists but must not reach the
    // file, which therefore ends at 512 bytes, marker block included.
    blocks[256 + 255] = char(0xA5); // the second block ends the report
    // Clears the end of the first block, so that its pattern cannot be taken for an end mark.
    blocks[254] = 0;
    blocks[255] = 0;
    writeAll(fixtures + QStringLiteral("/80-1A.bin"), blocks);
    const QString file = SysInfo.DuFilePath + QStringLiteral("dep.rpt");
    // What the report form left in the file is not what this task was queued with.
    writeAll(file, QByteArray("stale"));
    TArrTask t;
    t.arrCmd = ctUpDepartRep;
    t.arrFileName = file;
    t.arrParams = QByteArray::fromHex("2401150A");
    const int id = run(t);
    EXPECT_EQ(statusOf(id), done()) << reasonOf(id).toStdString();
    EXPECT_EQ(readAll(file), blocks.left(512));
    // The simulator keeps the data of the request. It must equal arrParams; finding "stale" here
    // would mean that the parameters were read from the file.
    EXPECT_EQ(readAll(downloads + QStringLiteral("/80-1A.req")), t.arrParams);
}

TEST_P(NetworkE2E, IdentificationCodeWithoutFileOpensNone)
{
    startSim();
    TArrTask t;
    // arrFileName is left empty on purpose: this task sends one fixed byte, so a missing file must
    // not make it fail.
    t.arrCmd = ctDnIdentificationCode;
    const int id = run(t);
    EXPECT_EQ(statusOf(id), done()) << reasonOf(id).toStdString();
    const QList<regsim::Request> sent = requestsOf(0x80, 0x2E);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first().data, QByteArray("Z"));
}

// A settings download is a round trip: the worker reads the register's block with 80-03, has the
// hook change it in a file and sends the result back with 90-00. The first run has no hook yet, so
// it must come before the hook is set.
TEST_P(NetworkE2E, SettingsDownloadSendsOnlyAPatchedBlock)
{
    startSim();
    const QByteArray block = Pattern(4096, 4);
    writeAll(fixtures + QStringLiteral("/80-03.bin"), block);
    TArrTask t;
    t.arrCmd = ctDnPSetting;
    t.arrSettingsPart = 3;
    t.arrFileName = SysInfo.TempPath + QStringLiteral("dnSet.hex");

    // Without the parameter dialog nothing goes back to the register.
    int id = run(t);
    EXPECT_EQ(statusOf(id), failed());
    EXPECT_TRUE(reasonOf(id).contains(QStringLiteral("parameter dialog"))) << reasonOf(id).toStdString();
    // Sending the block back unpatched would look like success without applying the settings, so
    // the task must fail before the write.
    EXPECT_TRUE(requestsOf(0x90, 0x00).isEmpty());

    int partSeen = -1;
    // Plays the parameter dialog. It gets the file with the block just read and the part number
    // taken from arrSettingsPart; returning false reports that nothing was patched. partSeen is
    // captured by reference, so the hook may be called only while this test runs.
    SettingsPatchHook() = [&partSeen](const QString &file, int part, QString *) {
        partSeen = part;
        QFile f(file);
        if (!f.open(QIODevice::ReadWrite))
            return false;
        QByteArray b = f.readAll();
        b[0] = 'P';
        // readAll leaves the position at the end. Without going back, the write would append and
        // turn the 4096-byte block into 8192 bytes.
        f.seek(0);
        f.write(b);
        return true;
    };
    id = run(t);
    EXPECT_EQ(statusOf(id), done()) << reasonOf(id).toStdString();
    EXPECT_EQ(partSeen, 3);
    // The pattern's first byte is 4, so 'P' is a visible change; the other 4095 bytes must come
    // back as they were read.
    QByteArray patched = block;
    patched[0] = 'P';
    EXPECT_EQ(readAll(downloads + QStringLiteral("/90-00.bin")), patched);
}

TEST_P(NetworkE2E, SdCardBackUpCopiesTheCardTree)
{
    startSim();
    // One file on each of three levels. The target starts empty, so the folders A and A/B have to
    // be created during the copy, and the 1300-byte file checks content longer than a few
    // characters.
    writeAll(fixtures + QStringLiteral("/sdcard/top.txt"), "top");
    writeAll(fixtures + QStringLiteral("/sdcard/A/a.bin"), Pattern(1300, 1));
    writeAll(fixtures + QStringLiteral("/sdcard/A/B/b.bin"), Pattern(10, 2));
    QTemporaryDir target;
    TArrTask t;
    t.arrCmd = ctBackUpPath;
    t.arrBackupDir = target.path();
    const int id = run(t);
    EXPECT_EQ(statusOf(id), done()) << reasonOf(id).toStdString();
    EXPECT_EQ(readAll(target.filePath(QStringLiteral("top.txt"))), QByteArray("top"));
    EXPECT_EQ(readAll(target.filePath(QStringLiteral("A/a.bin"))), Pattern(1300, 1));
    EXPECT_EQ(readAll(target.filePath(QStringLiteral("A/B/b.bin"))), Pattern(10, 2));
}

// --- A register that does not answer ---

TEST_P(NetworkE2E, SilentRegisterFailsAfterItsRetries)
{
    regsim::Options o;
    // The fault is set before the start, so even the first status request goes unanswered.
    o.faults << *regsim::Fault::parse(QStringLiteral("drop:any:*"));
    startSim(o);
    TArrTask t;
    t.arrCmd = ctDnPLUKey;
    t.arrFileName = taskFile(QStringLiteral("silent.bin"), Pattern(300));
    const int id = run(t);
    EXPECT_EQ(statusOf(id), failed());
    // The worker gives up on the status exchange after its configured number of tries and does not
    // go on to the packets.
    EXPECT_EQ(requestsOf(0x80, 0x0C).size(), CommSettings::instance().statusTries.load());
    EXPECT_TRUE(requestsOf(0x90, 0x07).isEmpty());
}

TEST_P(NetworkE2E, SilentRegisterFailsOnItsPacketsAfterThreeSends)
{
    startSim();
    // Status requests are still answered, so the task reaches its packets and fails there, unlike
    // in the test above.
    sim.addFault(*regsim::Fault::parse(QStringLiteral("drop:ack:*")));
    TArrTask t;
    t.arrCmd = ctDnPLUKey;
    t.arrFileName = taskFile(QStringLiteral("noack.bin"), Pattern(300));
    const int id = run(t);
    EXPECT_EQ(statusOf(id), failed());
    // 300 bytes need two packets. The count equals the sends allowed for one packet, which also
    // shows that the second was not started.
    EXPECT_EQ(requestsOf(0x90, 0x07).size(), CommSettings::instance().packetSends.load());
}

TEST_P(NetworkE2E, ClosedPortFails)
{
    // A port nobody listens on.
    int port = 0;
    {
        // Borrows a free port from the system: the probe is destroyed at the end of this block and
        // the port closes with it, but its number is kept.
        regsim::RegSim probe;
        regsim::Options o;
        o.udpPort = tcp() ? -1 : 0;
        o.tcpPort = tcp() ? 0 : -1;
        ASSERT_TRUE(probe.start(o));
        port = tcp() ? probe.ports().tcp : probe.ports().udp;
    }
    addRegister(port);
    TArrTask t;
    t.arrCmd = ctUpGroup;
    t.arrFileName = SysInfo.DuFilePath + QStringLiteral("closed.hex");
    const int id = run(t);
    EXPECT_EQ(statusOf(id), failed());
    // TCP notices the closed port when connecting and has its own message. UDP has no connection
    // to fail, so only the failed status is checked there.
    if (tcp()) {
        EXPECT_EQ(reasonOf(id), QStringLiteral("SetTCPClient ERROR."));
    }
}

TEST_P(NetworkE2E, UnreachableRegisterFailsWithoutAFrameAndIsFreeAgain)
{
    startSim();
    pinger.alive = false;
    TArrTask t;
    t.arrCmd = ctDnPLUKey;
    t.arrFileName = taskFile(QStringLiteral("unreach.bin"), Pattern(300));
    const int id = run(t);
    EXPECT_EQ(statusOf(id), failed());
    // Read before the second run, whose pings would be added to the same counter.
    EXPECT_EQ(pinger.calls.load(), CommSettings::instance().pingTries.load());
    EXPECT_TRUE(sim.requests().isEmpty());
    EXPECT_FALSE(IsEcrBusy(EcrId));
    // The failure must not stick: with replies back, the same task goes through without restarting
    // the program.
    pinger.alive = true;
    const int next = run(t);
    EXPECT_EQ(statusOf(next), done());
}

TEST_P(NetworkE2E, CancelEndsAWaitingTaskPromptly)
{
    CommSettings &cs = CommSettings::instance();
    // The waits are set to a minute, so a task that ends within two seconds can only have been
    // ended by the cancel and not by a timeout.
    cs.ReadableTimeout = 60000;
    cs.NandFlashTimeout = 60000;
    regsim::Options o;
    o.faults << *regsim::Fault::parse(QStringLiteral("drop:any:*"));
    startSim(o);
    TArrTask t;
    t.arrCmd = ctDnPLUKey;
    t.arrQelmId = EcrId;
    t.arrFileName = taskFile(QStringLiteral("cancel.bin"), Pattern(300));
    ASSERT_TRUE(AddTask(t));
    // The first status request shows that the worker has started and is waiting for an answer.
    // Cancelling earlier could hit a task that is still queued, which is another path.
    ASSERT_TRUE(waitFor([&] { return !requestsOf(0x80, 0x0C).isEmpty(); }, 5000));
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(scheduler->cancelTask(t.TaskID));
    EXPECT_TRUE(waitFor([&] { return statusOf(t.TaskID) == failed(); }, 5000));
    EXPECT_LT(clock.elapsed(), 2000);
    // The history row may change before the worker has ended. The register's busy state and the
    // final text are therefore checked once no worker is left.
    EXPECT_TRUE(waitFor([] { return TaskWorkers::count() == 0; }, 5000));
    EXPECT_FALSE(IsEcrBusy(EcrId));
    // The worker's own end changed nothing: the row says why it stopped.
    EXPECT_EQ(statusOf(t.TaskID), failed());
    EXPECT_EQ(reasonOf(t.TaskID), StoppedByUserText());
}

TEST_P(NetworkE2E, DebugLogKeepsNoClerkPasswordInClear)
{
    // Repeats the set-up of startSim because that one adds the register without its debug flag,
    // and here the log is needed.
    regsim::Options o;
    o.udpPort = tcp() ? -1 : 0;
    o.tcpPort = tcp() ? 0 : -1;
    o.registerId = EcrId;
    o.folder = downloads;
    o.fixtures = fixtures;
    ASSERT_TRUE(sim.start(o));
    addRegister(tcp() ? sim.ports().tcp : sim.ports().udp, true);
    // The rest of the block is zero and the 16 password bytes are C7, so two neighbouring C7 in
    // the log would have to come from the passwords.
    QByteArray block(4096, '\0');
    // Clerk passwords of machine type 0 lie at 311..326.
    for (int i = 311; i <= 326; ++i)
        block[i] = char(0xC7);
    writeAll(fixtures + QStringLiteral("/80-03.bin"), block);
    TArrTask t;
    t.arrCmd = ctUpPSetting;
    t.arrFileName = SysInfo.DuFilePath + QStringLiteral("upSet.hex");
    const int id = run(t);
    ASSERT_EQ(statusOf(id), done()) << reasonOf(id).toStdString();
    // Masking concerns the log alone: the uploaded file must keep the password bytes, or a later
    // settings download would send back wrong ones.
    EXPECT_EQ(readAll(t.arrFileName), block);
    const QString logFile = sub(id, TaskHistoryModel::ColLogFile);
    ASSERT_FALSE(logFile.isEmpty());
    const QByteArray log = readAll(logFile);
    // Shows that received frames were logged at all; with an empty log the next check would pass
    // without proving anything.
    EXPECT_TRUE(log.contains("Recv: AA")) << log.left(300).toStdString();
    EXPECT_FALSE(log.contains("C7 C7")) << "a clerk password is in the log";
    EXPECT_TRUE(log.contains("** **"));
}

// The function names the tests after their transport, so they end in /UDP and /TCP instead of an
// index.
INSTANTIATE_TEST_SUITE_P(Transports, NetworkE2E, ::testing::Values("UDP", "TCP"),
                         [](const ::testing::TestParamInfo<const char *> &info) { return std::string(info.param); });

// The real ICMP pinger against loopback, where the system allows ICMP sockets.
class RealPingE2E : public NetworkE2E {};

// A derived fixture of its own, so this test can be instantiated apart from the others, which keep
// the fake pinger.
TEST_P(RealPingE2E, DownloadWithTheRealPinger)
{
    QString why;
    // Whether ICMP sockets are allowed is a setting of the machine, so the test is skipped there
    // and does not fail.
    if (!IcmpPinger::available(&why))
        GTEST_SKIP() << "no ICMP socket here: " << why.toStdString();
    // Passing null takes out the fake that SetUp installed. This must happen before the task runs.
    SetPinger(nullptr);
    startSim();
    const QByteArray content = Pattern(500);
    TArrTask t;
    t.arrCmd = ctDnPLUKey;
    t.arrFileName = taskFile(QStringLiteral("real.bin"), content);
    const int id = run(t);
    EXPECT_EQ(statusOf(id), done()) << reasonOf(id).toStdString();
    EXPECT_EQ(readAll(downloads + QStringLiteral("/90-07.bin")), content);
}

INSTANTIATE_TEST_SUITE_P(Udp, RealPingE2E, ::testing::Values("UDP"));

} // namespace
