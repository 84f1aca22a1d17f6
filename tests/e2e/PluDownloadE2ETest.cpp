// The program's main road end to end: the PLU editor's "Delete And Update
// PLU" builds the download files, the download form queues the sequence for
// each ticked register, and the real scheduler and network workers send it
// to simulated registers on loopback.

#include "comm/CommSettings.h"
#include "comm/CommSetup.h"
#include "comm/NetworkWorker.h"
#include "comm/Pinger.h"
#include "comm/RegisterArrays.h"
#include "comm/Scheduler.h"
#include "comm/TaskHistoryModel.h"
#include "comm/TaskQueue.h"
#include "comm/TaskWorker.h"
#include "comm/ui/DownloadForm.h"
#include "core/Commands.h"
#include "core/DataModule.h"
#include "core/ModelLimits.h"
#include "core/SysInfo.h"
#include "core/table/Cp1250.h"
#include "core/table/TdxMemData.h"
#include "core/ui/Dialogs.h"
#include "editors/PluDownload.h"
#include "editors/ui/PluForm.h"
#include "tests/e2e/E2ESupport.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/TestDialogs.h"
#include "tests/support/TestFiles.h"
#include "tools/regsim/RegSim.h"

#include <QApplication>
#include <QBrush>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <memory>

namespace {

QByteArray Le16(int n)
{
    return QByteArray(1, char(n & 0xFF)) + char((n >> 8) & 0xFF);
}

QByteArray Le16List(std::initializer_list<int> numbers)
{
    QByteArray out;
    for (int n : numbers)
        out += Le16(n);
    return out;
}

// A barcode as the register stores it: decimal digits two per byte,
// right-aligned in 7 bytes.
QByteArray PackedBarcode(const char *digits)
{
    QByteArray d(digits);
    d = QByteArray(14 - d.size(), '0') + d;
    return QByteArray::fromHex(d);
}

QByteArray ExtraBarcodeRecord(const char *digits, int pluNo)
{
    return PackedBarcode(digits) + Le16(pluNo) + QByteArray(7, '\0');
}

// The range the operator sends and the table behind it (machine type 0):
// PLU 2 lies before the range and PLU 40 after it; 15 and 16 are missing,
// 18 is blanked in the editor; 26..30 hold nothing.
constexpr int kFrom = 5;
constexpr int kTo = 30;
constexpr int kFirst = 7;
constexpr int kLast = 25;
const QList<int> kTablePlus = {2, 7, 8, 9, 10, 11, 12, 13, 14, 17, 18, 19, 20, 21, 22, 23, 24, 25, 40};
const QList<int> kEmptySlots = {15, 16, 18};

constexpr int kRecordSize = 80;
constexpr int kBarcodeRecords = 1024;

struct SimRegister {
    const char *name;
    quint32 id;
    const char *transport;
    bool refuses;
};
const std::array<SimRegister, 3> kSims = {{
    {"Front desk", 0x0101, "UDP", false},
    {"Back office", 0x0102, "TCP", false},
    {"Refusing", 0x0103, "UDP", true},
}};
enum { Front, Back, Refuser };

class PluDownloadE2E : public SimRegistersE2E {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(startProgram(0));
        InstallDialogMessages();
        CommSettings::instance().reset();
        startScheduler();

        for (size_t i = 0; i < kSims.size(); ++i) {
            const SimRegister &s = kSims[i];
            regsim::Options o;
            o.registerId = s.id;
            o.machineType = 0;
            o.folder = simFolder(int(i));
            if (s.refuses)
                o.faults << *regsim::Fault::parse(QStringLiteral("refuse:any:*"));
            ASSERT_NO_FATAL_FAILURE(addSim(o, s.transport, s.name));
        }
        OpenRegisterPorts();
        writeTableFile();
    }

    void TearDown() override
    {
        form.reset();
        SimRegistersE2E::TearDown();
    }

    QString simFolder(int i) const { return simDir.path() + QStringLiteral("/register%1").arg(i); }
    QString simFile(int i, const char *name) const { return simFolder(i) + QLatin1Char('/') + QLatin1String(name); }

