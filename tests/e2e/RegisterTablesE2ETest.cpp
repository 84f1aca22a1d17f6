// The department, group and hot-key editors end to end: each editor's
// Download reaches a simulated register through the real scheduler and
// network workers, and its Upload from the same register brings back what
// was sent; a refusing register leaves the table as it was.

#include "comm/CommSetup.h"
#include "comm/NetworkWorker.h"
#include "comm/TaskHistoryModel.h"
#include "comm/TaskQueue.h"
#include "comm/ui/DownloadForm.h"
#include "comm/ui/EcrPickers.h"
#include "core/Commands.h"
#include "core/table/TdxMemData.h"
#include "editors/HotkeyTable.h"
#include "editors/ui/DepForm.h"
#include "editors/ui/GroupForm.h"
#include "editors/ui/HotkeyForm.h"
#include "tests/e2e/E2ESupport.h"
#include "tests/support/ModalDriver.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestTables.h"

#include <QBrush>
#include <QComboBox>
#include <QPushButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <functional>

namespace {

struct SimRegister {
    const char *name;
    quint32 id;
    const char *transport;
    bool refuses;
};
const SimRegister kSims[] = {
    {"Front desk", 0x0201, "UDP", false},
    {"Back office", 0x0202, "TCP", false},
    {"Refusing", 0x0203, "UDP", true},
};
enum { Front, Back, Refuser };

class RegisterTablesE2E : public SimRegistersE2E {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(startProgram(1));
        InstallDialogMessages();
        ShortenCommTimeouts();
        startScheduler();
        for (int i = 0; i < 3; ++i) {
            regsim::Options o;
            o.registerId = kSims[i].id;
            o.machineType = 1;
            o.folder = simDir.path() + QStringLiteral("/register%1").arg(i);
            if (kSims[i].refuses)
                o.faults << *regsim::Fault::parse(QStringLiteral("refuse:any:*"));
            ASSERT_NO_FATAL_FAILURE(addSim(o, kSims[i].transport, kSims[i].name));
        }
        OpenRegisterPorts();
    }
    void TearDown() override
    {
        dep.reset();
        group.reset();
        hotkeys.reset();
        SimRegistersE2E::TearDown();
        HotkeyNameLists() = HotkeyNames();
    }

    QString simFile(int sim, const char *name) const
    {
        return simDir.path() + QStringLiteral("/register%1/").arg(sim) + QLatin1String(name);
    }

    // Runs the scheduler until every queued task has ended.
    bool runUntilIdle(int ms = 20000)
    {
        return RunSchedulerUntil(
            scheduler,
            [] {
                for (const SimRegister &s : kSims)
                    if (HasPendingTask(int(s.id)) || IsEcrBusy(int(s.id)))
                        return false;
                return TaskWorkers::count() == 0;
            },
            ms);
    }

    // The history row of the last task of a command, or -1.
    int lastRow(TCmdType cmd) const
    {
        int best = -1, bestTask = -1;
        for (int row = 0; row < scheduler->history()->rows(); ++row) {
            TArrTask t;
            if (TaskFromHistory(scheduler->history()->taskOfRow(row), &t) && t.arrCmd == cmd && t.TaskID > bestTask) {
                best = row;
                bestTask = t.TaskID;
            }
        }
        return best;
    }
    QString status(int row) const { return row < 0 ? QString() : scheduler->history()->text(row, TaskHistoryModel::ColStatus); }
    QString file(int row) const
    {
        TArrTask t;
        return row >= 0 && TaskFromHistory(scheduler->history()->taskOfRow(row), &t) ? t.arrFileName : QString();
    }
    bool isRed(int row) const
    {
        const QVariant fg = scheduler->history()->data(scheduler->history()->index(row, 0), Qt::ForegroundRole);
        return fg.canConvert<QBrush>() && fg.value<QBrush>().color() == QColor(Qt::red);
    }

