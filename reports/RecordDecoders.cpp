/*
 * Turns fixed-layout register records into structs. Each public decoder first checks that the
 * whole record lies inside the span; the helpers below then read at fixed offsets without checks
 * of their own. The name has a variable width, so the offsets after it are written relative to
 * that width. The PLU table record and the real-data record share the code, field and tail
 * readers, the latter shifted by its 4-byte index.
 */
#include "reports/RecordDecoders.h"

#include "core/FieldCodec.h"

#include <limits>

namespace {

constexpr int kHex = 8;   // hexadecimal digits as they stand
constexpr int kFixed = 2; // fixed point, low byte first
constexpr int kText = 3;  // text up to the first zero byte
constexpr int kPriceDecimals = 2;
constexpr int kStockDecimals = 3;
const QString kEmptyFF = QStringLiteral("FFFFFFFFFFFFFF");
const QString kEmptyZero = QStringLiteral("00000000000000");

bool wholeRecord(RecordBytes block, int offset, int size)
{
    // The sum is made in qsizetype, as an offset near the int maximum would overflow in int and
    // could pass the test.
    return offset >= 0 && size > 0 && qsizetype(offset) + size <= qsizetype(block.size());
}

quint8 byteAt(RecordBytes block, int at)
{
    return quint8(block[size_t(at)]);
}

QString text(RecordBytes block, int at, int width)
{
    return DecodeField(kText, block, at, width).toString();
}

double fixed(RecordBytes block, int at, int len, int decimals)
{
    return DecodeField(kFixed, block, at, len, decimals).toDouble();
}

int wholeNumber(RecordBytes block, int at, int len)
{
    return int(DecodeField(kFixed, block, at, len, 0).toDouble());
}

// The code: empty when its raw digits are a marker, then stripped.
void readCode(RecordBytes block, int at, TPluDataRec &rec, bool zeroIsEmpty)
{
    const QString raw = DecodeField(kHex, block, at, 7).toString();
    // The markers are compared with the raw digits, so this must come before the padding is
    // stripped. All zeros mean empty only for an extra-barcode entry; a PLU record with such a
    // code keeps empty false.
    rec.empty = raw == kEmptyFF || raw.isEmpty() || (zeroIsEmpty && raw == kEmptyZero);
    rec.code = StripHexPadding(raw);
}

// The PLU fields after the code, at base = offset of the name.
void readPluFields(RecordBytes block, int base, int w, TPluDataRec &rec)
{
    // After the name come price (4 bytes), department (1), stock (4), group (1), unit (4) and tax
    // (1), 15 bytes in all. With the 7 code bytes before the name, the PLU table record goes on at
    // w + 22.
    rec.name = text(block, base, w);
    rec.price = fixed(block, base + w, 4, kPriceDecimals);
    rec.department = byteAt(block, base + w + 4) + 1;
    rec.stock = fixed(block, base + w + 5, 4, kStockDecimals);
    rec.group = byteAt(block, base + w + 9);
    rec.unit = text(block, base + w + 10, 4);
    const quint8 tax = byteAt(block, base + w + 14);
    // The 0xFF test must come before the + 1: the sum is an int and would give 256, not 0. Byte 0
    // gives index 1.
    rec.taxIndex = tax == 0xFF ? 0 : tax + 1;
}

void readType2Tail(RecordBytes block, int at, TPluDataRec &rec)
{
    // Five number bytes stand together, followed by their five type bytes, so entry k pairs byte k
    // with byte 5 + k.
    for (int k = 0; k < 5; ++k) {
        rec.descriptionNumbers[size_t(k)] = byteAt(block, at + k);
        rec.descriptionTypes[size_t(k)] = byteAt(block, at + 5 + k);
    }
    rec.linkPluNo = wholeNumber(block, at + 10, 2);
}

} // namespace

