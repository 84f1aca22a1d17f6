/*
 * Checks that settings values are written into a fixed-size register block, and read back from it,
 * without disturbing unrelated bytes. The tests start from seeded random blocks, patch one or more
 * of the parts 0 to 5 from a SettingsValues object, and compare the result with the untouched copy
 * or with field positions taken from the layout functions. AllKeys and NoKeys supply the two
 * extremes of input: every key present, or none. Two fixtures repeat tests per machine type and
 * set the global ServiceManName first, because patching can write that name without any key. The
 * round-trip tests then import a patched block and patch it again, expecting identical bytes.
 */
#include "params/SettingsPatch.h"

#include "core/Language.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <vector>

namespace {

using K = SettingsFileKind;
using F = SettingsField;

const QString Def = QStringLiteral("Default");
const QString Ticket = QStringLiteral("Ticket mode");

// The same seed gives the same bytes on every run, so a failure can be repeated. Random content
// makes stray writes visible: in a block of zeros, a wrongly written zero would go unnoticed.
QByteArray RandomBlock(quint32 seed)
{
    QRandomGenerator rng(seed);
    QByteArray block(SettingsBlockSize, '\0');
    for (char &c : block)
        c = char(rng.bounded(256));
    return block;
}

// Values holding every key of the machine type (as if the files had them
// all), at their defaults; hours-mode times are "hh:mm".
SettingsValues AllKeys(int machineType)
{
    SettingsValues v;
    v.setMachineType(machineType);
    // Storing a value under its own index looks idle but turns a default into a present key. The
    // patch skips absent keys, so without this step the fields would keep their random bytes.
    for (int i : SettingsSchemaFor(machineType))
        v.set(i, v.value(i));
    // Gives Time14 to Time17 the texts 00:30, 01:30, 02:30 and 03:30. The digit after the leading
    // zero is n - 14, and the round-trip test relies on Time15 being 01:30.
    for (int n = 14; n <= 17; ++n)
        v.set(K::Config, Ticket, QStringLiteral("Time%1").arg(n), QStringLiteral("0%1:30").arg(n - 14));
    return v;
}

// Only the machine type is set, so a test can add single keys and know that nothing else should be
// written. It is also the start for imports, where a key that is present must have come from the
// block.
SettingsValues NoKeys(int machineType)
{
    SettingsValues v;
    v.setMachineType(machineType);
    return v;
}

// Bytes any field of the part may change (plus the fixed service clerk name).
std::vector<bool> PartBytes(int machineType, int part)
{
    std::vector<bool> mask(SettingsBlockSize, false);
    for (const FieldDescriptor &d : SettingsFieldTable()) {
        if (d.part != part)
            continue;
        // The element count is asked per machine type, because a field can have a different number
        // of elements, or other positions, on another type.
        for (int i = 0; i < FieldElementCount(machineType, d.id); ++i) {
            int offset = 0, size = 0;
            // EXPECT is needed here because ASSERT macros return without a value and cannot be
            // used in a function that returns a vector.
            EXPECT_TRUE(FieldElementRange(machineType, d.id, i, &offset, &size));
            for (int b = offset; b < offset + size; ++b)
                mask[size_t(b)] = true;
        }
    }
    return mask;
}

// Reads four bytes, lowest first. The quint8 casts stop bytes of 0x80 and above from being
// sign-extended where char is signed, and widening to quint32 before the shift keeps the top byte
// out of the sign bit of an int.
quint32 U32At(const QByteArray &block, int offset)
{
    return quint8(block[offset]) | quint32(quint8(block[offset + 1])) << 8 | quint32(quint8(block[offset + 2])) << 16 |
           quint32(quint8(block[offset + 3])) << 24;
}

// Gives the block position of one element, counted from zero. The result starts at -1, which is no
// valid index, and the size is not needed, so a null pointer is passed for it.
int Offset(int machineType, F field, int index)
{
    int offset = -1;
    FieldElementRange(machineType, field, index, &offset, nullptr);
    return offset;
}

class SettingsPatchTypes : public ::testing::TestWithParam<int> {
protected:
    // ServiceManName is global and is set before each test, so the result does not depend on what
    // ran earlier.
    void SetUp() override { ServiceManName = QStringLiteral("SERWIS"); }
};

// One machine type of each layout family.
INSTANTIATE_TEST_SUITE_P(Families, SettingsPatchTypes, ::testing::Values(0, 1, 2, 5));

TEST_P(SettingsPatchTypes, EachPartChangesOnlyItsOwnBytes)
{
    const int type = GetParam();
    const SettingsValues values = AllKeys(type);
    for (int part = 0; part < 6; ++part) {
        SCOPED_TRACE(part);
        // Each type and part gets its own seed, for example 123 for type 2 and part 3, so no two
        // combinations share a background.
        const QByteArray uploaded = RandomBlock(quint32(100 + type * 10 + part));
        QByteArray block = uploaded;
        QString error;
        ASSERT_TRUE(PatchSettingsBlock(block, part, type, values, &error)) << error.toStdString();
        // The size is checked before the loop below, which indexes both blocks up to
        // SettingsBlockSize.
        ASSERT_EQ(block.size(), SettingsBlockSize);
        const std::vector<bool> allowed = PartBytes(type, part);
        int changed = 0;
        for (int b = 0; b < SettingsBlockSize; ++b) {
            if (block[b] != uploaded[b]) {
                ++changed;
                EXPECT_TRUE(allowed[size_t(b)]) << "byte " << b << " lies outside part " << part;
            }
        }
        // Only a minimum is required, because a written byte can happen to equal the random byte
        // it replaces. An exact count would depend on the seed.
        EXPECT_GT(changed, 0) << "the part was not written at all";
    }
}

TEST_P(SettingsPatchTypes, MissingKeysKeepTheRegistersBytes)
{
    const int type = GetParam();
    const QByteArray uploaded = RandomBlock(7);
    for (int part = 0; part < 6; ++part) {
        QByteArray block = uploaded;
        ASSERT_TRUE(PatchSettingsBlock(block, part, type, NoKeys(type)));
        // Only the service clerk's fixed name may be written without a key.
        for (int b = 0; b < SettingsBlockSize; ++b) {
            if (block[b] != uploaded[b]) {
                // The type test comes before the offset lookups, so element 8 of the clerk names
                // is asked for only on types 5 and up. The name may occupy 11 bytes from there.
                EXPECT_TRUE(part == 3 && type >= 5 && b >= Offset(type, F::ClerkNames, 8) &&
                            b < Offset(type, F::ClerkNames, 8) + 11)
                    << "part " << part << " byte " << b;
            }
        }
    }

    // One present key changes its own element only; one flag key its own bit only.
    SettingsValues one = NoKeys(type);
    // Both keys go into the same object, but they belong to different parts: patching part 2 must
    // write only the rate, and patching part 0 only the flag.
    ASSERT_TRUE(one.set(K::Config, Def, QStringLiteral("VAT2"), QStringLiteral("8")));
    const QString flagKey = type >= 5 ? QStringLiteral("Parameter01") : QStringLiteral("Flag01");
    ASSERT_TRUE(one.set(K::Config, Def, flagKey, QStringLiteral("1")));
    QByteArray block = uploaded;
    ASSERT_TRUE(PatchSettingsBlock(block, 2, type, one));
    const int vat2 = Offset(type, F::VatRates, 1);
    for (int b = 0; b < SettingsBlockSize; ++b) {
        if (b != vat2 && b != vat2 + 1) {
            ASSERT_EQ(block[b], uploaded[b]) << b;
        }
    }
    // A rate is stored in hundredths, low byte first: 8 becomes 800, which is 0x0320, so the bytes
    // are 0x20 and then 0x03.
    EXPECT_EQ(quint8(block[vat2]), 800 & 0xFF);
    EXPECT_EQ(quint8(block[vat2 + 1]), 800 >> 8);

    block = uploaded;
    ASSERT_TRUE(PatchSettingsBlock(block, 0, type, one));
    const int flags = Offset(type, F::Flags, 0);
    for (int b = 0; b < SettingsBlockSize; ++b) {
        if (b != flags) {
            ASSERT_EQ(block[b], uploaded[b]) << b;
        }
    }
    // Flag 01 is bit 1 of the first flag byte, mask 0x02. That bit is cleared on both sides, so
    // the comparison covers the other seven bits sharing the byte.
    EXPECT_EQ(quint8(block[flags]) & ~0x02, quint8(uploaded[flags]) & ~0x02);
}

// One text value with its expected outcome. The field and index locate the stored number and are
// used only by rows that succeed. The index counts from zero, so VAT2 is element 1 and Rate1 is
// element 0, while PrivilegeType1 is element 1 because its section names start at 0.
struct NumberCase {
    const char *section;
    const char *key;
    const char *value;
    int part;
    F field;
    int index;
    qint64 stored; // -1: the patch must fail
};

TEST_P(SettingsPatchTypes, NumbersConvertOrFailNamingTheKey)
{
    const int type = GetParam();
    // Rates and prices are stored in hundredths, with a point or a comma accepted: 5.5 and 5,5
    // both give 550. Passwords and currency rates are stored as whole numbers, and spaces around
    // them are ignored.
    const NumberCase cases[] = {
        {"Default", "-% rate", "5.5", 0, F::DiscountRate, 0, 550},
        {"Default", "-% rate", "5,5", 0, F::DiscountRate, 0, 550},
        {"Default", "+% rate", "5;5", 0, F::SurchargeRate, 0, -1},
        {"Default", "VAT2", "12x", 2, F::VatRates, 1, -1},
        {"Default", "ClerkPWD1", " 12 ", 3, F::ClerkPasswords, 0, 12},
        {"Default", "ClerkPWD1", "abc", 3, F::ClerkPasswords, 0, -1},
        {"Default", "Rate1", " 41234 ", 5, F::CurrencyRates, 0, 41234},
        {"Default", "Rate1", "4.1.2", 5, F::CurrencyRates, 0, -1},
        {"Default", "Decimal1", "7", 5, F::CurrencyDecimals, 0, -1},
        {"Ticket mode", "P1F1SP", "12.50", 4, F::FarePrices, 0, 1250},
        {"Ticket mode", "P1F1SP", "12..5", 4, F::FarePrices, 0, -1},
        {"Ticket mode", "Time14", "25:99", 4, F::FareRangeMinutes, 0, -1},
        {"PrivilegeType1", "MAXIMAL DISCOUNT", "x", 3, F::PrivilegeMaxDiscounts, 1, -1},
    };
    for (const NumberCase &c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        SettingsValues values = NoKeys(type);
        // Section names beginning with Privilege live in a different settings file from the
        // others, so the file is chosen by that prefix.
        const K file = QLatin1String(c.section).startsWith(QLatin1String("Privilege")) ? K::Privilege : K::Config;
        ASSERT_TRUE(values.set(file, QLatin1String(c.section), QLatin1String(c.key), QLatin1String(c.value)));
        if (QLatin1String(c.key) == QLatin1String("Time14")) {
            // A time is checked on the hour basis with fares based on time
            // (RangeTimesFollowTheBasisAndFlag53 has the other cases).
            ASSERT_TRUE(values.set(K::Config, Ticket, QStringLiteral("Hours or Days calculating fares"), "0"));
            // Flag53 has to be ticked for the failing row: with it clear, a time that does not fit
            // would leave the bytes alone and the patch would succeed.
            ASSERT_TRUE(values.set(K::Config, Ticket, QStringLiteral("Flag53"), "1"));
        }
        const QByteArray uploaded = RandomBlock(3);
        QByteArray block = uploaded;
        QString error;
        const bool ok = PatchSettingsBlock(block, c.part, type, values, &error);
        if (c.stored < 0) {
            EXPECT_FALSE(ok);
            EXPECT_TRUE(error.contains(QLatin1String(c.key))) << error.toStdString();
            // A failed patch must leave the whole block as it was, including fields handled before
            // the bad value was reached.
            EXPECT_EQ(block, uploaded);
            continue;
        }
        ASSERT_TRUE(ok) << error.toStdString();
        int offset = 0, size = 0;
        ASSERT_TRUE(FieldElementRange(type, c.field, c.index, &offset, &size));
        quint64 stored = 0;
        // Rebuilds the number from its highest byte down, so one loop serves every element size up
        // to eight bytes. For 550 the bytes are 0x26, 0x02: the loop takes 2 first, then 2 * 256 +
        // 38 = 550.
        for (int b = size - 1; b >= 0; --b)
            stored = stored << 8 | quint8(block[offset + b]);
        EXPECT_EQ(stored, quint64(c.stored));
    }
}

// Time14-17 on either fare basis with the other basis's texts present.
// Off the hour basis they are integers and a text that is none is read as
// the default. A text that still does not fit keeps the register's bytes
// while Flag53 is clear (the dialog then neither shows nor writes them)
// and fails the part, naming the key, when Flag53 is ticked.
TEST_P(SettingsPatchTypes, RangeTimesFollowTheBasisAndFlag53)
{
    const int type = GetParam();
    // Basis 0 is the hour basis. On basis 1 the text 12:30 is not an integer and is read as the
    // default 0, whereas 999 is an integer that does not fit, so it has no stored text and follows
    // Flag53 instead.
    const struct {
        int basis;
        const char *time14;
        const char *stored; // nullptr: the register's bytes stay, or the part fails with Flag53
    } cases[] = {
        {0, "12:30", "12:30"}, {0, "2", nullptr},  {0, "1092:15", nullptr}, {0, "25:99", nullptr},
        {1, "12:30", "0"},     {1, " 2 ", "2"},    {1, "1092:15", "0"},     {1, "999", nullptr},
    };
    for (const auto &c : cases) {
        for (const bool flag53 : {false, true}) {
            SCOPED_TRACE(testing::Message() << "basis " << c.basis << ", Time14=" << c.time14 << ", Flag53 " << flag53);
            SettingsValues values = NoKeys(type);
            ASSERT_TRUE(values.set(K::Config, Ticket, QStringLiteral("Hours or Days calculating fares"),
                                   QString::number(c.basis)));
            ASSERT_TRUE(values.set(K::Config, Ticket, QStringLiteral("Flag53"), flag53 ? "1" : "0"));
            ASSERT_TRUE(values.set(K::Config, Ticket, QStringLiteral("Time14"), QLatin1String(c.time14)));
            FareRangeSlot slot;
            // The basis decides which field and element Time14 goes to, so the place is looked up
            // for each case instead of being fixed.
            ASSERT_TRUE(FareRangePlace(c.basis, 14, &slot));
            int offset = 0, size = 0;
            ASSERT_TRUE(FieldElementRange(type, slot.field, slot.index, &offset, &size));
            const QByteArray uploaded = RandomBlock(5);
            QByteArray block = uploaded;
            QString error;
            const bool ok = PatchSettingsBlock(block, 4, type, values, &error);
            if (c.stored) {
                ASSERT_TRUE(ok) << error.toStdString();
                QString text;
                ASSERT_TRUE(ReadSettingsField(block, type, slot.field, slot.index, &text));
                EXPECT_EQ(text, QLatin1String(c.stored));
            } else if (!flag53) {
                ASSERT_TRUE(ok) << error.toStdString();
                // Only this element is compared, since the other keys set above may change bytes
                // of the same part. The failing branch can compare the whole block, because
                // nothing may be written there.
                EXPECT_EQ(block.mid(offset, size), uploaded.mid(offset, size));
            } else {
                EXPECT_FALSE(ok);
                EXPECT_TRUE(error.contains(QLatin1String("Time14"))) << error.toStdString();
                EXPECT_EQ(block, uploaded);
            }
        }
    }
}

TEST(SettingsPatch, WrongSizedBlocksAreRefusedAndKept)
{
    const SettingsValues values = AllKeys(0);
    for (int size : {0, 100, SettingsBlockSize - 1, SettingsBlockSize + 1}) {
        SCOPED_TRACE(size);
        // Shorter sizes are cut from the random block. The one size above SettingsBlockSize gets a
        // single trailing x as padding.
        const QByteArray uploaded = RandomBlock(9).left(size).leftJustified(size, 'x');
        QByteArray block = uploaded;
        QString error;
        EXPECT_FALSE(PatchSettingsBlock(block, 0, 0, values, &error));
        EXPECT_EQ(block, uploaded);
        EXPECT_TRUE(error.contains(QString::number(size))) << error.toStdString();

        SettingsValues imported = NoKeys(0);
        error.clear();
        EXPECT_FALSE(ImportSettingsBlock(uploaded, 0, &imported, &error));
        EXPECT_FALSE(error.isEmpty());
        // The object started without keys, so a present VAT1 would mean the refused import had
        // already stored something.
        EXPECT_FALSE(imported.hasKey(K::Config, Def, QStringLiteral("VAT1")));

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("block.bin"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(uploaded);
        // Closing writes out buffered data before the patch opens the same path. The QFile object
        // is then free to be reopened for the check below.
        f.close();
        error.clear();
        EXPECT_FALSE(PatchSettingsBlockFile(path, 0, 0, values, &error));
        EXPECT_FALSE(error.isEmpty());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), uploaded);
    }
}

