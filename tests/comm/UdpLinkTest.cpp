#include "comm/UdpLink.h"

#include <gtest/gtest.h>

#include <thread>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

// A silent register: a UDP socket on loopback that takes requests and never answers.
class SilentRegister {
public:
    SilentRegister()
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof at;
        const timeval wait{10, 0};
        if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr *>(&at), sizeof at) == 0 &&
            ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&at), &len) == 0 &&
            ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait) == 0)
            m_port = ntohs(at.sin_port);
    }
    ~SilentRegister()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int port() const { return m_port; }
    bool takeRequest()
    {
        char buffer[FrameMaxSize + 16];
        return ::recv(m_fd, buffer, sizeof buffer, 0) > 0;
    }

private:
    int m_fd = -1;
    int m_port = 0;
};

constexpr std::chrono::seconds LongWait{10};

} // namespace

// A cancel wakes a link that waits for a reply: the task ends at once, not
// when the reply's time is up.
TEST(UdpLink, CancelEndsAWaitForAReply)
{
    SilentRegister reg;
    ASSERT_GT(reg.port(), 0);
    UdpLink link(QStringLiteral("127.0.0.1"), reg.port());
    QString error;
    ASSERT_TRUE(link.open(&error)) << error.toStdString();
    ASSERT_TRUE(link.send(QByteArrayView("request")).ok());
    // Cancelled once the request is there: the link is waiting for the reply by then, or about to.
    std::thread canceller([&] {
        reg.takeRequest();
        link.interrupt();
    });
    Frame reply;
    const FrameLink::Clock::time_point deadline = FrameLink::Clock::now() + LongWait;
    const LinkResult r = link.read(&reply, nullptr, deadline);
    canceller.join();
    EXPECT_EQ(r.status, LinkStatus::Cancelled);
    EXPECT_LT(FrameLink::Clock::now(), deadline) << "the wait ran to its end";
}
