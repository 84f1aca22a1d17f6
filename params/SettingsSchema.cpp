/*
 * Ties each key of the two settings files to its default and its field in the register's block,
 * and loads and saves the values. BuildSchema lists the entries once; from then on an entry is
 * known by its position in that table, and the lookups, SettingsValues and the save filters pass
 * this number around. A key may have one entry for each range of machine types, so a lookup first
 * finds the name and then picks by type. Loading marks only keys found in the files as present,
 * while value() gives the default for the others. Saving checks the integers before it writes
 * either file.
 */
#include "params/SettingsSchema.h"
#include "core/Language.h"
#include "core/IniFile.h"
#include "core/SysInfo.h"
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <algorithm>
#include <array>
#include <memory>

namespace {

using F = SettingsField;
using K = SettingsFileKind;
using T = SettingValueType;


QString num(int n)
{
    return QString::number(n);
}
QString boolText(bool b)
{
    return b ? QStringLiteral("1") : QStringLiteral("0");
}

// Collects the entries in their final order: the position in the vector becomes the entry number.
struct Builder {
    std::vector<SettingsSchemaEntry> entries;

    // types is a mask of the machine types that have the key. bit stays -1 unless the key is a
    // single switch within its element. Mind the order: types comes before bit here, but after it
    // in the entry.
    void add(K file, const QString &section, const QString &key, T type, const QString &def, F field, int element,
             unsigned types, int bit = -1)
    {
        entries.push_back({file, section, key, type, def, field, element, bit, types});
    }
    void config(const QString &key, T type, const QString &def, F field, int element, unsigned types, int bit = -1)
    {
        add(K::Config, SettingsDefaultSection, key, type, def, field, element, types, bit);
    }
    void ticket(const QString &key, T type, const QString &def, F field, int element, int bit = -1)
    {
        add(K::Config, SettingsTicketSection, key, type, def, field, element, AllMachineTypes, bit);
    }
};

// Flag mn of types 0-4 that have a check box, and their defaults.
bool SmallFlagHasBox(int m, int n)
{
    // Flag04, Flag14, Flag36 and Flag37 get no entry, so neither a patch nor an import deals with
    // those bits.
    if ((m == 0 && n == 4) || (m == 1 && n == 4) || (m == 3 && n >= 6))
        return false;
    return true;
}

bool SmallFlagDefault(int m, int n)
{
    // Both digits packed into one number: 6 is Flag06, 21 is Flag21. Flags not listed start on.
    static const std::array<int, 8> offKeys = {1, 2, 6, 11, 15, 21, 23, 30};
    for (int k : offKeys)
        if (k == m * 10 + n)
            return false;
    return true;
}

bool ParameterDefault(int m, int n)
{
    // Packed in the same way, but this list holds the parameters that start on.
    static const std::array<int, 10> onKeys = {1, 5, 10, 12, 13, 21, 22, 27, 35, 36};
    for (int k : onKeys)
        if (k == m * 10 + n)
            return true;
    return false;
}

// Default of PRIVILEGEkn for a privilege type. Type 1 starts with the switches of type 0 plus 20;
// type 2 has all but 17, 37 and 77, type 3 all but 37 and 77; from type 4 on everything starts
// off.
bool PrivilegeSwitchDefault(int type, int k, int n)
{
    const int key = k * 10 + n;
    switch (type) {
    case 0:
    case 1:
        if (key == 0 || key == 1 || (key >= 3 && key <= 7) || (key >= 10 && key <= 14) || key == 64 || key == 67)
            return true;
        return type == 1 && key == 20;
    case 2:
        return key != 17 && key != 37 && key != 77;
    case 3:
        return key != 37 && key != 77;
    default:
        return false;
    }
}

// A key whose default or spelling differs between machine types is added once for each range. The
// masks of such twins must not overlap: a lookup stops at the first match and would not reach the
// second.
std::vector<SettingsSchemaEntry> BuildSchema()
{
    Builder b;
    const unsigned all = AllMachineTypes, small = SmallMachineTypes, large = LargeMachineTypes;

    // [Default]
    b.config(QStringLiteral("-% rate"), T::Text, QStringLiteral("00.00"), F::DiscountRate, 0, all);
    b.config(QStringLiteral("+% rate"), T::Text, QStringLiteral("00.00"), F::SurchargeRate, 0, all);
    // Types 0-4 keep it in a hidden edit; it is loaded like any other key.
    b.config(QStringLiteral("Print Speed"), T::Integer, num(3), F::PrintSpeed, 0, all);
    // The spellings differ only in case. The index ignores case, so either one finds the entry of
    // the machine type asked for, while loading and saving use the spelling of that type.
    b.config(QStringLiteral("Scaletype"), T::Integer, num(1), F::ScaleType, 0, small);
    b.config(QStringLiteral("ScaleType"), T::Integer, num(1), F::ScaleType, 0, large);
    // F::Count means the key has no field of its own. Free Tax still shapes the block: it is the
    // zero-based number of the VAT slot sent as tax-free, so 4 means VAT5.
    b.config(QStringLiteral("Free Tax"), T::Integer, num(4), F::Count, 0, all);
    b.config(QStringLiteral("Privilege Type"), T::Integer, num(0), F::Count, 0, all);
    b.config(QStringLiteral("Dark"), T::Integer, num(4), F::LcdDarkness, 0, small);
    b.config(QStringLiteral("Dark"), T::Integer, num(7), F::LcdDarkness, 0, large);
    b.config(QStringLiteral("GROUP 100 TIME"), T::Integer, num(1), F::Group100Time, 0, all);
    // The small types call these switches Flag and the large ones Parameter, yet both mean bit n
    // of element m: Flag12 and Parameter12 are element 1, bit 2.
    for (int m = 0; m < 4; ++m)
        for (int n = 0; n < 8; ++n) {
            if (SmallFlagHasBox(m, n))
                b.config(QStringLiteral("Flag%1%2").arg(m).arg(n), T::Boolean, boolText(SmallFlagDefault(m, n)),
                         F::Flags, m, small, n);
            if (!((m == 2 || m == 3) && n == 4))
                b.config(QStringLiteral("Parameter%1%2").arg(m).arg(n), T::Boolean, boolText(ParameterDefault(m, n)),
                         F::Flags, m, large, n);
        }
    for (int n = 1; n <= 9; ++n) {
        const unsigned types = n == 9 ? large : all;
        // The ninth clerk of types 5-7 is the service clerk: its name is fixed.
        if (n < 9)
            b.config(QStringLiteral("ClerkName%1").arg(n), T::Text, {}, F::ClerkNames, n - 1, types);
        b.config(QStringLiteral("ClerkPWD%1").arg(n), T::Text, {}, F::ClerkPasswords, n - 1, types);
        // One digit, so Flag1 does not clash with Flag01 above. Clerks 1 to 4 default to privilege
        // types 0 to 3, clerks 5 to 8 to type 0 and clerk 9 to type 3.
        b.config(QStringLiteral("Flag%1").arg(n), T::Integer,
                 num(n <= 4   ? n - 1
                     : n == 9 ? 3
                              : 0),
                 F::ClerkPrivilegeTypes, n - 1, types);
    }
    for (int n = 1; n <= 5; ++n) {
        b.config(QStringLiteral("Header%1").arg(n), T::Text, {}, F::HeaderLines, n - 1, small);
        // A switch without a bit number: it shares field and element with its line, and the patch
        // writes the two together.
        b.config(QStringLiteral("HeadBold%1").arg(n), T::Boolean, boolText(false), F::HeaderLines, n - 1, small);
    }
    for (int n = 1; n <= 2; ++n) {
        b.config(QStringLiteral("Tail%1").arg(n), T::Text, {}, F::TailLines, n - 1, all);
        b.config(QStringLiteral("TailBold%1").arg(n), T::Boolean, boolText(false), F::TailLines, n - 1, all);
    }
    for (int n = 1; n <= 3; ++n)
        b.config(QStringLiteral("L%1").arg(n), T::Text, {}, F::TaxpayerNameLines, n - 1, large);
    b.config(QStringLiteral("PostalCode"), T::Text, {}, F::PostalCode, 0, large);
    b.config(QStringLiteral("City"), T::Text, {}, F::City, 0, large);
    b.config(QStringLiteral("Street1"), T::Text, {}, F::Streets, 0, large);
    b.config(QStringLiteral("Street2"), T::Text, {}, F::Streets, 1, large);
    b.config(QStringLiteral("BuildingNo"), T::Text, {}, F::BuildingNo, 0, large);
    b.config(QStringLiteral("PlaceNo"), T::Text, {}, F::PlaceNo, 0, large);
    b.config(QStringLiteral("PostalOffice"), T::Text, {}, F::PostalOffice, 0, large);
    for (int n = 1; n <= 4; ++n)
        b.config(QStringLiteral("AdVer%1").arg(n), T::Text, {}, F::AdvertisementLines, n - 1, large);
    b.config(QStringLiteral("MaxRecAmount"), T::Text, QStringLiteral("00.00"), F::MaxReceiptAmount, 0, large);
    b.config(QStringLiteral("EcrNOInShop"), T::Integer, num(1), F::RegisterNumberInShop, 0, large);
    b.config(QStringLiteral("AclostSleepMin"), T::Integer, num(15), F::BatterySleepMinutes, 0, large);
    b.config(QStringLiteral("AcSleepMin"), T::Integer, num(60), F::AcSleepMinutes, 0, large);
    for (int n = 1; n <= 10; ++n)
        b.config(QStringLiteral("BCode%1").arg(n), T::Integer, num(0), F::BarcodeTypes, n - 1, all);
    // Defaults of VAT1 to VAT4; the later rates start at 99.99. VAT8 and VAT9 exist only on the
    // small types.
    static const char *const vatDefaults[] = {"23.00", "08.00", "05.00", "00.00"};
    for (int n = 1; n <= 9; ++n) {
        const QString def = QLatin1String(n <= 4 ? vatDefaults[n - 1] : "99.99");
        b.config(QStringLiteral("VAT%1").arg(n), T::Text, def, F::VatRates, n - 1, n <= 7 ? all : small);
    }
    for (int n = 1; n <= 6; ++n) {
        const unsigned types = n <= 5 ? all : small;
        b.config(QStringLiteral("cyName%1").arg(n), T::Text, {}, F::CurrencyNames, n - 1, types);
        b.config(QStringLiteral("Rate%1").arg(n), T::Text, {}, F::CurrencyRates, n - 1, types);
        // Text, so that a blank can be saved: CheckNumbers would refuse a blank integer, and the
        // patch takes a blank Decimal as missing.
        b.config(QStringLiteral("Decimal%1").arg(n), T::Text, num(0), F::CurrencyDecimals, n - 1, types);
        b.config(QStringLiteral("sub%1").arg(n), T::Boolean, boolText(false), F::CurrencyDecimals, n - 1, types);
    }

    // [Ticket mode]
    b.ticket(QStringLiteral("IsTicketMode"), T::Boolean, boolText(false), F::Count, 0);
    b.ticket(QStringLiteral("Identifier 1 or 2 search"), T::Integer, num(0), F::IdentifierSearch, 0);
    b.ticket(QStringLiteral("Hours or Days calculating fares"), T::Integer, num(0), F::FareBasis, 0);
    // Flag40-47 fill element 0 and Flag50-54 element 1, hence m - 4. Only Flag42 and Flag54 start
    // on.
    for (int m = 4; m <= 5; ++m)
        for (int n = 0; n < (m == 4 ? 8 : 5); ++n)
            b.ticket(QStringLiteral("Flag%1%2").arg(m).arg(n), T::Boolean,
                     boolText((m == 4 && n == 2) || (m == 5 && n == 4)), F::TicketFlags, m - 4, n);
    for (int n = 1; n <= 2; ++n)
        b.ticket(QStringLiteral("Ticketname%1").arg(n), T::Text, {}, F::TicketNames, n - 1);
    for (int n = 3; n <= 4; ++n) {
        // The name has no field in the block; the index below does, with identifier 3 at element
        // 0.
        b.ticket(QStringLiteral("Identifier name%1").arg(n), T::Text, {}, F::Count, 0);
        b.ticket(QStringLiteral("Identifier name Index%1").arg(n), T::Integer, num(-1), F::IdentifierNames, n - 3);
    }
    for (int n = 5; n <= 12; ++n)
        b.ticket(QStringLiteral("Additional info%1").arg(n), T::Text, {}, F::AdditionalInfoLines, n - 5);
    // Time10-17: their place in the range block follows the fare basis.
    // Time14-17 hold "hh:mm" on the hour basis, hence text.
    for (int n = 10; n <= 17; ++n)
        b.ticket(QStringLiteral("Time%1").arg(n), n < 14 ? T::Integer : T::Text, num((n - 10) % 4), F::FareRangeBytes,
                 -1);
    // 16 values of p by 5 of f with four keys each make 320 entries. The key names p first, but
    // FareCellIndex takes f first: P3F2RT is FareCellIndex(2, true, 3).
    for (int p = 1; p <= 16; ++p)
        for (int f = 1; f <= 5; ++f) {
            const QString cell = QStringLiteral("P%1F%2").arg(p).arg(f);
            b.ticket(cell + QLatin1String("ST"), T::Integer, num(30), F::FareTimes, FareCellIndex(f, false, p));
            b.ticket(cell + QLatin1String("RT"), T::Integer, num(60), F::FareTimes, FareCellIndex(f, true, p));
            b.ticket(cell + QLatin1String("SP"), T::Text, {}, F::FarePrices, FareCellIndex(f, false, p));
            b.ticket(cell + QLatin1String("RP"), T::Text, {}, F::FarePrices, FareCellIndex(f, true, p));
        }

    // Privilegeconfig.ini; type 8 exists on types 5-7 only.
    for (int t = 0; t <= 8; ++t) {
        const unsigned types = t < 8 ? all : large;
        const QString section = PrivilegeSectionName(t);
        auto priv = [&](const QString &key, T type, const QString &def, F field, int element, int bit = -1) {
            b.add(K::Privilege, section, key, type, def, field, element, types, bit);
        };
        priv(QStringLiteral("Privilege Name"), T::Text, BuiltInPrivilegeTypeName(t), F::PrivilegeNames, t);
        priv(QStringLiteral("-% rate"), T::Text, QStringLiteral("00.00"), F::PrivilegeDiscountRates, t);
        priv(QStringLiteral("+% rate"), T::Text, QStringLiteral("00.00"), F::PrivilegeSurchargeRates, t);
        priv(QStringLiteral("MAXIMAL SURCHARGE"), T::Text, QStringLiteral("00.00"), F::PrivilegeMaxSurcharges, t);
        priv(QStringLiteral("MAXIMAL DISCOUNT"), T::Text, QStringLiteral("00.00"), F::PrivilegeMaxDiscounts, t);
        // Each privilege type takes eight elements of eight bits: PRIVILEGE35 of type 2 is element
        // 2 * 8 + 3 = 19, bit 5.
        for (int k = 0; k < 8; ++k)
            for (int n = 0; n < 8; ++n)
                priv(QStringLiteral("PRIVILEGE%1%2").arg(k).arg(n), T::Boolean,
                     boolText(PrivilegeSwitchDefault(t, k, n)), F::PrivilegeSwitches, t * 8 + k, n);
    }
    return b.entries;
}

// Lower case and trimming make a lookup independent of case and outer blanks. The line breaks keep
// the parts apart, so the end of a section cannot pass for the start of a key.
QString keyOf(SettingsFileKind file, const QString &section, const QString &key)
{
    return QString::number(int(file)) + QLatin1Char('\n') + section.trimmed().toLower() + QLatin1Char('\n') +
           key.trimmed().toLower();
}

// (file, section, key) lower case -> the entries of that key, one per machine-type range.
const std::multimap<QString, int> &SchemaIndex()
{
    // A multimap, because a key such as Dark stands for two entries, one for each range of types.
    static const std::multimap<QString, int> index = [] {
        std::multimap<QString, int> m;
        const auto &schema = SettingsSchema();
        for (int i = 0; i < int(schema.size()); ++i)
            m.emplace(keyOf(schema[i].file, schema[i].section, schema[i].key), i);
        return m;
    }();
    return index;
}

// Changes booleans only: "2" and "-1" become "1", and a text that is no number becomes the
// default. A bad integer passes as it is and is caught by CheckNumbers on saving.
QString normalized(const SettingsSchemaEntry &e, const QString &text)
{
    if (e.type != T::Boolean)
        return text;
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    return ok ? boolText(n != 0) : e.defaultValue;
}

} // namespace

