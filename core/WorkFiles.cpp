/*
 * Claims names for work files and folders by creating them on disk, and looks after table files
 * that are damaged or cannot be read. The name builders make the base or day folder first and then
 * try names until an exclusive create succeeds, so the file system, not a lock in memory, decides
 * who gets a name. ReadTableFile() copies a file that was cut short before its caller can save
 * over it. UnreadableTableFile carries state from a failed load to later saves: setAside() comes
 * first, and readyToSave() has to be asked before a write to the same file.
 */
#include "core/WorkFiles.h"

#include "core/ErrorLog.h"
#include "core/Language.h"
#include "core/ReceivedFiles.h"
#include "core/SysInfo.h"
#include "core/table/TdxMemData.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Enough for every thread of the program to get its own name within one
// clock tick.
constexpr int MaxNameAttempts = 10000;

QString FolderError(const QString &folder)
{
    return QStringLiteral("Can't create %1 directory.").arg(folder);
}

// The result is false on every call, so a bool function can report and leave in one statement;
// functions that return a name call it and then return an empty string themselves.
bool Fail(const QString &operation, const QString &message, QString *error)
{
    if (error)
        *error = message;
    // Reported even when the caller passed no error pointer, so the failure still leaves a trace.
    ReportError(operation, message);
    return false;
}

// Creates the file folder + name exclusively, the name formed by `form` from
// the current time and a suffix ("" or "_n"). A fresh stamp is tried first;
// while the clock still shows a stamp already tried, the suffix counts up.
// With `asPart` the name's part is created instead, while no file has the
// name itself, and the name is returned.
template <typename Form>
QString CreateUniqueFile(const QString &operation, const QString &folder, Form form, QString *error,
                         FileAccess access = FileAccess::Everyone, bool asPart = false)
{
    // The rights are handed to open() rather than set afterwards, so an owner-only file is not
    // readable by others even for a moment.
    const QFileDevice::Permissions permissions =
        access == FileAccess::OwnerOnly
            ? QFileDevice::ReadOwner | QFileDevice::WriteOwner
            : QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    QString lastStamp;
    int suffix = 0;
    QString lastError;
    for (int attempt = 0; attempt < MaxNameAttempts; ++attempt) {
        const QDateTime now = QDateTime::currentDateTime();
        const QString plain = form(now, QString());
        // Example: when the bare stamp is taken, the next pass under the same stamp tries "_1",
        // then "_2". Once the clock shows a new stamp the count returns to 0 and the bare form is
        // tried again.
        if (plain != lastStamp) {
            lastStamp = plain;
            suffix = 0;
        }
        const QString name = folder + (suffix == 0 ? plain : form(now, QStringLiteral("_%1").arg(suffix)));
        // Raised before the outcome is known, so a pass that ends in a collision cannot try the
        // same name twice.
        ++suffix;
        QFile file(asPart ? ReceivedFiles::partOf(name) : name);
        // NewOnly makes the look and the create one step: open() fails on an existing file instead
        // of reusing it. On success the QFile closes itself on return and leaves the empty file
        // behind as the claim.
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly, permissions)) {
            // The final name is looked for only once the part is held. With the look first, a file
            // of that name could appear between the look and the create.
            if (!asPart || !QFileInfo(name).exists())
                return name;
            file.close();
            file.remove(); // the name is taken already
            continue;
        }
        // If the file exists, the name was merely taken and the loop goes on. If it does not,
        // another name would most likely fail the same way, so the loop stops at once.
        if (!file.exists()) {
            // Not a collision: the folder is not writable or the name is bad.
            Fail(operation, FormatText(LangText(91337, "Can't create %s: %s"), {file.fileName(), file.errorString()}),
                 error);
            return {};
        }
    }
    // Reached only when all MaxNameAttempts passes met a name already in use.
    Fail(operation, FormatText(LangText(91338, "No free file name in %s"), {folder}), error);
    return {};
}

// basePath + yyyyMMdd + '/', created when missing; empty after an error.
QString DayFolder(const QString &operation, const QString &basePath, const QString &message, QString *error)
{
    // basePath is joined as it stands, so it must already end with a separator.
    const QString folder = basePath + QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) + u'/';
    // mkpath() also succeeds when the folder is there already, so only the first call of a day
    // really creates it.
    if (!QDir().mkpath(folder)) {
        // An empty message selects the general text that names the folder.
        Fail(operation, message.isEmpty() ? FolderError(folder) : message, error);
        return {};
    }
    return folder;
}

} // namespace

