// A report with parameters end to end: the real report form queues the
// requests, the real scheduler and network workers fetch the reports from
// two simulated registers (one over UDP, one over TCP), and the form shows
// and saves what arrived.

#include "comm/CommSettings.h"
#include "comm/CommSetup.h"
#include "comm/NetworkWorker.h"
#include "comm/TaskQueue.h"
#include "core/ModelLimits.h"
#include "core/table/TdxMemData.h"
#include "reports/ui/ReportForms.h"
#include "tests/e2e/TaskE2ESupport.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/TestDialogs.h"
#include "tests/support/TestFiles.h"
#include "tools/regsim/RegSim.h"

#include <QComboBox>
#include <QFileInfo>
#include <QMap>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include <array>
#include <memory>

namespace {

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

class ReportFormsE2E : public SimRegistersE2E {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(startProgram(1));
        ShortenCommTimeouts();
        startScheduler();

        for (size_t i = 0; i < kSims.size(); ++i) {
            const SimRegister &s = kSims[i];
            const QString base = simDir.path() + QStringLiteral("/register%1").arg(i);
            writeAll(base + QStringLiteral("/fixtures/80-18.bin"), reportBlock(s.report));
            regsim::Options o;
            o.registerId = quint32(s.id);
            o.machineType = MachineType;
            o.folder = base + QStringLiteral("/kept");
            o.fixtures = base + QStringLiteral("/fixtures");
            ASSERT_NO_FATAL_FAILURE(addSim(o, s.transport, s.name));
        }
        OpenRegisterPorts();
    }

    void TearDown() override
    {
        form.reset();
        SimRegistersE2E::TearDown();
    }

    QList<QByteArray> sentParameters(int sim) const
    {
        QList<QByteArray> out;
        for (const regsim::Request &r : sims[sim]->requests())
            if (r.cls == kClass && r.sub == kSub)
                out << r.data;
        return out;
    }

    std::unique_ptr<TReportForm> form;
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
    const QList<int> tasks = QueuedTaskIds();
    ASSERT_EQ(tasks.size(), 4);

    const QString done = TaskStatusText(TaskDone);
    ASSERT_TRUE(RunUntilTasksEnded(scheduler, tasks, 20000));
    for (int id : tasks)
        EXPECT_EQ(str(HistoryItem(scheduler, id, TaskHistoryModel::ColStatus)), str(done)) << str(HistoryItem(scheduler, id, TaskHistoryModel::ColProgress));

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

// Three registers asked for the same report: one sends it, one refuses it,
// one stays silent until the operator cancels its task. Only the report
// that came whole is listed, in the form and in its list file; the failed
// and the cancelled task leave no file, and the history names none.
class ReportEndsE2E : public SimRegistersE2E {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(startProgram(1));
        ShortenCommTimeouts();
        // The silent register's task waits for the cancel, not for a time-out.
        CommSettings::instance().udpReplyTimeout = 60000;
        startScheduler();
        const QString base = simDir.path();
        writeAll(base + QStringLiteral("/fixtures/80-18.bin"), reportBlock(kSims[0].report));
        for (const Ending &e : kEndings) {
            regsim::Options o;
            o.registerId = quint32(e.id);
            o.machineType = MachineType;
            o.folder = base + QStringLiteral("/kept%1").arg(e.id);
            // Without a fixture the register refuses the read.
            o.fixtures = e.refuses ? base + QStringLiteral("/none") : base + QStringLiteral("/fixtures");
            if (e.silent)
                o.faults << *regsim::Fault::parse(QStringLiteral("drop:80-18:*"));
            ASSERT_NO_FATAL_FAILURE(addSim(o, "UDP", e.name));
        }
        OpenRegisterPorts();
    }

    void TearDown() override
    {
        form.reset();
        SimRegistersE2E::TearDown();
    }

    struct Ending {
        const char *name;
        int id;
        bool refuses;
        bool silent;
    };
    static constexpr std::array<Ending, 3> kEndings = {{
        {"Sends it", 0x0201, false, false},
        {"Refuses it", 0x0202, true, false},
        {"Stays silent", 0x0203, false, true},
    }};

    std::unique_ptr<TReportForm> form;
};

TEST_F(ReportEndsE2E, OnlyAReportThatCameWholeIsListed)
{
    form = std::make_unique<TPluForTaxReportForm>();
    form->fillEcrList();
    form->show();
    ASSERT_EQ(form->cleQelm->count(), 3);
    for (int i = 0; i < form->cleQelm->count(); ++i)
        form->cleQelm->item(i)->setCheckState(Qt::Checked);
    form->cbb1->setCurrentText(QStringLiteral("C"));
    form->cbb2->setCurrentText(QStringLiteral("E"));
    form->btnUpload->click();
    ASSERT_TRUE(dialogs.shown.isEmpty()) << str(dialogs.shown.value(0).text);
    const QList<int> tasks = QueuedTaskIds();
    ASSERT_EQ(tasks.size(), 3);
    QMap<int, QString> fileOf; // by register
    TdxMemData *list = form->fileList();
    for (list->first(); !list->eof(); list->next())
        fileOf.insert(list->fieldByName(QStringLiteral("RECV_QELMID")).asInteger(),
                      list->fieldByName(QStringLiteral("RECV_FILE")).asString());
    ASSERT_EQ(fileOf.size(), 3);

    // The silent register got its request: its task waits, and is cancelled.
    const QString running = TaskStatusText(TaskRunning);
    ASSERT_TRUE(RunSchedulerUntil(
        scheduler,
        [&] {
            return HistoryItem(scheduler, tasks[0], TaskHistoryModel::ColStatus) == TaskStatusText(TaskDone) &&
                   HistoryItem(scheduler, tasks[1], TaskHistoryModel::ColStatus) == TaskStatusText(TaskFailed) &&
                   HistoryItem(scheduler, tasks[2], TaskHistoryModel::ColStatus) == running &&
                   !sims[2]->requests().isEmpty();
        },
        20000));
    ASSERT_TRUE(TaskWorkers::cancel(tasks[2]));
    ASSERT_TRUE(RunUntilTasksEnded(scheduler, tasks, 20000));

    const QString sent = fileOf.value(kEndings[0].id);
    EXPECT_EQ(readAll(sent), reportBlock(kSims[0].report));
    const QStringList listedNow = [&] {
        QStringList out;
        for (list->first(); !list->eof(); list->next())
            out << list->fieldByName(QStringLiteral("RECV_FILE")).asString();
        return out;
    }();
    EXPECT_EQ(listedNow, QStringList{sent});
    const QByteArray listFile = readAll(form->listFileName());
    EXPECT_TRUE(listFile.contains(sent.toUtf8()));
    for (int i = 1; i < 3; ++i) {
        SCOPED_TRACE(kEndings[i].name);
        const QString file = fileOf.value(kEndings[i].id);
        EXPECT_EQ(str(HistoryItem(scheduler, tasks[i], TaskHistoryModel::ColStatus)), str(TaskStatusText(TaskFailed)));
        EXPECT_FALSE(QFileInfo::exists(file));
        EXPECT_FALSE(listFile.contains(file.toUtf8()));
        EXPECT_EQ(str(HistoryItem(scheduler, tasks[i], TaskHistoryModel::ColFile)), "");
    }
    EXPECT_EQ(str(HistoryItem(scheduler, tasks[0], TaskHistoryModel::ColFile)), str(sent));
    EXPECT_TRUE(dialogs.shown.isEmpty()) << str(dialogs.shown.value(0).text);
}

} // namespace
