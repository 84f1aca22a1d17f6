/*
 * Drives the report forms through their controls inside a temporary program folder, with real
 * global tables and recorded message boxes. An upload turns ticked registers into a list row, a
 * queued task and a receive file part each; Show turns a received block file into memo text and a
 * text file. The fixture builds the folder, data module and register arrays in that order and
 * takes them down after the forms that use them. Helpers such as queuedTasks() and receiveFiles()
 * read the results back from the shared queue and the disk, so the tests compare what was really
 * stored.
 */
#include "reports/ui/ReportForms.h"
#include "reports/ui/DataBrowsers.h"

#include "comm/CommSettings.h"
#include "comm/RegisterArrays.h"
#include "core/DataModule.h"
#include "core/Language.h"
#include "core/ModelLimits.h"
#include "core/ReceivedFiles.h"
#include "core/SysInfo.h"
#include "core/table/Cp1250.h"
#include "app/FormMenu.h"
#include "app/MainWindow.h"
#include "core/ui/RadioGroup.h"
#include "reports/ReportParams.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/TestDialogs.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestRegisters.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <memory>
#include <set>

namespace {

// A report block file of 40-byte slots, six to a block, the end marker at
// offset 255 of the last block.
QByteArray blockFile(const QList<QByteArray> &lines, bool complete = true)
{
    constexpr int W = 40, Slots = 256 / W;
    // Rounds up, with one block as the minimum: 6 lines give (6 + 5) / 6 = 1 block, 7 give 2, and
    // no lines still give one block of zeros.
    const int blocks = std::max<int>(1, (int(lines.size()) + Slots - 1) / Slots);
    QByteArray data(blocks * 256, '\0');
    for (int i = 0; i < lines.size(); ++i)
        data.replace((i / Slots) * 256 + (i % Slots) * W, lines[i].size(), lines[i]);
    if (complete)
        data[data.size() - 1] = char(0xA5);
    return data;
}

// A copy of one queue record, so a test can go on comparing it after the queue has changed.
// `params` holds the raw bytes, which the queue stores as hex text.
struct QueuedTask {
    int id;
    int cmd;
    int ecr;
    QString file;
    QByteArray params;
};

// The queue in task order.
QList<QueuedTask> queuedTasks()
{
    QList<QueuedTask> out;
    const TdxMemData &q = DM->dxCurTask;
    for (int pos = 0; pos < q.storedRecordCount(); ++pos)
        out.append({q.storedValue(QStringLiteral("TaskID"), pos).toInt(),
                    q.storedValue(QStringLiteral("arrCmd"), pos).toInt(),
                    q.storedValue(QStringLiteral("arrQelmId"), pos).toInt(),
                    q.storedValue(QStringLiteral("arrFileName"), pos).toString(),
                    QByteArray::fromHex(q.storedValue(QStringLiteral("arrParams"), pos).toString().toLatin1())});
    // Sorting by task number makes the result independent of the record order in the table. Tests
    // rely on it when they take the newest tasks from the end of the list.
    std::sort(out.begin(), out.end(), [](const QueuedTask &a, const QueuedTask &b) { return a.id < b.id; });
    return out;
}

struct ListRow {
    int ecr;
    QString file;
};

QList<ListRow> rowsOf(TdxMemData *list)
{
    QList<ListRow> out;
    // A null list gives no rows, because the pointer is tested before each step.
    for (int pos = 0; list && pos < list->storedRecordCount(); ++pos)
        out.append({list->storedValue(QStringLiteral("RECV_QELMID"), pos).toInt(),
                    list->storedValue(QStringLiteral("RECV_FILE"), pos).toString()});
    return out;
}

// Files under the day folders of dufile.
// The received files made, by their names: until its task ends done only a
// file's part is there.
QStringList receiveFiles()
{
    QStringList out;
    QDirIterator it(SysInfo.DuFilePath, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << ReceivedFiles::finalOf(it.next());
    // Mapping each part to its final name lets the result be compared directly with the names in
    // list rows and tasks, which use the final name from the start.
    return out;
}

class ReportForms : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Saved before anything in the set-up can fail, since TearDown runs even then and writes
        // these values back to the globals.
        m_width = ReportLineWidth;
        m_columns = PrintColumnCount;
        ReportLineWidth = 40;
        PrintColumnCount = 3;
        folder.writeConfig("[LANGUAGE]\r\ndefault=1\r\n");
        folder.writeFile(QStringLiteral("KodyUS.csv"), "Kod;Nazwa\r\n0201;US Boleslawiec\r\n");
        // The configuration and register name files are written first, so they are in place when
        // the folder becomes the active one and the data module is created.
        folder.activate();
        // The tests run no scheduler passes.
        CommSettings::instance().schedulerPeriod = 3600 * 1000;
        ASSERT_TRUE(CreateDataModule());
        ClearReportParamsLen();
        for (const auto &[id, name] : registers)
            addRegister(id, name);
        // The arrays are built from the table, so this has to follow the last addRegister(). A
        // later change of the table needs another call, as the tests that remove a register show.
        BuildRegisterArrays(DM->dxMDIpSet);
    }
    void TearDown() override
    {
        // Forms go first because they can still point into the data module, for example at
        // dxDailyRpt. The window follows for the same reason, and deleting it is harmless when no
        // test opened one, as the pointer is then null.
        forms.clear();
        delete window.data();
        ClearRegisterArrays();
        CommSettings::instance().reset();
        FreeDataModule();
        ReportLineWidth = m_width;
        PrintColumnCount = m_columns;
    }

    void addRegister(int id, const char *name)
    {
        // The order is the record count before the new row is added, so the four fixture registers
        // get 0 to 3. The port follows from the id: register 11 gets 5011.
        AddRegisterRow(
            {.id = id, .name = QString::fromLatin1(name), .order = DM->dxMDIpSet.recordCount(), .port = 5000 + id});
    }
    // Changes the table alone. The register arrays and any open form keep the old state until the
    // test updates them, which some tests use on purpose.
    void removeRegister(int id)
    {
        ASSERT_TRUE(DM->dxMDIpSet.locate(QStringLiteral("QELMID"), id));
        ASSERT_TRUE(DM->dxMDIpSet.deleteRecord());
    }

