#pragma once
#include <QStyledItemDelegate>

// Item delegate of a list whose columns may be too narrow for their texts: a
// cell that cannot show its whole text shows it as its tool tip.
class TCutTextTips : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

    // Whether the cell's text is wider than the room the view gives it.
    bool isCut(const QAbstractItemView *view, const QStyleOptionViewItem &option, const QModelIndex &index) const;
};
