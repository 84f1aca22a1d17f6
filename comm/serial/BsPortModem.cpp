// The Hayes modem in front of a register: the steps, the modem's text lines
// and what its answers do. Runs on the pool's I/O thread like the rest of
// TBsPort; the pauses around AT lines are deadlines, so other channels go on.
#include "comm/serial/BsPort.h"

#include "core/Language.h"

#include <algorithm>
#include <utility>

namespace {

QString Text(int id, const char *english)
{
    return LangText(id, english);
}

} // namespace

void TBsPort::resetModem()
{
    m_modemSteps.clear();
    m_nextStepAllowed = false;
    m_modemResults.clear();
    m_modemPhase = ModemPhase::None;
    m_modemPauseUntil = -1;
    m_atLine.clear();
    m_modemLine.clear();
    m_incomingCall = false;
}

void TBsPort::QueueModemSteps(const QList<int> &steps)
{
    m_linked = false;
    if (m_modemSteps.size() + steps.size() > ModemStepsLimit)
        m_modemSteps.clear();
    m_modemSteps += steps;
    m_nextStepAllowed = true;
}

bool TBsPort::ModemIdle() const
{
    return m_modemSteps.isEmpty() && m_modemPhase == ModemPhase::None && m_state == '0';
}

void TBsPort::ModemStep(int step)
{
    const ModemStepFacts *facts = ModemStepOf(step);
    if (!facts)
        return;
    m_currentStep = step;
    m_replyTimeout = facts->timeoutMs;
    m_sentTick = m_clock.nowMs();
    const int pause = std::max(0, ModemPause);
    switch (step) {
    case msAutoAnswer:
        addLog(Text(91830, "Waiting for a call..."));
        m_packetState = m_requestState = -1;
        if (m_line)
            m_line->setDtr(true);
        break;
    case msDial:
        m_dialSession = m_sessionId;
        addLog(Text(91831, "Dialling: ") + PhoneNumber);
        if (m_line)
            m_line->setDtr(true);
        break;
    case msOffLine: {
        TCmdTableEntry &e = entry(ctOffLine);
        e.IdByte1 = e.IdByte2 = e.IdByte3 = 0;
        e.IdByte4 = 1;
        m_requestState = m_packetState = -1;
        m_state = '0';
        sendFrame(ctOffLine, {}, false);
        m_modemPhase = ModemPhase::OffLine;
        m_modemPauseUntil = m_clock.nowMs() + 2 * pause;
        return;
    }
    case msHangUp:
        addLog(Text(91832, "Hanging up..."));
        m_modemOnline = false;
        m_statusAsked = false;
        if (m_line)
            m_line->setDtr(false);
        break;
    case msInit:
        addLog(Text(91833, "Initialising the modem..."));
        break;
    default:
        break;
    }
    // A number that would end the AT line early never reaches the modem.
    if (step == msDial && !IsSafePhoneNumber(PhoneNumber)) {
        m_state = '0';
        modemFail(Text(91842, "The register's phone number holds a line break or another control character; the modem was not dialled."));
        return;
    }
    m_atLine = ModemAtLine(step, PhoneNumber);
    m_modemPhase = ModemPhase::BeforeWrite;
    m_modemPauseUntil = m_clock.nowMs() + pause;
}

void TBsPort::writeAtLine()
{
    const QByteArray line = std::exchange(m_atLine, QByteArray());
    if (line.isEmpty() || !m_line)
        return;
    if (IsDebug)
        addLog(Text(91834, "Send: ") + QString::fromLatin1(line.trimmed()));
    m_traffic.bytesOut += line.size();
    QString why;
    if (!m_line->write(line, &why))
        writeFailed(why);
}

qint64 TBsPort::modemWakeMs(qint64 now) const
{
    if (m_modemPhase != ModemPhase::None)
        return m_modemPauseUntil;
    if (m_reopenAt >= 0)
        return m_reopenAt;
    if ((!m_modemSteps.isEmpty() && m_nextStepAllowed) || !m_modemResults.isEmpty())
        return now;
    if (m_state != '0')
        return m_sentTick + m_replyTimeout;
    return -1;
}

