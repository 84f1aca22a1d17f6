/*
 * Builds, at compile time, the table that says where each field's elements lie in the four layout
 * families and how they are encoded. One, Run and Every describe single places; CurrencyPart,
 * PrivilegePart and FarePart work out the places of fields interleaved in records from the
 * record's start and the field's position in it. SettingsFieldDescriptor finds a row by using the
 * enum value as its index, so rows must stand in enum order, which a static_assert checks. Reading
 * and writing take their offsets from here, so a changed number moves the bytes that a write
 * overwrites.
 */
#include "params/SettingsBlock.h"

#include <array>

// The layout of the settings block, one row per field. Columns of place[]:
// machine type 0; types 1, 3, 4; type 2; types 5, 6, 7.
//
// Shared bytes: on types 1 to 4 the group-100 time byte (2083) lies inside the
// name of the fifth privilege record; each part writes its own field and
// leaves the other as read from the register.

namespace {

using E = FieldEncoding;
using F = SettingsField;

// Keeps the default offset -1, the value that lookups treat as a field the family does not have.
constexpr FieldPlace None{};

// One element of `size` bytes.
constexpr FieldPlace One(int offset, int size = 1, int limit = 0)
{
    // The stride is never multiplied by more than 0 here, as the single element has index 0.
    return FieldPlace{offset, size, 1, size, limit};
}
// `count` elements of `size` bytes following each other.
constexpr FieldPlace Run(int offset, int count, int size, int limit = 0)
{
    // The stride equals the size, so elements touch: Run(45, 5, 40, 40) puts its third line at 45
    // + 2 * 40 = 125. The limit may be smaller than the size, as with the ticket names of 18
    // characters in 19 bytes.
    return FieldPlace{offset, size, count, size, limit};
}
// `count` elements of `size` bytes, `stride` bytes apart.
constexpr FieldPlace Every(int offset, int count, int stride, int size, int limit = 0)
{
    // For fields inside larger records: Every(626, 2, 9, 2) covers bytes 626 to 627 and 635 to
    // 636, and the seven bytes between them belong to no element.
    return FieldPlace{offset, size, count, stride, limit};
}

// The four places are given in the order of the numbers LayoutFamily returns; swapping two of them
// would send a machine type to another type's offsets.
constexpr FieldDescriptor Field(F id, const char *name, int part, E encoding, FieldPlace t0, FieldPlace t134,
                                FieldPlace t2, FieldPlace t567, int decimals = 0, int bias = 0, int innerCount = 1,
                                int innerStride = 0)
{
    return FieldDescriptor{id, name, part, encoding, decimals, bias, innerCount, innerStride, {t0, t134, t2, t567}};
}

// A rate of "5.50" is stored as 550.
constexpr int PercentDecimals = 2;
constexpr int AmountDecimals = 2; // the registers' price decimals

// Currency entries, fare cells and privilege records are records of
// several fields; these are their starts.
constexpr int Currency[] = {221, 361, 366, 899};
// Like the starts, indexed by layout family. On type 0 the six entries end at 221 + 6 * 15 = 311,
// where the clerk passwords begin.
constexpr int CurrencyCount[] = {6, 6, 6, 5};
// Four bytes of rate, one of decimals and ten of name; the CurrencyPart rows must add up to this.
constexpr int CurrencySize = 15;
// Sixteen bytes each: eight single bytes, then four times of two bytes. The fare cells follow
// directly, for example 805 + 16 = 821.
constexpr int RangeBlock[] = {805, 1105, 1115, 1659};
constexpr int FareGroups[] = {821, 1121, 1131, 1675};
// Five fare groups, each with a start and a regular half of 16 price lists. FareCellIndex counts
// in the same way, from 0 to 159.
constexpr int FareCells = 5 * 32;
// One time byte, then four bytes of price.
constexpr int FareCellSize = 5;
constexpr int Privilege[] = {1629, 1929, 1939, 2484};
constexpr int PrivilegeCount[] = {8, 8, 8, 9};
// 15 bytes of name, 8 of switches, two rates of 2 bytes and two amounts of 4 bytes make 35. A
// changed size in one PrivilegePart row would overlap its neighbour.
constexpr int PrivilegeSize = 35;

// `at` is the field's position inside the entry. CurrencyNames has 5, so on type 0 the second name
// starts at 221 + 5 + 15 = 241. Rows made here belong to part 5.
constexpr FieldDescriptor CurrencyPart(F id, const char *name, E encoding, int at, int size, int limit = 0)
{
    auto p = [&](int f) { return Every(Currency[f] + at, CurrencyCount[f], CurrencySize, size, limit); };
    return Field(id, name, 5, encoding, p(0), p(1), p(2), p(3));
}

// With an innerCount above 1 the inner elements lie next to each other, so their stride is the
// size. The switches use this for 8 bytes in each record, and the record size remains the outer
// stride.
constexpr FieldDescriptor PrivilegePart(F id, const char *name, E encoding, int at, int size, int limit = 0,
                                        int decimals = 0, int innerCount = 1)
{
    auto p = [&](int f) { return Every(Privilege[f] + at, PrivilegeCount[f], PrivilegeSize, size, limit); };
    return Field(id, name, 3, encoding, p(0), p(1), p(2), p(3), decimals, 0, innerCount, innerCount > 1 ? size : 0);
}

// Time and price of one cell share the element index: cell 53 on type 0 has its time at 821 + 53 *
// 5 = 1086 and its price at 1087.
constexpr FieldDescriptor FarePart(F id, const char *name, int at, int size, int decimals)
{
    auto p = [&](int f) { return Every(FareGroups[f] + at, FareCells, FareCellSize, size); };
    return Field(id, name, 4, E::UInt, p(0), p(1), p(2), p(3), decimals);
}

// A new field needs its enum value and its row at the same position. Where two rows cover the same
// byte, the part written last decides its value.
constexpr std::array<FieldDescriptor, size_t(F::Count)> Table{{
    Field(F::DiscountRate, "DiscountRate", 0, E::UInt, One(37, 2), One(37, 2), One(42, 2), One(63, 2), PercentDecimals),
    Field(F::SurchargeRate, "SurchargeRate", 0, E::UInt, One(39, 2), One(39, 2), One(44, 2), One(65, 2),
          PercentDecimals),
    Field(F::Flags, "Flags", 0, E::FlagByte, Run(41, 4, 1), Run(41, 4, 1), Run(46, 4, 1), Run(67, 4, 1)),
    Field(F::HeaderLines, "HeaderLines", 1, E::Line, Run(45, 5, 20, 20), Run(45, 5, 40, 40), Run(50, 5, 40, 40), None),
    Field(F::HeaderSlots, "HeaderSlots", -1, E::Unused, None, None, None, Run(71, 9, 42)),
    Field(F::TailLines, "TailLines", 1, E::Line, Run(145, 2, 20, 20), Run(245, 2, 40, 40), Run(250, 2, 40, 40),
          Run(449, 2, 42, 42)),
    Field(F::TaxpayerNameLines, "TaxpayerNameLines", 1, E::Text, None, None, None, Run(533, 3, 43, 43)),
    Field(F::PostalCode, "PostalCode", 1, E::PostalCode, None, None, None, One(662, 7, 6)),
    Field(F::PostalOffice, "PostalOffice", 1, E::Text, None, None, None, One(669, 43, 43)),
    Field(F::City, "City", 1, E::Text, None, None, None, One(712, 43, 43)),
    Field(F::Streets, "Streets", 1, E::Text, None, None, None, Run(755, 2, 43, 43)),
    Field(F::BuildingNo, "BuildingNo", 1, E::Text, None, None, None, One(841, 11, 11)),
    Field(F::PlaceNo, "PlaceNo", 1, E::Text, None, None, None, One(852, 11, 11)),
    Field(F::BarcodeTypes, "BarcodeTypes", 5, E::UInt, Run(185, 10, 1), Run(325, 10, 1), Run(330, 10, 1),
          Run(863, 10, 1), 0, +1),
    Field(F::PrintSpeed, "PrintSpeed", 0, E::UInt, One(195), One(335), One(340), One(873)),
    Field(F::ScaleType, "ScaleType", 0, E::UInt, One(220), One(360), One(365), One(898)),
    CurrencyPart(F::CurrencyRates, "CurrencyRates", E::UInt, 0, 4),
    CurrencyPart(F::CurrencyDecimals, "CurrencyDecimals", E::UInt, 4, 1),
    CurrencyPart(F::CurrencyNames, "CurrencyNames", E::Text, 5, 10, 10),
    Field(F::ClerkPasswords, "ClerkPasswords", 3, E::UInt, Run(311, 8, 2), Run(451, 8, 2), Run(456, 8, 2),
          Run(974, 9, 2)),
    Field(F::ClerkNames, "ClerkNames", 3, E::Text, Run(327, 8, 10, 10), Run(467, 8, 10, 10), Run(472, 8, 10, 10),
          Run(992, 9, 11, 11)),
    Field(F::VatRates, "VatRates", 2, E::UInt, Run(407, 9, 2), Run(547, 9, 2), Run(552, 9, 2), Run(1091, 7, 2),
          PercentDecimals),
    Field(F::LcdDarkness, "LcdDarkness", 0, E::UInt, One(453), One(593), One(603), One(1117)),
    Field(F::RegisterNumberInShop, "RegisterNumberInShop", 0, E::UInt, None, None, None, One(1118, 2), 0, -1),
    Field(F::TicketFlags, "TicketFlags", 4, E::FlagByte, Run(583, 4, 1), Run(723, 4, 1), Run(733, 4, 1),
          Run(1261, 4, 1)),
    Field(F::IdentifierSearch, "IdentifierSearch", 4, E::UInt, One(587), One(727), One(737), One(1265)),
    Field(F::TicketNames, "TicketNames", 4, E::Text, Run(588, 2, 19, 18), Run(728, 2, 19, 18), Run(738, 2, 19, 18),
          Run(1266, 2, 19, 18)),
    // Entries of 9 bytes; only the mark and the index byte are ours.
    Field(F::IdentifierNames, "IdentifierNames", 4, E::Identifier, Every(626, 2, 9, 2), Every(766, 2, 9, 2),
          Every(776, 2, 9, 2), Every(1304, 2, 9, 2)),
    Field(F::AdditionalInfoLines, "AdditionalInfoLines", 4, E::Text, Run(644, 8, 20, 20), Run(784, 8, 40, 40),
          Run(794, 8, 40, 40), Run(1322, 8, 42, 42)),
    Field(F::FareBasis, "FareBasis", 4, E::UInt, One(804), One(1104), One(1114), One(1658)),
    Field(F::FareRangeBytes, "FareRangeBytes", 4, E::UInt, Run(RangeBlock[0], 8, 1), Run(RangeBlock[1], 8, 1),
          Run(RangeBlock[2], 8, 1), Run(RangeBlock[3], 8, 1)),
    Field(F::FareRangeMinutes, "FareRangeMinutes", 4, E::MinutesOfDay, Run(RangeBlock[0] + 8, 4, 2),
          Run(RangeBlock[1] + 8, 4, 2), Run(RangeBlock[2] + 8, 4, 2), Run(RangeBlock[3] + 8, 4, 2)),
    FarePart(F::FareTimes, "FareTimes", 0, 1, 0),
    FarePart(F::FarePrices, "FarePrices", 1, 4, AmountDecimals),
    Field(F::ClerkPrivilegeTypes, "ClerkPrivilegeTypes", 3, E::PrivilegeType, Run(1621, 8, 1), Run(1921, 8, 1),
          Run(1931, 8, 1), Run(2475, 9, 1)),
    PrivilegePart(F::PrivilegeNames, "PrivilegeNames", E::Text, 0, 15, 15),
    PrivilegePart(F::PrivilegeSwitches, "PrivilegeSwitches", E::FlagByte, 15, 1, 0, 0, 8),
    PrivilegePart(F::PrivilegeDiscountRates, "PrivilegeDiscountRates", E::UInt, 23, 2, 0, PercentDecimals),
    PrivilegePart(F::PrivilegeSurchargeRates, "PrivilegeSurchargeRates", E::UInt, 25, 2, 0, PercentDecimals),
    PrivilegePart(F::PrivilegeMaxSurcharges, "PrivilegeMaxSurcharges", E::UInt, 27, 4, 0, AmountDecimals),
    PrivilegePart(F::PrivilegeMaxDiscounts, "PrivilegeMaxDiscounts", E::UInt, 31, 4, 0, AmountDecimals),
    Field(F::Group100Time, "Group100Time", 5, E::UInt, One(2083), One(2083), One(2083), One(2822)),
    Field(F::MaxReceiptAmount, "MaxReceiptAmount", 0, E::UInt, None, None, None, One(2823, 4), AmountDecimals),
    Field(F::AcSleepMinutes, "AcSleepMinutes", 0, E::UInt, None, None, None, One(2827)),
    Field(F::BatterySleepMinutes, "BatterySleepMinutes", 0, E::UInt, None, None, None, One(2828)),
    Field(F::AdvertisementLines, "AdvertisementLines", 1, E::Text, None, None, None, Run(3152, 4, 43, 43)),
}};

// Compares each row's id with its position, which is what the lookup by enum value rests on.
constexpr bool InFieldOrder()
{
    for (size_t i = 0; i < Table.size(); ++i) {
        if (size_t(Table[i].id) != i)
            return false;
    }
    return true;
}
// A swapped row stops the build here. So does a missing one, because the array would then end in a
// default row whose id is 0.
static_assert(InFieldOrder(), "the table rows follow SettingsField");

} // namespace

std::span<const FieldDescriptor> SettingsFieldTable()
{
    // The span refers to the constant table itself, so it stays valid for the whole run of the
    // program.
    return Table;
}

const FieldDescriptor &SettingsFieldDescriptor(SettingsField field)
{
    // There is no range check, so the caller must rule out Count and values outside the enum
    // first, as PlaceFor does.
    return Table[size_t(field)];
}
