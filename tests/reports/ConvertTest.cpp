/*
 * Builds small binary report files, converts them with TConvert and compares the printed lines,
 * the return value and the error text. The second argument of Convert picks the report, and with
 * it the offsets a test has to fill: 1 is cash in drawer, 2 clerks, 3 PLU records, 4 the daily
 * report and 5 departments. Numbers are stored low byte first, except for the VAT rates in the
 * department head. The fixture sets the default locale for each test and restores it, because the
 * date in the daily report is expected in its US form.
 */
#include "reports/HexToTxt.h"
#include "reports/ui/ReportBaseForms.h"

#include "tests/support/TestFiles.h"

#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Little-endian number of len bytes at offset.
void put(QByteArray &b, int offset, qint64 value, int len)
{
    // The rate 2300 = 0x08FC, for example, is stored as FC 08.
    for (int i = 0; i < len; ++i)
        b[offset + i] = char((value >> (8 * i)) & 0xFF);
}

class ConvertTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_locale = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    void TearDown() override { QLocale::setDefault(m_locale); }

    QString file(const QByteArray &bytes)
    {
        // Files are numbered so that one test can convert several without overwriting any.
        const QString path = dir.filePath(QStringLiteral("r%1.bin").arg(++m_files));
        writeAll(path, bytes);
        return path;
    }
    static std::vector<std::string> strs(const QStringList &lines)
    {
        std::vector<std::string> out;
        for (const QString &l : lines)
            out.push_back(str(l));
        return out;
    }
    // Fills a line up to 32 columns: TOTAL and TK.9.90 take 12, so 20 spaces go between them.
    static QString item(const QString &label, const QString &value)
    {
        return label + QString(32 - label.size() - value.size(), u' ') + value;
    }
    // With an odd rest the right side gets one more: CLERK SALE REPORT has 17 characters, so 7
    // spaces go before it and 8 behind.
    static QString centred(const QString &t)
    {
        const int pad = 32 - int(t.size());
        return QString(pad / 2, u' ') + t + QString(pad - pad / 2, u' ');
    }

    QTemporaryDir dir;
    QLocale m_locale;
    int m_files = 0;
};

// The minus stands behind the amount. One cent is the smallest value that takes it, and zero
// prints plain.
TEST_F(ConvertTest, CashInDrawerPaidOutMinusOnlyAboveZero)
{
    struct Case {
        qint64 paidOutCents;
        const char *paidOut;
    } cases[] = {{0, "TK.0.00"}, {1, "TK.0.01-"}, {123456, "TK.1234.56-"}};
    for (const Case &c : cases) {
        QByteArray b(256, '\0');
        // The file holds three 6-byte amounts in cents, and the report prints the first of them
        // last.
        put(b, 0, 150000, 6); // cash in drawer 1500.00
        put(b, 6, 2500, 6);   // R/A 25.00
        put(b, 12, c.paidOutCents, 6);
        TConvert conv;
        ASSERT_TRUE(conv.Convert(file(b), 1)) << c.paidOut;
        EXPECT_EQ(strs(conv.lines()),
                  strs({centred("CASH IN DRAWER REPORT"), QString(), item("R/A", "TK.25.00"), item("P/O", c.paidOut),
                        item("CASH IN DRAWER", "TK.1500.00")}));
    }
}

// One value other than zero is enough to print a clerk: A has nothing but R/A. B lies between A
// and C with zeros only and is missing from the output.
TEST_F(ConvertTest, ClerkWithAllValuesZeroIsLeftOut)
{
    QByteArray b(256, '\0');
    put(b, 0, 100, 6);       // clerk A: R/A 1.00
    // A clerk takes 22 bytes, so C starts at 2 * 22 = 44.
    put(b, 44 + 12, 3, 2);   // clerk C: 3 receipts
    put(b, 44 + 14, 990, 6); // total 9.90
    put(b, 44 + 20, 2, 2);   // 2 drawer openings
    // This amount lies past the clerks and is printed once, below the separator.
    put(b, 88, 5000, 6);
    TConvert conv;
    ASSERT_TRUE(conv.Convert(file(b), 2));
    EXPECT_EQ(strs(conv.lines()),
              strs({centred("CLERK SALE REPORT"), QString(), "CLERK: #A", item("R/A", "TK.1.00"),
                    item("P/O", "TK.0.00"), item("OPEN DRAWER CNT", "0"), item("RECEIPT CNT", "0"),
                    item("TOTAL", "TK.0.00"), QString(), "CLERK: #C", item("R/A", "TK.0.00"), item("P/O", "TK.0.00"),
                    item("OPEN DRAWER CNT", "2"), item("RECEIPT CNT", "3"), item("TOTAL", "TK.9.90"), QString(),
                    QString(32, u'-'), item("CASH IN DRAWER", "TK.50.00")}));
}

