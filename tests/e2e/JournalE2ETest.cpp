// The journal read end to end: the hidden "EJ Report" item opens the form in
// the real main window, its read dialog reads a date range from the
// simulated register over a pseudo-terminal through the channel pool, while
// a serial task queued for that register waits, and Show gives the text.
#include "comm/TaskQueue.h"
#include "comm/serial/QelmMPComm.h"
#include "comm/serial/SerialPostInfo.h"
#include "comm/serial/SerialWorker.h"
#include "core/ReceivedFiles.h"
#include "reports/SerialJournal.h"
#include "reports/ui/EJRptForm.h"
#include "tests/e2e/FormE2ESupport.h"
#include "tests/support/ModalDriver.h"
#include "tests/support/ProgramStartChild.h"

#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>

#include <functional>

namespace {

constexpr int EcrId = 0x0407;

class JournalE2E : public MainWindowE2E {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(startProgram(0));
        TSerialPostInfo::setEnumerator([] { return QStringList(); });
        ClearWorkerFactories();
        RegisterSerialWorkers();
        ASSERT_NO_FATAL_FAILURE(openWindow());
        CommSettings &cs = CommSettings::instance();
        cs.DnMsgTimeout = 400;
        cs.serialLinkTimeout = 150;
        cs.serialOffLinePause = 20;

        const QString fixtures = simDir.path() + QStringLiteral("/fixtures");
        QDir().mkpath(fixtures);
        writeAll(fixtures + QStringLiteral("/journal.txt"),
                 readAll(QStringLiteral(QELM_SOURCE_DIR "/tests/fixtures/journal/journal.txt")));
        group = QByteArray(300, '\x5A');
        writeAll(fixtures + QStringLiteral("/80-09.bin"), group);
        regsim::Options o;
        o.udpPort = -1;
        o.tcpPort = -1;
        o.serial = true;
        o.registerId = EcrId;
        o.fixtures = fixtures;
        QString error;
        ASSERT_TRUE(sim.start(o, &error)) << error.toStdString();
        AddRegisterRow({.id = EcrId,
                        .name = QStringLiteral("Sim"),
                        .transport = QStringLiteral("COM"),
                        .order = 1,
                        .commName = sim.ports().serial,
                        .baudRate = 9600});
        OpenRegisterPorts();
        window->RegisterListChanged();
        ASSERT_TRUE(CurrentSerialPool());
    }

    void TearDown() override
    {
        SetJournalDeviceFactory(nullptr);
        closeWindow();
        CloseRegisterPorts();
        sim.stop();
        TSerialPostInfo::setEnumerator(nullptr);
        freeProgram();
    }

    TfrmEJRpt *openForm()
    {
        auto *form = qobject_cast<TfrmEJRpt *>(openOlderForm(OlderFormKind::EJ));
        if (form && form->cleQelm->count() == 1)
            form->cleQelm->item(0)->setCheckState(Qt::Checked);
        return form;
    }

    struct Outcome {
        bool driven = false;   // the modal dialog was found and a read started
        bool finished = false; // readFinished came
        bool done = false;
    };
    // Upload opens the modal read dialog; it is driven from inside its own
    // loop: a read by date of the range, whileReading() called until it ends.
    Outcome readByDate(TfrmEJRpt *form, const char *first, const char *last,
                       const std::function<void()> &whileReading = {})
    {
        Outcome out;
        DriveModal<TFrm_FIlt>([form] { form->btnUpload->click(); }, [&](TFrm_FIlt *dialog) {
            dialog->Edit15->setText(QLatin1String(first));
            dialog->Edit16->setText(QLatin1String(last));
            QSignalSpy ended(dialog, &TFrm_FIlt::readFinished);
            dialog->btnReadByDate->click();
            out.driven = dialog->isReading();
            RunSchedulerUntil(
                window->scheduler(),
                [&] {
                    if (ended.count() > 0)
                        return true;
                    if (whileReading)
                        whileReading();
                    return false;
                },
                30000);
            out.finished = ended.count() > 0;
            out.done = out.finished && ended.first().at(0).toBool();
            dialog->close();
        });
        return out;
    }

    int count(quint8 cls) const
    {
        int n = 0;
        for (const regsim::Request &r : sim.requests())
            n += r.cls == cls;
        return n;
    }

    QByteArray group;
};

