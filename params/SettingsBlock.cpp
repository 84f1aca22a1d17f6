/*
 * Turns text values into bytes of the register's settings block and back. WriteSettingsField and
 * ReadSettingsField share one path: Locate checks the block size and asks FieldElementRange for
 * the element's offset and size, then a switch on the field's encoding converts the value. The
 * switch functions WriteSettingsFlag and ReadSettingsFlag build on that path and on FlagMasks,
 * which says which bits are stored negated. Nothing is kept between calls; the block belongs to
 * the caller, and a refused write leaves it unchanged.
 */
#include "params/SettingsBlock.h"

#include "core/table/Cp1250.h"

#include <QTime>

#include <algorithm>

namespace {

// DecodeLine takes one such byte before the zero byte as the sign of an enlarged line.
constexpr char EnlargeMark = 0x01;
// Stored in front of the index byte on each write; reading skips it without checking its value.
constexpr unsigned char IdentifierMark = 0xAA;

void SetReason(QString *reason, const QString &text)
{
    if (reason)
        *reason = text;
}

// Null covers three cases: an unknown machine type, a field outside the enum, and a field that the
// layout family lacks. The enum check has to come before the descriptor lookup, which indexes the
// table without a check of its own.
const FieldPlace *PlaceFor(int machineType, SettingsField field)
{
    const int family = LayoutFamily(machineType);
    if (family < 0 || field >= SettingsField::Count || int(field) < 0)
        return nullptr;
    const FieldPlace &place = SettingsFieldDescriptor(field).place[family];
    return place.offset < 0 ? nullptr : &place;
}

// Checks the block and finds the element; the reason names what is missing.
bool Locate(const QByteArray &block, int machineType, SettingsField field, int index, int *offset, int *size,
            QString *reason)
{
    // The table's offsets are fixed numbers, so a shorter block would be read or written beyond
    // its end.
    if (block.size() != SettingsBlockSize) {
        SetReason(
            reason,
            QStringLiteral("the settings block holds %1 bytes instead of %2").arg(block.size()).arg(SettingsBlockSize));
        return false;
    }
    if (!FieldElementRange(machineType, field, index, offset, size)) {
        // The field itself may be the invalid part, so its name is looked up only when its number
        // lies inside the table.
        SetReason(reason,
                  QStringLiteral("field %1, element %2 does not exist for machine type %3")
                      .arg(QString::fromLatin1(
                          int(field) >= 0 && field < SettingsField::Count ? SettingsFieldDescriptor(field).name : "?"))
                      .arg(index)
                      .arg(machineType));
        return false;
    }
    return true;
}

// Least significant byte first: the bytes 0x26 0x02 give 0x0226, which is 550.
quint64 ReadUnsigned(const QByteArray &block, int offset, int size)
{
    quint64 value = 0;
    // Starting at the last byte lets each shift move the higher bytes up. The quint8 cast keeps a
    // byte above 0x7F from being sign-extended into the bits above it.
    for (int i = size - 1; i >= 0; --i)
        value = (value << 8) | quint8(block[offset + i]);
    return value;
}

// Bits above the given size are dropped silently, so the caller checks the range first. 550 in two
// bytes becomes 0x26 0x02.
void WriteUnsigned(QByteArray &block, int offset, int size, quint64 value)
{
    for (int i = 0; i < size; ++i) {
        block[offset + i] = char(value & 0xFF);
        value >>= 8;
    }
}

// The reverse of ParseScaledNumber: 550 with two decimals gives "5.50".
QString FormatScaled(qint64 value, int decimals)
{
    if (decimals <= 0)
        return QString::number(value);
    qint64 scale = 1;
    for (int i = 0; i < decimals; ++i)
        scale *= 10;
    // The sign is printed separately because integer division would lose it: -5 with two decimals
    // has the whole part 0 and must still read "-0.05".
    const bool negative = value < 0;
    const quint64 magnitude = negative ? quint64(-value) : quint64(value);
    return QStringLiteral("%1%2.%3")
        .arg(negative ? QStringLiteral("-") : QString())
        .arg(magnitude / quint64(scale))
        .arg(magnitude % quint64(scale), decimals, 10, QLatin1Char('0'));
}

// The span points into the block's own buffer, so it must not be kept once the block is resized or
// reassigned.
std::span<char> Slot(QByteArray &block, int offset, int size)
{
    return std::span<char>(block.data() + offset, size_t(size));
}

std::span<const char> Slot(const QByteArray &block, int offset, int size)
{
    return std::span<const char>(block.constData() + offset, size_t(size));
}

// These are the fields whose rows carry the FlagByte encoding; a new flag field has to be added
// here too before its single switches can be reached.
bool IsFlagField(SettingsField field)
{
    return field == SettingsField::Flags || field == SettingsField::TicketFlags ||
           field == SettingsField::PrivilegeSwitches;
}

// Which flag byte of its group an element is: the byte number of a flag
// field, or the byte inside one privilege record.
int FlagByteIndex(const FieldDescriptor &d, int index)
{
    // Element 19 of PrivilegeSwitches, with 8 bytes per record, is byte 3 of the third record.
    // With an innerCount of 1 the index is already the byte number.
    return d.innerCount > 1 ? index % d.innerCount : index;
}

// Inversion comes first and the forced zeros last, so a forced bit stays 0 whatever its switch
// says. On machine type 5, byte 1 of Flags with the value 0x01 is stored as 0x81.
unsigned char StoreFlagByte(int machineType, SettingsField field, int byteIndex, unsigned value)
{
    const FlagBitMasks masks = FlagMasks(machineType, field, byteIndex);
    return (unsigned char)((value ^ masks.inverted) & ~masks.forcedZero);
}

} // namespace