QString MakeReportFileName(const QString &prefix, QString *error, FileAccess access)
{
    const QString op = QStringLiteral("MakeReportFileName");
    const QString folder = DayFolder(op, SysInfo.DuFilePath, QStringLiteral("Cannot create report directory."), error);
    if (folder.isEmpty())
        return {};
    const QString name = CreateUniqueFile(
        op, folder,
        [&](const QDateTime &now, const QString &suffix) {
            // The suffix goes before the extension, so a name that needed one still ends in
            // ".hex": prefix, 15 digits, "_1", ".hex".
            return prefix + now.toString(QStringLiteral("yyMMddHHmmsszzz")) + suffix + QStringLiteral(".hex");
        },
        error, access, true);
    // Only its part is made: the name is the file's once its task ended done.
    ReceivedFiles::unfinished(name);
    return name;
}

// Unlike a report, the file itself is created at once, not a part of it.
QString MakeTaskFileName(const QString &prefix, QString *error, FileAccess access)
{
    const QString op = QStringLiteral("MakeTaskFileName");
    const QString folder = DayFolder(op, SysInfo.TempPath, QString(), error);
    if (folder.isEmpty())
        return {};
    return CreateUniqueFile(
        op, folder,
        [&](const QDateTime &now, const QString &suffix) {
            // The date is left out because the day folder already carries it; the same time on
            // another day lands in another folder.
            return prefix + now.toString(QStringLiteral("HHmmsszzz")) + suffix + QStringLiteral(".hex");
        },
        error, access);
}

QString MakeStampedFileName(const QString &prefix, const QString &ext, QString *error)
{
    const QString op = QStringLiteral("MakeStampedFileName");
    const QString folder = DayFolder(op, SysInfo.LogPath, QString(), error);
    if (folder.isEmpty())
        return {};
    return CreateUniqueFile(
        op, folder,
        [&](const QDateTime &now, const QString &suffix) {
            // This stamp stops at whole seconds, so the suffix matters more here: a second log
            // with the same prefix and extension within one second gets the same 14 digits
            // followed by "_1".
            return prefix + u'_' + now.toString(QStringLiteral("yyyyMMddHHmmss")) + suffix + ext;
        },
        error, FileAccess::OwnerOnly);
}

// Follows the scheme of CreateUniqueFile(), with mkdir() as the exclusive step in place of an open
// with NewOnly.
QString MakeBackupDir(QString *error)
{
    const QString op = QStringLiteral("MakeBackupDir");
    const QString base = SysInfo.SdBackupPath;
    // The base has to exist first: mkdir() below creates a single level and fails when the parent
    // is missing.
    if (!QDir().mkpath(base)) {
        Fail(op, FolderError(base), error);
        return {};
    }
    QDir dir(base);
    QString lastStamp;
    int suffix = 0;
    for (int attempt = 0; attempt < MaxNameAttempts; ++attempt) {
        const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyMMddHHmmsszzz"));
        if (stamp != lastStamp) {
            lastStamp = stamp;
            suffix = 0;
        }
        const QString name = suffix == 0 ? stamp : stamp + QStringLiteral("_%1").arg(suffix);
        ++suffix;
        // mkdir fails on an existing folder, so only one caller gets it.
        if (dir.mkdir(name))
            return base + name + u'/';
        // A failed mkdir() with no such folder present is not a collision, so trying further names
        // is pointless.
        if (!dir.exists(name)) {
            Fail(op, FolderError(base + name), error);
            return {};
        }
    }
    Fail(op, FormatText(LangText(91339, "No free folder name in %s"), {base}), error);
    return {};
}

bool EnsureFileOrDir(const QString &path, const QString &name, bool isFile, QString *error)
{
    const QString op = QStringLiteral("EnsureFileOrDir");
    // Joined without a separator, so path has to end with one.
    const QString target = path + name;
    if (isFile) {
        QFile file(target);
        // Open creates the file but not its parent folder, which must exist beforehand. The file
        // is closed, empty, when the QFile goes out of scope.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return Fail(op, FolderError(target), error);
        return true;
    }
    // Missing parent folders are created too, and an existing folder counts as success.
    if (!QDir().mkpath(target))
        return Fail(op, FolderError(target), error);
    return true;
}

