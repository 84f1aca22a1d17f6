#include "core/ErrorLog.h"

#include "core/SysInfo.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QtGlobal>

const char *const ErrorLogFileName = "error.log";

std::atomic<ErrorHookProc> ErrorHook{&LogHook};

QString ErrorLogPath()
{
    return SysInfo.LogPath + QLatin1String(ErrorLogFileName);
}

void LogHook(const QString &text)
{
    // Workers and the user interface report at the same time; one writer at
    // a time keeps the lines whole.
    static QMutex mutex;
    QMutexLocker lock(&mutex);

    if (SysInfo.LogPath.isEmpty()) {
        qWarning("%s", qUtf8Printable(text));
        return;
    }
    QString line = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    line += QStringLiteral(" warning: ");
    line += text;
    line += QLatin1Char('\n');

    QFile file(ErrorLogPath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        QDir().mkpath(SysInfo.LogPath);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
            qWarning("%s", qUtf8Printable(text));
            return;
        }
    }
    file.write(line.toUtf8());
}

bool ReportError(const QString &text)
{
    if (ErrorHookProc hook = ErrorHook.load())
        hook(text);
    return true;
}

bool ReportError(const QString &operation, const QString &text)
{
    return ReportError(operation.isEmpty() ? text : operation + QStringLiteral(": ") + text);
}
