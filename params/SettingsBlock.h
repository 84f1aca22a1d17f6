#pragma once
#include <QByteArray>
#include <QString>
#include <span>

// The register's 4096-byte block of programmable parameters. Its layout
// differs between machine types; the four layout families and every field's
// place in each of them come from one descriptor table (SettingsFields.cpp),
// so reading and writing never use a hand-written offset.
//
// A download never builds a block from nothing: it overwrites the fields of
// one part in the block read from the register, and every byte that belongs
// to no field (or to a field of another part) keeps the register's value.

constexpr int SettingsBlockSize = 4096;

// Layout families: machine type 0; types 1, 3, 4; type 2; types 5, 6, 7.
constexpr int LayoutFamilyCount = 4;
// The family of a machine type 0..7; -1 for any other.
int LayoutFamily(int machineType);

enum class SettingsField {
    DiscountRate,
    SurchargeRate,
    Flags, // flag bytes 0 to 3: "Flag"mn (types 0-4), "Parameter"mn (types 5-7)
    HeaderLines,
    HeaderSlots, // types 5-7: never written or read
    TailLines,
    TaxpayerNameLines,
    PostalCode,
    PostalOffice,
    City,
    Streets,
    BuildingNo,
    PlaceNo,
    BarcodeTypes,
    PrintSpeed,
    ScaleType,
    CurrencyRates,
    CurrencyDecimals, // the whole decimals byte, see CurrencyDecimalsByte
    CurrencyNames,
    ClerkPasswords,
    ClerkNames,
    VatRates,
    LcdDarkness,
    RegisterNumberInShop,
    TicketFlags, // ticket flag bytes 0 to 3: [Ticket mode] "Flag"mn, m = 4 to 7
    IdentifierSearch,
    TicketNames,
    IdentifierNames, // mark 0xAA and the index byte of each entry
    AdditionalInfoLines,
    FareBasis,
    FareRangeBytes,   // bytes 0-7 of the range block, see FareRangePlace
    FareRangeMinutes, // bytes 8-15 of the range block
    FareTimes,        // the time byte of each fare cell, see FareCellIndex
    FarePrices,       // the price of each fare cell
    ClerkPrivilegeTypes,
    PrivilegeNames,
    PrivilegeSwitches, // 8 flag bytes per privilege record
    PrivilegeDiscountRates,
    PrivilegeSurchargeRates,
    PrivilegeMaxSurcharges,
    PrivilegeMaxDiscounts,
    Group100Time,
    MaxReceiptAmount,
    AcSleepMinutes,
    BatterySleepMinutes,
    AdvertisementLines,
    Count
};

enum class FieldEncoding {
    Unused,       // bytes that are never written or read
    UInt,         // unsigned, least significant byte first; stored = value x 10^decimals + bias
    Text,         // single-byte text slot with a character limit
    Line,         // text slot or enlarged line (0x01 marks)
    PostalCode,   // text slot "dd-ddd" of the five digits
    FlagByte,     // eight Boolean switches; some bits stored inverted
    Identifier,   // mark 0xAA, then the low byte of the index
    MinutesOfDay, // "hh:mm" as u16 hours x 60 + minutes
    PrivilegeType // u8; 0xFF reads as 0
};

// Where a field lies in one layout family. Element i (0-based) of a field
// lies at offset + (i / innerCount) x stride + (i % innerCount) x innerStride
// and takes size bytes. offset -1: the field does not exist in that family.
struct FieldPlace {
    int offset = -1;
    int size = 0;
    int count = 0;  // outer repetitions (clerks, records, lines...)
    int stride = 0; // bytes between outer repetitions
    int limit = 0;  // characters for text encodings
};

struct FieldDescriptor {
    SettingsField id;
    const char *name;
    int part; // SelectedPart that writes the field, 0..5; -1 for none
    FieldEncoding encoding;
    int decimals;    // UInt: the stored number is the value x 10^decimals
    int bias;        // UInt: added to the value before storing
    int innerCount;  // elements inside one outer repetition (1 for plain arrays)
    int innerStride; // bytes between them
    FieldPlace place[LayoutFamilyCount];
};

