/*
 * Converts single fields between text and fixed positions in binary records, and computes CRC-16.
 * The public overloads only cast their buffers and call EncodeImpl or DecodeImpl, which check the
 * field's place before forming a pointer and then branch on the kind. Numbers are parsed from
 * decimal text into a scaled integer and compared with the field's limit before a byte is written,
 * so a refused value leaves the record as it was. The CRC uses look-up tables, or carry-less
 * multiplication for long data where the processor has it, with the same result.
 */
#include "core/FieldCodec.h"

#include "core/ErrorLog.h"
#include "core/table/Cp1250.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <array>
#include <cstring>
#include <limits>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

// Kind numbers; encoder and decoder number their kinds differently.
namespace EncodeKind {
// A number can mean different things on the two sides: 2 is most significant byte first here but
// least significant first in DecodeKind, and 8 is packed decimal here but plain hexadecimal digits
// there.
enum : int { Hex = 0, FixedLsbFirst = 1, FixedMsbFirst = 2, Text = 3, Packed = 8 };
}
namespace DecodeKind {
enum : int {
    Hex = 0,
    Fixed = 2, // least significant byte first
    Text = 3,
    DateTime = 4,
    Date = 5,
    Time = 6,
    HexDigits = 8,
    ImpliedDecimals = 9,
    DateTimeDmy = 10,
    DateDmy = 11,
};
}

const QString EncodeOp = QStringLiteral("EncodeField");
const QString DecodeOp = QStringLiteral("DecodeField");

// The sum is taken in 64 bits because offset + len can pass the range of int. An empty field at
// the very end is inside: offset 8, len 0, size 8.
bool FieldInside(qsizetype size, int offset, int len)
{
    return offset >= 0 && len >= 0 && qint64(offset) + len <= size;
}

QString OutsideText(qsizetype size, int offset, int len)
{
    return QStringLiteral("field of %1 byte(s) at offset %2 lies outside the buffer of %3 byte(s)")
        .arg(len)
        .arg(offset)
        .arg(size);
}

int HexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    return -1;
}

// A decimal number read exactly from text: its magnitude scaled by
// 10^decimals and rounded half to even, and its sign. Binary floating point
// would turn 0.125 into 0.12499999... or 1.005 into 1.00499999...
struct ScaledNumber {
    quint64 magnitude = 0;
    bool negative = false;
};

enum class ParseResult { Ok, NotNumber, TooLarge };

