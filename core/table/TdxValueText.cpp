/*
 * Turns field values into text and back without regard to the desktop locale, and converts between
 * the date forms used with them. The parse functions accept a text as a whole or refuse it, and
 * they refuse surrounding blanks, so trim has to come first. In the other direction format picks
 * the text form from the kind of the field. Date-times travel as a double of milliseconds; on the
 * way to a calendar date dateInRange is asked first, then the count is split into a day and a
 * remainder that is never negative.
 */
#include "core/table/TdxValueText.h"

#include "core/table/SystemText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <limits>

namespace TdxValueText {

namespace {

constexpr double kMsPerDay = 86400000.0;
constexpr qint64 kJulianDay0 = 1721425; // Julian day of day 0 (0000-12-31)
// Day number of 1899-12-30 on the same count: its Julian day 2415019 less 1721425.
constexpr double kDay18991230 = 693594.0;
// Years -9999 to 9999 either side of day 0; a file can hold any double, and
// past this the day arithmetic overflows.
constexpr double kMaxDateMs = 3652059.0 * kMsPerDay;

// Only s is folded to lower case, so word must be given in lower case.
bool equalsNoCase(std::string_view s, const char *word)
{
    std::size_t i = 0;
    for (; i < s.size() && word[i]; ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != word[i])
            return false;
    }
    // Both must end together; without this "tru" and "true1" would match "true".
    return i == s.size() && word[i] == 0;
}

// Reads 1..maxDigits digits at s[pos].
bool readNumber(std::string_view s, std::size_t &pos, int maxDigits, int &value)
{
    const std::size_t start = pos;
    value = 0;
    // The digit limit keeps value well inside an int, and pos is left on the first unread
    // character: with four digits "20240105" stops after 2024.
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9' && int(pos - start) < maxDigits)
        value = value * 10 + (s[pos++] - '0');
    return pos > start;
}

// The width is a minimum: 7 with width 2 becomes "07", while 2024 with width 2 stays whole.
void appendInt(std::string &out, long long v, int width = 0)
{
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    for (int n = int(r.ptr - buf); n < width; ++n)
        out.push_back('0');
    out.append(buf, r.ptr);
}

// Writes `decimals` places that stay and up to `optional` more that go when they are zeros. With 1
// and 2, 2.5 becomes "2.500" and is cut to "2.5"; with 0 and 2, 3 becomes "3.00", then "3.", then
// "3".
void appendFixed(std::string &out, double v, int decimals, int optional)
{
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals + optional);
    // The number of places follows the display format, so a long one may not fit the buffer;
    // to_chars then reports an error instead of writing past it.
    if (r.ec != std::errc()) {
        out += "0";
        return;
    }
    char *end = r.ptr;
    if (optional > 0) {
        char *dot = std::find(buf, end, '.');
        char *keep = dot + 1 + decimals;
        while (end > keep && end[-1] == '0')
            --end;
        if (end == dot + 1)
            end = dot; // no decimals left
    }
    // "-0.00" reads oddly; a value that rounds to zero is written without sign.
    std::string s(buf, end);
    if (s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos)
        s.erase(0, 1);
    out += s;
}

} // namespace

std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

bool parseInt(std::string_view s, std::int64_t &out)
{
    // from_chars takes a minus sign but no plus.
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    long long v = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    // "12x" converts to 12 but stops before the x; the pointer check refuses it.
    if (r.ec != std::errc() || r.ptr != s.data() + s.size() || s.empty())
        return false;
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
        return false;
    out = v;
    return true;
}

bool parseBool(std::string_view s, std::int64_t &out)
{
    if (equalsNoCase(s, "true") || s == "1") {
        out = 1;
        return true;
    }
    if (equalsNoCase(s, "false") || s == "0") {
        out = 0;
        return true;
    }
    return false;
}

