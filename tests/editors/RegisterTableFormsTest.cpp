// The department, group and hot-key editors on their real widgets,
// offscreen, docked in the main window as the menu items dock them.

#include "editors/ui/CurrencyForm.h"
#include "editors/ui/DepForm.h"
#include "editors/ui/EftParaForm.h"
#include "editors/ui/ExportToExcelForm.h"
#include "editors/ui/FiscalParaForm.h"
#include "editors/ui/GroupForm.h"
#include "editors/ui/HotEditForm.h"
#include "editors/ui/HotkeyForm.h"
#include "editors/ui/PluForm.h"

#include "app/FormMenu.h"
#include "app/MainWindow.h"
#include "comm/RegisterArrays.h"
#include "core/DataModule.h"
#include "core/ModelLimits.h"
#include "core/Spreadsheet.h"
#include "core/SysInfo.h"
#include "core/table/Cp1250.h"
#include "core/table/TdxMemData.h"
#include "core/table/TdxMemTableModel.h"
#include "editors/HotkeyTable.h"
#include "tests/support/DataModuleFixture.h"
#include "tests/support/TestDialogs.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestRegisters.h"
#include "tests/support/TestTables.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Gives each test an open data module with machine type 0. Tests about menu items and pages build
// the whole main window, and the others create a single editor. Both kinds work on the shared
// tables of DM, so a test can change something through a widget and check it in the table. File
// names for open and save are queued in dialogs before the button's method is called, and the
// messages are read back from it.
class RegisterTableForms : public DataModuleFixture {
protected:
    void SetUp() override
    {
        folder.writeConfig("[LANGUAGE]\r\ndefault=1\r\n");
        ASSERT_NO_FATAL_FAILURE(openDataModule());
        InstallDialogMessages();
        setMachineType(0);
    }
    void TearDown() override
    {
        // The editors go before the data module closes: the department editor, for one, writes its
        // table to department.txt when it is destroyed and needs the table open for that.
        window.reset();
        dep.reset();
        group.reset();
        hotkeys.reset();
        // Tests replace both of these with lambdas, some of which refer to local variables, so the
        // saved ones go back after each test.
        SheetRangeDialog() = m_rangeDialog;
        HotEditRunner() = m_editRunner;
        DataModuleFixture::TearDown();
        CodeCheck = false;
        // The name lists are shared by the whole program; a default set puts them back for the
        // next test.
        HotkeyNameLists() = HotkeyNames();
    }
    QString lastMessage() const { return dialogs.shown.isEmpty() ? QString() : dialogs.shown.last().text; }
    // Gives one string for each record with the cells joined by a bar, such as "2|Dept-2|0|0", so
    // that whole tables can be compared at once.
    static QStringList tableRows(TdxMemData &t) { return TableRows(t, RowCells::Text); }

    TestDialogs dialogs;
    std::unique_ptr<TfrmMain> window;
    std::unique_ptr<TfrmDEP> dep;
    std::unique_ptr<TfrmGroup> group;
    std::unique_ptr<TFrmHotkey> hotkeys;

private:
    // Both members are read while the fixture is constructed, before a test can replace anything,
    // so they hold what TearDown has to restore.
    SheetRangeProc m_rangeDialog = SheetRangeDialog();
    HotEditExec m_editRunner = HotEditRunner();
};

