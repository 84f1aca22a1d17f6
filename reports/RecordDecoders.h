#pragma once
#include <QString>

#include <array>
#include <optional>
#include <span>

// Decoders of single records read back from a register: the PLU record of
// the PLU table, an extra-barcode entry, the PLU record of a real-data read
// (a 4-byte record index before the PLU record), a PLU description and a
// general description. Pure: they read only the bytes of their layout inside
// the given span, never a file, a table or a global. A record that does not
// lie wholly inside the span is not decoded (nullopt), so a cut-off tail of a
// received file adds nothing.

// One decoded PLU record or extra-barcode entry.
struct TPluDataRec {
    int number = 0;      // PLU number (of an extra-barcode entry: the PLU it belongs to)
    int linkPluNo = 0;   // machine type 2
    bool empty = false;  // the slot holds no PLU
    QString code;        // main or extra barcode, digits after StripHexPadding
    QString name;
    double price = 0;
    int department = 0;  // counted from 1; 256 for a 0xFF byte (no department)
    int group = 0;
    double stock = 0;
    double warnStock = 0;
    std::array<int, 5> descriptionNumbers{}; // machine type 2
    std::array<int, 5> descriptionTypes{};   // machine type 2
    int taxIndex = 0;    // 1 = A ... 9 = I; 0 = none (byte 0xFF)
    bool weight = false;
    int fares = 0;
    QString unit;
    QString description;          // machine types 5 to 7
    bool hasExtraBarcodes = false; // machine type 2
};

struct TPluDescription {
    int number = 0;
    QString text;
};

struct TGeneralDescription {
    int number = 0;
    QString text;
};

using RecordBytes = std::span<const char>;

// Sizes of the records as the decoders read them, for a name width.
int PluDataRecordSize(int machineType, int nameWidth);     // 80 / 90 / 128 at width 40
int PluRealDataRecordBytes(int machineType, int nameWidth); // 84, or 94 for machine type 2, at width 40
constexpr int CodeEntrySize = 16;
constexpr int PluDescriptionRecordSize = 40;
constexpr int GeneralDescriptionRecordSize = 40;

// The machine type selects the tail: type 2 description numbers and types,
// link PLU and extra-barcode flag; types 5 to 7 the description text.
std::optional<TPluDataRec> DecodePluData(RecordBytes block, int offset, int machineType, int nameWidth);
// Number, code and empty only.
std::optional<TPluDataRec> DecodeCodeEntry(RecordBytes block, int offset);
// The number is the record index + 1 (0 for a negative or the largest
// index); no description text, no flag.
std::optional<TPluDataRec> DecodePluRealData(RecordBytes block, int offset, int machineType, int nameWidth);
std::optional<TPluDescription> DecodePluDescription(RecordBytes block, int offset);
std::optional<TGeneralDescription> DecodeGeneralDescription(RecordBytes block, int offset);
