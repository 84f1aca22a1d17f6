/*
 * Translates between four ini sections and one fixed block of 288 bytes. BuildCurrencyBlock checks
 * the rates through RateUnits and fills a local block at fixed offsets, which reaches the caller
 * only when all rates fit; ImportUploadedCurrency walks the same offsets the other way. The two
 * must change together: five currencies of 15 bytes from 0, the conversion from 75, the scheduled
 * change from 94, ten payments of 17 bytes from 116 and two payment indexes at 286 and 287.
 */
#include "editors/CurrencyBlock.h"

#include "core/FieldCodec.h"
#include "core/IniFile.h"
#include "core/Language.h"

#include <QDate>
#include <QTime>

namespace CurrencyIni {
// The extern declarations in the header give these constants external linkage; a const at
// namespace scope would otherwise be local to this file.
const QString Definition = QStringLiteral("Currency Definition");
const QString Conversion = QStringLiteral("Information conversion");
const QString Change = QStringLiteral("CHANGING STANDARD CURRENCY");
const QString Payments = QStringLiteral("PAYMENTS");
} // namespace CurrencyIni

using namespace CurrencyIni;

namespace {

constexpr qint64 MaxRateUnits = 99999999; // 9999.9999

// Stores the value with its lowest byte first: a rate of 10.5 is 105000 units, 0x00019A28, and
// becomes 28 9A 01 00.
void putInt32(QByteArray &b, int at, qint32 v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char((quint32(v) >> (8 * i)) & 0xFF);
}

quint32 getUInt32(const QByteArray &b, int at)
{
    quint32 v = 0;
    for (int i = 0; i < 4; ++i)
        v |= quint32(quint8(b[at + i])) << (8 * i);
    return v;
}

// An empty text writes nothing, so the field keeps the zeros the block was created with.
void putText(QByteArray &b, int at, int width, const QString &text)
{
    if (!text.isEmpty())
        EncodeField(3, text, b, at, width);
}

QString getText(const QByteArray &b, int at, int width)
{
    return DecodeField(3, b, at, width).toString();
}

bool isYes(const QString &v)
{
    return v.trimmed().compare(QLatin1String("YES"), Qt::CaseInsensitive) == 0;
}

// A digit pair of the date of change read as hexadecimal (the register's
// packed decimal); not a number: 0.
quint8 pair(const QString &digits, int at)
{
    bool ok = false;
    // The two decimal digits are read as hexadecimal to get packed decimal: "24" becomes 0x24, not
    // 24.
    const uint v = digits.mid(at, 2).toUInt(&ok, 16);
    return ok ? quint8(v) : 0;
}

// The way back from RateUnits: 15000 units give "1.5000".
QString rateText(quint32 units)
{
    return QString::asprintf("%.4f", double(units) / 10000.0);
}

// An index stored for a combo; outside [0, count) it is the default.
int indexOr(const IniFile &ini, const QString &section, const QString &key, int count, int def)
{
    const int v = ini.readInteger(section, key, def);
    return v >= 0 && v < count ? v : def;
}

} // namespace

// Works through the text and not by multiplying the double, which could miss the exact unit: "1,5"
// is read as 1.5, printed as "1.5000" and, without the point, gives 15000.
qint32 RateUnits(const QString &text, bool *ok)
{
    *ok = true;
    QString t = text.trimmed();
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool number = false;
    const double r = t.toDouble(&number);
    if (!number)
        return 0;
    // Written as a negated >= so that NaN is refused as well. The margin of half a unit lets
    // values pass that still round down to 9999.9999.
    if (!(r >= 0.0) || r > double(MaxRateUnits) / 10000.0 + 0.00005) {
        *ok = false;
        return 0;
    }
    // The rate goes through its four-decimal text, so the units are exact.
    QString fixed = QString::asprintf("%.4f", r);
    fixed.remove(QLatin1Char('.'));
    const qint64 units = fixed.toLongLong();
    // A value at the edge of the margin can round up to 10000.0000, which is 100000000 units and
    // one too many.
    if (units > MaxRateUnits) {
        *ok = false;
        return 0;
    }
    return qint32(units);
}