// The result is used as the index into FieldDescriptor::place, so it has to match the column order
// of the table. Callers must rule out -1 before indexing.
int LayoutFamily(int machineType)
{
    switch (machineType) {
    case 0:
        return 0;
    case 1:
    case 3:
    case 4:
        return 1;
    case 2:
        return 2;
    case 5:
    case 6:
    case 7:
        return 3;
    default:
        return -1;
    }
}

// Counts inner elements as well: PrivilegeSwitches on machine type 0 has 8 records of 8 bytes, so
// 64 elements.
int FieldElementCount(int machineType, SettingsField field)
{
    const FieldPlace *place = PlaceFor(machineType, field);
    return place ? place->count * SettingsFieldDescriptor(field).innerCount : 0;
}

bool FieldElementRange(int machineType, SettingsField field, int index, int *offset, int *size)
{
    const FieldPlace *place = PlaceFor(machineType, field);
    if (!place || index < 0 || index >= FieldElementCount(machineType, field))
        return false;
    const FieldDescriptor &d = SettingsFieldDescriptor(field);
    // Element 19 of PrivilegeSwitches on machine type 0: the place starts at 1644, 19 / 8 = 2
    // records of 35 bytes and 19 % 8 = 3 bytes give 1644 + 70 + 3 = 1717. The divisor innerCount
    // must therefore never be 0 in a row.
    if (offset)
        *offset = place->offset + (index / d.innerCount) * place->stride + (index % d.innerCount) * d.innerStride;
    if (size)
        *size = place->size;
    return true;
}

