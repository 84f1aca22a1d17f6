/*
 * Runs a TCP connection on a non-blocking socket yet blocks the caller, by polling in waitFor and
 * repeating a call that could not finish. The poll also watches an eventfd, through which
 * interrupt wakes the waiting thread. For readFrame, received bytes pass through a reassembler
 * that cuts them into frames; Close empties it, so a frame never spans two connections. Send and
 * receive errors close the client before they are thrown, so that a new Connect is possible.
 */
#include "comm/TcpClient.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Rounds up, so a remainder of 0.4 ms waits 1 ms instead of spinning on zero waits. A past
// deadline gives 0, since poll takes a negative value as no limit.
int MsLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return int(std::max<long long>(0, left));
}

} // namespace

// The code is an errno value, except after a failed name lookup, where it is getaddrinfo's own,
// and 0 when the socket was already open.
SocketError::SocketError(const QString &message, int code) : std::runtime_error(message.toStdString()), m_code(code) {}

TWDWinSyncSocketClient::TWDWinSyncSocketClient()
{
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

TWDWinSyncSocketClient::~TWDWinSyncSocketClient()
{
    Close();
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

// The code comes in as an argument, so the caller's errno is read before Close can overwrite it.
void TWDWinSyncSocketClient::fail(const char *what, int code)
{
    Close();
    throw SocketError(QStringLiteral("%1 failed, Error code: %2").arg(QLatin1String(what)).arg(code), code);
}

TWDWinSyncSocketClient::Wait TWDWinSyncSocketClient::waitFor(short events, int timeoutMs)
{
    // Fixed once, so signals that restart the poll do not lengthen the wait.
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(0, timeoutMs));
    for (;;) {
        if (m_interrupted)
            return Wait::Cancelled;
        pollfd fds[2] = {{m_fd, events, 0}, {m_wakeFd, POLLIN, 0}};
        const int r = ::poll(fds, m_wakeFd >= 0 ? 2 : 1, timeoutMs < 0 ? -1 : MsLeft(deadline));
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return Wait::Ready; // the following call reports the error
        }
        // interrupt sets the flag before it writes to the eventfd, so a wake-up through the second
        // descriptor finds it set here. Nothing reads the eventfd, so it stays readable and later
        // waits end at once too.
        if (m_interrupted)
            return Wait::Cancelled;
        if (r == 0)
            return Wait::TimedOut;
        // Errors and hang-ups count as ready as well; the caller's next socket call finds out
        // which it was.
        if (fds[0].revents)
            return Wait::Ready;
    }
}

void TWDWinSyncSocketClient::Connect(const QString &host, std::uint16_t port, int timeoutMs)
{
    if (m_fd >= 0 || m_connected)
        throw SocketError(QStringLiteral("Socket already open"), 0);

    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_fd < 0) {
        const int code = errno;
        m_fd = -1;
        throw SocketError(QStringLiteral("Can't create new socket"), code);
    }

    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    const int rc = ::getaddrinfo(host.toUtf8().constData(), nullptr, &hints, &found);
    if (rc != 0 || !found) {
        if (found)
            ::freeaddrinfo(found);
        ::close(m_fd);
        m_fd = -1;
        throw SocketError(QStringLiteral("Connect failed, Error code: %1").arg(rc), rc);
    }
    sockaddr_in addr = *reinterpret_cast<const sockaddr_in *>(found->ai_addr);
    ::freeaddrinfo(found);
    // The lookup was made without a service name, so the port is filled in here, in network byte
    // order.
    addr.sin_port = htons(port);
    m_connected = true;

    int code = 0;
    if (::connect(m_fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) != 0) {
        code = errno;
        if (code == EINPROGRESS) {
            switch (waitFor(POLLOUT, timeoutMs)) {
            case Wait::Ready: {
                // Writable only means that the attempt has ended; SO_ERROR tells how, with 0 for
                // success.
                socklen_t len = sizeof code;
                if (::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &code, &len) != 0)
                    code = errno;
                break;
            }
            case Wait::TimedOut:
                code = ETIMEDOUT;
                break;
            case Wait::Cancelled:
                code = ECANCELED;
                break;
            }
        }
    }
    if (code != 0) {
        m_connected = false;
        ::close(m_fd);
        m_fd = -1;
        throw SocketError(QStringLiteral("Connect failed, Error code: %1").arg(code), code);
    }
    // Each frame goes out in one write; do not hold it back for the next.
    const int one = 1;
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    m_reassembler.clear();
}

