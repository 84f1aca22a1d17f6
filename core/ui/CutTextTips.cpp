/*
 * Shows a cell's full text as a tool tip when the cell is too narrow for it. The view passes its
 * help events to helpEvent, which asks isCut to measure the text.
 */
#include "core/ui/CutTextTips.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QStyle>
#include <QToolTip>

bool TCutTextTips::isCut(const QAbstractItemView *view, const QStyleOptionViewItem &option,
                         const QModelIndex &index) const
{
    // The text and font the cell is drawn with.
    QStyleOptionViewItem opt = option;
    // Fills in the icon and check box too, so the style leaves their space out of the text
    // rectangle.
    initStyleOption(&opt, index);
    if (opt.text.isEmpty())
        return false;
    const QStyle *style = view ? view->style() : QApplication::style();
    const QRect room = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, view);
    // The style keeps a margin on either side of the text.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    // With a room of 100 and a margin of 3, a text wider than 94 pixels counts as cut.
    return opt.fontMetrics.horizontalAdvance(opt.text) > room.width() - 2 * margin;
}

bool TCutTextTips::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                             const QModelIndex &index)
{
    if (event->type() != QEvent::ToolTip || !view || !index.isValid())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    if (isCut(view, option, index)) {
        QToolTip::showText(event->globalPos(), index.data(Qt::DisplayRole).toString(), view->viewport(),
                           view->visualRect(index));
    } else {
        // Otherwise the tip of a cell visited before could stay up over this one.
        QToolTip::hideText();
    }
    return true;
}
