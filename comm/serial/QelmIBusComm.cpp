/*
 * Packs 259-byte packets into 301-byte line frames, sends them over a serial port or a modem and
 * waits for the answer. Public calls run on the caller's thread, while port work is posted through
 * onIo to an I/O thread and waited for. There received() collects the answer under m_mx and
 * notifies m_cv, which the waits sleep on. A transfer first arms the expected answer in
 * writeExpecting, then WaitReply turns the outcome into a code that the retry loops act on.
 * SetActive(1) must come first, because it creates the line that the other calls write to.
 */
#include "comm/serial/QelmIBusComm.h"

#include "comm/serial/ModemTables.h"

#include "core/SysInfo.h"
#include "core/table/Cp1250.h"
#include "core/table/SaveFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QObject>
#include <QSaveFile>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>

// A value outside the enum, possible through a cast, also ends at 9600.
int IBusBaudValue(TIBusBaudRate code)
{
    switch (code) {
    case TIBusBaudRate::tbr19200: return 19200;
    case TIBusBaudRate::tbr38400: return 38400;
    case TIBusBaudRate::tbr57600: return 57600;
    case TIBusBaudRate::tbr115200: return 115200;
    case TIBusBaudRate::tbr9600: break;
    }
    return 9600;
}

// Speeds without a code of their own, such as 4800, become tbr9600, so converting there and back
// keeps just the five listed speeds.
TIBusBaudRate IBusBaudFromValue(int baud)
{
    switch (baud) {
    case 115200: return TIBusBaudRate::tbr115200;
    case 57600: return TIBusBaudRate::tbr57600;
    case 38400: return TIBusBaudRate::tbr38400;
    case 19200: return TIBusBaudRate::tbr19200;
    default: return TIBusBaudRate::tbr9600;
    }
}

