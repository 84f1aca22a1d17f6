#pragma once
#include <QString>

class TdxMemData;

// A whole table to or from a spreadsheet file. The first row holds the
// field names.

// Writes every field of every record; texts are string cells (never
// formulas), so "0012" keeps its zeros and "=1+1" stays text. False with the
// reason when the file could not be written.
bool ExportToExcel(TdxMemData &table, const QString &fileName, const QString &sheetName, QString *error);

// Reads a sheet (named, or the active one) into the table, replacing its
// records. Columns whose header names no field, and a "RecId" column, are
// skipped; each cell goes through the field's own text conversion and rules.
// The whole sheet is checked before anything changes: on any failure the
// table keeps what it held and the reason names the row.
bool ImportExcelSheet(TdxMemData &table, const QString &fileName, const QString &sheetName, QString *error);
