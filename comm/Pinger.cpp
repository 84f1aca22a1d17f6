/*
 * Sends one ICMP echo request to an IPv4 host and waits until the matching reply arrives or the
 * time runs out. Callers take the pinger from a process-wide pointer that falls back to a built-in
 * ICMP one. A request resolves the host, opens its own socket, sends a packet with a random token
 * and then reads replies, dropping those that do not match. Calls share only that pointer and the
 * sequence counter, both atomic, so concurrent requests need no lock.
 */
#include "comm/Pinger.h"

#include "core/Language.h"
#include "core/table/SystemText.h"

#include <QElapsedTimer>
#include <QRandomGenerator>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<Pinger *> g_pinger{nullptr};
// Shared by all requests of the process; it wraps from 65535 to 0, so a number alone does not
// identify a request for good.
std::atomic<std::uint16_t> g_sequence{0};

// The tag fills the first 8 bytes of the cookie and a random 64-bit token the other 8, which makes
// up CookieSize.
constexpr char CookieTag[8] = {'Q', 'E', 'L', 'M', 'E', 'C', 'H', 'O'};
constexpr int CookieSize = 16;

// Adds the data as big-endian 16-bit words and returns the complement in host order, so the caller
// stores it with htons. The checksum field must still be zero when this runs.
std::uint16_t InternetChecksum(const unsigned char *data, size_t size)
{
    std::uint32_t sum = 0;
    for (size_t i = 0; i + 1 < size; i += 2)
        sum += std::uint32_t(data[i] << 8 | data[i + 1]);
    // An odd last byte counts as the high half of a word padded with zero.
    if (size & 1)
        sum += std::uint32_t(data[size - 1] << 8);
    // One fold can carry again: 0x2FFFF gives 0x10001, then 0x0002, and the result is 0xFFFD.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return std::uint16_t(~sum);
}

// An ICMP socket: the unprivileged datagram kind when allowed, else raw.
class IcmpSocket {
public:
    IcmpSocket()
    {
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
        if (fd >= 0) {
            datagram = true;
            return;
        }
        // Kept now because the second socket call overwrites errno, and the message names both
        // failures.
        const int dgramError = errno;
        fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
        if (fd < 0)
            error = FormatText(LangText(93550, "no ICMP socket: datagram socket: %1 (net.ipv4.ping_group_range); "
                                               "raw socket: %2 (needs root or CAP_NET_RAW)"),
                               {SystemErrorText(dgramError), SystemErrorText(errno)});
    }
    ~IcmpSocket()
    {
        if (fd >= 0)
            ::close(fd);
    }
    // The destructor closes fd, so a copy would close the same descriptor twice.
    IcmpSocket(const IcmpSocket &) = delete;
    IcmpSocket &operator=(const IcmpSocket &) = delete;

    int fd = -1;
    bool datagram = false;
    QString error;
};

// Tries the text as a dotted address first, so a numeric host needs no lookup. Only IPv4 results
// are asked for, which is what makes the cast to sockaddr_in valid.
bool Resolve(const QString &host, in_addr *addr, QString *reason)
{
    const QByteArray name = host.trimmed().toUtf8();
    if (::inet_pton(AF_INET, name.constData(), addr) == 1)
        return true;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo *found = nullptr;
    const int rc = ::getaddrinfo(name.constData(), nullptr, &hints, &found);
    if (rc != 0 || !found) {
        if (found)
            ::freeaddrinfo(found);
        if (reason)
            *reason = FormatText(LangText(93551, "cannot resolve %1: %2"), {host, ResolverErrorText(rc)});
        return false;
    }
    *addr = reinterpret_cast<const sockaddr_in *>(found->ai_addr)->sin_addr;
    ::freeaddrinfo(found);
    return true;
}

} // namespace

Pinger &CurrentPinger()
{
    static IcmpPinger icmp;
    Pinger *p = g_pinger.load();
    return p ? *p : icmp;
}

void SetPinger(Pinger *pinger)
{
    g_pinger = pinger;
}

// Fallback for pingers that implement only ping(): the time is measured around that call, and the
// sequence number is drawn from the counter here, not read from a packet. A class whose ping()
// calls echo(), as IcmpPinger does, must override this one or the two would call each other
// forever.
bool Pinger::echo(const QString &host, int timeoutMs, EchoReply *reply, QString *reason)
{
    QElapsedTimer took;
    took.start();
    const std::uint16_t seq = g_sequence.fetch_add(1);
    if (!ping(host, timeoutMs, reason))
        return false;
    if (reply) {
        reply->bytes = CookieSize;
        reply->from = host.trimmed();
        reply->sequence = seq;
        reply->ttl = 0;
        reply->timeMs = int(took.elapsed());
    }
    return true;
}

bool IcmpPinger::available(QString *reason)
{
    IcmpSocket s;
    // When a socket opened, the error is empty and so clears the caller's text.
    if (reason)
        *reason = s.error;
    return s.fd >= 0;
}

bool IcmpPinger::ping(const QString &host, int timeoutMs, QString *reason)
{
    return echo(host, timeoutMs, nullptr, reason);
}

