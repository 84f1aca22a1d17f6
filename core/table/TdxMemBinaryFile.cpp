// The table's binary stream: "Ver", the format version as a double, the
// field descriptors, then the records until the end. All numbers
// little-endian. Users and the register list are kept this way.
#include "core/table/Cp1250.h"
#include "core/table/SaveFile.h"
#include "core/table/SystemText.h"
#include "core/table/TdxMemData.h"

#include <QFile>
#include <QIODevice>
#include <QSaveFile>

#include <bit>
#include <functional>

#include <cerrno>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr double kWriteVersion = 1.8;

enum TypeCode : std::int16_t {
    tcString = 1,
    tcInteger = 3,
    tcBoolean = 5,
    tcFloat = 6,
    tcCurrency = 7,
    tcDateTime = 11,
    tcAutoInc = 12,
    tcBlob = 13,
    tcTypedBinary = 19,
    tcWideString = 20,
};

std::int16_t typeCode(FieldKind k)
{
    switch (k) {
    case FieldKind::Text:
        return tcString;
    case FieldKind::Integer:
        return tcInteger;
    case FieldKind::AutoInc:
        return tcAutoInc;
    case FieldKind::Boolean:
        return tcBoolean;
    case FieldKind::Float:
        return tcFloat;
    case FieldKind::Currency:
        return tcCurrency;
    case FieldKind::DateTime:
        return tcDateTime;
    }
    return -1;
}

// Kinds whose bytes in a record follow a length (a text, a blob).
bool countedCode(std::int16_t code)
{
    return code == tcString || (code >= tcBlob && code <= tcTypedBinary) || code == tcWideString;
}

// The bytes a record holds for a number kind the program writes; 0 for
// any other kind.
int fixedCodeSize(std::int16_t code)
{
    switch (code) {
    case tcInteger:
    case tcAutoInc:
        return 4;
    case tcBoolean:
        return 2;
    case tcFloat:
    case tcCurrency:
    case tcDateTime:
        return 8;
    default:
        return 0;
    }
}

// Whether a field of the table can be read where the file's descriptor
// says its bytes lie. A text is read by the length before it, so its stated
// size does not matter: older files have narrower texts and wider ones are
// cut. A number is read as the bytes stated, of which it keeps at most 8;
// fewer are an older file's narrower field, padded with zeros. What cannot
// fit is a head that would misread every record after the field: a text
// stated as a number kind, a number stated as a counted kind, a number of
// no bytes or more than 8, or a kind the program writes with another size.
bool descriptorFits(FieldKind kind, std::int32_t size, std::int16_t code)
{
    if (kind == FieldKind::Text)
        return fixedCodeSize(code) == 0;
    if (countedCode(code) || size < 1 || size > 8)
        return false;
    return fixedCodeSize(code) == 0 || fixedCodeSize(code) == size;
}

struct ReadField {
    int field = -1; // table field, -1 when unmatched
    std::int32_t size = 0;
    std::int16_t code = 0;
};

static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "table files are little-endian");

// One field of a record as the file holds it, with where it goes in the
// packed row; worked out once per file.
struct Step {
    enum Op : std::uint8_t {
        SkipCounted, // unknown field with a length before its bytes
        SkipFixed,   // unknown field of the size its descriptor gives
        Text,
        ShortText, // a text of up to 16 characters right after the one before
        Int4,      // Integer or AutoInc stored in 4 bytes
        Num8,      // Float, Currency or DateTime stored in 8 bytes
        Bool2,     // Boolean stored in 2 bytes
        Number,    // any number field stored in another size
    };
    Op op = SkipFixed;
    bool flag = false; // a presence byte comes first
    FieldKind kind = FieldKind::Integer;
    std::uint8_t mask = 0;   // null bit of the field
    std::uint32_t bitAt = 0; // byte of that bit in the row
    std::uint32_t at = 0;    // numbers: data offset in the row; texts: first text end to set
    std::uint32_t text = 0;  // texts: the field's text index
    std::int32_t size = 0;   // file bytes of the data; texts: the field's characters
};

