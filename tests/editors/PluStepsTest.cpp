// The PLU editor's steps behind its hidden buttons, offscreen: the
// extra-barcode and delete-preparation dialogs, the duplicate check's
// results and the guards of the read-back import.
#include "editors/ui/PluForm.h"

#include "comm/CommSetup.h"
#include "comm/EcrStatus.h"
#include "comm/RegisterArrays.h"
#include "comm/Scheduler.h"
#include "comm/TaskQueue.h"
#include "core/DataModule.h"
#include "core/Language.h"
#include "core/ModelLimits.h"
#include "core/SysInfo.h"
#include "core/table/Cp1250.h"
#include "core/table/TdxMemData.h"
#include "core/ui/LogViewer.h"
#include "editors/PluDuplicates.h"
#include "editors/ui/DeletePluForm.h"
#include "editors/ui/ExtraBarcodeForm.h"
#include "tests/support/DataModuleFixture.h"
#include "tests/support/TestDialogs.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestRegisters.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// Each test loads the PLU table from tab-separated text, drives the editor or one of its dialogs,
// and then reads the result back from the table, the recorded messages and the opened logs. The
// editor works through globals: the hooks, the file opener, the register arrays, CodeCheck and
// PluNameCheck. TearDown puts these back so that no test inherits a setting from the one before.
class PluSteps : public DataModuleFixture {
protected:
    void SetUp() override
    {
        folder.writeConfig("[LANGUAGE]\r\ndefault=1\r\n");
        ASSERT_NO_FATAL_FAILURE(openDataModule());
        InstallDialogMessages();
        setMachineType(1);
        InstallPluEditorSteps();
        // Stands in for the desktop. It notes the log's path and whether the pages were enabled at
        // that moment, and reports a failure itself when desktopOpens is false. It reads pages, so
        // create() must have run before a check can open a log.
        SetDesktopFileOpener([this](const QString &file, std::function<void()> failed) {
            openedLogs << file;
            pagesEnabledWhileOpen << pages->isEnabled();
            if (!desktopOpens)
                failed();
        });
    }
    void TearDown() override
    {
        // The editor goes first, while the hooks and the data module it works with are still
        // there.
        window.reset();
        PluHooks() = PluEditorHooks{};
        // The opener captures this fixture, so it must not stay installed once the test object is
        // gone.
        SetDesktopFileOpener(nullptr);
        ClearRegisterArrays();
        DataModuleFixture::TearDown();
        // CodeCheck is a global that a test turns on to have barcodes refused; left on, it would
        // change what later tests can store.
        CodeCheck = false;
        PluNameCheck = false;
    }

    // The editor inside a window with a page control, as the main window has it.
    TfrmPLU *create()
    {
        // The window owns the page control and the page control owns the form, so pages and form
        // are plain pointers that end with window.reset().
        window = std::make_unique<QWidget>();
        pages = new QTabWidget(window.get());
        pages->setObjectName(QStringLiteral("pgcMain"));
        form = new TfrmPLU(pages);
        pages->addTab(form, QStringLiteral("PLU"));
        auto *layout = new QVBoxLayout(window.get());
        layout->addWidget(pages);
        window->resize(900, 500);
        window->show();
        // Mouse clicks and isVisible() need a window that is really on show, so the form is
        // returned only after it has been exposed.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return form;
    }

