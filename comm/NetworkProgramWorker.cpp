/*
 * Downloads a firmware image to a register over UDP. execute() checks the files before any
 * traffic, runs the inherited status check on one link and then puts a second link in its place
 * for a simpler exchange of fixed-size packets. On that link the order is start packet, optional
 * replacement of the first part, signature comparison, image, closing packet. m_file stays open
 * and is shared by these steps, so each step that reads it seeks first. sendAndAcknowledge()
 * carries packets answered by a single byte, query() those answered with data.
 */
#include "comm/NetworkProgramWorker.h"

#include "comm/FirmwareFiles.h"
#include "comm/UdpLink.h"
#include "core/Language.h"

#include <QDateTime>
#include <QFileInfo>

namespace {

// An empty language text is replaced by the built-in one, so the message still says something.
QString Numbered(int id, const char *fallback)
{
    const QString t = GetLangString(id);
    return t.isEmpty() ? QString::fromLatin1(fallback) : t;
}

// First byte of a packet: TypeControl for the start packet and the queries, TypeProgram for an
// image, TypeBoot for the first BootSize bytes of the program file.
constexpr int TypeControl = 14;
constexpr int TypeProgram = 15;
constexpr int TypeBoot = 16;
constexpr char Stx = 0x02;
constexpr int DataSize = 256;
// Opens an image as packet number 0, and closes the boot part as the packet after its last block.
const QByteArray StartMarker("\x66\xFE", 2);

// Holds for 0 to 99, one decimal digit in each half byte: 47 gives 4 << 4 | 7 = 0x47.
quint8 Bcd(int v)
{
    return quint8((v / 10) << 4 | (v % 10));
}

QByteArray Hex(const QByteArray &bytes)
{
    return bytes.toHex(' ').toUpper();
}

} // namespace

TUDPTaskThd::TUDPTaskThd(const TArrTask &task, const TArrPP &ecr, const TaskContext &context)
    : TDUThd(task, ecr, context)
{
    // The register check goes over UDP to the status port, whatever the
    // register's own transport and port.
    m_tcpTransport = false;
    m_port = m_context.comm.programStatusPort;
    m_programFile = task.arrFileName;
    m_updateFile = task.arrUpdate8KFile;
}

TUDPTaskThd::~TUDPTaskThd() = default;

void TUDPTaskThd::execute()
{
    // Runs on each return, after finishRun(). dropLink() gives up the link that m_programLink
    // points to, so that pointer must not be used once execute() has ended.
    struct Closing {
        TUDPTaskThd *w;
        ~Closing()
        {
            w->m_file.close();
            w->dropLink();
        }
    } closing{this};

    QByteArray programId;
    if (!checkFiles(&programId)) {
        finishRun(false);
        return;
    }
    log(FormatText(Numbered(19021, "Task started: %s"), {taskName()}));
    log(m_programFile);

    prepareLink();
    if (!statusCheck() || !openProgramLink() || !sendStart()) {
        finishRun(false);
        return;
    }
    bool replace = false;
    // The update file is optional: without a name or an existing file the first part is left
    // alone. replace turns true only when checkFirst8K() finds a difference.
    if (!m_updateFile.isEmpty() && QFileInfo::exists(m_updateFile)) {
        if (!checkFirst8K(m_updateFile, &replace) || (replace && !sendFirst8K(m_updateFile))) {
            finishRun(false);
            return;
        }
    }
    if (!checkSignature(programId)) {
        finishRun(false);
        return;
    }
    const bool sent = sendImage(m_file, TypeProgram);
    // Packet 1 without data closes the image. No acknowledgement is awaited and the result is not
    // used: the outcome of the task is that of sendImage().
    if (sent)
        sendAndAcknowledge(packet(TypeProgram, 1), false);
    m_file.close();
    finishRun(sent);
}

