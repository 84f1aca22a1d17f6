#include "comm/Pinger.h"
#include "core/table/SystemText.h"
#include "tests/support/ProgramFolder.h"

#include <gtest/gtest.h>

#include <cerrno>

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

// A failed echo says why in the program's language. A broadcast address is
// refused at the send without a socket option for it, on any machine;
// where no ICMP socket opens at all, that is the reason.
TEST(PingerTest, AFailedEchoSaysWhyInThePolishProgram)
{
    ProgramFolder folder;
    folder.writeConfig("[LANGUAGE]\r\ndefault=0\r\n");
    folder.activate();
    IcmpPinger pinger;
    QString reason;
    EXPECT_FALSE(pinger.ping(QStringLiteral("255.255.255.255"), 2000, &reason));
    if (!IcmpPinger::available()) {
        EXPECT_TRUE(reason.startsWith(QString::fromUtf8("nie można otworzyć gniazda ICMP: gniazdo datagramowe: ")))
            << reason.toStdString();
        return;
    }
    const QString prefix = QString::fromUtf8("nie wysłano żądania echa do 255.255.255.255: ");
    ASSERT_TRUE(reason.startsWith(prefix)) << reason.toStdString();
    const QString why = reason.mid(prefix.size());
    bool known = false;
    for (const int code : {EACCES, EPERM, ENETUNREACH})
        known = known || why == SystemErrorText(code);
    EXPECT_TRUE(known) << why.toStdString();
}

} // namespace
