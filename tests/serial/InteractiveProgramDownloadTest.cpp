// The operator's program download (Ctrl+Alt+F8) against the simulated
// register on a pseudo-terminal: what arrives from offset 4096 equals the
// file, a cancel from another thread ends the running step, refused files
// and busy registers send nothing, and the serial channels and registers are
// given back on every way out.

#include "comm/RegisterArrays.h"
#include "comm/serial/InteractiveProgramDownload.h"
#include "comm/serial/QelmIBusComm.h"
#include "comm/serial/QelmMPComm.h"
#include "core/Language.h"
#include "tests/support/TestFiles.h"
#include "tools/regsim/RegSim.h"
#include "tools/regsim/SimFirmware.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace {

using regsim::FirmwareFrame;

// The real link over the register's line, with a hook before each block a
// test wants to step in at, and a record of the values sent.
class WatchedLink final : public IBusLink {
public:
    // Called on the thread that sends, and only for the program's blocks. It may block there to
    // hold the transfer at a chosen block; left empty, nothing is called.
    std::function<void(quint16 param)> beforeBlock;
    std::function<void()> onCancel;
    // Kept by the caller: the link goes with the download that made it.
    QList<QPair<int, quint16>> *values = nullptr;

    void setCommName(const QString &name) override { m_link.setCommName(name); }
    void setIsModem(bool modem) override { m_link.setIsModem(modem); }
    void setPhoneNumber(const QString &number) override { m_link.setPhoneNumber(number); }
    void setBaudRateCode(int code) override { m_link.setBaudRateCode(code); }
    void setTracing(bool on) override { m_link.setTracing(on); }
    void setDataMode(bool on) override { m_link.setDataMode(on); }
    bool SetActive(int active, QString *error) override { return m_link.SetActive(active, error); }
    bool isActive() const override { return m_link.isActive(); }
    bool Dial() override { return m_link.Dial(); }
    bool RunModemStep(int step) override { return m_link.RunModemStep(step); }
    bool WakeUp() override { return m_link.WakeUp(); }
    bool WakeUpTwice() override { return m_link.WakeUpTwice(); }
    bool Connect(int address, bool check) override { return m_link.Connect(address, check); }
    bool SendCommand(quint8 command, quint16 param) override
    {
        // Block numbers count 256-byte pieces of the file, so the first one sent, at offset 4096,
        // is 4096 / 256 = 16. The frames with 0 and 1 that open and close the download use the
        // same command and pass without the hook.
        if (beforeBlock && command == 15 && param >= 16)
            beforeBlock(param);
        return m_link.SendCommand(command, param);
    }
    bool RequestData(quint8 command, quint16 param) override { return m_link.RequestData(command, param); }
    bool SendValue(int param, quint16 value) override
    {
        // Recorded before the send, so a value whose send fails is in the list too.
        if (values)
            values->append({param, value});
        return m_link.SendValue(param, value);
    }
    void Cancel() override
    {
        // The real link is cancelled before the hook runs. The cancel test lets its held transfer
        // go on from the hook; in the other order the next block could still go out on a live
        // link.
        m_link.Cancel();
        if (onCancel)
            onCancel();
    }
    std::array<quint8, 256> &data() override { return m_link.data(); }

private:
    TQelmIBusComm m_link;
};

// What one run() saw. The defaults tell "never happened" from a real result: a margin of -1 means
// no marginChanged came, and `ok` means something only when `finished` is true.
struct Outcome {
    bool started = false;
    QString why;
    bool beep = false;
    bool finished = false;
    bool ok = false;
    QList<QPair<bool, QString>> statuses;
    int margin = -1;
    int lastProgress = 0;
    QList<QPair<int, quint16>> values;
};

