/*
 * Keeps one append-mode descriptor per file name in m_fds, so that later appends cost only write
 * calls. append and replace get the descriptor from open and pass it to writeAll; without a folder
 * both do nothing, and a failed open or write is dropped silently.
 */
#include "tools/regsim/SimFiles.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace regsim {

namespace {

void writeAll(int fd, QByteArrayView bytes)
{
    const char *at = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, at, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // a full disk loses the simulator's record, not the exchange
        at += n;
        left -= n;
    }
}

} // namespace

SimFiles::~SimFiles()
{
    closeAll();
}

void SimFiles::setFolder(const QString &folder)
{
    // m_fds is keyed by name alone, so the old folder's descriptors must go first or writes would
    // still land there.
    closeAll();
    m_folder = folder;
}

int SimFiles::open(const QString &name, bool truncate)
{
    const auto it = m_fds.constFind(name);
    if (it != m_fds.constEnd()) {
        if (!truncate)
            return *it;
        ::close(*it);
        // Erased before the reopening, so a failed open leaves no closed descriptor behind and the
        // next call simply tries again.
        m_fds.erase(it);
    }
    const QByteArray path = QFile::encodeName(QDir(m_folder).filePath(name));
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | (truncate ? O_TRUNC : 0), 0666);
    if (fd >= 0)
        m_fds.insert(name, fd);
    return fd;
}

void SimFiles::append(const QString &name, QByteArrayView bytes)
{
    if (m_folder.isEmpty())
        return;
    const int fd = open(name, false);
    if (fd >= 0)
        writeAll(fd, bytes);
}

void SimFiles::replace(const QString &name, QByteArrayView bytes)
{
    if (m_folder.isEmpty())
        return;
    const int fd = open(name, true);
    if (fd >= 0)
        writeAll(fd, bytes);
}

void SimFiles::closeAll()
{
    for (const int fd : std::as_const(m_fds))
        ::close(fd);
    m_fds.clear();
}

} // namespace regsim