// Ctrl+Alt+F3 fills the demo of the editor on show, and only of that one.
TEST_F(RegisterTableForms, DemoHotKeyFillsOnlyTheEditorOnShow)
{
    window = std::make_unique<TfrmMain>();
    // Connects the menu items to the editors, so it has to come before the first trigger().
    ConnectForms(*window);
    for (const char *item : {"mnuDep", "Group1", "Hotkey1"})
        ASSERT_TRUE(window->menuItem(QString::fromLatin1(item))->isVisible()) << item;
    QAction *f3 = window->menuItem(QStringLiteral("hotkeyF3"));
    TdxMemData &plu = DM->dxMDPLU;
    TdxMemData &deps = DM->dxMDDep;
    TdxMemData &groups = DM->dxMdGroup;
    // Records are found by their number and not by their position, so the checks do not depend on
    // the sort order.
    const auto depName = [&deps](int k) {
        return deps.storedValue(QStringLiteral("Name"), deps.findStoredRecord(QStringLiteral("DepId"), k)).toString();
    };
    const auto groupPrice = [&groups](int n) {
        return groups.storedValue(QStringLiteral("Price"), groups.findStoredRecord(QStringLiteral("GroupId"), n))
            .toDouble();
    };

    // Every trigger brings its page to the front. After PLU, department and group, the group page
    // is the one on show.
    window->menuItem(QStringLiteral("mnuPLU"))->trigger();
    window->menuItem(QStringLiteral("mnuDep"))->trigger();
    ASSERT_NE(frmDEP, nullptr);
    EXPECT_EQ(frmDEP->parentWidget(), window->ownPanel());
    window->menuItem(QStringLiteral("Group1"))->trigger();
    ASSERT_NE(frmGroup, nullptr);
    const int plusBefore = plu.recordCount();
    // Opening the page has already given the table all its departments, with empty names. The demo
    // therefore changes values and not the count, which is checked again after the fill.
    ASSERT_EQ(deps.recordCount(), MaxDepCount);
    EXPECT_EQ(depName(5), QString());
    EXPECT_EQ(groupPrice(5), 0.0);

    // The group page is on show.
    CodeCheck = true;
    f3->trigger();
    // The demo fill turns the check off and leaves it off.
    EXPECT_FALSE(CodeCheck);
    // The demo price is 100 plus the group number, so group 5 costs 105.
    EXPECT_EQ(groupPrice(5), 105.0);
    EXPECT_EQ(depName(5), QString());
    EXPECT_EQ(plu.recordCount(), plusBefore);

    // The department page: only its New-enabled editor fills.
    window->menuItem(QStringLiteral("mnuDep"))->trigger();
    // The key respects the state of the New button: with it disabled the department page is on
    // show and still nothing is filled.
    frmDEP->btnNew->setEnabled(false);
    f3->trigger();
    EXPECT_EQ(depName(5), QString());
    frmDEP->btnNew->setEnabled(true);
    f3->trigger();
    EXPECT_EQ(depName(5), QStringLiteral("Dept-5"));
    EXPECT_EQ(deps.recordCount(), MaxDepCount);
    EXPECT_EQ(plu.recordCount(), plusBefore);

    // The hot-key page has no demo; the PLU page still fills the PLU demo.
    groups.close();
    // Closing and reopening empties the group table, so a fill that reached it by mistake would
    // show as a count above 0.
    groups.open();
    window->menuItem(QStringLiteral("Hotkey1"))->trigger();
    ASSERT_NE(FrmHotkey, nullptr);
    f3->trigger();
    EXPECT_EQ(plu.recordCount(), plusBefore);
    EXPECT_EQ(groups.recordCount(), 0);
    window->menuItem(QStringLiteral("mnuPLU"))->trigger();
    f3->trigger();
    // The PLU demo fills the table up to its limit, while groups and departments stay as they
    // were.
    EXPECT_EQ(plu.recordCount(), MaxPluCount);
    EXPECT_EQ(groups.recordCount(), 0);
    EXPECT_EQ(depName(5), QStringLiteral("Dept-5"));

    window.reset();
    // The global pointer is cleared when the window takes the editor with it, so nobody can follow
    // it to a deleted form.
    EXPECT_EQ(frmDEP, nullptr);
    // The file appears because the department editor saves its table on the way out.
    EXPECT_TRUE(QFile::exists(SysInfo.DataPath + QStringLiteral("department.txt")));
}

// A flag has two states, so one press of the space bar must change the cell and a second must
// bring the first text back. The change happens in the cell itself, without a text editor opening.
TEST_F(RegisterTableForms, DepartmentFlagsAreCheckBoxesThatSpaceToggles)
{
    dep = std::make_unique<TfrmDEP>();
    dep->show();
    QTableView *grid = dep->grid();
    for (const char *flag : {"Flag", "Flag1"}) {
        // The column is looked up through the field, as the grid's columns need not follow the
        // order of the table's fields.
        const int column = dep->model()->columnOfField(DM->dxMDDep.fieldIndex(QString::fromLatin1(flag)));
        ASSERT_GE(column, 0) << flag;
        const QModelIndex cell = dep->model()->index(1, column);
        const QString before = cell.data().toString();
        grid->setCurrentIndex(cell);
        QTest::keyClick(grid, Qt::Key_Space);
        EXPECT_NE(str(cell.data().toString()), str(before)) << flag;
        // A line edit inside the viewport would mean that the key had opened the cell for typing.
        EXPECT_TRUE(grid->viewport()->findChildren<QLineEdit *>().isEmpty()) << flag;
        QTest::keyClick(grid, Qt::Key_Space);
        EXPECT_EQ(str(cell.data().toString()), str(before)) << flag;
    }
}

