// The network worker's steps over a scripted link on a fake clock: replies,
// silences, garbage, a closed link and a cancel, with no socket and no wait.

#include "comm/FrameExchange.h"
#include "comm/NetworkWorker.h"
#include "comm/Pinger.h"
#include "comm/Scheduler.h"
#include "core/SysInfo.h"
#include "tests/comm/VerdictReports.h"

#include <QFile>
#include <QMutex>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>

namespace {

// Time here moves only when pauseUntil or advanceTo is called. Both keep the later of the two
// times, so a deadline already past leaves the clock where it is and time never runs backwards.
class FakeClock : public ExchangeClock {
public:
    Clock::time_point now() override { return m_now; }
    bool pauseUntil(Clock::time_point when) override
    {
        // The hook runs before the clock moves, so a cancel made in it is already in place when
        // the pause returns.
        if (onPause)
            onPause();
        m_now = std::max(m_now, when);
        return true;
    }
    void advanceTo(Clock::time_point t) { m_now = std::max(m_now, t); }

    std::function<void()> onPause;

private:
    Clock::time_point m_now{};
};

// One thing the register does when the worker reads.
struct Step {
    enum Kind { Reply, Silence, Garbage, Close } kind = Reply;
    quint8 cls = 0x80;
    quint8 sub = 0x0E;
    int seqShift = 0; // the reply carries the sequence of the frame sent last, shifted by this
};

Step Answer(quint8 cls, quint8 sub, int seqShift = 0)
{
    return {Step::Reply, cls, sub, seqShift};
}
const Step StatusOk = Answer(0x80, 0x0C);
const Step Ack = Answer(0x80, 0x0E);
// In StillWorkingDuringTheErase each of these makes the worker send the erase again under the next
// sequence: 90-04:0, 90-04:1, then 90-04:2, whose Ack lets the data packets start at 1.
const Step Working = Answer(0x80, 0x0F);
const Step Busy = Answer(0x80, 0x02);
const Step Refuse = Answer(0x80, 0x0D);
const Step Stale = Answer(0x80, 0x0E, -1); // the late ack of the packet before
const Step Silence{Step::Silence};
const Step Garbage{Step::Garbage};
const Step Closed{Step::Close};

// A link that plays a script; an exhausted script is silence.
class ScriptedLink : public FrameLink {
public:
    // The script is taken by value because read consumes it. The clock and the sent list are only
    // borrowed and must outlive the link.
    ScriptedLink(FakeClock *clock, std::deque<Step> script, QList<QByteArray> *sent)
        : m_clock(clock), m_script(std::move(script)), m_sent(sent)
    {
    }