// On success m_file is left open for the later steps. The minimum size demanded here lets
// checkSignature() read a whole signature from the file.
bool TUDPTaskThd::checkFiles(QByteArray *programId)
{
    const auto refuse = [this](const QString &file) {
        status(FormatText(Numbered(91950, "%s is not a valid program file; nothing was sent."), {file}));
        return false;
    };
    QString why;
    const std::optional<QByteArray> id = ReadProgramId(m_programFile, &why);
    m_file.setFileName(m_programFile);
    if (!id || !m_file.open(QIODevice::ReadOnly)) {
        log(why.isEmpty() ? m_file.errorString() : why);
        status(Numbered(19027, "The task file cannot be opened.") + QLatin1Char(' ') + m_programFile);
        return false;
    }
    *programId = *id;
    // A damaged or foreign file is refused before anything goes to the register.
    if (!CheckFirmwareFile(m_programFile) || m_file.size() < Firmware::SignatureOffset + Firmware::SignatureSize)
        return refuse(m_programFile);
    if (!m_updateFile.isEmpty() && QFileInfo::exists(m_updateFile)) {
        QFile update(m_updateFile);
        if (!update.open(QIODevice::ReadOnly) || !CheckImagePart(update.readAll()))
            return refuse(m_updateFile);
    }
    return true;
}

bool TUDPTaskThd::openProgramLink()
{
    // The worker owns the link before open() is called, so interrupt() can reach it while it
    // opens. replaceLink() also closes the status link, so statusCheck() has to be finished by
    // now.
    auto link = std::make_unique<UdpLink>(m_host, m_context.comm.programDataPort);
    UdpLink *raw = link.get();
    replaceLink(std::move(link));
    QString why;
    if (!raw->open(&why)) {
        log(why);
        status(raw->openFailedText(why));
        return false;
    }
    m_programLink = raw;
    return true;
}

// The result is 259 bytes whatever the data: longer data is cut at 256, shorter data leaves zeros
// behind it. The number goes low byte first, so 300 (0x012C) travels as 2C 01.
QByteArray TUDPTaskThd::packet(int type, int number, QByteArrayView data) const
{
    QByteArray p(3 + DataSize, '\0');
    p[0] = char(type);
    p[1] = char(number & 0xFF);
    p[2] = char((number >> 8) & 0xFF);
    p.replace(3, qMin<qsizetype>(data.size(), DataSize), data.data(), qMin<qsizetype>(data.size(), DataSize));
    return p;
}

void TUDPTaskThd::logSent(const QByteArray &p)
{
    if (m_context.comm.ShowMode)
        log(Numbered(19056, "Sent packet:") + QLatin1Char(' ') + QString::fromLatin1(Hex(p)));
    else if (m_task.ISDEBUG)
        log(Numbered(19056, "Sent packet:"));
}