int PluDataRecordSize(int machineType, int nameWidth)
{
    if (machineType == 2)
        return nameWidth + 50;
    if (machineType >= 5 && machineType <= 7)
        return nameWidth + 88;
    return nameWidth + 40;
}

int PluRealDataRecordBytes(int machineType, int nameWidth)
{
    // Types 5 to 7 take the short size here, unlike in PluDataRecordSize, because the real-data
    // decoder reads no description text.
    return 4 + (machineType == 2 ? nameWidth + 50 : nameWidth + 40);
}

std::optional<TPluDataRec> DecodePluData(RecordBytes block, int offset, int machineType, int nameWidth)
{
    const int w = nameWidth;
    // The width needs its own test: -10 would still give a positive record size of 30 and let the
    // offsets after the name run backwards.
    if (w <= 0 || !wholeRecord(block, offset, PluDataRecordSize(machineType, w)))
        return std::nullopt;
    TPluDataRec rec;
    readCode(block, offset, rec, false);
    readPluFields(block, offset + 7, w, rec);
    rec.number = wholeNumber(block, offset + w + 22, 2);
    rec.fares = byteAt(block, offset + w + 24);
    rec.weight = byteAt(block, offset + w + 31) != 0;
    rec.warnStock = fixed(block, offset + w + 32, 4, kStockDecimals);
    if (machineType == 2) {
        readType2Tail(block, offset + w + 37, rec);
        rec.hasExtraBarcodes = byteAt(block, offset + w + 49) == 1;
    } else if (machineType >= 5 && machineType <= 7) {
        rec.description = text(block, offset + w + 37, 35);
    }
    return rec;
}

std::optional<TPluDataRec> DecodeCodeEntry(RecordBytes block, int offset)
{
    if (!wholeRecord(block, offset, CodeEntrySize))
        return std::nullopt;
    TPluDataRec rec;
    readCode(block, offset, rec, true);
    // Low byte first: 0x2C 0x01 gives 300. Without the quint8 casts a byte from 0x80 up could be
    // sign-extended where char is signed.
    rec.number = quint8(block[size_t(offset + 7)]) | (quint8(block[size_t(offset + 8)]) << 8);
    return rec;
}

std::optional<TPluDataRec> DecodePluRealData(RecordBytes block, int offset, int machineType, int nameWidth)
{
    const int w = nameWidth;
    if (w <= 0 || !wholeRecord(block, offset, PluRealDataRecordBytes(machineType, w)))
        return std::nullopt;
    TPluDataRec rec;
    // An index no PLU can have (negative, or the largest) gives no number
    // rather than a wrapped one.
    const int index = wholeNumber(block, offset, 4);
    rec.number = index >= 0 && index < std::numeric_limits<int>::max() ? index + 1 : 0;
    readCode(block, offset + 4, rec, false);
    readPluFields(block, offset + 11, w, rec);
    // From here on the offsets are those of DecodePluData plus 4 for the index. The two bytes at w
    // + 26, the PLU number there, are passed over since the number comes from the index.
    rec.fares = byteAt(block, offset + w + 28);
    rec.weight = byteAt(block, offset + w + 35) != 0;
    rec.warnStock = fixed(block, offset + w + 36, 4, kStockDecimals);
    if (machineType == 2)
        readType2Tail(block, offset + w + 41, rec);
    return rec;
}

std::optional<TPluDescription> DecodePluDescription(RecordBytes block, int offset)
{
    if (!wholeRecord(block, offset, PluDescriptionRecordSize))
        return std::nullopt;
    return TPluDescription{wholeNumber(block, offset + 34, 2), text(block, offset, 34)};
}

std::optional<TGeneralDescription> DecodeGeneralDescription(RecordBytes block, int offset)
{
    if (!wholeRecord(block, offset, GeneralDescriptionRecordSize))
        return std::nullopt;
    return TGeneralDescription{quint8(block[size_t(offset + 36)]), text(block, offset, 34)};
}
