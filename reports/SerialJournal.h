#pragma once
#include "reports/JournalDevice.h"

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>
#include <functional>
#include <memory>

class TQelmMPComm;
class TPortReservation;

// The journal exchange: the program's own requests, which a register with an
// electronic journal must support. They travel in register frames on the
// serial line, in the frame class 0x87, which no command of the command
// table uses (those use 0x80 to 0x86, 0x90 and 0x91), so a register that
// does not know them cannot take them for anything else.
//
//   0x87 / 0x01  journal copies by date      0x87 / 0x02  by receipt number
//
// Request: bytes 7 and 8 hold the block index, low byte first; the data is
// the journal type (1 to 5), then the first and the last date (yymmdd) or
// number (digits as typed), each ended by a zero byte. Every request carries
// the whole query, so a repeated request gets the same block again.
// Reply: the request's class, sub-command and sequence byte; its data is the
// total length of the journal text (4 bytes, low first) and the piece of the
// text at that block index. The text is Windows-1250 lines ended by CR LF,
// the copies as the register printed them; an empty range is a total of 0.
// Before the first request the register's address is asked with the id
// query (0x91 / 4): a register that does not answer is not connected.
namespace journal {
constexpr std::uint8_t FrameClass = 0x87;
constexpr std::uint8_t SubByDate = 0x01;
constexpr std::uint8_t SubByNumber = 0x02;
// A journal longer than this is taken for a damaged reply.
constexpr std::uint32_t MaxTextBytes = 8 * 1024 * 1024;

// The data of a request.
QByteArray RequestData(int journalType, const QString &first, const QString &last);

// Puts the reply blocks of one read together and checks them against each
// other: a block shorter than its length field, a total that changes or is
// out of bounds, more text than the total, or an empty piece before the end
// makes the read damaged.
class Assembler {
public:
    enum class Step { More, Done, Damaged };
    Step add(QByteArrayView blockData);
    const QByteArray &text() const { return m_text; }
    // 0 to 99 while more is to come.
    int percent() const;

private:
    qint64 m_total = -1;
    QByteArray m_text;
};
} // namespace journal

// The journal device over a serial line of the channel pool: the port is
// reserved from the pool like a task's, and every read and write runs on the
// pool's I/O thread; the caller's thread waits on a deadline for the
// replies. Used on one thread (not the window's: a read waits).
class SerialJournalDevice : public JournalDevice {
public:
    // pool: the one to use; null takes the program's pool when Open runs.
    explicit SerialJournalDevice(std::shared_ptr<TQelmMPComm> pool = {});
    ~SerialJournalDevice() override;

    void Config(int timeoutMs, int attempts, int baudRate, const QString &portName) override;
    void Open() override;
    bool Active() override;
    void Close() override;
    bool ReadRcptbyZDateEx(const QString &firstDate, const QString &lastDate, const QString &targetFile,
                           const Progress &progress, int journalType) override;
    bool ReadRcptbyNOEx(const QString &firstNo, const QString &lastNo, const QString &targetFile,
                        const Progress &progress, int journalType) override;
    int TransTaxOfFMHexToTxtEx(int reserved1, int reserved2, const QString &sourceFile,
                               const QString &targetFile) override;

    // The register id the line announced (valid while Active).
    quint32 registerId() const { return m_registerId; }

private:
    struct Receiver;
    enum class Answer { Reply, Busy, Refused, Silent, LineError };

    bool read(std::uint8_t sub, const QString &first, const QString &last, const QString &targetFile,
              const Progress &progress, int journalType);
    Answer exchange(const QByteArray &frame, std::uint8_t cls, std::uint8_t sub, int seq, QByteArray *data);
    bool write(const QByteArray &frame);

    std::shared_ptr<TQelmMPComm> m_givenPool;
    std::shared_ptr<TQelmMPComm> m_pool;
    std::shared_ptr<Receiver> m_rx;
    std::unique_ptr<TPortReservation> m_reservation;
    std::function<void(QByteArrayView)> m_savedHandler;
    int m_slot = -1;
    bool m_installed = false;
    bool m_active = false;
    int m_timeoutMs = 3000;
    int m_attempts = 3;
    int m_baud = 9600;
    QString m_port;
    quint32 m_registerId = 0;
    std::uint8_t m_seq = 0;
};
