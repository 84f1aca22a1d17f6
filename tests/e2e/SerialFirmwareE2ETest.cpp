// End to end over a pseudo-terminal: program (firmware) downloads queued as
// tasks for a serial register, run by the real scheduler, the program task
// thread and the serial bus link against the simulated register, which
// keeps the image it received in its folder.

#include "comm/serial/BusLink.h"
#include "comm/serial/QelmIBusComm.h"
#include "comm/serial/SerialProgramDownload.h"
#include "core/Language.h"
#include "tests/e2e/SerialE2ESupport.h"
#include "tools/regsim/SimFirmware.h"

namespace regsim {
void PrintTo(const FirmwareFrame &f, std::ostream *os)
{
    *os << f.command << "/" << f.parameter << (f.refused ? " refused" : "");
}
} // namespace regsim

namespace {

using regsim::FirmwareFrame;

constexpr int ProgramBlocks = 136;
constexpr int UpdaterBlocks = 40;

// A report as the history shows it when it arrives: the status column for
// the ends, the progress column for the step texts.
struct Report {
    int kind;
    QString text;
    bool operator==(const Report &) const = default;
};

void PrintTo(const Report &r, std::ostream *os)
{
    *os << r.kind << ":" << r.text.toStdString();
}

class SerialFirmwareE2E : public SerialRegisterE2E {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(startProgram());
        RegisterBusLink();
        RegisterSerialProgramDownload();
        QObject::connect(scheduler, &TfrmDUSck::taskReported, scheduler, [this](int id, int kind) {
            if (kind == lkProgress || kind == lkPercent)
                return; // merged by the scheduler: how many arrive is not fixed
            const bool end = kind == lkDone || kind == lkFailed || kind == lkEnd;
            reports.append({kind, HistoryItem(scheduler, id, end ? TaskHistoryModel::ColStatus
                                                                 : TaskHistoryModel::ColProgress)});
        });
    }

    void adjust(CommSettings &cs) override { cs.programBootPause = 0; }

    void TearDown() override
    {
        SerialRegisterE2E::TearDown();
        SetBusLinkFactory(nullptr);
        SetDownloadProgramFile(nullptr);
    }

    // The register at 115200 (bus speed code 4) answering the boot query
    // with `fw`.
    void startRegister(const regsim::FirmwareOptions &fw)
    {
        regsim::Options o;
        o.firmware = fw;
        // The bus link's answers are single bytes: the simulator's noise
        // (0x55 among it) would read as refusals.
        lineNoise = false;
        ASSERT_NO_FATAL_FAILURE(startSim(o, {.baudRate = 115200}));
    }

    // A program download as the download form queues it.
    int queueProgram(const QString &program, const QString &update, bool checkProgram)
    {
        TArrTask t = Task(ctDnPrg64K, program);
        t.arrUpdate8KFile = update;
        t.arrIsPrn = checkProgram;
        return queue({t})[0];
    }

    QByteArray received(const char *name) const { return readAll(downloads + QLatin1Char('/') + QLatin1String(name)); }

    QList<Report> reports;
};

// The frames of one file sent with command 15 from block 32, after the
// signature query when the task checks the program.
QList<FirmwareFrame> ProgramFrames(int blocks, bool check)
{
    return (check ? QList<FirmwareFrame>{{14, 16}} : QList<FirmwareFrame>{}) + ProgramTransferFrames(blocks);
}

QList<FirmwareFrame> First8KFrames(bool check)
{
    QList<FirmwareFrame> f;
    if (check)
        f << FirmwareFrame{14, 16};
    for (int i = 0; i <= 32; ++i)
        f << FirmwareFrame{16, i};
    return f;
}

} // namespace