    bool open(QString *) override { return true; }
    QString openFailedText(const QString &error) const override { return error; }
    LinkResult send(QByteArrayView frame) override
    {
        // The raw bytes are stored before parsing, so a frame that ParseFrame refuses still shows
        // in the list.
        m_sent->append(frame.toByteArray());
        m_last = ParseFrame(frame).value_or(Frame{});
        return {LinkStatus::Frame};
    }
    // Plays steps until one ends the read. Garbage only adds to the dropped count and takes no
    // time, so it is reported with whatever ends the same read. In OnlyGarbageComes three reads
    // drop one reply each, which gives the 3 in the expected text.
    LinkResult read(Frame *frame, QByteArray *, Clock::time_point deadline) override
    {
        LinkResult r{LinkStatus::TimedOut};
        for (;;) {
            // Checked before the script, so a cancel wins over the steps left. The flag is never
            // cleared, so later reads on this link are cancelled too.
            if (m_interrupted) {
                r.status = LinkStatus::Cancelled;
                return r;
            }
            if (m_script.empty()) {
                // Without this jump the worker would be told of a timeout while its clock showed
                // no time gone.
                m_clock->advanceTo(deadline);
                return r;
            }
            const Step step = m_script.front();
            m_script.pop_front();
            switch (step.kind) {
            case Step::Silence:
                m_clock->advanceTo(deadline);
                return r;
            case Step::Garbage:
                ++r.dropped;
                r.droppedWhy = RefusedFrameText(FrameError::BadCrc);
                continue;
            case Step::Close:
                r.status = LinkStatus::Closed;
                return r;
            case Step::Reply:
                *frame = Frame{};
                frame->cmdClass = step.cls;
                frame->subCmd = step.sub;
                // The cast keeps the result within one byte. After a frame with sequence 2, Stale
                // answers with 1; after sequence 0 it would wrap to 255.
                frame->seq = quint8(m_last.seq + step.seqShift);
                r.status = LinkStatus::Frame;
                return r;
            }
        }
    }
    int dropStale() override { return 0; }
    void interrupt() override { m_interrupted = true; }
    void close() override {}
    QString peer() const override { return QStringLiteral("127.0.0.1:5002"); }

private:
    FakeClock *m_clock;
    std::deque<Step> m_script;
    QList<QByteArray> *m_sent;
    Frame m_last;
    std::atomic<bool> m_interrupted{false};
};

class Alive : public Pinger {
public:
    bool ping(const QString &, int, QString *) override { return true; }
};

struct Case {
    const char *name;
    TCmdType cmd;
    int fileSize;
    std::deque<Step> script;
    bool cancelAtFirstPause;
    bool done;
    // A text can remain after success: LostAckThenTheSameBlockAgain ends done, yet still expects
    // the retry message.
    const char *reason; // the last status text
    const char *sent;   // class-sub:sequence of every frame, in order
};

// Reads class, subcommand and sequence at bytes 5, 6 and 9, so each frame needs at least ten
// bytes. The first two print as two hex digits and the sequence as decimal: 0x90, 0x07 and 2 give
// 90-07:2.
QString Summary(const QList<QByteArray> &frames)
{
    QStringList out;
    for (const QByteArray &f : frames)
        out << QStringLiteral("%1-%2:%3")
                   .arg(quint8(f[5]), 2, 16, QLatin1Char('0'))
                   .arg(quint8(f[6]), 2, 16, QLatin1Char('0'))
                   .arg(quint8(f[9]))
                   .toUpper();
    return out.join(QLatin1Char(' '));
}

class FrameExchangeTest : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        // AppRunning outlives the fixture, so its old value is kept here and put back in TearDown.
        m_wasRunning = AppRunning;
        AppRunning = true;
        SetPinger(&alive);
    }
    void TearDown() override
    {
        // The pinger is a member of the fixture, so it must be unregistered before the fixture is
        // destroyed.
        SetPinger(nullptr);
        AppRunning = m_wasRunning;
    }

    Alive alive;
    bool m_wasRunning = false;
};

TEST_P(FrameExchangeTest, StepsOverAScriptedLink)
{
    const Case &c = GetParam();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("send.bin"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The size decides the packet count: 600 bytes make packets of 256, 256 and 88, hence
        // sequences 1 to 3 in the PLU key cases.
        f.write(QByteArray(c.fileSize, 'x'));
    }
    TArrTask task;
    task.TaskID = 7;
    task.arrCmd = c.cmd;
    task.arrQelmId = 0x0102;
    task.arrFileName = file;
    TArrPP pp;
    pp.QELMID = 0x0102;
    pp.IP = QStringLiteral("127.0.0.1");
    pp.PORT = 5002;
    pp.TRANSTYPE = QStringLiteral("UDP");
    TaskContext context; // the defaults: 5 status tries, 3 sends, 5 s between sends
    context.machineType = 0;
    context.pluRecsPerPacket = 3;

    // The clock, the sent list and the reports are declared before the worker, which is given
    // their addresses, so they are destroyed after it.
    FakeClock clock;
    QList<QByteArray> sent;
    VerdictReports reports;
    TDUThd worker(task, pp, context);
    worker.setReports(&reports);
    // Each link made here gets its own copy of the script, starting at the first step, while the
    // sent list is shared by them.
    worker.useLink([&] { return std::make_unique<ScriptedLink>(&clock, c.script, &sent); }, &clock);
    if (c.cancelAtFirstPause)
        clock.onPause = [&worker] { worker.cancel(); };
    worker.start();
    ASSERT_TRUE(worker.wait(10000));

    EXPECT_EQ(reports.verdict, c.done ? lkDone : lkFailed) << reports.reason().toStdString();
    EXPECT_EQ(reports.reason(), QString::fromUtf8(c.reason));
    EXPECT_EQ(Summary(sent), QString::fromLatin1(c.sent));
    // A frame sent again is the very same frame.
    for (int i = 1; i < sent.size(); ++i) {
        // Equal summaries on neighbouring frames mark a resend. The full bytes are then compared,
        // because the summary leaves out the address, the parameters and the data.
        if (Summary({sent[i]}) == Summary({sent[i - 1]})) {
            EXPECT_EQ(sent[i], sent[i - 1]) << "frame " << i;
        }
    }
    if (c.cancelAtFirstPause) {
        EXPECT_TRUE(worker.logLines().contains(QStringLiteral("Task cancelled by the user.")));
    }
}