TEST(SettingsPatch, FileIsPatchedInPlace)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("block.bin"));
    const QByteArray uploaded = RandomBlock(11);
    {
        // The inner scope destroys the QFile, which closes it and flushes the block to disk before
        // the patch reads it.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(uploaded);
    }
    SettingsValues values = NoKeys(5);
    ASSERT_TRUE(values.set(K::Config, Def, QStringLiteral("EcrNOInShop"), QStringLiteral("7")));
    QString error;
    ASSERT_TRUE(PatchSettingsBlockFile(path, 0, 5, values, &error)) << error.toStdString();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray saved = f.readAll();
    ASSERT_EQ(saved.size(), SettingsBlockSize);
    // The number in the shop is stored one lower than its text, in two bytes with the low one
    // first: 7 becomes 6, 0. The comparison of whole blocks below shows that no other byte of the
    // file changed.
    const int shop = Offset(5, F::RegisterNumberInShop, 0);
    EXPECT_EQ(quint8(saved[shop]), 6);
    EXPECT_EQ(quint8(saved[shop + 1]), 0);
    QByteArray expected = uploaded;
    expected[shop] = 6;
    expected[shop + 1] = 0;
    EXPECT_EQ(saved, expected);

    EXPECT_FALSE(PatchSettingsBlockFile(dir.filePath(QStringLiteral("missing.bin")), 0, 5, values, &error));
}

