/*
 * Tests the pool of serial channels, and the queue that carries a task's events, with fake lines
 * in place of real devices. FakeLines gives the pool a factory, so a test decides by name which
 * ports refuse to open. The pool tests start polling, open ports by name and reach an open one
 * through its slot. The queue test needs no pool: one thread pushes while another takes until the
 * End event, and the checks run after the join.
 */
#include "tests/serial/SerialFakes.h"

#include "comm/serial/QelmMPComm.h"
#include "comm/serial/SerialWorker.h"
#include "tests/support/ProgramFolder.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QMutex>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// The factory captures this, so a FakeLines must be declared before the pool that uses it and
// outlive it. made holds plain pointers; the lines themselves belong to whoever called the
// factory.
struct FakeLines {
    QMutex mutex;
    QStringList unopenable;
    QList<FakeLine *> made;

    SerialLineFactory factory()
    {
        return [this](const QString &name) -> std::unique_ptr<ISerialLine> {
            auto line = std::make_unique<FakeLine>(name, nullptr);
            line->openOk = !unopenable.contains(name);
            QMutexLocker lock(&mutex);
            made << line.get();
            return line;
        };
    }
};

QStringList Names(int n)
{
    QStringList out;
    for (int i = 0; i < n; ++i)
        out << QStringLiteral("/dev/fake%1").arg(i);
    return out;
}

} // namespace

