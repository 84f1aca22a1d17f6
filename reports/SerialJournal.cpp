/*
 * Reads a range of journal copies from a register over a serial line and writes them to a text
 * file. Open reserves the port, diverts the line's received bytes into a Receiver and asks for the
 * register's id, to which the later requests are addressed. Both range readers go through read,
 * which requests block after block with exchange and collects the pieces in an Assembler until the
 * announced total is reached. Frames are cut on the pool's I/O thread and pass to the waiting
 * caller under the Receiver's mutex. Config has to come before Open, and Close also cleans up
 * after an Open that failed halfway.
 */
#include "reports/SerialJournal.h"

#include "comm/Frames.h"
#include "comm/serial/QelmMPComm.h"
#include "core/table/SaveFile.h"

#include <QDeadlineTimer>
#include <QList>
#include <QMutex>
#include <QWaitCondition>

namespace journal {

QByteArray RequestData(int journalType, const QString &first, const QString &last)
{
    // Type 1 with "240101" and "240131" gives 15 bytes: 0x01, six digits, a zero, six digits, a
    // zero.
    QByteArray d;
    d += char(journalType & 0xFF);
    d += first.toLatin1();
    d += '\0';
    d += last.toLatin1();
    d += '\0';
    return d;
}

Assembler::Step Assembler::add(QByteArrayView block)
{
    if (block.size() < 4)
        return Step::Damaged;
    // The bytes 2C 01 00 00 give 44 + 256 = 300. Unsigned bytes and 64-bit arithmetic keep a high
    // top byte from making the total negative, which would slip under the upper limit.
    const auto *b = reinterpret_cast<const unsigned char *>(block.data());
    const qint64 total = qint64(b[0]) | qint64(b[1]) << 8 | qint64(b[2]) << 16 | qint64(b[3]) << 24;
    if (total > qint64(MaxTextBytes) || (m_total >= 0 && total != m_total))
        return Step::Damaged;
    m_total = total;
    const QByteArrayView piece = block.sliced(4);
    if (m_text.size() + piece.size() > m_total)
        return Step::Damaged;
    // An empty piece before the end would ask for the same block for ever.
    if (piece.isEmpty() && m_text.size() < m_total)
        return Step::Damaged;
    m_text += piece;
    // A total of 0 with an empty piece is Done on the first block.
    return m_text.size() == m_total ? Step::Done : Step::More;
}

int Assembler::percent() const
{
    // Covers the -1 before the first block and a total of 0, which cannot be a divisor. 1500 bytes
    // of 4000 give 37.
    if (m_total <= 0)
        return 0;
    return int(std::min<qint64>(99, m_text.size() * 100 / m_total));
}

} // namespace journal

// What the I/O thread hands over: the frames cut from the line's bytes.
struct SerialJournalDevice::Receiver {
    QMutex mutex;
    QWaitCondition arrived;
    FrameReassembler reassembler;
    QList<Frame> frames;

    void feed(QByteArrayView bytes)
    {
        // Runs on the I/O thread. One call may complete no frame or several, so the reassembler is
        // drained before the waiting thread is woken.
        QMutexLocker lock(&mutex);
        reassembler.feed(bytes);
        while (std::optional<Frame> f = reassembler.next())
            frames.append(std::move(*f));
        arrived.wakeAll();
    }
};

SerialJournalDevice::SerialJournalDevice(std::shared_ptr<TQelmMPComm> pool)
    : m_givenPool(std::move(pool)), m_rx(std::make_shared<Receiver>())
{
}

SerialJournalDevice::~SerialJournalDevice()
{
    Close();
}

void SerialJournalDevice::Config(int timeoutMs, int attempts, int baudRate, const QString &portName)
{
    // At least one attempt, or exchange would return Silent without sending anything.
    m_timeoutMs = std::max(1, timeoutMs);
    m_attempts = std::max(1, attempts);
    m_baud = baudRate;
    m_port = portName;
}

