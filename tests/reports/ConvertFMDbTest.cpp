/*
 * Writes fiscal memory dumps and group files into a temporary folder, runs TConvertFMDb on them
 * and compares the printed lines with expected ones. zRecord and dump make the input, while
 * recordLines, closing and title make the expected text, so a change of the report layout has to
 * be followed in those helpers. The VAT fields are running totals, and the report prints the
 * difference from the record before. The default locale and VersionType are shared by the whole
 * process, so the fixture sets them for each test and puts them back.
 */
#include "reports/ConvertFMDb.h"

#include "core/SysInfo.h"
#include "tests/support/TestFiles.h"

#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Stores value low byte first: 1302 = 0x0516 in two bytes becomes 16 05.
void put(QByteArray &b, int offset, qint64 value, int len)
{
    for (int i = 0; i < len; ++i)
        b[offset + i] = char((value >> (8 * i)) & 0xFF);
}

// Packs two decimal digits into one byte, so 24 becomes 0x24; v has to lie within 0 to 99.
quint8 bcd(int v)
{
    return quint8((v / 10) << 4 | (v % 10));
}

// A Z record: date, number and running VAT totals A..I of base + letter
// index (in whole units), net sale, counts.
QByteArray zRecord(int z, int day, int month, int year, qint64 vatBase)
{
    QByteArray r(201, '\0');
    r[0] = char(bcd(day));
    r[1] = char(bcd(month));
    r[2] = char(bcd(year));
    put(r, 3, z, 2);
    // Net sale in cents: Z 3 stores 3000, which prints as 30.00.
    put(r, 77, 1000 * z, 8);
    r[85] = char(1);
    put(r, 86, 10 + z, 2);
    put(r, 88, z, 2);
    // Nine totals of 8 bytes each from offset 100, in cents: with base 1000, letter C (v = 2)
    // holds 100200, shown as 1,002.00.
    for (int v = 0; v < 9; ++v)
        put(r, 100 + 8 * v, (vatBase + v) * 100, 8);
    return r;
}

// Puts a 512-byte header before the records and, unless blank is false, a record of 0xFF bytes
// behind them. A dump below full size needs that blank record as its end mark.
QByteArray dump(const QList<QByteArray> &records, bool blank = true)
{
    QByteArray d(512, '\x55');
    for (const QByteArray &r : records)
        d += r;
    if (blank)
        d += QByteArray(201, '\xFF');
    return d;
}

class ConvertFMDbTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_locale = QLocale();
        m_version = VersionType;
        // The expected amounts have a comma for thousands and a point for decimals, as this locale
        // writes them.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        VersionType = 0;
    }
    void TearDown() override
    {
        QLocale::setDefault(m_locale);
        VersionType = m_version;
    }
    QString file(const QByteArray &bytes)
    {
        // A new number for each call keeps the files of one test apart.
        const QString path = dir.filePath(QStringLiteral("f%1.hex").arg(++m_files));
        writeAll(path, bytes);
        return path;
    }
    static QString item(const QString &label, const QString &value)
    {
        return label + QString(32 - label.size() - value.size(), u' ') + value;
    }
    // An odd rest goes to the right: TOTAL OF PERIOD has 15 characters, so 8 spaces stand before
    // it and 9 behind.
    static QString centred(const QString &t)
    {
        const int pad = 32 - int(t.size());
        return QString(pad / 2, u' ') + t + QString(pad - pad / 2, u' ');
    }
    static std::vector<std::string> strs(const QStringList &lines)
    {
        std::vector<std::string> out;
        for (const QString &l : lines)
            out.push_back(str(l));
        return out;
    }
    // The VAT lines A..I of base + letter index, or all the same value.
    static QStringList vat(int count, std::function<QString(int)> value)
    {
        QStringList l;
        for (int v = 0; v < count; ++v)
            l << item(QStringLiteral("VAT ") + QChar(u'A' + v), value(v));
        return l;
    }
    // The callers pass date with a trailing space, which the date in the closing block does not
    // have.
    static QStringList recordLines(int z, const QString &date, std::function<QString(int)> value)
    {
        return QStringList{item("EURO *Z*", QStringLiteral("#%1").arg(z)), date} + vat(9, value) +
               QStringList{item("NetSale", QStringLiteral("%1.00").arg(10 * z)), item("TaxIndex", "1"),
                           item("ReceiptCnt", QString::number(10 + z)), item("VoidCnt", QString::number(z)),
                           QString(32, u'-')};
    }
    static QStringList undefinedTotals()
    {
        return {item("TAXABLE ABCD", ""), item("TAXABLE E", ""), item("LEGAL RECEIPT", "")};
    }
    // The period totals cover VAT A to D, unlike the nine letters of a record. lastBlock describes
    // the last record of the file and is empty when there is none.
    static QStringList closing(const QString &periodValue, const QStringList &lastBlock)
    {
        return QStringList{QString(), centred("TOTAL OF PERIOD")} + vat(4, [&](int) { return periodValue; }) +
               undefinedTotals() + QStringList{QString(32, u'-'), centred("LAST PROGRESSIVE"), centred("Z OF PERIOD")} +
               lastBlock;
    }
    const QStringList title{centred("FISCAL MEMORY REPORT"), QString()};
    QTemporaryDir dir;
    QLocale m_locale;
    int m_version = 0;
    int m_files = 0;
};