// Gathers the digits without the separator and keeps its place as a count, so no binary fraction
// arises. "1.015" with 2 decimals gives digits 1015, intDigits 1 and point 1 + 0 + 2 = 3. 101 is
// kept; the dropped 5 is an exact half and 101 is odd, so the result is 102. "1.005" gives 100,
// which is even and stays.
ParseResult ParseScaled(const QString &raw, int decimals, ScaledNumber *out)
{
    const QString text = raw.trimmed();
    qsizetype i = 0;
    const qsizetype n = text.size();
    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    QString digits; // integer and fraction digits together
    qint64 intDigits = 0;
    bool seenSeparator = false;
    // A second separator ends the number, so "1.000,5" fails the end check below. There is no
    // digit grouping: "1,000" is 1.
    for (; i < n; ++i) {
        const QChar c = text[i];
        if (c.unicode() >= u'0' && c.unicode() <= u'9') {
            digits += c;
            if (!seenSeparator)
                ++intDigits;
        } else if ((c == u'.' || c == u',') && !seenSeparator) {
            seenSeparator = true;
        } else {
            break;
        }
    }
    if (digits.isEmpty())
        return ParseResult::NotNumber;
    qint64 exponent = 0;
    if (i < n && (text[i] == u'e' || text[i] == u'E')) {
        ++i;
        bool expNegative = false;
        if (i < n && (text[i] == u'+' || text[i] == u'-')) {
            expNegative = text[i] == u'-';
            ++i;
        }
        const qsizetype expStart = i;
        for (; i < n && text[i].unicode() >= u'0' && text[i].unicode() <= u'9'; ++i) {
            // The exponent stops growing once it reaches 1000000, so a long run of digits cannot
            // overflow it; the loop still consumes them for the end check.
            if (exponent < 1000000)
                exponent = exponent * 10 + (text[i].unicode() - u'0');
        }
        if (i == expStart)
            return ParseResult::NotNumber;
        if (expNegative)
            exponent = -exponent;
    }
    if (i != n)
        return ParseResult::NotNumber;

    // Leading zeros say nothing about the size.
    qsizetype first = 0;
    while (first < digits.size() && digits[first] == u'0')
        ++first;
    digits = digits.mid(first);
    // This can go below zero. "0.05" starts with digits 005 and intDigits 1, then has 5 and -1;
    // with 2 decimals point is 1 and the result 5.
    intDigits -= first;
    out->negative = negative;
    out->magnitude = 0;
    if (digits.isEmpty())
        return ParseResult::Ok;

    // Digits left of the scaled decimal point form the integer.
    const qint64 point = intDigits + exponent + decimals;
    // The first digit is not zero here, so more than 20 digits exceed the 64-bit maximum, which
    // has 20. The test also bounds the loop below when the exponent is huge.
    if (point > 20)
        return ParseResult::TooLarge;
    if (point < 0)
        return ParseResult::Ok; // below one half: rounds to 0

    quint64 value = 0;
    for (qint64 k = 0; k < point; ++k) {
        // Zeros stand in after the last digit, so "1e3" becomes 1000. The limit is tested before
        // multiplying because quint64 would wrap silently.
        const unsigned d = k < digits.size() ? digits[k].unicode() - u'0' : 0;
        if (value > (std::numeric_limits<quint64>::max() - d) / 10)
            return ParseResult::TooLarge;
        value = value * 10 + d;
    }
    // When point is 0 the first digit is the tenths: with no decimals "0.6" rounds up to 1, while
    // "0.5" stays at the even 0.
    if (point < digits.size()) {
        const unsigned firstDropped = digits[point].unicode() - u'0';
        bool restNonZero = false;
        for (qsizetype k = point + 1; k < digits.size() && !restNonZero; ++k)
            restNonZero = digits[k] != u'0';
        const bool up = firstDropped > 5 || (firstDropped == 5 && (restNonZero || (value & 1)));
        if (up) {
            if (value == std::numeric_limits<quint64>::max())
                return ParseResult::TooLarge;
            ++value;
        }
    }
    out->magnitude = value;
    return ParseResult::Ok;
}

// The number of a fixed-point or packed field, or false after reporting why
// it cannot be stored.
bool FieldNumber(const QString &text, int decimals, quint64 limit, int len, quint64 *value)
{
    // For "-1e30" ParseScaled leaves the magnitude at 0, so the sign test lets it pass and its
    // size is what gets reported. "-0.4" with no decimals rounds to 0 and is accepted. ReportError
    // returns true, so its negation is the false result.
    ScaledNumber number;
    const ParseResult r = ParseScaled(text, decimals, &number);
    if (r == ParseResult::NotNumber)
        return !ReportError(EncodeOp, QStringLiteral("'%1' is not a valid number").arg(text));
    if (number.negative && number.magnitude != 0)
        return !ReportError(EncodeOp, QStringLiteral("'%1' is negative; the field holds no sign").arg(text));
    if (r == ParseResult::TooLarge || number.magnitude > limit)
        return !ReportError(EncodeOp, QStringLiteral("'%1' with %2 decimal(s) does not fit a field of %3 byte(s)")
                                          .arg(text)
                                          .arg(decimals)
                                          .arg(len));
    *value = number.magnitude;
    return true;
}

