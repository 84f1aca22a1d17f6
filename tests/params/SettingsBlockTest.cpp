/*
 * Pins the settings block to fixed byte positions and checks the functions that read and write it.
 * The layout tests compare FieldElementRange and FieldElementCount with literal offsets and
 * counts; the write tests then build a block in memory, change one element through
 * WriteSettingsField or WriteSettingsFlag, compare raw bytes and read the value back. Each test
 * makes its own block, so no state passes between tests and their order is free. Types 0, 1, 2 and
 * 5 stand for the four layouts wherever a test does not run through all eight machine types.
 */
#include "params/SettingsBlock.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <map>
#include <vector>

namespace {

using F = SettingsField;

// Fills a whole block with noise that depends only on the seed, so a failing case repeats with the
// same bytes. The block starts uninitialized, which is fine because the loop assigns each byte.
QByteArray RandomBlock(quint32 seed)
{
    QRandomGenerator rng(seed);
    QByteArray block(SettingsBlockSize, Qt::Uninitialized);
    for (char &c : block)
        c = char(rng.bounded(256));
    return block;
}

// Takes ints so that values above 0x7F, such as 0xE2, can be listed without a narrowing error
// where char is signed; the cast keeps the low byte.
QByteArray Bytes(std::initializer_list<int> bytes)
{
    QByteArray out;
    for (int b : bytes)
        out += char(b);
    return out;
}

// Asks for the offset alone, passing null for the size. A missing element is recorded as a failure
// but does not stop the test, so the caller goes on with whatever offset was left, -1 if nothing
// was stored.
int Offset(int machineType, F field, int index = 0)
{
    int offset = -1;
    EXPECT_TRUE(FieldElementRange(machineType, field, index, &offset, nullptr))
        << SettingsFieldDescriptor(field).name << " type " << machineType;
    return offset;
}

// The last byte of the field's last element.
int LastByte(int machineType, F field)
{
    // Unlike Offset, a refused range is no failure here: a field with no elements asks for index
    // -1 and yields -1. Two machine types that both lack a field therefore compare equal.
    int offset = -1, size = 0;
    const int count = FieldElementCount(machineType, field);
    if (!FieldElementRange(machineType, field, count - 1, &offset, &size))
        return -1;
    return offset + size - 1;
}

// A value every element of the field accepts.
QString SampleValue(F field, const FieldDescriptor &d)
{
    // Text kinds get 53 characters so that short slots are filled and cut; the other kinds need a
    // form their parser takes, such as hh:mm for minutes of the day.
    switch (d.encoding) {
    case FieldEncoding::Text:
    case FieldEncoding::Line:
        return QStringLiteral("A fairly long text that fills every slot of the block");
    case FieldEncoding::PostalCode:
        return QStringLiteral("12345");
    case FieldEncoding::MinutesOfDay:
        return QStringLiteral("23:59");
    case FieldEncoding::Identifier:
        return QStringLiteral("-1");
    default:
        break;
    }
    if (field == F::RegisterNumberInShop)
        return QStringLiteral("7");
    // Fields with decimals get a fraction with a comma, which also exercises that separator. The
    // plain value 3 is small enough for a one-byte field.
    return d.decimals ? QStringLiteral("1,23") : QStringLiteral("3");
}

} // namespace

TEST(SettingsBlockLayout, MachineTypesShareFourLayouts)
{
    // Indexed by machine type: 0 and 2 have a layout of their own, 1, 3 and 4 share one, and 5 to
    // 7 share another. Tests that loop over 0, 1, 2 and 5 rely on this grouping, so a change here
    // means changing those lists too.
    const int expected[] = {0, 1, 2, 1, 1, 3, 3, 3};
    for (int type = 0; type < 8; ++type)
        EXPECT_EQ(LayoutFamily(type), expected[type]) << type;
    // Types just outside 0 to 7 have no family and no elements; callers get -1 or 0 rather than a
    // neighbouring layout.
    EXPECT_EQ(LayoutFamily(-1), -1);
    EXPECT_EQ(LayoutFamily(8), -1);
    EXPECT_EQ(FieldElementCount(8, F::DiscountRate), 0);
}

