/*
 * Checks the bus frame codec and the link built on it: commands, requests, handshake, wake-up,
 * cancelling, tracing and modem dialling. Most link tests run on a fake line that notes the time,
 * speed and bytes of each write and delivers a scripted answer before the write returns. A fake
 * clock jumps straight to the deadline when no answer came, so long time-outs cost no real time
 * and the gaps between writes are exact. A test sets the answer in the shared record, opens the
 * link, calls it and then examines the recorded writes; a replaced record takes effect only with
 * the next open(). The last test runs the real link against the register simulator on a
 * pseudo-terminal.
 */
#include "comm/serial/QelmIBusComm.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

using namespace ibus;

namespace {

// With 256 equal data bytes the sum is easy to work out by hand: the command, the two parameter
// bytes and 256 times the value.
RawPacket Filled(quint8 command, quint16 param, quint8 value)
{
    std::array<quint8, DataSize> data;
    data.fill(value);
    return MakePacket(command, param, data.data());
}

// The data runs 3, 10, 17 and so on, wrapping from 255 at index 36 to 6 at index 37. As 7 is odd,
// each byte value occurs exactly once. Both the header and the data thus mix bytes with and
// without bit 7.
RawPacket Counting()
{
    std::array<quint8, DataSize> data;
    for (int i = 0; i < DataSize; ++i)
        data[size_t(i)] = quint8(i * 7 + 3);
    return MakePacket(0x9C, 0xA55A, data.data());
}

} // namespace

TEST(IBusCodec, FramesAndRoundTrips)
{
    struct Case {
        const char *name;
        RawPacket raw;
        quint16 sum;
        // Left empty when the row has no expected coding; the comparison is then skipped and the
        // row tests the round trip.
        QByteArray sumBytes; // line bytes 297..299
    };
    RawPacket ff;
    ff.fill(0xFF);
    const auto shake = HandshakeData(1234, true, QDateTime(QDate(2026, 3, 9), QTime(17, 45, 8)),
                                     TIBusBaudRate::tbr115200);
    // The sum is kept to 16 bits: 259 bytes of 0xFF make 66045, which leaves 0x01FD. On the line
    // its low and high byte go out with bit 7 set, and a third byte carries the two real bits 7.
    // For 0x802F that is AF, 80 and 82: bit 1 of the last byte stands for the high byte's bit 7.
    const QList<Case> cases = {
        {"all 0xFF", ff, 0x01FD, QByteArray::fromHex("FD8181")},
        {"all zero", RawPacket{}, 0x0000, QByteArray::fromHex("808080")},
        // 14 + 1 + 0x34 + 0x12 + 0x26 + 0x03 + 0x09 + 0x17 + 0x45 + 0x08 + 4 = 0xEF
        {"handshake 1234", MakePacket(14, 1, shake.data()), 0x00EF, QByteArray::fromHex("EF8081")},
        {"command 15 of 0x80s", Filled(15, 32, 0x80), quint16(15 + 32 + 256 * 0x80), QByteArray::fromHex("AF8082")},
        {"counting", Counting(), PacketSum(Counting()), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PacketSum(c.raw), c.sum);
        const QByteArray frame = EncodeFrame(c.raw);
        ASSERT_EQ(frame.size(), FrameSize);
        EXPECT_EQ(quint8(frame[0]), 0x03);
        EXPECT_EQ(quint8(frame[300]), 0x04);
        // Inside the frame every byte has bit 7 set, so the start byte 0x03, the end byte 0x04 and
        // the NAK byte cannot turn up in the middle. A reader can rely on that to find where a
        // frame starts.
        for (int i = 1; i < 300; ++i) {
            ASSERT_TRUE(quint8(frame[i]) & 0x80) << i;
            ASSERT_NE(quint8(frame[i]), Nak) << i;
        }
        if (!c.sumBytes.isEmpty()) {
            EXPECT_EQ(frame.mid(297, 3).toHex(), c.sumBytes.toHex());
        }
        RawPacket back{};
        ASSERT_TRUE(DecodeFrame(frame, &back));
        EXPECT_EQ(back, c.raw);

        // A flipped sum bit, a flipped data bit and a lost bit 7 are refused.
        QByteArray bad = frame;
        // The decoder gets no output packet here, since only its verdict matters. Each damage
        // starts from a new copy of the good frame, so one error at a time is tested.
        bad[297] = char(quint8(bad[297]) ^ 0x01);
        EXPECT_FALSE(DecodeFrame(bad, nullptr));
        bad = frame;
        // Bit 1 of this byte holds bit 15 of the sum, so the gathered high bits are checked too.
        bad[299] = char(quint8(bad[299]) ^ 0x02);
        EXPECT_FALSE(DecodeFrame(bad, nullptr));
        bad = frame;
        bad[100] = char(quint8(bad[100]) ^ 0x01);
        EXPECT_FALSE(DecodeFrame(bad, nullptr));
        bad = frame;
        bad[8] = char(quint8(bad[8]) & 0x7F);
        EXPECT_FALSE(DecodeFrame(bad, nullptr));
        // One byte short: a whole frame has 301.
        EXPECT_FALSE(DecodeFrame(frame.left(300), nullptr));
    }
    // Every line byte of the all-0xFF packet is 0xFF: data and group bytes.
    EXPECT_EQ(EncodeFrame(ff).mid(1, 296), QByteArray(296, char(0xFF)));
    // The register address goes as BCD, the lowest digit pair first.
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(shake.data()), 12).toHex(), "341200002603091745080400");
    // The flag byte is inverted: passing true gives 0, as in the handshake above, and passing
    // false gives 1. The speed code stands just before it.
    EXPECT_EQ(HandshakeData(1234, false, QDateTime(QDate(2026, 1, 1), QTime(0, 0)), TIBusBaudRate::tbr9600)[11], 1);
}