    // Clicks Download and, in the download form it opens, sends to one register.
    void downloadThroughForm(QPushButton *download, int sim)
    {
        const bool started = DriveModal<TfrmDownload>([download] { download->click(); }, [sim](TfrmDownload *dlg) {
            auto *tree = dlg->findChild<QTreeWidget *>(QStringLiteral("chkTree"));
            QTreeWidgetItem *root = tree ? tree->topLevelItem(0) : nullptr;
            for (int i = 0; root && i < root->childCount(); ++i)
                root->child(i)->setCheckState(
                    0, root->child(i)->text(0) == QLatin1String(kSims[sim].name) ? Qt::Checked : Qt::Unchecked);
            dlg->btnStartDownloadClick();
            if (dlg->isVisible())
                dlg->reject();
        });
        ASSERT_TRUE(started) << "the download form did not open";
    }
    static void choose(QComboBox *combo, int sim)
    {
        FillEcrCombo(combo);
        combo->setCurrentIndex(combo->findText(QString::fromLatin1(kSims[sim].name)));
        ASSERT_EQ(SelectedEcrId(combo), int(kSims[sim].id));
    }
    static QStringList rowsOf(TdxMemData &t) { return TableRows(t, RowCells::Text); }

    std::unique_ptr<TfrmDEP> dep;
    std::unique_ptr<TfrmGroup> group;
    std::unique_ptr<TFrmHotkey> hotkeys;
};

TEST_F(RegisterTablesE2E, DepartmentsGoOverUdpAndComeBack)
{
    dep = std::make_unique<TfrmDEP>();
    dep->btnDemoClick();
    TdxMemData &t = DM->dxMDDep;
    ASSERT_TRUE(t.locate(QStringLiteral("DepId"), 7));
    ASSERT_TRUE(t.edit());
    t.fieldByName(QStringLiteral("Name")).setAsString(QStringLiteral("Pieczywo ŁÓDŹ"));
    t.fieldByName(QStringLiteral("Flag")).setAsBoolean(true);
    t.fieldByName(QStringLiteral("Flag1")).setAsBoolean(true);
    ASSERT_TRUE(t.post());
    const QStringList sent = rowsOf(t);

    ASSERT_NO_FATAL_FAILURE(downloadThroughForm(dep->btnDownload, Front));
    ASSERT_TRUE(runUntilIdle());
    const int down = lastRow(ctDnDep);
    ASSERT_EQ(status(down), TaskStatusText(TaskDone)) << str(scheduler->history()->text(down, TaskHistoryModel::ColProgress));
    EXPECT_EQ(readAll(simFile(Front, "90-01.bin")), readAll(file(down)));
    EXPECT_EQ(readAll(file(down)).size(), 99 * 32);

    dep->btnNewClick();
    ASSERT_NE(rowsOf(t), sent);
    choose(dep->cbx1, Front);
    ASSERT_TRUE(dep->btnUploadClick());
    ASSERT_TRUE(runUntilIdle());
    ASSERT_EQ(status(lastRow(ctUpDepData)), TaskStatusText(TaskDone));
    EXPECT_EQ(rowsOf(t), sent);
    EXPECT_TRUE(dialogs.shown.isEmpty()) << str(dialogs.shown.last().text);

    // The refusing register: the read fails, the row is red, the table stays.
    choose(dep->cbx1, Refuser);
    ASSERT_TRUE(dep->btnUploadClick());
    ASSERT_TRUE(runUntilIdle());
    const int refused = lastRow(ctUpDepData);
    EXPECT_EQ(status(refused), TaskStatusText(TaskFailed));
    EXPECT_TRUE(isRed(refused));
    EXPECT_EQ(rowsOf(t), sent);
}