    // A form as the main window shows it: register list filled, shown.
    TReportForm &open(ReportFormKind kind)
    {
        // Created without a parent, so `forms` is the sole owner. The reference returned stays
        // valid when the vector grows, since only the pointers move and not the forms.
        forms.emplace_back(ReportFormDescriptorOf(kind).create(nullptr));
        TReportForm &f = *forms.back();
        // The fixed clock makes time-dependent parameters predictable: 2015-03-09 14:05:09 appears
        // in the fiscal daily request as the bytes 15 03 09 14 05 09.
        f.setClock([] { return QDateTime(QDate(2015, 3, 9), QTime(14, 5, 9)); });
        f.fillEcrList();
        f.show();
        return f;
    }
    // `items` are positions in the check list, not register ids: with the fixture's registers, 0
    // is register 11 and 3 is register 14. Items not named are unticked, so an empty list clears
    // all ticks.
    static void tick(TReportForm &f, const QList<int> &items)
    {
        for (int i = 0; i < f.cleQelm->count(); ++i)
            f.cleQelm->item(i)->setCheckState(items.contains(i) ? Qt::Checked : Qt::Unchecked);
    }
    // Adds a row for a received file to the form's list.
    static void addRow(TReportForm &f, const QString &file, int ecr = 11)
    {
        TdxMemData *list = f.fileList();
        ASSERT_TRUE(list->append());
        list->fieldByName(QStringLiteral("RECV_FILE")).setAsString(file);
        list->fieldByName(QStringLiteral("RECV_QELMID")).setAsInteger(ecr);
        ASSERT_TRUE(list->post());
    }
    QString dataFile(const char *name) const { return SysInfo.DataPath + QString::fromLatin1(name); }

    const std::vector<std::pair<int, const char *>> registers = {
        {11, "Front"}, {12, "Bar"}, {13, "Terrace"}, {14, "Back"}};
    ProgramFolder folder;
    TestDialogs dialogs;
    std::vector<std::unique_ptr<TReportForm>> forms;
    // Becomes null when the window is deleted, so a test may delete it early and TearDown will not
    // delete it twice.
    QPointer<TfrmMain> window;

    void openWindow()
    {
        window = new TfrmMain;
        window->show();
        ConnectForms(*window);
        // Drops messages from opening the window, so that a test counts just those caused by its
        // own steps.
        dialogs.shown.clear();
    }

private:
    int m_width = 40;
    int m_columns = 3;
};

// ---------------------------------------------------------------- the table

TEST_F(ReportForms, EveryDescriptorBuildsItsFormWithItsCommandFilesAndControls)
{
    std::set<std::string> menuItems, listFiles;
    for (const ReportFormDescriptor &d : ReportFormDescriptors()) {
        SCOPED_TRACE(d.formClass);
        EXPECT_EQ(&ReportFormDescriptorOf(d.kind), &d);
        // Two forms on one menu item would leave one of them out of reach; insert() reports a
        // duplicate through `second`.
        EXPECT_TRUE(menuItems.insert(d.menuItem).second);
        // The parameters follow from the command, for both of a pair.
        EXPECT_EQ(ReportParamVariantFor(d.command), d.params);
        if (d.detailCommand != ctNull) {
            EXPECT_EQ(ReportParamVariantFor(d.detailCommand), d.params);
        }

        std::unique_ptr<TReportForm> f(d.create(nullptr));
        // The object name is the class name without its first letter: substr(1) turns
        // "TDepartRepForm" into "DepartRepForm".
        EXPECT_EQ(str(f->objectName()), std::string(d.formClass).substr(1));
        EXPECT_EQ(f->command(), d.command);
        EXPECT_EQ(f->paramVariant(), d.params);
        EXPECT_EQ(str(f->textFileName()), str(dataFile(d.textFile)));
        if (d.listFile) {
            // Each own list needs a file to itself, or two forms would write over each other's
            // rows. Text files are not checked this way because forms may share one.
            EXPECT_TRUE(listFiles.insert(d.listFile).second);
            EXPECT_EQ(str(f->listFileName()), str(dataFile(d.listFile)));
            EXPECT_TRUE(f->recvListKind().isEmpty());
            EXPECT_EQ(f->fileList()->fieldIndex(QStringLiteral("UDP_STA")), 6);
        } else {
            EXPECT_EQ(str(f->recvListKind()), "daily");
            // Forms without a list file work on the one table in the data module, so rows added by
            // one of them are seen by the others.
            EXPECT_EQ(f->fileList(), &DM->dxDailyRpt);
        }
        // English texts are loaded: the caption is the keyed title.
        const QString title = d.titleKey ? LangKey(QString::fromLatin1(d.titleKey), QString::fromLatin1(d.titleDefault))
                                         : QString::fromLatin1(d.designTitle);
        EXPECT_EQ(str(f->windowTitle()), str(title));

        const ReportParamVariant v = d.params;
        // A control exists exactly when the form's parameter variant needs it and is null
        // otherwise. Code that handles forms in general must therefore test these pointers before
        // use.
        EXPECT_EQ(f->cbbMode != nullptr, v == ReportParamVariant::Mode);
        EXPECT_EQ(f->cbb1 != nullptr && f->cbb2 != nullptr, v == ReportParamVariant::TaxRange);
        EXPECT_EQ(f->seFrom != nullptr, v == ReportParamVariant::GroupRange);
        EXPECT_EQ(f->cbbClerk != nullptr, v == ReportParamVariant::Cashier);
        EXPECT_EQ(f->edtDate != nullptr, v == ReportParamVariant::FiscalMonth);
        EXPECT_EQ(f->rgQuery != nullptr,
                  v == ReportParamVariant::GroupRecordNumber || v == ReportParamVariant::FiscalPeriodNumber);
        // The type selector chooses between the summary and the detail command, so it depends on a
        // second command and not on the parameter variant.
        EXPECT_EQ(f->rgType != nullptr, d.detailCommand != ctNull);
        EXPECT_EQ(f->rgMode != nullptr, v == ReportParamVariant::Cashier || v == ReportParamVariant::GroupRecordNumber);
    }
    EXPECT_EQ(menuItems.size(), size_t(ReportFormCount));
}