// Fills from the right, so the last digit pair lands in the field's last byte. "0012AB" becomes
// "FF12AB": 3 bytes receive FF 12 AB, 2 bytes receive 12 AB, and in a field of 4 the first byte
// keeps its old value.
bool EncodeHex(const QString &raw, std::uint8_t *field, int len)
{
    QString text = raw.trimmed();
    for (QChar c : text) {
        if (HexValue(c) < 0)
            return !ReportError(EncodeOp, QStringLiteral("'%1' is not a hexadecimal number").arg(raw));
    }
    // Leading zeros are kept as 'F' nibbles, which is how the registers pad
    // barcodes. Only such padding may be cut off on the left; dropping real
    // digits would store another code.
    qsizetype zeros = 0;
    while (zeros < text.size() && text[zeros] == u'0')
        ++zeros;
    // The added 1 rounds up: three real digits need two bytes.
    if ((text.size() - zeros + 1) / 2 > len)
        return !ReportError(EncodeOp, QStringLiteral("'%1' does not fit a field of %2 byte(s)").arg(raw).arg(len));
    for (qsizetype k = 0; k < zeros; ++k)
        text[k] = u'F';
    // The filler is '0', not 'F', so that it can be told from padding. "012" is stored as 0F 12;
    // StripHexPadding drops the zero, turns F into 0 and gives "012" again.
    if (text.size() % 2)
        text.prepend(u'0');
    const qsizetype pairs = qMin<qsizetype>(text.size() / 2, len);
    for (qsizetype p = 0; p < pairs; ++p) {
        const qsizetype at = text.size() - 2 * (p + 1);
        field[len - 1 - p] = std::uint8_t(HexValue(text[at]) * 16 + HexValue(text[at + 1]));
    }
    return true;
}

bool EncodeImpl(int kind, const QString &text, std::uint8_t *data, qsizetype size, int offset, int len, int decimals)
{
    if (!FieldInside(size, offset, len))
        return !ReportError(EncodeOp, OutsideText(size, offset, len));
    std::uint8_t *field = data + offset;
    // Empty text is no error, not even for a number: a text field is ended at its first byte, and
    // the other kinds leave the field untouched.
    if (text.isEmpty()) {
        if (kind == EncodeKind::Text && len > 0)
            field[0] = 0;
        return true;
    }
    switch (kind) {
    case EncodeKind::Hex:
        return EncodeHex(text, field, len);
    case EncodeKind::FixedLsbFirst:
    case EncodeKind::FixedMsbFirst: {
        // A shift by 64 is undefined, so 8 bytes or more take the full 64-bit maximum. Two bytes
        // give 65535; with len 0 only a value that rounds to 0 fits.
        const quint64 limit = len >= 8 ? std::numeric_limits<quint64>::max() : (quint64(1) << (8 * len)) - 1;
        quint64 v = 0;
        if (!FieldNumber(text, decimals, limit, len, &v))
            return false;
        for (int i = 0; i < len; ++i) {
            // Bytes beyond the eighth become zero, again to avoid shifting by 64 or more.
            const std::uint8_t b = i < 8 ? std::uint8_t(v >> (8 * i)) : 0;
            if (kind == EncodeKind::FixedLsbFirst)
                field[i] = b;
            else
                field[len - 1 - i] = b;
        }
        return true;
    }
    case EncodeKind::Text: {
        const QByteArray bytes = toCp1250(text);
        // n is the last index written, not a count. "AB" in 4 bytes writes both letters and a zero
        // and keeps the fourth byte; text of len bytes or more fills the field with no zero at the
        // end. With len 0, n is -1 and the loop does not run.
        const qsizetype n = qMin<qsizetype>(bytes.size(), len - 1);
        // Copies the terminating zero too while the text is shorter than the
        // field.
        for (qsizetype i = 0; i <= n; ++i)
            field[i] = i < bytes.size() ? std::uint8_t(bytes[i]) : 0;
        return true;
    }
    case EncodeKind::Packed: {
        quint64 limit = std::numeric_limits<quint64>::max();
        // Each byte holds two digits, so the limit is 100^len - 1, or 9999 for 2 bytes. Ten bytes
        // hold any 64-bit value, and 100^10 would overflow the product.
        if (len < 10) {
            limit = 1;
            for (int i = 0; i < len; ++i)
                limit *= 100;
            limit -= 1;
        }
        quint64 v = 0;
        if (!FieldNumber(text, decimals, limit, len, &v))
            return false;
        // Takes two digits at a time from the low end, so it runs from the last byte: 1234 in 3
        // bytes gives 00 12 34.
        for (int j = len - 1; j >= 0; --j) {
            field[j] = std::uint8_t(((v / 10) % 10) * 16 + v % 10);
            v /= 100;
        }
        return true;
    }
    default:
        return true;
    }
}

