// The USB worker over a fake HID device that answers from its own thread:
// frames cut into output reports, status bits, refusals with an error code,
// memory read-back, commands it cannot carry, device failures and a
// department download compared byte for byte.

#include "comm/UsbWorker.h"
#include "comm/HidLink.h"
#include "comm/Scheduler.h"
#include "core/SysInfo.h"
#include "tests/comm/FakeHidDevice.h"
#include "tests/comm/VerdictReports.h"

#include <QFile>
#include <QMutex>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

// Four different bytes, so a wrong byte order shows: the address goes out as 04 03 02 01.
constexpr quint32 kRegisterId = 0x01020304;

// A register behind the fake device: status, download acknowledgements,
// memory blocks; faults by packet number.
struct SimUsbRegister {
    // With all bytes zero no refusal bit is set, so a download may go ahead.
    QByteArray status = QByteArray(14, '\0');
    int refusePacket = -1; // the download packet (1 = first) refused with refusal
    QByteArray refusal;
    int garbleFirstPacket = 0; // the first packet is answered with rubbish this often
    // Counts the 0x90 frames as they arrive, resends included, so refusePacket and
    // garbleFirstPacket go by arrival and not by the number inside the frame. It is atomic because
    // answer() runs on the device's thread.
    std::atomic<int> packets{0};

    // Turns one request into the input reports of its reply; an empty list means silence. Each
    // reply repeats the sequence number of its request.
    QList<QByteArray> answer(const FakeHidDevice &dev, const Frame &r)
    {
        const auto frame = [&](quint8 cls, quint8 sub, const QByteArray &data = {}) {
            return dev.inReports(UsbReplyFrame(kRegisterId, cls, sub, r.seq, data));
        };
        if (r.cmdClass == 0x80 && r.subCmd == 12)
            return frame(0x80, 12, status);
        if (r.cmdClass == 0x80 && r.subCmd == 1)
            return {}; // off line: no answer
        if (r.cmdClass == 0x90) {
            const int n = ++packets;
            if (n <= garbleFirstPacket) {
                // A report shorter than a header, then a frame whose CRC is wrong.
                QByteArray bad = UsbReplyFrame(kRegisterId, 0x80, 14, r.seq, QByteArray("ok", 2));
                // XOR with a value other than zero is sure to change the byte, so the damaged
                // frame cannot match by chance.
                bad[bad.size() - 1] = char(bad[bad.size() - 1] ^ 0x55);
                return QList<QByteArray>{QByteArray("\xAA\x04\x03", 3)} + dev.inReports(bad);
            }
            // A refusal comes back as sub-command 13 with the error data, an acceptance as 14
            // without data.
            if (n == refusePacket)
                return frame(0x80, 13, refusal);
            return frame(0x80, 14);
        }
        // The block is four copies of the address's low byte, so the file read back shows which
        // address each part came from: 0x10 gives 10 10 10 10.
        if (r.cmdClass >= 0x81 && r.cmdClass <= 0x84) {
            const quint8 address = r.param[0]; // low byte first
            return frame(r.cmdClass, r.subCmd, QByteArray(4, char(address)));
        }
        return {};
    }
};

// Writes each frame as class-subcommand:sequence, the first two in hexadecimal and the last in
// decimal. A status request, class 0x80 and sub-command 12 with sequence 0, becomes 80-0C:0.
std::string Summary(const QList<Frame> &frames)
{
    QStringList out;
    for (const Frame &f : frames)
        out << QStringLiteral("%1-%2:%3")
                   .arg(f.cmdClass, 2, 16, QLatin1Char('0'))
                   .arg(f.subCmd, 2, 16, QLatin1Char('0'))
                   .arg(f.seq)
                   .toUpper();
    return out.join(QLatin1Char(' ')).toStdString();
}