void TUDPTaskThd::logReceived(const QByteArray &bytes)
{
    if (!m_context.comm.ShowMode)
        return;
    log(QStringLiteral("RecvTime:%1  Len:%2  :%3")
            .arg(QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz")))
            .arg(bytes.size())
            .arg(QString::fromLatin1(Hex(bytes))));
}

// Works from the read position: 256 of 1000 bytes gives "25 %". The lower bound of 1 avoids a
// division by zero for an empty file, and an unchanged percentage is not reported again.
void TUDPTaskThd::progressOf(const QFile &file)
{
    const qint64 size = qMax<qint64>(1, file.size());
    const QString percent = QString::number(qMin<qint64>(100, 100 * file.pos() / size)) + QStringLiteral(" %");
    if (percent == m_lastPercent)
        return;
    m_lastPercent = percent;
    report(lkPercent, QString(), percent);
}

// Sends the same packet up to programSends times, at least once, until the single byte 0x02 comes
// back. A failed send uses up a try like a missing answer does. Cancelled is kept apart from
// NotAcknowledged so that a cancel writes no failure status.
TUDPTaskThd::Ack TUDPTaskThd::sendAndAcknowledge(const QByteArray &p, bool waitForAck)
{
    const CommValues &cs = m_context.comm;
    const int tries = qMax(1, cs.programSends);
    const int number = quint8(p[1]) | quint8(p[2]) << 8;
    for (int sendNo = 0; sendNo < tries; ++sendNo) {
        if (isCancelled())
            return Ack::Cancelled;
        // A late answer to an earlier try must not acknowledge this one.
        m_programLink->dropDatagrams();
        // The reply deadline and the gap before the next send both count from here, so they
        // overlap: with a ReadableTimeout of 500 and a NandFlashTimeout of 800, the reply is
        // awaited for 500 ms and the next send follows 800 ms after this one.
        const auto sentAt = m_time->now();
        const LinkResult r = m_programLink->send(p);
        logSent(p);
        if (!r.ok()) {
            log(FormatText(Numbered(19054, "Cannot send to %s:%d."),
                           {m_host, QString::number(cs.programDataPort)}) +
                QLatin1Char(' ') + r.error);
            log(Numbered(19055, "Check the network connection."));
        } else {
            if (m_file.isOpen())
                progressOf(m_file);
            if (!waitForAck)
                return Ack::Acknowledged;
            QByteArray got;
            const LinkResult rr =
                m_programLink->readDatagram(&got, sentAt + std::chrono::milliseconds(cs.ReadableTimeout));
            if (rr.status == LinkStatus::Cancelled)
                return Ack::Cancelled;
            if (rr.ok())
                logReceived(got);
            // One datagram is read per try; one of another length or value counts as no
            // acknowledgement.
            if (rr.ok() && got.size() == 1 && got[0] == Stx) {
                // Number 0 is the start marker of sendImage() or the first boot block of
                // sendFirst8K(). The register gets programStartPause after it before the next
                // packet follows.
                if (number == 0 && !pauseFor(cs.programStartPause))
                    return Ack::Cancelled;
                return Ack::Acknowledged;
            }
        }
        if (!m_time->pauseUntil(sentAt + std::chrono::milliseconds(cs.NandFlashTimeout)))
            return Ack::Cancelled;
        if (sendNo + 1 < tries) {
            log(FormatText(Numbered(19025, "No reply within %d ms, tries left: %d"),
                           {QString::number(cs.ReadableTimeout), QString::number(tries - sendNo - 1)}));
            report(lkStatus, Numbered(19026, "No reply from the register, trying again..."));
        }
    }
    status(Numbered(19026, "No reply from the register, trying again...") + QLatin1Char(' ') +
           Numbered(13406, "Failed"));
    return Ack::NotAcknowledged;
}

// An empty result stands for a cancel as well as for silence, so the callers ask isCancelled()
// before they judge it.
QByteArray TUDPTaskThd::query(const QByteArray &p, int minSize)
{
    const CommValues &cs = m_context.comm;
    for (int sendNo = 0; sendNo < qMax(1, cs.programSends); ++sendNo) {
        if (isCancelled())
            return {};
        m_programLink->dropDatagrams();
        // One deadline covers the whole try: datagrams skipped as too short do not extend it.
        const auto deadline = m_time->now() + std::chrono::milliseconds(cs.ReadableTimeout);
        logSent(p);
        if (!m_programLink->send(p).ok())
            continue;
        for (;;) {
            QByteArray got;
            const LinkResult r = m_programLink->readDatagram(&got, deadline);
            if (!r.ok())
                break;
            logReceived(got);
            // A reply too short for the bytes compared is no reply.
            if (got.size() >= minSize)
                return got;
        }
    }
    return {};
}

// Data of the start packet: four bytes of arrQelmId, low byte first, then year, month, day, hour,
// minute and second in BCD. The year 2031 goes as 0x31.
bool TUDPTaskThd::sendStart()
{
    QByteArray data(10, '\0');
    const quint32 id = quint32(m_task.arrQelmId);
    for (int i = 0; i < 4; ++i)
        data[i] = char((id >> (8 * i)) & 0xFF);
    const QDateTime now = QDateTime::currentDateTime();
    const int parts[6] = {now.date().year() % 100, now.date().month(), now.date().day(),
                          now.time().hour(),       now.time().minute(), now.time().second()};
    for (int i = 0; i < 6; ++i)
        data[4 + i] = char(Bcd(parts[i]));
    return sendAndAcknowledge(packet(TypeControl, 1, data)) == Ack::Acknowledged;
}

// Sends the file from BootSize to its end; the part before it is left out. Block numbers follow
// the file position, so the block at BootSize + 512 has the number BootSize / 256 + 2. packet()
// fills a short last block with zeros.
bool TUDPTaskThd::sendImage(QFile &file, int type)
{
    if (sendAndAcknowledge(packet(type, 0, StartMarker)) != Ack::Acknowledged)
        return false;
    if (!file.seek(Firmware::BootSize))
        return false;
    for (int index = Firmware::BootSize / DataSize;; ++index) {
        const QByteArray block = file.read(DataSize);
        if (block.isEmpty())
            return true;
        if (sendAndAcknowledge(packet(type, index, block)) != Ack::Acknowledged)
            return false;
    }
}

// Compares the last byte of the program file's first BootSize bytes with one byte of the
// register's reply. False means that the run must end; a difference is told through replace, which
// keeps the caller's value when no answer comes.
bool TUDPTaskThd::checkFirst8K(const QString &updateFile, bool *replace)
{
    Q_UNUSED(updateFile);
    // Index 258 is the last byte of a datagram of 3 + 256 bytes, so query() is asked for at least
    // 259.
    constexpr int StateAt = 258;
    const QByteArray reply = query(packet(TypeControl, 16, QByteArray::fromHex("1F0000")), StateAt + 1);
    if (isCancelled())
        return false;
    if (reply.isEmpty())
        return true; // no answer: the download goes on without the first 8K
    if (!m_file.seek(Firmware::BootSize - 1))
        return false;
    const QByteArray own = m_file.read(1);
    const int fileByte = own.isEmpty() ? 0 : quint8(own[0]);
    const int registerByte = quint8(reply[StateAt]);
    *replace = fileByte != registerByte;
    if (*replace)
        status(FormatText(Numbered(19152, "First 8K differs: file %d, register %d"),
                          {QString::number(fileByte), QString::number(registerByte)}));
    return true;
}

// Works in two stages: the update file goes out as a program image with its own start and closing
// packet, then the first BootSize bytes of m_file follow as boot blocks numbered from 0. A pause
// of programBootPause follows each stage.
bool TUDPTaskThd::sendFirst8K(const QString &updateFile)
{
    const CommValues &cs = m_context.comm;
    QFile update(updateFile);
    if (!update.open(QIODevice::ReadOnly)) {
        status(Numbered(19027, "The task file cannot be opened.") + QLatin1Char(' ') + updateFile);
        return false;
    }
    if (!sendStart() || !sendImage(update, TypeProgram))
        return false;
    // Unlike the closing packet in execute(), this one must be acknowledged, because the boot
    // blocks follow it.
    if (sendAndAcknowledge(packet(TypeProgram, 1)) != Ack::Acknowledged || !pauseFor(cs.programBootPause))
        return false;
    if (!m_file.seek(0))
        return false;
    for (int index = 0; index < Firmware::BootSize / DataSize; ++index) {
        const QByteArray block = m_file.read(DataSize);
        if (sendAndAcknowledge(packet(TypeBoot, index, block)) != Ack::Acknowledged)
            return false;
    }
    if (sendAndAcknowledge(packet(TypeBoot, Firmware::BootSize / DataSize, StartMarker)) != Ack::Acknowledged)
        return false;
    return pauseFor(cs.programBootPause);
}

// The image may go out only when the signature in the file equals the one the register reports.
// The query sent depends on whether the program id is zero.
bool TUDPTaskThd::checkSignature(const QByteArray &programId)
{
    constexpr int SignatureAt = 245;
    const QByteArray ask = IsZeroProgramId(programId) ? QByteArray::fromHex("5F0100") : QByteArray::fromHex("7F0000");
    const QByteArray reply = query(packet(TypeControl, 16, ask), SignatureAt + Firmware::SignatureSize);
    if (isCancelled())
        return false;
    if (reply.isEmpty()) {
        // Without the register's signature nothing may be flashed.
        status(Numbered(19128, "Program information check") + Numbered(19133, ": failed!"));
        return false;
    }
    // The file is read from its start up to the end of the signature, while in the reply the
    // signature begins at byte 245.
    if (!m_file.seek(0))
        return false;
    const QByteArray fileSig = ProgramSignature(m_file.read(Firmware::SignatureOffset + Firmware::SignatureSize));
    const QByteArray registerSig = ProgramSignature(reply, SignatureAt);
    if (fileSig == registerSig)
        return true;
    status(FormatText(Numbered(19142, "Program ID mismatch: file %s, register %s"),
                      {QString::fromLatin1(fileSig), QString::fromLatin1(registerSig)}));
    return false;
}