void TBsPort::serviceModem(qint64 now)
{
    // The line is being cleared after a failure: nothing goes out until it is open again.
    if (m_reopenAt >= 0)
        return;
    if (m_modemPhase != ModemPhase::None) {
        if (now < m_modemPauseUntil)
            return;
        if (m_modemPhase == ModemPhase::BeforeWrite) {
            writeAtLine();
            m_modemPhase = ModemPhase::AfterWrite;
            m_modemPauseUntil = now + std::max(0, ModemPause);
            return;
        }
        // The answer is awaited from the end of the line's pauses, so a step
        // whose time-out is shorter than its pauses is not sent twice.
        m_modemPhase = ModemPhase::None;
        m_modemPauseUntil = -1;
        m_sentTick = now;
    } else if (!m_modemSteps.isEmpty() && m_nextStepAllowed) {
        m_nextStepAllowed = false;
        const int step = m_modemSteps.takeFirst();
        m_retriesLeft = ModemStepSends;
        m_state = 'L';
        ModemStep(step);
        if (m_modemPhase != ModemPhase::None)
            return;
    }
    modemResultStep();
    if (m_linked)
        return;
    modemTimeout(now);
}

void TBsPort::modemTimeout(qint64 now)
{
    if (m_state == '0' || now - m_sentTick < m_replyTimeout)
        return;
    --m_retriesLeft;
    if (m_retriesLeft > 0) {
        ModemStep(m_currentStep);
        return;
    }
    m_state = '0';
    // Waiting for calls is no task; any other step that stays unanswered
    // ends the task rather than letting it wait for ever.
    if (m_result == 1 && m_currentStep != msAutoAnswer) {
        const ModemStepFacts *f = ModemStepOf(m_currentStep);
        const QString what = m_currentStep == msOffLine || !f ? QString::number(m_currentStep)
                                                              : QString::fromLatin1(ModemAtLine(m_currentStep, PhoneNumber).trimmed());
        modemFail(FormatText(Text(91841, "The modem did not answer \"%s\" after %d sends."),
                             {what, QString::number(ModemStepSends)}));
    }
}

void TBsPort::modemText(QByteArrayView bytes)
{
    for (const char c : bytes) {
        if (c != '\r' && c != '\n') {
            if (m_modemLine.size() >= ModemLineLimit)
                m_modemLine.clear();
            m_modemLine += c;
            continue;
        }
        // Every result is kept in order: a RING and its CONNECT often come in one read.
        if (m_modemLine.size() > 1) {
            if (IsDebug)
                addLog(Text(91835, "Modem: ") + QString::fromLatin1(m_modemLine));
            if (const int r = FindModemResult(m_modemLine); r != mrNone && m_modemResults.size() < 64)
                m_modemResults.append(r);
        }
        m_modemLine.clear();
    }
}

void TBsPort::modemResultStep()
{
    const int result = m_modemResults.isEmpty() ? -1 : m_modemResults.takeFirst();
    switch (result) {
    case mrOk:
        if (IsDebug)
            addLog(Text(91836, "Modem command OK!"));
        m_linked = false;
        // A late OK to an earlier line is not the dial's or the answer's reply:
        // the step keeps waiting for its own, with its time-out.
        if (m_currentStep != msDial && m_currentStep != msAnswer)
            m_state = '0';
        m_nextStepAllowed = true;
        return;
    case mrConnect:
        modemConnected();
        return;
    case mrRing:
        addLog(Text(91837, "Ring detected."));
        m_nextStepAllowed = true;
        return;
    case mrNoCarrier: {
        const QString text = FormatText(Text(91838, "*** The remote modem does not answer %s ***"), {PhoneNumber});
        addLog(text);
        if (staleDial()) {
            m_nextStepAllowed = true;
            return;
        }
        if (m_currentStep == msDial && RedialCount > 0 && m_result == 1) {
            --RedialCount;
            m_modemSteps.append(msDial);
            m_nextStepAllowed = true;
            return;
        }
        m_state = '0';
        modemFail(text);
        return;
    }
    case mrError:
    case mrBusy: {
        const QString text = result == mrBusy
                                 ? FormatText(Text(91840, "*** The remote line is busy %s ***"), {PhoneNumber})
                                 : FormatText(Text(91839, "*** Modem error %s ***"), {PhoneNumber});
        addLog(text);
        if (staleDial()) {
            m_nextStepAllowed = true;
            return;
        }
        m_modemSteps.clear();
        m_state = '0';
        m_linked = false;
        modemFail(text);
        return;
    }
    case mrNoAnswer:
        addLog(FormatText(Text(91838, "*** The remote modem does not answer %s ***"), {PhoneNumber}));
        m_nextStepAllowed = true;
        return;
    default:
        m_nextStepAllowed = true;
        return;
    }
}