// Each editor's register combo, once its item ran, follows the register list.
TEST_F(RegisterTableForms, EditorRegisterCombosFollowTheRegisterList)
{
    window = std::make_unique<TfrmMain>();
    ConnectForms(*window);
    // mnuDep comes twice on purpose. The second time its editor already exists, and the count of 1
    // further down shows that its combo does not list a register twice.
    for (const char *item :
         {"mnuPLU", "mnuDep", "Group1", "Hotkey1", "mniCurrencyMessage1", "mniEFTPara", "mniFiscalPara1", "mnuDep"})
        window->menuItem(QString::fromLatin1(item))->trigger();
    ASSERT_TRUE(frmPLU && frmDEP && frmGroup && FrmHotkey && frm_Currency && Frm_EFTPara && Frm_FiscalPara);
    const QList<QComboBox *> combos = {frmPLU->cbx1,        frmDEP->cbx1,       frmGroup->cbx1,      FrmHotkey->cbx1,
                                       frm_Currency->cbb_1, Frm_EFTPara->cbb_1, Frm_FiscalPara->cbx1};
    // No register is listed yet, so the combos start empty and whatever they show later comes from
    // the signal.
    for (QComboBox *combo : combos)
        EXPECT_EQ(combo->count(), 0);

    AddRegisterRow({.id = 4, .name = QStringLiteral("R4"), .port = 5004});
    // The arrays are rebuilt from the table before the signal goes out, so that they are up to
    // date when the editors hear of the change.
    BuildRegisterArrays(DM->dxMDIpSet);
    emit window->registerListChanged();
    for (QComboBox *combo : combos) {
        ASSERT_EQ(combo->count(), 1) << str(combo->parentWidget()->window()->objectName());
        EXPECT_EQ(str(combo->itemText(0)), "R4");
    }
    // TearDown of this fixture does not clear the register arrays itself, so the test removes its
    // register here.
    ClearRegisterArrays();
}

TEST_F(RegisterTableForms, FailedOpenAndSaveAreShownAndKeepTheTable)
{
    dep = std::make_unique<TfrmDEP>();
    // The demo gives every department a name that can be recognised later, so any loss or
    // replacement shows.
    dep->btnDemoClick();
    const QStringList before = tableRows(DM->dxMDDep);
    ASSERT_EQ(before.value(1), QStringLiteral("2|Dept-2|0|0"));

    // A text file that breaks off: nothing of it is taken, and nothing
    // half-loaded reaches department.txt at close.
    const QString broken = SysInfo.DataPath + QStringLiteral("broken.txt");
    // The first row is good and the second has x2 where a number belongs. A load that took rows as
    // it went would have put MEAT into department 1 before it stopped.
    writeAll(broken, toCp1250(QStringLiteral("DepId\tName\tFlag\tFlag1\r\n1\tMEAT\t1\t0\r\nx2\tFISH\t1\t1\r\n")));
    dialogs.fileNames.enqueue(broken);
    dialogs.shown.clear();
    EXPECT_FALSE(dep->btnOpenClick());
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].icon, QMessageBox::Critical);
    EXPECT_TRUE(lastMessage().contains(QLatin1String("broken.txt"))) << str(lastMessage());
    // The table is compared as a whole, so a single row taken from the broken file would fail the
    // test.
    EXPECT_EQ(tableRows(DM->dxMDDep), before);

    // Save into a folder that does not exist.
    dialogs.fileNames.enqueue(SysInfo.DataPath + QStringLiteral("no/such/folder/dep"));
    dialogs.shown.clear();
    EXPECT_FALSE(dep->btnSaveClick());
    ASSERT_EQ(dialogs.shown.size(), 1);
    // The name was entered as "dep" and the message says "dep.txt": the extension is added before
    // the file is opened.
    EXPECT_TRUE(lastMessage().contains(QLatin1String("dep.txt"))) << str(lastMessage());

    dep.reset();
    // Closing the editor writes the table, and all the demo names must be in the file, so neither
    // failure has spoiled what is saved.
    EXPECT_EQ(readAll(SysInfo.DataPath + QStringLiteral("department.txt")).count("Dept-"), MaxDepCount);
}