TEST(IBusCodec, HunterTakesOnlyTheFrameOfTheRequest)
{
    const QByteArray wanted = EncodeFrame(Filled(14, 16, 0x41));
    const QByteArray other = EncodeFrame(Filled(14, 17, 0x41));
    FrameHunter hunter;
    // The hunter is given the command and parameter as they look on the line, with bit 7 set, so
    // they are taken from the encoded frame and not from the raw packet.
    hunter.expect(QByteArrayView(wanted).sliced(1, 3));
    // Noise, a frame for another request, a frame cut short by a new start,
    // then the fitting frame.
    const QByteArray stream = QByteArray::fromHex("66660255") + other + wanted.left(120) + wanted;
    QList<QByteArray> found;
    for (char b : stream)
        if (hunter.feed(quint8(b)))
            found << hunter.frame();
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0], wanted);
}

namespace {

// What the fake line saw; it outlives the line, which the link frees.
struct LineRecord {
    struct Write {
        qint64 at;
        int baud;
        QByteArray bytes;
    };
    // Guards the writes and the DTR list, which a second thread may look at during a send. The
    // answer function is read without it, so tests set it between calls to the link.
    std::mutex mx;
    std::vector<Write> writes;
    QList<bool> dtr;
    std::condition_variable cv;
    // Bytes the register answers to the n-th write (0-based), at once.
    std::function<QByteArray(int n, const QByteArray &bytes)> answer;

    size_t count()
    {
        std::lock_guard lock(mx);
        return writes.size();
    }
    // Returns a copy, so a test can go through it without holding the lock.
    std::vector<Write> all()
    {
        std::lock_guard lock(mx);
        return writes;
    }
    // Gives up after 10 seconds and returns false, so a link that never writes fails a test and
    // does not hang it.
    bool waitFor(size_t n)
    {
        std::unique_lock lock(mx);
        return cv.wait_for(lock, std::chrono::seconds(10), [&] { return writes.size() >= n; });
    }
};

// A line without hardware. Opening fails for names that contain "missing"; otherwise each write is
// stamped with the clock's time and the speed set last, which lets tests check at what speed a
// frame went out.
class ScriptLine : public ISerialLine {
public:
    ScriptLine(QString name, std::shared_ptr<LineRecord> rec, const IBusClock *clock)
        : m_name(std::move(name)), m_rec(std::move(rec)), m_clock(clock)
    {
    }
    QString name() const override { return m_name; }
    bool open(QString *error) override
    {
        if (m_name.contains(QLatin1String("missing"))) {
            if (error)
                *error = QStringLiteral("No such file or directory");
            return false;
        }
        m_open = true;
        return true;
    }
    void close() override { m_open = false; }
    bool isOpen() const override { return m_open; }
    bool setBaudRate(int baud, QString *) override
    {
        m_baud = baud;
        return true;
    }
    bool setDtr(bool on) override
    {
        std::lock_guard lock(m_rec->mx);
        m_rec->dtr << on;
        return true;
    }
    bool setRts(bool) override { return true; }
    bool pinout(int *) override { return false; }
    // The write is numbered before it is added, so the first one is 0. The lock is released before
    // the answer function runs, because that function may call back into the link or the record.
    // The reply reaches onReceived on the writer's own thread, before this call returns; an empty
    // answer means silence.
    bool write(QByteArrayView bytes, QString *) override
    {
        int n;
        {
            std::lock_guard lock(m_rec->mx);
            n = int(m_rec->writes.size());
            m_rec->writes.push_back({m_clock->nowMs(), m_baud, bytes.toByteArray()});
        }
        m_rec->cv.notify_all();
        if (m_rec->answer && onReceived) {
            const QByteArray reply = m_rec->answer(n, bytes.toByteArray());
            if (!reply.isEmpty())
                onReceived(reply);
        }
        return true;
    }

private:
    QString m_name;
    std::shared_ptr<LineRecord> m_rec;
    const IBusClock *m_clock;
    bool m_open = false;
    int m_baud = 0;
};

// Time stands still while a reply may still come and jumps to the deadline
// when none can: the fake line answers inside the write.
class JumpClock : public IBusClock {
public:
    qint64 nowMs() const override { return t.load(); }
    // The condition is tried first, since the reply may have arrived during the write. If it did
    // not, time moves forward to the deadline, never back, and the condition decides the result.
    // The lock is not given up, so another thread gets no chance to act; a test that needs one
    // must use the steady clock.
    bool waitUntil(std::unique_lock<std::mutex> &, std::condition_variable &, qint64 deadline,
                   const std::function<bool()> &pred) override
    {
        if (pred())
            return true;
        if (t.load() < deadline)
            t = deadline;
        return pred();
    }
    std::atomic<qint64> t{1000};
};

struct BusLinkOverFake : ::testing::Test {
    std::shared_ptr<LineRecord> rec = std::make_shared<LineRecord>();
    JumpClock clock;
    IBusClock *useClock = &clock;
    // Declared last and therefore destroyed first, while the clock it points to still exists.
    std::unique_ptr<TQelmIBusComm> link;

