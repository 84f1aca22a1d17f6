/*
 * Tests the simulated modem on two levels. First SimModem is fed bytes directly, and each call
 * shows what goes back to the program and what passes on to the register; whether it is online
 * decides how the same bytes are treated. Then the whole simulator runs behind a pseudo-terminal,
 * where only the bytes on the line can be observed, so silence is checked by waiting.
 */
#include "tools/regsim/RegSim.h"
#include "tools/regsim/SimModem.h"
#include "tools/regsim/SimProtocol.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

using namespace regsim;

namespace {

// What the modem says and passes on for one piece of input.
struct Said {
    QByteArray toProgram;
    QByteArray toRegister;
};

// feed() returns the register's share and writes the program's share through the pointer; both are
// kept so a test can check that bytes went one way only.
Said Feed(SimModem &m, const QByteArray &bytes)
{
    Said s;
    s.toRegister = m.feed(bytes, &s.toProgram);
    return s;
}

// A 13-byte frame. Bytes 1 and 2, 02 01, match register id 0x0102 with the low byte first, as set
// in the pseudo-terminal test.
const QByteArray kFrame = QByteArray::fromHex("AA02011171800C0000000000BB");

} // namespace

TEST(SimModem, CommandModeAnswersAndDialsInTurn)
{
    // Entries are trimmed and accepted in either case. Each dial uses up the next one, and
    // "silent" produces no output at all.
    SimModem m(*SimModem::parseAnswers(QStringLiteral("busy, no carrier,silent,NO ANSWER,connect 19200"), nullptr));
    const struct {
        QByteArray in;
        QByteArray out;
        bool online;
    } steps[] = {
        {"ATV1E1M1&S&C1\\N0\r\n", "\r\nOK\r\n", false},
        {kFrame, "", false}, // frame bytes in command mode are not heard
        {"ATH0\r", "\r\nOK\r\n", false},
        {"ATDT022-123-45-67\r\n", "\r\nBUSY\r\n", false},
        {"ATDT022-123-45-67\r\n", "\r\nNO CARRIER\r\n", false},
        {"ATDT022-123-45-67\r\n", "", false},
        {"ATDT022-123-45-67\r\n", "\r\nNO ANSWER\r\n", false},
        {"ATD", "", false}, // a line comes in pieces
        {"T022-123-45-67\r\n", "\r\nCONNECT 19200\r\n", true},
    };
    // The steps share one modem, so their order matters. ATH0 right after the frame also shows
    // that the ignored bytes do not spoil the next command line.
    for (const auto &s : steps) {
        SCOPED_TRACE(s.in.toStdString());
        const Said said = Feed(m, s.in);
        EXPECT_EQ(said.toProgram, s.out);
        EXPECT_TRUE(said.toRegister.isEmpty());
        EXPECT_EQ(m.online(), s.online);
    }
    // The dial that came in two pieces counts once.
    EXPECT_EQ(m.dials(), 5);
    // The last answer repeats.
    Feed(m, "ATH0\r\n");
    // The hang-up before this is needed because the modem was still online, where a dial line
    // would be passed on as data.
    EXPECT_EQ(Feed(m, "ATDT1\r").toProgram, QByteArray("\r\nCONNECT 19200\r\n"));
}

TEST(SimModem, DataModePassesFramesUntilTheHangUpLine)
{
    SimModem m({QStringLiteral("CONNECT 9600")});
    // The dial and the first frame in one read: the frame already reaches the register.
    Said s = Feed(m, "ATDT5\r" + kFrame);
    EXPECT_EQ(s.toProgram, QByteArray("\r\nCONNECT 9600\r\n"));
    EXPECT_EQ(s.toRegister, kFrame);
    // CR bytes and "AT" inside data are data.
    const QByteArray data = QByteArray("\x0D\x0A" "AT&F\x0D", 7) + kFrame;
    // The literal is split because \x0A directly followed by "A" would be read as one longer hex
    // escape.
    EXPECT_EQ(Feed(m, data).toRegister, data);
    EXPECT_TRUE(m.online());
    // The hang-up line cut across two reads ends the call; what follows is heard as commands.
    s = Feed(m, kFrame + "AT");
    // "AT" alone is not yet a hang-up, so it is passed on at once and the register sees those two
    // bytes. Only the rest of the line is held back from it.
    EXPECT_EQ(s.toRegister, kFrame + "AT");
    s = Feed(m, "H0\r\nATS0=1\r\n");
    EXPECT_FALSE(m.online());
    EXPECT_EQ(s.toProgram, QByteArray("\r\nOK\r\n\r\nOK\r\n"));
    EXPECT_TRUE(s.toRegister.isEmpty());
    EXPECT_TRUE(m.autoAnswer());
    EXPECT_TRUE(Feed(m, kFrame).toRegister.isEmpty());
    // The AT&F that travelled inside the data is not among the commands.
    EXPECT_EQ(m.commands(), (QStringList{QStringLiteral("ATDT5"), QStringLiteral("ATH0"), QStringLiteral("ATS0=1")}));

    // A call coming in.
    EXPECT_EQ(m.ring(), QByteArray("\r\nRING\r\n\r\nCONNECT 9600\r\n"));
    EXPECT_TRUE(m.online());
    EXPECT_EQ(Feed(m, kFrame).toRegister, kFrame);
}

