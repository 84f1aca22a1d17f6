#include "reports/PrintLayout.h"

#include <gtest/gtest.h>

namespace {

QList<int> heights(int count, int h = 50)
{
    return QList<int>(count, h);
}

// Every line placed once, in reading order, and the page count matching.
void expectEveryLineOnceInOrder(const PrintPlan &plan, int count)
{
    ASSERT_EQ(plan.lines.size(), count);
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(plan.lines[i].line, i);
        if (i == 0)
            continue;
        const PlacedLine &a = plan.lines[i - 1], &b = plan.lines[i];
        // Reading order: same page and column further down, a later column, or a later page.
        const bool later = b.page > a.page || (b.page == a.page && b.column > a.column) ||
                           (b.page == a.page && b.column == a.column && b.rect.top() > a.rect.top());
        EXPECT_TRUE(later) << "line " << i;
    }
    EXPECT_EQ(plan.pageCount, plan.lines.isEmpty() ? 1 : plan.lines.last().page + 1);
}

// Page 3000 x 1000, lines 50 high: column step 3000 div 3 + 40 = 1040; a
// line goes below the one before while top + 50 + 145 < 1000, so a column
// holds the lines at 155..815 (13) and, once it starts at 100, 14.
TEST(PrintGrid, ThreeColumnsThenANewPage)
{
    const PrintPlan plan = LayoutPrintGrid(heights(50), 3, QSize(3000, 1000));
    expectEveryLineOnceInOrder(plan, 50);
    EXPECT_EQ(plan.pageCount, 2);

    struct Expect {
        int line, page, column, left, top;
    };
    const Expect expected[] = {
        {0, 0, 0, 140, 155},   // first line at 105 + h
        {1, 0, 0, 140, 210},   //
        {12, 0, 0, 140, 815},  // last of the first column
        {13, 0, 1, 1180, 100}, // a new column starts at the top margin itself
        {14, 0, 1, 1180, 155}, //
        {27, 0, 2, 2220, 100}, // third column: 2220 < 3000
        {40, 0, 2, 2220, 815}, //
        {41, 1, 0, 140, 100},  // 2220 + 1040 reaches the page width: new page
        {49, 1, 0, 140, 540},  //
    };
    for (const Expect &e : expected) {
        const PlacedLine &p = plan.lines[e.line];
        EXPECT_EQ(p.page, e.page) << "line " << e.line;
        EXPECT_EQ(p.column, e.column) << "line " << e.line;
        EXPECT_EQ(p.rect.topLeft(), QPoint(e.left, e.top)) << "line " << e.line;
        // Cut at the column's right edge and the page's bottom.
        EXPECT_EQ(p.rect.left() + p.rect.width(), e.left + 1040) << "line " << e.line;
        EXPECT_EQ(p.rect.top() + p.rect.height(), 1000) << "line " << e.line;
        EXPECT_FALSE(p.bold);
    }
}

TEST(PrintGrid, ColumnCountsAndMargins)
{
    struct Case {
        const char *name;
        int columns;
        GridMargins margins;
        int linesPerPage;    // lines on the first page before the first moves on
        QPoint secondColumn; // top-left of the first line of column 2
    };
    const Case cases[] = {
        // 2 columns (machine type 2): step 1540; 1680 + 1540 >= 3000.
        {"two columns", 2, GridMargins(), 27, QPoint(1680, 100)},
        // Ticket form: margins 40/40, reserve 80: a column holds the lines at
        // 95..920 (16), later columns one more at 40.
        {"ticket margins", 3, GridMargins::ticket(), 16 + 17 + 17, QPoint(1080, 40)},
    };
    for (const Case &c : cases) {
        const PrintPlan plan = LayoutPrintGrid(heights(200), c.columns, QSize(3000, 1000), c.margins);
        expectEveryLineOnceInOrder(plan, 200);
        int onFirst = 0;
        for (const PlacedLine &p : plan.lines)
            onFirst += p.page == 0;
        EXPECT_EQ(onFirst, c.linesPerPage) << c.name;
        EXPECT_EQ(plan.lines[0].rect.topLeft(), QPoint(c.margins.left, c.margins.top + 55)) << c.name;
        for (const PlacedLine &p : plan.lines)
            if (p.column == 1) {
                EXPECT_EQ(p.rect.topLeft(), c.secondColumn) << c.name;
                break;
            }
        EXPECT_EQ(plan.pageCount, (200 + c.linesPerPage - 1) / c.linesPerPage) << c.name;
    }
}

TEST(PrintGrid, NoLinesGiveOneEmptyPage)
{
    const PrintPlan plan = LayoutPrintGrid({}, 3, QSize(3000, 1000));
    EXPECT_EQ(plan.pageCount, 1);
    EXPECT_TRUE(plan.lines.isEmpty());
}

TEST(PrintGrid, LineTallerThanThePageStillMovesOn)
{
    const PrintPlan plan = LayoutPrintGrid(heights(10, 2000), 3, QSize(3000, 1000));
    expectEveryLineOnceInOrder(plan, 10);
    EXPECT_EQ(plan.lines[3].page, 1);
}

// Text print: lines 50 high from y 44; one fits while its bottom stays on
// the page (44 + 50 * 18 + 50 = 994 <= 1000), so 19 lines a page.
TEST(TextPrint, ContinuesOnNewPages)
{
    const PrintPlan plan = LayoutTextPrint(45, 50, QSize(900, 1000));
    expectEveryLineOnceInOrder(plan, 45);
    EXPECT_EQ(plan.pageCount, 3);
    struct Expect {
        int line, page, top;
    };
    for (const Expect &e :
         {Expect{0, 0, 44}, Expect{18, 0, 944}, Expect{19, 1, 44}, Expect{38, 2, 44}, Expect{44, 2, 344}}) {
        const PlacedLine &p = plan.lines[e.line];
        EXPECT_EQ(p.page, e.page) << "line " << e.line;
        EXPECT_EQ(p.rect, QRect(170, e.top, 610, 50)) << "line " << e.line;
        EXPECT_LE(p.rect.top() + p.rect.height(), 1000) << "line " << e.line;
    }
    // Only the first line of the whole print is bold, not the first of each page.
    for (const PlacedLine &p : plan.lines)
        EXPECT_EQ(p.bold, p.line == 0) << "line " << p.line;
}

TEST(TextPrint, EdgeSizes)
{
    EXPECT_EQ(LayoutTextPrint(0, 50, QSize(900, 1000)).pageCount, 1);
    // A line taller than the page gets a page of its own instead of looping.
    const PrintPlan tall = LayoutTextPrint(3, 5000, QSize(900, 1000));
    expectEveryLineOnceInOrder(tall, 3);
    EXPECT_EQ(tall.pageCount, 3);
}

} // namespace