// How to read a file's records. When each known field comes once and the
// texts in table order (inOrder), a record is read in one pass straight
// into its row.
struct RecordSteps {
    bool inOrder = true;
    std::vector<Step> steps;
    std::uint32_t trailFrom = 0; // text ends after the file's last text field
    std::uint32_t textCount = 0;
    std::uint32_t textEnds = 0; // offset of the text ends in the row
    std::uint32_t fixed = 0;
    std::uint32_t textRoom = 0; // the most text a record can hold
    struct Auto {
        std::uint32_t at;
        std::uint32_t bitAt;
        std::uint8_t mask;
        int field;
    };
    std::vector<Auto> autoInc;
};

// Index of the first zero byte in a little-endian word (one is there).
inline unsigned firstZero(std::uint64_t zeros)
{
    return unsigned(std::countr_zero(zeros)) >> 3;
}

inline std::uint64_t zeroBytes(std::uint64_t v)
{
    // Exact at the lowest zero byte, which is all that is asked of it.
    return (v - 0x0101010101010101ull) & ~v & 0x8080808080808080ull;
}

// Bytes copied past a text: the room a record's text area needs after it,
// and the bytes that must follow the text in the stream for textUpToZero.
constexpr std::size_t kTextSlack = 16;

// Copies src to dst a block at a time until its first zero byte or lim
// bytes; the length up to there. Copies and reads up to kTextSlack - 1
// bytes beyond lim, which both sides must have.
inline std::size_t textUpToZero(char *dst, const char *src, std::size_t lim)
{
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (std::size_t at = 0;; at += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + at));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + at), v);
        std::uint32_t zeros = std::uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)));
        if (lim - at <= 16)
            zeros |= 1u << (lim - at);
        if (zeros)
            return at + unsigned(std::countr_zero(zeros));
    }
#else
    for (std::size_t at = 0;; at += 8) {
        std::uint64_t v;
        std::memcpy(&v, src + at, 8);
        std::memcpy(dst + at, &v, 8);
        if (const std::uint64_t z = zeroBytes(v))
            return std::min(lim, at + firstZero(z));
        if (at + 8 >= lim)
            return lim;
    }
#endif
}

// textUpToZero for lim <= 16: one block.
inline std::size_t shortTextUpToZero(char *dst, const char *src, std::size_t lim)
{
#if defined(__SSE2__)
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(dst), v);
    const std::uint32_t zeros = std::uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())));
    return unsigned(std::countr_zero(zeros | (1u << lim)));
#else
    return textUpToZero(dst, src, lim);
#endif
}

// textUpToZero for the last bytes of the stream, a byte at a time.
[[gnu::noinline]] std::size_t textUpToZeroAtEnd(char *dst, const char *src, std::size_t lim)
{
    std::size_t l = 0;
    while (l < lim && src[l]) {
        dst[l] = src[l];
        ++l;
    }
    return l;
}

} // namespace

// The bytes of a stream, either all in memory or read from a file a
// megabyte at a time into one buffer, so that a large file costs no more
// memory than its records. Bytes from the start of the record being read
// (the mark) stay in the buffer until the next record begins.
struct TdxBinaryReader {
    QFile *file = nullptr;
    const char *p = nullptr;
    qsizetype size = 0; // bytes in the window
    qsizetype pos = 0;
    qsizetype mark = 0;
    bool failed = false; // a read error (not the end of the file)
    std::vector<char> buf;

    bool fill(qsizetype need)
    {
        if (!file || failed)
            return false;
        // A length read from the file is never trusted: one past the bytes
        // left is the file's end, before anything is allocated for it.
        const qint64 left = file->size() - file->pos();
        if (need > size - pos + std::max<qint64>(left, 0))
            return false;
        if (mark > 0) {
            std::memmove(buf.data(), buf.data() + mark, std::size_t(size - mark));
            size -= mark;
            pos -= mark;
            mark = 0;
        }
        const qsizetype want = std::max<qsizetype>(pos + need, 1 << 20);
        if (qsizetype(buf.size()) < want)
            buf.resize(std::size_t(want));
        p = buf.data();
        while (size - pos < need) {
            const qint64 got = file->read(buf.data() + size, qint64(buf.size()) - size);
            if (got < 0)
                failed = true;
            if (got <= 0)
                return false;
            size += got;
        }
        return true;
    }
    bool has(qsizetype n) { return n >= 0 && (size - pos >= n || fill(n)); }
    // Bytes from here to the end of the file.
    qint64 left() const
    {
        const qint64 more = file ? std::max<qint64>(file->size() - file->pos(), 0) : 0;
        return qint64(size - pos) + more;
    }
    bool atEnd() { return !has(1); }
    template <typename T> bool get(T &v)
    {
        if (!has(sizeof(T)))
            return false;
        std::memcpy(&v, p + pos, sizeof(T));
        pos += sizeof(T);
        return true;
    }
    bool skip(qsizetype n)
    {
        if (!has(n))
            return false;
        pos += n;
        return true;
    }
};

