// The serial program download thread and its boot check, against a fake bus
// link and a fake file download.

#include "tests/serial/RecordingReports.h"
#include "tests/serial/SerialFakes.h"

#include "comm/CommSettings.h"
#include "comm/RegisterArrays.h"
#include "comm/Scheduler.h"
#include "comm/serial/PrgTaskThd.h"
#include "comm/serial/QelmMPComm.h"
#include "core/Language.h"
#include "core/SysInfo.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

namespace {

// What a fake bus link was asked, and how it answers; it outlives the link.
struct LinkState {
    QStringList calls() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return log;
    }
    void add(const QString &what)
    {
        std::lock_guard<std::mutex> lock(mutex);
        log << what;
    }

    // Answers for the steps, set by a test's `configure` before the link object exists. They have
    // no lock of their own, so they must not change once the worker has the link.
    bool openOk = true, dialOk = true, wakeOk = true, connectOk = true, requestOk = true;
    quint8 bootByte = 0;
    QByteArray sentHead;
    std::atomic<bool> cancelled{false};
    mutable std::mutex mutex;
    QStringList log;
};

class FakeBusLink : public IBusLink {
public:
    explicit FakeBusLink(std::shared_ptr<LinkState> state) : s(std::move(state)) {}
    void setCommName(const QString &name) override { s->add("port " + name); }
    void setIsModem(bool) override {}
    void setPhoneNumber(const QString &) override {}
    void setBaudRateCode(int code) override { s->add("speed " + QString::number(code)); }
    void setTracing(bool) override {}
    void setDataMode(bool) override {}
    // The call is logged before it is judged, so a refused opening shows in the list too. `openOk`
    // is looked at for opening alone: "active 0" succeeds and clears the state even on a port that
    // would not open.
    bool SetActive(int active, QString *error) override
    {
        s->add("active " + QString::number(active));
        if (active && !s->openOk) {
            if (error)
                *error = QStringLiteral("busy");
            return false;
        }
        m_active = active != 0;
        return true;
    }
    bool isActive() const override { return m_active; }
    bool Dial() override { return step("dial", s->dialOk); }
    bool RunModemStep(int n) override { return step("modem " + QString::number(n), true); }
    bool WakeUp() override { return step("wake", s->wakeOk); }
    bool WakeUpTwice() override { return step("wake twice", s->wakeOk); }
    bool Connect(int address, bool check) override
    {
        return step(QStringLiteral("connect %1 %2").arg(address).arg(check), s->connectOk);
    }
    bool SendCommand(quint8 c, quint16 p) override { return step(QStringLiteral("command %1 %2").arg(c).arg(p), true); }
    // Request and reply share `m_data`, so its first three bytes are copied out before the buffer
    // is cleared. A failed step leaves the caller's bytes in place. An answered one gives 256
    // bytes of zero except the last: a bootByte of 0x41 arrives as m_data[255] = 0x41.
    bool RequestData(quint8 c, quint16 p) override
    {
        s->sentHead = QByteArray(reinterpret_cast<const char *>(m_data.data()), 3);
        if (!step(QStringLiteral("request %1 %2").arg(c).arg(p), s->requestOk))
            return false;
        m_data.fill(0);
        m_data[255] = s->bootByte;
        return true;
    }
    bool SendValue(int p, quint16 v) override { return step(QStringLiteral("value %1 %2").arg(p).arg(v), true); }
    void Cancel() override { s->cancelled = true; }
    std::array<quint8, 256> &data() override { return m_data; }

private:
    // Logs first and then answers, so a step that fails is still seen in its place in the order. A
    // cancel overrides `ok` for all later steps. SetActive() does not go through here, so a
    // cancelled link can still be closed.
    bool step(const QString &what, bool ok)
    {
        s->add(what);
        return ok && !s->cancelled;
    }
    std::shared_ptr<LinkState> s;
    std::array<quint8, 256> m_data{};
    bool m_active = false;
};

// What the fake download was asked to send.
struct Sent {
    QString file;
    bool first8K;
    int startBlock;
    QString port;
    int speed;
};

