/*
 * Extends the table view so that records can be entered from the keyboard column by column. Enter
 * takes one of two routes, through closeEditor when a cell was being edited and through
 * keyPressEvent when not, and both end in nextColumn. That changes the current cell, which brings
 * control to currentChanged, where the model is told to submit.
 */
#pragma once
#include <QHeaderView>
#include <QKeyEvent>
#include <QTableView>

// The grid: the number column is the record's identity and is never typed
// over; Enter moves to the next column; leaving a column posts the record.
// One cell is current; typing starts an edit.
class EditorGrid : public QTableView {
public:
    explicit EditorGrid(QWidget *parent = nullptr) : QTableView(parent)
    {
        setSelectionMode(QAbstractItemView::SingleSelection);
        setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::EditKeyPressed |
                        QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked);
        verticalHeader()->hide();
    }

protected:
    bool edit(const QModelIndex &index, EditTrigger trigger, QEvent *event) override
    {
        if (index.column() == 0)
            return false;
        return QTableView::edit(index, trigger, event);
    }
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override
    {
        QTableView::closeEditor(editor, hint);
        // Qt's delegate gives this hint when Enter ends an edit. Tab arrives with a different hint
        // that the base class already moves on, so advancing then would skip a column.
        if (hint == QAbstractItemDelegate::SubmitModelCache)
            nextColumn();
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        // During an edit the key is left to the base class.
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && state() != EditingState) {
            nextColumn();
            return;
        }
        QTableView::keyPressEvent(event);
    }
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override
    {
        QTableView::currentChanged(current, previous);
        // Only a column change within one row submits here; LinkGridAndTable handles row changes.
        if (previous.isValid() && current.isValid() && previous.row() == current.row() &&
            previous.column() != current.column() && model())
            model()->submit();
    }

private:
    void nextColumn()
    {
        const QModelIndex cur = currentIndex();
        // In the last column Enter stays where it is and does not wrap to the next row.
        if (cur.isValid() && cur.column() + 1 < model()->columnCount())
            setCurrentIndex(model()->index(cur.row(), cur.column() + 1));
    }
};