namespace {

QString headRunsPastTheEnd()
{
    return TableText(93201, "The head of the file is damaged: the file ends inside its list of fields.");
}

QString incorrectDataText()
{
    return TableText(93203, "The data is incorrect");
}

QString readErrorText(const TdxBinaryReader &in)
{
    return SystemReasonText(in.file->errorString());
}

// Reads on so that k bytes follow b; where b now is, or null at the end.
[[gnu::noinline]] const char *readOn(TdxBinaryReader &in, const char *b, qsizetype k)
{
    in.pos = b - in.p;
    return in.has(k) ? in.p + in.pos : nullptr;
}

// Reads the records of a file in table order until its end; a record cut
// short ends the file and is dropped. False when a record takes no bytes.
[[gnu::noinline]] bool readRecordsInOrder(TdxBinaryReader &in, const RecordSteps &rs, std::vector<char *> &rows,
                                          int &serialCounter, std::vector<std::int64_t> &autoHigh, bool &cutShort)
{
    // A record is put together here, then copied into a row of its size.
    // Texts are copied a block at a time, hence the room after them.
    std::vector<char> scratch(std::size_t(rs.fixed) + rs.textRoom + kTextSlack);
    char *const rec = scratch.data();
    char *const ends = rec + rs.textEnds;
    char *const text = rec + rs.fixed;
    const Step *const first = rs.steps.data();
    const Step *const last = first + rs.steps.size();
    while (!in.atEnd()) {
        in.mark = in.pos;
        std::memset(rec, 0, rs.textEnds);
        const char *b = in.p + in.pos;
        const char *e = in.p + in.size;
        // Makes k bytes available at b, reading on in the file if need be;
        // leaves the record when the file ends first. Reading on is out of
        // line and nothing takes the address of b or e, so that they stay
        // in registers.
#define NEED(k)                                                                                                        \
    if (!((k) >= 0 && e - b >= (k))) {                                                                                 \
        if (!(b = readOn(in, b, (k))))                                                                                 \
            goto cut;                                                                                                  \
        e = in.p + in.size;                                                                                            \
    }
        std::uint32_t end = 0;
        for (const Step *s = first; s != last; ++s) {
            if (s->op == Step::ShortText) [[likely]] { // most of a record
                // With the length and 16 bytes past the text at hand.
                constexpr qsizetype kAhead = 4 + qsizetype(kTextSlack);
                if (e - b >= kAhead) [[likely]] {
                    std::uint32_t n;
                    std::memcpy(&n, b, 4);
                    if (n <= std::uint64_t(e - b - kAhead)) [[likely]] {
                        const std::uint32_t lim = n >= 2 ? std::min(n, std::uint32_t(s->size)) : 0;
                        const std::size_t l = shortTextUpToZero(text + end, b + 4, lim);
                        b += 4 + std::size_t(n);
                        end += std::uint32_t(l);
                        const std::uint16_t after = std::uint16_t(end);
                        std::memcpy(ends + 2 * s->text, &after, 2);
                        rec[s->bitAt] |= char(l > 0 ? s->mask : 0);
                        continue;
                    }
                }
            }
            if (s->op == Step::Text || s->op == Step::ShortText) {
                std::int32_t len;
                NEED(4)
                std::memcpy(&len, b, 4);
                b += 4;
                NEED(len)
                // Up to the terminating zero, cut to the field's size.
                const std::size_t lim = len >= 2 ? std::min(std::size_t(len), std::size_t(s->size)) : 0;
                char *const dst = text + end;
                const std::size_t l =
                    std::size_t(e - b) >= lim + kTextSlack ? textUpToZero(dst, b, lim) : textUpToZeroAtEnd(dst, b, lim);
                b += len;
                // Table texts the file lacks, before this one, stay empty.
                if (s->at != s->text) [[unlikely]] {
                    const std::uint16_t before = std::uint16_t(end);
                    for (std::uint32_t k = s->at; k < s->text; ++k)
                        std::memcpy(ends + 2 * k, &before, 2);
                }
                end += std::uint32_t(l);
                const std::uint16_t after = std::uint16_t(end);
                std::memcpy(ends + 2 * s->text, &after, 2);
                rec[s->bitAt] |= char(l > 0 ? s->mask : 0);
                continue;
            }
            switch (s->op) {
            case Step::Text: // read above
            case Step::ShortText:
                break;
            case Step::SkipCounted: {
                std::int32_t len = 0;
                NEED(4)
                std::memcpy(&len, b, 4);
                b += 4;
                NEED(len)
                b += len;
                continue;
            }
            case Step::SkipFixed:
                if (s->flag) {
                    NEED(1)
                    ++b;
                }
                NEED(s->size)
                b += s->size;
                continue;
            case Step::Int4:
            case Step::Num8:
            case Step::Bool2: {
                const qsizetype k = qsizetype(s->flag) + s->size;
                NEED(k)
                const bool present = !s->flag || *b != 0;
                const char *const src = b + (s->flag ? 1 : 0);
                b += k;
                if (present) {
                    char *const dst = rec + s->at;
                    if (s->op == Step::Int4)
                        std::memcpy(dst, src, 4);
                    else if (s->op == Step::Num8)
                        std::memcpy(dst, src, 8);
                    else
                        *dst = (src[0] || src[1]) ? 1 : 0;
                    rec[s->bitAt] |= char(s->mask);
                }
                continue;
            }
            case Step::Number: {
                bool present = true;
                if (s->flag) {
                    NEED(1)
                    present = *b++ != 0;
                }
                NEED(s->size)
                // The field takes its own size from the stored bytes.
                char value[8] = {};
                std::memcpy(value, b, std::min<std::size_t>(8, std::size_t(s->size)));
                b += s->size;
                if (present) {
                    char *const dst = rec + s->at;
                    switch (s->kind) {
                    case FieldKind::Integer:
                    case FieldKind::AutoInc:
                        std::memcpy(dst, value, 4);
                        break;
                    case FieldKind::Boolean:
                        *dst = (value[0] || value[1]) ? 1 : 0;
                        break;
                    default:
                        std::memcpy(dst, value, 8);
                        break;
                    }
                    rec[s->bitAt] |= char(s->mask);
                }
                continue;
            }
            }
        }
#undef NEED
        if (false) { // reached only through NEED
        cut:
            cutShort = true;
            break; // a file cut short keeps the records read so far
        }
        in.pos = b - in.p;
        if (in.pos == in.mark)
            return false;

        const std::uint16_t final = std::uint16_t(end);
        for (std::uint32_t k = rs.trailFrom; k < rs.textCount; ++k)
            std::memcpy(ends + 2 * k, &final, 2);
        // A null number gets the next one; a stored number is kept.
        for (const RecordSteps::Auto &a : rs.autoInc) {
            std::int64_t &high = autoHigh[std::size_t(a.field)];
            std::int32_t v;
            if (rec[a.bitAt] & char(a.mask)) {
                std::memcpy(&v, rec + a.at, 4);
                if (v > high)
                    high = v;
            } else {
                v = std::int32_t(++high);
                std::memcpy(rec + a.at, &v, 4);
                rec[a.bitAt] |= char(a.mask);
            }
        }
        const std::int32_t serial = ++serialCounter; // RecId: the record's number in the file
        std::memcpy(rec, &serial, 4);
        rec[4] = 1;
        const std::size_t bytes = rs.fixed + end;
        char *const r = static_cast<char *>(std::malloc(bytes));
        std::memcpy(r, rec, bytes);
        rows.push_back(r);
    }
    return true;
}

} // namespace

