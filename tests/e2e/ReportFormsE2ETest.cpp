// A report with parameters end to end: the real report form queues the
// requests, the real scheduler and network workers fetch the reports from
// two simulated registers (one over UDP, one over TCP), and the form shows
// and saves what arrived.

#include "comm/CommSetup.h"
#include "comm/NetworkWorker.h"
#include "comm/TaskQueue.h"
#include "core/ModelLimits.h"
#include "core/table/TdxMemData.h"
#include "reports/ui/ReportForms.h"
#include "tests/e2e/E2ESupport.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/TestDialogs.h"
#include "tools/regsim/RegSim.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <array>
#include <memory>

namespace {

std::string str(const QString &s)
{
    return s.toStdString();
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << str(path);
    f.write(bytes);
}

// A one-block report of the current line width with the end marker.
QByteArray reportBlock(const QList<QByteArray> &lines)
{
    const int w = ReportLineWidth;
    QByteArray block(256, '\0');
    for (int i = 0; i < lines.size() && (i + 1) * w <= 256; ++i)
        block.replace(i * w, lines[i].size(), lines[i]);
    block[255] = char(0xA5);
    return block;
}

class AlivePinger : public Pinger {
public:
    bool ping(const QString &, int, QString *) override { return true; }
};

struct SimRegister {
    const char *name;
    int id;
    const char *transport;
    QList<QByteArray> report;
};
const std::array<SimRegister, 2> kSims = {{
    {"Front desk", 0x0101, "UDP", {"PLU FOR TAX C-E", "COFFEE      4.50 C", "TOTAL C     4.50"}},
    {"Back office", 0x0102, "TCP", {"PLU FOR TAX C-E", "TEA         3.20 E"}},
}};

// Plu For Tax Report: request 0x80 0x18.
constexpr quint8 kClass = 0x80;
constexpr quint8 kSub = 0x18;

class ReportFormsE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_machineType = MachineType;
        folder.writeConfig("[LANGUAGE]\r\ndefault=1\r\n");
        folder.activate();
        AppRunning = true;
        MachineType = 1;
        ApplyAllLimits();
        ASSERT_TRUE(CreateDataModule());
        ShortenCommTimeouts();
        SetPinger(&pinger);
        ClearWorkerFactories();
        RegisterNetworkWorkers();
        scheduler = new TfrmDUSck;

        TdxMemData &ipSet = DM->dxMDIpSet;
        if (!ipSet.isActive()) {
            ASSERT_TRUE(ipSet.open());
        }
        for (size_t i = 0; i < kSims.size(); ++i) {
            const SimRegister &s = kSims[i];
            const bool tcp = QByteArray(s.transport) == "TCP";
            const QString base = simDir.path() + QStringLiteral("/register%1").arg(i);
            writeAll(base + QStringLiteral("/fixtures/80-18.bin"), reportBlock(s.report));
            regsim::Options o;
            o.udpPort = tcp ? -1 : 0;
            o.tcpPort = tcp ? 0 : -1;
            o.registerId = quint32(s.id);
            o.machineType = MachineType;
            o.folder = base + QStringLiteral("/kept");
            o.fixtures = base + QStringLiteral("/fixtures");
            sims[i] = std::make_unique<regsim::RegSim>();
            QString error;
            ASSERT_TRUE(sims[i]->start(o, &error)) << str(error);

            ASSERT_TRUE(ipSet.append());
            ipSet.fieldByName(QStringLiteral("QELMID")).setAsInteger(s.id);
            ipSet.fieldByName(QStringLiteral("QELMNAME")).setAsString(QString::fromLatin1(s.name));
            ipSet.fieldByName(QStringLiteral("TRANSTYPE")).setAsString(QString::fromLatin1(s.transport));
            ipSet.fieldByName(QStringLiteral("ORD")).setAsInteger(int(i) + 1);
            ipSet.fieldByName(QStringLiteral("IP")).setAsString(QStringLiteral("127.0.0.1"));
            ipSet.fieldByName(QStringLiteral("PORT")).setAsInteger(tcp ? sims[i]->ports().tcp : sims[i]->ports().udp);
            ASSERT_TRUE(ipSet.post()) << str(ipSet.lastError());
        }
        OpenRegisterPorts();
    }

    void TearDown() override
    {
        form.reset();
        EndNetworkRun();
        delete scheduler;
        for (auto &sim : sims)
            if (sim)
                sim->stop();
        FreeNetworkRun();
        MachineType = m_machineType;
        ResetLimits();
    }

    // The numbers of the queued tasks, oldest first.
    static QList<int> queuedTaskIds()
    {
        QList<int> ids;
        const TdxMemData &q = DM->dxCurTask;
        for (int pos = 0; pos < q.storedRecordCount(); ++pos)
            ids << q.storedValue(QStringLiteral("TaskID"), pos).toInt();
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    QList<QByteArray> sentParameters(int sim) const
    {
        QList<QByteArray> out;
        for (const regsim::Request &r : sims[sim]->requests())
            if (r.cls == kClass && r.sub == kSub)
                out << r.data;
        return out;
    }

    ProgramFolder folder;
    TestDialogs dialogs;
    AlivePinger pinger;
    TfrmDUSck *scheduler = nullptr;
    QTemporaryDir simDir;
    std::array<std::unique_ptr<regsim::RegSim>, 2> sims;
    std::unique_ptr<TReportForm> form;

private:
    int m_machineType = 0;
};