namespace ibus {

// 259 bytes of 0xFF add up to 66045, which is more than 16 bits hold; the mask then leaves 509.
// Sender and receiver must both drop the carry for the sums to match.
quint16 PacketSum(const RawPacket &raw)
{
    quint32 sum = 0;
    for (quint8 b : raw)
        sum += b;
    return quint16(sum & 0xFFFF);
}

// data256 must point to at least 256 readable bytes, or be null, which leaves the data area zero.
// A parameter of 0x1234 is stored as 0x34, 0x12.
RawPacket MakePacket(quint8 command, quint16 param, const quint8 *data256)
{
    RawPacket raw{};
    raw[0] = command;
    raw[1] = quint8(param & 0xFF);
    raw[2] = quint8(param >> 8);
    if (data256)
        std::copy(data256, data256 + DataSize, raw.begin() + 3);
    return raw;
}

// The 259 raw bytes form 37 groups of seven. Each group takes eight line bytes, the eighth
// carrying the top bits of the other seven, so groups fill positions 1 to 296, the sum 297 to 299
// and the end marker 300. Everything between the markers has bit 7 set, so 0x03 and 0x04 cannot
// occur there.
QByteArray EncodeFrame(const RawPacket &raw)
{
    QByteArray out(FrameSize, '\0');
    out[0] = char(FrameStart);
    for (int g = 0; g < RawSize / 7; ++g) {
        quint8 high = 0x80;
        for (int k = 0; k < 7; ++k) {
            const quint8 b = raw[size_t(7 * g + k)];
            out[1 + 8 * g + k] = char(0x80 | (b & 0x7F));
            // Bit k keeps the top bit of the group's byte k. A first byte of 0x8E goes out as 0x8E
            // and one of 0x0E does too; only bit 0 of the group's eighth byte tells them apart.
            if (b & 0x80)
                high |= quint8(1 << k);
        }
        out[8 + 8 * g] = char(high);
    }
    const quint16 sum = PacketSum(raw);
    const quint8 lo = quint8(sum & 0xFF);
    const quint8 hi = quint8(sum >> 8);
    out[297] = char(0x80 | (lo & 0x7F));
    out[298] = char(0x80 | (hi & 0x7F));
    // The two top bits of the sum travel here, the low byte's in bit 0 and the high byte's in bit
    // 1. A sum of 0x01F0 gives 0xF0, 0x81 and 0x81.
    out[299] = char(0x80 | (lo >> 7) | ((hi >> 7) << 1));
    out[300] = char(FrameEnd);
    return out;
}

// The size is tested first, so the fixed positions read afterwards exist. The result is written
// only after the sum matches, so a rejected frame leaves the caller's packet as it was; raw may be
// null to test a frame only.
bool DecodeFrame(QByteArrayView frame, RawPacket *raw)
{
    if (frame.size() != FrameSize || quint8(frame[0]) != FrameStart || quint8(frame[300]) != FrameEnd)
        return false;
    for (int i = 1; i < 300; ++i)
        if (!(quint8(frame[i]) & 0x80))
            return false;
    RawPacket r{};
    for (int g = 0; g < RawSize / 7; ++g) {
        const quint8 high = quint8(frame[8 + 8 * g]);
        // Reverses EncodeFrame: the low seven bits come from the line byte and bit 7 from bit k of
        // the group's eighth byte.
        for (int k = 0; k < 7; ++k)
            r[size_t(7 * g + k)] = quint8((quint8(frame[1 + 8 * g + k]) & 0x7F) | (((high >> k) & 1) << 7));
    }
    const quint8 bits = quint8(frame[299]);
    const quint8 lo = quint8((quint8(frame[297]) & 0x7F) | ((bits & 1) << 7));
    const quint8 hi = quint8((quint8(frame[298]) & 0x7F) | (((bits >> 1) & 1) << 7));
    if (PacketSum(r) != quint16(lo | (hi << 8)))
        return false;
    if (raw)
        *raw = r;
    return true;
}

// Keeps its own copy of the head and drops a half-collected frame. With a head shorter than three
// bytes, the remaining head positions accept any byte with bit 7 set.
void FrameHunter::expect(QByteArrayView head3)
{
    m_head = head3.toByteArray();
    m_frame.clear();
}

bool FrameHunter::feed(quint8 byte)
{
    // A finished frame stays readable through frame() until the next byte arrives, and is dropped
    // here.
    if (m_frame.size() == FrameSize)
        m_frame.clear();
    // The number of bytes collected so far is the line position of the new byte: 0 is the start
    // marker, 1 to 3 the head, 4 to 299 the body and 300 the end marker.
    const qsizetype at = m_frame.size();
    bool fits;
    if (at == 0)
        fits = byte == FrameStart;
    else if (at <= 3)
        fits = at - 1 < m_head.size() ? byte == quint8(m_head[at - 1]) : (byte & 0x80) != 0;
    else if (at < FrameSize - 1)
        fits = (byte & 0x80) != 0;
    else
        fits = byte == FrameEnd;
    if (!fits) {
        m_frame.clear();
        // The byte that broke the frame may itself open the next one, so a start marker is kept
        // instead of being lost with the rest.
        if (byte == FrameStart)
            m_frame.append(char(byte));
        return false;
    }
    m_frame.append(char(byte));
    return m_frame.size() == FrameSize;
}

namespace {
// Values outside 0 to 99 are clamped, as two BCD digits hold no more: 47 becomes 0x47, 120 becomes
// 0x99.
quint8 Bcd(int v)
{
    v = std::clamp(v, 0, 99);
    return quint8(((v / 10) << 4) | (v % 10));
}

void PutAddress(quint8 *to, quint32 address)
{
    // Eight decimal digits, the lowest pair first.
    for (int i = 0; i < 4; ++i) {
        // Address 12345678 is stored as 0x78, 0x56, 0x34, 0x12. Digits above the eighth are
        // dropped.
        to[i] = Bcd(int(address % 100));
        address /= 100;
    }
}
} // namespace

// Unused bytes stay zero. With broadcast set, the single address is sent as zero and the check
// flag has no effect, since byte 11 then holds the scale marker.
std::array<quint8, DataSize> HandshakeData(quint32 address, bool check, const QDateTime &now, TIBusBaudRate baud,
                                           bool broadcast, TBroadCastScaleType scale,
                                           const std::array<quint32, 56> *addresses)
{
    std::array<quint8, DataSize> d{};
    PutAddress(d.data(), broadcast ? 0 : address);
    const QDate date = now.date();
    const QTime time = now.time();
    d[4] = Bcd(date.year() % 100);
    d[5] = Bcd(date.month());
    d[6] = Bcd(date.day());
    d[7] = Bcd(time.hour());
    d[8] = Bcd(time.minute());
    d[9] = Bcd(time.second());
    d[10] = quint8(int(baud));
    if (broadcast) {
        d[11] = scale == TBroadCastScaleType::tbs5120 ? 0xA5 : 0x5A;
        // 56 addresses of four bytes from offset 32 end exactly at byte 256, so the list cannot
        // grow without overrunning the data area. A null list leaves that area zero.
        if (addresses)
            for (int i = 0; i < 56; ++i)
                PutAddress(d.data() + 32 + 4 * i, (*addresses)[size_t(i)]);
    } else {
        d[11] = check ? 0 : 1;
    }
    return d;
}

// The order of the word list decides, not the order in the text, and a word is found anywhere,
// even inside a longer one. RunModemStep relies on a negative result for "nothing yet".
int FirstModemResult(QByteArrayView text)
{
    for (size_t i = 0; i < ModemResultWords.size(); ++i)
        if (text.contains(QByteArrayView(ModemResultWords[i])))
            return int(i);
    return mrNone;
}

QStringList TraceLines(QByteArrayView bytes)
{
    QStringList lines;
    QString line;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        line += QStringLiteral("%1 ").arg(quint8(bytes[i]), 2, 16, QLatin1Char('0'));
        if (i % 16 == 15) {
            lines << line;
            line.clear();
        }
    }
    // The loop stores full lines only, so the remainder is added here: 17 bytes give a line of 16
    // and a line of one, 32 bytes give exactly two lines.
    if (!line.isEmpty())
        lines << line;
    return lines;
}

} // namespace ibus

