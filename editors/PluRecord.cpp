/*
 * Builds the fixed-size binary records of a register, for PLUs and for extra barcodes, from rows
 * of the PLU table. A caller looks up the columns once with PluColumns, gets size and options from
 * PluRecordLayout::of, and then calls BuildPluRecord for each row with a buffer of layout.size
 * bytes. Values are read by storage position through small helpers that accept missing columns.
 * Records start zeroed, while unused slots are filled with 0xFF. A value that must not be lost,
 * such as a barcode or price, stops the build with a message.
 */
#include "editors/PluRecord.h"

#include "core/FieldCodec.h"
#include "core/SharedConstants.h"
#include "core/table/TdxMemData.h"

#include <cstring>
#include <span>

namespace {

namespace Kind {
enum : int { FixedLsbFirst = 1, Text = 3, Packed = 8 };
}

// Offsets of the PluRecord (name width 40).
namespace Off {
// The fields up to WarnStocks lie at the same place for each machine type; from 77 on the meaning
// depends on the type, which is why two names share that offset. The description of types 5 to 7
// ends at 77 + 40 = 117, within their 128 bytes.
enum : int {
    Bcode = 0,
    Name = 7,
    Price = 47,
    Dep = 51,
    Stock = 52,
    Recycle = 56,
    Unit = 57,
    Tax = 61,
    PluNo = 62,
    Fares = 64,
    Weight = 71,
    WarnStocks = 72,
    Tail = 77,
    // machine type 2
    DescriptionAdd = 77,
    DescriptionType = 82,
    LinkPluNo = 87,
    ExtraFlag = PluRecordExtraFlagOffset,
    // machine types 5 to 7
    Description = 77,
};
}
constexpr int UnitWidth = 4;
constexpr int FixedWidth = 4;
constexpr int DescriptionWidth = 40;

// Low byte first: 1000 is 0x03E8 and is stored as E8 03. Only the low 16 bits are kept.
void PutU16(char *at, int value)
{
    at[0] = char(value & 0xFF);
    at[1] = char((value >> 8) & 0xFF);
}

std::span<char> Span(char *record, int size)
{
    return std::span<char>(record, std::size_t(size));
}

QString Text(const TdxMemData &t, int field, int pos)
{
    return field < 0 ? QString() : t.storedValue(field, pos).toString();
}

// A missing column counts as null here and as empty text or 0 in the helpers around it, so a table
// without some optional column can still be built into records.
bool IsNull(const TdxMemData &t, int field, int pos)
{
    return field < 0 || t.storedValue(field, pos).isNull();
}

int Integer(const TdxMemData &t, int field, int pos)
{
    return field < 0 ? 0 : t.storedValue(field, pos).toInt();
}

double Number(const TdxMemData &t, int field, int pos)
{
    return field < 0 ? 0.0 : t.storedValue(field, pos).toDouble();
}

// A fixed-point value of 4 bytes from the exact decimal text of `value`.
bool PutFixed(char *record, int size, int offset, double value, int decimals, int pluNo, const char *what,
              QString *error)
{
    // Encoding from text avoids the binary remainder of a double, which could otherwise move the
    // last decimal.
    const QString text = DecimalText(value);
    if (EncodeField(Kind::FixedLsbFirst, text, Span(record, size), offset, FixedWidth, decimals))
        return true;
    if (error)
        *error = QStringLiteral("PLU %1: the %2 %3 cannot be stored in the register's record.")
                     .arg(pluNo)
                     .arg(QLatin1String(what), text);
    return false;
}

// The first character of a description setting ("1 - AUTOMATIC") as its
// digit; 0 when it is no digit.
char DigitOf(const QString &text)
{
    // The result is the number 0 to 9, not the character: "2 - ASK" gives 2.
    if (text.isEmpty())
        return 0;
    const char16_t c = text.front().unicode();
    return c >= u'0' && c <= u'9' ? char(c - u'0') : 0;
}

} // namespace

int PluRecordSize(int machineType)
{
    switch (machineType) {
    case 2:
        return 90;
    case 5:
    case 6:
    case 7:
        return 128;
    default:
        return 80;
    }
}

int ExtraBarcodeCapacity(int machineType)
{
    return machineType == 2 ? 5120 : 1024;
}

