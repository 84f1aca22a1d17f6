// The serial task thread against the real channel pool, with lines that
// answer as a register does and a clock that moves only when told.

#include "tests/serial/RecordingReports.h"
#include "tests/serial/SerialFakes.h"

#include "comm/CommSettings.h"
#include "comm/EcrStatus.h"
#include "comm/RegisterArrays.h"
#include "comm/Scheduler.h"
#include "comm/TaskQueue.h"
#include "comm/serial/QelmMPComm.h"
#include "comm/serial/SerialWorker.h"
#include "core/DataModule.h"
#include "core/Language.h"
#include "core/SysInfo.h"
#include "core/table/Cp1250.h"
#include "tests/support/ProgramFolder.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

namespace {

class SharedClock : public ISerialClock {
public:
    qint64 nowMs() const override { return t; }
    std::atomic<qint64> t{1000};
};

// What the register behind a line saw, shared with the test.
struct LineLog {
    struct Write {
        int baud;
        QByteArray bytes;
    };
    mutable std::mutex mutex;
    std::condition_variable cv;
    std::vector<Write> writes;
    bool openOk = true;
    bool open = false;
    int baud = 0;
    int opens = 0;
    int answerPackets = 1000; // data packets acknowledged before the register falls silent
    QByteArray refusal;       // when set, data packets are refused (0x80/13) with these data bytes
    QString packetWriteError; // data packets cannot be written, with this reason

    std::vector<Frame> frames() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<Frame> out;
        for (const Write &w : writes)
            if (std::optional<Frame> f = ParseFrame(w.bytes))
                out.push_back(*f);
        return out;
    }
    int count(quint8 cls, quint8 sub) const
    {
        int n = 0;
        for (const Frame &f : frames())
            n += f.cmdClass == cls && f.subCmd == sub;
        return n;
    }
    size_t size() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return writes.size();
    }
    bool waitFor(const std::function<bool()> &ready, int ms = 10000)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, std::chrono::milliseconds(ms), ready);
    }
};

// A line with a register behind it: links, answers the status request and
// acknowledges data packets. Replies arrive as later receive events.
class RegisterLine : public ISerialLine {
public:
    RegisterLine(const QString &name, std::shared_ptr<LineLog> log) : m_name(name), m_log(std::move(log)) {}
    QString name() const override { return m_name; }
    bool open(QString *error) override
    {
        std::lock_guard<std::mutex> lock(m_log->mutex);
        ++m_log->opens;
        if (!m_log->openOk) {
            if (error)
                *error = QStringLiteral("cannot open");
            return false;
        }
        m_log->open = true;
        return true;
    }
    void close() override
    {
        std::lock_guard<std::mutex> lock(m_log->mutex);
        m_log->open = false;
    }
    bool isOpen() const override
    {
        std::lock_guard<std::mutex> lock(m_log->mutex);
        return m_log->open;
    }
    bool setBaudRate(int b, QString *) override
    {
        std::lock_guard<std::mutex> lock(m_log->mutex);
        m_log->baud = b;
        return true;
    }
    bool setDtr(bool) override { return false; }
    bool setRts(bool) override { return false; }
    bool pinout(int *) override { return false; }
    bool write(QByteArrayView bytes, QString *error) override
    {
        QList<QByteArray> replies;
        {
            std::lock_guard<std::mutex> lock(m_log->mutex);
            const std::optional<Frame> f = ParseFrame(bytes);
            if (f && f->cmdClass == 0x90 && !m_log->packetWriteError.isEmpty()) {
                if (error)
                    *error = m_log->packetWriteError;
                return false;
            }
            m_log->writes.push_back({m_log->baud, bytes.toByteArray()});
            if (f) {
                if (f->cmdClass == 0x80 && f->subCmd == 0)
                    replies << Reply(0x80, 14, f->seq);
                else if (f->cmdClass == 0x80 && f->subCmd == 12)
                    replies << Reply(0x80, 12, f->seq, QByteArray(64, '\0'));
                else if (f->cmdClass == 0x90 && !m_log->refusal.isEmpty())
                    replies << Reply(0x80, 13, f->seq, m_log->refusal);
                else if (f->cmdClass == 0x90 && m_log->answerPackets-- > 0)
                    replies << Reply(0x80, 14, f->seq);
            }
        }
        m_log->cv.notify_all();
        for (const QByteArray &r : replies)
            QTimer::singleShot(0, [this, r] {
                if (onReceived)
                    onReceived(r);
            });
        return true;
    }

private:
    QString m_name;
    std::shared_ptr<LineLog> m_log;
};

