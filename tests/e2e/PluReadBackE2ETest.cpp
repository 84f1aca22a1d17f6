// The PLU table round trip: the update download puts PLUs with gaps and
// extra barcodes into a simulated register, and the editor's Upload reads
// a range of them back into the emptied table. The register comparison of
// the duplicate check reads the same tables.

#include "comm/CommSetup.h"
#include "comm/NetworkWorker.h"
#include "comm/RegisterArrays.h"
#include "comm/Scheduler.h"
#include "comm/TaskQueue.h"
#include "comm/ui/DownloadForm.h"
#include "comm/ui/EcrPickers.h"
#include "core/DataModule.h"
#include "core/SysInfo.h"
#include "core/table/Cp1250.h"
#include "core/table/TdxMemData.h"
#include "core/ui/LogViewer.h"
#include "editors/PluDownload.h"
#include "editors/PluDuplicates.h"
#include "editors/ui/PluForm.h"
#include "tests/e2e/E2ESupport.h"
#include "tests/support/TestFiles.h"

#include <QComboBox>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

constexpr quint32 kSimId = 0x0201;
const char *const kSimName = "Counter";

// PLUs with gaps (4, 7, 10, 11) and extra barcodes; 2 and 14 lie outside
// the range read back.
const QList<int> kTable = {2, 3, 5, 6, 8, 9, 12, 14};

const QStringList kCompared = {"PluNo",  "Bcode", "Name",    "Price",    "DepId",    "Unit",
                               "TaxIndex", "WEIGHT", "Stock", "Recycle", "barcode1", "barcode2",
                               "barcode3"};

class PluReadBackE2E : public SimRegistersE2E {
protected:
    void start(int machineType, const char *transport, const QList<regsim::Fault> &faults = {})
    {
        ASSERT_NO_FATAL_FAILURE(startProgram(machineType));
        InstallDialogMessages();
        ShortenCommTimeouts();
        startScheduler();
        regsim::Options o;
        o.registerId = kSimId;
        o.machineType = machineType;
        o.folder = simDir.path();
        o.faults = faults;
        ASSERT_NO_FATAL_FAILURE(addSim(o, transport, kSimName));
        OpenRegisterPorts();
        InstallPluEditorSteps();
        SetDesktopFileOpener([this](const QString &file, std::function<void()>) { openedLogs << file; });
        form = std::make_unique<TfrmPLU>();
        form->resize(900, 500);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        FillEcrCombo(form->cbx1);
        form->cbx1->setCurrentIndex(0);
    }

    void TearDown() override
    {
        form.reset();
        PluHooks() = PluEditorHooks{};
        SetDesktopFileOpener(nullptr);
        SimRegistersE2E::TearDown();
    }

