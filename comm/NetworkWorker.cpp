/*
 * Carries out one task against a register over UDP or TCP. execute() pings the register, opens the
 * link, runs the checks the command needs and then loops over packets. NetCommandSession decides
 * what a packet carries and what a reply means, FrameExchange does the sending and waiting, and
 * the worker joins the two and reports the outcome through finishRun(). The link is swapped under
 * m_ioMutex so that interrupt() can reach it from another thread; m_statsMutex guards the log and
 * the run's numbers. At the end, the worker factories are registered by transport.
 */
#include "comm/NetworkWorker.h"

#include "comm/EcrStatus.h"
#include "comm/Frames.h"
#include "comm/NetworkCommands.h"
#include "comm/NetworkProgramWorker.h"
#include "comm/Pinger.h"
#include "comm/Scheduler.h"
#include "comm/TcpLink.h"
#include "comm/UdpLink.h"
#include "core/CommandFacts.h"
#include "core/ErrorLog.h"
#include "core/Language.h"
#include "core/WorkFiles.h"
#include "core/table/Cp1250.h"
#include "core/table/SaveFile.h"

#include <QFileInfo>
#include <QSaveFile>

#include <ctime>

namespace {

// Falls back to the built-in text when the language has none for the number.
QString Numbered(int id, const char *fallback)
{
    const QString t = GetLangString(id);
    return t.isEmpty() ? QString::fromLatin1(fallback) : t;
}

// The default is checked for here too, because an empty text from LangKey() would leave a blank
// status.
QString Keyed(const char *key, const char *def)
{
    const QString t = LangKey(QString::fromLatin1(key), QString::fromLatin1(def));
    return t.isEmpty() ? QString::fromLatin1(def) : t;
}

} // namespace

// Does the formatting once, so that a later number only has to be put between two ready parts.
NumberedText::NumberedText(const QString &format) : m_format(format)
{
    // FormatText puts an argument in as it stands: where a marker lands once,
    // the text of any number is the parts around it with the number between.
    const QString marker(QChar(0xE000));
    // "Packet %d" becomes "Packet " followed by the marker, which leaves "Packet " as the part
    // before and an empty part after.
    const QString probe = FormatText(format, {marker});
    const qsizetype at = probe.indexOf(marker);
    // A format without a place for the number, or with the marker character in it more than once,
    // cannot be split; operator() then formats it anew for each number.
    m_split = at >= 0 && probe.indexOf(marker, at + 1) < 0;
    if (m_split) {
        m_before = probe.left(at);
        m_after = probe.mid(at + 1);
    }
}

// Gives the same text as FormatText() with the number. Negative numbers take the slow way, since
// the digit loop handles only zero and above.
QString NumberedText::operator()(int n) const
{
    if (!m_split || n < 0)
        return FormatText(m_format, {QString::number(n)});
    // Ten digits are enough for the largest 32-bit int, 2147483647. They are stored last digit
    // first, 305 as 5, 0, 3, and copied out backwards; the do loop makes 0 yield one digit.
    char16_t digits[10];
    int count = 0;
    do {
        digits[count++] = char16_t(u'0' + n % 10);
        n /= 10;
    } while (n > 0);
    // The text starts uninitialized, so its size must be exactly what the two copies and the digit
    // loop write.
    QString text(m_before.size() + count + m_after.size(), Qt::Uninitialized);
    QChar *out = text.data();
    out = std::copy(m_before.cbegin(), m_before.cend(), out);
    while (count > 0)
        *out++ = QChar(digits[--count]);
    std::copy(m_after.cbegin(), m_after.cend(), out);
    return text;
}

namespace {

// Counts the processor time of the calling thread only, so the two readings of a difference must
// be taken on the same thread.
qint64 ThreadCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

} // namespace

TDUThd::TDUThd(const TArrTask &task, const TArrPP &ecr, const TaskContext &context)
    : TaskWorker(task, ecr, context), m_table(CommandTable)
{
    m_tcpTransport = ecr.TRANSTYPE.compare(QLatin1String("TCP"), Qt::CaseInsensitive) == 0;
    // An address or port in the task wins over the register's own; an empty address or port 0
    // means the task gives none.
    m_host = task.IP.isEmpty() ? ecr.IP : task.IP;
    m_port = task.PORT ? task.PORT : ecr.PORT;
    // A PLU download gives the register a breath after every reply.
    m_pauseAfterReply = task.arrCmd == ctDnUPLU;
}

