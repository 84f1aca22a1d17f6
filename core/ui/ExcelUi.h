#pragma once
#include <QString>

class QWidget;
class TdxMemData;

// Export and import with the operator: failures are shown, and a written
// file may be opened at once with the desktop's program for it.
bool ExportTableToExcel(QWidget *parent, TdxMemData &table, const QString &fileName, const QString &sheetName);
bool ImportTableFromExcel(QWidget *parent, TdxMemData &table, const QString &fileName, const QString &sheetName);

// Opens a file with the desktop's default program (tests replace it).
void SetOpenFileHandler(bool (*handler)(const QString &fileName));
bool OpenWithDesktop(const QString &fileName);