// What reaches the register: the updater, the first 8K and the program when
// its boot byte differs from the file's, the program alone when they are
// equal; a refused block is sent again; the signature check over the serial
// line lets a matching program through and stops a foreign one before any
// block.
TEST_F(SerialFirmwareE2E, QueuedProgramDownloadReachesTheRegisterByteExact)
{
    enum Parts { ProgramOnly, UpdaterFirst8KProgram, Nothing };
    struct Case {
        const char *name;
        quint8 registerBoot;
        bool check;
        int nakParameter;
        QByteArray registerSignature;
        Parts parts;
    };
    const Case cases[] = {
        {"boot bytes differ", 0xC3, false, -1, "QS01", UpdaterFirst8KProgram},
        {"boot bytes differ, program checked", 0xC3, true, -1, "QS01", UpdaterFirst8KProgram},
        {"boot bytes equal", 0xB1, false, -1, "QS01", ProgramOnly},
        {"boot bytes equal, program checked", 0xB1, true, -1, "QS01", ProgramOnly},
        {"a refused block", 0xB1, false, 40, "QS01", ProgramOnly},
        {"another program's signature", 0xB1, true, -1, "ZZ99", Nothing},
        {"another program's signature, boot bytes differ", 0xC3, true, -1, "ZZ99", Nothing},
    };
    const QByteArray program = FirmwareImage(ProgramBlocks, 0xB1, 1);
    const QByteArray updater = FirmwareImage(UpdaterBlocks, 0xB1, 2);
    const QString programFile = taskFile(QStringLiteral("prg.bin"), program);
    const QString updateFile = taskFile(QStringLiteral("u8k.bin"), updater);
    ASSERT_NO_FATAL_FAILURE(startRegister({}));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sim.firmware().clear();
        for (const char *name : {"firmware-update.bin", "firmware-boot.bin", "firmware-program.bin"})
            QFile::remove(downloads + QLatin1Char('/') + QLatin1String(name));
        regsim::FirmwareOptions fw;
        fw.bootByte = c.registerBoot;
        fw.nakParameter = c.nakParameter;
        fw.signature = c.registerSignature;
        sim.firmware().setOptions(fw);

        const int id = queueProgram(programFile, updateFile, c.check);
        ASSERT_TRUE(waitEnded({id}));
        EXPECT_EQ(statusOf(id), TaskStatusText(c.parts == Nothing ? TaskFailed : TaskDone))
            << reasonOf(id).toStdString();

        // The boot check asks first; then each part.
        QList<FirmwareFrame> frames{{14, 16}};
        switch (c.parts) {
        case UpdaterFirst8KProgram:
            frames << ProgramFrames(UpdaterBlocks, c.check) << First8KFrames(c.check)
                   << ProgramFrames(ProgramBlocks, c.check);
            break;
        case ProgramOnly:
            frames << ProgramFrames(ProgramBlocks, c.check);
            break;
        case Nothing:
            frames << FirmwareFrame{14, 16};
            break;
        }
        if (c.nakParameter >= 0) {
            const qsizetype at = frames.indexOf(FirmwareFrame{15, c.nakParameter});
            frames.insert(at, FirmwareFrame{15, c.nakParameter, true});
        }
        EXPECT_EQ(sim.firmware().frames(), frames);

        switch (c.parts) {
        case UpdaterFirst8KProgram:
            EXPECT_TRUE(received("firmware-update.bin").mid(8192) == updater.mid(8192));
            EXPECT_TRUE(received("firmware-boot.bin") == program.first(8192));
            EXPECT_TRUE(received("firmware-program.bin").mid(8192) == program.mid(8192));
            break;
        case ProgramOnly:
            EXPECT_TRUE(received("firmware-update.bin").isEmpty());
            EXPECT_TRUE(received("firmware-boot.bin").isEmpty());
            EXPECT_TRUE(received("firmware-program.bin").mid(8192) == program.mid(8192));
            break;
        case Nothing:
            EXPECT_TRUE(received("firmware-program.bin").isEmpty());
            EXPECT_TRUE(reasonOf(id).contains(QStringLiteral("ZZ99"))) << reasonOf(id).toStdString();
            break;
        }
    }
}

// The history hears each step in order and ends with the task's result; a
// failure ends with the failing step and the failed mark, and the row does
// not stay running.
TEST_F(SerialFirmwareE2E, ReportsEachStepInOrder)
{
    const QByteArray program = FirmwareImage(ProgramBlocks, 0xB1, 1);
    const QString programFile = taskFile(QStringLiteral("prg.bin"), program);
    const QString updateFile = taskFile(QStringLiteral("u8k.bin"), FirmwareImage(UpdaterBlocks, 0xB1, 2));
    const QString port = LangText(19130, "Port opened");
    const QString connecting = LangText(19131, "Connecting to the register") + QStringLiteral("...");
    const QString downloading = LangText(19129, "Downloading program") + QStringLiteral("...");
    const QString running = TaskStatusText(TaskRunning);
    const QList<Report> part = {{lkEnd, running}, {lkStatus, port}, {lkStatus, connecting},
                                {lkStatus, downloading}, {lkDone, TaskStatusText(TaskDone)}};
    const QList<Report> nextPart = {{lkEnd, running}, {lkStatus, port}};

    regsim::FirmwareOptions fw;
    fw.bootByte = 0xC3;
    ASSERT_NO_FATAL_FAILURE(startRegister(fw));
    const int id = queueProgram(programFile, updateFile, false);
    ASSERT_TRUE(waitEnded({id}));
    ASSERT_EQ(statusOf(id), TaskStatusText(TaskDone)) << reasonOf(id).toStdString();
    QList<Report> expected = {
        {lkStatus, port},
        {lkStatus, connecting},
        {lkStatus, FormatText(LangText(19152, "First 8K differs: file %d, register %d"), {"177", "195"})}};
    expected << part << nextPart << part << nextPart << part;
    EXPECT_EQ(reports, expected);

    // The register stops taking blocks in the middle of the program.
    reports.clear();
    for (int n = 50; n <= 61; ++n)
        sim.addFault(*regsim::Fault::parse(QStringLiteral("refuse:bus:%1").arg(n)));
    const int failing = queueProgram(programFile, QString(), false);
    ASSERT_TRUE(waitEnded({failing}));
    const QString failedStep = LangText(19129, "Downloading program") + LangText(19133, ": failed!");
    EXPECT_EQ(reports, (QList<Report>{{lkEnd, running},
                                      {lkStatus, port},
                                      {lkStatus, connecting},
                                      {lkStatus, downloading},
                                      {lkStatus, failedStep},
                                      {lkFailed, TaskStatusText(TaskFailed)}}));
    EXPECT_EQ(statusOf(failing), TaskStatusText(TaskFailed));
    EXPECT_EQ(reasonOf(failing), failedStep);
}

