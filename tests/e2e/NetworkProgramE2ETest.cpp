// End to end over loopback: a program (firmware) download queued for a
// network register, carried out by the real scheduler and worker against the
// simulated register's program exchange.

#include "comm/CommSettings.h"
#include "comm/CommSetup.h"
#include "comm/FirmwareFiles.h"
#include "comm/NetworkWorker.h"
#include "comm/TaskQueue.h"
#include "core/Language.h"
#include "tests/e2e/TaskE2ESupport.h"
#include "tests/support/TestFiles.h"
#include "tools/regsim/SimFirmware.h"

#include <QDir>

namespace {

// Queues firmware downloads for one simulated register and compares the program frames it records,
// in order, with the expected list. Each test calls startSim(), which passes the simulator's ports
// to the settings, then writes its input with file() and lets run() carry the task to its end. The
// first 8192 bytes of an image are treated apart from the rest: the normal transfer starts behind
// them, and they go out only with a first-8K file and differing boot bytes. The test parameter is
// the transport of the register row, UDP or TCP.
constexpr int EcrId = 0x0103;

using regsim::FirmwareFrame;

class NetworkProgramE2E : public OneSimE2E, public ::testing::WithParamInterface<const char *> {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(startProgram());
        // Without these pauses the downloads need not wait for a real register to restart.
        CommSettings::instance().programStartPause = 0;
        CommSettings::instance().programBootPause = 0;
        startScheduler(&pinger);
    }

    void startSim(regsim::FirmwareOptions fw = {})
    {
        regsim::Options o;
        // Port 0 lets the system pick a free port; the numbers picked are read back from
        // sim.ports() after the start.
        o.udpPort = 0;
        o.tcpPort = 0;
        fw.programPort = 0;
        o.firmware = fw;
        o.registerId = EcrId;
        o.folder = simDir.filePath(QStringLiteral("register"));
        QString error;
        ASSERT_TRUE(sim.start(o, &error)) << error.toStdString();
        // The program exchange uses these two ports whichever transport is tested; only the port
        // in the register row depends on the parameter.
        CommSettings::instance().programStatusPort = sim.ports().udp;
        CommSettings::instance().programDataPort = sim.ports().program;
        const bool tcp = QByteArray(GetParam()) == "TCP";
        ASSERT_NO_FATAL_FAILURE(AddRegisterRow({.id = EcrId,
                                                .name = QStringLiteral("Sim"),
                                                .transport = QString::fromLatin1(GetParam()),
                                                .order = 1,
                                                .port = tcp ? sim.ports().tcp : sim.ports().udp}));
        OpenRegisterPorts();
    }

    QString file(const QString &name, const QByteArray &content)
    {
        const QString path = SysInfo.TempPath + name;
        writeAll(path, content);
        return path;
    }

    // Returns the task's number once it has ended or 20 seconds have passed, so callers check
    // statusOf() themselves. An empty update means that the task has no first-8K file.
    int run(const QString &program, const QString &update = {})
    {
        TArrTask t;
        t.arrQelmId = EcrId;
        t.arrCmd = ctDnPrg64K;
        t.arrFileName = program;
        t.arrUpdate8KFile = update;
        return QueueAndRun(scheduler, t, 20000);
    }

    AlivePinger pinger;
};

TEST_P(NetworkProgramE2E, ProgramWithoutFirst8KFileArrivesByteExact)
{
    startSim();
    const QByteArray program = FirmwareImage(140, 0x33);
    const int id = run(file(QStringLiteral("prg.bin"), program));
    ASSERT_EQ(statusOf(id), TaskStatusText(TaskDone)) << reasonOf(id).toStdString();
    // Start, signature query, then the image from 8192 as packets 32.. and the end.
    const QList<FirmwareFrame> expected = QList<FirmwareFrame>{{14, 1}, {14, 16}} + ProgramTransferFrames(140);
    EXPECT_EQ(sim.firmware().frames(), expected);
    // The comparison skips the first 8192 bytes, which are 32 packets of 256: without a first-8K
    // file they are not sent, and boot() stays empty.
    EXPECT_EQ(sim.firmware().program().mid(8192), program.mid(8192));
    EXPECT_EQ(readAll(simDir.filePath(QStringLiteral("register/firmware-program.bin"))).mid(8192), program.mid(8192));
    EXPECT_TRUE(sim.firmware().boot().isEmpty());
    // The register check went over the ordinary frames first.
    ASSERT_FALSE(sim.requests().isEmpty());
    // The check goes over UDP even when the register row says TCP.
    EXPECT_EQ(sim.requests().first().transport, QStringLiteral("udp"));
}