namespace {

class SteadyClock final : public IBusClock {
public:
    SteadyClock() { m_timer.start(); }
    qint64 nowMs() const override { return m_timer.elapsed(); }
    // The lock must be held on entry, and pred runs with it held. The predicate is tested again
    // after each slice before the deadline is looked at, so an answer arriving in the last slice
    // still counts.
    bool waitUntil(std::unique_lock<std::mutex> &lock, std::condition_variable &cv, qint64 deadlineMs,
                   const std::function<bool()> &pred) override
    {
        // Short slices: a notify that slipped past still ends the wait soon.
        while (!pred()) {
            const qint64 left = deadlineMs - nowMs();
            if (left <= 0)
                break;
            // The wait releases the lock while it sleeps, which lets received() and Cancel take it
            // and change what pred looks at.
            cv.wait_for(lock, std::chrono::milliseconds(std::min<qint64>(left, 20)));
        }
        return pred();
    }

private:
    QElapsedTimer m_timer;
};

// The modem layer's own AT lines; the step time-outs are the modem
// control's. "+++" goes between 1100 ms guards, the other lines between
// two 1000 ms pauses, and the initialisation has no "\\N0".
struct IBusModemStep {
    int step;
    const char *command;
    int dtr; // 1 raise, -1 drop, 0 leave
    // An escape step is sent without CR LF; the other steps get one appended.
    bool escape;
};
constexpr IBusModemStep ModemSteps[] = {
    {0, "ATS0=1", 1, false},        {1, "ATDT", 1, false}, {2, "ATA", 0, false},
    {3, "+++", 0, true},            {4, "ATH0", -1, false}, {5, "ATV1E1M1&S&C1", 0, false},
    {6, "AT&F", 0, false},          {7, "ATV1E1M1&S&C1", 0, false}, {8, "AT&V", 0, false},
    {9, "ATZ0", 0, false},
};
// Upper limit of sends per step. A time-out ends the step at once, so the further attempts follow
// only an unwanted result word.
constexpr int ModemAttempts = 6;
constexpr int EscapeGuardMs = 1100;
constexpr int AtPauseMs = 1000;

const IBusModemStep *FindModemStep(int step)
{
    for (const IBusModemStep &s : ModemSteps)
        if (s.step == step)
            return &s;
    return nullptr;
}

// Counted in lines. Once the trace holds more than this, it is emptied completely before the next
// entry, so a long session keeps its latest part.
constexpr int TraceLimit = 20000;
constexpr int HandshakeWait = 800;
// This speed has no TIBusBaudRate code, so it is set on the line directly and m_portBaud stays the
// speed to return to.
constexpr int WakeBaud = 4800;
constexpr int WakeCount = 64;

} // namespace