// Built on the first call and not changed afterwards, so entry numbers and references stay valid.
// C++ runs the initialisation of a local static once, even if several threads arrive together.
const std::vector<SettingsSchemaEntry> &SettingsSchema()
{
    static const std::vector<SettingsSchemaEntry> schema = BuildSchema();
    return schema;
}

// Gives positions in the full schema, in ascending order, so they can be used directly with
// SettingsSchema() and SettingsValues.
std::vector<int> SettingsSchemaFor(int machineType)
{
    std::vector<int> out;
    const auto &schema = SettingsSchema();
    for (int i = 0; i < int(schema.size()); ++i)
        if (schema[i].appliesTo(machineType))
            out.push_back(i);
    return out;
}

// Gives -1 if the key is unknown or belongs only to other types. For Dark, type 2 finds the entry
// with default 4 and type 6 the one with default 7.
int FindSettingsSchemaEntry(SettingsFileKind file, const QString &section, const QString &key, int machineType)
{
    const auto range = SchemaIndex().equal_range(keyOf(file, section, key));
    for (auto it = range.first; it != range.second; ++it)
        if (SettingsSchema()[it->second].appliesTo(machineType))
            return it->second;
    return -1;
}

QString SettingsDefault(SettingsFileKind file, const QString &section, const QString &key, int machineType)
{
    const int i = FindSettingsSchemaEntry(file, section, key, machineType);
    return i < 0 ? QString() : SettingsSchema()[i].defaultValue;
}

