#pragma once
#include "comm/serial/BusLink.h"
#include "comm/serial/SerialLine.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class QThread;
class IBusIoHub;

// The bus link's own speed codes (the register's working speed), apart
// from the program-wide serial speeds.
enum class TIBusBaudRate : int { tbr9600 = 0, tbr19200 = 1, tbr38400 = 2, tbr57600 = 3, tbr115200 = 4 };
int IBusBaudValue(TIBusBaudRate code);
// 115200 -> tbr115200 ... 19200 -> tbr19200; any other speed -> tbr9600.
TIBusBaudRate IBusBaudFromValue(int baud);

enum class TBroadCastScaleType { tbs1024, tbs5120 };
enum class TIBusParity { None, Odd, Even, Mark, Space };

namespace ibus {

constexpr int RawSize = 259;   // command, parameter (low first), 256 data bytes
constexpr int FrameSize = 301; // on the line, between 0x03 and 0x04
constexpr int DataSize = 256;
constexpr quint8 FrameStart = 0x03;
constexpr quint8 FrameEnd = 0x04;
constexpr quint8 Ack = 0x02;
constexpr quint8 AckAlt = 0xE4;
constexpr quint8 Nak = 0x55;
constexpr quint8 WakeByte = 0x66;
constexpr quint8 Trailer = 0xFF; // after requests, handshakes and broadcast frames

using RawPacket = std::array<quint8, RawSize>;

// The 16-bit sum of the 259 raw bytes.
quint16 PacketSum(const RawPacket &raw);
RawPacket MakePacket(quint8 command, quint16 param, const quint8 *data256);
// The 301 line bytes of a raw packet (its sum computed here).
QByteArray EncodeFrame(const RawPacket &raw);
// The raw packet of 301 line bytes; false when a marker, a bit 7 or the sum
// does not fit.
bool DecodeFrame(QByteArrayView frame, RawPacket *raw);

// Finds a reply frame in received bytes: starts at 0x03, then the expected
// head (line bytes 1..3 of the request), then bytes with bit 7 set, and
// 0x04 as the 301st byte. A byte that does not fit starts the hunt over
// (at once when it is 0x03).
class FrameHunter {
public:
    void expect(QByteArrayView head3);
    void reset() { m_frame.clear(); }
    // Takes one byte; true when it completed a frame (then frame() holds it
    // and the next byte starts a new hunt).
    bool feed(quint8 byte);
    const QByteArray &frame() const { return m_frame; }

private:
    QByteArray m_head;
    QByteArray m_frame;
};

// Handshake data (command 14, parameter 1): the address as 8 BCD digits,
// low pair first; date and time in BCD; the speed code; byte 11 0 with the
// check flag, else 1 (broadcast: the scale marker and the 56 addresses).
std::array<quint8, DataSize> HandshakeData(quint32 address, bool check, const QDateTime &now, TIBusBaudRate baud,
                                           bool broadcast = false,
                                           TBroadCastScaleType scale = TBroadCastScaleType::tbs1024,
                                           const std::array<quint32, 56> *addresses = nullptr);

// The modem control's result word (its index) that comes first in the word
// list among those the received text holds; -1 for none. The modem control
// takes the highest instead.
int FirstModemResult(QByteArrayView text);

// The trace's form of line bytes: "%2.2x " in lines of 16.
QStringList TraceLines(QByteArrayView bytes);

} // namespace ibus

// The link's clock: milliseconds, and a wait on the link's condition until
// a predicate holds or a deadline of this clock passes. Tests put a clock
// there that jumps to the deadline when nothing is left to arrive.
class IBusClock {
public:
    virtual ~IBusClock() = default;
    virtual qint64 nowMs() const = 0;
    // Returns pred() at the end.
    virtual bool waitUntil(std::unique_lock<std::mutex> &lock, std::condition_variable &cv, qint64 deadlineMs,
                           const std::function<bool()> &pred) = 0;
};
IBusClock &SteadyIBusClock();

// The serial bus link: fixed 301-byte frames answered by one acknowledgement
// byte, used to find registers on the serial ports and to load programs
// into them. One thread uses it at a time. Its line lives on an I/O thread
// of its own, started on first use: every port call is posted there, and
// the waits for replies run on the caller's thread in short slices that a
// Cancel from any thread ends at once.
class TQelmIBusComm final : public IBusLink {
public:
    explicit TQelmIBusComm(SerialLineFactory factory = MakeQtSerialLine, IBusClock *clock = nullptr);
    ~TQelmIBusComm() override;
    TQelmIBusComm(const TQelmIBusComm &) = delete;
    TQelmIBusComm &operator=(const TQelmIBusComm &) = delete;