// toHex gives lower-case letters; StripHexPadding looks for a capital 'F', so the upper case is
// needed.
QString HexDigits(const std::uint8_t *field, int len)
{
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(field), len).toHex().toUpper());
}

// A packed-decimal byte as a number 0..99, or -1.
int PackedByte(std::uint8_t b)
{
    // 0x59 gives 59; 0x5A has a nibble above 9 and gives -1.
    const int hi = b >> 4, lo = b & 0x0F;
    return hi > 9 || lo > 9 ? -1 : hi * 10 + lo;
}

// Unpacks the leading bytes into v in stored order; the kind then decides which are year, month
// and day. 24 02 29 as Date and 29 02 24 as DateDmy are both 29 February 2024. Bytes beyond need
// are not looked at.
QVariant DecodeDateTime(int kind, const std::uint8_t *field, int len)
{
    int need = 0;
    switch (kind) {
    case DecodeKind::DateTime:
    case DecodeKind::DateTimeDmy:
        need = 6;
        break;
    case DecodeKind::Date:
    case DecodeKind::DateDmy:
        need = 3;
        break;
    default: // time
        // A two-byte time leaves v[2] at 0, so its seconds are zero.
        need = len > 2 ? 3 : 2;
        break;
    }
    if (len < need) {
        ReportError(DecodeOp, QStringLiteral("a field of %1 byte(s) is too short for kind %2").arg(len).arg(kind));
        return {};
    }
    int v[6] = {};
    for (int i = 0; i < need; ++i) {
        v[i] = PackedByte(field[i]);
        if (v[i] < 0) {
            ReportError(DecodeOp,
                        QStringLiteral("byte %1 (%2) is not packed decimal").arg(i).arg(HexDigits(field + i, 1)));
            return {};
        }
    }
    QDate date;
    QTime time;
    switch (kind) {
    case DecodeKind::DateTime:
    case DecodeKind::Date:
        date = QDate(2000 + v[0], v[1], v[2]);
        break;
    case DecodeKind::DateTimeDmy:
    case DecodeKind::DateDmy:
        date = QDate(2000 + v[2], v[1], v[0]);
        break;
    default:
        break;
    }
    if (kind == DecodeKind::DateTime || kind == DecodeKind::DateTimeDmy)
        time = QTime(v[3], v[4], v[5]);
    else if (kind == DecodeKind::Time)
        time = QTime(v[0], v[1], v[2]);
    const bool wantDate = kind != DecodeKind::Time;
    const bool wantTime = kind == DecodeKind::Time || kind == DecodeKind::DateTime || kind == DecodeKind::DateTimeDmy;
    // QDate and QTime accept parts out of range and merely become invalid, so a month 13 or an
    // hour 24 is caught here.
    if ((wantDate && !date.isValid()) || (wantTime && !time.isValid())) {
        ReportError(DecodeOp, QStringLiteral("%1 is no valid date or time").arg(HexDigits(field, need)));
        return {};
    }
    if (!wantTime)
        return date;
    if (!wantDate)
        return time;
    return QDateTime(date, time);
}

