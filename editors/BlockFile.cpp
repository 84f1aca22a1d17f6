/*
 * Moves a small block between memory and a file and reports failures as a text in `error`, which
 * may be null. Writing chains its steps through `ok`, so the first failure skips the rest and ends
 * in the common tail that removes the file. Reading starts from a block of zeros and lays the
 * file's bytes over it.
 */
#include "editors/BlockFile.h"

#include "core/Language.h"
#include "core/table/SaveFile.h"
#include "core/table/SystemText.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>

bool WriteBlockFile(const QString &fileName, const QByteArray &bytes, bool privateFile, QString *error)
{
    QFile file(fileName);
    bool ok = true;
    if (privateFile && file.exists())
        ok = file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // Opening the existing file keeps its mode; a new file is created by the
    // open and narrowed before the first byte goes in.
    ok = ok && file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    if (ok && privateFile)
        ok = file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QString why;
    if (ok) {
        // Cleared so that a value left by an earlier call is not taken for the reason; the flush
        // makes buffered bytes fail here, while errno still belongs to this write.
        errno = 0;
        ok = file.write(bytes) == bytes.size() && file.flush();
        if (!ok)
            why = WriteFailureReason(file, errno);
    }
    if (ok) {
        file.close();
        ok = file.error() == QFileDevice::NoError;
    }
    if (ok)
        return true;
    if (why.isEmpty())
        why = SystemReasonText(file.errorString());
    if (error)
        *error = FormatText(LangText(92100, "The file %s could not be written: %s"), {fileName, why});
    file.close();
    QFile::remove(fileName);
    return false;
}

bool ReadBlockFile(const QString &fileName, int size, QByteArray *block, bool *exists, bool *empty, QString *error)
{
    *block = QByteArray(size, '\0');
    *exists = QFileInfo::exists(fileName);
    *empty = true;
    // A file that is not there is no failure: the caller gets zeros and `exists` false.
    if (!*exists)
        return true;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = FormatText(LangText(92101, "The file %s cannot be read: %s"), {fileName, file.errorString()});
        return false;
    }
    const QByteArray data = file.read(size);
    *empty = data.isEmpty();
    // Replaces just as many bytes as were read, so the block keeps its length: 10 bytes read for a
    // size of 16 leave 6 zeros.
    block->replace(0, data.size(), data);
    return true;
}