// First and last byte of each field, machine types 0, 1, 2 and 5.
TEST(SettingsBlockLayout, FieldsLieWhereTheRegisterExpectsThem)
{
    // The four columns follow the order of the types array below, not the machine type number:
    // column 3 is type 5.
    struct Row {
        F field;
        int first[4];
        int last[4];
    };
    const int no = -1;
    // Spans run from the first element's first byte to the last element's last byte, so fields
    // stored as interleaved records seem to overlap. On type 0 the six currency rates take 4 bytes
    // each at a step of 15: the last starts at 221 + 5 * 15 = 296 and ends at 299, while the names
    // between them run from 226 to 310.
    const Row rows[] = {
        {F::DiscountRate, {37, 37, 42, 63}, {38, 38, 43, 64}},
        {F::SurchargeRate, {39, 39, 44, 65}, {40, 40, 45, 66}},
        {F::Flags, {41, 41, 46, 67}, {44, 44, 49, 70}},
        {F::HeaderLines, {45, 45, 50, no}, {144, 244, 249, no}},
        {F::HeaderSlots, {no, no, no, 71}, {no, no, no, 448}},
        {F::TailLines, {145, 245, 250, 449}, {184, 324, 329, 532}},
        {F::TaxpayerNameLines, {no, no, no, 533}, {no, no, no, 661}},
        {F::PostalCode, {no, no, no, 662}, {no, no, no, 668}},
        {F::PostalOffice, {no, no, no, 669}, {no, no, no, 711}},
        {F::City, {no, no, no, 712}, {no, no, no, 754}},
        {F::Streets, {no, no, no, 755}, {no, no, no, 840}},
        {F::BuildingNo, {no, no, no, 841}, {no, no, no, 851}},
        {F::PlaceNo, {no, no, no, 852}, {no, no, no, 862}},
        {F::BarcodeTypes, {185, 325, 330, 863}, {194, 334, 339, 872}},
        {F::PrintSpeed, {195, 335, 340, 873}, {195, 335, 340, 873}},
        {F::ScaleType, {220, 360, 365, 898}, {220, 360, 365, 898}},
        {F::CurrencyRates, {221, 361, 366, 899}, {299, 439, 444, 962}},
        {F::CurrencyNames, {226, 366, 371, 904}, {310, 450, 455, 973}},
        {F::ClerkPasswords, {311, 451, 456, 974}, {326, 466, 471, 991}},
        {F::ClerkNames, {327, 467, 472, 992}, {406, 546, 551, 1090}},
        {F::VatRates, {407, 547, 552, 1091}, {424, 564, 569, 1104}},
        {F::LcdDarkness, {453, 593, 603, 1117}, {453, 593, 603, 1117}},
        {F::RegisterNumberInShop, {no, no, no, 1118}, {no, no, no, 1119}},
        {F::TicketFlags, {583, 723, 733, 1261}, {586, 726, 736, 1264}},
        {F::IdentifierSearch, {587, 727, 737, 1265}, {587, 727, 737, 1265}},
        {F::TicketNames, {588, 728, 738, 1266}, {625, 765, 775, 1303}},
        {F::IdentifierNames, {626, 766, 776, 1304}, {636, 776, 786, 1314}},
        {F::AdditionalInfoLines, {644, 784, 794, 1322}, {803, 1103, 1113, 1657}},
        {F::FareBasis, {804, 1104, 1114, 1658}, {804, 1104, 1114, 1658}},
        {F::FareRangeBytes, {805, 1105, 1115, 1659}, {812, 1112, 1122, 1666}},
        {F::FareRangeMinutes, {813, 1113, 1123, 1667}, {820, 1120, 1130, 1674}},
        {F::FareTimes, {821, 1121, 1131, 1675}, {1616, 1916, 1926, 2470}},
        {F::FarePrices, {822, 1122, 1132, 1676}, {1620, 1920, 1930, 2474}},
        {F::ClerkPrivilegeTypes, {1621, 1921, 1931, 2475}, {1628, 1928, 1938, 2483}},
        {F::PrivilegeNames, {1629, 1929, 1939, 2484}, {1888, 2188, 2198, 2778}},
        {F::PrivilegeSwitches, {1644, 1944, 1954, 2499}, {1896, 2196, 2206, 2786}},
        {F::PrivilegeMaxDiscounts, {1660, 1960, 1970, 2515}, {1908, 2208, 2218, 2798}},
        {F::Group100Time, {2083, 2083, 2083, 2822}, {2083, 2083, 2083, 2822}},
        {F::MaxReceiptAmount, {no, no, no, 2823}, {no, no, no, 2826}},
        {F::AcSleepMinutes, {no, no, no, 2827}, {no, no, no, 2827}},
        {F::BatterySleepMinutes, {no, no, no, 2828}, {no, no, no, 2828}},
        {F::AdvertisementLines, {no, no, no, 3152}, {no, no, no, 3323}},
    };
    const int types[] = {0, 1, 2, 5};
    for (const Row &row : rows) {
        for (int f = 0; f < 4; ++f) {
            SCOPED_TRACE(testing::Message() << SettingsFieldDescriptor(row.field).name << " type " << types[f]);
            // A field absent from a layout must report zero elements; calling Offset for it would
            // record a failure, hence the early continue.
            if (row.first[f] == no) {
                EXPECT_EQ(FieldElementCount(types[f], row.field), 0);
                continue;
            }
            EXPECT_EQ(Offset(types[f], row.field), row.first[f]);
            EXPECT_EQ(LastByte(types[f], row.field), row.last[f]);
        }
    }
    // Types 3, 4 share the layout of type 1, types 6, 7 that of type 5.
    for (const FieldDescriptor &d : SettingsFieldTable()) {
        EXPECT_EQ(LastByte(3, d.id), LastByte(1, d.id)) << d.name;
        EXPECT_EQ(LastByte(7, d.id), LastByte(5, d.id)) << d.name;
    }
}