// Takes either no digits or exactly twelve: "202401311530" gives 31 January 2024, 15:30. On
// failure both results are invalid, even if just one half was wrong, so a caller never sees a date
// without its time.
bool ParseChangeDateTime(const QString &digits, QDate *date, QTime *time)
{
    *date = QDate();
    *time = QTime();
    if (digits.isEmpty())
        return true;
    if (digits.size() != 12)
        return false;
    for (QChar c : digits)
        if (!c.isDigit())
            return false;
    *date = QDate(digits.left(4).toInt(), digits.mid(4, 2).toInt(), digits.mid(6, 2).toInt());
    *time = QTime(digits.mid(8, 2).toInt(), digits.mid(10, 2).toInt());
    if (date->isValid() && time->isValid())
        return true;
    *date = QDate();
    *time = QTime();
    return false;
}

// Works on a local block and assigns it at the end, so `*block` is untouched when a rate is
// refused. Indexes outside their lists are not errors; indexOr replaces them by a default.
bool BuildCurrencyBlock(const IniFile &ini, QByteArray *block, QString *error)
{
    QByteArray b(CurrencyBlockSize, '\0');
    // Shared by the seven rates, so the message can name both key and section; a missing key
    // counts as "0".
    const auto rate = [&](const QString &section, const QString &key, qint32 *units) {
        bool ok = false;
        *units = RateUnits(ini.readString(section, key, QStringLiteral("0")), &ok);
        if (!ok && error)
            *error = FormatText(LangText(92102, "The rate \"%s\" in [%s] is outside 0 to 9999.9999. Nothing was sent."),
                                {key, section});
        return ok;
    };
    for (int n = 1; n <= CurrencyCount; ++n) {
        const int at = 15 * (n - 1);
        qint32 units = 0;
        if (!rate(Definition, QStringLiteral("Currency Rate%1").arg(n), &units))
            return false;
        putInt32(b, at, units);
        // Bit 7 tells that there is a rate, bit 6 carries the Rest setting on its own: both
        // together give 0xC0, Rest without a rate 0x40.
        quint8 flags = units != 0 ? 0x80 : 0;
        if (ini.readInteger(Definition, QStringLiteral("Currency Rest%1").arg(n), 0) == 1)
            flags |= 0x40;
        b[at + 4] = char(flags);
        putText(b, at + 5, 10, ini.readString(Definition, QStringLiteral("Currency%1").arg(n)));
    }
    qint32 units = 0;
    if (!rate(Conversion, QStringLiteral("Currency Rate"), &units))
        return false;
    putInt32(b, 75, units);
    b[79] = char(units != 0 ? 0x7F : 0);
    putText(b, 80, 10, ini.readString(Conversion, QStringLiteral("Currency Name")));
    b[90] = char(isYes(ini.readString(Conversion, QStringLiteral("Print Exchange"), QStringLiteral("NO"))) ? 1 : 0);

    if (!rate(Change, QStringLiteral("Change of REF Rate"), &units))
        return false;
    putInt32(b, 94, units);
    b[98] = char(units != 0 ? 0x7F : 0);
    putText(b, 99, 10, ini.readString(Change, QStringLiteral("Change of REF Curname")));
    b[109] = char(isYes(ini.readString(Change, QStringLiteral("Change PLU Price"), QStringLiteral("NO"))) ? 1 : 0);
    const QString when = ini.readString(Change, QStringLiteral("DateTime")).trimmed();
    if (!when.isEmpty()) {
        // The first two digits of the year are not sent, so reading starts at 2: "202401311530"
        // gives 24 01 31, then the mark 0xA5, then 15 30. Import looks for that mark to tell a
        // stored date from none.
        b[110] = char(pair(when, 2));
        b[111] = char(pair(when, 4));
        b[112] = char(pair(when, 6));
        b[113] = char(0xA5);
        b[114] = char(pair(when, 8));
        b[115] = char(pair(when, 10));
    }
    for (int n = 1; n <= PaymentCount; ++n) {
        const int at = 116 + 17 * (n - 1);
        // The count includes the delete item itself, so 0 to 10 are accepted and a bad index also
        // means delete.
        const int form = indexOr(ini, Payments, QStringLiteral("Form of PayMent%1").arg(n), PaymentFormDelete + 1,
                                 PaymentFormDelete);
        // A deleted payment leaves its 17 bytes zero; the empty name is how import recognises it.
        if (form >= PaymentFormDelete)
            continue;
        putText(b, at, 15, ini.readString(Payments, QStringLiteral("Name of PayMent%1").arg(n)));
        b[at + 15] = char(form);
        // Here 0 is a valid choice beside the five currencies, hence the count of six.
        b[at + 16] = char(indexOr(ini, Payments, QStringLiteral("Currency PayMent%1").arg(n), CurrencyCount + 1, 0));
    }
    b[286] = char(indexOr(ini, Payments, QStringLiteral("PLAT.1"), PaymentCount, 0));
    b[287] = char(indexOr(ini, Payments, QStringLiteral("PLAT.2"), PaymentCount, 0));
    *block = b;
    return true;
}