// Works on the digits alone, without floating point, so no binary rounding error can reach the
// stored number. "12,345" with two decimals becomes 1234, and the dropped 5 rounds it up to 1235.
bool ParseScaledNumber(const QString &raw, int decimals, qint64 *value, QString *reason)
{
    const QString text = raw.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        negative = text[i++] == u'-';
    QString whole, fraction;
    bool separator = false;
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c >= u'0' && c <= u'9')
            (separator ? fraction : whole) += c;
        else if ((c == u'.' || c == u',') && !separator)
            separator = true;
        else
            break;
    }
    // A second separator or a foreign character stops the loop early and is caught here. "5." and
    // ".5" pass, while a lone sign or separator does not.
    if (i != text.size() || (whole.isEmpty() && fraction.isEmpty())) {
        SetReason(reason, QStringLiteral("'%1' is not a number").arg(raw));
        return false;
    }
    // Leading zeros must not count towards the digit limit below.
    while (whole.size() > 1 && whole.startsWith(u'0'))
        whole.remove(0, 1);
    // 18 digits keep the scaled value inside 64 bits.
    if (whole.size() + decimals > 18) {
        SetReason(reason, QStringLiteral("'%1' is too large").arg(raw));
        return false;
    }
    qint64 scaled = 0;
    for (QChar c : whole)
        scaled = scaled * 10 + (c.unicode() - u'0');
    // Missing decimals are filled with zeros: "5.5" with two decimals gives 550.
    for (int k = 0; k < decimals; ++k)
        scaled = scaled * 10 + (k < fraction.size() ? fraction[k].unicode() - u'0' : 0);
    // Only the first dropped digit decides. The sign is applied afterwards, so "-0.005" with two
    // decimals becomes -1, away from zero.
    if (fraction.size() > decimals && fraction[decimals] >= u'5')
        ++scaled;
    if (value)
        *value = negative ? -scaled : scaled;
    return true;
}

void EncodeTextSlot(std::span<char> slot, const QString &text, int limit)
{
    // The clamp keeps the copy inside the slot even when the limit is larger than the slot or
    // negative.
    limit = qBound(0, limit, int(slot.size()));
    // The cut is made after conversion, so the limit counts stored bytes.
    const QByteArray bytes = toCp1250(text).left(limit);
    std::copy(bytes.begin(), bytes.end(), slot.begin());
    // A text that fills the limit gets no zero byte. A ticket name of 18 characters leaves the
    // 19th byte of its slot as it was, which is why reading has to stop at the limit as well.
    if (bytes.size() < limit)
        slot[size_t(bytes.size())] = 0;
}

QString DecodeTextSlot(std::span<const char> slot)
{
    size_t n = 0;
    while (n < slot.size() && slot[n] != 0)
        ++n;
    return fromCp1250(slot.data(), qsizetype(n));
}

// "A B" becomes 0x01 'A', two spaces, 0x01 'B' and a zero byte. Each character takes two bytes, so
// a slot of 40 bytes holds 20 characters, and the cut to half the slot keeps the loop inside it.
void EncodeEnlargedLine(std::span<char> slot, const QString &text)
{
    const QByteArray bytes = toCp1250(text).left(qsizetype(slot.size() / 2));
    size_t n = 0;
    for (char c : bytes) {
        slot[n++] = c == ' ' ? ' ' : EnlargeMark;
        slot[n++] = c;
    }
    if (n < slot.size())
        slot[n] = 0;
}

QString DecodeLine(std::span<const char> slot, bool *enlarged)
{
    // Only bytes before the zero byte count: a plain line written over an
    // enlarged one leaves old marks behind its end.
    size_t end = 0;
    bool marked = false;
    for (; end < slot.size() && slot[end] != 0; ++end)
        marked = marked || slot[end] == EnlargeMark;
    QByteArray bytes;
    if (!marked) {
        bytes = QByteArray(slot.data(), qsizetype(end));
    } else {
        // Enlarged characters come in pairs: a mark and the character, or
        // two spaces for one wide space. Reading the pair as one space keeps
        // the text the same over repeated uploads and downloads.
        for (size_t i = 0; i < end; ++i) {
            // The mark is tested before the space, so whatever follows a mark is taken as the
            // character itself. A mark with nothing behind it is dropped.
            if (slot[i] == EnlargeMark) {
                if (i + 1 >= end)
                    break;
                bytes += slot[++i];
            } else if (slot[i] == ' ' && i + 1 < end && slot[i + 1] == ' ') {
                bytes += ' ';
                ++i;
            } else {
                bytes += slot[i];
            }
        }
    }
    if (enlarged)
        *enlarged = marked;
    return fromCp1250(bytes);
}