TEST_F(ConvertTest, PluRecordsEndAtZeroRecordOrFailOnShortTail)
{
    // A record is 7 bytes of packed barcode digits, a 4-byte quantity in thousandths and a 6-byte
    // amount in cents. The barcode is printed without its leading zeros.
    QByteArray rec(17, '\0');
    rec[0] = char(0x00);
    rec[1] = char(0x00);
    rec[5] = char(0x12);
    rec[6] = char(0x34); // barcode digits 1234
    put(rec, 7, 2500, 4);  // 2.500
    put(rec, 11, 1999, 6); // 19.99
    const QStringList head{centred("X PLU REPORT"), QString()};
    const QStringList one{item("BARCODE 1234", "2.500"), QString(24, u' ') + "TK.19.99", QString()};
    // Rows before a short tail stay in lines although Convert returns false. An empty file is a
    // valid empty list, and the record behind the zero record is not printed.
    struct Case {
        const char *name;
        QByteArray bytes;
        bool ok;
        QStringList lines;
    } cases[] = {
        {"empty file", QByteArray(), true, head},
        {"zero record ends the list", rec + QByteArray(17, '\0') + rec, true, head + one},
        {"tail under 17 bytes", rec + QByteArray(16, '\x01'), false, head + one},
    };
    for (const Case &c : cases) {
        TConvert conv;
        EXPECT_EQ(conv.Convert(file(c.bytes), 3), c.ok) << c.name;
        EXPECT_EQ(strs(conv.lines()), strs(c.lines)) << c.name;
        EXPECT_EQ(conv.errorText().isEmpty(), c.ok) << c.name;
    }
}

TEST_F(ConvertTest, DailyReportBlock)
{
    QByteArray b(256, '\0');
    // A VAT group takes 10 bytes: an 8-byte amount and a 2-byte rate in hundredths of a percent.
    // The income includes the VAT, so 123.00 / 1.23 gives 100.00 taxable and 23.00 VAT. Groups
    // with no income print neither of those two lines.
    put(b, 0, 12300, 8);  // A: 123.00 at 23 %
    put(b, 8, 0x08FC, 2); // 23.00
    put(b, 10, 500, 8);   // B: 5.00 at 0 %
    put(b, 50, 120, 8);
    put(b, 58, 1, 2);
    put(b, 80, 1234567, 8); // net sale 12345.67
    // This value shows that counts are read as unsigned; as a signed number it would be -1.
    put(b, 90, 65535, 2);   // a count fills its two bytes
    // Returns are stored as positive numbers and printed with a minus in front. The void lines
    // carry that minus even at zero.
    put(b, 92, 250, 8);
    put(b, 100, 2, 2);
    put(b, 143, 42, 2);
    // Year, month and day are packed decimal, one byte each.
    b[145] = char(0x24);
    b[146] = char(0x03);
    b[147] = char(0x15); // 2024-03-15
    TConvert conv;
    ASSERT_TRUE(conv.Convert(file(b), 4));
    const QString sep(32, u'-');
    const QChar e(0x20AC);
    EXPECT_EQ(strs(conv.lines()),
              strs({centred("DAILY REPORT"), QString(), sep, item("+%", "1"), item("AMOUNT", QString(e) + " 1.20"),
                    item("-%", "0"), item("AMOUNT", QString(e) + " 0.00"), item("DISCOUNT", "0"),
                    item("AMOUNT", QString(e) + " 0.00"), item("NET SALE", QString(e) + " 12345.67"),
                    item("RECEIPT", "65535"), item("RETURN", "-2"), item("AMOUNT", QString(e) + " -2.50"),
                    item("ALL VOID", "-0"), item("AMOUNT", QString(e) + " -0.00"), item("VOID", "-0"),
                    item("AMOUNT", QString(e) + " -0.00"), item("RA", "0"), item("AMOUNT", QString(e) + " 0.00"),
                    item("PO", "0"), item("AMOUNT", QString(e) + " 0.00"), sep, item("Z REPORT", "42"),
                    item("LAST Z REP", "3/15/24"), sep, "1:VAT A(23.00)", item("INCOME", "123.00"),
                    item("TAXABLE", "100.00"), item("VAT AMOUNT", "23.00"), "2:VAT B(0.00)", item("INCOME", "5.00"),
                    item("TAXABLE", "5.00"), item("VAT AMOUNT", "0.00"), "3:VAT C(0.00)", item("INCOME", "0.00"),
                    "4:VAT D(0.00)", item("INCOME", "0.00"), "5:VAT E(0.00)", item("INCOME", "0.00")}));
    // The euro sign is a single QChar, so size() counts it as one column.
    for (const QString &l : conv.lines())
        EXPECT_LE(l.size(), 32) << str(l);

    // Saved, the euro sign is the byte 0x80.
    const QString saved = dir.filePath("daily.txt");
    ASSERT_TRUE(WriteReportTextFile(saved, conv.lines()));
    // The space after \x80 also ends the hex escape; without it the digits would be read as part
    // of it.
    EXPECT_TRUE(readAll(saved).contains("\x80 12345.67\r\n"));

    // A bad packed date leaves the value empty and the conversion goes on.
    b[146] = char(0x1A);
    ASSERT_TRUE(conv.Convert(file(b), 4));
    EXPECT_TRUE(conv.lines().contains(item("LAST Z REP", QString())));
    // The VAT groups are printed after the date, so this last line proves that they were still
    // written.
    EXPECT_EQ(conv.lines().last(), item("INCOME", "0.00"));
}