TEST(SettingsBlockLayout, ArraysHaveTheirMachineTypeCounts)
{
    struct Row {
        F field;
        int count[4];
    };
    // Counts that depend on the layout go together: nine clerks on type 5 mean nine passwords,
    // names and privilege records. Switches are counted in bytes, eight per privilege record,
    // which gives 8 * 8 = 64 or 9 * 8 = 72.
    const Row rows[] = {
        {F::CurrencyRates, {6, 6, 6, 5}},
        {F::ClerkPasswords, {8, 8, 8, 9}},
        {F::ClerkNames, {8, 8, 8, 9}},
        {F::VatRates, {9, 9, 9, 7}},
        {F::ClerkPrivilegeTypes, {8, 8, 8, 9}},
        {F::PrivilegeNames, {8, 8, 8, 9}},
        {F::PrivilegeSwitches, {64, 64, 64, 72}},
        {F::HeaderLines, {5, 5, 5, 0}},
        {F::AdditionalInfoLines, {8, 8, 8, 8}},
        {F::FarePrices, {160, 160, 160, 160}},
    };
    const int types[] = {0, 1, 2, 5};
    for (const Row &row : rows)
        for (int f = 0; f < 4; ++f)
            EXPECT_EQ(FieldElementCount(types[f], row.field), row.count[f])
                << SettingsFieldDescriptor(row.field).name << " type " << types[f];
}

TEST(SettingsBlockLayout, FareCellsFollowThePriceListOrder)
{
    // Price list 2 of fare group 1 is the fifth start cell.
    EXPECT_EQ(Offset(0, F::FareTimes, FareCellIndex(1, false, 2)), 841);
    // Index 4 at a step of 5 bytes gives 821 + 4 * 5 = 841 for the time, with its price in the
    // byte after it.
    EXPECT_EQ(Offset(0, F::FarePrices, FareCellIndex(1, false, 2)), 842);
    // The highest valid cell: four earlier groups of 32 cells, then 16 start cells, then position
    // 15, so 128 + 16 + 15 = 159. Groups and price lists count from 1, which is why group 0 and
    // list 17 give -1.
    EXPECT_EQ(FareCellIndex(5, true, 16), 159);
    EXPECT_EQ(FareCellIndex(0, false, 1), -1);
    EXPECT_EQ(FareCellIndex(1, false, 17), -1);
    for (int k = 0; k < 16; ++k) {
        // Cells are stored as a transposed 4 by 4 grid: positions 0, 1, 2, 3 hold price lists 1,
        // 5, 9, 13 and position 4 holds list 2. Using the list number directly as the position
        // would put most prices in the wrong cell.
        const int p = 4 * (k % 4) + k / 4 + 1;
        EXPECT_EQ(FareCellIndex(2, false, p), 32 + k) << p;
        EXPECT_EQ(FareCellIndex(2, true, p), 48 + k) << p;
    }
}

TEST(SettingsBlockLayout, FareRangeKeysDependOnTheFareBasis)
{
    struct Case {
        int basis, key;
        F field;
        int index;
    };
    // With basis 0 the eight keys are split: 10 to 13 go to bytes 4 to 7, and 14 to 17 to minutes
    // 0 to 3. With basis 1 all of them are bytes, so key 10 moves from byte 4 to byte 0. The same
    // key thus names different storage once the basis changes.
    const Case cases[] = {
        {0, 10, F::FareRangeBytes, 4},   {0, 13, F::FareRangeBytes, 7}, {0, 14, F::FareRangeMinutes, 0},
        {0, 17, F::FareRangeMinutes, 3}, {1, 10, F::FareRangeBytes, 0}, {1, 17, F::FareRangeBytes, 7},
        {2, 14, F::FareRangeMinutes, 0},
    };
    for (const Case &c : cases) {
        FareRangeSlot slot{};
        ASSERT_TRUE(FareRangePlace(c.basis, c.key, &slot));
        EXPECT_EQ(slot.field, c.field) << c.basis << " " << c.key;
        EXPECT_EQ(slot.index, c.index) << c.basis << " " << c.key;
    }
    // Keys run from 10 to 17. The null slot is passed only with keys that must be refused.
    EXPECT_FALSE(FareRangePlace(0, 9, nullptr));
    EXPECT_FALSE(FareRangePlace(0, 18, nullptr));
}

