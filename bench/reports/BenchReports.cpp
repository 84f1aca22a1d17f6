// Converts a full fiscal memory dump (1024 blocks of 256 bytes: the 512-byte
// header and 1301 Z records, the next record cut by the end of the file)
// into its printout, without a filter, with a Z-number range and with a
// date range. Each conversion is repeated and the best time is kept.
// Target: under 0.1 s each.
#include "reports/ConvertFMDb.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace {

void put(QByteArray &b, int offset, qint64 value, int len)
{
    for (int i = 0; i < len; ++i)
        b[offset + i] = char((value >> (8 * i)) & 0xFF);
}

quint8 bcd(int v)
{
    return quint8((v / 10) << 4 | (v % 10));
}

QByteArray fullDump()
{
    QByteArray d(TConvertFMDb::HeaderSize, '\0');
    for (int z = 1; d.size() < TConvertFMDb::DumpBlocks * TConvertFMDb::DumpBlockSize; ++z) {
        QByteArray r(TConvertFMDb::RecordSize, '\0');
        r[0] = char(bcd(1 + z % 28));
        r[1] = char(bcd(1 + (z / 28) % 12));
        r[2] = char(bcd(20 + z / 336));
        put(r, 3, z, 2);
        put(r, 77, 12345 * z, 8);
        put(r, 86, z % 500, 2);
        for (int v = 0; v < 9; ++v)
            put(r, 100 + 8 * v, qint64(z) * 98765 + v, 8);
        d += r;
    }
    d.truncate(TConvertFMDb::DumpBlocks * TConvertFMDb::DumpBlockSize);
    return d;
}

double bestSeconds(const QString &path, int kind, const char *from, const char *to, int *lines)
{
    double best = 1e9;
    for (int run = 0; run < 10; ++run) {
        const auto t0 = std::chrono::steady_clock::now();
        TConvertFMDb conv;
        conv.filterKind = kind;
        conv.fromText = QString::fromLatin1(from);
        conv.toText = QString::fromLatin1(to);
        conv.Convert(path, 2);
        const auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
        *lines = int(conv.lines().size());
    }
    return best;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("upFm_1_.hex"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(fullDump()) < 0)
        return 1;
    f.close();
    struct Run {
        const char *name;
        int kind;
        const char *from, *to;
    } runs[] = {{"no filter", 0, "", ""}, {"Z 100..900", 2, "100", "900"}, {"date 2021", 1, "010121", "311221"}};
    bool ok = true;
    for (const Run &r : runs) {
        int lines = 0;
        const double s = bestSeconds(path, r.kind, r.from, r.to, &lines);
        std::printf("fiscal dump 1024 blocks, %-11s %7.4f s, %6d lines %s\n", r.name, s, lines,
                    s < 0.1 ? "(target < 0.1 s: met)" : "(target < 0.1 s: MISSED)");
        ok = ok && s < 0.1;
    }
    return ok ? 0 : 2;
}
