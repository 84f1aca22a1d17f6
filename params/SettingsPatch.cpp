/*
 * Moves settings between a register's block and the keys held in SettingsValues, in both
 * directions. On a download, PatchSettingsBlockFile reads the file, PatchSettingsBlock works on a
 * copy, and a Patcher walks the schema entries of one part, gathering errors so that the copy
 * replaces the block only if there are none. On an upload, ImportSettingsBlock walks the schema
 * entries of all parts and stores the decoded fields. The special cases of the two directions
 * mirror each other: the tax-free rate, the unnamed ticket, the fare range places and the shared
 * currency byte.
 */
#include "params/SettingsPatch.h"

#include "core/Language.h"
#include "core/table/SaveFile.h"

#include <QFile>
#include <QObject>
#include <QStringList>

namespace {

using F = SettingsField;
using K = SettingsFileKind;
using T = SettingValueType;

// The import puts this in for an empty name or "TICKET"; the patch turns it back into an empty
// name, so the placeholder itself is not sent.
const QString NoTicketName = QStringLiteral("bez nazwy");
// Marks a VAT slot as tax-free inside the block. The settings files hold the slot's zero-based
// number under "Free Tax" instead. The import compares strings, so this must equal the text
// ReadSettingsField gives.
const QString FreeTaxRate = QStringLiteral("100.00");
constexpr int PartCount = 6;

// An empty text stands for success. Size is tested first, so a block wrong on both counts is
// reported for its size.
bool CheckBlock(const QByteArray &block, int machineType, QString *error)
{
    QString text;
    if (block.size() != SettingsBlockSize)
        text = FormatText(LangText(91361, "The settings block holds %s bytes instead of %s; the register keeps its "
                                     "settings."),
                          {QString::number(block.size()), QString::number(SettingsBlockSize)});
    else if (LayoutFamily(machineType) < 0)
        text = FormatText(LangText(91362, "Machine type %s has no settings block."), {QString::number(machineType)});
    if (text.isEmpty())
        return true;
    if (error)
        *error = text;
    return false;
}

// The section is part of the name because a key can stand in several: "-% rate" is a general
// setting and also one of each privilege type.
QString KeyName(const SettingsSchemaEntry &e)
{
    return QStringLiteral("[%1] %2").arg(e.section, e.key);
}

int Find(int machineType, const QString &section, const QString &key)
{
    return FindSettingsSchemaEntry(K::Config, section, key, machineType);
}

// Number of a key ending in digits ("Time14" -> 14, "Decimal3" -> 3).
int KeyNumber(const QString &key)
{
    qsizetype i = key.size();
    while (i > 0 && key[i - 1].isDigit())
        --i;
    return key.mid(i).toInt();
}

// A failed read and a stored zero both return 0; a caller to whom the difference matters must pass
// ok.
int ReadInt(const QByteArray &block, int machineType, F field, int index, bool *ok = nullptr)
{
    QString text;
    const bool read = ReadSettingsField(block, machineType, field, index, &text);
    bool parsed = false;
    const int n = text.toInt(&parsed);
    if (ok)
        *ok = read && parsed;
    return read && parsed ? n : 0;
}

// Goes on after a failure, so that errors can name each failing key at once. The block may be half
// patched by then: give it a copy and drop that copy unless errors is empty. The block and the
// values must outlive the object.
class Patcher {
public:
    Patcher(QByteArray &block, int machineType, const SettingsValues &values)
        : m_block(block), m_type(machineType), m_values(values)
    {
    }

    void run(int part);
    QStringList errors;

private:
    void fail(const QString &what, const QString &reason) { errors << QStringLiteral("%1: %2").arg(what, reason); }
    void write(const SettingsSchemaEntry &e, F field, int index, const QString &text, bool enlarged = false)
    {
        QString why;
        if (!WriteSettingsField(m_block, m_type, field, index, text, &why, enlarged))
            fail(KeyName(e), why);
    }
    void patchEntry(int i, int freeTax, bool freeTaxKnown);
    bool fareByTime() const;
    void patchCurrencyDecimals(int i);

