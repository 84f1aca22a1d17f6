/*
 * Feeds one set of prices and stocks into the PLU table by four routes and checks that the grid,
 * the written file and the register record agree on each of them. A route is a closure that fills
 * a freshly opened table; one shared check then compares the three outputs row by row. Afterwards
 * the table is written out, closed, reopened and loaded from that file, and the same check runs
 * again. Some routes deliver decimal text and others binary doubles, yet all share the same
 * expected values.
 */
#include "editors/PluReadBack.h"
#include "editors/PluRecord.h"
#include "editors/PluTable.h"

#include "core/DataModule.h"
#include "core/ModelLimits.h"
#include "core/SysInfo.h"
#include "core/table/Cp1250.h"
#include "core/table/TdxMemData.h"
#include "core/table/TdxMemTableModel.h"
#include "tests/support/DataModuleFixture.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestXlsx.h"

#include <QtEndian>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// One price and one stock (of a weighed item) as they enter the table, and what the grid, the
// saved file and the register's record must all say of them: rounded once,
// half to even on the decimal text, as the download rounds.
struct Entry {
    const char *price;
    const char *stock;
    // Compared as strings, so trailing zeros count: two decimals for a price, three for a stock.
    const char *priceShown;
    const char *stockShown;
    qint32 priceUnits; // hundredths in the record
    qint32 stockUnits; // thousandths in the record
};

// The inputs sit on or right beside a rounding tie. 0.005 is 0.5 hundredths and goes down to the
// even 0, while 0.015 is 1.5 hundredths and goes up to the even 2. 12.345000000000001 must still
// give 12.34, so its far-off last digit may not break the tie. A new row needs unit columns that
// match its texts, as 2.02 goes with 202.
const std::vector<Entry> Entries = {
    {"0.005", "0.0005", "0.00", "0.000", 0, 0},
    {"0.015", "0.0015", "0.02", "0.002", 2, 2},
    {"12.345000000000001", "12.345500000000001", "12.34", "12.346", 1234, 12346},
    {"1.005", "1.0005", "1.00", "1.000", 100, 1000},
    {"2.015", "2.0015", "2.02", "2.002", 202, 2002},
};

// The same entry as a binary float, which spreadsheet programs keep and a
// read-back decoder hands over: 0.015 is 0.01499999999999999944...
double binary(const char *text)
{
    return QString::fromLatin1(text).toDouble();
}

// Seventeen significant digits identify a double exactly. 0.015 becomes 0.014999999999999999,
// which rounded directly to hundredths would give 0.01 and not the expected 0.02.
QString seventeenDigits(const char *text)
{
    return QString::number(binary(text), 'g', 17);
}

class PluPriceEntry : public DataModuleFixture {
protected:
    void SetUp() override
    {
        // A fatal assertion leaves only the function it stands in, so the wrapper is needed to
        // stop SetUp as well.
        ASSERT_NO_FATAL_FAILURE(openDataModule());
        // Type 1 is also what the record layout and the read-back route below are given; change
        // them together.
        setMachineType(1);
        ASSERT_TRUE(plu().open());
    }
    static TdxMemData &plu() { return DM->dxMDPLU; }