bool TdxMemData::produceBinary(const std::function<bool(const char *, qsizetype)> &sink,
                               const std::function<void(qsizetype)> &sizeKnown)
{
    const int n = fieldCount();
    std::vector<QByteArray> names(n);
    qsizetype header = 3 + 8 + 4;
    qsizetype perRow = 0;
    for (int f = 1; f < n; ++f) {
        names[f] = toCp1250(m_defs[f].name);
        header += 8 + names[f].size() + 1;
        switch (m_defs[f].kind) {
        case FieldKind::Text:
            perRow += 5;
            break;
        case FieldKind::Boolean:
            perRow += 3;
            break;
        case FieldKind::Integer:
        case FieldKind::AutoInc:
            perRow += 5;
            break;
        default:
            perRow += 9;
            break;
        }
    }
    const int fixed = rowFixedSize();
    auto textAreaLen = [&](const char *r) -> qsizetype {
        if (m_textCount == 0)
            return 0;
        std::uint16_t e;
        std::memcpy(&e, r + m_textEndsOffset + 2 * (m_textCount - 1), 2);
        return e;
    };
    if (sizeKnown) {
        qsizetype total = header;
        for (const char *r : m_c.rows)
            total += perRow + textAreaLen(r);
        sizeKnown(total);
    }
    // Written in pieces of about a megabyte: no image of the whole table is
    // held in memory on the way to a file.
    constexpr qsizetype kChunk = 1 << 20;
    std::string chunk;
    chunk.reserve(std::size_t(std::max(kChunk, header)) + 1024);
    char *p = nullptr;
    auto room = [&](qsizetype need) {
        if (!chunk.empty() && qsizetype(chunk.size()) + need > kChunk) {
            if (!sink(chunk.data(), qsizetype(chunk.size())))
                return false;
            chunk.clear();
        }
        const std::size_t at = chunk.size();
        chunk.resize(at + std::size_t(need));
        p = chunk.data() + at;
        return true;
    };
    auto put = [&p](const void *v, std::size_t size) {
        std::memcpy(p, v, size);
        p += size;
    };
    auto put32 = [&](std::int32_t v) { put(&v, 4); };
    auto put16 = [&](std::int16_t v) { put(&v, 2); };
    room(header);
    put("Ver", 3);
    const double version = kWriteVersion;
    put(&version, 8);
    put32(n - 1); // every field but the hidden RecId
    for (int f = 1; f < n; ++f) {
        put32(m_defs[f].dataSize());
        put16(typeCode(m_defs[f].kind));
        put16(std::int16_t(names[f].size() + 1));
        put(names[f].constData(), std::size_t(names[f].size()));
        *p++ = 0;
    }
    for (const char *r : m_c.rows) {
        if (!room(perRow + textAreaLen(r)))
            return false;
        const auto bits = reinterpret_cast<const unsigned char *>(r + m_nullOffset);
        const char *text = r + fixed;
        const char *ends = r + m_textEndsOffset;
        std::uint16_t begin = 0;
        for (int f = 1; f < n; ++f) {
            const bool present = (bits[f >> 3] & (1u << (f & 7))) != 0;
            const char *data = r + m_slots[f].offset;
            switch (m_defs[f].kind) {
            case FieldKind::Text: {
                // A null text is written as the empty text.
                std::uint16_t end;
                std::memcpy(&end, ends + 2 * m_slots[f].offset, 2);
                put32(std::int32_t(end - begin) + 1);
                put(text + begin, std::size_t(end - begin));
                *p++ = 0;
                begin = end;
                break;
            }
            case FieldKind::Integer:
            case FieldKind::AutoInc:
                *p++ = present ? 1 : 0;
                put(data, 4); // a null keeps zeroed data
                break;
            case FieldKind::Boolean:
                *p++ = present ? 1 : 0;
                *p++ = *data ? 1 : 0;
                *p++ = 0;
                break;
            default:
                *p++ = present ? 1 : 0;
                put(data, 8);
                break;
            }
        }
    }
    return chunk.empty() || sink(chunk.data(), qsizetype(chunk.size()));
}