// The static is built once, on first use, and shared by all links created without a clock of their
// own.
IBusClock &SteadyIBusClock()
{
    static SteadyClock clock;
    return clock;
}

// The link's QObject on its I/O thread; port calls run here.
class IBusIoHub : public QObject {
public:
    explicit IBusIoHub(TQelmIBusComm *link) : m_link(link)
    {
        // As a child, the timer moves along when ensureThread moves the hub to the I/O thread.
        // Without a parent it would stay on the creating thread, and starting it from the I/O
        // thread would fail.
        m_carrier.setParent(this);
        m_carrier.setInterval(200);
        QObject::connect(&m_carrier, &QTimer::timeout, this, [this] { m_link->checkCarrier(); });
    }
    TQelmIBusComm *m_link;
    QTimer m_carrier;
};

TQelmIBusComm::TQelmIBusComm(SerialLineFactory factory, IBusClock *clock)
    : m_factory(std::move(factory)), m_clock(clock ? clock : &SteadyIBusClock())
{
}

// The line and the hub with its timer are destroyed on the I/O thread they belong to, and only
// then is the thread stopped. Must not run on the I/O thread itself, where the blocking call would
// wait for itself. The trace is not saved here; SetActive(0) does that.
TQelmIBusComm::~TQelmIBusComm()
{
    if (!m_thread)
        return;
    QMetaObject::invokeMethod(m_hub, [this] {
        m_line.reset();
        delete m_hub;
        m_hub = nullptr;
    }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
}

// Takes no lock, and relies on one thread using the link at a time.
void TQelmIBusComm::ensureThread()
{
    if (m_thread)
        return;
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("bus link I/O"));
    m_thread->start();
    m_hub = new IBusIoHub(this);
    m_hub->moveToThread(m_thread);
}

// Blocks until fn has run, which is why callers can capture locals by reference. Do not call it
// with m_mx held: received() may be waiting for that mutex on the I/O thread, and neither side
// would go on. Nor may it be called on the I/O thread. fn gets null while no line exists.
bool TQelmIBusComm::onIo(const std::function<void(ISerialLine *)> &fn)
{
    ensureThread();
    return QMetaObject::invokeMethod(m_hub, [this, &fn] { fn(m_line.get()); }, Qt::BlockingQueuedConnection);
}

void TQelmIBusComm::setRetryCount(int n)
{
    // The count is of repeats after the first send, so 6 means up to seven sends.
    m_retryCount = std::clamp(n, 0, 10);
}

void TQelmIBusComm::setBaudRate(TIBusBaudRate code)
{
    m_baud = code;
    m_portBaud = IBusBaudValue(code);
    // On a closed link the speed is just remembered; SetActive(1) applies it after opening the
    // port.
    if (m_active)
        setLineBaud(m_portBaud);
}

QStringList TQelmIBusComm::traceLines() const
{
    // Returns a copy made under the lock, because the I/O thread may be adding lines meanwhile.
    std::lock_guard lock(m_mx);
    return m_trace;
}

bool TQelmIBusComm::setLineBaud(int baud)
{
    bool ok = false;
    onIo([&](ISerialLine *line) { ok = line && line->setBaudRate(baud, nullptr); });
    return ok;
}

bool TQelmIBusComm::setLineDtr(bool on)
{
    bool ok = false;
    onIo([&](ISerialLine *line) { ok = line && line->setDtr(on); });
    return ok;
}