// Runs one task through a real worker thread against the simulated register. A test sets faults in
// sim, gets a device from device() and calls run(), which leaves the outcome in reports and log.
// The device's callback uses this object and m_dev, so the device must not be used once the
// fixture is gone.
class UsbWorkerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // AppRunning is global, so its old value is put back in TearDown for the tests that
        // follow.
        m_wasRunning = AppRunning;
        AppRunning = true;
        context.machineType = 0;
        context.pluRecsPerPacket = 3;
        // Both limits stay far below the 20000 ms that run() waits, so a request without an answer
        // can be given up in time.
        context.comm.usbReplyTimeout = 200;
        context.comm.usbEraseTimeout = 200;
    }
    void TearDown() override { AppRunning = m_wasRunning; }

    // The lengths include the report id byte: an output length of 33 carries 32 bytes of a frame.
    std::shared_ptr<FakeHidDevice> device(int outLen = 33, int inLen = 64)
    {
        // The device answers from its own thread as soon as a frame is
        // written, so it must know itself before the first write.
        auto dev = std::make_shared<FakeHidDevice>(outLen, inLen,
                                                   [this](const Frame &r) { return sim.answer(*m_dev, r); });
        m_dev = dev.get();
        return dev;
    }
    // QFile's destructor closes and flushes the file on return, so the worker finds it complete. A
    // second call in the same test overwrites the first file.
    QString writeFile(const QByteArray &bytes)
    {
        const QString name = dir.filePath(QStringLiteral("task.bin"));
        QFile f(name);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return name;
    }
    // Runs one task to its end on the device (null: no device).
    void run(TArrTask task, std::shared_ptr<FakeHidDevice> dev)
    {
        m_dev = dev.get();
        task.TaskID = 9;
        task.arrQelmId = int(kRegisterId);
        TArrPP pp;
        pp.QELMID = int(kRegisterId);
        pp.TRANSTYPE = QStringLiteral("USB");
        TUSBThd worker(task, pp, dev, context);
        worker.setReports(&reports);
        worker.start();
        // Once wait() succeeds the thread has ended, so the tests may read the log and the members
        // of reports without taking its mutex.
        ASSERT_TRUE(worker.wait(20000));
        log = worker.logLines();
    }

    SimUsbRegister sim;
    TaskContext context;
    VerdictReports reports;
    QTemporaryDir dir;
    QStringList log;
    FakeHidDevice *m_dev = nullptr;
    bool m_wasRunning = false;
};

TEST_F(UsbWorkerTest, FrameGoesOutInOutputReportsTheLastPadded)
{
    auto dev = device(33);
    HidLink link(dev);
    QString why;
    ASSERT_TRUE(link.open(&why)) << why.toStdString();
    TCmdTableEntry entry = CommandTable[size_t(FindCommandIndex(ctDnDep))];
    const QByteArray frame = BuildFrame(FrameTransport::Usb, kRegisterId, entry, 1, QByteArray(25, 'd'));
    // 25 data bytes and 15 bytes of framing. That is more than the 32 a report holds, so the frame
    // is cut into 32 and 8 bytes, and 24 zeros fill up the second report.
    ASSERT_EQ(frame.size(), 40);
    ASSERT_TRUE(link.send(frame).ok());
    const QList<QByteArray> writes = dev->writes();
    ASSERT_EQ(writes.size(), 2);
    EXPECT_EQ(writes[0].toHex(), (QByteArray(1, '\0') + frame.left(32)).toHex());
    EXPECT_EQ(writes[1].toHex(), (QByteArray(1, '\0') + frame.mid(32) + QByteArray(24, '\0')).toHex());
    link.close();
}

TEST_F(UsbWorkerTest, DepartmentDownloadArrivesByteForByte)
{
    QByteArray file;
    // 7 and 256 share no factor, so the pattern runs through all 256 byte values before it
    // repeats, zero included.
    for (int i = 0; i < 600; ++i)
        file += char(i * 7);
    TArrTask task;
    task.arrCmd = ctDnDep;
    task.arrFileName = writeFile(file);
    auto dev = device(65);
    run(task, dev);
    EXPECT_EQ(reports.verdict, lkDone) << reports.reason().toStdString();
    EXPECT_EQ(reports.address, QStringLiteral("Fake register"));

    const QList<Frame> requests = dev->requests();
    // One status request, three packets numbered from 1, then the off-line command, which reuses
    // the last sequence number. The simulated register does not answer that last frame, and the
    // task still counts as done.
    EXPECT_EQ(Summary(requests), "80-0C:0 90-01:1 90-01:2 90-01:3 80-01:3");
    QByteArray sent;
    int packet = 0;
    for (const Frame &f : requests) {
        // The USB address: the register id, low byte first.
        EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(f.address), 4).toHex(), QByteArray("04030201"));
        if (f.cmdClass != 0x90)
            continue;
        // The counter in the parameter starts at 0 while the sequence number starts at 1, so the
        // first packet carries 0 and 1.
        EXPECT_EQ(f.param[0], packet) << "the packet counter, low byte first";
        EXPECT_EQ(f.param[1], 0);
        sent += f.data;
        ++packet;
    }
    EXPECT_EQ(sent.toHex(), file.toHex());
    for (const QByteArray &w : dev->writes()) {
        // Short pieces are padded, so each write has the full report length: the id byte and 64
        // more.
        EXPECT_EQ(w.size(), 65);
        EXPECT_EQ(w[0], '\0') << "report id 0";
    }
}

