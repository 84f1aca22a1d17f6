// The parameter dialog end to end: the main window opens it, Upload reads the
// simulated register's settings block into the dialog, and a Download of one
// page sends the register its own block with only that page's change.

#include "comm/CommSetup.h"
#include "comm/NetworkWorker.h"
#include "comm/Pinger.h"
#include "comm/RegisterArrays.h"
#include "comm/Scheduler.h"
#include "comm/TaskHistoryModel.h"
#include "comm/TaskWorker.h"
#include "core/DataModule.h"
#include "core/ModelLimits.h"
#include "core/SysInfo.h"
#include "core/table/TdxMemData.h"
#include "app/FormMenu.h"
#include "app/MainWindow.h"
#include "core/ui/McTypeSetForm.h"
#include "params/SettingsHook.h"
#include "params/SettingsPatch.h"
#include "params/SettingsSchema.h"
#include "params/ui/ParaDlg.h"
#include "tests/e2e/E2ESupport.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/TestDialogs.h"
#include "tests/support/TestFiles.h"
#include "tools/regsim/RegSim.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr int SettingsEcrId = 0x0103;
const QString Def = QStringLiteral("Default");

// The register's block: every key of machine type 0 written over a pattern,
// with rates of its own.
QByteArray RegisterBlock()
{
    SettingsValues v;
    v.setMachineType(0);
    for (int i : SettingsSchemaFor(0))
        v.set(i, v.value(i));
    v.set(SettingsFileKind::Config, Def, QStringLiteral("VAT1"), QStringLiteral("21.00"));
    v.set(SettingsFileKind::Config, Def, QStringLiteral("VAT2"), QStringLiteral("09.50"));
    v.set(SettingsFileKind::Config, Def, QStringLiteral("VAT3"), QStringLiteral("04.00"));
    v.set(SettingsFileKind::Config, Def, QStringLiteral("Free Tax"), QStringLiteral("5"));
    v.set(SettingsFileKind::Config, Def, QStringLiteral("ClerkName2"), QStringLiteral("EWA"));
    // Fares by days: the range boundaries are plain numbers then.
    v.set(SettingsFileKind::Config, SettingsTicketSection, QStringLiteral("Hours or Days calculating fares"),
          QStringLiteral("1"));
    QByteArray block(SettingsBlockSize, '\0');
    for (int i = 0; i < SettingsBlockSize; ++i)
        block[i] = char(i * 7);
    for (int part = 0; part < 6; ++part) {
        QString error;
        EXPECT_TRUE(PatchSettingsBlock(block, part, 0, v, &error)) << error.toStdString();
    }
    return block;
}

class SettingsUploadE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder.writeConfig("[LANGUAGE]\r\ndefault=1\r\n");
        folder.activate();
        AppRunning = true;
        MachineType = 0;
        ApplyAllLimits();
        ASSERT_TRUE(CreateDataModule());
        InstallNetworkWorkers(&pinger);
        InstallSettingsPatchHook();
        window = std::make_unique<TfrmMain>();
        // The window read the time-outs of config.ini; the test's come after.
        ShortenCommTimeouts();
        window->scheduler()->TaskTimer.stop();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        dialogs.shown.clear(); // the window's own start-up notes
        ConnectForms(*window);

        const QString fixtures = simDir.path() + QStringLiteral("/fixtures");
        downloads = simDir.path() + QStringLiteral("/register");
        QDir().mkpath(fixtures);
        fixture = RegisterBlock();
        ASSERT_NO_FATAL_FAILURE(writeAll(fixtures + QStringLiteral("/80-03.bin"), fixture));
        regsim::Options o;
        o.registerId = SettingsEcrId;
        o.folder = downloads;
        o.fixtures = fixtures;
        ASSERT_NO_FATAL_FAILURE(StartSimRegister(sim, o, QStringLiteral("UDP"), QStringLiteral("Sim"), 1));
        OpenRegisterPorts();
    }

    void TearDown() override
    {
        EndNetworkRun();
        window.reset();
        sim.stop();
        McTypeHooks().closeParameterDialog = nullptr;
        FreeNetworkRun();
        ResetLimits();
    }

    // The number of the task the dialog queued last.
    int lastQueuedTask() const
    {
        const TdxMemData &q = DM->dxCurTask;
        int id = -1;
        for (int pos = 0; pos < q.storedRecordCount(); ++pos)
            id = std::max(id, q.storedValue(QStringLiteral("TaskID"), pos).toInt());
        return id;
    }

    // Runs the scheduler until the task has ended; its final status.
    QString runTask(int id)
    {
        const QString running = TaskStatusText(TaskRunning);
        const auto status = [&] { return HistoryItem(window->scheduler(), id, TaskHistoryModel::ColStatus); };
        EXPECT_TRUE(RunSchedulerUntil(
            window->scheduler(), [&] { return !status().isEmpty() && status() != running; }, 15000))
            << "task still " << status().toStdString();
        EXPECT_TRUE(RunSchedulerUntil(
            window->scheduler(), [] { return TaskWorkers::count() == 0; }, 5000));
        return status();
    }

    ProgramFolder folder;
    TestDialogs dialogs;
    AlivePinger pinger;
    std::unique_ptr<TfrmMain> window;
    QTemporaryDir simDir;
    QString downloads;
    QByteArray fixture;
    regsim::RegSim sim;
};