bool TQelmIBusComm::SetActive(int on, QString *error)
{
    if (on) {
        m_cancel = false;
        {
            std::lock_guard lock(m_mx);
            m_trace.clear();
            m_expect = Expect::None;
            m_reply = Reply::None;
            m_dataMode = false;
            m_modemText.clear();
        }
        QString why;
        bool ok = false;
        const QString name = CommName;
        const bool modem = IsModem;
        // Works on m_line instead of the parameter, because the line is replaced inside this call.
        // The factory runs here so that the line is created on the thread that will use it.
        onIo([&](ISerialLine *) {
            if (m_line)
                m_line->close();
            m_line = m_factory(name);
            if (!m_line) {
                why = QStringLiteral("%1: no such port").arg(name);
                return;
            }
            // Connected before the port is opened, so bytes that arrive straight away are not
            // missed.
            m_line->onReceived = [this](QByteArrayView bytes) { received(bytes); };
            ok = m_line->open(&why) && m_line->setBaudRate(m_portBaud, &why);
            if (!ok)
                m_line->close();
            else if (modem)
                m_hub->m_carrier.start();
        });
        m_active = ok;
        if (!ok && error)
            *error = why.isEmpty() ? QStringLiteral("%1: cannot open the port").arg(name) : why;
        return ok;
    }
    m_active = false;
    onIo([&](ISerialLine *) {
        m_hub->m_carrier.stop();
        if (m_line)
            m_line->close();
        m_line.reset();
    });
    if (m_tracing) {
        const QStringList lines = traceLines();
        const QString folder = TraceFolder.isEmpty() ? SysInfo.AppPath : TraceFolder;
        QSaveFile out(QDir(folder.isEmpty() ? QStringLiteral(".") : folder).filePath(QStringLiteral("DEBUG.LOG")));
        // A trace that cannot be saved leaves its reason in error, but the port is closed by then
        // and the call still returns true.
        if (out.open(QIODevice::WriteOnly)) {
            out.write(toCp1250(lines.join(QLatin1String("\r\n")) + QLatin1String("\r\n")));
            QString why;
            if (!CommitSaveFile(out, &why) && error)
                *error = why;
        } else if (error) {
            *error = out.errorString();
        }
    }
    return true;
}

void TQelmIBusComm::Cancel()
{
    {
        std::lock_guard lock(m_mx);
        // The flag is atomic for the checks made without the lock, yet it is set under m_mx:
        // otherwise it could change between a waiter's test and its sleep, and the notify would be
        // missed.
        m_cancel = true;
    }
    m_cv.notify_all();
}

void TQelmIBusComm::trace(const QString &line)
{
    if (!m_tracing)
        return;
    // The mutex is not recursive, so code that already holds m_mx must add to m_trace directly, as
    // received() does.
    std::lock_guard lock(m_mx);
    if (m_trace.size() > TraceLimit)
        m_trace.clear();
    m_trace << line;
}

void TQelmIBusComm::traceBytes(const char *title, QByteArrayView bytes)
{
    if (!m_tracing)
        return;
    std::lock_guard lock(m_mx);
    if (m_trace.size() > TraceLimit)
        m_trace.clear();
    m_trace << QString::fromLatin1(title);
    m_trace << ibus::TraceLines(bytes);
    m_trace << QString();
}

bool TQelmIBusComm::writeExpecting(const QByteArray &bytes, Expect expect, QByteArrayView head)
{
    {
        // Before the write: an answer faster than the wait is not lost.
        std::lock_guard lock(m_mx);
        m_expect = expect;
        m_reply = Reply::None;
        m_replyFrame.clear();
        m_hunter.expect(head);
    }
    traceBytes(">>>>>>Send data<<<<<<<<", bytes);
    bool ok = false;
    // Posted after the lock above is released, since received() needs the same mutex on the I/O
    // thread while this thread is blocked.
    onIo([&](ISerialLine *line) { ok = line && line->write(bytes, nullptr); });
    return ok;
}

// Transmitter empty: the bytes have left the port. A line that never
// drains does not hold the link longer than a generous bound.
bool TQelmIBusComm::waitWritten()
{
    // Measured in real time and not by m_clock, because the port drains in real time even when a
    // test clock jumps.
    QElapsedTimer bound;
    bound.start();
    for (;;) {
        if (m_cancel)
            return false;
        qint64 unsent = 0;
        onIo([&](ISerialLine *line) { unsent = line ? line->unsentBytes() : 0; });
        if (unsent <= 0 || bound.elapsed() > 5000)
            return !m_cancel;
        std::unique_lock lock(m_mx);
        // Just a pause between two looks at the port. Received bytes also notify the condition,
        // but the predicate lets only a cancel end the pause early.
        m_cv.wait_for(lock, std::chrono::milliseconds(5), [this] { return m_cancel.load(); });
    }
}

// Returns false when cancelled. Bytes that arrive during the pause wake it but do not shorten it.
bool TQelmIBusComm::pause(int ms)
{
    std::unique_lock lock(m_mx);
    m_clock->waitUntil(lock, m_cv, m_clock->nowMs() + ms, [this] { return m_cancel.load(); });
    return !m_cancel;
}

