#include "comm/TaskHistoryModel.h"

#include "comm/Scheduler.h"

#include <QBrush>

TaskHistoryModel::TaskHistoryModel(QObject *parent)
    : QAbstractTableModel(parent)
{
    m_titles = {QStringLiteral("Task"),     QStringLiteral("Status"),   QStringLiteral("Progress"),
                QStringLiteral("Command"),  QStringLiteral("ECR Id"),   QStringLiteral("IP Addrress"),
                QStringLiteral("Start"),    QStringLiteral("End"),      QStringLiteral("File"),
                QStringLiteral("Log file")};
}

void TaskHistoryModel::addRow(int taskId, const QStringList &subItems)
{
    Row r;
    r.taskId = taskId;
    for (int i = 0; i < ColumnCount - 1 && i < subItems.size(); ++i)
        r.items[i] = subItems[i];
    beginInsertRows({}, int(m_rows.size()), int(m_rows.size()));
    m_rows.append(r);
    endInsertRows();
}

int TaskHistoryModel::rowOfTask(int taskId) const
{
    for (int i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].taskId == taskId)
            return i;
    return -1;
}

int TaskHistoryModel::taskOfRow(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows[row].taskId : -1;
}

QString TaskHistoryModel::subItem(int row, int sub) const
{
    if (row < 0 || row >= m_rows.size() || sub < 0 || sub >= ColumnCount - 1)
        return QString();
    return m_rows[row].items[sub];
}

void TaskHistoryModel::setSubItem(int row, int sub, const QString &text)
{
    if (row < 0 || row >= m_rows.size() || sub < 0 || sub >= ColumnCount - 1)
        return;
    m_rows[row].items[sub] = text;
    // The status colours the whole row.
    if (sub == 0)
        emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
    else
        emit dataChanged(index(row, sub + 1), index(row, sub + 1));
}

void TaskHistoryModel::removeTaskRow(int row)
{
    if (row < 0 || row >= m_rows.size())
        return;
    beginRemoveRows({}, row, row);
    m_rows.remove(row);
    endRemoveRows();
}

void TaskHistoryModel::clear()
{
    beginResetModel();
    m_rows.clear();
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
        return index.column() == 0 ? QString::number(r.taskId) : r.items[index.column() - 1];
    case Qt::UserRole: // sort key: numbers for the task column
        return index.column() == 0 ? QVariant(r.taskId) : QVariant(r.items[index.column() - 1].toLower());
    case Qt::ForegroundRole:
        if (r.items[0] == TaskStatusText(TaskDone))
            return QBrush(Qt::darkGreen);
        if (r.items[0] == TaskStatusText(TaskFailed))
            return QBrush(Qt::red);
        return {};
    default:
        return {};
    }
}

QVariant TaskHistoryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < m_titles.size())
        return m_titles[section];
    return QAbstractTableModel::headerData(section, orientation, role);
}

void TaskHistoryModel::setHeaderTitles(const QStringList &titles)
{
    m_titles = titles;
    emit headerDataChanged(Qt::Horizontal, 0, ColumnCount - 1);
}
