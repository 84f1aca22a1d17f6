// The PLU and general description editors offscreen: New and demo, the
// range of Download, the read-back of one task's file, and the sheet and
// text files of Open and Save as.

#include "editors/ui/DescriptionForm.h"

#include "comm/RegisterArrays.h"
#include "core/Commands.h"
#include "core/DataModule.h"
#include "core/ModelLimits.h"
#include "core/SysInfo.h"
#include "core/table/TdxMemData.h"
#include "core/ui/Dialogs.h"
#include "editors/DescriptionFile.h"
#include "editors/RowRangeSheet.h"
#include "editors/ui/ExportToExcelForm.h"
#include "tests/editors/DescriptionRows.h"
#include "tests/support/DataModuleFixture.h"
#include "tests/support/TestDialogs.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestRegisters.h"
#include "tests/support/TestTables.h"

#include <QComboBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace {

// The id of the one register in the table; the form's register box carries it as item data.
constexpr int EcrId = 4;

class DescriptionForms : public DataModuleFixture {
protected:
    // The row is added before BuildRegisterArrays, which works from the register table as it
    // stands at that moment. ASSERT_NO_FATAL_FAILURE is needed because a failed ASSERT inside a
    // helper leaves only the helper, and SetUp would otherwise run on.
    void SetUp() override
    {
        folder.writeConfig("[LANGUAGE]\r\ndefault=1\r\n");
        ASSERT_NO_FATAL_FAILURE(startProgram(2));
        InstallDialogMessages();
        ASSERT_NO_FATAL_FAILURE(AddRegisterRow({.id = EcrId, .name = QStringLiteral("Shop"), .order = 1, .port = 5001}));
        BuildRegisterArrays(DM->dxMDIpSet);
    }
    // The form goes first, while the data module and the register arrays still exist. The range
    // dialog is shared by the whole process, so a test's own lambda must not stay behind in it.
    void TearDown() override
    {
        form.reset();
        SheetRangeDialog() = m_rangeDialog;
        ClearRegisterArrays();
        DataModuleFixture::TearDown();
    }

    // Shows a new form for the given kind of description and selects the register in it. The
    // fixture owns the form: a second call destroys the first one, and pointers to it are then
    // dead. The window check is an EXPECT because ASSERT can't be used in a function that returns
    // a value.
    TfrmDescription *create(const DescriptionTraits &traits)
    {
        form = std::make_unique<TfrmDescription>(traits);
        form->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        form->cbx1->addItem(QStringLiteral("Shop"), EcrId);
        form->cbx1->setCurrentIndex(0);
        return form.get();
    }

    // Rows as "number|d1|d2|d3|d4|d5", in table order.
    QStringList rows() const { return TableRows(form->table(), RowCells::Stored); }

    void setRows(const QList<DescriptionRow> &list) { SetDescriptionRows(form->table(), list); }

    // Lists the queued tasks as command and file name. The values are read by position, so the
    // table's current record doesn't matter.
    QList<QPair<int, QString>> queued() const
    {
        QList<QPair<int, QString>> out;
        const TdxMemData &q = DM->dxCurTask;
        for (int pos = 0; pos < q.storedRecordCount(); ++pos)
            out.append({q.storedValue(QStringLiteral("arrCmd"), pos).toInt(),
                        q.storedValue(QStringLiteral("arrFileName"), pos).toString()});
        return out;
    }

    // Empty when no message was shown, so it can be streamed into a failure text at any time.
    QString lastMessage() const { return dialogs.shown.isEmpty() ? QString() : dialogs.shown.last().text; }

    TestDialogs dialogs;
    std::unique_ptr<TfrmDescription> form;

private:
    // Taken while the fixture is constructed, before a test body can put its own dialog in place.
    SheetRangeProc m_rangeDialog = SheetRangeDialog();
};

TEST_F(DescriptionForms, NewAndDemoFillTheirRows)
{
    create(PluDescriptionTraits());
    EXPECT_EQ(form->table().recordCount(), int(MaxPluCount));
    EXPECT_TRUE(form->btnDemo->isVisible());
    form->btnDemoClick();
    ASSERT_EQ(form->table().recordCount(), MaxDescribedPlu);
    // Index 6 is number 7. Each demo text is ABCD, the place of the text from 1 to 5, and the
    // number in four digits: the second one is ABCD, 2, 0007.
    EXPECT_EQ(str(rows()[6]), "7|ABCD10007|ABCD20007|ABCD30007|ABCD40007|ABCD50007");
    // Takes the place of the PLU form; from here on rows() reads the general table, which starts
    // with its five ids and blank texts.
    create(GeneralDescriptionTraits());
    EXPECT_FALSE(form->btnDemo->isVisible());
    EXPECT_EQ(rows(), (QStringList{"1|||||", "2|||||", "3|||||", "4|||||", "5|||||"}));
}

