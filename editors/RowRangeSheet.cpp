/*
 * Copies table records to and from headerless sheet rows, matching them by position. Field 0
 * (RecId) is skipped, so field f is always cell f - 1. An import runs through the table's normal
 * edit and post steps, then checks the keys of the whole table, and falls back to a binary image
 * taken at the start if anything was refused.
 */
#include "editors/RowRangeSheet.h"

#include "core/Language.h"
#include "core/Spreadsheet.h"
#include "core/table/TdxMemData.h"

#include <QHash>

#include <algorithm>

bool ExportSheetRows(TdxMemData &table, const QString &fileName, QString *error)
{
    QVector<QStringList> rows;
    QVector<bool> textColumns;
    const int fields = table.fieldCount();
    for (int f = 1; f < fields; ++f)
        textColumns << (table.fieldDef(f).kind == FieldKind::Text);
    for (int row = 0; row < table.recordCount(); ++row) {
        // Rows follow the table's current order, which may differ from storage order.
        const int pos = table.storagePosition(row);
        QStringList cells;
        for (int f = 1; f < fields; ++f)
            cells << table.storedField(f, pos).text();
        rows << cells;
    }
    return WriteSpreadsheet(fileName, QString(), rows, textColumns, error);
}

bool ReadSheetRows(const QString &fileName, QVector<QStringList> *rows, QString *error)
{
    return ReadSpreadsheet(fileName, QString(), rows, error);
}

bool ImportSheetRows(TdxMemData &table, const QVector<QStringList> &rows, int from, int to, const QString &keyField,
                     QString *error)
{
    if (!table.isActive())
        table.open();
    if (table.state() == DataSetState::Edit || table.state() == DataSetState::Insert)
        table.cancel();
    const QByteArray saved = table.binaryImage();
    const int recNo = table.recNo();
    const int fields = table.fieldCount();
    table.disableControls();
    bool ok = true;
    QString why;
    // Clamped at both ends: from 0 to 5 with three sheet rows handles rows 1 to 3.
    for (int n = std::max(1, from); ok && n <= to && n <= rows.size(); ++n) {
        if (n > table.recordCount())
            break;
        table.setRecNo(n);
        if (!table.edit()) {
            why = table.lastError();
            ok = false;
            break;
        }
        const QStringList &cells = rows[n - 1];
        for (int f = 1; ok && f < fields; ++f) {
            // value() gives an empty text beyond the end of a short row, so the fields it lacks
            // are cleared, not left as they were.
            const QString text = cells.value(f - 1).trimmed();
            TdxField field = table.field(f);
            if (text.isEmpty() ? !field.clear() : !field.setText(text)) {
                why = FormatText(LangText(91605, "Row %s, column %s \"%s\": %s"),
                                 {QString::number(n), QString::number(f), text, table.lastError()});
                ok = false;
            }
        }
        if (ok && !table.post()) {
            why = FormatText(LangText(91606, "Row %s: %s"), {QString::number(n), table.lastError()});
            ok = false;
        }
    }
    if (ok) {
        // Each record keeps a key of its own.
        const int key = table.fieldIndex(keyField);
        QHash<QString, int> seen;
        for (int row = 0; ok && key >= 0 && row < table.recordCount(); ++row) {
            const QString value = table.storedField(key, table.storagePosition(row)).text();
            if (seen.contains(value)) {
                why = FormatText(LangText(91607, "%s %s would be in the table twice (records %s and %s)."),
                                 {keyField, value, QString::number(seen.value(value)), QString::number(row + 1)});
                ok = false;
            }
            seen.insert(value, row + 1);
        }
    }
    if (!ok) {
        // The refused record may still be in edit state, so that ends before the saved image is
        // read back.
        table.cancel();
        table.close();
        QString ignored;
        table.readBinaryStream(saved, &ignored);
        if (!table.isActive())
            table.open();
        if (error)
            *error = why;
    }
    // Runs on success and failure alike; record numbers start at 1, hence the lower bound.
    table.setRecNo(std::max(1, recNo));
    table.enableControls();
    return ok;
}
