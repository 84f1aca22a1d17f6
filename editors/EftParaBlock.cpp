/*
 * Translates between the EFTPara ini section and a fixed parameter block. BuildEFTParaBlock reads
 * the settings through a Reader, which keeps the first error and lets the remaining calls run on
 * harmlessly, so success is checked once at the end. ImportUploadedEFTPara reads the same offsets
 * back. Speed, data bits and stop bits are stored in the ini as list indexes but travel as the
 * numbers shown, so the order of those lists is part of the stored format.
 */
#include "editors/EftParaBlock.h"

#include "core/IniFile.h"
#include "core/Language.h"

#include <limits>

const QString EftSection = QStringLiteral("EFTPara");
const QString EftDefaultIp = QStringLiteral("192.168.1.100");

// The ini holds positions in this list: inserting a speed before the end would change the meaning
// of stored settings.
const QStringList &EftSpeeds()
{
    static const QStringList list{QStringLiteral("9600"), QStringLiteral("19200"), QStringLiteral("38400"),
                                  QStringLiteral("115200")};
    return list;
}

const QStringList &EftDataBits()
{
    static const QStringList list{QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("7"),
                                  QStringLiteral("8")};
    return list;
}

const QStringList &EftStopBits()
{
    static const QStringList list{QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                                  QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("7")};
    return list;
}

// Accepts plain digits with blanks around them; signs, points and an empty text are refused, so
// the result is never negative. `*value` is written on success only.
bool ParseDecimal(const QString &text, qint64 *value)
{
    const QString t = text.trimmed();
    // Eighteen digits stay below the limit of qint64, so the loop below cannot overflow.
    if (t.isEmpty() || t.size() > 18)
        return false;
    qint64 v = 0;
    for (QChar c : t) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        v = v * 10 + (c.unicode() - '0');
    }
    *value = v;
    return true;
}

namespace {

// Stores `width` bytes, lowest first: port 5020 is 0x139C and gives 9C 13. Higher bytes are cut
// off, so the caller's range must fit the width.
void put(QByteArray &b, int at, int width, qint64 v)
{
    for (int i = 0; i < width; ++i)
        b[at + i] = char((quint64(v) >> (8 * i)) & 0xFF);
}

// The counterpart of put; `width` may be at most 4, the size of the result.
quint32 get(const QByteArray &b, int at, int width)
{
    quint32 v = 0;
    for (int i = 0; i < width; ++i)
        v |= quint32(quint8(b[at + i])) << (8 * i);
    return v;
}

// Reads the numbers of [EFTPara], each checked against its field.
class Reader {
public:
    // Keeps a reference to the ini and the error pointer, so both must outlive the Reader.
    Reader(const IniFile &ini, QString *error) : m_ini(ini), m_error(error) {}

    bool ok() const { return m_ok; }

    // A number typed as text.
    qint64 number(const char *key, const char *def, qint64 min, qint64 max)
    {
        // After a failure nothing more is checked, which keeps the first message from being
        // overwritten.
        if (!m_ok)
            return 0;
        const QString text = m_ini.readString(EftSection, QLatin1String(key), QLatin1String(def));
        qint64 v = 0;
        // A text that does not parse leaves v at 0, and a value out of range is still returned;
        // neither matters, as the failed block is thrown away.
        if (!ParseDecimal(text, &v) || v < min || v > max)
            fail(key, text, min, max);
        return v;
    }

    // A combo's item index.
    int index(const char *key, int def, int count)
    {
        if (!m_ok)
            return 0;
        const QString text = m_ini.readString(EftSection, QLatin1String(key), QString::number(def));
        bool isNumber = false;
        const int v = text.trimmed().toInt(&isNumber);
        // Valid indexes run from 0 to count - 1, which is also the range the message names.
        if (!isNumber || v < 0 || v >= count)
            fail(key, text, 0, count - 1);
        return v;
    }

    // The number a combo shows at its stored index.
    qint64 shown(const char *key, int def, const QStringList &items)
    {
        const int i = index(key, def, int(items.size()));
        // The index is used only after the check passed; a refused one may lie outside the list.
        // With the default 3, Speed gives 115200.
        return m_ok ? items.at(i).toLongLong() : 0;
    }

    bool flag(const char *key) const { return m_ini.readBool(EftSection, QLatin1String(key), false); }

    void fail(const char *key, const QString &text, qint64 min, qint64 max)
    {
        m_ok = false;
        if (m_error)
            *m_error = FormatText(LangText(92103, "EFT parameter \"%s\": \"%s\" is not a number from %d to %d. "
                                                  "Nothing was sent."),
                                  {QLatin1String(key), text, QString::number(min), QString::number(max)});
    }

private:
    const IniFile &m_ini;
    QString *m_error;
    bool m_ok = true;
};

constexpr qint64 MaxInt32 = std::numeric_limits<qint32>::max();

} // namespace