TEST_F(UsbWorkerTest, MemoryReadFromAnAddressForACount)
{
    TArrTask task;
    task.arrCmd = ctUpRAM;
    task.AddrFrom = 0x10;
    task.arrTotalPackCnt = 2;
    task.arrFileName = dir.filePath(QStringLiteral("ram.hex"));
    auto dev = device();
    run(task, dev);
    EXPECT_EQ(reports.verdict, lkDone) << reports.reason().toStdString();
    const QList<Frame> requests = dev->requests();
    // A memory read sends neither a status request nor an off-line command, just one request per
    // packet.
    ASSERT_EQ(requests.size(), 2) << Summary(requests);
    EXPECT_EQ(requests[0].param[0], 0x10);
    // The address goes up by one per packet, although each reply brings four bytes.
    EXPECT_EQ(requests[1].param[0], 0x11);
    EXPECT_EQ(requests[0].data, QByteArray("\xFF\xFF", 2));
    QFile f(task.arrFileName);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // toHex() is applied here only for the comparison: the file itself holds the eight raw bytes,
    // four from each reply.
    EXPECT_EQ(f.readAll().toHex(), QByteArray("1010101011111111"));
}

TEST_F(UsbWorkerTest, RefusalWithAnErrorCodeFailsAndTellsTheCode)
{
    TArrTask task;
    task.arrCmd = ctDnDep;
    task.arrFileName = writeFile(QByteArray(600, 'x'));
    sim.refusePacket = 1;
    // The code follows the E, high byte first: 0x01 0x02 is 1 * 256 + 2 = 258. The literal is
    // split because E is a hexadecimal digit and would otherwise become part of the \x00 escape.
    // The explicit length keeps the leading zero byte from ending the array.
    sim.refusal = QByteArray("\x00"
                             "E\x01\x02",
                             4);
    auto dev = device();
    run(task, dev);
    EXPECT_EQ(reports.verdict, lkFailed);
    EXPECT_TRUE(reports.statuses.contains(QStringLiteral("The register reported error 258.")))
        << reports.statuses.join(QLatin1Char('|')).toStdString();
    // A refusal is final: the packet is not sent again, the second one never goes out, and no
    // off-line command follows.
    EXPECT_EQ(Summary(dev->requests()), "80-0C:0 90-01:1");
}

TEST_F(UsbWorkerTest, DamagedInputIsDroppedAndThePacketSentAgain)
{
    TArrTask task;
    task.arrCmd = ctDnDep;
    task.arrFileName = writeFile(QByteArray(300, 'x'));
    sim.garbleFirstPacket = 1;
    auto dev = device();
    run(task, dev);
    EXPECT_EQ(reports.verdict, lkDone) << reports.reason().toStdString();
    // The 300 bytes need two packets. The first goes out twice with the same sequence number 1, as
    // its first answer was unusable.
    EXPECT_EQ(Summary(dev->requests()), "80-0C:0 90-01:1 90-01:1 90-01:2 80-01:2");
}

// Outcomes that end the task before or at its first frame.
struct EndCase {
    const char *name;
    TCmdType cmd;
    bool noDevice;
    const char *openError;
    const char *writeError;
    QByteArray status;
    // Compared with endsWith, so the worker may put more text in front of it.
    const char *reason; // the last status text
    const char *sent;   // the frames the device received
};

class UsbTaskEnds : public UsbWorkerTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(UsbTaskEnds, FailWithTheirReason)
{
    const EndCase &c = GetParam();
    TArrTask task;
    task.arrCmd = c.cmd;
    task.arrFileName = writeFile(QByteArray(300, 'x'));
    // {} makes a null array, which keeps the default status. QByteArray("") is empty but not null,
    // so it does replace the status and gives the empty reply.
    if (!c.status.isNull())
        sim.status = c.status;
    std::shared_ptr<FakeHidDevice> dev = c.noDevice ? nullptr : device();
    if (dev) {
        dev->openError = QString::fromLatin1(c.openError);
        dev->writeError = QString::fromLatin1(c.writeError);
    }
    run(task, dev);
    EXPECT_EQ(reports.verdict, lkFailed);
    EXPECT_TRUE(reports.reason().endsWith(QString::fromLatin1(c.reason))) << reports.reason().toStdString();
    // Without a device there are no requests to compare.
    if (dev) {
        EXPECT_EQ(Summary(dev->requests()), c.sent);
    }
}

QByteArray StatusWith(quint8 byte1)
{
    QByteArray s(14, '\0');
    s[1] = char(byte1);
    return s;
}

