/*
 * Replaces a file as a whole: the bytes go to a temporary file, which takes the real name only
 * after the write, flush and commit succeeded. WriteFileWhole() leaves the last two steps to
 * CommitSaveFile().
 */
#include "core/table/SaveFile.h"

#include "core/table/SystemText.h"

#include <QSaveFile>

#include <cerrno>

namespace {

bool failed(QString *why, const QString &reason)
{
    if (why)
        *why = reason;
    return false;
}

// The reason has to be worded by the caller beforehand, since cancelling changes the file's own
// error text.
bool cancelled(QSaveFile &file, QString *why, const QString &reason)
{
    file.cancelWriting();
    file.commit(); // removes the temporary file
    return failed(why, reason);
}

} // namespace

QString WriteFailureReason(const QIODevice &device, int errnum)
{
    // Zero means the system set no code, so the device's wording is all there is.
    return errnum != 0 ? SystemErrorText(errnum) : SystemReasonText(device.errorString());
}

bool CommitSaveFile(QSaveFile &file, QString *why)
{
    // An earlier write that failed is counted too: commit() would still fail
    // for it, but close() has by then wiped its reason.
    if (file.error() != QFileDevice::NoError)
        return cancelled(file, why, SystemReasonText(file.errorString()));
    errno = 0;
    if (!file.flush()) {
        // Saved at once, because later calls may overwrite errno.
        const int errnum = errno;
        return cancelled(file, why, WriteFailureReason(file, errnum));
    }
    if (!file.commit())
        return failed(why, SystemReasonText(file.errorString()));
    return true;
}

bool WriteFileWhole(const QString &fileName, QByteArrayView bytes, QString *why)
{
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return failed(why, SystemReasonText(file.errorString()));
    errno = 0;
    if (file.write(bytes.data(), bytes.size()) != bytes.size()) {
        const int errnum = errno;
        return cancelled(file, why, WriteFailureReason(file, errnum));
    }
    return CommitSaveFile(file, why);
}