QString BuiltInPrivilegeTypeName(int type)
{
    static const char *const names[] = {"CASHIER", "SENIOR CASHIER", "MANAGER", "SERVICEMAN"};
    // Types 4 to 7 have no built-in name; 8 and beyond have no name at all.
    if (type < 0 || type >= 4)
        return {};
    return QLatin1String(names[type]);
}

// Section names are part of the file format: with a change here, privileges already saved would
// read as missing.
QString PrivilegeSectionName(int type)
{
    return QStringLiteral("PrivilegeType%1").arg(type);
}

// No separator is added, so LangPath has to end with one.
QString PrivilegeIniPath()
{
    return SysInfo.LangPath + QStringLiteral("Privilegeconfig.ini");
}

// Gives the stored text, else the schema default, else an empty text for a number outside the
// schema, such as the -1 of a failed lookup. hasKey() tells a stored value from a default.
QString SettingsValues::value(int entry) const
{
    const auto it = m_values.find(entry);
    if (it != m_values.end())
        return it->second;
    const auto &schema = SettingsSchema();
    return entry >= 0 && entry < int(schema.size()) ? schema[entry].defaultValue : QString();
}

QString SettingsValues::value(SettingsFileKind file, const QString &section, const QString &key) const
{
    return value(FindSettingsSchemaEntry(file, section, key, m_machineType));
}