// Writes what the block holds without range checks. A payment index of 255, for example, is stored
// as it is, and the next BuildCurrencyBlock turns it into the default.
void ImportUploadedCurrency(const QByteArray &data, IniFile &ini)
{
    QByteArray b = data.left(CurrencyBlockSize);
    // Padding to full size lets the fixed offsets below be read without bounds checks.
    b.append(QByteArray(CurrencyBlockSize - b.size(), '\0'));
    for (int n = 1; n <= CurrencyCount; ++n) {
        const int at = 15 * (n - 1);
        ini.writeString(Definition, QStringLiteral("Currency Rate%1").arg(n), rateText(getUInt32(b, at)));
        ini.writeInteger(Definition, QStringLiteral("Currency Rest%1").arg(n), (quint8(b[at + 4]) & 0x40) ? 1 : 0);
        ini.writeString(Definition, QStringLiteral("Currency%1").arg(n), getText(b, at + 5, 10));
    }
    ini.writeString(Conversion, QStringLiteral("Currency Rate"), rateText(getUInt32(b, 75)));
    ini.writeString(Conversion, QStringLiteral("Currency Name"), getText(b, 80, 10));
    ini.writeString(Conversion, QStringLiteral("Print Exchange"),
                    quint8(b[90]) == 1 ? QStringLiteral("YES") : QStringLiteral("NO"));
    ini.writeString(Change, QStringLiteral("Change of REF Rate"), rateText(getUInt32(b, 94)));
    ini.writeString(Change, QStringLiteral("Change of REF Curname"), getText(b, 99, 10));
    ini.writeString(Change, QStringLiteral("Change PLU Price"),
                    quint8(b[109]) == 1 ? QStringLiteral("YES") : QStringLiteral("NO"));
    // Printing the packed bytes as hexadecimal restores the digits, 0x24 giving "24"; the century
    // is put back as a fixed "20".
    if (quint8(b[113]) == 0xA5)
        ini.writeString(Change, QStringLiteral("DateTime"),
                        QString::asprintf("20%.2x%.2x%.2x%.2x%.2x", quint8(b[110]), quint8(b[111]), quint8(b[112]),
                                          quint8(b[114]), quint8(b[115])));
    for (int n = 1; n <= PaymentCount; ++n) {
        const int at = 116 + 17 * (n - 1);
        const QString name = getText(b, at, 15);
        ini.writeString(Payments, QStringLiteral("Name of PayMent%1").arg(n), name);
        // An empty name marks a deleted payment, whatever its form byte says: a zero there would
        // otherwise read as the valid form 0.
        ini.writeInteger(Payments, QStringLiteral("Form of PayMent%1").arg(n),
                         name.isEmpty() ? PaymentFormDelete : quint8(b[at + 15]));
        ini.writeInteger(Payments, QStringLiteral("Currency PayMent%1").arg(n), name.isEmpty() ? 0 : quint8(b[at + 16]));
    }
    ini.writeInteger(Payments, QStringLiteral("PLAT.1"), quint8(b[286]));
    ini.writeInteger(Payments, QStringLiteral("PLAT.2"), quint8(b[287]));
}