// The group sheet has no header row; an import writes the chosen rows over
// the records of the same numbers, and never leaves two groups one id.
TEST_F(RegisterTableForms, GroupSheetRowRangeTouchesOnlyItsRecords)
{
    group = std::make_unique<TfrmGroup>();
    group->btnDemoClick();
    const QString sheet = SysInfo.DataPath + QStringLiteral("groups.xlsx");
    dialogs.fileNames.enqueue(sheet);
    ASSERT_TRUE(group->btnSaveClick()) << str(lastMessage());
    QVector<QStringList> rows;
    QString error;
    ASSERT_TRUE(ReadSpreadsheet(sheet, QString(), &rows, &error)) << str(error);
    // A hundred groups give exactly a hundred rows. With no header, rows[0] is already group 1
    // with its price of 101.
    ASSERT_EQ(rows.size(), 100);
    EXPECT_EQ(rows[0].value(0), QStringLiteral("1"));
    EXPECT_EQ(rows[0].value(1).toDouble(), 101.0);

    // The sheet changed in rows 1 to 4; rows 2..3 are imported.
    for (int r = 0; r < 4; ++r)
        rows[r][1] = QString::number(500 + r);
    // None of the three columns is marked as text, so the prices are written as numbers again.
    QVector<bool> textColumns(3, false);
    ASSERT_TRUE(WriteSpreadsheet(sheet, QString(), rows, textColumns, &error)) << str(error);
    int asked = 0;
    // Takes the place of the range dialog. It notes how many rows the import offers and picks 2 to
    // 3. Sheet rows count from 1, so these are rows[1] and rows[2], with the prices 501 and 502.
    SheetRangeDialog() = [&](QWidget *, int usedRows, int *from, int *to) {
        asked = usedRows;
        *from = 2;
        *to = 3;
        return true;
    };
    dialogs.fileNames.enqueue(sheet);
    ASSERT_TRUE(group->btnOpenClick()) << str(lastMessage());
    EXPECT_EQ(asked, 100);
    const QStringList after = tableRows(DM->dxMdGroup);
    // Groups 1 and 4 keep their demo prices, although the sheet now says 500 and 503 for them,
    // because their rows lie outside the range.
    EXPECT_EQ(after.value(0), QStringLiteral("1|101.00|"));
    EXPECT_EQ(after.value(1), QStringLiteral("2|501.00|"));
    EXPECT_EQ(after.value(2), QStringLiteral("3|502.00|"));
    EXPECT_EQ(after.value(3), QStringLiteral("4|104.00|"));

    // A row giving record 3 the id of record 4 is refused, naming the id.
    rows[2][0] = QStringLiteral("4");
    // The replaced dialog is still in place, so rows 2 to 3 are imported again. Row 3 now claims
    // id 4, which group 4 outside the range already has.
    ASSERT_TRUE(WriteSpreadsheet(sheet, QString(), rows, textColumns, &error)) << str(error);
    dialogs.fileNames.enqueue(sheet);
    dialogs.shown.clear();
    EXPECT_FALSE(group->btnOpenClick());
    EXPECT_TRUE(lastMessage().contains(QLatin1String("GroupId 4"))) << str(lastMessage());
    // Nothing of the refused import stays, not even row 2, which had no conflict.
    EXPECT_EQ(tableRows(DM->dxMdGroup), after);
}

// Three kinds of key go through the file: a PLU key with a sign, a report without one, and a text
// with Polish letters, which would come back changed if saving and loading used different
// encodings.
TEST_F(RegisterTableForms, HotKeyFileSavedLoadsAgainUnchangedAndAWrongHeaderIsRefused)
{
    hotkeys = std::make_unique<TFrmHotkey>();
    ASSERT_EQ(hotkeys->keyCount(), 10);
    hotkeys->setRow(1, {QStringLiteral("HOTKEY_PLU"), QStringLiteral("1"), QStringLiteral("1234")});
    hotkeys->setRow(2, {QStringLiteral("HOTKEY_REPORT"), {}, QStringLiteral("z cash report")});
    hotkeys->setRow(7, {QStringLiteral("HOTKEY_OTHER"), {}, QStringLiteral("Zażółć")});
    const QList<HotkeyRow> before = hotkeys->rows();
    const QString file = SysInfo.DataPath + QStringLiteral("keys.txt");
    // The name is given without an extension, and the file loaded below is keys.txt, so saving
    // adds it.
    dialogs.fileNames.enqueue(SysInfo.DataPath + QStringLiteral("keys"));
    ASSERT_TRUE(hotkeys->btnSaveClick());
    // Empties the keys first. Otherwise rows still standing from before could pass for rows that
    // were loaded.
    hotkeys->BitBtn2Click();
    EXPECT_TRUE(hotkeys->row(1).isBlank());
    dialogs.fileNames.enqueue(file);
    ASSERT_TRUE(hotkeys->Button1Click());
    EXPECT_EQ(hotkeys->rows(), before);
    // The editor never writes the data folder's hotkey.txt.
    EXPECT_FALSE(QFile::exists(SysInfo.DataPath + QStringLiteral("hotkey.txt")));

    writeAll(file, "Key\tType\tSign\tValue\r\n1\tHOTKEY_OTHER\t\tx\t\r\n");
    dialogs.fileNames.enqueue(file);
    dialogs.shown.clear();
    EXPECT_FALSE(hotkeys->Button1Click());
    EXPECT_EQ(lastMessage(), QStringLiteral("Incorrect file!"));
    // The refused file is checked before any key is replaced, so the keys loaded earlier are all
    // still there.
    EXPECT_EQ(hotkeys->rows(), before);
}

