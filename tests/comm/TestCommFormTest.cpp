/*
 * Drives the communication test window by clicking its buttons, with a scripted pinger in place of
 * real ICMP. The fixture sets up three registers, one that answers, one that does not and one on
 * USB, then installs the pinger and shows the form. A click on the ping button starts echoes in
 * another thread, the form writes their results to its log and testFinished marks the end. The
 * tests compare that log with the expected lines and use the pinger's counters and gate to see
 * what was asked, from which thread, and what happens when the window closes in the middle of a
 * request.
 */
#include "comm/ui/TestCommForm.h"

#include "comm/CommSetup.h"
#include "comm/Pinger.h"
#include "comm/RegisterArrays.h"
#include "comm/ui/EcrPickers.h"
#include "core/DataModule.h"
#include "core/ModelLimits.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/TestDialogs.h"
#include "tests/support/TestRegisters.h"

#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace {

// Answers for the hosts it knows, from whichever thread asks; a gate can
// hold every request until the test opens it.
class ScriptedPinger : public Pinger {
public:
    bool ping(const QString &host, int timeoutMs, QString *reason) override
    {
        EchoReply r;
        return echo(host, timeoutMs, &r, reason);
    }
    bool echo(const QString &host, int, EchoReply *reply, QString *) override
    {
        // Held for the whole call except while waiting at the gate, where the wait releases it so
        // that askedCount(), open() and other requests can get in.
        std::unique_lock<std::mutex> lock(m_mutex);
        askedFrom << QThread::currentThread();
        // Counted before the gate, so a test can see that a request is under way while it is still
        // held.
        ++asked;
        m_cv.wait(lock, [this] { return m_open; });
        if (host != alive)
            return false;
        *reply = {32, host, asked, 64, asked == 1 ? 0 : 3};
        return true;
    }
    bool canPing(QString *reason) override
    {
        if (!usable && reason)
            *reason = QStringLiteral("no ICMP socket");
        return usable;
    }
    void close()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = false;
    }
    void open()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_open = true;
        }
        m_cv.notify_all();
    }
    int askedCount()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return asked;
    }

    QString alive = QStringLiteral("127.0.0.1");
    bool usable = true;
    // Written under the mutex but read by the test without it, once testFinished has arrived and
    // no more requests are being made.
    QList<QThread *> askedFrom;
    int asked = 0;

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_open = true;
};

class TestCommFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder.writeConfig("[LANGUAGE]\r\ndefault=1\r\n");
        folder.activate();
        ASSERT_TRUE(CreateDataModule());
        ClearRegisterArrays();
        // No transport is given here, yet the tests expect this register to be pinged like the TCP
        // one.
        AddRegisterRow({.id = 1, .name = QStringLiteral("Alive"), .order = 1, .ip = QStringLiteral("127.0.0.1")});
        AddRegisterRow({.id = 2, .name = QStringLiteral("Gone"), .transport = QStringLiteral("TCP"), .order = 2,
                        .ip = QStringLiteral("127.0.0.2")});
        AddRegisterRow({.id = 3, .name = QStringLiteral("Usb"), .transport = QStringLiteral("USB"), .order = 3});
        OpenRegisterPorts();
        // Installed before the form exists and removed only after it is destroyed, so the form
        // never works without it.
        SetPinger(&pinger);
        form = std::make_unique<TfrmTestComm>();
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }
    void TearDown() override
    {
        // Must come first: destroying the form waits for a request still in progress, and with the
        // gate shut that wait would not end.
        pinger.open();
        form.reset();
        SetPinger(nullptr);
        ClearRegisterArrays();
        FreeDataModule();
    }
    bool runTest()
    {
        // The spy is attached before the click because a run may finish during the click itself.
        // wait() only notices signals emitted after it starts, hence the isEmpty() check first.
        QSignalSpy finished(form.get(), &TfrmTestComm::testFinished);
        QTest::mouseClick(form->btnPing, Qt::LeftButton);
        return !finished.isEmpty() || finished.wait(10000);
    }

    ProgramFolder folder;
    TestDialogs dialogs;
    ScriptedPinger pinger;
    std::unique_ptr<TfrmTestComm> form;
};

