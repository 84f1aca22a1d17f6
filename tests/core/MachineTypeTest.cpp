/*
 * Checks what depends on the machine type: the limits, the model table, the mapping between list
 * items and types, and the form that changes the type. Nearly all of this state is global
 * (MachineType, the limit variables, CurrentModel, DM), so a test sets up what it relies on
 * instead of trusting what an earlier one left. For the limits the order is ResetLimits, then
 * MachineType, then ApplyAllLimits. The form tests also need an active program folder and a data
 * module, and compare the global type with the one stored in the ini file.
 */
#include "core/DataModule.h"
#include "core/IniFile.h"
#include "core/ModelLimits.h"
#include "core/SysInfo.h"
#include "core/ui/McTypeSetForm.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/TestDialogs.h"

#include <QDir>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// One expected row: the machine type and the limits that ApplyAllLimits must put into the global
// variables for it.
struct LimitsRow {
    int type;
    MachineLimits l;
};

// The limits of every machine type, as the registers define them.
const LimitsRow kRows[] = {
    {0, {3000, 10, 99, 20, 20, 8, 20, 3, 3, 9}},  {1, {3000, 10, 99, 40, 40, 4, 40, 3, 3, 9}},
    {2, {9999, 100, 99, 40, 40, 4, 40, 2, 2, 9}}, {3, {3000, 10, 99, 40, 40, 4, 40, 3, 3, 9}},
    {4, {3000, 10, 99, 40, 40, 4, 40, 3, 3, 9}},  {5, {3000, 10, 99, 42, 42, 4, 42, 3, 2, 7}},
    {6, {3000, 10, 99, 42, 42, 4, 42, 3, 2, 7}},  {7, {3000, 10, 99, 42, 42, 4, 42, 3, 2, 7}},
};

TEST(MachineLimits, EveryTypeAppliesItsRow)
{
    for (const LimitsRow &r : kRows) {
        // Without the reset, a limit that a row fails to set could pass on the value left by the
        // row before, as types 1, 3 and 4 have equal rows.
        ResetLimits();
        MachineType = r.type;
        ApplyAllLimits();
        // The result is 61 for each type here and for the out-of-range type below, so it does not
        // tell whether a row was applied.
        EXPECT_EQ(ApplyModelLimits(), 61) << r.type;
        EXPECT_EQ(MaxPluCount, r.l.maxPluCount) << r.type;
        EXPECT_EQ(MaxExtraBarcodes, r.l.maxExtraBarcodes) << r.type;
        EXPECT_EQ(MaxDepCount, r.l.maxDepCount) << r.type;
        EXPECT_EQ(HeaderLineWidth, r.l.headerLineWidth) << r.type;
        EXPECT_EQ(TailLineWidth, r.l.tailLineWidth) << r.type;
        EXPECT_EQ(AdditionalInfoLines, r.l.additionalInfoLines) << r.type;
        EXPECT_EQ(ReportLineWidth, r.l.reportLineWidth) << r.type;
        EXPECT_EQ(PrintColumnCount, r.l.printColumnCount) << r.type;
        EXPECT_EQ(PluRecsPerPacket, r.l.pluRecsPerPacket) << r.type;
        EXPECT_EQ(MaxTaxIndex, r.l.maxTaxIndex) << r.type;
    }
}

TEST(MachineLimits, OutOfRangeTypeChangesNothing)
{
    ResetLimits();
    // The rows run from 0 to 7, so 8 is the first type past the end. The values expected below are
    // those ResetLimits leaves: a department count of 8, for example, where each row has 99.
    MachineType = 8;
    EXPECT_EQ(ApplyModelLimits(), 61);
    ApplyAllLimits();
    EXPECT_EQ(MaxPluCount, 3000);
    EXPECT_EQ(MaxDepCount, 8);
    EXPECT_EQ(HeaderLineWidth, 20);
    EXPECT_EQ(MaxExtraBarcodes, 0);
    EXPECT_EQ(PluRecsPerPacket, 0);
}

TEST(ModelTable, EntriesAndSelection)
{
    InitModelTable();
    // The first 35 entries carry their own index as id; the rest of the table is marked unused
    // with -1.
    for (int i = 0; i < ModelTableSize; ++i)
        EXPECT_EQ(ModelTable[i].ModelId, i < 35 ? i : -1) << i;
    SelectModel(6);
    EXPECT_EQ(CurrentModel, 6);
    EXPECT_EQ(CurrentModelName, QStringLiteral("TAVIX TARSK ON"));
    SelectModel(99); // unknown id keeps the current model
    EXPECT_EQ(CurrentModel, 6);
    EXPECT_EQ(FillModelList(true).size(), 35);
    // Code 61 has a name of its own, so the fallback "x" is ignored. Code 12 has none, and the
    // fallback comes back unchanged.
    EXPECT_EQ(ModelCodeName(61), ModelCodeName(61, QStringLiteral("x")));
    EXPECT_EQ(ModelCodeName(12, QStringLiteral("kept")), QStringLiteral("kept"));
    EXPECT_EQ(MachineTypeStatusName(6), QStringLiteral("TAVIX TARSK ON"));
}