// The names are looked up once here, so building many rows needs no search by name. The indexes
// belong to the table they were taken from.
PluColumns::PluColumns(const TdxMemData &t)
    : PluNo(t.fieldIndex(QStringLiteral("PluNo"))), Bcode(t.fieldIndex(QStringLiteral("Bcode"))),
      DepId(t.fieldIndex(QStringLiteral("DepId"))), Name(t.fieldIndex(QStringLiteral("Name"))),
      Price(t.fieldIndex(QStringLiteral("Price"))), Unit(t.fieldIndex(QStringLiteral("Unit"))),
      TaxIndex(t.fieldIndex(QStringLiteral("TaxIndex"))), Fares(t.fieldIndex(QStringLiteral("Fares"))),
      WEIGHT(t.fieldIndex(QStringLiteral("WEIGHT"))), Stock(t.fieldIndex(QStringLiteral("Stock"))),
      WarnStocks(t.fieldIndex(QStringLiteral("WarnStocks"))), Recycle(t.fieldIndex(QStringLiteral("Recycle"))),
      GDPLUDESCRIPTIONLEN(t.fieldIndex(QStringLiteral("GDPLUDESCRIPTIONLEN"))),
      LinkPluNo(t.fieldIndex(QStringLiteral("LinkPluNo")))
{
    // Column names count from 1 and the arrays from 0: DescriptionAdd[0] is the column
    // DescriptionAdd1, and barcode[0] is barcode1.
    for (int i = 0; i < 5; ++i) {
        DescriptionAdd[i] = t.fieldIndex(QStringLiteral("DescriptionAdd%1").arg(i + 1));
        DescriptionType[i] = t.fieldIndex(QStringLiteral("DescriptionType%1").arg(i + 1));
    }
    for (int i = 0; i < PluTableExtraBarcodeFields; ++i)
        barcode[i] = t.fieldIndex(QStringLiteral("barcode%1").arg(i + 1));
}

PluRecordLayout PluRecordLayout::of(int machineType, bool ticketMode)
{
    PluRecordLayout l;
    l.machineType = machineType;
    l.size = PluRecordSize(machineType);
    l.faresShown = ticketMode;
    // For the other machine types BuildPluRecord leaves the warning level at zero, even if the
    // table holds one.
    l.warnStocksShown = machineType == 1 || machineType == 2;
    return l;
}

// Text of blanks only counts as missing, for the name and for the tax code.
bool IsRealPlu(const TdxMemData &t, const PluColumns &c, int pos)
{
    return !Text(t, c.Name, pos).trimmed().isEmpty() && !Text(t, c.TaxIndex, pos).trimmed().isEmpty();
}

bool IsBarcodeNumber(const QString &text)
{
    qsizetype from = 0, to = text.size();
    while (from < to && text[from].isSpace())
        ++from;
    while (to > from && text[to - 1].isSpace())
        --to;
    if (from == to)
        return false;
    int significant = 0;
    for (qsizetype i = from; i < to; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return false;
        // Leading zeros do not count: "00012" has two significant digits, and a code of zeros only
        // has none and passes.
        if (significant > 0 || c != u'0')
            ++significant;
    }
    // The packed form holds two digits in a byte.
    return significant <= 2 * PluBarcodeWidth;
}

QString DecimalText(double value)
{
    // 15 significant digits hide the rounding of a double: 0.1 + 0.2 gives "0.3" and not
    // "0.30000000000000004".
    return QString::number(value, 'g', 15);
}