TEST_F(TestCommFormTest, FourEchoesPerNetworkRegisterOffTheWindowThread)
{
    form->chkbAll->setChecked(true);
    EXPECT_FALSE(form->cleQelm->isEnabled());
    ASSERT_TRUE(runTest());
    const QStringList expected = {
        QStringLiteral("Pinging 127.0.0.1 ..."),
        QStringLiteral("Reply: 32 bytes from 127.0.0.1: icmp_seq=1 TTL=64 time<1 ms"),
        QStringLiteral("Reply: 32 bytes from 127.0.0.1: icmp_seq=2 TTL=64 time=3 ms"),
        QStringLiteral("Reply: 32 bytes from 127.0.0.1: icmp_seq=3 TTL=64 time=3 ms"),
        QStringLiteral("Reply: 32 bytes from 127.0.0.1: icmp_seq=4 TTL=64 time=3 ms"),
        QStringLiteral("Pinging 127.0.0.2 ..."),
        QStringLiteral("Request timed out."),
        QStringLiteral("Request timed out."),
        QStringLiteral("Request timed out."),
        QStringLiteral("Request timed out."),
        QStringLiteral("Register Usb is reached over USB: not tested."),
    };
    EXPECT_EQ(form->logLines(), expected);
    // Two network registers with four echoes each; the USB one causes no request.
    ASSERT_EQ(pinger.askedFrom.size(), 8);
    for (QThread *t : std::as_const(pinger.askedFrom))
        EXPECT_NE(t, form->thread());
    EXPECT_TRUE(form->btnPing->isEnabled());
}

TEST_F(TestCommFormTest, OnlyTheTickedRegistersUnlessAll)
{
    QListWidget *list = form->cleQelm->cleQelm;
    ASSERT_EQ(list->count(), 3);
    for (int i = 0; i < list->count(); ++i)
        list->item(i)->setCheckState(i == 1 ? Qt::Checked : Qt::Unchecked);
    ASSERT_TRUE(runTest());
    EXPECT_EQ(form->logLines().first(), QStringLiteral("Pinging 127.0.0.2 ..."));
    // One heading and four timeouts. The second run must give 5 lines again, not 10.
    EXPECT_EQ(form->logLines().size(), 5);
    // A second run starts with a clear log.
    ASSERT_TRUE(runTest());
    EXPECT_EQ(form->logLines().size(), 5);
}

// When canPing refuses, the reason takes the place of the four echo lines and no echo is
// attempted.
TEST_F(TestCommFormTest, NoIcmpHereSaysSoOnce)
{
    pinger.usable = false;
    QListWidget *list = form->cleQelm->cleQelm;
    for (int i = 0; i < list->count(); ++i)
        list->item(i)->setCheckState(i == 0 ? Qt::Checked : Qt::Unchecked);
    ASSERT_TRUE(runTest());
    EXPECT_EQ(form->logLines(),
              (QStringList{QStringLiteral("Pinging 127.0.0.1 ..."),
                           QStringLiteral("ICMP echo requests cannot be sent from this computer: no ICMP socket")}));
    EXPECT_EQ(pinger.askedCount(), 0);
}

TEST_F(TestCommFormTest, CloseDuringAnEchoEndsTheTestAtOnce)
{
    form->chkbAll->setChecked(true);
    pinger.close();
    QSignalSpy finished(form.get(), &TfrmTestComm::testFinished);
    QTest::mouseClick(form->btnPing, Qt::LeftButton);
    // Waits until the first request is stuck at the gate, so the close is sure to fall in the
    // middle of an echo.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pinger.askedCount() == 1; }, 10000));
    EXPECT_TRUE(form->isTesting());
    EXPECT_FALSE(form->btnPing->isEnabled());
    QTest::mouseClick(form->btnClose, Qt::LeftButton);
    EXPECT_FALSE(form->isTesting());
    EXPECT_FALSE(form->isVisible());
    // The signal must already be there although the request is still held: closing ends the test
    // without waiting for the answer.
    EXPECT_EQ(finished.size(), 1);
    pinger.open();
    form.reset(); // waits for the one request out
    // Still 1 after the other thread is done, so the seven remaining echoes of a full run were
    // given up.
    EXPECT_EQ(pinger.askedCount(), 1);
}

} // namespace
