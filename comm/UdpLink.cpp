/*
 * Exchanges frames over UDP with one IPv4 peer, where a datagram must hold a whole frame.
 * nextDatagram does the waiting and drops datagrams from other senders; read adds the frame check,
 * while readDatagram hands over the bytes as they came. interrupt shuts the socket down to end a
 * poll in another thread, and a lock keeps the descriptor from being closed or replaced meanwhile.
 */
#include "comm/UdpLink.h"

#include "core/table/SystemText.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Rounded up so that a wait does not end early, and 0 for a past time, since a negative value
// would make poll wait without limit.
int MsUntil(FrameLink::Clock::time_point when)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(when - FrameLink::Clock::now()).count();
    return int(std::max<long long>(0, left));
}

} // namespace

UdpLink::UdpLink(const QString &host, int port) : m_host(host), m_port(port) {}

UdpLink::~UdpLink()
{
    close();
}

QString UdpLink::peer() const
{
    return QStringLiteral("%1:%2").arg(m_host).arg(m_port);
}

bool UdpLink::open(QString *error)
{
    // A second open drops the earlier socket first, so a failure below leaves the link closed.
    close();
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo *found = nullptr;
    const int rc = ::getaddrinfo(m_host.toLocal8Bit().constData(), nullptr, &hints, &found);
    if (rc != 0 || !found) {
        if (found)
            ::freeaddrinfo(found);
        *error = TableText(93321, "Cannot resolve \"%1\": %2").arg(m_host, ResolverErrorText(rc));
        return false;
    }
    m_peer = *reinterpret_cast<sockaddr_in *>(found->ai_addr);
    m_peer.sin_port = htons(quint16(m_port));
    ::freeaddrinfo(found);
    // Any free local port.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *error = TableText(93322, "Cannot create a UDP socket: %1").arg(SystemErrorText(errno));
        return false;
    }
    // interrupt sets its flag before taking this lock. If it gets the lock first, the flag is seen
    // below; if it comes later, it finds the new descriptor and shuts it down itself.
    QMutexLocker lock(&m_fdLock);
    m_fd = fd;
    // A cancel that came while the socket was made still ends its first wait.
    if (m_interrupted)
        ::shutdown(fd, SHUT_RDWR);
    return true;
}

QString UdpLink::openFailedText(const QString &error) const
{
    return QStringLiteral("SetUDPClient:") + error;
}

LinkResult UdpLink::send(QByteArrayView frame)
{
    if (m_fd < 0)
        return {LinkStatus::Closed};
    for (;;) {
        const ssize_t r = ::sendto(m_fd, frame.data(), size_t(frame.size()), 0,
                                   reinterpret_cast<const sockaddr *>(&m_peer), sizeof m_peer);
        // A datagram goes out whole or not at all, so there is no remainder to send. Success means
        // that the system took it, not that the peer got it.
        if (r >= 0)
            return {LinkStatus::Frame};
        if (errno != EINTR)
            return {LinkStatus::Error, SystemErrorText(errno)};
    }
}

// The view handed out points into m_buffer and holds only until the next receive.
LinkResult UdpLink::nextDatagram(QByteArrayView *bytes, Clock::time_point deadline)
{
    LinkResult result{LinkStatus::TimedOut};
    if (m_fd < 0) {
        result.status = LinkStatus::Closed;
        return result;
    }
    for (;;) {
        if (m_interrupted) {
            result.status = LinkStatus::Cancelled;
            return result;
        }
        // Taken before the poll and tested after it, so a pass without waiting comes last: with 5
        // ms left the poll runs out, the next pass finds 0, polls once more and returns TimedOut.
        // Datagrams already queued are thus read even past the deadline.
        const int left = MsUntil(deadline);
        pollfd fds[1] = {{m_fd, POLLIN, 0}};
        const int r = ::poll(fds, 1, left);
        if (r < 0 && errno != EINTR) {
            result.status = LinkStatus::Error;
            result.error = QStringLiteral("Recv failed, Error code: %1").arg(errno);
            return result;
        }
        if (m_interrupted) {
            result.status = LinkStatus::Cancelled;
            return result;
        }
        if (r > 0 && (fds[0].revents & POLLIN)) {
            sockaddr_in from{};
            socklen_t fromLen = sizeof from;
            const ssize_t n =
                ::recvfrom(m_fd, m_buffer, sizeof m_buffer, 0, reinterpret_cast<sockaddr *>(&from), &fromLen);
            if (n < 0) {
                // An ICMP "port unreachable" for an earlier send: as if nothing arrived.
                if (errno == EINTR || errno == EAGAIN || errno == ECONNREFUSED)
                    continue;
                result.status = LinkStatus::Error;
                result.error = QStringLiteral("Recv failed, Error code: %1").arg(errno);
                return result;
            }
            // The socket is not connected, so other hosts can reach it too. Both sides are in
            // network byte order and compare directly.
            if (from.sin_addr.s_addr != m_peer.sin_addr.s_addr || from.sin_port != m_peer.sin_port) {
                ++result.dropped;
                char text[INET_ADDRSTRLEN] = {};
                ::inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
                result.droppedWhy =
                    ForeignSenderText(QStringLiteral("%1:%2").arg(QLatin1String(text)).arg(ntohs(from.sin_port)));
                continue;
            }
            *bytes = QByteArrayView(m_buffer, n);
            result.status = LinkStatus::Frame;
            return result;
        }
        if (left == 0)
            return result;
    }
}

LinkResult UdpLink::read(Frame *frame, QByteArray *raw, Clock::time_point deadline)
{
    int dropped = 0;
    QString droppedWhy;
    for (;;) {
        QByteArrayView bytes;
        LinkResult result = nextDatagram(&bytes, deadline);
        // nextDatagram counts from 0 each time, so earlier drops are added: a foreign datagram and
        // then a damaged frame make 2, which is carried into the next pass. The reason kept is the
        // latest one.
        result.dropped += dropped;
        if (result.droppedWhy.isEmpty())
            result.droppedWhy = droppedWhy;
        if (!result.ok())
            return result;
        FrameError error = FrameError::None;
        if (!ParseFrameInto(bytes, frame, &error)) {
            dropped = result.dropped + 1;
            droppedWhy = RefusedFrameText(error);
            continue;
        }
        if (raw)
            *raw = bytes.toByteArray();
        return result;
    }
}

LinkResult UdpLink::readDatagram(QByteArray *bytes, Clock::time_point deadline)
{
    QByteArrayView got;
    LinkResult result = nextDatagram(&got, deadline);
    if (result.ok())
        *bytes = got.toByteArray();
    return result;
}

// A deadline of now takes what is queued without waiting. Datagrams from other senders are
// discarded but not counted; a cancel or an error ends the loop just as an empty queue does.
int UdpLink::dropDatagrams()
{
    int count = 0;
    QByteArray ignored;
    while (readDatagram(&ignored, Clock::now()).ok())
        ++count;
    return count;
}

void UdpLink::interrupt()
{
    m_interrupted = true;
    QMutexLocker lock(&m_fdLock);
    // Linux wakes every poll on a socket that is shut down, also an
    // unconnected UDP one (the call itself answers ENOTCONN there).
    if (m_fd >= 0)
        ::shutdown(m_fd, SHUT_RDWR);
}

void UdpLink::close()
{
    // Under the lock, interrupt cannot shut down a descriptor number that the system has already
    // given to something else.
    QMutexLocker lock(&m_fdLock);
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}
