/*
 * Checks the settings table, which maps each section and key of config.ini and Privilegeconfig.ini
 * to a place in a machine type's block, and the load and save driven by it. The tests look entries
 * up by index, so FindSettingsSchemaEntry and SettingsSchemaFor have to agree for the same machine
 * type. The file tests write a small file into a temporary directory, load it into a
 * SettingsValues, change or save that, and then compare both the values and the raw bytes on disk.
 * Types 0, 2 and 6 stand for the machine families whose keys and defaults differ.
 */
#include "params/SettingsSchema.h"

#include "core/table/Cp1250.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <set>

namespace {

using K = SettingsFileKind;
using T = SettingValueType;

const QString Def = QStringLiteral("Default");
const QString Ticket = QStringLiteral("Ticket mode");

// GoogleTest builds a new fixture object for each test, so each test starts with an empty
// directory that goes away with m_dir. Neither file exists until a test writes or saves it, which
// is what lets tests assert that Privilegeconfig.ini is still absent.
class SettingsSchemaFiles : public ::testing::Test {
protected:
    QString config() const { return m_dir.filePath(QStringLiteral("config.ini")); }
    QString privilege() const { return m_dir.filePath(QStringLiteral("Privilegeconfig.ini")); }
    QTemporaryDir m_dir;
};

// Every entry must name a place that exists in the block of each machine
// type it applies to, and no key may appear twice for one machine type.
TEST(SettingsSchema, EveryEntryFeedsAnExistingPlaceOnce)
{
    const auto &schema = SettingsSchema();
    for (int type = 0; type < 8; ++type) {
        // The set starts empty for each machine type, because the same key may well have one entry
        // for one type and another entry for another. The id puts the file number before the
        // lower-cased names, so two spellings such as "Scaletype" and "ScaleType" count as one key
        // within a type.
        std::set<QString> seen;
        for (int i : SettingsSchemaFor(type)) {
            const SettingsSchemaEntry &e = schema[i];
            const QString id = QString::number(int(e.file)) + e.section.toLower() + QLatin1Char('/') + e.key.toLower();
            EXPECT_TRUE(seen.insert(id).second) << "type " << type << " duplicate " << id.toStdString();
            // The section is passed in upper case and the key in lower case, so the lookup must
            // ignore case in both and still return this very index.
            EXPECT_EQ(FindSettingsSchemaEntry(e.file, e.section.toUpper(), e.key.toLower(), type), i);
            // SettingsField::Count is the marker for an entry without a field, so there is no
            // element or bit to check.
            if (e.field == SettingsField::Count)
                continue;
            // A negative element means that the place is not fixed but is worked out from the
            // number in the key: mid(4) of "Time14" gives 14. The place has to exist for both
            // values, 0 and 1, of the first argument.
            if (e.element < 0) {
                FareRangeSlot slot;
                EXPECT_TRUE(FareRangePlace(0, e.key.mid(4).toInt(), &slot)) << e.key.toStdString();
                EXPECT_TRUE(FareRangePlace(1, e.key.mid(4).toInt(), &slot)) << e.key.toStdString();
                continue;
            }
            // Elements count from zero, so the count itself is already out of range.
            EXPECT_LT(e.element, FieldElementCount(type, e.field))
                << "type " << type << " " << e.section.toStdString() << "/" << e.key.toStdString();
            // The comparison works in both directions: a Boolean in one of these three packed
            // fields must have a bit number, and an entry of another type or in another field must
            // not have one.
            EXPECT_EQ(e.bit >= 0, e.type == T::Boolean &&
                                      (e.field == SettingsField::Flags || e.field == SettingsField::TicketFlags ||
                                       e.field == SettingsField::PrivilegeSwitches))
                << e.key.toStdString();
        }
    }
}

// One expected default. machineType picks the pass of the loop that checks the row, so a row with
// a type the loop does not visit would be passed over silently.
struct DefaultCase {
    int machineType;
    K file;
    const char *section;
    const char *key;
    const char *expected;
};

TEST_F(SettingsSchemaFiles, MissingKeysTakeTheTableDefaults)
{
    // config.ini without [Default] or [Ticket mode]; Privilegeconfig.ini missing.
    writeAll(config(), "[Other]\r\nDark=9\r\n");
    // The numbering of the keys is exact: "Flag03" with default 1 and "Flag3" with default 2 are
    // separate settings. One key can also have a default per machine type, as "Dark" does with 4
    // for type 0 and 7 for type 6.
    const DefaultCase cases[] = {
        {0, K::Config, "Default", "VAT1", "23.00"},
        {0, K::Config, "Default", "VAT2", "08.00"},
        {0, K::Config, "Default", "VAT3", "05.00"},
        {0, K::Config, "Default", "VAT4", "00.00"},
        {0, K::Config, "Default", "VAT5", "99.99"},
        {0, K::Config, "Default", "VAT9", "99.99"},
        {0, K::Config, "Default", "Free Tax", "4"},
        {0, K::Config, "Default", "Print Speed", "3"},
        {6, K::Config, "Default", "Print Speed", "3"},
        {0, K::Config, "Default", "Dark", "4"},
        {6, K::Config, "Default", "Dark", "7"},
        {0, K::Config, "Default", "Scaletype", "1"},
        {0, K::Config, "Default", "-% rate", "00.00"},
        {0, K::Config, "Default", "Flag01", "0"},
        {0, K::Config, "Default", "Flag03", "1"},
        {0, K::Config, "Default", "Flag26", "1"},
        {0, K::Config, "Default", "Flag30", "0"},
        {6, K::Config, "Default", "Parameter01", "1"},
        {6, K::Config, "Default", "Parameter02", "0"},
        {6, K::Config, "Default", "Parameter36", "1"},
        {0, K::Config, "Default", "Flag1", "0"},
        {0, K::Config, "Default", "Flag3", "2"},
        {0, K::Config, "Default", "Flag4", "3"},
        {0, K::Config, "Default", "Flag5", "0"},
        {6, K::Config, "Default", "Flag9", "3"},
        {2, K::Config, "Default", "GROUP 100 TIME", "1"},
        {6, K::Config, "Default", "EcrNOInShop", "1"},
        {6, K::Config, "Default", "AclostSleepMin", "15"},
        {6, K::Config, "Default", "AcSleepMin", "60"},
        {6, K::Config, "Default", "MaxRecAmount", "00.00"},
        {0, K::Config, "Default", "Decimal1", "0"},
        {0, K::Config, "Ticket mode", "Flag42", "1"},
        {0, K::Config, "Ticket mode", "Flag43", "0"},
        {0, K::Config, "Ticket mode", "Flag54", "1"},
        {0, K::Config, "Ticket mode", "Identifier name Index3", "-1"},
        {0, K::Config, "Ticket mode", "Time12", "2"},
        {0, K::Config, "Ticket mode", "Time17", "3"},
        {0, K::Config, "Ticket mode", "P16F5ST", "30"},
        {0, K::Config, "Ticket mode", "P1F1RT", "60"},
        {0, K::Privilege, "PrivilegeType0", "Privilege Name", "CASHIER"},
        {0, K::Privilege, "PrivilegeType3", "Privilege Name", "SERVICEMAN"},
        {0, K::Privilege, "PrivilegeType4", "Privilege Name", ""},
        {6, K::Privilege, "PrivilegeType8", "Privilege Name", ""},
        {0, K::Privilege, "PrivilegeType0", "PRIVILEGE00", "1"},
        {0, K::Privilege, "PrivilegeType0", "PRIVILEGE02", "0"},
        {0, K::Privilege, "PrivilegeType0", "PRIVILEGE67", "1"},
        {0, K::Privilege, "PrivilegeType0", "PRIVILEGE20", "0"},
        {0, K::Privilege, "PrivilegeType1", "PRIVILEGE20", "1"},
        {0, K::Privilege, "PrivilegeType2", "PRIVILEGE17", "0"},
        {0, K::Privilege, "PrivilegeType2", "PRIVILEGE16", "1"},
        {0, K::Privilege, "PrivilegeType3", "PRIVILEGE17", "1"},
        {0, K::Privilege, "PrivilegeType3", "PRIVILEGE77", "0"},
        {0, K::Privilege, "PrivilegeType5", "PRIVILEGE00", "0"},
        {0, K::Privilege, "PrivilegeType1", "MAXIMAL DISCOUNT", "00.00"},
    };
    // This list has to hold every machineType used in the table above.
    for (int type : {0, 2, 6}) {
        const SettingsValues v = LoadSettingsValues(type, config(), privilege());
        for (const DefaultCase &c : cases) {
            if (c.machineType != type)
                continue;
            SCOPED_TRACE(testing::Message() << "type " << type << " [" << c.section << "] " << c.key);
            const int entry = FindSettingsSchemaEntry(c.file, QLatin1String(c.section), QLatin1String(c.key), type);
            // A fatal check, since a negative index must not reach value() and hasKey() below.
            ASSERT_GE(entry, 0);
            EXPECT_EQ(v.value(entry), QLatin1String(c.expected));
            // The default is checked along two routes, once as filled in by the load and once
            // straight from the table, so the two cannot drift apart.
            EXPECT_EQ(SettingsDefault(c.file, QLatin1String(c.section), QLatin1String(c.key), type),
                      QLatin1String(c.expected));
            // A value that came from the table is not reported as a key of the file; hasKey() is
            // how callers tell the two cases apart.
            EXPECT_FALSE(v.hasKey(entry));
        }
    }
    // Loading never creates a file.
    EXPECT_FALSE(QFile::exists(privilege()));
}

TEST(SettingsSchema, KeysOfOtherMachineTypesAreNotInTheirTable)
{
    // A negative index means that the key is not in the table of that machine type.
    EXPECT_LT(FindSettingsSchemaEntry(K::Config, Def, QStringLiteral("Header1"), 6), 0);
    EXPECT_LT(FindSettingsSchemaEntry(K::Config, Def, QStringLiteral("Parameter01"), 0), 0);
    EXPECT_LT(FindSettingsSchemaEntry(K::Config, Def, QStringLiteral("Flag04"), 0), 0); // no check box
    EXPECT_LT(FindSettingsSchemaEntry(K::Config, Def, QStringLiteral("VAT8"), 6), 0);
    EXPECT_LT(FindSettingsSchemaEntry(K::Config, Def, QStringLiteral("cyName6"), 6), 0);
    EXPECT_LT(FindSettingsSchemaEntry(K::Privilege, QStringLiteral("PrivilegeType8"), QStringLiteral("-% rate"), 0), 0);
    // The same section and key as the line before are found for type 5, which shows that the
    // machine type decides and not the spelling of the key.
    EXPECT_GE(FindSettingsSchemaEntry(K::Privilege, QStringLiteral("PrivilegeType8"), QStringLiteral("-% rate"), 5), 0);
    EXPECT_TRUE(BuiltInPrivilegeTypeName(8).isEmpty());
    EXPECT_TRUE(BuiltInPrivilegeTypeName(-1).isEmpty());
}

TEST_F(SettingsSchemaFiles, KeysAreLoadedWhateverTheirCase)
{
    // The hidden print speed of types 0-4 comes from its key like any other.
    writeAll(config(), "[default]\r\nprint speed=5\r\nSCALETYPE=2\r\nsub1=1\r\ndark=abc\r\nheadbold1=yes\r\n[TICKET "
                       "MODE]\r\ntime10=3\r\n");
    for (int type : {0, 6}) {
        // The empty second path loads config.ini alone.
        const SettingsValues v = LoadSettingsValues(type, config(), {});
        EXPECT_EQ(v.value(K::Config, Def, QStringLiteral("Print Speed")), QStringLiteral("5"));
        EXPECT_TRUE(v.hasKey(K::Config, Def, QStringLiteral("Print Speed")));
        EXPECT_EQ(v.value(K::Config, Def, type < 5 ? QStringLiteral("Scaletype") : QStringLiteral("ScaleType")),
                  QStringLiteral("2"));
        EXPECT_EQ(v.value(K::Config, Def, QStringLiteral("Sub1")), QStringLiteral("1"));
        EXPECT_EQ(v.value(K::Config, Ticket, QStringLiteral("Time10")), QStringLiteral("3"));
        // Numbers that do not parse read as the default.
        EXPECT_EQ(v.value(K::Config, Def, QStringLiteral("Dark")),
                  type < 5 ? QStringLiteral("4") : QStringLiteral("7"));
        // Presence and validity are separate: "dark=abc" yields the default as its value, yet the
        // key still counts as present in the file.
        EXPECT_TRUE(v.hasKey(K::Config, Def, QStringLiteral("Dark")));
        if (type < 5) {
            // The file says "yes", which is not taken as a true Boolean, so the value reads as 0.
            EXPECT_EQ(v.value(K::Config, Def, QStringLiteral("HeadBold1")), QStringLiteral("0"));
        }
        EXPECT_FALSE(v.hasKey(K::Config, Def, QStringLiteral("GROUP 100 TIME")));
    }
}

// A distinct value for every entry that differs from its default.
QString ProbeValue(const SettingsSchemaEntry &e, int i)
{
    // The value has to differ from the default, or the round trip could not tell a loaded value
    // from one filled in because the key was lost.
    switch (e.type) {
    case T::Boolean:
        return e.defaultValue == QLatin1String("1") ? QStringLiteral("0") : QStringLiteral("1");
    case T::Integer:
        // The result runs from 100 to 249, for example 107 for entry 7, so it fits in one byte and
        // is larger than the small numeric defaults.
        return QString::number(100 + i % 150);
    case T::Text:
        break;
    }
    // The index makes each text unique. The three Polish letters are outside ASCII but present in
    // Windows-1250, so they survive only if the text is converted the same way on save and on
    // load.
    return QStringLiteral("v%1 \u017C\u00F3\u0142w").arg(i);
}

TEST_F(SettingsSchemaFiles, SaveThenLoadKeepsEveryValueAndForeignLines)
{
    // The foreign lines carry details that a parse and rewrite would lose: a comment, spaces
    // around the equals sign, a blank line, an indented key and the single byte BF, which is not
    // valid UTF-8 on its own.
    const QByteArray foreignHead = "; kept\r\n[Network]\r\nPort = 5000\r\nHost=ecr\r\n\r\n";
    const QByteArray foreignDefault = "[Default]\r\nLanguage=PL \xBF\r\n  Unknown key = x\r\n";
    // Flag01 is a known key of [Default], but here it stands in another section, so a search by
    // key name alone would overwrite it.
    const QByteArray foreignTail = "[Zzz]\r\nFlag01=keep\r\n";
    const QByteArray privilegeForeign = "[PrivilegeType9]\r\nPRIVILEGE00=7\r\n";
    for (int type : {0, 2, 6}) {
        SCOPED_TRACE(testing::Message() << "machine type " << type);
        // All passes share one directory, so both files are put back to their starting content
        // before each machine type.
        writeAll(config(), foreignHead + foreignDefault + foreignTail);
        writeAll(privilege(), privilegeForeign);

        SettingsValues values = LoadSettingsValues(type, config(), privilege());
        const auto &schema = SettingsSchema();
        const std::vector<int> entries = SettingsSchemaFor(type);
        for (int i : entries)
            values.set(i, ProbeValue(schema[i], i));
        QString error;
        ASSERT_TRUE(SaveSettingsValues(values, config(), privilege(), &error)) << error.toStdString();

        // Reading the files again shows what was really written. hasKey() must now hold for every
        // entry, so the save also adds the keys that the file did not have before.
        const SettingsValues loaded = LoadSettingsValues(type, config(), privilege());
        for (int i : entries) {
            EXPECT_TRUE(loaded.hasKey(i)) << schema[i].key.toStdString();
            EXPECT_EQ(loaded.value(i), ProbeValue(schema[i], i))
                << schema[i].section.toStdString() << "/" << schema[i].key.toStdString();
        }

        const QByteArray written = readAll(config());
        EXPECT_TRUE(written.startsWith(foreignHead));
        // The whole block must still be in one piece, so added keys may follow the foreign lines
        // of [Default] but not come between them.
        EXPECT_TRUE(written.contains(foreignDefault)) << "the foreign [Default] lines moved or changed";
        EXPECT_TRUE(written.contains(foreignTail));
        EXPECT_TRUE(readAll(privilege()).startsWith(privilegeForeign));

        // A second save of the same values changes no byte.
        ASSERT_TRUE(SaveSettingsValues(loaded, config(), privilege(), &error));
        EXPECT_EQ(readAll(config()), written);
    }
}

TEST_F(SettingsSchemaFiles, CreatedFilesAreReadableByTheOwnerOnly)
{
    // Only config.ini exists beforehand, so one save covers both cases: it rewrites this file and
    // creates the other.
    writeAll(config(), "[Default]\r\n");
    ASSERT_TRUE(
        QFile::setPermissions(config(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    // The permissions are read back rather than assumed, because a file system may not store
    // exactly the bits that were asked for.
    const QFile::Permissions before = QFile::permissions(config());
    ASSERT_TRUE(SaveSettingsValues(LoadSettingsValues(0, {}, {}), config(), privilege()));

    const QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner;
    // Qt also reports the rights of the current user in bits of their own. The mask drops those
    // and keeps owner, group and others, so that the comparison with ownerOnly can be exact.
    const QFile::Permissions mask = ownerOnly | QFile::ExeOwner | QFile::ReadGroup | QFile::WriteGroup |
                                    QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    EXPECT_EQ(QFile::permissions(privilege()) & mask, ownerOnly);
    // An existing file keeps the permissions it had.
    EXPECT_EQ(QFile::permissions(config()) & mask, before & mask);
}

TEST_F(SettingsSchemaFiles, IntegerThatIsNoNumberStopsTheSaveBeforeAnyWrite)
{
    const QByteArray original = "[Default]\r\nDark=4\r\n";
    writeAll(config(), original);
    SettingsValues values = LoadSettingsValues(6, config(), privilege());
    // set() takes the text as it is; the number is checked only when saving. Type 6 is used
    // because its table has this key.
    values.set(K::Config, Def, QStringLiteral("EcrNOInShop"), QStringLiteral("1a"));
    QString error;
    EXPECT_FALSE(SaveSettingsValues(values, config(), privilege(), &error));
    EXPECT_FALSE(error.isEmpty());
    // Both files are checked: the existing one keeps its bytes and the missing one is not created,
    // so validation has to finish before the first file is opened for writing.
    EXPECT_EQ(readAll(config()), original);
    EXPECT_FALSE(QFile::exists(privilege()));
}

} // namespace
