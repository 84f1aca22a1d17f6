/*
 * Wraps spreadsheet export and import in messages to the operator. The transfer itself is done by
 * ExportToExcel and ImportExcelSheet; here their error text is shown and the result passed on.
 */
#include "core/ui/ExcelUi.h"

#include "core/ExcelTransfer.h"
#include "core/Language.h"
#include "core/ui/Dialogs.h"

#include <QDesktopServices>
#include <QUrl>

namespace {

bool desktopOpen(const QString &fileName)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(fileName));
}

// Never null, as SetOpenFileHandler puts desktopOpen back for a null handler, so OpenWithDesktop
// calls it unchecked.
bool (*g_open)(const QString &) = desktopOpen;

} // namespace

void SetOpenFileHandler(bool (*handler)(const QString &))
{
    g_open = handler ? handler : desktopOpen;
}

bool OpenWithDesktop(const QString &fileName)
{
    return g_open(fileName);
}

bool ExportTableToExcel(QWidget *parent, TdxMemData &table, const QString &fileName, const QString &sheetName)
{
    QString error;
    if (!ExportToExcel(table, fileName, sheetName, &error)) {
        ShowError(parent, FormatText(LangText(90005, "The spreadsheet %s could not be written:\n%s"), {fileName, error}));
        return false;
    }
    // The file is already written at this point, so neither a "no" nor a failure to open it
    // changes the true result.
    if (AskYesNo(parent, FormatText(LangText(90004, "The spreadsheet %s was written. Open it now?"), {fileName})))
        if (!OpenWithDesktop(fileName))
            ShowWarning(parent, FormatText(LangText(90007, "No program is set up to open %s."), {fileName}));
    return true;
}

bool ImportTableFromExcel(QWidget *parent, TdxMemData &table, const QString &fileName, const QString &sheetName)
{
    QString error;
    if (!ImportExcelSheet(table, fileName, sheetName, &error)) {
        ShowError(parent, FormatText(LangText(90006, "The spreadsheet %s was not imported; the table is unchanged.\n%s"),
                                     {fileName, error}));
        return false;
    }
    return true;
}