    // Fills the PLU table the way a file import does: the lines become a CP1250 text with CRLF
    // ends, the first one naming the fields. Its ASSERT leaves only this function, which is why
    // callers wrap it in ASSERT_NO_FATAL_FAILURE. Afterwards the table is sorted by PluNo and
    // stands on its first record.
    void load(const QStringList &lines)
    {
        const QString file = SysInfo.DataPath + QStringLiteral("fixture.txt");
        writeAll(file, toCp1250(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")));
        QString error;
        ASSERT_TRUE(plu().readTextFile(file, &error)) << str(error);
        plu().setSortedField(QStringLiteral("PluNo"));
        plu().first();
    }
    TdxMemData &plu() { return DM->dxMDPLU; }
    QString value(int pluNo, const char *field)
    {
        const int pos = plu().findStoredRecord(QStringLiteral("PluNo"), pluNo);
        return pos < 0 ? QStringLiteral("<none>") : plu().storedValue(QString::fromLatin1(field), pos).toString();
    }

    // Messages shown by the code collect in shown, and a question takes its reply from answers, so
    // a test queues the reply before it triggers the question.
    TestDialogs dialogs;
    std::unique_ptr<QWidget> window;
    QTabWidget *pages = nullptr;
    TfrmPLU *form = nullptr;
    QStringList openedLogs;
    // One entry for each opened log, taken at the moment of opening; reading pages after the check
    // would tell nothing about the time during it.
    QList<bool> pagesEnabledWhileOpen;
    bool desktopOpens = true; // false: a desktop without a program for the log
};

// The number of barcode rows follows the machine type, so the same steps run for 10 and for 100
// rows. Each round reloads the table and so starts without the barcodes stored by the round
// before.
TEST_F(PluSteps, ExtraBarcodeDialogTypesStoresAndCancels)
{
    struct Case {
        int machineType;
        int rows;
    };
    for (const Case c : {Case{1, 10}, Case{2, 100}}) {
        SCOPED_TRACE(c.machineType);
        setMachineType(c.machineType);
        ASSERT_NO_FATAL_FAILURE(load({"PluNo\tBcode\tName\tTaxIndex\tbarcode1", "1\t111\tA\tA\t", "2\t222\tB\tA\t77"}));
        ASSERT_TRUE(plu().locate(QStringLiteral("PluNo"), 2));
        TfrmExtraBarcode dlg;
        // The one barcode given here fills the first row, which makes grid row 1, the second
        // barcode, the first empty cell.
        dlg.SetInfo({2, QStringLiteral("B"), {QStringLiteral("77")}});
        dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
        ASSERT_EQ(dlg.barcodeRows(), c.rows);
        EXPECT_EQ(dlg.RzStringGrid1->item(0, 1)->text(), QStringLiteral("B"));

        // An empty cell takes the edit; keys other than digits and letters are dropped.
        QTest::mouseClick(dlg.RzStringGrid1->viewport(), Qt::LeftButton, {},
                          dlg.RzStringGrid1->visualItemRect(dlg.RzStringGrid1->item(1, 2)).center());
        ASSERT_TRUE(dlg.edtExtraBacode->isVisible());
        // Of the four keys typed the $ is dropped, which leaves "12a". barcodeAt() counts from 1,
        // so the text of grid row 1 is read as barcode 2.
        QTest::keyClicks(dlg.edtExtraBacode, QStringLiteral("12a$"));
        QTest::keyClick(dlg.edtExtraBacode, Qt::Key_Return);
        EXPECT_EQ(dlg.barcodeAt(2), QStringLiteral("12a"));
        // Enter in the last row stores the text and keeps the row.
        dlg.RzStringGrid1->setCurrentCell(c.rows - 1, 2);
        // Making the cell current is enough for the edit to take the keys; no click is needed
        // here.
        QTest::keyClicks(dlg.edtExtraBacode, QStringLiteral("99"));
        QTest::keyClick(dlg.edtExtraBacode, Qt::Key_Return);
        EXPECT_EQ(dlg.barcodeAt(c.rows), QStringLiteral("99"));
        EXPECT_EQ(dlg.RzStringGrid1->currentRow(), c.rows - 1);

        dlg.btnOK->click();
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        EXPECT_EQ(value(2, "barcode1"), QStringLiteral("77"));
        EXPECT_EQ(value(2, "barcode2"), QStringLiteral("12a"));
        // The field name is built from the row count, barcode10 or barcode100, so the text of the
        // last row must arrive in the last field the dialog covers.
        EXPECT_EQ(value(2, QStringLiteral("barcode%1").arg(c.rows).toLatin1().constData()), QStringLiteral("99"));
        // With ten rows the eleventh field has to stay empty.
        if (c.rows == 10) {
            EXPECT_EQ(value(2, "barcode11"), QString());
        }
    }
}

// A barcode the table refuses keeps the dialog open; Cancel then leaves the
// PLU exactly as it was.
TEST_F(PluSteps, ExtraBarcodeRefusedThenCancelledLeavesThePlu)
{
    ASSERT_NO_FATAL_FAILURE(load({"PluNo\tBcode\tName\tTaxIndex\tbarcode1", "1\t111\tA\tA\t", "2\t222\tB\tA\t77"}));
    ASSERT_TRUE(plu().locate(QStringLiteral("PluNo"), 2));
    // Has the table check barcodes, so that 111, which PLU 1 already uses, is refused for PLU 2.
    CodeCheck = true;
    TfrmExtraBarcode dlg;
    dlg.SetInfo({2, QStringLiteral("B"), {QStringLiteral("77")}});
    dlg.show();
    dlg.RzStringGrid1->item(0, 2)->setText(QStringLiteral("111")); // PLU 1's barcode
    // This barcode clashes with nothing. It shows whether a refused OK still stores part of the
    // list: barcode2 must be empty at the end.
    dlg.RzStringGrid1->item(1, 2)->setText(QStringLiteral("5"));
    dlg.btnOK->click();
    EXPECT_TRUE(dlg.isVisible());
    ASSERT_FALSE(dialogs.shown.isEmpty());
    EXPECT_EQ(dialogs.shown.last().icon, QMessageBox::Critical);
    dlg.btnCanel->click();
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    // Browse means that the refused OK and the Cancel have left no edit open on the record.
    EXPECT_EQ(plu().state(), DataSetState::Browse);
    EXPECT_EQ(value(2, "barcode1"), QStringLiteral("77"));
    EXPECT_EQ(value(2, "barcode2"), QString());
}

// Items expand in the order of the list and repeats are kept: "2-4" and "3" give 2, 3, 4, 3. A
// range that runs downwards, such as "5-3", gives nothing and is not turned round, and an empty
// list gives an empty result.
TEST_F(PluSteps, DeleteItemsExpandInOrder)
{
    struct Case {
        QStringList items;
        QList<int> numbers;
    } cases[] = {{{"2-4", "3"}, {2, 3, 4, 3}}, {{"5-3"}, {}}, {{"7", "1-1"}, {7, 1}}, {{}, {}}};
    for (const Case &c : cases)
        EXPECT_EQ(ExpandDeleteItems(c.items), c.numbers) << c.items.join(',').toStdString();
}

// The first half fills the list through the Add button, the second expands a list on OK and hands
// the numbers to the editor. Blanking changes names only and leaves the records in place.
TEST_F(PluSteps, DeleteDialogAddsRangesAndNumbersAndTheEditorBlanksTheirNames)
{
    TfrmDeletePLU dlg;
    dlg.seFrom->setValue(5);
    // From 5 to 3 is no range, so this click adds only the single number 7.
    dlg.seTo->setValue(3);
    dlg.edtPluNo->setText(QStringLiteral("7"));
    dlg.btnAddPluNoClick();
    EXPECT_EQ(dlg.items(), QStringList{"7"});
    dlg.seFrom->setValue(1);
    dlg.seTo->setValue(1);
    // The number 0 adds no item, while the range 1 to 1 is valid and goes in as "1-1".
    dlg.edtPluNo->setText(QStringLiteral("0"));
    dlg.btnAddPluNoClick();
    dlg.btnAddPluNoClick(); // never twice
    EXPECT_EQ(dlg.items(), (QStringList{"7", "1-1"}));
    dlg.btnCancel->click();
    // After Cancel numbers() is empty although the list still holds two items, so a caller using
    // it has nothing to blank.
    EXPECT_TRUE(dlg.numbers().isEmpty());

    ASSERT_NO_FATAL_FAILURE(load({"PluNo\tName\tTaxIndex", "1\tA\tA", "2\tB\tA", "3\tC\tA", "4\tD\tA", "5\tE\tA"}));
    create();
    TfrmDeletePLU ok;
    // The items overlap on 3 and name a 9 that has no record. Blanking must stand a number that
    // comes twice and one that is not in the table.
    ok.lstPluNo->addItems({"2-4", "3", "9"});
    ok.btnOK->click();
    EXPECT_EQ(ok.numbers(), (QList<int>{2, 3, 4, 3, 9}));
    form->blankNames(ok.numbers());
    EXPECT_EQ(value(1, "Name"), QStringLiteral("A"));
    for (int n : {2, 3, 4})
        EXPECT_EQ(value(n, "Name"), QString()) << n;
    EXPECT_EQ(value(5, "Name"), QStringLiteral("E"));
    // Still five records: the blanked ones were not removed, and none was added for the missing
    // number 9.
    EXPECT_EQ(plu().recordCount(), 5);
}

// 0 failed, 1 nothing found, 2 findings logged; the main window's pages are
// off during the check and on again after it, whatever the result.
TEST_F(PluSteps, CheckResultsAndThePagesComeBack)
{
    create();
    ASSERT_TRUE(form->btn1->isVisible());
    // Different barcodes, different names and a department on both PLUs leave the check nothing to
    // find.
    ASSERT_NO_FATAL_FAILURE(load({"PluNo\tBcode\tName\tTaxIndex\tDepId", "1\t5\tA\tA\t1", "2\t6\tB\tA\t1"}));
    EXPECT_EQ(form->CheckDuplicatesAgainstEcr(1, 2), 1);
    EXPECT_TRUE(openedLogs.isEmpty());
    EXPECT_TRUE(pages->isEnabled());

    // Two findings are planted here: both PLUs carry barcode 5, and PLU 2 has no department.
    ASSERT_NO_FATAL_FAILURE(load({"PluNo\tBcode\tName\tTaxIndex\tDepId", "1\t5\tA\tA\t1", "2\t5\tB\tA\t"}));
    EXPECT_EQ(form->CheckDuplicatesAgainstEcr(1, 2), 2);
    ASSERT_EQ(openedLogs.size(), 1);
    // Holds a single false: the pages were still off when the log was handed to the desktop, and
    // there was one log for both findings.
    EXPECT_EQ(pagesEnabledWhileOpen, QList<bool>{false});
    // The log has one CRLF line for each finding, with the duplicates ahead of the blank
    // departments.
    EXPECT_EQ(readAll(openedLogs[0]), QByteArray("(PluNo:1, Barcode:0-5) and (PluNo:2, Barcode:0-5) is duplicates\r\n"
                                                 "(PluNo:2)DepId is blank space\r\n"));
    EXPECT_TRUE(pages->isEnabled());

    // A log folder that cannot be made: the check fails and says why.
    folder.writeFile("notafolder", "x");
    const QString appPath = SysInfo.AppPath;
    // The path now leads through a plain file, so no folder can be created below it.
    SysInfo.AppPath = folder.file("notafolder") + QLatin1Char('/');
    dialogs.shown.clear();
    EXPECT_EQ(form->CheckDuplicatesAgainstEcr(1, 2), 0);
    // Put back before the next ASSERT, because that may leave the test early and this path is
    // global.
    SysInfo.AppPath = appPath;
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_TRUE(dialogs.shown[0].text.startsWith(LangText(23006, "")));
    EXPECT_TRUE(pages->isEnabled());

    // Delete And Update PLU stops unless nothing was found, and says why.
    dialogs.shown.clear();
    openedLogs.clear();
    // Answers the question that the button asks first. That makes shown[0] the question and
    // shown[1] the stop. The table still holds the two clashing PLUs of the second load.
    dialogs.answers.enqueue(QMessageBox::Yes);
    form->seFrom->setValue(1);
    form->seTo->setValue(2);
    form->btn1->click();
    ASSERT_EQ(dialogs.shown.size(), 2);
    ASSERT_EQ(openedLogs.size(), 1);
    EXPECT_EQ(dialogs.shown[1].icon, QMessageBox::Warning);
    // The stop quotes the first finding without its line end, followed by the log's path in native
    // separators. The blank department is the second finding and appears only in the log.
    EXPECT_EQ(str(dialogs.shown[1].text),
              str(QStringLiteral("Check plu name duplicates end\n") +
                  FormatText(LangText(90308, ""), {QStringLiteral("(PluNo:1, Barcode:0-5) and (PluNo:2, Barcode:0-5) "
                                                                  "is duplicates"),
                                                   QDir::toNativeSeparators(openedLogs[0])})));
}

// On a desktop without a program for the log, the stop shows the log in
// the program and names its first finding.
TEST_F(PluSteps, AStopShowsItsLogInsideWhenTheDesktopCannot)
{
    // Makes the opener call failed(), which is the path that leads to the viewer inside the
    // program.
    desktopOpens = false;
    create();
    // Only PLU 10 lacks a department, so the log has one line. The range 1 to 20 below also covers
    // numbers without a record, and these count as no finding.
    ASSERT_NO_FATAL_FAILURE(load({"PluNo\tBcode\tName\tTaxIndex\tDepId", "10\t5\tA\tA\t", "11\t6\tB\tA\t1"}));
    dialogs.answers.enqueue(QMessageBox::Yes);
    form->seFrom->setValue(1);
    form->seTo->setValue(20);
    form->btn1->click();
    QList<TfrmTextView *> views;
    // The viewer has the main window as its parent but is a window of its own, so it is looked up
    // among the top-level widgets.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *v = qobject_cast<TfrmTextView *>(w); v && v->isVisible())
            views << v;
    ASSERT_EQ(views.size(), 1);
    EXPECT_EQ(str(views[0]->Memo1->toPlainText()), "(PluNo:10)DepId is blank space");
    EXPECT_EQ(views[0]->parentWidget(), window.get());
    ASSERT_EQ(dialogs.shown.size(), 2);
    EXPECT_TRUE(dialogs.shown[1].text.contains(QStringLiteral("(PluNo:10)DepId is blank space")))
        << str(dialogs.shown[1].text);
    // Deleting the viewers while their parent lives takes them off its child list, so the later
    // window.reset() does not delete them again.
    qDeleteAll(views);
}

// A double click on a row's number opens its extra barcodes on every
// machine type; elsewhere in the row it edits the cell.
TEST_F(PluSteps, DoubleClickOnTheNumberOpensTheExtraBarcodes)
{
    QList<std::pair<int, QString>> opened;
    // Records the call instead of opening a dialog that would wait for input. It refers to the
    // local list, and TearDown replaces the hooks after the test.
    PluHooks().editExtraBarcodes = [&](TfrmPLU &, int pluNo, const QString &name) { opened.append({pluNo, name}); };
    ASSERT_NO_FATAL_FAILURE(load({"PluNo\tName\tTaxIndex", "3\tTea\tA", "8\tCoffee\tB"}));
    create();
    auto *grid = form->findChild<QTableView *>(QStringLiteral("wwDBGrid1"));
    // The number column is a separate view beside the main grid, so the two can react differently
    // to the same gesture.
    auto *number = form->findChild<QTableView *>(QStringLiteral("wwDBGrid1Fixed"));
    ASSERT_TRUE(grid && number);
    const auto doubleClick = [](QTableView *view, int row, int column) {
        const QPoint at = view->visualRect(view->model()->index(row, column)).center();
        // A double click follows a press on the same cell.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
    };
    // Rows count from 0 and are sorted by PluNo, 3 and then 8, so row 1 is PLU 8, Coffee.
    doubleClick(number, 1, 0);
    doubleClick(grid, 0, 2);
    // Ends the cell edit that the double click in the main grid began, before the recorded calls
    // are counted.
    grid->closePersistentEditor(grid->currentIndex());
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].first, 8);
    EXPECT_EQ(opened[0].second, QStringLiteral("Coffee"));
    EXPECT_EQ(MachineType, 1);
}