// The captions of the parameter controls and the base form's captions come
// from the language texts; without texts the design captions stay.
TEST_F(ReportForms, CaptionsFromLanguageOrDesign)
{
    // Removes the mnemonic marks, which the displayed captions may carry and the expected texts
    // here do not.
    const auto plain = [](const QString &t) { return str(QString(t).remove(QLatin1Char('&'))); };
    TReportForm &group = open(ReportFormKind::GroupRecord);
    EXPECT_EQ(plain(group.btnShow->text()), str(GetLangString(10303)));
    EXPECT_EQ(plain(group.btnUpload->text()), str(GetLangString(10302)));
    EXPECT_EQ(plain(group.Label3->text()), str(GetLangString(13113)));
    EXPECT_EQ(plain(group.Panel6->text()), str(GetLangString(10309)));
    EXPECT_EQ(str(group.wwfilelist->model()->headerData(0, Qt::Horizontal).toString()), str(GetLangString(10402)));
    EXPECT_EQ(plain(group.rgQuery->title()), str(LangKey(QStringLiteral("L80"), QStringLiteral("Query"))));
    EXPECT_EQ(str(group.rgMode->items().join(QLatin1Char('|'))), "X Mode|Z Mode");
    EXPECT_EQ(plain(group.Label14->text()), "From");
    EXPECT_EQ(group.Label14->buddy(), group.dxspndt3);
    // Every label with a control has a mnemonic.
    for (QLabel *l : group.findChildren<QLabel *>()) {
        if (l->buddy()) {
            EXPECT_TRUE(l->text().contains(QLatin1Char('&'))) << str(l->objectName());
        }
    }

    // Comes after the checks of the first form, whose expected texts are still looked up with
    // GetLangString(). Forms opened from here on have design captions to fall back on.
    FreeLanguageLibrary();
    TReportForm &tax = open(ReportFormKind::PluForTax);
    EXPECT_EQ(plain(tax.Label1->text()), "Tax Type:");
    EXPECT_EQ(plain(tax.btnShow->text()), "Show");
    // Shown second, whatever the list's own column order.
    const int second = tax.wwfilelist->horizontalHeader()->logicalIndex(1);
    EXPECT_EQ(str(tax.wwfilelist->model()->headerData(second, Qt::Horizontal).toString()), "RECV_QELMID");
    TReportForm &ticket = open(ReportFormKind::Ticket);
    EXPECT_EQ(str(ticket.windowTitle()), "Unpaid Ticket Report");
    // The mode entries are set in every case.
    EXPECT_EQ(ticket.cbbMode->count(), 2);
    EXPECT_EQ(str(ticket.cbbMode->itemText(1)), "Z Mode");
}

// ---------------------------------------------------------------- Upload

struct UploadCase {
    const char *name;
    ReportFormKind kind;
    std::function<void(TReportForm &)> set;
    TCmdType cmd;
    QByteArray params; // empty: the form has none
};

TEST_F(ReportForms, UploadQueuesOneRowAndTaskPerTickedRegisterInListOrder)
{
    const UploadCase cases[] = {
        {"tax letters", ReportFormKind::PluForTax,
         [](TReportForm &f) {
             f.cbb1->setCurrentText(QStringLiteral("C"));
             f.cbb2->setCurrentText(QStringLiteral("E"));
         },
         ctUpPluForTaxReport, QByteArray("CE")},
        {"clerk 3, Z mode", ReportFormKind::Cashier,
         [](TReportForm &f) {
             f.cbbClerk->setCurrentIndex(2);
             f.rgMode->setItemIndex(1);
         },
         ctUpCashierReport, QByteArray::fromHex("3301")},
        {"group record detail by date", ReportFormKind::GroupRecord,
         [](TReportForm &f) {
             f.rgType->setItemIndex(1);
             f.rgQuery->setItemIndex(1);
         },
         ctUpGroupRecordsDetail, QByteArray::fromHex("0100201401201402")},
        {"periodical by number", ReportFormKind::FiscalPeriodical,
         [](TReportForm &f) {
             f.dxspndt3->setValue(12);
             f.dxspndt4->setValue(3456);
         },
         ctUpFiscalPeriodicalReportSummary, QByteArray::fromHex("0000123456")},
        {"fiscal daily at the moment of queuing", ReportFormKind::FiscalDaily, [](TReportForm &) {},
         ctUpFiscalDailyReport, QByteArray::fromHex("0000150309140509")},
        {"unpaid tickets in Z mode", ReportFormKind::Ticket, [](TReportForm &f) { f.cbbMode->setCurrentIndex(1); },
         ctUpXPluRpt, QByteArray::fromHex("01")},
        {"no parameters", ReportFormKind::PLUStatistics, [](TReportForm &) {}, ctUpPLUStatisticsRep, {}},
    };
    int firstTask = 0;
    for (const UploadCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Fills the global buffer with known bytes, so the case without parameters can show that
        // just the length is reset.
        StoreReportParams("previous");
        TReportForm &f = open(c.kind);
        // The choices are made after the form is shown, because showing it resets some selectors,
        // such as the ticket form's mode.
        c.set(f);
        // Items 0, 2 and 3: registers 11, 13 and 14.
        tick(f, {0, 2, 3});
        // The queue keeps the tasks of earlier cases. As task numbers rise, everything from this
        // position on in the sorted list belongs to the current case.
        const int before = int(queuedTasks().size());
        EXPECT_EQ(f.upload(), 3);
        EXPECT_TRUE(dialogs.shown.isEmpty()) << str(dialogs.shown.value(0).text);

        const QList<ListRow> rows = rowsOf(f.fileList());
        ASSERT_GE(rows.size(), 3);
        const QList<QueuedTask> tasks = queuedTasks().mid(before);
        ASSERT_EQ(tasks.size(), 3);
        const int ids[] = {11, 13, 14};
        std::set<QString> files;
        for (int i = 0; i < 3; ++i) {
            // Looks at the last three rows, since a list in the data module can already hold rows
            // from an earlier case.
            const ListRow &row = rows.at(rows.size() - 3 + i);
            EXPECT_EQ(row.ecr, ids[i]);
            EXPECT_TRUE(QFileInfo(row.file).fileName().startsWith(QStringLiteral("upX_%1_").arg(ids[i])))
                << str(row.file);
            EXPECT_TRUE(row.file.startsWith(SysInfo.DuFilePath)) << str(row.file);
            files.insert(row.file);
            EXPECT_EQ(tasks[i].ecr, ids[i]);
            EXPECT_EQ(tasks[i].cmd, int(c.cmd));
            EXPECT_EQ(str(tasks[i].file), str(row.file));
            EXPECT_EQ(hex(tasks[i].params), hex(c.params));
            // The receive file's part holds the parameter bytes until the
            // task runs; the file itself is made by a task that ends done.
            EXPECT_EQ(hex(readAll(ReceivedFiles::partOf(row.file))), hex(c.params));
            EXPECT_FALSE(QFileInfo::exists(row.file));
            // `firstTask` carries over from case to case, so numbers must rise through the whole
            // test and not just within one upload.
            EXPECT_GT(tasks[i].id, firstTask);
            firstTask = tasks[i].id;
        }
        // Each register needs its own receive file; a shared name would let one answer overwrite
        // another.
        EXPECT_EQ(files.size(), 3u);
        if (c.params.isEmpty()) {
            // The length goes to 0; the bytes of the report before stay.
            EXPECT_EQ(ReportParamsLen, 0);
            EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(ReportParams.data()), 8), QByteArray("previous"));
        } else {
            EXPECT_EQ(hex(ReportParamsBytes()), hex(c.params));
        }
    }
}

