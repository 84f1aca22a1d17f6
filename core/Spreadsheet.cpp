/*
 * Turns a worksheet into rows of text and rows into a worksheet, leaving the file formats to
 * ReadXlsx, ReadXls and WriteXlsx. For reading, the first bytes of the file choose the reader,
 * which returns a sparse list of cells, and ToRows lays these out as a full rectangle. For
 * writing, the rows are checked against the limits and made into sparse cells, then joined with
 * the sheets already in the file before the whole workbook is handed to WriteXlsx. The public
 * functions accept a null error pointer by putting a local text in its place, so the helpers can
 * write to theirs without a test.
 */
#include "core/Spreadsheet.h"
#include "core/Language.h"

#include <QFile>
#include <QFileInfo>
#include <cmath>

using namespace SpreadsheetDetail;

namespace {

// MaxRows and MaxColumns are also the start values in ToRows: they lie one past the last index
// counted from 0, so a cell within the limits lowers them.
constexpr int MaxRows = 1048576;
constexpr int MaxColumns = 16384;
constexpr int MaxTextLength = 32767;
constexpr int MaxSheetNameLength = 31;
const QString DefaultSheetName = QStringLiteral("Sheet1");

enum class FileKind { Missing, Unreadable, Xlsx, Xls, Other };

// Sets *error for each result other than Xlsx and Xls, which is why ReadSheets can return false
// for the rest without a text of its own.
FileKind Sniff(const QString &fileName, QString *error)
{
    QFile file(fileName);
    if (!file.exists()) {
        *error = FormatText(LangText(91314, "The file %s does not exist"), {fileName});
        return FileKind::Missing;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        *error = FormatText(LangText(91310, "Cannot open the file %s: %s"), {fileName, file.errorString()});
        return FileKind::Unreadable;
    }
    const QByteArray head = file.read(8);
    // The signature of a ZIP archive, the container of .xlsx. Another kind of ZIP file passes too,
    // so the result speaks for the container and not for its content.
    if (head.startsWith("PK\x03\x04"))
        return FileKind::Xlsx;
    // The compound file signature takes all eight bytes, so a shorter file cannot match and ends
    // as Other.
    if (head == QByteArray::fromHex("d0cf11e0a1b11ae1"))
        return FileKind::Xls;
    *error = FormatText(LangText(91315, "The file %s is not an .xlsx or .xls spreadsheet"), {fileName});
    return FileKind::Other;
}

bool ReadSheets(const QString &fileName, bool allSheets, const QString &sheetName, QVector<Sheet> *sheets,
                QString *error)
{
    switch (Sniff(fileName, error)) {
    case FileKind::Xlsx:
        return ReadXlsx(fileName, allSheets, sheetName, sheets, error);
    case FileKind::Xls:
        return ReadXls(fileName, allSheets, sheetName, sheets, error);
    default:
        return false;
    }
}

// The rectangle runs from the first to the last used row and column, so the position on the sheet
// is lost. With cells at B2 and D5 only, the height is 4, the width 3, and B2 becomes rows[0][0].
// A sheet without cells gives no rows and is no error.
bool ToRows(const QString &fileName, const Sheet &sheet, QVector<QStringList> *rows, QString *error)
{
    rows->clear();
    if (sheet.cells.isEmpty())
        return true;
    int firstRow = MaxRows, lastRow = -1, firstColumn = MaxColumns, lastColumn = -1;
    for (const Cell &cell : sheet.cells) {
        firstRow = std::min(firstRow, cell.row);
        lastRow = std::max(lastRow, cell.row);
        firstColumn = std::min(firstColumn, cell.column);
        lastColumn = std::max(lastColumn, cell.column);
    }
    const qint64 height = qint64(lastRow) - firstRow + 1;
    const qint64 width = qint64(lastColumn) - firstColumn + 1;
    // The area counts, not the number of cells: A1 and XFD1048576 alone would span 17,179,869,184
    // cells. The 64-bit factors keep the product from overflowing, and the test must come before
    // fill() allocates the grid.
    if (height * width > SpreadsheetMaxCells) {
        *error = FormatText(LangText(91316, "The worksheet %s of the file %s spans more than %s cells"),
                            {sheet.name, fileName, QString::number(SpreadsheetMaxCells)});
        return false;
    }
    const QStringList emptyRow(qsizetype(width), QString{});
    rows->fill(emptyRow, int(height));
    for (const Cell &cell : sheet.cells)
        (*rows)[cell.row - firstRow][cell.column - firstColumn] = cell.text;
    return true;
}

// Returns the end of a sentence, which the caller sets after the name, or an empty text when the
// name can be used.
QString CheckSheetName(const QString &name)
{
    if (name.size() > MaxSheetNameLength)
        return FormatText(LangText(91318, "is longer than %s characters"), {QString::number(MaxSheetNameLength)});
    for (QChar c : {u'[', u']', u':', u'*', u'?', u'/', u'\\'})
        if (name.contains(c))
            return LangText(91319, "holds one of the characters [ ] : * ? / \\");
    if (name.startsWith(u'\'') || name.endsWith(u'\''))
        return LangText(91320, "begins or ends with an apostrophe");
    if (name.compare(u"History", Qt::CaseInsensitive) == 0)
        return LangText(91321, "is reserved");
    for (QChar c : name)
        if (c.unicode() < 0x20)
            return LangText(91322, "holds a control character");
    return {};
}

// A plain decimal number whose value the file keeps exactly as written: at
// most 15 significant digits, '.' as the point, no exponent or grouping.
bool PlainNumber(const QString &text, double *value)
{
    int i = 0;
    const int n = int(text.size());
    if (i < n && text[i] == u'-')
        ++i;
    // digits counts them all, significant only those from the first nonzero digit on: "0.0012" has
    // 5 digits, 2 of them significant.
    int digits = 0, significant = 0, point = -1;
    bool leading = true;
    for (; i < n; ++i) {
        const QChar c = text[i];
        // A second point, or one without a digit before it, fails this test and is then refused as
        // a non-digit: "1.2.3" and ".5" are no numbers here.
        if (c == u'.' && point < 0 && digits > 0) {
            point = i;
            continue;
        }
        if (c < u'0' || c > u'9')
            return false;
        ++digits;
        if (c != u'0')
            leading = false;
        if (!leading)
            ++significant;
    }
    // Refuses "", "-" and "5.". Without a point, point stays -1, which cannot equal n - 1 once
    // there is a digit.
    if (digits == 0 || point == n - 1 || significant > 15)
        return false;
    bool ok = false;
    *value = text.toDouble(&ok);
    return ok;
}

} // namespace

