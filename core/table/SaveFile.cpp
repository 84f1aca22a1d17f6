#include "core/table/SaveFile.h"

#include <QSaveFile>

namespace {

bool failed(QString *why, const QString &reason)
{
    if (why)
        *why = reason;
    return false;
}

} // namespace

bool CommitSaveFile(QSaveFile &file, QString *why)
{
    // An earlier write that failed is counted too: commit() would still fail
    // for it, but close() has by then wiped its reason.
    if (file.error() != QFileDevice::NoError || !file.flush()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        file.commit(); // removes the temporary file
        return failed(why, reason);
    }
    if (!file.commit())
        return failed(why, file.errorString());
    return true;
}

bool WriteFileWhole(const QString &fileName, QByteArrayView bytes, QString *why)
{
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return failed(why, file.errorString());
    if (file.write(bytes.data(), bytes.size()) != bytes.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        file.commit();
        return failed(why, reason);
    }
    return CommitSaveFile(file, why);
}