void TBsPort::modemConnected()
{
    addLog(Text(91843, "Modem connection established!"));
    m_modemOnline = true;
    // A call that comes in while a task waits behind the auto-answer step is
    // not the register calling in: taking it so would drop the task's
    // session unended. The task's own steps put the call down and dial.
    const bool taskWaiting = m_currentStep == msAutoAnswer && m_result == 1;
    if ((m_currentStep != msDial && m_currentStep != msAutoAnswer) || taskWaiting) {
        m_nextStepAllowed = true;
        return;
    }
    if (staleDial()) {
        // The session that dialled has ended: no task stands behind the
        // call. A session begun since puts it down with its own steps;
        // otherwise it is put down here and the modem answers calls again,
        // as after a register's last task.
        m_nextStepAllowed = true;
        if (m_result != 1) {
            m_modemSteps.clear();
            QueueModemSteps({msOffLine, msHangUp, msAutoAnswer});
        }
        return;
    }
    m_rx.clear();
    m_modemResults.clear();
    m_linked = true;
    m_curCmd = m_enumCmd;
    m_state = 'L';
    m_replyTimeout = 5000;
    m_retriesLeft = 5;
    if (m_currentStep == msDial) {
        // The PC dialled: agree the register's speed; the modems carry it.
        m_result = 1;
        addLog(FormatText(Text(16149, "%s: trying %d baud"), {m_cfg.modelName, QString::number(m_baud)}));
        m_wantedBaud = m_baud;
        sendModemSetBaud(2000, 10);
        return;
    }
    // The register called: ask its status, no command follows.
    m_sink = nullptr; // no task of ours is waiting for this session
    m_statusAsked = true;
    m_incomingCall = true;
    m_result = 1;
    m_enumCmd = ctUpEcrStatus;
    m_fileMode = -1;
    sendStatusRequest();
}

void TBsPort::sendModemSetBaud(int timeoutMs, int tries)
{
    TCmdTableEntry &e = entry(ctSetBaud);
    SetParamBytes(e, FrameTransport::Serial, quint8(115200 / std::max(1, m_wantedBaud)), 0);
    e.SeqNo = 0;
    m_curCmd = ctSetBaud;
    m_state = 'L';
    m_replyTimeout = timeoutMs;
    m_retriesLeft = tries;
    m_sentTick = m_clock.nowMs();
    sendFrame(ctSetBaud, {}, true);
}

bool TBsPort::beginModemSession(QString *error)
{
    // Only the register the call was agreed with goes on without a ctSetBaud.
    const bool sameRegister = m_ecrId == quint32(m_cfg.task.arrQelmId);
    setEcrAddress(quint32(m_cfg.task.arrQelmId));
    m_incomingCall = false;
    ModemPause = m_cfg.modemPause;
    const QString phone = m_cfg.phoneNumber;
    const bool callUp = m_linked && (PhoneNumber.isEmpty() || PhoneNumber == phone);
    if (!callUp) {
        if (phone.trimmed().isEmpty()) {
            closeFiles();
            m_result = 0;
            if (error)
                *error = Text(91844, "The register is reached through a modem but has no phone number.");
            return false;
        }
        RedialCount = 3;
        PhoneNumber = phone;
        m_packetState = m_requestState = -1;
        m_state = '0';
        m_curCmd = m_enumCmd;
        QueueModemSteps({msOffLine, msHangUp, msDial});
        return true;
    }
    // Still connected to this register: the call is this session's now.
    // Agree the speed again, unless the register called in and its status
    // was just asked, then the command.
    m_dialSession = m_sessionId;
    m_wantedBaud = m_baud;
    if (!m_statusAsked || TaskMode != 0 || !sameRegister) {
        m_statusAsked = false;
        sendModemSetBaud(m_cfg.linkTimeout, 2);
        return true;
    }
    m_statusAsked = false;
    startCommand();
    if (m_result == 1 && m_state == 'L')
        sendNextStep();
    return true;
}

bool TBsPort::staleDial() const
{
    return m_currentStep == msDial && (m_result != 1 || m_dialSession != m_sessionId);
}

void TBsPort::modemFail(const QString &text)
{
    m_modemSteps.clear();
    if (m_result == 1)
        endSession(2, text);
}

void TBsPort::modemSessionEnded(int result)
{
    // A register that called in is put down once its status is read, and
    // the modem waits for the next call.
    const bool incoming = std::exchange(m_incomingCall, false);
    if (result == 3 && !incoming)
        return;
    // A failed or stopped task leaves no dial behind and puts the phone down.
    m_modemSteps.clear();
    m_statusAsked = false;
    // A dial still in its pause before the line goes out is not sent.
    if (m_currentStep == msDial && m_modemPhase == ModemPhase::BeforeWrite) {
        m_atLine.clear();
        m_modemPhase = ModemPhase::None;
        m_modemPauseUntil = -1;
        m_currentStep = -1;
    }
    if (incoming)
        QueueModemSteps({msOffLine, msHangUp, msAutoAnswer});
    else if (m_modemOnline)
        QueueModemSteps({msOffLine, msHangUp});
    else
        QueueModemSteps({msHangUp});
}