TEST_F(ReportForms, NothingTickedChangesNothing)
{
    TReportForm &f = open(ReportFormKind::Depart);
    tick(f, {});
    EXPECT_EQ(f.upload(), 0);
    EXPECT_EQ(f.fileList()->recordCount(), 0);
    EXPECT_TRUE(queuedTasks().isEmpty());
    EXPECT_TRUE(receiveFiles().isEmpty());
    EXPECT_TRUE(dialogs.shown.isEmpty());
    // An upload that queues nothing must not even create the list file.
    EXPECT_FALSE(QFileInfo::exists(dataFile("DepartRepFileList.txt")));
}

// Checks that stop the whole upload, each with a message: the month or the
// clerk missing, or a value that cannot be sent.
struct RefusedCase {
    const char *name;
    ReportFormKind kind;
    std::function<void(TReportForm &)> set;
    QString message;
};

TEST_F(ReportForms, RefusedParametersQueueNothingAndSayWhy)
{
    const RefusedCase cases[] = {
        {"empty month", ReportFormKind::FiscalMonth, [](TReportForm &f) { f.edtDate->setText(QStringLiteral("  ")); },
         LangKey(QStringLiteral("L138"), QStringLiteral("Enter date, eg:201501"))},
        {"no clerk", ReportFormKind::Cashier, [](TReportForm &f) { f.cbbClerk->setCurrentIndex(-1); },
         LangKey(QStringLiteral("L139"), QStringLiteral("Select clerk, please!"))},
        {"month too short", ReportFormKind::FiscalMonth,
         [](TReportForm &f) { f.edtDate->setText(QStringLiteral("2015")); },
         QStringLiteral("Date text \"2015\" is too short.\nNothing was requested.")},
        {"no second tax letter", ReportFormKind::PluForTax,
         [](TReportForm &f) { f.cbb1->setCurrentText(QStringLiteral("A")); },
         QStringLiteral("Tax letters not chosen.\nNothing was requested.")},
        {"no tax letter", ReportFormKind::PluForTax, [](TReportForm &) {},
         QStringLiteral("Tax letters not chosen.\nNothing was requested.")},
        {"date not a date", ReportFormKind::GroupRecord,
         [](TReportForm &f) {
             f.rgQuery->setItemIndex(1);
             f.edt2->setText(QStringLiteral("20X402"));
         },
         QStringLiteral("Date text \"20X402\" is not a date.\nNothing was requested.")},
    };
    for (const RefusedCase &c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.shown.clear();
        TReportForm &f = open(c.kind);
        c.set(f);
        // Two registers are ticked but one message is expected below: the parameters are checked
        // once for the whole upload, not per register.
        tick(f, {0, 1});
        EXPECT_EQ(f.upload(), 0);
        EXPECT_EQ(f.fileList()->recordCount(), 0);
        // Can be checked without a starting count, because no case before this one has queued
        // anything either.
        EXPECT_TRUE(queuedTasks().isEmpty());
        ASSERT_EQ(dialogs.shown.size(), 1);
        EXPECT_EQ(str(dialogs.shown[0].text), str(c.message));
        // Stopped before any receive file was made.
        EXPECT_TRUE(receiveFiles().isEmpty());
    }
}

// An item whose register has left the register list gets no task and is
// named; the others are served.
TEST_F(ReportForms, ItemOfARemovedRegisterIsSkipped)
{
    TReportForm &f = open(ReportFormKind::Recycle);
    tick(f, {0, 3});
    removeRegister(14);
    // The arrays are rebuilt but the form is not told, so its check list still shows "Back",
    // ticked, at position 3. Upload has to notice by itself that register 14 is gone.
    BuildRegisterArrays(DM->dxMDIpSet);
    EXPECT_EQ(f.upload(), 1);
    const QList<QueuedTask> tasks = queuedTasks();
    ASSERT_EQ(tasks.size(), 1);
    EXPECT_EQ(tasks[0].ecr, 11);
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_TRUE(dialogs.shown[0].text.contains(QStringLiteral("Back"))) << str(dialogs.shown[0].text);
}

// On a full disk the request parameters cannot be written: each register
// is named and gets no task, and no empty receive file is left for it.
TEST_F(ReportForms, ParametersThatCannotBeWrittenLeaveNoFile)
{
    TReportForm &f = open(ReportFormKind::PluForTax);
    f.cbb1->setCurrentText(QStringLiteral("C"));
    f.cbb2->setCurrentText(QStringLiteral("E"));
    tick(f, {0, 1});
    int queued = -1;
    {
        // Limits file growth just for the upload; the effect ends with this block, before the
        // results are checked.
        NoFileGrowth full;
        queued = f.upload();
    }
    EXPECT_EQ(queued, 0);
    // One message per ticked register, unlike a refused parameter, which stops the upload with a
    // single message.
    EXPECT_EQ(dialogs.shown.size(), 2);
    EXPECT_EQ(f.fileList()->recordCount(), 0);
    EXPECT_TRUE(queuedTasks().isEmpty());
    EXPECT_EQ(receiveFiles(), QStringList());
}