// The first record has nothing before it, so its full totals are printed; the next ones give 1500
// - 1000 = 500 and 1600 - 1500 = 100. The period total leaves out that first record: 500 + 100 =
// 600, and 0.00 when the range holds Z 1 alone.
TEST_F(ConvertFMDbTest, RecordsShowDeltasAndPeriodTotals)
{
    // Running totals: Z1 1000+v, Z2 1500+v, Z3 1600+v.
    const QString path = file(dump({zRecord(1, 1, 2, 24, 1000), zRecord(2, 2, 2, 24, 1500),
                                    zRecord(3, 3, 2, 24, 1600)}));
    // The closing block shows Z 3 in all the cases below, even where the filter leaves that record
    // out.
    const QStringList last = QStringList{item("EURO *Z*", "#3"), "03/02/24"} +
                             vat(9, [](int v) { return QStringLiteral("1,6%1.00").arg(v, 2, 10, QChar(u'0')); }) +
                             undefinedTotals();
    // Kind 1 filters by date and kind 2 by Z number. The bounds belong to the range, so 2..2 still
    // prints Z 2.
    struct Case {
        const char *name;
        int kind;
        const char *from, *to;
        QStringList lines;
    } cases[] = {
        {"no filter", 0, "", "",
         title + recordLines(1, "01/02/24 ", [](int v) { return QStringLiteral("1,00%1.00").arg(v); }) +
             recordLines(2, "02/02/24 ", [](int) { return QStringLiteral("500.00"); }) +
             recordLines(3, "03/02/24 ", [](int) { return QStringLiteral("100.00"); }) + closing("600.00", last)},
        {"blank bounds do not filter", 2, " ", "",
         title + recordLines(1, "01/02/24 ", [](int v) { return QStringLiteral("1,00%1.00").arg(v); }) +
             recordLines(2, "02/02/24 ", [](int) { return QStringLiteral("500.00"); }) +
             recordLines(3, "03/02/24 ", [](int) { return QStringLiteral("100.00"); }) + closing("600.00", last)},
        // A skipped record is still the previous one of the next.
        {"Z 2..2", 2, "2", "2",
         title + recordLines(2, "02/02/24 ", [](int) { return QStringLiteral("500.00"); }) + closing("500.00", last)},
        {"date ddmmyy", 1, "030224", "311224",
         title + recordLines(3, "03/02/24 ", [](int) { return QStringLiteral("100.00"); }) + closing("100.00", last)},
        {"only the first", 2, "1", "1",
         title + recordLines(1, "01/02/24 ", [](int v) { return QStringLiteral("1,00%1.00").arg(v); }) +
             closing("0.00", last)},
    };
    for (const Case &c : cases) {
        TConvertFMDb conv;
        conv.filterKind = c.kind;
        conv.fromText = c.from;
        conv.toText = c.to;
        ASSERT_TRUE(conv.Convert(path, 2)) << c.name;
        EXPECT_EQ(strs(conv.lines()), strs(c.lines)) << c.name;
        EXPECT_TRUE(conv.errorText().isEmpty()) << c.name;
    }
}

// Convert returns true for all of these, so a caller has to look at errorText as well. Good
// records in front of the damage are not printed either.
TEST_F(ConvertFMDbTest, DamagedDumpsAndBoundsGiveDataErrorWithTheTitleOnly)
{
    QByteArray badDate = zRecord(2, 2, 2, 24, 1);
    // The low half of 0x1B is 11, which is no decimal digit, so the month cannot be unpacked.
    badDate[1] = char(0x1B);
    // A single blank bound is an error for a Z range, whereas two blank bounds mean no filter.
    struct Case {
        const char *name;
        QByteArray bytes;
        int kind;
        const char *from, *to;
    } cases[] = {
        {"cut inside a record of a short file", dump({zRecord(1, 1, 1, 24, 1)}, false) + QByteArray(100, '\0'), 0,
         "", ""},
        {"no blank record in a short file", dump({zRecord(1, 1, 1, 24, 1)}, false), 0, "", ""},
        {"shorter than the header", QByteArray(100, '\0'), 0, "", ""},
        {"date not packed decimal", dump({zRecord(1, 1, 1, 24, 1), badDate}), 0, "", ""},
        {"one Z bound blank", dump({zRecord(1, 1, 1, 24, 1)}), 2, "1", ""},
        {"bound not a number", dump({zRecord(1, 1, 1, 24, 1)}), 1, "01x124", "311224"},
    };
    for (const Case &c : cases) {
        TConvertFMDb conv;
        conv.filterKind = c.kind;
        conv.fromText = c.from;
        conv.toText = c.to;
        EXPECT_TRUE(conv.Convert(file(c.bytes), 2)) << c.name;
        EXPECT_EQ(str(conv.errorText()), "Data Error") << c.name;
        EXPECT_EQ(strs(conv.lines()), strs(title)) << c.name;
    }
}