QVariant DecodeImpl(int kind, const std::uint8_t *data, qsizetype size, int offset, int len, int decimals)
{
    if (!FieldInside(size, offset, len)) {
        ReportError(DecodeOp, OutsideText(size, offset, len));
        return {};
    }
    const std::uint8_t *field = data + offset;
    switch (kind) {
    case DecodeKind::Hex:
        return StripHexPadding(HexDigits(field, len));
    case DecodeKind::HexDigits:
        return HexDigits(field, len);
    case DecodeKind::Fixed: {
        if (len > 8) {
            ReportError(DecodeOp, QStringLiteral("a number field of %1 bytes is longer than 8").arg(len));
            return {};
        }
        // Short fields are not sign-extended: FF FF is 65535, while four FF bytes are -1. Fields
        // of 5 to 7 bytes cannot be negative. Beyond 2^53 the double may round.
        quint64 sum = 0;
        for (int i = 0; i < len; ++i)
            sum |= quint64(field[i]) << (8 * i);
        // Up to 4 bytes are a signed 32-bit number, 8 bytes a signed 64-bit one.
        const double whole = len <= 4 ? double(qint32(quint32(sum))) : double(qint64(sum));
        // Negative decimals scale up: a stored 15 with -2 gives 1500, just as encoding "1500" with
        // -2 stores 15.
        if (decimals <= 0) {
            double v = whole;
            for (int i = 0; i < -decimals; ++i)
                v *= 10;
            return v;
        }
        // One division by an exact power of ten rounds once, not once per digit.
        double scale = 1;
        for (int i = 0; i < decimals; ++i)
            scale *= 10;
        return whole / scale;
    }
    case DecodeKind::Text: {
        const char *p = reinterpret_cast<const char *>(field);
        // Without a zero byte the text fills the field and all len bytes are taken.
        const void *zero = std::memchr(p, 0, size_t(len));
        return fromCp1250(p, zero ? static_cast<const char *>(zero) - p : len);
    }
    case DecodeKind::ImpliedDecimals: {
        QString s = QString::fromLatin1(reinterpret_cast<const char *>(field), len);
        qsizetype first = 0;
        while (first < s.size() && s[first] == u'0')
            ++first;
        s = s.mid(first);
        if (s.size() > 2)
            return s.left(s.size() - 2) + u'.' + s.right(2);
        // Keeps just enough of "0.00" to make four characters: "5" gives "0.05", "25" gives "0.25"
        // and all zeros give "0.00". Longer text was split above, as "12345" into "123.45".
        return QStringLiteral("0.00").left(4 - s.size()) + s;
    }
    case DecodeKind::DateTime:
    case DecodeKind::Date:
    case DecodeKind::Time:
    case DecodeKind::DateTimeDmy:
    case DecodeKind::DateDmy:
        return DecodeDateTime(kind, field, len);
    default:
        return {};
    }
}

} // namespace

bool EncodeField(int kind, const QString &text, std::span<std::uint8_t> buffer, int offset, int len, int decimals)
{
    return EncodeImpl(kind, text, buffer.data(), qsizetype(buffer.size()), offset, len, decimals);
}

bool EncodeField(int kind, const QString &text, std::span<char> buffer, int offset, int len, int decimals)
{
    return EncodeImpl(kind, text, reinterpret_cast<std::uint8_t *>(buffer.data()), qsizetype(buffer.size()), offset,
                      len, decimals);
}

bool EncodeField(int kind, const QString &text, QByteArray &buffer, int offset, int len, int decimals)
{
    // The non-const data() detaches a shared QByteArray first, so other copies of it keep their
    // bytes.
    return EncodeImpl(kind, text, reinterpret_cast<std::uint8_t *>(buffer.data()), buffer.size(), offset, len,
                      decimals);
}

QVariant DecodeField(int kind, std::span<const std::uint8_t> buffer, int offset, int len, int decimals)
{
    return DecodeImpl(kind, buffer.data(), qsizetype(buffer.size()), offset, len, decimals);
}

QVariant DecodeField(int kind, std::span<const char> buffer, int offset, int len, int decimals)
{
    return DecodeImpl(kind, reinterpret_cast<const std::uint8_t *>(buffer.data()), qsizetype(buffer.size()), offset,
                      len, decimals);
}

QVariant DecodeField(int kind, const QByteArray &buffer, int offset, int len, int decimals)
{
    return DecodeImpl(kind, reinterpret_cast<const std::uint8_t *>(buffer.constData()), buffer.size(), offset, len,
                      decimals);
}

QString StripHexPadding(const QString &text)
{
    qsizetype first = 0;
    while (first < text.size() && text[first] == u'0')
        ++first;
    QString s = text.mid(first);
    // Only the unbroken run of 'F' at the front counts as padding: "0FF1F" is cut to "FF1F" and
    // becomes "001F".
    for (qsizetype i = 0; i < s.size() && s[i] == u'F'; ++i)
        s[i] = u'0';
    return s;
}

