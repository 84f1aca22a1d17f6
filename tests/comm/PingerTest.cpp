#include "comm/Pinger.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

class FakePinger : public Pinger {
public:
    explicit FakePinger(bool answer) : m_answer(answer) {}
    bool ping(const QString &host, int timeoutMs, QString *reason) override
    {
        lastHost = host;
        ++calls;
        if (!m_answer && reason)
            *reason = QStringLiteral("fake: no reply");
        return m_answer;
    }
    QString lastHost;
    int calls = 0;

private:
    bool m_answer;
};

TEST(PingerTest, ProcessWidePingerCanBeReplaced)
{
    FakePinger silent(false);
    SetPinger(&silent);
    QString reason;
    EXPECT_FALSE(CurrentPinger().ping(QStringLiteral("192.0.2.7"), 2000, &reason));
    EXPECT_EQ(silent.lastHost, QStringLiteral("192.0.2.7"));
    EXPECT_EQ(reason, QStringLiteral("fake: no reply"));

    FakePinger answering(true);
    SetPinger(&answering);
    EXPECT_TRUE(CurrentPinger().ping(QStringLiteral("192.0.2.7"), 2000));
    EXPECT_EQ(answering.calls, 1);
    EXPECT_EQ(silent.calls, 1);

    SetPinger(nullptr);
    EXPECT_NE(dynamic_cast<IcmpPinger *>(&CurrentPinger()), nullptr);
}

TEST(PingerTest, LoopbackAnswers)
{
    QString why;
    if (!IcmpPinger::available(&why))
        GTEST_SKIP() << why.toStdString();
    IcmpPinger pinger;
    QString reason = QStringLiteral("unset");
    EXPECT_TRUE(pinger.ping(QStringLiteral("127.0.0.1"), 2000, &reason)) << reason.toStdString();
    EXPECT_TRUE(reason.isEmpty());
}

// Pings at the same time each take only the reply to their own request (a
// raw socket sees every echo reply of the machine).
TEST(PingerTest, ConcurrentPingsEachGetTheirOwnReply)
{
    QString why;
    if (!IcmpPinger::available(&why))
        GTEST_SKIP() << why.toStdString();
    IcmpPinger pinger;
    std::atomic<int> answered{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 6; ++i)
        threads.emplace_back([&] {
            for (int k = 0; k < 5; ++k)
                if (pinger.ping(QStringLiteral("127.0.0.1"), 2000))
                    ++answered;
        });
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(answered.load(), 30);
}

} // namespace