// Every element of every field lies inside the block, and no two fields of
// one layout share a byte, except the group-100 time inside the fifth
// privilege record's name on types 1 to 4.
TEST(SettingsBlockLayout, FieldsStayInsideTheBlockWithoutOverlapping)
{
    for (int type : {0, 1, 2, 5}) {
        // Holds, for each byte, the id of the field that last claimed it, or -1 while it is free.
        // Elements of one field that overlap each other fail as well, since their own id is not
        // -1.
        std::vector<int> owner(SettingsBlockSize, -1);
        for (const FieldDescriptor &d : SettingsFieldTable()) {
            for (int i = 0; i < FieldElementCount(type, d.id); ++i) {
                int offset = 0, size = 0;
                ASSERT_TRUE(FieldElementRange(type, d.id, i, &offset, &size));
                ASSERT_GE(offset, 0);
                ASSERT_GT(size, 0);
                ASSERT_LE(offset + size, SettingsBlockSize) << d.name << " type " << type;
                for (int b = offset; b < offset + size; ++b) {
                    const int other = owner[b];
                    // Both orders are accepted because either field may come first in the table.
                    // The exception covers this single byte on the two layouts where the privilege
                    // records reach it; on type 0 they end at 1908.
                    const bool shared = (type == 1 || type == 2) && b == 2083 &&
                                        ((d.id == F::Group100Time && other == int(F::PrivilegeNames)) ||
                                         (d.id == F::PrivilegeNames && other == int(F::Group100Time)));
                    EXPECT_TRUE(other == -1 || shared)
                        << d.name << " overlaps " << SettingsFieldDescriptor(F(other)).name << " at " << b << " type "
                        << type;
                    owner[b] = int(d.id);
                }
            }
        }
    }
    // The shared byte: last name byte of record 5 on type 1, fifth on type 2.
    EXPECT_EQ(Offset(1, F::PrivilegeNames, 4) + 14, 2083);
    // Records are 35 bytes apart, so the fifth starts at 1929 + 4 * 35 = 2069 on type 1 and at
    // 1939 + 140 = 2079 on type 2. On these layouts, writing a long enough fifth name changes the
    // group-100 time, and writing the time changes a character of that name.
    EXPECT_EQ(Offset(2, F::PrivilegeNames, 4) + 4, 2083);
}

TEST(SettingsBlockLayout, EveryFieldBelongsToOnePart)
{
    for (const FieldDescriptor &d : SettingsFieldTable()) {
        // Unused fields carry part -1, so code that selects fields by part passes over them.
        if (d.encoding == FieldEncoding::Unused)
            EXPECT_EQ(d.part, -1) << d.name;
        else
            EXPECT_TRUE(d.part >= 0 && d.part <= 5) << d.name;
    }
    // The two fields that share byte 2083 belong to different parts, 5 and 3, so on types 1 to 4
    // these parts are not independent of each other.
    EXPECT_EQ(SettingsFieldDescriptor(F::Group100Time).part, 5);
    EXPECT_EQ(SettingsFieldDescriptor(F::PrivilegeNames).part, 3);
    EXPECT_EQ(SettingsFieldDescriptor(F::AdvertisementLines).part, 1);
    EXPECT_EQ(SettingsFieldDescriptor(F::MaxReceiptAmount).part, 0);
}

// A write changes no byte outside its element, whatever the block held.
TEST(SettingsBlockWrite, TouchesOnlyItsOwnBytes)
{
    for (int type = 0; type < 8; ++type) {
        for (const FieldDescriptor &d : SettingsFieldTable()) {
            for (int i = 0; i < FieldElementCount(type, d.id); ++i) {
                SCOPED_TRACE(testing::Message() << d.name << "[" << i << "] type " << type);
                // The seed comes from type, field and index, so the background varies between
                // elements and yet stays the same from run to run. Noise shows stray writes that a
                // uniform fill could hide, such as a zero written over a zero.
                const QByteArray before = RandomBlock(quint32(type * 1000 + int(d.id) * 7 + i));
                QByteArray block = before;
                const bool written = WriteSettingsField(block, type, d.id, i, SampleValue(d.id, d));
                // Unused fields have a place in the layout but must refuse the write; the
                // comparisons below still apply to them.
                EXPECT_EQ(written, d.encoding != FieldEncoding::Unused);
                int offset = 0, size = 0;
                ASSERT_TRUE(FieldElementRange(type, d.id, i, &offset, &size));
                ASSERT_EQ(block.size(), SettingsBlockSize);
                EXPECT_EQ(block.left(offset), before.left(offset));
                EXPECT_EQ(block.mid(offset + size), before.mid(offset + size));
            }
        }
    }
}

