#pragma once
#include "params/SettingsBlock.h"
#include <QString>
#include <functional>
#include <map>
#include <set>
#include <vector>

// The config.ini sections that hold the register settings.
inline const QString SettingsDefaultSection = QStringLiteral("Default");
inline const QString SettingsTicketSection = QStringLiteral("Ticket mode");

// Every key of the parameter settings files in one table: config.ini (or a
// settings text file saved by the operator) and Privilegeconfig.ini. The
// dialog and the block patch take their defaults from here, so a part is
// never sent to a register with defaults the operator never saw.

enum class SettingsFileKind {
    Config,   // config.ini or a settings text file: [Default], [Ticket mode]
    Privilege // Privilegeconfig.ini: [PrivilegeType0] .. [PrivilegeType8]
};

enum class SettingValueType { Text, Integer, Boolean };

// Machine types as bits: bit t is machine type t.
constexpr unsigned AllMachineTypes = 0xFF;
constexpr unsigned SmallMachineTypes = 0x1F; // types 0 to 4
constexpr unsigned LargeMachineTypes = 0xE0; // types 5 to 7

struct SettingsSchemaEntry {
    SettingsFileKind file;
    QString section;
    QString key; // spelled as written; matched without regard to case
    SettingValueType type;
    QString defaultValue; // Booleans "1" / "0"
    // The block field the key feeds; SettingsField::Count when it feeds none
    // directly ("Free Tax", "Privilege Type", "IsTicketMode", ...).
    SettingsField field;
    // Element of the field; -1 when the place follows the fare basis
    // (Time10 to Time17, see FareRangePlace).
    int element;
    int bit; // switch 0..7 of a flag byte; -1 for whole elements
    unsigned machineTypes;

    bool appliesTo(int machineType) const
    {
        return machineType >= 0 && machineType < 8 && (machineTypes >> machineType) & 1u;
    }
};

// The whole table, each key once per machine-type range it applies to.
const std::vector<SettingsSchemaEntry> &SettingsSchema();
// Indexes into SettingsSchema() of the entries of one machine type, in table order.
std::vector<int> SettingsSchemaFor(int machineType);
// Index of the entry of the machine type for section and key (any case); -1 for none.
int FindSettingsSchemaEntry(SettingsFileKind file, const QString &section, const QString &key, int machineType);
// The default of a key for the machine type; empty for a key not in the table.
QString SettingsDefault(SettingsFileKind file, const QString &section, const QString &key, int machineType);

// Built-in names of privilege types 0 to 7; empty for any other type.
QString BuiltInPrivilegeTypeName(int type);
// "PrivilegeType"t.
QString PrivilegeSectionName(int type);

// Privilegeconfig.ini in the language folder.
QString PrivilegeIniPath();

// The values of every entry of one machine type, as text (Booleans "1" / "0").
class SettingsValues {
public:
    // The loaded or set value, or the entry's default when neither happened.
    QString value(int entry) const;
    QString value(SettingsFileKind file, const QString &section, const QString &key) const;
    bool boolValue(int entry) const { return value(entry) == QLatin1String("1"); }
    void set(int entry, const QString &value);
    bool set(SettingsFileKind file, const QString &section, const QString &key, const QString &value);

    // Whether the settings file held the key when loaded (or the value was
    // set since). A field whose key is missing keeps the register's bytes.
    bool hasKey(int entry) const { return m_present.count(entry) != 0; }
    bool hasKey(SettingsFileKind file, const QString &section, const QString &key) const;

    int machineType() const { return m_machineType; }
    void setMachineType(int machineType) { m_machineType = machineType; }

private:
    int m_machineType = 0;
    std::map<int, QString> m_values;
    std::set<int> m_present;
};

// Reads every entry of the machine type; a missing file or key gives the
// default. An empty path skips that file (all its entries take defaults).
SettingsValues LoadSettingsValues(int machineType, const QString &configPath, const QString &privilegePath);

// Writes every entry of the machine type from the values. Only the schema's
// keys change; other sections and keys stay byte-identical. An Integer value
// that is not a number stops the save before anything is written. A file the
// save creates is readable by its owner only. An empty path skips that file.
bool SaveSettingsValues(const SettingsValues &values, const QString &configPath, const QString &privilegePath,
                        QString *error = nullptr);

// Writes only the entries of the machine type that the values hold (loaded
// from a file or set since) and `which` accepts; every other key of both
// files stays as it was. Numbers are checked before anything is written.
bool SaveSettingsValuesWhere(const SettingsValues &values, const QString &configPath, const QString &privilegePath,
                             const std::function<bool(const SettingsSchemaEntry &)> &which, QString *error = nullptr);