// Reading and writing use the same inversion mask, since a second XOR undoes the first. Fields and
// bytes not named here, PrivilegeSwitches among them, get empty masks and are stored as they are.
FlagBitMasks FlagMasks(int machineType, SettingsField field, int byteIndex)
{
    FlagBitMasks masks;
    const int family = LayoutFamily(machineType);
    if (field == SettingsField::Flags) {
        if (family == 3) {
            if (byteIndex == 1)
                masks.inverted = 0x80;
            else if (byteIndex == 2)
                masks.forcedZero = 0x10; // switch 4 of byte 2 is not used
        } else if (family >= 0) {
            // One mask for each byte 0 to 3: 0xB9 inverts bits 0, 3, 4, 5 and 7.
            static const unsigned char inverted[] = {0xB9, 0x88, 0x80, 0x00};
            if (byteIndex >= 0 && byteIndex < 4)
                masks.inverted = inverted[byteIndex];
            // This depends on the machine type, not the family: types 3 and 4 share the layout of
            // type 1 but keep bit 6 as it is. For types 1 and 2 the mask of byte 2 becomes 0xC0.
            if (byteIndex == 2 && (machineType == 1 || machineType == 2))
                masks.inverted |= 0x40;
        }
    } else if (field == SettingsField::TicketFlags && byteIndex == 1) {
        masks.inverted = 0x0E;
    }
    return masks;
}

// Two decimals with a sub-unit give 0x82, that is 130, the number the CurrencyDecimals field
// stores.
int CurrencyDecimalsByte(int decimals, bool sub)
{
    if (decimals < 0 || decimals > 3)
        return -1;
    return decimals | (sub ? 0x80 : 0);
}

void SplitCurrencyDecimalsByte(int byte, int *decimals, bool *sub)
{
    // Bits 2 to 6 are ignored, so a byte with other bits set still splits into decimals of 0 to 3.
    if (decimals)
        *decimals = byte & 0x03;
    if (sub)
        *sub = (byte & 0x80) != 0;
}

int FareCellIndex(int fareGroup, bool regular, int priceList)
{
    if (fareGroup < 1 || fareGroup > 5 || priceList < 1 || priceList > 16)
        return -1;
    const int p = priceList - 1;
    // Group 2, regular half, price list 6: p = 5, so 32 + 16 + 4 * 1 + 1 = 53. The highest result
    // is 159, the last of the 160 fare cells.
    return (fareGroup - 1) * 32 + (regular ? 16 : 0) + 4 * (p % 4) + p / 4;
}

bool FareRangePlace(int fareBasis, int timeKey, FareRangeSlot *slot)
{
    if (timeKey < 10 || timeKey > 17)
        return false;
    const int n = timeKey - 10;
    FareRangeSlot s{SettingsField::FareRangeBytes, n};
    // Bytes 4 to 7 serve both bases: keys 14 to 17 for days, keys 10 to 13 for hours. The caller
    // must pass the basis that goes with the block, or a key lands on another key's bytes. Key 15
    // by hours is element 1 of FareRangeMinutes.
    if (fareBasis != 1)
        s = n < 4 ? FareRangeSlot{SettingsField::FareRangeBytes, 4 + n}
                  : FareRangeSlot{SettingsField::FareRangeMinutes, n - 4};
    if (slot)
        *slot = s;
    return true;
}

