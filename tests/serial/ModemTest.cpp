#include "tests/serial/SerialHarness.h"

#include "comm/serial/ModemTables.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

// A Hayes modem on the fake line with a register behind it. In command mode
// it answers AT lines (each dial with the next of `dialAnswers`, silence
// when they run out) and ignores anything else; after CONNECT the frames go
// to the register, which acknowledges everything and answers a status
// request with `status`.
struct FakeModem {
    bool present = true;
    QStringList dialAnswers;
    bool online = false;
    int dials = 0;
    bool registerSilent = false;
    QByteArray status = QByteArray(64, '\0');
    QByteArray autoAnswerReply = "\r\nOK\r\n"; // to ATS0=1

    QList<QByteArray> answer(const QByteArray &bytes)
    {
        if (!present)
            return {};
        if (bytes.startsWith("AT") && bytes.endsWith("\r\n")) {
            const QByteArray cmd = bytes.chopped(2);
            if (cmd.startsWith("ATDT")) {
                ++dials;
                const QString a = dialAnswers.isEmpty() ? QString() : dialAnswers.takeFirst();
                if (a.isEmpty())
                    return {};
                online = a.startsWith(QLatin1String("CONNECT"));
                return {"\r\n" + a.toLatin1() + "\r\n"};
            }
            if (cmd == "ATH0")
                online = false;
            if (cmd == "ATS0=1") {
                online = autoAnswerReply.contains("CONNECT");
                return {autoAnswerReply};
            }
            return {QByteArray("\r\nOK\r\n")};
        }
        if (!online || registerSilent)
            return {};
        const std::optional<Frame> f = ParseFrame(bytes);
        if (!f)
            return {};
        if (f->cmdClass == 0x80 && f->subCmd == 1)
            return {}; // off-line: no answer
        if (f->cmdClass == 0x80 && f->subCmd == 12)
            return {Reply(0x80, 12, f->seq, status)};
        return {Reply(0x80, 14, f->seq)};
    }
};

struct ModemHarness : LineHarness {
    FakeModem modem;

    ModemHarness()
    {
        port->setBaudRate(9600);
        port->IsModem = true;
        line->bauds.clear();
    }

    QList<QByteArray> answer(const FakeLine::Write &w) override { return modem.answer(w.bytes); }

    TSerialTaskConfig config(const QString &phone = QStringLiteral("022-123-45-67"))
    {
        writeAll(dir.filePath(QStringLiteral("dep.bin")), QByteArray(40, 'd'));
        TSerialTaskConfig c;
        c.task.TaskID = 7;
        c.task.arrCmd = ctDnDep;
        c.task.arrQelmId = 0x0305;
        c.task.arrFileName = dir.filePath(QStringLiteral("dep.bin"));
        c.homeBaud = 9600;
        c.replyTimeout = 5000;
        c.packetSize = 256;
        c.phoneNumber = phone;
        return c;
    }

    // What went out, AT lines as text and frames as "frame class/sub".
    QStringList wire(size_t from = 0) const
    {
        QStringList out;
        for (size_t i = from; i < line->writes.size(); ++i) {
            const QByteArray &b = line->writes[i].bytes;
            if (const std::optional<Frame> f = ParseFrame(b))
                out << QStringLiteral("frame %1/%2").arg(f->cmdClass, 0, 16).arg(f->subCmd);
            else
                out << QString::fromLatin1(b);
        }
        return out;
    }
};

const QString kNumber = QStringLiteral("022-123-45-67");
const QString kDial = QStringLiteral("ATDT022-123-45-67\r\n");

} // namespace

TEST(ModemTables, ResultWordsTheHighestIndexWins)
{
    const struct {
        const char *line;
        int result;
    } cases[] = {
        {"OK", mrOk},
        {"CONNECT 9600/ARQ", mrConnect},
        {"RING", mrRing},
        {"CONNECT RING", mrRing},
        {"NO CARRIER", mrNoCarrier},
        {"ERROR", mrError},
        {"+++", mrEscape},
        {"NO DIALTONE", mrNoDialtone},
        {"BUSY", mrBusy},
        {"NO ANSWER", mrNoAnswer},
        {"++AT", mrEscapeAt},
        {"ALM", mrAlm},
        {"OK BUSY", mrBusy},
        {"ok", mrNone},
        {"ATDT0221", mrNone},
        {"", mrNone},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FindModemResult(c.line), c.result) << c.line;
}

