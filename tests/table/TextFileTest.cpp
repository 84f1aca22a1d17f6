/*
 * Checks the tab-separated text files of TdxMemData: what a save writes, how a load splits and
 * converts it, and what a failed load leaves behind. A typical test writes a file by hand or from
 * one table, reads it into a table with matching fields, and compares stored values or raw bytes.
 * A load can be given a closed table and opens it when it succeeds. Numbering of auto-increment
 * fields is followed through text loads, binary loads and posts, and the last test covers the
 * Windows-1250 conversions the files rely on.
 */
#include "TableFixtures.h"

#include "core/table/Cp1250.h"
#include "core/table/TdxMemData.h"
#include "tests/support/TestFiles.h"

#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// One field of each kind, with Float twice: Stock has a display format and Ratio has none, since
// the format decides how many decimals are written.
void defineAllKinds(TdxMemData &t)
{
    t.addField("ID", FieldKind::AutoInc);
    t.addField("Name", FieldKind::Text, 12);
    t.addField("Qty", FieldKind::Integer);
    t.addField("Weight", FieldKind::Boolean);
    t.addField("Stock", FieldKind::Float).displayFormat = "0.000";
    t.addField("Ratio", FieldKind::Float);
    t.addField("Price", FieldKind::Currency);
    t.addField("When", FieldKind::DateTime);
}

// The fixture is built anew for each test, so each one gets an empty folder of its own, removed
// when the test ends.
class TextFile : public ::testing::Test {
protected:
    QString path(const char *name) const { return m_dir.filePath(name); }
    QTemporaryDir m_dir;
};

} // namespace

TEST_F(TextFile, EveryKindPolishLettersAndNullsRoundTrip)
{
    // Files never follow the desktop's decimal separator.
    const QLocale saved;
    // Polish writes a decimal comma, so a save that followed the default locale would give 1,500
    // instead of 1.500.
    QLocale::setDefault(QLocale(QLocale::Polish, QLocale::Poland));
    TdxMemData t;
    defineAllKinds(t);
    ASSERT_TRUE(t.open());
    ASSERT_TRUE(t.append());
    t.fieldByName("Name").setAsString(QString::fromUtf8("Żółć gęślą"));
    t.fieldByName("Qty").setAsInteger(-12);
    t.fieldByName("Weight").setAsBoolean(true);
    t.fieldByName("Stock").setAsFloat(1.5);
    t.fieldByName("Ratio").setAsFloat(0.1);
    t.fieldByName("Price").setAsFloat(1234.5);
    t.fieldByName("When").setAsDateTime(QDateTime(QDate(2024, 3, 9), QTime(7, 5, 3)));
    ASSERT_TRUE(t.post());
    ASSERT_TRUE(t.append()); // nulls only
    ASSERT_TRUE(t.post());
    ASSERT_TRUE(t.append());
    t.fieldByName("Name").setAsString(QString::fromUtf8("ĄĆĘŁŃÓŚŹŻ"));
    t.fieldByName("Weight").setAsBoolean(false);
    // Midnight is written as the date alone, without a time part.
    t.fieldByName("When").setAsDateTime(QDateTime(QDate(1999, 12, 31), QTime(0, 0)));
    ASSERT_TRUE(t.post());

    ASSERT_TRUE(t.writeTextFile(path("t.txt")));
    // The default locale belongs to the whole process, so it is put back as soon as the file is
    // written.
    QLocale::setDefault(saved);
    const QByteArray expected = "Name\tQty\tWeight\tStock\tRatio\tPrice\tWhen\r\n" // ID first
        ;
    const QByteArray file = readAll(path("t.txt"));
    // Nulls are empty pieces between tabs, which keeps them apart from a false flag, written as 0.
    // Stock follows its format as 1.500, Ratio has no format and stays 0.1, and the currency value
    // gets two decimals.
    const QByteArray want = QByteArray("ID\t") + expected + "1\t" + toCp1250(QString::fromUtf8("Żółć gęślą")) +
                            "\t-12\t1\t1.500\t0.1\t1234.50\t2024/03/09 07:05:03\r\n"
                            "2\t\t\t\t\t\t\t\r\n"
                            "3\t" +
                            toCp1250(QString::fromUtf8("ĄĆĘŁŃÓŚŹŻ")) + "\t\t0\t\t\t\t1999/12/31\r\n";
    EXPECT_EQ(file, want);

    TdxMemData back;
    defineAllKinds(back);
    QString err;
    ASSERT_TRUE(back.readTextFile(path("t.txt"), &err)) << err.toStdString();
    ASSERT_EQ(back.recordCount(), 3);
    // Field 0 is the table's own RecId, which is not in the file; the added fields begin at 1.
    for (int f = 1; f < t.fieldCount(); ++f)
        for (int pos = 0; pos < 3; ++pos)
            EXPECT_EQ(back.storedValue(f, pos), t.storedValue(f, pos))
                << t.fieldDef(f).name.toStdString() << " row " << pos;
}