    // Builds a new link on the current record and activates it at 57600 baud. Without an argument
    // it uses the jumping clock.
    void open(IBusClock *c = nullptr)
    {
        useClock = c ? c : &clock;
        // The factory keeps its own shared copy, so lines it makes go on writing to this record
        // even if the test later puts another one in rec.
        auto r = rec;
        IBusClock *ck = useClock;
        link = std::make_unique<TQelmIBusComm>(
            [r, ck](const QString &name) { return std::make_unique<ScriptLine>(name, r, ck); }, useClock);
        link->CommName = QStringLiteral("/dev/fakeS0");
        link->setBaudRate(TIBusBaudRate::tbr57600);
        // A fixed time makes the date and time bytes of the handshake predictable.
        link->Now = [] { return QDateTime(QDate(2026, 3, 9), QTime(17, 45, 8)); };
        QString error;
        ASSERT_TRUE(link->SetActive(1, &error)) << qPrintable(error);
    }
};

// A reply frame to a request: the same command and parameter, 256 data bytes.
QByteArray ReplyTo(const QByteArray &request, quint8 fill, bool goodSum = true, int otherParam = 0)
{
    RawPacket req{};
    EXPECT_TRUE(DecodeFrame(request.left(FrameSize), &req));
    std::array<quint8, DataSize> data;
    data.fill(fill);
    data[255] = 0x5A;
    QByteArray frame = EncodeFrame(MakePacket(req[0], quint16((req[1] | (req[2] << 8)) + otherParam), data.data()));
    if (!goodSum)
        frame[297] = char(quint8(frame[297]) ^ 0x01);
    return frame;
}

} // namespace

TEST_F(BusLinkOverFake, CommandIsSentRetryCountPlusOneTimesRetryIntervalApart)
{
    open();
    link->RetryInterval = 3000;
    // The first send is not a retry: 6 retries make the 7 writes expected below.
    EXPECT_EQ(link->RetryCount(), 6);
    link->Data.fill(0x11);
    EXPECT_FALSE(link->SendCommand(15, 32));
    const auto w = rec->all();
    ASSERT_EQ(w.size(), 7u);
    RawPacket raw{};
    for (size_t i = 0; i < w.size(); ++i) {
        EXPECT_EQ(w[i].bytes.size(), FrameSize) << "a command has no trailer byte";
        EXPECT_EQ(w[i].baud, 57600);
        if (i > 0) {
            // The jumping clock makes this exact: nothing but the wait between sends moves the
            // time.
            EXPECT_EQ(w[i].at - w[i - 1].at, 3000);
        }
    }
    ASSERT_TRUE(DecodeFrame(w[0].bytes, &raw));
    EXPECT_EQ(raw[0], 15);
    EXPECT_EQ(raw[1], 32);
    EXPECT_EQ(raw[3], 0x11);
    // A failed send is no cancel: the next operation runs.
    EXPECT_FALSE(link->isCancelled());
}

