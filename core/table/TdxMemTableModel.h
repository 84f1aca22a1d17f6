#pragma once
#include "core/table/TdxMemData.h"

#include <QAbstractTableModel>
#include <QList>
#include <QPointer>

// A grid's view of a table: one row per record in cursor order, one column
// per visible field (never the hidden RecId). Editing a cell moves the
// table's cursor to its row and puts the record in edit; the record is
// posted when the view submits (leaving the row) or when the cursor moves.
// While the table's controls are disabled the model sends nothing and
// catches up with one reset when they are enabled again.
class TdxMemTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TdxMemTableModel(TdxMemData *table, QObject *parent = nullptr);

    TdxMemData *table() const { return m_table; }
    int fieldOfColumn(int column) const;
    int columnOfField(int field) const;
    // Rebuilds the columns after field visibility or labels changed.
    void updateColumns();

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    bool insertRows(int row, int count, const QModelIndex &parent = {}) override;
    bool removeRows(int row, int count, const QModelIndex &parent = {}) override;

public slots:
    bool submit() override; // posts a pending edit
    void revert() override; // cancels it

signals:
    void currentRecordChanged(int row);

private:
    bool isEditedRow(int row) const;

    QPointer<TdxMemData> m_table;
    QList<int> m_columns; // field index per column
    int m_rows = 0;
};