TEST_F(JournalE2E, ReadByDateWhileATaskOfThePortWaitsThenShowAsText)
{
    // A task of the register, queued before the read: it waits for the line.
    const QString groupFile = SysInfo.TempPath + QStringLiteral("grp.bin");
    int taskId = 0;
    {
        QMutexLocker lock(&TaskLock);
        TArrTask t;
        t.arrCmd = ctUpGroup;
        t.arrQelmId = EcrId;
        t.arrFileName = groupFile;
        QString error;
        ASSERT_TRUE(AddTask(t, &error)) << str(error);
        taskId = t.TaskID;
    }

    TfrmEJRpt *form = openForm();
    ASSERT_NE(form, nullptr);
    bool taskWaited = true, busy = true;
    const Outcome read = readByDate(form, "150324", "200324", [&] {
        busy = busy && IsEcrBusy(EcrId);
        // The scheduler runs while the read does; the task must not start.
        if (HistoryItem(window->scheduler(), taskId, TaskHistoryModel::ColStatus) == TaskStatusText(TaskRunning))
            taskWaited = false;
    });
    ASSERT_TRUE(read.driven);
    ASSERT_TRUE(read.finished);
    EXPECT_TRUE(read.done) << str(dialogs.shown.value(0).text);
    EXPECT_TRUE(busy);
    EXPECT_TRUE(taskWaited);
    EXPECT_EQ(count(0x80), 0); // nothing of the task went out during the read
    EXPECT_GT(count(0x87), 0);
    EXPECT_FALSE(IsEcrBusy(EcrId));

    ASSERT_EQ(DM->dxEJ.recordCount(), 1);
    const QString file = DM->dxEJ.fieldByName(QStringLiteral("RECV_FILE")).asString();
    EXPECT_TRUE(QFileInfo(file).fileName().startsWith(QStringLiteral("EJ_Sale_%1_").arg(EcrId)));
    form->btnShow->click();
    const QString text = form->Memo1->toPlainText();
    EXPECT_TRUE(text.startsWith(QStringLiteral("PARAGON FISKALNY nr 2\n"))) << str(text);
    EXPECT_TRUE(text.contains(QStringLiteral("\u017B\u00F3\u0142ty ser")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("SUMA PLN                    26,22"))) << str(text);
    EXPECT_FALSE(text.contains(QStringLiteral("RAPORT DOBOWY")));

    // The line is the engine's again: the waiting task runs over it.
    ASSERT_TRUE(RunSchedulerUntil(
        window->scheduler(),
        [&] {
            const QString s = HistoryItem(window->scheduler(), taskId, TaskHistoryModel::ColStatus);
            return !s.isEmpty() && s != TaskStatusText(TaskRunning) && TaskWorkers::count() == 0;
        },
        30000));
    EXPECT_EQ(HistoryItem(window->scheduler(), taskId, TaskHistoryModel::ColStatus), TaskStatusText(TaskDone))
        << str(HistoryItem(window->scheduler(), taskId, TaskHistoryModel::ColProgress));
    EXPECT_EQ(readAll(groupFile), group);
}

// A journal read through the form ends whole under its name and listed; the
// next start, a process of its own, keeps both, while it still removes what
// an earlier end cut short.
TEST_F(JournalE2E, AJournalReadOutlivesTheNextStart)
{
    // The files being received are journaled, as from the program's start.
    ReceivedFiles::start(SysInfo.DataPath + QStringLiteral("UnfinishedFiles.txt"),
                         {SysInfo.DuFilePath, SysInfo.TempPath, SysInfo.SdBackupPath});
    ReceivedFiles::endStart();
    TfrmEJRpt *form = openForm();
    ASSERT_NE(form, nullptr);
    const Outcome read = readByDate(form, "150324", "200324");
    ASSERT_TRUE(read.done) << str(dialogs.shown.value(0).text);
    ASSERT_EQ(DM->dxEJ.recordCount(), 1);
    const QString file = DM->dxEJ.fieldByName(QStringLiteral("RECV_FILE")).asString();
    const QByteArray bytes = readAll(file);
    ASSERT_FALSE(bytes.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(ReceivedFiles::partOf(file)));
    const QString cut = SysInfo.DuFilePath + QStringLiteral("upX_1_cut.hex");
    writeAll(ReceivedFiles::partOf(cut), "cut short");
    closeWindow();
    ReceivedFiles::stop(); // the program's end

    const ChildStart start = StartProgramInChild(folder.path());
    ASSERT_TRUE(start.finished);
    EXPECT_EQ(start.exitCode, 0) << str(start.output);
    EXPECT_EQ(readAll(file), bytes);
    EXPECT_FALSE(QFileInfo::exists(ReceivedFiles::partOf(cut)));
    TdxMemData list(QStringLiteral("dxRecvList"));
    DefineRecvList(list);
    ASSERT_TRUE(list.readTextFile(SysInfo.DataPath + QStringLiteral("ej.txt")));
    ASSERT_EQ(list.storedRecordCount(), 1);
    EXPECT_EQ(str(list.storedValue(QStringLiteral("RECV_FILE"), 0).toString()), str(file));
}

// The journal device as the program makes it, with short waits for a
// register that stays silent.
class QuickSerialJournal : public SerialJournalDevice {
public:
    void Config(int, int attempts, int baudRate, const QString &portName) override
    {
        SerialJournalDevice::Config(1000, attempts, baudRate, portName);
    }
};

TEST_F(JournalE2E, SilentRegisterOrDamagedRepliesAreReportedAndKeepNoRow)
{
    SetJournalDeviceFactory([] { return std::make_unique<QuickSerialJournal>(); });
    TfrmEJRpt *form = openForm();
    ASSERT_NE(form, nullptr);
    struct Case {
        const char *fault;
        const char *message;
    } cases[] = {
        {"drop:id:*", "could not be opened"},
        {"corrupt:87-01:*", "Fail"},
        {"busy:87-01:1", "Fail"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fault);
        sim.clearFaults();
        sim.addFault(*regsim::Fault::parse(QLatin1String(c.fault)));
        dialogs.shown.clear();
        const Outcome read = readByDate(form, "150324", "200324");
        ASSERT_TRUE(read.finished);
        EXPECT_FALSE(read.done);
        ASSERT_EQ(dialogs.shown.size(), 1);
        EXPECT_TRUE(dialogs.shown[0].text.contains(QLatin1String(c.message))) << str(dialogs.shown[0].text);
        EXPECT_EQ(DM->dxEJ.recordCount(), 0);
        EXPECT_FALSE(IsEcrBusy(EcrId));
        EXPECT_LT(CurrentSerialPool()->FindPort(sim.ports().serial, true), 0);
    }
    SetJournalDeviceFactory(nullptr);
    // The same line reads once the register answers again.
    sim.clearFaults();
    EXPECT_TRUE(readByDate(form, "150324", "200324").done);
    EXPECT_EQ(DM->dxEJ.recordCount(), 1);
}

} // namespace