// A block as a register holds it: random bytes where no key writes, the
// fields as an operator set them.
class SettingsRoundTrip : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        ServiceManName = QStringLiteral("SERWIS");
        const int type = GetParam();
        SettingsValues v = AllKeys(type);
        // Values are decoded as UTF-8 because the city contains a non-ASCII letter; the keys are
        // plain ASCII. The lambda has to return void for ASSERT_TRUE to compile inside it.
        auto set = [&](const QString &section, const char *key, const char *value) {
            ASSERT_TRUE(v.set(K::Config, section, QLatin1String(key), QString::fromUtf8(value))) << key;
        };
        set(Def, "Free Tax", "2");
        set(Def, "VAT3", "23.00"); // overridden by the tax-free rate
        set(Def, "-% rate", "5.5");
        set(Def, "ClerkPWD1", " 12 ");
        set(Def, "ClerkPWD2", "0");
        set(Def, "ClerkName1", "Anna");
        set(Def, "Rate1", "41234");
        set(Def, "Decimal1", "2");
        set(Def, "sub1", "1");
        set(Def, "cyName1", "EUR");
        set(Def, "Tail1", "DZIEKUJEMY");
        set(Def, "TailBold1", "1");
        set(Ticket, "Ticketname1", "bez nazwy");
        set(Ticket, "Ticketname2", "Normalny");
        set(Ticket, "Identifier name Index3", "5");
        set(Ticket, "P1F1SP", "12.50");
        set(Ticket, "Flag51", "1");
        // Types below 5 carry free header lines, while the others have separate fields such as
        // shop number, postal code and city. The parameter values 0, 2 and 6 cover both branches.
        if (type < 5) {
            set(Def, "Header1", "SKLEP");
            set(Def, "HeadBold1", "1");
            set(Def, "Header2", "ul. Polna 1");
        } else {
            set(Def, "EcrNOInShop", "7");
            set(Def, "PostalCode", "12-345");
            set(Def, "City", "Kraków");
            set(Def, "MaxRecAmount", "1000,5");
        }
        m_block = RandomBlock(quint32(500 + type));
        // All parts are patched into the same block, one after another, so the import has every
        // field of a complete block to read.
        for (int part = 0; part < 6; ++part) {
            QString error;
            ASSERT_TRUE(PatchSettingsBlock(m_block, part, type, v, &error)) << part << error.toStdString();
        }
    }
    QByteArray m_block;
};