    // Grid text, saved text and record bytes of every entry, row i holding
    // PLU i + 1.
    void expectOneValueEverywhere(const char *path, const char *stage)
    {
        SCOPED_TRACE(std::string(path) + ", " + stage);
        TdxMemData &t = plu();
        // Checked before any cell is read, because the loop below takes one row and one line per
        // entry and relies on both being there.
        ASSERT_EQ(t.recordCount(), int(Entries.size()));
        TdxMemTableModel grid(&t);
        const int priceColumn = grid.columnOfField(t.fieldIndex(QStringLiteral("Price")));
        const int stockColumn = grid.columnOfField(t.fieldIndex(QStringLiteral("Stock")));
        const QString saved = folder.file(QStringLiteral("saved.txt"));
        QString error;
        ASSERT_TRUE(WritePluTableFile(t, saved, &error)) << str(error);
        // An empty piece after a final line break is dropped, which leaves the header plus one
        // line per entry.
        const QStringList lines = fromCp1250(readAll(saved)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), int(Entries.size()) + 1);
        // Columns are found by name, so the check does not depend on their order in the file. A
        // missing name gives index -1, for which value() returns an empty string, and the
        // comparison fails without an out-of-range access.
        const QStringList header = lines[0].split(QLatin1Char('\t'));
        const PluColumns columns(t);
        const PluRecordLayout layout = PluRecordLayout::of(1, false);
        for (int i = 0; i < int(Entries.size()); ++i) {
            const Entry &e = Entries[size_t(i)];
            SCOPED_TRACE(e.price);
            EXPECT_EQ(str(grid.data(grid.index(i, priceColumn)).toString()), e.priceShown);
            EXPECT_EQ(str(grid.data(grid.index(i, stockColumn)).toString()), e.stockShown);
            const QStringList cells = lines[i + 1].split(QLatin1Char('\t'));
            EXPECT_EQ(str(cells.value(int(header.indexOf(QStringLiteral("Price"))))), e.priceShown);
            EXPECT_EQ(str(cells.value(int(header.indexOf(QStringLiteral("Stock"))))), e.stockShown);
            char record[128];
            // The builder takes a storage position, so the row number is translated first. Price
            // fills bytes 47 to 50 and stock bytes 52 to 55, both little-endian; 12.34 must arrive
            // there as 1234.
            ASSERT_TRUE(BuildPluRecord(t, columns, t.storagePosition(i), layout, false, record, &error)) << str(error);
            EXPECT_EQ(qFromLittleEndian<qint32>(record + 47), e.priceUnits);
            EXPECT_EQ(qFromLittleEndian<qint32>(record + 52), e.stockUnits);
        }
    }
};