int TQelmIBusComm::WaitReply(int timeoutMs)
{
    // The bytes must leave the port first, so that the time-out covers the register's answer and
    // not the sending of the frame.
    if (m_cancel || !waitWritten())
        return 253;
    std::unique_lock lock(m_mx);
    m_clock->waitUntil(lock, m_cv, m_clock->nowMs() + timeoutMs,
                       [this] { return m_cancel.load() || m_reply != Reply::None; });
    // A cancel wins even when a reply has arrived as well.
    if (m_cancel)
        return 253;
    switch (m_reply) {
    case Reply::None: return BroadCast ? 1 : 254;
    case Reply::Nak: return 255;
    case Reply::Ack: return 1;
    case Reply::Frame: return 2;
    }
    return 254;
}

void TQelmIBusComm::received(QByteArrayView bytes)
{
    {
        std::lock_guard lock(m_mx);
        // Until the modem has connected, its bytes are result text, kept to the last 4096. In data
        // mode, or on a direct line, the same bytes are matched as replies instead.
        if (IsModem && !m_dataMode) {
            m_modemText.append(bytes.data(), bytes.size());
            if (m_modemText.size() > 4096)
                m_modemText = m_modemText.right(4096);
        } else if (m_reply == Reply::None && m_expect != Expect::None) {
            // Only the first reply of a wait counts.
            for (qsizetype i = 0; i < bytes.size() && m_reply == Reply::None; ++i) {
                const quint8 b = quint8(bytes[i]);
                if (m_expect == Expect::Ack) {
                    // Other bytes are skipped, so noise before the acknowledgement does not end
                    // the wait.
                    if (b == ibus::Ack || b == ibus::AckAlt || b == ibus::Nak) {
                        m_reply = b == ibus::Nak ? Reply::Nak : Reply::Ack;
                        m_replyFrame = QByteArray(1, char(b));
                    }
                } else if (m_hunter.feed(b)) {
                    m_reply = Reply::Frame;
                    m_replyFrame = m_hunter.frame();
                }
            }
            if (m_reply != Reply::None && m_tracing) {
                if (m_trace.size() > TraceLimit)
                    m_trace.clear();
                m_trace << QStringLiteral(">>>>>>Receive data<<<<<<<<") << ibus::TraceLines(m_replyFrame) << QString();
            }
        }
    }
    m_cv.notify_all();
}

// Runs on the I/O thread, from the hub's timer, and therefore uses m_line directly. A missing
// carrier counts as lost only while CTS and DSR are both up; received bytes are then collected as
// modem text again.
bool TQelmIBusComm::checkCarrier()
{
    int bits = 0;
    if (!m_line || !m_line->pinout(&bits))
        return false;
    const bool lost = (bits & ISerialLine::ModemCts) && (bits & ISerialLine::ModemDsr) &&
                      !(bits & ISerialLine::ModemCarrier);
    if (lost) {
        std::lock_guard lock(m_mx);
        m_dataMode = false;
    }
    return lost;
}

bool TQelmIBusComm::Connect(int address, bool check)
{
    return Handshake(address, check);
}

bool TQelmIBusComm::Handshake(int address, bool check)
{
    const auto data =
        ibus::HandshakeData(quint32(std::max(address, 0)), check, Now(), m_baud, BroadCast, BroadCastScaleType, &BroadCastAddresses);
    const QByteArray bytes = ibus::EncodeFrame(ibus::MakePacket(14, 1, data.data())) + char(ibus::Trailer);
    // A broadcast is sent once, and silence counts as success; only a failed write or a cancel
    // makes it fail.
    if (BroadCast) {
        if (!IsModem)
            setLineBaud(m_portBaud);
        if (!writeExpecting(bytes, Expect::Ack))
            return false;
        return WaitReply(BroadCastInterval) != 253;
    }
    for (int send = 0; send < 3; ++send) {
        if (m_cancel)
            return false;
        // The first try goes at 9600, the second and third at 115200. On a modem the port speed is
        // left alone.
        if (!IsModem)
            setLineBaud(send == 0 ? 9600 : 115200);
        if (!writeExpecting(bytes, Expect::Ack))
            return false;
        const int r = WaitReply(HandshakeWait);
        if (r == 1) {
            // The frame told the register the working speed through the code of m_baud, so after
            // the acknowledgement the port switches to that same speed.
            if (!IsModem)
                setLineBaud(m_portBaud);
            return true;
        }
        if (r == 253)
            return false;
    }
    return false;
}