void SerialJournalDevice::Open()
{
    Close();
    m_pool = m_givenPool ? m_givenPool : CurrentSerialPool();
    if (!m_pool || m_port.trimmed().isEmpty())
        return;
    // A port held by a task is the task's: the journal never shares a line.
    if (m_pool->FindPort(m_port, true) >= 0)
        return;
    // The reservation gets a bare pointer, so m_pool must outlive it; Close releases them in that
    // order.
    m_reservation = std::make_unique<TPortReservation>(m_pool.get(), m_port);
    if (!m_reservation->acquire(nullptr)) {
        Close();
        return;
    }
    m_slot = m_reservation->slot();
    // While the journal holds the line its bytes come here, not to the
    // session engine; Close gives them back.
    std::shared_ptr<Receiver> rx = m_rx;
    bool speedSet = false;
    // The results are read right after the call, so it has to have run the lambda by the time it
    // returns. The handler holds its own share of the Receiver and so never points at a destroyed
    // one.
    const bool called = m_pool->call(m_slot, [&](TBsPort &p) {
        ISerialLine *line = p.line();
        if (!line)
            return;
        m_savedHandler = line->onReceived;
        line->onReceived = [rx](QByteArrayView bytes) { rx->feed(bytes); };
        m_installed = true;
        speedSet = line->setBaudRate(m_baud, nullptr);
    });
    // If only the speed failed, the handler is already replaced; Close puts the saved one back.
    if (!called || !m_installed || !speedSet) {
        Close();
        return;
    }
    // The register tells its address; silence means no register on the line.
    const int idIndex = FindCommandIndex(ctUpEcrId);
    TCmdTableEntry entry = CommandTable[size_t(std::max(0, idIndex))];
    const int seq = ++m_seq;
    QByteArray reply;
    m_registerId = 0;
    {
        // Addressed to 1 because the real id is still unknown; exchange stores it from the 0x91
        // reply.
        const QByteArray frame = BuildFrame(FrameTransport::Serial, 1, entry, std::uint8_t(seq));
        if (exchange(frame, std::uint8_t(entry.CmdClass), std::uint8_t(entry.SubCmd), -1, &reply) != Answer::Reply) {
            Close();
            return;
        }
    }
    m_active = true;
}

bool SerialJournalDevice::Active()
{
    return m_active;
}

void SerialJournalDevice::Close()
{
    m_active = false;
    // The handler goes back while slot, reservation and pool are still there, as the call needs
    // them.
    if (m_installed && m_pool) {
        m_pool->call(m_slot, [&](TBsPort &p) {
            if (ISerialLine *line = p.line())
                line->onReceived = m_savedHandler;
        });
    }
    m_installed = false;
    m_savedHandler = nullptr;
    m_reservation.reset(); // closes the line
    m_slot = -1;
    m_pool.reset();
    // Locked only after the pool call: feed takes this mutex on the I/O thread, so holding it
    // during the call could block both threads.
    QMutexLocker lock(&m_rx->mutex);
    m_rx->frames.clear();
    m_rx->reassembler.clear();
}

bool SerialJournalDevice::write(const QByteArray &frame)
{
    bool ok = false;
    if (!m_pool || frame.isEmpty())
        return false;
    const bool called = m_pool->call(m_slot, [&](TBsPort &p) {
        if (ISerialLine *line = p.line())
            ok = line->isOpen() && line->write(frame, nullptr);
    });
    return called && ok;
}