TEST(SettingsBlockWrite, ValuesReadBack)
{
    // The value read back may differ from the one written, because reading gives a normal form: a
    // point for the decimal comma, two decimals, a two-digit hour, no outer spaces.
    struct Case {
        int type;
        F field;
        int index;
        QString value;
        QByteArray bytes; // at the element's offset
        QString readBack;
    };
    // Numbers are scaled and stored low byte first: 12.50 becomes 1250, or 0x04E2, stored as E2
    // 04. Some fields are shifted: register number 7 is stored as 6, and barcode type 0 as 1.
    // Times are minutes since midnight, so 13:45 is 825, or 0x0339. Identifier -1 is stored as FF
    // and reads back as 255. Text that is too long is cut to its limit, while numbers out of range
    // are refused.
    const Case cases[] = {
        {0, F::FarePrices, 4, "12.50", Bytes({0xE2, 0x04, 0x00, 0x00}), "12.50"},
        {5, F::FarePrices, 0, "12,50", Bytes({0xE2, 0x04, 0x00, 0x00}), "12.50"},
        {0, F::DiscountRate, 0, "5.5", Bytes({0x26, 0x02}), "5.50"},
        {2, F::VatRates, 8, "100", Bytes({0x10, 0x27}), "100.00"},
        {1, F::VatRates, 0, " 23,005 ", Bytes({0xFD, 0x08}), "23.01"}, // rounded
        {5, F::CurrencyRates, 4, "41234", Bytes({0x12, 0xA1, 0x00, 0x00}), "41234"},
        {5, F::CurrencyRates, 0, "7.5", Bytes({0x08, 0x00, 0x00, 0x00}), "8"},
        {5, F::RegisterNumberInShop, 0, "7", Bytes({0x06, 0x00}), "7"},
        {0, F::BarcodeTypes, 9, "0", Bytes({0x01}), "0"},
        {1, F::ClerkPasswords, 7, " 12 ", Bytes({0x0C, 0x00}), "12"},
        {0, F::IdentifierNames, 1, "-1", Bytes({0xAA, 0xFF}), "255"},
        {5, F::IdentifierNames, 0, "3", Bytes({0xAA, 0x03}), "3"},
        {5, F::FareRangeMinutes, 3, "13:45", Bytes({0x39, 0x03}), "13:45"},
        {0, F::FareTimes, 159, "255", Bytes({0xFF}), "255"},
        {1, F::FareRangeMinutes, 0, "7:05", Bytes({0xA9, 0x01}), "07:05"},
        {5, F::MaxReceiptAmount, 0, "42949672.95", Bytes({0xFF, 0xFF, 0xFF, 0xFF}), "42949672.95"},
        {5, F::PrivilegeMaxDiscounts, 8, "0.01", Bytes({0x01, 0x00, 0x00, 0x00}), "0.01"},
        {5, F::PostalCode, 0, "12345", QByteArray("12-345"), "12345"},
        {0, F::ClerkNames, 0, "ABCDEFGHIJ", QByteArray("ABCDEFGHIJ"), "ABCDEFGHIJ"},
        {5, F::ClerkNames, 8, "ABCDEFGHIJKL", QByteArray("ABCDEFGHIJK"), "ABCDEFGHIJK"},
        {0, F::TicketNames, 1, QString(20, u'x'), QByteArray(18, 'x'), QString(18, u'x')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << SettingsFieldDescriptor(c.field).name << " = " << c.value.toStdString());
        // The fill byte is neither zero nor one of the expected bytes, so a stray terminator or
        // padding stands out.
        QByteArray block(SettingsBlockSize, char(0x5A));
        QString reason;
        ASSERT_TRUE(WriteSettingsField(block, c.type, c.field, c.index, c.value, &reason)) << reason.toStdString();
        int offset = 0, size = 0;
        ASSERT_TRUE(FieldElementRange(c.type, c.field, c.index, &offset, &size));
        // Hex text makes a mismatch readable, as many of these bytes are not printable.
        EXPECT_EQ(block.mid(offset, c.bytes.size()).toHex(' '), c.bytes.toHex(' '));
        // Text slots filled to their limit get no zero byte.
        if (c.bytes.size() < size) {
            // The byte after the expected ones lies inside the element, so this also shows that
            // the write does not clear the rest of it.
            EXPECT_EQ(block.mid(offset + c.bytes.size(), 1), QByteArray(1, char(0x5A)));
        }
        QString value;
        ASSERT_TRUE(ReadSettingsField(block, c.type, c.field, c.index, &value));
        EXPECT_EQ(value, c.readBack);
    }
}

TEST(SettingsBlockWrite, ShortTextEndsWithOneZeroAndKeepsTheRest)
{
    QByteArray block(SettingsBlockSize, char(0x5A));
    ASSERT_TRUE(WriteSettingsField(block, 0, F::ClerkNames, 0, "ABCDEFGHI"));
    // Slots are 10 bytes wide on type 0, so nine characters and the zero byte fill 327 to 336
    // exactly. Byte 337 already belongs to the next clerk.
    EXPECT_EQ(block.mid(327, 10), QByteArray("ABCDEFGHI") + '\0');
    EXPECT_EQ(block[337], char(0x5A));
    ASSERT_TRUE(WriteSettingsField(block, 0, F::ClerkNames, 1, ""));
    // Empty text is stored as a zero byte alone; Z is the fill byte 0x5A left behind it. The
    // explicit length is needed because the literal begins with a zero byte.
    EXPECT_EQ(block.mid(337, 2), QByteArray("\0Z", 2));
    QString value;
    ASSERT_TRUE(ReadSettingsField(block, 0, F::ClerkNames, 1, &value));
    EXPECT_EQ(value, "");
    // A full slot is read no further than its own bytes.
    ASSERT_TRUE(WriteSettingsField(block, 0, F::ClerkNames, 2, "0123456789"));
    ASSERT_TRUE(WriteSettingsField(block, 0, F::ClerkNames, 3, "next"));
    // Slot 2 has no zero byte and slot 3 follows at once, so a reader looking only for a
    // terminator would return "0123456789next".
    ASSERT_TRUE(ReadSettingsField(block, 0, F::ClerkNames, 2, &value));
    EXPECT_EQ(value, "0123456789");
    // Single-byte text of the register's code page.
    ASSERT_TRUE(WriteSettingsField(block, 5, F::City, 0, QStringLiteral("Łódź")));
    // These are the Windows-1250 codes. The letter d is written as \x64 because a plain d after
    // \xF3 would be read as another hex digit of that escape.
    EXPECT_EQ(block.mid(712, 5), QByteArray("\xA3\xF3\x64\x9F\0", 5));
    ASSERT_TRUE(ReadSettingsField(block, 5, F::City, 0, &value));
    EXPECT_EQ(value, QStringLiteral("Łódź"));
}

