#pragma once
#include <QString>
#include <QStringList>
#include <QVector>

class TdxMemData;

// A table as spreadsheet rows without a header: row r holds record r, its
// fields in table order from column 1. The import writes a range of sheet
// rows From..To over the records of the same numbers (sheet row n into the
// n-th record), field by field in table order; rows beyond the table's
// records are left out.

// Writes every record (RecId left out) to an .xlsx file. False with the
// reason when it cannot be written.
bool ExportSheetRows(TdxMemData &table, const QString &fileName, QString *error);

// The rows of the file's first (active) sheet, as texts.
bool ReadSheetRows(const QString &fileName, QVector<QStringList> *rows, QString *error);

// Sheet rows from..to (counted from 1) into records from..to. keyField is
// the field that numbers the records: a range that leaves two records with
// one key is refused, naming the key. All or nothing: on any refusal the
// table keeps what it held and *error says why (with the sheet row).
bool ImportSheetRows(TdxMemData &table, const QVector<QStringList> &rows, int from, int to, const QString &keyField,
                     QString *error);
