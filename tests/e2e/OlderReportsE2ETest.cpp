// The older viewers, the data browsers and the fiscal report end to end:
// their hidden menu items open them in the real main window, their Upload
// queues reads that the real scheduler and network worker fetch from a
// simulated register, and Show turns what arrived into text or rows.
#include "comm/TaskQueue.h"
#include "reports/ConvertFMDb.h"
#include "reports/ui/DataBrowsers.h"
#include "reports/ui/FiscalRptForm.h"
#include "core/SharedConstants.h"
#include "editors/DepartmentRecord.h"
#include "editors/GroupRecord.h"
#include "editors/PluDownload.h"
#include "editors/ui/DepForm.h"
#include "tests/e2e/FormE2ESupport.h"

#include <QListWidget>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

// Receive file names contain this id in decimal: 0x0301 is 769, so a fiscal upload's file begins
// with upFm_769_.
constexpr int EcrId = 0x0301;

// Stores a number low byte first: 2300 is 0x08FC and becomes FC 08. The array is not enlarged, so
// offset + len must lie within it.
void put(QByteArray &b, int offset, qint64 value, int len)
{
    for (int i = 0; i < len; ++i)
        b[offset + i] = char((value >> (8 * i)) & 0xFF);
}

// Packs two decimal digits into one byte: 24 becomes 0x24. Valid for 0 to 99.
quint8 bcd(int v)
{
    return quint8((v / 10) << 4 | (v % 10));
}

// Drives the forms as a user would: open, tick the register, upload, show. The program, window and
// simulator come from the base class; fixtures are the blocks served to uploads.
class OlderReportsE2E : public MainWindowE2E {
protected:
    void SetUp() override
    {
        m_locale = QLocale();
        // The printouts are compared as text with amounts such as 1,300.00, so the separators must
        // not depend on the machine. The default is global to the process and is put back in
        // TearDown.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        ASSERT_NO_FATAL_FAILURE(startProgram(0));
        InstallNetworkWorkers(&pinger);
        ASSERT_NO_FATAL_FAILURE(openWindow());
        fixtures = simDir.path() + QStringLiteral("/fixtures");
    }

    // blockSizes sets the reply size for a given request key. The machine type follows the
    // program's, since a mismatch would make the tasks fail.
    void startSim(const QMap<QString, int> &blockSizes = {})
    {
        regsim::Options o;
        o.blockSizes = blockSizes;
        o.registerId = EcrId;
        o.machineType = MachineType;
        o.folder = simDir.path() + QStringLiteral("/kept");
        o.fixtures = fixtures;
        ASSERT_NO_FATAL_FAILURE(MainWindowE2E::startSim(o));
    }

    void TearDown() override
    {
        // The base closes the program first, so it still runs under the locale it was started
        // with.
        MainWindowE2E::TearDown();
        QLocale::setDefault(m_locale);
    }

    // Runs the scheduler until every task has ended; whether all are done.
    bool runTasks(const QList<int> &ids)
    {
        // The loop checks every id even after a failure, so the output gives the reason of each
        // task that did not finish. The result is also false if the 30 seconds run out.
        bool done = runUntilEnded(ids, 30000);
        for (int id : ids) {
            EXPECT_EQ(str(statusOf(id)), str(TaskStatusText(TaskDone))) << str(reasonOf(id));
            done = done && statusOf(id) == TaskStatusText(TaskDone);
        }
        return done;
    }