// A register's request that cannot be queued leaves nothing of it: not its
// receive files, its list row or any of its tasks, in memory or on disk. The
// registers before it keep theirs, whole; the ones after it get none. The
// queue refuses either because the task number cannot be written (a full
// disk) or because its table refuses the n-th task.
struct RefusedQueueCase {
    const char *name;
    bool pluData;      // the PLU data browser: two files and tasks a row
    int refusedTask;   // 0: the disk is full
    int keptRegisters; // of registers 11 and 13, ticked
};

class RefusedQueue : public ReportForms, public ::testing::WithParamInterface<RefusedQueueCase> {};

TEST_P(RefusedQueue, LeavesNoFileRowOrTaskOfTheRefusedRegister)
{
    const RefusedQueueCase &c = GetParam();
    // Owns the PLU data browser, which is not a TReportForm and cannot go into `forms`. It is
    // destroyed at the end of the test body, before TearDown frees the data module.
    std::unique_ptr<TRpt_Base_Txt_Frm> form;
    // The two forms return different things from upload(): a count, or a container whose size is
    // the count. The wrapper makes both a number of queued tasks.
    std::function<int()> upload;
    if (c.pluData) {
        auto *browser = new TfrmPLUDataRpt;
        form.reset(browser);
        upload = [browser] { return int(browser->upload().size()); };
    } else {
        TReportForm &f = open(ReportFormKind::DrawerCash);
        upload = [&f] { return f.upload(); };
    }
    TRpt_Base_Txt_Frm &f = c.pluData ? *form : *forms.back();
    f.fillEcrList();
    f.show();
    // Does the work of tick(), which takes a TReportForm and so cannot serve the browser.
    for (int i = 0; i < f.cleQelm->count(); ++i)
        f.cleQelm->item(i)->setCheckState(i == 0 || i == 2 ? Qt::Checked : Qt::Unchecked);
    TdxMemData *list = f.fileList();
    ASSERT_NE(list, nullptr);
    const int rowsBefore = list->recordCount();
    const int perRow = c.pluData ? 2 : 1;

    int posted = 0;
    // Counts the posts and refuses the one with the chosen number. With refusedTask 0 it refuses
    // none, since the count starts at 1, and the full disk alone causes the failure.
    DM->dxCurTask.beforePost = [&](TdxMemData &) { return ++posted != c.refusedTask; };
    int queued = -1;
    if (c.refusedTask == 0) {
        NoFileGrowth full;
        queued = upload();
    } else {
        queued = upload();
    }
    // The hook refers to local variables of this test, so it must be gone before they are.
    DM->dxCurTask.beforePost = nullptr;

    // What is left is whole: each kept register has its row, its files on
    // disk and its tasks, and nothing else is there.
    EXPECT_EQ(queued, c.keptRegisters * perRow);
    const QList<QueuedTask> tasks = queuedTasks();
    ASSERT_EQ(int(tasks.size()), c.keptRegisters * perRow);
    EXPECT_EQ(list->recordCount() - rowsBefore, c.keptRegisters);
    QStringList named;
    // Collects the file names from all rows. The second file field is looked up first because only
    // some lists have it, and empty names are removed afterwards.
    for (int pos = 0; pos < list->storedRecordCount(); ++pos)
        for (const char *field : {"RECV_FILE", "Recv_file2"})
            if (list->fieldIndex(QString::fromLatin1(field)) >= 0)
                named << list->storedValue(QString::fromLatin1(field), pos).toString();
    named.removeAll(QString());
    QStringList ofTasks;
    for (const QueuedTask &t : tasks) {
        ofTasks << t.file;
        // No case keeps more than one register, and that one is always the first ticked, register
        // 11.
        EXPECT_EQ(t.ecr, 11);
    }
    named.sort();
    ofTasks.sort();
    QStringList onDisk = receiveFiles();
    onDisk.sort();
    // The three sorted lists must agree: a file without a task, a task without a row or a row
    // without a file would each show up as a difference.
    EXPECT_EQ(named, ofTasks);
    EXPECT_EQ(onDisk, ofTasks);
    for (const QString &file : std::as_const(onDisk))
        EXPECT_TRUE(ReceivedFiles::isUnfinished(file)) << str(file);

    // The operator is told why and how many stay queued.
    const QString text = FormatText(GetLangString(90105), {QStringLiteral("\x01"), QString::number(queued)});
    const QString after = text.mid(text.indexOf(QLatin1Char('\x01')) + 1);
    bool told = false;
    for (const TestDialogs::Shown &m : std::as_const(dialogs.shown))
        told = told || m.text.endsWith(after);
    EXPECT_TRUE(told) << str(after);

    // The list the form writes holds no row of a refused register.
    if (!c.pluData) {
        // Destroys the form, so the file is read in its final state. `f` and `list` refer to
        // destroyed objects from here on and must not be used.
        forms.clear();
        TdxMemData saved;
        // The fields have to be defined before the text file is read into the table.
        DefineRecvList(saved);
        const QString listFile = ResolveFileCase(dataFile("DrawerCashRepFileList.txt"));
        // With no register kept the file may be absent; the table then stays empty and matches the
        // expected 0.
        if (QFileInfo::exists(listFile)) {
            ASSERT_TRUE(saved.readTextFile(listFile));
        }
        EXPECT_EQ(saved.storedRecordCount(), c.keptRegisters);
    }
}

// The names become part of the test names, so they must be unique and consist of letters, digits
// and underscores.
const RefusedQueueCase kRefusedQueueCases[] = {
    {"ReportFullDisk", false, 0, 0},
    {"ReportSecondRegister", false, 2, 1},
    {"PluDataFullDisk", true, 0, 0},
    {"PluDataBarcodesOfTheFirst", true, 2, 0},
    {"PluDataPlusOfTheSecond", true, 3, 1},
    {"PluDataBarcodesOfTheSecond", true, 4, 1},
};

INSTANTIATE_TEST_SUITE_P(ReportForms, RefusedQueue, ::testing::ValuesIn(kRefusedQueueCases),
                         [](const ::testing::TestParamInfo<RefusedQueueCase> &info) { return info.param.name; });

