/*
 * Converts between raw byte fields and Qt values: hex strings, scaled signed integers,
 * Windows-1250 text, BCD dates and times, and doubles. Decode picks a decoder by kind; the decoder
 * checks the field, builds its value and hands it to taken, which moves the caller's position. The
 * encoders get the position by value, so their caller steps on by itself. Multi-byte numbers are
 * big-endian in both directions.
 */
#include "comm/Tavixencode.h"

#include "core/FieldCodec.h"
#include "core/table/Cp1250.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <cmath>
#include <cstring>

namespace {

double PowerOfTen(int decimals)
{
    return std::pow(10.0, double(decimals));
}

// One BCD byte as 0..99; -1 for a nibble above 9.
int Bcd(quint8 b)
{
    const int hi = b >> 4;
    const int lo = b & 0x0F;
    return hi > 9 || lo > 9 ? -1 : hi * 10 + lo;
}

int HexDigit(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

} // namespace

// The sum is widened to 64 bits so that a large pos plus len cannot overflow and pass. A zero
// length at the very end of the buffer fits.
bool TTavixencode::fits(QByteArrayView buffer, int pos, int len) const
{
    return pos >= 0 && len >= 0 && qint64(pos) + len <= buffer.size();
}

// Steps over the whole field, even where the decoder used fewer bytes, as with text ended early by
// a NUL.
QVariant TTavixencode::taken(QVariant value, int &pos, int len) const
{
    if (value.isValid() && m_advance)
        pos += len;
    return value;
}

bool TTavixencode::ReadInteger(QByteArrayView buffer, int pos, int len, qint64 *value)
{
    if (len < 1 || len > 8 || pos < 0 || qint64(pos) + len > buffer.size())
        return false;
    quint64 u = 0;
    for (int i = 0; i < len; ++i)
        u = (u << 8) | quint8(buffer[pos + i]);
    // FF FE in two bytes gives 0xFFFE, and setting the upper 48 bits makes it -2. Eight bytes
    // already fill the result, and a shift by 64 would be undefined.
    if (len < 8 && (quint8(buffer[pos]) & 0x80))
        u |= ~quint64(0) << (8 * len); // sign extension
    *value = qint64(u);
    return true;
}

QVariant TTavixencode::DecodeHex(QByteArrayView buffer, int &pos, int len)
{
    if (!fits(buffer, pos, len))
        return {};
    return taken(QString::fromLatin1(buffer.sliced(pos, len).toByteArray().toHex().toUpper()), pos, len);
}

// Bytes 04 D2 with 2 decimals give 1234 / 100 = 12.34.
QVariant TTavixencode::DecodeNumber(QByteArrayView buffer, int &pos, int len, int decimals)
{
    qint64 v = 0;
    if (!ReadInteger(buffer, pos, len, &v))
        return {};
    return taken(double(v) / PowerOfTen(decimals), pos, len);
}

QVariant TTavixencode::DecodeText(QByteArrayView buffer, int &pos, int len)
{
    if (!fits(buffer, pos, len))
        return {};
    QByteArrayView field = buffer.sliced(pos, len);
    const qsizetype nul = field.indexOf('\0');
    if (nul >= 0)
        field = field.first(nul);
    return taken(fromCp1250(field.data(), field.size()), pos, len);
}

QVariant TTavixencode::DecodeDateTime(QByteArrayView buffer, int &pos, int len)
{
    if (len < 6 || !fits(buffer, pos, len))
        return {};
    // Year, month, day, hour, minute, second: 24 03 15 12 30 45 reads as 2024-03-15 12:30:45.
    // Bytes past the sixth are skipped unread.
    int v[6];
    for (int i = 0; i < 6; ++i) {
        v[i] = Bcd(quint8(buffer[pos + i]));
        if (v[i] < 0)
            return {};
    }
    const QDate d(2000 + v[0], v[1], v[2]);
    const QTime t(v[3], v[4], v[5]);
    if (!d.isValid() || !t.isValid())
        return {};
    return taken(QDateTime(d, t), pos, len);
}

QVariant TTavixencode::DecodeDate(QByteArrayView buffer, int &pos, int len)
{
    if (len < 3 || !fits(buffer, pos, len))
        return {};
    const int y = Bcd(quint8(buffer[pos])), m = Bcd(quint8(buffer[pos + 1])), d = Bcd(quint8(buffer[pos + 2]));
    const QDate date(2000 + y, m, d);
    // The sign checks are needed beside isValid: a bad year byte gives -1, and 2000 - 1 = 1999
    // would pass as a real year.
    if (y < 0 || m < 0 || d < 0 || !date.isValid())
        return {};
    return taken(date, pos, len);
}

QVariant TTavixencode::DecodeTime(QByteArrayView buffer, int &pos, int len)
{
    if (len < 2 || !fits(buffer, pos, len))
        return {};
    const int h = Bcd(quint8(buffer[pos])), m = Bcd(quint8(buffer[pos + 1]));
    const int s = len >= 3 ? Bcd(quint8(buffer[pos + 2])) : 0;
    const QTime t(h, m, s);
    if (h < 0 || m < 0 || s < 0 || !t.isValid())
        return {};
    return taken(t, pos, len);
}

QVariant TTavixencode::DecodeDouble(QByteArrayView buffer, int &pos, int len, int decimals)
{
    if (len != 8 || !fits(buffer, pos, len))
        return {};
    quint64 u = 0;
    for (int i = 0; i < 8; ++i)
        u = (u << 8) | quint8(buffer[pos + i]);
    double d = 0;
    // The bits are put together as an integer first, so the host's byte order does not matter; 3F
    // F0 and six zero bytes give 1.0.
    std::memcpy(&d, &u, sizeof d);
    return taken(d / PowerOfTen(decimals), pos, len);
}

QVariant TTavixencode::DecodeTrimmedHex(QByteArrayView buffer, int &pos, int len)
{
    const QVariant hex = DecodeHex(buffer, pos, len);
    if (!hex.isValid())
        return {};
    return StripHexPadding(hex.toString());
}

// Right-aligns the digits in n bytes, with zeros on the left: "ABC" with n = 3 becomes 00 0A BC.
// The bytes are built in a separate array, so a bad digit found midway leaves the buffer
// unchanged.
bool TTavixencode::EncodeHex(const QString &text, QByteArray &buffer, int pos, int n)
{
    if (n < 0 || pos < 0 || qint64(pos) + n > buffer.size())
        return false;
    QString digits = text;
    if (digits.size() % 2)
        digits.prepend(QLatin1Char('0'));
    if (digits.size() > 2 * n)
        return false;
    QByteArray out(n, '\0');
    // Pairs from the end of the text into the bytes from the last.
    for (int i = 0; i < digits.size() / 2; ++i) {
        const int hi = HexDigit(digits[digits.size() - 2 * i - 2]);
        const int lo = HexDigit(digits[digits.size() - 2 * i - 1]);
        if (hi < 0 || lo < 0)
            return false;
        out[n - 1 - i] = char(hi << 4 | lo);
    }
    std::memcpy(buffer.data() + pos, out.constData(), size_t(n));
    return true;
}

bool TTavixencode::EncodeNumber(double value, QByteArray &buffer, int pos, int n, int decimals)
{
    if (n < 1 || n > 8 || pos < 0 || qint64(pos) + n > buffer.size() || !std::isfinite(value))
        return false;
    const double scaled = std::round(value * PowerOfTen(decimals));
    // For n = 2 the limit is 32768, so -32768 passes and 32768 is refused. A power of two is exact
    // in a double, which keeps the cast below in range even for n = 8.
    const double limit = std::ldexp(1.0, 8 * n - 1);
    if (scaled < -limit || scaled >= limit)
        return false;
    quint64 u = quint64(qint64(scaled));
    for (int i = n - 1; i >= 0; --i) {
        buffer[pos + i] = char(u & 0xFF);
        u >>= 8;
    }
    return true;
}

bool TTavixencode::EncodeText(const QString &text, QByteArray &buffer, int pos, int n)
{
    if (n < 1 || pos < 0 || qint64(pos) + n > buffer.size())
        return false;
    // One byte is kept for the terminator, so longer text is cut: "ABCDE" with n = 4 stores ABC
    // and a NUL. Bytes after the terminator keep their old content.
    const QByteArray bytes = toCp1250(text).left(n - 1);
    std::memcpy(buffer.data() + pos, bytes.constData(), size_t(bytes.size()));
    buffer[pos + bytes.size()] = '\0';
    return true;
}

bool TTavixencode::EncodePaddedHex(const QString &text, QByteArray &buffer, int pos, int n)
{
    QString t = text;
    // Only leading zeros turn into F: "0012" is written as FF 12, and "0000" as FF FF when n is 2.
    for (int i = 0; i < t.size() && t[i] == QLatin1Char('0'); ++i)
        t[i] = QLatin1Char('F');
    return EncodeHex(t, buffer, pos, n);
}

QVariant TTavixencode::Decode(int kind, QByteArrayView buffer, int &pos, int len, int decimals)
{
    switch (kind) {
    case 0:
        return DecodeHex(buffer, pos, len);
    case 2:
        return DecodeNumber(buffer, pos, len, decimals);
    case 3:
        return DecodeText(buffer, pos, len);
    case 4:
        return DecodeDateTime(buffer, pos, len);
    case 5:
        return DecodeDate(buffer, pos, len);
    case 6:
        return DecodeTime(buffer, pos, len);
    case 7:
        return DecodeDouble(buffer, pos, len, decimals);
    default:
        return {};
    }
}