// A value that is not a number or does not fit writes nothing.
TEST(SettingsBlockWrite, RefusesValuesThatDoNotFit)
{
    struct Case {
        int type;
        F field;
        int index;
        QString value;
    };
    // Limits apply to the stored number, after scaling and shifting. 655.36 becomes 65536, one too
    // many for two bytes; barcode type 255 would be stored as 256, and register number 0 as -1.
    // The last three rows name elements that do not exist: a field absent from type 0, a second
    // discount rate and an unknown machine type.
    const Case cases[] = {
        {0, F::FareTimes, 0, "256"},
        {0, F::FareTimes, 0, "-1"},
        {0, F::FarePrices, 0, "abc"},
        {0, F::FarePrices, 0, ""},
        {0, F::FarePrices, 0, "12,50x"},
        {0, F::FarePrices, 0, "1.2.3"},
        {5, F::FarePrices, 0, "42949672.96"},
        {0, F::DiscountRate, 0, "-5"},
        {0, F::DiscountRate, 0, "655.36"},
        {1, F::VatRates, 0, "1e3"},
        {0, F::BarcodeTypes, 0, "255"},
        {0, F::BarcodeTypes, 0, "-2"},
        {5, F::RegisterNumberInShop, 0, "0"},
        {5, F::RegisterNumberInShop, 0, "65537"},
        {0, F::IdentifierNames, 0, "256"},
        {0, F::IdentifierNames, 0, "-2"},
        {0, F::FareRangeMinutes, 0, "24:00"},
        {0, F::FareRangeMinutes, 0, "7:5x"},
        {0, F::Flags, 0, "256"},
        {5, F::ClerkPrivilegeTypes, 0, "300"},
        {5, F::HeaderSlots, 0, "x"},
        {5, F::AcSleepMinutes, 0, "99999999999999999999"},
        {0, F::MaxReceiptAmount, 0, "1"},
        {0, F::DiscountRate, 1, "1"},
        {9, F::DiscountRate, 0, "1"},
    };
    const QByteArray before = RandomBlock(42);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << SettingsFieldDescriptor(c.field).name << " = " << c.value.toStdString());
        // A fresh copy for each case keeps a wrong write in one from making later ones fail.
        QByteArray block = before;
        QString reason;
        EXPECT_FALSE(WriteSettingsField(block, c.type, c.field, c.index, c.value, &reason));
        EXPECT_FALSE(reason.isEmpty());
        EXPECT_EQ(block, before);
    }
    // Print speed lies at byte 195 on type 0, beyond this 100-byte array. Both calls must refuse
    // it, and the write must not grow the array to make room.
    QByteArray shortBlock(100, 0);
    QString reason;
    EXPECT_FALSE(WriteSettingsField(shortBlock, 0, F::PrintSpeed, 0, "2", &reason));
    EXPECT_FALSE(ReadSettingsField(shortBlock, 0, F::PrintSpeed, 0, nullptr, &reason));
    EXPECT_EQ(shortBlock, QByteArray(100, 0));
}

TEST(SettingsBlockLines, EnlargedLineMarksEachCharacter)
{
    QByteArray block(SettingsBlockSize, char(0x5A));
    ASSERT_TRUE(WriteSettingsField(block, 1, F::HeaderLines, 0, "AB C", nullptr, true));
    // Each visible character takes a 0x01 mark and its code, and a space takes two spaces, so four
    // characters use eight bytes before the zero byte.
    EXPECT_EQ(block.mid(45, 9), Bytes({0x01, 0x41, 0x01, 0x42, 0x20, 0x20, 0x01, 0x43, 0x00}));
    // The line is 40 bytes wide, from 45 to 84; the 31 bytes after the zero byte keep their old
    // content.
    EXPECT_EQ(block.mid(54, 31), QByteArray(31, char(0x5A)));
    QString value;
    bool enlarged = false;
    ASSERT_TRUE(ReadSettingsField(block, 1, F::HeaderLines, 0, &value, nullptr, &enlarged));
    EXPECT_EQ(value, "AB C");
    EXPECT_TRUE(enlarged);
}

