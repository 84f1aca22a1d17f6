// The table's binary stream: "Ver", the format version as a double, the
// field descriptors, then the records until the end. All numbers
// little-endian. Users and the register list are kept this way.
#include "core/table/Cp1250.h"
#include "core/table/TdxMemData.h"

#include <QFile>
#include <QIODevice>
#include <QSaveFile>

#include <functional>

#include <cstring>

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

struct ReadField {
    int field = -1; // table field, -1 when unmatched
    std::int32_t size = 0;
    std::int16_t code = 0;
};

static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "table files are little-endian");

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

bool TdxMemData::produceBinary(const std::function<bool(const char *, qsizetype)> &sink)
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
    produceBinary([&out](const char *d, qsizetype size) {
        out.append(d, size);
        return true;
    });
    return out;
}

bool TdxMemData::writeBinaryStream(QIODevice &device, QString *error)
{
    if (!m_active)
        return true;
    if (!checkBrowseMode())
        return fail(error, m_error);
    if (!produceBinary([&device](const char *d, qsizetype size) { return device.write(d, size) == size; }))
        return fail(error, QStringLiteral("Cannot write the table: %1").arg(device.errorString()));
    return true;
}

bool TdxMemData::writeBinaryFile(const QString &fileName, QString *error)
{
    if (!m_active)
        return true; // a closed table writes nothing
    if (!checkBrowseMode())
        return fail(error, m_error);
    QSaveFile f(fileName);
    if (!f.open(QIODevice::WriteOnly))
        return fail(error, QStringLiteral("Cannot create file \"%1\": %2").arg(fileName, f.errorString()));
    if (!produceBinary([&f](const char *d, qsizetype size) { return f.write(d, size) == size; })) {
        const QString why = f.errorString();
        f.cancelWriting();
        return fail(error, QStringLiteral("Cannot write file \"%1\": %2").arg(fileName, why));
    }
    if (!f.commit())
        return fail(error, QStringLiteral("Cannot write file \"%1\": %2").arg(fileName, f.errorString()));
    return true;
}

bool TdxMemData::readBinaryFile(const QString &fileName, QString *error)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return fail(error, QStringLiteral("Cannot open file \"%1\": %2").arg(fileName, file.errorString()));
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
    double version = 0;
    if (in.has(3) && std::memcmp(in.p, "Ver", 3) == 0) {
        in.pos = 3;
        if (!in.get(version))
            version = 1;
        if (!(version >= 1))
            version = 1;
    }

    std::vector<ReadField> desc;
    bool anyMatched = false;
    bool more = true; // a short read ends the descriptors and the file
    std::int32_t count = 0;
    if (in.get(count)) {
        for (std::int32_t i = 0; i < count; ++i) {
            ReadField rf;
            std::uint16_t nameLen = 0;
            if (!in.get(rf.size) || !in.get(rf.code) || !in.get(nameLen)) {
                more = false;
                break;
            }
            if (nameLen > 255)
                return fail(error, QStringLiteral("The data is incorrect"));
            if (!in.has(nameLen)) {
                more = false;
                break;
            }
            const char *name = in.p + in.pos;
            const std::size_t len = strnlen(name, nameLen);
            in.pos += nameLen;
            const int f = fieldIndex(fromCp1250(name, qsizetype(len)));
            rf.field = f > 0 ? f : -1;
            anyMatched = anyMatched || rf.field > 0;
            desc.push_back(rf);
        }
    }
    if (in.failed)
        return fail(error, in.file->errorString());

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
    while (anyMatched && more && !in.atEnd()) {
        in.mark = in.pos;
        for (Piece &pc : pieces)
            pc.present = false;
        bool complete = true;
        std::size_t textLen = 0;
        for (const ReadField &rf : desc) {
            const int f = rf.field;
            if (f < 0) {
                const bool lengthPrefixed =
                    rf.code == tcString || (rf.code >= tcBlob && rf.code <= tcTypedBinary) || rf.code == tcWideString;
                if (lengthPrefixed) {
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
        if (!complete)
            break; // a file cut short keeps the records read so far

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

    if (in.failed) {
        m_loading = false;
        restoreContent(std::move(saved));
        if (!wasActive)
            close();
        m_dirty = dirtyBefore;
        enableControls();
        return fail(error, in.file->errorString());
    }
    freeRows(saved.rows);
    finishLoad(true);
    enableControls();
    return true;
}