bool IcmpPinger::echo(const QString &host, int timeoutMs, EchoReply *echoReply, QString *reason)
{
    auto fail = [reason](const QString &why) {
        if (reason)
            *reason = why;
        return false;
    };

    sockaddr_in target{};
    target.sin_family = AF_INET;
    if (!Resolve(host, &target.sin_addr, reason))
        return false;

    IcmpSocket sock;
    if (sock.fd < 0)
        return fail(sock.error);
    if (sock.datagram) {
        // A datagram socket hands over no IP header: the TTL comes apart.
        const int on = 1;
        ::setsockopt(sock.fd, IPPROTO_IP, IP_RECVTTL, &on, sizeof on);
    }
    QElapsedTimer took;
    took.start();

    // Identifier, sequence and a cookie in the payload tell our reply from
    // any other echo reply the socket may see (a raw socket sees them all;
    // on a datagram socket the system picks the identifier itself).
    const std::uint16_t id = std::uint16_t((::getpid() ^ QRandomGenerator::global()->generate()) & 0xFFFF);
    const std::uint16_t seq = g_sequence.fetch_add(1);
    unsigned char packet[sizeof(icmphdr) + CookieSize] = {};
    auto *hdr = reinterpret_cast<icmphdr *>(packet);
    hdr->type = ICMP_ECHO;
    hdr->code = 0;
    hdr->un.echo.id = htons(id);
    hdr->un.echo.sequence = htons(seq);
    unsigned char *cookie = packet + sizeof(icmphdr);
    std::memcpy(cookie, CookieTag, sizeof CookieTag);
    // Fresh for each request, so a late reply to an earlier one fails the comparison even if the
    // sequence number has come round again.
    const quint64 token = QRandomGenerator::global()->generate64();
    std::memcpy(cookie + sizeof CookieTag, &token, sizeof token);
    hdr->checksum = htons(InternetChecksum(packet, sizeof packet));

    if (::sendto(sock.fd, packet, sizeof packet, 0, reinterpret_cast<const sockaddr *>(&target), sizeof target) < 0)
        return fail(FormatText(LangText(93552, "echo request to %1 not sent: %2"), {host, SystemErrorText(errno)}));

    // The time limit starts after the send, so resolving the name is not counted in it. It is
    // fixed once: replies that are skipped do not extend the wait.
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(0, timeoutMs));
    unsigned char buffer[1500];
    for (;;) {
        // Rounded up, so that a remainder of 0.4 ms waits 1 ms instead of polling with zero and
        // reporting a timeout early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd pfd{sock.fd, POLLIN, 0};
        const int r = ::poll(&pfd, 1, int(std::max<long long>(0, left)));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return fail(FormatText(LangText(93553, "waiting for the echo reply: %1"), {SystemErrorText(errno)}));
        if (r == 0)
            return fail(
                FormatText(LangText(93554, "no echo reply from %1 within %2 ms"), {host, QString::number(timeoutMs)}));

        sockaddr_in sender{};
        alignas(cmsghdr) unsigned char control[64];
        iovec iov{buffer, sizeof buffer};
        msghdr msg{};
        msg.msg_name = &sender;
        msg.msg_namelen = sizeof sender;
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        // A readable socket may have nothing left to read by now; without MSG_DONTWAIT the call
        // could then block past the deadline.
        const ssize_t got = ::recvmsg(sock.fd, &msg, MSG_DONTWAIT);
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
                continue;
            return fail(
                FormatText(LangText(93555, "reading the echo reply from %1: %2"), {host, SystemErrorText(errno)}));
        }
        size_t offset = 0;
        int ttl = 0;
        if (!sock.datagram) {
            // A raw socket hands over the IP header as well.
            if (got < 20)
                continue;
            // The low four bits give the header length in 32-bit words: a first byte of 0x45 means
            // 5 * 4 = 20 bytes, and the ICMP header starts there.
            offset = size_t(buffer[0] & 0x0F) * 4;
            ttl = buffer[8];
        } else {
            for (cmsghdr *c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
                if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TTL && c->cmsg_len >= CMSG_LEN(sizeof(int)))
                    std::memcpy(&ttl, CMSG_DATA(c), sizeof ttl);
        }
        // Too short to hold our header and cookie; this check must come before the reads below.
        // With a 20-byte IP header the least is 20 + 8 + 16 = 44 bytes.
        if (size_t(got) < offset + sizeof packet)
            continue;
        const auto *reply = reinterpret_cast<const icmphdr *>(buffer + offset);
        if (reply->type != ICMP_ECHOREPLY || reply->code != 0 || ntohs(reply->un.echo.sequence) != seq)
            continue;
        // Compared on raw sockets only, since a datagram socket replaces the identifier we wrote.
        if (!sock.datagram && ntohs(reply->un.echo.id) != id)
            continue;
        if (std::memcmp(buffer + offset + sizeof(icmphdr), cookie, CookieSize) != 0)
            continue;
        if (reason)
            reason->clear();
        if (echoReply) {
            char text[INET_ADDRSTRLEN] = {};
            ::inet_ntop(AF_INET, &sender.sin_addr, text, sizeof text);
            // Payload only: 44 bytes from a raw socket with a 20-byte IP header give 16.
            echoReply->bytes = int(size_t(got) - offset - sizeof(icmphdr));
            echoReply->from = QString::fromLatin1(text);
            echoReply->sequence = seq;
            echoReply->ttl = ttl;
            echoReply->timeMs = int(took.elapsed());
        }
        return true;
    }
}
