#include "core/ErrorLog.h"

#include "core/SysInfo.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QtGlobal>

#include <cstdio>

const char *const ErrorLogFileName = "error.log";

std::atomic<ErrorHookProc> ErrorHook{&LogHook};

namespace {

void toStandardError(const QByteArray &line)
{
    std::fwrite(line.constData(), 1, std::size_t(line.size()), stderr);
    std::fflush(stderr);
}

} // namespace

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

    const QByteArray bytes = line.toUtf8();
    // Unbuffered: the line goes in one write that is checked here, not at
    // a close whose failure nobody sees.
    QFile file(ErrorLogPath());
    constexpr QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered;
    if (!file.open(mode)) {
        QDir().mkpath(SysInfo.LogPath);
        if (!file.open(mode)) {
            toStandardError(bytes);
            return;
        }
    }
    const qint64 before = file.size();
    if (file.write(bytes) == bytes.size())
        return;
    // A part that went in (a full disk) would leave half a line, which the
    // next line would continue: the log goes back to its last whole line.
    if (file.size() > before)
        file.resize(before);
    toStandardError(bytes);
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