const QString PortA = QStringLiteral("/dev/fakeA");
const QString PortB = QStringLiteral("/dev/fakeB");

class SerialTaskThread : public ::testing::Test {
public:
    void SetUp() override
    {
        // A cancelled PLU transfer of another test refuses no extra barcodes here.
        PluCancelled = false;
        folder.activate();
        AppRunning = true;
        MachineType = 0;
        ASSERT_TRUE(CreateDataModule());
        CommSettings &cs = CommSettings::instance();
        cs.reset();
        cs.serialAckPause = 0;
        cs.serialResultPause = 0;
        cs.serialOffLinePause = 0;
        logs[PortA] = std::make_shared<LineLog>();
        logs[PortB] = std::make_shared<LineLog>();
        pool = std::make_shared<TQelmMPComm>(
            QStringList{PortA, PortB},
            [this](const QString &name) -> std::unique_ptr<ISerialLine> {
                return std::make_unique<RegisterLine>(name, logs.value(name));
            },
            &clock);
        pool->StartPolling();
        SetSerialPool(pool);

        QMutexLocker lock(&TaskLock);
        EcrArray.clear();
        EcrTaskArray.clear();
        addRegister(5, PortA);
        addRegister(6, PortA);
        addRegister(7, PortB);
    }

    void TearDown() override
    {
        SetSerialPool(nullptr);
        pool.reset();
        for (int id : {5, 6, 7})
            ReleaseEcr(id);
        ClearRegisterArrays();
        FreeDataModule();
        CommSettings::instance().reset();
        PluCancelled = false;
    }

    static void addRegister(int id, const QString &port)
    {
        TArrPP pp;
        pp.QELMID = id;
        pp.TRANSTYPE = QStringLiteral("COM");
        pp.COMMNAME = port;
        pp.BAUDRATE = 115200;
        pp.ISDEBUG = true;
        EcrArray << pp;
        TArrMTask t;
        t.EcrId = id;
        EcrTaskArray << t;
    }

    static bool busy(int id)
    {
        QMutexLocker lock(&TaskLock);
        return EcrTaskArray[FindEcrIndex(id)].Busy;
    }

    // Every register held, as the scheduler's claims hold them: the task's
    // register claimed first, then those of tasks on other ports.
    static void setAllBusy(int ecrId)
    {
        QMutexLocker lock(&TaskLock);
        if (!IsEcrBusy(ecrId))
            SetEcrBusy(ecrId, true);
        for (const TArrPP &pp : std::as_const(EcrArray))
            if (!IsEcrBusy(pp.QELMID))
                SetEcrBusy(pp.QELMID, true);
    }

    QString pluFile(int size = 480)
    {
        const QString name = folder.file(QStringLiteral("plu%1.bin").arg(++files));
        QFile f(name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(size, 'P'));
        return name;
    }

    TArrTask queued(int ecrId, TCmdType cmd, const QString &file)
    {
        TArrTask t;
        t.arrCmd = cmd;
        t.arrQelmId = ecrId;
        t.arrFileName = file;
        t.ISDEBUG = true;
        QString error;
        EXPECT_TRUE(AddTask(t, &error)) << error.toStdString();
        return t;
    }

    // Takes the register's oldest queued task, as the scheduler does, and runs it.
    TArrTask runNext(int ecrId)
    {
        TArrTask t;
        EXPECT_TRUE(GetNextTask(t, ecrId));
        run(t);
        return t;
    }

    void run(const TArrTask &t)
    {
        TArrPP pp;
        ASSERT_TRUE(FindEcrRecord(t.arrQelmId, &pp));
        setAllBusy(t.arrQelmId);
        TTaskThd thd(t, pp);
        thd.setReports(&reports);
        worker = &thd;
        thd.start();
        ASSERT_TRUE(thd.wait(QDeadlineTimer(20000)));
        worker = nullptr;
    }

    int slotOf(const QString &port) const
    {
        const int used = pool->FindPort(port, true);
        return used >= 0 ? used : pool->FindPort(port, false);
    }

    bool linked(const QString &port)
    {
        bool l = false;
        pool->call(slotOf(port), [&](TBsPort &p) { l = p.Linked(); });
        return l;
    }

    ProgramFolder folder;
    SharedClock clock;
    QMap<QString, std::shared_ptr<LineLog>> logs;
    std::shared_ptr<TQelmMPComm> pool;
    RecordingReports reports;
    std::atomic<TTaskThd *> worker{nullptr};
    int files = 0;
};

