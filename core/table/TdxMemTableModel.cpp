/*
 * Adapts a TdxMemData to Qt's model interface. It keeps its own list of visible field indexes and
 * its own row count, and changes both only between the begin and end calls of a model change,
 * which mostly follow the table's paired signals. Reads take the stored record, or the current one
 * while it is being edited. Writes go through the table's cursor and state, so the resulting row
 * changes come back as signals rather than being announced by the writing methods.
 */
#include "core/table/TdxMemTableModel.h"

TdxMemTableModel::TdxMemTableModel(TdxMemData *table, QObject *parent) : QAbstractTableModel(parent), m_table(table)
{
    // Field 0 is skipped. With fields 0 to 4 and field 2 hidden, m_columns is {1, 3, 4}, so column
    // 1 shows field 3.
    for (int f = 1; f < table->fieldCount(); ++f)
        if (table->fieldDef(f).visible)
            m_columns.append(f);
    m_rows = table->recordCount();

    connect(table, &TdxMemData::recordsAboutToBeReset, this, [this] { beginResetModel(); });
    connect(table, &TdxMemData::recordsReset, this, [this] {
        m_rows = m_table->recordCount();
        m_columns.clear();
        for (int f = 1; f < m_table->fieldCount(); ++f)
            if (m_table->fieldDef(f).visible)
                m_columns.append(f);
        endResetModel();
    });
    connect(table, &TdxMemData::recordAboutToBeInserted, this, [this](int row) { beginInsertRows({}, row, row); });
    connect(table, &TdxMemData::recordInserted, this, [this](int) {
        // Changed between begin and end, because Qt expects rowCount() to give the old count until
        // the insertion has been announced.
        ++m_rows;
        endInsertRows();
    });
    connect(table, &TdxMemData::recordAboutToBeRemoved, this, [this](int row) { beginRemoveRows({}, row, row); });
    connect(table, &TdxMemData::recordRemoved, this, [this](int) {
        --m_rows;
        endRemoveRows();
    });
    // Qt wants the row before which the moved one lands, counted before the move: 2 to 5 passes 6,
    // while 5 to 2 passes 2.
    connect(table, &TdxMemData::recordAboutToBeMoved, this,
            [this](int from, int to) { beginMoveRows({}, from, from, {}, to > from ? to + 1 : to); });
    connect(table, &TdxMemData::recordMoved, this, [this](int, int) { endMoveRows(); });
    connect(table, &TdxMemData::recordChanged, this, [this](int row) {
        // A row out of range or a table with no visible columns has no valid index to report.
        if (row >= 0 && row < m_rows && !m_columns.isEmpty())
            emit dataChanged(index(row, 0), index(row, int(m_columns.size()) - 1));
    });
    connect(table, &TdxMemData::currentChanged, this, &TdxMemTableModel::currentRecordChanged);
}

void TdxMemTableModel::updateColumns()
{
    beginResetModel();
    m_columns.clear();
    if (m_table)
        for (int f = 1; f < m_table->fieldCount(); ++f)
            if (m_table->fieldDef(f).visible)
                m_columns.append(f);
    // The guarded pointer turns null when the table is destroyed; the model then becomes empty.
    m_rows = m_table ? m_table->recordCount() : 0;
    endResetModel();
}

int TdxMemTableModel::fieldOfColumn(int column) const
{
    return column >= 0 && column < m_columns.size() ? m_columns[column] : -1;
}

int TdxMemTableModel::columnOfField(int field) const
{
    return int(m_columns.indexOf(field));
}

int TdxMemTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int TdxMemTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

bool TdxMemTableModel::isEditedRow(int row) const
{
    // recNo counts from 1 and rows from 0, so record 3 is row 2. Callers check m_table first.
    return m_table->state() == DataSetState::Edit && m_table->recNo() - 1 == row;
}