TEST(ModemTables, StepLinesAndTimeouts)
{
    EXPECT_EQ(ModemAtLine(msDial, kNumber), kDial.toLatin1());
    EXPECT_EQ(ModemAtLine(msAutoAnswer), QByteArray("ATS0=1\r\n"));
    EXPECT_EQ(ModemAtLine(msHangUp), QByteArray("ATH0\r\n"));
    EXPECT_EQ(ModemAtLine(msInit), QByteArray("ATV1E1M1&S&C1\\N0\r\n"));
    EXPECT_TRUE(ModemAtLine(msOffLine).isEmpty());
    EXPECT_TRUE(ModemAtLine(10).isEmpty());
    EXPECT_EQ(ModemStepOf(msDial)->timeoutMs, 60000);
    EXPECT_EQ(ModemStepOf(msOffLine)->timeoutMs, 3000);
    EXPECT_EQ(ModemStepOf(msHangUp)->timeoutMs, 2000);
    EXPECT_EQ(ModemStepOf(-1), nullptr);

    const struct {
        QString number;
        bool safe;
    } numbers[] = {
        {kNumber, true},
        {QStringLiteral("+48 (22) 123,,45#*W9"), true},
        {QStringLiteral("0221\rATZ"), false},
        {QStringLiteral("0221\nATH"), false},
        {QStringLiteral("12\t3"), false},
        {QStringLiteral("12") + QChar(0x7F), false},
        {QStringLiteral("12") + QChar(0x2028) + QStringLiteral("3"), false},
        {QStringLiteral("12") + QChar(0x85), false},
    };
    for (const auto &n : numbers)
        EXPECT_EQ(IsSafePhoneNumber(n.number), n.safe) << n.number.toStdString();
}

// No modem on the line: off-line frame, hang-up and dial go out one after
// the other between their pauses; the dial is sent five times, a minute
// apart, then the task fails and the line is hung up, never dialled again.
TEST(ModemControl, SilentLineDialsFiveTimesThenFailsAndHangsUp)
{
    ModemHarness h;
    h.modem.present = false;
    const qint64 t0 = h.clock.t;
    ASSERT_TRUE(h.begin(h.config()));
    EXPECT_EQ(h.port->ModemSteps(), (QList<int>{msOffLine, msHangUp, msDial}));
    EXPECT_FALSE(h.port->Linked());
    h.run(3600000, [&h] { return h.ended(); });
    ASSERT_TRUE(h.ended());
    EXPECT_EQ(h.result(), 2);

    const QStringList wire = h.wire();
    ASSERT_GE(wire.size(), 7);
    EXPECT_EQ(wire.mid(0, 7), (QStringList{QStringLiteral("frame 80/1"), QStringLiteral("ATH0\r\n"), kDial, kDial,
                                            kDial, kDial, kDial}));
    const Frame offLine = *ParseFrame(h.line->writes[0].bytes);
    // Addressed to register 1, whichever register the task is for.
    EXPECT_EQ(offLine.address[0], 1);
    EXPECT_EQ(offLine.address[1], 0);
    // Off-line at once and 3 s for it; each AT line between two 1.5 s pauses;
    // the dial waits 60 s from the end of its pauses.
    const qint64 at[] = {t0, t0 + 4500, t0 + 7500, t0 + 70500, t0 + 133500, t0 + 196500, t0 + 259500};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(h.line->writes[size_t(i)].at, at[i]) << i;
    EXPECT_EQ(h.line->dtrChanges.front(), (std::pair<qint64, bool>{t0 + 3000, false}));
    EXPECT_EQ(h.line->dtrChanges[1], (std::pair<qint64, bool>{t0 + 6000, true}));
    EXPECT_EQ(h.statusTexts().last(), QStringLiteral("The modem did not answer \"ATDT022-123-45-67\" after 5 sends."));

    // After the failure: hang up (DTR dropped), nothing dialled.
    const size_t before = h.line->writes.size();
    h.run(600000);
    const QStringList after = h.wire(before);
    ASSERT_FALSE(after.isEmpty());
    for (const QString &w : after)
        EXPECT_EQ(w, QStringLiteral("ATH0\r\n"));
    EXPECT_FALSE(h.line->dtr);
    EXPECT_TRUE(h.port->ModemIdle());
}