class InteractiveDownload : public ::testing::Test {
protected:
    void SetUp() override
    {
        regsim::Options o;
        o.udpPort = -1;
        o.tcpPort = -1;
        o.serial = true;
        o.folder = dir.filePath(QStringLiteral("register"));
        QString error;
        ASSERT_TRUE(sim.start(o, &error)) << error.toStdString();
        // Held to the end of SetUp, because addRegister changes both arrays without locking.
        QMutexLocker lock(&TaskLock);
        EcrArray.clear();
        EcrTaskArray.clear();
        // Register 3 is on the simulated line, 4 is serial on another port and 5 is on the
        // network. A download on the line of 3 has to hold 4 as well, but not 5.
        addRegister(3, QStringLiteral("COM"), sim.ports().serial);
        addRegister(4, QStringLiteral("COM"), QStringLiteral("/dev/i18-other"));
        addRegister(5, QStringLiteral("UDP"), QString());
    }
    void TearDown() override
    {
        // Runs after a failed ASSERT too, so a pool set by one test does not stay set for the
        // next.
        SetSerialPool(nullptr);
        ClearRegisterArrays();
        sim.stop();
    }

    // Appends to both arrays together, since busy() uses the index found for a register to read
    // EcrTaskArray. The caller holds TaskLock.
    static void addRegister(int id, const QString &transport, const QString &port)
    {
        TArrPP pp;
        pp.QELMID = id;
        pp.TRANSTYPE = transport;
        pp.COMMNAME = port;
        EcrArray << pp;
        TArrMTask t;
        t.EcrId = id;
        EcrTaskArray << t;
    }

    QString file(const char *name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(QString::fromLatin1(name));
        writeAll(path, bytes);
        return path;
    }

    // Runs one download to its end (or its refusal); `arrange` may set up
    // the link before it starts.
    Outcome run(const QString &fileName, const QString &port = {},
                const std::function<void(WatchedLink &, InteractiveProgramDownload &)> &arrange = {})
    {
        Outcome out;
        // Stays null unless the download asks for its link, which is how the refusal test sees
        // that none was made.
        link = nullptr;
        // Lives in the test's thread, so signals emitted on another thread are queued and their
        // lambdas change `out` here, while the wait below runs the event loop.
        QObject receiver;
        // The lambda refers to `download` before its constructor has finished, so it relies on
        // being called only later.
        InteractiveProgramDownload download([&]() -> std::unique_ptr<IBusLink> {
            auto l = std::make_unique<WatchedLink>();
            link = l.get();
            l->values = &out.values;
            l->setTracing(false);
            if (arrange)
                arrange(*l, download);
            return l;
        });
        QObject::connect(&download, &InteractiveProgramDownload::status, &receiver,
                         [&](bool error, const QString &text) { out.statuses.append({error, text}); });
        QObject::connect(&download, &InteractiveProgramDownload::marginChanged, &receiver,
                         [&](int blocks) { out.margin = blocks; });
        QObject::connect(&download, &InteractiveProgramDownload::progressChanged, &receiver,
                         [&](int blocks) { out.lastProgress = blocks; });
        // Has to exist before start(), or an early end would go unrecorded.
        QSignalSpy finished(&download, &InteractiveProgramDownload::finished);
        out.started =
            download.start(fileName, port.isEmpty() ? sim.ports().serial : port, &out.why, &out.beep);
        if (!out.started)
            return out;
        // Runs an event loop for up to a minute, which also drives the cancel test's timer. On a
        // timeout both `finished` and `ok` stay false.
        out.finished = finished.wait(60000);
        if (out.finished)
            out.ok = finished.first().first().toBool();
        // Status texts queued before the end have been handled with it.
        QCoreApplication::processEvents();
        return out;
    }

    // Takes TaskLock itself, so it can be called from a hook on the transfer's thread. The id must
    // be one that SetUp added, as the index is not checked.
    static bool busy(int id)
    {
        QMutexLocker lock(&TaskLock);
        return EcrTaskArray[FindEcrIndex(id)].Busy;
    }

    // i * 7 alone repeats every 256 bytes; adding the block number makes neighbouring blocks
    // differ. Block 16 starts with byte 16 and block 17 with byte 17, so a swapped or repeated
    // block shows in the comparison.
    static QByteArray Pattern(int size)
    {
        QByteArray b(size, '\0');
        for (int i = 0; i < size; ++i)
            b[i] = char((i * 7 + i / 256) & 0xFF);
        return b;
    }

    // Declared before the simulator, so the folder the register works in is removed only after the
    // simulator is gone.
    QTemporaryDir dir;
    regsim::RegSim sim;
    WatchedLink *link = nullptr;
};

