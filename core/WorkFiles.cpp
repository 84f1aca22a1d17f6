#include "core/WorkFiles.h"

#include "core/ErrorLog.h"
#include "core/SysInfo.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

namespace {

// Enough for every thread of the program to get its own name within one
// clock tick.
constexpr int MaxNameAttempts = 10000;

QString FolderError(const QString &folder)
{
    return QStringLiteral("Can't create %1 directory.").arg(folder);
}

bool Fail(const QString &operation, const QString &message, QString *error)
{
    if (error)
        *error = message;
    ReportError(operation, message);
    return false;
}

// Creates the file folder + name exclusively, the name formed by `form` from
// the current time and a suffix ("" or "_n"). A fresh stamp is tried first;
// while the clock still shows a stamp already tried, the suffix counts up.
template <typename Form>
QString CreateUniqueFile(const QString &operation, const QString &folder, Form form, QString *error)
{
    QString lastStamp;
    int suffix = 0;
    QString lastError;
    for (int attempt = 0; attempt < MaxNameAttempts; ++attempt) {
        const QDateTime now = QDateTime::currentDateTime();
        const QString plain = form(now, QString());
        if (plain != lastStamp) {
            lastStamp = plain;
            suffix = 0;
        }
        const QString name = folder + (suffix == 0 ? plain : form(now, QStringLiteral("_%1").arg(suffix)));
        ++suffix;
        QFile file(name);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return name;
        if (!file.exists()) {
            // Not a collision: the folder is not writable or the name is bad.
            Fail(operation, QStringLiteral("Can't create %1: %2").arg(name, file.errorString()), error);
            return {};
        }
    }
    Fail(operation, QStringLiteral("No free file name in %1").arg(folder), error);
    return {};
}

// basePath + yyyyMMdd + '/', created when missing; empty after an error.
QString DayFolder(const QString &operation, const QString &basePath, const QString &message, QString *error)
{
    const QString folder = basePath + QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) + u'/';
    if (!QDir().mkpath(folder)) {
        Fail(operation, message.isEmpty() ? FolderError(folder) : message, error);
        return {};
    }
    return folder;
}

} // namespace

QString MakeReportFileName(const QString &prefix, QString *error)
{
    const QString op = QStringLiteral("MakeReportFileName");
    const QString folder = DayFolder(op, SysInfo.DuFilePath, QStringLiteral("Cannot create report directory."), error);
    if (folder.isEmpty())
        return {};
    return CreateUniqueFile(
        op, folder,
        [&](const QDateTime &now, const QString &suffix) {
            return prefix + now.toString(QStringLiteral("yyMMddHHmmsszzz")) + suffix + QStringLiteral(".hex");
        },
        error);
}

QString MakeTaskFileName(const QString &prefix, QString *error)
{
    const QString op = QStringLiteral("MakeTaskFileName");
    const QString folder = DayFolder(op, SysInfo.TempPath, QString(), error);
    if (folder.isEmpty())
        return {};
    return CreateUniqueFile(
        op, folder,
        [&](const QDateTime &now, const QString &suffix) {
            return prefix + now.toString(QStringLiteral("HHmmsszzz")) + suffix + QStringLiteral(".hex");
        },
        error);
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
            return prefix + u'_' + now.toString(QStringLiteral("yyyyMMddHHmmss")) + suffix + ext;
        },
        error);
}

QString MakeBackupDir(QString *error)
{
    const QString op = QStringLiteral("MakeBackupDir");
    const QString base = SysInfo.SdBackupPath;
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
        if (!dir.exists(name)) {
            Fail(op, FolderError(base + name), error);
            return {};
        }
    }
    Fail(op, QStringLiteral("No free folder name in %1").arg(base), error);
    return {};
}

bool EnsureFileOrDir(const QString &path, const QString &name, bool isFile, QString *error)
{
    const QString op = QStringLiteral("EnsureFileOrDir");
    const QString target = path + name;
    if (isFile) {
        QFile file(target);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return Fail(op, FolderError(target), error);
        return true;
    }
    if (!QDir().mkpath(target))
        return Fail(op, FolderError(target), error);
    return true;
}