TEST_F(SerialTaskThread, TwoTasksShareOneLinkAndTheLastClosesThePort)
{
    queued(5, ctDnUPLU, pluFile());
    queued(5, ctDnUPLU, pluFile());
    LineLog &line = *logs[PortA];

    const TArrTask first = runNext(5);
    EXPECT_EQ(reports.texts(lkDone, first.TaskID).size(), 1);
    // Another task of the register is queued: the line stays open and linked.
    EXPECT_TRUE(line.open);
    EXPECT_TRUE(linked(PortA));
    EXPECT_FALSE(busy(5));
    EXPECT_FALSE(busy(6));
    EXPECT_TRUE(busy(7));

    const TArrTask second = runNext(5);
    EXPECT_EQ(reports.texts(lkDone, second.TaskID).size(), 1);
    EXPECT_EQ(line.count(0x80, 0), 1) << "one ctSetBaud for both tasks";
    EXPECT_EQ(line.count(0x80, 12), 2) << "each task checks the status";
    EXPECT_EQ(line.count(0x90, 8), 4);
    EXPECT_EQ(line.opens, 1);
    EXPECT_FALSE(line.open);
    EXPECT_FALSE(linked(PortA));
    EXPECT_EQ(line.baud, 9600);
    EXPECT_EQ(reports.count(lkFailed), 0);

    // A debug register leaves one log per task, named after it, in the day's log folder.
    for (const TArrTask &t : {first, second}) {
        const QStringList logsOfTask = reports.texts(lkLogFile, t.TaskID);
        ASSERT_EQ(logsOfTask.size(), 1);
        const QFileInfo info(logsOfTask[0]);
        EXPECT_TRUE(info.isFile());
        EXPECT_TRUE(info.fileName().startsWith(QStringLiteral("5_")));
        EXPECT_TRUE(info.fileName().endsWith(QStringLiteral(".log")));
        EXPECT_TRUE(info.absoluteFilePath().startsWith(QFileInfo(SysInfo.LogPath).absoluteFilePath()))
            << info.absoluteFilePath().toStdString() << " " << SysInfo.LogPath.toStdString();
        QFile f(info.absoluteFilePath());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_TRUE(fromCp1250(f.readAll()).contains(LangText(16119, "Send:")));
    }
    EXPECT_NE(reports.texts(lkLogFile, first.TaskID), reports.texts(lkLogFile, second.TaskID));
}

TEST_F(SerialTaskThread, UnopenablePortFailsAndFreesEveryRegisterOfThePort)
{
    logs[PortA]->openOk = false;
    const TArrTask t = runNext(queued(6, ctDnUPLU, pluFile()).arrQelmId);
    EXPECT_EQ(reports.texts(lkFailed, t.TaskID).size(), 1);
    const QStringList status = reports.texts(lkStatus, t.TaskID);
    ASSERT_FALSE(status.isEmpty());
    EXPECT_TRUE(status.last().startsWith(LangKey(QStringLiteral("L36"), QStringLiteral("Error open port:"))));
    EXPECT_TRUE(status.last().contains(PortA));
    EXPECT_FALSE(busy(5));
    EXPECT_FALSE(busy(6));
    EXPECT_TRUE(busy(7));
    EXPECT_EQ(logs[PortA]->size(), 0u);

    // While the program closes, nothing waits on the user-interface thread.
    const int calls = reports.uiCalls;
    AppRunning = false;
    runNext(queued(6, ctDnUPLU, pluFile()).arrQelmId);
    AppRunning = true;
    EXPECT_EQ(reports.uiCalls, calls);
}

