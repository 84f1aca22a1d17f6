/*
 * Prints lines of text in two steps: a print layout first gives every line a page and a rectangle,
 * then drawPlan draws that plan on the printer. Both print functions open the job before they
 * measure, because the line height depends on the printer's own resolution, and once it is open
 * they leave through endJob. PrintGrid puts the print dialog in front and turns a failure into a
 * message.
 */
#include "reports/ui/ReportPrint.h"
#include "core/Language.h"

#include "core/ui/Dialogs.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>

namespace {

// Draws the planned lines; the painter is active on `printer`.
bool drawPlan(QPainter &painter, QPrinter &printer, const PrintPlan &plan, const QStringList &lines,
              const QFont &regular, QString *error)
{
    QFont bold = regular;
    bold.setBold(true);
    int page = 0;
    for (const PlacedLine &p : plan.lines) {
        // Printing starts on page 0 and can only go forward, so the plan has to list its lines in
        // ascending page order. A step from page 0 to page 2 calls newPage twice and leaves page 1
        // empty.
        while (page < p.page) {
            if (!printer.newPage()) {
                if (error)
                    *error = LangText(91352, "The printer could not start a new page.");
                return false;
            }
            ++page;
        }
        // p.line is an index into the caller's list; value() gives an empty text for an index
        // outside it.
        painter.setFont(p.bold ? bold : regular);
        // One line only, cut at its rectangle.
        painter.drawText(p.rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, lines.value(p.line));
    }
    return true;
}

bool beginJob(QPainter &painter, QPrinter &printer, QString *error)
{
    if (painter.begin(&printer))
        return true;
    if (error)
        *error = LangText(91353, "The printer could not be opened.");
    return false;
}

// end() stands left of && so that it runs even when drawn is false.
bool endJob(QPainter &painter, bool drawn)
{
    // The job ends also after a failed page, so the printer is not left open.
    return painter.end() && drawn;
}

} // namespace

bool PrintReportLines(const QStringList &lines, QPrinter &printer, int columns, const GridMargins &margins,
                      PrintPlan *planOut, QString *error)
{
    QPainter painter;
    if (!beginJob(painter, printer, error))
        return false;
    QFont font(QStringLiteral("Courier New"));
    font.setStyleHint(QFont::TypeWriter);
    font.setPointSize(6);
    painter.setFont(font);
    const int h = QFontMetrics(font, &printer).height();
    const PrintPlan plan =
        LayoutPrintGrid(QList<int>(lines.size(), h), columns, QSize(printer.width(), printer.height()), margins);
    // Handed over before drawing, so the caller has the plan even when a later page fails. It
    // stays untouched when the job could not begin.
    if (planOut)
        *planOut = plan;
    const bool drawn = drawPlan(painter, printer, plan, lines, font, error);
    return endJob(painter, drawn);
}

bool PrintTextLines(const QStringList &lines, QPrinter &printer, PrintPlan *planOut, QString *error)
{
    // Set before the job begins, so that the width and height passed to the layout are those of
    // the portrait page.
    if (printer.pageLayout().orientation() == QPageLayout::Landscape)
        printer.setPageOrientation(QPageLayout::Portrait);
    QPainter painter;
    if (!beginJob(painter, printer, error))
        return false;
    QFont font = painter.font();
    font.setPointSize(9);
    painter.setFont(font);
    // One line's height: "ABC" laid out with word wrap in 300 x 400.
    const int h = painter.boundingRect(QRect(0, 0, 300, 400), Qt::TextWordWrap, QStringLiteral("ABC")).height();
    const PrintPlan plan = LayoutTextPrint(int(lines.size()), h, QSize(printer.width(), printer.height()));
    if (planOut)
        *planOut = plan;
    const bool drawn = drawPlan(painter, printer, plan, lines, font, error);
    return endJob(painter, drawn);
}

// False means either cancelled or failed; only a failure shows a message.
bool PrintGrid(QWidget *parent, const QStringList &lines, int columns, const GridMargins &margins)
{
    QPrinter printer;
    QPrintDialog dialog(&printer, parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    QString error;
    if (!PrintReportLines(lines, printer, columns, margins, nullptr, &error)) {
        ShowError(parent, FormatText(LangText(91354, "Printing failed: %s Check the printer and print again."), {error}));
        return false;
    }
    return true;
}