TEST(ModelItems, MappingBothWays)
{
    // The position is the list item and the value its machine type: item 1 stands for type 5, item
    // 3 for type 6. The list is not in type order, so an item number must not be used as a type.
    const int types[] = {0, 5, 3, 6, 7};
    for (int item = 0; item < ModelListItemCount; ++item) {
        EXPECT_EQ(ModelItemToMachineType(item), types[item]);
        EXPECT_EQ(MachineTypeToModelItem(types[item]), item);
    }
    EXPECT_EQ(ModelItemToMachineType(5), -1);
    // Types 1, 2 and 4 have limits but no list item of their own; 8 is no type in the table. The
    // answer is -1 for all four.
    for (int notOffered : {1, 2, 4, 8})
        EXPECT_EQ(MachineTypeToModelItem(notOffered), -1) << notOffered;
}

// Gives each form test its own program folder and a data module. The hooks are emptied before and
// after, because a test may install lambdas that capture its local variables.
class McTypeForm : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder.activate();
        InitModelTable();
        ResetLimits();
        McTypeHooks() = {};
        ASSERT_TRUE(CreateDataModule());
    }
    void TearDown() override
    {
        McTypeHooks() = {};
        FreeDataModule();
    }
    int storedType() const
    {
        // Reads the file anew on each call, so a test sees what was really saved and not just the
        // global MachineType. A missing key gives -1, which is no valid type.
        IniFile ini(ConfigIniPath());
        return ini.readInteger(QStringLiteral("MCSET"), QStringLiteral("MCTYPE"), -1);
    }
    // An open PLU table with one row, as the editor leaves it.
    void openPlu()
    {
        TdxMemData &t = DM->dxMDPLU;
        ASSERT_TRUE(t.open());
        ASSERT_TRUE(t.append()) << t.lastError().toStdString();
        t.fieldByName(QStringLiteral("Name")).setAsString(QStringLiteral("Chleb"));
        ASSERT_TRUE(t.post()) << t.lastError().toStdString();
    }
    QStringList pluCopies() const
    {
        return QDir(folder.file(QStringLiteral("data"))).entryList({QStringLiteral("pludatatemp_*.txt")});
    }
    ProgramFolder folder;
    TestDialogs dialogs;
};

TEST_F(McTypeForm, OpensOnTheItemOfTheStoredType)
{
    // Type 4 opens on item 3, the item of type 6, although MachineTypeToModelItem(4) gives -1. The
    // form therefore treats 4 apart from type 1, which falls back to item 0 in the next test.
    const struct {
        int stored;
        int item;
    } cases[] = {{0, 0}, {5, 1}, {3, 2}, {6, 3}, {7, 4}, {4, 3}};
    for (const auto &c : cases) {
        // The file and the global variable get the same type, so the form finds one answer
        // whichever of them it reads.
        folder.writeConfig(QByteArray("[MCSET]\r\nMCTYPE=") + QByteArray::number(c.stored) + "\r\n");
        MachineType = c.stored;
        TfrmMcTypeSet form;
        form.show();
        EXPECT_EQ(form.selectedItem(), c.item) << c.stored;
    }
}

TEST_F(McTypeForm, TypeNotOfferedFallsBackToTheFirstItem)
{
    folder.writeConfig("[MCSET]\r\nMCTYPE=1\r\n");
    MachineType = 1;
    TfrmMcTypeSet form;
    form.show();
    EXPECT_EQ(form.selectedItem(), 0);
}

TEST_F(McTypeForm, OkWithoutChangeTouchesNoTable)
{
    openPlu();
    folder.writeConfig("[MCSET]\r\nMCTYPE=6\r\n");
    MachineType = 6;
    TfrmMcTypeSet form;
    form.show();
    QTest::mouseClick(form.okButton(), Qt::LeftButton);
    EXPECT_TRUE(dialogs.shown.isEmpty());
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_TRUE(DM->dxMDPLU.isActive());
    EXPECT_EQ(DM->dxMDPLU.recordCount(), 1);
    EXPECT_TRUE(pluCopies().isEmpty());
    EXPECT_EQ(storedType(), 6);
    // The row of type 6 ends in 7: its limits are in force after OK even though the type stayed
    // the same.
    EXPECT_EQ(MaxTaxIndex, 7);
}