// [Debug] ShowTime: the check tells how long its steps took.
TEST_F(PluSteps, ShowTimeNamesTheStepsOfTheCheck)
{
    folder.writeConfig("[LANGUAGE]\r\ndefault=1\r\n[Debug]\r\nShowTime=1\r\n");
    create();
    ASSERT_NO_FATAL_FAILURE(load({"PluNo\tBcode\tName\tTaxIndex\tDepId", "1\t5\tA\tA\t1"}));
    EXPECT_EQ(form->CheckDuplicatesAgainstEcr(1, 1), 1);
    QStringList labels;
    // Keeps the text before the first colon, the step's label; the time after it differs from run
    // to run.
    for (const auto &m : dialogs.shown)
        labels << m.text.section(QLatin1Char(':'), 0, 0);
    EXPECT_EQ(labels, (QStringList{"_GetLocalBarcodeName", "_CheclLocalPluBarCode", "_CheclLocalPluName"}));
}

// An Upload imports once both its reads ended done, also when the failed
// one is run again from the history.
TEST_F(PluSteps, AFailedExtraBarcodeReadRunAgainImportsTheUpload)
{
    create();
    ASSERT_NO_FATAL_FAILURE(load({"PluNo\tName\tTaxIndex", "1\tA\tA"}));
    // The register has to be listed and its ports opened before reads are queued for it.
    AddRegisterRow({.id = 7, .name = QStringLiteral("R7")});
    OpenRegisterPorts();
    TfrmDUSck scheduler;
    ASSERT_TRUE(form->uploadRange(7, 1, 1));
    TArrTask plus, barcodes;
    // Tasks come out in the order they were queued: the PLU read first, then the extra barcodes.
    ASSERT_TRUE(GetNextTask(plus, 7));
    ASSERT_TRUE(GetNextTask(barcodes, 7));
    // One PLU record of 80 bytes, with the name from offset 7 and the number at offset 62; the
    // rest stays zero.
    QByteArray record(80, '\0');
    record.replace(7, 4, "Cola");
    record[62] = 1; // its number
    writeAll(plus.arrFileName, record);
    writeAll(barcodes.arrFileName, QByteArray(16, char(0xFF)));

    dialogs.shown.clear();
    // The PLU read alone is not enough to import. The failed second read then gives a single
    // message with its task number, and the name in the table is still the old one.
    scheduler.PostTaskMessage(plus, lkDone, TaskStatusText(TaskDone));
    scheduler.PostTaskMessage(barcodes, lkFailed, TaskStatusText(TaskFailed));
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_TRUE(dialogs.shown[0].text.contains(QString::number(barcodes.TaskID)));
    EXPECT_EQ(value(1, "Name"), QStringLiteral("A"));

    // Tells the scheduler that the failed read counts again. The PLU read is not repeated; its
    // earlier success still stands, so the barcode read ending done completes the pair.
    scheduler.taskRunsAgain(barcodes.TaskID);
    scheduler.PostTaskMessage(barcodes, lkDone, TaskStatusText(TaskDone));
    EXPECT_EQ(value(1, "Name"), QStringLiteral("Cola"));
}

