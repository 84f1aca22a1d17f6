#include "core/ReceivedFiles.h"

#include "core/ErrorLog.h"
#include "core/Language.h"
#include "core/table/SaveFile.h"
#include "core/table/SystemText.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QLockFile>
#include <QMutex>
#include <QSet>
#include <QSysInfo>

#include <cerrno>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

namespace {

// A journal is the program's own, but it names files to remove: one that
// grew past any sensible size is not read.
constexpr qint64 MaxJournalBytes = 16 * 1024 * 1024;
constexpr qsizetype MaxPathLength = 4096;

struct Registry {
    QMutex mutex;
    QString journal; // empty: nothing is journaled
    std::unique_ptr<QLockFile> lock;
    // File -> task (0: none yet; -1: a part the start could not remove).
    QHash<QString, int> unfinished;
    bool journalFailed = false; // told once per start
    bool journalCut = false;    // the last line may have no end
};

Registry &registry()
{
    static Registry r;
    return r;
}

QString key(const QString &file)
{
    return QDir::cleanPath(file);
}

void report(int id, const char *english, const QStringList &args)
{
    ReportError(QStringLiteral("ReceivedFiles"), FormatText(LangText(id, english), args));
}

void tellJournalUnwritten(Registry &r, const QString &why)
{
    if (r.journalFailed)
        return;
    r.journalFailed = true;
    report(93434,
           "The list of files being received, %s, cannot be written: %s. No received file is lost by this: only a "
           "read cut short into a file outside the program's folders may leave its \".part\" file beside it.",
           {r.journal, why});
}

// One change of the journal, under the registry's lock. When nothing is
// being received any more the journal goes, so it never grows for long.
void journal(Registry &r, char mark, const QString &file)
{
    if (r.journal.isEmpty())
        return;
    if (r.unfinished.isEmpty()) {
        QFile::remove(r.journal);
        r.journalCut = false;
        return;
    }
    // A line cut by an earlier failure is ended first, so it spoils no other.
    const QByteArray line = (r.journalCut ? "\n" : "") + (mark + ReceivedFiles::partOf(file).toUtf8()) + '\n';
    QFile out(r.journal);
    errno = 0;
    bool ok = out.open(QIODevice::WriteOnly | QIODevice::Append);
    int err = errno;
    if (ok) {
        errno = 0;
        ok = out.write(line) == line.size() && out.flush();
        err = errno;
    }
    if (ok) {
        r.journalCut = false;
        return;
    }
    r.journalCut = true;
    tellJournalUnwritten(r, WriteFailureReason(out, err));
}

// The parts a journal names as being written, in the order first named.
// Lines of older journals, which named the files themselves, are passed by.
QStringList readJournal(const QString &path)
{
    QFile in(path);
    if (!in.exists())
        return {};
    if (in.size() > MaxJournalBytes || !in.open(QIODevice::ReadOnly)) {
        report(93435,
               "The list of files being received, %s, cannot be read; parts of files cut short outside the "
               "program's folders are not looked for.",
               {path});
        return {};
    }
    QStringList order;
    QSet<QString> open;
    for (const QByteArray &raw : in.readAll().split('\n')) {
        if (raw.size() < 2 || raw.size() > MaxPathLength)
            continue;
        const QString file = key(QString::fromUtf8(raw.mid(1)));
        if (!QDir::isAbsolutePath(file) || !ReceivedFiles::isPart(file))
            continue;
        if (raw[0] == '+' && !open.contains(file)) {
            open.insert(file);
            order << file;
        } else if (raw[0] == '-') {
            open.remove(file);
        }
    }
    QStringList out;
    for (const QString &file : std::as_const(order))
        if (open.contains(file))
            out << file;
    return out;
}

// Every part in the folder and below (links are not followed into folders).
void scanForParts(const QString &folder, QSet<QString> &seen, QStringList &parts)
{
    if (folder.size() < 2 || !QFileInfo(folder).isDir())
        return;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = key(it.next());
        if (ReceivedFiles::isPart(file) && !seen.contains(file)) {
            seen.insert(file);
            parts << file;
        }
    }
}