// Text, line, postal code and time are stored and returned inside the first switch. The numeric
// encodings go on to a common parse, a range check and a second switch. Each check comes before
// the first byte is stored.
bool WriteSettingsField(QByteArray &block, int machineType, SettingsField field, int index, const QString &value,
                        QString *reason, bool enlarged)
{
    int offset = 0, size = 0;
    if (!Locate(block, machineType, field, index, &offset, &size, reason))
        return false;
    const FieldDescriptor &d = SettingsFieldDescriptor(field);
    // Locate has succeeded, so the family is a valid index here.
    const FieldPlace &place = d.place[LayoutFamily(machineType)];
    const QString name = QString::fromLatin1(d.name);

    switch (d.encoding) {
    // HeaderSlots has a real place on types 5 to 7, so Locate lets it through and this case is
    // what refuses it.
    case FieldEncoding::Unused:
        SetReason(reason, QStringLiteral("%1 is never written").arg(name));
        return false;
    case FieldEncoding::Text:
        EncodeTextSlot(Slot(block, offset, size), value, place.limit);
        return true;
    case FieldEncoding::Line:
        if (enlarged)
            EncodeEnlargedLine(Slot(block, offset, size), value);
        else
            EncodeTextSlot(Slot(block, offset, size), value, place.limit);
        return true;
    case FieldEncoding::PostalCode: {
        // Dropping the dash first lets "12345" and "12-345" both end up as "12-345".
        const QString digits = QString(value).remove(u'-').trimmed();
        if (digits.isEmpty())
            return true; // an empty code leaves the register's code
        EncodeTextSlot(Slot(block, offset, size), digits.left(2) + u'-' + digits.mid(2, 3), place.limit);
        return true;
    }
    case FieldEncoding::MinutesOfDay: {
        const QTime time = QTime::fromString(value.trimmed(), QStringLiteral("h:mm"));
        if (!time.isValid()) {
            SetReason(reason, QStringLiteral("%1: '%2' is not a time hh:mm").arg(name, value));
            return false;
        }
        // "7:30" becomes 450, stored as 0xC2 0x01.
        WriteUnsigned(block, offset, size, quint64(time.hour() * 60 + time.minute()));
        return true;
    }
    default:
        break;
    }

    // The rest are numbers.
    qint64 number = 0;
    QString why;
    // Decimals apply to UInt alone; the other numeric encodings are parsed as whole numbers.
    if (!ParseScaledNumber(value, d.encoding == FieldEncoding::UInt ? d.decimals : 0, &number, &why)) {
        SetReason(reason, QStringLiteral("%1: %2").arg(name, why));
        return false;
    }
    qint64 low = 0, high = 0;
    switch (d.encoding) {
    case FieldEncoding::UInt:
        // The bias is added before the range check, so the limits hold for the stored number.
        // RegisterNumberInShop has the bias -1: 1 is stored as 0, and 0 is refused.
        number += d.bias;
        // Two bytes allow up to 65535, so a rate with two decimals ends at 655.35. The shift is
        // done in 64 bits because a field of four bytes needs a shift by 32.
        high = qint64((quint64(1) << (8 * size)) - 1);
        break;
    case FieldEncoding::FlagByte:
    case FieldEncoding::PrivilegeType:
        high = 255;
        break;
    case FieldEncoding::Identifier:
        low = -1; // no identifier, stored as its low byte 0xFF
        high = 255;
        break;
    default:
        break;
    }
    if (number < low || number > high) {
        SetReason(reason, QStringLiteral("%1: '%2' does not fit the field").arg(name, value.trimmed()));
        return false;
    }
    switch (d.encoding) {
    case FieldEncoding::FlagByte:
        block[offset] = char(StoreFlagByte(machineType, field, FlagByteIndex(d, index), unsigned(number)));
        break;
    case FieldEncoding::Identifier:
        // The mark and the index byte are written together; the rest of the entry belongs to no
        // element and stays as it was.
        block[offset] = char(IdentifierMark);
        block[offset + 1] = char(number & 0xFF);
        break;
    default:
        WriteUnsigned(block, offset, size, quint64(number));
        break;
    }
    return true;
}