// The modem connects: the link is agreed with ctSetBaud at the channel's
// speed (the port's own speed never changes), then the command runs.
TEST(ModemControl, ConnectAgreesTheSpeedThenRunsTheTask)
{
    ModemHarness h;
    h.modem.dialAnswers = {QStringLiteral("CONNECT 9600")};
    ASSERT_TRUE(h.begin(h.config()));
    h.run(600000, [&h] { return h.ended(); });
    EXPECT_EQ(h.result(), 3);
    EXPECT_TRUE(h.port->Linked());
    EXPECT_TRUE(h.line->bauds.isEmpty());
    const QStringList wire = h.wire();
    ASSERT_GE(wire.size(), 5);
    EXPECT_EQ(wire.mid(0, 4), (QStringList{QStringLiteral("frame 80/1"), QStringLiteral("ATH0\r\n"), kDial,
                                            QStringLiteral("frame 80/0")}));
    const Frame setBaud = *ParseFrame(h.line->writes[3].bytes);
    EXPECT_EQ(setBaud.param[0], 115200 / 9600);
    EXPECT_TRUE(wire.contains(QStringLiteral("frame 90/1")));
    EXPECT_TRUE(h.line->dtr);
}

// A register that never answers after CONNECT: ten ctSetBaud, 2 s apart,
// then the task fails and the call is put down (off-line frame, ATH0).
TEST(ModemControl, SilentRegisterAfterConnectFailsAfterTenLinkTries)
{
    ModemHarness h;
    h.modem.dialAnswers = {QStringLiteral("CONNECT 9600")};
    h.modem.registerSilent = true;
    ASSERT_TRUE(h.begin(h.config()));
    h.run(600000, [&h] { return h.ended(); });
    EXPECT_EQ(h.result(), 2);
    QList<qint64> tries;
    for (const FakeLine::Write &w : h.line->writes)
        if (const std::optional<Frame> f = ParseFrame(w.bytes); f && f->cmdClass == 0x80 && f->subCmd == 0)
            tries << w.at;
    ASSERT_EQ(tries.size(), 10);
    for (int i = 1; i < tries.size(); ++i)
        EXPECT_EQ(tries[i] - tries[i - 1], 2000);
    const size_t before = h.line->writes.size();
    h.run(60000, [&h] { return h.port->ModemIdle() && h.line->writes.size() > 0; });
    h.run(20000);
    EXPECT_EQ(h.wire(before).mid(0, 2), (QStringList{QStringLiteral("frame 80/1"), QStringLiteral("ATH0\r\n")}));
    EXPECT_FALSE(h.wire(before).contains(kDial));
}

