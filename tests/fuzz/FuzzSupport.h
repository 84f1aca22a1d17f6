#pragma once
// What every fuzz target shares: a private program folder in a temporary
// directory (so nothing a target writes lands elsewhere), files written from
// the input, and the target's seed inputs.
#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <vector>

// Each target lists its seeds, built with the program's own writers or taken
// from the test fixtures. Run with QELM_FUZZ_SEEDS=<folder> the target
// writes them there and exits; tests/fuzz/run-fuzzers.sh does that first.
std::vector<QByteArray> FuzzSeeds();

// The input as a file of that name in the private folder; its path.
QString FuzzFile(const QString &name, const std::uint8_t *data, std::size_t size);
QString FuzzFolder(); // ends with '/'

// A whole file, empty when it cannot be read; FuzzFixture reads one of the
// source tree's test fixtures (tests/fixtures/...).
QByteArray FuzzReadFile(const QString &path);
QByteArray FuzzFixture(const QString &relative);

inline QByteArray FuzzBytes(const std::uint8_t *data, std::size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}