TDUThd::~TDUThd() = default;

// execute() fills these in as it returns, so they are not running counters.
TDUThd::RunStats TDUThd::stats() const
{
    QMutexLocker lock(&m_statsMutex);
    return m_stats;
}

QStringList TDUThd::logLines() const
{
    QMutexLocker lock(&m_statsMutex);
    return m_log;
}

// A function set in m_makeLink takes the place of the choice by transport.
std::unique_ptr<FrameLink> TDUThd::makeLink() const
{
    if (m_makeLink)
        return m_makeLink();
    return makeTransportLink();
}

std::unique_ptr<FrameLink> TDUThd::makeTransportLink() const
{
    if (m_tcpTransport)
        return std::make_unique<TcpLink>(m_host, m_port, m_context.comm.tcpReplyTimeout);
    return std::make_unique<UdpLink>(m_host, m_port);
}

// The clock is interrupted first, which ends pauses even when there is no link. Holding m_ioMutex
// keeps replaceLink() from taking the link away during the call.
void TDUThd::interrupt()
{
    m_clock.interrupt();
    QMutexLocker lock(&m_ioMutex);
    if (m_link)
        m_link->interrupt();
}

// The lock ends before rawLine(), so whatever that call sets off can read logLines() without
// meeting a held mutex.
void TDUThd::log(const QString &line)
{
    {
        QMutexLocker lock(&m_statsMutex);
        m_log << line;
    }
    if (CommandFacts(m_task.arrCmd).replies == CmdReplies::MemoryReadBack)
        rawLine(line);
}

void TDUThd::status(const QString &text)
{
    log(text);
    report(lkStatus, text, QString(), m_packetIndex);
}

// Unlike status(), this adds no line to the task log and passes no packet index.
void TDUThd::note(const QString &text)
{
    report(lkStatus, text);
}

QString TDUThd::taskName() const
{
    const QString name = TaskKindName(m_task.arrCmd);
    return name.isEmpty() ? QString::fromLatin1(CmdTypeName(m_task.arrCmd)) : name;
}

// A negative time counts as 0. False means that the pause was cut short.
bool TDUThd::pauseFor(int ms)
{
    return m_time->pauseUntil(m_time->now() + std::chrono::milliseconds(std::max(0, ms)));
}

void TDUThd::execute()
{
    // Declared first and so destroyed last: the session and the link are already gone when the
    // numbers are taken, and the processor time includes closing them.
    struct StatsOnExit {
        TDUThd *w;
        qint64 start = ThreadCpuNs();
        ~StatsOnExit()
        {
            QMutexLocker lock(&w->m_statsMutex);
            w->m_stats.threadCpuNs = ThreadCpuNs() - start;
            w->m_stats.framesSent = w->m_exchange.framesSent();
            w->m_stats.repliesTaken = w->m_exchange.repliesTaken();
            w->m_stats.bytesSent = w->m_exchange.bytesSent();
            w->m_stats.bytesTaken = w->m_exchange.bytesTaken();
        }
    } statsOnExit{this};

    // The session knows nothing of the worker and reaches its log, pauses and settings patch
    // through these hooks. They capture this, which holds because the session is a local of this
    // run.
    NetCommandSession::Hooks hooks;
    hooks.status = [this](const QString &t) { status(t); };
    hooks.log = [this](const QString &t) { log(t); };
    hooks.patchSettings = [this](const QString &file, int part, QString *error) {
        return patchSettings(file, part, error);
    };
    hooks.pause = [this](int ms) { pauseFor(ms); };
    hooks.registerError = [this](int code) { registerErrorCode(code); };
    NetCommandSession s(m_task, hooks, m_context);

    // The link is made and closed on this thread, and never outlives the run.
    struct LinkOff {
        TDUThd *w;
        ~LinkOff() { w->dropLink(); }
    } linkOff{this};

    // Stands before openFiles(), by which time packet rules such as useUsbRules() must be set.
    adaptSession(s);
    if (!commandSupported(m_task.arrCmd)) {
        status(FormatText(notCarriedText(), {taskName()}));
        finish(false, s);
        return;
    }
    if (!reachRegister()) {
        finish(false, s);
        return;
    }

    // Must come before openFiles(): the request parameters of a report can be the bytes its
    // receive file holds before the task runs.
    s.takeRequestParams();
    QString why;
    if (!s.openFiles(&why)) {
        log(why);
        report(lkStatus, Numbered(19027, "The task file cannot be opened.") + QLatin1Char(' ') + why);
        finish(false, s);
        return;
    }
    log(FormatText(Numbered(19021, "Task started: %s"), {taskName()}));
    log(s.fileName());
    log(m_task.arrLogFile);

    bool ok = true;
    // What has to succeed before the first packet. If it fails, the packet loop is skipped but the
    // files are still closed below.
    switch (prePhaseOf(m_task.arrCmd)) {
    case CmdPrePhase::None:
        break;
    case CmdPrePhase::Status:
        ok = statusCheck();
        // The status request travelled with sequence byte 0; the session's index is set to 1 after
        // it.
        s.setPacketIndex(1);
        break;
    case CmdPrePhase::StatusThenErase:
        ok = statusCheck() && eraseTable(s);
        break;
    }
    if (ok) {
        // A settings download works on the register's own block, so the session has to fetch that
        // before it sends anything changed.
        if (m_task.arrCmd == ctDnPSetting)
            s.beginSettingsUpload();
        ok = packetLoop(s);
    }
    // closeFiles() can set s.failed when received data could not be written whole. The argument of
    // finish() is worked out before finish() closes anything, so the files have to be closed here
    // first.
    s.closeFiles();
    finish(ok && !s.failed, s);
}