// The check list follows the register list: ticks stay with their register
// ids, new registers come unticked, removed ones go.
TEST_F(ReportForms, RegisterListChangeKeepsTicksById)
{
    openWindow();
    window->menuItem(QStringLiteral("mniCashReport"))->trigger();
    TReportForm *f = ReportFormInstance(ReportFormKind::DrawerCash);
    ASSERT_NE(f, nullptr);
    tick(*f, {1, 2}); // Bar (12), Terrace (13)

    removeRegister(11);
    // After the removal three records are left, so "Garden" gets order 3, the same as "Back". The
    // expected list below has "Back" in front of it.
    addRegister(20, "Garden");
    ASSERT_TRUE(DM->dxMDIpSet.locate(QStringLiteral("QELMID"), 13));
    ASSERT_TRUE(DM->dxMDIpSet.edit());
    // Moves "Terrace" from order 2 to 0, ahead of "Bar" with 1, so the ticks would land on the
    // wrong registers if they were kept by position.
    DM->dxMDIpSet.fieldByName(QStringLiteral("ORD")).setAsInteger(0);
    ASSERT_TRUE(DM->dxMDIpSet.post());
    BuildRegisterArrays(DM->dxMDIpSet);
    // The arrays must be rebuilt before the window passes the change on to its forms.
    window->RegisterListChanged();

    QStringList shown;
    for (int i = 0; i < f->cleQelm->count(); ++i)
        shown << f->cleQelm->item(i)->text() + (f->cleQelm->item(i)->checkState() == Qt::Checked ? "*" : "");
    EXPECT_EQ(str(shown.join(QLatin1Char(','))), "Terrace*,Bar*,Back,Garden");
    EXPECT_EQ(str(f->cleQelmEdit->text()), "[Terrace,Bar]");

    EXPECT_EQ(f->upload(), 2);
    const QList<QueuedTask> tasks = queuedTasks();
    ASSERT_EQ(tasks.size(), 2);
    // Tasks follow the new order of the check list, 13 before 12, and not the order of the ids.
    EXPECT_EQ(tasks[0].ecr, 13);
    EXPECT_EQ(tasks[1].ecr, 12);
    EXPECT_TRUE(dialogs.shown.isEmpty());
    // The queued task brings up the history page.
    auto *pages = window->findChild<QTabWidget *>(QStringLiteral("pgcMain"));
    ASSERT_NE(pages, nullptr);
    EXPECT_EQ(str(pages->currentWidget()->objectName()), "tsHisTask");
}

// ---------------------------------------------------------------- the menu

TEST_F(ReportForms, MenuItemsCreateEachFormOnceAndDockIt)
{
    // Forms are created by the menu here and belong to the window, so they are found through
    // ReportFormInstance() and not through `forms`.
    openWindow();
    for (const ReportFormDescriptor &d : ReportFormDescriptors())
        EXPECT_TRUE(window->isConnected(window->menuItem(QString::fromLatin1(d.menuItem)))) << d.menuItem;

    QAction *item = window->menuItem(QStringLiteral("mniUnpaidTicketReport"));
    ASSERT_NE(item, nullptr);
    item->trigger();
    TReportForm *ticket = ReportFormInstance(ReportFormKind::Ticket);
    ASSERT_NE(ticket, nullptr);
    EXPECT_EQ(ticket->parentWidget(), window->ownPanel());
    EXPECT_TRUE(ticket->isVisible());
    EXPECT_EQ(ticket->cleQelm->count(), int(registers.size()));
    // The ticket form shows the data module's list of daily files.
    EXPECT_EQ(ticket->fileList(), &DM->dxDailyRpt);
    EXPECT_TRUE(DM->dxDailyRpt.isActive());
    auto *pages = window->findChild<QTabWidget *>(QStringLiteral("pgcMain"));
    ASSERT_NE(pages, nullptr);
    EXPECT_EQ(str(pages->currentWidget()->objectName()), "tsOwn");
    EXPECT_EQ(str(pages->tabText(pages->currentIndex())), str(item->text().remove(QLatin1Char('&'))));

    // Nothing ticked: the history page does not come up.
    tick(*ticket, {});
    ticket->btnUpload->click();
    EXPECT_EQ(str(pages->currentWidget()->objectName()), "tsOwn");

    window->menuItem(QStringLiteral("mniSalesReport"))->trigger();
    window->menuItem(QStringLiteral("mniUnpaidTicketReport"))->trigger();
    // Triggering the item again brings back the same form, even after another form has been opened
    // in between.
    EXPECT_EQ(ReportFormInstance(ReportFormKind::Ticket), ticket);

    // Deleting the window takes its forms with it, and the instance lookup must then give null and
    // not a stale pointer.
    delete window.data();
    EXPECT_EQ(ReportFormInstance(ReportFormKind::Ticket), nullptr);
}

// The ticket form resets its mode each time it is shown; the recycle
// form keeps the operator's choice; the sold-PLU form resets at Show.
TEST_F(ReportForms, ModeSelectorsResetAsEachFormDoes)
{
    TReportForm &ticket = open(ReportFormKind::Ticket);
    TReportForm &recycle = open(ReportFormKind::Recycle);
    TReportForm &sale = open(ReportFormKind::SalePlu);
    TReportForm &cashier = open(ReportFormKind::Cashier);
    for (TReportForm *f : {&ticket, &recycle, &sale}) {
        // Each form gets the second entry and is then hidden and shown again, so any reset done on
        // showing becomes visible as index 0.
        f->cbbMode->setCurrentIndex(1);
        f->hide();
        f->show();
    }
    cashier.cbbClerk->setCurrentIndex(5);
    cashier.hide();
    cashier.show();
    EXPECT_EQ(ticket.cbbMode->currentIndex(), 0);
    EXPECT_EQ(recycle.cbbMode->currentIndex(), 1);
    // The sold-PLU form still has its choice here, which proves that its reset comes from the Show
    // button and not from being shown.
    EXPECT_EQ(sale.cbbMode->currentIndex(), 1);
    EXPECT_EQ(cashier.cbbClerk->currentIndex(), 0);
    sale.btnShow->click();
    EXPECT_EQ(sale.cbbMode->currentIndex(), 0);
}