TEST_F(ReportFormsE2E, PluForTaxReportFromTwoRegistersArrivesWithItsOwnParameters)
{
    form = std::make_unique<TPluForTaxReportForm>();
    form->fillEcrList();
    form->show();
    for (int i = 0; i < form->cleQelm->count(); ++i)
        form->cleQelm->item(i)->setCheckState(Qt::Checked);

    // Two requests per register wait in the queue at once; each must go
    // with the letters it was queued with.
    form->cbb1->setCurrentText(QStringLiteral("C"));
    form->cbb2->setCurrentText(QStringLiteral("E"));
    form->btnUpload->click();
    form->cbb1->setCurrentText(QStringLiteral("A"));
    form->cbb2->setCurrentText(QStringLiteral("B"));
    form->btnUpload->click();
    ASSERT_TRUE(dialogs.shown.isEmpty()) << str(dialogs.shown.value(0).text);
    const QList<int> tasks = queuedTaskIds();
    ASSERT_EQ(tasks.size(), 4);

    const QString done = TaskStatusText(TaskDone);
    const bool ended = RunSchedulerUntil(
        scheduler,
        [&] {
            for (int id : tasks) {
                const QString s = HistoryItem(scheduler, id, 0);
                if (s.isEmpty() || s == TaskStatusText(TaskRunning))
                    return false;
            }
            return TaskWorkers::count() == 0;
        },
        20000);
    ASSERT_TRUE(ended);
    for (int id : tasks)
        EXPECT_EQ(str(HistoryItem(scheduler, id, 0)), str(done)) << str(HistoryItem(scheduler, id, 1));

    // On the wire: each register got "CE" and then "AB".
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(kSims[i].transport);
        const QList<QByteArray> sent = sentParameters(i);
        ASSERT_EQ(sent.size(), 2);
        EXPECT_EQ(sent[0], QByteArray("CE"));
        EXPECT_EQ(sent[1], QByteArray("AB"));
    }

    // Four rows in queuing order, each with its own receive file holding
    // its register's report.
    TdxMemData *list = form->fileList();
    ASSERT_EQ(list->recordCount(), 4);
    const int order[] = {0, 1, 0, 1};
    QStringList files;
    list->first();
    for (int row = 0; row < 4; ++row, list->next()) {
        SCOPED_TRACE(row);
        const SimRegister &s = kSims[order[row]];
        EXPECT_EQ(list->fieldByName(QStringLiteral("RECV_QELMID")).asInteger(), s.id);
        const QString file = list->fieldByName(QStringLiteral("RECV_FILE")).asString();
        EXPECT_FALSE(files.contains(file));
        files << file;
        EXPECT_EQ(readAll(file), reportBlock(s.report));
    }

    // Show decodes the second register's report; Save As writes it with CR LF.
    list->setRecNo(2);
    form->btnShow->click();
    EXPECT_TRUE(dialogs.shown.isEmpty()) << str(dialogs.shown.value(0).text);
    EXPECT_EQ(str(form->Memo1->toPlainText()), "PLU FOR TAX C-E\nTEA         3.20 E");
    EXPECT_EQ(readAll(form->textFileName()), QByteArray("PLU FOR TAX C-E\r\nTEA         3.20 E\r\n"));

    const QString saved = folder.path() + QStringLiteral("tax.txt");
    dialogs.fileNames.enqueue(saved);
    form->btnsaveas->click();
    EXPECT_EQ(readAll(saved), QByteArray("PLU FOR TAX C-E\r\nTEA         3.20 E\r\n"));
}

} // namespace
