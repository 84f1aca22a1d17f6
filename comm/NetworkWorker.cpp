#include "comm/NetworkWorker.h"

#include "comm/CommSettings.h"
#include "comm/EcrStatus.h"
#include "comm/Frames.h"
#include "comm/NetworkCommands.h"
#include "comm/Pinger.h"
#include "comm/Scheduler.h"
#include "comm/TcpClient.h"
#include "core/ErrorLog.h"
#include "core/Language.h"
#include "core/SysInfo.h"
#include "core/WorkFiles.h"
#include "core/table/Cp1250.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <ctime>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

QString Numbered(int id, const char *fallback)
{
    const QString t = GetLangString(id);
    return t.isEmpty() ? QString::fromLatin1(fallback) : t;
}

QString Keyed(const char *key, const char *def)
{
    const QString t = LangKey(QString::fromLatin1(key), QString::fromLatin1(def));
    return t.isEmpty() ? QString::fromLatin1(def) : t;
}

QString Now()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy/MM/dd hh:mm:ss"));
}

qint64 ThreadCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// User and system CPU time of the calling thread.
std::pair<qint64, qint64> ThreadUsage()
{
    rusage ru{};
    getrusage(RUSAGE_THREAD, &ru);
    const auto ns = [](const timeval &tv) { return qint64(tv.tv_sec) * 1000000000 + qint64(tv.tv_usec) * 1000; };
    return {ns(ru.ru_utime), ns(ru.ru_stime)};
}

int MsUntil(std::chrono::steady_clock::time_point when)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(when - std::chrono::steady_clock::now()).count();
    return int(std::max<long long>(0, left));
}

} // namespace