    QByteArray &m_block;
    const int m_type;
    const SettingsValues &m_values;
};

void Patcher::run(int part)
{
    const auto &schema = SettingsSchema();
    const int freeTaxEntry = Find(m_type, SettingsDefaultSection, QStringLiteral("Free Tax"));
    bool freeTaxOk = false;
    // A missing key yields its default of 4, which parses, so freeTaxOk does not show that the
    // files hold the key; freeTaxKnown does.
    const int freeTax = m_values.value(freeTaxEntry).trimmed().toInt(&freeTaxOk);
    const bool vatPart = SettingsFieldDescriptor(F::VatRates).part == part;
    // A bad number matters only to the part that holds the VAT rates; the other parts can still be
    // sent.
    if (vatPart && !freeTaxOk)
        fail(KeyName(schema[freeTaxEntry]), FormatText(LangText(91363, "'%s' is not a number"), {m_values.value(freeTaxEntry)}));
    const bool freeTaxKnown = freeTaxOk && m_values.hasKey(freeTaxEntry);

    for (int i : SettingsSchemaFor(m_type)) {
        const SettingsSchemaEntry &e = schema[i];
        // F::Count marks a key without a field in the block, so it is ruled out before a
        // descriptor is asked for. No elements means this machine type lacks the field.
        if (e.field == F::Count || SettingsFieldDescriptor(e.field).part != part ||
            FieldElementCount(m_type, e.field) == 0)
            continue;
        // -1 matches no VAT element, so an unreadable number makes no rate tax-free.
        patchEntry(i, freeTaxOk ? freeTax : -1, freeTaxKnown);
    }

    // The ninth clerk of types 5-7 is the service clerk; no key names it.
    if (SettingsFieldDescriptor(F::ClerkNames).part == part && FieldElementCount(m_type, F::ClerkNames) > 8) {
        QString why;
        if (!WriteSettingsField(m_block, m_type, F::ClerkNames, 8, ServiceManName, &why))
            fail(QStringLiteral("ClerkName9"), why);
    }
}

// Takes an entry through its special case or, failing one, to the plain write at the end. value()
// returns the default for a missing key, so has must guard each write, or defaults would overwrite
// the register's bytes. The tax-free VAT slot is the one exception.
void Patcher::patchEntry(int i, int freeTax, bool freeTaxKnown)
{
    const SettingsSchemaEntry &e = SettingsSchema()[i];
    const bool has = m_values.hasKey(i);
    const QString v = m_values.value(i);
    // A number kept as text and left blank has no value: the register's
    // bytes stay (an unused currency has no rate).
    const bool blankNumber = e.type == T::Text && v.trimmed().isEmpty() &&
                             SettingsFieldDescriptor(e.field).encoding != FieldEncoding::Text &&
                             SettingsFieldDescriptor(e.field).encoding != FieldEncoding::Line &&
                             SettingsFieldDescriptor(e.field).encoding != FieldEncoding::PostalCode;

    if (e.bit >= 0) {
        QString why;
        if (has && !WriteSettingsFlag(m_block, m_type, e.field, e.element, e.bit, m_values.boolValue(i), &why))
            fail(KeyName(e), why);
        return;
    }

    switch (e.field) {
    case F::HeaderLines:
    case F::TailLines: {
        if (e.type == T::Boolean || !has)
            return; // the bold switch goes with its line
        // A line and its bold switch are one field and go out in one call: element 0 pairs with
        // HeadBold1 or TailBold1. A bold key without its line changes nothing.
        const QString boldKey = e.field == F::HeaderLines ? QStringLiteral("HeadBold%1") : QStringLiteral("TailBold%1");
        const int bold = Find(m_type, e.section, boldKey.arg(e.element + 1));
        write(e, e.field, e.element, v, bold >= 0 && m_values.boolValue(bold));
        return;
    }
    case F::CurrencyDecimals:
        patchCurrencyDecimals(i);
        return;
    case F::VatRates:
        // With Free Tax at 4, VAT5 (element 4) is written as 100.00 whatever rate the files give
        // it. The Free Tax key is enough for this, even where the VAT key is missing.
        if (e.element == freeTax && (has || freeTaxKnown)) {
            write(e, e.field, e.element, FreeTaxRate);
            return;
        }
        break;
    case F::TicketNames:
        if (has)
            write(e, e.field, e.element, v == NoTicketName ? QString() : v);
        return;
    case F::ScaleType:
        if (has && v.trimmed() != QLatin1String("-1"))
            write(e, e.field, e.element, v);
        return;
    case F::FareRangeBytes: {
        if (!has || blankNumber)
            return;
        // The place of Time10-17 follows the fare basis the block will hold.
        const int basisEntry = Find(m_type, SettingsTicketSection, QStringLiteral("Hours or Days calculating fares"));
        // A basis in the settings files wins over the one stored in the block; ok reports on
        // whichever of the two was read.
        bool ok = false;
        const int basis = m_values.hasKey(basisEntry) ? m_values.value(basisEntry).trimmed().toInt(&ok)
                                                      : ReadInt(m_block, m_type, F::FareBasis, 0, &ok);
        const int n = KeyNumber(e.key);
        FareRangeSlot slot;
        if (!ok || !FareRangePlace(basis, n, &slot)) {
            fail(KeyName(e), LangText(91364, "the fare basis is not a number"));
            return;
        }
        QString text = v;
        if (n >= 14 && basis != 0) {
            // Off the hour basis Time14-17 are integers: a text that is none
            // (an "hh:mm" left from the hour basis) is read as the default.
            bool isNumber = false;
            v.trimmed().toInt(&isNumber);
            // With basis 1, "08:30" in Time15 becomes "1", the default of that key, while "45" is
            // written as it stands.
            if (!isNumber)
                text = e.defaultValue;
        }
        QString why;
        if (WriteSettingsField(m_block, m_type, slot.field, slot.index, text, &why))
            return;
        // With fares not based on time the dialog neither shows nor writes
        // Time14-17, so the operator could not mend them: the register's
        // bytes stay.
        if (n >= 14 && !fareByTime())
            return;
        // Reached by Time10-13 on any basis, but by Time14-17 only if fares are based on time.
        fail(KeyName(e), why);
        return;
    }
    default:
        break;
    }
    if (has && !blankNumber)
        write(e, e.field, e.element, v);
}

// Flag53, "fare calculation based on time": the value given, else the
// block's own switch.
bool Patcher::fareByTime() const
{
    const int i = Find(m_type, SettingsTicketSection, QStringLiteral("Flag53"));
    if (i < 0)
        return false;
    if (m_values.hasKey(i))
        return m_values.boolValue(i);
    const SettingsSchemaEntry &e = SettingsSchema()[i];
    bool on = false;
    return ReadSettingsFlag(m_block, m_type, e.field, e.element, e.bit, &on) && on;
}

// Decimal n and sub n share one byte; a missing key keeps its bits.
void Patcher::patchCurrencyDecimals(int i)
{
    // patchEntry comes here once for Decimal n and once for sub n, and at most one visit writes:
    // the Decimal visit if it has a value, else the sub visit if that key exists. With neither,
    // the byte stays.
    const SettingsSchemaEntry &e = SettingsSchema()[i];
    const int n = KeyNumber(e.key);
    const int decimalEntry = Find(m_type, e.section, QStringLiteral("Decimal%1").arg(n));
    const int subEntry = Find(m_type, e.section, QStringLiteral("sub%1").arg(n));
    // A blank Decimal counts as missing instead of failing as a bad number.
    const bool hasDecimals = m_values.hasKey(decimalEntry) && !m_values.value(decimalEntry).trimmed().isEmpty();
    const bool hasSub = m_values.hasKey(subEntry);
    // Written once, from the decimals entry when it has a value.
    if (i == subEntry && hasDecimals)
        return;
    if (i == decimalEntry && !hasDecimals)
        return;
    if (i == subEntry && !hasSub)
        return;

    // A stored 0x86 splits into decimals 2 (low two bits), rest 0x04 and sub on (top bit).
    const int stored = ReadInt(m_block, m_type, F::CurrencyDecimals, e.element);
    int decimals = stored & 0x03;
    int rest = stored & 0x7C; // bits no key describes stay
    if (hasDecimals) {
        qint64 number = 0;
        QString why;
        if (!ParseScaledNumber(m_values.value(decimalEntry), 0, &number, &why)) {
            fail(KeyName(e), why);
            return;
        }
        if (number < 0 || number > 3) {
            fail(KeyName(e), FormatText(LangText(91365, "'%s' decimals do not fit (0 to 3)"), {m_values.value(decimalEntry)}));
            return;
        }
        decimals = int(number);
        // A decimals value clears the middle bits; they survive only when sub n alone is given.
        rest = 0;
    }
    const bool sub = hasSub ? m_values.boolValue(subEntry) : (stored & 0x80) != 0;
    write(e, F::CurrencyDecimals, e.element, QString::number(CurrencyDecimalsByte(decimals, sub) | rest));
}

// Rates are shown with two integer digits: 5.50 becomes 05.50.
QString RateText(const QString &text)
{
    // Adds one zero at most; 23.00 and 100.00 pass unchanged.
    return text.size() < 5 ? QLatin1Char('0') + text : text;
}

} // namespace