// Looking at another page of the main window and back is no new show.
TEST_F(ReportForms, SwitchingPagesKeepsTheChoices)
{
    QTabWidget tabs;
    auto *own = new QWidget;
    tabs.addTab(own, QStringLiteral("own"));
    tabs.addTab(new QWidget, QStringLiteral("history"));
    // Built directly with a page as parent, since what matters is how the form behaves inside a
    // tab widget. The pages belong to `tabs`, which destroys them at the end of the test.
    auto *form = new TDepartRepForm(own);
    (new QVBoxLayout(own))->addWidget(form);
    tabs.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tabs));
    form->cbbMode->setCurrentIndex(1);
    // Changing pages hides and shows the form through its parent. A form that reset its choices on
    // each show event would fall back to index 0 here.
    tabs.setCurrentIndex(1);
    tabs.setCurrentIndex(0);
    EXPECT_EQ(form->cbbMode->currentIndex(), 1);
}

TEST_F(ReportForms, QuerySelectorsShowTheirRanges)
{
    TReportForm &group = open(ReportFormKind::GroupRecord);
    // isVisible() is true only if all parents are visible too, so these checks depend on open()
    // having shown the form.
    EXPECT_TRUE(group.grpNumber->isVisible());
    EXPECT_FALSE(group.grpDate->isVisible());
    group.rgQuery->button(1)->click();
    EXPECT_FALSE(group.grpNumber->isVisible());
    EXPECT_TRUE(group.grpDate->isVisible());

    // The type is offered in X mode only, and still chooses the command.
    group.rgType->button(1)->click();
    group.rgMode->button(1)->click();
    EXPECT_FALSE(group.rgType->isVisible());
    // The hidden type selector keeps its second entry, so the command is still the detail one.
    EXPECT_EQ(group.command(), ctUpGroupRecordsDetail);
    group.rgMode->button(0)->click();
    EXPECT_TRUE(group.rgType->isVisible());

    TReportForm &periodical = open(ReportFormKind::FiscalPeriodical);
    EXPECT_TRUE(periodical.grpNumber->isVisible());
    EXPECT_FALSE(periodical.grpDate->isVisible());
    // Four digits is what fits the two bytes that the request has for a number.
    EXPECT_EQ(periodical.dxspndt4->maximum(), 9999);
    EXPECT_EQ(periodical.edt1->maxLength(), 6);
    EXPECT_EQ(str(periodical.edt1->text()), "150311");
}

// ---------------------------------------------------------------- Show

TEST_F(ReportForms, ShowKeepsTheLinesInTheTextFileAndShowsThem)
{
    TReportForm &f = open(ReportFormKind::DrawerCash);
    // The second line has a letter outside ASCII and trailing blanks. The memo must show it
    // decoded, while the text file must keep the received bytes unchanged.
    const QList<QByteArray> lines = {"CASH IN DRAWER", toCp1250(QStringLiteral("Gotówka   12,50  ")), "END"};
    const QString recv = SysInfo.DuFilePath + QStringLiteral("20150309/upX_11_150309140509000.hex");
    writeAll(recv, blockFile(lines));
    // An installation copied from Windows has the text file in other letters.
    writeAll(dataFile("drawercashrep.TXT"), "old");
    addRow(f, recv);

    f.btnShow->click();
    EXPECT_TRUE(dialogs.shown.isEmpty());
    EXPECT_EQ(str(f.Memo1->toPlainText()), str(QStringLiteral("CASH IN DRAWER\nGotówka   12,50  \nEND")));
    EXPECT_EQ(str(QDir::fromNativeSeparators(f.Fam_File1->fileName())), str(recv));
    EXPECT_EQ(readAll(dataFile("drawercashrep.TXT")), lines[0] + "\r\n" + lines[1] + "\r\n" + lines[2] + "\r\n");
    EXPECT_FALSE(QFileInfo::exists(dataFile("DrawerCashRep.txt")));
}

TEST_F(ReportForms, ShowOfAMissingEmptyOrIncompleteFile)
{
    TReportForm &f = open(ReportFormKind::HourlyActual);
    // Known text in the memo shows whether a failed Show leaves it alone or clears it.
    f.Memo1->setPlainText(QStringLiteral("before"));
    addRow(f, SysInfo.DuFilePath + QStringLiteral("missing.hex"));
    f.btnShow->click();
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].icon, QMessageBox::Information);
    EXPECT_EQ(str(dialogs.shown[0].text), str(GetLangString(10315)));
    EXPECT_EQ(str(dialogs.shown[0].caption), str(GetLangString(10106)));
    EXPECT_EQ(str(f.Memo1->toPlainText()), "before");

    // A form without parameters before its task has run: only the file's
    // part is there, empty, and the file is said to be empty.
    tick(f, {0});
    ASSERT_EQ(f.upload(), 1);
    // The row of the missing file is still in the list, so the cursor is moved to the row just
    // uploaded.
    f.fileList()->last();
    const QString empty = f.fileList()->fieldByName(QStringLiteral("RECV_FILE")).asString();
    ASSERT_TRUE(QFileInfo(ReceivedFiles::partOf(empty)).isFile());
    ASSERT_FALSE(QFileInfo::exists(empty));
    f.btnShow->click();
    ASSERT_EQ(dialogs.shown.size(), 2);
    EXPECT_EQ(str(dialogs.shown[1].text),
              str(QStringLiteral("The file %1 is empty: nothing has been received into it yet.")
                      .arg(QDir::toNativeSeparators(empty))));
    EXPECT_EQ(str(f.Memo1->toPlainText()), "before");

    // A form with parameters before its task has run: the file holds only
    // the parameter bytes.
    TReportForm &dep = open(ReportFormKind::Depart);
    // Parameter bytes are too few for a block but make the part non-empty. Show then gives no
    // message, clears the memo and leaves the existing text file as it was.
    tick(dep, {0});
    ASSERT_EQ(dep.upload(), 1);
    dep.Memo1->setPlainText(QStringLiteral("before"));
    writeAll(dataFile("DepartRep.txt"), "kept");
    dep.btnShow->click();
    EXPECT_EQ(dialogs.shown.size(), 2);
    EXPECT_TRUE(dep.Memo1->toPlainText().isEmpty());
    EXPECT_EQ(readAll(dataFile("DepartRep.txt")), QByteArray("kept"));
}