// Works on decimal digits, because multiplying the double first could tip a tie. 0.015 to 2
// places: digits 15000..., exponent -2, so point is 1, scaled is 1 and the next digit is a 5 with
// only zeros after it. As 1 is odd it goes up to 2, and 2 / 100 is 0.02. For 1.005 scaled is 100,
// which is even and stays.
double roundFixed(double value, int decimals)
{
    // Zero of either sign comes back as plain 0.0; a negative number of places leaves the value as
    // it is.
    if (!std::isfinite(value) || value == 0 || decimals < 0)
        return value == 0 ? 0.0 : value;
    // d.dddddddddddddde[+-]x: 15 significant digits and the exponent.
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, 14);
    if (r.ec != std::errc())
        return value;
    const std::string_view text(buf, std::size_t(r.ptr - buf));
    const std::size_t e = text.find('e');
    std::string digits;
    for (std::size_t i = 0; i < e; ++i)
        if (text[i] != '.')
            digits.push_back(text[i]);
    int exponent = 0;
    // The plus in "e+05" is stepped over, since from_chars would refuse it.
    std::from_chars(text.data() + e + 1 + (text[e + 1] == '+'), text.data() + text.size(), exponent);
    // Digits before the point once scaled by 10^decimals.
    const int point = exponent + 1 + decimals;
    // At point 0 the first digit still decides: 0.007 to 2 places gives 0.01. A negative point, as
    // for 0.0007, puts a zero in front of it, so nothing can round up.
    if (point < 0)
        return 0.0; // below one half of the last place
    // More digits could overflow the 64-bit integer below, so the 15-digit text is read back
    // instead.
    if (point > 18) {
        double whole = value;
        std::from_chars(buf, r.ptr, whole);
        return value < 0 ? -whole : whole;
    }
    std::uint64_t scaled = 0;
    for (int k = 0; k < point; ++k)
        scaled = scaled * 10 + std::uint64_t(k < int(digits.size()) ? digits[std::size_t(k)] - '0' : 0);
    if (point < int(digits.size())) {
        const int first = digits[std::size_t(point)] - '0';
        const bool rest = digits.find_first_not_of('0', std::size_t(point) + 1) != std::string::npos;
        if (first > 5 || (first == 5 && (rest || (scaled & 1))))
            ++scaled;
    }
    // An exact integer over an exact power of ten rounds once: the nearest
    // double to the decimal value.
    double power = 1;
    for (int k = 0; k < decimals; ++k)
        power *= 10;
    const double rounded = double(scaled) / power;
    // Keeps a small negative such as -0.001 from becoming a negative zero.
    return value < 0 && rounded != 0 ? -rounded : rounded;
}

// Edits a copy, which limits the text to 127 characters. "1,5" reads as 1.5, but "1,234.5" ends up
// with two points and is refused. A refused text such as "12x" may already have changed out, so
// use out only after true.
bool parseFloat(std::string_view s, double &out)
{
    char buf[128] = {};
    if (s.empty() || s.size() >= sizeof buf)
        return false;
    std::size_t n = 0;
    for (char c : s) {
        if (c == ',')
            c = '.';
        if (c == '+' && n == 0)
            continue;
        buf[n++] = c;
    }
    auto r = std::from_chars(buf, buf + n, out);
    // from_chars also reads "inf" and "nan"; isfinite keeps them out.
    return r.ec == std::errc() && r.ptr == buf + n && n > 0 && std::isfinite(out);
}

// "2024-01-05" and "5.1.2024" give the same day. The time may be left out, and so may its seconds
// and milliseconds; ms is written only on success.
bool parseDateTime(std::string_view s, double &ms)
{
    std::size_t pos = 0;
    int a = 0, b = 0, c = 0;
    if (!readNumber(s, pos, 4, a))
        return false;
    // Only four leading digits mean a year, so "24/01/05" is 24 January of the year 5.
    const bool yearFirst = pos == 4;
    if (pos >= s.size() || (s[pos] != '/' && s[pos] != '-' && s[pos] != '.'))
        return false;
    const char sep = s[pos++];
    if (!readNumber(s, pos, 2, b) || pos >= s.size() || s[pos] != sep)
        return false;
    ++pos;
    if (!readNumber(s, pos, 4, c))
        return false;
    const QDate date = yearFirst ? QDate(a, b, c) : QDate(c, b, a);
    if (!date.isValid())
        return false;
    int h = 0, m = 0, sec = 0, msec = 0;
    if (pos < s.size()) {
        if (s[pos] != ' ' && s[pos] != 'T')
            return false;
        while (pos < s.size() && (s[pos] == ' ' || s[pos] == 'T'))
            ++pos;
        // Once a blank or T follows the date, hours and minutes are required, so a trailing blank
        // fails here.
        if (!readNumber(s, pos, 2, h) || pos >= s.size() || s[pos] != ':')
            return false;
        ++pos;
        if (!readNumber(s, pos, 2, m))
            return false;
        if (pos < s.size() && s[pos] == ':') {
            ++pos;
            if (!readNumber(s, pos, 2, sec))
                return false;
            if (pos < s.size() && s[pos] == '.') {
                ++pos;
                if (!readNumber(s, pos, 3, msec))
                    return false;
            }
        }
        if (pos != s.size() || h > 23 || m > 59 || sec > 59)
            return false;
    }
    // 0001-01-02 12:00 is day 2: 2 * 86400000 + 43200000 = 216000000.
    ms = double(date.toJulianDay() - kJulianDay0) * kMsPerDay + ((h * 60 + m) * 60 + sec) * 1000.0 + msec;
    return true;
}