// The worker's own UDP socket: sends to the register and takes only
// datagrams from the register's address and port that are whole, valid
// frames; everything else is dropped as if it had not arrived.
class TDUThd::UdpLink {
public:
    explicit UdpLink(int wakeFd) : m_wakeFd(wakeFd) {}
    ~UdpLink()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    bool open(const QString &host, int port, QString *error)
    {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_DGRAM;
        addrinfo *found = nullptr;
        const int rc = ::getaddrinfo(host.toLocal8Bit().constData(), nullptr, &hints, &found);
        if (rc != 0 || !found) {
            *error = QStringLiteral("Cannot resolve \"%1\": %2").arg(host, QString::fromLocal8Bit(gai_strerror(rc)));
            return false;
        }
        m_peer = *reinterpret_cast<sockaddr_in *>(found->ai_addr);
        m_peer.sin_port = htons(quint16(port));
        ::freeaddrinfo(found);
        // Any free local port.
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (m_fd < 0) {
            *error = QStringLiteral("Cannot create a UDP socket: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        return true;
    }

    bool isOpen() const { return m_fd >= 0; }

    bool send(const QByteArray &frame, int *err)
    {
        if (m_fd < 0) {
            *err = EBADF;
            return false;
        }
        for (;;) {
            const ssize_t r = ::sendto(m_fd, frame.constData(), size_t(frame.size()), 0,
                                       reinterpret_cast<const sockaddr *>(&m_peer), sizeof m_peer);
            if (r >= 0)
                return true;
            if (errno != EINTR) {
                *err = errno;
                return false;
            }
        }
    }

    // Waits for a datagram until the deadline or until the wake fd fires.
    ReadOutcome read(Frame *frame, QByteArray *raw, Clock::time_point deadline, const TaskWorker &owner, int *dropped)
    {
        for (;;) {
            if (owner.isCancelled())
                return ReadOutcome::Cancelled;
            const int left = MsUntil(deadline);
            pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
            // Short slices: a cancel is noticed even without the wake fd.
            const int r = ::poll(fds, m_wakeFd >= 0 ? 2 : 1, std::min(left, 100));
            if (r < 0 && errno != EINTR)
                return ReadOutcome::Error;
            if (owner.isCancelled() || (m_wakeFd >= 0 && (fds[1].revents & POLLIN)))
                return ReadOutcome::Cancelled;
            if (r > 0 && (fds[0].revents & POLLIN)) {
                sockaddr_in from{};
                socklen_t fromLen = sizeof from;
                const ssize_t n =
                    ::recvfrom(m_fd, m_buffer, sizeof m_buffer, 0, reinterpret_cast<sockaddr *>(&from), &fromLen);
                if (n < 0) {
                    // An ICMP "port unreachable" for an earlier send: as if nothing arrived.
                    if (errno == EINTR || errno == EAGAIN || errno == ECONNREFUSED)
                        continue;
                    return ReadOutcome::Error;
                }
                if (from.sin_addr.s_addr != m_peer.sin_addr.s_addr || from.sin_port != m_peer.sin_port) {
                    ++*dropped;
                    continue;
                }
                const QByteArrayView bytes(m_buffer, n);
                std::optional<Frame> f = ParseFrame(bytes);
                if (!f) {
                    ++*dropped;
                    continue;
                }
                *frame = std::move(*f);
                if (raw)
                    *raw = bytes.toByteArray();
                return ReadOutcome::Frame;
            }
            if (left == 0)
                return ReadOutcome::TimedOut;
        }
    }

private:
    int m_fd = -1;
    int m_wakeFd = -1;
    sockaddr_in m_peer{};
    char m_buffer[FrameMaxSize + 16];
};

TDUThd::TDUThd(const TArrTask &task, const TArrPP &ecr) : TaskWorker(task, ecr), m_table(CommandTable)
{
    m_tcpTransport = ecr.TRANSTYPE.compare(QLatin1String("TCP"), Qt::CaseInsensitive) == 0;
    m_host = task.IP.isEmpty() ? ecr.IP : task.IP;
    m_port = task.PORT ? task.PORT : ecr.PORT;
    // A PLU download gives the register a breath after every reply.
    m_pauseAfterReply = task.arrCmd == ctDnUPLU;
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

TDUThd::~TDUThd()
{
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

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

void TDUThd::interrupt()
{
    if (m_wakeFd >= 0) {
        const quint64 one = 1;
        [[maybe_unused]] const ssize_t r = ::write(m_wakeFd, &one, sizeof one);
    }
    QMutexLocker lock(&m_ioMutex);
    if (m_tcp)
        m_tcp->interrupt();
}

void TDUThd::log(const QString &line)
{
    {
        QMutexLocker lock(&m_statsMutex);
        m_log << line;
    }
    if (NetIsMemoryReadBack(m_task.arrCmd))
        rawLine(line);
}

void TDUThd::status(const QString &text)
{
    log(text);
    report(lkStatus, text, QString(), m_packetIndex);
}

QString TDUThd::taskName() const
{
    const QString name = TaskKindName(m_task.arrCmd);
    return name.isEmpty() ? QString::fromLatin1(CmdTypeName(m_task.arrCmd)) : name;
}

bool TDUThd::pauseFor(int ms)
{
    return pauseUntil(Clock::now() + std::chrono::milliseconds(std::max(0, ms)));
}

bool TDUThd::pauseUntil(Clock::time_point when)
{
    for (;;) {
        if (isCancelled())
            return false;
        const int left = MsUntil(when);
        if (left == 0)
            return true;
        pollfd fd = {m_wakeFd, POLLIN, 0};
        ::poll(&fd, m_wakeFd >= 0 ? 1 : 0, std::min(left, 100));
    }
}

void TDUThd::execute()
{
    struct StatsOnExit {
        TDUThd *w;
        qint64 start = ThreadCpuNs();
        std::pair<qint64, qint64> usage = ThreadUsage();
        ~StatsOnExit()
        {
            const std::pair<qint64, qint64> now = ThreadUsage();
            QMutexLocker lock(&w->m_statsMutex);
            w->m_stats.threadCpuNs = ThreadCpuNs() - start;
            w->m_stats.userNs = now.first - usage.first;
            w->m_stats.systemNs = now.second - usage.second;
            w->m_stats.framesSent = w->m_framesSent;
            w->m_stats.repliesTaken = w->m_repliesTaken;
        }
    } statsOnExit{this};

    NetCommandSession::Hooks hooks;
    hooks.status = [this](const QString &t) { status(t); };
    hooks.log = [this](const QString &t) { log(t); };
    hooks.patchSettings = [this](const QString &file, int part, QString *error) {
        return patchSettings(file, part, error);
    };
    hooks.pause = [this](int ms) { pauseFor(ms); };
    NetCommandSession s(m_task, hooks);

    // Sockets are made and closed on this thread, and never outlive the run.
    UdpLink udp(m_wakeFd);
    struct TransportsOff {
        TDUThd *w;
        ~TransportsOff()
        {
            w->m_udp = nullptr;
            std::unique_ptr<TWDWinSyncSocketClient> tcp;
            {
                QMutexLocker lock(&w->m_ioMutex);
                tcp = std::move(w->m_tcp);
            }
            if (tcp)
                tcp->Close();
        }
    } transportsOff{this};
    m_udp = &udp;

    if (!NetCommandSupported(m_task.arrCmd)) {
        status(QStringLiteral("\"%1\" cannot be carried out over the network.").arg(taskName()));
        finish(false, s);
        return;
    }
    if (!pingRegister()) {
        status(QStringLiteral("The register at %1 does not answer.").arg(m_host));
        finish(false, s);
        return;
    }
    prepareLink();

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
    switch (NetPrePhaseOf(m_task.arrCmd)) {
    case NetPrePhase::None:
        break;
    case NetPrePhase::Status:
        ok = statusCheck();
        s.setPacketIndex(1);
        break;
    case NetPrePhase::StatusThenErase:
        ok = statusCheck() && eraseTable(s);
        break;
    }
    if (ok) {
        if (m_task.arrCmd == ctDnPSetting)
            s.beginSettingsUpload();
        ok = packetLoop(s);
    }
    s.closeFiles();
    finish(ok && !s.failed, s);
}

void TDUThd::finish(bool ok, NetCommandSession &s)
{
    s.closeFiles();
    if (isCancelled())
        ok = false;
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
    if (file.isEmpty() || QFileInfo::exists(file)) {
        QString prefix = m_host;
        prefix.replace(QLatin1Char('.'), QLatin1Char('_'));
        file = MakeStampedFileName(prefix, QStringLiteral(".log"), &why);
    }
    if (file.isEmpty()) {
        ReportError(QStringLiteral("Task log"), why);
        return;
    }
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly)) {
        ReportError(QStringLiteral("Task log"), QStringLiteral("%1: %2").arg(file, out.errorString()));
        return;
    }
    const QStringList lines = logLines();
    out.write(toCp1250(lines.join(QLatin1String("\r\n")) + QLatin1String("\r\n")));
    if (!out.commit()) {
        ReportError(QStringLiteral("Task log"), QStringLiteral("%1: %2").arg(file, out.errorString()));
        return;
    }
    report(lkLogFile, file);
}

bool TDUThd::pingRegister()
{
    const CommSettings &cs = CommSettings::instance();
    QString why;
    for (int i = 0; i < std::max(1, cs.pingTries.load()); ++i) {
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

void TDUThd::prepareLink()
{
    if (!m_tcpTransport) {
        QString why;
        if (!m_udp->open(m_host, m_port, &why)) {
            // The task then fails at its first exchange.
            status(QStringLiteral("SetUDPClient:") + why);
            ReportError(QStringLiteral("SetUDPClient"), why);
        }
        return;
    }
    auto client = std::make_unique<TWDWinSyncSocketClient>();
    TWDWinSyncSocketClient *raw = client.get();
    {
        QMutexLocker lock(&m_ioMutex);
        m_tcp = std::move(client);
    }
    if (isCancelled())
        raw->interrupt();
    try {
        raw->Connect(m_host, quint16(m_port), CommSettings::instance().tcpReplyTimeout);
        m_tcpWasConnected = true;
    } catch (const std::exception &e) {
        log(QString::fromUtf8(e.what()));
        // The task then fails at its first exchange.
        status(Keyed("L718", "SetTCPClient ERROR."));
    }
}

QByteArray TDUThd::buildFrame(TCmdType cmd, const NetPacket &p)
{
    const int index = FindCommandIndex(cmd);
    if (index < 0)
        return {};
    TCmdTableEntry &entry = m_table[size_t(index)];
    SetParamBytes(entry, FrameTransport::Network, p.byte7, p.byte8);
    return BuildFrame(FrameTransport::Network, std::uint32_t(m_task.arrQelmId), entry, p.seq, p.data);
}

bool TDUThd::sendFrame(const QByteArray &frame, TCmdType cmd, qint64 dataOffset)
{
    ++m_framesSent;
    if (m_task.ISDEBUG)
        log(QStringLiteral("Send: ") + FrameHexForLog(frame, cmd, dataOffset, MachineType));
    if (!m_tcpTransport) {
        int err = 0;
        if (m_udp->send(frame, &err))
            return true;
        log(FormatText(Numbered(19054, "Cannot send to %s:%d."), {m_host, QString::number(m_port)}) + QLatin1Char(' ') +
            QString::fromLocal8Bit(std::strerror(err)));
        log(Numbered(19055, "Check the network connection."));
        return false;
    }
    TWDWinSyncSocketClient *tcp = m_tcp.get();
    try {
        return tcp && tcp->sendRequest(frame) > 0;
    } catch (const std::exception &e) {
        ReportError(QString::fromUtf8(e.what()) + QLatin1Char(' ') + Now());
        return false;
    }
}

TDUThd::ReadOutcome TDUThd::readReply(Frame *frame, QByteArray *raw, Clock::time_point deadline)
{
    if (!m_tcpTransport) {
        if (!m_udp->isOpen())
            return ReadOutcome::Closed;
        int dropped = 0;
        const ReadOutcome o = m_udp->read(frame, raw, deadline, *this, &dropped);
        if (o == ReadOutcome::Cancelled || isCancelled())
            return ReadOutcome::Cancelled;
        if (dropped && m_task.ISDEBUG)
            log(QStringLiteral("Ignored %1 datagram(s): not a valid frame from %2:%3")
                    .arg(dropped)
                    .arg(m_host)
                    .arg(m_port));
        if (o == ReadOutcome::Error) {
            ReportError(QStringLiteral("Recv failed, Error code: %1 ").arg(errno) + Now());
            return ReadOutcome::Error;
        }
        return o;
    }
    TWDWinSyncSocketClient *tcp = m_tcp.get();
    if (!tcp)
        return ReadOutcome::Closed;
    try {
        switch (tcp->readFrame(frame, MsUntil(deadline), raw)) {
        case TWDWinSyncSocketClient::ReadResult::Frame:
            return ReadOutcome::Frame;
        case TWDWinSyncSocketClient::ReadResult::TimedOut:
            return ReadOutcome::TimedOut;
        case TWDWinSyncSocketClient::ReadResult::Cancelled:
            return ReadOutcome::Cancelled;
        case TWDWinSyncSocketClient::ReadResult::Closed:
            if (m_tcpWasConnected)
                status(QStringLiteral("The connection to %1:%2 was closed.").arg(m_host).arg(m_port));
            m_tcpWasConnected = false;
            return ReadOutcome::Closed;
        }
    } catch (const std::exception &e) {
        ReportError(QString::fromUtf8(e.what()) + QLatin1Char(' ') + Now());
        return ReadOutcome::Error;
    }
    return ReadOutcome::Error;
}

bool TDUThd::statusCheck()
{
    const CommSettings &cs = CommSettings::instance();
    const int tries = std::max(1, cs.statusTries.load());
    const QByteArray frame = buildFrame(ctUpEcrStatus, NetPacket{});
    for (int t = 1; t <= tries; ++t) {
        if (isCancelled())
            return false;
        const Clock::time_point sent = Clock::now();
        sendFrame(frame, ctUpEcrStatus, -1);
        const Clock::time_point deadline = sent + std::chrono::milliseconds(cs.ReadableTimeout.load());
        for (;;) {
            Frame reply;
            QByteArray raw;
            const ReadOutcome o = readReply(&reply, &raw, deadline);
            if (o == ReadOutcome::TimedOut)
                break;
            if (o != ReadOutcome::Frame)
                return false;
            ++m_repliesTaken;
            if (cs.ShowMode) {
                log(FormatText(Numbered(19024, "Received %d bytes from %s:%d:"),
                               {QString::number(raw.size()), m_host, QString::number(m_port)}));
                log(HexBytes(raw));
            } else if (m_task.ISDEBUG) {
                log(QStringLiteral("Recv: ") + HexBytes(raw));
            }
            const ReplyKind kind = ClassifyReply(reply);
            if (kind == ReplyKind::Busy) {
                status(Keyed("L714", "ECR is busy,try it later."));
                return false;
            }
            if (kind == ReplyKind::Refused) {
                status(TaskStatusText(TaskFailed));
                log(Numbered(19010, "The register rejected the command."));
                return false;
            }
            const EcrStatusCheck check = CheckEcrStatus(reply.data, m_task.arrCmd, MachineType);
            if (check == EcrStatusCheck::Passed)
                return true;
            status(EcrStatusCheckText(check));
            log(Numbered(19010, "The register rejected the command."));
            return false;
        }
        pauseUntil(sent + std::chrono::milliseconds(cs.NandFlashTimeout.load()));
        noReply(cs.ReadableTimeout, tries - t, true);
    }
    return false;
}

void TDUThd::noReply(int waitedMs, int triesLeft, bool logIt)
{
    const QString text = FormatText(Numbered(19025, "No reply within %d ms, tries left: %d"),
                                    {QString::number(waitedMs), QString::number(triesLeft)});
    if (triesLeft <= 0) {
        status(text);
        return;
    }
    if (logIt)
        log(text);
    report(lkStatus, Numbered(19026, "No reply from the register, trying again..."));
}

bool TDUThd::eraseTable(NetCommandSession &s)
{
    const CommSettings &cs = CommSettings::instance();
    const int tries = std::max(1, cs.eraseTries.load());
    s.beginErase();
    int unanswered = 0;
    while (unanswered < tries) {
        if (isCancelled())
            return false;
        const NetPacket p = s.erasePacket();
        m_packetIndex = s.packetIndex;
        const QByteArray frame = buildFrame(ctDnEPLU, p);
        const Clock::time_point sent = Clock::now();
        sendFrame(frame, ctDnEPLU, -1);
        const Clock::time_point deadline = sent + std::chrono::milliseconds(cs.ReadableTimeout.load());
        bool again = false;
        for (;;) {
            Frame reply;
            QByteArray raw;
            const ReadOutcome o = readReply(&reply, &raw, deadline);
            if (o == ReadOutcome::TimedOut)
                break;
            if (o != ReadOutcome::Frame)
                return false;
            ++m_repliesTaken;
            if (m_task.ISDEBUG)
                log(QStringLiteral("Recv: ") + HexBytes(raw));
            const int r = s.handleReply(reply);
            if (r == NetResult::NotAwaited)
                continue;
            if (r == NetResult::Repeat) {
                again = true; // still erasing: ask again at once
                break;
            }
            if (r == NetResult::Next) {
                s.finishErase();
                return true;
            }
            log(Numbered(19010, "The register rejected the command."));
            return false;
        }
        if (again)
            continue;
        ++unanswered;
        pauseUntil(sent + std::chrono::milliseconds(cs.NandFlashTimeout.load()));
        noReply(cs.ReadableTimeout, tries - unanswered, true);
    }
    return false;
}

bool TDUThd::packetLoop(NetCommandSession &s)
{
    for (;;) {
        if (isCancelled())
            return false;
        NetPacket p;
        if (!s.nextPacket(&p)) {
            if (NetSendsOffLine(m_task))
                sendOffLine(s);
            s.closeFiles();
            return true;
        }
        const int r = sendAndWait(s, p);
        if (r == NetResult::Done) {
            s.closeFiles();
            return true;
        }
        if (r == NetResult::NotAwaited || r == NetResult::Busy) {
            s.closeFiles();
            return false;
        }
    }
}

void TDUThd::sendOffLine(NetCommandSession &s)
{
    NetPacket p;
    p.seq = quint8(s.packetIndex & 0xFF);
    sendFrame(buildFrame(ctOffLine, p), ctOffLine, -1);
}

void TDUThd::progress(const NetCommandSession &s)
{
    m_packetIndex = s.packetIndex;
    if (NetReportsPackets(s.cmd)) {
        report(lkProgress, FormatText(Numbered(19028, "Packet %d"), {QString::number(s.packetIndex + 1)}), QString(),
               s.packetIndex);
        return;
    }
    const QString percent = s.packetIndex >= s.packetCount
                                ? QStringLiteral("100%")
                                : QString::number(qRound(100.0 * s.packetIndex / s.packetCount)) + QStringLiteral(" %");
    if (percent == m_lastPercent)
        return;
    m_lastPercent = percent;
    report(lkPercent, QString(), percent, s.packetIndex);
}

int TDUThd::sendAndWait(NetCommandSession &s, const NetPacket &p)
{
    const CommSettings &cs = CommSettings::instance();
    const TCmdType cmd = s.cmd;
    const QByteArray frame = buildFrame(cmd, p);
    if (frame.isEmpty()) {
        status(QStringLiteral("The packet of \"%1\" cannot be built.").arg(taskName()));
        return NetResult::NotAwaited;
    }
    const int sends = std::max(1, cs.packetSends.load());
    const int replyTimeout = m_tcpTransport ? cs.tcpReplyTimeout : cs.udpReplyTimeout;
    for (int i = 1; i <= sends; ++i) {
        if (isCancelled() || s.failed)
            return NetResult::NotAwaited;
        const Clock::time_point sent = Clock::now();
        if (sendFrame(frame, cmd, p.fileOffset))
            progress(s);
        const Clock::time_point deadline = sent + std::chrono::milliseconds(replyTimeout);
        for (;;) {
            Frame reply;
            QByteArray raw;
            const ReadOutcome o = readReply(&reply, m_task.ISDEBUG ? &raw : nullptr, deadline);
            if (o == ReadOutcome::TimedOut)
                break;
            if (o != ReadOutcome::Frame)
                return NetResult::NotAwaited;
            ++m_repliesTaken;
            if (m_task.ISDEBUG)
                log(QStringLiteral("Recv: ") + FrameHexForLog(raw, s.cmd, s.replyFileOffset(reply), MachineType));
            const int r = s.handleReply(reply);
            if (r == NetResult::NotAwaited)
                continue;
            if (m_pauseAfterReply)
                pauseFor(cs.replyPause);
            return r;
        }
        m_lastPercent.clear();
        pauseUntil(sent + std::chrono::milliseconds(cs.NandFlashTimeout.load()));
        if (isCancelled())
            return NetResult::NotAwaited;
        noReply(replyTimeout, sends - i, m_task.ISDEBUG);
    }
    return NetResult::NotAwaited;
}

bool TDUThd::patchSettings(const QString &file, int part, QString *error)
{
    bool exists = false;
    bool ok = false;
    QString why;
    // The patch reads the settings the parameter dialog edits: it runs where the dialog lives.
    const auto call = [&] {
        const auto &hook = SettingsPatchHook();
        if (!hook)
            return;
        exists = true;
        ok = hook(file, part, &why);
    };
    QPointer<TfrmDUSck> ui = frmDUSck;
    if (ui && ui->thread() != QThread::currentThread()) {
        if (AppRunning)
            QMetaObject::invokeMethod(ui, call, Qt::BlockingQueuedConnection);
    } else {
        call();
    }
    if (!exists)
        why =
            QStringLiteral("The settings were not sent: they can be changed only while the parameter dialog is open.");
    else if (!ok && why.isEmpty())
        why = QStringLiteral("The settings block could not be prepared; nothing was sent.");
    if (error)
        *error = why;
    return exists && ok;
}

void RegisterNetworkWorkers()
{
    const WorkerFactory make = [](const TArrTask &task, const TArrPP &ecr) -> TaskWorker * {
        return new TDUThd(task, ecr);
    };
    RegisterWorkerFactory(QStringLiteral("UDP"), false, make);
    RegisterWorkerFactory(QStringLiteral("TCP"), false, make);
}