QByteArray TdxMemData::binaryImage()
{
    QByteArray out;
    if (!m_active || !checkBrowseMode())
        return out;
    // Made in one piece of memory: growing it step by step costs a copy of the table each time.
    produceBinary(
        [&out](const char *d, qsizetype size) {
            out.append(d, size);
            return true;
        },
        [&out](qsizetype size) { out.reserve(size); });
    return out;
}

bool TdxMemData::writeBinaryStream(QIODevice &device, QString *error)
{
    if (!m_active)
        return true;
    if (!checkBrowseMode())
        return fail(error, m_error);
    errno = 0;
    if (!produceBinary([&device](const char *d, qsizetype size) { return device.write(d, size) == size; })) {
        const int errnum = errno;
        return fail(error, TableText(93207, "Cannot write the table: %1").arg(WriteFailureReason(device, errnum)));
    }
    return true;
}

bool TdxMemData::writeBinaryFile(const QString &fileName, QString *error)
{
    if (!m_active)
        return true; // a closed table writes nothing
    if (!checkBrowseMode())
        return fail(error, m_error);
    return saveWhole(
        fileName,
        [this](QSaveFile &f) {
            return produceBinary([&f](const char *d, qsizetype size) { return f.write(d, size) == size; });
        },
        error);
}

bool TdxMemData::saveWhole(const QString &fileName, const std::function<bool(QSaveFile &)> &write, QString *error)
{
    const auto cannotCreate = [&](const QString &why) {
        return fail(error, TableText(93205, "Cannot create file \"%1\": %2").arg(fileName, why));
    };
    const auto cannotWrite = [&](const QString &why) {
        return fail(error, TableText(93204, "Cannot write file \"%1\": %2").arg(fileName, why));
    };
    QSaveFile f(fileName);
    if (!f.open(QIODevice::WriteOnly))
        return cannotCreate(SystemReasonText(f.errorString()));
    if (ownerOnlyFiles && !f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        const QString why = SystemReasonText(f.errorString());
        f.cancelWriting();
        return cannotCreate(why);
    }
    // The writer stops at its first failed write, so errno still holds why.
    errno = 0;
    if (!write(f)) {
        const QString why = WriteFailureReason(f, errno);
        f.cancelWriting();
        return cannotWrite(why);
    }
    QString why;
    if (!CommitSaveFile(f, &why))
        return cannotWrite(why);
    return true;
}