TEST_F(InteractiveDownload, BlocksFrom4KArriveByteExact)
{
    regsim::FirmwareImageSpec spec;
    spec.blocks = 136;
    struct Case {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"one block after the first 4K", Pattern(4352)},
        {"builder-made program", regsim::BuildFirmwareImage(spec)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The simulator serves both cases, and frames left from the first would spoil the second's
        // exact list.
        sim.firmware().clear();
        const int blocks = int(c.bytes.size() / 256) - 16;
        // The word at four bytes before the end of the file, low byte first. The 4352-byte pattern
        // ends with F4 FB and two more bytes, giving 0xFBF4. The quint8 casts keep bytes above
        // 0x7F from being sign-extended.
        const quint16 startValue =
            quint16(quint8(c.bytes[c.bytes.size() - 4]) | (quint8(c.bytes[c.bytes.size() - 3]) << 8));
        const Outcome o = run(file("prg.bin", c.bytes));
        ASSERT_TRUE(o.started) << o.why.toStdString();
        ASSERT_TRUE(o.finished);
        EXPECT_TRUE(o.ok);
        EXPECT_EQ(sim.firmware().program().mid(4096), c.bytes.mid(4096));
        // For 4352 bytes, one block past the first 4K, the whole list is 0, 0, 16, 1.
        QList<FirmwareFrame> expected{{15, 0}, {15, 0}};
        for (int i = 0; i < blocks; ++i)
            expected << FirmwareFrame{15, 16 + i};
        expected << FirmwareFrame{15, 1};
        EXPECT_EQ(sim.firmware().frames(), expected);
        EXPECT_EQ(o.values, (QList<QPair<int, quint16>>{{0, startValue}, {1, 0}}));
        EXPECT_EQ(o.margin, blocks);
        EXPECT_EQ(o.lastProgress, blocks);
        ASSERT_FALSE(o.statuses.isEmpty());
        EXPECT_EQ(o.statuses.first().second, LangText(91967, "Wait 1 second..."));
        for (const auto &s : o.statuses)
            EXPECT_FALSE(s.first) << s.second.toStdString();
    }
}

TEST_F(InteractiveDownload, CancelFromAnotherThreadFailsTheRunningStep)
{
    // Guards the two flags and `running`, which the transfer's hook and the timer in this thread
    // share.
    std::mutex mx;
    std::condition_variable cv;
    bool reached = false, cancelled = false;
    InteractiveProgramDownload *running = nullptr;
    const QString name = file("prg.bin", Pattern(256 * 24));
    // The transfer stops before its third block until the test has cancelled
    // it from this thread; the send that follows must fail, not hang.
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        InteractiveProgramDownload *d = nullptr;
        {
            std::lock_guard lock(mx);
            if (reached && !cancelled)
                d = running;
        }
        // Called with the mutex released: cancel() leads to onCancel, which locks the same mutex
        // and would deadlock.
        if (d) {
            poll.stop();
            d->cancel();
        }
    });
    poll.start();
    const Outcome o = run(name, {}, [&](WatchedLink &l, InteractiveProgramDownload &d) {
        {
            std::lock_guard lock(mx);
            running = &d;
        }
        l.beforeBlock = [&](quint16 param) {
            // Blocks are numbered from 16, so 18 is the third; the 24-block file goes on to 23,
            // leaving plenty unsent.
            if (param != 18)
                return;
            std::unique_lock lock(mx);
            reached = true;
            // Waiting releases the mutex, so the timer can see `reached`. The limit is shorter
            // than run()'s minute, so a cancel that never comes ends in failed checks instead of a
            // hang.
            cv.wait_for(lock, std::chrono::seconds(30), [&] { return cancelled; });
        };
        l.onCancel = [&] {
            {
                std::lock_guard lock(mx);
                cancelled = true;
            }
            cv.notify_all();
        };
    });
    ASSERT_TRUE(o.started);
    ASSERT_TRUE(o.finished);
    EXPECT_FALSE(o.ok);
    EXPECT_TRUE(cancelled);
    ASSERT_FALSE(o.statuses.isEmpty());
    EXPECT_EQ(o.statuses.last(),
              qMakePair(true, LangText(91968, "Download Program") + LangText(19133, ": failed!")));
    const QList<FirmwareFrame> frames = sim.firmware().frames();
    // The held block 18 never arrived, and neither did the closing frame. On an empty list value()
    // gives a default frame, so this fails rather than crashes.
    EXPECT_EQ(frames.value(frames.size() - 1), (FirmwareFrame{15, 17}));
    EXPECT_FALSE(frames.contains(FirmwareFrame{15, 1}));
}