namespace {

// A copy of a damaged file beside it, made once: a copy already holding the
// same bytes is reused. The copy is as private as the table's own files.
bool KeepDamagedCopy(const QString &fileName, bool ownerOnly, QString *copyName, QString *error)
{
    QFile source(fileName);
    if (!source.open(QIODevice::ReadOnly)) {
        *error = source.errorString();
        return false;
    }
    // The whole file is held in memory, so the same bytes serve both for writing a copy and for
    // comparing with earlier ones.
    const QByteArray bytes = source.readAll();
    const QFileDevice::Permissions permissions =
        ownerOnly ? QFileDevice::ReadOwner | QFileDevice::WriteOwner
                  : QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    // Tries ".damaged", then ".damaged.2", ".damaged.3" and so on; the number 1 is never written
    // out.
    for (int n = 1; n < MaxNameAttempts; ++n) {
        const QString name = fileName + (n == 1 ? QStringLiteral(".damaged") : QStringLiteral(".damaged.%1").arg(n));
        QFile copy(name);
        if (copy.open(QIODevice::WriteOnly | QIODevice::NewOnly, permissions)) {
            // The flush brings out a write error that the buffer would otherwise hide until the
            // file is closed, after success had been returned.
            if (copy.write(bytes) != bytes.size() || !copy.flush()) {
                *error = copy.errorString();
                copy.close();
                // A partial copy must not stay: it would occupy the name and look like a kept
                // copy.
                QFile::remove(name);
                return false;
            }
            *copyName = name;
            return true;
        }
        // The exclusive open failed although nothing has this name, so the cause is the folder or
        // its rights, not a collision.
        if (!copy.exists()) {
            *error = copy.errorString();
            return false;
        }
        // Loading the same damaged file at every start therefore adds no further copies. A copy
        // that cannot be opened, or holds other bytes, counts as different and the next number is
        // tried.
        if (copy.open(QIODevice::ReadOnly) && copy.readAll() == bytes) {
            *copyName = name;
            return true;
        }
    }
    *error = FormatText(LangText(91340, "No free file name beside %s"), {fileName});
    return false;
}

// Renames the file to the first free "<name>.unreadable[.<n>]" beside it.
bool MoveAside(const QString &fileName, QString *keptAs, QString *error)
{
    for (int n = 1; n < MaxNameAttempts; ++n) {
        const QString name = fileName + (n == 1 ? QStringLiteral(".unreadable") : QStringLiteral(".unreadable.%1").arg(n));
        if (QFileInfo::exists(name))
            continue;
        QFile file(fileName);
        // QFile::rename() refuses to replace an existing file, so an earlier file set aside is not
        // lost even if its name appears after the look above.
        if (file.rename(name)) {
            *keptAs = name;
            return true;
        }
        // Taken between the look and the rename: try the next name.
        if (!QFileInfo::exists(name)) {
            *error = file.errorString();
            return false;
        }
    }
    *error = FormatText(LangText(91340, "No free file name beside %s"), {fileName});
    return false;
}

} // namespace

QString UnreadableTableFile::setAside(const QString &fileName, const QString &why)
{
    // State from an earlier failed read is dropped, so both members describe this file only.
    m_pending.clear();
    m_keptAs.clear();
    const QString shown = QDir::toNativeSeparators(fileName);
    // The table readers put the file's name before their reason: once is enough.
    const QString prefix = fileName + QStringLiteral(": ");
    // Example: for the file "a.bin", the reason "a.bin: bad header" becomes "bad header". A reason
    // without that prefix is used whole.
    const QString reason = why.startsWith(prefix) ? why.mid(prefix.size()) : why;
    QString text;
    QString moveError;
    if (!QFileInfo::exists(fileName) || MoveAside(fileName, &m_keptAs, &moveError)) {
        text = FormatText(LangText(91210, "The file %1 could not be read: %2\nIt was moved to %3, so nothing is "
                                          "written over it; the program goes on with an empty table."),
                          {shown, reason, QDir::toNativeSeparators(m_keptAs)});
    } else {
        // Remembering the name is what holds back later saves: readyToSave() refuses until this
        // file has been moved or is gone.
        m_pending = fileName;
        text = FormatText(LangText(91211, "The file %1 could not be read: %2\nIt could not be moved aside either "
                                          "(%3), so the table is not saved over it until it can be."),
                          {shown, reason, moveError});
    }
    ReportError(QStringLiteral("UnreadableTableFile"), text);
    return text;
}

