/*
 * Keeps a table of typed records in memory, with a cursor, one edit buffer, sorting, filtering and
 * key search. Each record is one packed byte block held in storage order; a filter adds an
 * ascending list of storage positions, and the cursor indexes that list, or storage itself when no
 * filter is in force. Edits go into the buffer through setBufferValue() and reach storage in
 * post(), which numbers, packs, places and filters the record. Reads go through readValue(), which
 * picks the buffer or a stored row. The layout is computed in open(), so fields must be defined
 * before it.
 */
#include "core/table/TdxMemData.h"

#include "core/table/Cp1250.h"
#include "core/table/TdxValueText.h"
#include "core/table/TextOrder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

const char *const kRecId = "RecId";

// Bytes a number takes inside a packed row. Text gives 0 because its bytes lie at the end of the
// row and are found through the table of text ends.
int numberDataSize(FieldKind k)
{
    switch (k) {
    case FieldKind::Integer:
    case FieldKind::AutoInc:
        return 4;
    case FieldKind::Boolean:
        return 1;
    case FieldKind::Float:
    case FieldKind::Currency:
    case FieldKind::DateTime:
        return 8;
    case FieldKind::Text:
        break;
    }
    return 0;
}

bool isIntKind(FieldKind k)
{
    return k == FieldKind::Integer || k == FieldKind::AutoInc || k == FieldKind::Boolean;
}

} // namespace

// This is a different measure from the packed row's: a Boolean gives 2 here but takes one byte in
// a row, and Text gives one more than its declared size. buildLayout() therefore uses
// numberDataSize() and not this.
int TdxFieldDef::dataSize() const
{
    switch (kind) {
    case FieldKind::Text:
        return size + 1;
    case FieldKind::Boolean:
        return 2;
    default:
        return numberDataSize(kind);
    }
}

// ---------------------------------------------------------------------------
// Definition and life

TdxMemData::TdxMemData(const QString &name, QObject *parent) : QObject(parent), m_name(name)
{
    // Field 0 is the record serial and exists from construction on. It is kept in the row header,
    // which is why loops over stored fields start at 1 and many methods treat f == 0 apart.
    TdxFieldDef recId;
    recId.name = QString::fromLatin1(kRecId);
    recId.kind = FieldKind::Integer;
    recId.visible = false;
    recId.readOnly = true;
    m_defs.push_back(recId);
}

TdxMemData::~TdxMemData()
{
    // Rows are raw blocks from malloc, so they have to be released by hand before the vector goes.
    freeRows(m_c.rows);
}

// A Text field without a positive size gets 20; other kinds store size 0, display width 10 and
// right alignment. The returned reference is to the stored definition, so the caller can go on to
// set labels, flags or handlers on it. clearFields() ends its life.
TdxFieldDef &TdxMemData::addField(const QString &name, FieldKind kind, int size)
{
    Q_ASSERT(!m_active);
    TdxFieldDef d;
    d.name = name;
    d.kind = kind;
    d.size = kind == FieldKind::Text ? (size > 0 ? size : 20) : 0;
    d.displayLabel = name;
    d.displayWidth = kind == FieldKind::Text ? d.size : 10;
    if (kind != FieldKind::Text)
        d.alignment = Qt::AlignRight;
    m_defs.push_back(d);
    return m_defs.back();
}

void TdxMemData::clearFields()
{
    Q_ASSERT(!m_active);
    // Keeps field 0, the serial, which the rest of the class expects to be there.
    m_defs.resize(1);
}

