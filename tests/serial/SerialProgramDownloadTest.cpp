// A program file sent over the serial bus link to the simulated register on
// a pseudo-terminal: what the register keeps equals what the file holds.

#include "comm/Scheduler.h"
#include "comm/TaskTypes.h"
#include "comm/serial/QelmIBusComm.h"
#include "comm/serial/SerialProgramDownload.h"
#include "core/Language.h"
#include "tests/support/TestFiles.h"
#include "tools/regsim/RegSim.h"
#include "tools/regsim/SimFirmware.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using regsim::FirmwareFrame;

struct Said {
    int kind;
    QString text;
};

// Runs the simulated register and sends it program files. A test calls start() first, since send()
// takes the serial port from the running simulator, and then compares busFrames() with the frames
// it expects. A frame is written as command, parameter and, if the register refused it, true.
class SerialProgramDownload : public ::testing::Test {
protected:
    void start(regsim::FirmwareOptions fw = {})
    {
        regsim::Options o;
        o.udpPort = -1;
        o.tcpPort = -1;
        o.serial = true;
        o.folder = dir.filePath(QStringLiteral("register"));
        o.firmware = fw;
        QString error;
        ASSERT_TRUE(sim.start(o, &error)) << error.toStdString();
    }
    void TearDown() override { sim.stop(); }

    // Clears said first, so the reports a test reads are those of the latest call. Each call uses
    // a link of its own.
    bool send(const QString &file, bool first8K, int startBlock, bool check = true, const QString &signatureFile = {})
    {
        said.clear();
        TQelmIBusComm link;
        link.RetryInterval = 2000;
        ProgramDownload job;
        job.port = sim.ports().serial;
        job.speedCode = 4;
        job.checkProgram = check;
        job.first8K = first8K;
        job.startBlock = startBlock;
        job.fileName = file;
        job.signatureFile = signatureFile;
        return SendProgramFile(link, job, [this](quint8 kind, const QString &text, int) { said.append({kind, text}); });
    }

    QString file(const char *name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(QString::fromLatin1(name));
        writeAll(path, bytes);
        return path;
    }

    // Blocks are 256 bytes: Image(136) makes 34816 bytes, and block 32 starts at byte 8192.
    static QByteArray Image(int blocks, const QByteArray &signature = "QS01", bool zeroSum = false)
    {
        regsim::FirmwareImageSpec s;
        s.blocks = blocks;
        s.signature = signature;
        s.zeroSum = zeroSum;
        return regsim::BuildFirmwareImage(s);
    }

    QList<FirmwareFrame> busFrames() { return sim.firmware().frames(); }

    // Declared before sim, so it is destroyed after it: the simulator's folder lies inside this
    // one.
    QTemporaryDir dir;
    regsim::RegSim sim;
    QList<Said> said;
};

TEST_F(SerialProgramDownload, ProgramFromBlock32ArrivesByteExactWithItsReports)
{
    start();
    const QByteArray program = Image(136);
    ASSERT_TRUE(send(file("prg.bin", program), false, 32));
    EXPECT_EQ(sim.firmware().program().mid(8192), program.mid(8192));
    // With the check on, 14/16 goes out first. 15/0 and 15/1 stand before and after the blocks 32
    // to 135.
    QList<FirmwareFrame> expected{{14, 16}, {15, 0}};
    for (int i = 32; i < 136; ++i)
        expected << FirmwareFrame{15, i};
    expected << FirmwareFrame{15, 1};
    EXPECT_EQ(busFrames(), expected);
    // The report sequence: running, port, connecting, downloading, one
    // progress per block, done.
    ASSERT_GE(said.size(), 5 + 104);
    // lkEnd does not mean here that the task is over: the first report carries it with the running
    // text.
    EXPECT_EQ(said[0].kind, lkEnd);
    EXPECT_EQ(said[0].text, TaskStatusText(TaskRunning));
    EXPECT_EQ(said[1].text, LangText(19130, "Port opened"));
    EXPECT_TRUE(said[2].text.startsWith(LangText(19131, "Connecting to the register")));
    EXPECT_TRUE(said[3].text.startsWith(LangText(19129, "Downloading program")));
    for (int i = 0; i < 104; ++i)
        EXPECT_EQ(said[4 + i].kind, lkProgress) << i;
    EXPECT_EQ(said.last().kind, lkDone);
    // Four opening reports, 136 - 32 = 104 progress reports and the done report make 109, with no
    // others between.
    EXPECT_EQ(said.size(), 5 + 104);
}

TEST_F(SerialProgramDownload, First8KGoesWithCommand16AndItsEndMarker)
{
    start();
    const QByteArray program = Image(136);
    ASSERT_TRUE(send(file("prg.bin", program), true, 0, false));
    EXPECT_EQ(sim.firmware().boot(), program.first(8192));
    QList<FirmwareFrame> expected;
    // Blocks 0 to 31 cover the 8192 bytes and 32 is the end marker, hence the <=. With the check
    // off there is no 14/16 frame.
    for (int i = 0; i <= 32; ++i)
        expected << FirmwareFrame{16, i};
    EXPECT_EQ(busFrames(), expected);
}

