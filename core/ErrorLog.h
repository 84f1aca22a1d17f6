#pragma once
#include <QString>
#include <atomic>

// The common error sink. File, port and conversion errors that are not shown
// to the user are handed here with the name of the operation that failed, so
// that they end up in the program's log instead of being lost.

// Where an error text goes; called on the thread that reports the error.
using ErrorHookProc = void (*)(const QString &text);

// The installed sink. It starts as LogHook, so errors reported before the
// main window exists are kept too; null drops them.
extern std::atomic<ErrorHookProc> ErrorHook;

// Appends one time-stamped warning line with the text to ErrorLogFileName in
// SysInfo.LogPath (to qWarning while the log folder is not yet known). The
// line goes in whole or not at all; one the log cannot take goes to the
// standard error output instead. Safe from any thread.
void LogHook(const QString &text);

// "error.log"
extern const char *const ErrorLogFileName;
// SysInfo.LogPath + ErrorLogFileName
QString ErrorLogPath();

// Hands the text to ErrorHook. Always true, so callers can use it in a
// return statement.
bool ReportError(const QString &text);
// The same with the operation's name in front: "operation: text".
bool ReportError(const QString &operation, const QString &text);