TEST_F(BusLinkOverFake, AcknowledgementBytes)
{
    // A byte that is neither ACK nor NAK is passed over. When a NAK and an ACK arrive together,
    // the first one decides, so 55 02 leads to a second send. With a NAK each time the link stops
    // after 1 + 6 sends.
    struct Case {
        const char *name;
        QList<QByteArray> answers; // per send; past the list: nothing
        bool ok;
        size_t sends;
    };
    const QList<Case> cases = {
        {"ACK", {QByteArray("\x02", 1)}, true, 1},
        {"0xE4 counts as ACK", {QByteArray("\xE4", 1)}, true, 1},
        {"noise before ACK", {QByteArray("\x66\x01\x02", 3)}, true, 1},
        {"NAK then ACK", {QByteArray("\x55", 1), QByteArray("\x02", 1)}, true, 2},
        {"first reply wins", {QByteArray("\x55\x02", 2), QByteArray("\x02", 1)}, true, 2},
        {"NAK always", QList<QByteArray>(7, QByteArray("\x55", 1)), false, 7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new record for each row, set before open(), restarts the count of writes at 0.
        rec = std::make_shared<LineRecord>();
        const QList<QByteArray> answers = c.answers;
        rec->answer = [answers](int n, const QByteArray &) { return answers.value(n); };
        open();
        // The value travels as command 15 with the first argument as parameter and the number in
        // the data, lowest byte first: 0x1234 becomes 34 12 00.
        EXPECT_EQ(link->SendValue(1, 0x1234), c.ok);
        const auto w = rec->all();
        EXPECT_EQ(w.size(), c.sends);
        RawPacket raw{};
        ASSERT_TRUE(DecodeFrame(w.at(0).bytes, &raw));
        EXPECT_EQ(raw[0], 15);
        EXPECT_EQ(raw[1], 1);
        EXPECT_EQ(raw[3], 0x34);
        EXPECT_EQ(raw[4], 0x12);
        EXPECT_EQ(raw[5], 0);
        link.reset();
    }
}

TEST_F(BusLinkOverFake, RequestIsAcknowledgedAndFillsTheDataArea)
{
    struct Case {
        const char *name;
        std::function<QByteArray(int, const QByteArray &)> answer;
        size_t requests;
    };
    // A damaged reply costs a second request. A sound frame for parameter 17 is skipped without
    // one, because the right frame follows in the same burst.
    const QList<Case> cases = {
        {"good reply", [](int, const QByteArray &req) { return ReplyTo(req, 0x33); }, 1},
        {"bad sum, then good",
         [](int n, const QByteArray &req) { return n == 0 ? ReplyTo(req, 0x33, false) : ReplyTo(req, 0x33); }, 2},
        {"a frame of another request is ignored",
         [](int, const QByteArray &req) { return ReplyTo(req, 0x77, true, 1) + ReplyTo(req, 0x33); },
         1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        rec = std::make_shared<LineRecord>();
        // The PC's "02 FF" is no request: it gets no answer.
        auto answer = c.answer;
        rec->answer = [answer](int n, const QByteArray &bytes) {
            return bytes.size() == 2 ? QByteArray() : answer(n, bytes);
        };
        open();
        link->Data.fill(0);
        // The data area serves both directions: 0x1F goes out with the request and is overwritten
        // by the reply, whose first byte is 0x33.
        link->Data[0] = 0x1F;
        ASSERT_TRUE(link->RequestData(14, 16));
        EXPECT_EQ(link->Data[0], 0x33);
        EXPECT_EQ(link->Data[255], 0x5A);
        const auto w = rec->all();
        // The extra write is the link's own acknowledgement, sent once after the good reply.
        ASSERT_EQ(w.size(), c.requests + 1);
        for (size_t i = 0; i < c.requests; ++i) {
            // A request has a trailer byte 0xFF after the frame, 302 bytes in all, where a command
            // ends with the frame itself.
            ASSERT_EQ(w[i].bytes.size(), FrameSize + 1);
            EXPECT_EQ(quint8(w[i].bytes.back()), 0xFF);
        }
        RawPacket raw{};
        ASSERT_TRUE(DecodeFrame(w[0].bytes.left(FrameSize), &raw));
        EXPECT_EQ(raw[0], 14);
        EXPECT_EQ(raw[1], 16);
        EXPECT_EQ(raw[3], 0x1F);
        EXPECT_EQ(w.back().bytes.toHex(), "02ff");
        link.reset();
    }
}

TEST_F(BusLinkOverFake, HandshakeSpeedsAndTheWorkingSpeedAfterIt)
{
    open();
    // Nobody answers, so the whole series of attempts shows: one at 9600 and two at 115200, 800 ms
    // apart.
    EXPECT_FALSE(link->Connect(1234, true));
    auto w = rec->all();
    ASSERT_EQ(w.size(), 3u);
    EXPECT_EQ(w[0].baud, 9600);
    EXPECT_EQ(w[1].baud, 115200);
    EXPECT_EQ(w[2].baud, 115200);
    EXPECT_EQ(w[1].at - w[0].at, 800);
    EXPECT_EQ(w[2].at - w[1].at, 800);
    RawPacket raw{};
    ASSERT_EQ(w[0].bytes.size(), FrameSize + 1);
    ASSERT_TRUE(DecodeFrame(w[0].bytes.left(FrameSize), &raw));
    // Command 14 with parameter 1, then the address, date and time. The speed code is 3 here
    // because the link was opened for 57600; the handshake is sent at other speeds but names the
    // one wanted afterwards.
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(raw.data()), 15).toHex(), "0e0100341200002603091745080300");

    // Answered on the second send: the line moves to the register's speed.
    rec = std::make_shared<LineRecord>();
    // Length tells the two kinds of frame apart. A handshake has the trailer byte and is answered
    // on the second send alone; the command after it is exactly FrameSize long and is acknowledged
    // at once.
    rec->answer = [](int n, const QByteArray &bytes) {
        return n == 1 || bytes.size() == FrameSize ? QByteArray("\x02", 1) : QByteArray();
    };
    open();
    ASSERT_TRUE(link->Connect(1234, false));
    link->Data.fill(0);
    ASSERT_TRUE(link->SendCommand(15, 0));
    w = rec->all();
    ASSERT_EQ(w.size(), 3u);
    EXPECT_EQ(w[0].baud, 9600);
    EXPECT_EQ(w[1].baud, 115200);
    EXPECT_EQ(w[2].baud, 57600);
}

