/*
 * Refills an in-memory table record by record and, when a record fails, closes it and reads back
 * the image taken before the start.
 */
#include "editors/TableLoad.h"

#include "core/table/TdxMemData.h"

#include <QByteArray>

bool ReloadTable(TdxMemData &table, int count, const RecordFill &fill, QString *error)
{
    // A pending edit is given up first, before the image is taken.
    if (table.state() == DataSetState::Edit || table.state() == DataSetState::Insert)
        table.cancel();
    const bool wasActive = table.isActive();
    const QByteArray saved = wasActive ? table.binaryImage() : QByteArray();
    table.disableControls();
    table.close();
    table.open();
    QString why;
    bool ok = true;
    for (int i = 0; ok && i < count; ++i) {
        if (!table.append()) {
            why = table.lastError();
            ok = false;
            break;
        }
        bool skip = false;
        if (!fill(table, i, &skip, &why)) {
            ok = false;
            break;
        }
        if (skip) {
            table.cancel();
            continue;
        }
        if (!table.post()) {
            why = table.lastError();
            ok = false;
        }
    }
    if (!ok) {
        table.cancel();
        table.close();
        // Only a table that was open has an image to go back to; one that was closed stays closed
        // after a failure.
        if (wasActive) {
            QString ignored;
            table.readBinaryStream(saved, &ignored);
            if (!table.isActive())
                table.open();
        }
        if (error)
            *error = why;
    } else {
        table.first();
    }
    // Reached on success and failure alike, to match disableControls above.
    table.enableControls();
    return ok;
}
