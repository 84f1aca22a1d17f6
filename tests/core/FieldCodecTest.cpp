/*
 * Encodes and decodes single fields of a byte buffer and checks the bytes or values, the bytes
 * around the field, and what was reported. The encode and decode tests are tables of cases, with
 * the field placed between foreign bytes so that a write or read past its edges shows up. An
 * ErrorCapture must exist before the codec is called, because it swaps a global hook and gathers
 * the reports in one static list shared by its instances. The later tests cover field bounds,
 * integer powers, the CRC and the text helpers with plain tables of inputs and results.
 */
#include "core/FieldCodec.h"
#include "core/ErrorLog.h"
#include "core/TextHelpers.h"

#include <QDate>
#include <QDateTime>
#include <QMutex>
#include <QTime>
#include <gtest/gtest.h>

#include <climits>

namespace {

// Catches what the codec reports instead of writing it to the log.
class ErrorCapture {
public:
    // The exchange installs the new hook and hands back the old one in a single step, so no report
    // can slip between reading and replacing it. The list outlives the object, hence the clearing:
    // without it a test would count the reports of the one before.
    ErrorCapture() : m_previous(ErrorHook.exchange(&capture))
    {
        QMutexLocker lock(&s_mutex);
        s_texts.clear();
    }
    // Puts back the hook found at construction. Nested captures must therefore end in reverse
    // order of creation, which scoped objects do by themselves.
    ~ErrorCapture() { ErrorHook = m_previous; }
    // Returns a copy made under the lock, so a caller can walk through it while another report is
    // being appended.
    static QStringList texts()
    {
        QMutexLocker lock(&s_mutex);
        return s_texts;
    }

private:
    // The hook takes a function without an object, so this is static, and so are the mutex and the
    // list it uses.
    static void capture(const QString &text)
    {
        QMutexLocker lock(&s_mutex);
        s_texts.append(text);
    }
    ErrorHookProc m_previous;
    static inline QMutex s_mutex;
    static inline QStringList s_texts;
};

// Lets the tables write field bytes in memory order, so "D2040000" has D2 at the lowest address.
QByteArray Hex(const char *hex)
{
    return QByteArray::fromHex(hex);
}

// --- EncodeField ---------------------------------------------------------

struct EncodeCase {
    // Becomes the last part of the test's name, so it must be unique in the table and hold nothing
    // but letters, digits or underscores.
    const char *name;
    int kind;
    const char *text;
    // Length of the field itself; the buffer is two bytes longer for the guards.
    int len;
    // Number of decimal places scaled into the stored integer: "12.34" with 2 is stored as 1234,
    // which is 0x04D2.
    int decimals;
    // Shows which bytes were left alone. An empty text over an FF fill gives "00FFFF": one
    // terminating zero, the rest untouched.
    char fill;         // what the caller put into the field first
    const char *field; // the field's bytes afterwards
    // False also demands exactly one error report and a field that still holds its fill.
    bool ok;
};

class Encode : public ::testing::TestWithParam<EncodeCase> {};

// Encodes at offset 1 and compares the field and the two guards separately, so a failure tells
// whether the content or the bounds went wrong.
TEST_P(Encode, WritesOnlyItsFieldOrRefuses)
{
    const EncodeCase &c = GetParam();
    ErrorCapture errors;
    // The field sits between two guard bytes that must never change.
    QByteArray buffer(c.len + 2, c.fill);
    // Set after the fill, with a value that differs from both fills in the table, 00 and FF.
    buffer[0] = buffer[c.len + 1] = char(0xAA);

    EXPECT_EQ(EncodeField(c.kind, QString::fromUtf8(c.text), buffer, 1, c.len, c.decimals), c.ok);

    // A refusal must leave the whole field as the caller had it, so a codec that writes some bytes
    // and then gives up fails here.
    const QByteArray expected = c.ok ? Hex(c.field) : QByteArray(c.len, c.fill);
    EXPECT_EQ(buffer.mid(1, c.len).toHex(' '), expected.toHex(' '));
    // The cast is needed because char may be signed; 0xAA would then be compared as a negative
    // number.
    EXPECT_EQ(quint8(buffer[0]), 0xAA);
    EXPECT_EQ(quint8(buffer[c.len + 1]), 0xAA);
    if (c.ok) {
        EXPECT_TRUE(errors.texts().isEmpty()) << errors.texts().join('\n').toStdString();
    } else {
        // ASSERT rather than EXPECT, since the next line indexes the list and must not run when it
        // is empty.
        ASSERT_EQ(errors.texts().size(), 1);
        EXPECT_TRUE(errors.texts()[0].startsWith("EncodeField: ")) << errors.texts()[0].toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fields, Encode,
    ::testing::Values(
        // kind 0: digits as hexadecimal pairs, right-aligned, leading zeros as F
        EncodeCase{"HexLeadingZeros", 0, "0012345", 4, 0, 0x00, "0FF12345", true},
        EncodeCase{"HexShortKeepsFill", 0, "12", 4, 0, char(0xFF), "FFFFFF12", true},
        EncodeCase{"HexOddDigits", 0, "123", 2, 0, 0x00, "0123", true},
        EncodeCase{"HexTrimmed", 0, " 12 ", 2, 0, 0x00, "0012", true},
        EncodeCase{"HexOnlyPaddingCut", 0, "00000000012345", 4, 0, 0x00, "FFF12345", true},
        EncodeCase{"HexDigitsDoNotFit", 0, "123456789", 4, 0, 0x00, "", false},
        EncodeCase{"HexBadDigit", 0, "12G4", 2, 0, 0x00, "", false},
        // kinds 1 and 2: fixed-point numbers
        EncodeCase{"FixedLsbFirst", 1, "12.34", 4, 2, 0x00, "D2040000", true},
        EncodeCase{"FixedMsbFirst", 2, "12.34", 4, 2, 0x00, "000004D2", true},
        EncodeCase{"HalfToEvenDown", 1, "0.125", 4, 2, 0x00, "0C000000", true},
        EncodeCase{"HalfToEvenUp", 1, "3.5", 1, 0, 0x00, "04", true},
        EncodeCase{"ExactDecimal", 1, "2.675", 2, 2, 0x00, "0C01", true}, // 267.5 -> 268, not 267
        EncodeCase{"CommaSeparator", 1, "2,5", 1, 0, 0x00, "02", true},
        EncodeCase{"Exponent", 2, "1.5e2", 2, 0, 0x00, "0096", true},
        EncodeCase{"LongFieldZeroPadded", 2, "1", 10, 0, char(0xFF), "00000000000000000001", true},
        EncodeCase{"Largest8Bytes", 1, "18446744073709551615", 8, 0, 0x00, "FFFFFFFFFFFFFFFF", true},
        EncodeCase{"NegativeZero", 1, "-0.001", 2, 2, char(0xFF), "0000", true},
        EncodeCase{"TooLarge1Byte", 1, "256", 1, 0, 0x00, "", false},
        EncodeCase{"TooLarge2Bytes", 2, "655.36", 2, 2, 0x00, "", false},
        EncodeCase{"TooLargeAfterRounding", 1, "2.555", 1, 2, 0x00, "", false},
        EncodeCase{"TooLarge8Bytes", 1, "18446744073709551616", 8, 0, 0x00, "", false},
        EncodeCase{"Negative", 1, "-1", 4, 0, 0x00, "", false},
        EncodeCase{"NotANumber", 2, "12a", 4, 0, 0x00, "", false},
        EncodeCase{"BlankIsNoNumber", 1, "  ", 4, 0, 0x00, "", false},
        // kind 3: text
        EncodeCase{"TextWithZero", 3, "AB", 3, 0, char(0xFF), "414200", true},
        EncodeCase{"TextFillsField", 3, "ABC", 3, 0, char(0xFF), "414243", true},
        EncodeCase{"TextCut", 3, "ABCD", 3, 0, char(0xFF), "414243", true},
        EncodeCase{"TextEmpty", 3, "", 3, 0, char(0xFF), "00FFFF", true},
        EncodeCase{"TextWindows1250", 3, "\xC5\x81\xC3\xB3", 3, 0, char(0xFF), "A3F300", true}, // "Łó"
        // kind 8: packed decimal
        EncodeCase{"Packed", 8, "1234", 3, 0, char(0xFF), "001234", true},
        EncodeCase{"PackedDecimals", 8, "12.5", 2, 1, 0x00, "0125", true},
        EncodeCase{"PackedTooLarge", 8, "1000000", 3, 0, 0x00, "", false},
        EncodeCase{"PackedNegative", 8, "-5", 2, 0, 0x00, "", false},
        // empty texts and kinds that write nothing
        EncodeCase{"EmptyNumber", 1, "", 2, 0, char(0xFF), "FFFF", true},
        EncodeCase{"KindWritesNothing", 5, "240101", 3, 0, char(0xFF), "FFFFFF", true}),
    [](const auto &info) { return std::string(info.param.name); });

// --- DecodeField ---------------------------------------------------------

struct DecodeCase {
    const char *name;
    int kind;
    // A QByteArray and not a C string, because fields may hold zero bytes; its size is also the
    // length passed to the codec.
    QByteArray field;
    // Places the decimal point is moved left: 1234 with 2 reads as 12.34.
    int decimals;
    QVariant expected; // invalid: empty value with an error reported
    // Tells two invalid results apart: a field that cannot be read is reported, a kind that reads
    // nothing stays silent.
    bool error;
};

class Decode : public ::testing::TestWithParam<DecodeCase> {};

// The 99 bytes around the field would pass as packed digits, so reading one of them changes the
// result instead of going unnoticed.
TEST_P(Decode, ReadsTheField)
{
    const DecodeCase &c = GetParam();
    ErrorCapture errors;
    // The field lies inside a larger buffer whose other bytes must not be read.
    QByteArray buffer = "\x99\x99" + c.field + "\x99";

    const QVariant v = DecodeField(c.kind, buffer, 2, int(c.field.size()), c.decimals);

    // The type is compared on its own because QVariant may call numbers of different types equal,
    // which would hide a change from double to integer.
    EXPECT_EQ(v.metaType(), c.expected.metaType()) << v.typeName();
    // Doubles are compared with a tolerance of a few units in the last place, as a quotient such
    // as 42949672.96 has no exact binary form.
    if (c.expected.typeId() == QMetaType::Double)
        EXPECT_DOUBLE_EQ(v.toDouble(), c.expected.toDouble());
    else
        EXPECT_EQ(v, c.expected) << v.toString().toStdString();
    EXPECT_EQ(errors.texts().size(), c.error ? 1 : 0);
}

// Expected from two kinds: kind 4 reads 24 12 31 as year, month, day and kind 10 reads 31 12 24 as
// day, month, year, both followed by 23 59 58.
const QDateTime Eve(QDate(2024, 12, 31), QTime(23, 59, 58));

// Kind 2 reads the lowest byte first and signed: 00000080 is 0x80000000, so -2147483648, and in
// Fixed6Bytes the fifth byte is 1, giving 4294967296, or 42949672.96 with two decimals. Kind 0
// drops leading zeros but turns F padding into zeros, so FFFF1234 reads "00001234". Kind 9 takes
// the last two digits as decimals and keeps one digit before the point: "0000007" is "0.07". Dates
// and times are checked against the calendar and the clock, so 29 February 2023 and hour 24 are
// refused.
INSTANTIATE_TEST_SUITE_P(
    Fields, Decode,
    ::testing::Values(DecodeCase{"FixedNegative32", 2, Hex("00000080"), 0, -2147483648.0, false},
                      DecodeCase{"Fixed6Bytes", 2, Hex("000000000100"), 2, 42949672.96, false},
                      DecodeCase{"FixedDecimals", 2, Hex("D2040000"), 2, 12.34, false},
                      DecodeCase{"Fixed8BytesSigned", 2, Hex("FFFFFFFFFFFFFFFF"), 0, -1.0, false},
                      DecodeCase{"FixedTooLong", 2, Hex("000000000000000000"), 0, QVariant(), true},
                      DecodeCase{"HexZeroPadding", 0, Hex("00001234"), 0, QString("1234"), false},
                      DecodeCase{"HexFPadding", 0, Hex("FFFF1234"), 0, QString("00001234"), false},
                      DecodeCase{"HexAllZero", 0, Hex("0000"), 0, QString(""), false},
                      DecodeCase{"HexDigits", 8, Hex("00AB34"), 0, QString("00AB34"), false},
                      DecodeCase{"TextToZero", 3, QByteArray("AB\0C", 4), 0, QString("AB"), false},
                      DecodeCase{"TextFullField", 3, QByteArray("ABC"), 0, QString("ABC"), false},
                      DecodeCase{"TextWindows1250", 3, Hex("A3F300"), 0, QString::fromUtf8("\xC5\x81\xC3\xB3"), false},
                      DecodeCase{"ImpliedDecimals", 9, QByteArray("000000012345"), 0, QString("123.45"), false},
                      DecodeCase{"ImpliedOneDigit", 9, QByteArray("0000007"), 0, QString("0.07"), false},
                      DecodeCase{"ImpliedTwoDigits", 9, QByteArray("0012"), 0, QString("0.12"), false},
                      DecodeCase{"ImpliedInnerZeroKept", 9, QByteArray("001005"), 0, QString("10.05"), false},
                      DecodeCase{"ImpliedAllZero", 9, QByteArray("000"), 0, QString("0.00"), false},
                      DecodeCase{"DateTimeYmd", 4, Hex("241231235958"), 0, Eve, false},
                      DecodeCase{"DateTimeDmy", 10, Hex("311224235958"), 0, Eve, false},
                      DecodeCase{"DateYmd", 5, Hex("240229"), 0, QDate(2024, 2, 29), false},
                      DecodeCase{"DateDmy", 11, Hex("290224"), 0, QDate(2024, 2, 29), false},
                      DecodeCase{"TimeShort", 6, Hex("1234"), 0, QTime(12, 34), false},
                      DecodeCase{"TimeSeconds", 6, Hex("123456"), 0, QTime(12, 34, 56), false},
                      DecodeCase{"NotPacked", 4, Hex("2412311A5958"), 0, QVariant(), true},
                      DecodeCase{"NoSuchDay", 5, Hex("230229"), 0, QVariant(), true},
                      DecodeCase{"NoSuchHour", 6, Hex("2400"), 0, QVariant(), true},
                      DecodeCase{"DateTooShort", 4, Hex("2412"), 0, QVariant(), true},
                      DecodeCase{"KindReadsNothing", 1, Hex("D2040000"), 0, QVariant(), false},
                      DecodeCase{"UnusedKind", 7, Hex("01"), 0, QVariant(), false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(FieldBounds, FieldsOutsideTheBufferAreRefused)
{
    // Ranges that do not fit the 4-byte buffer below: before its start, past its end (3 + 2 = 5),
    // too long, of negative length, and one whose end overflows an int if offset and length are
    // simply added.
    const struct {
        int offset, len;
    } bad[] = {{-1, 2}, {3, 2}, {0, 5}, {0, -1}, {INT_MAX, 2}};
    for (const auto &b : bad) {
        SCOPED_TRACE(testing::Message() << "offset " << b.offset << " len " << b.len);
        // Created anew for each range, so the count at the end of the loop starts from zero.
        ErrorCapture errors;
        QByteArray buffer(4, char(0x11));
        for (int kind : {0, 1, 2, 3, 8})
            EXPECT_FALSE(EncodeField(kind, "1", buffer, b.offset, b.len));
        for (int kind : {0, 2, 3, 4, 6, 8, 9})
            EXPECT_FALSE(DecodeField(kind, buffer, b.offset, b.len).isValid());
        EXPECT_EQ(buffer, QByteArray(4, char(0x11)));
        // Five encode calls and seven decode calls, each refused with one report.
        EXPECT_EQ(errors.texts().size(), 12);
    }
}

TEST(FieldBounds, RawBuffersAreBoundedByTheirSpan)
{
    ErrorCapture errors;
    std::uint8_t record[6] = {};
    // 258 is 0x0102, and offset 4 plus 2 bytes ends exactly at the end of the record, the last
    // position still accepted.
    EXPECT_TRUE(EncodeField(2, "258", std::span(record), 4, 2));
    EXPECT_EQ(record[4], 0x01);
    EXPECT_EQ(record[5], 0x02);
    // The same length one byte further would end at 7 in a record of 6.
    EXPECT_FALSE(EncodeField(2, "1", std::span(record), 5, 2));
    // Kind 2 writes the highest byte first but reads the lowest first, so the bytes 01 02 come
    // back as 0x0201 = 513 and not as 258.
    EXPECT_DOUBLE_EQ(DecodeField(2, std::span<const std::uint8_t>(record), 4, 2).toDouble(), 513.0);
    EXPECT_FALSE(DecodeField(2, std::span<const std::uint8_t>(record), 5, 2).isValid());
}

// --- small helpers -------------------------------------------------------

TEST(IntPow, PowersAndInverses)
{
    // Negative exponents give the integer part of the inverse: 2^-1 is 0, while 1 and -1 keep
    // their size. 0^-2 must return 0 and not divide by zero. Large results wrap at 32 bits, and
    // INT_MIN counts as the exponent 2^31.
    const struct {
        int base, exp, result;
    } cases[] = {
        {2, 10, 1024},
        {10, 0, 1},
        {0, 0, 1},
        {0, 3, 0},
        {2, -1, 0},
        {1, -5, 1},
        {-1, -3, -1},
        {-2, 3, -8},
        {0, -2, 0},
        {2, 32, 0} /* wraps */,
        {3, INT_MIN, 1} /* 3^(2^31) mod 2^32 */,
    };
    for (const auto &c : cases)
        EXPECT_EQ(IntPow(c.base, c.exp), c.result) << c.base << "^" << c.exp;
}

TEST(Crc16Step, IsXmodemFromZero)
{
    // Starting from zero, the digits 1 to 9 give 0x31C3, the published check value of
    // CRC-16/XMODEM.
    std::uint16_t crc = 0;
    for (char c : QByteArray("123456789"))
        Crc16Step(crc, std::uint8_t(c));
    EXPECT_EQ(crc, 0x31C3);
    std::uint16_t again = 0x1234;
    // The step updates the CRC in place and also returns it; both must agree.
    EXPECT_EQ(Crc16Step(again, 0xAB), again);
}

// The block forms take eight bytes, or 16 and 64 folded, at a time: every
// length around their steps, from several start values and alignments,
// against the bytewise one.
TEST(Crc16Bytes, MatchesBytewise)
{
    // The spare 8 bytes cover the largest start offset: 2 + 300 = 302 stays inside the 308.
    QByteArray data(300 + 8, '\0');
    // The shifted index keeps the pattern from repeating after 256 bytes, so a block taken from
    // the wrong place changes the CRC.
    for (int i = 0; i < data.size(); ++i)
        data[i] = char((i * 167 + 13) ^ (i >> 3));
    EXPECT_EQ(Crc16Bytes(0, "123456789", 9), 0x31C3);
    for (const std::uint16_t start : {std::uint16_t(0), std::uint16_t(0xFFFF), std::uint16_t(0x1D0F)})
        for (int offset = 0; offset < 3; ++offset)
            for (int n = 0; n <= 300; ++n) {
                std::uint16_t expected = start;
                for (int i = 0; i < n; ++i)
                    Crc16Step(expected, std::uint8_t(data[offset + i]));
                // ASSERT stops at the first mismatch; otherwise one broken block step could print
                // thousands of failures from the 2709 combinations.
                ASSERT_EQ(Crc16Bytes(start, data.constData() + offset, std::size_t(n)), expected)
                    << "start " << start << " offset " << offset << " length " << n;
            }
}

TEST(TextHelpers, PadText)
{
    // Mode 1 puts the blanks in front, mode 2 on both sides with the odd one behind (7 blanks
    // split 3 and 4), mode 3 between the two texts. A width that is too small cuts nothing, and
    // mode 7 just joins them.
    const struct {
        const char *left, *right;
        int mode, width;
        const char *result;
    } cases[] = {
        {"abc", "", 2, 10, "   abc    "}, {"ab", "cd", 1, 6, "  abcd"}, {"ab", "cd", 3, 6, "ab  cd"},
        {"abc", "def", 3, 4, "abcdef"},   {"abc", "de", 1, 5, "abcde"}, {"ab", "cd", 7, 10, "abcd"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PadText(c.left, c.right, c.mode, c.width), QString(c.result)) << c.mode << " " << c.left;
}

TEST(TextHelpers, SplitStringAndTabs)
{
    // Two separators in a row give an empty part, so positions in the list stay those of the text.
    EXPECT_EQ(SplitString("a;;b", ";"), QStringList({"a", "", "b"}));
    EXPECT_EQ(SplitString("abc", ";"), QStringList({"abc"}));
    EXPECT_TRUE(SplitString("", ";").isEmpty());

    // Short lines are padded with empty fields up to MaxTabFields, so callers can index up to that
    // limit without checking the size.
    const QStringList f = SplitTabs("a\t\tb");
    ASSERT_EQ(f.size(), MaxTabFields);
    EXPECT_EQ(f.mid(0, 4), QStringList({"a", "", "b", ""}));

    QStringList many;
    for (int i = 0; i < 300; ++i)
        many << QString::number(i);
    const QStringList g = SplitTabs(many.join('\t'));
    ASSERT_EQ(g.size(), MaxTabFields);
    // Of the fields 0 to 299 the first 256 remain; the rest are dropped, not joined to the last
    // one.
    EXPECT_EQ(g.last(), "255");
}

TEST(TextHelpers, FindListValueAndEcrRecord)
{
    // The first column is the number looked for, the second the value returned. With 7 listed
    // twice the first entry wins, and -1 stands for not found.
    const QStringList list = {"5\t100\t3", "7\t200\t4", "7\t300\t5", "x\t400\t6"};
    EXPECT_EQ(FindListValue(list, 7), 200);
    EXPECT_EQ(FindListValue(list, 9), -1);
    EXPECT_EQ(FindListValue({}, 5), -1);

    // A type local to this test works because the search is a template; it relies on the member
    // name QELMID.
    struct Rec {
        int QELMID;
        QString name;
    };
    const QList<Rec> ecrs = {{1, "a"}, {2, "b"}, {2, "c"}};
    Rec rec{0, "none"};
    EXPECT_TRUE(FindEcrRecord(ecrs, 2, rec));
    // Here the last of two equal numbers wins, unlike in FindListValue.
    EXPECT_EQ(rec.name, "c");
    EXPECT_FALSE(FindEcrRecord(ecrs, 3, rec));
    // A failed search leaves the caller's record as it was.
    EXPECT_EQ(rec.name, "c");
    EXPECT_TRUE(StrInList("b", {"a", "b"}));
    EXPECT_FALSE(StrInList("B", {"a", "b"}));
    EXPECT_EQ(DotsToUnderscores("192.168.0.1"), "192_168_0_1");
}

} // namespace