namespace SpreadsheetDetail {

QString FormatNumber(double value)
{
    // The empty text makes ReadXls drop the cell, as it keeps no cell without text.
    if (!std::isfinite(value))
        return {};
    if (value == 0)
        return QStringLiteral("0");
    // Below 1e15 a whole number fits a qint64 exactly. From there on the general form applies, and
    // 1e15 itself becomes "1e+15".
    if (std::abs(value) < 1e15 && value == std::trunc(value))
        return QString::number(qint64(value)); // the common case, and faster
    return QString::number(value, 'g', 15);
}

QString SheetNotFoundText(const QString &sheetName)
{
    return QStringLiteral("Excel worksheet ") + sheetName + QStringLiteral(" not found");
}

} // namespace SpreadsheetDetail

bool ReadSpreadsheet(const QString &fileName, const QString &sheetName, SheetData *sheet, QString *error)
{
    QString ignored;
    QString &message = error ? *error : ignored;
    message.clear();
    sheet->name.clear();
    sheet->rows.clear();
    QVector<Sheet> sheets;
    if (!ReadSheets(fileName, false, sheetName, &sheets, &message))
        return false;
    // A reader that succeeds without delivering exactly one sheet is reported as a missing sheet,
    // so front() below has an element.
    if (sheets.size() != 1) {
        message = SheetNotFoundText(sheetName);
        return false;
    }
    if (!ToRows(fileName, sheets.front(), &sheet->rows, &message))
        return false;
    // Set last, so after a failure the name is empty, as are the rows.
    sheet->name = sheets.front().name;
    return true;
}

// On failure *rows is emptied, not left as it was, since the move runs whatever the result.
bool ReadSpreadsheet(const QString &fileName, const QString &sheetName, QVector<QStringList> *rows, QString *error)
{
    SheetData sheet;
    const bool ok = ReadSpreadsheet(fileName, sheetName, &sheet, error);
    *rows = std::move(sheet.rows);
    return ok;
}