TEST_F(SerialTaskThread, CancelStopsEveryWriteAndEndsThePause)
{
    LineLog &line = *logs[PortA];
    line.answerPackets = 1;
    queued(5, ctDnUPLU, pluFile(2400));
    TArrTask t;
    ASSERT_TRUE(GetNextTask(t, 5));
    TArrPP pp;
    ASSERT_TRUE(FindEcrRecord(5, &pp));
    TTaskThd thd(t, pp);
    thd.setReports(&reports);
    thd.start();
    // The second packet is out and unanswered.
    ASSERT_TRUE(line.waitFor([&] {
        int n = 0;
        for (const LineLog::Write &w : line.writes)
            if (std::optional<Frame> f = ParseFrame(w.bytes); f && f->cmdClass == 0x90)
                ++n;
        return n >= 2;
    }));
    thd.cancel();
    ASSERT_TRUE(thd.wait(QDeadlineTimer(20000)));
    const size_t written = line.size();
    // However long the clock runs, nothing more goes out: no resend, no next packet.
    for (int i = 0; i < 20; ++i) {
        clock.t += 60000;
        pool->call(slotOf(PortA), [](TBsPort &p) { p.ServicePort(); });
    }
    EXPECT_EQ(line.size(), written);
    EXPECT_EQ(reports.count(lkDone), 0);
    EXPECT_FALSE(line.open);
    EXPECT_FALSE(busy(5));
    EXPECT_FALSE(busy(6));

    // Cancelled in the pause after its result: the verdict came first and
    // the cancel changes nothing (the line stays linked for the register's
    // next task, no PLU transfer counts as cut); the program's end cuts the
    // pause short.
    CommSettings::instance().serialResultPause = 600000;
    line.answerPackets = 1000;
    PluCancelled = false; // set by the cancel above
    std::atomic<int> decided{-1};
    reports.onReport = [&](const TLogMsg &m) {
        if (m.Kind != lkDone || !worker)
            return;
        decided = worker.load()->cancel();
        EXPECT_FALSE(worker.load()->isCancelled());
        worker.load()->cancelForExit();
    };
    queued(5, ctDnUPLU, pluFile());
    queued(5, ctDnUPLU, pluFile());
    const TArrTask paused = runNext(5);
    reports.onReport = nullptr;
    EXPECT_EQ(decided, 0);
    EXPECT_EQ(reports.texts(lkDone, paused.TaskID).size(), 1);
    EXPECT_EQ(reports.count(lkFailed, paused.TaskID), 0);
    EXPECT_FALSE(PluCancelled);
    EXPECT_TRUE(line.open);
    EXPECT_TRUE(linked(PortA));
    CommSettings::instance().serialResultPause = 0;
    const TArrTask next = runNext(5);
    EXPECT_EQ(reports.texts(lkDone, next.TaskID).size(), 1);
}

// A cancel that lands as the task's session begins, before the task reads
// its first event: the session ends with the cancel, and however long the
// clock then runs, no frame follows it.
TEST_F(SerialTaskThread, ACancelAsItsSessionBeginsStopsItsFramesAtOnce)
{
    LineLog &line = *logs[PortA];
    line.answerPackets = 0; // the session waits for its first packet's reply
    size_t atCancel = 0;
    size_t afterCancel = 0;
    bool decided = false;
    SetSerialSessionBegunHook([&](TaskWorker &w) {
        // The first packet is out: the session sends again only when the clock moves.
        EXPECT_TRUE(line.waitFor([&] {
            return !line.writes.empty() && ParseFrame(line.writes.back().bytes)->cmdClass == 0x90;
        }));
        atCancel = line.size();
        decided = w.cancel();
        for (int i = 0; i < 10; ++i) {
            clock.t += 60000;
            pool->call(slotOf(PortA), [](TBsPort &p) { p.ServicePort(); });
        }
        afterCancel = line.size();
    });
    const auto unhook = qScopeGuard([] { SetSerialSessionBegunHook(nullptr); });
    const TArrTask t = runNext(queued(5, ctDnUPLU, pluFile()).arrQelmId);
    EXPECT_TRUE(decided);
    EXPECT_EQ(afterCancel, atCancel) << "frames after the cancel";
    EXPECT_EQ(line.size(), atCancel);
    EXPECT_EQ(reports.count(lkDone, t.TaskID), 0);
    EXPECT_EQ(reports.count(lkFailed, t.TaskID), 1);
    EXPECT_EQ(reports.texts(lkStatus, t.TaskID).value(reports.count(lkStatus, t.TaskID) - 1), StoppedByUserText());
    EXPECT_FALSE(line.open);
}

// An exception that leaves the task while its session runs ends the
// session: the port is let go at once, nothing more is written, and the
// next task has the port.
TEST_F(SerialTaskThread, AnExceptionThatEndsTheTaskEndsItsSession)
{
    LineLog &line = *logs[PortA];
    line.answerPackets = 0; // the session would wait for its first packet's reply
    std::atomic<bool> thrown{false};
    reports.onReport = [&](const TLogMsg &m) {
        if (m.Kind == lkStatus && !thrown.exchange(true))
            throw std::runtime_error("the report could not be handed over");
    };
    const TArrTask t = runNext(queued(5, ctDnUPLU, pluFile()).arrQelmId);
    reports.onReport = nullptr;
    ASSERT_TRUE(thrown);
    EXPECT_EQ(reports.count(lkFailed, t.TaskID), 1);
    EXPECT_EQ(reports.texts(lkStatus, t.TaskID).value(reports.count(lkStatus, t.TaskID) - 1),
              QStringLiteral("the report could not be handed over"));
    EXPECT_LT(pool->FindPort(PortA, true), 0) << "the port was let go";
    EXPECT_FALSE(line.open);
    const size_t written = line.size();
    for (int i = 0; i < 10; ++i) {
        clock.t += 60000;
        pool->call(slotOf(PortA), [](TBsPort &p) { p.ServicePort(); });
    }
    EXPECT_EQ(line.size(), written);

    line.answerPackets = 1000;
    const TArrTask next = runNext(queued(5, ctDnUPLU, pluFile()).arrQelmId);
    EXPECT_EQ(reports.texts(lkDone, next.TaskID).size(), 1);
}