// An exact match anywhere wins over a match that ignores case, so with fields "Name" and "NAME"
// each is still found by its own spelling. Returns -1 when neither pass finds the name.
int TdxMemData::fieldIndex(const QString &name) const
{
    for (int i = 0; i < int(m_defs.size()); ++i)
        if (m_defs[i].name == name)
            return i;
    for (int i = 0; i < int(m_defs.size()); ++i)
        if (m_defs[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// Fixes where each field lies in a row: serial in bytes 0 to 3, filter flag in byte 4, null bitmap
// from byte 5, numbers, then 16-bit text ends. With the serial, a Text, an Integer and a Boolean
// (n = 4) the bitmap takes byte 5, the Integer bytes 6 to 9, the Boolean byte 10, and the text
// ends start at 11. Existing rows can't be read after a change here.
void TdxMemData::buildLayout()
{
    const int n = fieldCount();
    m_slots.assign(n, Slot{});
    m_nullOffset = 5;
    int off = m_nullOffset + (n + 7) / 8;
    m_textCount = 0;
    for (int f = 0; f < n; ++f) {
        m_slots[f].nullBit = f;
        if (f == 0) {
            m_slots[f].offset = -1; // the serial in the row header
        } else if (m_defs[f].kind == FieldKind::Text) {
            // For Text the slot holds the field's number among the text fields, not a byte offset.
            m_slots[f].offset = m_textCount++;
        } else {
            m_slots[f].offset = off;
            off += numberDataSize(m_defs[f].kind);
        }
    }
    m_textEndsOffset = off;
}

// Checks the fields, lets beforeOpen refuse, and only then replaces the content, so a failed open
// changes no data. Opening an open table succeeds at once, without calling any handler.
bool TdxMemData::open()
{
    if (m_active)
        return true;
    long textTotal = 0;
    for (int f = 1; f < fieldCount(); ++f) {
        const auto &d = m_defs[f];
        // fieldIndex() gives the first exact match, so the second of two equal names finds an
        // index other than its own and is refused. A field called "RecId" fails likewise, because
        // it finds index 0. Names that differ only in case pass.
        if (d.name.isEmpty() || fieldIndex(d.name) != f)
            return fail(nullptr, QStringLiteral("Duplicate or empty field name: %1").arg(d.name));
        if (d.kind == FieldKind::Text) {
            if (d.size <= 0)
                return fail(nullptr, QStringLiteral("Unsupported field type: %1").arg(d.name));
            textTotal += d.size;
        }
    }
    // Text positions in a record are 16-bit.
    if (textTotal > 65535)
        return fail(nullptr, QStringLiteral("Record too large: %1").arg(m_name));
    if (!m_loading && beforeOpen && !beforeOpen(*this))
        return false;
    buildLayout();
    // The row blocks must be freed before the assignment below, which drops the pointers to them.
    freeRows(m_c.rows);
    m_c = Content{};
    m_c.autoHigh.assign(fieldCount(), 0);
    resetBuffer(m_c.buf);
    m_c.state = DataSetState::Browse;
    // Has to come before resolvedSortField(), which answers -1 for as long as the table is
    // inactive.
    m_active = true;
    m_sortField = resolvedSortField();
    invalidateKeys();
    if (signalsOn()) {
        emit recordsAboutToBeReset();
        emit recordsReset();
        emit stateChanged(m_c.state);
    } else {
        changed();
    }
    if (!m_loading && afterOpen)
        afterOpen(*this);
    return true;
}

// Drops all records. A pending edit is not posted here; it goes with the buffer, so a caller that
// wants it kept has to post first. beforeClose still sees the open table and can't refuse.
void TdxMemData::close()
{
    if (!m_active)
        return;
    if (!m_loading && beforeClose)
        beforeClose(*this);
    if (signalsOn())
        emit recordsAboutToBeReset();
    freeRows(m_c.rows);
    m_c = Content{};
    invalidateKeys();
    // The sort field's name survives in m_sortedField; only the index is dropped, and open() looks
    // it up again.
    m_active = false;
    m_sortField = -1;
    if (signalsOn()) {
        emit recordsReset();
        emit stateChanged(m_c.state);
    } else {
        changed();
    }
    if (!m_loading && afterClose)
        afterClose(*this);
}

bool TdxMemData::setActive(bool active)
{
    if (active)
        return open();
    close();
    return true;
}

// Records the message for the table and, if asked, for the caller. It returns false so that
// callers can end with "return fail(...)".
bool TdxMemData::fail(QString *error, const QString &text)
{
    m_error = text;
    if (error)
        *error = text;
    return false;
}

// ---------------------------------------------------------------------------
// Rows

int TdxMemData::rowSerial(const char *r)
{
    // The bytes are copied, here and in the other row readers, because a row is a plain byte block
    // whose numbers may lie at unaligned offsets.
    std::int32_t s;
    std::memcpy(&s, r, 4);
    return s;
}

// A set bit means the field has a value, so a zeroed bitmap reads as all null. Field 10 is bit 2
// of bitmap byte 1. The serial is never null.
bool TdxMemData::rowNull(const char *r, int f) const
{
    if (f == 0)
        return false;
    const auto bits = reinterpret_cast<const unsigned char *>(r + m_nullOffset);
    return (bits[f >> 3] & (1u << (f & 7))) == 0;
}

// Valid for the serial and for the Integer, AutoInc and Boolean kinds. Null isn't checked: a null
// field gives the zero that packRow() left there.
std::int64_t TdxMemData::rowInt(const char *r, int f) const
{
    if (f == 0)
        return rowSerial(r);
    const char *p = r + m_slots[f].offset;
    if (m_defs[f].kind == FieldKind::Boolean)
        return *p != 0;
    std::int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

double TdxMemData::rowDbl(const char *r, int f) const
{
    double v;
    std::memcpy(&v, r + m_slots[f].offset, 8);
    return v;
}

// Only the end of each text is stored; its start is the end of the text before it, or 0 for the
// first. For "ab", null and "xyz" the ends are 2, 2 and 5, so the third text is bytes 2 to 4 and
// the null one is empty. The view points into the row and dies when the row is freed or replaced.
std::string_view TdxMemData::rowText(const char *r, int f) const
{
    const int t = m_slots[f].offset;
    const char *ends = r + m_textEndsOffset;
    std::uint16_t b = 0, e;
    if (t > 0)
        std::memcpy(&b, ends + 2 * (t - 1), 2);
    std::memcpy(&e, ends + 2 * t, 2);
    return std::string_view(r + rowFixedSize() + b, e - b);
}

// Builds a stored row from the buffer in two passes: the first measures the texts so that one
// block holds everything, the second fills it. The caller owns the block, which must be released
// with std::free.
TdxMemData::Row TdxMemData::packRow(const Buffer &b) const
{
    const int n = fieldCount();
    std::size_t textLen = 0;
    for (int f = 1; f < n; ++f)
        if (m_defs[f].kind == FieldKind::Text && !b.null[f])
            textLen += b.texts[f].size();
    const int fixed = rowFixedSize();
    Row r = static_cast<Row>(std::malloc(fixed + textLen));
    // Zeroing the fixed part makes every field null and every number 0 until it is written below.
    std::memset(r, 0, fixed);
    const std::int32_t serial = b.serial;
    std::memcpy(r, &serial, 4);
    // The filter flag starts as accepted; post() works it out again when a filter is in force.
    r[4] = 1;
    auto bits = reinterpret_cast<unsigned char *>(r + m_nullOffset);
    char *ends = r + m_textEndsOffset;
    char *text = r + fixed;
    std::uint16_t end = 0;
    for (int f = 1; f < n; ++f) {
        const bool isNull = b.null[f] != 0;
        if (!isNull)
            bits[f >> 3] |= static_cast<unsigned char>(1u << (f & 7));
        const FieldKind k = m_defs[f].kind;
        // Not a real address for Text, whose slot is an index, so the Text case leaves p alone.
        char *p = r + m_slots[f].offset;
        switch (k) {
        case FieldKind::Text:
            if (!isNull) {
                std::memcpy(text + end, b.texts[f].data(), b.texts[f].size());
                // The running end fits 16 bits because open() limits the sum of the declared text
                // sizes to 65535 and incoming texts are cut to their declared size.
                end = static_cast<std::uint16_t>(end + b.texts[f].size());
            }
            // Written for a null text too. It repeats the previous end, which gives the null an
            // empty range and the next text its right start.
            std::memcpy(ends + 2 * m_slots[f].offset, &end, 2);
            break;
        case FieldKind::Integer:
        case FieldKind::AutoInc:
            if (!isNull) {
                const std::int32_t v = static_cast<std::int32_t>(b.ints[f]);
                std::memcpy(p, &v, 4);
            }
            break;
        case FieldKind::Boolean:
            if (!isNull)
                *p = b.ints[f] ? 1 : 0;
            break;
        default:
            if (!isNull)
                std::memcpy(p, &b.dbls[f], 8);
            break;
        }
    }
    return r;
}

// Makes every field null with a zero or empty value. The strings are cleared one by one instead of
// being replaced, so their memory can be used again for the next record.
void TdxMemData::resetBuffer(Buffer &b) const
{
    const int n = fieldCount();
    b.serial = 0;
    b.null.assign(n, 1);
    b.ints.assign(n, 0);
    b.dbls.assign(n, 0.0);
    b.texts.resize(n);
    for (auto &t : b.texts)
        t.clear();
}

// The reverse of packRow(). Null fields keep the zeros and empty texts from the reset, so post()
// can compare keys without meeting leftovers of an earlier record.
void TdxMemData::unpackRow(const char *r, Buffer &b) const
{
    resetBuffer(b);
    b.serial = rowSerial(r);
    for (int f = 1; f < fieldCount(); ++f) {
        if (rowNull(r, f))
            continue;
        b.null[f] = 0;
        const FieldKind k = m_defs[f].kind;
        if (k == FieldKind::Text) {
            const auto t = rowText(r, f);
            b.texts[f].assign(t.data(), t.size());
        } else if (isIntKind(k)) {
            b.ints[f] = rowInt(r, f);
        } else {
            b.dbls[f] = rowDbl(r, f);
        }
    }
}

void TdxMemData::freeRows(std::vector<Row> &rows)
{
    for (Row r : rows)
        std::free(r);
    rows.clear();
}

// ---------------------------------------------------------------------------
// Values

const char *TdxMemData::currentRow() const
{
    // The cursor counts visible records, so it has to go through viewToPos() to reach storage.
    // Gives nullptr when there is no current record.
    if (m_c.cur < 0 || m_c.cur >= viewCount())
        return nullptr;
    return m_c.rows[viewToPos(m_c.cur)];
}

// The single way in for reading a value. A negative pos means the current record: the buffer
// during an edit or insert, otherwise the cursor's row. A pos from 0 up is a storage position and
// reads the stored row even while that record is being edited.
TdxValue TdxMemData::readValue(int f, int pos) const
{
    TdxValue v;
    if (f < 0 || f >= fieldCount() || !m_active)
        return v;
    const FieldKind k = m_defs[f].kind;
    if (pos < 0 && (m_c.state == DataSetState::Edit || m_c.state == DataSetState::Insert)) {
        const Buffer &b = m_c.buf;
        // The buffer's null flag for field 0 stays set from the reset, so the serial must be
        // answered before the flags are looked at.
        if (f == 0) {
            v.null = false;
            v.i = b.serial;
            return v;
        }
        v.null = b.null[f] != 0;
        if (v.null)
            return v;
        if (k == FieldKind::Text)
            v.text = b.texts[f];
        else if (isIntKind(k))
            v.i = b.ints[f];
        else
            v.d = b.dbls[f];
        return v;
    }
    const char *r = nullptr;
    if (pos < 0)
        r = currentRow();
    else if (pos < int(m_c.rows.size()))
        r = m_c.rows[pos];
    if (!r)
        return v;
    v.null = rowNull(r, f);
    if (v.null)
        return v;
    if (f == 0 || isIntKind(k))
        v.i = rowInt(r, f);
    else if (k == FieldKind::Text)
        v.text.assign(rowText(r, f));
    else
        v.d = rowDbl(r, f);
    // A stored date outside the supported range is reported as null. This applies to stored rows
    // only, not to the buffer.
    if (k == FieldKind::DateTime && !TdxValueText::dateInRange(v.d))
        v.null = true;
    return v;
}

// Null becomes an invalid QVariant, so a caller can tell it from 0, false or an empty text.
QVariant TdxMemData::toVariant(int f, const TdxValue &v) const
{
    if (v.null || f < 0)
        return QVariant();
    switch (m_defs[f].kind) {
    case FieldKind::Text:
        return fromCp1250(v.text.data(), qsizetype(v.text.size()));
    case FieldKind::Integer:
    case FieldKind::AutoInc:
        return int(v.i);
    case FieldKind::Boolean:
        return v.i != 0;
    case FieldKind::Float:
    case FieldKind::Currency:
        return v.d;
    case FieldKind::DateTime:
        return TdxValueText::dateTimeFromMs(v.d);
    }
    return QVariant();
}

// Turns Cp1250 bytes into a value of the field's kind. Empty text is a null and counts as success.
// Text fields keep blanks and are cut to the declared size, so "abcdef" with size 3 gives "abc";
// other kinds are trimmed first, so "  " is a null for an Integer but a value for a Text. On
// failure out stays marked null.
bool TdxMemData::convertText(int f, std::string_view text, TdxValue &out, QString *error) const
{
    const TdxFieldDef &d = m_defs[f];
    out.null = true;
    out.i = 0;
    out.d = 0;
    out.text.clear(); // keeps its capacity for the next key
    if (d.kind == FieldKind::Text) {
        if (text.empty())
            return true;
        out.null = false;
        out.text.assign(text.data(), std::min<std::size_t>(text.size(), std::size_t(d.size)));
        return true;
    }
    const std::string_view t = TdxValueText::trim(text);
    if (t.empty())
        return true;
    bool ok = false;
    switch (d.kind) {
    case FieldKind::Integer:
    case FieldKind::AutoInc:
        ok = TdxValueText::parseInt(t, out.i);
        break;
    case FieldKind::Boolean:
        ok = TdxValueText::parseBool(t, out.i);
        break;
    case FieldKind::Float:
    case FieldKind::Currency:
        ok = TdxValueText::parseFloat(t, out.d);
        break;
    case FieldKind::DateTime:
        ok = TdxValueText::parseDateTime(t, out.d);
        break;
    case FieldKind::Text:
        break;
    }
    if (!ok) {
        if (error)
            *error = TdxValueText::conversionError(d.kind, fromCp1250(t.data(), qsizetype(t.size())));
        return false;
    }
    out.null = false;
    return true;
}

// Strings, byte arrays and anything meant for a Text field take the text route through
// convertText(); the rest is converted by kind. A byte array is used as it is, while a string is
// encoded to Cp1250 first. An invalid or null variant succeeds and gives a null.
bool TdxMemData::convert(int f, const QVariant &in, TdxValue &out, QString *error) const
{
    out.null = true;
    out.i = 0;
    out.d = 0;
    out.text.clear();
    if (!in.isValid() || in.isNull())
        return true;
    const TdxFieldDef &d = m_defs[f];
    const int type = in.typeId();
    if (type == QMetaType::QString || type == QMetaType::QByteArray || d.kind == FieldKind::Text) {
        const QByteArray bytes = type == QMetaType::QByteArray ? in.toByteArray() : toCp1250(in.toString());
        return convertText(f, std::string_view(bytes.constData(), std::size_t(bytes.size())), out, error);
    }
    bool ok = true;
    switch (d.kind) {
    case FieldKind::Integer:
    case FieldKind::AutoInc: {
        double v = in.toDouble(&ok);
        if (ok) {
            // Halves go away from zero: 2.5 gives 3 and -2.5 gives -3. The range is checked after
            // rounding, so 2147483647.4 is still accepted.
            v = std::round(v);
            ok = v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max();
            out.i = static_cast<std::int64_t>(v);
        }
        break;
    }
    case FieldKind::Boolean:
        out.i = in.toBool() ? 1 : 0;
        break;
    case FieldKind::Float:
    case FieldKind::Currency:
        out.d = in.toDouble(&ok);
        break;
    case FieldKind::DateTime:
        if (type == QMetaType::QDateTime || type == QMetaType::QDate) {
            const QDateTime dt = in.toDateTime();
            ok = dt.isValid();
            out.d = TdxValueText::msFromDateTime(dt);
        } else {
            // A plain number given to a date field counts as days, not as milliseconds.
            out.d = TdxValueText::msFromDays(in.toDouble(&ok));
        }
        break;
    case FieldKind::Text:
        break;
    }
    if (!ok) {
        if (error)
            *error = TdxValueText::conversionError(d.kind, in.toString());
        return false;
    }
    out.null = false;
    return true;
}

// Text for editing: null gives an empty string, numbers and dates are formatted according to the
// field's definition.
QString TdxMemData::editText(int f, const TdxValue &v) const
{
    if (v.null)
        return QString();
    if (m_defs[f].kind == FieldKind::Text)
        return fromCp1250(v.text.data(), qsizetype(v.text.size()));
    std::string s;
    TdxValueText::format(s, m_defs[f], v.i, v.d);
    return QString::fromLatin1(s.data(), qsizetype(s.size()));
}

int TdxMemData::compareValue(int f, const TdxValue &a, const TdxValue &b, bool ci) const
{
    // A null compares as the empty text or 0.
    switch (m_defs[f].kind) {
    case FieldKind::Text: {
        // A shared empty string lets both sides be bound as references, so no text is copied for a
        // comparison.
        static const std::string empty;
        const std::string &ta = a.null ? empty : a.text;
        const std::string &tb = b.null ? empty : b.text;
        return TextOrder::compare(ta.data(), ta.size(), tb.data(), tb.size(), ci);
    }
    case FieldKind::Integer:
    case FieldKind::AutoInc:
    case FieldKind::Boolean: {
        const auto x = a.null ? 0 : a.i, y = b.null ? 0 : b.i;
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    default: {
        const double x = a.null ? 0 : a.d, y = b.null ? 0 : b.d;
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    }
}

// The sign is seen from the row: negative means the row comes before v. Null is taken as empty
// text or 0 as it is in the sort, so callers that must tell null from 0, such as keyMatches() and
// post(), look at the null flags themselves.
int TdxMemData::compareRowToValue(const char *r, int f, const TdxValue &v, bool ci) const
{
    const FieldKind k = m_defs[f].kind;
    const bool rn = rowNull(r, f);
    if (k == FieldKind::Text) {
        const auto t = rn ? std::string_view() : rowText(r, f);
        const std::string_view key = v.null ? std::string_view() : std::string_view(v.text);
        return TextOrder::compare(t.data(), t.size(), key.data(), key.size(), ci);
    }
    if (f == 0 || isIntKind(k)) {
        const auto x = rn ? 0 : rowInt(r, f), y = v.null ? 0 : v.i;
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    const double x = rn ? 0 : rowDbl(r, f), y = v.null ? 0 : v.d;
    return x < y ? -1 : (x > y ? 1 : 0);
}

// Ranks two stored rows by the same null rule as compareRowToValue(). Sorting and placing records
// both depend on the two agreeing.
int TdxMemData::compareRows(const char *a, const char *b, int f, bool ci) const
{
    const FieldKind k = m_defs[f].kind;
    if (k == FieldKind::Text) {
        const auto ta = rowNull(a, f) ? std::string_view() : rowText(a, f);
        const auto tb = rowNull(b, f) ? std::string_view() : rowText(b, f);
        return TextOrder::compare(ta.data(), ta.size(), tb.data(), tb.size(), ci);
    }
    if (f == 0 || isIntKind(k)) {
        const auto x = rowNull(a, f) ? 0 : rowInt(a, f), y = rowNull(b, f) ? 0 : rowInt(b, f);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    const double x = rowNull(a, f) ? 0 : rowDbl(a, f), y = rowNull(b, f) ? 0 : rowDbl(b, f);
    return x < y ? -1 : (x > y ? 1 : 0);
}

// ---------------------------------------------------------------------------
// Field access

const TdxFieldDef &TdxField::def() const
{
    // Needs a valid field; the accessors below test isValid() before they come here.
    return m_table->m_defs[m_index];
}

QString TdxField::fieldName() const
{
    return isValid() ? def().name : QString();
}

FieldKind TdxField::kind() const
{
    return isValid() ? def().kind : FieldKind::Text;
}

int TdxField::size() const
{
    return isValid() ? def().size : 0;
}

bool TdxField::isNull() const
{
    return !isValid() || m_table->readValue(m_index, m_pos).null;
}

QString TdxField::asString() const
{
    if (!isValid())
        return QString();
    return m_table->editText(m_index, m_table->readValue(m_index, m_pos));
}

// Null, an invalid field and text that doesn't parse all give 0. Floats are rounded with halves
// away from zero, and a date gives its day count without the fraction, so 1.75 days gives 1.
int TdxField::asInteger() const
{
    if (!isValid())
        return 0;
    const TdxValue v = m_table->readValue(m_index, m_pos);
    if (v.null)
        return 0;
    switch (def().kind) {
    case FieldKind::Text: {
        std::int64_t i = 0;
        return TdxValueText::parseInt(TdxValueText::trim(v.text), i) ? int(i) : 0;
    }
    case FieldKind::Float:
    case FieldKind::Currency:
        return int(std::lround(v.d));
    case FieldKind::DateTime:
        return int(TdxValueText::daysFromMs(v.d));
    default:
        return int(v.i);
    }
}

// Dates come back as days with the time as a fraction, the same unit that convert() accepts for a
// date field, so the number can be written back.
double TdxField::asFloat() const
{
    if (!isValid())
        return 0;
    const TdxValue v = m_table->readValue(m_index, m_pos);
    if (v.null)
        return 0;
    switch (def().kind) {
    case FieldKind::Text: {
        double d = 0;
        return TdxValueText::parseFloat(TdxValueText::trim(v.text), d) ? d : 0;
    }
    case FieldKind::Float:
    case FieldKind::Currency:
        return v.d;
    case FieldKind::DateTime:
        return TdxValueText::daysFromMs(v.d);
    default:
        return double(v.i);
    }
}

// Any number or date other than 0 is true; text goes through the Boolean parser, and text it
// refuses is false.
bool TdxField::asBoolean() const
{
    if (!isValid())
        return false;
    const TdxValue v = m_table->readValue(m_index, m_pos);
    if (v.null)
        return false;
    switch (def().kind) {
    case FieldKind::Text: {
        std::int64_t b = 0;
        return TdxValueText::parseBool(TdxValueText::trim(v.text), b) && b;
    }
    case FieldKind::Float:
    case FieldKind::Currency:
    case FieldKind::DateTime:
        return v.d != 0;
    default:
        return v.i != 0;
    }
}

QDateTime TdxField::asDateTime() const
{
    if (!isValid())
        return QDateTime();
    const TdxValue v = m_table->readValue(m_index, m_pos);
    if (v.null)
        return QDateTime();
    switch (def().kind) {
    case FieldKind::DateTime:
        return TdxValueText::dateTimeFromMs(v.d);
    case FieldKind::Text: {
        double ms = 0;
        return TdxValueText::parseDateTime(TdxValueText::trim(v.text), ms) ? TdxValueText::dateTimeFromMs(ms)
                                                                           : QDateTime();
    }
    default:
        // Numbers are read as days, the counterpart of asFloat() on a date.
        return TdxValueText::dateTimeFromMs(TdxValueText::msFromDays(asFloat()));
    }
}

QVariant TdxField::value() const
{
    if (!isValid())
        return QVariant();
    return m_table->toVariant(m_index, m_table->readValue(m_index, m_pos));
}

// During an edit the stored row is untouched until post() replaces it, so it still holds the old
// value. A record being inserted has none and gives an invalid variant.
QVariant TdxField::oldValue() const
{
    if (!isValid())
        return QVariant();
    const auto &c = m_table->m_c;
    if (c.state == DataSetState::Edit && m_pos < 0)
        return m_table->storedValue(m_index, c.editPos);
    if (c.state == DataSetState::Insert && m_pos < 0)
        return QVariant();
    return value();
}

// The flag given to onGetText tells the handler which form is wanted: false here for editing, true
// in displayText().
QString TdxField::text() const
{
    if (!isValid())
        return QString();
    if (def().onGetText)
        return def().onGetText(*this, false);
    return asString();
}

QString TdxField::displayText() const
{
    if (!isValid())
        return QString();
    if (def().onGetText)
        return def().onGetText(*this, true);
    return asString();
}

// Only a field bound to the current record can be written, because writes go to the edit buffer;
// one fixed to a storage position is refused. The text goes past onSetText, which makes this the
// call a handler can use to store its result, while setText() would call the handler again.
bool TdxField::setAsString(const QString &v)
{
    if (!isValid() || m_pos >= 0)
        return m_table && m_table->fail(nullptr, QStringLiteral("Field '%1' not found").arg(fieldName()));
    return m_table->setFieldText(m_index, v, false);
}

bool TdxField::setText(const QString &t)
{
    if (!isValid() || m_pos >= 0)
        return m_table && m_table->fail(nullptr, QStringLiteral("Field '%1' not found").arg(fieldName()));
    return m_table->setFieldText(m_index, t, true);
}

// The typed setters and clear() all end here: check the state, convert, then store. A value that
// can't be converted leaves the buffer as it was.
bool TdxField::setValue(const QVariant &v)
{
    if (!isValid() || m_pos >= 0)
        return m_table && m_table->fail(nullptr, QStringLiteral("Field '%1' not found").arg(fieldName()));
    if (!m_table->checkEditable(m_index))
        return false;
    TdxValue tv;
    QString err;
    if (!m_table->convert(m_index, v, tv, &err))
        return m_table->fail(nullptr, err);
    return m_table->setBufferValue(m_index, tv);
}

bool TdxField::setAsInteger(int v)
{
    return setValue(QVariant(v));
}

bool TdxField::setAsFloat(double v)
{
    return setValue(QVariant(v));
}

bool TdxField::setAsBoolean(bool v)
{
    return setValue(QVariant(v));
}

bool TdxField::setAsDateTime(const QDateTime &v)
{
    // An invalid date is stored as null instead of failing the conversion.
    return setValue(v.isValid() ? QVariant(v) : QVariant());
}

bool TdxField::clear()
{
    return setValue(QVariant());
}

bool TdxMemData::checkEditable(int f)
{
    if (!m_active || (m_c.state != DataSetState::Edit && m_c.state != DataSetState::Insert))
        return fail(nullptr, QStringLiteral("Dataset not in edit or insert mode"));
    // Loading may fill read-only fields, but the serial can't be written even then; numberRecord()
    // sets it.
    if (f == 0 || (m_defs[f].readOnly && !m_loading))
        return fail(nullptr, QStringLiteral("Field '%1' cannot be modified").arg(m_defs[f].name));
    return true;
}

// Stores text in the buffer. throughHandler marks text typed by a user, which goes to onSetText if
// there is one and gets the lenient Boolean rule below; other text is parsed strictly.
bool TdxMemData::setFieldText(int f, const QString &text, bool throughHandler)
{
    if (!checkEditable(f))
        return false;
    if (throughHandler && m_defs[f].onSetText) {
        TdxField fld(this, f);
        // Works on a copy, so the callable stays alive even if the handler replaces onSetText
        // while it runs. Storing the value is then the handler's job, and its result is returned
        // as it is.
        const auto handler = m_defs[f].onSetText;
        return handler(fld, text);
    }
    if (m_defs[f].kind == FieldKind::Boolean && throughHandler) {
        // Typed text: "1" or "true" sets, anything else clears.
        TdxValue v;
        // Only truly empty text is a null. A single blank or "yes" gives false.
        v.null = text.isEmpty();
        v.i = text.trimmed() == QLatin1String("1") ||
              text.trimmed().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
        return setBufferValue(f, v);
    }
    TdxValue v;
    if (m_defs[f].kind == FieldKind::Text) {
        // As convertText would take it, without the byte array on the way.
        if (!text.isEmpty()) {
            v.null = false;
            toCp1250(text, v.text, m_defs[f].size);
        }
        return setBufferValue(f, v);
    }
    const QByteArray bytes = toCp1250(text);
    QString err;
    if (!convertText(f, std::string_view(bytes.constData(), std::size_t(bytes.size())), v, &err))
        return fail(nullptr, err);
    return setBufferValue(f, v);
}

// Writes a converted value into the buffer, lets onValidate judge it, and tells the views. Callers
// must have passed checkEditable() first, since the state isn't checked here.
bool TdxMemData::setBufferValue(int f, const TdxValue &v)
{
    Buffer &b = m_c.buf;
    const FieldKind k = m_defs[f].kind;
    // Every way a value enters a field passes here, so this is where a
    // fixed-point field is rounded, once.
    double number = v.d;
    if (!v.null && m_defs[f].fixedDecimals >= 0 && (k == FieldKind::Float || k == FieldKind::Currency))
        number = TdxValueText::roundFixed(number, m_defs[f].fixedDecimals);
    const bool oldNull = b.null[f] != 0;
    const std::int64_t oldI = b.ints[f];
    const double oldD = b.dbls[f];
    std::string oldT;
    // The old text is copied only when a validator might force it back; the numbers are cheap
    // enough to save every time.
    if (m_defs[f].onValidate && k == FieldKind::Text)
        oldT = b.texts[f];
    b.null[f] = v.null ? 1 : 0;
    if (k == FieldKind::Text)
        b.texts[f] = v.null ? std::string() : v.text;
    else if (isIntKind(k))
        b.ints[f] = v.null ? 0 : v.i;
    else
        b.dbls[f] = v.null ? 0.0 : number;
    // The validator runs after the write so that it can read the new value through the field. If
    // it refuses, all parts of the old value are put back.
    if (m_defs[f].onValidate) {
        // Emptied first, so that a message found afterwards must come from the handler; otherwise
        // the general one is used.
        m_error.clear();
        TdxField fld(this, f);
        const auto handler = m_defs[f].onValidate;
        if (!handler(fld)) {
            b.null[f] = oldNull ? 1 : 0;
            b.ints[f] = oldI;
            b.dbls[f] = oldD;
            if (k == FieldKind::Text)
                b.texts[f] = oldT;
            if (m_error.isEmpty())
                m_error = QStringLiteral("Value refused for field '%1'").arg(m_defs[f].name);
            return false;
        }
    }
    // Views show the buffer for a record being edited, so its row has to be repainted. A record
    // being inserted has no row yet, and one hidden by the filter gives -1.
    if (m_c.state == DataSetState::Edit && !m_loading) {
        const int row = posToView(m_c.editPos);
        if (row >= 0) {
            if (signalsOn())
                emit recordChanged(row);
            else
                changed();
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// Cursor

void TdxMemData::setState(DataSetState s)
{
    if (m_c.state == s)
        return;
    m_c.state = s;
    if (signalsOn())
        emit stateChanged(s);
    else
        changed();
}

void TdxMemData::emitCurrent()
{
    if (m_loading)
        return;
    if (signalsOn())
        emit currentChanged(m_c.cur);
    else
        changed();
}

// Turns a storage position into a visible row, or -1 if the filter hides it. The binary search
// relies on the view list being ascending: with {1, 4, 7}, position 4 gives row 1, while 5 stops
// at 7 and gives -1.
int TdxMemData::posToView(int pos) const
{
    if (pos < 0)
        return -1;
    if (!m_c.viewInForce)
        return pos < int(m_c.rows.size()) ? pos : -1;
    const auto it = std::lower_bound(m_c.view.begin(), m_c.view.end(), pos);
    return (it != m_c.view.end() && *it == pos) ? int(it - m_c.view.begin()) : -1;
}

int TdxMemData::currentStoredPosition() const
{
    if (m_c.state == DataSetState::Edit)
        return m_c.editPos;
    if (m_c.state == DataSetState::Insert)
        return -1;
    return (m_c.cur >= 0 && m_c.cur < viewCount()) ? viewToPos(m_c.cur) : -1;
}

// Posts a pending edit before anything that moves, sorts or searches. False means the post was
// refused, so the caller should stay where it is. A closed table counts as ready, which is why
// callers test m_active themselves.
bool TdxMemData::checkBrowseMode()
{
    if (!m_active)
        return true;
    if (m_c.state == DataSetState::Edit || m_c.state == DataSetState::Insert)
        return post();
    return true;
}

// Moves to visible row v, which the caller must have checked for range. beforeScroll can refuse.
// currentChanged is sent only for a real move, but afterScroll runs either way. The begin and end
// flags are left to the caller.
bool TdxMemData::moveTo(int v)
{
    if (beforeScroll && !beforeScroll(*this))
        return false;
    const bool moved = v != m_c.cur;
    m_c.cur = v;
    if (moved)
        emitCurrent();
    if (afterScroll)
        afterScroll(*this);
    return true;
}

void TdxMemData::first()
{
    if (!m_active || !checkBrowseMode())
        return;
    if (viewCount() == 0) {
        m_c.cur = -1;
        m_c.bof = m_c.eof = true;
        return;
    }
    if (moveTo(0)) {
        m_c.bof = true;
        m_c.eof = false;
    }
}

void TdxMemData::last()
{
    if (!m_active || !checkBrowseMode())
        return;
    if (viewCount() == 0) {
        m_c.cur = -1;
        m_c.bof = m_c.eof = true;
        return;
    }
    if (moveTo(viewCount() - 1)) {
        m_c.eof = true;
        m_c.bof = false;
    }
}

// The end flag is set by trying to go past the last record, not by reaching it. With three
// records, the step from the last one leaves the cursor there and sets eof, so a loop until eof
// visits all three.
void TdxMemData::next()
{
    if (!m_active || !checkBrowseMode())
        return;
    if (m_c.cur + 1 < viewCount()) {
        if (moveTo(m_c.cur + 1))
            m_c.bof = m_c.eof = false;
    } else {
        m_c.eof = true;
        if (viewCount() == 0)
            m_c.bof = true;
    }
}

void TdxMemData::prior()
{
    if (!m_active || !checkBrowseMode())
        return;
    if (m_c.cur > 0) {
        if (moveTo(m_c.cur - 1))
            m_c.bof = m_c.eof = false;
    } else {
        m_c.bof = true;
        if (viewCount() == 0)
            m_c.eof = true;
    }
}

// Counts visible records from 1, and gives 0 for a closed or empty table.
int TdxMemData::recNo() const
{
    if (!m_active || viewCount() == 0)
        return 0;
    if (m_c.state == DataSetState::Insert)
        return m_c.cur < 0 ? 1 : m_c.cur + 1;
    return m_c.cur < 0 ? 1 : m_c.cur + 1;
}

bool TdxMemData::setRecNo(int n)
{
    if (!m_active || !checkBrowseMode())
        return false;
    // Checked after the pending edit is posted, because the post can change how many records are
    // visible.
    if (n < 1 || n > viewCount())
        return false;
    if (!moveTo(n - 1))
        return false;
    m_c.bof = m_c.eof = false;
    return true;
}

// ---------------------------------------------------------------------------
// Editing

bool TdxMemData::edit()
{
    if (!m_active)
        return fail(nullptr, QStringLiteral("Dataset not open"));
    if (m_c.state == DataSetState::Edit || m_c.state == DataSetState::Insert)
        return true;
    if (!canModify())
        return fail(nullptr, QStringLiteral("Cannot modify a read-only dataset"));
    const char *r = currentRow();
    if (!r)
        return append(); // editing an empty table inserts, as grids expect
    if (beforeEdit && !beforeEdit(*this))
        return false;
    // Buffer and editPos must be ready before the state changes: from then on readValue() takes
    // its values from the buffer, and listeners may read at once.
    unpackRow(r, m_c.buf);
    m_c.editPos = viewToPos(m_c.cur);
    setState(DataSetState::Edit);
    if (afterEdit)
        afterEdit(*this);
    return true;
}

// Starts a new record in the buffer; storage isn't touched until post(). A pending edit is posted
// first, and if that is refused no record is started.
bool TdxMemData::append()
{
    if (!m_active)
        return fail(nullptr, QStringLiteral("Dataset not open"));
    if (!checkBrowseMode())
        return false;
    if (!canModify())
        return fail(nullptr, QStringLiteral("Cannot modify a read-only dataset"));
    if (!m_loading && beforeInsert && !beforeInsert(*this))
        return false;
    resetBuffer(m_c.buf);
    // A provisional number. The counter itself moves only in post(), so a cancelled insert uses up
    // no serial.
    m_c.buf.serial = m_c.serialCounter + 1;
    m_c.appending = true;
    m_c.editPos = -1;
    setState(DataSetState::Insert);
    if (!m_loading && onNewRecord)
        onNewRecord(*this);
    if (m_c.state != DataSetState::Insert)
        return false; // the handler cancelled it
    if (!m_loading && afterInsert)
        afterInsert(*this);
    // afterInsert may have posted or cancelled the record too, so success is judged by the state
    // that is left.
    return m_c.state == DataSetState::Insert;
}

// Like append(), but post() will put the record at the cursor instead of at the end. The flag is
// changed after append() has run its handlers.
bool TdxMemData::insert()
{
    if (!append())
        return false;
    m_c.appending = false;
    return true;
}

// Gives a new record its serial and fills its AutoInc fields. The serial counter only climbs, so a
// deleted record's number isn't given out again within the same content.
void TdxMemData::numberRecord(Buffer &b, Numbering mode)
{
    b.serial = ++m_c.serialCounter;
    for (int f = 1; f < fieldCount(); ++f) {
        if (m_defs[f].kind != FieldKind::AutoInc)
            continue;
        std::int64_t &high = m_c.autoHigh[f];
        const bool isNull = b.null[f] != 0;
        const std::int64_t v = isNull ? 0 : b.ints[f];
        switch (mode) {
        case Numbering::Post:
            // A value above the highest so far is kept and becomes the new highest; anything else
            // is replaced by the next number. With a highest of 10, a given 15 stays, and a
            // following 7 or null becomes 16.
            if (!isNull && v > high) {
                high = v;
            } else {
                b.ints[f] = ++high;
                b.null[f] = 0;
            }
            break;
        case Numbering::TextRead:
            // Records read from text keep their values, nulls included; only the high mark follows
            // them, so later posts continue above it.
            if (!isNull && v > high)
                high = v;
            break;
        }
    }
}

// Writes the buffer to storage. The order matters: number and pack the record, put it into
// storage, move it to its sorted place, then rebuild the filter list and set the cursor from the
// final position. If beforePost refuses, the table stays in its editing state.
bool TdxMemData::post()
{
    if (!m_active || (m_c.state != DataSetState::Edit && m_c.state != DataSetState::Insert))
        return fail(nullptr, QStringLiteral("Dataset not in edit or insert mode"));
    if (!m_loading && beforePost) {
        m_error.clear();
        if (!beforePost(*this)) {
            if (m_error.isEmpty())
                m_error = QStringLiteral("Post refused");
            return false;
        }
    }
    const int sortField = m_sortField;
    const bool ci = m_sortOptions.testFlag(soCaseInsensitive);
    int pos;
    bool place = false;
    if (m_c.state == DataSetState::Insert) {
        numberRecord(m_c.buf, m_loading ? m_loadNumbering : Numbering::Post);
        invalidateKeys();
        Row r = packRow(m_c.buf);
        if (m_c.appending) {
            pos = int(m_c.rows.size());
        } else {
            pos = currentStoredPosition();
            // An inserted record goes in front of the cursor's row, or to position 0 when there is
            // no current row.
            if (pos < 0)
                pos = (m_c.cur >= 0 && m_c.cur < viewCount()) ? viewToPos(m_c.cur) : 0;
        }
        // Storage positions equal view rows only without a filter, so single-row signals are sent
        // only then. With a filter the views get a full reset further down.
        const bool plain = !m_c.viewInForce && signalsOn() && !m_loading;
        if (plain)
            emit recordAboutToBeInserted(pos);
        m_c.rows.insert(m_c.rows.begin() + pos, r);
        if (plain)
            emit recordInserted(pos);
        else if (!m_loading && !m_c.viewInForce)
            changed();
        // While loading, records stay in the order they arrive; finishLoad() sorts them once at
        // the end.
        place = sortField >= 0 && !m_loading;
    } else {
        pos = m_c.editPos;
        Row old = m_c.rows[pos];
        if (sortField >= 0) {
            // A key set to null counts as a change too, so the order holds.
            TdxValue key;
            key.null = m_c.buf.null[sortField] != 0;
            key.i = m_c.buf.ints[sortField];
            key.d = m_c.buf.dbls[sortField];
            key.text = m_c.buf.texts[sortField];
            // The serial isn't among the buffer's integers, so a sort on field 0 has to take it
            // from its own member.
            if (sortField == 0)
                key.i = m_c.buf.serial, key.null = false;
            place = rowNull(old, sortField) != key.null || compareRowToValue(old, sortField, key, ci) != 0;
        }
        // The edited record gets a new block, so pointers and text views into the old one end
        // here. The old block was needed up to this point for the key comparison.
        m_c.rows[pos] = packRow(m_c.buf);
        std::free(old);
        const int row = posToView(pos);
        if (row >= 0 && signalsOn() && !m_loading && !m_c.viewInForce)
            emit recordChanged(row);
        else if (!m_loading && !m_c.viewInForce)
            changed();
        // The key cache holds nothing but sort keys, so an edit that leaves the key's place
        // unchanged can keep it.
        if (place)
            invalidateKeys();
        place = place && !m_loading;
    }
    if (place)
        pos = placeRecord(pos);
    m_c.editPos = -1;
    if (m_c.viewInForce) {
        // Only this record's flag can have changed, so the handler isn't run for the others.
        m_c.rows[pos][4] = filterAccepts(pos) ? 1 : 0;
        rebuildView();
        const int v = posToView(pos);
        // If the filter now hides the record, the cursor keeps its row number within the shorter
        // list: row 5 with five rows left becomes 4, and with none left it becomes -1.
        m_c.cur = v >= 0 ? v : std::min(std::max(m_c.cur, 0), viewCount() - 1);
        if (!m_loading)
            changed(); // the filter list changed under the views
    } else if (!m_loading) {
        m_c.cur = pos;
    } else {
        m_c.cur = int(m_c.rows.size()) - 1;
    }
    m_c.bof = m_c.eof = false;
    setState(DataSetState::Browse);
    emitCurrent();
    if (!m_loading && afterPost)
        afterPost(*this);
    return true;
}

// Gives up the buffer and leaves storage as it is. If beforeCancel refuses, the edit goes on.
void TdxMemData::cancel()
{
    if (!m_active || (m_c.state != DataSetState::Edit && m_c.state != DataSetState::Insert))
        return;
    if (beforeCancel && !beforeCancel(*this))
        return;
    // Worked out now, because the state and editPos it depends on are reset in the next steps.
    const int editRow = m_c.state == DataSetState::Edit ? posToView(m_c.editPos) : -1;
    m_c.editPos = -1;
    setState(DataSetState::Browse);
    // Sent after the return to Browse, so that views reading the row get the stored values and no
    // longer the buffer.
    if (editRow >= 0) {
        if (signalsOn())
            emit recordChanged(editRow);
        else
            changed();
    }
    if (m_c.cur >= viewCount())
        m_c.cur = viewCount() - 1;
    if (!m_loading && afterCancel)
        afterCancel(*this);
}

// During an insert this only throws the new record away and deletes nothing stored. During an edit
// the changes are cancelled and the stored record is then deleted.
bool TdxMemData::deleteRecord()
{
    if (!m_active)
        return fail(nullptr, QStringLiteral("Dataset not open"));
    if (m_c.state == DataSetState::Insert) {
        cancel();
        return true;
    }
    if (m_c.state == DataSetState::Edit)
        cancel();
    if (!canModify())
        return fail(nullptr, QStringLiteral("Cannot modify a read-only dataset"));
    const char *r = currentRow();
    if (!r)
        return fail(nullptr, QStringLiteral("No Records"));
    if (beforeDelete && !beforeDelete(*this))
        return false;
    const int row = m_c.cur;
    const int pos = viewToPos(row);
    const bool plain = signalsOn();
    if (plain)
        emit recordAboutToBeRemoved(row);
    std::free(m_c.rows[pos]);
    m_c.rows.erase(m_c.rows.begin() + pos);
    invalidateKeys();
    // Every storage position behind the erased one has dropped by one, so the filter list must be
    // built again.
    if (m_c.viewInForce)
        rebuildView();
    // The cursor keeps its row number and so lands on the record that followed; after deleting the
    // last one it steps back, to -1 in an empty table.
    if (m_c.cur >= viewCount())
        m_c.cur = viewCount() - 1;
    m_c.bof = m_c.eof = viewCount() == 0;
    if (plain) {
        emit recordRemoved(row);
        emit currentChanged(m_c.cur);
    } else {
        changed();
    }
    if (afterDelete)
        afterDelete(*this);
    return true;
}

// ---------------------------------------------------------------------------
// Controls

void TdxMemData::changed()
{
    // The coarse notice, a full reset, for changes that no single-row signal describes. While
    // signals are off it only leaves a mark, and enableControls() pays it off with one reset
    // however many changes there were.
    if (!signalsOn()) {
        m_dirty = true;
        return;
    }
    emit recordsAboutToBeReset();
    emit recordsReset();
}

// Calls nest: each one needs its own enableControls(), and signals are caught up when the count is
// back at 0.
void TdxMemData::disableControls()
{
    ++m_disableCount;
}

void TdxMemData::enableControls()
{
    if (m_disableCount == 0)
        return;
    if (--m_disableCount == 0 && m_dirty) {
        m_dirty = false;
        emit recordsAboutToBeReset();
        emit recordsReset();
        emit stateChanged(m_c.state);
        emit currentChanged(m_c.cur);
    }
}

void TdxMemData::refresh()
{
    if (!m_active || !checkBrowseMode())
        return;
    if (signalsOn()) {
        emit recordsAboutToBeReset();
        emit recordsReset();
        emit currentChanged(m_c.cur);
    } else {
        changed();
    }
}

// ---------------------------------------------------------------------------
// Bookmarks

int TdxMemData::storagePosOfSerial(int serial) const
{
    // Searched one by one because serials don't follow storage order after a sort or an insert in
    // the middle.
    for (int i = 0; i < int(m_c.rows.size()); ++i)
        if (rowSerial(m_c.rows[i]) == serial)
            return i;
    return -1;
}

TdxMemData::TBookmark TdxMemData::bookmark() const
{
    // A bookmark is the record's serial, so it stays good when the record is edited, sorted or
    // moved. 0 means no record.
    const char *r = currentRow();
    return r ? rowSerial(r) : 0;
}

bool TdxMemData::bookmarkValid(TBookmark b) const
{
    if (b <= 0)
        return false;
    // A record that exists but is hidden by the filter doesn't count as valid.
    return posToView(storagePosOfSerial(b)) >= 0;
}

bool TdxMemData::gotoBookmark(TBookmark b)
{
    if (!m_active || !checkBrowseMode())
        return false;
    // Looked up after the pending edit is posted, since the post may move records.
    const int v = b > 0 ? posToView(storagePosOfSerial(b)) : -1;
    if (v < 0)
        return fail(nullptr, QStringLiteral("Bookmark not found"));
    if (!moveTo(v))
        return false;
    m_c.bof = m_c.eof = false;
    return true;
}

// A missing bookmark comes before a real one, and two missing ones are equal. With a sort field
// the storage positions decide; without one the serials do, which is the order in which the
// records were numbered.
int TdxMemData::compareBookmarks(TBookmark a, TBookmark b) const
{
    const bool ha = a > 0, hb = b > 0;
    if (!ha || !hb)
        return ha == hb ? 0 : (ha ? 1 : -1);
    if (a == b)
        return 0;
    if (m_sortField >= 0) {
        const int pa = storagePosOfSerial(a), pb = storagePosOfSerial(b);
        return pa < pb ? -1 : (pa > pb ? 1 : 0);
    }
    return a < b ? -1 : 1;
}

// ---------------------------------------------------------------------------
// Order

int TdxMemData::resolvedSortField() const
{
    // The field's name is the lasting setting and the index is derived from it, because fields may
    // be redefined while the table is closed. An unknown name gives -1, which means no order.
    if (!m_active || m_sortedField.isEmpty())
        return -1;
    return fieldIndex(m_sortedField);
}

// Setting the same name again only looks the index up and does not sort. An empty or unknown name
// leaves the records in the order they have now.
void TdxMemData::setSortedField(const QString &name)
{
    invalidateKeys();
    if (name == m_sortedField) {
        m_sortField = resolvedSortField();
        return;
    }
    m_sortedField = name;
    m_sortField = resolvedSortField();
    fullSort();
}

void TdxMemData::setSortOptions(TdxSortOptions options)
{
    if (options == m_sortOptions)
        return;
    m_sortOptions = options;
    fullSort();
}

// Sorts all records on the sort field by arranging their pointers; no record is copied. A pending
// edit is posted first. While loading it does nothing.
void TdxMemData::fullSort()
{
    if (!m_active || m_loading || m_sortField < 0)
        return;
    checkBrowseMode();
    const int f = m_sortField;
    const bool ci = m_sortOptions.testFlag(soCaseInsensitive);
    const int d = m_sortOptions.testFlag(soDesc) ? -1 : 1;
    if (signalsOn())
        emit recordsAboutToBeReset();
    invalidateKeys();
    // Keys are taken out once, so the comparisons touch no record.
    struct Item {
        const char *row;
        int serial;
        std::int64_t i;
        double d;
        std::uint32_t keyStart, keyLen;
    };
    const std::size_t n = m_c.rows.size();
    std::vector<Item> items(n);
    std::string keys;
    const FieldKind kind = f == 0 ? FieldKind::Integer : m_defs[f].kind;
    for (std::size_t k = 0; k < n; ++k) {
        const char *r = m_c.rows[k];
        Item &it = items[k];
        it.row = r;
        it.serial = rowSerial(r);
        const bool isNull = rowNull(r, f);
        if (kind == FieldKind::Text) {
            const auto t = isNull ? std::string_view() : rowText(r, f);
            // All text keys share one string and are held by offset, since pointers would break
            // whenever it grows.
            it.keyStart = std::uint32_t(keys.size());
            TextOrder::appendPrimaryKey(keys, t.data(), t.size());
            // The text's own length serves as the key's length, so appendPrimaryKey() must add
            // exactly one byte for each byte of text. The key cache leans on the same rule.
            it.keyLen = std::uint32_t(t.size());
        } else if (isIntKind(kind)) {
            it.i = isNull ? 0 : rowInt(r, f);
        } else {
            it.d = isNull ? 0 : rowDbl(r, f);
        }
    }
    auto cmpKey = [&](const Item &a, const Item &b) -> int {
        if (kind == FieldKind::Text) {
            const std::size_t len = std::min(a.keyLen, b.keyLen);
            int c = std::memcmp(keys.data() + a.keyStart, keys.data() + b.keyStart, len);
            if (c == 0 && a.keyLen != b.keyLen)
                c = a.keyLen < b.keyLen ? -1 : 1;
            // The primary key ignores case. A case-sensitive order asks for the full comparison
            // only when the primary keys are equal, so equal primary keys always lie side by side,
            // which findRecord() needs.
            if (c == 0 && !ci)
                c = compareRows(a.row, b.row, f, false);
            return c < 0 ? -1 : (c > 0 ? 1 : 0);
        }
        if (isIntKind(kind))
            return a.i < b.i ? -1 : (a.i > b.i ? 1 : 0);
        return a.d < b.d ? -1 : (a.d > b.d ? 1 : 0);
    };
    std::sort(items.begin(), items.end(), [&](const Item &a, const Item &b) {
        const int c = cmpKey(a, b) * d;
        if (c != 0)
            return c < 0;
        // std::sort doesn't keep equal elements in order, so the serial settles ties and makes the
        // result repeatable. It isn't multiplied by d: equal keys stay in ascending serial order
        // in a descending sort as well.
        return a.serial < b.serial;
    });
    for (std::size_t k = 0; k < n; ++k)
        m_c.rows[k] = const_cast<Row>(items[k].row);
    if (m_c.viewInForce || m_filtered) {
        for (int i = 0; i < int(m_c.rows.size()); ++i)
            m_c.rows[i][4] = filterAccepts(i) ? 1 : 0;
        // The view list holds storage positions, which the sort has just changed.
        rebuildView();
    }
    // The cursor keeps its position number, not its record.
    if (m_c.cur >= viewCount())
        m_c.cur = viewCount() - 1;
    if (signalsOn()) {
        emit recordsReset();
        emit currentChanged(m_c.cur);
    } else {
        changed();
    }
}

// Moves the one record at p to its sorted place and returns its new position. All other records
// must already be in order, because both searches are binary. If neither neighbour is on the wrong
// side, nothing moves.
int TdxMemData::placeRecord(int p)
{
    const int n = int(m_c.rows.size());
    const int f = m_sortField;
    if (n < 2 || f < 0)
        return p;
    const bool ci = m_sortOptions.testFlag(soCaseInsensitive);
    const int d = m_sortOptions.testFlag(soDesc) ? -1 : 1;
    const char *r = m_c.rows[p];
    auto cmp = [&](const char *a) { return compareRows(a, r, f, ci) * d; }; // a against the record
    int target = p;
    // With keys 10, 20, 30 and a changed last record 20, the search stops at position 1, so the
    // record lands before the older 20.
    if (p > 0 && cmp(m_c.rows[p - 1]) > 0) {
        // Toward the front: before the first record with an equal key.
        target = int(
            std::partition_point(m_c.rows.begin(), m_c.rows.begin() + p, [&](const char *a) { return cmp(a) < 0; }) -
            m_c.rows.begin());
    } else if (p < n - 1 && cmp(m_c.rows[p + 1]) < 0) {
        // Toward the back: after the last record with an equal key.
        const int ub = int(
            std::partition_point(m_c.rows.begin() + p + 1, m_c.rows.end(), [&](const char *a) { return cmp(a) <= 0; }) -
            m_c.rows.begin());
        // The record leaves its own place in front of the target, so the final position is one
        // lower. For 30, 20, 30, 40 with p = 0 the upper bound is 3 and the target 2, giving 20,
        // 30, 30, 40.
        target = ub - 1;
    }
    if (target == p)
        return p;
    invalidateKeys();
    const bool plain = !m_c.viewInForce && signalsOn();
    if (plain)
        emit recordAboutToBeMoved(p, target);
    auto b = m_c.rows.begin();
    // The rotation moves this record alone; those in between shift by one and keep their order.
    if (target < p)
        std::rotate(b + target, b + p, b + p + 1);
    else
        std::rotate(b + p, b + p + 1, b + target + 1);
    if (plain)
        emit recordMoved(p, target);
    else if (!m_c.viewInForce)
        changed();
    return target;
}

// ---------------------------------------------------------------------------
// Filtering

bool TdxMemData::filterAccepts(int pos) const
{
    // With filtering off or no handler set, every record passes. The handler gets a storage
    // position, not a visible row.
    return !m_filtered || !m_filter || m_filter(*this, pos);
}

// Builds the view list from the flags in byte 4 without asking the handler, so callers must bring
// the flags up to date first. Going through storage from the front keeps the list ascending, as
// posToView() requires.
void TdxMemData::rebuildView()
{
    m_c.viewInForce = m_active && m_filtered && bool(m_filter);
    m_c.view.clear();
    if (!m_c.viewInForce)
        return;
    for (int i = 0; i < int(m_c.rows.size()); ++i)
        if (m_c.rows[i][4])
            m_c.view.push_back(i);
}

void TdxMemData::setFilterHandler(FilterHandler handler)
{
    m_filter = std::move(handler);
    // Runs the new handler over all records even though the on/off setting stays the same.
    setFiltered(m_filtered);
}

// Posts a pending edit, has every record judged anew and puts the cursor on the first visible one.
// Rejected records stay in storage and are only left out of the view list.
void TdxMemData::setFiltered(bool on)
{
    m_filtered = on;
    if (!m_active)
        return;
    checkBrowseMode();
    for (int i = 0; i < int(m_c.rows.size()); ++i)
        m_c.rows[i][4] = filterAccepts(i) ? 1 : 0;
    if (signalsOn())
        emit recordsAboutToBeReset();
    rebuildView();
    m_c.cur = viewCount() > 0 ? 0 : -1;
    m_c.bof = true;
    m_c.eof = viewCount() == 0;
    if (signalsOn()) {
        emit recordsReset();
        emit currentChanged(m_c.cur);
    } else {
        changed();
    }
}

// ---------------------------------------------------------------------------
// Search

bool TdxMemData::parseKeys(const QString &keyFields, const QVariant &keyValues, std::vector<int> &fields,
                           std::vector<TdxValue> &keys, QString *error) const
{
    // Turns "A;B" and a list of values into field indices and converted keys, one key for each
    // field. A name is tried as written and then without surrounding blanks, so "A; B" works as
    // well.
    fields.clear();
    auto addField = [&](const QString &name) {
        int f = fieldIndex(name);
        if (f < 0)
            f = fieldIndex(name.trimmed());
        if (f < 0) {
            if (error)
                *error = QStringLiteral("Field '%1' not found").arg(name.trimmed());
            return false;
        }
        fields.push_back(f);
        return true;
    };
    if (!keyFields.contains(QLatin1Char(';'))) {
        if (!addField(keyFields))
            return false;
    } else {
        for (const QString &n : keyFields.split(QLatin1Char(';')))
            if (!addField(n))
                return false;
    }
    keys.resize(fields.size());
    const bool list = keyValues.typeId() == QMetaType::QVariantList;
    // A single field takes its value as given; only a list holding exactly one item goes on to be
    // unpacked below.
    if (fields.size() == 1 && !(list && keyValues.toList().size() == 1))
        return convert(fields[0], keyValues, keys[0], error);
    const QVariantList values = list ? keyValues.toList() : QVariantList{keyValues};
    if (values.size() != qsizetype(fields.size())) {
        if (error)
            *error = QStringLiteral("Wrong number of key values");
        return false;
    }
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (!convert(fields[i], values[qsizetype(i)], keys[i], error))
            return false;
    return true;
}

namespace {

// Locate's rule for a text key that is not null against a stored text.
bool textMatches(std::string_view t, const std::string &key, TLocateOptions options)
{
    // An empty stored text counts as a null here, as it does in convertText().
    if (t.empty())
        return false; // a value never matches a null
    const bool ci = options.testFlag(loCaseInsensitive);
    if (!options)
        return TextOrder::compare(t.data(), t.size(), key.data(), key.size(), false) == 0;
    if (t.size() == key.size())
        return TextOrder::compare(t.data(), t.size(), key.data(), key.size(), ci) == 0;
    // A partial key must be shorter than the stored text: "Kow" finds "Kowalski", but "Kowalski"
    // does not find "Kow". Equal lengths were compared in full above.
    if (options.testFlag(loPartialKey) && !key.empty() && key.size() < t.size())
        return TextOrder::comparePrefix(t.data(), t.size(), key.data(), key.size(), ci) == 0;
    return false;
}

} // namespace

bool TdxMemData::keyMatches(const char *r, int f, const TdxValue &key, TLocateOptions options) const
{
    const bool stored = !rowNull(r, f);
    // A null key finds only nulls. This has to be settled before comparing, because the comparison
    // takes a null for 0 or empty text.
    if (key.null)
        return !stored;
    if (!stored)
        return false; // a value never matches a null
    if (m_defs[f].kind != FieldKind::Text || f == 0)
        return compareRowToValue(r, f, key, false) == 0;
    return textMatches(rowText(r, f), key.text, options);
}

// Returns a storage position; only storage order is searched (the filter
// list is handled by the caller).
int TdxMemData::findRecord(const std::vector<int> &fields, const std::vector<TdxValue> &keys, TLocateOptions options,
                           const KeyCache *cache) const
{
    // Returns the lowest matching storage position or -1, by binary search where the order allows
    // it and otherwise by trying every row. The cache may be null; it must then have been built
    // for the rows as they are now.
    const auto &rows = m_c.rows;
    const int n = int(rows.size());
    const int f = fields[0];
    const bool sortCi = m_sortOptions.testFlag(soCaseInsensitive);
    // The quick way needs one key on the sort field and the same case rule as the sort. A null key
    // is left out because nulls are sorted among real zeros or empty texts, so they don't form a
    // run of their own.
    if (fields.size() == 1 && f == m_sortField && !keys[0].null && options.testFlag(loCaseInsensitive) == sortCi) {
        // Records sorted on the field: the candidates form one run, found
        // by binary search; the run is then checked record by record.
        const int d = m_sortOptions.testFlag(soDesc) ? -1 : 1;
        const TdxValue &key = keys[0];
        auto matchesRow = [&](int i) { return keyMatches(rows[i], f, key, options); };
        // g(i) gives the side of row i in sort direction, and lo ends on the first row not before
        // the key. For 1, 3, 3, 7 and key 3 that is row 1. The run of equal rows is then walked
        // until one passes the exact test, which matters for text, where g ignores case.
        auto range = [&](auto g, auto matches) {
            int lo = 0, hi = n;
            while (lo < hi) {
                const int mid = lo + (hi - lo) / 2;
                if (g(mid) < 0)
                    lo = mid + 1;
                else
                    hi = mid;
            }
            for (int i = lo; i < n && g(i) == 0; ++i)
                if (matches(i))
                    return i;
            return -1;
        };
        const bool text = m_defs[f].kind == FieldKind::Text && f != 0;
        const bool partial = options.testFlag(loPartialKey);
        if (cache && cache->valid && cache->field == f) {
            if (text) {
                // Kept between calls so that its memory is used again; it must be cleared each
                // time because appendPrimaryKey() adds to it.
                thread_local std::string pk;
                pk.clear();
                TextOrder::appendPrimaryKey(pk, key.text.data(), key.text.size());
                return range(
                    [&](int i) {
                        const std::size_t b = cache->start[i];
                        std::size_t len = cache->start[i + 1] - b;
                        // Cutting the row's key to the search key's length makes every text with
                        // that prefix equal. A shorter row key keeps its length and comes out
                        // before the search key.
                        if (partial && len > pk.size())
                            len = pk.size();
                        int c = std::memcmp(cache->text.data() + b, pk.data(), std::min(len, pk.size()));
                        if (c == 0 && len != pk.size())
                            c = len < pk.size() ? -1 : 1;
                        return d * (c < 0 ? -1 : (c > 0 ? 1 : 0));
                    },
                    [&](int i) {
                        const std::size_t b = cache->start[i];
                        // The raw texts share the offsets of the primary keys, so the exact test
                        // needs no access to the row. A null has an empty slice, which
                        // textMatches() refuses.
                        return textMatches(std::string_view(cache->raw.data() + b, cache->start[i + 1] - b), key.text,
                                           options);
                    });
            }
            // The filled vector tells which kind was cached. With no rows both are empty, but then
            // range() never calls the function that reads them.
            if (!cache->ints.empty())
                return range(
                    [&](int i) {
                        const auto x = cache->ints[i];
                        return d * (x < key.i ? -1 : (x > key.i ? 1 : 0));
                    },
                    matchesRow);
            return range(
                [&](int i) {
                    const double x = cache->dbls[i];
                    return d * (x < key.d ? -1 : (x > key.d ? 1 : 0));
                },
                matchesRow);
        }
        if (text) {
            // Without a cache the texts are compared directly, again ignoring case, to find the
            // same run of candidates.
            auto textAt = [&](int i) { return rowNull(rows[i], f) ? std::string_view() : rowText(rows[i], f); };
            if (partial)
                return range(
                    [&](int i) {
                        const auto t = textAt(i);
                        return d * TextOrder::comparePrefix(t.data(), t.size(), key.text.data(), key.text.size(), true);
                    },
                    matchesRow);
            return range(
                [&](int i) {
                    const auto t = textAt(i);
                    return d * TextOrder::compare(t.data(), t.size(), key.text.data(), key.text.size(), true);
                },
                matchesRow);
        }
        return range([&](int i) { return d * compareRowToValue(rows[i], f, key, false); }, matchesRow);
    }
    // The general way: a row counts only if all key fields match, and the inner loop stops at the
    // first that doesn't.
    for (int i = 0; i < n; ++i) {
        bool all = true;
        for (std::size_t k = 0; k < fields.size() && all; ++k)
            all = keyMatches(rows[i], fields[k], keys[k], options);
        if (all)
            return i;
    }
    return -1;
}

// Takes the sort keys out of all rows into flat arrays, entry i belonging to row i, so searches
// don't have to visit the rows. Valid only until storage changes, so code that adds, removes,
// moves or rekeys rows must call invalidateKeys().
void TdxMemData::buildKeyCache()
{
    const int f = m_sortField;
    KeyCache &c = m_keys;
    c.valid = false;
    c.field = f;
    c.text.clear();
    c.raw.clear();
    c.start.clear();
    c.ints.clear();
    c.dbls.clear();
    if (f < 0)
        return;
    const FieldKind kind = f == 0 ? FieldKind::Integer : m_defs[f].kind;
    for (const char *r : m_c.rows) {
        const bool isNull = rowNull(r, f);
        if (kind == FieldKind::Text) {
            // Pushed for a null as well, which gives it an empty slice and keeps the entries in
            // step with the rows.
            c.start.push_back(std::uint32_t(c.text.size()));
            if (!isNull) {
                const auto t = rowText(r, f);
                TextOrder::appendPrimaryKey(c.text, t.data(), t.size());
                c.raw.append(t.data(), t.size());
            }
        } else if (isIntKind(kind)) {
            c.ints.push_back(isNull ? 0 : rowInt(r, f));
        } else {
            c.dbls.push_back(isNull ? 0 : rowDbl(r, f));
        }
    }
    // One more entry closes the last slice, so start[i + 1] can be read for every row.
    if (kind == FieldKind::Text)
        c.start.push_back(std::uint32_t(c.text.size()));
    c.valid = true;
}

// Moves the cursor to the first visible record that matches. When nothing matches the cursor
// stays, though a pending edit may have been posted by then. False with no new error text simply
// means not found.
bool TdxMemData::locate(const QString &keyFields, const QVariant &keyValues, TLocateOptions options)
{
    // Scratch kept between calls: Locate runs in tight loops.
    std::vector<int> &fields = m_locateFields;
    std::vector<TdxValue> &keys = m_locateKeys;
    QString err;
    if (!parseKeys(keyFields, keyValues, fields, keys, &err))
        return fail(nullptr, err);
    if (!m_active || viewCount() == 0)
        return false;
    if (!checkBrowseMode())
        return false;
    int v = -1;
    if (!m_c.viewInForce) {
        // A second Locate with nothing changed in between builds the key
        // cache; it stays until records are added, removed or moved.
        if (!m_keys.valid && fields.size() == 1 && fields[0] == m_sortField && ++m_locateStreak >= 2)
            buildKeyCache();
        // Without a filter the storage position found is also the visible row.
        v = findRecord(fields, keys, options, &m_keys);
    } else {
        // With a filter, v counts entries of the view list, which is what the cursor needs; the
        // rows are reached through that list.
        for (int i = 0; i < viewCount() && v < 0; ++i) {
            bool all = true;
            for (std::size_t k = 0; k < fields.size() && all; ++k)
                all = keyMatches(m_c.rows[m_c.view[i]], fields[k], keys[k], options);
            if (all)
                v = i;
        }
    }
    if (v < 0)
        return false;
    if (v == m_c.cur) {
        // Already on the record: listeners are still told, but the scroll handlers are not run.
        emitCurrent();
    } else if (!moveTo(v)) {
        return false;
    }
    m_c.bof = m_c.eof = false;
    return true;
}

// Searches storage without moving the cursor, posting an edit or looking at the filter, so it sees
// the stored values of a record being edited. Returns -1 both for no match and for unusable keys;
// error is set only for the latter.
int TdxMemData::findStoredRecord(const QString &keyFields, const QVariant &keyValues, TLocateOptions options,
                                 QString *error) const
{
    std::vector<int> fields;
    std::vector<TdxValue> keys;
    if (!parseKeys(keyFields, keyValues, fields, keys, error))
        return -1;
    if (!m_active || m_c.rows.empty())
        return -1;
    return findRecord(fields, keys, options);
}

// Reads a field of the first matching stored record. Without a match a Text field gives an empty
// string and the others false; a match whose field is null gives an invalid variant, so the two
// cases can be told apart.
QVariant TdxMemData::lookup(const QString &keyFields, const QVariant &keyValues, const QString &resultField) const
{
    const int rf = fieldIndex(resultField);
    if (rf < 0)
        return QVariant(false);
    QVariant result = m_defs[rf].kind == FieldKind::Text ? QVariant(QString()) : QVariant(false);
    const int pos = findStoredRecord(keyFields, keyValues, {});
    if (pos < 0)
        return result;
    return storedValue(rf, pos);
}

// Counts over all stored records, hidden ones included; a null value counts the nulls. Case
// follows the sort options. Returns -1, not 0, for an unknown field, a closed table or a value
// that can't be converted.
int TdxMemData::countFieldValue(const QString &field, const QVariant &value) const
{
    const int f = fieldIndex(field);
    if (f < 0 || !m_active)
        return -1;
    TdxValue key;
    if (!convert(f, value, key, nullptr))
        return -1;
    const bool ci = m_sortOptions.testFlag(soCaseInsensitive);
    int count = 0;
    for (const char *r : m_c.rows) {
        const bool stored = !rowNull(r, f);
        if (key.null ? !stored : (stored && compareRowToValue(r, f, key, ci) == 0))
            ++count;
    }
    return count;
}

// Reads by storage position, so it gives the stored value even for the record being edited. A
// position or field out of range gives an invalid variant.
QVariant TdxMemData::storedValue(int field, int pos) const
{
    if (!m_active || field < 0 || field >= fieldCount() || pos < 0 || pos >= int(m_c.rows.size()))
        return QVariant();
    return toVariant(field, readValue(field, pos));
}

// ---------------------------------------------------------------------------
// Loading support

TdxMemData::Content TdxMemData::takeContent()
{
    // Hands the whole content to the caller and leaves an empty table in Browse state, ready to be
    // loaded. The caller now owns the row blocks and should give them back through
    // restoreContent() while the fields are the same, since the rows can be read only with the
    // layout they were packed in.
    Content saved = std::move(m_c);
    m_c = Content{};
    invalidateKeys();
    m_c.autoHigh.assign(fieldCount(), 0);
    resetBuffer(m_c.buf);
    m_c.state = DataSetState::Browse;
    return saved;
}

void TdxMemData::restoreContent(Content &&saved)
{
    // The rows loaded in the meantime are freed before the saved ones replace them. No signal is
    // sent from here.
    freeRows(m_c.rows);
    m_c = std::move(saved);
    invalidateKeys();
}

void TdxMemData::finishLoad(bool)
{
    // Cleared first, because fullSort() does nothing while loading is on.
    m_loading = false;
    m_c.state = DataSetState::Browse;
    m_c.editPos = -1;
    m_sortField = resolvedSortField();
    fullSort();
    // fullSort() returns early when there is no sort field, so the filter flags are worked out
    // here for that case.
    if (m_filtered)
        for (int i = 0; i < int(m_c.rows.size()); ++i)
            m_c.rows[i][4] = filterAccepts(i) ? 1 : 0;
    rebuildView();
    m_c.cur = viewCount() > 0 ? 0 : -1;
    m_c.bof = true;
    m_c.eof = viewCount() == 0;
    // One reset stands for all the records that were loaded without signals of their own.
    changed();
}