TEST_F(RegisterTablesE2E, GroupsGoOverTcpAndComeBack)
{
    group = std::make_unique<TfrmGroup>();
    group->btnDemoClick();
    TdxMemData &t = DM->dxMdGroup;
    ASSERT_TRUE(t.locate(QStringLiteral("GroupId"), 3));
    ASSERT_TRUE(t.edit());
    ASSERT_TRUE(t.fieldByName(QStringLiteral("Price")).setAsFloat(2.5));
    ASSERT_TRUE(t.post());
    const QStringList sent = rowsOf(t);

    ASSERT_NO_FATAL_FAILURE(downloadThroughForm(group->btnDownload, Back));
    ASSERT_TRUE(runUntilIdle());
    const int down = lastRow(ctDnGroup);
    ASSERT_EQ(status(down), TaskStatusText(TaskDone)) << str(scheduler->history()->text(down, TaskHistoryModel::ColProgress));
    const QByteArray arrived = readAll(simFile(Back, "90-09.bin"));
    EXPECT_EQ(arrived.size(), 1792);
    EXPECT_EQ(hex(arrived.mid(2 * 16 + 7, 4)), "FA 00 00 00");

    group->btnNewClick();
    choose(group->cbx1, Back);
    ASSERT_TRUE(group->btnUploadClick());
    ASSERT_TRUE(runUntilIdle());
    ASSERT_EQ(status(lastRow(ctUpGroup)), TaskStatusText(TaskDone));
    EXPECT_EQ(rowsOf(t), sent);
    EXPECT_TRUE(dialogs.shown.isEmpty()) << str(dialogs.shown.last().text);

    choose(group->cbx1, Refuser);
    ASSERT_TRUE(group->btnUploadClick());
    ASSERT_TRUE(runUntilIdle());
    EXPECT_TRUE(isRed(lastRow(ctUpGroup)));
    EXPECT_EQ(rowsOf(t), sent);
}

TEST_F(RegisterTablesE2E, HotKeysGoOverUdpAndComeBack)
{
    hotkeys = std::make_unique<TFrmHotkey>();
    hotkeys->ApplyLanguage();
    const HotkeyNames &names = HotkeyNameLists();
    hotkeys->setRow(1, {names.types[0], QStringLiteral("1"), QStringLiteral("1234")});
    hotkeys->setRow(2, {names.types[1], {}, names.reports[10], HotkeyList::Reports, 10});
    hotkeys->setRow(5, {names.types[2], {}, names.others[20], HotkeyList::Others, 20});
    const QList<HotkeyRow> sent = hotkeys->rows();

    choose(hotkeys->cbx1, Front);
    ASSERT_TRUE(hotkeys->btnDownClick());
    ASSERT_TRUE(runUntilIdle());
    const int down = lastRow(ctDnHotkey);
    ASSERT_EQ(status(down), TaskStatusText(TaskDone)) << str(scheduler->history()->text(down, TaskHistoryModel::ColProgress));
    const QByteArray arrived = readAll(simFile(Front, "90-0D.bin"));
    EXPECT_EQ(arrived, readAll(file(down)));
    EXPECT_EQ(hex(arrived.left(30)),
              hex(QByteArray::fromHex("010101D20400000000000202000B00000000000000FFFFFFFFFFFFFFFFFFFF").mid(0, 20) +
                  QByteArray(10, char(0xFF))));

    hotkeys->BitBtn2Click();
    ASSERT_TRUE(hotkeys->btnUpClick());
    ASSERT_TRUE(runUntilIdle());
    ASSERT_EQ(status(lastRow(ctUpHotkey)), TaskStatusText(TaskDone));
    EXPECT_EQ(hotkeys->rows(), sent);
    EXPECT_TRUE(dialogs.shown.isEmpty()) << str(dialogs.shown.last().text);

    choose(hotkeys->cbx1, Refuser);
    ASSERT_TRUE(hotkeys->btnUpClick());
    ASSERT_TRUE(runUntilIdle());
    EXPECT_TRUE(isRed(lastRow(ctUpHotkey)));
    EXPECT_EQ(hotkeys->rows(), sent);
}

} // namespace