bool TdxMemData::readBinaryFile(const QString &fileName, QString *error)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return fail(
            error, TableText(93206, "Cannot open file \"%1\": %2").arg(fileName, SystemReasonText(file.errorString())));
    TdxBinaryReader in;
    in.file = &file;
    if (!readBinaryData(in, error)) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(fileName, *error);
        m_error = QStringLiteral("%1: %2").arg(fileName, m_error);
        return false;
    }
    return true;
}

bool TdxMemData::readBinaryStream(const QByteArray &image, QString *error)
{
    TdxBinaryReader in;
    in.p = image.constData();
    in.size = image.size();
    return readBinaryData(in, error);
}

bool TdxMemData::readBinaryData(TdxBinaryReader &in, QString *error)
{
    m_readCutShort = false;
    // A short read among the records means the file was cut short.
    bool cutShort = false;
    const bool anyBytes = in.has(1);
    double version = 0;
    if (in.has(3) && std::memcmp(in.p, "Ver", 3) == 0) {
        in.pos = 3;
        if (!in.get(version))
            return fail(error, in.failed ? readErrorText(in) : headRunsPastTheEnd());
        if (!(version >= 1))
            version = 1;
    }

    // The field list is the file's key to its records: one that cannot be
    // read makes the file unreadable, not empty. Without the version mark
    // the count is the file's first bytes, so a damaged head is caught here.
    std::vector<ReadField> desc;
    bool anyMatched = false;
    std::int32_t count = 0;
    if (in.get(count)) {
        // A descriptor takes at least its size, type and name length.
        constexpr qint64 kLeastDescriptor = 4 + 2 + 2;
        if (count < 0 || count > in.left() / kLeastDescriptor)
            return fail(error, TableText(93200, "The head of the file is damaged: the field count it gives (%1) "
                                                "is impossible for a file of this size.")
                                   .arg(count));
        for (std::int32_t i = 0; i < count; ++i) {
            ReadField rf;
            std::uint16_t nameLen = 0;
            if (!in.get(rf.size) || !in.get(rf.code) || !in.get(nameLen))
                return fail(error, in.failed ? readErrorText(in) : headRunsPastTheEnd());
            if (nameLen > 255)
                return fail(error, incorrectDataText());
            if (!in.has(nameLen))
                return fail(error, in.failed ? readErrorText(in) : headRunsPastTheEnd());
            const char *name = in.p + in.pos;
            const std::size_t len = strnlen(name, nameLen);
            in.pos += nameLen;
            const int f = fieldIndex(fromCp1250(name, qsizetype(len)));
            rf.field = f > 0 ? f : -1;
            if (rf.field > 0 && !descriptorFits(m_defs[f].kind, rf.size, rf.code))
                return fail(error, TableText(93450, "The head of the file is damaged: what it gives for the field %1 "
                                                    "(kind %2, %3 bytes) does not fit that field of the table.")
                                       .arg(m_defs[f].name)
                                       .arg(rf.code)
                                       .arg(rf.size));
            anyMatched = anyMatched || rf.field > 0;
            desc.push_back(rf);
        }
        if (!anyMatched && fieldCount() > 1)
            return fail(error, TableText(93202, "None of the file's fields belongs to this table."));
    } else if (anyBytes) {
        return fail(error, in.failed ? readErrorText(in) : headRunsPastTheEnd());
    }
    if (in.failed)
        return fail(error, readErrorText(in));

    const bool wasActive = m_active;
    if (!wasActive && !open())
        return fail(error, m_error);
    const bool dirtyBefore = m_dirty;
    disableControls();
    Content saved = takeContent();
    m_loading = true;

    // Records go straight into storage, as no handler runs for them.
    const bool flags = version >= 1;
    const int n = fieldCount();
    const int fixed = rowFixedSize();
    RecordSteps rs;
    rs.fixed = std::uint32_t(fixed);
    rs.textEnds = std::uint32_t(m_textEndsOffset);
    rs.textCount = std::uint32_t(m_textCount);
    {
        std::vector<char> seen(std::size_t(n), 0);
        std::int64_t lastText = -1;
        for (const ReadField &rf : desc) {
            Step s;
            const int f = rf.field;
            if (f < 0) {
                s.op = countedCode(rf.code) ? Step::SkipCounted : Step::SkipFixed;
                s.flag = flags;
                s.size = rf.size;
                rs.steps.push_back(s);
                continue;
            }
            if (seen[f])
                rs.inOrder = false;
            seen[f] = 1;
            const FieldKind kind = m_defs[f].kind;
            s.kind = kind;
            s.mask = std::uint8_t(1u << (f & 7));
            s.bitAt = std::uint32_t(m_nullOffset + (f >> 3));
            if (kind == FieldKind::Text) {
                const int index = m_slots[f].offset;
                if (index <= lastText)
                    rs.inOrder = false;
                s.at = std::uint32_t(lastText + 1);
                s.text = std::uint32_t(index);
                s.size = std::max(0, m_defs[f].size);
                s.op = s.size <= 16 && s.at == s.text ? Step::ShortText : Step::Text;
                rs.textRoom += std::uint32_t(s.size);
                lastText = index;
            } else {
                const bool isInt = kind == FieldKind::Integer || kind == FieldKind::AutoInc;
                const bool isDbl =
                    kind == FieldKind::Float || kind == FieldKind::Currency || kind == FieldKind::DateTime;
                s.op = isInt && rf.size == 4                        ? Step::Int4
                       : isDbl && rf.size == 8                      ? Step::Num8
                       : kind == FieldKind::Boolean && rf.size == 2 ? Step::Bool2
                                                                    : Step::Number;
                s.flag = flags;
                s.at = std::uint32_t(m_slots[f].offset);
                s.size = rf.size;
            }
            rs.steps.push_back(s);
        }
        rs.trailFrom = std::uint32_t(lastText + 1);
        for (int f = 1; f < n; ++f)
            if (m_defs[f].kind == FieldKind::AutoInc)
                rs.autoInc.push_back({std::uint32_t(m_slots[f].offset), std::uint32_t(m_nullOffset + (f >> 3)),
                                      std::uint8_t(1u << (f & 7)), f});
    }
    // Otherwise (a field twice, texts out of table order) each record is
    // gathered first and then packed.
    auto readRecordsAnyOrder = [&]() -> bool {
        struct Piece {
            std::uint32_t offset = 0; // of a text, from the record's start
            std::uint32_t len = 0;
            bool present = false;
            char value[8] = {};
        };
        std::vector<Piece> pieces(n);
        // The field definitions, packed for the per-record loops.
        std::vector<FieldKind> kinds(n);
        std::vector<std::uint32_t> sizes(n), offsets(n);
        for (int f = 0; f < n; ++f) {
            kinds[f] = m_defs[f].kind;
            sizes[f] = std::uint32_t(std::max(0, m_defs[f].size));
            offsets[f] = std::uint32_t(std::max(0, m_slots[f].offset));
        }
        while (!in.atEnd()) {
            in.mark = in.pos;
            for (Piece &pc : pieces)
                pc.present = false;
            bool complete = true;
            std::size_t textLen = 0;
            for (const ReadField &rf : desc) {
                const int f = rf.field;
                if (f < 0) {
                    if (countedCode(rf.code)) {
                        std::int32_t len = 0;
                        complete = in.get(len) && in.skip(len);
                    } else {
                        complete = (!flags || in.skip(1)) && in.skip(rf.size);
                    }
                } else if (kinds[f] == FieldKind::Text) {
                    std::int32_t len = 0;
                    complete = in.get(len) && in.has(len);
                    if (complete) {
                        const char *t = in.p + in.pos;
                        Piece &pc = pieces[f];
                        pc.offset = std::uint32_t(in.pos - in.mark);
                        in.pos += len;
                        // Up to the terminating zero, cut to the field's size.
                        const std::size_t lim = len >= 2 ? std::min<std::size_t>(std::size_t(len), sizes[f]) : 0;
                        std::size_t l = 0;
                        while (l < lim && t[l])
                            ++l;
                        pc.present = l > 0;
                        pc.len = std::uint32_t(l);
                        textLen += l;
                    }
                } else {
                    std::uint8_t present = 1;
                    complete = (!flags || in.get(present)) && in.has(rf.size);
                    if (complete) {
                        // The field takes its own size from the stored bytes.
                        Piece &pc = pieces[f];
                        std::memset(pc.value, 0, sizeof pc.value);
                        std::memcpy(pc.value, in.p + in.pos, std::min<std::size_t>(8, std::size_t(rf.size)));
                        in.pos += rf.size;
                        pc.present = present != 0;
                    }
                }
                if (!complete)
                    break;
            }
            if (!complete) {
                cutShort = true;
                break; // a file cut short keeps the records read so far
            }
            if (in.pos == in.mark)
                return false;

            Row r = static_cast<Row>(std::malloc(fixed + textLen));
            std::memset(r, 0, fixed);
            const std::int32_t serial = ++m_c.serialCounter; // RecId: the record's number in the file
            std::memcpy(r, &serial, 4);
            r[4] = 1;
            auto bits = reinterpret_cast<unsigned char *>(r + m_nullOffset);
            char *ends = r + m_textEndsOffset;
            char *text = r + fixed;
            std::uint16_t end = 0;
            for (int f = 1; f < n; ++f) {
                Piece &pc = pieces[f];
                const FieldKind kind = kinds[f];
                char *dst = r + offsets[f];
                if (kind == FieldKind::AutoInc) {
                    // A null gets the next number; a stored number is kept.
                    std::int64_t &high = m_c.autoHigh[f];
                    std::int32_t v;
                    std::memcpy(&v, pc.value, 4);
                    if (!pc.present) {
                        v = std::int32_t(++high);
                        pc.present = true;
                    } else if (v > high) {
                        high = v;
                    }
                    std::memcpy(dst, &v, 4);
                } else if (kind == FieldKind::Text) {
                    if (pc.present) {
                        std::memcpy(text + end, in.p + in.mark + pc.offset, pc.len);
                        end = std::uint16_t(end + pc.len);
                    }
                    std::memcpy(ends + 2 * offsets[f], &end, 2);
                } else if (pc.present) {
                    switch (kind) {
                    case FieldKind::Integer:
                        std::memcpy(dst, pc.value, 4);
                        break;
                    case FieldKind::Boolean:
                        *dst = (pc.value[0] || pc.value[1]) ? 1 : 0;
                        break;
                    default:
                        std::memcpy(dst, pc.value, 8);
                        break;
                    }
                }
                if (pc.present)
                    bits[f >> 3] |= static_cast<unsigned char>(1u << (f & 7));
            }
            m_c.rows.push_back(r);
        }
        return true;
    };
    bool empty = false; // records of no bytes would never end
    if (anyMatched)
        empty = !(rs.inOrder ? readRecordsInOrder(in, rs, m_c.rows, m_c.serialCounter, m_c.autoHigh, cutShort)
                             : readRecordsAnyOrder());

    if (in.failed || empty) {
        m_loading = false;
        restoreContent(std::move(saved));
        if (!wasActive)
            close();
        m_dirty = dirtyBefore;
        enableControls();
        return fail(error, in.failed ? readErrorText(in) : incorrectDataText());
    }
    freeRows(saved.rows);
    m_readCutShort = cutShort;
    finishLoad(true);
    enableControls();
    return true;
}
