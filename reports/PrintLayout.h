#pragma once
#include <QList>
#include <QRect>
#include <QSize>

// Where the report prints put their lines, in printer device units, without
// a printer: the print code in the forms only draws what these plan.

struct PlacedLine {
    int line = 0;   // index into the printed lines
    int page = 0;   // 0-based
    int column = 0; // 0-based column of its page
    QRect rect;     // the line's top-left corner is rect.topLeft(); text is cut at the rect
    bool bold = false;
};

struct PrintPlan {
    int pageCount = 1; // a print without lines still gives one empty page
    QList<PlacedLine> lines;
};

// Margins of the column print; the unpaid ticket form prints closer to the edge.
struct GridMargins {
    int left = 140;
    int top = 100;
    int reserve = 145; // room kept free below the last line of a column
    static GridMargins ticket() { return {40, 40, 80}; }
};

// The column print: `lineHeights` holds the text height of each line in
// order; `columns` is PrintColumnCount. Columns are page width div columns
// + 40 wide; a new column starts while it begins left of the page's right
// edge, after that a new page.
PrintPlan LayoutPrintGrid(const QList<int> &lineHeights, int columns, QSize page,
                          const GridMargins &margins = GridMargins());

// The plain text print of a memo: one line of height `lineHeight` below the
// other between x 170 and 780 from y 44, the first line bold. A line that
// would reach below the page goes to the top of a new page.
PrintPlan LayoutTextPrint(int lineCount, int lineHeight, QSize page);