// Puts fakes behind the program's global hooks and fills the shared register arrays, so a real
// TPrgTaskThd runs without a device. A test shapes the outcome through `configure`, `failAt` and
// `cancelInside`, calls run(), then reads `sent`, `reports` and the link's log. Hooks and arrays
// are global, so TearDown() must undo them.
class ProgramTask : public ::testing::Test {
public:
    void SetUp() override
    {
        AppRunning = true;
        CommSettings::instance().reset();
        CommSettings::instance().programBootPause = 0;
        program = dir.filePath(QStringLiteral("prog.bin"));
        update = dir.filePath(QStringLiteral("boot8k.bin"));
        QByteArray p(16384, '\x11');
        // Byte 8191 is the last of the first 8K and the one compared with the register's boot
        // byte. 0x42 stands out from the 0x11 around it, so a read at a wrong offset would be
        // noticed.
        p[8191] = char(0x42);
        writeFile(program, p);
        writeFile(update, QByteArray(8192, '\x22'));

        installLink();
        SetDownloadProgramFile([this](IBusLink &, const ProgramDownload &job, const ProgramReport &report) {
            bool ok;
            {
                std::lock_guard<std::mutex> lock(mutex);
                sent.push_back({job.fileName, job.first8K, job.startBlock, job.port, job.speedCode});
                // The count is taken after the push, so `failAt` numbers the downloads from 1:
                // with 1 the first one fails, and the default -1 matches none.
                ok = int(sent.size()) != failAt;
            }
            if (cancelInside) {
                // The cancel must reach the link's wait.
                worker->cancel();
                QDeadlineTimer deadline(10000);
                while (!link->cancelled && !deadline.hasExpired())
                    QThread::yieldCurrentThread();
            }
            if (!ok || link->cancelled) {
                report(lkStatus, QStringLiteral("step failed"), 0);
                report(lkFailed, TaskStatusText(TaskFailed), 0);
                return false;
            }
            report(lkDone, TaskStatusText(TaskDone), 0);
            return true;
        });

        // addRegister() takes no lock and relies on this one. holdAll() locks TaskLock again on
        // the same thread while it is held here, which needs a recursive mutex.
        QMutexLocker lock(&TaskLock);
        EcrArray.clear();
        EcrTaskArray.clear();
        addRegister(5, QStringLiteral("/dev/fakeA"));
        addRegister(6, QStringLiteral("/dev/fakeA"));
        addRegister(7, QStringLiteral("/dev/fakeB"));
        holdAll();
    }

    // The registers held as the scheduler's claims hold them: the task's
    // register (and its port) and another port's.
    static void holdAll()
    {
        QMutexLocker lock(&TaskLock);
        for (int id : {5, 7})
            if (!IsEcrBusy(id))
                SetEcrBusy(id, true);
    }

    void installLink()
    {
        // `configure` is read when the factory is called, not here, so a test may replace it after
        // installing. Each call makes a new LinkState, so a cancel or a log does not carry over to
        // the next link.
        SetBusLinkFactory([this]() -> std::unique_ptr<IBusLink> {
            link = std::make_shared<LinkState>();
            configure(*link);
            return std::make_unique<FakeBusLink>(link);
        });
    }

    void TearDown() override
    {
        // The link and download hooks hold lambdas that capture the fixture, so they have to go
        // before it does. The registers are released while the arrays still contain them, hence
        // ClearRegisterArrays() after the loop.
        SetBusLinkFactory(nullptr);
        SetDownloadProgramFile(nullptr);
        SetSerialPool(nullptr);
        for (int id : {5, 7})
            ReleaseEcr(id);
        ClearRegisterArrays();
        CommSettings::instance().reset();
    }