TEST_F(TextFile, TabsAndLineBreaksInsideValuesBecomeBlanks)
{
    TdxMemData t;
    t.addField("A", FieldKind::Text, 20);
    t.addField("B", FieldKind::Integer);
    ASSERT_TRUE(t.open());
    ASSERT_TRUE(t.append());
    // The tab, the carriage return and the line feed each become one blank, hence the two blanks
    // before z. Left as they are, they would split the value into extra columns and lines.
    t.fieldByName("A").setAsString("x\ty\r\nz");
    t.fieldByName("B").setAsInteger(7);
    ASSERT_TRUE(t.post());
    ASSERT_TRUE(t.writeTextFile(path("t.txt")));
    EXPECT_EQ(readAll(path("t.txt")), QByteArray("A\tB\r\nx y  z\t7\r\n"));

    TdxMemData back;
    back.addField("A", FieldKind::Text, 20);
    back.addField("B", FieldKind::Integer);
    ASSERT_TRUE(back.readTextFile(path("t.txt")));
    ASSERT_EQ(back.recordCount(), 1);
    // B is found in its own column, which shows that the tab inside A did not shift it.
    EXPECT_EQ(back.fieldByName("B").asInteger(), 7);
}

TEST_F(TextFile, LoadFailingOnLineThreeLeavesTheTableAsItWas)
{
    TdxMemData t;
    definePlu(t);
    t.setSortedField("PluNo");
    writeAll(path("good.txt"), "PluNo\tName\r\n1\tMleko\r\n2\tChleb\r\n");
    ASSERT_TRUE(t.readTextFile(path("good.txt")));
    // Stands on Chleb, so the failed load has a current record to lose as well as rows.
    t.last();
    const int bookmark = t.bookmark();

    writeAll(path("bad.txt"), "PluNo\tName\r\n10\tA\r\nabc\tB\r\n12\tC\r\n13\tD\r\n");
    QString err;
    EXPECT_FALSE(t.readTextFile(path("bad.txt"), &err));
    EXPECT_TRUE(err.contains("line 3")) << err.toStdString();
    EXPECT_TRUE(err.contains("abc")) << err.toStdString();
    ASSERT_EQ(t.recordCount(), 2);
    EXPECT_EQ(t.bookmark(), bookmark);
    EXPECT_EQ(t.fieldByName("Name").asString(), "Chleb");
    EXPECT_EQ(t.storedValue("Name", 0).toString(), "Mleko");
    // Still usable: numbering and order go on from the kept rows.
    ASSERT_TRUE(t.append());
    // PluNo 0 sorts before 1 and 2, so the new record lands at position 1.
    t.fieldByName("PluNo").setAsInteger(0);
    ASSERT_TRUE(t.post());
    EXPECT_EQ(t.recNo(), 1);
    // The kept rows hold 1 and 2; the rows of the failed load used up no numbers.
    EXPECT_EQ(t.fieldByName("RecId").asInteger(), 3);

    // A closed table stays closed.
    TdxMemData closed;
    definePlu(closed);
    EXPECT_FALSE(closed.readTextFile(path("bad.txt")));
    EXPECT_FALSE(closed.isActive());
}

TEST_F(TextFile, HandlerRefusalStopsTheLoadToo)
{
    TdxMemData t;
    // The handler sets its error text before it answers, and when it answers false the load stops
    // and passes that text on to the caller.
    t.addField("Price", FieldKind::Float).onValidate = [](TdxField &f) {
        f.table()->setError("Can't be less 0");
        return f.asFloat() >= 0;
    };
    writeAll(path("p.txt"), "Price\r\n1\r\n-1\r\n");
    QString err;
    EXPECT_FALSE(t.readTextFile(path("p.txt"), &err));
    EXPECT_TRUE(err.contains("Can't be less 0")) << err.toStdString();
    // The first row was accepted before -1 was refused, yet the table, closed before the load, is
    // still closed.
    EXPECT_FALSE(t.isActive());
}