TEST_F(SerialProgramDownload, RefusedBlockIsSentAgainAndAnEmptySumIsFilledIn)
{
    regsim::FirmwareOptions fw;
    fw.nakParameter = 40;
    start(fw);
    const QByteArray program = Image(136, "QS01", true);
    ASSERT_TRUE(send(file("prg.bin", program), false, 32));
    const QList<FirmwareFrame> frames = busFrames();
    const qsizetype at = frames.indexOf(FirmwareFrame{15, 40, true});
    ASSERT_GE(at, 0);
    // The refused block goes again at once, before block 41. value() gives a default frame if
    // nothing followed, so the comparison fails without an index out of range.
    EXPECT_EQ(frames.value(at + 1), (FirmwareFrame{15, 40, false}));
    // The sum covers the whole file, also the 8192 bytes that are not sent. The quint8 cast keeps
    // bytes above 127 from counting as negative where char is signed.
    quint32 sum = 0;
    for (const char c : program)
        sum += quint8(c);
    QByteArray expected = program.mid(8192);
    // Low byte first, upper bits dropped: a sum of 0x31234 is stored as 34 12.
    expected[expected.size() - 2] = char(sum & 0xFF);
    expected[expected.size() - 1] = char((sum >> 8) & 0xFF);
    EXPECT_EQ(sim.firmware().program().mid(8192), expected);
    QByteArray copy = program;
    QBuffer b(&copy);
    ASSERT_TRUE(b.open(QIODevice::ReadOnly));
    EXPECT_EQ(FileByteSum(b), sum);
}

// The updater is too short to carry a signature: its check compares the
// program it comes with, so a matching program lets it through and a foreign
// one stops it before its first block.
TEST_F(SerialProgramDownload, UpdaterIsCheckedAgainstTheProgramsSignature)
{
    start();
    const QString updater = file("u8k.bin", Image(40));
    ASSERT_TRUE(send(updater, false, 32, true, file("prg.bin", Image(136))));
    QList<FirmwareFrame> expected{{14, 16}, {15, 0}};
    for (int i = 32; i < 40; ++i)
        expected << FirmwareFrame{15, i};
    expected << FirmwareFrame{15, 1};
    EXPECT_EQ(busFrames(), expected);

    // The simulator keeps its frames until cleared; without this the second run would be compared
    // with the frames of both.
    sim.firmware().clear();
    EXPECT_FALSE(send(updater, false, 32, true, file("other.bin", Image(136, "ZZ99"))));
    EXPECT_EQ(busFrames(), (QList<FirmwareFrame>{{14, 16}}));
    EXPECT_EQ(said.last().kind, lkFailed);
}

// Nothing goes out for a file that is refused or a register whose program
// does not match; each ends with the step's failure and a failed report.
TEST_F(SerialProgramDownload, RefusalsSendNoBlock)
{
    start();
    QByteArray flipped = Image(136);
    // Flips the lowest bit of a byte in block 78 (20000 / 256), which moves the byte sum by one.
    flipped[20000] = char(flipped[20000] ^ 1);
    // An empty frames list means the file itself is refused; the signature mismatch shows after
    // asking the register, so 14/16 is there. Chopping 10 bytes leaves 34806, no multiple of 256,
    // and a file of 32 blocks ends with block 31, just before the start block.
    struct Case {
        const char *name;
        QByteArray bytes;
        int startBlock;
        QList<FirmwareFrame> frames;
        QString reason;
    } cases[] = {
        {"size not a multiple of 256", Image(136).chopped(10), 32, {}, QStringLiteral("prg.bin")},
        {"no block after the start", Image(40).first(32 * 256), 32, {}, QStringLiteral("prg.bin")},
        {"corrupt image", flipped, 32, {}, QStringLiteral("prg.bin")},
        {"signature mismatch", Image(136, "ZZ99"), 32, {{14, 16}}, QStringLiteral("ZZ99")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sim.firmware().clear();
        EXPECT_FALSE(send(file("prg.bin", c.bytes), false, c.startBlock));
        EXPECT_EQ(busFrames(), c.frames);
        ASSERT_GE(said.size(), 2);
        EXPECT_EQ(said.last().kind, lkFailed);
        bool named = false;
        for (const Said &s : said)
            named = named || s.text.contains(c.reason);
        EXPECT_TRUE(named) << c.reason.toStdString();
        // The mismatch case is not held to this text, as it fails after the register was asked.
        if (c.frames.isEmpty())
            EXPECT_EQ(said[said.size() - 2].text, LangText(19129, "Downloading program") + LangText(19133, ": failed!"));
    }
}

} // namespace