    // data/plu.txt, which the editor reads when it is created. PLU 18 is
    // real here; the test blanks it in the editor.
    void writeTableFile()
    {
        QStringList lines = {QStringLiteral(
            "PluNo\tBcode\tDepId\tName\tPrice\tUnit\tTaxIndex\tWEIGHT\tStock\tbarcode1\tbarcode2\tbarcode3")};
        for (int n : kTablePlus) {
            QStringList f = {QString::number(n),
                             QString::number(5900000000000LL + n),
                             QString::number(n % 9 + 1),
                             QStringLiteral("Item %1").arg(n),
                             QStringLiteral("%1.25").arg(n),
                             QStringLiteral("szt"),
                             QString(QChar(u'A' + n % 5)),
                             QStringLiteral("0"),
                             QStringLiteral("10")};
            f << QString() << QString() << QString();
            if (n == 2)
                f[9] = QStringLiteral("5901234000002");
            if (n == 9) {
                f[9] = QStringLiteral("123");
                f[11] = QStringLiteral("9876543210123");
            }
            if (n == 40)
                f[10] = QStringLiteral("2000000000017");
            lines << f.join(QLatin1Char('\t'));
        }
        QFile file(SysInfo.DataPath + QStringLiteral("plu.txt"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(toCp1250(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")));
    }

    // The extra-barcode file the whole table implies: PLU order, then field
    // order, padded with filler records.
    static QByteArray expectedBarcodeFile()
    {
        QByteArray b = ExtraBarcodeRecord("5901234000002", 2) + ExtraBarcodeRecord("123", 9) +
                       ExtraBarcodeRecord("9876543210123", 9) + ExtraBarcodeRecord("2000000000017", 40);
        return b + QByteArray((kBarcodeRecords - 4) * 16, char(0xFF));
    }

    // Ticks the named registers on the form's register page.
    static void tick(TfrmDownload *dlg, const QStringList &names)
    {
        auto *tree = dlg->findChild<QTreeWidget *>(QStringLiteral("chkTree"));
        ASSERT_TRUE(tree);
        QTreeWidgetItem *root = tree->topLevelItem(0);
        ASSERT_TRUE(root);
        ASSERT_EQ(root->childCount(), int(kSims.size()));
        for (int i = 0; i < root->childCount(); ++i)
            root->child(i)->setCheckState(0, names.contains(root->child(i)->text(0)) ? Qt::Checked : Qt::Unchecked);
    }

    // Runs the scheduler until every queued task has ended.
    bool runUntilIdle(int ms = 30000)
    {
        const auto idle = [this] {
            for (const SimRegister &s : kSims)
                if (HasPendingTask(int(s.id)) || IsEcrBusy(int(s.id)))
                    return false;
            for (int row = 0; row < history()->rows(); ++row)
                if (history()->text(row, TaskHistoryModel::ColStatus) == TaskStatusText(TaskRunning))
                    return false;
            return TaskWorkers::count() == 0;
        };
        QDeadlineTimer deadline(ms);
        while (!idle() && !deadline.hasExpired()) {
            scheduler->TaskTimerTimer();
            QTest::qWait(2);
        }
        return idle();
    }

    TaskHistoryModel *history() const { return scheduler->history(); }

    // The history rows of a register, in task order.
    struct Row {
        int row;
        TArrTask task;
    };
    QList<Row> rowsOf(quint32 ecrId) const
    {
        std::map<int, Row> byTask;
        for (int row = 0; row < history()->rows(); ++row) {
            TArrTask t;
            if (TaskFromHistory(history()->taskOfRow(row), &t) && t.arrQelmId == int(ecrId))
                byTask[t.TaskID] = Row{row, t};
        }
        QList<Row> out;
        for (const auto &[id, r] : byTask)
            out << r;
        return out;
    }
    static QList<TCmdType> commandsOf(const QList<Row> &rows)
    {
        QList<TCmdType> out;
        for (const Row &r : rows)
            out << r.task.arrCmd;
        return out;
    }
    static const Row *rowOf(const QList<Row> &rows, TCmdType cmd)
    {
        for (const Row &r : rows)
            if (r.task.arrCmd == cmd)
                return &r;
        return nullptr;
    }

    QList<regsim::Request> requestsOf(int sim, quint8 cls, quint8 sub) const
    {
        QList<regsim::Request> out;
        for (const regsim::Request &r : sims[sim]->requests())
            if (r.cls == cls && r.sub == sub)
                out << r;
        return out;
    }
    // Index of the first / last frame of a command in what the register received.
    int firstIndex(int sim, quint8 cls, quint8 sub) const
    {
        const QList<regsim::Request> all = sims[sim]->requests();
        for (int i = 0; i < all.size(); ++i)
            if (all[i].cls == cls && all[i].sub == sub)
                return i;
        return -1;
    }
    int lastIndex(int sim, quint8 cls, quint8 sub) const
    {
        const QList<regsim::Request> all = sims[sim]->requests();
        for (int i = int(all.size()) - 1; i >= 0; --i)
            if (all[i].cls == cls && all[i].sub == sub)
                return i;
        return -1;
    }

    // What a register must hold after the update of the range: the records
    // from the first PLU on, starting at its slot, and the extra barcodes.
    void expectRecordsArrived(int sim, const QString &pluFile, const QString &barcodeFile)
    {
        SCOPED_TRACE(kSims[sim].name);
        const QByteArray records = readAll(simFile(sim, "90-08.bin"));
        EXPECT_EQ(records, readAll(pluFile)) << "the register's records differ from the PLU file";
        ASSERT_EQ(records.size(), (kLast - kFirst + 1) * kRecordSize);
        for (int n = kFirst; n <= kLast; ++n) {
            const QByteArray rec = records.mid((n - kFirst) * kRecordSize, kRecordSize);
            if (kEmptySlots.contains(n)) {
                EXPECT_EQ(rec, QByteArray(kRecordSize, char(0xFF))) << "slot of PLU " << n;
                continue;
            }
            EXPECT_EQ(rec.mid(62, 2), Le16(n)) << "slot of PLU " << n << ": " << hex(rec);
            const QByteArray name = "Item " + QByteArray::number(n) + '\0';
            EXPECT_EQ(rec.mid(7, name.size()), name) << "PLU " << n;
        }
        // Each packet names the slot of its first record.
        const QList<regsim::Request> packets = requestsOf(sim, 0x90, 0x08);
        ASSERT_FALSE(packets.isEmpty());
        for (int i = 0; i < packets.size(); ++i)
            EXPECT_EQ(packets[i].param7 | (packets[i].param8 << 8), kFirst - 1 + 3 * i) << "packet " << i;

        const QByteArray barcodes = readAll(simFile(sim, "90-0A.bin"));
        EXPECT_EQ(barcodes, readAll(barcodeFile));
        EXPECT_EQ(barcodes, expectedBarcodeFile());
    }

    std::unique_ptr<TfrmPLU> form;
};

// The operator blanks PLU 18, sends 5..30 with "Delete And Update PLU" and
// ticks all three registers.
TEST_F(PluDownloadE2E, DeleteAndUpdateFromTheEditorReachesEveryRegister)
{
    form = std::make_unique<TfrmPLU>();
    form->resize(900, 500);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    TdxMemData &plu = DM->dxMDPLU;
    ASSERT_EQ(plu.recordCount(), int(kTablePlus.size()));
    ASSERT_TRUE(plu.locate(QStringLiteral("PluNo"), 18));
    ASSERT_TRUE(plu.edit());
    plu.fieldByName(QStringLiteral("Name")).setAsString(QString());
    ASSERT_TRUE(plu.post()) << str(plu.lastError());
    form->seFrom->setValue(kFrom);
    form->seTo->setValue(kTo);

    // The download form opens modally; tick the registers there and start.
    bool started = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *dlg = qobject_cast<TfrmDownload *>(w);
            if (!dlg || !dlg->isVisible() || started)
                continue;
            started = true;
            poll.stop();
            tick(dlg, {QString::fromLatin1(kSims[Front].name), QString::fromLatin1(kSims[Back].name),
                       QString::fromLatin1(kSims[Refuser].name)});
            dlg->findChild<QPushButton *>(QStringLiteral("btnStartDownload"))->click();
            if (dlg->isVisible())
                dlg->reject(); // never leave the test waiting on the dialog
        }
    });
    poll.start();
    dialogs.answers.enqueue(QMessageBox::Yes); // "Are you sure to delete and update indication range PLU?"
    ASSERT_TRUE(form->btn1->isEnabled());
    form->btn1->click();
    poll.stop();
    ASSERT_TRUE(started) << "the download form did not open";
    ASSERT_EQ(dialogs.shown.size(), 1) << (dialogs.shown.isEmpty() ? std::string() : str(dialogs.shown.last().text));
    EXPECT_EQ(dialogs.shown.first().icon, QMessageBox::Question);

    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(history()->rows(), 12);

    // Every register got the sequence in its order: the deletions first, so
    // they never clear the PLUs sent after them.
    const QList<TCmdType> sequence = {ctDeletePLU, ctDnIdentificationCode, ctDnUPLU, ctDnMPlu};
    const QList<Row> front = rowsOf(kSims[Front].id);
    const QList<Row> back = rowsOf(kSims[Back].id);
    const QList<Row> refused = rowsOf(kSims[Refuser].id);
    EXPECT_EQ(commandsOf(front), sequence);
    EXPECT_EQ(commandsOf(back), sequence);
    EXPECT_EQ(commandsOf(refused), sequence);
    ASSERT_TRUE(rowOf(front, ctDnUPLU) && rowOf(front, ctDnMPlu) && rowOf(front, ctDeletePLU));

    // The same three files went to every register.
    const QString pluFile = rowOf(front, ctDnUPLU)->task.arrFileName;
    const QString barcodeFile = rowOf(front, ctDnMPlu)->task.arrFileName;
    const QString deleteFile = rowOf(front, ctDeletePLU)->task.arrFileName;
    EXPECT_EQ(rowOf(front, ctDnUPLU)->task.arrLogoIndex, kFirst - 1);
    for (const QList<Row> *rows : {&back, &refused}) {
        ASSERT_TRUE(rowOf(*rows, ctDnUPLU) && rowOf(*rows, ctDnMPlu) && rowOf(*rows, ctDeletePLU));
        EXPECT_EQ(rowOf(*rows, ctDnUPLU)->task.arrFileName, pluFile);
        EXPECT_EQ(rowOf(*rows, ctDnMPlu)->task.arrFileName, barcodeFile);
        EXPECT_EQ(rowOf(*rows, ctDeletePLU)->task.arrFileName, deleteFile);
    }
    // The gaps from their highest number down, the blank PLU, then the head
    // and the tail of the range.
    const QByteArray deleteList = Le16List({16, 15, 18, 5, 6, 26, 27, 28, 29, 30});
    EXPECT_EQ(readAll(deleteFile), deleteList);

    for (int sim : {Front, Back}) {
        SCOPED_TRACE(kSims[sim].name);
        for (const Row &r : rowsOf(kSims[sim].id))
            EXPECT_EQ(history()->text(r.row, TaskHistoryModel::ColStatus), TaskStatusText(TaskDone))
                << CmdTypeName(r.task.arrCmd) << ": " << str(history()->text(r.row, TaskHistoryModel::ColProgress));
        expectRecordsArrived(sim, pluFile, barcodeFile);
        EXPECT_EQ(readAll(simFile(sim, "90-30.bin")), deleteList);
        EXPECT_EQ(readAll(simFile(sim, "deleted-plu.txt")).split('\n').size() - 1, 10);
        // The identification code went before the records, and the extra
        // barcodes after the last of them.
        EXPECT_EQ(requestsOf(sim, 0x80, 0x2E).size(), 1);
        EXPECT_LT(lastIndex(sim, 0x90, 0x30), firstIndex(sim, 0x80, 0x2E));
        EXPECT_LT(firstIndex(sim, 0x80, 0x2E), firstIndex(sim, 0x90, 0x08));
        EXPECT_LT(lastIndex(sim, 0x90, 0x08), firstIndex(sim, 0x90, 0x0A));
    }

    // The refusing register: nothing stored, every row red with the
    // refusal's text.
    for (const char *stored : {"90-08.bin", "90-0A.bin", "90-30.bin"})
        EXPECT_FALSE(QFile::exists(simFile(Refuser, stored))) << stored;
    for (const Row &r : refused) {
        SCOPED_TRACE(CmdTypeName(r.task.arrCmd));
        EXPECT_EQ(history()->text(r.row, TaskHistoryModel::ColStatus), TaskStatusText(TaskFailed));
        EXPECT_EQ(history()->text(r.row, TaskHistoryModel::ColProgress), TaskStatusText(TaskFailed));
        for (int col :
             {int(TaskHistoryModel::ColTask), int(TaskHistoryModel::ColStatus), int(TaskHistoryModel::ColProgress)}) {
            const QVariant fg = history()->data(history()->index(r.row, col), Qt::ForegroundRole);
            ASSERT_TRUE(fg.canConvert<QBrush>()) << "column " << col;
            EXPECT_EQ(fg.value<QBrush>().color(), QColor(Qt::red)) << "column " << col;
        }
    }
    for (const Row &r : front) {
        const QVariant fg = history()->data(history()->index(r.row, 0), Qt::ForegroundRole);
        EXPECT_NE(fg.value<QBrush>().color(), QColor(Qt::red));
    }
}

// The same road without the editor: a range that holds every number needs
// no delete list, and only the ticked register gets tasks.
TEST_F(PluDownloadE2E, UpdateWithoutDeletionsGoesOnlyToTheTickedRegister)
{
    TdxMemData &plu = DM->dxMDPLU;
    QString error;
    ASSERT_TRUE(plu.readTextFile(SysInfo.DataPath + QStringLiteral("plu.txt"), &error)) << str(error);
    plu.setSortedField(QStringLiteral("PluNo"));

    const PluDownloadResult r = Download(plu, kFirst, 14);
    ASSERT_TRUE(r.ok()) << str(r.errors.join(QLatin1Char('\n')));
    ASSERT_EQ(r.downloadKind, DownloadKindUpdatePlu);
    EXPECT_TRUE(r.deleteFile.isEmpty());
    EXPECT_EQ(r.startSlot, kFirst - 1);

    std::unique_ptr<TfrmDownload> dlg =
        CreateDownloadForm(r.downloadKind, r.pluFile, r.barcodeFile, r.deleteFile, r.startSlot);
    ASSERT_TRUE(dlg);
    tick(dlg.get(), {QString::fromLatin1(kSims[Back].name)});
    ASSERT_TRUE(dlg->btnStartDownloadClick());
    EXPECT_EQ(dlg->queuedCount(), 3);
    dlg.reset();

    ASSERT_TRUE(runUntilIdle());
    const QList<Row> back = rowsOf(kSims[Back].id);
    EXPECT_EQ(commandsOf(back), (QList<TCmdType>{ctDnIdentificationCode, ctDnUPLU, ctDnMPlu}));
    for (const Row &row : back)
        EXPECT_EQ(history()->text(row.row, TaskHistoryModel::ColStatus), TaskStatusText(TaskDone)) << str(history()->text(row.row, TaskHistoryModel::ColProgress));

    const QByteArray records = readAll(simFile(Back, "90-08.bin"));
    EXPECT_EQ(records, readAll(r.pluFile));
    EXPECT_EQ(records.size(), (14 - kFirst + 1) * kRecordSize);
    EXPECT_EQ(readAll(simFile(Back, "90-0A.bin")), expectedBarcodeFile());
    EXPECT_TRUE(requestsOf(Back, 0x90, 0x30).isEmpty());
    EXPECT_FALSE(QFile::exists(simFile(Back, "90-30.bin")));

    EXPECT_TRUE(rowsOf(kSims[Front].id).isEmpty());
    EXPECT_TRUE(rowsOf(kSims[Refuser].id).isEmpty());
    EXPECT_TRUE(sims[Front]->requests().isEmpty());
    EXPECT_TRUE(sims[Refuser]->requests().isEmpty());
}

} // namespace