// Three 256-byte packets of PLU keys, or two PLU packets after an erase.
const Case Cases[] = {
    {"AllAnswered", ctDnPLUKey, 600, {StatusOk, Ack, Ack, Ack}, false, true, "", "80-0C:0 90-07:1 90-07:2 90-07:3"},
    {"BusyAtTheStatus", ctDnPLUKey, 600, {Busy}, false, false, "ECR is busy,try it later.", "80-0C:0"},
    {"BusyOnAPacket", ctDnPLUKey, 600, {StatusOk, Ack, Busy}, false, false, "ECR is busy,try it later.",
     "80-0C:0 90-07:1 90-07:2"},
    {"RefusedPacket", ctDnPLUKey, 600, {StatusOk, Refuse}, false, false, "Failed", "80-0C:0 90-07:1"},
    {"LostAckThenTheSameBlockAgain", ctDnPLUKey, 600, {StatusOk, Ack, Silence, Ack, Ack}, false, true,
     "No reply from the register, trying again...", "80-0C:0 90-07:1 90-07:2 90-07:2 90-07:3"},
    {"StaleFrameBeforeTheReply", ctDnPLUKey, 600, {StatusOk, Ack, Stale, Ack, Ack}, false, true, "",
     "80-0C:0 90-07:1 90-07:2 90-07:3"},
    {"GarbageBeforeTheReply", ctDnPLUKey, 600, {StatusOk, Garbage, Garbage, Ack, Ack, Ack}, false, true, "",
     "80-0C:0 90-07:1 90-07:2 90-07:3"},
    {"SilentRegister", ctDnPLUKey, 600, {}, false, false, "No reply within 5000 ms, tries left: 0",
     "80-0C:0 80-0C:0 80-0C:0 80-0C:0 80-0C:0"},
    {"OnlyGarbageComes", ctDnPLUKey, 600, {StatusOk, Garbage, Silence, Garbage, Silence, Garbage}, false, false,
     "No reply within 2000 ms, tries left: 0 3 replies arrived but were refused: wrong CRC", "80-0C:0 90-07:1 90-07:1 90-07:1"},
    {"PacketUnansweredThreeTimes", ctDnPLUKey, 600, {StatusOk, Ack}, false, false,
     "No reply within 2000 ms, tries left: 0", "80-0C:0 90-07:1 90-07:2 90-07:2 90-07:2"},
    {"CancelDuringAPause", ctDnPLUKey, 600, {StatusOk, Silence}, true, false, "Task stopped by the user.",
     "80-0C:0 90-07:1"},
    {"ClosedLink", ctDnPLUKey, 600, {StatusOk, Closed}, false, false, "The connection to 127.0.0.1:5002 was closed.",
     "80-0C:0 90-07:1"},
    {"StillWorkingDuringTheErase", ctDnEPLU, 480, {StatusOk, Working, Working, Ack, Ack, Ack}, false, true, "",
     "80-0C:0 90-04:0 90-04:1 90-04:2 90-08:1 90-08:2"},
    {"EraseUnansweredOnceThenWorking", ctDnEPLU, 240, {StatusOk, Silence, Working, Ack, Ack}, false, true,
     "No reply from the register, trying again...", "80-0C:0 90-04:0 90-04:0 90-04:1 90-08:1"},
    {"EraseRefused", ctDnEPLU, 240, {StatusOk, Working, Refuse}, false, false, "Failed",
     "80-0C:0 90-04:0 90-04:1"},
};

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Scripts, FrameExchangeTest, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

} // namespace