// Refused before anything is sent: the register hears nothing.
TEST_F(InteractiveDownload, RefusalsSendNothing)
{
    const QString good = file("good.bin", Pattern(4352));
    // 4096 bytes are whole blocks but leave none to send, and 4362 leave a remainder of 10. The
    // busy register is 4, on another port than the download's, and still refuses it. An empty
    // `why` means that some text is required but not which.
    struct Case {
        const char *name;
        QString file;
        int busyRegister;
        QString why;
        bool beep;
    } cases[] = {
        {"shorter than 4K and a block", file("small.bin", Pattern(4096)), 0, LangText(91966, "Not a valid file!"),
         true},
        {"not whole blocks", file("odd.bin", Pattern(4352 + 10)), 0, LangText(91966, "Not a valid file!"), true},
        {"a task on a serial register", good, 4, QString(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.busyRegister)
            SetEcrBusy(c.busyRegister, true);
        const Outcome o = run(c.file);
        EXPECT_FALSE(o.started);
        if (!c.why.isEmpty())
            EXPECT_EQ(o.why, c.why);
        else
            EXPECT_FALSE(o.why.isEmpty());
        EXPECT_EQ(o.beep, c.beep);
        EXPECT_EQ(link, nullptr);
        EXPECT_TRUE(sim.firmware().frames().isEmpty());
        // A refusal takes no register of its own.
        EXPECT_FALSE(busy(3));
        // Freed again so that the unreadable file below is refused for its own sake.
        if (c.busyRegister)
            SetEcrBusy(c.busyRegister, false);
    }
    // A file that cannot be read says so, without the beep.
    const Outcome o = run(dir.filePath(QStringLiteral("missing.bin")));
    EXPECT_FALSE(o.started);
    EXPECT_TRUE(o.why.contains(QStringLiteral("missing.bin")));
    EXPECT_FALSE(o.beep);
}

// While the transfer runs the channels do not poll and no serial register
// can get a task; afterwards, done or failed, both are given back.
TEST_F(InteractiveDownload, ChannelsAndRegistersHeldOnlyWhileItRuns)
{
    // Kept here as well as in the global, so its pause can be read during and after the run.
    auto pool = std::make_shared<TQelmMPComm>(QStringList{QStringLiteral("/dev/i18-none")});
    pool->StartPolling();
    SetSerialPool(pool);
    const QString name = file("prg.bin", Pattern(4608));
    struct Case {
        const char *name;
        QString port;
        bool ok;
    } cases[] = {
        {"done", QString(), true},
        {"port cannot open", dir.filePath(QStringLiteral("no-such-port")), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each flag starts at the value that fails its check, so a hook that never ran cannot
        // pass.
        bool paused = false, held = false, networkHeld = true;
        const Outcome o = run(name, c.port, [&](WatchedLink &l, InteractiveProgramDownload &) {
            // Runs for both blocks of the 4608-byte file, 16 and 17, and the flags keep what the
            // last one saw. The test reads them only after the run has ended.
            l.beforeBlock = [&](quint16) {
                paused = pool->isPaused();
                held = busy(3) && busy(4);
                networkHeld = busy(5);
            };
        });
        // A port that cannot open is no refusal: the download starts, then ends with an error
        // status naming the port. No block is sent, so the flags are not checked there.
        ASSERT_TRUE(o.started);
        ASSERT_TRUE(o.finished);
        EXPECT_EQ(o.ok, c.ok);
        if (c.ok) {
            EXPECT_TRUE(paused);
            EXPECT_TRUE(held);
            EXPECT_FALSE(networkHeld);
        } else {
            ASSERT_FALSE(o.statuses.isEmpty());
            EXPECT_TRUE(o.statuses.last().first);
            EXPECT_TRUE(o.statuses.last().second.contains(c.port));
        }
        EXPECT_FALSE(pool->isPaused());
        EXPECT_FALSE(busy(3));
        EXPECT_FALSE(busy(4));
        EXPECT_FALSE(InteractiveProgramDownload::anyRunning());
    }
}

} // namespace