// Each wide space is stored as two spaces; reading them back as two would
// double the spaces at every upload and download.
TEST(SettingsBlockLines, EnlargedLinesRoundTrip)
{
    // Leading, trailing and double spaces are the risky cases, since a pair of stored spaces has
    // to come back as one.
    for (const QString text : {QStringLiteral("AB C"), QStringLiteral(" A  B "), QStringLiteral("X")}) {
        QByteArray block(SettingsBlockSize, 0);
        QString value = text;
        for (int pass = 0; pass < 3; ++pass) {
            // Each pass writes what the previous one read, so an error that adds or drops a space
            // shows up by the second pass.
            ASSERT_TRUE(WriteSettingsField(block, 1, F::HeaderLines, 0, value, nullptr, true));
            bool enlarged = false;
            ASSERT_TRUE(ReadSettingsField(block, 1, F::HeaderLines, 0, &value, nullptr, &enlarged));
            EXPECT_EQ(value, text) << "pass " << pass;
        }
    }
}

TEST(SettingsBlockLines, EnlargedTextIsCutToHalfTheWidth)
{
    QByteArray block(SettingsBlockSize, char(0x5A));
    ASSERT_TRUE(WriteSettingsField(block, 0, F::TailLines, 1, QString(15, u'x'), nullptr, true));
    QByteArray expected;
    for (int i = 0; i < 10; ++i)
        expected += QByteArray("\x01x");
    EXPECT_EQ(block.mid(165, 20), expected); // 20 bytes, no zero byte
    EXPECT_EQ(block[185], char(0x5A));
    QString value;
    // Called without the enlarged pointer: the marks are still removed from the text, although the
    // caller does not learn of them.
    ASSERT_TRUE(ReadSettingsField(block, 0, F::TailLines, 1, &value));
    EXPECT_EQ(value, QString(10, u'x'));
}

// Marks left behind the zero byte of a plain line belong to the old line.
TEST(SettingsBlockLines, PlainLineOverAnEnlargedOneReadsPlain)
{
    QByteArray block(SettingsBlockSize, 0);
    ASSERT_TRUE(WriteSettingsField(block, 5, F::TailLines, 0, "LONG ENLARGED", nullptr, true));
    // The first write left 26 bytes of marks and letters, and this one replaces three of them.
    // Marks remain further on in the line, so the enlarged state must be judged only from the
    // bytes before the zero byte.
    ASSERT_TRUE(WriteSettingsField(block, 5, F::TailLines, 0, "Hi"));
    QString value;
    // Starts as true so that the read has to clear it; a read that left it alone would fail below.
    bool enlarged = true;
    ASSERT_TRUE(ReadSettingsField(block, 5, F::TailLines, 0, &value, nullptr, &enlarged));
    EXPECT_EQ(value, "Hi");
    EXPECT_FALSE(enlarged);
    // A mark at the very end has no character to enlarge and is dropped. The literal is split
    // because A is a hex digit and would otherwise become part of the \x01 escape.
    EXPECT_EQ(DecodeLine(std::span<const char>("\x01"
                                               "A\x01",
                                               3)),
              "A");
}

TEST(SettingsBlockFlags, InvertedBitsFollowTheMachineType)
{
    struct Case {
        int type;
        F field;
        int byteIndex;
        int switches;
        int stored;
    };
    // Rows with all switches off show the inverted bits directly: 0x88 means bits 3 and 7 are
    // stored as 1 when off. The pattern differs even between types of one layout: byte 2 gives
    // 0xC0 on type 1 but 0x80 on type 3. Privilege switches are stored unchanged.
    const Case cases[] = {
        {0, F::Flags, 0, 0x00, 0xB9},
        {0, F::Flags, 1, 0x00, 0x88},
        {0, F::Flags, 2, 0x00, 0x80},
        {1, F::Flags, 2, 0x00, 0xC0},
        {2, F::Flags, 2, 0x00, 0xC0},
        {3, F::Flags, 2, 0x00, 0x80},
        {4, F::Flags, 3, 0xFF, 0xFF},
        {5, F::Flags, 1, 0x00, 0x80},
        {6, F::Flags, 0, 0xFF, 0xFF},
        {7, F::Flags, 2, 0xFF, 0xEF},
        {0, F::TicketFlags, 1, 0x00, 0x0E},
        {5, F::TicketFlags, 0, 0x00, 0x00},
        {1, F::PrivilegeSwitches, 9, 0x5A, 0x5A},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << SettingsFieldDescriptor(c.field).name << "[" << c.byteIndex << "] type "
                                        << c.type);
        QByteArray block(SettingsBlockSize, 0);
        ASSERT_TRUE(WriteSettingsField(block, c.type, c.field, c.byteIndex, QString::number(c.switches)));
        // Plain char may be signed, and 0xB9 would then compare as a negative number, hence the
        // cast.
        EXPECT_EQ(quint8(block[Offset(c.type, c.field, c.byteIndex)]), c.stored);
        QString value;
        ASSERT_TRUE(ReadSettingsField(block, c.type, c.field, c.byteIndex, &value));
        // Bits in the forcedZero mask read back as off even when the written value had them on, so
        // the round trip is exact only for the remaining bits.
        EXPECT_EQ(value.toInt(), c.switches & ~FlagMasks(c.type, c.field, c.byteIndex).forcedZero);
    }
}

