/*
 * Converts between QString and single-byte Windows-1250 text through two tables shared by the
 * whole process. The first conversion in either direction fills them from Qt's decoder; later ones
 * only index an array or search a map. Both encoders rely on encode(), which needs a buffer sized
 * beforehand and returns the bytes used, so they shorten the result to that count.
 */
#include "core/table/Cp1250.h"

#include <QStringDecoder>

#include <array>
#include <unordered_map>

namespace {

// Both directions as tables built once from the system converter, so the
// table files (tens of thousands of values) convert without per-call set-up.
struct Cp1250Tables {
    std::array<char16_t, 256> toUnicode{};
    std::unordered_map<char16_t, unsigned char> fromUnicode;

    Cp1250Tables()
    {
        QStringDecoder dec("windows-1250");
        for (int b = 0; b < 256; ++b) {
            const char byte = static_cast<char>(b);
            QString s = dec.decode(QByteArrayView(&byte, 1));
            char16_t u = s.size() == 1 ? s.at(0).unicode() : char16_t(0xFFFD);
            // Below 0x80 a byte is its own code, whatever the decoder answered.
            if (b < 0x80)
                u = char16_t(b);
            toUnicode[b] = u;
            // U+FFFD marks a byte without a character; left out here, it encodes as '?' instead of
            // such a byte.
            if (b >= 0x80 && u != 0xFFFD)
                fromUnicode.emplace(u, static_cast<unsigned char>(b));
            dec.resetState();
        }
    }
};

const Cp1250Tables &tables()
{
    // Built on first use; C++ guarantees that threads arriving together wait for one construction.
    static const Cp1250Tables t;
    return t;
}

} // namespace

QString fromCp1250(const QByteArray &bytes)
{
    return fromCp1250(bytes.constData(), bytes.size());
}

QString fromCp1250(const char *data, qsizetype size)
{
    QString out(size, Qt::Uninitialized);
    QChar *dst = out.data();
    const auto &t = tables();
    for (qsizetype i = 0; i < size; ++i)
        dst[i] = QChar(t.toUnicode[static_cast<unsigned char>(data[i])]);
    return out;
}

void fromCp1250(const char *data, qsizetype size, QString &out)
{
    out.resize(size);
    QChar *dst = out.data();
    const auto &t = tables();
    for (qsizetype i = 0; i < size; ++i)
        dst[i] = QChar(t.toUnicode[static_cast<unsigned char>(data[i])]);
}

namespace {

// Writes the bytes of text to dst (room for text.size() bytes); returns how many.
qsizetype encode(const QString &text, char *dst)
{
    const QChar *src = text.constData();
    const auto &t = tables();
    qsizetype n = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = src[i].unicode();
        if (u < 0x80) {
            dst[n++] = static_cast<char>(u);
            continue;
        }
        // Only the partner is skipped; u is still the high surrogate, which the map lacks.
        // Example: "a" plus one emoji is three UTF-16 units but gives two bytes, "a?".
        if (QChar::isHighSurrogate(u) && i + 1 < text.size())
            ++i; // one character outside the BMP: one '?'
        auto it = t.fromUnicode.find(u);
        dst[n++] = it == t.fromUnicode.end() ? '?' : static_cast<char>(it->second);
    }
    return n;
}

} // namespace

QByteArray toCp1250(const QString &text)
{
    QByteArray out(text.size(), Qt::Uninitialized);
    out.truncate(encode(text, out.data()));
    return out;
}

void toCp1250(const QString &text, std::string &out, qsizetype maxSize)
{
    out.resize(std::size_t(text.size()));
    const qsizetype n = encode(text, out.data());
    // Example: five encoded bytes with maxSize 3 leave three; with -1 all five stay.
    out.resize(std::size_t(maxSize >= 0 && n > maxSize ? maxSize : n));
}
