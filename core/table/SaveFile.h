#pragma once
#include <QByteArrayView>
#include <QString>

class QIODevice;
class QSaveFile;

// The system's reason, in the program's language, for a write or flush of
// the device that failed. A write the system cut short (a nearly full disk)
// sets no error on the device, whose errorString() then says only "Unknown
// error": clear errno before the call and pass it as it is right after.
QString WriteFailureReason(const QIODevice &device, int errnum);

// Every save ends here instead of QSaveFile::commit(): commit() closes the
// file, and a final buffered write that fails there (a full disk) is not
// counted, so the short temporary file would replace the real one. The
// buffer is flushed first; when that or an earlier write failed, the
// temporary file is removed and the real one stays as it was. On failure
// *why (when given) holds the system's reason: not the file's
// errorString(), which by then only says that writing was cancelled.
bool CommitSaveFile(QSaveFile &file, QString *why = nullptr);

// Writes bytes as the whole new content of fileName through a QSaveFile:
// true once they replaced the file; otherwise the file is untouched and
// *why (when given) holds the reason.
bool WriteFileWhole(const QString &fileName, QByteArrayView bytes, QString *why = nullptr);