// An Upload is its PLU read and its extra-barcode read, queued together or
// not at all: when the queue refuses the second, the first is taken off it
// and neither leaves a receive file.
TEST_F(PluSteps, AnUploadWhoseSecondReadIsRefusedQueuesNeither)
{
    create();
    ASSERT_NO_FATAL_FAILURE(load({"PluNo\tName\tTaxIndex", "1\tA\tA"}));
    AddRegisterRow({.id = 7, .name = QStringLiteral("R7")});
    OpenRegisterPorts();
    int posted = 0;
    // Refuses exactly the second row: the counter is 1 for the PLU read, which passes, and 2 for
    // the barcode read, which does not.
    DM->dxCurTask.beforePost = [&posted](TdxMemData &) { return ++posted != 2; };
    const bool queuedIt = form->uploadRange(7, 1, 1);
    // Removed before the checks, since the hook refers to a local counter and a failed ASSERT
    // would leave the test with it installed.
    DM->dxCurTask.beforePost = nullptr;
    EXPECT_FALSE(queuedIt);
    // Two attempts in all, so the refused read was not tried again.
    EXPECT_EQ(posted, 2);
    EXPECT_EQ(DM->dxCurTask.recordCount(), 0);
    ASSERT_EQ(dialogs.shown.size(), 1);
    QStringList left;
    // Subfolders are searched as well, so a receive file left at any depth is found.
    QDirIterator it(SysInfo.DuFilePath, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        left << it.next();
    EXPECT_TRUE(left.isEmpty()) << str(left.join(QLatin1Char(' ')));
}

// Only the editor's own read imports; a missing file keeps the table.
TEST_F(PluSteps, ImportGuards)
{
    create();
    ASSERT_NO_FATAL_FAILURE(load({"PluNo\tName\tTaxIndex", "1\tA\tA"}));
    // Sets by hand the two file names that an upload otherwise fills in; the end of this test
    // shows it doing so.
    form->edtPluData = SysInfo.DuFilePath + QStringLiteral("missing.hex");
    form->edtMplu = SysInfo.DuFilePath + QStringLiteral("missing2.hex");
    EXPECT_FALSE(form->ImportUploadedPlu());
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].text, LangText(10315, "The file does not exist."));
    EXPECT_EQ(plu().recordCount(), 1);

    // A PLU file without its extra-barcode file: nothing is replaced.
    QByteArray record(80, '\0');
    record.replace(7, 4, "Cola");
    // The file offers PLU 3 named Cola, so PLU 1 still being named A shows that the table was not
    // replaced.
    record[62] = 3;
    writeAll(form->edtPluData, record);
    dialogs.shown.clear();
    EXPECT_FALSE(form->ImportUploadedPlu());
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_TRUE(dialogs.shown[0].text.contains(form->edtMplu));
    EXPECT_EQ(value(1, "Name"), QStringLiteral("A"));

    // While the duplicate check runs nothing is imported.
    writeAll(form->edtMplu, QByteArray(16, char(0xFF)));
    // Both files exist by now, so this flag is the only thing left that can stop the import.
    form->ImportAllowed = false;
    EXPECT_FALSE(form->ImportUploadedPlu());
    EXPECT_EQ(value(1, "Name"), QStringLiteral("A"));
    form->ImportAllowed = true;

    // From > To: nothing queued.
    dialogs.shown.clear();
    form->seFrom->setValue(9);
    form->seTo->setValue(3);
    EXPECT_FALSE(form->uploadRange(1, 9, 3));
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_TRUE(dialogs.shown[0].text.contains(QStringLiteral("above")));
    EXPECT_EQ(DM->dxCurTask.recordCount(), 0);

    // Upload clears the cancel flag and queues the packets holding From..To,
    // then the extra barcodes.
    AddRegisterRow({.id = 7, .name = QStringLiteral("R7")});
    OpenRegisterPorts();
    PluCancelled = true;
    EXPECT_TRUE(form->uploadRange(7, 5, 9));
    EXPECT_FALSE(PluCancelled);
    TArrTask plus, barcodes;
    ASSERT_TRUE(GetNextTask(plus, 7));
    ASSERT_TRUE(GetNextTask(barcodes, 7));
    EXPECT_EQ(plus.arrCmd, ctUpPluData);
    EXPECT_EQ(plus.arrLogoIndex, 1);
    // The range 5 to 9 takes two packets.
    EXPECT_EQ(plus.arrTotalPackCnt, 2);
    EXPECT_TRUE(QFileInfo(plus.arrFileName).fileName().startsWith(QStringLiteral("upPlu_7_")));
    // The form keeps the path of the queued read, and the import later takes its data from there.
    // The same holds for the barcode file below.
    EXPECT_EQ(plus.arrFileName, form->edtPluData);
    EXPECT_EQ(barcodes.arrCmd, ctUpMPlu);
    EXPECT_TRUE(QFileInfo(barcodes.arrFileName).fileName().startsWith(QStringLiteral("upMPlu_7_")));
    EXPECT_EQ(barcodes.arrFileName, form->edtMplu);
}

} // namespace