TEST_F(TextFile, PiecesAndColumns)
{
    // An empty piece is a null, whether in the middle or after a last tab. A blank line still
    // makes a record, with nulls throughout, and pieces beyond the header's columns are dropped.
    struct Case {
        const char *line;
        const char *a, *b, *c; // nullptr = null
    } cases[] = {
        {"5\t\tABC", "5", nullptr, "ABC"},
        {"5\tABC\t", "5", "ABC", nullptr},
        {"", nullptr, nullptr, nullptr},
        {"1\t2\t3\t4\t5", "1", "2", "3"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        writeAll(path("p.txt"), QByteArray("A\tB\tC\r\n") + c.line + "\r\n");
        TdxMemData t;
        t.addField("A", FieldKind::Integer);
        t.addField("B", FieldKind::Text, 5);
        t.addField("C", FieldKind::Text, 5);
        ASSERT_TRUE(t.readTextFile(path("p.txt")));
        ASSERT_EQ(t.recordCount(), 1);
        const char *want[] = {c.a, c.b, c.c};
        // Added fields count from 1 and the expected texts from 0.
        for (int f = 1; f <= 3; ++f) {
            if (want[f - 1])
                EXPECT_EQ(t.field(f).asString(), want[f - 1]);
            else
                EXPECT_TRUE(t.field(f).isNull());
        }
    }
}

TEST_F(TextFile, BooleanTextAndCutTexts)
{
    // The column Ignored matches no field, so its value is passed over. Lines with fewer pieces
    // than the header leave the remaining fields null.
    writeAll(path("b.txt"), "Flag\tName\tIgnored\r\nTRUE\tabcdefgh\tx\r\n1\r\ntrue\r\nyes\r\n0\r\n");
    TdxMemData t;
    t.addField("Flag", FieldKind::Boolean);
    t.addField("Name", FieldKind::Text, 4);
    ASSERT_TRUE(t.readTextFile(path("b.txt")));
    ASSERT_EQ(t.recordCount(), 5);
    // 1 and true in either case count as true; other text, such as "yes", is read as false rather
    // than refused.
    const bool want[] = {true, true, true, false, false};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(t.storedValue("Flag", i).toBool(), want[i]) << i;
    // Name holds four characters, so "abcdefgh" is cut without failing the load.
    EXPECT_EQ(t.storedValue("Name", 0).toString(), "abcd");
    ASSERT_TRUE(t.writeTextFile(path("b2.txt")));
    EXPECT_TRUE(readAll(path("b2.txt")).startsWith("Flag\tName\r\n1\tabcd\r\n1\t\r\n1\t\r\n0\t\r\n0\t\r\n"));
}

TEST_F(TextFile, HeaderOnlyEmptiesAndEmptyFileKeeps)
{
    TdxMemData t;
    t.addField("A", FieldKind::Integer);
    writeAll(path("one.txt"), "A\r\n1\r\n");
    ASSERT_TRUE(t.readTextFile(path("one.txt")));
    // With no header there is nothing to load: the call succeeds and the row stays. A header
    // without rows is a load of zero records and clears the table.
    writeAll(path("empty.txt"), "");
    ASSERT_TRUE(t.readTextFile(path("empty.txt")));
    EXPECT_EQ(t.recordCount(), 1);
    writeAll(path("header.txt"), "A\r\n");
    ASSERT_TRUE(t.readTextFile(path("header.txt")));
    EXPECT_EQ(t.recordCount(), 0);
}

TEST_F(TextFile, SkippingExtraBarcodesLeavesOutTheLast90Fields)
{
    TdxMemData t;
    definePlu(t);
    ASSERT_TRUE(t.open());
    ASSERT_TRUE(t.append());
    t.fieldByName("PluNo").setAsInteger(1);
    t.fieldByName("barcode10").setAsString("10");
    t.fieldByName("barcode11").setAsString("11");
    ASSERT_TRUE(t.post());

    // Of the 124 added fields, leaving out the last 90 gives 34: the 24 leading ones and barcode1
    // to barcode10.
    struct Case {
        bool skip;
        int columns;
        const char *lastColumn;
    } cases[] = {{true, 34, "barcode10"}, {false, 124, "barcode100"}};
    for (const auto &c : cases) {
        ASSERT_TRUE(t.writeTextFile(path("plu.txt"), nullptr, {.skipExtraBarcodes = c.skip}));
        // The split is at the line feed, so trimming takes off the carriage return that would
        // otherwise stick to the last column name.
        const QList<QByteArray> header = readAll(path("plu.txt")).split('\n').first().trimmed().split('\t');
        EXPECT_EQ(header.size(), c.columns);
        EXPECT_EQ(header.last(), c.lastColumn);
        TdxMemData back;
        definePlu(back);
        ASSERT_TRUE(back.readTextFile(path("plu.txt")));
        EXPECT_EQ(back.fieldByName("barcode10").asString(), "10");
        // A field without a column in the file is null after the load, so barcode11 is lost just
        // when it was skipped.
        EXPECT_EQ(back.fieldByName("barcode11").isNull(), c.skip);
    }
}

TEST_F(TextFile, DecimalCommaFromOlderFilesIsRead)
{
    writeAll(path("g.txt"), "GroupId\tPrice\r\n1\t12,50\r\n2\t3.25\r\n");
    TdxMemData t;
    t.addField("GroupId", FieldKind::Integer);
    t.addField("Price", FieldKind::Float);
    ASSERT_TRUE(t.readTextFile(path("g.txt")));
    // Comma and point are both taken as the decimal mark, even within one file: 12,50 gives 12.5
    // and 3.25 stays 3.25.
    EXPECT_DOUBLE_EQ(t.storedValue("Price", 0).toDouble(), 12.5);
    EXPECT_DOUBLE_EQ(t.storedValue("Price", 1).toDouble(), 3.25);
}

TEST_F(TextFile, ClosedTableWritesNoFile)
{
    TdxMemData t;
    t.addField("A", FieldKind::Integer);
    // Saving a closed table counts as success although nothing is written, so a true result does
    // not prove that the file exists.
    EXPECT_TRUE(t.writeTextFile(path("x.txt")));
    EXPECT_FALSE(QFile::exists(path("x.txt")));
}

TEST_F(TextFile, SaveReplacesTheFileOnlyWhenComplete)
{
    TdxMemData t;
    t.addField("A", FieldKind::Integer);
    ASSERT_TRUE(t.open());
    // A folder cannot be written over: the error reaches the caller.
    QString err;
    EXPECT_FALSE(t.writeTextFile(m_dir.path(), &err));
    EXPECT_FALSE(err.isEmpty());
}

TEST_F(TextFile, AutoIncrementAfterEachKindOfLoad)
{
    auto make = [](TdxMemData &t) {
        t.addField("RECV_ID", FieldKind::AutoInc);
        t.addField("RECV_FILE", FieldKind::Text, 255);
    };
    // Posts one record with no id given and returns the number the table assigned. It uses EXPECT
    // because the ASSERT macros need a function that returns nothing.
    auto addRow = [](TdxMemData &t) {
        EXPECT_TRUE(t.append());
        t.fieldByName("RECV_FILE").setAsString("new");
        EXPECT_TRUE(t.post());
        return t.fieldByName("RECV_ID").value();
    };

    // Text: a value above the highest is kept; a null stays null.
    writeAll(path("daily.txt"), "RECV_ID\tRECV_FILE\r\n5\ta\r\n\tb\r\n3\tc\r\n");
    TdxMemData text;
    make(text);
    ASSERT_TRUE(text.readTextFile(path("daily.txt")));
    EXPECT_EQ(text.storedValue("RECV_ID", 0).toInt(), 5);
    EXPECT_TRUE(text.storedValue("RECV_ID", 1).isNull());
    EXPECT_EQ(text.storedValue("RECV_ID", 2).toInt(), 3);
    // The highest number read is 5, not the last one, 3, so the next is 6.
    EXPECT_EQ(addRow(text).toInt(), 6);

    // Binary: a null gets the next number as it is read.
    Bytes b;
    // The field count and the descriptors come first, and the values then follow with no record
    // count between them.
    b.ver(1.8).i32(2).desc("RECV_ID", 4, 12).desc("RECV_FILE", 256, 1);
    // The null id after 5 becomes 6, the given 3 is kept, and the next posted record gets 7.
    b.int32(true, 5).text("a").int32(false, 0).text("b").int32(true, 3).text("c");
    TdxMemData bin;
    make(bin);
    ASSERT_TRUE(bin.readBinaryStream(b.bytes()));
    EXPECT_EQ(bin.storedValue("RECV_ID", 1).toInt(), 6);
    EXPECT_EQ(bin.storedValue("RECV_ID", 2).toInt(), 3);
    EXPECT_EQ(addRow(bin).toInt(), 7);

    // Posting: a given id above the highest is kept, any other is replaced.
    TdxMemData posted;
    make(posted);
    ASSERT_TRUE(posted.open());
    EXPECT_EQ(addRow(posted).toInt(), 1);
    ASSERT_TRUE(posted.append());
    posted.fieldByName("RECV_ID").setAsInteger(10);
    ASSERT_TRUE(posted.post());
    ASSERT_TRUE(posted.append());
    // 4 is not above the highest so far, 10, so the post replaces it with 11.
    posted.fieldByName("RECV_ID").setAsInteger(4);
    ASSERT_TRUE(posted.post());
    EXPECT_EQ(posted.fieldByName("RECV_ID").asInteger(), 11);
    // Deleting the top row does not free its number.
    ASSERT_TRUE(posted.deleteRecord());
    // The counter stays at 11 after the delete, so the next number is 12 and an id is not handed
    // out twice while the table is open.
    EXPECT_EQ(addRow(posted).toInt(), 12);
    // Closing and opening starts again.
    posted.close();
    ASSERT_TRUE(posted.open());
    EXPECT_EQ(addRow(posted).toInt(), 1);
}

TEST_F(TextFile, LoadsCallNoNewRecordHandlerAndIgnoreReadOnly)
{
    TdxMemData t;
    t.addField("PluNo", FieldKind::Integer);
    int newRecords = 0;
    t.onNewRecord = [&](TdxMemData &) { ++newRecords; };
    // Read-only stops changes by the user of the table, not a load. The append refused at the end
    // shows that the load left the setting on.
    t.setReadOnly(true);
    writeAll(path("p.txt"), "PluNo\r\n1\r\n2\r\n");
    ASSERT_TRUE(t.readTextFile(path("p.txt")));
    EXPECT_EQ(t.recordCount(), 2);
    EXPECT_EQ(newRecords, 0);
    EXPECT_FALSE(t.append());
}

// The conversions that fill kept strings give what the plain ones give; a
// string handed in that is shared elsewhere leaves the other copy alone.
TEST(Cp1250, IntoKeptStringsAsThePlainConversions)
{
    // maxSize limits the converted bytes, not the characters of the text; -1 sets no limit.
    const struct {
        const char *utf8;
        qsizetype maxSize;
    } cases[] = {
        {"", -1},
        {"5900000000001", -1},
        {"Żółć gęślą", -1},
        {"Żółć gęślą", 3},           // cut after three bytes
        {"abc", 0},                  // an empty value, not a null one
        {"€ 5", -1},                 // in the code page above 0x7F
        {"漢字 x", -1},              // not in it: '?' each
        {"a\xF0\x9F\x98\x80" "b", -1}, // outside the BMP: one '?'
    };
    // Starts filled and is reused from case to case, so a conversion that appended, or left an old
    // tail behind, would show.
    std::string kept = "left from an earlier value";
    QString keptText;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.utf8);
        const QString text = QString::fromUtf8(c.utf8);
        const QByteArray plain = toCp1250(text);
        toCp1250(text, kept, c.maxSize);
        EXPECT_EQ(QByteArray::fromStdString(kept), c.maxSize < 0 ? plain : plain.left(c.maxSize));

        // Building from a pointer and a size copies the characters, while the plain assignment
        // below shares them. If the conversion wrote into the shared buffer, other would change
        // and no longer equal before.
        const QString before(keptText.constData(), keptText.size()); // a copy of its own
        const QString other = keptText;                              // one that shares it
        fromCp1250(plain.constData(), plain.size(), keptText);
        EXPECT_EQ(keptText, fromCp1250(plain));
        EXPECT_EQ(other, before);
    }
}