int TWDWinSyncSocketClient::Send(const char *buffer, int length)
{
    if (!m_connected || m_fd < 0)
        return 0;
    // A frame sent in part would reach the register damaged: send all of it.
    int sent = 0;
    while (sent < length) {
        // With MSG_NOSIGNAL a connection closed by the peer gives an EPIPE error instead of a
        // SIGPIPE, which by default ends the process.
        const ssize_t r = ::send(m_fd, buffer + sent, size_t(length - sent), MSG_NOSIGNAL);
        if (r >= 0) {
            sent += int(r);
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // There is no time limit here: while the peer takes no data, only interrupt or a
            // socket error ends the wait.
            if (waitFor(POLLOUT, -1) == Wait::Cancelled)
                fail("Send", ECANCELED);
            continue;
        }
        fail("Send", errno);
    }
    return sent;
}

// Bytes taken here bypass the reassembler, so readFrame will not see them.
int TWDWinSyncSocketClient::Recv(char *buffer, int size)
{
    // A size of 0 is stopped here because recv would then return 0, which below means that the
    // peer has closed.
    if (!m_connected || m_fd < 0 || size <= 0)
        return 0;
    for (;;) {
        const ssize_t r = ::recv(m_fd, buffer, size_t(size), 0);
        if (r > 0)
            return int(r);
        if (r == 0) {
            Close();
            return 0;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (waitFor(POLLIN, -1) == Wait::Cancelled)
                return 0;
            continue;
        }
        fail("Recv", errno);
    }
}

int TWDWinSyncSocketClient::BytesAvailable()
{
    if (!m_connected || m_fd < 0)
        return 0;
    int pending = 0;
    if (::ioctl(m_fd, FIONREAD, &pending) != 0)
        fail("Recv", errno);
    return pending;
}

void TWDWinSyncSocketClient::Close()
{
    if (m_connected && m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
        m_connected = false;
    }
    m_reassembler.clear();
}

int TWDWinSyncSocketClient::discardPending()
{
    // Counted before the clear: 7 bytes of a partial frame and 20 on the socket give 27.
    int dropped = m_reassembler.buffered();
    m_reassembler.clear();
    if (!m_connected || m_fd < 0)
        return dropped;
    char scratch[4096];
    for (;;) {
        const ssize_t r = ::recv(m_fd, scratch, sizeof scratch, MSG_DONTWAIT);
        if (r > 0) {
            dropped += int(r);
            continue;
        }
        if (r == 0) {
            Close();
            return dropped;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return dropped;
        fail("Recv", errno);
    }
}

int TWDWinSyncSocketClient::sendRequest(QByteArrayView frame)
{
    // If this finds that the peer has closed the connection, Send returns 0.
    discardPending();
    return Send(frame);
}

TWDWinSyncSocketClient::ReadResult TWDWinSyncSocketClient::readFrame(Frame *frame, int timeoutMs, QByteArray *raw)
{
    // A negative time-out counts as 0 here, not as endless. Even at 0, bytes already waiting are
    // read, since poll reports them without a wait.
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(0, timeoutMs));
    char buffer[MaxReadLength];
    for (;;) {
        if (m_interrupted)
            return ReadResult::Cancelled;
        // Asked before any wait, as bytes fed earlier may already complete a frame; after each
        // feed the loop comes back here.
        if (auto f = m_reassembler.next(raw)) {
            if (frame)
                *frame = std::move(*f);
            return ReadResult::Frame;
        }
        if (!m_connected || m_fd < 0)
            return ReadResult::Closed;
        switch (waitFor(POLLIN, MsLeft(deadline))) {
        case Wait::Cancelled:
            return ReadResult::Cancelled;
        case Wait::TimedOut:
            return ReadResult::TimedOut;
        case Wait::Ready:
            break;
        }
        // Never more than the frame being collected still needs: what
        // follows it stays on the socket for the next read.
        const int want = std::min(m_reassembler.bytesWanted(), MaxReadLength);
        const ssize_t r = ::recv(m_fd, buffer, size_t(want), 0);
        if (r > 0) {
            m_reassembler.feed(QByteArrayView(buffer, r));
        } else if (r == 0) {
            Close();
            return ReadResult::Closed;
        } else if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
            fail("Recv", errno);
        }
    }
}

void TWDWinSyncSocketClient::interrupt()
{
    m_interrupted = true;
    if (m_wakeFd >= 0) {
        const std::uint64_t one = 1;
        // A full counter makes the write fail, but the eventfd is readable then anyway, so the
        // result does not matter.
        [[maybe_unused]] const ssize_t r = ::write(m_wakeFd, &one, sizeof one);
    }
}
