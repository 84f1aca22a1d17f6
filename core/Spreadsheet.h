#pragma once
#include <QString>
#include <QStringList>
#include <QVector>

// Spreadsheet files read and written by the program itself: .xlsx (read and
// written) and legacy .xls (read only). The kind of a file is told by its
// content, not by its name. Only values move: no formulas, formats or charts.

struct SheetData {
    QString name;
    // The used area of the sheet, from its first used row and column: every
    // row has the same number of texts, a cell without a value is "".
    QVector<QStringList> rows;
};

// Reads the sheet named sheetName (the exact name) or, when sheetName is
// empty, the active sheet (the first sheet of an .xls). The first row is
// normally the header of field names. False, with the reason in *error, when
// the file cannot be read, the sheet is missing or the file exceeds the
// limits below.
bool ReadSpreadsheet(const QString &fileName, const QString &sheetName, SheetData *sheet, QString *error);
bool ReadSpreadsheet(const QString &fileName, const QString &sheetName, QVector<QStringList> *rows, QString *error);

// Writes rows (row 0: the field names) from cell A1 of the sheet sheetName
// in an .xlsx file. When sheetName is empty, or the file does not exist, the
// file becomes a new workbook with that one sheet. Otherwise the values of
// the file's other sheets are kept and the named sheet is replaced or added.
// Texts are always written as text, never as formulas; in a column whose
// textColumns entry is false, a plain decimal number ("-12.5") is written as
// a number. The file is replaced only when the whole workbook was written.
bool WriteSpreadsheet(const QString &fileName, const QString &sheetName, const QVector<QStringList> &rows,
                      const QVector<bool> &textColumns, QString *error);

// Column letters, counting from 1: 1 "A", 26 "Z", 27 "AA", 702 "ZZ", 703
// "AAA". An empty text for a column below 1.
QString SpreadsheetColumnName(int column);
// The inverse, letters in either case; 0 when the text is no column name or
// lies beyond the last column an .xlsx sheet has (16384, "XFD").
int SpreadsheetColumnNumber(const QString &name);

// Limits against hostile or broken files.
constexpr qint64 SpreadsheetMaxPartSize = 256 * 1024 * 1024; // unpacked bytes of one part of a file
// Cells of the sheets read at once; an .xls sheet counts its whole declared area.
constexpr qint64 SpreadsheetMaxCells = 5'000'000;

// Shared by the readers and the writer of the separate file formats.
namespace SpreadsheetDetail {

struct Cell {
    int row = 0;    // from 0
    int column = 0; // from 0
    QString text;   // never empty
    bool number = false;
    double value = 0; // when number
};

struct Sheet {
    QString name;
    QVector<Cell> cells;
};

// allSheets: every worksheet; otherwise the one named sheetName, or the
// active one when sheetName is empty ("not found" is an error).
bool ReadXlsx(const QString &fileName, bool allSheets, const QString &sheetName, QVector<Sheet> *sheets,
              QString *error);
bool ReadXls(const QString &fileName, bool allSheets, const QString &sheetName, QVector<Sheet> *sheets, QString *error);
bool WriteXlsx(const QString &fileName, const QVector<Sheet> &sheets, int activeSheet, QString *error);

// A number as the spreadsheet shows it in the General format: at most 15
// significant digits, so binary noise never shows ("12.34", "100").
QString FormatNumber(double value);
QString SheetNotFoundText(const QString &sheetName);

} // namespace SpreadsheetDetail

Q_DECLARE_TYPEINFO(SpreadsheetDetail::Cell, Q_RELOCATABLE_TYPE);