// Typed, opened from a text file, opened from a workbook of binary-float
// cells, read back from a register: one value in the grid, in the saved
// file and in the register's record, and the same again once the saved
// file is opened after a restart.
TEST_F(PluPriceEntry, EveryEntryPathRoundsOnceAndGridFileAndRecordAgree)
{
    // Posts a row without price and stock, which the typed route enters afterwards. WEIGHT is set
    // because the expected stocks have three decimals, as for a weighed item.
    const auto appendRow = [](int i) {
        ASSERT_TRUE(plu().append());
        ASSERT_TRUE(plu().fieldByName(QStringLiteral("PluNo")).setValue(i + 1));
        ASSERT_TRUE(plu().fieldByName(QStringLiteral("Name")).setValue(QStringLiteral("ITEM%1").arg(i + 1)));
        ASSERT_TRUE(plu().fieldByName(QStringLiteral("TaxIndex")).setValue(QStringLiteral("A")));
        ASSERT_TRUE(plu().fieldByName(QStringLiteral("WEIGHT")).setAsBoolean(true));
        ASSERT_TRUE(plu().post()) << str(plu().lastError());
    };
    // The closures return void because the ASSERT macros leave the enclosing function with a plain
    // return. They capture by reference and are run within this test body.
    const struct {
        const char *name;
        std::function<void()> enter;
    } paths[] = {
        {"typed",
         [&] {
             // Field events are off only while the bare rows are built. They must be on again
             // before the grid edits, so that prices and stocks are entered with the events
             // active.
             DisablePluFieldEvents(*DM);
             for (int i = 0; i < int(Entries.size()); ++i)
                 appendRow(i);
             EnablePluFieldEvents(*DM);
             TdxMemTableModel grid(&plu());
             const int price = grid.columnOfField(plu().fieldIndex(QStringLiteral("Price")));
             const int stock = grid.columnOfField(plu().fieldIndex(QStringLiteral("Stock")));
             for (int i = 0; i < int(Entries.size()); ++i) {
                 ASSERT_TRUE(grid.setData(grid.index(i, price), QString::fromLatin1(Entries[size_t(i)].price)))
                     << str(plu().lastError());
                 ASSERT_TRUE(grid.setData(grid.index(i, stock), QString::fromLatin1(Entries[size_t(i)].stock)))
                     << str(plu().lastError());
                 // Each row is submitted before the next one is edited, so a rejected value is
                 // reported for its own entry.
                 ASSERT_TRUE(grid.submit()) << str(plu().lastError());
             }
         }},
        {"text file",
         [&] {
             QStringList lines{QStringLiteral("PluNo\tName\tPrice\tTaxIndex\tWEIGHT\tStock")};
             // The first arg() fills both %1 places, and the two-string overload then fills %2 and
             // %3 in one pass. For i = 1 the cells are 2, ITEM2, 0.015, A, 1 and 0.0015.
             for (int i = 0; i < int(Entries.size()); ++i)
                 lines << QStringLiteral("%1\tITEM%1\t%2\tA\t1\t%3")
                              .arg(i + 1)
                              .arg(QString::fromLatin1(Entries[size_t(i)].price),
                                   QString::fromLatin1(Entries[size_t(i)].stock));
             const QString file = folder.file(QStringLiteral("in.txt"));
             writeAll(file, toCp1250(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")));
             QString error;
             ASSERT_TRUE(LoadPluFile(plu(), file, nullptr, &error)) << str(error);
         }},
        {"workbook",
         [&] {
             // Cells marked true carry numbers; the header, name and tax cells are left unmarked
             // as text.
             XlsxRows rows{{{"PluNo"}, {"Name"}, {"Price"}, {"TaxIndex"}, {"WEIGHT"}, {"Stock"}}};
             for (int i = 0; i < int(Entries.size()); ++i)
                 rows.append({{QString::number(i + 1), true},
                              {QStringLiteral("ITEM%1").arg(i + 1)},
                              {seventeenDigits(Entries[size_t(i)].price), true},
                              {QStringLiteral("A")},
                              {QStringLiteral("1"), true},
                              {seventeenDigits(Entries[size_t(i)].stock), true}});
             const QString file = folder.file(QStringLiteral("in.xlsx"));
             writeXlsx(file, rows);
             QString error;
             ASSERT_TRUE(LoadPluFile(plu(), file, nullptr, &error)) << str(error);
         }},
        {"read-back",
         [&] {
             PluReadBackRows rows;
             for (int i = 0; i < int(Entries.size()); ++i) {
                 TPluDataRec rec;
                 rec.number = i + 1;
                 rec.name = QStringLiteral("ITEM%1").arg(i + 1);
                 rec.taxIndex = 1;
                 rec.weight = true;
                 // The doubles go in unrounded, so the rounding is left to ReplacePluTable and
                 // what follows it.
                 rec.price = binary(Entries[size_t(i)].price);
                 rec.stock = binary(Entries[size_t(i)].stock);
                 rows.plus << rec;
             }
             QString error;
             ASSERT_TRUE(ReplacePluTable(plu(), 1, rows, {}, 10, &error)) << str(error);
         }},
    };
    for (const auto &path : paths) {
        // Reopening has to leave no rows from the previous route, since the typed route appends
        // and the check demands an exact record count.
        plu().close();
        ASSERT_TRUE(plu().open());
        path.enter();
        expectOneValueEverywhere(path.name, "entered");
        // A restart reads the table file the editor wrote.
        const QString tableFile = folder.file(QStringLiteral("data/plu.txt"));
        QString error;
        ASSERT_TRUE(WritePluTableFile(plu(), tableFile, &error)) << str(error);
        plu().close();
        ASSERT_TRUE(plu().open());
        ASSERT_TRUE(LoadPluFile(plu(), tableFile, nullptr, &error)) << str(error);
        // The saved text is already rounded, so loading it must change nothing: 0.02 has to stay
        // 0.02.
        expectOneValueEverywhere(path.name, "reloaded");
    }
}

} // namespace