bool WriteSpreadsheet(const QString &fileName, const QString &sheetName, const QVector<QStringList> &rows,
                      const QVector<bool> &textColumns, QString *error)
{
    QString ignored;
    QString &message = error ? *error : ignored;
    message.clear();

    if (!sheetName.isEmpty()) {
        const QString fault = CheckSheetName(sheetName);
        if (!fault.isEmpty()) {
            message = FormatText(LangText(91317, "The worksheet name %s %s"), {sheetName, fault});
            return false;
        }
    }
    if (rows.size() > MaxRows) {
        message = FormatText(LangText(91323, "A worksheet holds at most %s rows"), {QString::number(MaxRows)});
        return false;
    }

    Sheet target;
    target.name = sheetName.isEmpty() ? DefaultSheetName : sheetName;
    // An upper bound for reserve(): empty texts are counted here but make no cell.
    qsizetype cellCount = 0;
    for (const QStringList &row : rows)
        cellCount += row.size();
    target.cells.reserve(cellCount);
    for (int r = 0; r < rows.size(); ++r) {
        const QStringList &row = rows[r];
        if (row.size() > MaxColumns) {
            message = FormatText(LangText(91324, "A worksheet holds at most %s columns"), {QString::number(MaxColumns)});
            return false;
        }
        for (int c = 0; c < row.size(); ++c) {
            const QString &text = row[c];
            // Keeps the rule that a cell's text is never empty; ToRows gives such a place back as
            // "" when it lies inside the used area.
            if (text.isEmpty())
                continue;
            if (text.size() > MaxTextLength) {
                message = FormatText(LangText(91325, "The text in cell %s%s is longer than %s characters"),
                                     {SpreadsheetColumnName(c + 1), QString::number(r + 1),
                                      QString::number(MaxTextLength)});
                return false;
            }
            Cell cell{r, c, text};
            // A column beyond the end of textColumns is text: with two entries, column index 2 and
            // later are never tested for numbers.
            const bool textColumn = c >= textColumns.size() || textColumns[c];
            // The header row names the fields: always text.
            cell.number = r > 0 && !textColumn && PlainNumber(text, &cell.value);
            target.cells.append(std::move(cell));
        }
    }

    QVector<Sheet> sheets;
    // The index of the written sheet, passed to WriteXlsx as the active one; 0 when the workbook
    // is new.
    int active = 0;
    if (!sheetName.isEmpty() && QFileInfo::exists(fileName)) {
        // Never write over a workbook whose other sheets could not be read.
        QString reason;
        if (!ReadSheets(fileName, true, QString(), &sheets, &reason)) {
            message =
                FormatText(LangText(91326, "The file %s was left as it was because it could not be read: %s"),
                           {fileName, reason});
            return false;
        }
        // Sheet names in a workbook differ in more than letter case.
        active = int(sheets.size());
        // active starts one past the last sheet, which means not found and is also the index
        // append() will give. A match is replaced in place, so the order of the sheets stays and
        // the name takes the new spelling.
        for (int i = 0; i < sheets.size(); ++i)
            if (sheets[i].name.compare(sheetName, Qt::CaseInsensitive) == 0) {
                active = i;
                break;
            }
        if (active == sheets.size())
            sheets.append(std::move(target));
        else
            sheets[active] = std::move(target);
    } else {
        sheets.append(std::move(target));
    }
    return WriteXlsx(fileName, sheets, active, &message);
}

// The letters have no zero digit, hence the 1 taken off in each round. For 28: 27 % 26 is 1, "B",
// and 27 / 26 leaves 1, which puts "A" before it: "AB".
QString SpreadsheetColumnName(int column)
{
    QString name;
    while (column > 0) {
        const int digit = (column - 1) % 26;
        name.prepend(QChar(u'A' + digit));
        column = (column - 1) / 26;
    }
    return name;
}

int SpreadsheetColumnNumber(const QString &name)
{
    if (name.isEmpty())
        return 0;
    int column = 0;
    for (QChar c : name) {
        const char16_t u = c.toUpper().unicode();
        if (u < u'A' || u > u'Z')
            return 0;
        column = column * 26 + (u - u'A' + 1);
        // Tested after each letter, so a long text cannot overflow the int: the next value is at
        // most 16384 * 26 + 26.
        if (column > MaxColumns)
            return 0;
    }
    return column;
}
