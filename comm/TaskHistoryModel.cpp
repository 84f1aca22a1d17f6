/*
 * Keeps the rows that a view of started tasks shows, with a hash from task number to row beside
 * them so that a report finds its row without a search. Callers look a row up by number and change
 * its cells through setText, which tells attached views what to repaint. Each change of the row
 * list must bring the hash along, since a stale entry would send a text to another task's row.
 */
#include "comm/TaskHistoryModel.h"

#include "comm/Scheduler.h"

#include <QBrush>

TaskHistoryModel::TaskHistoryModel(QObject *parent)
    : QAbstractTableModel(parent)
{
    // The titles follow the order of the Column enum, because headerData picks them by section
    // number.
    m_titles = {QStringLiteral("Task"),     QStringLiteral("Status"),   QStringLiteral("Progress"),
                QStringLiteral("Command"),  QStringLiteral("ECR Id"),   QStringLiteral("IP Addrress"),
                QStringLiteral("Start"),    QStringLiteral("End"),      QStringLiteral("File"),
                QStringLiteral("Log file")};
}

void TaskHistoryModel::addRow(int taskId, Texts texts)
{
    Row r;
    r.taskId = taskId;
    // The number lives in taskId alone, so a text for ColTask is dropped like one out of range; a
    // column given twice keeps its last text.
    for (const auto &[column, text] : texts)
        if (column > ColTask && column < ColumnCount)
            r.texts[column] = text;
    const int row = int(m_rows.size());
    beginInsertRows({}, row, row);
    m_rows.append(r);
    // A number shown twice is found at its first row.
    if (!m_rowOfTask.contains(taskId))
        m_rowOfTask.insert(taskId, row);
    endInsertRows();
}

int TaskHistoryModel::rowOfTask(int taskId) const
{
    return m_rowOfTask.value(taskId, -1);
}

int TaskHistoryModel::taskOfRow(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows[row].taskId : -1;
}

QString TaskHistoryModel::text(int row, Column column) const
{
    if (row < 0 || row >= m_rows.size() || column < ColTask || column >= ColumnCount)
        return QString();
    return column == ColTask ? QString::number(m_rows[row].taskId) : m_rows[row].texts[column];
}

void TaskHistoryModel::setText(int row, Column column, const QString &text)
{
    if (row < 0 || row >= m_rows.size() || column <= ColTask || column >= ColumnCount)
        return;
    m_rows[row].texts[column] = text;
    // The status colours the whole row.
    if (column == ColStatus)
        emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
    else
        emit dataChanged(index(row, column), index(row, column));
}

void TaskHistoryModel::removeTaskRow(int row)
{
    if (row < 0 || row >= m_rows.size())
        return;
    beginRemoveRows({}, row, row);
    m_rows.remove(row);
    // The rows below moved up.
    m_rowOfTask.clear();
    // Going upwards lets the topmost row win: with task 7 in rows 1 and 4, the hash ends with 7 at
    // row 1, the same rule as in addRow.
    for (int i = int(m_rows.size()) - 1; i >= 0; --i)
        m_rowOfTask.insert(m_rows[i].taskId, i);
    endRemoveRows();
}

void TaskHistoryModel::clear()
{
    beginResetModel();
    m_rows.clear();
    m_rowOfTask.clear();
    endResetModel();
}

int TaskHistoryModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int TaskHistoryModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TaskHistoryModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row &r = m_rows[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return index.column() == ColTask ? QString::number(r.taskId) : r.texts[index.column()];
    case Qt::UserRole: // sort key: numbers for the task column
        // Lower case makes the text order ignore case; the number sorts 9 before 10, which its
        // text would not.
        return index.column() == ColTask ? QVariant(r.taskId) : QVariant(r.texts[index.column()].toLower());
    case Qt::ForegroundRole:
        // The colour depends on the exact status text, so the status has to be set from
        // TaskStatusText.
        if (r.texts[ColStatus] == TaskStatusText(TaskDone))
            return QBrush(Qt::darkGreen);
        if (r.texts[ColStatus] == TaskStatusText(TaskFailed))
            return QBrush(Qt::red);
        return {};
    default:
        return {};
    }
}

QVariant TaskHistoryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // With fewer titles than columns, the remaining sections fall through to Qt's default, the
    // section number plus one.
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < m_titles.size())
        return m_titles[section];
    return QAbstractTableModel::headerData(section, orientation, role);
}

void TaskHistoryModel::setHeaderTitles(const QStringList &titles)
{
    m_titles = titles;
    emit headerDataChanged(Qt::Horizontal, 0, ColumnCount - 1);
}
