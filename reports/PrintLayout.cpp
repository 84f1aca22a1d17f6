/*
 * Plans where printed lines go, as page numbers and rectangles, without touching a printer. Both
 * planners walk the lines once, carrying the current position and page number along, and keep the
 * input order. One fills columns and then pages, the other a single column.
 */
#include "reports/PrintLayout.h"

#include <algorithm>

PrintPlan LayoutPrintGrid(const QList<int> &lineHeights, int columns, QSize page, const GridMargins &m)
{
    PrintPlan plan;
    const int width = page.width();
    const int height = page.height();
    // Width 1000 and 3 columns give 333 + 40 = 373. With left margin 140, columns start at 140,
    // 513 and 886; the next, 1259, is past the edge and opens a page.
    const int step = width / std::max(columns, 1) + 40;
    int left = m.left;
    int top = m.top;
    int column = 0;
    int pageNo = 0;
    for (int i = 0; i < lineHeights.size(); ++i) {
        const int h = std::max(lineHeights[i], 0);
        if (top + h + m.reserve < height) {
            top += h + 5;
        } else if (left + step < width) {
            left += step;
            top = m.top;
            ++column;
        } else {
            left = m.left;
            top = m.top;
            column = 0;
            ++pageNo;
        }
        PlacedLine p;
        p.line = i;
        p.page = pageNo;
        p.column = column;
        // The two-point QRect includes its bottom right corner, hence the - 1. The max keeps the
        // rect one unit high when top lies below the page.
        p.rect = QRect(QPoint(left, top), QPoint(left + step - 1, std::max(height, top + 1) - 1));
        plan.lines.append(p);
    }
    plan.pageCount = pageNo + 1;
    return plan;
}

PrintPlan LayoutTextPrint(int lineCount, int lineHeight, QSize page)
{
    constexpr int Left = 170, Right = 780, Top = 44;
    PrintPlan plan;
    const int h = std::max(lineHeight, 1);
    int top = Top;
    int pageNo = 0;
    for (int i = 0; i < lineCount; ++i) {
        // Continue on a new page rather than drop the lines below the first
        // one; a line taller than the page still gets a page of its own.
        if (top + h > page.height() && top > Top) {
            ++pageNo;
            top = Top;
        }
        PlacedLine p;
        p.line = i;
        p.page = pageNo;
        p.rect = QRect(Left, top, Right - Left, h);
        p.bold = i == 0;
        plan.lines.append(p);
        top += h;
    }
    plan.pageCount = pageNo + 1;
    return plan;
}
