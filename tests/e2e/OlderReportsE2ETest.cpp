// The older viewers, the data browsers and the fiscal report end to end:
// their hidden menu items open them in the real main window, their Upload
// queues reads that the real scheduler and network worker fetch from a
// simulated register, and Show turns what arrived into text or rows.
#include "app/FormMenu.h"
#include "app/MainWindow.h"
#include "comm/CommSetup.h"
#include "comm/NetworkWorker.h"
#include "comm/TaskWorker.h"
#include "core/table/TdxMemData.h"
#include "reports/ConvertFMDb.h"
#include "reports/ui/FiscalRptForm.h"
#include "reports/ui/OlderForms.h"
#include "tests/e2e/E2ESupport.h"
#include "tests/support/TestFiles.h"

#include <QAction>
#include <QListWidget>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr int EcrId = 0x0301;

void put(QByteArray &b, int offset, qint64 value, int len)
{
    for (int i = 0; i < len; ++i)
        b[offset + i] = char((value >> (8 * i)) & 0xFF);
}

quint8 bcd(int v)
{
    return quint8((v / 10) << 4 | (v % 10));
}

class OlderReportsE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_locale = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        folder.writeConfig("[LANGUAGE]\r\ndefault=1\r\n");
        folder.activate();
        AppRunning = true;
        m_machineType = MachineType;
        MachineType = 0;
        ApplyAllLimits();
        ASSERT_TRUE(CreateDataModule());
        InstallNetworkWorkers(&pinger);
        window = std::make_unique<TfrmMain>();
        ShortenCommTimeouts();
        window->scheduler()->TaskTimer.stop();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        dialogs.shown.clear();
        ConnectForms(*window);
        fixtures = simDir.path() + QStringLiteral("/fixtures");
    }

    void startSim()
    {
        regsim::Options o;
        o.registerId = EcrId;
        o.machineType = MachineType;
        o.folder = simDir.path() + QStringLiteral("/kept");
        o.fixtures = fixtures;
        ASSERT_NO_FATAL_FAILURE(StartSimRegister(sim, o, QStringLiteral("UDP"), QStringLiteral("Sim"), 1));
        OpenRegisterPorts();
        window->RegisterListChanged();
    }

    void TearDown() override
    {
        EndNetworkRun();
        window.reset();
        sim.stop();
        FreeNetworkRun();
        MachineType = m_machineType;
        ResetLimits();
        QLocale::setDefault(m_locale);
    }

    TRpt_Base_Txt_Frm *open(OlderFormKind kind)
    {
        QAction *action = window->menuItem(QLatin1String(OlderFormMenuItem(kind)));
        EXPECT_NE(action, nullptr);
        if (!action)
            return nullptr;
        EXPECT_FALSE(action->isVisible()); // hidden by the design
        action->trigger();
        return OlderFormInstance(kind);
    }

    // Runs the scheduler until every task has ended; whether all are done.
    bool runTasks(const QList<int> &ids)
    {
        const QString running = TaskStatusText(TaskRunning);
        const bool ended = RunSchedulerUntil(
            window->scheduler(),
            [&] {
                for (int id : ids) {
                    const QString s = HistoryItem(window->scheduler(), id, TaskHistoryModel::ColStatus);
                    if (s.isEmpty() || s == running)
                        return false;
                }
                return TaskWorkers::count() == 0;
            },
            30000);
        bool done = ended;
        for (int id : ids) {
            EXPECT_EQ(str(HistoryItem(window->scheduler(), id, TaskHistoryModel::ColStatus)), str(TaskStatusText(TaskDone)))
                << str(HistoryItem(window->scheduler(), id, TaskHistoryModel::ColProgress));
            done = done && HistoryItem(window->scheduler(), id, TaskHistoryModel::ColStatus) == TaskStatusText(TaskDone);
        }
        return done;
    }

    static QList<int> queuedTaskIds()
    {
        QList<int> ids;
        const TdxMemData &q = DM->dxCurTask;
        for (int pos = 0; pos < q.storedRecordCount(); ++pos)
            ids << q.storedValue(QStringLiteral("TaskID"), pos).toInt();
        return ids;
    }

    ProgramFolder folder;
    TestDialogs dialogs;
    AlivePinger pinger;
    std::unique_ptr<TfrmMain> window;
    QTemporaryDir simDir;
    QString fixtures;
    regsim::RegSim sim;
    QLocale m_locale;
    int m_machineType = 0;
};

TEST_F(OlderReportsE2E, FiscalReportReadsAFullDumpCutInsideItsLastRecord)
{
    // 1024 blocks: the header and 1301 whole records; the 1302nd is cut.
    QByteArray dump(TConvertFMDb::HeaderSize, '\x5A');
    for (int z = 1; dump.size() < 1024 * 256; ++z) {
        QByteArray r(201, '\0');
        r[0] = char(bcd(1 + z % 28));
        r[1] = char(bcd(1 + z % 12));
        r[2] = char(bcd(24));
        put(r, 3, z, 2);
        put(r, 100, 100 * z, 8); // VAT A grows by 1.00 a day
        dump += r;
    }
    dump.truncate(1024 * 256);
    writeAll(fixtures + QStringLiteral("/83-00.bin"), dump);
    ASSERT_NO_FATAL_FAILURE(startSim());

    auto *form = qobject_cast<TfrmFiscalRpt *>(open(OlderFormKind::Fiscal));
    ASSERT_NE(form, nullptr);
    ASSERT_EQ(form->cleQelm->count(), 1);
    form->cleQelm->item(0)->setCheckState(Qt::Checked);
    form->btnUpload->click();
    const QList<int> ids = queuedTaskIds();
    ASSERT_EQ(ids.size(), 1);
    ASSERT_EQ(DM->dxFiscal.recordCount(), 1);
    ASSERT_TRUE(runTasks(ids));

    const QString file = DM->dxFiscal.fieldByName(QStringLiteral("RECV_FILE")).asString();
    EXPECT_TRUE(QFileInfo(file).fileName().startsWith(QStringLiteral("upFm_%1_").arg(EcrId)));
    EXPECT_EQ(readAll(file), dump);

    form->btnShow->click();
    EXPECT_TRUE(dialogs.shown.isEmpty()) << str(dialogs.shown.value(0).text);
    const QStringList lines = form->Memo1->toPlainText().split(QLatin1Char('\n'));
    ASSERT_GT(lines.size(), 2);
    EXPECT_EQ(str(lines[0].trimmed()), "FISCAL MEMORY REPORT");
    EXPECT_TRUE(lines.contains(QStringLiteral("EURO *Z*                   #1301")));
    EXPECT_FALSE(lines.contains(QStringLiteral("EURO *Z*                   #1302")));
    // The period: the deltas of records 2..1301, 1.00 each.
    EXPECT_TRUE(lines.contains(QStringLiteral("VAT A                   1,300.00")));
}

} // namespace
