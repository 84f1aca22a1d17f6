#pragma once
#include <QAbstractTableModel>
#include <QDateTime>
#include <QStringList>
#include <QVector>

// The task list of the history page: one row per started task. Column 0 is
// the task number (the row's caption); columns 1..9 are the sub-items 0..8
// that the reports update by number.
class TaskHistoryModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        ColTask = 0,
        ColStatus,
        ColProgress,
        ColCommand,
        ColEcrId,
        ColAddress,
        ColStart,
        ColEnd,
        ColFile,
        ColLogFile,
        ColumnCount
    };

    explicit TaskHistoryModel(QObject *parent = nullptr);

    // Appends a row; the sub-items in order 0..8.
    void addRow(int taskId, const QStringList &subItems);
    // Row of a task number (exact caption), or -1.
    int rowOfTask(int taskId) const;
    int taskOfRow(int row) const;
    QString subItem(int row, int sub) const;
    void setSubItem(int row, int sub, const QString &text);
    void removeTaskRow(int row);
    void clear();
    int rows() const { return int(m_rows.size()); }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    void setHeaderTitles(const QStringList &titles);

private:
    struct Row {
        int taskId = 0;
        QString items[ColumnCount - 1];
    };
    QVector<Row> m_rows;
    QStringList m_titles;
};
