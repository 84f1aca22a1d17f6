// The journal read end to end: the hidden "EJ Report" item opens the form in
// the real main window, its read dialog reads a date range from the
// simulated register over a pseudo-terminal through the channel pool, while
// a serial task queued for that register waits, and Show gives the text.
#include "app/FormMenu.h"
#include "app/MainWindow.h"
#include "comm/CommSetup.h"
#include "comm/NetworkWorker.h"
#include "comm/TaskQueue.h"
#include "comm/serial/QelmMPComm.h"
#include "comm/serial/SerialPostInfo.h"
#include "comm/serial/SerialWorker.h"
#include "core/table/TdxMemData.h"
#include "reports/ui/EJRptForm.h"
#include "reports/ui/OlderForms.h"
#include "tests/e2e/E2ESupport.h"
#include "tests/support/TestFiles.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

namespace {

constexpr int EcrId = 0x0407;

class JournalE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder.writeConfig("[LANGUAGE]\r\ndefault=1\r\n");
        folder.activate();
        AppRunning = true;
        MachineType = 0;
        ApplyAllLimits();
        ASSERT_TRUE(CreateDataModule());
        TSerialPostInfo::setEnumerator([] { return QStringList(); });
        ClearWorkerFactories();
        RegisterSerialWorkers();
        window = std::make_unique<TfrmMain>();
        ShortenCommTimeouts();
        CommSettings &cs = CommSettings::instance();
        cs.DnMsgTimeout = 400;
        cs.serialLinkTimeout = 150;
        cs.serialOffLinePause = 20;
        window->scheduler()->TaskTimer.stop();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        ConnectForms(*window);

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
        EndNetworkRun();
        window.reset();
        CloseRegisterPorts();
        sim.stop();
        TSerialPostInfo::setEnumerator(nullptr);
        FreeNetworkRun();
    }

    int count(quint8 cls) const
    {
        int n = 0;
        for (const regsim::Request &r : sim.requests())
            n += r.cls == cls;
        return n;
    }

    ProgramFolder folder;
    TestDialogs dialogs;
    std::unique_ptr<TfrmMain> window;
    QTemporaryDir simDir;
    QByteArray group;
    regsim::RegSim sim;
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

    QAction *item = window->menuItem(QLatin1String(OlderFormMenuItem(OlderFormKind::EJ)));
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(item->isVisible());
    item->trigger();
    auto *form = qobject_cast<TfrmEJRpt *>(OlderFormInstance(OlderFormKind::EJ));
    ASSERT_NE(form, nullptr);
    ASSERT_EQ(form->cleQelm->count(), 1);
    form->cleQelm->item(0)->setCheckState(Qt::Checked);

    // The read dialog is modal: it is driven from inside its own loop.
    bool driven = false, finished = false, done = false, taskWaited = true, busyDuringRead = false;
    QTimer driver;
    driver.setInterval(10);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<TFrm_FIlt *>(QApplication::activeModalWidget());
        if (!dialog || driven)
            return;
        driven = true;
        driver.stop();
        dialog->Edit15->setText(QStringLiteral("150324"));
        dialog->Edit16->setText(QStringLiteral("200324"));
        QSignalSpy ended(dialog, &TFrm_FIlt::readFinished);
        dialog->btnReadByDate->click();
        busyDuringRead = dialog->isReading() && IsEcrBusy(EcrId);
        // The scheduler keeps running while the read does; the task must not start.
        RunSchedulerUntil(
            window->scheduler(),
            [&] {
                if (HistoryItem(window->scheduler(), taskId, TaskHistoryModel::ColStatus) == TaskStatusText(TaskRunning))
                    taskWaited = false;
                return ended.count() > 0;
            },
            30000);
        finished = ended.count() > 0;
        done = finished && ended.first().at(0).toBool();
        dialog->close();
    });
    driver.start();
    form->btnUpload->click();
    ASSERT_TRUE(driven);
    ASSERT_TRUE(finished);
    EXPECT_TRUE(done) << str(dialogs.shown.value(0).text);
    EXPECT_TRUE(busyDuringRead);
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

} // namespace