void TDUThd::finish(bool ok, NetCommandSession &s)
{
    s.closeFiles();
    finishRun(ok);
}

// Common end of a run. A cancel overrides success, and a link failure is told before the final
// state so that the user sees the reason. The log is saved last and so contains the closing line.
void TDUThd::finishRun(bool ok)
{
    if (isCancelled())
        ok = false;
    if (!ok && !isCancelled()) {
        const QString why = linkFailure();
        if (!why.isEmpty())
            status(why);
    }
    if (ok) {
        report(lkDone, TaskStatusText(TaskDone), QString(), m_packetIndex);
        log(FormatText(Numbered(19023, "Task done: %s"), {taskName()}));
    } else {
        if (isCancelled())
            log(Numbered(19020, "Task cancelled by the user."));
        report(lkFailed, TaskStatusText(TaskFailed), QString(), m_packetIndex);
        log(FormatText(Numbered(19022, "Task failed: %s"), {taskName()}));
    }
    if (m_task.ISDEBUG)
        saveLog();
}

void TDUThd::saveLog()
{
    QString file = m_task.arrLogFile;
    QString why;
    // An existing file is not overwritten: the log then goes to a new name stamped by
    // MakeStampedFileName().
    if (file.isEmpty() || QFileInfo::exists(file))
        file = MakeStampedFileName(logFilePrefix(), QStringLiteral(".log"), &why);
    if (file.isEmpty()) {
        ReportError(QStringLiteral("Task log"), why);
        return;
    }
    // QSaveFile puts the file in place only on commit, so a failed write leaves no half log under
    // that name. Errors here are reported but do not change the outcome of the task.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly)) {
        ReportError(QStringLiteral("Task log"), QStringLiteral("%1: %2").arg(file, out.errorString()));
        return;
    }
    const QStringList lines = logLines();
    out.write(toCp1250(lines.join(QLatin1String("\r\n")) + QLatin1String("\r\n")));
    if (!CommitSaveFile(out, &why)) {
        ReportError(QStringLiteral("Task log"), QStringLiteral("%1: %2").arg(file, why));
        return;
    }
    report(lkLogFile, file);
}

// Tries at least once, even with pingTries at 0, and stops at the first answer. When all tries
// fail, the reason left in why is logged.
bool TDUThd::pingRegister()
{
    const CommValues &cs = m_context.comm;
    QString why;
    for (int i = 0; i < std::max(1, cs.pingTries); ++i) {
        // An echo cannot be interrupted; a cancel is noticed between echoes.
        if (isCancelled())
            return false;
        if (CurrentPinger().ping(m_host, cs.pingTimeout, &why))
            return true;
    }
    if (!why.isEmpty())
        log(why);
    return false;
}