TEST_F(BusLinkOverFake, WakeUpGoesAt4800AndReturns)
{
    open();
    ASSERT_TRUE(link->WakeUp());
    ASSERT_TRUE(link->WakeUpTwice());
    // Set after the wake bursts, which expect no answer and succeed without one. From here on the
    // command needs its ACK.
    rec->answer = [](int, const QByteArray &) { return QByteArray("\x02", 1); };
    ASSERT_TRUE(link->SendCommand(16, 0));
    const auto w = rec->all();
    ASSERT_EQ(w.size(), 4u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(w[i].bytes, QByteArray(64, char(0x66)));
        EXPECT_EQ(w[i].baud, 4800);
    }
    // Writes 1 and 2 are the two bursts of WakeUpTwice(); write 0 came from the single WakeUp().
    EXPECT_EQ(w[2].at - w[1].at, 1000);
    EXPECT_EQ(w[3].baud, 57600);
}

TEST_F(BusLinkOverFake, CancelFromAnotherThreadEndsTheWaitAndIsNotLost)
{
    // The steady clock is needed because another thread has to act during the wait; the jumping
    // clock would be at the deadline at once.
    open(&SteadyIBusClock());
    // Ten minutes, so the test can end soon only if the cancel really breaks the wait.
    link->RetryInterval = 600000;
    std::thread canceller([this] {
        // The cancel comes after the first write, so the send has started and is not refused
        // beforehand.
        if (rec->waitFor(1))
            link->Cancel();
    });
    EXPECT_FALSE(link->SendCommand(15, 0));
    canceller.join();
    // The cancelled command is not sent again.
    EXPECT_EQ(rec->count(), 1u);

    // The flag holds for every wait and send until an operation starts anew.
    EXPECT_TRUE(link->isCancelled());
    // 253 is what a wait returns when it is cancelled. It comes back at once, despite the long
    // time-out.
    EXPECT_EQ(link->WaitReply(600000), 253);
    EXPECT_FALSE(link->RequestData(14, 16));
    EXPECT_FALSE(link->Handshake(1234, true));
    EXPECT_EQ(rec->count(), 1u);

    rec->answer = [](int, const QByteArray &) { return QByteArray("\x02", 1); };
    // WakeUp() starts an operation anew and clears the flag. Sends, requests and handshakes do
    // not, so they fail without writing until something clears it.
    ASSERT_TRUE(link->WakeUp());
    EXPECT_FALSE(link->isCancelled());
    EXPECT_TRUE(link->SendCommand(15, 0));

    // A cancel between two operations is kept for the next wait.
    link->Cancel();
    EXPECT_FALSE(link->SendCommand(15, 0));
    QString error;
    // Activating the link clears the flag too, even when the link is already open.
    ASSERT_TRUE(link->SetActive(1, &error));
    EXPECT_TRUE(link->SendCommand(15, 0));
}

