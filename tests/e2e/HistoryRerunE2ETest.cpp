// A read run again from the task history reaches the editor that asked for
// it: the department editor's upload fails at a refusing register, the
// operator runs it again from the history, and the departments read come
// into the open editor.

#include "core/Commands.h"
#include "core/table/TdxMemData.h"
#include "editors/DepartmentRecord.h"
#include "editors/ui/DepForm.h"
#include "tests/e2e/FormE2ESupport.h"
#include "tests/support/TestTables.h"

#include <QComboBox>
#include <QDir>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTableView>

namespace {

class HistoryRerunE2E : public MainWindowE2E {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(startProgram(1));
        InstallNetworkWorkers(&pinger);
        ASSERT_NO_FATAL_FAILURE(openWindow());
    }

    void selectHistoryTask(int taskId)
    {
        auto *view = window->findChild<QTableView *>(QStringLiteral("lvHisTask"));
        ASSERT_NE(view, nullptr);
        auto *proxy = qobject_cast<QSortFilterProxyModel *>(view->model());
        ASSERT_NE(proxy, nullptr);
        TaskHistoryModel *h = window->scheduler()->history();
        view->setCurrentIndex(proxy->mapFromSource(h->index(h->rowOfTask(taskId), 0)));
    }
};

TEST_F(HistoryRerunE2E, AFailedDepartmentUploadRunAgainFromTheHistoryFillsTheOpenEditor)
{
    window->mnuDep->trigger();
    ASSERT_NE(frmDEP, nullptr);
    TdxMemData &t = DM->dxMDDep;
    const auto rows = [&t] { return str(TableRows(t, RowCells::Text).join(QLatin1Char('\n'))); };
    // The register holds the demo departments with one of its own.
    frmDEP->btnDemoClick();
    ASSERT_TRUE(t.locate(QStringLiteral("DepId"), 4));
    ASSERT_TRUE(t.edit());
    t.fieldByName(QStringLiteral("Name")).setAsString(QStringLiteral("Nabiał"));
    ASSERT_TRUE(t.post());
    const std::string registers = rows();
    const QString fixtures = simDir.path() + QStringLiteral("/fixtures");
    QDir().mkpath(fixtures);
    writeAll(fixtures + QStringLiteral("/80-04.bin"), BuildDepartmentFile(t, int(MaxDepCount)));
    frmDEP->btnNewClick();
    const std::string before = rows();
    ASSERT_NE(before, registers);

    regsim::Options o;
    o.registerId = 1;
    o.machineType = 1;
    o.fixtures = fixtures;
    o.faults << *regsim::Fault::parse(QStringLiteral("refuse:ctUpDepData:*"));
    ASSERT_NO_FATAL_FAILURE(startSim(o));

    frmDEP->cbx1->setCurrentIndex(0);
    ASSERT_TRUE(frmDEP->btnUploadClick()) << str(lastMessage());
    const int up = lastQueuedTask();
    ASSERT_GT(up, 0);
    ASSERT_NE(str(runTask(up)), "done");
    EXPECT_EQ(rows(), before);

    // The register is ready again: the read runs again from the history,
    // keeping a copy of the old file.
    sim.clearFaults();
    ASSERT_NO_FATAL_FAILURE(selectHistoryTask(up));
    auto *again = window->findChild<QPushButton *>(QStringLiteral("btnHisStartTask"));
    ASSERT_NE(again, nullptr);
    ASSERT_TRUE(again->isEnabled());
    dialogs.answers.enqueue(QMessageBox::Yes);
    again->click();
    ASSERT_EQ(str(runTask(up)), "done");
    EXPECT_EQ(rows(), registers);
}

} // namespace
