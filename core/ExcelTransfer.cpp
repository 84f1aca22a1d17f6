/*
 * Copies a memory table to a spreadsheet as rows of text, and back. Both directions go through one
 * list of rows whose first entry holds the field names. Import matches columns to fields by those
 * names, keeps a binary image of a table that was open, reopens the table and appends row by row.
 * The first refused row ends the loop and the image is loaded back.
 */
#include "core/ExcelTransfer.h"
#include "core/Language.h"

#include "core/Spreadsheet.h"
#include "core/table/TdxMemData.h"

#include <QVector>

bool ExportToExcel(TdxMemData &table, const QString &fileName, const QString &sheetName, QString *error)
{
    if (!table.isActive()) {
        if (error)
            *error = FormatText(LangText(91341, "The table %s is not open."), {table.name()});
        return false;
    }
    const int fields = table.fieldCount();
    QVector<QStringList> rows;
    rows.reserve(table.storedRecordCount() + 1);
    QStringList header;
    QVector<bool> textColumns;
    for (int f = 0; f < fields; ++f) {
        header << table.fieldDef(f).name;
        textColumns << (table.fieldDef(f).kind == FieldKind::Text);
    }
    rows << header;
    // Cursor order, without moving the cursor.
    for (int row = 0; row < table.recordCount(); ++row) {
        const int pos = table.storagePosition(row);
        QStringList cells;
        cells.reserve(fields);
        for (int f = 0; f < fields; ++f)
            cells << table.storedField(f, pos).text();
        rows << cells;
    }
    return WriteSpreadsheet(fileName, sheetName, rows, textColumns, error);
}

bool ImportExcelSheet(TdxMemData &table, const QString &fileName, const QString &sheetName, QString *error)
{
    QVector<QStringList> rows;
    if (!ReadSpreadsheet(fileName, sheetName, &rows, error))
        return false;
    if (rows.isEmpty()) {
        if (error)
            *error = LangText(91342, "The sheet holds no header row.");
        return false;
    }
    // One entry per sheet column: the field it fills, or a negative number for a column to skip.
    QVector<int> columnField;
    for (const QString &name : rows.first()) {
        const QString n = name.trimmed();
        columnField << (n.compare(QLatin1String("RECID"), Qt::CaseInsensitive) == 0 ? -1 : table.fieldIndex(n));
    }

    // Keep what the table holds; put it back if any row is refused.
    const bool wasActive = table.isActive();
    // Has to be taken before the close below, while the table still holds its old records.
    const QByteArray saved = wasActive ? table.binaryImage() : QByteArray();
    const auto restore = [&] {
        table.cancel();
        table.close();
        if (wasActive) {
            QString ignored;
            table.readBinaryStream(saved, &ignored);
            if (!table.isActive())
                table.open();
        }
    };

    // Paired with enableControls at the end, so no return may come in between.
    table.disableControls();
    table.close();
    table.open();
    bool ok = true;
    QString why;
    for (int r = 1; ok && r < rows.size(); ++r) {
        const QStringList &cells = rows[r];
        if (!table.append()) {
            ok = false;
            why = table.lastError();
            break;
        }
        for (int c = 0; c < cells.size() && c < columnField.size(); ++c) {
            if (columnField[c] < 0)
                continue;
            QString text = cells[c].trimmed();
            if (text.isEmpty())
                continue;
            // Line breaks inside a cell vanish without a space: "A", a line break and "B" are
            // stored as "AB".
            text.remove(QLatin1Char('\r'));
            text.remove(QLatin1Char('\n'));
            if (!table.field(columnField[c]).setText(text)) {
                ok = false;
                why = QStringLiteral("%1 \"%2\": %3").arg(rows.first()[c], text, table.lastError());
                break;
            }
        }
        if (ok && !table.post()) {
            ok = false;
            why = table.lastError();
        }
        // The header counts as row 1, so the first data row (r = 1) is reported as row 2.
        if (!ok && error)
            *error = FormatText(LangText(91343, "Row %s: %s"), {QString::number(r + 1), why});
    }
    if (!ok)
        restore();
    else
        table.first();
    table.enableControls();
    return ok;
}