TEST_F(RegisterTableForms, HotKeyCountFollowsTheMachineTypeAfterTheOperatorIsTold)
{
    // Starts with the type that has 76 keys, so that the change to type 0 with its 10 keys has
    // something to cut off.
    setMachineType(2);
    hotkeys = std::make_unique<TFrmHotkey>();
    ASSERT_EQ(hotkeys->keyCount(), 76);
    // The first column shows the key number and a character, joined by dashes. Rows count from 0,
    // so row 10 is key 11.
    EXPECT_EQ(hotkeys->grid()->model()->index(10, 0).data().toString(), QStringLiteral("11----q"));
    EXPECT_EQ(hotkeys->grid()->model()->index(75, 0).data().toString(), QStringLiteral("76----?"));
    hotkeys->setRow(3, {QStringLiteral("HOTKEY_PLU"), QStringLiteral("0"), QStringLiteral("3")});
    hotkeys->setRow(20, {QStringLiteral("HOTKEY_PLU"), QStringLiteral("0"), QStringLiteral("20")});
    // Of the three keys set, 3 fits within ten keys while 20 and 76 do not. That is the 2 in the
    // message further down.
    hotkeys->setRow(76, {QStringLiteral("HOTKEY_PLU"), QStringLiteral("0"), QStringLiteral("76")});

    setMachineType(0);
    dialogs.shown.clear();
    const QString file = SysInfo.TempPath + QStringLiteral("keys.bin");
    // The editor is not told of the new machine type; it finds out when the file is built, gives
    // its message and shortens the table before writing.
    ASSERT_TRUE(hotkeys->BuildHotkeyFile(file));
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_TRUE(lastMessage().contains(QLatin1String(" 2 "))) << str(lastMessage());
    EXPECT_EQ(hotkeys->keyCount(), 10);
    EXPECT_EQ(int(HotkeyCount), 10);
    // The file is 256 bytes long although only ten keys are left.
    EXPECT_EQ(readAll(file).size(), 256);
    EXPECT_EQ(hotkeys->row(3).value, QStringLiteral("3"));

    // The dialog offers the type items of the machine type.
    TFrmHotEdit *edit = hotkeys->editDialog();
    EXPECT_EQ(edit->cb_Type->count(), 3);
    setMachineType(6);
    // The dialog is kept and only its list is refilled, so the pointer taken before stays usable
    // and now shows four types instead of three.
    hotkeys->applyMachineType();
    EXPECT_EQ(edit->cb_Type->count(), 4);
}

