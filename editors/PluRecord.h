#pragma once
#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>

class TdxMemData;

// The binary records of a PLU download (and of the table read back from a
// register): one PluRecord per PLU number, one ExtraBarcodeRecord per extra
// barcode. Numbers are little-endian; texts are Windows-1250.

constexpr int PluRecordNameWidth = 40; // the name width the records are laid out for
constexpr int ExtraBarcodeRecordSize = 16;
constexpr int PluBarcodeWidth = 7;              // 14 packed decimal digits
constexpr int PluTableExtraBarcodeFields = 100; // barcode1 .. barcode100
constexpr int PluRecordExtraFlagOffset = 89;    // machine type 2: 1 when the PLU has extra barcodes

// PluRecord size of a machine type: 80 (0, 1, 3, 4), 90 (2), 128 (5, 6, 7).
int PluRecordSize(int machineType);
// Records of the extra-barcode file: 5120 for machine type 2, else 1024.
int ExtraBarcodeCapacity(int machineType);

// Field positions of the PLU table, looked up once; -1 for a field the
// table lacks (read as empty).
struct PluColumns {
    explicit PluColumns(const TdxMemData &table);
    int PluNo, Bcode, DepId, Name, Price, Unit, TaxIndex, Fares, WEIGHT, Stock, WarnStocks, Recycle,
        GDPLUDESCRIPTIONLEN, LinkPluNo;
    std::array<int, 5> DescriptionAdd, DescriptionType;
    std::array<int, PluTableExtraBarcodeFields> barcode; // barcode1 at [0]
};

// A real PLU has a name and a tax letter (both non-blank after trimming);
// any other record is a blank slot, deleted in the register.
bool IsRealPlu(const TdxMemData &table, const PluColumns &columns, int pos);

// What the record of a machine type carries beside the common fields.
struct PluRecordLayout {
    int machineType = 0;
    int size = 80;
    bool faresShown = false;      // ticket mode
    bool warnStocksShown = false; // machine types 1 and 2
    // The layout of machineType as the editor shows it (Fares in ticket mode).
    static PluRecordLayout of(int machineType, bool ticketMode);
};

// A barcode as the registers take it: after trimming, 1 to 14 decimal
// digits. Anything else would be stored as zeros or cut.
bool IsBarcodeNumber(const QString &text);

// A Currency or Float value as exact decimal text (up to 15 significant
// digits), so that 2.675 is read as 2.675 and not as the binary
// 2.67499999...
QString DecimalText(double value);

// Writes the PluRecord of the table row at storage position `pos` into
// record[0 .. layout.size), which the function fills itself (0x00 first).
// hasExtraBarcodes sets the extra-barcode flag of machine type 2. False with
// the reason in *error when a value cannot be stored (a barcode that is no
// number, a fares code that is no integer, a price or stock outside the
// field); the record is then incomplete.
bool BuildPluRecord(const TdxMemData &table, const PluColumns &columns, int pos, const PluRecordLayout &layout,
                    bool hasExtraBarcodes, char *record, QString *error);

// An empty slot: the whole record 0xFF.
void FillEmptySlot(char *record, int size);

// Writes the 16-byte ExtraBarcodeRecord of `barcode` (checked with
// IsBarcodeNumber first) for PLU pluNo.
bool BuildExtraBarcodeRecord(const QString &barcode, int pluNo, char *record, QString *error);

// A filler record of the extra-barcode file: 16 bytes 0xFF.
void FillExtraBarcodeFiller(char *record);
