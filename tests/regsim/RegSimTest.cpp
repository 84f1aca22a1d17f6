/*
 * Runs the register simulator end to end: a test fills the options, starts RegSim, sends request
 * frames through a Link and checks the reply bytes and the files written to a temporary folder.
 * The same Link interface covers UDP, TCP and a pseudo-terminal, so the basic exchanges run
 * unchanged on all three. Requests are built with the simulator's own buildFrame, but replies are
 * taken apart here by Reply, so its reader is not used to check its own output. Options have to be
 * set before start(), and the ports are known only after it. Sequence numbers carry meaning:
 * repeating one marks a retry, and a status request opens a new task.
 */
#include "tools/regsim/RegSim.h"
#include "tools/regsim/SimProtocol.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

using namespace regsim;

namespace {

constexpr quint32 RegisterId = 0x0102;
// A test that expects silence waits this whole time, so it adds directly to the running time.
// ReplyWaitMs is only an upper limit and costs nothing when the reply comes at once.
constexpr int NoReplyWaitMs = 300;
constexpr int ReplyWaitMs = 3000;

// The example status request to register 0x0102, as the protocol documents it.
const QByteArray StatusRequest = QByteArray::fromHex("AA02011171800C0000000000BB");

// The lengths and check values are left to buildFrame. Where a command takes a 16-bit counter, the
// tests pass its low byte as p7 and its high byte as p8.
QByteArray request(uint8_t cls, uint8_t sub, uint8_t seq, const QByteArray &data = {}, uint8_t p7 = 0, uint8_t p8 = 0)
{
    Frame f;
    f.address = RegisterId;
    f.cls = cls;
    f.sub = sub;
    f.seq = seq;
    f.param7 = p7;
    f.param8 = p8;
    f.data = data;
    return buildFrame(f);
}

QByteArray pattern(int size, int seed)
{
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = char((i * 7 + seed) & 0xFF);
    return b;
}

// A reply checked byte by byte, independently of the simulator's reader.
struct Reply {
    // An empty array stands for no reply. The readers below index it without a length check, so a
    // test that may get nothing looks at raw first.
    QByteArray raw;
    uint8_t at(int i) const { return uint8_t(raw[i]); }
    uint8_t cls() const { return at(5); }
    uint8_t sub() const { return at(6); }
    uint8_t seq() const { return at(9); }
    // The length counts the data bytes only and is sent low byte first.
    int length() const { return at(10) | (at(11) << 8); }
    QByteArray data() const { return raw.mid(13, length()); }
    bool sumOk() const
    {
        // The header sum is the low byte of bytes 0 to 11 added up. For StatusRequest they add up
        // to 0x1BB, so byte 12 is 0xBB.
        unsigned s = 0;
        for (int i = 0; i < 12; ++i)
            s += at(i);
        return uint8_t(s) == at(12);
    }
    bool crcOk() const
    {
        const int n = length();
        // A frame without data carries no CRC at all and ends after the 13 header bytes. With
        // data, two CRC bytes follow, low byte first, which makes n + 15 in total.
        if (n == 0)
            return raw.size() == 13;
        if (raw.size() != n + 15)
            return false;
        // This uses the simulator's crc16, which CrcAndFrameLayout checks against a known value.
        return crc16(data()) == uint16_t(at(13 + n) | (at(14 + n) << 8));
    }
};

// One way to reach the simulator: a datagram, a stream connection or the pseudo-terminal.
class Link {
public:
    // Links are held and deleted through Link pointers, so the destructor must be virtual for
    // SerialLink to close its descriptor.
    virtual ~Link() = default;
    virtual void send(const QByteArray &bytes) = 0;
    // One frame, or an empty reply when none arrives within the wait.
    Reply receive(int waitMs = ReplyWaitMs) { return receiveFor(waitMs); }

protected:
    // The default wait stands only on the non-virtual receive(). Default arguments go by the
    // static type, so one on each override could differ depending on how the link is called.
    virtual Reply receiveFor(int waitMs) = 0;
};

class UdpLink : public Link {
public:
    // Binding to port 0 lets the system pick a free port, and each UdpLink so gets replies of its
    // own.
    explicit UdpLink(quint16 port) : m_port(port) { m_socket.bind(QHostAddress::LocalHost, 0); }
    void send(const QByteArray &bytes) override { m_socket.writeDatagram(bytes, QHostAddress::LocalHost, m_port); }
    Reply receiveFor(int waitMs) override
    {
        // Waiting is only for new arrivals, so a datagram that is already queued, such as the
        // second of two replies, has to be looked for first.
        if (!m_socket.hasPendingDatagrams() && !m_socket.waitForReadyRead(waitMs))
            return {};
        // The buffer takes the size of the waiting datagram, because whatever does not fit would
        // be dropped by the read.
        QByteArray d(m_socket.pendingDatagramSize(), '\0');
        m_socket.readDatagram(d.data(), d.size());
        return {d};
    }

private:
    QUdpSocket m_socket;
    quint16 m_port;
};

// Stream links cut frames out of the bytes by the length field.
class StreamLink : public Link {
public:
    Reply receiveFor(int waitMs) override
    {
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            // The buffer is looked at before any read, since an earlier read may have brought in
            // the next frame as well. The length field can be used only once the full header is
            // there.
            if (m_buffer.size() >= 13) {
                const int n = uint8_t(m_buffer[10]) | (uint8_t(m_buffer[11]) << 8);
                // With 256 data bytes a frame is 271 bytes long; without data it is 13.
                const int total = n == 0 ? 13 : n + 15;
                if (m_buffer.size() >= total) {
                    Reply r{m_buffer.left(total)};
                    // Only this frame is taken out; bytes behind it stay for the next call.
                    m_buffer.remove(0, total);
                    return r;
                }
            }
            // The wait is shortened by the time already spent, so bytes that trickle in cannot
            // stretch it beyond waitMs.
            const qint64 left = waitMs - clock.elapsed();
            if (left <= 0)
                return {};
            m_buffer += readSome(int(left));
        }
    }

protected:
    virtual QByteArray readSome(int waitMs) = 0;
    QByteArray m_buffer;
};