    // Queues a download of a built file to the simulated register.
    int queueDownload(TCmdType cmd, const QString &file)
    {
        // The queue's lock is held while the task is added and its id is read; it is released on
        // return, before the scheduler is run.
        QMutexLocker lock(&TaskLock);
        TArrTask task;
        task.arrCmd = cmd;
        task.arrQelmId = EcrId;
        task.arrFileName = file;
        QString error;
        EXPECT_TRUE(AddTask(task, &error)) << str(error);
        return task.TaskID;
    }
    QString tempFile(const char *name, const QByteArray &bytes)
    {
        const QString path = simDir.path() + QStringLiteral("/") + QLatin1String(name);
        writeAll(path, bytes);
        return path;
    }
    // Ticks the register, clicks Upload and runs what it queued.
    void uploadAndRun(TRpt_Base_Txt_Frm *form, int expectedTasks)
    {
        // Exactly one register is expected in the list, so item 0 is the simulated one.
        ASSERT_EQ(form->cleQelm->count(), 1);
        form->cleQelm->item(0)->setCheckState(Qt::Checked);
        // Earlier tasks of the test may still be listed, so the new ones are found by comparing
        // the ids before and after the click.
        const QList<int> before = QueuedTaskIds();
        form->btnUpload->click();
        QList<int> ids;
        for (int id : QueuedTaskIds())
            if (!before.contains(id))
                ids << id;
        // A refused upload queues nothing and explains itself in a dialog; its text is printed
        // with the failure. value(0) gives an empty entry if none was shown.
        ASSERT_EQ(ids.size(), expectedTasks) << str(dialogs.shown.value(0).text);
        ASSERT_TRUE(runTasks(ids));
    }
    // Reads one field from all rows in table order. This moves the table's cursor to the end, so
    // locate a row again before reading from it.
    static QStringList column(TdxMemData &t, const char *field)
    {
        QStringList out;
        for (t.first(); !t.eof(); t.next())
            out << t.fieldByName(QLatin1String(field)).asString();
        return out;
    }

    QString fixtures;
    QLocale m_locale;
};

TEST_F(OlderReportsE2E, FiscalReportReadsAFullDumpCutInsideItsLastRecord)
{
    // 1024 blocks: the header and 1301 whole records; the 1302nd is cut.
    QByteArray dump(TConvertFMDb::HeaderSize, '\x5A');
    // Adds records until the size is reached or passed; the truncate below then cuts the last one.
    // The 1301 whole records take 261501 of the 262144 bytes.
    for (int z = 1; dump.size() < 1024 * 256; ++z) {
        QByteArray r(201, '\0');
        // The dates only have to be valid: the day stays within 1 to 28 and the month within 1 to
        // 12. Record 1 is dated day 2, month 2. They do not run in order, so the records are told
        // apart by the number at offset 3.
        r[0] = char(bcd(1 + z % 28));
        r[1] = char(bcd(1 + z % 12));
        r[2] = char(bcd(24));
        put(r, 3, z, 2);
        // This is a running total and not a day's turnover: record 1301 holds 1301.00, and a
        // period's sum is a difference between records.
        put(r, 100, 100 * z, 8); // VAT A grows by 1.00 a day
        dump += r;
    }
    dump.truncate(1024 * 256);
    writeAll(fixtures + QStringLiteral("/83-00.bin"), dump);
    ASSERT_NO_FATAL_FAILURE(startSim());

    auto *form = qobject_cast<TfrmFiscalRpt *>(openOlderForm(OlderFormKind::Fiscal));
    ASSERT_NE(form, nullptr);
    ASSERT_EQ(form->cleQelm->count(), 1);
    form->cleQelm->item(0)->setCheckState(Qt::Checked);
    form->btnUpload->click();
    const QList<int> ids = QueuedTaskIds();
    ASSERT_EQ(ids.size(), 1);
    // The click adds one row for the queued read. Its RECV_FILE, read below, tells Show where to
    // find the data.
    ASSERT_EQ(DM->dxFiscal.recordCount(), 1);
    ASSERT_TRUE(runTasks(ids));

    const QString file = DM->dxFiscal.fieldByName(QStringLiteral("RECV_FILE")).asString();
    EXPECT_TRUE(QFileInfo(file).fileName().startsWith(QStringLiteral("upFm_%1_").arg(EcrId)));
    // The upload keeps the cut record as it came; leaving it out is the work of the conversion.
    EXPECT_EQ(readAll(file), dump);

    form->btnShow->click();
    // An incomplete last record is normal in a full dump and must not raise a message.
    EXPECT_TRUE(dialogs.shown.isEmpty()) << str(dialogs.shown.value(0).text);
    const QStringList lines = form->Memo1->toPlainText().split(QLatin1Char('\n'));
    ASSERT_GT(lines.size(), 2);
    EXPECT_EQ(str(lines[0].trimmed()), "FISCAL MEMORY REPORT");
    // 1301 is the last whole record. Seeing 1302 would mean that the cut one was read beyond its
    // data.
    EXPECT_TRUE(lines.contains(QStringLiteral("EURO *Z*                   #1301")));
    EXPECT_FALSE(lines.contains(QStringLiteral("EURO *Z*                   #1302")));
    // The period: the deltas of records 2..1301, 1.00 each.
    EXPECT_TRUE(lines.contains(QStringLiteral("VAT A                   1,300.00")));
}