// The whole table, in SettingsField order.
std::span<const FieldDescriptor> SettingsFieldTable();
const FieldDescriptor &SettingsFieldDescriptor(SettingsField field);

// Elements of the field for the machine type (0 when it does not exist).
int FieldElementCount(int machineType, SettingsField field);
// Offset and size of one element; false when the field or element does not
// exist for the machine type.
bool FieldElementRange(int machineType, SettingsField field, int index, int *offset, int *size);

// Writes one element from its text: numbers take "." or "," as the decimal
// separator and are rounded to the nearest stored unit; a flag byte takes
// the integer whose bit n is switch n (the switches as the keys hold them,
// before any inversion); a line is enlarged when `enlarged` is set. Texts
// longer than their limit are cut, as the register expects. A value that is
// not a number or does not fit the field writes nothing and returns false
// with the reason. Only the bytes of the element are ever touched.
bool WriteSettingsField(QByteArray &block, int machineType, SettingsField field, int index, const QString &value,
                        QString *reason = nullptr, bool enlarged = false);
// Reads one element as text: numbers as the value with its decimals ("5.50",
// "12.50"), flag bytes as the integer of the switches, texts up to their zero
// byte or their limit, lines without their 0x01 marks and with each wide
// space pair as one space (`enlarged` tells which kind of line it was),
// times as "hh:mm".
bool ReadSettingsField(const QByteArray &block, int machineType, SettingsField field, int index, QString *value,
                       QString *reason = nullptr, bool *enlarged = nullptr);

// One switch of a flag-byte field (Flags, TicketFlags, PrivilegeSwitches):
// byteIndex is the element, bit 0..7 counted from the least significant.
bool WriteSettingsFlag(QByteArray &block, int machineType, SettingsField field, int byteIndex, int bit, bool value,
                       QString *reason = nullptr);
bool ReadSettingsFlag(const QByteArray &block, int machineType, SettingsField field, int byteIndex, int bit,
                      bool *value, QString *reason = nullptr);
// Bits stored as the negation of their switch, and bits always stored as 0.
struct FlagBitMasks {
    unsigned char inverted = 0;
    unsigned char forcedZero = 0;
};
FlagBitMasks FlagMasks(int machineType, SettingsField field, int byteIndex);

// The currency decimals byte: decimals (0..3) in bits 0 and 1, bit 7 when
// the currency has a sub-unit. -1 when decimals do not fit two bits.
int CurrencyDecimalsByte(int decimals, bool sub);
void SplitCurrencyDecimalsByte(int byte, int *decimals, bool *sub);

// Element of FareTimes / FarePrices for fare group 1..5, the start (false)
// or regular (true) half and price list 1..16; -1 outside those ranges.
// Within a half the price lists lie in the order 1, 5, 9, 13, 2, 6, ...
int FareCellIndex(int fareGroup, bool regular, int priceList);

// Where the ticket-mode key Time`key` (10..17) lies in the range block for
// the fare basis (1 days, any other value hours). False outside 10..17.
struct FareRangeSlot {
    SettingsField field;
    int index;
};
bool FareRangePlace(int fareBasis, int timeKey, FareRangeSlot *slot);

// The encodings themselves, on a slot of the caller's buffer.
// A text slot of limit L (L <= slot size): a shorter text is followed by one
// zero byte, a longer one is cut to L characters; bytes behind are kept.
void EncodeTextSlot(std::span<char> slot, const QString &text, int limit);
// Up to the first zero byte, never beyond the slot.
QString DecodeTextSlot(std::span<const char> slot);
// An enlarged line: the text cut to half the width, each character behind a
// 0x01 mark, each space as two spaces, one zero byte when the line is short.
void EncodeEnlargedLine(std::span<char> slot, const QString &text);
// A line is enlarged when a 0x01 mark lies before its zero byte; the marks
// are dropped when reading.
QString DecodeLine(std::span<const char> slot, bool *enlarged = nullptr);

// Exact decimal text ("." or "," as separator, blanks around allowed) to
// value x 10^decimals, rounded half away from zero. False with the reason
// when the text is not a number or too large.
bool ParseScaledNumber(const QString &text, int decimals, qint64 *value, QString *reason = nullptr);