TEST_F(SerialTaskThread, LinkTestAgreesTheSpeedOnly)
{
    // Linked already by a task whose register has more queued.
    queued(5, ctDnUPLU, pluFile());
    queued(5, ctDnUPLU, pluFile());
    runNext(5);
    LineLog &line = *logs[PortA];
    const size_t before = line.frames().size();

    TArrTask t;
    ASSERT_TRUE(GetNextTask(t, 5));
    t.Mode = 2;
    t.arrFileName.clear();
    run(t);
    EXPECT_EQ(reports.texts(lkDone, t.TaskID).size(), 1);
    const std::vector<Frame> frames = line.frames();
    ASSERT_EQ(frames.size(), before + 1) << "only the ctSetBaud";
    EXPECT_EQ(frames.back().cmdClass, 0x80);
    EXPECT_EQ(frames.back().subCmd, 0);
    EXPECT_FALSE(linked(PortA));
}

// A debug register's task log shows the service password of a fiscal
// parameter download masked, and only its owner may read it.
TEST_F(SerialTaskThread, DebugLogHoldsNoPasswordAndIsTheOwnersOnly)
{
    const QByteArray service = "SVCPASSWD99";
    QByteArray fiscal(256, 'F');
    fiscal.replace(90, service.size(), service);
    const QString file = folder.file(QStringLiteral("fiscal.bin"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(fiscal);
    }
    const TArrTask t = runNext(queued(7, ctDnFiscalPara, file).arrQelmId);
    EXPECT_EQ(reports.texts(lkDone, t.TaskID).size(), 1);
    const QStringList logFiles = reports.texts(lkLogFile, t.TaskID);
    ASSERT_EQ(logFiles.size(), 1);
    QFile log(logFiles[0]);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = fromCp1250(log.readAll());
    EXPECT_TRUE(text.contains(LangText(16119, "Send:") + QStringLiteral("aa ")));
    EXPECT_FALSE(text.contains(QString::fromLatin1(service.left(4).toHex(' ')))) << text.toStdString();
    EXPECT_EQ(text.count(QStringLiteral("** ")), service.size());
    const QFileDevice::Permissions others =
        QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther;
    EXPECT_EQ(QFileInfo(logFiles[0]).permissions() & others, QFileDevice::Permissions());
}

// A task runs to its end whatever stands in its way: a program download on
// another port holds every channel still until a task starts; a line that
// cannot be written fails the task at once with the port's reason, and the
// port is opened afresh for the register's next task.
TEST_F(SerialTaskThread, TaskEndsWhateverHoldsItsPort)
{
    struct Case {
        const char *name;
        std::function<void(LineLog &)> arrange;
        bool firstDone;
        QString reason; // the failed task's last status
        int opens;
    };
    const QList<Case> cases = {
        {"paused by a program download on another port", [this](LineLog &) { pool->setPaused(true); }, true, {}, 1},
        {"line gone under the data packets",
         [](LineLog &line) { line.packetWriteError = QStringLiteral("Input/output error"); }, false,
         PortB + QStringLiteral(": Input/output error"), 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LineLog &line = *logs[PortB];
        line.opens = 0;
        queued(7, ctDnUPLU, pluFile());
        queued(7, ctDnUPLU, pluFile());
        c.arrange(line);
        const TArrTask first = runNext(7);
        EXPECT_FALSE(pool->isPaused());
        if (c.firstDone) {
            EXPECT_EQ(reports.texts(lkDone, first.TaskID).size(), 1);
        } else {
            EXPECT_EQ(reports.texts(lkFailed, first.TaskID).size(), 1);
            EXPECT_EQ(reports.texts(lkStatus, first.TaskID).value(reports.count(lkStatus, first.TaskID) - 1), c.reason);
            EXPECT_FALSE(line.open) << "closed at once";
        }
        {
            std::lock_guard<std::mutex> lock(line.mutex);
            line.packetWriteError.clear();
        }
        const TArrTask second = runNext(7);
        EXPECT_EQ(reports.texts(lkDone, second.TaskID).size(), 1);
        EXPECT_EQ(line.opens, c.opens);
        EXPECT_FALSE(line.open);
    }
}

// Two registers share a port: the link one of them agreed is not the other's.
TEST_F(SerialTaskThread, NegotiationIsSkippedOnlyForTheLinkedRegister)
{
    LineLog &line = *logs[PortA];
    QString why;
    ASSERT_TRUE(pool->OpenPort(PortA, &why));
    const int slot = slotOf(PortA);
    auto session = [&](int ecrId) {
        TArrTask t;
        t.TaskID = ecrId * 10;
        t.arrCmd = ctDnUPLU;
        t.arrQelmId = ecrId;
        t.arrFileName = pluFile();
        TSerialTaskConfig c = TSerialTaskConfig::fromTask(t, 115200, TaskContext::capture());
        auto done = std::make_shared<std::atomic<int>>(0);
        bool started = false;
        pool->call(slot, [&](TBsPort &p) {
            started = p.beginTask(c, [done, &line](const SerialEvent &e) {
                if (e.kind != SerialEvent::End)
                    return;
                {
                    std::lock_guard<std::mutex> lock(line.mutex);
                    *done = e.value;
                }
                line.cv.notify_all();
            }, &why);
        });
        EXPECT_TRUE(started) << why.toStdString();
        EXPECT_TRUE(line.waitFor([&] { return *done != 0; }));
        EXPECT_EQ(int(*done), 3);
    };
    auto setBaudsTo = [&](int ecrId) {
        int n = 0;
        const QByteArray mine = Reply(0x80, 0, 0, {}, quint32(ecrId));
        const std::optional<Frame> ref = ParseFrame(mine);
        for (const Frame &f : line.frames())
            if (f.cmdClass == 0x80 && f.subCmd == 0 && std::equal(f.address, f.address + 4, ref->address))
                ++n;
        return n;
    };
    session(5);
    session(6);
    session(6);
    session(5);
    EXPECT_EQ(setBaudsTo(5), 2);
    EXPECT_EQ(setBaudsTo(6), 1);
    EXPECT_EQ(line.count(0x80, 12), 4) << "every session checks the status";
}

// A session that runs on a port is never taken over: a task that asks for
// the port, or a session begun over it, is refused at once with the port
// busy, and the running session goes on to its own end, told to its own
// owner.
TEST_F(SerialTaskThread, ARunningSessionIsNeverTakenOver)
{
    struct Case {
        const char *name;
        std::function<QString()> ask; // the refusal's reason
    };
    int slot = -1;
    const auto taskOf = [this](int ecrId) {
        return [this, ecrId] {
            const TArrTask t = runNext(queued(ecrId, ctDnUPLU, pluFile()).arrQelmId);
            EXPECT_EQ(reports.texts(lkFailed, t.TaskID).size(), 1);
            EXPECT_EQ(reports.texts(lkDone, t.TaskID).size(), 0);
            return reports.texts(lkStatus, t.TaskID).value(reports.count(lkStatus, t.TaskID) - 1);
        };
    };
    const QList<Case> cases = {
        {"a task of another register on the port", taskOf(6)},
        {"a task of the running session's register", taskOf(5)},
        {"a session begun on the channel",
         [&] {
             TArrTask t;
             t.arrCmd = ctDnDep;
             t.arrQelmId = 6;
             t.arrFileName = pluFile();
             QString why;
             bool started = true;
             pool->call(slot, [&](TBsPort &p) {
                 started = p.beginTask(TSerialTaskConfig::fromTask(t, 115200, TaskContext::capture()),
                                       [](const SerialEvent &) { ADD_FAILURE() << "the refused session's sink"; }, &why);
             });
             EXPECT_FALSE(started);
             return why;
         }},
    };
    LineLog &line = *logs[PortA];
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QString why;
        ASSERT_TRUE(pool->OpenPort(PortA, &why)) << why.toStdString();
        slot = slotOf(PortA);
        {
            std::lock_guard<std::mutex> lock(line.mutex);
            line.answerPackets = 0; // the running session waits for its first packet's reply
        }
        TArrTask t;
        t.TaskID = 99;
        t.arrCmd = ctDnUPLU;
        t.arrQelmId = 5;
        t.arrFileName = pluFile();
        auto ended = std::make_shared<std::atomic<int>>(0);
        bool started = false;
        quint64 session = 0;
        pool->call(slot, [&](TBsPort &p) {
            started = p.beginTask(TSerialTaskConfig::fromTask(t, 115200, TaskContext::capture()),
                                  [ended, &line](const SerialEvent &e) {
                                      if (e.kind != SerialEvent::End)
                                          return;
                                      {
                                          std::lock_guard<std::mutex> lock(line.mutex);
                                          *ended = e.value;
                                      }
                                      line.cv.notify_all();
                                  },
                                  &why);
            session = p.SessionId();
        });
        ASSERT_TRUE(started) << why.toStdString();
        ASSERT_TRUE(line.waitFor([&] { return line.writes.size() > 0 && ParseFrame(line.writes.back().bytes)->cmdClass == 0x90; }));
        const size_t written = line.size();

        EXPECT_EQ(c.ask(), PortBusyText(PortA));
        EXPECT_EQ(line.size(), written) << "nothing of the refused one went out";
        EXPECT_TRUE(line.open);
        int result = 0;
        quint64 now = 0;
        pool->call(slot, [&](TBsPort &p) {
            result = p.Result();
            now = p.SessionId();
        });
        EXPECT_EQ(result, 1);
        EXPECT_EQ(now, session);

        // The register answers again: the running session ends done, and says so to its owner.
        {
            std::lock_guard<std::mutex> lock(line.mutex);
            line.answerPackets = 1000;
        }
        clock.t += 60000;
        pool->call(slot, [](TBsPort &p) { p.ServicePort(); });
        EXPECT_TRUE(line.waitFor([&] { return *ended != 0; }));
        EXPECT_EQ(int(*ended), 3);
        pool->call(slot, [](TBsPort &p) { p.dropLink(); });
        EXPECT_TRUE(pool->ClosePort(PortA, &why));
    }
}

// Whatever stops a task's session tells the task: a port closed under it,
// the serial channels stopped, an engine left with nothing due. The task
// ends failed with the reason at once, never waits for ever.
TEST_F(SerialTaskThread, WhateverStopsASessionEndsItsTask)
{
    struct Case {
        const char *name;
        std::function<void(int slot)> stop;
        QString reason;
    };
    const QList<Case> cases = {
        {"the port closed under it", [this](int slot) { pool->call(slot, [](TBsPort &p) { p.CloseComm(); }); },
         FormatText(LangText(93001, "The port %s was closed while the task ran."), {PortA})},
        // An off-line frame in the middle of a session on a direct line
        // leaves it neither a time-out nor a frame to send.
        {"nothing left due", [this](int slot) { pool->call(slot, [](TBsPort &p) { p.ModemStep(msOffLine); }); },
         FormatText(LangText(93002, "The session on the port %s had nothing left to wait for and no result; the task "
                                    "was ended."),
                    {PortA})},
        // Last: the pool stays stopped.
        {"the serial channels stopped", [this](int) { SetSerialPool(nullptr); },
         LangText(93003, "The serial channels were closed while the task ran.")},
    };
    LineLog &line = *logs[PortA];
    line.answerPackets = 0; // the task waits for its first packet's reply
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TArrTask t;
        ASSERT_TRUE(GetNextTask(t, queued(5, ctDnUPLU, pluFile()).arrQelmId));
        TArrPP pp;
        ASSERT_TRUE(FindEcrRecord(5, &pp));
        const size_t before = line.size();
        TTaskThd thd(t, pp);
        thd.setReports(&reports);
        thd.start();
        ASSERT_TRUE(line.waitFor([&] {
            return line.writes.size() > before && ParseFrame(line.writes.back().bytes)->cmdClass == 0x90;
        }));
        c.stop(slotOf(PortA));
        ASSERT_TRUE(thd.wait(QDeadlineTimer(20000)));
        EXPECT_EQ(reports.texts(lkFailed, t.TaskID).size(), 1);
        EXPECT_EQ(reports.texts(lkStatus, t.TaskID).value(reports.count(lkStatus, t.TaskID) - 1), c.reason);
    }
}

