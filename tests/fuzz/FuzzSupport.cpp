/*
 * Prepares a fuzzing process before its first input and moves bytes between inputs and files.
 * LLVMFuzzerInitialize points the program's paths at one temporary folder, and the helpers the
 * targets call later build their paths from that same folder. When a seed folder is named in the
 * environment, it writes out what FuzzSeeds() returns and ends the process, so no input is run. A
 * file that cannot be written stops the process instead of passing for a result.
 */
#include "tests/fuzz/FuzzSupport.h"

#include "core/ErrorLog.h"
#include "core/SysInfo.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace {

// In memory where the system has a tmpfs: most targets write every input
// to a file before reading it.
QString folderTemplate()
{
    const QFileInfo shm(QStringLiteral("/dev/shm"));
    if (shm.isDir() && shm.isWritable())
        return QStringLiteral("/dev/shm/qelm-fuzz-XXXXXX");
    return QDir::tempPath() + QStringLiteral("/qelm-fuzz-XXXXXX");
}

QTemporaryDir &folder()
{
    // Built at the first call and shared from then on. A normal exit destroys the static and
    // removes the folder; abort() skips that and leaves it on disk.
    static QTemporaryDir dir(folderTemplate());
    return dir;
}

} // namespace

QString FuzzFolder()
{
    return folder().path() + QLatin1Char('/');
}

QString FuzzFile(const QString &name, const std::uint8_t *data, std::size_t size)
{
    const QString path = FuzzFolder() + name;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        f.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::abort();
    }
    return path;
}

QByteArray FuzzReadFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray FuzzFixture(const QString &relative)
{
    return FuzzReadFile(QStringLiteral(QELM_SOURCE_DIR "/tests/fixtures/") + relative);
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Tested before any path is built: an invalid QTemporaryDir has an empty path, and
    // FuzzFolder() would then return "/".
    if (!folder().isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        std::abort();
    }
    SetAppPath(FuzzFolder());
    // Decoders report what they refuse to the error log, which would grow
    // with every input of a long run.
    ErrorHook = nullptr;
    SetDataPaths();
    CreateDataFolders();
    const QByteArray seeds = qgetenv("QELM_FUZZ_SEEDS");
    if (seeds.isEmpty())
        return 0;
    const QString out = QString::fromLocal8Bit(seeds);
    QDir().mkpath(out);
    int written = 0;
    for (const QByteArray &seed : FuzzSeeds()) {
        // The name is the hash of the content, so two equal seeds end up in one file.
        const QString name = QString::fromLatin1(QCryptographicHash::hash(seed, QCryptographicHash::Sha1).toHex());
        QFile f(out + QLatin1Char('/') + name);
        if (!f.open(QIODevice::WriteOnly) || f.write(seed) != seed.size()) {
            std::fprintf(stderr, "cannot write the seed %s\n", qPrintable(f.fileName()));
            std::exit(1);
        }
        ++written;
    }
    std::printf("%d seeds in %s\n", written, qPrintable(out));
    std::exit(0);
}
