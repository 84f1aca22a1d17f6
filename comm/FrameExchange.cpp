/*
 * Runs request and reply exchanges over a FrameLink: run() sends a frame, reads until a deadline,
 * lets the caller judge each valid reply, and sends again after a pause until an answer comes or
 * the tries run out. The private helpers do the sending, the frame log and the operator's texts
 * from the same Setup, and share the counters and the refusal tally kept in the object.
 * WakeableClock provides pauses that another thread can end. Setup's pointers are used unchecked:
 * host and link must be set before anything is sent, and the clock as well before run().
 */
#include "comm/FrameExchange.h"

#include "comm/NetworkCommands.h"
#include "core/ErrorLog.h"
#include "core/Language.h"

#include <QDateTime>

#include <algorithm>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

QString Numbered(int id, const char *fallback)
{
    const QString t = GetLangString(id);
    return t.isEmpty() ? QString::fromLatin1(fallback) : t;
}

QString Now()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy/MM/dd hh:mm:ss"));
}

} // namespace

WakeableClock::WakeableClock()
{
    // When no eventfd can be had this stays -1, and pauseUntil falls back to short polls.
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

WakeableClock::~WakeableClock()
{
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

bool WakeableClock::pauseUntil(Clock::time_point when)
{
    for (;;) {
        if (m_interrupted)
            return false;
        // Rounded up, so a rest of 0.4 ms polls for 1 ms instead of spinning with a zero timeout.
        // The loop then measures again, since poll may return early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(when - Clock::now()).count();
        if (left <= 0)
            return true;
        pollfd fd = {m_wakeFd, POLLIN, 0};
        // Without the wake fd a cancel is still seen within a tenth of a second.
        ::poll(&fd, m_wakeFd >= 0 ? 1 : 0, m_wakeFd >= 0 ? int(left) : int(std::min<long long>(left, 100)));
    }
}

void WakeableClock::interrupt()
{
    // The flag decides and the fd only ends the poll, so the flag is set first. Nothing reads the
    // eventfd empty: it stays readable, and later polls return at once too.
    m_interrupted = true;
    if (m_wakeFd >= 0) {
        const quint64 one = 1;
        [[maybe_unused]] const ssize_t r = ::write(m_wakeFd, &one, sizeof one);
    }
}

bool FrameExchange::send(const Outgoing &out, TCmdType cmd)
{
    ExchangeHost &host = *m_setup.host;
    FrameLink &link = *m_setup.link;
    // Counted before the link is asked, so the totals include frames whose send failed.
    ++m_framesSent;
    m_bytesSent += out.frame.size();
    if (m_setup.debug)
        host.log(QStringLiteral("Send: ") + FrameHexForLog(out.frame, cmd, out.dataOffset, m_setup.machineType));
    // A late reply to an earlier try must not pass for the answer to this one.
    link.dropStale();
    const LinkResult r = link.send(out.frame);
    if (r.status == LinkStatus::Error) {
        // Split at the last colon, so a host that has colons itself stays whole: "fe80::1:5000"
        // gives "fe80::1" and "5000".
        const QString peer = link.peer();
        host.log(FormatText(Numbered(19054, "Cannot send to %s:%d."), {peer.section(QLatin1Char(':'), 0, -2),
                                                                       peer.section(QLatin1Char(':'), -1)}) +
                 QLatin1Char(' ') + r.error);
        host.log(Numbered(19055, "Check the network connection."));
        ReportError(r.error + QLatin1Char(' ') + Now());
    }
    return r.ok();
}

bool FrameExchange::sendOnly(const Outgoing &out, TCmdType cmd)
{
    return send(out, cmd);
}

void FrameExchange::logReply(const ExchangePlan &plan, const QByteArray &raw, qint64 offset)
{
    ExchangeHost &host = *m_setup.host;
    // The status dump goes before the debug line, so a reply is logged once even when both modes
    // are on.
    if (plan.statusDump && m_setup.showMode) {
        const QString peer = m_setup.link->peer();
        host.log(FormatText(Numbered(19024, "Received %d bytes from %s:%d:"),
                            {QString::number(raw.size()), peer.section(QLatin1Char(':'), 0, -2),
                             peer.section(QLatin1Char(':'), -1)}));
        host.log(HexBytes(raw));
    } else if (m_setup.debug) {
        host.log(QStringLiteral("Recv: ") + FrameHexForLog(raw, plan.cmd, offset, m_setup.machineType));
    }
}

void FrameExchange::noReply(const ExchangePlan &plan, int triesLeft)
{
    ExchangeHost &host = *m_setup.host;
    const QString text = FormatText(Numbered(19025, "No reply within %d ms, tries left: %d"),
                                    {QString::number(plan.replyTimeoutMs), QString::number(triesLeft)});
    // Only the last silence is a status, which becomes the task's reason; earlier ones are a note
    // and, if the plan asks for it, a log line.
    if (triesLeft <= 0) {
        // Replies that came but were not taken are no silence: say why they went.
        if (m_refused > 0)
            host.status(text + QLatin1Char(' ') +
                        FormatText(Numbered(91020, "%d replies arrived but were refused: %s"),
                                   {QString::number(m_refused), m_refusedWhy}));
        else
            host.status(text);
        return;
    }
    if (plan.logEveryRetry)
        host.log(text);
    host.note(Numbered(19026, "No reply from the register, trying again..."));
}

FrameExchange::End FrameExchange::run(const ExchangePlan &plan, const std::function<Outgoing()> &next,
                                      const std::function<Verdict(const Frame &)> &judge,
                                      const std::function<void(bool)> &sent,
                                      const std::function<qint64(const Frame &)> &replyOffset)
{
    ExchangeHost &host = *m_setup.host;
    ExchangeClock &clock = *m_setup.clock;
    FrameLink &link = *m_setup.link;
    // A plan with 0 or fewer tries still sends once.
    const int tries = std::max(1, plan.tries);
    // These are the two cases in which logReply writes something; otherwise the link need not hand
    // over the raw bytes.
    const bool wantRaw = m_setup.debug || (plan.statusDump && m_setup.showMode);
    int unanswered = 0;
    bool resend = false;
    m_refused = 0;
    m_refusedWhy.clear();
    // One frame for every read: a link may keep its data buffer. An exchange
    // run from inside a judge gets a frame of its own.
    Frame reply = std::move(m_spareReply);
    // The destructor gives the frame back on each return path. If an exchange inside a judge has
    // stored its own frame meanwhile, that one is replaced.
    struct KeepSpare {
        Frame &from;
        Frame &to;
        ~KeepSpare() { to = std::move(from); }
    } keep{reply, m_spareReply};
    while (unanswered < tries) {
        if (host.cancelled())
            return End::Cancelled;
        const Outgoing out = next();
        // Taken before the send, so the reply timeout and the resend gap both count from here.
        // With 2000 and 5000 ms, a silent try is followed by a pause of about 3000 ms.
        const ExchangeClock::Clock::time_point sentAt = clock.now();
        // A failed send does not end the try: only sent() is skipped, and the reads below still
        // decide how the try ends.
        if (send(out, plan.cmd) && sent)
            sent(resend);
        const ExchangeClock::Clock::time_point deadline = sentAt + std::chrono::milliseconds(plan.replyTimeoutMs);
        bool again = false;
        // The deadline is fixed for the try, so replies judged KeepReading do not prolong it.
        for (;;) {
            QByteArray raw;
            const LinkResult r = link.read(&reply, wantRaw ? &raw : nullptr, deadline);
            // Looked at before the status, because a read that ends with a good frame or a timeout
            // may have dropped others on the way.
            if (r.dropped) {
                m_refused += r.dropped;
                if (!r.droppedWhy.isEmpty())
                    m_refusedWhy = r.droppedWhy;
                if (m_setup.debug)
                    host.log(QStringLiteral("Ignored %1 reply(s) from %2: %3").arg(r.dropped).arg(link.peer(), r.droppedWhy));
            }
            if (r.status == LinkStatus::TimedOut)
                break;
            // The cancel is checked even when a frame came, so a reply that arrives with it is
            // neither counted nor judged.
            if (r.status == LinkStatus::Cancelled || host.cancelled())
                return End::Cancelled;
            if (r.status == LinkStatus::Closed) {
                if (m_linkOpen)
                    host.status(FormatText(Numbered(91003, "The connection to %s was closed."), {link.peer()}));
                m_linkOpen = false;
                return End::LinkLost;
            }
            if (r.status == LinkStatus::Error) {
                ReportError(r.error + QLatin1Char(' ') + Now());
                return End::LinkLost;
            }
            ++m_repliesTaken;
            // Counts the bytes on the line: the header, and the data with its two CRC bytes only
            // when there is data.
            m_bytesTaken += FrameHeaderSize + (reply.data.isEmpty() ? 0 : reply.data.size() + 2);
            if (wantRaw)
                logReply(plan, raw, replyOffset ? replyOffset(reply) : -1);
            const Verdict v = judge(reply);
            if (v == Verdict::KeepReading)
                continue;
            if (v == Verdict::Answered)
                return End::Answered;
            again = true;
            break;
        }
        if (again) {
            // No try is used up, but unanswered is not set back either: silences before and after
            // a SendNext add up towards the same limit.
            resend = false;
            continue;
        }
        ++unanswered;
        resend = true;
        // The last try waits out the gap as well: with one try and the default times, NoReply
        // comes after about 5000 ms, not 2000.
        if (!clock.pauseUntil(sentAt + std::chrono::milliseconds(plan.resendGapMs)) || host.cancelled())
            return End::Cancelled;
        noReply(plan, tries - unanswered);
    }
    return End::NoReply;
}