// Takes ownership of the new link, or of none, and closes the old one.
void TDUThd::replaceLink(std::unique_ptr<FrameLink> link)
{
    FrameLink *raw = link.get();
    {
        QMutexLocker lock(&m_ioMutex);
        // After the swap the parameter holds the old link. It is closed outside the lock, so a
        // slow close does not hold up interrupt().
        std::swap(m_link, link);
    }
    if (link)
        link->close();
    // A cancel that came before the link existed still ends its waits.
    if (isCancelled() && raw)
        raw->interrupt();
}

void TDUThd::dropLink()
{
    replaceLink(nullptr);
}

QString TDUThd::logFilePrefix() const
{
    QString prefix = m_host;
    prefix.replace(QLatin1Char('.'), QLatin1Char('_'));
    return prefix;
}

bool TDUThd::commandSupported(TCmdType cmd) const
{
    return NetCommandSupported(cmd);
}

QString TDUThd::notCarriedText() const
{
    return Numbered(91001, "\"%s\" cannot be carried out over the network.");
}

CmdPrePhase TDUThd::prePhaseOf(TCmdType cmd) const
{
    return CommandFacts(cmd).prePhase;
}

TDUThd::Timing TDUThd::timing() const
{
    const CommValues &cs = m_context.comm;
    Timing t;
    t.statusTries = cs.statusTries;
    t.statusTimeoutMs = cs.ReadableTimeout;
    t.eraseTries = cs.eraseTries;
    t.eraseTimeoutMs = cs.ReadableTimeout;
    t.packetSends = cs.packetSends;
    // For TCP this is the same tcpReplyTimeout that makeTransportLink() hands to the TcpLink.
    t.packetTimeoutMs = m_tcpTransport ? cs.tcpReplyTimeout : cs.udpReplyTimeout;
    t.resendGapMs = cs.NandFlashTimeout;
    return t;
}

QString TDUThd::statusRefusal(const Frame &reply) const
{
    return EcrStatusRefusal(reply.data, m_task.arrCmd, m_context.machineType);
}

// The ping comes first, so that an unreachable register gets its own message before a link is
// tried. True does not say that the link opened.
bool TDUThd::reachRegister()
{
    if (!pingRegister()) {
        // A system that lets no ICMP socket be opened is not a silent register.
        QString why;
        if (!CurrentPinger().canPing(&why))
            status(FormatText(Numbered(91030, "The register at %s cannot be pinged: %s"), {m_host, why}));
        else
            status(FormatText(Numbered(91002, "The register at %s does not answer."), {m_host}));
        return false;
    }
    // A link that does not open fails the task at its first exchange.
    prepareLink();
    return true;
}

// The link is installed before it is opened, so a cancel can interrupt the opening.
bool TDUThd::prepareLink()
{
    std::unique_ptr<FrameLink> link = makeLink();
    FrameLink *raw = link.get();
    replaceLink(std::move(link));
    // The exchange keeps a bare pointer to the link, so exchanges may run only until replaceLink()
    // puts another in its place.
    m_exchange = FrameExchange({.link = raw,
                                .clock = m_time,
                                .host = this,
                                .debug = m_task.ISDEBUG,
                                .showMode = m_context.comm.ShowMode,
                                .machineType = m_context.machineType});
    QString why;
    if (raw->open(&why)) {
        m_exchange.setLinkOpen(true);
        return true;
    }
    log(why);
    status(raw->openFailedText(why));
    return false;
}

// Returns an empty frame for a command that is not in the table; sendAndWait() tests for that. The
// parameter bytes are written into the table entry and m_frame is reused, so a build replaces what
// the previous one left there. The file offset goes along so that passwords can be masked in the
// log.
Outgoing TDUThd::buildFrame(TCmdType cmd, const NetPacket &p)
{
    const int index = FindCommandIndex(cmd);
    if (index < 0)
        return {};
    TCmdTableEntry &entry = m_table[size_t(index)];
    SetParamBytes(entry, frameTransport(), p.byte7, p.byte8);
    // The frame of the packet before is gone by now: its buffer serves again.
    BuildFrameInto(&m_frame, frameTransport(), std::uint32_t(m_task.arrQelmId), entry, p.seq, p.data);
    return {m_frame, p.fileOffset};
}

ExchangePlan TDUThd::plan(TCmdType cmd, int tries, int replyTimeoutMs) const
{
    ExchangePlan p;
    p.cmd = cmd;
    p.tries = tries;
    p.replyTimeoutMs = replyTimeoutMs;
    p.resendGapMs = timing().resendGapMs;
    return p;
}