// What the modem answers to the dials, and how the task ends.
TEST(ModemControl, DialAnswers)
{
    const QString busy = QStringLiteral("*** The remote line is busy 022-123-45-67 ***");
    const QString noCarrier = QStringLiteral("*** The remote modem does not answer 022-123-45-67 ***");
    const QString error = QStringLiteral("*** Modem error 022-123-45-67 ***");
    const QString nc = QStringLiteral("NO CARRIER");
    const struct {
        const char *what;
        QStringList answers;
        int dials;
        int result;
        QString text; // last status text of a failure
    } cases[] = {
        {"busy fails at once", {QStringLiteral("BUSY")}, 1, 2, busy},
        {"error fails at once", {QStringLiteral("ERROR")}, 1, 2, error},
        {"no carrier redials three times, then fails", {nc, nc, nc, nc}, 4, 2, noCarrier},
        {"no carrier twice, then connected", {nc, nc, QStringLiteral("CONNECT 9600")}, 3, 3, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ModemHarness h;
        h.modem.dialAnswers = c.answers;
        ASSERT_TRUE(h.begin(h.config()));
        h.run(3600000, [&h] { return h.ended(); });
        EXPECT_EQ(h.result(), c.result);
        EXPECT_EQ(h.modem.dials, c.dials);
        if (c.result != 2)
            continue;
        EXPECT_EQ(h.statusTexts().last(), c.text);
        // No dial is left queued; the line is hung up.
        EXPECT_FALSE(h.port->ModemSteps().contains(msDial));
        const size_t before = h.line->writes.size();
        h.run(60000);
        EXPECT_EQ(h.modem.dials, c.dials);
        EXPECT_TRUE(h.wire(before).contains(QStringLiteral("ATH0\r\n")));
        EXPECT_FALSE(h.line->dtr);
    }
}

TEST(ModemControl, CancelWhileDiallingLeavesNoDialAndHangsUp)
{
    ModemHarness h;
    ASSERT_TRUE(h.begin(h.config()));
    h.run(600000, [&h] { return h.modem.dials == 1; });
    h.port->CancelSession(h.port->SessionId());
    EXPECT_EQ(h.port->ModemSteps(), QList<int>{msHangUp});
    const size_t before = h.line->writes.size();
    h.run(120000);
    EXPECT_EQ(h.modem.dials, 1);
    EXPECT_EQ(h.wire(before).value(0), QStringLiteral("ATH0\r\n"));
}

// A modem that connects at once, and a task stopped while it dials: before
// the dial went out, no dial follows; after it, the CONNECT it brings finds
// no task behind it and is put down, the modem left answering calls. Either
// way the register gets no frame of the task.
TEST(ModemControl, CancelledDialSendsNothingOfTheTaskAndLeavesTheModemAnswering)
{
    struct Case {
        const char *name;
        std::function<bool(ModemHarness &)> cancelWhen;
        bool taskEndSteps; // the task thread's own end steps follow the cancel
        int dials;
    };
    const QList<Case> cases = {
        {"in the pause before the dial",
         [](ModemHarness &h) { return h.port->CurrentStep() == msDial && h.modem.dials == 0; }, true, 0},
        {"with the dial out and its CONNECT arriving",
         [](ModemHarness &h) { return h.modem.dials == 1; }, false, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ModemHarness h;
        h.modem.dialAnswers = {QStringLiteral("CONNECT 9600")};
        ASSERT_TRUE(h.begin(h.config()));
        h.run(600000, [&] { return c.cancelWhen(h); });
        ASSERT_TRUE(c.cancelWhen(h));
        const size_t from = h.line->writes.size();
        h.port->CancelSession(h.port->SessionId());
        if (c.taskEndSteps)
            h.port->QueueModemSteps({msOffLine, msHangUp, msAutoAnswer});
        h.run(600000);

        EXPECT_EQ(h.modem.dials, c.dials);
        const QStringList after = h.wire(from);
        EXPECT_FALSE(after.contains(kDial)) << after.join(u'|').toStdString();
        for (const QString &w : after)
            if (w.startsWith(QLatin1String("frame")))
                EXPECT_EQ(w, QStringLiteral("frame 80/1")) << "only the off-line frame";
        ASSERT_GE(after.size(), 2);
        EXPECT_EQ(after.mid(after.size() - 2), (QStringList{QStringLiteral("ATH0\r\n"), QStringLiteral("ATS0=1\r\n")}));
        EXPECT_FALSE(h.modem.online);
        EXPECT_TRUE(h.line->dtr);
        EXPECT_NE(h.port->Result(), 1);
        EXPECT_FALSE(h.port->Linked());
        EXPECT_TRUE(h.port->ModemIdle());
        EXPECT_EQ(h.port->CurrentStep(), msAutoAnswer);
    }
}

TEST(ModemControl, PhoneNumbers)
{
    const struct {
        const char *what;
        QString number;
        bool started;
        QString error;
    } cases[] = {
        {"as typed, with dashes", kNumber, true, {}},
        {"carriage return and a command",
         QStringLiteral("0221\rATZ"),
         false,
         QStringLiteral("The register's phone number holds a line break or another control character; the modem was "
                        "not dialled.")},
        {"line feed", QStringLiteral("0221\nATH0"), false,
         QStringLiteral("The register's phone number holds a line break or another control character; the modem was "
                        "not dialled.")},
        {"none", QString(), false, QStringLiteral("The register is reached through a modem but has no phone number.")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ModemHarness h;
        QString why;
        EXPECT_EQ(h.begin(h.config(c.number), &why), c.started);
        EXPECT_EQ(why, c.error);
        if (c.started) {
            EXPECT_EQ(h.port->PhoneNumber, c.number);
            continue;
        }
        EXPECT_TRUE(h.port->ModemSteps().isEmpty());
        h.run(30000);
        EXPECT_TRUE(h.line->writes.empty());
    }
}

// Waiting for calls: ATS0=1 with DTR raised; a RING and a CONNECT arriving
// together start the status request of the register that called. Answered
// or not, the call is then put down and the modem waits for the next one.
TEST(ModemControl, IncomingCallAsksTheRegistersStatus)
{
    for (const bool answers : {true, false}) {
        SCOPED_TRACE(answers ? "register answers" : "register silent");
        ModemHarness h;
        h.modem.registerSilent = !answers;
        h.port->QueueModemSteps({msAutoAnswer});
        h.run(10000);
        EXPECT_EQ(h.wire(), QStringList{QStringLiteral("ATS0=1\r\n")});
        ASSERT_FALSE(h.line->dtrChanges.empty());
        EXPECT_TRUE(h.line->dtr);
        EXPECT_TRUE(h.port->ModemIdle());

        h.modem.online = true;
        h.port->receiveBlock("\r\nRING\r\n\r\nCONNECT 9600\r\n");
        h.run(60000);
        EXPECT_EQ(h.wire(1).value(0), QStringLiteral("frame 80/12"));
        EXPECT_EQ(h.port->Result(), answers ? 3 : 2);
        EXPECT_FALSE(h.port->Linked());
        EXPECT_FALSE(h.port->StatusAsked());
        const QStringList wire = h.wire(1);
        // Answered at once, or after its five sends.
        EXPECT_EQ(wire.count(QStringLiteral("frame 80/12")), answers ? 1 : 5);
        EXPECT_EQ(wire.mid(wire.size() - 3),
                  (QStringList{QStringLiteral("frame 80/1"), QStringLiteral("ATH0\r\n"), QStringLiteral("ATS0=1\r\n")}));
        EXPECT_EQ(h.port->CurrentStep(), msAutoAnswer);
        EXPECT_TRUE(h.port->ModemIdle());
        EXPECT_TRUE(h.line->dtr);
    }
}

// A task that begins while the modem is being set to wait for calls queues
// its steps behind that; a call that the modem takes meanwhile (its RING
// lost on the line) is put down by them, and the task dials its register
// and hears its end.
TEST(ModemControl, CallTakenWhileATaskWaitsIsNotTheRegisterCallingIn)
{
    ModemHarness h;
    h.modem.dialAnswers = {QStringLiteral("CONNECT 9600")};
    h.modem.autoAnswerReply = "\r\nCONNECT 9600\r\n";
    h.port->QueueModemSteps({msOffLine, msHangUp, msAutoAnswer}); // as after the register's last task
    ASSERT_TRUE(h.begin(h.config()));
    h.run(600000, [&h] { return h.ended(); });
    EXPECT_EQ(h.result(), 3);
    EXPECT_FALSE(h.port->StatusAsked());
    EXPECT_EQ(h.wire().mid(0, 7),
              (QStringList{QStringLiteral("frame 80/1"), QStringLiteral("ATH0\r\n"), QStringLiteral("ATS0=1\r\n"),
                           QStringLiteral("frame 80/1"), QStringLiteral("ATH0\r\n"), kDial, QStringLiteral("frame 80/0")}));
    EXPECT_TRUE(h.wire().contains(QStringLiteral("frame 90/1")));
}

// The link test through a modem: dial, agree the speed, then off-line, hang
// up and wait for calls; no command runs.
TEST(ModemControl, LinkTestDialsAgreesTheSpeedAndHangsUp)
{
    ModemHarness h;
    h.modem.dialAnswers = {QStringLiteral("CONNECT 9600")};
    TSerialTaskConfig c = h.config();
    c.task.arrCmd = ctSetBaud;
    c.task.Mode = 2;
    c.task.arrFileName.clear();
    h.port->TaskMode = 2;
    ASSERT_TRUE(h.begin(c));
    h.run(600000, [&h] { return h.ended(); });
    EXPECT_EQ(h.result(), 3);
    h.run(60000);
    EXPECT_EQ(h.wire(), (QStringList{QStringLiteral("frame 80/1"), QStringLiteral("ATH0\r\n"), kDial,
                                      QStringLiteral("frame 80/0"), QStringLiteral("frame 80/1"),
                                      QStringLiteral("ATH0\r\n"), QStringLiteral("ATS0=1\r\n")}));
    EXPECT_EQ(h.port->CurrentStep(), msAutoAnswer);
    EXPECT_FALSE(h.port->Linked());
}

// A task that starts while a register that called in is being asked its
// status goes on without a ctSetBaud only for the register the channel was
// addressed to.
TEST(ModemControl, CallerStatusSparesTheLinkOnlyForItsRegister)
{
    for (const bool sameRegister : {true, false}) {
        SCOPED_TRACE(sameRegister ? "same register" : "another register");
        ModemHarness h;
        h.port->QueueModemSteps({msAutoAnswer});
        h.run(10000);
        h.modem.online = true;
        h.modem.registerSilent = true;
        h.port->receiveBlock("\r\nRING\r\n\r\nCONNECT 9600\r\n");
        h.run(1000);
        ASSERT_EQ(h.port->Result(), 1);
        ASSERT_TRUE(h.port->StatusAsked());
        h.modem.registerSilent = false;

        TSerialTaskConfig next = h.config();
        next.task.arrQelmId = sameRegister ? int(h.port->EcrId()) : int(h.port->EcrId()) + 1;
        const size_t from = h.line->writes.size();
        ASSERT_TRUE(h.begin(next));
        h.run(120000, [&h] { return h.ended(); });
        EXPECT_EQ(h.result(), 3);
        EXPECT_EQ(h.wire(from).value(0), sameRegister ? QStringLiteral("frame 80/12") : QStringLiteral("frame 80/0"));
    }
}
