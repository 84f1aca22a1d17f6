// The session engine on a real line (a pseudo-terminal) through the pool's
// I/O thread, against the simulated register behind its simulated modem.

#include "comm/serial/QelmMPComm.h"
#include "comm/serial/SerialWorker.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/TestFiles.h"
#include "tools/regsim/RegSim.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// Wakes a waiting event queue once the deadline has passed, so a test
// never waits for ever on a session that went quiet.
class Deadline {
public:
    Deadline(SerialEventQueue &queue, int ms)
        : m_thread([this, &queue, ms] {
              std::unique_lock lock(m_mutex);
              if (!m_cv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_done; })) {
                  m_passed = true;
                  queue.wake();
              }
          })
    {
    }
    ~Deadline()
    {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_cv.notify_all();
        m_thread.join();
    }
    bool passed() const
    {
        std::lock_guard lock(m_mutex);
        return m_passed;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_done = false;
    bool m_passed = false;
    std::thread m_thread;
};

} // namespace

TEST(ModemOverPseudoTerminal, DialsDownloadsAndHangsUp)
{
    ProgramFolder folder(false);
    folder.activate();
    QTemporaryDir dir;
    regsim::Options o;
    o.udpPort = -1;
    o.tcpPort = -1;
    o.serial = true;
    o.modem = true;
    o.modemAnswers = {QStringLiteral("BUSY"), QStringLiteral("CONNECT 9600")};
    o.registerId = 1;
    o.folder = dir.filePath(QStringLiteral("register"));
    regsim::RegSim sim;
    QString error;
    ASSERT_TRUE(sim.start(o, &error)) << error.toStdString();
    const QString path = sim.ports().serial;

    TQelmMPComm pool({path});
    pool.StartPolling();
    ASSERT_TRUE(pool.OpenPort(path, &error)) << error.toStdString();
    const int slot = pool.FindPort(path, true);

    const QByteArray records(40, 'd');
    writeAll(dir.filePath(QStringLiteral("dep.bin")), records);
    TSerialTaskConfig c;
    c.task.arrCmd = ctDnDep;
    c.task.arrQelmId = 1;
    c.task.arrFileName = dir.filePath(QStringLiteral("dep.bin"));
    c.replyTimeout = 1000;
    c.linkTimeout = 1000;
    c.offLinePause = 20;
    c.modemPause = 20;
    c.phoneNumber = QStringLiteral("022-123-45-67");

    // The first dial is busy: the task fails and the line is hung up.
    for (const int expected : {2, 3}) {
        SCOPED_TRACE(expected);
        auto queue = std::make_shared<SerialEventQueue>();
        bool started = false;
        ASSERT_TRUE(pool.call(slot, [&](TBsPort &p) {
            p.IsModem = true;
            started = p.beginTask(c, [queue](const SerialEvent &e) { queue->push(e); }, &error);
        }));
        ASSERT_TRUE(started) << error.toStdString();
        int result = -1;
        {
            Deadline deadline(*queue, 20000);
            SerialEvent e;
            while (result < 0 && !deadline.passed())
                if (queue->take(&e, std::chrono::milliseconds(100)) && e.kind == SerialEvent::End)
                    result = e.value;
        }
        EXPECT_EQ(result, expected);
    }
    EXPECT_EQ(readAll(dir.filePath(QStringLiteral("register/90-01.bin"))), records);

    // The end of the register's tasks: off-line, hang up, wait for calls.
    bool linked = true;
    pool.call(slot, [&](TBsPort &p) {
        linked = p.Linked();
        p.QueueModemSteps({msOffLine, msHangUp, msAutoAnswer});
    });
    EXPECT_TRUE(linked);
    QElapsedTimer t;
    t.start();
    bool idle = false;
    while (!idle && t.elapsed() < 20000) {
        pool.call(slot, [&](TBsPort &p) { idle = p.ModemIdle() && p.CurrentStep() == msAutoAnswer; });
        if (!idle)
            QThread::yieldCurrentThread();
    }
    EXPECT_TRUE(idle);
    pool.StopPolling();
    sim.stop();
}