TEST_F(OlderReportsE2E, DailyReportUploadAndShowGiveThePrintout)
{
    QByteArray block(256, '\0');
    put(block, 0, 24600, 8);
    put(block, 8, 2300, 2); // A: 246.00 at 23 %
    put(block, 143, 12, 2); // Z 12
    // The end mark in the block's last byte; it finishes the report after this single block.
    block[255] = char(0xA5);
    writeAll(fixtures + QStringLiteral("/80-06.bin"), block);
    ASSERT_NO_FATAL_FAILURE(startSim({{QStringLiteral("80-06"), 256}}));

    TRpt_Base_Txt_Frm *form = openOlderForm(OlderFormKind::Daily);
    ASSERT_NE(form, nullptr);
    ASSERT_NO_FATAL_FAILURE(uploadAndRun(form, 1));
    const QString file = DM->dxDailyRpt.fieldByName(QStringLiteral("RECV_FILE")).asString();
    EXPECT_TRUE(QFileInfo(file).fileName().startsWith(QStringLiteral("upX_%1_").arg(EcrId)));
    form->btnShow->click();
    EXPECT_TRUE(dialogs.shown.isEmpty()) << str(dialogs.shown.value(0).text);
    const QStringList lines = form->Memo1->toPlainText().split(QLatin1Char('\n'));
    // Not trimmed, unlike the fiscal title: the ten blanks on each side that centre it in 32
    // characters are part of the check.
    EXPECT_EQ(str(lines.value(0)), "          DAILY REPORT          ");
    EXPECT_TRUE(lines.contains(QStringLiteral("Z REPORT                      12")));
    EXPECT_TRUE(lines.contains(QStringLiteral("1:VAT A(23.00)")));
    // The stored amount includes the tax: 246.00 / 1.23 = 200.00.
    EXPECT_TRUE(lines.contains(QStringLiteral("TAXABLE                   200.00")));
}

// What the department and group downloads sent comes back into the
// browsers; an open department editor keeps its table.
TEST_F(OlderReportsE2E, DepartmentAndGroupBrowsersShowWhatWasSent)
{
    // No fixture is written here: the simulator must serve what the two downloads below have sent
    // to it.
    ASSERT_NO_FATAL_FAILURE(startSim());
    QString error;
    TdxMemData &deps = DM->dxMDDep;
    ASSERT_TRUE(FillDepartments(deps, MaxDepCount, true, &error)) << str(error);
    ASSERT_TRUE(deps.locate(QStringLiteral("DepId"), 2));
    ASSERT_TRUE(deps.edit());
    // A name set by hand marks the data sent to the register, so it can be told from the names the
    // editor fills in later.
    deps.fieldByName(QStringLiteral("Name")).setAsString(QStringLiteral("PIECZYWO"));
    ASSERT_TRUE(deps.post());
    QByteArray groupFile;
    ASSERT_TRUE(FillGroups(DM->dxMdGroup, MachineType, true, &error)) << str(error);
    ASSERT_TRUE(BuildGroupFile(DM->dxMdGroup, MachineType, &groupFile, &error)) << str(error);
    // Both tasks are queued before the scheduler runs; the braces evaluate them from left to
    // right.
    ASSERT_TRUE(runTasks({queueDownload(ctDnDep, tempFile("dep.bin", BuildDepartmentFile(deps, MaxDepCount))),
                          queueDownload(ctDnGroup, tempFile("group.bin", groupFile))}));

    // The editor is open on other names; the browser's read must not replace them.
    auto editor = std::make_unique<TfrmDEP>();
    // Refills the shared department table, so the name sent to the register now exists only there.
    editor->btnNewClick();
    ASSERT_TRUE(deps.locate(QStringLiteral("DepId"), 2));
    const QString editorName = deps.fieldByName(QStringLiteral("Name")).asString();
    // A precondition: if the editor had the same name, the checks below could not tell whether the
    // browser had overwritten its table.
    ASSERT_NE(str(editorName), "PIECZYWO");

    auto *depForm = qobject_cast<TfrmDepData *>(openOlderForm(OlderFormKind::DepData));
    ASSERT_NE(depForm, nullptr);
    ASSERT_NO_FATAL_FAILURE(uploadAndRun(depForm, 1));
    depForm->btnShow->click();
    EXPECT_TRUE(dialogs.shown.isEmpty()) << str(dialogs.shown.value(0).text);
    // The browser shows its own table, separate from DM->dxMDDep. Rows start at 0, so department 2
    // is names[1].
    const QStringList names = column(*depForm->showTable(), "Name");
    ASSERT_EQ(names.size(), MaxDepCount.load());
    EXPECT_EQ(str(names[1]), "PIECZYWO");
    ASSERT_TRUE(deps.locate(QStringLiteral("DepId"), 2));
    EXPECT_EQ(str(deps.fieldByName(QStringLiteral("Name")).asString()), str(editorName));

    auto *groupForm = qobject_cast<TfrmGroupData *>(openOlderForm(OlderFormKind::GroupData));
    ASSERT_NE(groupForm, nullptr);
    ASSERT_NO_FATAL_FAILURE(uploadAndRun(groupForm, 1));
    groupForm->btnShow->click();
    const QStringList prices = column(*groupForm->showTable(), "price");
    ASSERT_EQ(prices.size(), GroupCount);
    // Group 1 costs 101 and group 100, at index 99, costs 200; checking both ends would show rows
    // shifted by one.
    EXPECT_EQ(prices[0].toDouble(), 101.0); // demo groups: number + 100
    EXPECT_EQ(prices[99].toDouble(), 200.0);
}