QVariant TdxMemTableModel::data(const QModelIndex &index, int role) const
{
    if (!m_table || !index.isValid())
        return {};
    const int f = fieldOfColumn(index.column());
    // The table may run ahead of the view while its controls are disabled.
    const int pos = m_table->storagePosition(index.row());
    if (f < 0 || pos < 0)
        return {};
    // The edited row is read through the same accessor setData() writes to, so values not yet
    // posted show up.
    const TdxField field = isEditedRow(index.row()) ? m_table->field(f) : m_table->storedField(f, pos);
    const TdxFieldDef &def = m_table->fieldDef(f);
    switch (role) {
    case Qt::DisplayRole:
        // A plain Boolean appears as a check box, so its text stays empty; with an onGetText
        // handler it is shown as text instead.
        if (def.kind == FieldKind::Boolean && !def.onGetText)
            return QVariant();
        return field.displayText();
    case Qt::EditRole:
        return def.onGetText ? QVariant(field.text()) : field.value();
    case Qt::CheckStateRole:
        if (def.kind == FieldKind::Boolean && !def.onGetText)
            return field.asBoolean() ? Qt::Checked : Qt::Unchecked;
        return {};
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(def.alignment | Qt::AlignVCenter);
    default:
        return {};
    }
}

QVariant TdxMemTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || !m_table)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (orientation == Qt::Vertical)
        return section + 1;
    const int f = fieldOfColumn(section);
    if (f < 0)
        return {};
    const TdxFieldDef &def = m_table->fieldDef(f);
    return def.displayLabel.isEmpty() ? def.name : def.displayLabel;
}

Qt::ItemFlags TdxMemTableModel::flags(const QModelIndex &index) const
{
    if (!m_table || !index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags fl = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    const int f = fieldOfColumn(index.column());
    if (f > 0 && !m_table->readOnly() && !m_table->fieldDef(f).readOnly) {
        const TdxFieldDef &def = m_table->fieldDef(f);
        // A cell is either checkable or editable, matching how data() presents it.
        fl |= (def.kind == FieldKind::Boolean && !def.onGetText) ? Qt::ItemIsUserCheckable : Qt::ItemIsEditable;
    }
    return fl;
}

bool TdxMemTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!m_table || !index.isValid() || (role != Qt::EditRole && role != Qt::CheckStateRole))
        return false;
    const int f = fieldOfColumn(index.column());
    if (f <= 0)
        return false;
    TdxMemData &t = *m_table;
    // Another row, or a pending insert, must be finished before the cursor moves. With recNo 5 in
    // Edit, writing to row 4 skips this and continues the same edit.
    if (t.recNo() - 1 != index.row() || t.state() == DataSetState::Insert) {
        if (!t.checkBrowseMode() || !t.setRecNo(index.row() + 1))
            return false;
    }
    if (t.state() == DataSetState::Browse && !t.edit())
        return false;
    TdxField field = t.field(f);
    // Only Qt::Checked sets true; a partially checked value clears the field.
    if (role == Qt::CheckStateRole)
        return field.setAsBoolean(value.toInt() == Qt::Checked);
    if (value.typeId() == QMetaType::QString)
        return field.setText(value.toString());
    return field.setValue(value);
}

bool TdxMemTableModel::insertRows(int row, int count, const QModelIndex &parent)
{
    if (!m_table || parent.isValid() || count < 1)
        return false;
    TdxMemData &t = *m_table;
    for (int i = 0; i < count; ++i) {
        // A row past the end, or one the cursor cannot reach, appends. With 3 records, row 3 and
        // count 2, the first pass appends and the second inserts at record 4.
        const bool ok = (row < t.recordCount() && t.setRecNo(row + 1)) ? t.insert() : t.append();
        if (!ok)
            return false;
        // Each record is posted separately, so a failure cancels only the current one and earlier
        // ones remain.
        if (!t.post()) {
            t.cancel();
            return false;
        }
    }
    return true;
}

bool TdxMemTableModel::removeRows(int row, int count, const QModelIndex &parent)
{
    if (!m_table || parent.isValid() || count < 1)
        return false;
    TdxMemData &t = *m_table;
    // The record number stays the same because later records move up: row 2, count 3 deletes
    // record 3 three times. A failure midway does not restore those already deleted.
    for (int i = 0; i < count; ++i)
        if (!t.setRecNo(row + 1) || !t.deleteRecord())
            return false;
    return true;
}

bool TdxMemTableModel::submit()
{
    // False tells the view that the pending record could not be completed; without a table there
    // is nothing to submit.
    return !m_table || m_table->checkBrowseMode();
}

void TdxMemTableModel::revert()
{
    if (m_table)
        m_table->cancel();
}