TEST_P(NetworkProgramE2E, First8KIsSentOnlyWhenTheBootBytesDiffer)
{
    const QByteArray update = FirmwareImage(40, 0x21, 5);
    const QByteArray program = FirmwareImage(136, 0x44, 6);
    startSim();
    // With a first-8K file the boot bytes are queried before the signature. When they differ, the
    // exchange starts anew, transfers the update image, sends the boot part, and only then queries
    // the signature for the program itself.
    QList<FirmwareFrame> replaced{{14, 1}, {14, 16}, {14, 1}};
    replaced += ProgramTransferFrames(40);
    // Parameters 0 to 32 make 33 frames, one more than the 32 blocks of 256 bytes in 8192.
    for (int i = 0; i <= 32; ++i)
        replaced << FirmwareFrame{16, i};
    replaced << FirmwareFrame{14, 16};
    replaced += ProgramTransferFrames(136);
    // Equal boot bytes leave just the two queries, boot bytes and then signature, ahead of the
    // program.
    const QList<FirmwareFrame> kept = QList<FirmwareFrame>{{14, 1}, {14, 16}, {14, 16}} + ProgramTransferFrames(136);
    struct Case {
        const char *name;
        quint8 registerBoot;
        QList<FirmwareFrame> frames;
    } cases[] = {
        {"different boot bytes", 0x11, replaced},
        {"equal boot bytes", 0x44, kept},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        regsim::FirmwareOptions fw;
        // The program image is filled with 0x44, so a register reporting 0x44 already has its boot
        // bytes and one reporting 0x11 does not.
        fw.bootByte = c.registerBoot;
        sim.firmware().setOptions(fw);
        // Both cases share one simulator; frames and images left from the first would otherwise be
        // counted in the second.
        sim.firmware().clear();
        const int id = run(file(QStringLiteral("prg.bin"), program), file(QStringLiteral("u8k.bin"), update));
        ASSERT_EQ(statusOf(id), TaskStatusText(TaskDone)) << reasonOf(id).toStdString();
        EXPECT_EQ(sim.firmware().frames(), c.frames);
        EXPECT_EQ(sim.firmware().program().mid(8192), program.mid(8192));
        if (c.frames == replaced) {
            EXPECT_EQ(sim.firmware().update().mid(8192), update.mid(8192));
            // The boot part comes from the program file, not from the update file, which only
            // supplies the image transferred before it.
            EXPECT_EQ(sim.firmware().boot(), program.first(8192));
        } else {
            EXPECT_TRUE(sim.firmware().update().isEmpty());
            EXPECT_TRUE(sim.firmware().boot().isEmpty());
        }
    }
}

TEST_P(NetworkProgramE2E, SignatureMismatchSendsNoImagePacket)
{
    startSim();
    const int id = run(file(QStringLiteral("prg.bin"), FirmwareImage(140, 0x33, 1, "ZZ99")));
    EXPECT_EQ(statusOf(id), TaskStatusText(TaskFailed));
    // The reason has to name both signatures, the file's ZZ99 and the register's QS01.
    EXPECT_TRUE(reasonOf(id).contains(QStringLiteral("ZZ99"))) << reasonOf(id).toStdString();
    EXPECT_TRUE(reasonOf(id).contains(QStringLiteral("QS01"))) << reasonOf(id).toStdString();
    const QList<FirmwareFrame> expected{{14, 1}, {14, 16}};
    EXPECT_EQ(sim.firmware().frames(), expected);
}