TEST_F(OlderReportsE2E, PluBrowserListsThePlusSentBefore)
{
    ASSERT_NO_FATAL_FAILURE(startSim());
    TdxMemData &plu = DM->dxMDPLU;
    ASSERT_TRUE(plu.isActive() || plu.open());
    DisablePluFieldEvents(*DM);
    // The numbers have gaps and the last PLU has no barcode, so the browser must neither invent
    // rows nor give a code to the wrong PLU.
    const struct {
        int no;
        const char *name;
        const char *code;
    } sent[] = {{1, "CHLEB", "5901234123457"}, {4, "MLEKO", "123"}, {7, "KAWA", ""}};
    for (const auto &p : sent) {
        ASSERT_TRUE(plu.append());
        plu.fieldByName(QStringLiteral("PluNo")).setAsInteger(p.no);
        plu.fieldByName(QStringLiteral("Name")).setAsString(QString::fromLatin1(p.name));
        // Without a code the field is left unset instead of being assigned an empty text.
        if (*p.code)
            plu.fieldByName(QStringLiteral("Bcode")).setAsString(QString::fromLatin1(p.code));
        plu.fieldByName(QStringLiteral("Price")).setAsFloat(p.no * 1.5);
        plu.fieldByName(QStringLiteral("TaxIndex")).setAsString(QStringLiteral("B"));
        ASSERT_TRUE(plu.post()) << str(plu.lastError());
    }
    // The range 1 to 7 includes the unused numbers. The result is two files, records and barcodes,
    // which are sent as separate tasks.
    const PluDownloadResult built = Download(plu, 1, 7);
    ASSERT_TRUE(built.ok()) << str(built.errors.join(QLatin1Char('\n')));
    ASSERT_TRUE(runTasks({queueDownload(ctDnUPLU, built.pluFile), queueDownload(ctDnMPlu, built.barcodeFile)}));

    auto *form = qobject_cast<TfrmPLUDataRpt *>(openOlderForm(OlderFormKind::PluData));
    ASSERT_NE(form, nullptr);
    // Two tasks, because the barcodes are read separately from the PLU records.
    ASSERT_NO_FATAL_FAILURE(uploadAndRun(form, 2));
    form->btnShow->click();
    EXPECT_TRUE(dialogs.shown.isEmpty()) << str(dialogs.shown.value(0).text);
    TdxMemData &t = *form->showTable();
    EXPECT_EQ(column(t, "PluNo"), (QStringList{"1", "4", "7"}));
    EXPECT_EQ(column(t, "Name"), (QStringList{"CHLEB", "MLEKO", "KAWA"}));
    // Show has to match the second read to the rows of the first. The short code comes back as
    // 123, without padding, and the PLU without a code stays empty.
    EXPECT_EQ(column(t, "BCode"), (QStringList{"5901234123457", "123", ""}));
    EXPECT_EQ(column(t, "taxindex"), (QStringList{"B", "B", "B"}));
}

} // namespace