QString conversionError(FieldKind kind, const QString &text)
{
    switch (kind) {
    case FieldKind::Integer:
    case FieldKind::AutoInc:
        return TableText(93300, "'%1' is not a valid integer value").arg(text);
    case FieldKind::Boolean:
        return TableText(93301, "'%1' is not a valid boolean value").arg(text);
    case FieldKind::Float:
    case FieldKind::Currency:
        return TableText(93302, "'%1' is not a valid floating point value").arg(text);
    case FieldKind::DateTime:
        return TableText(93303, "'%1' is not a valid date and time").arg(text);
    case FieldKind::Text:
        break;
    }
    return TableText(93304, "'%1' is not a valid value").arg(text);
}

void format(std::string &out, const TdxFieldDef &def, std::int64_t i, double d)
{
    switch (def.kind) {
    case FieldKind::Integer:
    case FieldKind::AutoInc:
        appendInt(out, i);
        return;
    case FieldKind::Boolean:
        out += i ? "True" : "False";
        return;
    case FieldKind::Float:
    case FieldKind::Currency: {
        if (!def.displayFormat.isEmpty()) {
            // Only the section before the first ';' counts, and in it only the places after the
            // point: "#,##0.0#" gives one fixed and one optional place.
            QString f = def.displayFormat.section(QLatin1Char(';'), 0, 0);
            const int dot = f.indexOf(QLatin1Char('.'));
            int decimals = 0, optional = 0;
            if (dot >= 0)
                for (int k = dot + 1; k < f.size(); ++k) {
                    if (f[k] == QLatin1Char('0'))
                        ++decimals;
                    else if (f[k] == QLatin1Char('#'))
                        ++optional;
                }
            appendFixed(out, d, decimals, optional);
        } else if (def.kind == FieldKind::Currency) {
            appendFixed(out, d, 2, 0);
        } else {
            char buf[64];
            // Fifteen digits hide binary noise: 0.1 + 0.2 reads "0.3".
            auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::general, 15);
            out.append(buf, r.ptr);
        }
        return;
    }
    case FieldKind::DateTime: {
        if (!dateInRange(d))
            return; // reads as empty
        const qint64 total = std::llround(d);
        // Integer division rounds towards zero, so negative totals are shifted to round down: -1
        // gives day -1 and remainder 86399999, the last millisecond of that day.
        const qint64 day = total >= 0 ? total / 86400000 : (total - 86399999) / 86400000;
        const qint64 rem = total - day * 86400000;
        const QDate date = QDate::fromJulianDay(day + kJulianDay0);
        appendInt(out, date.year(), 4);
        out += '/';
        appendInt(out, date.month(), 2);
        out += '/';
        appendInt(out, date.day(), 2);
        // Midnight is written as the date alone. Milliseconds are dropped from the text, so half a
        // second past midnight reads "00:00:00".
        if (rem != 0) {
            const qint64 secs = rem / 1000;
            out += ' ';
            appendInt(out, secs / 3600, 2);
            out += ':';
            appendInt(out, secs / 60 % 60, 2);
            out += ':';
            appendInt(out, secs % 60, 2);
        }
        return;
    }
    case FieldKind::Text:
        break;
    }
}

double msFromDateTime(const QDateTime &dt)
{
    if (!dt.isValid())
        return 0;
    // Takes the date and time as dt shows them, without any time zone conversion.
    return double(dt.date().toJulianDay() - kJulianDay0) * kMsPerDay + dt.time().msecsSinceStartOfDay();
}

bool dateInRange(double ms)
{
    return std::isfinite(ms) && std::fabs(ms) <= kMaxDateMs;
}

QDateTime dateTimeFromMs(double ms)
{
    // Has to come before llround, whose result is unspecified for NaN and for values too large for
    // it.
    if (!dateInRange(ms))
        return QDateTime();
    const qint64 total = std::llround(ms);
    const qint64 day = total >= 0 ? total / 86400000 : (total - 86399999) / 86400000;
    const qint64 rem = total - day * 86400000;
    return QDateTime(QDate::fromJulianDay(day + kJulianDay0), QTime::fromMSecsSinceStartOfDay(int(rem)));
}

double msFromDays(double days)
{
    // Rounds to whole milliseconds, as a fraction of a day is seldom exact in binary. 1.5 is noon
    // on 1899-12-31: 693595.5 * 86400000 = 59926651200000.
    return std::round((days + kDay18991230) * kMsPerDay);
}

double daysFromMs(double ms)
{
    return ms / kMsPerDay - kDay18991230;
}

} // namespace TdxValueText