// `*block` is assigned only if all values passed, so a refused setting leaves the caller's block
// as it was. Bytes without a setting, such as 46 to 87, stay zero.
bool BuildEFTParaBlock(const IniFile &ini, QByteArray *block, QString *error)
{
    Reader r(ini, error);
    QByteArray b(EftParaBlockSize, '\0');
    b[0] = char(r.index("TYP TERMINALA", 0, 2));
    b[1] = char(r.index("PARAM.KOMUNIKACJI", 0, 2));
    b[2] = char(r.flag("ECR IS SERVER") ? 1 : 0);
    const QString ip = ini.readString(EftSection, QStringLiteral("IP Address"), EftDefaultIp);
    const QStringList parts = ip.split(QLatin1Char('.'));
    if (parts.size() == 4) {
        for (int i = 0; i < 4 && r.ok(); ++i) {
            qint64 v = 0;
            if (!ParseDecimal(parts[i], &v) || v > 255)
                r.fail("IP Address", ip, 0, 255);
            b[3 + i] = char(v);
        }
    }
    put(b, 7, 2, r.number("Port", "5020", 0, 65535));
    put(b, 9, 4, r.number("Connection Timeout", "6000", 0, MaxInt32));
    put(b, 13, 4, r.number("Answer TimeOut", "1000", 0, MaxInt32));
    put(b, 17, 2, r.number("com_num", "4", 0, 65535));
    // Speed needs the four bytes: 115200 is 0x1C200 and would not fit in two.
    put(b, 19, 4, r.shown("Speed", 3, EftSpeeds()));
    b[23] = char(r.shown("Data Bits", 4, EftDataBits()));
    b[24] = char(r.shown("Stop Bits", 1, EftStopBits()));
    b[25] = char(r.index("Parity", 0, 5));
    b[26] = char(r.index("FLOW CONTROL", 0, 3));
    put(b, 27, 4, r.number("ACK/NAK TimeOut", "3000", 0, MaxInt32));
    put(b, 31, 4, r.number("PayMent TimeOut", "60000", 0, MaxInt32));
    put(b, 35, 4, r.number("Read TimeOut", "1000", 0, MaxInt32));
    put(b, 39, 4, r.number("Write TimeOut", "500", 0, MaxInt32));
    b[43] = char(r.flag("poweronchk") ? 1 : 0);
    b[44] = char(r.index("ENCRYPTED TRANSMISSION", 0, 3));
    b[45] = char(r.flag("EftDFRFlag") ? 1 : 0);
    const qint64 period = r.number("EftPeriod", "0", 0, 99);
    // The period is either 0 or 30 to 99, so 20 passes the first check and is refused here.
    // Testing ok first keeps an earlier message in place.
    if (r.ok() && period != 0 && period < 30)
        r.fail("EftPeriod", QString::number(period), 30, 99);
    b[88] = char(period);
    b[89] = char(r.flag("T1 after connecting EFT") ? 1 : 0);
    put(b, 90, 2, r.number("T1 TO CONNECT EFT", "0", 0, 65535));
    b[92] = char(r.flag("Devide EFT PRINTOUTS") ? 1 : 0);
    b[93] = char(r.flag("ASK FOR CASHBACK") ? 1 : 0);
    if (!r.ok())
        return false;
    *block = b;
    return true;
}

// Values are stored as received, without the ranges BuildEFTParaBlock applies; those are checked
// when a block is next built.
void ImportUploadedEFTPara(const QByteArray &data, IniFile &ini)
{
    QByteArray b = data.left(EftParaBlockSize);
    // Missing bytes read as zero, so a short upload still gives a value for the settings written
    // below.
    b.append(QByteArray(EftParaBlockSize - b.size(), '\0'));
    const auto num = [&](const char *key, quint32 v) { ini.writeString(EftSection, QLatin1String(key), QString::number(v)); };
    const auto flag = [&](const char *key, bool v) { ini.writeBool(EftSection, QLatin1String(key), v); };
    // Turns the number back into its list position: 19200 is stored as 1. A number not in the list
    // is stored as -1, which Reader::index does not accept.
    const auto indexIn = [&](const char *key, const QStringList &items, quint32 v) {
        ini.writeInteger(EftSection, QLatin1String(key), int(items.indexOf(QString::number(v))));
    };
    num("TYP TERMINALA", quint8(b[0]));
    num("PARAM.KOMUNIKACJI", quint8(b[1]));
    flag("ECR IS SERVER", quint8(b[2]) == 1);
    ini.writeString(EftSection, QStringLiteral("IP Address"),
                    QString::asprintf("%.3d.%.3d.%.3d.%.3d", quint8(b[3]), quint8(b[4]), quint8(b[5]), quint8(b[6])));
    num("Port", get(b, 7, 2));
    num("Connection Timeout", get(b, 9, 4));
    num("Answer TimeOut", get(b, 13, 4));
    indexIn("Speed", EftSpeeds(), get(b, 19, 4));
    indexIn("Data Bits", EftDataBits(), quint8(b[23]));
    indexIn("Stop Bits", EftStopBits(), quint8(b[24]));
    num("Parity", quint8(b[25]));
    num("FLOW CONTROL", quint8(b[26]));
    num("ACK/NAK TimeOut", get(b, 27, 4));
    num("PayMent TimeOut", get(b, 31, 4));
    num("Read TimeOut", get(b, 35, 4));
    num("Write TimeOut", get(b, 39, 4));
    flag("poweronchk", quint8(b[43]) == 1);
    num("ENCRYPTED TRANSMISSION", quint8(b[44]));
    flag("EftDFRFlag", quint8(b[45]) == 1);
    num("EftPeriod", quint8(b[88]));
    flag("T1 after connecting EFT", quint8(b[89]) == 1);
    num("T1 TO CONNECT EFT", get(b, 90, 2));
    flag("Devide EFT PRINTOUTS", quint8(b[92]) != 0);
    flag("ASK FOR CASHBACK", quint8(b[93]) == 1);
}