// Asks the register for its status and lets the task go on only when nothing in the reply speaks
// against the command.
bool TDUThd::statusCheck()
{
    const Timing t = timing();
    const Outgoing out = buildFrame(ctUpEcrStatus, NetPacket{});
    ExchangePlan p = plan(ctUpEcrStatus, t.statusTries, t.statusTimeoutMs);
    p.statusDump = true;
    // Each verdict below ends the exchange as Answered, also for a busy or refusing register. Only
    // passed tells a good status from a bad one, so the return tests both.
    bool passed = false;
    const auto judge = [&](const Frame &reply) {
        const ReplyKind kind = ClassifyReply(reply);
        if (kind == ReplyKind::Busy) {
            status(Keyed("L714", "ECR is busy,try it later."));
            return FrameExchange::Verdict::Answered;
        }
        if (kind == ReplyKind::Refused) {
            status(TaskStatusText(TaskFailed));
            log(Numbered(19010, "The register rejected the command."));
            return FrameExchange::Verdict::Answered;
        }
        const QString refusal = statusRefusal(reply);
        passed = refusal.isEmpty();
        if (!passed) {
            status(refusal);
            log(Numbered(19010, "The register rejected the command."));
        }
        return FrameExchange::Verdict::Answered;
    };
    const auto end = m_exchange.run(p, [&] { return out; }, judge);
    return end == FrameExchange::End::Answered && passed;
}

// Repeats the erase request until the register acknowledges it. finishErase() then switches the
// session to the records, which packetLoop() sends next.
bool TDUThd::eraseTable(NetCommandSession &s)
{
    s.beginErase();
    bool erased = false;
    // The packet is asked from the session on demand, not built once as in statusCheck(), so a
    // repeated request carries the current index.
    const auto next = [&] {
        const NetPacket p = s.erasePacket();
        m_packetIndex = s.packetIndex;
        return buildFrame(ctDnEPLU, p);
    };
    const auto judge = [&](const Frame &reply) {
        const int r = s.handleReply(reply);
        if (r == NetResult::NotAwaited)
            return FrameExchange::Verdict::KeepReading;
        if (r == NetResult::Repeat)
            return FrameExchange::Verdict::SendNext; // still erasing: ask again at once
        if (r == NetResult::Next) {
            s.finishErase();
            erased = true;
        } else {
            log(Numbered(19010, "The register rejected the command."));
        }
        return FrameExchange::Verdict::Answered;
    };
    const Timing t = timing();
    const auto end = m_exchange.run(plan(ctDnEPLU, t.eraseTries, t.eraseTimeoutMs), next, judge);
    return end == FrameExchange::End::Answered && erased;
}

// Next and Repeat both lead to another nextPacket(), which leaves it to the session what is sent.
// True means only that the exchange ran to its end; execute() still looks at s.failed.
bool TDUThd::packetLoop(NetCommandSession &s)
{
    for (;;) {
        if (isCancelled())
            return false;
        NetPacket p;
        if (!s.nextPacket(&p)) {
            if (CommandFacts(m_task.arrCmd).offLineAfter)
                sendOffLine(s);
            s.closeFiles();
            return true;
        }
        const int r = sendAndWait(s, p);
        if (r == NetResult::Done) {
            s.closeFiles();
            return true;
        }
        // NotAwaited here covers a missing answer, a cancel and a frame that could not be built,
        // since sendAndWait() uses it for all three.
        if (r == NetResult::NotAwaited || r == NetResult::Busy) {
            s.closeFiles();
            return false;
        }
    }
}

// Sent without waiting for a reply. The sequence byte is the low byte of the packet index, so
// index 300 gives 44.
void TDUThd::sendOffLine(NetCommandSession &s)
{
    NetPacket p;
    p.seq = quint8(s.packetIndex & 0xFF);
    m_exchange.sendOnly(buildFrame(ctOffLine, p), ctOffLine);
}

