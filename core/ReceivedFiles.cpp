#include "core/ReceivedFiles.h"

#include "core/ErrorLog.h"
#include "core/Language.h"
#include "core/table/SaveFile.h"
#include "core/table/SystemText.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLockFile>
#include <QMutex>
#include <QSet>

#include <cerrno>
#include <memory>

namespace {

// A journal is the program's own, but it names files to remove: one that
// grew past any sensible size is not read.
constexpr qint64 MaxJournalBytes = 16 * 1024 * 1024;
constexpr qsizetype MaxPathLength = 4096;

struct Registry {
    QMutex mutex;
    QString journal; // empty: nothing is journaled
    std::unique_ptr<QLockFile> lock;
    QHash<QString, int> unfinished; // file -> task (0: none yet)
    bool journalFailed = false;     // told once per start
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

// One change of the journal, under the registry's lock. When nothing is
// unfinished any more the journal goes, so it never grows for long.
void journal(Registry &r, char mark, const QString &file)
{
    if (r.journal.isEmpty())
        return;
    if (r.unfinished.isEmpty()) {
        QFile::remove(r.journal);
        return;
    }
    const QByteArray line = mark + file.toUtf8() + '\n';
    QFile out(r.journal);
    if (out.open(QIODevice::WriteOnly | QIODevice::Append) && out.write(line) == line.size() && out.flush())
        return;
    if (!r.journalFailed) {
        r.journalFailed = true;
        report(93102, "The list of files being received, %s, cannot be written: %s", {r.journal,
               SystemReasonText(out.errorString())});
    }
}

bool inside(const QString &file, const QStringList &folders)
{
    if (!QDir::isAbsolutePath(file))
        return false;
    for (const QString &folder : folders) {
        const QString root = QDir::cleanPath(folder) + QLatin1Char('/');
        if (folder.size() > 1 && file.startsWith(root))
            return true;
    }
    return false;
}

// The unfinished files a journal names, in the order first named.
QStringList readJournal(const QString &path)
{
    QFile in(path);
    if (!in.exists())
        return {};
    if (in.size() > MaxJournalBytes || !in.open(QIODevice::ReadOnly)) {
        report(93103, "The list of files being received, %s, cannot be read; no cut file is removed.", {path});
        return {};
    }
    QStringList order;
    QSet<QString> open;
    for (const QByteArray &raw : in.readAll().split('\n')) {
        if (raw.size() < 2 || raw.size() > MaxPathLength)
            continue;
        const QString file = key(QString::fromUtf8(raw.mid(1)));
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

} // namespace

namespace ReceivedFiles {

QStringList start(const QString &journalPath, const QStringList &folders)
{
    Registry &r = registry();
    QMutexLocker locker(&r.mutex);
    r.journal.clear();
    r.lock.reset();
    r.unfinished.clear();
    r.journalFailed = false;
    // Another copy of the program may be receiving into the same folders.
    auto lock = std::make_unique<QLockFile>(journalPath + QStringLiteral(".lock"));
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) {
        report(93104, "Another copy of the program uses %s; files it left unfinished are not looked for.",
               {journalPath});
        return {};
    }
    QStringList removed;
    QStringList kept;
    for (const QString &file : readJournal(journalPath)) {
        if (!inside(file, folders)) {
            report(93105, "The file %s was being received when the program ended; it may be cut short.", {file});
            continue;
        }
        const QFileInfo info(file);
        if (!info.exists() && !info.isSymLink())
            continue;
        QFile f(file);
        if (info.isDir() || !f.remove()) {
            report(93101, "The file %s was not received whole and cannot be removed: %s",
                   {file, SystemReasonText(f.errorString())});
            kept << file;
            continue;
        }
        report(93100, "The file %s, cut short when the program ended, was removed.", {file});
        removed << file;
    }
    r.lock = std::move(lock);
    r.journal = journalPath;
    for (const QString &file : std::as_const(kept))
        r.unfinished.insert(file, 0);
    if (kept.isEmpty()) {
        QFile::remove(journalPath);
    } else {
        QByteArray bytes;
        for (const QString &file : std::as_const(kept))
            bytes += '+' + file.toUtf8() + '\n';
        QString why;
        if (!WriteFileWhole(journalPath, bytes, &why))
            report(93102, "The list of files being received, %s, cannot be written: %s", {journalPath, why});
    }
    return removed;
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

void finished(const QString &file)
{
    Registry &r = registry();
    QMutexLocker locker(&r.mutex);
    const QString k = key(file);
    if (r.unfinished.remove(k))
        journal(r, '-', k);
}

bool isUnfinished(const QString &file)
{
    Registry &r = registry();
    QMutexLocker locker(&r.mutex);
    return r.unfinished.contains(key(file));
}

QStringList settle(int taskId, const QString &taskFile, bool done)
{
    Registry &r = registry();
    QMutexLocker locker(&r.mutex);
    QStringList files;
    if (taskId != 0)
        for (auto it = r.unfinished.cbegin(); it != r.unfinished.cend(); ++it)
            if (it.value() == taskId)
                files << it.key();
    if (!taskFile.isEmpty() && r.unfinished.contains(key(taskFile)) && !files.contains(key(taskFile)))
        files << key(taskFile);
    QStringList removed;
    for (const QString &file : std::as_const(files)) {
        if (!done) {
            QFile f(file);
            if (f.exists() && !f.remove()) {
                report(93101, "The file %s was not received whole and cannot be removed: %s",
                       {file, SystemReasonText(f.errorString())});
                continue;
            }
            removed << file;
        }
        r.unfinished.remove(file);
        journal(r, '-', file);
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
    m_file.setFileName(fileName);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        fail();
        return false;
    }
    // Emptied now: until its task ends done it is not kept.
    ReceivedFiles::unfinished(fileName, taskId);
    return true;
}

void ReceivedFile::fail()
{
    const int err = errno;
    if (!m_reason.isEmpty())
        return;
    // A short count may come without an error of the file's own: then errno tells.
    m_reason = WriteFailureReason(m_file, m_file.error() == QFileDevice::NoError ? err : 0);
    if (m_reason.isEmpty())
        m_reason = SystemErrorText(EIO);
}

bool ReceivedFile::write(QByteArrayView bytes)
{
    if (failed() || !m_file.isOpen())
        return false;
    errno = 0;
    if (m_file.write(bytes.data(), bytes.size()) != bytes.size()) {
        fail();
        return false;
    }
    m_written += bytes.size();
    return true;
}

bool ReceivedFile::close()
{
    if (!m_file.isOpen())
        return true;
    errno = 0;
    if (!failed() && !m_file.flush())
        fail();
    m_file.close();
    if (!failed() && m_file.error() != QFileDevice::NoError)
        fail();
    if (!failed())
        return true;
    QFile::remove(m_name);
    return false;
}

void ReceivedFile::discard()
{
    if (!m_file.isOpen())
        return;
    m_file.close();
    QFile::remove(m_name);
}
