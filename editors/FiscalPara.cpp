/*
 * Turns the registration data in config.ini into the fixed 145-byte record for a fiscal register,
 * and holds the form checks and the tax office search that go with it. CheckFiscalPara judges the
 * entries it is handed; BuildFiscalParaRecord does not call it but reads the values from the ini
 * file, so they have to be stored there first. The record grows in a local buffer of zeros, where
 * putText places texts at fixed offsets, and reaches the caller only when every step has
 * succeeded.
 */
#include "editors/FiscalPara.h"

#include "core/IniFile.h"
#include "core/Language.h"
#include "core/SharedConstants.h"
#include "core/table/Cp1250.h"
#include "editors/ServicePassword.h"

#include <QDir>

namespace FiscalKeys {
// A const at namespace scope is private to its file unless declared extern beforehand, so these
// definitions depend on the header being included above them.
const QString Section = QStringLiteral("Default");
const QString Ownership = QStringLiteral("Type of ownership");
const QString WayOfUse = QStringLiteral("WAY OF USE");
const QString Reference = QStringLiteral("REFERENCE NUMBER");
// The spelling is the key itself: with another text, values already stored under it would no
// longer be found.
const QString Currency = QStringLiteral("WALUTA EWIIDENCY JNA");
const QString ServiceNip = QStringLiteral("SERVICE NIP");
const QString ServiceId = QStringLiteral("ServiceID");
const QString ServiceName = QStringLiteral("Name of ServiceMan");
const QString ExpiryDate = QStringLiteral("EXPIRY DATE");
const QString ServicePassword = QStringLiteral("Service PASSWORD");
const QString TaxOfficeCode = QStringLiteral("TaxOfficeCode");
const QString NipName = QStringLiteral("NIP Name");
const QString TaxNip = QStringLiteral("taxpayer NIP");
} // namespace FiscalKeys

using namespace FiscalKeys;