TEST(SimModem, AnswerList)
{
    QString error;
    // "silent" is kept as an empty string, so it still takes its place in the dialling order.
    EXPECT_EQ(SimModem::parseAnswers(QStringLiteral("CONNECT,silent"), &error),
              (QStringList{QStringLiteral("CONNECT"), QString()}));
    EXPECT_FALSE(SimModem::parseAnswers(QStringLiteral("CONNECT,HELLO"), &error));
    EXPECT_EQ(error, QStringLiteral("bad modem answer \"HELLO\""));
    EXPECT_FALSE(SimModem::parseAnswers(QStringLiteral("CONNECT fast"), &error));

    const std::optional<Options> o = parseArguments({"regsim", "--modem", "busy,connect", "--modem-ring", "500"}, &error);
    ASSERT_TRUE(o);
    // Asking for a modem turns the serial line on as well, without a separate option.
    EXPECT_TRUE(o->serial);
    EXPECT_TRUE(o->modem);
    EXPECT_EQ(o->modemAnswers, (QStringList{QStringLiteral("BUSY"), QStringLiteral("CONNECT")}));
    EXPECT_EQ(o->modemRingMs, 500);
    EXPECT_FALSE(parseArguments({"regsim", "--modem", "ring"}, &error));
}

namespace {

// The program's end of the pseudo-terminal, read raw.
class PtyEnd {
public:
    explicit PtyEnd(const QString &path)
    {
        // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test
        // process.
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY);
        termios tio{};
        if (m_fd >= 0 && tcgetattr(m_fd, &tio) == 0) {
            // Without raw mode the terminal layer would echo the modem's answers back to it, turn
            // CR into LF and hold input until a line is complete.
            cfmakeraw(&tio);
            cfsetspeed(&tio, B9600);
            tcsetattr(m_fd, TCSANOW, &tio);
        }
    }
    ~PtyEnd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool ok() const { return m_fd >= 0; }
    void send(const QByteArray &b) { [[maybe_unused]] auto n = ::write(m_fd, b.constData(), size_t(b.size())); }
    // Reads until `want` bytes arrived or the wait is over.
    QByteArray read(int want, int waitMs)
    {
        QByteArray out;
        QElapsedTimer t;
        t.start();
        while (out.size() < want) {
            // The time left is worked out again on each pass, so waitMs limits the whole call and
            // not each poll. The result can be short after a timeout, or longer than `want`,
            // because a single read takes whatever has arrived.
            const qint64 left = waitMs - t.elapsed();
            pollfd p{m_fd, POLLIN, 0};
            if (left <= 0 || ::poll(&p, 1, int(left)) <= 0)
                break;
            char buffer[4096];
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n > 0)
                out.append(buffer, int(n));
        }
        return out;
    }

private:
    int m_fd = -1;
};

} // namespace

// The simulator behind its modem on the pseudo-terminal: AT lines answered,
// frames ignored until CONNECT, then passed to the register and answered.
TEST(SimModem, RegisterBehindTheModemOnThePseudoTerminal)
{
    QTemporaryDir dir;
    Options options;
    options.udpPort = -1;
    options.tcpPort = -1;
    options.serial = true;
    options.modem = true;
    options.modemAnswers = {QStringLiteral("BUSY"), QStringLiteral("CONNECT 9600")};
    options.registerId = 0x0102;
    options.folder = dir.filePath(QStringLiteral("out"));
    RegSim sim;
    QString error;
    ASSERT_TRUE(sim.start(options, &error)) << error.toStdString();
    // The path is known only after start() has created the terminal.
    PtyEnd pty(sim.ports().serial);
    ASSERT_TRUE(pty.ok());

    const QByteArray ok("\r\nOK\r\n");
    pty.send("ATH0\r\n");
    EXPECT_EQ(pty.read(ok.size(), 3000), ok);
    pty.send(kFrame);
    // Nothing within 300 ms counts as no answer; the frame was sent before any CONNECT.
    EXPECT_TRUE(pty.read(1, 300).isEmpty());
    pty.send("ATDT022-123-45-67\r\n");
    EXPECT_EQ(pty.read(8, 3000), QByteArray("\r\nBUSY\r\n"));
    pty.send("ATDT022-123-45-67\r\n");
    const QByteArray connect("\r\nCONNECT 9600\r\n");
    // CONNECT has to be read before the next frame goes out, otherwise its bytes would be mixed
    // into the reply.
    EXPECT_EQ(pty.read(connect.size(), 3000), connect);

    pty.send(kFrame);
    const QByteArray reply = pty.read(13, 3000);
    ASSERT_GE(reply.size(), 13);
    EXPECT_EQ(uint8_t(reply[0]), 0xAA);
    EXPECT_EQ(uint8_t(reply[5]), 0x80);
    EXPECT_EQ(uint8_t(reply[6]), 12);
    // The data length is stored low byte first. The next read asks for length + 15 bytes in total,
    // so 100 data bytes mean 102 more after the first 13. Anything left unread would appear in
    // front of the OK below.
    const int length = uint8_t(reply[10]) | (uint8_t(reply[11]) << 8);
    pty.read(length + 15 - int(reply.size()), 3000);

    pty.send("ATH0\r\n");
    EXPECT_EQ(pty.read(ok.size(), 3000), ok);
    pty.send(kFrame);
    EXPECT_TRUE(pty.read(1, 300).isEmpty());

    // The call comes in while the modem is hung up, and the frame after it is answered without any
    // dialling.
    sim.ringModem();
    const QByteArray call("\r\nRING\r\n\r\nCONNECT 9600\r\n");
    EXPECT_EQ(pty.read(call.size(), 3000), call);
    pty.send(kFrame);
    EXPECT_GE(pty.read(13, 3000).size(), 13);
    sim.stop();
}