// A cancel ends its own task's session and nothing else: a session that
// runs on the port when the cancel comes (begun after the task's own ended)
// keeps its line open and linked and goes on to its own end.
TEST_F(SerialTaskThread, ACancelTouchesOnlyItsOwnSession)
{
    struct Case {
        const char *name;
        bool fileThere; // without its file the task's session is refused at its start
        quint8 endKind; // the task's own verdict, when the other session begins
    };
    const QList<Case> cases = {
        {"cancelled in the pause after it ended done", true, lkDone},
        {"cancelled after its session was refused", false, lkFailed},
    };
    CommSettings::instance().serialResultPause = 600000; // the program's end cuts this pause short
    LineLog &line = *logs[PortA];
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto other = std::make_shared<std::atomic<int>>(0);
        quint64 otherSession = 0;
        reports.onReport = [&](const TLogMsg &m) {
            if (m.Kind != c.endKind || !worker)
                return;
            {
                std::lock_guard<std::mutex> lock(line.mutex);
                line.answerPackets = 0; // the other session waits for its first packet's reply
            }
            TArrTask t;
            t.arrCmd = ctDnUPLU;
            t.arrQelmId = 6;
            t.arrFileName = pluFile();
            QString why;
            bool started = false;
            pool->call(slotOf(PortA), [&](TBsPort &p) {
                started = p.beginTask(TSerialTaskConfig::fromTask(t, 115200, TaskContext::capture()),
                                      [other, &line](const SerialEvent &e) {
                                          if (e.kind != SerialEvent::End)
                                              return;
                                          {
                                              std::lock_guard<std::mutex> lock(line.mutex);
                                              *other = e.value;
                                          }
                                          line.cv.notify_all();
                                      },
                                      &why);
                otherSession = p.SessionId();
            });
            EXPECT_TRUE(started) << why.toStdString();
            // After the verdict: the cancel decides nothing, nor does the
            // program's end, which only ends the worker's pause.
            EXPECT_FALSE(worker.load()->cancel());
            worker.load()->cancelForExit();
        };
        const QString file = c.fileThere ? pluFile() : folder.file(QStringLiteral("missing.bin"));
        const TArrTask t = runNext(queued(5, ctDnUPLU, file).arrQelmId);
        reports.onReport = nullptr;
        EXPECT_EQ(reports.count(c.endKind, t.TaskID), 1);
        ASSERT_NE(otherSession, 0u);

        int result = 0;
        quint64 session = 0;
        pool->call(slotOf(PortA), [&](TBsPort &p) {
            result = p.Result();
            session = p.SessionId();
        });
        EXPECT_EQ(result, 1);
        EXPECT_EQ(session, otherSession);
        EXPECT_TRUE(line.open);
        EXPECT_TRUE(linked(PortA));

        {
            std::lock_guard<std::mutex> lock(line.mutex);
            line.answerPackets = 1000;
        }
        clock.t += 60000;
        pool->call(slotOf(PortA), [](TBsPort &p) { p.ServicePort(); });
        EXPECT_TRUE(line.waitFor([&] { return *other != 0; }));
        EXPECT_EQ(int(*other), 3);
        pool->call(slotOf(PortA), [](TBsPort &p) { p.dropLink(); });
        QString why;
        pool->ClosePort(PortA, &why);
    }
}

} // namespace

