/*
 * Receives and sends datagrams on a non-blocking system socket driven by the Qt event loop. bind()
 * opens the socket and sets up a notifier, which calls readAll() when data waits; that passes each
 * datagram with its sender to the handler, and send() takes the same Peer to answer. Datagrams
 * that arrive with no handler set are read and dropped, so the handler should be set before the
 * event loop runs.
 */
#include "tools/regsim/SimUdp.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace regsim {

SimUdp::SimUdp(QObject *parent) : QObject(parent) {}

SimUdp::~SimUdp()
{
    // The notifier goes first, so that it does not watch a closed descriptor.
    delete m_notifier;
    if (m_fd >= 0)
        ::close(m_fd);
}

bool SimUdp::bind(const QHostAddress &host, quint16 port, QString *error)
{
    sockaddr_storage address{};
    socklen_t length = 0;
    int family = AF_INET;
    if (host.protocol() == QAbstractSocket::IPv4Protocol) {
        auto *in = reinterpret_cast<sockaddr_in *>(&address);
        in->sin_family = AF_INET;
        in->sin_port = htons(port);
        in->sin_addr.s_addr = htonl(host.toIPv4Address());
        length = sizeof *in;
    } else {
        // IPv6, or any address of either kind.
        family = AF_INET6;
        auto *in6 = reinterpret_cast<sockaddr_in6 *>(&address);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(port);
        const Q_IPV6ADDR bytes = host == QHostAddress::Any ? Q_IPV6ADDR{} : host.toIPv6Address();
        std::memcpy(&in6->sin6_addr, &bytes, sizeof bytes);
        in6->sin6_scope_id = host.scopeId().toUInt();
        length = sizeof *in6;
    }
    m_fd = ::socket(family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_fd >= 0 && family == AF_INET6) {
        // With the option off, an IPv6 socket bound to the any-address also takes IPv4 packets,
        // whose senders appear as IPv4-mapped addresses.
        const int v6only = host == QHostAddress::Any ? 0 : 1;
        ::setsockopt(m_fd, IPPROTO_IPV6, IPV6_V6ONLY, &v6only, sizeof v6only);
    }
    if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<const sockaddr *>(&address), length) != 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // For port 0 the system picks a free port, so the real one is read back for localPort().
    sockaddr_storage bound{};
    socklen_t boundLength = sizeof bound;
    ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&bound), &boundLength);
    m_port = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6 *>(&bound)->sin6_port
                                               : reinterpret_cast<sockaddr_in *>(&bound)->sin_port);
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { readAll(); });
    return true;
}

// Empties the socket in one wake-up. This relies on SOCK_NONBLOCK: with a blocking socket the last
// recvfrom would wait and stop the event loop.
void SimUdp::readAll()
{
    for (;;) {
        Peer from;
        // recvfrom overwrites the length with the actual address size, so it is set to the full
        // capacity for each datagram.
        from.length = sizeof from.address;
        const ssize_t n = ::recvfrom(m_fd, m_buffer, sizeof m_buffer, 0, reinterpret_cast<sockaddr *>(&from.address),
                                     &from.length);
        if (n < 0) {
            // An ICMP error of an earlier answer is no datagram: read on.
            if (errno == EINTR || errno == ECONNREFUSED)
                continue;
            return; // nothing more waiting
        }
        if (m_handler)
            m_handler(QByteArrayView(m_buffer, n), from);
    }
}

void SimUdp::send(QByteArrayView bytes, const Peer &to)
{
    if (m_fd < 0)
        return;
    // Repeats just when a signal interrupted the call. After other errors the datagram is dropped
    // without notice, much as UDP may lose it on the way.
    while (::sendto(m_fd, bytes.data(), size_t(bytes.size()), 0, reinterpret_cast<const sockaddr *>(&to.address),
                    to.length) < 0 &&
           errno == EINTR) {
    }
}

} // namespace regsim