TEST_F(BusLinkOverFake, OpenFailureIsReportedAndTraceIsSaved)
{
    auto r = rec;
    TQelmIBusComm missing([r](const QString &name) { return std::make_unique<ScriptLine>(name, r, &SteadyIBusClock()); },
                          &clock);
    missing.CommName = QStringLiteral("/dev/missing7");
    QString error;
    EXPECT_FALSE(missing.SetActive(1, &error));
    EXPECT_FALSE(missing.isActive());
    EXPECT_TRUE(error.contains(QLatin1String("No such file"))) << qPrintable(error);

    QTemporaryDir dir;
    // The first send stays unanswered so that the trace also holds a retry and a received ACK.
    rec->answer = [](int n, const QByteArray &) { return n == 0 ? QByteArray() : QByteArray("\x02", 1); };
    open();
    link->TraceFolder = dir.path();
    link->setTracing(true);
    // Together with command 0xFF and parameter 0xFFFF this is the all-0xFF packet, whose line
    // bytes are known from the codec test.
    link->Data.fill(0xFF);
    ASSERT_TRUE(link->SendCommand(0xFF, 0xFFFF));
    ASSERT_TRUE(link->SetActive(0, &error));
    QFile log(dir.filePath(QStringLiteral("DEBUG.LOG")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = log.readAll().split('\n');
    ASSERT_GE(lines.size(), 44);
    EXPECT_EQ(lines[0], ">>>>>>Send data<<<<<<<<\r");
    EXPECT_EQ(lines[1], "03 ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff \r");
    // The dump puts 16 bytes on a row: 301 bytes fill 18 rows and leave 13 for this one, which
    // ends with the three sum bytes and the end byte. Splitting at the line feed leaves the
    // carriage return on each line.
    EXPECT_EQ(lines[19], "ff ff ff ff ff ff ff ff ff fd 81 81 04 \r");
    EXPECT_EQ(lines[20], "\r");
    EXPECT_EQ(lines[21], "\r");
    EXPECT_EQ(lines[22], "Retry:1\r");
    EXPECT_EQ(lines[23], ">>>>>>Send data<<<<<<<<\r");
    EXPECT_TRUE(lines.contains(">>>>>>Receive data<<<<<<<<\r"));
    EXPECT_TRUE(lines.contains("02 \r"));
}

TEST_F(BusLinkOverFake, ModemDialTakesTheFirstResultWordFound)
{
    // OK to "+++" and "ATH0"; the dial hears RING, then a line holding both
    // CONNECT and RING: CONNECT comes first in the word list and wins.
    rec->answer = [](int n, const QByteArray &bytes) -> QByteArray {
        if (bytes == "+++" || bytes == "ATH0\r\n")
            return "\r\nOK\r\n";
        // Write 2 is the first dial, after "+++" and "ATH0". It hears only RING, which makes the
        // link dial again.
        if (bytes.startsWith("ATDT"))
            return n == 2 ? QByteArray("\r\nRING\r\n") : QByteArray("\r\nCONNECT 9600\r\nRING\r\n");
        if (bytes.size() == FrameSize)
            return QByteArray("\x02", 1);
        return {};
    };
    open();
    link->IsModem = true;
    link->PhoneNumber = QStringLiteral("0221234567");
    QString error;
    ASSERT_TRUE(link->SetActive(1, &error));
    const qint64 start = clock.t;
    ASSERT_TRUE(link->Dial());
    auto w = rec->all();
    ASSERT_EQ(w.size(), 4u);
    EXPECT_EQ(w[0].bytes, "+++");
    // The modem takes "+++" as an escape only with silence around it, so 1100 ms pass before it,
    // and 1100 ms plus another 1000 ms before the next command.
    EXPECT_EQ(w[0].at - start, 1100);
    EXPECT_EQ(w[1].bytes, "ATH0\r\n");
    EXPECT_EQ(w[1].at - w[0].at, 1100 + 1000);
    EXPECT_EQ(w[2].bytes, "ATDT0221234567\r\n");
    EXPECT_EQ(w[3].bytes, "ATDT0221234567\r\n");
    EXPECT_EQ(rec->dtr, (QList<bool>{false, true, true}));
    // In data mode the frames go at the modem's speed and are acknowledged.
    link->Data.fill(0);
    EXPECT_TRUE(link->SendCommand(15, 0));
    // The 9600 in the CONNECT line does not change the speed of the port.
    EXPECT_EQ(rec->all().back().baud, 57600);

    // A number with a line break never reaches the modem.
    const size_t before = rec->count();
    link->PhoneNumber = QStringLiteral("0221\r\nATZ");
    // A line break would end the dial command and let the modem read "ATZ" as a second one. The
    // step fails and writes nothing.
    EXPECT_FALSE(link->RunModemStep(1));
    EXPECT_EQ(rec->count(), before);
    link->PhoneNumber = QStringLiteral("0221234567");

    // No answer to the dial: the step's time-out fails it.
    rec->answer = nullptr;
    EXPECT_FALSE(link->RunModemStep(1));
    // Time moves only while the link waits, so this is the whole wait after the dial command:
    // 61000 ms.
    EXPECT_EQ(clock.t - rec->all().back().at, 1000 + 60000);
}

#include "comm/serial/SerialProgramDownload.h"
#include "tests/support/TestFiles.h"
#include "tools/regsim/SimFirmware.h"

// A firmware download over a modem: however the transfer ends, even by the
// operator's Cancel, the call is left and the modem waits for calls again.
TEST_F(BusLinkOverFake, ModemLineIsHungUpAndAnsweringAfterEveryEnd)
{
    struct Case {
        const char *name;
        // Counts the writes of at least FrameSize bytes, starting at 1 for the handshake. The
        // counter is raised before it is compared, so 0 never matches.
        int cancelAtFrame; // 0: never
        bool ok;
    };
    const Case cases[] = {
        {"sent whole", 0, true},
        {"cancelled in the middle of the blocks", 8, false},
        {"cancelled at the handshake", 1, false},
    };
    QTemporaryDir dir;
    regsim::FirmwareImageSpec spec;
    spec.blocks = 136;
    const QString program = dir.filePath(QStringLiteral("prg.bin"));
    writeAll(program, regsim::BuildFirmwareImage(spec));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        rec = std::make_shared<LineRecord>();
        auto frames = std::make_shared<int>(0);
        rec->answer = [this, frames, cancelAt = c.cancelAtFrame](int, const QByteArray &bytes) -> QByteArray {
            if (bytes == "+++" || bytes == "ATH0\r\n" || bytes == "ATS0=1\r\n")
                return "\r\nOK\r\n";
            if (bytes.startsWith("ATDT"))
                return "\r\nCONNECT 9600\r\n";
            // Wake bursts are shorter than a frame and get no answer.
            if (bytes.size() < FrameSize)
                return {};
            if (++*frames == cancelAt) {
                // The cancel comes from inside the link's own write, so it falls exactly on the
                // chosen frame and needs no second thread.
                link->Cancel();
                return {};
            }
            return QByteArray("\x02", 1);
        };
        open();
        ProgramDownload job;
        job.port = link->CommName;
        job.speedCode = 4;
        job.isModem = true;
        job.phoneNumber = QStringLiteral("0221234567");
        job.fileName = program;
        job.startBlock = 32;
        EXPECT_EQ(SendProgramFile(*link, job, [](quint8, const QString &, int) {}), c.ok);
        QList<QByteArray> modem;
        // Leaves out the frames and the wake bursts, so that the modem commands can be checked at
        // both ends of the list.
        for (const LineRecord::Write &w : rec->all())
            if (w.bytes.size() < FrameSize && !w.bytes.startsWith(char(WakeByte)))
                modem << w.bytes;
        ASSERT_GE(modem.size(), 6);
        EXPECT_EQ(modem.mid(0, 3), (QList<QByteArray>{"+++", "ATH0\r\n", "ATDT0221234567\r\n"}));
        // The call is hung up and ATS0=1 makes the modem answer after one ring. This must go out
        // after a cancel too, so the flag that stopped the transfer must not stop these steps.
        EXPECT_EQ(modem.mid(modem.size() - 3), (QList<QByteArray>{"+++", "ATH0\r\n", "ATS0=1\r\n"}));
        EXPECT_EQ(rec->dtr.value(rec->dtr.size() - 1), true) << "raised for the answer";
        // The test opened the link, but the download leaves it closed however it ends.
        EXPECT_FALSE(link->isActive());
        link.reset();
    }
}

#include "tools/regsim/RegSim.h"

TEST(IBusLinkRegSim, WakeHandshakeQueryAndCommandsOverAPseudoTerminal)
{
    QTemporaryDir dir;
    regsim::Options o;
    o.udpPort = -1;
    o.tcpPort = -1;
    o.serial = true;
    o.folder = dir.path();
    o.firmware.bootByte = 0x5A;
    o.firmware.signature = "AB12";
    regsim::RegSim sim;
    QString error;
    ASSERT_TRUE(sim.start(o, &error)) << qPrintable(error);
    // The second command frame is refused once.
    sim.addFault(*regsim::Fault::parse(QStringLiteral("refuse:bus:5")));

    // Built without a line factory or clock of the test's own, so the waits here take real time.
    TQelmIBusComm link;
    link.CommName = sim.ports().serial;
    link.setBaudRate(TIBusBaudRate::tbr115200);
    link.RetryInterval = 2000;
    ASSERT_TRUE(link.SetActive(1, &error)) << qPrintable(error);
    ASSERT_TRUE(link.WakeUpTwice());
    ASSERT_TRUE(link.Connect(1234, true));
    link.Data.fill(0);
    link.Data[0] = 0x1F;
    ASSERT_TRUE(link.RequestData(14, 16));
    // The reply is the simulator's firmware data: the boot byte set above is in the last place and
    // the signature at offset 242.
    EXPECT_EQ(link.Data[255], 0x5A);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(link.Data.data()) + 242, 4), "AB12");
    ASSERT_TRUE(link.SendValue(0, 0xBEEF)); // starts a program transfer
    QByteArray block(256, '\0');
    // Falling values, each used once, show up a block that was shifted or reversed.
    for (int i = 0; i < 256; ++i)
        block[i] = char(255 - i);
    std::copy(block.begin(), block.end(), link.Data.begin());
    ASSERT_TRUE(link.SendCommand(15, 32));
    link.Data.fill(0x80);
    ASSERT_TRUE(link.SendCommand(16, 33)); // NAKed once, then acknowledged
    ASSERT_TRUE(link.SetActive(0, &error));

    struct Seen {
        int cmd;
        int param;
        bool answered;
    };
    QList<Seen> seen;
    QList<regsim::Request> bus;
    for (const regsim::Request &r : sim.requests())
        if (r.transport == QLatin1String("bus")) {
            seen.append({r.cls, r.param7 | (r.param8 << 8), r.busAnswered});
            bus << r;
        }
    // Six frames for five calls, as the refused one is sent twice. An ASSERT, because the checks
    // below index the list.
    ASSERT_EQ(seen.size(), 6);
    const QList<Seen> want = {{14, 1, true}, {14, 16, true}, {15, 0, true}, {15, 32, true}, {16, 33, false}, {16, 33, true}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(seen[i].cmd, want[i].cmd) << i;
        EXPECT_EQ(seen[i].param, want[i].param) << i;
        EXPECT_EQ(seen[i].answered, want[i].answered) << i;
    }
    EXPECT_EQ(bus[0].data.left(4).toHex(), "34120000");
    EXPECT_EQ(quint8(bus[0].data[10]), 4); // 115200
    EXPECT_EQ(quint8(bus[0].data[11]), 0); // the check flag
    EXPECT_EQ(bus[2].data.left(3).toHex(), "efbe00");
    // The command's parameter is the block number, so block 32 starts at 32 * 256 = 8192.
    EXPECT_EQ(bus[3].data, block);
    // The image store kept the block at its offset; the refused frame is not in it.
    EXPECT_EQ(sim.firmware().program().mid(32 * 256), block);
    const QList<regsim::FirmwareFrame> frames = sim.firmware().frames();
    // Of the six bus frames neither the handshake nor the refused one is listed, which leaves
    // four.
    ASSERT_EQ(frames.size(), 4);
    EXPECT_EQ(frames[0], (regsim::FirmwareFrame{14, 16, false}));
    EXPECT_EQ(frames[3], (regsim::FirmwareFrame{16, 33, false}));

    // The register heard the wake bursts and every frame at the speed of its
    // step (a frame at a wrong speed is "not heard").
    QFile log(QDir(dir.path()).filePath(QStringLiteral("requests.log")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromLatin1(log.readAll());
    // Two bursts of 64 bytes from WakeUpTwice(), logged as one.
    EXPECT_TRUE(text.contains(QLatin1String("bus wake: 128 bytes 0x66"))) << qPrintable(text);
    EXPECT_TRUE(text.contains(QLatin1String("speed code 4"))) << qPrintable(text);
    EXPECT_FALSE(text.contains(QLatin1String("not heard"))) << qPrintable(text);
    sim.stop();
}
