// The PLU and general description editors end to end on machine type 2:
// Download sends the table to a simulated register, Upload reads back what
// the register holds, and each finished read fills the table from its own
// file.

#include "editors/DescriptionFile.h"
#include "editors/ui/DescriptionForm.h"
#include "tests/e2e/FormE2ESupport.h"
#include "tests/editors/DescriptionRows.h"
#include "tests/support/TestTables.h"

#include <QComboBox>
#include <QPushButton>
#include <QSpinBox>

namespace {

constexpr int EcrId = 0x0202;

class DescriptionsE2E : public MainWindowE2E {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(startProgram(2));
        InstallNetworkWorkers(&pinger);
        ASSERT_NO_FATAL_FAILURE(openWindow());

        downloads = simDir.path() + QStringLiteral("/register");
        regsim::Options o;
        o.registerId = EcrId;
        o.machineType = 2;
        o.folder = downloads;
        ASSERT_NO_FATAL_FAILURE(startSim(o));
    }

    QString downloads;
};

TEST_F(DescriptionsE2E, PluDescriptionsGoToTheRegisterAndComeBack)
{
    QAction *item = window->menuItem(QStringLiteral("mniPLUDESCRIPTION1"));
    ASSERT_TRUE(item && item->isVisible());
    item->trigger();
    TfrmDescription *f = frmPluDescription;
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->parentWidget(), window->ownPanel());
    f->cbx1->setCurrentIndex(0);
    // Seven records: the read-back comes in two blocks.
    SetDescriptionRows(f->table(), {{7, {"ABC", "D"}}, {300, {"1,5 kg", "", "third"}}, {301, {}}, {302, {"x", "y", "z"}}});
    ASSERT_TRUE(f->btnDownloadClick()) << str(lastMessage());
    ASSERT_EQ(str(runTask(QueuedTaskIds().last())), "done");
    const QByteArray sent = readAll(downloads + QStringLiteral("/90-06.bin"));
    ASSERT_EQ(sent.size(), 7 * DescriptionRecordSize);
    EXPECT_EQ(hex(sent.mid(DescriptionRecordSize + 34, 6)), "07 00 FF FF FF FF");

    // Two reads queued: each fills the table from its own file. Just before
    // each read is handed over the table is made stale; just before the
    // second, what the first left is noted.
    ASSERT_TRUE(f->btnUploadClick());
    ASSERT_TRUE(f->btnUploadClick());
    const QList<int> ids = QueuedTaskIds();
    ASSERT_EQ(ids.size(), 2);
    QStringList afterFirst;
    int handed = 0;
    QObject::connect(window->scheduler(), &TfrmDUSck::taskReported, f, [&](int id, int kind) {
        if (kind != lkDone || !ids.contains(id))
            return;
        ++handed;
        if (id == ids[1])
            afterFirst = TableRows(f->table(), RowCells::Stored);
        SetDescriptionRows(f->table(), {{1, {"stale"}}});
    });
    const QString done = TaskStatusText(TaskDone);
    EXPECT_TRUE(RunSchedulerUntil(
        window->scheduler(),
        [&] {
            return statusOf(ids[0]) == done && statusOf(ids[1]) == done;
        },
        20000));
    EXPECT_TRUE(RunSchedulerUntil(window->scheduler(), [] { return TaskWorkers::count() == 0; }, 5000));
    EXPECT_EQ(handed, 2);
    const QStringList full{"7|ABC|D|||", "300|1,5 kg|third|||", "302|x|y|z||"};
    EXPECT_EQ(afterFirst, full);
    EXPECT_EQ(TableRows(f->table(), RowCells::Stored), full);
    EXPECT_TRUE(dialogs.shown.isEmpty()) << str(lastMessage());
}

TEST_F(DescriptionsE2E, GeneralDescriptionsGoToTheRegisterAndComeBack)
{
    window->menuItem(QStringLiteral("mniGERNARALDESCRIPTION1"))->trigger();
    TfrmDescription *f = frmGerNaralDescription;
    ASSERT_NE(f, nullptr);
    f->cbx1->setCurrentIndex(0);
    SetDescriptionRows(f->table(), {{1, {"Dziękujemy"}}, {4, {"a, b", "c"}}});
    ASSERT_TRUE(f->btnDownloadClick()) << str(lastMessage());
    ASSERT_EQ(str(runTask(QueuedTaskIds().last())), "done");
    EXPECT_EQ(hex(readAll(downloads + QStringLiteral("/90-05.bin")).mid(DescriptionRecordSize + 34, 6)),
              "00 00 04 00 FF FF");
    f->btnNewClick();
    ASSERT_TRUE(f->btnUploadClick());
    ASSERT_EQ(str(runTask(QueuedTaskIds().last())), "done");
    EXPECT_EQ(TableRows(f->table(), RowCells::Stored), (QStringList{"1|Dziękujemy||||", "4|a, b|c|||"}));
    EXPECT_TRUE(dialogs.shown.isEmpty()) << str(lastMessage());
}

} // namespace
