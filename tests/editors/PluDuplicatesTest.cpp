/*
 * Checks the search for duplicate barcodes, duplicate names and empty departments, within the
 * local PLU table and against data read from a register. CollectLocalCodes gathers the codes and
 * names of a range once; the checks then work on that collection and append finding lines to a
 * list the caller owns. Register data is built here as raw records in the layout the register
 * uses. Expected lines are compared as complete text, so numbering, spacing and order all count.
 * The log test covers where such lines are written and what a failed write returns.
 */
#include "editors/PluDuplicates.h"

#include "core/DataModule.h"
#include "core/ModelLimits.h"
#include "core/SysInfo.h"
#include "core/table/TdxMemData.h"
#include "tests/support/DataModuleFixture.h"
#include "tests/support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

using Row = QList<std::pair<const char *, QString>>;

// Runs with the English texts selected in the configuration, since the expected lines are English
// sentences.
class PluChecks : public DataModuleFixture {
protected:
    void SetUp() override
    {
        folder.writeConfig("[LANGUAGE]\r\ndefault=1\r\n");
        ASSERT_NO_FATAL_FAILURE(startProgram(2));
    }

    void fill(const QList<Row> &rows)
    {
        TdxMemData &t = DM->dxMDPLU;
        // Closing and reopening starts an empty table. Rows left from the case before would fall
        // into the next range and add findings of their own.
        t.close();
        ASSERT_TRUE(t.open());
        // With the handlers active, duplicates and codes with letters could be refused on entry;
        // here they have to reach the table.
        DisablePluFieldEvents(*DM);
        for (const Row &row : rows) {
            ASSERT_TRUE(t.append());
            for (const auto &[field, value] : row)
                ASSERT_TRUE(t.fieldByName(QString::fromLatin1(field)).setAsString(value)) << field;
            ASSERT_TRUE(t.post()) << str(t.lastError());
        }
        EnablePluFieldEvents(*DM);
    }

    // Runs the three local checks into one list, so findings come as barcodes, then names, then
    // departments.
    QStringList check(int from, int to)
    {
        const LocalPluCodes codes = CollectLocalCodes(DM->dxMDPLU, from, to, MaxExtraBarcodes, 5120);
        QStringList lines;
        // True means the check ran to its end, not that it found nothing; cases with findings
        // expect true as well.
        EXPECT_TRUE(CheckLocalBarcodes(codes, lines));
        EXPECT_TRUE(CheckLocalNames(codes, lines));
        EXPECT_TRUE(CheckBlankDepartments(DM->dxMDPLU, from, to, lines));
        return lines;
    }
};

// A real PLU with tax letter A. The defaults, no barcode and department 1, give no finding, so a
// case only names what it is about.
Row plu(int no, const char *name, const char *bcode = "", const char *dep = "1")
{
    return {{"PluNo", QString::number(no)},
            {"Name", QString::fromLatin1(name)},
            {"TaxIndex", QStringLiteral("A")},
            {"DepId", QString::fromLatin1(dep)},
            {"Bcode", QString::fromLatin1(bcode)}};
}

// Takes the row by value and returns the extended copy, so calls can be nested to set several
// fields.
Row with(Row row, const char *field, const char *value)
{
    row.append({field, QString::fromLatin1(value)});
    return row;
}