bool TQelmIBusComm::WakeUp()
{
    m_cancel = false;
    if (!IsModem)
        setLineBaud(WakeBaud);
    // The burst must have left the port before the speed is changed back, or its last bytes would
    // go out at the wrong speed.
    const bool ok = writeExpecting(QByteArray(WakeCount, char(ibus::WakeByte)), Expect::None) && waitWritten();
    if (!IsModem)
        setLineBaud(m_portBaud);
    return ok && !m_cancel;
}

bool TQelmIBusComm::WakeUpTwice()
{
    m_cancel = false;
    if (!IsModem)
        setLineBaud(WakeBaud);
    const QByteArray burst(WakeCount, char(ibus::WakeByte));
    // The chain stops at the first failure or cancel, but the working speed is restored below in
    // either case.
    const bool ok = writeExpecting(burst, Expect::None) && waitWritten() && pause(1000) &&
                    writeExpecting(burst, Expect::None) && waitWritten();
    if (!IsModem)
        setLineBaud(m_portBaud);
    return ok && !m_cancel;
}

// A NAK and a time-out both lead to another send, while a cancel or a failed write ends at once.
// Unlike the broadcast form, the direct frame carries no trailer byte.
bool TQelmIBusComm::sendBusFrame(const ibus::RawPacket &raw)
{
    const QByteArray frame = ibus::EncodeFrame(raw);
    if (BroadCast) {
        if (!writeExpecting(frame + char(ibus::Trailer), Expect::Ack))
            return false;
        return WaitReply(BroadCastInterval) != 253;
    }
    for (int send = 0; send <= m_retryCount; ++send) {
        if (m_cancel)
            return false;
        if (send > 0) {
            trace(QString());
            trace(QStringLiteral("Retry:%1").arg(send));
        }
        if (!writeExpecting(frame, Expect::Ack))
            return false;
        const int r = WaitReply(RetryInterval);
        if (r == 1)
            return true;
        if (r == 253)
            return false;
    }
    return false;
}

bool TQelmIBusComm::receiveBusFrame(const ibus::RawPacket &raw)
{
    const QByteArray frame = ibus::EncodeFrame(raw);
    const QByteArray request = frame + char(ibus::Trailer);
    for (int send = 0; send <= m_retryCount; ++send) {
        if (m_cancel)
            return false;
        if (send > 0) {
            trace(QString());
            trace(QStringLiteral("Retry:%1").arg(send));
        }
        // The reply must repeat the request's encoded command and parameter, which are line bytes
        // 1 to 3. Their top bits travel in line byte 8 and are not compared here.
        if (!writeExpecting(request, Expect::Frame, QByteArrayView(frame).sliced(1, 3)))
            return false;
        const int r = WaitReply(RetryInterval);
        if (r == 253)
            return false;
        if (r != 2)
            continue;
        QByteArray reply;
        {
            std::lock_guard lock(m_mx);
            reply = m_replyFrame;
        }
        ibus::RawPacket got{};
        if (!ibus::DecodeFrame(reply, &got))
            continue; // a bad sum is not acknowledged: the request goes again
        static const QByteArray ack = QByteArray::fromHex("02FF");
        // The acknowledgement must be fully sent before success is reported, so that the next
        // command does not run into it. Data is replaced only afterwards, so a failed request
        // leaves it unchanged.
        if (!writeExpecting(ack, Expect::None) || !waitWritten())
            return false;
        std::copy(got.begin() + 3, got.end(), Data.begin());
        return true;
    }
    return false;
}

bool TQelmIBusComm::SendCommand(quint8 command, quint16 param)
{
    return sendBusFrame(ibus::MakePacket(command, param, Data.data()));
}

// The request frame carries whatever Data holds at this moment, and a good reply then overwrites
// it.
bool TQelmIBusComm::RequestData(quint8 command, quint16 param)
{
    return receiveBusFrame(ibus::MakePacket(command, param, Data.data()));
}

void TQelmIBusComm::setDataMode(bool on)
{
    std::lock_guard lock(m_mx);
    m_dataMode = on;
}