INSTANTIATE_TEST_SUITE_P(Types, SettingsRoundTrip, ::testing::Values(0, 2, 6));

// Imported texts are in the form the block can express, not as typed: 5.5 comes back as 05.50,
// password 0 as 000, 12-345 as 12345 and 1000,5 as 1000.50. The test therefore compares normalised
// texts first, and then requires that patching them reproduces the same bytes.
TEST_P(SettingsRoundTrip, ImportThenPatchGivesTheBlockBack)
{
    const int type = GetParam();
    SettingsValues imported = NoKeys(type);
    QString error;
    ASSERT_TRUE(ImportSettingsBlock(m_block, type, &imported, &error)) << error.toStdString();

    auto value = [&](const QString &section, const char *key) {
        return imported.value(K::Config, section, QLatin1String(key)).toStdString();
    };
    // Free Tax is 2 and counts rates from zero, so it selects VAT3. Its 23.00 is replaced in the
    // block by a marker, which the import turns into 00.00 plus the Free Tax index.
    EXPECT_EQ(value(Def, "VAT3"), "00.00");
    EXPECT_EQ(value(Def, "Free Tax"), "2");
    EXPECT_EQ(value(Def, "-% rate"), "05.50");
    EXPECT_EQ(value(Def, "ClerkPWD1"), "12");
    EXPECT_EQ(value(Def, "ClerkPWD2"), "000");
    EXPECT_EQ(value(Def, "Rate1"), "41234");
    EXPECT_EQ(value(Def, "Decimal1"), "2");
    EXPECT_EQ(value(Def, "sub1"), "1");
    EXPECT_EQ(value(Def, "Tail1"), "DZIEKUJEMY");
    EXPECT_EQ(value(Def, "TailBold1"), "1");
    EXPECT_EQ(value(Ticket, "Ticketname1"), "bez nazwy");
    EXPECT_EQ(value(Ticket, "Ticketname2"), "Normalny");
    EXPECT_EQ(value(Ticket, "P1F1SP"), "12.50");
    EXPECT_EQ(value(Ticket, "Time15"), "01:30");
    EXPECT_EQ(value(Ticket, "Identifier name Index3"), "5");
    EXPECT_EQ(imported.value(K::Privilege, QStringLiteral("PrivilegeType0"), QStringLiteral("Privilege Name")),
              BuiltInPrivilegeTypeName(0));
    if (type < 5) {
        EXPECT_EQ(value(Def, "Header1"), "SKLEP");
        EXPECT_EQ(value(Def, "HeadBold1"), "1");
        EXPECT_EQ(value(Def, "HeadBold2"), "0");
        // Sent to the register but never read back from it.
        EXPECT_FALSE(imported.hasKey(K::Config, Def, QStringLiteral("Flag00")));
    } else {
        EXPECT_EQ(value(Def, "EcrNOInShop"), "7");
        EXPECT_EQ(value(Def, "PostalCode"), "12345");
        EXPECT_EQ(value(Def, "City"), "Kraków");
        EXPECT_EQ(value(Def, "MaxRecAmount"), "1000.50");
        EXPECT_EQ(value(Def, "Flag9"), "3");
    }
    EXPECT_EQ(U32At(m_block, Offset(type, F::CurrencyRates, 0)), 41234u);
    // The tax-free marker is 10000, or 0x2710, so its low byte is 0x10. The typed 23.00 would have
    // been 2300, with low byte 0xFC, so one byte is enough to tell them apart.
    EXPECT_EQ(quint8(m_block[Offset(type, F::VatRates, 2)]), 10000 & 0xFF);

    // Starting from a copy of the block matters for keys the import does not supply, such as
    // Flag00 on types below 5: the patch leaves their bits as they are. Comparing after each part
    // shows which part first differs.
    QByteArray again = m_block;
    for (int part = 0; part < 6; ++part) {
        ASSERT_TRUE(PatchSettingsBlock(again, part, type, imported, &error)) << part << error.toStdString();
        for (int b = 0; b < SettingsBlockSize; ++b)
            ASSERT_EQ(again[b], m_block[b]) << "part " << part << " byte " << b;
    }
}

TEST(SettingsPatch, NoTaxFreeRateInTheBlockMakesNoneTaxFree)
{
    SettingsValues v = AllKeys(5);
    ASSERT_TRUE(v.set(K::Config, Def, QStringLiteral("Free Tax"), QStringLiteral("-1")));
    QByteArray block = RandomBlock(21);
    ASSERT_TRUE(PatchSettingsBlock(block, 2, 5, v));
    // Starting with a rate index in Free Tax makes the import prove that it overwrites the key
    // with -1 when no rate holds the marker. If the old index survived, the next patch would mark
    // that rate tax-free and the blocks would differ.
    SettingsValues imported = AllKeys(5); // Free Tax at its default, a rate index
    ASSERT_TRUE(ImportSettingsBlock(block, 5, &imported));
    EXPECT_EQ(imported.value(K::Config, Def, QStringLiteral("Free Tax")), QStringLiteral("-1"));
    QByteArray again = block;
    ASSERT_TRUE(PatchSettingsBlock(again, 2, 5, imported));
    EXPECT_EQ(again, block);
}

} // namespace
