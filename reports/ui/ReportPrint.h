#pragma once
#include "reports/PrintLayout.h"

#include <QStringList>

class QPrinter;
class QWidget;

// Drawing of the report prints on a printer. The places come from the print
// layouts; these functions only draw them, page after page.

// The column print: the lines in `columns` columns in "Courier New" 6 pt,
// starting a new page whenever the layout does. Ends the job also when a
// page could not be started; false when the printer could not be opened
// or a page failed (the reason in `error`).
bool PrintReportLines(const QStringList &lines, QPrinter &printer, int columns,
                      const GridMargins &margins = GridMargins(), PrintPlan *planOut = nullptr,
                      QString *error = nullptr);

// The plain text print of a memo: portrait, 9 pt, the first line bold, one
// line below the other, continued on new pages.
bool PrintTextLines(const QStringList &lines, QPrinter &printer, PrintPlan *planOut = nullptr,
                    QString *error = nullptr);

// The column print of the report forms: the print dialog first; nothing
// happens when it is cancelled. A failure is shown to the operator.
bool PrintGrid(QWidget *parent, const QStringList &lines, int columns, const GridMargins &margins = GridMargins());