TEST_F(ConvertTest, DepartmentReport)
{
    QByteArray head(256, '\0');
    // 0x03E8 = 1000 hundredths of a percent.
    head[0] = char(0x03);
    head[1] = char(0xE8); // A: 10.00 %, most significant byte first
    QByteArray block(256, '\0');
    // Writes one department at byte at. The name replaces as many bytes as it has, so the block
    // keeps its size and later offsets stay right.
    auto dep = [&block](int at, const QByteArray &name, int vat, qint64 amountCents, qint64 qty, qint64 retCents,
                        qint64 retQty) {
        block.replace(at, name.size(), name);
        block[at + 28] = char(vat);
        put(block, at + 64, amountCents, 8);
        put(block, at + 72, qty, 4);
        put(block, at + 76, retCents, 8);
        put(block, at + 84, retQty, 4);
    };
    // The 11.00 at 10 % splits into NET 10.00 and VAT 1.00, while INCOME has the return taken off:
    // 11.00 - 2.20 = 8.80. The spaces behind the name are trimmed.
    dep(0, "FRUIT  ", 0, 1100, 0, 220, 1000); // quantity 0, one return: printed
    // Without a group the label is empty and VAT and NET are 0.00, but INCOME still shows 5.00.
    dep(96, "MISC", 7, 500, 2000, 0, 0);       // no VAT group
    const QString sep(32, u'-');
    TConvert conv;
    // The 100 bytes at the end do not fill another block of 256, so no department is read from
    // them.
    ASSERT_TRUE(conv.Convert(file(head + block + QByteArray(100, '\x07')), 5));
    EXPECT_DOUBLE_EQ(conv.rates[0], 10.0);
    EXPECT_EQ(strs(conv.lines()),
              strs({centred("DEPARTMENT REPORT"), QString(), item("FRUIT", "0.000"), item("VAT A(10.00%)", "11.00"),
                    item("RETURNS:1.000", "2.20"), item("INCOME", "8.80"), item("VAT", "1.00"),
                    item("NET", "10.00"), sep, item("MISC", "2.000"), item(QString(), "5.00"),
                    item("RETURNS:0.000", "0.00"), item("INCOME", "5.00"), item("VAT", "0.00"),
                    item("NET", "0.00"), sep}));

    // 300 bytes: the head only; the 44 bytes after it are ignored.
    ASSERT_TRUE(conv.Convert(file(head + QByteArray(44, '\x01')), 5));
    EXPECT_EQ(strs(conv.lines()), strs({centred("DEPARTMENT REPORT"), QString()}));
}

TEST_F(ConvertTest, ShortOrMissingFilesFailWithoutReadingPastTheBuffer)
{
    // Indexed by report type. Types 0 and 3 stay blank because the loop skips them; type 3 reads a
    // list of records and accepts even an empty file.
    const char *titles[] = {"", "CASH IN DRAWER REPORT", "CLERK SALE REPORT", "", "DAILY REPORT",
                            "DEPARTMENT REPORT"};
    for (int type : {1, 2, 4, 5}) {
        TConvert conv;
        // One byte below the 256 that these reports need. The title is in lines already when the
        // conversion fails.
        EXPECT_FALSE(conv.Convert(file(QByteArray(255, '\x11')), type)) << type;
        EXPECT_FALSE(conv.errorText().isEmpty()) << type;
        EXPECT_EQ(strs(conv.lines()), strs({centred(titles[type]), QString()})) << type;

        // A missing file leaves the lines of the last conversion.
        EXPECT_FALSE(conv.Convert(dir.filePath("none.bin"), type));
        EXPECT_EQ(conv.lines().size(), 2);
        // The message from the short file is gone, so false with an empty text tells a missing
        // file from a damaged one.
        EXPECT_TRUE(conv.errorText().isEmpty());
    }
    TConvert conv;
    // An unknown type is not an error: the result is true with no lines.
    EXPECT_TRUE(conv.Convert(file(QByteArray(256, '\0')), 9));
    EXPECT_TRUE(conv.lines().isEmpty());
}

TEST(ConvertZeroRecord, ZeroRecordLooksOnlyAtItsLength)
{
    EXPECT_TRUE(TConvert::IsZeroRecord(QByteArray(17, '\0'), 17));
    // The x lies behind the three bytes looked at and does not count.
    EXPECT_TRUE(TConvert::IsZeroRecord(QByteArray(3, '\0') + "x", 3));
    EXPECT_FALSE(TConvert::IsZeroRecord(QByteArray(16, '\0') + "x", 17));
    // A buffer shorter than the length asked for is no zero record, even with nothing but zeros in
    // it.
    EXPECT_FALSE(TConvert::IsZeroRecord(QByteArray(3, '\0'), 17));
}

} // namespace