// Only the rows with a bad status get as far as the status request. A missing or failing device
// and a command without a USB rule end the task before the register receives a frame.
const EndCase Ends[] = {
    {"NoDevice", ctDnDep, true, "", "", {}, "invalid device", ""},
    {"DeviceDoesNotOpen", ctDnDep, false, "Permission denied", "", {}, "Permission denied", ""},
    {"WriteFails", ctDnDep, false, "", "Broken pipe", {}, "Broken pipe", ""},
    {"EmptyStatusReply", ctDnDep, false, "", "", QByteArray(""), "The register sent an empty status reply.", "80-0C:0"},
    {"ReceiptOpen", ctDnDep, false, "", "", StatusWith(0x80), "The ECR receipt is open!", "80-0C:0"},
    {"DailyReportNotCleared", ctDnHotkey, false, "", "", StatusWith(0x40), "Z Daily Report don't clear!", "80-0C:0"},
    {"BarcodesHaveNoUsbRule", ctDnMPlu, false, "", "", {}, "cannot be carried out over USB.", ""},
    {"ReportsHaveNoUsbRule", ctUpDailyReport, false, "", "", {}, "cannot be carried out over USB.", ""},
    {"SdCopyHasNoUsbRule", ctBackUpPath, false, "", "", {}, "cannot be carried out over USB.", ""},
};

// The names become part of the test names, so they must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Table, UsbTaskEnds, ::testing::ValuesIn(Ends),
                         [](const auto &info) { return std::string(info.param.name); });

// Status data byte 1: bit 5 set = PLU report not cleared, bit 6 = daily
// report not cleared, bit 7 = a receipt is open.
struct StatusCase {
    TCmdType cmd;
    int byte1; // -1: an empty reply
    const char *refusal;
};

class UsbStatusBits : public ::testing::TestWithParam<StatusCase> {};

TEST_P(UsbStatusBits, DecideTheCommand)
{
    const StatusCase &c = GetParam();
    // An empty reply is a refusal of its own; it must not be taken for a status with all bits
    // clear.
    const QByteArray data = c.byte1 < 0 ? QByteArray() : StatusWith(quint8(c.byte1));
    EXPECT_EQ(UsbStatusRefusal(data, c.cmd), QString::fromLatin1(c.refusal));
}

// An open receipt outranks the daily report, which outranks the PLU report: 0xC0 reports the
// receipt and 0x60 the daily report. Which bits matter depends on the command: ctDnPSetting goes
// ahead with bit 5 set, ctDnPLUKey with bits 5 and 6. Bits 0 to 4 do not block ctDnEPLU.
const StatusCase StatusCases[] = {
    {ctDnEPLU, 0x00, ""},
    {ctDnEPLU, 0x40, "Z Daily Report don't clear!"},
    {ctDnEPLU, 0x20, "Z PLU Report don't clear!"},
    {ctDnEPLU, 0x60, "Z Daily Report don't clear!"},
    {ctDnEPLU, 0x80, "The ECR receipt is open!"},
    {ctDnEPLU, 0x1F, ""},
    {ctDnEPLU, -1, "The register sent an empty status reply."},
    {ctDnPSetting, 0x00, ""},
    {ctDnPSetting, 0x20, ""},
    {ctDnPSetting, 0x40, "Z Daily Report don't clear!"},
    {ctDnPSetting, 0xC0, "The ECR receipt is open!"},
    {ctDnPLUKey, 0x60, ""},
};

INSTANTIATE_TEST_SUITE_P(Table, UsbStatusBits, ::testing::ValuesIn(StatusCases));

} // namespace

namespace {

// config.ini [USB] DEVICES: which HID devices are registers.
TEST(HidDeviceIds, EntriesOfTheConfigKey)
{
    QStringList bad;
    // An entry is vendor:product:length, the first two in hexadecimal and the length in decimal.
    // Blanks around an entry and empty entries are skipped silently. Refused entries land in bad
    // in their order: zz is not a number, 10000 does not fit into 16 bits, and the lengths 1 and
    // 4098 are out of range.
    const std::vector<HidDeviceId> ids =
        ParseHidDeviceIds(QStringLiteral(" 0483:5750:65, 1a86:E010:33,,zz:1:9, 1:2:1, 1:2:4098, 10000:1:9"), &bad);
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids[0].vendor, 0x0483);
    EXPECT_EQ(ids[0].product, 0x5750);
    EXPECT_EQ(ids[0].outputReportLength, 65);
    EXPECT_EQ(ids[1].vendor, 0x1A86);
    EXPECT_EQ(ids[1].product, 0xE010);
    EXPECT_EQ(ids[1].outputReportLength, 33);
    EXPECT_EQ(bad, QStringList({"zz:1:9", "1:2:1", "1:2:4098", "10000:1:9"}));
}

TEST(HidDeviceIds, NoKeyListsNoDevice)
{
    // The ini file exists but has no [USB] section, so this shows that no device is built in as a
    // default.
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("config.ini"));
    QFile f(ini);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[LANGUAGE]\r\ndefault=1\r\n");
    f.close();
    EXPECT_TRUE(MakeHidApiDeviceList(ini)->devices().empty());
}

} // namespace