// Whether the lock was written on this computer, as QLockFile judges it: by
// the machine's id where the lock has one, else by the host name.
bool lockOfThisHost(const QString &lockFile, const QString &host)
{
    QFile in(lockFile);
    QByteArray hostId;
    if (in.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> lines = in.read(4096).split('\n');
        if (lines.size() > 3)
            hostId = lines[3].trimmed();
    }
    const QByteArray ours = QSysInfo::machineUniqueId();
    if (!hostId.isEmpty() && !ours.isEmpty())
        return hostId == ours;
    return host.isEmpty() || host == QSysInfo::machineHostName();
}

// Why the lock could not be made, as the system words it.
QString lockFolderReason(const QString &lockFile)
{
    const QByteArray path = QFile::encodeName(lockFile);
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return SystemErrorText(errno);
    // It could be made after all: the folder was not writable a moment ago.
    ::close(fd);
    ::unlink(path.constData());
    return SystemErrorText(EACCES);
}

// Says why the start does not look for cut files: who holds the lock, or
// why it cannot be made.
void tellLocked(const QLockFile &lock, const QString &journalPath)
{
    const QString lockFile = lock.fileName();
    if (lock.error() != QLockFile::LockFailedError) {
        report(93438,
               "The lock %s cannot be made in the data folder: %s. Files cut short by an earlier end are not "
               "looked for now; check that the program may write in that folder.",
               {QDir::toNativeSeparators(lockFile), lockFolderReason(lockFile)});
        return;
    }
    qint64 pid = 0;
    QString host;
    QString app;
    if (!lock.getLockInfo(&pid, &host, &app)) {
        report(93439,
               "The lock %s names no copy of the program that could be checked, so files cut short by an "
               "earlier end are not looked for now. If no other copy of the program runs, delete that file "
               "and start the program again.",
               {QDir::toNativeSeparators(lockFile)});
        return;
    }
    if (lockOfThisHost(lockFile, host)) {
        report(93436,
               "Another copy of the program (process %s) is running on this computer with %s; files cut short "
               "by an earlier end are not looked for now.",
               {QString::number(pid), QDir::toNativeSeparators(journalPath)});
        return;
    }
    report(93437,
           "The data folder is used by a copy of the program on the computer %s (process %s), so files cut "
           "short by an earlier end are not looked for now. If that copy no longer runs, delete the file %s "
           "and start the program again.",
           {host, QString::number(pid), QDir::toNativeSeparators(lockFile)});
}

// Flushes the file's data to the disk: 0, or the error code.
int syncFile(const QString &file)
{
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int err = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return err;
}

// The new name in the folder reaches the disk too; where the system cannot
// sync a folder nothing more is done.
void syncFolderOf(const QString &file)
{
    const QByteArray folder = QFile::encodeName(QFileInfo(file).absolutePath());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

// The files of the task being received: its own and the task's file.
QStringList filesOf(const Registry &r, int taskId, const QString &taskFile)
{
    QStringList files;
    if (taskId != 0)
        for (auto it = r.unfinished.cbegin(); it != r.unfinished.cend(); ++it)
            if (it.value() == taskId)
                files << it.key();
    const QString k = key(taskFile);
    if (!taskFile.isEmpty() && r.unfinished.contains(k) && !files.contains(k))
        files << k;
    return files;
}

void forget(Registry &r, const QString &file)
{
    if (r.unfinished.remove(file))
        journal(r, '-', file);
}

} // namespace

namespace ReceivedFiles {

QString partSuffix()
{
    return QStringLiteral(".part");
}

QString partOf(const QString &file)
{
    return file + partSuffix();
}

QString finalOf(const QString &part)
{
    return isPart(part) ? part.chopped(partSuffix().size()) : part;
}

QString partNameRefusal()
{
    return FormatText(LangText(93442, "A received file's name cannot end in \"%s\": the program keeps files not yet "
                                      "received whole under such names."),
                      {partSuffix()});
}

bool isPart(const QString &file)
{
    return file.endsWith(partSuffix()) && !QFileInfo(file).fileName().startsWith(partSuffix());
}

QStringList start(const QString &journalPath, const QStringList &folders)
{
    Registry &r = registry();
    QMutexLocker locker(&r.mutex);
    r.journal.clear();
    r.lock.reset();
    r.unfinished.clear();
    r.journalFailed = false;
    r.journalCut = false;
    // Another copy of the program may be receiving into the same folders.
    // The lock of a copy that ended on this computer without removing it is
    // taken over (QLockFile finds its process gone); staleness by age alone
    // never counts, a copy may run for days.
    auto lock = std::make_unique<QLockFile>(journalPath + QStringLiteral(".lock"));
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) {
        tellLocked(*lock, journalPath);
        return {};
    }
    QSet<QString> seen;
    QStringList parts;
    for (const QString &folder : folders)
        scanForParts(folder, seen, parts);
    // A part beside a file the operator chose is known by the journal only.
    for (const QString &part : readJournal(journalPath)) {
        const QFileInfo info(part);
        if (seen.contains(part) || (!info.exists() && !info.isSymLink()))
            continue;
        seen.insert(part);
        parts << part;
    }
    r.lock = std::move(lock);
    r.journal = journalPath;
    return parts;
}

