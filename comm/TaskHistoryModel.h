#pragma once
#include <QAbstractTableModel>
#include <QDateTime>
#include <QHash>
#include <QStringList>
#include <QVector>

#include <initializer_list>
#include <utility>

// The task list of the history page: one row per started task, found by its
// task number. Column 0 is the task number; the others are texts that the
// reports set by column.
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

    using Texts = std::initializer_list<std::pair<Column, QString>>;

    // Appends a row with the texts of the columns given.
    void addRow(int taskId, Texts texts);
    // Row of a task number, or -1.
    int rowOfTask(int taskId) const;
    int taskOfRow(int row) const;
    // The text of a column (ColTask: the task number).
    QString text(int row, Column column) const;
    void setText(int row, Column column, const QString &text);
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
        QString texts[ColumnCount]; // ColTask unused
    };
    QVector<Row> m_rows;
    QHash<int, int> m_rowOfTask;
    QStringList m_titles;
};
