#pragma once
#include <QGroupBox>
#include <QList>
#include <QStringList>

class QButtonGroup;
class QRadioButton;

// A captioned box of exclusive choices addressed by item index, laid out
// in a number of columns. -1 means nothing is chosen.
class TRadioGroup : public QGroupBox {
    Q_OBJECT
public:
    explicit TRadioGroup(const QString &caption = QString(), QWidget *parent = nullptr);

    void setItems(const QStringList &items);
    QStringList items() const;
    int count() const { return int(m_buttons.size()); }
    QRadioButton *button(int index) const;
    void setItemText(int index, const QString &text);
    void setColumns(int columns);

    int itemIndex() const;
    // Chooses an item without emitting `clicked`; an index out of range
    // chooses nothing.
    void setItemIndex(int index);

signals:
    // The operator chose an item.
    void clicked(int index);

private:
    void relayout();

    QButtonGroup *m_group;
    QList<QRadioButton *> m_buttons;
    int m_columns = 1;
};