// Ignores a number outside the schema, so the result of a failed lookup can be passed in. A stored
// value counts as present even if it equals the default.
void SettingsValues::set(int entry, const QString &value)
{
    const auto &schema = SettingsSchema();
    if (entry < 0 || entry >= int(schema.size()))
        return;
    m_values[entry] = normalized(schema[entry], value);
    m_present.insert(entry);
}

bool SettingsValues::set(SettingsFileKind file, const QString &section, const QString &key, const QString &value)
{
    // The machine type decides which entry a key means, so it has to be set beforehand.
    const int entry = FindSettingsSchemaEntry(file, section, key, m_machineType);
    if (entry < 0)
        return false;
    set(entry, value);
    return true;
}

bool SettingsValues::hasKey(SettingsFileKind file, const QString &section, const QString &key) const
{
    return hasKey(FindSettingsSchemaEntry(file, section, key, m_machineType));
}

// A missing file is no error: its keys are just not present, so a patch keeps the register's bytes
// for them.
SettingsValues LoadSettingsValues(int machineType, const QString &configPath, const QString &privilegePath)
{
    SettingsValues values;
    values.setMachineType(machineType);
    std::unique_ptr<IniFile> config, privilege;
    if (!configPath.isEmpty() && QFileInfo::exists(configPath))
        config = std::make_unique<IniFile>(configPath);
    if (!privilegePath.isEmpty() && QFileInfo::exists(privilegePath))
        privilege = std::make_unique<IniFile>(privilegePath);
    const auto &schema = SettingsSchema();
    for (int i : SettingsSchemaFor(machineType)) {
        const SettingsSchemaEntry &e = schema[i];
        const IniFile *ini = e.file == K::Config ? config.get() : privilege.get();
        // Storing the default here would make hasKey() true and send it to the register. A key
        // that exists but does not parse is different: it is stored as its default and counts as
        // present.
        if (!ini || !ini->valueExists(e.section, e.key))
            continue;
        // A number that does not parse reads as the default, as everywhere else.
        if (e.type == T::Integer)
            values.set(i, QString::number(ini->readInteger(e.section, e.key, e.defaultValue.toInt())));
        else if (e.type == T::Boolean)
            values.set(i, boolText(ini->readBool(e.section, e.key, e.defaultValue == QLatin1String("1"))));
        else
            values.set(i, ini->readString(e.section, e.key, e.defaultValue));
    }
    return values;
}