// `record` must have room for layout.size bytes. After a false result it is only partly filled and
// must not be used. The extra-barcode flag comes from the caller; the barcode columns are not
// looked at here.
bool BuildPluRecord(const TdxMemData &t, const PluColumns &c, int pos, const PluRecordLayout &layout,
                    bool hasExtraBarcodes, char *record, QString *error)
{
    const int size = layout.size;
    // Clears what an earlier row left in the buffer. The fields skipped below rely on it for their
    // zero.
    std::memset(record, 0, std::size_t(size));
    const std::span<char> rec = Span(record, size);
    const int pluNo = Integer(t, c.PluNo, pos);

    const QString bcode = Text(t, c.Bcode, pos);
    // A blank barcode is allowed and leaves zeros; a filled one has to be a number that fits.
    if (!bcode.trimmed().isEmpty()) {
        if (!IsBarcodeNumber(bcode) || !EncodeField(Kind::Packed, bcode, rec, Off::Bcode, PluBarcodeWidth)) {
            if (error)
                *error = QStringLiteral("PLU %1: the barcode '%2' is not a number.").arg(pluNo).arg(bcode);
            return false;
        }
    }
    EncodeField(Kind::Text, Text(t, c.Name, pos), rec, Off::Name, PluRecordNameWidth);

    if (!PutFixed(record, size, Off::Price, Number(t, c.Price, pos), PriceDecimals, pluNo, "price", error))
        return false;

    // The department is counted from 0 in the record; none is 0xFF.
    record[Off::Dep] = IsNull(t, c.DepId, pos) ? char(0xFF) : char((Integer(t, c.DepId, pos) - 1) & 0xFF);

    const double stock = Number(t, c.Stock, pos);
    // A stock of zero or less is not encoded, and its bytes stay zero.
    if (stock > 0 && !PutFixed(record, size, Off::Stock, stock, StockDecimals, pluNo, "stock", error))
        return false;

    record[Off::Recycle] = char(Integer(t, c.Recycle, pos) & 0xFF);
    EncodeField(Kind::Text, Text(t, c.Unit, pos), rec, Off::Unit, UnitWidth);

    const QString tax = Text(t, c.TaxIndex, pos);
    if (!tax.isEmpty()) {
        // Upper and lower case are both accepted: "b" is stored as 1.
        const char16_t letter = tax.front().toUpper().unicode();
        if (letter >= u'A' && letter <= u'I')
            record[Off::Tax] = char(letter - u'A');
    }

    PutU16(record + Off::PluNo, pluNo);

    // Without ticket mode the fares code is not even checked, so a text that is no number does not
    // stop the build.
    if (layout.faresShown) {
        const QString fares = Text(t, c.Fares, pos).trimmed();
        if (!fares.isEmpty()) {
            bool ok = false;
            const int value = fares.toInt(&ok);
            if (!ok) {
                if (error)
                    *error = QStringLiteral("PLU %1: the fares code '%2' is not a number.").arg(pluNo).arg(fares);
                return false;
            }
            record[Off::Fares] = char(value & 0xFF);
        }
    }

    if (c.WEIGHT >= 0 && t.storedValue(c.WEIGHT, pos).toBool())
        record[Off::Weight] = 1;

    if (layout.warnStocksShown) {
        const double warn = Number(t, c.WarnStocks, pos);
        if (warn > 0 &&
            !PutFixed(record, size, Off::WarnStocks, warn, StockDecimals, pluNo, "stock warning level", error))
            return false;
    }

    switch (layout.machineType) {
    case 2:
        for (int i = 0; i < 5; ++i) {
            record[Off::DescriptionAdd + i] = DigitOf(Text(t, c.DescriptionAdd[i], pos));
            record[Off::DescriptionType + i] = DigitOf(Text(t, c.DescriptionType[i], pos));
        }
        PutU16(record + Off::LinkPluNo, Integer(t, c.LinkPluNo, pos));
        // Tells the register whether extra barcode records belong to this PLU, so it has to agree
        // with those the caller builds.
        record[Off::ExtraFlag] = hasExtraBarcodes ? 1 : 0;
        break;
    case 5:
    case 6:
    case 7:
        EncodeField(Kind::Text, Text(t, c.GDPLUDESCRIPTIONLEN, pos), rec, Off::Description, DescriptionWidth);
        break;
    default:
        break;
    }
    return true;
}

// Differs from a zeroed record in every byte, the PLU number included, which then reads as 65535.
void FillEmptySlot(char *record, int size)
{
    std::memset(record, 0xFF, std::size_t(size));
}

// Packed barcode first, then the PLU number in two bytes, and zeros in the rest. Unlike the main
// barcode, a blank one is an error here, so the caller has to leave out empty columns.
bool BuildExtraBarcodeRecord(const QString &barcode, int pluNo, char *record, QString *error)
{
    std::memset(record, 0, ExtraBarcodeRecordSize);
    if (!IsBarcodeNumber(barcode) ||
        !EncodeField(Kind::Packed, barcode, Span(record, ExtraBarcodeRecordSize), 0, PluBarcodeWidth)) {
        if (error)
            *error = QStringLiteral("PLU %1: the extra barcode '%2' is not a number.").arg(pluNo).arg(barcode);
        return false;
    }
    // PLU 300 is 0x012C and is stored as 2C 01 directly behind the barcode.
    PutU16(record + PluBarcodeWidth, pluNo);
    return true;
}

// Fills one record of ExtraBarcodeRecordSize bytes; the buffer must have that room.
void FillExtraBarcodeFiller(char *record)
{
    std::memset(record, 0xFF, ExtraBarcodeRecordSize);
}