class TcpLink : public StreamLink {
public:
    explicit TcpLink(quint16 port)
    {
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        m_socket.waitForConnected(ReplyWaitMs);
    }
    void send(const QByteArray &bytes) override
    {
        m_socket.write(bytes);
        // No event loop runs in these tests, so the buffered bytes are pushed out by this wait.
        m_socket.waitForBytesWritten(ReplyWaitMs);
    }

protected:
    QByteArray readSome(int waitMs) override
    {
        // Data that has already arrived is returned at once; waiting for more would hold up a
        // complete frame.
        if (m_socket.bytesAvailable() == 0)
            m_socket.waitForReadyRead(waitMs);
        return m_socket.readAll();
    }

private:
    QTcpSocket m_socket;
};

class SerialLink : public StreamLink {
public:
    explicit SerialLink(const QString &path)
    {
        // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test
        // process.
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY);
        termios tio{};
        if (m_fd >= 0 && tcgetattr(m_fd, &tio) == 0) {
            // Frames are binary. In the default mode the terminal would echo them, translate line
            // ends and hold input back until a newline.
            cfmakeraw(&tio);
            tcsetattr(m_fd, TCSANOW, &tio);
        }
    }
    ~SerialLink() override
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    void send(const QByteArray &bytes) override { [[maybe_unused]] auto n = ::write(m_fd, bytes.data(), bytes.size()); }

protected:
    QByteArray readSome(int waitMs) override
    {
        pollfd p{m_fd, POLLIN, 0};
        // A timeout gives an empty array, and the loop in StreamLink then decides by its clock
        // whether to give up.
        if (::poll(&p, 1, waitMs) <= 0)
            return {};
        char buffer[4096];
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        return n > 0 ? QByteArray(buffer, int(n)) : QByteArray();
    }

private:
    int m_fd = -1;
};

// Sets the speed of the program's end of the line.
void SetLineSpeed(const QString &path, speed_t speed)
{
    // Line settings belong to the terminal and not to one descriptor, so a speed set here also
    // holds for a SerialLink that has the same path open.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY);
    termios tio{};
    if (fd >= 0 && tcgetattr(fd, &tio) == 0) {
        cfsetspeed(&tio, speed);
        tcsetattr(fd, TCSANOW, &tio);
    }
    if (fd >= 0)
        ::close(fd);
}

class RegSimTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Port 0 asks for any free port, so test runs do not collide; the real numbers come from
        // sim.ports(). A negative port switches the transport off.
        options.udpPort = 0;
        options.tcpPort = 0;
        options.serial = true;
        options.registerId = RegisterId;
        options.folder = folder.path() + "/out";
        options.fixtures = folder.path() + "/fixtures";
        QDir().mkpath(options.fixtures);
    }
    void start()
    {
        QString error;
        // ASSERT_TRUE leaves the function by a plain return, so start() has to be void.
        ASSERT_TRUE(sim.start(options, &error)) << error.toStdString();
    }
    // Call this after start(), which settles the ports. Any name other than "udp" or "tcp" gives
    // the serial link.
    std::unique_ptr<Link> link(const QString &transport)
    {
        if (transport == "udp")
            return std::make_unique<UdpLink>(sim.ports().udp);
        if (transport == "tcp")
            return std::make_unique<TcpLink>(sim.ports().tcp);
        return std::make_unique<SerialLink>(sim.ports().serial);
    }
    QByteArray stored(const QString &name) const
    {
        QFile f(options.folder + "/" + name);
        // The marker text keeps a file that was never written apart from one that is empty.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    void writeFixture(const QString &name, const QByteArray &bytes)
    {
        // A fixture name may contain folders, as "sdcard/LOGS/day.txt" does, so its path is
        // created first.
        QDir().mkpath(QFileInfo(options.fixtures + "/" + name).path());
        QFile f(options.fixtures + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    // Members are destroyed in reverse order, so the folder, declared first, is removed only after
    // the simulator is gone.
    QTemporaryDir folder;
    Options options;
    RegSim sim;
};

// ---- the simulator's own frame code, against known values ----

TEST(SimProtocol, CrcAndFrameLayout)
{
    EXPECT_EQ(crc16("123456789"), 0x31C3); // CRC-16/XMODEM check value
    Frame status;
    status.address = 0x0102;
    status.cls = 0x80;
    status.sub = 0x0C;
    EXPECT_EQ(buildFrame(status), StatusRequest);

    Frame one = status;
    one.data = QByteArray(1, '\x01');
    const QByteArray built = buildFrame(one);
    // One data byte makes 13 + 1 + 2 = 16 bytes. The check also guards the indexes 14 and 15 used
    // next.
    ASSERT_EQ(built.size(), 16);
    EXPECT_EQ(uint8_t(built[13 + 1]) | (uint8_t(built[13 + 2]) << 8), crc16(one.data));
}

TEST(SimProtocol, ReaderSkipsDamagedFramesAndJoinsSplitOnes)
{
    QByteArray damaged = StatusRequest;
    // Byte 12 is the header sum, 0xBB in this request.
    damaged[12] = char(0x00);
    QByteArray badCrc = request(0x90, 1, 1, "abc");
    // XOR with a value other than zero changes the byte whatever it held. The last byte belongs to
    // the CRC, so the header sum still holds.
    badCrc[badCrc.size() - 1] = char(badCrc[badCrc.size() - 1] ^ 0x55);
    const QByteArray good = request(0x90, 1, 2, "xyz");

    FrameReader reader;
    // The two leading bytes are noise and yield no item of their own. The good frame is cut inside
    // its header, so the reader has to keep those seven bytes until the next feed.
    QList<FrameReader::Item> items = reader.feed("\x01\x02" + damaged + badCrc + good.left(7));
    items += reader.feed(good.mid(7));
    ASSERT_EQ(items.size(), 3);
    EXPECT_FALSE(items[0].ok);
    EXPECT_EQ(items[0].error, FrameReader::Error::BadSum);
    EXPECT_FALSE(items[1].ok);
    EXPECT_EQ(items[1].error, FrameReader::Error::BadCrc);
    ASSERT_TRUE(items[2].ok);
    EXPECT_EQ(items[2].frame.seq, 2);
    EXPECT_EQ(items[2].frame.data, QByteArray("xyz"));
}

// ---- on every transport ----

class RegSimTransport : public RegSimTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(RegSimTransport, StatusReplyCarriesTheMachineType)
{
    options.machineType = 6;
    options.statusValue = 0x01020304;
    start();
    auto l = link(GetParam());
    l->send(StatusRequest);
    const Reply r = l->receive();
    // The size is asserted first because the accessors below index into the header.
    ASSERT_GE(r.raw.size(), 13);
    EXPECT_EQ(r.raw.left(5), QByteArray::fromHex("AA02011171"));
    EXPECT_EQ(r.cls(), 0x80);
    EXPECT_EQ(r.sub(), 0x0C);
    EXPECT_EQ(r.seq(), 0);
    EXPECT_TRUE(r.sumOk());
    EXPECT_TRUE(r.crcOk());
    // This length covers the offsets read from the data below.
    ASSERT_GE(r.length(), 35);
    ASSERT_LE(r.raw.size(), 271); // what the network worker reads for a status reply
    const QByteArray d = r.data();
    EXPECT_EQ(d[1], 0);                                      // ready
    EXPECT_EQ(d.mid(7, 4), QByteArray::fromHex("04030201")); // status value, low first
    EXPECT_EQ(d[13], 8);                                     // model kind of machine type 6
}

TEST_P(RegSimTransport, FramesForAnotherRegisterAreIgnored)
{
    start();
    auto l = link(GetParam());
    Frame other;
    other.address = 0x0103;
    other.cls = 0x80;
    other.sub = 0x0C;
    l->send(buildFrame(other));
    EXPECT_TRUE(l->receive(NoReplyWaitMs).raw.isEmpty());
    // The same link gets an answer to a proper request, so the silence before was due to the
    // address and not to a dead connection.
    l->send(StatusRequest);
    EXPECT_EQ(l->receive().sub(), 0x0C);
}

TEST_P(RegSimTransport, DownloadIsAcknowledgedAndStoredOnce)
{
    start();
    auto l = link(GetParam());
    const QByteArray first = pattern(256, 1);
    const QByteArray second = pattern(88, 2);
    // The status request opens the task in which the packets below are counted.
    l->send(StatusRequest);
    l->receive();
    // The second send of packet 1 is a retry after a lost acknowledgement.
    const struct {
        uint8_t seq;
        QByteArray data;
    } packets[] = {{1, first}, {1, first}, {2, second}};
    for (const auto &p : packets) {
        // The counter in p7 starts at 0 while seq starts at 1. A retry repeats both, and it is
        // acknowledged just like a new packet.
        l->send(request(0x90, 1, p.seq, p.data, p.seq - 1, 0));
        const Reply r = l->receive();
        EXPECT_EQ(r.cls(), 0x80);
        EXPECT_EQ(r.sub(), 0x0E);
        EXPECT_EQ(r.seq(), p.seq);
        EXPECT_TRUE(r.sumOk());
    }
    // The file is named after class and sub in hexadecimal. It holds 256 + 88 = 344 bytes, so the
    // repeated packet was not stored a second time.
    EXPECT_EQ(stored("90-01.bin"), first + second);

    // A new task starts the command's file afresh.
    l->send(StatusRequest);
    l->receive();
    l->send(request(0x90, 1, 1, second));
    l->receive();
    EXPECT_EQ(stored("90-01.bin"), second);
}

TEST_P(RegSimTransport, UploadArrivesInBlocksFromTheFixture)
{
    // 600 bytes make blocks of 256, 256 and 88; the request after the last one gets an empty
    // block, which marks the end.
    const QByteArray table = pattern(600, 3);
    writeFixture("80-09.bin", table);
    start();
    auto l = link(GetParam());
    // seq, counter, expected block; the repeated seq 1 is a retry and gets the same block.
    const struct {
        uint8_t seq;
        uint8_t counter;
        QByteArray block;
    } steps[] = {{0, 0, table.left(256)},
                 {1, 1, table.mid(256, 256)},
                 {1, 1, table.mid(256, 256)},
                 {2, 2, table.mid(512)},
                 {3, 3, QByteArray()}};
    for (const auto &s : steps) {
        l->send(request(0x80, 9, s.seq, QByteArray::fromHex("FFFF"), s.counter, 0));
        const Reply r = l->receive();
        EXPECT_EQ(r.cls(), 0x80);
        EXPECT_EQ(r.sub(), 9);
        EXPECT_EQ(r.seq(), s.seq);
        EXPECT_TRUE(r.sumOk());
        EXPECT_TRUE(r.crcOk());
        EXPECT_EQ(r.data(), s.block) << "seq " << int(s.seq);
    }
}

// Each TEST_P above runs once per name, and link() turns the name into a connection.
INSTANTIATE_TEST_SUITE_P(Transports, RegSimTransport, ::testing::Values("udp", "tcp", "serial"));

// ---- commands with their own course ----

TEST_F(RegSimTest, PluEraseAnswersStillWorkingBeforeTheAcknowledgement)
{
    options.eraseWorkingReplies = 2;
    start();
    UdpLink l(sim.ports().udp);
    l.send(StatusRequest);
    l.receive();
    // 0x0F means still working and 0x0E is the acknowledgement. With two working replies set, the
    // third request is the one acknowledged.
    const uint8_t expected[] = {0x0F, 0x0F, 0x0E};
    for (uint8_t seq = 0; seq < 3; ++seq) {
        // Every request has a new seq, so none of them counts as a retry.
        l.send(request(0x90, 4, seq, {}, 0, seq));
        const Reply r = l.receive();
        EXPECT_EQ(r.sub(), expected[seq]) << "request " << int(seq);
        EXPECT_EQ(r.seq(), seq);
    }
}

TEST_F(RegSimTest, DeletedPluNumbersAreListedOnce)
{
    start();
    UdpLink l(sim.ports().udp);
    l.send(StatusRequest);
    l.receive();
    // The PLU number is two bytes, low byte first: 05 00 is 5, and 02 01 is 0x0102 = 258.
    const QByteArray entries[] = {QByteArray::fromHex("0500"), QByteArray::fromHex("0500"),
                                  QByteArray::fromHex("0201")};
    const uint8_t seqs[] = {1, 1, 2}; // the second is a retry
    for (int i = 0; i < 3; ++i) {
        // The number travels in the two parameter bytes, and the data part stays empty.
        l.send(request(0x90, 48, seqs[i], {}, uint8_t(entries[i][0]), uint8_t(entries[i][1])));
        EXPECT_EQ(l.receive().sub(), 0x0E);
    }
    EXPECT_EQ(stored("deleted-plu.txt"), QByteArray("5\n258\n"));
    // Sub 48 is 0x30 in the file name. The raw record has four bytes for three requests, as the
    // retry adds nothing.
    EXPECT_EQ(stored("90-30.bin"), QByteArray::fromHex("05000201"));
}

// The PLU tables are kept slot by slot and read back as the register
// answers: PLU packets by packet counter, real-data records by record index,
// extra barcodes by block counter; deletions blank their slot.
TEST_F(RegSimTest, PluSlotsAreKeptAndReadBackByTheirCounters)
{
    struct Case {
        int machineType;
        int record;    // PluRecord size
        int perPacket; // PLU records per packet
        // The index takes four bytes, so 80 becomes 84 and 90 becomes 94.
        int entry;     // real-data entry: index + record
    };
    for (const Case c : {Case{0, 80, 3, 84}, Case{2, 90, 2, 94}}) {
        SCOPED_TRACE(c.machineType);
        // The simulator is stopped before its machine type changes, because start() is what hands
        // the options over.
        sim.stop();
        options.machineType = c.machineType;
        start();
        UdpLink l(sim.ports().udp);
        uint8_t seq = 0;
        const auto ask = [&](uint8_t cls, uint8_t sub, const QByteArray &data, int counter) {
            // The counter is split low byte first: 5000 is 0x1388 and goes out as 0x88 and 0x13. A
            // fresh seq each time keeps a request from being taken for a retry.
            l.send(request(cls, sub, ++seq, data, uint8_t(counter & 0xFF), uint8_t(counter >> 8)));
            return l.receive();
        };
        ask(0x80, 0x0C, {}, 0);
        // "Delete And Update" from PLU 5: the first packet goes to slot 4.
        const QByteArray first = pattern(c.perPacket * c.record, 1);
        const QByteArray second = pattern(c.perPacket * c.record, 2);
        EXPECT_EQ(ask(0x90, 8, first, 4).sub(), 0x0E);
        // For this download the counter is a slot and not a packet number, so it moves on by the
        // records in a packet: from 4 to 7 with three, to 6 with two.
        EXPECT_EQ(ask(0x90, 8, second, 4 + c.perPacket).sub(), 0x0E);
        // The delete names the PLU number, which is one above its slot.
        EXPECT_EQ(ask(0x90, 48, {}, 6).sub(), 0x0E); // delete PLU 6: slot 5
        const QByteArray barcodes = pattern(512, 3);
        EXPECT_EQ(ask(0x90, 10, barcodes.left(256), 0).sub(), 0x0E);
        EXPECT_EQ(ask(0x90, 10, barcodes.mid(256), 1).sub(), 0x0E);

        // This is the table as it should look: four slots never written, filled with 0xFF, then
        // both packets. Slot 5 is blanked afterwards, just as the delete does it.
        QByteArray expected = QByteArray(4 * c.record, char(0xFF)) + first + second;
        expected.replace(5 * c.record, c.record, QByteArray(c.record, char(0xFF)));
        expected += QByteArray(4 * c.record, char(0xFF));
        // Packet 2 (machine type 0: expected 6..8; type 2: expected 4 and 5).
        const Reply packet = ask(0x80, 5, QByteArray("\xFF\xFF", 2), 2);
        EXPECT_EQ(packet.sub(), 5);
        // In this upload the counter counts packets. Packet 2 begins at slot 2 * 3 = 6 for machine
        // type 0 and at 2 * 2 = 4 for type 2, where the deleted slot 5 is part of the answer.
        EXPECT_EQ(packet.data(), expected.mid(2 * c.perPacket * c.record, c.perPacket * c.record));
        // Real-data records from index 4: the index, then the record.
        const Reply real = ask(0x80, 6, QByteArray("\xFF\xFF", 2), 4);
        // Here the counter is the record index itself. The reply holds 3 * 84 = 252 bytes, or 2 *
        // 94 = 188 for machine type 2.
        ASSERT_EQ(real.data().size(), (c.machineType == 2 ? 2 : 3) * c.entry);
        for (int i = 0; i < real.data().size() / c.entry; ++i) {
            const QByteArray e = real.data().mid(i * c.entry, c.entry);
            // The index comes as four bytes, low byte first, and rises by one with each record.
            EXPECT_EQ(e.left(4), QByteArray(1, char(4 + i)) + QByteArray(3, '\0')) << "record " << 4 + i;
            EXPECT_EQ(e.mid(4), expected.mid((4 + i) * c.record, c.entry - 4)) << "record " << 4 + i;
        }
        EXPECT_EQ(ask(0x80, 10, QByteArray("\xFF\xFF", 2), 1).data(), barcodes.mid(256));
        // Only blocks 0 and 1 were sent. Block 2 is still within the table, so it comes back full
        // of 0xFF and not empty.
        EXPECT_EQ(ask(0x80, 10, QByteArray("\xFF\xFF", 2), 2).data(), QByteArray(256, char(0xFF)));
        // Past the table: an empty block ends the read.
        EXPECT_TRUE(ask(0x80, 5, QByteArray("\xFF\xFF", 2), 5000).data().isEmpty());
        EXPECT_TRUE(ask(0x80, 10, QByteArray("\xFF\xFF", 2), 400).data().isEmpty());
        // A PLU erase empties the table.
        EXPECT_EQ(ask(0x90, 4, {}, 0).sub(), 0x0E);
        // An erased table still answers with a packet of full length, now blank.
        EXPECT_EQ(ask(0x80, 5, QByteArray("\xFF\xFF", 2), 2).data(), QByteArray(c.perPacket * c.record, char(0xFF)));
    }
}

// Departments, groups and hot keys: the upload reads back what the last
// download task sent (a retried packet once); a fixture still wins.
TEST_F(RegSimTest, DepartmentGroupAndHotkeyTablesAreReadBack)
{
    writeFixture("80-09.bin", pattern(20, 9));
    start();
    UdpLink l(sim.ports().udp);
    uint8_t seq = 0;
    const auto ask = [&](uint8_t cls, uint8_t sub, const QByteArray &data, int counter, bool retry = false) {
        // A retry goes out under the seq of the request before it.
        if (!retry)
            ++seq;
        l.send(request(cls, sub, seq, data, uint8_t(counter & 0xFF), uint8_t(counter >> 8)));
        return l.receive();
    };
    // A table may be sent and read under different subs: what goes down as 90-01 comes back as
    // 80-04. Only the last row has a fixture.
    const struct {
        uint8_t down;
        uint8_t up;
        int size;
        bool fixture;
    } tables[] = {{0x01, 0x04, 3168, false}, {0x0D, 0x0B, 256, false}, {0x09, 0x09, 1792, true}};
    for (const auto &t : tables) {
        SCOPED_TRACE(int(t.down));
        ask(0x80, 0x0C, {}, 0);
        const QByteArray table = pattern(t.size, t.down);
        // 3168 bytes make twelve packets of 256 and one of 96. A 256-byte table is a single
        // packet, so the retry below applies only to the longer ones.
        for (int at = 0, n = 0; at < t.size; at += 256, ++n) {
            EXPECT_EQ(ask(0x90, t.down, table.mid(at, 256), n).sub(), 0x0E);
            if (n == 1)
                EXPECT_EQ(ask(0x90, t.down, table.mid(at, 256), n, true).sub(), 0x0E);
        }
        // A new task begins before the upload, so this also shows that the table outlives the task
        // that sent it.
        ask(0x80, 0x0C, {}, 0);
        QByteArray read;
        for (int n = 0;; ++n) {
            const Reply r = ask(0x80, t.up, QByteArray("\xFF\xFF", 2), n);
            ASSERT_EQ(r.sub(), t.up);
            // The empty block ends the read. The limit on n stops the loop if none comes; the
            // longest table needs 13 blocks.
            if (r.data().isEmpty() || n > 20)
                break;
            read += r.data();
        }
        // With a fixture present its 20 bytes are returned, not the 1792 bytes just downloaded.
        EXPECT_EQ(read, t.fixture ? pattern(20, 9) : table);
    }
}

TEST_F(RegSimTest, ReportParametersAreRecordedAndMissingFixturesRefused)
{
    QByteArray report = pattern(256, 4);
    report[255] = char(0xA5);
    writeFixture("80-1A.bin", report);
    start();
    UdpLink l(sim.ports().udp);
    const QByteArray params = QByteArray::fromHex("2401150000312401");
    l.send(request(0x80, 26, 1, params));
    const Reply r = l.receive();
    EXPECT_EQ(r.data(), report);
    // The request data is kept byte for byte next to the log line. Sub 26 is 0x1A in both names.
    EXPECT_EQ(stored("80-1A.req"), params);
    EXPECT_TRUE(stored("requests.log").contains("80-1A seq=01 p=0000 len=8 data=24 01 15 00 00 31 24 01"));

    l.send(request(0x80, 27, 1, params)); // no fixture for this one
    EXPECT_EQ(l.receive().sub(), 0x0D);
}

TEST_F(RegSimTest, SdCardIsListedAndCopiedFromTheFixtureCard)
{
    const QByteArray content = pattern(600, 5);
    // The folder "sdcard" among the fixtures is the root of the card; requests name paths below it
    // with backslashes.
    writeFixture("sdcard/LOGS/day.txt", content);
    start();
    UdpLink l(sim.ports().udp);
    uint8_t seq = 1;
    // The counter runs on from one path to the next, yet each new path begins with its first entry
    // or block.
    auto ask = [&](uint8_t cls, const QByteArray &path, uint8_t counter) {
        l.send(request(cls, 0, seq++, path, counter, 0));
        return l.receive().data();
    };
    // Each listing request returns one entry, a folder marked by " D", and an empty reply ends the
    // list.
    EXPECT_EQ(ask(0x85, {}, 0), QByteArray("LOGS D"));
    EXPECT_EQ(ask(0x85, {}, 1), QByteArray());
    EXPECT_EQ(ask(0x85, "\\LOGS", 2), QByteArray("day.txt"));
    EXPECT_EQ(ask(0x85, "\\LOGS", 3), QByteArray());
    // File copies use blocks of 512 bytes, so 600 bytes arrive as 512 and 88, followed by an empty
    // block.
    EXPECT_EQ(ask(0x86, "\\LOGS\\day.txt", 4), content.left(512));
    EXPECT_EQ(ask(0x86, "\\LOGS\\day.txt", 5), content.mid(512));
    EXPECT_EQ(ask(0x86, "\\LOGS\\day.txt", 6), QByteArray());
    // A path that climbs out of the card folder is refused with 0x0D.
    l.send(request(0x86, 0, seq++, "\\..\\secret", 7, 0));
    EXPECT_EQ(l.receive().sub(), 0x0D);
}

// ---- faults ----

TEST_F(RegSimTest, EachFaultKindShowsOnTheWire)
{
    enum class Expect { Nothing, Busy, Refused, SeqPlusOne, BadCrc, BadSum, TwoReplies, Late };
    // A text reads kind, command, occurrence and, for some kinds, a value. The command may be a
    // short name, a class and sub code or a ct name; the rows use all three for the same status
    // request. Plain corrupt damages the data part, so only the CRC fails; with the value 5 it
    // hits the header, so the sum fails.
    const struct {
        const char *text;
        Expect expect;
    } cases[] = {
        {"drop:status:1", Expect::Nothing},
        {"busy:status:1", Expect::Busy},
        {"refuse:status:1", Expect::Refused},
        {"wrongseq:status:1", Expect::SeqPlusOne},
        {"corrupt:status:1", Expect::BadCrc},
        {"corrupt:80-0C:1:5", Expect::BadSum},
        {"twice:ctUpEcrStatus:1", Expect::TwoReplies},
        {"delay:any:1:300", Expect::Late},
    };
    start();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<Fault> fault = Fault::parse(c.text);
        ASSERT_TRUE(fault);
        // Faults are changed while the simulator runs. Clearing first keeps one row from affecting
        // the next.
        sim.clearFaults();
        sim.addFault(*fault);
        // A new socket for each row means that a reply left over from the row before cannot be
        // read here.
        UdpLink l(sim.ports().udp);
        QElapsedTimer clock;
        clock.start();
        l.send(StatusRequest);
        const Reply r = l.receive(c.expect == Expect::Nothing ? NoReplyWaitMs : ReplyWaitMs);
        switch (c.expect) {
        case Expect::Nothing:
            EXPECT_TRUE(r.raw.isEmpty());
            break;
        case Expect::Busy:
        case Expect::Refused:
            EXPECT_EQ(r.cls(), 0x80);
            EXPECT_EQ(r.sub(), c.expect == Expect::Busy ? 0x02 : 0x0D);
            EXPECT_EQ(r.seq(), 0);
            EXPECT_TRUE(r.sumOk());
            break;
        case Expect::SeqPlusOne:
            EXPECT_EQ(r.sub(), 0x0C);
            // The request had seq 0, so a wrong number shows as 1. Both checks still pass, as the
            // frame itself is intact.
            EXPECT_EQ(r.seq(), 1);
            EXPECT_TRUE(r.sumOk());
            EXPECT_TRUE(r.crcOk());
            break;
        case Expect::BadCrc:
            EXPECT_TRUE(r.sumOk());
            EXPECT_FALSE(r.crcOk());
            break;
        case Expect::BadSum:
            EXPECT_FALSE(r.sumOk());
            break;
        case Expect::TwoReplies:
            EXPECT_EQ(r.sub(), 0x0C);
            // No second request was sent, so this receive can only return the duplicate.
            EXPECT_EQ(l.receive().raw, r.raw);
            break;
        case Expect::Late:
            EXPECT_EQ(r.sub(), 0x0C);
            EXPECT_GE(clock.elapsed(), 250); // an undelayed reply takes a few ms
            break;
        }
        // The fault hit the first reply only.
        l.send(StatusRequest);
        // Each fault names occurrence 1, so a second identical request must be answered normally.
        const Reply next = l.receive();
        EXPECT_EQ(next.sub(), 0x0C);
        EXPECT_TRUE(next.sumOk() && next.crcOk());
    }
}

TEST_F(RegSimTest, LostAcknowledgementIsRecoveredByTheRetry)
{
    // Only acknowledgements are counted, not the status reply, so the second one belongs to packet
    // 2.
    options.faults = {*Fault::parse("drop:ack:2")};
    start();
    TcpLink l(sim.ports().tcp);
    l.send(StatusRequest);
    l.receive();
    const QByteArray packets[] = {pattern(256, 6), pattern(256, 7), pattern(10, 8)};
    l.send(request(0x90, 0, 1, packets[0]));
    EXPECT_EQ(l.receive().seq(), 1);
    l.send(request(0x90, 0, 2, packets[1]));
    EXPECT_TRUE(l.receive(NoReplyWaitMs).raw.isEmpty());
    // The retry repeats seq 2 with the same data, and its acknowledgement is the third, which the
    // fault leaves alone.
    l.send(request(0x90, 0, 2, packets[1]));
    EXPECT_EQ(l.receive().seq(), 2);
    l.send(request(0x90, 0, 3, packets[2]));
    EXPECT_EQ(l.receive().seq(), 3);
    // Packet 2 went out twice but is in the file once: 256 + 256 + 10 bytes.
    EXPECT_EQ(stored("90-00.bin"), packets[0] + packets[1] + packets[2]);
}

TEST_F(RegSimTest, BusyOrRefusedPacketIsNotStored)
{
    // The refusal is set for the third request because the one answered busy counts as well.
    options.faults = {*Fault::parse("busy:ctDnDep:2"), *Fault::parse("refuse:90-01:3:258")};
    start();
    UdpLink l(sim.ports().udp);
    l.send(request(0x90, 1, 1, "one"));
    EXPECT_EQ(l.receive().sub(), 0x0E);
    l.send(request(0x90, 1, 2, "two"));
    EXPECT_EQ(l.receive().sub(), 0x02);
    l.send(request(0x90, 1, 2, "two"));
    const Reply refused = l.receive();
    EXPECT_EQ(refused.sub(), 0x0D);
    // The error number is sent high byte first, unlike the length field: 258 is 0x0102 and arrives
    // as 01 02.
    EXPECT_EQ(refused.data(), QByteArray::fromHex("00450102")); // "E" and error 258
    // Neither answer stores the packet, so the sender has to repeat it.
    EXPECT_EQ(stored("90-01.bin"), QByteArray("one"));
}

// ---- command line ----

TEST(RegSimOptions, FaultGrammar)
{
    // Occurrences count from 1, so 0 is rejected, and "*" stands for every one. busy takes no
    // value, and delay takes none below zero. A command may also be given as a number, as in
    // "wrongseq:193:1".
    const struct {
        const char *text;
        bool valid;
    } cases[] = {
        {"drop:ack:3", true},         {"delay:status:1:250", true}, {"twice:ctDnUPLU:*", true},
        {"corrupt:90-08:2:14", true}, {"refuse:block:1:513", true}, {"wrongseq:193:1", true},
        {"drop:ack", false},          {"explode:ack:1", false},     {"drop:nothing:1", false},
        {"drop:ack:0", false},        {"busy:ack:1:5", false},      {"delay:ack:1:-4", false},
    };
    for (const auto &c : cases) {
        QString error;
        EXPECT_EQ(Fault::parse(c.text, &error).has_value(), c.valid) << c.text;
        // The error text is filled exactly when parsing fails.
        EXPECT_EQ(error.isEmpty(), c.valid) << c.text;
    }
    // The "*" is held as occurrence 0, a value that cannot be typed as a number.
    EXPECT_EQ(Fault::parse("twice:ctDnUPLU:*")->nth, 0);
    EXPECT_EQ(Fault::parse("delay:status:1:250")->toString(), QStringLiteral("delay:status:1:250"));
}

// On the serial line the register hears only frames at its own speed, and a
// link request moves it to the speed asked for (115200 / parameter byte).
TEST_F(RegSimTest, SerialAnswersAtItsOwnSpeedOnly)
{
    // A negative port turns the transport off, so only the serial line runs here.
    options.udpPort = -1;
    options.tcpPort = -1;
    options.serialBaud = 57600;
    start();
    const QString path = sim.ports().serial;
    auto l = link("serial");
    struct Step {
        speed_t speed;
        QByteArray frame;
        bool answered;
    };
    // The rows depend on each other. The link request is sent and answered at 57600 and asks for
    // 115200 / 1 = 115200; after it the old speed gets no answer and the new one does.
    const Step steps[] = {
        {B9600, StatusRequest, false},
        {B57600, StatusRequest, true},
        {B57600, request(0x80, 0x00, 0, {}, 1, 0), true}, // link at 115200
        {B57600, StatusRequest, false},
        {B115200, StatusRequest, true},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(int(s.speed));
        // A pseudo-terminal passes bytes at any setting, so the speed is a value to be compared
        // and must be set before the frame is sent.
        SetLineSpeed(path, s.speed);
        l->send(s.frame);
        const Reply r = l->receive(s.answered ? ReplyWaitMs : NoReplyWaitMs);
        EXPECT_EQ(!r.raw.isEmpty(), s.answered);
        if (s.answered) {
            EXPECT_TRUE(r.sumOk());
            EXPECT_TRUE(r.crcOk());
        }
    }
}

TEST(RegSimOptions, CommandLine)
{
    QString error;
    // The first argument is the program name, as in argv. The ports show two special forms: "0"
    // for any free port and "off", which gives a negative number.
    const std::optional<Options> o = parseArguments(
        {"regsim", "--udp-port", "0", "--tcp-port", "off", "--register-id", "0x0102", "--machine-type", "3",
         "--status-byte", "19=1", "--block-size", "ctUpPluData=240", "--fault", "drop:ack:3", "--folder", "/tmp/x",
         "--serial-baud", "57600", "--serial-noise"},
        &error);
    ASSERT_TRUE(o) << error.toStdString();
    EXPECT_EQ(o->udpPort, 0);
    EXPECT_LT(o->tcpPort, 0);
    EXPECT_EQ(o->registerId, 0x0102u);
    EXPECT_EQ(o->machineType, 3);
    EXPECT_EQ(o->statusBytes.value(19), 1);
    // The command name is turned into its class and sub key, so sizes are looked up by "80-05" and
    // not by the name given.
    EXPECT_EQ(o->blockSizes.value("80-05"), 240);
    ASSERT_EQ(o->faults.size(), 1);
    EXPECT_EQ(o->faults[0].nth, 3);
    EXPECT_EQ(o->serialBaud, 57600);
    EXPECT_TRUE(o->serialNoise);

    // Each line has a single error: a value that is no number, a speed that is not accepted, a
    // status byte out of range, an unknown command, an incomplete fault and a stray word.
    const QStringList bad[] = {{"regsim", "--machine-type", "x"},
                               {"regsim", "--serial-baud", "1000"},
                               {"regsim", "--status-byte", "64=1"},
                               {"regsim", "--block-size", "nosuch=5"},
                               {"regsim", "--fault", "drop"},
                               {"regsim", "stray"}};
    for (const QStringList &args : bad)
        EXPECT_FALSE(parseArguments(args, &error)) << args.join(' ').toStdString();
}

TEST(RegSimOptions, DefaultsAreTheRegisterPorts)
{
    QString error;
    const std::optional<Options> o = parseArguments({"regsim"}, &error);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->udpPort, 5002);
    EXPECT_EQ(o->tcpPort, 5002);
    EXPECT_EQ(commandKey("ctDnUPLU"), QStringLiteral("90-08"));
    // 193 is a command number and not the two code bytes put together; it leads to 90-30, the
    // command that deletes a PLU in the tests above.
    EXPECT_EQ(commandKey("193"), QStringLiteral("90-30"));
}

} // namespace