TEST_F(ReportForms, TwoFormsShareATextFile)
{
    TReportForm &device = open(ReportFormKind::DeviceState);
    TReportForm &stock = open(ReportFormKind::StockWarning);
    const QString a = SysInfo.DuFilePath + QStringLiteral("a.hex");
    const QString b = SysInfo.DuFilePath + QStringLiteral("b.hex");
    writeAll(a, blockFile({"DEVICE OK"}));
    writeAll(b, blockFile({"STOCK LOW", "PLU 7"}));
    addRow(device, a);
    addRow(stock, b);

    // Each Show replaces the whole shared file, so it is read back between the two clicks. The
    // memos are separate and both keep their own report.
    device.btnShow->click();
    EXPECT_EQ(readAll(dataFile("PrintGroup100Rep.txt")), QByteArray("DEVICE OK\r\n"));
    stock.btnShow->click();
    EXPECT_EQ(readAll(dataFile("PrintGroup100Rep.txt")), QByteArray("STOCK LOW\r\nPLU 7\r\n"));
    EXPECT_EQ(str(device.Memo1->toPlainText()), "DEVICE OK");
    EXPECT_EQ(str(stock.Memo1->toPlainText()), "STOCK LOW\nPLU 7");
}

// ---------------------------------------------------------------- the list

// The own list is written whenever it changes: a new instance (as after a
// restart without a clean end) sees every upload and delete.
TEST_F(ReportForms, OwnListIsWrittenOnEveryChange)
{
    // The list file of an installation copied from Windows.
    const QString listFile = dataFile("hourlypreviousrepfilelist.TXT");
    {
        TReportForm &f = open(ReportFormKind::HourlyPrevious);
        tick(f, {0, 1});
        ASSERT_EQ(f.upload(), 2);
    }
    // The first form is still open, so the file can only have been written by the upload. Renaming
    // it also makes later writes prove that they find the file under its other spelling.
    ASSERT_TRUE(QFile::rename(dataFile("HourlyPreviousRepFileList.txt"), listFile)) << "not written at upload";
    std::unique_ptr<TReportForm> second(ReportFormDescriptorOf(ReportFormKind::HourlyPrevious).create(nullptr));
    QList<ListRow> rows = rowsOf(second->fileList());
    ASSERT_EQ(rows.size(), 2);
    const QString deleted = rows[0].file;

    // Delete asks; No keeps the row, Yes removes it and writes the list.
    second->fileList()->first();
    dialogs.answers.enqueue(QMessageBox::No);
    dialogs.answers.enqueue(QMessageBox::Yes);
    second->btnDelete->click();
    EXPECT_EQ(second->fileList()->recordCount(), 2);
    second->btnDelete->click();
    ASSERT_EQ(dialogs.shown.size(), 2);
    EXPECT_EQ(dialogs.shown[1].icon, QMessageBox::Question);
    EXPECT_EQ(str(dialogs.shown[1].text), str(GetLangString(10314)));
    EXPECT_EQ(str(dialogs.shown[1].caption), str(GetLangString(10108)));

    // Read while the second form is still open, so the delete itself must have written the list.
    std::unique_ptr<TReportForm> third(ReportFormDescriptorOf(ReportFormKind::HourlyPrevious).create(nullptr));
    rows = rowsOf(third->fileList());
    ASSERT_EQ(rows.size(), 1);
    EXPECT_NE(str(rows[0].file), str(deleted));
    // Deleting removes the list row; the receive file stays on disk.
    EXPECT_TRUE(QFileInfo::exists(ReceivedFiles::partOf(deleted)));
    EXPECT_FALSE(QFileInfo::exists(dataFile("HourlyPreviousRepFileList.txt")));
}

// A list file that cannot be read is never written over.
TEST_F(ReportForms, UnreadableListIsKeptAsItWas)
{
    // RECV_QELMID is an integer field, so the text in the last column makes the file unreadable as
    // a list.
    const QByteArray broken = "RECV_ID\tRECV_FILE\tRECV_QELMID\n1\tx\tnot a number\n";
    writeAll(dataFile("OpenShiftsReportFileList.txt"), broken);
    TReportForm &f = open(ReportFormKind::OpenShifts);
    ASSERT_EQ(dialogs.shown.size(), 1);
    tick(f, {0});
    // The form stays usable: the upload is queued and its row is held in memory, though not
    // written to the file.
    EXPECT_EQ(f.upload(), 1);
    EXPECT_EQ(f.fileList()->recordCount(), 1);
    // Closes the form before the file is compared, so that writing on close would be noticed as
    // well.
    forms.clear();
    EXPECT_EQ(readAll(dataFile("OpenShiftsReportFileList.txt")), broken);
}

// ---------------------------------------------------------------- Print

TEST_F(ReportForms, PrintTakesTheMemoLinesAsEdited)
{
    QTemporaryDir dir;
    // Printing to a PDF file needs no installed printer and leaves something whose size can be
    // checked.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath(QStringLiteral("print.pdf")));

    TReportForm &f = open(ReportFormKind::PrintGroup100);
    f.setPrinter(&printer);
    f.Memo1->setPlainText(QStringLiteral("A\nB"));
    // Text added after the memo was filled must be printed too, so the plan has three lines: A, B
    // and edited.
    f.Memo1->appendPlainText(QStringLiteral("edited"));
    f.btnPrint->click();
    const PrintPlan &plan = f.lastPrintPlan();
    ASSERT_EQ(plan.lines.size(), 3);
    EXPECT_EQ(plan.lines[0].rect.left(), 140);
    EXPECT_GT(QFileInfo(printer.outputFileName()).size(), 0);

    // The ticket form prints closer to the edge.
    TReportForm &ticket = open(ReportFormKind::Ticket);
    ticket.setPrinter(&printer);
    ticket.Memo1->setPlainText(QStringLiteral("T"));
    ticket.btnPrint->click();
    ASSERT_EQ(ticket.lastPrintPlan().lines.size(), 1);
    // The left edge is 40 here against 140 for the form above, with the same printer, so the
    // difference comes from the form.
    EXPECT_EQ(ticket.lastPrintPlan().lines[0].rect.left(), 40);
}

} // namespace
