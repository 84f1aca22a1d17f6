#pragma once
// The session engine on the fake line and clock, with a scripted register
// behind it: shared by the engine's tests.
#include "tests/serial/SerialFakes.h"

#include "tests/support/TestFiles.h"
#include "comm/serial/BsPort.h"
#include "core/ReceivedFiles.h"

#include <QMap>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

// A register behind the fake line: answers at its own speed only, moves to
// the speed a ctSetBaud asks for, acknowledges downloads and answers uploads
// from its blocks (then empty blocks). `script` may answer a request first.
struct ScriptedRegister {
    int speed = 9600;
    QByteArray status = QByteArray(64, '\0');
    QMap<int, QList<QByteArray>> blocks; // by class << 8 | sub-command
    std::function<std::optional<QList<QByteArray>>(const Frame &req, int n)> script;
    int requests = 0;
    bool twice = false; // every reply arrives two times

    QList<QByteArray> answer(const Frame &req, int lineBaud)
    {
        QList<QByteArray> r = answerOnce(req, lineBaud);
        if (twice)
            r += r;
        return r;
    }

    QList<QByteArray> answerOnce(const Frame &req, int lineBaud)
    {
        if (lineBaud != speed)
            return {}; // noise at the wrong speed
        ++requests;
        if (script)
            if (std::optional<QList<QByteArray>> r = script(req, requests))
                return *r;
        if (req.cmdClass == 0x80 && req.subCmd == 0) {
            const QByteArray ack = Reply(0x80, 14, req.seq);
            speed = 115200 / std::max(1, int(req.param[0]));
            return {ack};
        }
        if (req.cmdClass == 0x80 && req.subCmd == 1)
            return {};
        if (req.cmdClass == 0x80 && req.subCmd == 12)
            return {Reply(0x80, 12, req.seq, status)};
        if (req.cmdClass == 0x90 || (req.cmdClass == 0x80 && req.subCmd == 46))
            return {Reply(0x80, 14, req.seq)};
        QList<QByteArray> &list = blocks[req.cmdClass << 8 | req.subCmd];
        const QByteArray block = list.isEmpty() ? QByteArray() : list.takeFirst();
        return {Reply(req.cmdClass, req.subCmd, req.seq, block)};
    }
};

// The session engine on the fake line and clock; whatever stands behind the
// line (a register, a modem) answers each write through `answer`.
struct LineHarness {
    FakeClock clock;
    FakeLine *line;
    std::unique_ptr<TBsPort> port;
    QList<SerialEvent> events;
    size_t answered = 0;
    QTemporaryDir dir;
    TArrTask task; // the one begun last

    LineHarness()
    {
        auto l = std::make_unique<FakeLine>(QStringLiteral("COM1"), &clock.t);
        line = l.get();
        port = std::make_unique<TBsPort>(std::move(l), clock);
        port->OpenComm(nullptr);
    }
    LineHarness(const LineHarness &) = delete;
    LineHarness &operator=(const LineHarness &) = delete;
    virtual ~LineHarness() = default;

    virtual QList<QByteArray> answer(const FakeLine::Write &w) = 0;

    bool begin(const TSerialTaskConfig &c, QString *why = nullptr)
    {
        task = c.task;
        return port->beginTask(c, [this](const SerialEvent &e) { events << e; }, why);
    }

    // Services the channel at each wake-up, answering every write, until
    // the session ends, `until` says so or the clock passes `limit` ms from
    // now. A session that ended done has its files whole under their names,
    // as the task's thread makes them then.
    int run(qint64 limit = 3600000, const std::function<bool()> &until = {})
    {
        const int result = serve(limit, until);
        if (result == 3)
            ReceivedFiles::commitTask(task.TaskID, task.arrFileName);
        return result;
    }

    int serve(qint64 limit, const std::function<bool()> &until)
    {
        const qint64 end = clock.t + limit;
        for (int guard = 0; guard < 200000; ++guard) {
            answerWrites();
            if (until && until())
                return port->Result();
            const qint64 w = port->nextWakeMs();
            if (w < 0 || w > end) {
                clock.t = end;
                break;
            }
            clock.t = std::max(clock.t, w);
            port->ServicePort();
        }
        answerWrites();
        return port->Result();
    }

    void answerWrites()
    {
        while (answered < line->writes.size()) {
            const FakeLine::Write w = line->writes[answered++];
            for (const QByteArray &r : answer(w))
                port->receiveBlock(r);
        }
    }

    QStringList statusTexts() const
    {
        QStringList out;
        for (const SerialEvent &e : events)
            if (e.kind == SerialEvent::Status)
                out << e.text;
        return out;
    }

    int count(SerialEvent::Kind kind) const
    {
        return int(std::count_if(events.begin(), events.end(), [kind](const SerialEvent &e) { return e.kind == kind; }));
    }

    bool ended() const { return !events.isEmpty() && events.last().kind == SerialEvent::End; }
    int result() const { return ended() ? events.last().value : -1; }
};

// A scripted register straight on the line.
struct Harness : LineHarness {
    ScriptedRegister reg;

    QList<QByteArray> answer(const FakeLine::Write &w) override
    {
        const std::optional<Frame> f = ParseFrame(w.bytes);
        return f ? reg.answer(*f, w.baud) : QList<QByteArray>();
    }

    QString file(const QString &name = QStringLiteral("task.bin")) const { return dir.filePath(name); }

    TSerialTaskConfig config(const TArrTask &t) const
    {
        TSerialTaskConfig c;
        c.task = t;
        c.homeBaud = 9600;
        c.replyTimeout = 5000;
        c.packetSize = PacketDataSize(t.arrCmd, 256);
        return c;
    }

    // The frames written for one class and sub-command.
    QList<Frame> framesOf(quint8 cls, quint8 sub) const
    {
        QList<Frame> out;
        for (const FakeLine::Write &w : line->writes)
            if (std::optional<Frame> f = ParseFrame(w.bytes); f && f->cmdClass == cls && f->subCmd == sub)
                out << *f;
        return out;
    }
};

inline TArrTask Task(TCmdType cmd, const QString &file)
{
    TArrTask t;
    t.TaskID = 7;
    t.arrCmd = cmd;
    t.arrQelmId = 1;
    t.arrFileName = file;
    return t;
}

inline QByteArray Pattern(int n, int seed = 0)
{
    QByteArray b(n, '\0');
    for (int i = 0; i < n; ++i)
        b[i] = char((i * 7 + seed) & 0x7F);
    return b;
}

inline QByteArray WithByte(QByteArray b, int at, quint8 v)
{
    b[at] = char(v);
    return b;
}

inline QString KindName(TCmdType cmd)
{
    const QString n = TaskKindName(cmd);
    return n.isEmpty() ? QString::fromLatin1(CmdTypeName(cmd)) : n;
}

inline QString DoneText(TCmdType cmd)
{
    return QStringLiteral("Task done: ") + KindName(cmd);
}