// Clears the whole data area first, so earlier contents of Data are lost. A value of 0x1234 is
// stored as 0x34, 0x12.
bool TQelmIBusComm::SendValue(int param, quint16 value)
{
    Data.fill(0);
    Data[0] = quint8(value & 0xFF);
    Data[1] = quint8(value >> 8);
    return SendCommand(15, quint16(param));
}

// Sends one AT line and waits for its result word: CONNECT for the dial step, OK for the others.
// Returns false on an unknown step, an unsuitable number, a cancel, a failed write or a time-out.
bool TQelmIBusComm::RunModemStep(int step)
{
    const IBusModemStep *s = FindModemStep(step);
    // A number with a line break would let its rest reach the modem as a command.
    if (!s || (step == 1 && !IsSafePhoneNumber(PhoneNumber)))
        return false;
    const bool dial = step == 1;
    for (int attempt = 0; attempt < ModemAttempts; ++attempt) {
        if (m_cancel)
            return false;
        {
            std::lock_guard lock(m_mx);
            // Must be off before sending, or received() would treat the modem's answer as reply
            // bytes and no result word would be found.
            m_dataMode = false;
            m_modemText.clear();
            m_expect = Expect::None;
        }
        if (s->dtr > 0)
            setLineDtr(true);
        else if (s->dtr < 0)
            setLineDtr(false);
        QByteArray text = s->command;
        if (dial)
            text += PhoneNumber.toLatin1();
        const int guard = s->escape ? EscapeGuardMs : AtPauseMs;
        if (!s->escape)
            text += "\r\n";
        trace(QString::fromLatin1(text).trimmed());
        if (!pause(guard) || !writeExpecting(text, Expect::None) || !waitWritten() || !pause(guard))
            return false;
        const ModemStepFacts *facts = ModemStepOf(step);
        // The time starts after the second pause. An answer that came during that pause is already
        // in m_modemText and is found by the first test.
        const qint64 deadline = m_clock->nowMs() + (facts ? facts->timeoutMs : 60000);
        bool nextAttempt = false;
        while (!nextAttempt) {
            int word = -1;
            {
                std::unique_lock lock(m_mx);
                m_clock->waitUntil(lock, m_cv, deadline, [&] {
                    word = ibus::FirstModemResult(m_modemText);
                    return m_cancel.load() || word >= 0;
                });
                if (m_cancel)
                    return false;
                if (word < 0)
                    return false; // time-out
                // Removes the word just found, so the next round waits for a new one instead of
                // seeing the same one again.
                m_modemText.clear();
                if (dial && word == mrConnect) {
                    // Set under the same lock that guards the text, so bytes received after
                    // CONNECT already go to the reply matching.
                    m_dataMode = true;
                } else if (!dial && word == mrOk) {
                    m_dataMode = false;
                }
            }
            trace(QString::fromLatin1(ModemResultWords[size_t(word)]));
            if (dial) {
                if (word == mrConnect)
                    return true;
                // RING leads to a new dial attempt. After any other word the loop keeps waiting
                // for CONNECT, still within the same deadline.
                nextAttempt = word == mrRing;
            } else {
                if (word == mrOk)
                    return true;
                nextAttempt = true;
            }
        }
    }
    return false;
}

bool TQelmIBusComm::Dial()
{
    // Leaving a data connection and hanging up may go unanswered by an idle
    // modem; only the dial decides.
    RunModemStep(3);
    if (m_cancel)
        return false;
    RunModemStep(4);
    if (m_cancel)
        return false;
    // Step 4 has dropped DTR; the dial step raises it again before sending the number.
    return RunModemStep(1);
}

void TQelmIBusComm::HangUp()
{
    // The cancel that ended the transfer must not leave the call up.
    m_cancel = false;
    RunModemStep(3);
    if (m_cancel)
        return;
    RunModemStep(4);
    if (m_cancel)
        return;
    // Raises DTR again after step 4 dropped it and sends ATS0=1, which sets the modem to answer
    // after one ring. A new cancel during the steps before skips this.
    RunModemStep(0);
}

void RegisterBusLink()
{
    // Each call of the factory makes a separate link, with the default serial line and the shared
    // steady clock.
    SetBusLinkFactory([] { return std::make_unique<TQelmIBusComm>(); });
}