TEST_F(SettingsUploadE2E, UploadFillsTheDialogAndADownloadChangesOnlyTheEditedRate)
{
    window->menuItem(QStringLiteral("mnuParam"))->trigger();
    ASSERT_NE(ParaDlg, nullptr);
    ASSERT_EQ(ParaDlg->cbx1->count(), 1);
    ParaDlg->cbx1->setCurrentIndex(0);
    EXPECT_EQ(ParaDlg->VATME[1]->text(), QStringLiteral("23.00")); // nothing read yet

    ParaDlg->btnUp->click();
    const int up = lastQueuedTask();
    ASSERT_GT(up, 0) << (dialogs.shown.isEmpty() ? "" : dialogs.shown.last().text.toStdString());
    ASSERT_EQ(runTask(up), TaskStatusText(TaskDone)) << HistoryItem(window->scheduler(), up, TaskHistoryModel::ColProgress).toStdString();

    // The received block reached the dialog and the settings files.
    ASSERT_NE(ParaDlg, nullptr);
    EXPECT_EQ(ParaDlg->VATME[1]->text(), QStringLiteral("21.00"));
    EXPECT_EQ(ParaDlg->VATME[2]->text(), QStringLiteral("09.50"));
    EXPECT_EQ(ParaDlg->VATME[3]->text(), QStringLiteral("04.00"));
    EXPECT_EQ(ParaDlg->cbb1->currentIndex(), 5);
    EXPECT_FALSE(ParaDlg->VATME[6]->isEnabled());
    EXPECT_EQ(ParaDlg->ClerkNameEd[2]->text(), QStringLiteral("EWA"));
    EXPECT_TRUE(dialogs.shown.isEmpty()) << dialogs.shown.last().text.toStdString();

    // One rate changed on its page, then sent.
    ParaDlg->ShowPage(TParaDlg::PageVat);
    ParaDlg->VATME[3]->setText(QStringLiteral("06.00"));
    ParaDlg->btnDown->click();
    const int down = lastQueuedTask();
    ASSERT_GT(down, up) << (dialogs.shown.isEmpty() ? "" : dialogs.shown.last().text.toStdString());
    ASSERT_EQ(runTask(down), TaskStatusText(TaskDone)) << HistoryItem(window->scheduler(), down, TaskHistoryModel::ColProgress).toStdString();

    const QByteArray sent = readAll(downloads + QStringLiteral("/90-00.bin"));
    ASSERT_EQ(sent.size(), SettingsBlockSize);
    int vatOffset = 0, vatSize = 0;
    ASSERT_TRUE(FieldElementRange(0, SettingsField::VatRates, 2, &vatOffset, &vatSize));
    int changed = 0;
    for (int i = 0; i < SettingsBlockSize; ++i) {
        if (sent[i] == fixture[i])
            continue;
        ++changed;
        EXPECT_TRUE(i >= vatOffset && i < vatOffset + vatSize) << "byte " << i << " changed";
    }
    EXPECT_GT(changed, 0);
    QString rate;
    ASSERT_TRUE(ReadSettingsField(sent, 0, SettingsField::VatRates, 2, &rate));
    EXPECT_EQ(rate.toDouble(), 6.0) << rate.toStdString();
}

} // namespace