TEST_F(RegisterTableForms, HotKeyDialogKeepsTheChosenEntryAndTheSignList)
{
    hotkeys = std::make_unique<TFrmHotkey>();
    TFrmHotEdit *edit = hotkeys->editDialog();

    // Key 2 becomes report entry 11, whose name is entry 1's too.
    hotkeys->grid()->setCurrentIndex(hotkeys->grid()->model()->index(1, 1));
    // Runs in place of the modal dialog: it sets the widgets as an operator would and returns the
    // result. List positions count from 0, so position 10 is entry 11.
    HotEditRunner() = [](TFrmHotEdit *d) {
        d->cb_Type->setCurrentIndex(1);
        d->cb_value->setCurrentIndex(10);
        return int(QDialog::Accepted);
    };
    ASSERT_TRUE(hotkeys->StringGrid1DblClick());
    EXPECT_EQ(hotkeys->row(2).value, QStringLiteral("Z unpaid ticket report"));
    const QString file = SysInfo.TempPath + QStringLiteral("keys.bin");
    ASSERT_TRUE(hotkeys->BuildHotkeyFile(file));
    // Each key takes ten bytes, so key 2 starts at offset 10. The hex 0B among them is 11, the
    // chosen entry; entry 1 has the same name, so a search by name would have written 1.
    EXPECT_EQ(hex(readAll(file).mid(10, 10)), hex(QByteArray::fromHex("0202000B000000000000")))
        << "key 2 must carry code 11";

    // Opening it again selects entry 11, not the first equal name.
    HotEditRunner() = [](TFrmHotEdit *d) {
        // The name alone cannot tell entry 11 from entry 1, so the editor has to remember which
        // entry was chosen.
        EXPECT_EQ(d->cb_value->currentIndex(), 10);
        return int(QDialog::Rejected);
    };
    // A rejected dialog makes the method return false.
    EXPECT_FALSE(hotkeys->StringGrid1DblClick());

    // Enter on a row edits it too.
    int opened = 0;
    HotEditRunner() = [&opened](TFrmHotEdit *) {
        ++opened;
        return int(QDialog::Rejected);
    };
    QTest::keyClick(hotkeys->grid(), Qt::Key_Return);
    EXPECT_EQ(opened, 1);

    // A PLU key: the sign list holds 0 and 1 even after a Cancel.
    hotkeys->setRow(4, {QStringLiteral("HOTKEY_PLU"), QStringLiteral("1"), QStringLiteral("77")});
    hotkeys->grid()->setCurrentIndex(hotkeys->grid()->model()->index(3, 1));
    // Takes the entries away before the dialog opens, so the editor has to fill the sign list
    // again by itself.
    edit->cb_sign->clear();
    HotEditRunner() = [](TFrmHotEdit *d) {
        EXPECT_EQ(d->cb_sign->count(), 2);
        EXPECT_TRUE(d->cb_sign->isEnabled());
        return int(QDialog::Accepted);
    };
    ASSERT_TRUE(hotkeys->StringGrid1DblClick());
    // Accepting without a change gives the same row back, with the sign 1 still selected from the
    // refilled list.
    EXPECT_EQ(hotkeys->row(4), (HotkeyRow{"HOTKEY_PLU", "1", "77"}));
}

// Machine type 5: a report value without its entry number stops the
// download with a message; no file is left for a task.
TEST_F(RegisterTableForms, HotKeyFileThatCannotBeWrittenIsReported)
{
    hotkeys = std::make_unique<TFrmHotkey>();
    // The folders in this path do not exist, so the file cannot be created.
    const QString blocked = folder.path() + QStringLiteral("no/such/folder/hotkey.bin");
    dialogs.shown.clear();
    EXPECT_FALSE(hotkeys->BuildHotkeyFile(blocked));
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].icon, QMessageBox::Critical);
    EXPECT_TRUE(lastMessage().contains(blocked)) << str(lastMessage());
    EXPECT_FALSE(QFile::exists(blocked));

    const QString written = folder.path() + QStringLiteral("hotkey.bin");
    // The same keys are written without trouble to a folder that exists, so only the path caused
    // the failure above.
    EXPECT_TRUE(hotkeys->BuildHotkeyFile(written));
    EXPECT_GT(QFileInfo(written).size(), 0);
}

// For machine type 5 a report needs its entry number in the value, and "X report" has none. The
// download has to stop before a task is queued, and the message quotes the value so that the
// operator can find the key.
TEST_F(RegisterTableForms, HotKeyDownloadWithAnUnnumberedValueQueuesNothing)
{
    setMachineType(5);
    hotkeys = std::make_unique<TFrmHotkey>();
    hotkeys->setRow(2, {QStringLiteral("HOTKEY_REPORT"), {}, QStringLiteral("X report")});
    dialogs.shown.clear();
    EXPECT_FALSE(hotkeys->btnDownClick());
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_TRUE(lastMessage().contains(QLatin1String("X report"))) << str(lastMessage());
    // An empty queue shows that the stop came before any task was added.
    EXPECT_EQ(DM->dxCurTask.recordCount(), 0);
    QStringList left;
    // Files are looked for inside each subfolder of the temporary folder. An empty subfolder may
    // stay behind, but a file in one would fail the test.
    for (const QFileInfo &day : QDir(SysInfo.TempPath).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot))
        left << QDir(day.filePath()).entryList(QDir::Files);
    EXPECT_TRUE(left.isEmpty()) << str(left.join(QLatin1Char(' ')));
}

} // namespace
