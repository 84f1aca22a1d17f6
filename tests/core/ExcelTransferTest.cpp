/*
 * Sends small tables through an .xlsx file and back, to check that an import replaces the rows,
 * matches columns by field name and changes nothing when one row is bad. defineTable and addRow
 * build a table, and rowTexts turns it into strings for comparing. The same transfers are then run
 * through the user interface wrappers, with TestDialogs collecting the messages and supplying the
 * answers. The handler that opens files is global, so the test that replaces it also removes it.
 */
#include "core/ExcelTransfer.h"
#include "core/Spreadsheet.h"
#include "core/table/TdxMemData.h"
#include "core/ui/ExcelUi.h"
#include "tests/support/TestDialogs.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A small table with one field of each kind a sheet carries.
void defineTable(TdxMemData &t)
{
    // The fields are added before the table is opened. Bcode is text because a number would lose
    // leading zeros: "0012" would come back as 12.
    t.addField(QStringLiteral("PluNo"), FieldKind::Integer);
    t.addField(QStringLiteral("Bcode"), FieldKind::Text, 13);
    t.addField(QStringLiteral("Name"), FieldKind::Text, 40);
    t.addField(QStringLiteral("Price"), FieldKind::Currency);
    t.addField(QStringLiteral("WEIGHT"), FieldKind::Boolean);
    t.open();
}

void addRow(TdxMemData &t, int no, const QString &bcode, const QString &name, double price, bool weight)
{
    ASSERT_TRUE(t.append());
    t.fieldByName(QStringLiteral("PluNo")).setAsInteger(no);
    t.fieldByName(QStringLiteral("Bcode")).setAsString(bcode);
    t.fieldByName(QStringLiteral("Name")).setAsString(name);
    t.fieldByName(QStringLiteral("Price")).setAsFloat(price);
    t.fieldByName(QStringLiteral("WEIGHT")).setAsBoolean(weight);
    ASSERT_TRUE(t.post()) << t.lastError().toStdString();
}

// RecId is left out on purpose, as a table gives its rows their own ids and equal contents would
// otherwise compare as different. The walk moves the cursor and leaves it at the end.
QStringList rowTexts(TdxMemData &t)
{
    QStringList out;
    for (t.first(); !t.eof(); t.next())
        out << QStringLiteral("%1|%2|%3|%4|%5")
                   .arg(t.fieldByName(QStringLiteral("PluNo")).asInteger())
                   .arg(t.fieldByName(QStringLiteral("Bcode")).asString(), t.fieldByName(QStringLiteral("Name")).asString())
                   .arg(t.fieldByName(QStringLiteral("Price")).asFloat(), 0, 'f', 2)
                   .arg(t.fieldByName(QStringLiteral("WEIGHT")).asBoolean());
    return out;
}

TEST(ExcelTransfer, TableWrittenAndReadBack)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("plu.xlsx"));
    TdxMemData out;
    defineTable(out);
    addRow(out, 1, QStringLiteral("0012"), QStringLiteral("Żółć gęślą"), 12.34, false);
    // Looks like a formula but has to be stored and read back as plain text.
    addRow(out, 2, QStringLiteral("987"), QStringLiteral("=HYPERLINK(\"x\")"), 0.5, true);
    QString error;
    ASSERT_TRUE(ExportToExcel(out, file, QStringLiteral("PLU"), &error)) << error.toStdString();

    // The sheet: field names first (RecId included), texts as texts.
    QVector<QStringList> rows;
    ASSERT_TRUE(ReadSpreadsheet(file, QStringLiteral("PLU"), &rows, &error));
    ASSERT_EQ(rows.size(), 3);
    // Column 0 holds RecId, so the comparison starts at column 1, and index 2 in the row below is
    // Bcode.
    EXPECT_EQ(rows[0].mid(1), (QStringList{"PluNo", "Bcode", "Name", "Price", "WEIGHT"}));
    EXPECT_EQ(rows[1][2], QStringLiteral("0012"));

    TdxMemData in;
    defineTable(in);
    // This row must be gone after the import, which shows that the sheet replaces the contents and
    // is not added to them.
    addRow(in, 9, QStringLiteral("1"), QStringLiteral("replaced"), 1, false);
    ASSERT_TRUE(ImportExcelSheet(in, file, QStringLiteral("PLU"), &error)) << error.toStdString();
    EXPECT_EQ(rowTexts(in), rowTexts(out));
}