namespace {

// True for an empty text too, so callers exclude that case by other tests. Only 0 to 9 pass;
// QChar::isDigit would also take the digits of other scripts.
bool allDigits(const QString &t)
{
    for (QChar c : t)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

// Blanks inside a field go as well: "A B; 12" gives "AB" and "12". The result suits matching, not
// display.
QStringList fieldsOf(const QString &line)
{
    QString t = line;
    t.remove(QLatin1Char(' '));
    t.remove(QLatin1Char('\t'));
    return t.split(QLatin1Char(';'));
}

// Replaces exactly as many bytes as it writes, so the record keeps its length and the zeros behind
// a short text remain as padding. The cut counts bytes after conversion; Windows-1250 has one byte
// per character, so it splits none.
void putText(QByteArray &b, int at, int max, const QString &text)
{
    const QByteArray bytes = toCp1250(text).left(max);
    b.replace(at, bytes.size(), bytes);
}

// A check's message; its default also when no language file is there.
QString keyText(const char *key, const char *def)
{
    const QString text = LangKey(QLatin1String(key), QLatin1String(def));
    return text.isEmpty() ? QLatin1String(def) : text;
}

} // namespace

bool IsValidNip(const QString &text)
{
    if (text.size() != 10 || !allDigits(text))
        return false;
    int sum = 0;
    for (int i = 0; i < 9; ++i)
        sum += NipWeights[i] * (text[i].unicode() - '0');
    // A remainder of 10 equals no single digit, so such a number is refused whatever its last
    // digit is.
    return sum % 11 == text[9].unicode() - '0';
}

QStringList SearchTaxOffices(const QStringList &list, const QString &code)
{
    QStringList out;
    if (code.isEmpty() || list.size() <= 1)
        return out;
    const QString upper = code.toUpper(), lower = code.toLower();
    for (qsizetype i = 1; i < list.size(); ++i) {
        const QStringList f = fieldsOf(list[i]);
        if (f.size() < 4)
            continue;
        // The fields are joined without a separator, so a match may span two of them: "12" and
        // "34" are found by "23".
        const QString key = f[1] + f[2] + f[3];
        if (key.contains(upper) || key.contains(lower))
            out << list[i];
    }
    return out;
}

QString TaxOfficeCodeOfLine(const QString &line)
{
    const QStringList f = fieldsOf(line);
    return f.size() > 2 ? f[2] : QString();
}

QString CheckFiscalPara(const FiscalParaEntries &e)
{
    if (e.nipName.isEmpty())
        return keyText("L661", "the data of NIP Name is error.");
    if (!IsValidNip(e.taxNip))
        return keyText("L662", "the data of taxpayer NIP is error.");
    if (e.serviceId.isEmpty())
        return keyText("L663", "the data of ServiceID is error.");
    if (e.serviceName.isEmpty())
        return keyText("L664", "the data of Name of ServiceMan is error.");
    if (e.serviceNip.size() != 10)
        return keyText("L665", "the data of SERVICE NIP is error.");
    // The length test comes before the digit test, which would let an empty code through.
    if (e.taxOfficeCode.size() < 4 || e.taxOfficeCode.size() > 10)
        return keyText("L666", "the length of TaxOfficeCode is between 4 and 10");
    if (!allDigits(e.taxOfficeCode))
        return keyText("L721", "the data of TaxOfficeCode error");
    // The record takes characters 1-4 and 5-13: any other split shifts them.
    const bool empty = e.reference1.isEmpty() && e.reference2.isEmpty();
    const bool whole = e.reference1.size() == 4 && e.reference2.size() == 9 && allDigits(e.reference1) &&
                       allDigits(e.reference2);
    if (!empty && !whole)
        return keyText("L92110", "the REFERENCE NUMBER is 4 and 9 digits, or empty.");
    return {};
}

bool OpenStoredServicePassword(const IniFile &ini, const QString &keyFile, QString *clear, QString *error)
{
    // The reason is collected here because `error` may be null.
    QString why;
    if (OpenServicePassword(ini.readString(Section, ServicePassword), keyFile, clear, &why))
        return true;
    // The form has no field for it: a clear value in the file is read and
    // sealed again at the next save.
    if (error)
        *error = why + QLatin1Char('\n') +
                 FormatText(LangText(92120, "To enter it again, write the password in clear as %s=... in the "
                                            "section [%s] of %s, then open the fiscal parameters and press "
                                            "Download: it is sealed again with this installation's key."),
                            {ServicePassword, Section, QDir::toNativeSeparators(ini.fileName())});
    return false;
}

bool BuildFiscalParaRecord(const IniFile &ini, const QString &keyFile, QByteArray *record, QString *error)
{
    // Bytes no field covers, such as 16, 17 and 46, stay zero.
    QByteArray b(FiscalParaRecordSize, '\0');
    const auto read = [&](const QString &key) { return ini.readString(Section, key); };
    const auto badNumber = [&](const QString &key, const QString &value) {
        if (error)
            *error = FormatText(LangText(92108, "The fiscal parameter \"%s\" holds \"%s\", which is not a number "
                                                "it can hold. Nothing was sent."),
                                {key, value});
        return false;
    };
    // A stored choice outside 0 to 4 counts as 0 instead of stopping the build.
    const auto index = [&](const QString &key) {
        const int v = ini.readInteger(Section, key, 0);
        return v >= 0 && v <= 4 ? v : 0;
    };
    b[0] = char(index(Ownership));
    b[1] = char(index(WayOfUse));
    const QString reference = read(Reference);
    if (!reference.isEmpty())
        putText(b, 2, 14, reference.left(4) + QLatin1Char('/') + reference.mid(4, 9));
    putText(b, 18, 10, read(Currency));
    putText(b, 28, 11, read(ServiceNip));
    const QString id = read(ServiceId).trimmed();
    bool ok = false;
    const int idNumber = id.toInt(&ok);
    // toInt accepts a sign, so "+5" passes the range test and only allDigits refuses it.
    if (!ok || idNumber < 0 || idNumber > 9999 || !allDigits(id))
        return badNumber(ServiceId, id);
    // Padded to four digits: 42 gives "APO0042", seven bytes, which is why 9999 is the upper
    // limit.
    putText(b, 39, 7, QString::asprintf("APO%.4d", idNumber));
    putText(b, 47, 40, read(ServiceName));
    const QString expiry = read(ExpiryDate).trimmed();
    if (!expiry.isEmpty()) {
        for (int i = 0; i < 3; ++i) {
            // Skips the first two characters and stores three numbers, not digits: "20251231"
            // gives the bytes 25, 12 and 31. A text with separators fails, since "2025-12-31"
            // yields "-1" as its second pair.
            const QString pair = expiry.mid(2 + 2 * i, 2);
            const int v = pair.toInt(&ok);
            if (!ok || pair.size() != 2 || !allDigits(pair))
                return badNumber(ExpiryDate, expiry);
            b[87 + i] = char(v);
        }
    }
    QString password;
    // The call has already filled in the message, so nothing is added here.
    if (!OpenStoredServicePassword(ini, keyFile, &password, error))
        return false;
    putText(b, 90, 11, password);
    putText(b, 101, 11, read(TaxOfficeCode));
    putText(b, 112, 11, ini.readString(Section, NipName, QStringLiteral("NIP")));
    putText(b, 123, 22, read(TaxNip));
    *record = b;
    return true;
}
