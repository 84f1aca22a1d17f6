#pragma once
#include <QByteArray>
#include <QString>

// Whole-file reads and writes of the small blocks the parameter editors
// send and receive.

// Writes the bytes over the (already created) work file. With `privateFile`
// the file is made readable by its owner only before anything is written.
// False with the reason when it could not be written; the file is then
// removed, so no half block is ever queued.
bool WriteBlockFile(const QString &fileName, const QByteArray &bytes, bool privateFile, QString *error);

// The first `size` bytes of a received file; missing bytes read as zero,
// further bytes are ignored. `exists` tells whether the file was there,
// `empty` whether it held nothing. False with the reason when it could not
// be read.
bool ReadBlockFile(const QString &fileName, int size, QByteArray *block, bool *exists, bool *empty, QString *error);