TEST(SettingsBlockFlags, OneSwitchChangesOneBit)
{
    QByteArray block(SettingsBlockSize, 0);
    const int at = Offset(0, F::Flags, 1);
    // "Flag13" is stored inverted: setting it clears the bit.
    block[at] = char(0xFF);
    // Starting from all ones, clearing bit 3 gives 0xF7. Bit 2, switched off below, is not
    // inverted, so its 1 is cleared too and leaves 0xF3.
    ASSERT_TRUE(WriteSettingsFlag(block, 0, F::Flags, 1, 3, true));
    EXPECT_EQ(quint8(block[at]), 0xF7);
    bool value = false;
    ASSERT_TRUE(ReadSettingsFlag(block, 0, F::Flags, 1, 3, &value));
    EXPECT_TRUE(value);
    ASSERT_TRUE(WriteSettingsFlag(block, 0, F::Flags, 1, 2, false));
    EXPECT_EQ(quint8(block[at]), 0xF3);
    ASSERT_TRUE(ReadSettingsFlag(block, 0, F::Flags, 1, 7, &value));
    EXPECT_FALSE(value); // stored 1, inverted
    // Bits run from 0 to 7, and the field must hold flags: print speed is a single byte too, but
    // it is refused.
    EXPECT_FALSE(WriteSettingsFlag(block, 0, F::Flags, 1, 8, true));
    EXPECT_FALSE(WriteSettingsFlag(block, 0, F::PrintSpeed, 0, 0, true));
}

TEST(SettingsBlockRecords, CurrencyDecimalsAndPrivilegeTypes)
{
    // The low bits hold the number of decimals, at most 3, and the top bit holds the second
    // argument: 2 with true gives 0x80 + 2 = 0x82. Four decimals give -1.
    EXPECT_EQ(CurrencyDecimalsByte(2, true), 0x82);
    EXPECT_EQ(CurrencyDecimalsByte(3, false), 0x03);
    EXPECT_EQ(CurrencyDecimalsByte(4, false), -1);
    int decimals = -1;
    bool sub = false;
    // Only the lowest two bits count as decimals: 0xFE & 3 is 2. The bits between them and the top
    // bit are ignored, so noise there cannot produce a count above 3.
    SplitCurrencyDecimalsByte(0xFE, &decimals, &sub);
    EXPECT_EQ(decimals, 2);
    EXPECT_TRUE(sub);

    // A stored 0xFF must read as privilege type 0, not as 255.
    QByteArray block(SettingsBlockSize, char(0xFF));
    QString value;
    ASSERT_TRUE(ReadSettingsField(block, 5, F::ClerkPrivilegeTypes, 8, &value));
    EXPECT_EQ(value, "0");
    ASSERT_TRUE(WriteSettingsField(block, 5, F::ClerkPrivilegeTypes, 8, "3"));
    ASSERT_TRUE(ReadSettingsField(block, 5, F::ClerkPrivilegeTypes, 8, &value));
    EXPECT_EQ(value, "3");
}

TEST(SettingsBlockNumbers, ParseExactDecimals)
{
    struct Case {
        const char *text;
        int decimals;
        bool ok;
        qint64 value;
    };
    // Halves round away from zero: 1.005 scales to 100.5 and gives 101, and -0.015 scales to -1.5
    // and gives -2. Going through a double would lose the first one, since 1.005 is held slightly
    // below its value. Eighteen nines still fit in 64 bits; nineteen exceed the signed maximum and
    // are refused.
    const Case cases[] = {
        {"12.50", 2, true, 1250},
        {"12,5", 2, true, 1250},
        {" 1.005 ", 2, true, 101},
        {"-0.015", 2, true, -2},
        {".5", 0, true, 1},
        {"7.", 0, true, 7},
        {"0.004", 2, true, 0},
        {"", 2, false, 0},
        {"1,2,3", 2, false, 0},
        {"12 34", 0, false, 0},
        {"x", 0, false, 0},
        {"+3", 0, true, 3},
        {"999999999999999999", 0, true, 999999999999999999},
        {"9999999999999999999", 0, false, 0},
    };
    for (const Case &c : cases) {
        qint64 value = 0;
        QString reason;
        EXPECT_EQ(ParseScaledNumber(c.text, c.decimals, &value, &reason), c.ok) << c.text;
        // The value is checked only after success; a refusal has to give a reason instead.
        if (c.ok)
            EXPECT_EQ(value, c.value) << c.text;
        else
            EXPECT_FALSE(reason.isEmpty()) << c.text;
    }
}