    // The table as a text file: names, prices, departments, tax letters and
    // barcodes that differ by PLU.
    void loadTable(const QList<int> &plus, const QString &name = QString())
    {
        QStringList lines = {QStringLiteral(
            "PluNo\tBcode\tDepId\tName\tPrice\tUnit\tTaxIndex\tWEIGHT\tStock\tRecycle\tbarcode1\tbarcode2\tbarcode3")};
        for (int n : plus) {
            QStringList f = {QString::number(n),
                             QString::number(5900000000000LL + n),
                             QString::number(n % 9 + 1),
                             name.isEmpty() ? QStringLiteral("Item %1").arg(n) : name,
                             QStringLiteral("%1.25").arg(n),
                             n % 2 ? QStringLiteral("szt") : QStringLiteral("kg"),
                             QString(QChar(u'A' + n % 5)),
                             n % 2 ? QStringLiteral("0") : QStringLiteral("1"),
                             n % 2 ? QString::number(n) : QStringLiteral("%1.5").arg(n),
                             QString::number(n % 4),
                             QString(),
                             QString(),
                             QString()};
            if (n == 2 || n == 5)
                f[10] = QString::number(2000000000000LL + n);
            if (n == 9) {
                f[10] = QStringLiteral("123");
                f[11] = QStringLiteral("9876543210123");
                f[12] = QStringLiteral("42");
            }
            lines << f.join(QLatin1Char('\t'));
        }
        const QString file = SysInfo.TempPath + QStringLiteral("source.txt");
        writeAll(file, toCp1250(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")));
        TdxMemData &plu = DM->dxMDPLU;
        QString error;
        ASSERT_TRUE(plu.readTextFile(file, &error)) << str(error);
        plu.setSortedField(QStringLiteral("PluNo"));
    }

    // "Delete And Update PLU" of From..To to the register, as the download form queues it.
    void sendRange(int from, int to)
    {
        const PluDownloadResult r = Download(DM->dxMDPLU, from, to);
        ASSERT_TRUE(r.ok()) << str(r.errors.join(QLatin1Char('\n')));
        ASSERT_EQ(r.downloadKind, DownloadKindUpdatePlu);
        std::unique_ptr<TfrmDownload> dlg =
            CreateDownloadForm(r.downloadKind, r.pluFile, r.barcodeFile, r.deleteFile, r.startSlot);
        ASSERT_TRUE(dlg);
        auto *tree = dlg->findChild<QTreeWidget *>(QStringLiteral("chkTree"));
        ASSERT_TRUE(tree);
        QTreeWidgetItem *root = tree->topLevelItem(0);
        ASSERT_TRUE(root && root->childCount() == 1);
        root->child(0)->setCheckState(0, Qt::Checked);
        ASSERT_TRUE(dlg->btnStartDownloadClick());
        dlg.reset();
        ASSERT_TRUE(runUntilIdle());
        for (int row = 0; row < scheduler->history()->rows(); ++row)
            ASSERT_EQ(scheduler->history()->text(row, TaskHistoryModel::ColStatus), TaskStatusText(TaskDone))
                << str(scheduler->history()->text(row, TaskHistoryModel::ColProgress));
    }

    bool runUntilIdle(int ms = 30000)
    {
        return RunSchedulerUntil(
            scheduler,
            [] { return !HasPendingTask(int(kSimId)) && !IsEcrBusy(int(kSimId)) && TaskWorkers::count() == 0; }, ms);
    }

    // The compared fields of the PLUs of From..To, as "field=value" lines.
    static QStringList snapshot(int from, int to)
    {
        TdxMemData &plu = DM->dxMDPLU;
        QStringList out;
        for (int row = 0; row < plu.recordCount(); ++row) {
            const int pos = plu.storagePosition(row);
            const int no = plu.storedValue(QStringLiteral("PluNo"), pos).toInt();
            if (no < from || no > to)
                continue;
            QStringList fields;
            for (const QString &f : kCompared)
                fields << f + QLatin1Char('=') + plu.storedValue(f, pos).toString();
            out << fields.join(QLatin1Char(' '));
        }
        return out;
    }

    void upload(int from, int to)
    {
        form->seFrom->setValue(from);
        form->seTo->setValue(to);
        dialogs.shown.clear();
        form->Button2->click();
    }

    std::unique_ptr<TfrmPLU> form;
    QStringList openedLogs;
};

struct RoundTrip {
    int machineType;
    const char *transport;
    int from, to; // From is not the first PLU of its packet
};

class PluRoundTrip : public PluReadBackE2E, public ::testing::WithParamInterface<RoundTrip> {};

TEST_P(PluRoundTrip, UploadReadsBackWhatTheDownloadSent)
{
    const RoundTrip p = GetParam();
    ASSERT_NO_FATAL_FAILURE(start(p.machineType, p.transport));
    ASSERT_TRUE(form->Button2->isVisible());
    ASSERT_NO_FATAL_FAILURE(loadTable(kTable));
    const QStringList sent = snapshot(p.from, p.to);
    ASSERT_FALSE(sent.isEmpty());
    ASSERT_NO_FATAL_FAILURE(sendRange(1, 20));

    form->btnNewClick();
    ASSERT_EQ(DM->dxMDPLU.recordCount(), MaxPluCount);
    upload(p.from, p.to);
    ASSERT_TRUE(dialogs.shown.isEmpty()) << str(dialogs.shown.last().text);
    ASSERT_TRUE(runUntilIdle());
    EXPECT_TRUE(dialogs.shown.isEmpty()) << str(dialogs.shown.isEmpty() ? QString() : dialogs.shown.last().text);
    EXPECT_EQ(snapshot(1, MaxPluCount), sent);
    EXPECT_TRUE(form->btnNew->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(Transports, PluRoundTrip,
                         ::testing::Values(RoundTrip{0, "UDP", 5, 12}, RoundTrip{2, "TCP", 6, 12}),
                         [](const auto &info) { return std::string(info.param.transport); });

// A refused PLU read leaves the table as it was and says which read failed;
// the extra-barcode read that follows does not import.
TEST_F(PluReadBackE2E, ARefusedPluReadLeavesTheTable)
{
    ASSERT_NO_FATAL_FAILURE(start(0, "UDP", {*regsim::Fault::parse(QStringLiteral("refuse:ctUpPluData:*"))}));
    ASSERT_NO_FATAL_FAILURE(loadTable(kTable));
    const QStringList before = snapshot(1, MaxPluCount);
    upload(1, 20);
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(snapshot(1, MaxPluCount), before);
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].icon, QMessageBox::Critical);
    EXPECT_TRUE(dialogs.shown[0].text.contains(QStringLiteral("PLU data"))) << str(dialogs.shown[0].text);
}

// The register comparison: a ticked register holding a name of the local
// table is reported, and the reads leave the history page.
TEST_F(PluReadBackE2E, TheComparisonReportsANameTheRegisterHolds)
{
    ASSERT_NO_FATAL_FAILURE(start(0, "UDP"));
    ASSERT_NO_FATAL_FAILURE(loadTable({5}, QStringLiteral("Milk")));
    ASSERT_NO_FATAL_FAILURE(sendRange(5, 5));
    scheduler->history()->clear();
    ASSERT_NO_FATAL_FAILURE(loadTable({7}, QStringLiteral("Milk")));

    // Nothing ticked: no comparison, nothing found.
    EXPECT_EQ(form->CheckDuplicatesAgainstEcr(1, 20), 1);
    for (const regsim::Request &r : sims[0]->requests())
        EXPECT_FALSE(r.cls == 0x80 && (r.sub == 6 || r.sub == 10)) << "a read without a ticked register";

    QTest::mouseDClick(form->Panel1, Qt::LeftButton);
    ASSERT_TRUE(form->btnCheckDuplicates->isVisible());
    ASSERT_EQ(form->cleQelm->count(), 1);
    form->cleQelm->item(0)->setCheckState(Qt::Checked);
    scheduler->TaskTimer.setInterval(10);
    scheduler->TaskTimer.start();
    EXPECT_EQ(form->CheckDuplicatesAgainstEcr(1, 20), 2);
    scheduler->TaskTimer.stop();
    ASSERT_EQ(openedLogs.size(), 1);
    const QByteArray log = readAll(openedLogs[0]);
    EXPECT_TRUE(log.contains("(PluNo:5, PluName:Milk)  and (PluNo:7, PluName:Milk) is existed in ECR")) << log.data();
    EXPECT_EQ(scheduler->history()->rows(), 0);

    // Check Duplicates puts the register's table into the editor.
    form->btnCheckDuplicates->click();
    ASSERT_EQ(DM->dxMDPLU.recordCount(), 1);
    EXPECT_EQ(DM->dxMDPLU.fieldByName(QStringLiteral("PluNo")).asInteger(), 5);
    EXPECT_EQ(DM->dxMDPLU.fieldByName(QStringLiteral("Name")).asString(), QStringLiteral("Milk"));
}

} // namespace