bool PatchSettingsBlock(QByteArray &block, int part, int machineType, const SettingsValues &values, QString *error)
{
    if (!CheckBlock(block, machineType, error))
        return false;
    if (part < 0 || part >= PartCount) {
        if (error)
            *error = FormatText(LangText(91366, "There is no settings part %s."), {QString::number(part)});
        return false;
    }
    // Patch a copy, so a failing field leaves the whole block as uploaded.
    QByteArray patched = block;
    Patcher patcher(patched, machineType, values);
    patcher.run(part);
    // One failed key drops the whole copy, including the fields already written to it.
    if (!patcher.errors.isEmpty()) {
        if (error)
            *error = FormatText(LangText(91367, "The settings cannot be sent: %s"), {patcher.errors.join(QStringLiteral("; "))});
        return false;
    }
    block = patched;
    return true;
}

bool PatchSettingsBlockFile(const QString &file, int part, int machineType, const SettingsValues &values,
                            QString *error)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) {
        if (error)
            *error = FormatText(LangText(91368, "Cannot read %s: %s"), {file, in.errorString()});
        return false;
    }
    // One byte more than a block is enough to tell a longer file.
    QByteArray block = in.read(SettingsBlockSize + 1);
    // A short read needs no test here: PatchSettingsBlock refuses anything but a block of the
    // exact size.
    in.close();
    QString why;
    if (!PatchSettingsBlock(block, part, machineType, values, &why)) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(file, why);
        return false;
    }
    if (!WriteFileWhole(file, block, &why)) {
        if (error)
            *error = FormatText(LangText(91369, "Cannot write %s: %s"), {file, why});
        return false;
    }
    return true;
}