void TDUThd::progress(const NetCommandSession &s)
{
    m_packetIndex = s.packetIndex;
    if (CommandFacts(s.cmd).progress == CmdProgress::Packets) {
        // Built at the first report, so the language text is looked up once and not for each
        // packet.
        if (!m_packetText)
            m_packetText.emplace(Numbered(19028, "Packet %d"));
        // The index counts from 0 and the text from 1: index 0 shows as "Packet 1".
        report(lkProgress, (*m_packetText)(s.packetIndex + 1), QString(), s.packetIndex);
        return;
    }
    // -1 stands for the whole ("100%"); a rounded 100 before the last packet is "100 %".
    const int percent = s.packetIndex >= s.packetCount ? -1 : qRound(100.0 * s.packetIndex / s.packetCount);
    if (percent == m_lastPercent)
        return;
    m_lastPercent = percent;
    report(lkPercent, QString(), percent < 0 ? QStringLiteral("100%") : QString::number(percent) + QStringLiteral(" %"),
           s.packetIndex);
}

// Sends one packet, again if need be, and returns the session's verdict on the reply. NotAwaited
// is the starting value and stays when no reply was accepted.
int TDUThd::sendAndWait(NetCommandSession &s, const NetPacket &p)
{
    const CommValues &cs = m_context.comm;
    const Outgoing out = buildFrame(s.cmd, p);
    if (out.frame.isEmpty()) {
        status(FormatText(Numbered(91004, "The packet of \"%s\" cannot be built."), {taskName()}));
        return NetResult::NotAwaited;
    }
    if (isCancelled() || s.failed)
        return NetResult::NotAwaited;
    const Timing t = timing();
    ExchangePlan pl = plan(s.cmd, t.packetSends, t.packetTimeoutMs);
    pl.logEveryRetry = m_task.ISDEBUG;
    int result = NetResult::NotAwaited;
    // A reply the session does not await leaves result alone and the reading goes on, so a stray
    // frame does not end the exchange.
    const auto judge = [&](const Frame &reply) {
        const int r = s.handleReply(reply);
        if (r == NetResult::NotAwaited)
            return FrameExchange::Verdict::KeepReading;
        result = r;
        return FrameExchange::Verdict::Answered;
    };
    const auto sent = [&](bool resend) {
        if (resend)
            m_lastPercent = NoPercent; // an unanswered send reports its progress again
        progress(s);
    };
    // Tells where a reply's data would lie in the task file, which the log needs to mask
    // passwords.
    const auto offset = [&](const Frame &reply) { return s.replyFileOffset(reply); };
    if (m_exchange.run(pl, [&] { return out; }, judge, sent, offset) != FrameExchange::End::Answered)
        return NetResult::NotAwaited;
    // A cancel during this pause is not looked at here; packetLoop() checks for it before the next
    // packet.
    if (m_pauseAfterReply)
        pauseFor(cs.replyPause);
    return result;
}

// Hands the uploaded settings block to the installed hook. The two flags tell a missing hook from
// one that failed, and a reason given by the hook is kept.
bool TDUThd::patchSettings(const QString &file, int part, QString *error)
{
    bool exists = false;
    bool ok = false;
    QString why;
    // The patch reads the settings the parameter dialog edits: it runs where the dialog lives.
    const auto call = [&] {
        // The lambda writes to locals of this function, which are read right after
        // runOnUiThread(); the code relies on that call not returning before the lambda is
        // through.
        const auto &hook = SettingsPatchHook();
        if (!hook)
            return;
        exists = true;
        ok = hook(file, part, &why);
    };
    m_reports->runOnUiThread(call);
    if (!exists)
        why = Numbered(91005,
                       "The settings were not sent: they can be changed only while the parameter dialog is open.");
    else if (!ok && why.isEmpty())
        why = Numbered(91006, "The settings block could not be prepared; nothing was sent.");
    if (error)
        *error = why;
    return exists && ok;
}

// Has to run before workers for these transports can be made. The flag in the registration
// separates program downloads (true) from the other tasks (false).
void RegisterNetworkWorkers()
{
    const WorkerFactory make = [](const TArrTask &task, const TArrPP &ecr) -> TaskWorker * {
        return new TDUThd(task, ecr);
    };
    RegisterWorkerFactory(QStringLiteral("UDP"), false, make);
    RegisterWorkerFactory(QStringLiteral("TCP"), false, make);
    // Program downloads go over UDP to the register's address either way.
    const WorkerFactory program = [](const TArrTask &task, const TArrPP &ecr) -> TaskWorker * {
        return new TUDPTaskThd(task, ecr);
    };
    RegisterWorkerFactory(QStringLiteral("UDP"), true, program);
    RegisterWorkerFactory(QStringLiteral("TCP"), true, program);
}