TEST_F(ConvertFMDbTest, FullDumpCutByItsEndAndEmptyMemory)
{
    // 1024 blocks of 256 bytes: 1301 whole records, the 1302nd cut by the
    // end of the file.
    QByteArray d(512, '\0');
    // The remainders keep day within 1 to 28 and month within 1 to 12, so each date is valid. Of
    // the 262144 bytes kept, the header and 1301 * 201 bytes leave 131 for the last record. No
    // blank record is needed at this size.
    for (int z = 1; z <= 1302; ++z)
        d += zRecord(z, 1 + z % 28, 1 + z % 12, 24, z);
    d.truncate(1024 * 256);
    TConvertFMDb conv;
    ASSERT_TRUE(conv.Convert(file(d), 2));
    EXPECT_TRUE(conv.errorText().isEmpty());
    EXPECT_EQ(conv.records().size(), 1302u); // slot 0 + 1301 records
    EXPECT_TRUE(conv.lines().contains(item("EURO *Z*", "#1301")));
    EXPECT_FALSE(conv.lines().contains(item("EURO *Z*", "#1302")));

    // No record at all: the period block shows zeros and no last record.
    ASSERT_TRUE(conv.Convert(file(dump({})), 2));
    // The converter is used a second time, so this also shows that Convert drops the lines of the
    // run before.
    EXPECT_EQ(strs(conv.lines()), strs(title + closing("0.00", {})));
}

TEST_F(ConvertFMDbTest, VersionOneReadsOnlyInsideTheRecord)
{
    VersionType = 1;
    QByteArray r = zRecord(7, 5, 6, 25, 10);
    // Five 4-byte numbers fill bytes 180 to 199, which leaves byte 200 as the last of the record.
    // twoBytes[1] would lie behind it and stays 0.
    for (int i = 0; i < 5; ++i)
        put(r, 180 + 4 * i, 100 + i, 4);
    r[200] = char(0x42);
    // The record alone, not a byte behind it.
    const QByteArray exact = r.left(201);
    TFMZRecord rec;
    ASSERT_TRUE(TConvertFMDb::DecodeFMRecord(QByteArray(exact.constData(), 201), 1, &rec));
    EXPECT_EQ(rec.numbers[4], 104);
    EXPECT_EQ(rec.twoBytes[0], 0x42);
    EXPECT_EQ(rec.twoBytes[1], 0);
    EXPECT_EQ(rec.zNumber, 7);
    EXPECT_EQ(rec.year, 25);
    // A record one byte short is refused as a whole, not decoded in part.
    EXPECT_FALSE(TConvertFMDb::DecodeFMRecord(exact.left(200), 1, &rec));
}

TEST_F(ConvertFMDbTest, GroupReportReadsAtMostTwentyRecords)
{
    QByteArray d;
    for (int g = 1; g <= 25; ++g) {
        QByteArray r(64, '\0');
        const QByteArray name = QStringLiteral("G%1").arg(g).toLatin1();
        r.replace(0, name.size(), name);
        // Group 2 keeps its zeros and is left out. Group 3 has no return quantity but is printed
        // for its sold quantity.
        if (g != 2) {
            // Amounts are in cents and quantities in thousandths: 1500 is 1.500, and a return of
            // 250 is 0.250.
            put(r, 32, 123456 * g, 8);
            put(r, 40, 1500, 4);
            put(r, 45, 50, 8);
            put(r, 53, g == 3 ? 0 : 250, 4);
        }
        d += r;
    }
    TConvertFMDb conv;
    ASSERT_TRUE(conv.Convert(file(d + QByteArray(63, '\x01')), 1));
    const QStringList &l = conv.lines();
    EXPECT_EQ(str(l[0]), str(centred("GROUP REPORT")));
    EXPECT_EQ(strs(l.mid(1, 7)), strs({QString(32, u'-'), "G1", item("QTY", "1.500"), item("AMOUNT", "1,234.56"),
                                        "RETURNS:", item("QTY", "0.250"), item("AMOUNT", "0.50")}));
    EXPECT_FALSE(l.contains("G2")); // quantity and return quantity 0
    EXPECT_TRUE(l.contains("G3"));
    EXPECT_TRUE(l.contains("G20"));
    EXPECT_FALSE(l.contains("G21"));
    // The limit counts records read, not groups printed: 20 read less G2 leaves 19 with 7 lines
    // each, plus one title line, 134 in all.
    EXPECT_EQ(l.size(), 1 + 19 * 7);
}

} // namespace