bool UnreadableTableFile::readyToSave(QString *error)
{
    // Either nothing was left pending, or the file has disappeared since; in both cases a save has
    // nothing to destroy.
    if (m_pending.isEmpty() || !QFileInfo::exists(m_pending)) {
        m_pending.clear();
        return true;
    }
    QString why;
    // A late move fills m_keptAs as well, so keptAs() gives the right place afterwards.
    if (MoveAside(m_pending, &m_keptAs, &why)) {
        ReportError(QStringLiteral("UnreadableTableFile"),
                    QStringLiteral("%1 moved to %2").arg(m_pending, m_keptAs));
        m_pending.clear();
        return true;
    }
    // m_pending is kept on this path, so the next save tries the move again.
    const QString text = FormatText(LangText(91212, "The table was not saved: the file %1, which could not be read, "
                                                    "still cannot be moved aside (%2)."),
                                    {QDir::toNativeSeparators(m_pending), why});
    ReportError(QStringLiteral("UnreadableTableFile"), text);
    if (error)
        *error = text;
    return false;
}

namespace {

// The count of records read agrees with its noun.
QString CutShortKeptText(qint64 records)
{
    // Languages differ in how a noun follows a number, so each form has a whole sentence under its
    // own text number instead of one assembled from pieces.
    switch (CountFormOf(records)) {
    case CountForm::One:
        return LangText(93310, "The file %1 was cut short: %2 complete record was read from it. A copy of the "
                               "damaged file was kept as %3; a save writes only the record read.");
    case CountForm::Few:
        return LangText(93311, "The file %1 was cut short: %2 complete records were read from it. A copy of the "
                               "damaged file was kept as %3; a save writes only the records read.");
    case CountForm::Many:
        break;
    }
    return LangText(91200, "The file %1 was cut short: %2 complete records were read from it. A copy of the damaged "
                           "file was kept as %3; a save writes only the records read.");
}

// Chosen by count like CutShortKeptText(), but %3 takes the reason the copy failed instead of the
// copy's name.
QString CutShortNotKeptText(qint64 records)
{
    switch (CountFormOf(records)) {
    case CountForm::One:
        return LangText(93312, "The file %1 was cut short: %2 complete record was read from it. No copy of the "
                               "damaged file could be kept: %3");
    case CountForm::Few:
        return LangText(93313, "The file %1 was cut short: %2 complete records were read from it. No copy of the "
                               "damaged file could be kept: %3");
    case CountForm::Many:
        break;
    }
    return LangText(91201, "The file %1 was cut short: %2 complete records were read from it. No copy of the damaged "
                           "file could be kept: %3");
}

} // namespace

// A file cut short still returns true; only *warning tells it from a complete one, so a caller
// that passes no warning pointer cannot see the difference.
bool ReadTableFile(TdxMemData &table, const QString &fileName, QString *error, QString *warning)
{
    // Cleared before the read, so text found there afterwards belongs to this call.
    if (warning)
        warning->clear();
    if (!table.readBinaryFile(fileName, error))
        return false;
    if (!table.readCutShort())
        return true;
    QString copy, why;
    const QString shown = QDir::toNativeSeparators(fileName);
    // Taken after the read, so it counts the records the table now holds.
    const qint64 count = table.storedRecordCount();
    const QString records = QString::number(count);
    // The copy is made before returning because the caller may save the shorter table over the
    // file right away. A failed copy changes the text but not the result.
    const QString text = KeepDamagedCopy(fileName, table.ownerOnlyFiles, &copy, &why)
                             ? FormatText(CutShortKeptText(count), {shown, records, QDir::toNativeSeparators(copy)})
                             : FormatText(CutShortNotKeptText(count), {shown, records, why});
    ReportError(QStringLiteral("ReadTableFile"), text);
    if (warning)
        *warning = text;
    return true;
}