TEST(SerialPool, TenChannelsAtMostAndUnopenablePortsStayFree)
{
    ProgramFolder folder(false);
    folder.activate();
    FakeLines lines;
    lines.unopenable << QStringLiteral("/dev/fake3");
    // Twelve names for ten channels: fake0 to fake9 get one, fake10 and fake11 do not. fake3 still
    // takes up a channel although it cannot be opened.
    TQelmMPComm pool(Names(12), lines.factory());
    pool.StartPolling();
    EXPECT_EQ(pool.channelCount(), 10);

    struct Case {
        QString name;
        bool opens;
    };
    const QList<Case> cases = {
        {QStringLiteral("/dev/fake0"), true},
        {QStringLiteral("/dev/fake9"), true},
        {QStringLiteral("/dev/fake10"), false}, // the eleventh port
        {QStringLiteral("/dev/fake3"), false},  // cannot be opened
        {QStringLiteral("/dev/nothere"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        QString why;
        EXPECT_EQ(pool.OpenPort(c.name, &why), c.opens);
        if (c.opens) {
            EXPECT_GE(pool.FindPort(c.name, true), 0);
            // Open already: no second open.
            EXPECT_TRUE(pool.OpenPort(c.name, &why));
        } else {
            EXPECT_TRUE(why.startsWith(QStringLiteral("Error open port: ") + c.name)) << why.toStdString();
            EXPECT_EQ(pool.FindPort(c.name, true), -1);
        }
    }
    EXPECT_TRUE(pool.ClosePort(QStringLiteral("/dev/fake0"), nullptr));
    EXPECT_FALSE(pool.ClosePort(QStringLiteral("/dev/fake0"), nullptr));
    // With true a port is found while it is open; with false the closed fake0 is still found, in
    // slot 0.
    EXPECT_EQ(pool.FindPort(QStringLiteral("/dev/fake0"), false), 0);
}

TEST(SerialPool, StopPollingEndsTheWaitsAtOnce)
{
    // The pool leaves its channel logs in the program's log folder.
    ProgramFolder folder(false);
    folder.activate();
    QTemporaryDir dir;
    FakeLines lines;
    TQelmMPComm pool(Names(2), lines.factory());
    pool.StartPolling();
    ASSERT_TRUE(pool.OpenPort(QStringLiteral("/dev/fake1"), nullptr));
    const int slot = pool.FindPort(QStringLiteral("/dev/fake1"), true);

    // A silent register: the channel waits out 1500 ms per link try.
    auto queue = std::make_shared<SerialEventQueue>();
    TArrTask t;
    t.arrCmd = ctUpGroup;
    t.arrQelmId = 1;
    t.arrFileName = dir.filePath(QStringLiteral("up.bin"));
    TSerialTaskConfig c;
    c.task = t;
    c.linkTimeout = 1500;
    bool started = false;
    // The job has run by the time call() returns, which is why started can be read right after it.
    // The result of call() and that of beginTask() are checked apart.
    ASSERT_TRUE(pool.call(slot, [&](TBsPort &p) {
        started = p.beginTask(c, [queue](const SerialEvent &e) { queue->push(e); }, nullptr);
    }));
    ASSERT_TRUE(started);

    QElapsedTimer timer;
    timer.start();
    pool.StopPolling();
    EXPECT_LT(timer.elapsed(), 1500);
    EXPECT_FALSE(pool.isPolling());
    // The waiting task hears of the end.
    SerialEvent e;
    bool ended = false;
    while (!ended && queue->take(&e, std::chrono::seconds(10)))
        ended = e.kind == SerialEvent::End;
    EXPECT_TRUE(ended);
    // A stopped pool takes no more work: the slot found earlier runs no job, and fake0, which the
    // factory would let open, stays shut.
    EXPECT_FALSE(pool.call(slot, [](TBsPort &) {}));
    EXPECT_FALSE(pool.OpenPort(QStringLiteral("/dev/fake0"), nullptr));
}

// Packet counts come with every frame and do not wake the task thread each
// time; none is lost for it, the newest stands for the ones not yet taken,
// and the events around them keep their order.
TEST(SerialEventQueue, CountsArriveUnwokenInOrderAndTheLastIsNeverLost)
{
    SerialEventQueue queue;
    std::vector<SerialEvent> taken; // the taker's until it is joined
    std::atomic<int> lastCount{0};
    std::thread taker([&] {
        SerialEvent e;
        for (;;) {
            // A time-out just means waiting again. The taker leaves on End alone, so End must be
            // pushed before join().
            if (!queue.take(&e, std::chrono::seconds(10)))
                continue;
            taken.push_back(e);
            if (e.kind == SerialEvent::Progress)
                lastCount = e.value;
            if (e.kind == SerialEvent::End)
                return;
        }
    });
    const auto waitForCount = [&](int n) {
        QDeadlineTimer deadline(10000);
        while (lastCount < n && !deadline.hasExpired())
            std::this_thread::yield();
        return lastCount >= n;
    };
    // The first count wakes the taker; the second, right after it, does not:
    // the taker's own look finds it.
    queue.push({SerialEvent::Progress, QString(), 1});
    // Kept for after join(): an ASSERT here would return with the thread still joinable, and
    // destroying such a std::thread ends the program.
    const bool first = waitForCount(1);
    queue.push({SerialEvent::Progress, QString(), 2});
    const bool second = waitForCount(2);
    for (int n = 3; n <= 2000; ++n) {
        queue.push({SerialEvent::Progress, QString(), n});
        if (n == 1000)
            queue.push({SerialEvent::Status, QStringLiteral("half"), 0});
    }
    queue.push({SerialEvent::End, QString(), 3});
    taker.join();
    EXPECT_TRUE(first);
    EXPECT_TRUE(second) << "a count pushed without a wake was not taken";

    ASSERT_FALSE(taken.empty());
    EXPECT_EQ(taken.back().kind, SerialEvent::End);
    int last = 0;
    int statusAfter = -1;
    for (const SerialEvent &e : taken) {
        if (e.kind == SerialEvent::Progress) {
            // Counts may be skipped but not repeated or reversed: 5 then 9 passes, 9 then 9 fails.
            EXPECT_GT(e.value, last);
            last = e.value;
        } else if (e.kind == SerialEvent::Status) {
            statusAfter = last;
        }
    }
    EXPECT_EQ(last, 2000);
    // 1000 was pushed just before the status, so it must not be replaced by 1001, which belongs
    // behind it.
    EXPECT_EQ(statusAfter, 1000);
}