    static void writeFile(const QString &name, const QByteArray &bytes)
    {
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    // One entry goes into both arrays, which keeps their indexes in step: register 5 is at 0, 6 at
    // 1 and 7 at 2. The modem test relies on this order when it changes EcrArray[0].
    static void addRegister(int id, const QString &port)
    {
        TArrPP pp;
        pp.QELMID = id;
        pp.TRANSTYPE = QStringLiteral("COM");
        pp.COMMNAME = port;
        pp.BAUDRATE = 57600;
        EcrArray << pp;
        TArrMTask t;
        t.EcrId = id;
        EcrTaskArray << t;
    }

    TArrTask task(const QString &updateFile) const
    {
        TArrTask t;
        t.TaskID = 31;
        t.arrCmd = ctDnPrg64K;
        t.arrQelmId = 5;
        t.arrFileName = program;
        t.arrUpdate8KFile = updateFile;
        return t;
    }

    TArrPP ecr() const
    {
        TArrPP pp;
        FindEcrRecord(5, &pp);
        return pp;
    }

    // `worker` is set before the thread starts, because the fake download and the report hook
    // cancel through it, and cleared once the thread has ended, because `thd` is a local.
    void run(const TArrTask &t)
    {
        TPrgTaskThd thd(t, ecr());
        thd.setReports(&reports);
        worker = &thd;
        thd.start();
        ASSERT_TRUE(thd.wait(QDeadlineTimer(20000)));
        worker = nullptr;
    }

    bool busy(int id) const
    {
        QMutexLocker lock(&TaskLock);
        return EcrTaskArray[FindEcrIndex(id)].Busy;
    }

    std::function<void(LinkState &)> configure = [](LinkState &) {};
    QTemporaryDir dir;
    QString program, update;
    RecordingReports reports;
    std::shared_ptr<LinkState> link;
    TPrgTaskThd *worker = nullptr;
    std::mutex mutex;
    std::vector<Sent> sent;
    int failAt = -1;
    bool cancelInside = false;
};

// With an update file present, the boot byte read from the register is compared with byte 8191 of
// the program. Equal bytes lead to one download from block 32. Different ones lead to three: the
// update file, the first 8K of the program from block 0, then the program from block 32. No answer
// leads to none.
TEST_F(ProgramTask, BootCheckDecidesWhatIsSent)
{
    struct Case {
        const char *name;
        bool withUpdate;    // the task names the update file
        bool updateExists;  // and it is there
        quint8 registerByte;
        bool requestAnswers;
        QStringList parts; // file:first8K:start
        bool done;
    };
    const Case cases[] = {
        {"no update file", false, false, 0, true, {"prog:0:32"}, true},
        {"update file missing", true, false, 0, true, {"prog:0:32"}, true},
        {"boot byte equal", true, true, 0x42, true, {"prog:0:32"}, true},
        {"boot byte differs", true, true, 0x41, true, {"boot8k:0:32", "prog:1:0", "prog:0:32"}, true},
        {"boot block never answered", true, true, 0x41, false, {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sent.clear();
        reports.clear();
        holdAll();
        if (!c.updateExists)
            QFile::remove(update);
        else
            writeFile(update, QByteArray(8192, '\x22'));
        configure = [&c](LinkState &l) {
            l.bootByte = c.registerByte;
            l.requestOk = c.requestAnswers;
        };
        run(task(c.withUpdate ? update : QString()));

        QStringList parts;
        for (const Sent &s : sent) {
            parts << QStringLiteral("%1:%2:%3").arg(QFileInfo(s.file).baseName()).arg(int(s.first8K)).arg(s.startBlock);
            EXPECT_EQ(s.port, QStringLiteral("/dev/fakeA"));
            EXPECT_EQ(s.speed, 3); // 57600
        }
        EXPECT_EQ(parts, c.parts);
        EXPECT_EQ(reports.count(lkDone), int(c.parts.size()));
        EXPECT_EQ(reports.count(lkFailed), c.done ? 0 : 1);
        // Between the parts the row goes back to running.
        EXPECT_EQ(reports.count(lkEnd), std::max(0, int(c.parts.size()) - 1));
        if (!c.done || c.parts.size() > 1) { // the boot block was asked for
            EXPECT_EQ(link->sentHead, QByteArray("\x1F\x00\x00", 3));
            EXPECT_EQ(link->calls().mid(0, 7),
                      (QStringList{"port /dev/fakeA", "speed 3", "active 1", "wake twice", "connect 1234 1",
                                   "request 14 16", "active 0"}));
        }
        if (c.parts.size() > 1) {
            EXPECT_TRUE(reports.texts(lkStatus).contains(
                FormatText(LangText(19152, "First 8K differs: file %d, register %d"), {"66", "65"})));
        }
        // The port's registers are free again, another port's are not.
        EXPECT_FALSE(busy(5));
        EXPECT_FALSE(busy(6));
        EXPECT_TRUE(busy(7));
    }
}

// Files named under the program folder reach the boot check and every
// download by their real names.
TEST_F(ProgramTask, FilesUnderTheProgramFolderAreSentByTheirRealNames)
{
    // SysInfo is shared with other tests, so the old path is kept and put back right after the
    // run. The marker is used in two letter cases and with a backslash after it, and both have to
    // resolve to the temporary folder.
    const QString appPath = SysInfo.AppPath;
    SysInfo.AppPath = dir.path() + QLatin1Char('/');
    TArrTask t = task(QStringLiteral("%$#APPPATH#$%\\boot8k.bin"));
    t.arrFileName = QStringLiteral("%$#AppPath#$%\\prog.bin");
    configure = [](LinkState &l) { l.bootByte = 0x41; };
    run(t);
    SysInfo.AppPath = appPath;

    QStringList files;
    for (const Sent &s : sent)
        files << s.file;
    EXPECT_EQ(files, (QStringList{update, program, program}));
    EXPECT_EQ(reports.count(lkDone), 3);
    EXPECT_EQ(reports.count(lkFailed), 0);
}

TEST_F(ProgramTask, ModemBootCheckDialsAndHangsUp)
{
    {
        QMutexLocker lock(&TaskLock);
        EcrArray[0].ISMODEM = true;
        EcrArray[0].PHONENO = QStringLiteral("022-123-45-67");
    }
    configure = [](LinkState &l) { l.bootByte = 0x42; };
    run(task(update));
    // mid(2, 9) skips the port and speed calls. The modem steps 3, 4 and 0 have to come after the
    // request and before "active 0", while the port is still open to hang up through.
    EXPECT_EQ(link->calls().mid(2, 9), (QStringList{"active 1", "dial", "wake twice", "connect 1234 1", "request 14 16",
                                                   "modem 3", "modem 4", "modem 0", "active 0"}));
    ASSERT_EQ(sent.size(), 1u);

    // A dial that fails flashes nothing.
    sent.clear();
    configure = [](LinkState &l) { l.dialOk = false; };
    run(task(update));
    EXPECT_TRUE(sent.empty());
    // `reports` was not cleared between the two runs, so a count of one also shows that the first
    // run reported no failure.
    EXPECT_EQ(reports.texts(lkFailed, 31).size(), 1);
}

TEST_F(ProgramTask, AnyErrorFailsOnceFreesThePortAndPollsAgain)
{
    qint64 clockMs = 0;
    FakeLine *line = nullptr;
    FakeClock clock;
    auto pool = std::make_shared<TQelmMPComm>(
        QStringList{QStringLiteral("/dev/fakeA")},
        [&line, &clockMs](const QString &name) -> std::unique_ptr<ISerialLine> {
            auto l = std::make_unique<FakeLine>(name, &clockMs);
            line = l.get();
            return l;
        },
        &clock);
    pool->StartPolling();
    SetSerialPool(pool);
    QString why;
    // The channel is opened and set to 57600 first, so that finding it closed and at 9600
    // afterwards proves the task gave it up.
    ASSERT_TRUE(pool->OpenPort(QStringLiteral("/dev/fakeA"), &why));
    pool->call(0, [](TBsPort &p) { p.setBaudRate(57600); });

    struct Case {
        const char *name;
        std::function<void(ProgramTask &)> arrange;
    };
    // Each case breaks one thing, and the loop restores the link factory, `configure` and `failAt`
    // before the next. The program file is not restored, so the case that shortens it to 100
    // bytes, leaving no byte 8191 to compare, has to stand last.
    const Case cases[] = {
        {"no bus link", [](ProgramTask &) { SetBusLinkFactory(nullptr); }},
        {"port cannot open", [](ProgramTask &t) { t.configure = [](LinkState &l) { l.openOk = false; }; }},
        {"first part fails", [](ProgramTask &t) { t.failAt = 1; }},
        {"program file too short", [](ProgramTask &t) { t.writeFile(t.program, QByteArray(100, '\0')); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        reports.clear();
        sent.clear();
        installLink();
        configure = [](LinkState &) {};
        failAt = -1;
        c.arrange(*this);
        run(task(update));
        EXPECT_EQ(reports.count(lkFailed), 1);
        EXPECT_EQ(reports.count(lkDone), 0);
        EXPECT_FALSE(busy(5));
        EXPECT_FALSE(busy(6));
        EXPECT_FALSE(pool->isPaused());
    }
    // The channel was given up for the bus link: closed, off its link, at 9600.
    EXPECT_LT(pool->FindPort(QStringLiteral("/dev/fakeA"), true), 0);
    bool linked = true;
    int baud = 0;
    pool->call(0, [&](TBsPort &p) {
        linked = p.Linked();
        baud = p.BaudRate();
    });
    EXPECT_FALSE(linked);
    EXPECT_EQ(baud, 9600);
    ASSERT_NE(line, nullptr);
    EXPECT_FALSE(line->isOpen());
}

TEST_F(ProgramTask, CancelEndsTheDownloadAndThePause)
{
    // Cancelled while the first part is being sent: nothing follows it.
    cancelInside = true;
    // 0x41 against the program's 0x42 would lead to three downloads, so a single entry in `sent`
    // shows that the cancel cut off the rest.
    configure = [](LinkState &l) { l.bootByte = 0x41; };
    run(task(update));
    EXPECT_EQ(sent.size(), 1u);
    EXPECT_TRUE(link->cancelled);
    EXPECT_EQ(reports.count(lkDone), 0);
    EXPECT_FALSE(busy(5));

    // Cancelled in the pause after the first part: the long pause ends at once.
    cancelInside = false;
    sent.clear();
    CommSettings::instance().programBootPause = 600000;
    // lkEnd comes between two parts and the hook runs on the worker's thread, so the cancel is in
    // place before the next part can start. run() waits at most 20 seconds, so a pause that
    // ignored the cancel would fail there.
    reports.onReport = [this](const TLogMsg &m) {
        if (m.Kind == lkEnd && worker)
            worker->cancel();
    };
    run(task(update));
    EXPECT_EQ(sent.size(), 1u);
}

} // namespace