bool ReadSettingsField(const QByteArray &block, int machineType, SettingsField field, int index, QString *value,
                       QString *reason, bool *enlarged)
{
    int offset = 0, size = 0;
    if (!Locate(block, machineType, field, index, &offset, &size, reason))
        return false;
    const FieldDescriptor &d = SettingsFieldDescriptor(field);
    const int limit = d.place[LayoutFamily(machineType)].limit;
    // Cleared for each encoding, so a field that is not a line reports false. When Locate fails,
    // the caller's variable is left alone.
    if (enlarged)
        *enlarged = false;
    QString text;
    switch (d.encoding) {
    case FieldEncoding::Unused:
        SetReason(reason, QStringLiteral("%1 is never read").arg(QString::fromLatin1(d.name)));
        return false;
    // A text that filled its limit has no zero byte; the slot's bytes behind
    // the limit are the register's, not part of the text.
    case FieldEncoding::Text:
        text = DecodeTextSlot(Slot(block, offset, limit));
        break;
    case FieldEncoding::Line:
        text = DecodeLine(Slot(block, offset, limit), enlarged);
        break;
    case FieldEncoding::PostalCode:
        // Returns the bare digits, a form that WriteSettingsField accepts again.
        text = DecodeTextSlot(Slot(block, offset, limit)).remove(u'-');
        break;
    case FieldEncoding::MinutesOfDay: {
        const quint64 minutes = ReadUnsigned(block, offset, size);
        text = QStringLiteral("%1:%2")
                   .arg(minutes / 60, 2, 10, QLatin1Char('0'))
                   .arg(minutes % 60, 2, 10, QLatin1Char('0'));
        break;
    }
    case FieldEncoding::FlagByte: {
        const FlagBitMasks masks = FlagMasks(machineType, field, FlagByteIndex(d, index));
        // Undoes the inversion only; a forced-zero bit is shown as the block holds it. On machine
        // type 0 a stored 0x00 in byte 0 of Flags reads as 185, the inverted switches being on.
        text = QString::number(quint8(block[offset]) ^ masks.inverted);
        break;
    }
    case FieldEncoding::Identifier:
        text = QString::number(quint8(block[offset + 1]));
        break;
    case FieldEncoding::PrivilegeType: {
        const quint8 type = quint8(block[offset]);
        // Writing the text back therefore stores 0 where the block held 0xFF.
        text = QString::number(type == 0xFF ? 0 : type);
        break;
    }
    case FieldEncoding::UInt:
        // Undoes the bias before placing the decimal point. The signed type matters: a stored 0 in
        // BarcodeTypes, with the bias 1, reads as "-1".
        text = FormatScaled(qint64(ReadUnsigned(block, offset, size)) - d.bias, d.decimals);
        break;
    }
    if (value)
        *value = text;
    return true;
}

bool WriteSettingsFlag(QByteArray &block, int machineType, SettingsField field, int byteIndex, int bit, bool value,
                       QString *reason)
{
    // Reading serves as the check of field, bit, block size and element, so the calls after it
    // need no checks of their own.
    if (!ReadSettingsFlag(block, machineType, field, byteIndex, bit, nullptr, reason))
        return false;
    int offset = 0;
    FieldElementRange(machineType, field, byteIndex, &offset, nullptr);
    // Only this bit changes; the others keep their stored state.
    const unsigned char mask = (unsigned char)(1u << bit);
    const int inner = FlagByteIndex(SettingsFieldDescriptor(field), byteIndex);
    // The byte is built as if the other switches were off, and the mask then keeps just the wanted
    // bit. Turning on bit 0 of Flags byte 0 on machine type 0 gives 0x01 ^ 0xB9 = 0xB8, whose bit
    // 0 is 0, so the stored bit is cleared.
    const unsigned char stored = StoreFlagByte(machineType, field, inner, value ? mask : 0);
    block[offset] = char((quint8(block[offset]) & ~mask) | (stored & mask));
    return true;
}

bool ReadSettingsFlag(const QByteArray &block, int machineType, SettingsField field, int byteIndex, int bit,
                      bool *value, QString *reason)
{
    // Without the field test, a bit could be taken from the text of a field that holds no
    // switches.
    if (!IsFlagField(field) || bit < 0 || bit > 7) {
        SetReason(reason, QStringLiteral("no switch %1 in field %2").arg(bit).arg(int(field)));
        return false;
    }
    QString byte;
    if (!ReadSettingsField(block, machineType, field, byteIndex, &byte, reason))
        return false;
    // The byte text already has its inversion undone, so the bit is the switch's own state.
    if (value)
        *value = (byte.toUInt() >> bit) & 1;
    return true;
}