QStringList cutFiles(const QStringList &parts)
{
    QStringList files;
    for (const QString &part : parts) {
        const QString file = finalOf(key(part));
        if (file != key(part) && !QFileInfo::exists(file))
            files << file;
    }
    return files;
}

QStringList removeParts(const QStringList &parts)
{
    Registry &r = registry();
    QMutexLocker locker(&r.mutex);
    QStringList gone;
    for (const QString &raw : parts) {
        const QString part = key(raw);
        if (!isPart(part))
            continue;
        const QFileInfo info(part);
        if (!info.exists() && !info.isSymLink()) {
            gone << part;
            continue;
        }
        QFile f(part);
        if (info.isDir() || !f.remove()) {
            report(93101, "The file %s was not received whole and cannot be removed: %s",
                   {part, info.isDir() ? SystemErrorText(EISDIR) : SystemReasonText(f.errorString())});
            // Journaled again, so that the next start finds it even outside the folders.
            r.unfinished.insert(finalOf(part), -1);
            continue;
        }
        report(93100, "The file %s, cut short when the program ended, was removed.", {part});
        gone << part;
    }
    return gone;
}

void keepParts(const QStringList &parts)
{
    Registry &r = registry();
    QMutexLocker locker(&r.mutex);
    for (const QString &part : parts)
        if (isPart(key(part)))
            r.unfinished.insert(finalOf(key(part)), -1);
}

void endStart()
{
    Registry &r = registry();
    QMutexLocker locker(&r.mutex);
    if (r.journal.isEmpty())
        return;
    if (r.unfinished.isEmpty()) {
        QFile::remove(r.journal);
        return;
    }
    QByteArray bytes;
    for (auto it = r.unfinished.cbegin(); it != r.unfinished.cend(); ++it)
        bytes += '+' + partOf(it.key()).toUtf8() + '\n';
    QString why;
    if (!WriteFileWhole(r.journal, bytes, &why))
        tellJournalUnwritten(r, why);
}

void stop()
{
    Registry &r = registry();
    QMutexLocker locker(&r.mutex);
    r.journal.clear();
    r.lock.reset();
    r.unfinished.clear();
}

void unfinished(const QString &file, int taskId)
{
    if (file.isEmpty())
        return;
    Registry &r = registry();
    QMutexLocker locker(&r.mutex);
    const QString k = key(file);
    const auto it = r.unfinished.find(k);
    if (it != r.unfinished.end()) {
        if (taskId != 0)
            *it = taskId;
        return;
    }
    r.unfinished.insert(k, taskId);
    journal(r, '+', k);
}

bool isUnfinished(const QString &file)
{
    Registry &r = registry();
    QMutexLocker locker(&r.mutex);
    return r.unfinished.contains(key(file));
}

bool reserve(const QString &file, int taskId, QString *why)
{
    if (isPart(file)) {
        if (why)
            *why = partNameRefusal();
        return false;
    }
    // Journaled before the part is made: a part is never left unknown.
    unfinished(file, taskId);
    QFile part(partOf(file));
    errno = 0;
    if (!part.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        if (why)
            *why = WriteFailureReason(part, errno);
        return false;
    }
    return true;
}

bool commit(const QString &file, QString *why)
{
    const QString k = key(file);
    const QString part = partOf(k);
    int err = syncFile(part);
    if (err == 0 && ::rename(QFile::encodeName(part).constData(), QFile::encodeName(k).constData()) != 0)
        err = errno;
    if (err == 0) {
        syncFolderOf(k);
        Registry &r = registry();
        QMutexLocker locker(&r.mutex);
        forget(r, k);
        return true;
    }
    // Still the task's until it is settled, so that the forms hear of it.
    QFile::remove(part);
    const QString reason = FormatText(LangText(93440, "The received file %s cannot be saved under its name: %s"),
                                      {QDir::toNativeSeparators(k), SystemErrorText(err)});
    ReportError(QStringLiteral("ReceivedFiles"), reason);
    if (why)
        *why = reason;
    return false;
}