    // Properties; set them before SetActive(1).
    QString CommName;
    TIBusParity Parity = TIBusParity::None; // kept only: the line has no parity
    bool IsModem = false;
    QString PhoneNumber;
    bool BroadCast = false;
    TBroadCastScaleType BroadCastScaleType = TBroadCastScaleType::tbs1024;
    int BroadCastInterval = 200; // ms
    int RetryInterval = 3000;    // ms, reply time-out of a frame
    std::array<quint32, 56> BroadCastAddresses{};

    int RetryCount() const { return m_retryCount; }
    void setRetryCount(int n); // 0..10
    TIBusBaudRate BaudRate() const { return m_baud; }
    // Also sets the port speed.
    void setBaudRate(TIBusBaudRate code);
    bool isActive() const override { return m_active; }
    // The trace (off after creation); SetActive(0) saves it as "DEBUG.LOG"
    // in the program folder.
    void setTracing(bool on) override { m_tracing = on; }
    QStringList traceLines() const;

    // The data area: SendCommand sends it, RequestData replaces it.
    std::array<quint8, ibus::DataSize> Data{};

    // 1: opens CommName (closing it first) and clears the trace and the
    // cancel flag; false with the reason when the port cannot be opened.
    // 0: closes the port and saves the trace.
    bool SetActive(int on, QString *error = nullptr) override;
    bool Connect(int address, bool check) override;
    bool Handshake(int address, bool check);
    bool WakeUp() override;
    bool WakeUpTwice() override;
    bool SendCommand(quint8 command, quint16 param) override;
    bool RequestData(quint8 command, quint16 param) override;
    bool SendValue(int param, quint16 value) override;
    // 253 cancelled, 254 time-out (1 in broadcast mode), 255 NAK, 1 ACK, 2 frame.
    int WaitReply(int timeoutMs);
    bool Dial() override;
    bool RunModemStep(int step) override;
    void HangUp() override;
    // Any thread: ends the running wait and fails the operation; the flag
    // stays set until SetActive(1), WakeUp or HangUp starts a new operation.
    void Cancel() override;

    // The program download's view of the properties.
    void setCommName(const QString &name) override { CommName = name; }
    void setIsModem(bool modem) override { IsModem = modem; }
    void setPhoneNumber(const QString &number) override { PhoneNumber = number; }
    void setBaudRateCode(int code) override { setBaudRate(TIBusBaudRate(std::clamp(code, 0, 4))); }
    void setDataMode(bool on) override;
    std::array<quint8, 256> &data() override { return Data; }
    bool isCancelled() const { return m_cancel.load(); }

    // Program folder where SetActive(0) saves the trace; empty = the
    // program's own folder.
    QString TraceFolder;
    // Date and time the handshake carries (tests fix it).
    std::function<QDateTime()> Now = [] { return QDateTime::currentDateTime(); };

private:
    friend class IBusIoHub;
    enum class Expect { None, Ack, Frame };
    enum class Reply { None, Ack, Nak, Frame };

    void ensureThread();
    bool onIo(const std::function<void(ISerialLine *)> &fn);
    bool setLineBaud(int baud);
    bool setLineDtr(bool on);
    // Resets the reply state, expects `expect`, writes; false when the
    // write failed.
    bool writeExpecting(const QByteArray &bytes, Expect expect, QByteArrayView head = {});
    bool waitWritten();
    bool pause(int ms);
    bool sendBusFrame(const ibus::RawPacket &raw);
    bool receiveBusFrame(const ibus::RawPacket &raw);
    void trace(const QString &line);
    void traceBytes(const char *title, QByteArrayView bytes);
    void received(QByteArrayView bytes); // on the I/O thread
    bool checkCarrier();

    SerialLineFactory m_factory;
    IBusClock *m_clock;
    QThread *m_thread = nullptr;
    IBusIoHub *m_hub = nullptr;
    std::unique_ptr<ISerialLine> m_line; // used on the I/O thread only

    int m_retryCount = 6;
    TIBusBaudRate m_baud = TIBusBaudRate::tbr9600;
    int m_portBaud = 9600;
    bool m_active = false;
    std::atomic<bool> m_tracing{false};
    std::atomic<bool> m_cancel{false};

    mutable std::mutex m_mx; // reply state, modem text, trace
    std::condition_variable m_cv;
    Expect m_expect = Expect::None;
    Reply m_reply = Reply::None;
    ibus::FrameHunter m_hunter;
    QByteArray m_replyFrame;
    bool m_dataMode = false;
    QByteArray m_modemText;
    QStringList m_trace;
};

// Makes the bus link the program download uses.
void RegisterBusLink();