// Sends the frame and waits for its answer; a silent or damaged reply (a
// damaged frame never comes out of the reassembler) sends it again, up to
// the attempts. seq < 0 takes a reply with any sequence byte.
SerialJournalDevice::Answer SerialJournalDevice::exchange(const QByteArray &frame, std::uint8_t cls, std::uint8_t sub,
                                                          int seq, QByteArray *data)
{
    // Each attempt gets the full timeout: 3 attempts of 3000 ms can take 9 seconds before Silent.
    // A repeat keeps its sequence byte, so a late answer to the first try also counts.
    for (int attempt = 0; attempt < m_attempts; ++attempt) {
        {
            // The lock ends before write, which waits for the I/O thread that may itself be
            // waiting in feed for this mutex.
            QMutexLocker lock(&m_rx->mutex);
            m_rx->frames.clear();
        }
        if (!write(frame))
            return Answer::LineError;
        QDeadlineTimer deadline(m_timeoutMs);
        QMutexLocker lock(&m_rx->mutex);
        for (;;) {
            while (!m_rx->frames.isEmpty()) {
                const Frame f = m_rx->frames.takeFirst();
                if (seq >= 0 && f.seq != std::uint8_t(seq))
                    continue; // a late answer to an earlier request
                if (f.cmdClass == cls && f.subCmd == sub) {
                    if (cls == 0x91)
                        m_registerId = f.announcedId();
                    *data = f.data;
                    return Answer::Reply;
                }
                // Busy and Refused end the exchange without another attempt; other unexpected
                // frames are dropped and the wait goes on under the same deadline.
                const ReplyKind kind = ClassifyReply(f);
                if (kind == ReplyKind::Busy)
                    return Answer::Busy;
                if (kind == ReplyKind::Refused)
                    return Answer::Refused;
            }
            if (!m_rx->arrived.wait(&m_rx->mutex, deadline))
                break;
        }
    }
    return Answer::Silent;
}

bool SerialJournalDevice::read(std::uint8_t sub, const QString &first, const QString &last, const QString &targetFile,
                               const Progress &progress, int journalType)
{
    if (!m_active || journalType < 1 || journalType > 5)
        return false;
    const QByteArray query = journal::RequestData(journalType, first, last);
    journal::Assembler assembler;
    // The block index has two bytes, which bounds the loop. Block 300 (0x012C) is sent as 0x2C,
    // 0x01.
    for (int block = 0; block <= 0xFFFF; ++block) {
        TCmdTableEntry entry{0, 0, 0, 0, journal::FrameClass, sub, 0, 0, 0, ctNull};
        SetParamBytes(entry, FrameTransport::Serial, std::uint8_t(block & 0xFF), std::uint8_t(block >> 8));
        const int seq = ++m_seq;
        const QByteArray frame = BuildFrame(FrameTransport::Serial, m_registerId, entry, std::uint8_t(seq), query);
        QByteArray data;
        if (exchange(frame, journal::FrameClass, sub, seq & 0xFF, &data) != Answer::Reply)
            return false;
        const journal::Assembler::Step step = assembler.add(data);
        if (step == journal::Assembler::Step::Damaged)
            return false;
        if (step == journal::Assembler::Step::Done) {
            // The target is written only here, with the text complete, so a read that breaks off
            // earlier leaves it alone.
            return WriteFileWhole(targetFile, JournalFileFromText(assembler.text()));
        }
        if (progress)
            progress(assembler.percent());
    }
    return false;
}

bool SerialJournalDevice::ReadRcptbyZDateEx(const QString &firstDate, const QString &lastDate,
                                            const QString &targetFile, const Progress &progress, int journalType)
{
    return read(journal::SubByDate, firstDate, lastDate, targetFile, progress, journalType);
}

bool SerialJournalDevice::ReadRcptbyNOEx(const QString &firstNo, const QString &lastNo, const QString &targetFile,
                                         const Progress &progress, int journalType)
{
    return read(journal::SubByNumber, firstNo, lastNo, targetFile, progress, journalType);
}

int SerialJournalDevice::TransTaxOfFMHexToTxtEx(int, int, const QString &sourceFile, const QString &targetFile)
{
    // Works on files alone and needs no open line; the two numbers are ignored.
    return ConvertJournalFile(sourceFile, targetFile);
}