// The operator's cancel landing at a step of a queued download, while the
// task thread waits for the history to take that step's report (the
// earliest being just after the port opened, before the register is woken,
// which forgets any earlier cancel of the link; or just after a part's
// done, before the next part begins): nothing more reaches the register,
// and the task ends failed, stopped by the user, never done after it.
TEST_F(SerialFirmwareE2E, CancelAtAnyStepOfTheStartSendsNothingMore)
{
    const QString port = LangText(19130, "Port opened");
    const QString connecting = LangText(19131, "Connecting to the register") + QStringLiteral("...");
    const QString downloading = LangText(19129, "Downloading program") + QStringLiteral("...");
    const QString running = TaskStatusText(TaskRunning);
    const QList<FirmwareFrame> bootQuery{{14, 16}};
    struct Case {
        const char *name;
        int kind;
        QString text;
        int nth; // the cancel lands at this report of that kind and text
        QList<FirmwareFrame> frames;
    };
    const QList<Case> cases = {
        {"boot check, port opened", lkStatus, port, 1, {}},
        {"boot check, register woken", lkStatus, connecting, 1, {}},
        {"updater part begins", lkEnd, running, 1, bootQuery},
        {"updater part, port opened", lkStatus, port, 2, bootQuery},
        {"updater part, register woken", lkStatus, connecting, 2, bootQuery},
        {"updater part, its first block next", lkStatus, downloading, 1, bootQuery + QList<FirmwareFrame>{{15, 0}}},
        {"first 8K part begins after the updater was done", lkEnd, running, 2,
         bootQuery + ProgramTransferFrames(UpdaterBlocks)},
        // The updater's done came first: the cancel stops the next part as it begins.
        {"the updater done, the next part not begun", lkDone, TaskStatusText(TaskDone), 1,
         bootQuery + ProgramTransferFrames(UpdaterBlocks)},
    };
    const QString programFile = taskFile(QStringLiteral("prg.bin"), FirmwareImage(ProgramBlocks, 0xB1, 1));
    const QString updateFile = taskFile(QStringLiteral("u8k.bin"), FirmwareImage(UpdaterBlocks, 0xB1, 2));
    regsim::FirmwareOptions fw;
    fw.bootByte = 0xC3; // differs from the file's: the updater goes first
    ASSERT_NO_FATAL_FAILURE(startRegister(fw));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sim.firmware().clear();
        int id = 0, seen = 0;
        bool cancelled = false;
        QStringList statusesAfter; // the status column at each end report after the cancel
        const QMetaObject::Connection watch =
            QObject::connect(scheduler, &TfrmDUSck::taskReported, scheduler, [&](int task, int kind) {
                if (task != id || kind == lkProgress || kind == lkPercent)
                    return;
                const bool end = kind == lkDone || kind == lkFailed || kind == lkEnd;
                if (cancelled) {
                    if (end)
                        statusesAfter << statusOf(id);
                    return;
                }
                const QString text =
                    HistoryItem(scheduler, id, end ? TaskHistoryModel::ColStatus : TaskHistoryModel::ColProgress);
                if (kind == c.kind && text == c.text && ++seen == c.nth) {
                    cancelled = true;
                    EXPECT_TRUE(scheduler->cancelTask(id));
                }
            });
        id = queueProgram(programFile, updateFile, false);
        const bool ended = waitEnded({id});
        QObject::disconnect(watch);
        ASSERT_TRUE(ended);
        ASSERT_TRUE(cancelled);
        EXPECT_EQ(sim.firmware().frames(), c.frames);
        EXPECT_EQ(statusOf(id), TaskStatusText(TaskFailed));
        EXPECT_EQ(reasonOf(id), StoppedByUserText());
        EXPECT_FALSE(statusesAfter.contains(TaskStatusText(TaskDone))) << statusesAfter.join(u',').toStdString();
        EXPECT_FALSE(statusesAfter.contains(running)) << statusesAfter.join(u',').toStdString();
    }
}