bool commitTask(int taskId, const QString &taskFile, QString *why)
{
    QStringList files;
    {
        Registry &r = registry();
        QMutexLocker locker(&r.mutex);
        files = filesOf(r, taskId, taskFile);
    }
    bool ok = true;
    for (const QString &file : std::as_const(files)) {
        QString reason;
        if (!commit(file, &reason) && ok) {
            ok = false;
            if (why)
                *why = reason;
        }
    }
    return ok;
}

QStringList settle(int taskId, const QString &taskFile, bool done)
{
    Registry &r = registry();
    QMutexLocker locker(&r.mutex);
    QStringList removed;
    for (const QString &file : filesOf(r, taskId, taskFile)) {
        const QString part = partOf(file);
        const QFileInfo info(part);
        if (info.exists() || info.isSymLink()) {
            // A done task commits its files before it tells: one left over was
            // written after, and is not kept under its name so late.
            if (done)
                report(93441, "The file %s of a task that ended done was not saved under its name; its part was "
                              "removed.",
                       {file});
            QFile f(part);
            if (!f.remove()) {
                report(93101, "The file %s was not received whole and cannot be removed: %s",
                       {part, SystemReasonText(f.errorString())});
                continue;
            }
        }
        removed << file;
        forget(r, file);
    }
    return removed;
}

} // namespace ReceivedFiles

ReceivedFileNews &ReceivedFileNews::instance()
{
    static ReceivedFileNews news;
    return news;
}

// ------------------------------------------------------------ ReceivedFile

ReceivedFile::~ReceivedFile()
{
    close();
}

bool ReceivedFile::open(const QString &fileName, int taskId)
{
    close();
    m_name = fileName;
    m_reason.clear();
    m_written = 0;
    // Such a name would be taken for a part, and removed, at the next start.
    if (ReceivedFiles::isPart(fileName)) {
        m_reason = ReceivedFiles::partNameRefusal();
        return false;
    }
    m_file.setFileName(ReceivedFiles::partOf(fileName));
    // A new part of a file that exists gets the file's permissions, which
    // the part passes on when it takes the name.
    constexpr QFileDevice::Permissions classes = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                 QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                                 QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                                 QFileDevice::ReadOther | QFileDevice::WriteOther |
                                                 QFileDevice::ExeOther;
    const QFileInfo existing(fileName);
    // Journaled before the part is made: a part is never left unknown.
    ReceivedFiles::unfinished(fileName, taskId);
    errno = 0;
    const bool opened = existing.exists()
                            ? m_file.open(QIODevice::WriteOnly | QIODevice::Truncate, existing.permissions() & classes)
                            : m_file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    if (!opened) {
        fail(errno);
        return false;
    }
    return true;
}

void ReceivedFile::fail(int err)
{
    if (!m_reason.isEmpty())
        return;
    // The code the failing call left: after a short write Qt's own text of
    // the file says only "Unknown error".
    m_reason = WriteFailureReason(m_file, err);
    if (m_reason.isEmpty())
        m_reason = SystemErrorText(EIO);
}

bool ReceivedFile::write(QByteArrayView bytes)
{
    if (failed() || !m_file.isOpen())
        return false;
    errno = 0;
    if (m_file.write(bytes.data(), bytes.size()) != bytes.size()) {
        fail(errno);
        return false;
    }
    m_written += bytes.size();
    return true;
}

bool ReceivedFile::close()
{
    if (!m_file.isOpen())
        return true;
    if (!failed()) {
        errno = 0;
        if (!m_file.flush())
            fail(errno);
    }
    if (!failed()) {
        const int fd = m_file.handle();
        if (fd < 0)
            fail(EBADF);
        else if (::fsync(fd) != 0)
            fail(errno);
    }
    errno = 0;
    m_file.close();
    if (!failed() && m_file.error() != QFileDevice::NoError)
        fail(errno);
    if (!failed())
        return true;
    QFile::remove(m_file.fileName());
    return false;
}

void ReceivedFile::discard()
{
    if (!m_file.isOpen())
        return;
    m_file.close();
    QFile::remove(m_file.fileName());
    // Emitted on the writer's thread; the forms hear it on theirs.
    emit ReceivedFileNews::instance().removed({QDir::cleanPath(m_name)});
}