// A refusal with the register's own error code: the code is the failed
// task's reason, beside the engine's own words.
TEST_F(SerialTaskThread, RegisterErrorCodeIsTheReason)
{
    LineLog &line = *logs[PortA];
    line.refusal = QByteArray("\x00"
                              "E\x12\x34",
                              4);
    TArrTask t;
    ASSERT_TRUE(GetNextTask(t, queued(5, ctDnDep, pluFile(600)).arrQelmId));
    TArrPP pp;
    ASSERT_TRUE(FindEcrRecord(5, &pp));
    TTaskThd thd(t, pp);
    thd.setReports(&reports);
    thd.start();
    ASSERT_TRUE(line.waitFor([&] {
        for (const LineLog::Write &w : line.writes)
            if (std::optional<Frame> f = ParseFrame(w.bytes); f && f->cmdClass == 0x90)
                return true;
        return false;
    }));
    // Each time-out resends the refused packet until the retries run out.
    for (int i = 0; i < 10; ++i) {
        clock.t += 10000;
        pool->call(slotOf(PortA), [](TBsPort &p) { p.ServicePort(); });
    }
    ASSERT_TRUE(thd.wait(QDeadlineTimer(20000)));
    EXPECT_EQ(reports.texts(lkFailed, t.TaskID).size(), 1);
    const QStringList said = reports.texts(lkStatus, t.TaskID);
    ASSERT_FALSE(said.isEmpty());
    // This folder speaks Polish.
    EXPECT_EQ(said.last().toStdString(),
              (FormatText(LangText(16113, "%s failed!"), {TaskKindName(ctDnDep)}) + QStringLiteral(" Kasa zgłosiła błąd 4660."))
                  .toStdString());
}