// For 3 to the 5th, 5 is binary 101, so power takes the factors 3 and 81 and ends at 243. The
// exponent is widened to 64 bits before it is negated, because the lowest 32-bit number has no
// positive counterpart.
std::int32_t IntPow(std::int32_t base, std::int32_t exp)
{
    // Squaring gives the same wrapped product as repeated multiplication;
    // unsigned, so overflow wraps instead of being undefined.
    quint64 count = exp < 0 ? quint64(-qint64(exp)) : quint64(exp);
    quint32 power = 1, factor = quint32(base);
    for (; count; count >>= 1) {
        if (count & 1)
            power *= factor;
        factor *= factor;
    }
    const auto p = std::int32_t(power);
    if (exp >= 0)
        return p;
    // The power can wrap to 0, as 2 to the 32nd does, and must not reach the division. The
    // quotient is then 1 or -1 for a power of 1 or -1, and 0 for other powers.
    if (p == 0)
        return 0;
    return 1 / p;
}

void CopyBytes(void *dest, const void *source, int count)
{
    // A negative count would turn into a huge size_t.
    if (count > 0)
        std::memmove(dest, source, size_t(count));
}

namespace {

// Crc16Tables[0][x] is the CRC of byte x on its own; Crc16Tables[k][x] that
// of byte x followed by k zero bytes. With them eight bytes take eight
// independent look-ups instead of a chain of eight.
using Crc16Table = std::array<std::uint16_t, 256>;
constexpr std::array<Crc16Table, 8> Crc16Tables = [] {
    std::array<Crc16Table, 8> tables{};
    for (int i = 0; i < 256; ++i) {
        // The byte starts in the high half. Byte 1 is 0x0100, reaches 0x8000 after seven shifts,
        // and the eighth pushes the bit out and leaves 0x1021.
        auto crc = std::uint16_t(i << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = std::uint16_t(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
        tables[0][std::size_t(i)] = crc;
    }
    for (std::size_t k = 1; k < tables.size(); ++k)
        for (std::size_t i = 0; i < 256; ++i) {
            // Appending a zero byte is the Crc16Byte step with data 0, so each table needs the one
            // before it and a finished table 0.
            const std::uint16_t prev = tables[k - 1][i];
            tables[k][i] = std::uint16_t((prev << 8) ^ tables[0][prev >> 8]);
        }
    return tables;
}();

inline std::uint16_t Crc16Byte(std::uint16_t crc, std::uint8_t data)
{
    return std::uint16_t((crc << 8) ^ Crc16Tables[0][((crc >> 8) ^ data) & 0xFF]);
}

} // namespace

std::uint16_t Crc16Step(std::uint16_t &crc, std::uint8_t data)
{
    crc = Crc16Byte(crc, data);
    return crc;
}

namespace {

// The first byte of a block has seven bytes after it, hence table 7. The last bytes, fewer than
// eight, go one at a time. Splitting the data over several calls does not change the result, which
// Crc16Folded relies on.
std::uint16_t Crc16Sliced(std::uint16_t crc, const std::uint8_t *p, std::size_t count)
{
    for (; count >= 8; count -= 8, p += 8) {
        // The running CRC meets the first two bytes; each byte then counts
        // by how many bytes follow it in the block.
        crc = std::uint16_t(Crc16Tables[7][p[0] ^ (crc >> 8)] ^ Crc16Tables[6][p[1] ^ (crc & 0xFF)] ^
                            Crc16Tables[5][p[2]] ^ Crc16Tables[4][p[3]] ^ Crc16Tables[3][p[4]] ^
                            Crc16Tables[2][p[5]] ^ Crc16Tables[1][p[6]] ^ Crc16Tables[0][p[7]]);
    }
    for (; count > 0; --count, ++p)
        crc = Crc16Byte(crc, *p);
    return crc;
}

#if defined(__x86_64__) || defined(__i386__)

// x^n modulo the CRC's polynomial x^16 + x^12 + x^5 + 1.
constexpr std::uint64_t XPowMod(int n)
{
    // Whenever x^16 appears, the XOR with the full polynomial removes it, so r stays within 16
    // bits; XPowMod(16) is 0x1021.
    std::uint32_t r = 1;
    for (int i = 0; i < n; ++i) {
        r <<= 1;
        if (r & 0x10000)
            r ^= 0x11021;
    }
    return r;
}

// Carry-less folding: 16 bytes read as one 128-bit polynomial, first byte
// highest. A block B followed by n more bits is B * x^n, and B * x^n leaves
// the same remainder as H * (x^(n+64) mod P) + L * (x^n mod P) for its
// halves H and L, a product of under 80 bits. So long data folds into 128
// bits with the same remainder, whose CRC the tables finish.
#define QELM_CLMUL __attribute__((target("pclmul,ssse3")))

// The pairs belong to steps of 16 bytes (128 bits, and 64 more for the high half) and 64 bytes
// (512 and 576).
constexpr std::int64_t X128 = std::int64_t(XPowMod(128));
constexpr std::int64_t X192 = std::int64_t(XPowMod(192));
constexpr std::int64_t X512 = std::int64_t(XPowMod(512));
constexpr std::int64_t X576 = std::int64_t(XPowMod(576));

// A plain load puts the first byte lowest, so the shuffle reverses all 16. The load is unaligned,
// so p may be any address.
QELM_CLMUL inline __m128i LoadHighFirst(const std::uint8_t *p)
{
    const __m128i reverse = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)), reverse);
}

