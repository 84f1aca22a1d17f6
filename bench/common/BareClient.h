#pragma once
// A bare client for the benchmarks: a link that records the frames a worker
// sends, and a client that sends them again to the same simulated register
// with nothing but the calls no packet goes without.
#include "comm/FrameLink.h"
#include "comm/Frames.h"

#include <QByteArray>

#include <ctime>
#include <memory>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

inline qint64 BareThreadCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// One frame the worker sent, and whether it then waited for a reply.
struct SentFrame {
    QByteArray bytes;
    bool awaited = false;
};

// The worker's own link, recording what goes out for the bare client.
class RecordingLink : public FrameLink {
public:
    RecordingLink(std::unique_ptr<FrameLink> link, std::vector<SentFrame> *sent)
        : m_link(std::move(link)), m_sent(sent)
    {
    }
    bool open(QString *error) override { return m_link->open(error); }
    QString openFailedText(const QString &error) const override { return m_link->openFailedText(error); }
    LinkResult send(QByteArrayView frame) override
    {
        m_sent->push_back({frame.toByteArray(), false});
        return m_link->send(frame);
    }
    LinkResult read(Frame *frame, QByteArray *raw, Clock::time_point deadline) override
    {
        if (!m_sent->empty())
            m_sent->back().awaited = true;
        return m_link->read(frame, raw, deadline);
    }
    int dropStale() override { return m_link->dropStale(); }
    void interrupt() override { m_link->interrupt(); }
    void close() override { m_link->close(); }
    QString peer() const override { return m_link->peer(); }

private:
    std::unique_ptr<FrameLink> m_link;
    std::vector<SentFrame> *m_sent;
};

// The bare client: the frames a worker sent, sent again as they stand to the
// same simulated register, each awaited one followed by a poll and a receive
// of its reply (over TCP until the reply is whole). The calling thread's CPU
// nanoseconds per frame; -1 when a reply did not come.
inline double ReplayFrames(bool tcp, quint16 port, const std::vector<SentFrame> &frames)
{
    const int fd = ::socket(AF_INET, (tcp ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    at.sin_port = htons(port);
    if (fd < 0 || (tcp && ::connect(fd, reinterpret_cast<sockaddr *>(&at), sizeof at) != 0)) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    if (tcp) {
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    std::vector<char> reply(FrameMaxSize + 1);
    const auto replied = [&] {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 2000) != 1)
            return false;
        if (!tcp) {
            sockaddr_in from{};
            socklen_t fromLen = sizeof from;
            return ::recvfrom(fd, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr *>(&from), &fromLen) > 0;
        }
        int have = 0;
        for (;;) {
            const ssize_t r = ::recv(fd, reply.data() + have, reply.size() - size_t(have), 0);
            if (r <= 0)
                return false;
            have += int(r);
            const int total = FrameLength(QByteArrayView(reply.data(), have));
            if (total < 0)
                return false;
            if (total > 0 && have >= total)
                return true;
            if (::poll(&p, 1, 2000) != 1)
                return false;
        }
    };
    bool ok = true;
    const qint64 cpu0 = BareThreadCpuNs();
    for (const SentFrame &f : frames) {
        const ssize_t sent = tcp ? ::send(fd, f.bytes.constData(), size_t(f.bytes.size()), MSG_NOSIGNAL)
                                 : ::sendto(fd, f.bytes.constData(), size_t(f.bytes.size()), 0,
                                            reinterpret_cast<const sockaddr *>(&at), sizeof at);
        if (sent != f.bytes.size() || (f.awaited && !replied())) {
            ok = false;
            break;
        }
    }
    const qint64 cpu = BareThreadCpuNs() - cpu0;
    ::close(fd);
    return ok && !frames.empty() ? double(cpu) / double(frames.size()) : -1;
}