TEST(ExcelTransfer, ARefusedRowLeavesTheTableUnchanged)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("bad.xlsx"));
    QString error;
    // Row numbers in errors count the heading as row 1, so the bad PluNo in the third data row is
    // reported as "Row 4". Two valid rows come before it, so an import that stored rows as it went
    // would be noticed.
    ASSERT_TRUE(WriteSpreadsheet(file, QString(),
                                 {{"recid", "PluNo", "Name", "Unknown"},
                                  {"77", "1", "first", "x"},
                                  {"78", "2", "second", "y"},
                                  {"79", "not a number", "third", "z"},
                                  {"80", "4", "fourth", "w"}},
                                 {}, &error));
    TdxMemData t;
    defineTable(t);
    addRow(t, 5, QStringLiteral("55"), QStringLiteral("kept"), 5, false);
    const QStringList before = rowTexts(t);
    EXPECT_FALSE(ImportExcelSheet(t, file, QString(), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("Row 4"))) << error.toStdString();
    EXPECT_EQ(rowTexts(t), before);

    // The UI wrapper shows the failure and says the table is unchanged.
    TestDialogs dialogs;
    EXPECT_FALSE(ImportTableFromExcel(nullptr, t, file, QString()));
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].icon, QMessageBox::Critical);
    EXPECT_EQ(rowTexts(t), before);
}

// The heading is recognised as RecId in upper case here and in lower case in the previous test.
// PluNo is taken from the second column by name, and the new row gets an id of its own instead of
// 77.
TEST(ExcelTransfer, RecIdColumnAndUnknownColumnsAreSkipped)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("ok.xlsx"));
    QString error;
    ASSERT_TRUE(WriteSpreadsheet(file, QString(), {{"RECID", "PluNo", "Name", "Unknown"}, {"77", "3", "x", "y"}}, {},
                                 &error));
    TdxMemData t;
    defineTable(t);
    ASSERT_TRUE(ImportExcelSheet(t, file, QString(), &error)) << error.toStdString();
    ASSERT_EQ(t.recordCount(), 1);
    t.first();
    EXPECT_EQ(t.fieldByName(QStringLiteral("PluNo")).asInteger(), 3);
    EXPECT_NE(t.fieldByName(QStringLiteral("RecId")).asInteger(), 77);
}

// The handler is a plain function with no object to write to, so it reports the call through this
// variable.
bool g_opened = false;
bool fakeOpen(const QString &)
{
    g_opened = true;
    return true;
}

TEST(ExcelTransfer, ExportOffersToOpenTheFile)
{
    QTemporaryDir dir;
    TdxMemData t;
    defineTable(t);
    addRow(t, 1, QStringLiteral("1"), QStringLiteral("a"), 1, false);
    TestDialogs dialogs;
    SetOpenFileHandler(fakeOpen);
    // Answers are queued before the call, because the question is asked inside it. Yes leads to
    // the open handler.
    dialogs.answers.enqueue(QMessageBox::Yes);
    EXPECT_TRUE(ExportTableToExcel(nullptr, t, dir.filePath(QStringLiteral("a.xlsx")), QString()));
    EXPECT_TRUE(g_opened);
    // A folder that does not exist: the error is shown, nothing is opened.
    g_opened = false;
    EXPECT_FALSE(ExportTableToExcel(nullptr, t, dir.filePath(QStringLiteral("no/such/a.xlsx")), QString()));
    EXPECT_FALSE(g_opened);
    // Takes the last entry because the list still covers the first, successful export.
    EXPECT_EQ(dialogs.shown.last().icon, QMessageBox::Critical);
    // Takes fakeOpen out again so that later tests in the process don't call it.
    SetOpenFileHandler(nullptr);
}

} // namespace