TEST_F(PluChecks, FindingLinesOfARange)
{
    struct Case {
        const char *what;
        QList<Row> rows;
        int from, to;
        QStringList lines;
    };
    // In a barcode line the figure before the dash is 0 for the main barcode and n for the field
    // barcode n. Name lines have two blanks before "and". Names are compared without characters
    // such as the blank and the dash, so "Cola 0,5" and "Cola-0,5" are equal. 0123 loses its
    // leading zero and is reported as 123.
    const Case cases[] = {
        {"one line for a pair of equal main barcodes",
         {plu(3, "a", "777"), plu(5, "b", "778"), plu(9, "c", "777")},
         1,
         20,
         {"(PluNo:3, Barcode:0-777) and (PluNo:9, Barcode:0-777) is duplicates"}},
        {"a PLU's own codes are compared too",
         {with(plu(4, "a", "55"), "barcode2", "55")},
         1,
         10,
         {"(PluNo:4, Barcode:0-55) and (PluNo:4, Barcode:2-55) is duplicates"}},
        {"names equal after the forbidden characters are stripped",
         {plu(1, "Cola 0,5"), plu(2, "Cola-0,5")},
         1,
         2,
         {"(PluNo:1, PluName:Cola0,5)  and (PluNo:2, PluName:Cola-0,5) is existed in ECR"}},
        {"a range of one PLU",
         {with(with(plu(6, "a"), "barcode1", "42"), "barcode3", "42"), with(plu(7, "b"), "barcode1", "42")},
         6,
         6,
         {"(PluNo:6, Barcode:1-42) and (PluNo:6, Barcode:3-42) is duplicates"}},
        {"a real PLU without a department", {plu(12, "a", "", "")}, 1, 20, {"(PluNo:12)DepId is blank space"}},
        {"0123 and 123 are one number; codes with letters and code 0 are not compared",
         {with(with(plu(1, "a"), "barcode11", "0123"), "barcode12", "12a"),
          with(with(with(plu(2, "b"), "barcode100", "123"), "barcode50", "34b"), "barcode1", "0"),
          with(plu(3, "c"), "barcode1", "000")},
         1,
         3,
         {"(PluNo:1, Barcode:11-123) and (PluNo:2, Barcode:100-123) is duplicates"}},
        {"nothing outside the range", {plu(1, "x", "9"), plu(2, "x", "9")}, 2, 2, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(fill(c.rows));
        EXPECT_EQ(check(c.from, c.to), c.lines);
    }
}

// What a register read back holds, against the local table.
TEST_F(PluChecks, RegisterTablesAgainstTheLocalOne)
{
    // "0777" is given with a leading zero to show that it meets the register's 777 as the same
    // number.
    ASSERT_NO_FATAL_FAILURE(fill({plu(1, "Milk", "5901"), with(plu(2, "Bread", "0777"), "barcode1", "42")}));
    const LocalPluCodes codes = CollectLocalCodes(DM->dxMDPLU, 1, 10, MaxExtraBarcodes, 5120);
    // Two real-data records (type 2: a 4-byte index and 90 bytes): the
    // register's PLU 1 is the local PLU 1 itself; its PLU 5 is named
    // "Bread" and carries 777.
    const auto real = [](int index, const char *name, const char *code) {
        QByteArray r(94, '\0');
        r[0] = char(index);
        QByteArray d(code);
        // Padding on the left to 14 digits gives seven full bytes with the number at the right
        // end: 777 becomes 00000000000777.
        d = QByteArray(14 - d.size(), '0') + d;
        r.replace(4, 7, QByteArray::fromHex(d));
        r.replace(11, int(qstrlen(name)), name);
        return r;
    };
    QStringList lines;
    // The last record is all FF, an unused slot, and must add no line.
    CompareEcrPluRecords(codes, real(0, "Milk", "5901") + real(4, "Bread", "777") + QByteArray(94, char(0xFF)), 2,
                         lines);
    EXPECT_EQ(lines, (QStringList{"(PluNo:5, Barcode:0-777) and (PluNo:2, Barcode:0-777) is duplicates",
                                  "(PluNo:5, PluName:Bread)  and (PluNo:2, PluName:Bread) is existed in ECR"}));

    // Extra barcodes: the register's own copy of barcode1 of PLU 2 is no
    // finding; 42 on the register's PLU 9 is.
    const auto entry = [](int pluNo, const char *code) {
        QByteArray d(code);
        d = QByteArray(14 - d.size(), '0') + d;
        return QByteArray::fromHex(d) + char(pluNo) + char(0) + QByteArray(7, '\0');
    };
    // The comparison appends to the list, so the earlier findings have to go first.
    lines.clear();
    CompareEcrExtraBarcodes(codes, entry(2, "42") + entry(9, "1") + entry(9, "42") + QByteArray(16, char(0xFF)), 9999,
                            lines);
    // The 2 in "2-42" is the place among the register's entries for PLU 9: code 1 is its first and
    // 42 its second. On the local side it is the field number.
    EXPECT_EQ(lines, QStringList{"(PluNo:9, Barcode:2-42) and (PluNo:2, Barcode:1-42) is duplicates"});
}

TEST_F(PluChecks, LogGoesToTheFolderOfTheDayOrNamesWhatFailed)
{
    // The time is passed in, which makes the path predictable: a folder for the day and a file
    // name down to the millisecond, where 89 is padded to 089.
    const QDateTime now(QDate(2026, 3, 4), QTime(5, 6, 7, 89));
    QString error;
    const QString file = WriteDuplicatesLog({"a", "b"}, folder.path(), now, &error);
    EXPECT_EQ(file, QDir(folder.path()).filePath("DuplicatesLog/20260304/20260304050607089.log"));
    EXPECT_EQ(readAll(file), QByteArray("a\r\nb\r\n"));

    // A plain file stands where a folder is needed, so the log folder cannot be created; the path
    // comes back empty and the error text is filled.
    folder.writeFile("blocked", "a file where the log folder would go");
    EXPECT_TRUE(WriteDuplicatesLog({"a"}, folder.file("blocked"), now, &error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
}

} // namespace