// Does not stop at a field that cannot be read. When it returns false after the loop, values
// already holds whatever did decode and must not be taken for complete.
bool ImportSettingsBlock(const QByteArray &block, int machineType, SettingsValues *values, QString *error)
{
    if (!CheckBlock(block, machineType, error))
        return false;
    if (!values)
        return false;
    values->setMachineType(machineType);
    const auto &schema = SettingsSchema();
    // Read before the loop because the places of Time10-17 depend on it; a failed read counts as
    // basis 0.
    const int fareBasis = ReadInt(block, machineType, F::FareBasis, 0);
    int freeTax = -1;
    QStringList errors;

    for (int i : SettingsSchemaFor(machineType)) {
        const SettingsSchemaEntry &e = schema[i];
        if (e.field == F::Count || FieldElementCount(machineType, e.field) == 0)
            continue;
        QString why;
        // The register's "don't print subtotal" switch is sent, never read back.
        if (e.field == F::Flags && e.element == 0 && e.bit == 0 && machineType < 5)
            continue;
        if (e.bit >= 0) {
            bool on = false;
            if (ReadSettingsFlag(block, machineType, e.field, e.element, e.bit, &on, &why))
                values->set(i, on ? QStringLiteral("1") : QStringLiteral("0"));
            else
                errors << QStringLiteral("%1: %2").arg(KeyName(e), why);
            continue;
        }
        // The schema's place is only a start: Time10-17 have element -1 there and take field and
        // index from the slot of the fare basis.
        F field = e.field;
        int index = e.element;
        if (field == F::FareRangeBytes) {
            FareRangeSlot slot;
            FareRangePlace(fareBasis, KeyNumber(e.key), &slot);
            field = slot.field;
            index = slot.index;
        }
        if (field == F::CurrencyDecimals) {
            // Decimal n and sub n both come here for the same byte, and each keeps only its own
            // share.
            int decimals = 0;
            bool sub = false;
            SplitCurrencyDecimalsByte(ReadInt(block, machineType, field, index), &decimals, &sub);
            values->set(i, e.type == T::Boolean ? QString::number(sub ? 1 : 0) : QString::number(decimals));
            continue;
        }
        if ((field == F::HeaderLines || field == F::TailLines) && e.type == T::Boolean)
            continue; // set with its line
        QString text;
        bool enlarged = false;
        if (!ReadSettingsField(block, machineType, field, index, &text, &why, &enlarged)) {
            errors << QStringLiteral("%1: %2").arg(KeyName(e), why);
            continue;
        }
        switch (field) {
        case F::HeaderLines:
        case F::TailLines: {
            // The enlarged mark arrives with the text, so reading Header2 also sets HeadBold2.
            const QString boldKey =
                field == F::HeaderLines ? QStringLiteral("HeadBold%1") : QStringLiteral("TailBold%1");
            values->set(Find(machineType, e.section, boldKey.arg(index + 1)), QString::number(enlarged ? 1 : 0));
            break;
        }
        case F::VatRates:
            // If element 4 reads 100.00, Free Tax becomes 4 and VAT5 is stored as 00.00; the patch
            // turns this back. Should several slots hold 100.00, the last one becomes Free Tax.
            if (text == FreeTaxRate) {
                freeTax = index;
                text = QStringLiteral("00.00");
            }
            text = RateText(text);
            break;
        case F::DiscountRate:
        case F::SurchargeRate:
        case F::PrivilegeDiscountRates:
        case F::PrivilegeSurchargeRates:
            text = RateText(text);
            break;
        case F::ClerkPasswords:
            if (text == QLatin1String("0"))
                text = QStringLiteral("000");
            break;
        case F::TicketNames:
            if (text.isEmpty() || text == QLatin1String("TICKET"))
                text = NoTicketName;
            break;
        case F::PrivilegeNames:
            if (text.isEmpty())
                text = BuiltInPrivilegeTypeName(index);
            break;
        case F::ClerkPrivilegeTypes:
            // The service clerk of types 5-7 always has the service type.
            if (LayoutFamily(machineType) == 3 && index == 8)
                text = QStringLiteral("3");
            break;
        default:
            break;
        }
        // set() also marks the key as present, so a later patch or limited save treats it as
        // given.
        values->set(i, text);
    }
    // No tax-free rate in the block: none may be made tax-free on the way back.
    values->set(Find(machineType, SettingsDefaultSection, QStringLiteral("Free Tax")), QString::number(freeTax));

    if (!errors.isEmpty()) {
        if (error)
            *error = FormatText(LangText(91370, "The settings block cannot be read: %s"), {errors.join(QStringLiteral("; "))});
        return false;
    }
    return true;
}