TEST_P(NetworkProgramE2E, RefusedBlockIsSentAgain)
{
    regsim::FirmwareOptions fw;
    // The simulator refuses packet 40, which carries the bytes from 40 * 256 = 10240.
    fw.nakParameter = 40;
    startSim(fw);
    const QByteArray program = FirmwareImage(140, 0x33);
    const int id = run(file(QStringLiteral("prg.bin"), program));
    ASSERT_EQ(statusOf(id), TaskStatusText(TaskDone)) << reasonOf(id).toStdString();
    const QList<FirmwareFrame> frames = sim.firmware().frames();
    // The third member marks the refused frame. Its repeat must follow directly, before packet 41.
    const qsizetype at = frames.indexOf(FirmwareFrame{15, 40, true});
    ASSERT_GE(at, 0);
    EXPECT_EQ(frames.value(at + 1), (FirmwareFrame{15, 40, false}));
    EXPECT_EQ(sim.firmware().program().mid(8192), program.mid(8192));
}

// An answer too short for the bytes compared is no answer: without the
// first-8K state the download goes on as it is, without the signature it
// sends nothing.
TEST_P(NetworkProgramE2E, ShortQueryAnswersCountAsNone)
{
    const QByteArray update = FirmwareImage(40, 0x21, 5);
    const QByteArray program = FirmwareImage(136, 0x44, 6);
    startSim();
    struct Case {
        int replySize;
        bool done;
        QList<FirmwareFrame> frames;
    } cases[] = {
        {258, true, QList<FirmwareFrame>{{14, 1}, {14, 16}, {14, 16}, {14, 16}, {14, 16}, {14, 16}, {14, 16}} + ProgramTransferFrames(136)},
        {248, false, QList<FirmwareFrame>{{14, 1}} + QList<FirmwareFrame>(10, FirmwareFrame{14, 16})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.replySize);
        regsim::FirmwareOptions fw;
        fw.bootByte = 0x11;
        fw.queryReplySize = c.replySize;
        sim.firmware().setOptions(fw);
        sim.firmware().clear();
        const int id = run(file(QStringLiteral("prg.bin"), program), file(QStringLiteral("u8k.bin"), update));
        EXPECT_EQ(statusOf(id), TaskStatusText(c.done ? TaskDone : TaskFailed)) << reasonOf(id).toStdString();
        EXPECT_EQ(sim.firmware().frames(), c.frames);
        EXPECT_TRUE(sim.firmware().boot().isEmpty());
    }
}

// Bad input is refused before the register hears anything, naming the file.
TEST_P(NetworkProgramE2E, BadFilesAreRefusedBeforeAnythingIsSent)
{
    startSim();
    QByteArray flipped = FirmwareImage(140, 0x33);
    // One flipped bit keeps the length right, so only a check of the content can find it.
    flipped[20000] = char(flipped[20000] ^ 1);
    const QByteArray good = FirmwareImage(140, 0x33);
    struct Case {
        const char *name;
        QByteArray program;
        QByteArray update; // empty: none
    } cases[] = {
        {"flipped byte", flipped, {}},
        {"truncated", good.first(100 * 256), {}},
        {"not a firmware file", QByteArray("hello\r\n"), {}},
        {"a whole container instead of its program part", regsim::BuildUpdateContainer(FirmwareImage(40, 1), good), {}},
        {"damaged first-8K file", good, FirmwareImage(40, 1).chopped(1)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Only the requests are cleared: no case may produce a program frame, so that list has to
        // stay empty throughout.
        sim.clearRequests();
        const QString program = file(QStringLiteral("bad-prg.bin"), c.program);
        const QString update = c.update.isEmpty() ? QString() : file(QStringLiteral("bad-u8k.bin"), c.update);
        const int id = run(program, update);
        EXPECT_EQ(statusOf(id), TaskStatusText(TaskFailed));
        // When there is an update file it is the damaged one and the program is good, so the
        // reason must name the update.
        const QString named = QFileInfo(update.isEmpty() ? program : update).fileName();
        EXPECT_TRUE(reasonOf(id).contains(named)) << reasonOf(id).toStdString();
        // Not even the register check may have gone out.
        EXPECT_TRUE(sim.requests().isEmpty());
        EXPECT_TRUE(sim.firmware().frames().isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(Registers, NetworkProgramE2E, ::testing::Values("UDP", "TCP"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                             // The parameter becomes the end of the test's name, which may hold
                             // only letters, digits and underscores.
                             return std::string(info.param);
                         });

} // namespace