TEST_F(McTypeForm, OkWithChangeAsksThenKeepsACopyOfThePluTable)
{
    int editorRenewed = 0;
    int shown = 0;
    McTypeHooks().updatePluEditor = [&] { ++editorRenewed; };
    McTypeHooks().showEcrType = [&] { ++shown; };
    openPlu();
    folder.writeConfig("[MCSET]\r\nMCTYPE=0\r\n");
    MachineType = 0;

    // Declined: nothing changes and the form stays open.
    {
        TfrmMcTypeSet form;
        form.show();
        form.selectItem(3);
        // The answer has to be queued before the click, because the click returns only once the
        // question has been dealt with.
        dialogs.answers.enqueue(QMessageBox::No);
        QTest::mouseClick(form.okButton(), Qt::LeftButton);
        EXPECT_EQ(editorRenewed, 0);
        EXPECT_EQ(MachineType, 0);
        EXPECT_EQ(storedType(), 0);
        EXPECT_TRUE(DM->dxMDPLU.isActive());
        EXPECT_TRUE(form.isVisible());
    }
    // Confirmed: type 6 stored, the table kept as a copy, limits of type 6.
    {
        TfrmMcTypeSet form;
        form.show();
        form.selectItem(3);
        dialogs.answers.enqueue(QMessageBox::Yes);
        QTest::mouseClick(form.okButton(), Qt::LeftButton);
        EXPECT_EQ(editorRenewed, 1);
        EXPECT_EQ(MachineType, 6);
        EXPECT_EQ(storedType(), 6);
        EXPECT_EQ(ReportLineWidth, 42);
        EXPECT_EQ(HeaderLineWidth, 42);
        EXPECT_EQ(CurrentModel, 6);
        // Only a lower bound: the display must be refreshed, but the number of refreshes is left
        // open.
        EXPECT_GE(shown, 1);
        EXPECT_EQ(form.result(), QDialog::Accepted);
    }
    // Exactly one copy after both rounds, so the declined one wrote none. The table itself is
    // closed once its rows are in the copy.
    ASSERT_EQ(pluCopies().size(), 1);
    EXPECT_FALSE(DM->dxMDPLU.isActive());
    // The copy is read into a separate table with just the fields needed here, which shows that
    // the file can be loaded again with the row in it.
    TdxMemData copy;
    copy.addField(QStringLiteral("PluNo"), FieldKind::Integer);
    copy.addField(QStringLiteral("Name"), FieldKind::Text, 40);
    QString error;
    ASSERT_TRUE(copy.readTextFile(folder.file(QStringLiteral("data/")) + pluCopies().first(), &error))
        << error.toStdString();
    copy.first();
    EXPECT_EQ(copy.fieldByName(QStringLiteral("Name")).asString(), QStringLiteral("Chleb"));
}

TEST_F(McTypeForm, FailedCopyStillBringsLimitsUpToDate)
{
    openPlu();
    // The data folder is gone: the copy cannot be written.
    QDir(folder.file(QStringLiteral("data"))).removeRecursively();
    // A plain file takes the folder's name, so the folder cannot simply be created again when the
    // copy is to be written.
    folder.writeFile(QStringLiteral("data"), "not a folder");
    folder.writeConfig("[MCSET]\r\nMCTYPE=0\r\n");
    MachineType = 0;
    TfrmMcTypeSet form;
    form.show();
    form.selectItem(1);
    dialogs.answers.enqueue(QMessageBox::Yes);
    QTest::mouseClick(form.okButton(), Qt::LeftButton);
    // Item 1 is type 5. The change of type goes through with its limits and model even though the
    // copy failed; only the closing of the table is held back, since its rows exist nowhere else.
    EXPECT_EQ(MachineType, 5);
    EXPECT_EQ(MaxTaxIndex, 7);
    EXPECT_EQ(CurrentModel, 5);
    // The table was not thrown away, and the operator was told.
    EXPECT_TRUE(DM->dxMDPLU.isActive());
    EXPECT_EQ(DM->dxMDPLU.recordCount(), 1);
    // The last dialog is the one that counts, as the confirmation question may come before it.
    ASSERT_FALSE(dialogs.shown.isEmpty());
    EXPECT_EQ(dialogs.shown.last().icon, QMessageBox::Critical);
}

} // namespace