TEST_F(DescriptionForms, DownloadSendsTheRangeToTheChosenRegister)
{
    create(PluDescriptionTraits());
    // One row below the range, one on each end and one above it: both ends count as inside, 5 and
    // 21 do not go out.
    setRows({{5, {"five"}}, {10, {"ten", "", "x"}}, {20, {"twenty"}}, {21, {"no"}}});
    form->seFrom->setValue(10);
    form->seTo->setValue(20);
    ASSERT_TRUE(form->btnDownloadClick()) << str(lastMessage());
    const auto q = queued();
    ASSERT_EQ(q.size(), 1);
    EXPECT_EQ(q[0].first, int(ctDnPluDescription));
    const QByteArray sent = readAll(q[0].second);
    // The wide range 1 to 9999 lets both expected rows through. The blank second text of 10 sends
    // nothing, so three records are expected: "ten", "x" and "twenty".
    EXPECT_EQ(hex(sent), hex(BuildDescriptionRecords(PluDescriptionTraits(),
                                                     {{10, {"ten", "", "x"}}, {20, {"twenty"}}}, 1, 9999)));
}

TEST_F(DescriptionForms, ReadBackEmptiesTheTableAndKeepsTheRange)
{
    create(PluDescriptionTraits());
    const QByteArray file = BuildDescriptionRecords(
        PluDescriptionTraits(), {{3, {"three"}}, {12, {"1,5 kg", "b"}}, {30, {"thirty"}}}, 1, 9999);
    // The 40 FF bytes are one whole record, the end mark behind the uploaded descriptions.
    writeAll(folder.file(QStringLiteral("up.hex")), file + QByteArray(40, char(0xFF)));
    form->seFrom->setValue(10);
    form->seTo->setValue(20);
    ASSERT_TRUE(form->ImportUploaded(folder.file(QStringLiteral("up.hex")))) << str(lastMessage());
    // The rows the new form started with are gone, and of 3, 12 and 30 only 12 lies within 10 to
    // 20. Its missing texts come out blank.
    EXPECT_EQ(rows(), QStringList{"12|1,5 kg|b|||"});
    // A missing file is said so; the table stays.
    EXPECT_FALSE(form->ImportUploaded(folder.file(QStringLiteral("none.hex"))));
    EXPECT_EQ(rows(), QStringList{"12|1,5 kg|b|||"});
    EXPECT_FALSE(dialogs.shown.isEmpty());
}

TEST_F(DescriptionForms, SheetImportRefusesAKeyTwiceAndLeavesTheTableInKeyOrder)
{
    create(GeneralDescriptionTraits());
    const QString sheet = folder.file(QStringLiteral("general.xlsx"));
    // A sheet whose rows give the ids in another order.
    setRows({{3, {"c"}}, {1, {"a"}}, {5, {"e"}}, {2, {"b"}}, {4, {"d"}}});
    QString error;
    ASSERT_TRUE(ExportSheetRows(form->table(), sheet, &error)) << str(error);
    form->btnNewClick();
    // Answers for the user: every used row of the sheet, and true for OK.
    SheetRangeDialog() = [](QWidget *, int used, int *from, int *to) {
        *from = 1;
        *to = used;
        return true;
    };
    // The file dialog takes its answer from this queue, so the name has to be there before the
    // click.
    dialogs.fileNames.enqueue(sheet);
    ASSERT_TRUE(form->btnOpenClick()) << str(lastMessage());
    EXPECT_EQ(rows(), (QStringList{"1|a||||", "2|b||||", "3|c||||", "4|d||||", "5|e||||"}));

    // Rows 2..3 of the sheet would give ids 1 and 5 to records 2 and 3: 1 twice.
    const QStringList before = rows();
    // Both ends are 2, so a single sheet row is imported over a table that already holds all five
    // ids. Its key would then stand in two records, and the import is refused as a whole.
    SheetRangeDialog() = [](QWidget *, int, int *from, int *to) {
        *from = 2;
        *to = 2;
        return true;
    };
    dialogs.fileNames.enqueue(sheet);
    // Drops earlier messages, so that the checks below see only what this import shows.
    dialogs.shown.clear();
    EXPECT_FALSE(form->btnOpenClick());
    EXPECT_EQ(rows(), before);
    ASSERT_FALSE(dialogs.shown.isEmpty());
    // The message has to name the key that came twice.
    EXPECT_TRUE(lastMessage().contains(QLatin1String("1"))) << str(lastMessage());
}

TEST_F(DescriptionForms, OpenAndSaveAsErrorsAreShown)
{
    create(GeneralDescriptionTraits());
    const QStringList before = rows();
    // The file went away between the dialog and the read.
    dialogs.fileNames.enqueue(folder.file(QStringLiteral("bad.txt")));
    EXPECT_FALSE(form->btnOpenClick());
    EXPECT_EQ(rows(), before);
    EXPECT_TRUE(lastMessage().contains(QLatin1String("bad.txt"))) << str(lastMessage());
    // The folder does not exist, so the file can't be created; the save must return false and name
    // the file.
    dialogs.fileNames.enqueue(folder.file(QStringLiteral("no/such/folder/out.txt")));
    dialogs.shown.clear();
    EXPECT_FALSE(form->btnSaveClick());
    EXPECT_TRUE(lastMessage().contains(QLatin1String("out.txt"))) << str(lastMessage());
}

} // namespace