namespace {

using EntryFilter = std::function<bool(int entry)>;

// Writes the entries of one file. An empty path skips that file and counts as success; without a
// filter, all entries of the machine type are written.
bool SaveOne(const SettingsValues &values, SettingsFileKind kind, const QString &path, QString *error,
             const EntryFilter &which = {})
{
    if (path.isEmpty())
        return true;
    const auto &schema = SettingsSchema();
    const std::vector<int> entries = SettingsSchemaFor(values.machineType());
    // A limited save that writes nothing into this file leaves it alone.
    if (which &&
        std::none_of(entries.begin(), entries.end(), [&](int i) { return schema[i].file == kind && which(i); }))
        return true;
    IniFile ini(path);
    for (int i : entries) {
        const SettingsSchemaEntry &e = schema[i];
        if (e.file != kind || (which && !which(i)))
            continue;
        // Gives the default for a key that is not present, so an unfiltered save fills in the
        // whole file.
        const QString v = values.value(i);
        // The conversion is not checked here: CheckNumbers must have run before with the same
        // filter.
        if (e.type == T::Integer)
            ini.writeInteger(e.section, e.key, v.trimmed().toInt());
        else if (e.type == T::Boolean)
            ini.writeBool(e.section, e.key, v == QLatin1String("1"));
        else
            ini.writeString(e.section, e.key, v);
    }
    if (!ini.flush()) {
        if (error)
            *error = ini.errorString();
        return false;
    }
    return true;
}

// Every number first, so a bad one leaves both files untouched.
bool CheckNumbers(const SettingsValues &values, QString *error, const EntryFilter &which = {})
{
    // Takes the same filter as the save, so a bad number that would not be written does not block
    // it. A blank integer counts as bad; texts are not tested.
    const auto &schema = SettingsSchema();
    for (int i : SettingsSchemaFor(values.machineType())) {
        const SettingsSchemaEntry &e = schema[i];
        if (e.type != T::Integer || (which && !which(i)))
            continue;
        bool ok = false;
        values.value(i).trimmed().toInt(&ok);
        if (!ok) {
            if (error)
                *error = FormatText(LangText(91371, "'%s' is not a valid integer value"), {values.value(i)});
            return false;
        }
    }
    return true;
}

} // namespace

bool SaveSettingsValues(const SettingsValues &values, const QString &configPath, const QString &privilegePath,
                        QString *error)
{
    if (!CheckNumbers(values, error))
        return false;
    // The files are saved one after the other: if the first fails, the second is not tried; if the
    // second fails, the first has already been saved.
    return SaveOne(values, K::Config, configPath, error) && SaveOne(values, K::Privilege, privilegePath, error);
}

bool SaveSettingsValuesWhere(const SettingsValues &values, const QString &configPath, const QString &privilegePath,
                             const std::function<bool(const SettingsSchemaEntry &)> &which, QString *error)
{
    const auto &schema = SettingsSchema();
    // Limits the save to present keys, so no defaults are written for the others; an empty which
    // lets all present keys through. The filter refers to this call's arguments and must not
    // outlive it.
    const EntryFilter filter = [&](int i) { return values.hasKey(i) && (!which || which(schema[i])); };
    if (!CheckNumbers(values, error, filter))
        return false;
    return SaveOne(values, K::Config, configPath, error, filter) &&
           SaveOne(values, K::Privilege, privilegePath, error, filter);
}
