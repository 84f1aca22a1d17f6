/*
 * Drives one task at a time over a serial line or a modem as a state machine that does not wait
 * inside its calls. beginTask checks the task, opens line and file and agrees a speed; ServicePort
 * then advances the session by the clock, and receiveBlock feeds it the register's bytes. Both
 * work on the same state: m_result is 1 while a session runs, m_curCmd is the command on the wire
 * and m_enumCmd the task's own. Packets and requests alternate with replies until done or
 * endSession closes the files and reports the end. nextWakeMs tells when ServicePort has work
 * again.
 */
#include "comm/serial/BsPort.h"

#include "comm/CommSettings.h"
#include "comm/EcrStatus.h"
#include "comm/NetworkCommands.h"
#include "core/Language.h"
#include "core/ModelLimits.h"
#include "core/SysInfo.h"

#include <algorithm>

namespace {

QString Text(int id, const char *english)
{
    return LangText(id, english);
}

QString Keyed(const char *key, const char *def)
{
    // An empty translation counts as a missing one, so the operator still gets a text.
    const QString t = LangKey(QString::fromLatin1(key), QString::fromLatin1(def));
    return t.isEmpty() ? QString::fromLatin1(def) : t;
}

// The speeds a link tries after 9600, by try position (7 = 115200 ... 1 = 2400).
int SpeedAtTry(int pos)
{
    static const int speeds[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
    // The clamp keeps a position outside the table from reading past it.
    return speeds[std::clamp(pos, 0, 7)];
}

bool IsDump(TCmdType c)
{
    return c == ctUpEPROM || c == ctUpROM || c == ctUpRAM || c == ctUpNANDFLASH;
}

// Frames the register answers with an acknowledgement rather than a block.
bool AnsweredByAck(TCmdType cmd)
{
    // The answer becomes m_awaitAck in sendFrame. A command wrongly left out would have its
    // acknowledgement dropped as a stray reply and would run into its time-out.
    if (cmd == ctSetBaud || cmd == ctDnEPLU || cmd == ctDnEcrPrgOk)
        return true;
    if (cmd == ctUpEcrStatus)
        return false;
    const SerialStepFacts *s = SerialStepsOf(cmd);
    return s && (s->data == SerialData::FilePacket || s->end == SerialEnd::DeleteEnd || s->end == SerialEnd::Ack);
}

} // namespace

// Copies what the session needs out of the context at the start, so the later steps read m_cfg
// alone. The phone number is not set here, though the modem paths of beginTask check it.
TSerialTaskConfig TSerialTaskConfig::fromTask(const TArrTask &task, int baudRate, const TaskContext &context)
{
    const CommValues &cv = context.comm;
    TSerialTaskConfig c;
    c.task = task;
    c.homeBaud = BaudRateValue(TBaudRate(BaudRateCode(baudRate)));
    c.isDebug = task.ISDEBUG;
    c.machineType = context.machineType;
    c.modelName = MachineTypeStatusName(context.machineType);
    c.appPath = context.appPath;
    c.pluRecsPerPacket = context.pluRecsPerPacket;
    c.pluRealDataRecordSize = context.pluRealDataRecordSize;
    c.replyTimeout = cv.DnMsgTimeout;
    c.linkTimeout = cv.serialLinkTimeout;
    c.ackPause = cv.serialAckPause;
    c.offLinePause = cv.serialOffLinePause;
    c.reopenPause = cv.serialReopenPause;
    c.idPause = cv.serialIdPause;
    c.modemPause = cv.serialModemPause;
    c.packetSize = PacketDataSize(task.arrCmd, 256, context.machineType);
    c.settingsPatch = context.settingsPatch;
    c.reportLimit = cv.reportFileLimit;
    return c;
}

TBsPort::TBsPort(std::unique_ptr<ISerialLine> line, ISerialClock &clock)
    : m_line(std::move(line)), m_clock(clock), m_table(CommandTable)
{
    // Damaged frames are logged and nothing more: no state changes, so the running time-out leads
    // to a resend.
    m_rx.setFaultHandler([this](const FrameFault &fault) {
        switch (fault.kind) {
        case FrameFault::BadHeaderSum:
            addLog(Text(16116, "Command packet checksum error!") +
                   QStringLiteral("  %1<===>%2").arg(fault.computed).arg(fault.received));
            break;
        case FrameFault::BadCrc:
            addLog(FormatText(Text(16117, "Data CRC error len=%d CRCValue:%4.4x<>%4.4x"),
                              {QString::number(fault.data.size()),
                               QStringLiteral("%1").arg(fault.computed, 4, 16, QLatin1Char('0')),
                               QStringLiteral("%1").arg(fault.received, 4, 16, QLatin1Char('0'))}));
            break;
        default:
            addLog(fault.message());
        }
    });
}

TBsPort::~TBsPort()
{
    closeFiles();
}

QString TBsPort::CommName() const
{
    return m_line ? m_line->name() : QString();
}

void TBsPort::setBaudRate(int baud)
{
    setSpeed(baud);
}

// The speed is remembered even without a line or when the line refuses it, because OpenComm and
// the delayed reopening in ServicePort apply m_baud again.
void TBsPort::setSpeed(int baud)
{
    m_baud = baud;
    if (m_line) {
        QString why;
        if (!m_line->setBaudRate(baud, &why))
            addLog(QStringLiteral("%1: %2").arg(CommName(), why));
    }
}

bool TBsPort::OpenComm(QString *error)
{
    // An explicit open replaces a reopening that was still scheduled.
    m_reopenAt = -1;
    if (!m_line) {
        if (error)
            *error = QStringLiteral("no line");
        return false;
    }
    if (!m_line->open(error))
        return false;
    setSpeed(m_baud);
    return true;
}

void TBsPort::CloseComm()
{
    // The session ends before the line closes, so its sink still gets the text and the End event.
    // When lineFailed calls this, the session is over already and is not reported twice.
    if (m_result == 1)
        endSession(2, FormatText(Text(93001, "The port %s was closed while the task ran."), {CommName()}));
    m_reopenAt = -1;
    if (m_line)
        m_line->close();
    m_rx.clear();
    resetModem();
}

TCmdTableEntry &TBsPort::entry(TCmdType cmd)
{
    const int i = FindCommandIndex(cmd);
    return m_table[size_t(std::max(0, i))];
}

void TBsPort::zeroCounters()
{
    for (TCmdTableEntry &e : m_table)
        e.SeqNo = 0;
}

// Starts again from the fixed table, which also undoes the address that offLineThenEnd writes into
// its entry. The id is split high byte first: 0x01020304 gives 1, 2, 3, 4.
void TBsPort::setEcrAddress(quint32 id)
{
    m_ecrId = id;
    m_table = CommandTable;
    for (TCmdTableEntry &e : m_table) {
        e.IdByte1 = int((id >> 24) & 0xFF);
        e.IdByte2 = int((id >> 16) & 0xFF);
        e.IdByte3 = int((id >> 8) & 0xFF);
        e.IdByte4 = int(id & 0xFF);
        e.SeqNo = 0;
    }
    entry(ctDnPrg64K).SeqNo = 30;
}

void TBsPort::addLog(const QString &text)
{
    m_channelLog << text;
    emitEvent(SerialEvent::Log, text);
    // During a memory read-back a log line goes out a second time as RawLine, unless it contains
    // STXPos.
    if (IsDump(m_enumCmd) && !text.contains(QLatin1String("STXPos")))
        emitEvent(SerialEvent::RawLine, text);
}

void TBsPort::postStatus(const QString &text)
{
    m_channelLog << text;
    emitEvent(SerialEvent::Status, text);
}

void TBsPort::emitEvent(SerialEvent::Kind kind, const QString &text, int value)
{
    // There is no sink after CancelSession, and events are then dropped.
    if (m_sink)
        m_sink(SerialEvent{kind, text, value});
}

QString TBsPort::kindName() const
{
    const QString n = TaskKindName(m_cfg.task.arrCmd);
    return n.isEmpty() ? QString::fromLatin1(CmdTypeName(m_cfg.task.arrCmd)) : n;
}

bool TBsPort::isDownload() const
{
    // Tells by the way a command ends whether it reads the task's file. The erase counts too,
    // since records follow it, but beginTask opens its file in a separate branch.
    return m_steps && m_steps->data != SerialData::Params &&
           (m_steps->end == SerialEnd::FileEnd || m_steps->end == SerialEnd::FileEndOffLine ||
            m_steps->end == SerialEnd::EcrPrgOk || m_steps->end == SerialEnd::DeleteEnd ||
            m_steps->end == SerialEnd::Erase);
}

// --- session ---

bool TBsPort::beginTask(const TSerialTaskConfig &config, SerialEventSink sink, QString *error)
{
    // Refusals come while m_result is still 0, so no End event follows them: the caller learns of
    // them from the return value and the text.
    auto refuse = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    // Another task's session: its sink, files and state stay as they are.
    if (TaskRunning())
        return refuse(PortBusyText(CommName()));
    // A cancel that carries the number of an earlier session no longer matches and does nothing.
    ++m_sessionId;
    closeFiles();
    m_cfg = config;
    m_sink = std::move(sink);
    m_writeErrorShown = false;
    m_pauseUntil = -1;
    m_pending = Pending::None;
    m_result = 0;
    // '0' waits for nothing, 'L' waits for the register. The packet and request states are -1 when
    // not in use, 0 when the next frame may go out and 1 while its reply is awaited.
    m_state = '0';
    m_packetState = m_requestState = -1;
    const TArrTask &t = m_cfg.task;
    m_enumCmd = m_curCmd = t.arrCmd;
    IsDebug = m_cfg.isDebug;
    HomeBaud = m_cfg.homeBaud;
    ReplyTimeoutSetting = m_cfg.replyTimeout;
    m_steps = SerialStepsOf(t.arrCmd);
    if (TaskMode != 0 && IsModem) {
        // Through a modem the link test dials first; CONNECT agrees the speed.
        if (!openLine(error))
            return false;
        if (!IsSafePhoneNumber(m_cfg.phoneNumber))
            return refuse(Text(91842, "The register's phone number holds a line break or another control character; the modem was not dialled."));
        m_result = 1;
        return beginModemSession(error);
    }
    if (TaskMode != 0 && !IsModem) {
        // A link test only agrees the speed: no file, no command.
        if (!openLine(error))
            return false;
        m_linked = false;
        m_result = 1;
        negotiateBaud(7, true);
        return true;
    }
    // These checks come before the line and the files are opened, so a task that cannot run
    // touches neither.
    if (!m_steps || FindCommandIndex(t.arrCmd) < 0)
        return refuse(FormatText(Text(91705, "\"%s\" cannot be carried out over a serial line."), {kindName()}));
    // uploadBlock divides each block by this size to find the next record. A size of 0 would count
    // as 1 there, and a 94-byte block would pass for 94 records.
    if (m_steps->end == SerialEnd::RealData && m_cfg.pluRealDataRecordSize <= 0)
        return refuse(Text(91706, "The size of the PLU records to read is not known."));
    if (IsModem && !IsSafePhoneNumber(m_cfg.phoneNumber))
        return refuse(Text(91842, "The register's phone number holds a line break or another control character; the modem was not dialled."));
    if (!openLine(error))
        return false;

    // PrepareCommand
    m_lastBlockSeq = -1;
    m_bytesSent = 0;
    // 0 means no file, 1 that the task's file is read for sending, 2 that replies are written to
    // it.
    m_fileMode = 0;
    m_blockCount = 0;
    m_packets = 0;
    m_upBytes = 0;
    m_upReplies = 0;
    m_upRepeats = 0;
    m_emptyReply = false;
    m_nextSeq = 0;
    m_settingsPatch = false;
    m_recordStart = t.arrLogoIndex;
    // A memory read-back starts at the block the task names, cut to 16 bits; the others count from
    // 0.
    m_recordNo = IsDump(t.arrCmd) ? quint16(t.AddrFrom) : 0;
    m_params.clear();
    const QString file = ResolveTaskFileName(t.arrFileName, m_cfg.appPath);
    if (m_steps->end == SerialEnd::SdWalk) {
        QString why;
        if (!prepareSdWalk(&why))
            return refuse(why);
    } else if (isDownload() && m_steps->end != SerialEnd::Erase) {
        m_in.setFileName(file);
        if (!m_in.open(QIODevice::ReadOnly))
            return refuse(QStringLiteral("%1: %2").arg(file, m_in.errorString()));
        m_fileMode = 1;
    } else if (m_steps->end == SerialEnd::Erase) {
        // The records follow the erase from the same file.
        m_in.setFileName(file);
        if (!m_in.open(QIODevice::ReadOnly))
            return refuse(QStringLiteral("%1: %2").arg(file, m_in.errorString()));
        m_fileMode = 1;
    } else if (m_steps->end != SerialEnd::Ack) {
        if (m_steps->data == SerialData::Params)
            m_params = t.arrParams.left(256);
        // The target is opened before the first frame goes out, so a file that cannot be written
        // refuses the task instead of failing it after data has come.
        if (!m_out.open(file, t.TaskID))
            return refuse(QStringLiteral("%1: %2").arg(file, m_out.reason()));
        m_fileMode = 2;
    }
    // From here on a failure in agreeing the speed or in the command ends the session with an End
    // event, which endSession sends only while this is 1.
    m_result = 1;
    if (IsModem)
        return beginModemSession(error);
    negotiateBaud(7, true);
    // With a link still agreed, negotiateBaud has started the command already and its first frame
    // can go out now. On a new link m_curCmd is ctSetBaud and sendNextStep does nothing.
    if (m_result == 1 && m_state == 'L')
        sendNextStep();
    return true;
}

bool TBsPort::openLine(QString *error)
{
    m_reopenAt = -1;
    if (!m_line || m_line->isOpen())
        return true;
    // Closed after a failure: the task opens it again, and says why it cannot.
    QString why;
    if (OpenComm(&why))
        return true;
    if (error)
        *error = OpenPortFailedText(CommName(), why);
    return false;
}

// The result tells whether the written file took everything; done relies on it before it reports
// success. Closing again is part of the normal path, since endSession closes once more after done.
bool TBsPort::closeFiles(QString *why)
{
    if (m_in.isOpen())
        m_in.close();
    const bool whole = m_out.close();
    if (!whole && why)
        *why = QStringLiteral("%1: %2").arg(m_out.fileName(), m_out.reason());
    m_fileMode = 0;
    return whole;
}

void TBsPort::receiveFailed()
{
    // The reason is read before endSession closes the file.
    const QString why = QStringLiteral("%1: %2").arg(m_out.fileName(), m_out.reason());
    addLog(why);
    endSession(2, why);
}

// The one way out of a running session. State, files and m_result are settled before the events go
// out, so a sink that looks at the port finds the session over. The End event depends on m_result
// having been 1, which keeps a second call from reporting the same session again.
void TBsPort::endSession(int result, const QString &text)
{
    m_state = '0';
    m_packetState = -1;
    m_requestState = -1;
    closeFiles();
    m_bytesSent = 0;
    m_pauseUntil = -1;
    m_pending = Pending::None;
    m_retryNextBaud = false;
    const bool running = m_result == 1;
    m_result = result;
    if (!text.isEmpty())
        postStatus(text);
    if (running)
        emitEvent(SerialEvent::End, QString(), result);
    if (IsModem && running)
        modemSessionEnded(result);
}

void TBsPort::CancelSession(quint64 session)
{
    // The number must be that of the running session: a late cancel must not stop the task that
    // came after it.
    if (m_result != 1 || session == 0 || session != m_sessionId)
        return;
    addLog(Text(91702, "Task stopped by the user."));
    endSession(0, QString());
    // Dropped after endSession, so the End event with result 0 still reaches the sink and nothing
    // later does.
    m_sink = nullptr;
}

// The next task has to agree the speed again, beginning at 9600.
void TBsPort::dropLink()
{
    m_linked = false;
    setSpeed(9600);
}

// Records the failure without ending the session, because callers are still in the middle of a
// step. The first reason is kept; nextWakeMs then asks for an immediate wake and ServicePort ends
// the session through lineFailed.
void TBsPort::writeFailed(const QString &why)
{
    const QString text = QStringLiteral("%1: %2").arg(CommName(), why);
    addLog(text);
    if (m_lineError.isEmpty())
        m_lineError = why;
    // The operator hears of it once per session.
    if (!m_writeErrorShown) {
        m_writeErrorShown = true;
        emitEvent(SerialEvent::WriteError, text);
    }
}

void TBsPort::lineFailed(const QString &why)
{
    m_lineError.clear();
    // A line closed already was used by nobody since.
    if ((!m_line || !m_line->isOpen()) && m_result != 1)
        return;
    const QString text = QStringLiteral("%1: %2").arg(CommName(), why);
    // The agreed speed is forgotten with the line, so the next task negotiates again.
    m_linked = false;
    m_modemOnline = false;
    m_statusAsked = false;
    if (m_result == 1)
        endSession(2, text);
    else
        addLog(text);
    CloseComm();
}

// Holds a single action, so a second call replaces the first. A negative time counts as 0 and the
// action runs at the next ServicePort. Until then handleResponse drops what the register sends.
void TBsPort::pauseThen(int ms, Pending action)
{
    m_pauseUntil = m_clock.nowMs() + std::max(0, ms);
    m_pending = action;
}

// Offers the wanted speed at one line speed after another until the register acknowledges. Started
// with 7 it makes up to eight rounds: 9600 first, then positions 7 down to 1, from 115200 to 2400,
// with 9600 coming up again at position 3. A link that is still agreed skips all this and starts
// the command.
void TBsPort::negotiateBaud(int tryPos, bool start)
{
    zeroCounters();
    const quint32 id = quint32(m_cfg.task.arrQelmId);
    // Two registers may share a port: the link agreed with one is not the other's.
    if (m_ecrId != id)
        m_linked = false;
    // Must follow the comparison above, because it stores the new id in m_ecrId.
    setEcrAddress(id);
    m_result = 1;
    m_wantedBaud = HomeBaud;
    if (m_linked) {
        startCommand();
        return;
    }
    int speed = 9600;
    if (start) {
        m_linkTries = tryPos + 1;
    } else {
        m_linkTries = tryPos;
        speed = SpeedAtTry(tryPos);
    }
    setSpeed(speed);
    addLog(FormatText(Text(16149, "%s: trying %d baud"), {m_cfg.modelName, QString::number(speed)}));
    sendSetBaud();
}

void TBsPort::sendSetBaud()
{
    TCmdTableEntry &e = entry(ctSetBaud);
    // The wanted speed travels as a divisor of 115200: 9600 gives 12, 57600 gives 2, 115200 gives
    // 1.
    SetParamBytes(e, FrameTransport::Serial, quint8(115200 / std::max(1, m_wantedBaud)), 0);
    m_curCmd = ctSetBaud;
    m_state = 'L';
    m_replyTimeout = m_cfg.linkTimeout;
    // Two sends per speed: the first time-out leaves 1 and resends, the second leaves 0 and moves
    // on to the next speed.
    m_retriesLeft = 2;
    // Set before sendFrame, which takes the sequence it expects in the reply from this entry.
    e.SeqNo = 0;
    m_sentTick = m_clock.nowMs();
    sendFrame(ctSetBaud, {}, true);
    m_retryNextBaud = false;
}

// Sends a frame itself only for a command that begins with a status request. For the others it
// sets the packet or request state to 0, and sendNextStep sends the first frame.
void TBsPort::startCommand()
{
    m_state = 'L';
    m_retriesLeft = 5;
    m_sentTick = m_clock.nowMs();
    m_replyTimeout = ReplyTimeoutSetting;
    const TCmdType cmd = m_enumCmd;
    switch (m_steps->start) {
    case SerialStart::Status:
        sendStatusRequest();
        return;
    case SerialStart::Packet:
        // Extra barcodes go out only after a PLU transfer that reached state 3. The exchange reads
        // the cancel flag and clears it in one step, so one cancel does not block later tasks as
        // well.
        if (cmd == ctDnMPlu && (m_pluChainState != 3 || PluCancelled.exchange(false))) {
            m_pluChainState = 0;
            endSession(2, Text(91707, "The extra barcodes were not sent: the PLU transfer before them did not end well."));
            return;
        }
        m_curCmd = cmd;
        m_packetState = 0;
        return;
    case SerialStart::Request:
        if (cmd == ctUpMPlu && PluCancelled.exchange(false)) {
            endSession(2, Text(91707, "The extra barcodes were not sent: the PLU transfer before them did not end well."));
            return;
        }
        m_curCmd = cmd;
        m_requestState = 0;
        return;
    case SerialStart::None:
        break;
    }
}

void TBsPort::sendStatusRequest()
{
    // m_enumCmd keeps the task's command while the status request is on the wire.
    m_curCmd = ctUpEcrStatus;
    m_state = 'L';
    m_retriesLeft = 5;
    m_sentTick = m_clock.nowMs();
    sendFrame(ctUpEcrStatus, {}, true);
}

// Sent again each time the register answers that it is still working. Each request has a new
// sequence number, a full set of retries and a fresh timer, so a long erase lasts as long as the
// register keeps answering.
void TBsPort::sendErase()
{
    m_curCmd = ctDnEPLU;
    m_state = 'L';
    m_retriesLeft = 5;
    m_sentTick = m_clock.nowMs();
    TCmdTableEntry &e = entry(ctDnEPLU);
    SetParamBytes(e, FrameTransport::Serial, quint8(m_recordNo >> 8), quint8(m_recordNo & 0xFF));
    ++e.SeqNo;
    sendFrame(ctDnEPLU, {}, true);
}

// When this is true, receiveBlock logs whole frames instead of raw slices, because masking has to
// know where a frame's data begins.
bool TBsPort::secretFrames() const
{
    return !PasswordRanges(m_cfg.task.arrCmd, m_cfg.machineType).isEmpty();
}

bool TBsPort::sendFrame(TCmdType cmd, QByteArrayView data, bool newPacket, qint64 dataOffset)
{
    const TCmdTableEntry &e = entry(cmd);
    const QByteArray frame = BuildSerialFrame(e, data);
    // A new packet replaces the frame kept for resending and sets what its reply must look like.
    // The reply's sequence is one byte, so number 256 is awaited as 0. ctOffLine is sent without
    // this, as nothing is awaited for it.
    if (newPacket) {
        m_saved = frame;
        m_expectSeq = e.SeqNo & 0xFF;
        m_awaitAck = AnsweredByAck(cmd);
    }
    // Only the task's file holds passwords: requests and parameters show as they are.
    if (IsDebug)
        addLog(Text(16119, "Send:") +
               (dataOffset >= 0 ? FrameHexForLog(frame, cmd, dataOffset, m_cfg.machineType) : HexBytes(frame)).toLower());
    QString why;
    ++m_traffic.framesOut;
    m_traffic.bytesOut += frame.size();
    if (m_line && m_line->write(frame, &why))
        return true;
    writeFailed(why);
    return false;
}

// Repeats the same bytes with the same sequence, so a late answer to the first sending is accepted
// as well.
void TBsPort::resend()
{
    if (m_saved.isEmpty() || !m_line)
        return;
    QString why;
    ++m_traffic.framesOut;
    m_traffic.bytesOut += m_saved.size();
    if (!m_line->write(m_saved, &why))
        writeFailed(why);
}

// --- service ---

void TBsPort::ServicePort()
{
    const qint64 now = m_clock.nowMs();
    // Comes first, so that no timer or step uses a line on which a write has failed.
    if (!m_lineError.isEmpty()) {
        lineFailed(std::exchange(m_lineError, QString()));
        return;
    }
    if (m_reopenAt >= 0 && now >= m_reopenAt) {
        // Cleared before the attempt, so a failed opening is not repeated at every call; the next
        // task tries again through openLine.
        m_reopenAt = -1;
        QString why;
        if (m_line && !m_line->open(&why))
            addLog(OpenPortFailedText(CommName(), why));
        else
            setSpeed(m_baud);
    }
    if (m_pauseUntil >= 0) {
        if (now < m_pauseUntil)
            return;
        // The pause must be over before the action sends anything, since handleResponse drops
        // replies while it is set.
        m_pauseUntil = -1;
        const Pending action = m_pending;
        m_pending = Pending::None;
        switch (action) {
        case Pending::Start:
            // The speed frame's count does not carry over: downloadStep raises the number before
            // sending, so its first packet has sequence 1.
            zeroCounters();
            startCommand();
            break;
        case Pending::End:
            done(m_pendingText);
            return;
        case Pending::StatusAfterId:
            sendStatusRequest();
            return;
        case Pending::None:
            break;
        }
    }
    // May clear m_linked, so it runs ahead of the test below and a lost call goes back to the
    // modem steps at once.
    if (IsModem)
        checkModemStatus();
    if (IsModem && !m_linked) {
        serviceModem(now);
        return;
    }
    if (m_result != 1)
        return;
    if (!m_linked) {
        checkLinkTimeout(now);
        // The time-out check sets this flag when a speed has failed, and the next speed is tried
        // in the same call.
        if (m_retryNextBaud)
            negotiateBaud(m_linkTries, false);
        return;
    }
    // The time-out is checked first: if it ends the session, m_state is '0' and no further frame
    // goes out.
    checkCommandTimeout(now);
    if (m_state == 'L')
        sendNextStep();
}

// Gives the earliest time at which ServicePort has something to do, or -1 for none. It has to
// mirror the conditions there: work missing here would be done late or, through endIfQuiet, end
// the session as a failure. In a pause the command's timers are left out, because ServicePort
// ignores them too.
qint64 TBsPort::nextWakeMs() const
{
    const qint64 now = m_clock.nowMs();
    qint64 wake = -1;
    auto at = [&wake](qint64 t) { wake = wake < 0 ? t : std::min(wake, t); };
    if (!m_lineError.isEmpty())
        at(now);
    if (m_reopenAt >= 0)
        at(m_reopenAt);
    if (m_pauseUntil >= 0) {
        at(m_pauseUntil);
        return wake;
    }
    // The modem's pins are read by polling, so an open modem line asks for a wake every 100 ms.
    if (IsModem && m_line && m_line->isOpen())
        at(now + 100);
    if (IsModem && !m_linked) {
        if (const qint64 t = modemWakeMs(now); t >= 0)
            at(t);
        return wake;
    }
    if (m_result != 1)
        return wake;
    if (m_retryNextBaud)
        at(now);
    if (m_state != 'L')
        return wake;
    if (m_linked && (m_packetState == 0 || m_requestState == 0))
        at(now);
    // These must be the waits the two time-out checks use.
    at(m_sentTick + (m_linked ? effectiveTimeout() : m_replyTimeout));
    return wake;
}

// A running session without a wake time would keep the port busy with nothing to move it on.
void TBsPort::endIfQuiet()
{
    if (m_result == 1 && nextWakeMs() < 0)
        endSession(2, FormatText(Text(93002, "The session on the port %s had nothing left to wait for and no result; "
                                             "the task was ended."),
                                 {CommName()}));
}

// Two commands replace the configured wait: the fiscal daily report gets 8 seconds for a reply,
// the PLU erase six minutes.
int TBsPort::effectiveTimeout() const
{
    if (m_curCmd == ctUpFiscalDailyReport)
        return 8000;
    if (m_curCmd == ctDnEPLU)
        return 360000;
    return m_replyTimeout;
}

void TBsPort::checkLinkTimeout(qint64 now)
{
    if (m_state == '0' || now - m_sentTick < m_replyTimeout)
        return;
    --m_retriesLeft;
    if (m_retriesLeft > 0) {
        resend();
    } else {
        m_state = '0';
        // The count is also the position of the next speed: after the first round 8 becomes 7,
        // which is 115200. At 0 no speed is left and the task fails.
        --m_linkTries;
        if (m_linkTries > 0) {
            m_retryNextBaud = true;
        } else {
            m_retryNextBaud = false;
            setSpeed(HomeBaud);
            endSession(2, FormatText(Text(16114, "%s command: no acknowledgement"), {m_cfg.modelName}));
        }
    }
    m_sentTick = now;
}

// Starting from 5 retries, a silent register gets the first sending and four repeats; the fifth
// time-out fails the task. With a wait of 2000 ms that takes 10 seconds.
void TBsPort::checkCommandTimeout(qint64 now)
{
    if (m_state == '0' || now - m_sentTick < effectiveTimeout())
        return;
    --m_retriesLeft;
    addLog(FormatText(Text(16112, "No reply after %d ms, retries left: %d"),
                      {QString::number(effectiveTimeout()), QString::number(std::max(0, m_retriesLeft))}));
    if (m_retriesLeft > 0) {
        m_sentTick = now;
        // These uploads end with an empty reply; only one to the current
        // request completes them, never silence.
        if (m_steps && m_steps->end == SerialEnd::OneBlock && m_emptyReply) {
            done(endText());
            return;
        }
        resend();
        return;
    }
    addLog(FormatText(Text(16114, "%s command: no acknowledgement"), {m_cfg.modelName}));
    m_linked = false;
    if (!IsModem)
        setSpeed(HomeBaud);
    endSession(2, FormatText(Text(16113, "%s failed!"), {kindName()}));
    // Clear the line: close it now, open it again a moment later.
    if (m_line)
        m_line->close();
    m_rx.clear();
    // ServicePort reopens the line at this time even when no session runs, and nextWakeMs reports
    // it.
    m_reopenAt = now + m_cfg.reopenPause;
}

void TBsPort::checkModemStatus()
{
    int bits = 0;
    if (!m_line || !m_line->pinout(&bits))
        return;
    // An exact match: CTS and DSR with no other bit set count as a lost call. Pins that cannot be
    // read leave the link as it is.
    if (bits == (ISerialLine::ModemCts | ISerialLine::ModemDsr))
        m_linked = false;
}

void TBsPort::sendNextStep()
{
    if (!m_steps)
        return;
    // These commands are sent by methods of their own; a packet or request must not go out under
    // their command while their replies are awaited.
    if (m_curCmd == ctUpEcrStatus || m_curCmd == ctSetBaud || m_curCmd == ctDnEPLU || m_curCmd == ctDnEcrPrgOk)
        return;
    if (m_packetState == 0 && m_fileMode == 1)
        downloadStep();
    else if (m_requestState == 0)
        requestStep();
}

// Sends the next piece of the file. The parameter bytes take the current record before the
// counters move on, so each packet names its own first record. An empty read means that the file
// is used up and the last packet was acknowledged, since this runs only at m_packetState 0.
void TBsPort::downloadStep()
{
    const TCmdType cmd = m_curCmd;
    // A deletion is two bytes of the file, which travel in the parameter bytes; the frame itself
    // carries no data.
    const int size = cmd == ctDeletePLU ? 2 : std::clamp(m_cfg.packetSize, 1, FrameMaxData);
    QByteArray data = m_in.read(size);
    // A failed read also gives no data, and must not pass for the end of the file.
    if (data.isEmpty() && m_in.error() != QFileDevice::NoError) {
        endSession(2, QStringLiteral("%1: %2").arg(m_in.fileName(), m_in.errorString()));
        return;
    }
    m_bytesSent += data.size();
    TCmdTableEntry &e = entry(cmd);
    const SerialStepFacts *steps = SerialStepsOf(cmd);
    switch (steps->wire) {
    case SerialWire::RecNoLowHigh:
        SetParamBytes(e, FrameTransport::Serial, quint8(m_recordNo & 0xFF), quint8(m_recordNo >> 8));
        break;
    case SerialWire::RecNoHighLow:
    case SerialWire::RecNoHighBit7:
        SetParamBytes(e, FrameTransport::Serial, quint8(m_recordNo >> 8), quint8(m_recordNo & 0xFF));
        break;
    case SerialWire::LogoRecNo:
        SetParamBytes(e, FrameTransport::Serial, quint8(m_recordStart & 0xFF), quint8(m_recordNo & 0xFF));
        break;
    case SerialWire::RecStartLowHigh:
        SetParamBytes(e, FrameTransport::Serial, quint8(m_recordStart & 0xFF), quint8((m_recordStart >> 8) & 0xFF));
        break;
    case SerialWire::DeleteEntry:
        SetParamBytes(e, FrameTransport::Serial, quint8(data.size() > 0 ? data[0] : 0), quint8(data.size() > 1 ? data[1] : 0));
        break;
    }
    switch (steps->advance) {
    case SerialAdvance::Blocks:
        // Counts 256-byte blocks, rounded up: a packet size of 256 moves on by 1, 257 by 2.
        m_recordNo = quint16(m_recordNo + (size + 255) / 256);
        break;
    case SerialAdvance::One:
        ++m_recordNo;
        break;
    case SerialAdvance::PluRecs:
        m_recordStart += std::max(1, m_cfg.pluRecsPerPacket);
        break;
    case SerialAdvance::RecStart1:
        m_recordStart += 1;
        break;
    case SerialAdvance::RecStart6:
        m_recordStart += 6;
        break;
    case SerialAdvance::None:
        break;
    }
    // Raised even when nothing is left to send, and finishDownload builds on that. Counting from
    // 0, three program packets carry 1 to 3, the empty read makes it 4 and the closing
    // ctDnEcrPrgOk goes out with 5.
    ++e.SeqNo;
    if (data.isEmpty()) {
        finishDownload();
        return;
    }
    // Stays 0 until the whole file is acknowledged, so a transfer that breaks off holds back the
    // extra barcodes.
    if (steps->pluChain)
        m_pluChainState = 0;
    m_packetState = 1;
    m_retriesLeft = 5;
    m_sentTick = m_clock.nowMs();
    // The offset is where this packet starts in the file, for masking passwords in the log: after
    // the second 256 bytes the position is 512 and the offset 256.
    sendFrame(cmd, cmd == ctDeletePLU ? QByteArrayView() : QByteArrayView(data), true, m_in.pos() - data.size());
    emitEvent(SerialEvent::Progress, QString(), ++m_packets);
}

void TBsPort::finishDownload()
{
    m_in.close();
    m_fileMode = 0;
    const SerialStepFacts *steps = SerialStepsOf(m_curCmd);
    if (steps->pluChain)
        m_pluChainState = 3;
    switch (steps->end) {
    case SerialEnd::FileEndOffLine:
        offLineThenEnd(endText());
        return;
    case SerialEnd::DeleteEnd:
        if (m_cfg.task.OffLineAfterDelete) {
            offLineThenEnd(endText());
            return;
        }
        done(endText());
        return;
    case SerialEnd::EcrPrgOk: {
        const quint16 seq = entry(ctDnEcrPrg).SeqNo;
        m_curCmd = ctDnEcrPrgOk;
        entry(ctDnEcrPrgOk).SeqNo = quint16(seq + 1);
        // No more packets follow; the session now waits for the acknowledgement of the closing
        // frame, and handleAck ends it.
        m_packetState = -1;
        m_retriesLeft = 5;
        m_sentTick = m_clock.nowMs();
        static const char ok[] = {char(0x66), char(0xFE)};
        sendFrame(ctDnEcrPrgOk, QByteArrayView(ok, 2), true);
        return;
    }
    default:
        done(endText());
    }
}

// Sends ctOffLine to the fixed address 0, 0, 0, 1 instead of the register's id and awaits no
// reply. With m_state '0' no time-out can strike during the pause, after which ServicePort
// finishes the task with the kept text.
void TBsPort::offLineThenEnd(const QString &text)
{
    TCmdTableEntry &e = entry(ctOffLine);
    e.IdByte1 = e.IdByte2 = e.IdByte3 = 0;
    e.IdByte4 = 1;
    m_requestState = m_packetState = -1;
    m_state = '0';
    sendFrame(ctOffLine, {}, false);
    m_pendingText = text;
    pauseThen(m_cfg.offLinePause, Pending::End);
}

// Asks for the next block from the current record counters. Unlike downloadStep it does not move
// them: the upload methods do so once a new block is written, so a request after a repeated block
// names the same record.
void TBsPort::requestStep()
{
    const TCmdType cmd = m_curCmd;
    const SerialStepFacts *steps = SerialStepsOf(cmd);
    if (!steps)
        return;
    TCmdTableEntry &e = entry(cmd);
    switch (steps->wire) {
    case SerialWire::RecNoLowHigh:
        SetParamBytes(e, FrameTransport::Serial, quint8(m_recordNo & 0xFF), quint8(m_recordNo >> 8));
        break;
    case SerialWire::RecNoHighLow:
        SetParamBytes(e, FrameTransport::Serial, quint8(m_recordNo >> 8), quint8(m_recordNo & 0xFF));
        break;
    case SerialWire::RecNoHighBit7:
        // The top bit of the high byte is set as well: record 0x0102 goes out as 0x81, 0x02.
        SetParamBytes(e, FrameTransport::Serial, quint8((m_recordNo >> 8) | 0x80), quint8(m_recordNo & 0xFF));
        break;
    case SerialWire::RecStartLowHigh:
        SetParamBytes(e, FrameTransport::Serial, quint8(m_recordStart & 0xFF), quint8((m_recordStart >> 8) & 0xFF));
        break;
    default:
        break;
    }
    // For PLU reads the sequence follows the record, not the number of requests: record 0 is asked
    // with 1, record 16 with 17.
    if (cmd == ctUpPluData || cmd == ctUpPluRealData)
        e.SeqNo = quint16(m_recordStart + 1);
    else
        ++e.SeqNo;
    QByteArray data;
    switch (steps->data) {
    case SerialData::NoPrintFF:
        if (!m_cfg.task.arrIsPrn)
            data = QByteArray(2, char(0xFF));
        break;
    case SerialData::DumpFF:
        data = QByteArray(2, char(0xFF));
        break;
    case SerialData::Params:
        data = m_params;
        break;
    case SerialData::SdPath:
        data = sdRequestData();
        break;
    case SerialData::Ident:
        data = QByteArray(1, char(0x5A));
        // Goes to 3 only when the register acknowledges this request.
        m_pluChainState = 0;
        break;
    default:
        break;
    }
    // Holds back the next request until afterBlock sets it to 0 again.
    m_requestState = 1;
    m_emptyReply = false;
    m_sentTick = m_clock.nowMs();
    sendFrame(cmd, data, true);
    emitEvent(SerialEvent::Progress, QString(), ++m_packets);
}

// --- receive ---

void TBsPort::receiveBlock(QByteArrayView bytes)
{
    // Slices, so that nothing of a long read is cut off.
    while (!bytes.isEmpty()) {
        const QByteArrayView slice = bytes.first(std::min<qsizetype>(bytes.size(), MaxReadLength));
        bytes = bytes.sliced(slice.size());
        const bool secret = IsDebug && secretFrames();
        if (IsDebug && !secret)
            addLog(QStringLiteral("Recv:") + HexBytes(slice).toLower());
        m_traffic.bytesIn += slice.size();
        // Before the modem link stands, the bytes are the modem's own text and must not reach the
        // frame reader.
        if (IsModem && !m_linked) {
            modemText(slice);
            continue;
        }
        m_rx.feed(slice);
        QByteArray raw;
        // A slice may complete several frames or none; the reader keeps a part for the next slice.
        // If one frame ends the session, handleResponse drops those after it.
        while (std::optional<Frame> f = m_rx.next(secret ? &raw : nullptr)) {
            ++m_traffic.framesIn;
            // Logged before the frame is handled, because handling writes the block and changes
            // the file size and last sequence that the masking looks at.
            if (secret)
                logReceived(*f, raw);
            handleResponse(*f);
        }
    }
}

void TBsPort::logReceived(const Frame &f, const QByteArray &raw)
{
    // A reply is masked by the command it answers. A block of the upload in
    // progress goes to the end of the task's file; any other data of that
    // command (a repeated or a late block) is masked whole.
    const bool fileData = m_fileMode == 2 && m_out.isOpen() && m_requestState >= 0 &&
                          ClassifyReply(f) == ReplyKind::DataBlock && f.seq == m_expectSeq && f.seq != m_lastBlockSeq;
    addLog(QStringLiteral("Recv:") +
           FrameHexForLog(raw, m_curCmd, fileData ? m_out.size() : -1, m_cfg.machineType).toLower());
}

// Sorts a reply by its kind and hands it to the step it belongs to. Busy, a refusal and an
// announced id count whatever their sequence is; acknowledgements and blocks must carry the
// sequence of the last new packet.
void TBsPort::handleResponse(const Frame &f)
{
    // Nothing of a session that ended reaches the next one; during a pause
    // the session waits for nothing.
    if (m_result != 1 || m_pauseUntil >= 0)
        return;
    const bool seqOk = m_expectSeq >= 0 && f.seq == m_expectSeq;
    switch (ClassifyReply(f)) {
    case ReplyKind::Busy:
        endSession(2, Keyed("L714", "ECR is busy,try it later."));
        return;
    case ReplyKind::Refused:
        if (const std::optional<int> code = RefusalErrorCode(f)) {
            addLog(FormatText(Text(91704, "The register reports error %d."), {QString::number(*code)}));
            emitEvent(SerialEvent::RegisterError, QString(), *code);
        }
        // A refusal that carries data does not end the session here; the time-out and its resends
        // go on.
        if (f.data.isEmpty())
            endSession(2, Text(19010, "The register rejected the command."));
        return;
    case ReplyKind::Ack:
        // Only the frame awaiting an acknowledgement takes one: a late ack
        // of an earlier frame with the same sequence byte must not end the task.
        if (seqOk && m_awaitAck)
            handleAck();
        else
            strayReply(f);
        return;
    case ReplyKind::StillWorking:
        if (seqOk && m_curCmd == ctDnEPLU)
            sendErase();
        return;
    case ReplyKind::DataBlock:
        if (!seqOk)
            return;
        // The status reply is tested first, since an upload's file is already open while its
        // status request is out.
        if (m_curCmd == ctUpEcrStatus)
            statusReply(f);
        else if (m_fileMode == 2 && m_requestState >= 0)
            uploadBlock(f);
        return;
    case ReplyKind::MemoryBlock:
        if (seqOk && m_fileMode == 2 && IsDump(m_curCmd))
            dumpBlock(f);
        return;
    case ReplyKind::SdBlock:
        if (seqOk)
            sdBlock(f);
        return;
    case ReplyKind::IdAnnouncement: {
        const quint32 id = f.announcedId();
        // The new id goes into the table without resetting the sequence numbers, as setEcrAddress
        // would. After the pause the status is asked again under the new address.
        m_ecrId = id;
        for (TCmdTableEntry &e : m_table) {
            e.IdByte1 = int((id >> 24) & 0xFF);
            e.IdByte2 = int((id >> 16) & 0xFF);
            e.IdByte3 = int((id >> 8) & 0xFF);
            e.IdByte4 = int(id & 0xFF);
        }
        pauseThen(m_cfg.idPause, Pending::StatusAfterId);
        return;
    }
    default:
        return;
    }
}

void TBsPort::strayReply(const Frame &f)
{
    addLog(FormatText(Text(92472, "A reply that answers no frame of this task was dropped: %s/%s, sequence %s."),
                      {QStringLiteral("%1").arg(f.cmdClass, 2, 16, QLatin1Char('0')), QString::number(f.subCmd),
                       QString::number(f.seq)}));
}

void TBsPort::handleAck()
{
    // Cleared first, so a second copy of the same acknowledgement is treated as stray.
    m_awaitAck = false;
    switch (m_curCmd) {
    case ctSetBaud:
        addLog(QStringLiteral("[%1 ...]").arg(kindName()));
        // The register acknowledges at the speed the offer was sent with, so the line changes over
        // only now.
        if (!IsModem)
            setSpeed(m_wantedBaud);
        m_linked = true;
        m_replyTimeout = ReplyTimeoutSetting;
        m_retriesLeft = 5;
        if (TaskMode == 2) {
            m_linked = false;
            if (IsModem)
                QueueModemSteps({msOffLine, msHangUp, msAutoAnswer});
            done(QString());
            return;
        }
        // No time-out runs during the pause; startCommand sets 'L' again.
        m_state = '0';
        pauseThen(m_cfg.ackPause, Pending::Start);
        return;
    case ctDnEPLU: {
        // Erased: the records of the same file follow as ctDnUPLU.
        m_enumCmd = m_curCmd = ctDnUPLU;
        m_steps = SerialStepsOf(ctDnUPLU);
        entry(ctDnUPLU).SeqNo = 1;
        m_packetState = 0;
        m_bytesSent = 0;
        m_replyTimeout = ReplyTimeoutSetting;
        m_retriesLeft = 5;
        m_sentTick = m_clock.nowMs();
        return;
    }
    case ctDnIdentificationCode:
        m_pluChainState = 3;
        done(endText());
        return;
    case ctDnEcrPrgOk:
        if (!IsModem)
            setSpeed(9600);
        done(QString());
        return;
    default:
        // Lets sendNextStep read and send the next packet.
        if (m_packetState == 1)
            m_packetState = 0;
        return;
    }
}

// True only when a new block reached the file. An empty block, a repeat of the last sequence and a
// failed write all give false, and callers move their record counters on true alone, so a repeat
// does not skip a record.
bool TBsPort::writeBlock(const Frame &f)
{
    const int len = int(f.data.size());
    if (len == 0 || f.seq == m_lastBlockSeq)
        return false;
    if (!m_out.write(f.data)) {
        // Asking again would not mend it (a full disk): the task fails now.
        receiveFailed();
        return false;
    }
    m_lastBlockSeq = f.seq;
    ++m_blockCount;
    m_upBytes += len;
    return true;
}

// True means that the session is over and the caller must do nothing more with it.
bool TBsPort::pastLimit()
{
    // A block that could not be written ended the session already.
    if (m_result != 1)
        return true;
    const UploadLimit limit =
        UploadLimitOf(m_enumCmd, m_cfg.machineType, m_cfg.task.arrTotalPackCnt, m_cfg.reportLimit);
    if (UploadWithin(limit, m_upBytes, m_upReplies, m_upRepeats))
        return false;
    const QString why = UploadPastLimit(limit, m_enumCmd, m_upBytes, m_upReplies, kindName(), m_upRepeats);
    // What came is not the register's table or report: it is not kept.
    m_out.discard();
    closeFiles();
    endSession(2, why);
    return true;
}

// Readies the session for the next request: full retries, a fresh timer and the request state back
// to 0. It runs after a repeated block too.
void TBsPort::afterBlock()
{
    if (pastLimit())
        return;
    m_retriesLeft = m_curCmd == ctUpPluListInGroup ? 15 : 5;
    m_sentTick = m_clock.nowMs();
    if (m_requestState == 1)
        m_requestState = 0;
}

// Stores a reply and decides by the command's way of ending whether more is asked for. Branches
// that return skip afterBlock, so no further request goes out from them.
void TBsPort::uploadBlock(const Frame &f)
{
    ++m_upReplies;
    const QByteArray &d = f.data;
    const int len = int(d.size());
    if (m_settingsPatch && len == 0) {
        settingsBlockEnd();
        return;
    }
    // Records are counted in 256-byte units, at least one per block: 512 bytes move on by 2, 300
    // or 100 bytes by 1.
    auto advance = [&] { m_recordNo = quint16(m_recordNo + (len > 256 ? len / 256 : 1)); };
    switch (m_steps->end) {
    case SerialEnd::FiscalDaily:
        if (len >= 1 && quint8(d[0]) == 0xEF) {
            endSession(2, Keyed("L167", "Input Date Error."));
            return;
        }
        [[fallthrough]];
    case SerialEnd::ReportMarker: {
        // The end mark may stand at index 254 or 255; the length tests keep a short block from
        // being read past its end.
        const bool marker = (len > 254 && quint8(d[254]) == 0xA5) || (len > 255 && quint8(d[255]) == 0xA5);
        if (writeBlock(f))
            advance();
        // The marked block is stored before the task ends. If writing it failed, the session is
        // over already and done returns at once.
        if (marker) {
            done(endText());
            return;
        }
        break;
    }
    case SerialEnd::File1536:
        // The size is tested before writing: with 256-byte blocks six are kept, and the seventh
        // reply ends the task unwritten.
        if (len == 0 || m_out.size() >= 1536) {
            done(endText());
            return;
        }
        if (writeBlock(f))
            advance();
        break;
    case SerialEnd::RealData:
        if (len == 0) {
            done(endText());
            return;
        }
        if (len > 1 && f.seq != m_lastBlockSeq && writeBlock(f)) {
            const int rec = std::max(1, m_cfg.pluRealDataRecordSize);
            // Moves on by the whole records in the block: with 94-byte records, 188 bytes count as
            // 2.
            m_recordStart += len > rec ? len / rec : 1;
        }
        break;
    case SerialEnd::OneBlock:
        if (len == 0) {
            // Only noted: the request stays open and its timer runs on, so a block may still come.
            // If none does, checkCommandTimeout ends the task as done.
            m_emptyReply = true;
            return;
        }
        if (m_out.size() < 256 && len > 1) {
            writeBlock(f);
            done(endText());
            return;
        }
        break;
    case SerialEnd::EmptyOrTotal:
        if (len == 0) {
            done(endText());
            return;
        }
        if (writeBlock(f)) {
            advance();
            m_recordStart += len > 256 ? len / 256 : 1;
        }
        // A total of 0 sets no count, and the upload then runs until an empty reply.
        if (m_cfg.task.arrTotalPackCnt > 0 && m_blockCount >= m_cfg.task.arrTotalPackCnt) {
            done(endText());
            return;
        }
        break;
    default:
        if (len == 0) {
            done(endText());
            return;
        }
        if (writeBlock(f))
            advance();
        break;
    }
    afterBlock();
}

void TBsPort::dumpBlock(const Frame &f)
{
    // A block the register sends again is not written twice, and it counts
    // against its own bound, not the block count's.
    if (!f.data.isEmpty() && f.seq == m_lastBlockSeq) {
        ++m_upRepeats;
        // Only the bound is checked: the timer is not renewed and no new request is sent, so the
        // wait for the block asked for goes on.
        pastLimit();
        return;
    }
    ++m_upReplies;
    if (f.data.isEmpty()) {
        done(endText());
        return;
    }
    // A memory block counts as one record whatever its length.
    if (writeBlock(f))
        ++m_recordNo;
    if (m_cfg.task.arrTotalPackCnt > 0 && m_blockCount >= m_cfg.task.arrTotalPackCnt) {
        done(endText());
        return;
    }
    afterBlock();
}

QString TBsPort::endText() const
{
    // Looks up m_enumCmd, which is ctDnUPLU once an erase has gone over to its records.
    const SerialStepFacts *steps = SerialStepsOf(m_enumCmd);
    if (!steps || !steps->endTextId)
        return {};
    const QString format = Text(steps->endTextId, steps->endText);
    // Two of the texts have a place to fill: this one takes the task's name, 16139 the record
    // counter reached.
    if (steps->endTextId == 19023) {
        const QString what = m_enumCmd == ctUpZZZRpt ? Text(13501, "Upload Z Report") : kindName();
        return FormatText(format, {what});
    }
    if (steps->endTextId == 16139)
        return FormatText(format, {QString::number(m_recordStart)});
    return format;
}

void TBsPort::done(const QString &text)
{
    // Callers may come here after a failed write has ended the session; that failure must not turn
    // into a success.
    if (m_result != 1)
        return;
    // What came is on the disk before the task counts as done.
    QString unwritten;
    if (!closeFiles(&unwritten)) {
        addLog(unwritten);
        endSession(2, unwritten);
        return;
    }
    if (!text.isEmpty())
        addLog(text);
    // The text went to the log above, so the session ends without a status text and with result 3.
    endSession(3, QString());
}
