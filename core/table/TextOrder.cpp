/*
 * Orders Windows-1250 texts by weight tables, one entry per byte, worked out from the Unicode
 * character behind each byte. compare goes by primary weight first, then by length, and only when
 * case counts by case and raw byte. comparePrefix is compare on a shortened text, and
 * appendPrimaryKey writes the same primary order out as bytes for sorting. The tables are made on
 * first use, so no set-up call is needed.
 */
#include "core/table/TextOrder.h"

#include "core/table/Cp1250.h"

#include <QChar>
#include <QString>

#include <algorithm>
#include <array>
#include <cstdint>

namespace {

// Primary weights lie in separate bands: other bytes 0 to 255, digits from 512, letters from 1024
// with 256 for each base letter. So 'a' is 1024, 'ą' 1025 and 'b' 1280. The lower-case form is
// what gets weighed, so both cases share a weight and only `upper` tells them apart.
struct Weights {
    std::array<std::uint16_t, 256> primary{};
    std::array<std::uint8_t, 256> upper{};
    std::array<unsigned char, 256> dense{}; // primary weight ranked 0..255

    Weights()
    {
        for (int b = 0; b < 256; ++b) {
            const char byte = static_cast<char>(b);
            const QString s = fromCp1250(&byte, 1);
            const QChar c = s.isEmpty() ? QChar() : s.at(0);
            const QChar lower = c.toLower();
            upper[b] = (c != lower) ? 1 : 0;

            int base = -1; // 0..25 for a..z
            int rank = 0;
            const char16_t l = lower.unicode();
            if (l >= u'a' && l <= u'z') {
                base = l - u'a';
            } else if (lower.isLetter()) {
                // The Polish letters are letters of their own right after their base.
                switch (l) {
                case u'ą':
                    base = 0;
                    rank = 1;
                    break;
                case u'ć':
                    base = 2;
                    rank = 1;
                    break;
                case u'ę':
                    base = 4;
                    rank = 1;
                    break;
                case u'ł':
                    base = 11;
                    rank = 1;
                    break;
                case u'ń':
                    base = 13;
                    rank = 1;
                    break;
                case u'ó':
                    base = 14;
                    rank = 1;
                    break;
                case u'ś':
                    base = 18;
                    rank = 1;
                    break;
                case u'ź':
                    base = 25;
                    rank = 1;
                    break;
                case u'ż':
                    base = 25;
                    rank = 2;
                    break;
                // Like 'ß' below, this letter has no Unicode decomposition; without a case of its
                // own it would sort among the symbols.
                case u'đ':
                    base = 3;
                    rank = 20;
                    break;
                case u'ß':
                    base = 18;
                    rank = 20;
                    break;
                default: {
                    // Splits off the base letter: 'á' (0xE1) yields 'a', rank 3 + 0x61 = 100 and
                    // weight 1124, still below 'b'.
                    const QString d = lower.decomposition();
                    const char16_t first = d.isEmpty() ? 0 : d.at(0).unicode();
                    if (first >= u'a' && first <= u'z') {
                        base = first - u'a';
                        // Other accents after the Polish letter, in code order.
                        rank = 3 + (l & 0x7f) % 200;
                    }
                    break;
                }
                }
            }
            if (base >= 0)
                primary[b] = static_cast<std::uint16_t>(1024 + base * 256 + rank);
            else if (b >= '0' && b <= '9')
                primary[b] = static_cast<std::uint16_t>(512 + (b - '0'));
            else
                primary[b] = static_cast<std::uint16_t>(b);
        }
        // At most 256 distinct weights: rank them into one byte each.
        std::array<std::uint16_t, 256> sorted = primary;
        // The position among the distinct weights keeps both order and ties, and fits a byte.
        std::sort(sorted.begin(), sorted.end());
        const auto end = std::unique(sorted.begin(), sorted.end());
        for (int b = 0; b < 256; ++b)
            dense[b] = static_cast<unsigned char>(std::lower_bound(sorted.begin(), end, primary[b]) - sorted.begin());
    }
};

const Weights &weights()
{
    // C++ runs this initialization once even when several threads call; afterwards the tables are
    // only read.
    static const Weights w;
    return w;
}

} // namespace

namespace TextOrder {

int compare(const char *a, std::size_t la, const char *b, std::size_t lb, bool caseInsensitive)
{
    const auto &w = weights();
    const auto *ua = reinterpret_cast<const unsigned char *>(a);
    const auto *ub = reinterpret_cast<const unsigned char *>(b);
    const std::size_t n = la < lb ? la : lb;
    for (std::size_t i = 0; i < n; ++i) {
        if (ua[i] == ub[i])
            continue;
        const auto pa = w.primary[ua[i]];
        const auto pb = w.primary[ub[i]];
        if (pa != pb)
            return pa < pb ? -1 : 1;
    }
    // Length is settled before case, so "A" comes before "ab" with either flag.
    if (la != lb)
        return la < lb ? -1 : 1;
    if (caseInsensitive)
        return 0;
    // Here lengths and weights are equal, and the first differing byte decides: lower case first,
    // then the raw byte value, so that different texts never compare equal when case counts.
    for (std::size_t i = 0; i < n; ++i) {
        if (ua[i] == ub[i])
            continue;
        const auto ta = w.upper[ua[i]];
        const auto tb = w.upper[ub[i]];
        if (ta != tb)
            return ta < tb ? -1 : 1;
        return ua[i] < ub[i] ? -1 : 1;
    }
    return 0;
}

int comparePrefix(const char *a, std::size_t la, const char *prefix, std::size_t prefixLen, bool caseInsensitive)
{
    // Against "kow", "Kowalski" is cut to "Kow" and gives 0 when case is ignored; "ko" stays
    // shorter and gives -1.
    if (la > prefixLen)
        la = prefixLen;
    return compare(a, la, prefix, prefixLen, caseInsensitive);
}

// Adds to out without clearing it. A rank can be 0, so a key may hold zero bytes and must be
// compared by its length, not as a C string.
void appendPrimaryKey(std::string &out, const char *s, std::size_t n)
{
    const auto &w = weights();
    const auto *u = reinterpret_cast<const unsigned char *>(s);
    for (std::size_t i = 0; i < n; ++i)
        out.push_back(static_cast<char>(w.dense[u[i]]));
}

} // namespace TextOrder