// 0x00 multiplies the two low halves and 0x11 the two high halves, so k must hold x^n in its low
// half and x^(n+64) in its high half.
QELM_CLMUL inline __m128i Fold(__m128i acc, __m128i k, __m128i next)
{
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(acc, k, 0x00), _mm_clmulepi64_si128(acc, k, 0x11)),
                         next);
}

// Needs at least 64 bytes, since four blocks are loaded before any length test, and a processor
// that CanFold has accepted.
QELM_CLMUL std::uint16_t Crc16Folded(std::uint16_t crc, const std::uint8_t *p, std::size_t count)
{
    const std::uint8_t *const end = p + count;
    const __m128i by1 = _mm_set_epi64x(X192, X128);
    const __m128i by4 = _mm_set_epi64x(X576, X512);
    // The running CRC meets the first two bytes, as in the tables' form.
    __m128i a0 = _mm_xor_si128(LoadHighFirst(p), _mm_set_epi64x(std::int64_t(std::uint64_t(crc) << 48), 0));
    __m128i a1 = LoadHighFirst(p + 16);
    __m128i a2 = LoadHighFirst(p + 32);
    __m128i a3 = LoadHighFirst(p + 48);
    p += 64;
    // Four independent lanes, 64 bytes apart, keep the multiplier busy.
    for (; end - p >= 64; p += 64) {
        a0 = Fold(a0, by4, LoadHighFirst(p));
        a1 = Fold(a1, by4, LoadHighFirst(p + 16));
        a2 = Fold(a2, by4, LoadHighFirst(p + 32));
        a3 = Fold(a3, by4, LoadHighFirst(p + 48));
    }
    // The lanes are joined in message order: each fold moves the sum past one 16-byte block and
    // adds the next.
    __m128i acc = Fold(Fold(Fold(a0, by1, a1), by1, a2), by1, a3);
    for (; end - p >= 16; p += 16)
        acc = Fold(acc, by1, LoadHighFirst(p));
    alignas(16) std::uint8_t bytes[16];
    // Reversed back to message order for the tables. That CRC starts from 0 because the running
    // one is already mixed into a0; the remaining bytes, fewer than 16, continue from it.
    const __m128i reverse = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    _mm_store_si128(reinterpret_cast<__m128i *>(bytes), _mm_shuffle_epi8(acc, reverse));
    return Crc16Sliced(Crc16Sliced(0, bytes, sizeof bytes), p, std::size_t(end - p));
}

bool CanFold()
{
    // The folding functions are built for these instructions whatever the rest of the program
    // targets, so they may run only after this test. The answer is kept after the first call.
    static const bool can = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3");
    return can;
}

#endif

} // namespace

std::uint16_t Crc16Bytes(std::uint16_t crc, const void *data, std::size_t count)
{
    const auto *p = static_cast<const std::uint8_t *>(data);
#if defined(__x86_64__) || defined(__i386__)
    if (count >= 64 && CanFold())
        return Crc16Folded(crc, p, count);
#endif
    return Crc16Sliced(crc, p, count);
}
