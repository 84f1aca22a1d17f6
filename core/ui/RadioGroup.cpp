/*
 * Shows a set of exclusive choices as radio buttons and reports the chosen one by its index.
 * setItems gives button i the group id i, so the checked id and idClicked already carry the item
 * index and need no lookup. setItems and setColumns both end in relayout, which places the buttons
 * again from the list.
 */
#include "core/ui/RadioGroup.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QRadioButton>

TRadioGroup::TRadioGroup(const QString &caption, QWidget *parent) : QGroupBox(caption, parent)
{
    m_group = new QButtonGroup(this);
    m_group->setExclusive(true);
    new QGridLayout(this);
    connect(m_group, &QButtonGroup::idClicked, this, [this](int id) { emit clicked(id); });
}

void TRadioGroup::setItems(const QStringList &items)
{
    // Replacing the buttons drops the choice, so itemIndex gives -1 until an item is chosen again.
    for (QRadioButton *b : std::as_const(m_buttons)) {
        m_group->removeButton(b);
        delete b;
    }
    m_buttons.clear();
    for (int i = 0; i < items.size(); ++i) {
        auto *b = new QRadioButton(items.at(i), this);
        m_group->addButton(b, i);
        m_buttons.append(b);
    }
    relayout();
}

QStringList TRadioGroup::items() const
{
    QStringList out;
    for (QRadioButton *b : m_buttons)
        out << b->text();
    return out;
}

QRadioButton *TRadioGroup::button(int index) const
{
    return index >= 0 && index < m_buttons.size() ? m_buttons.at(index) : nullptr;
}

void TRadioGroup::setItemText(int index, const QString &text)
{
    if (QRadioButton *b = button(index))
        b->setText(text);
}

void TRadioGroup::setColumns(int columns)
{
    // At least one column, because relayout divides by this number.
    m_columns = qMax(1, columns);
    relayout();
}

int TRadioGroup::itemIndex() const
{
    return m_group->checkedId();
}

void TRadioGroup::setItemIndex(int index)
{
    if (QRadioButton *b = button(index)) {
        b->setChecked(true);
        return;
    }
    // An exclusive group cannot clear itself: lift it for the moment.
    m_group->setExclusive(false);
    for (QRadioButton *b : std::as_const(m_buttons))
        b->setChecked(false);
    m_group->setExclusive(true);
}

void TRadioGroup::relayout()
{
    auto *grid = static_cast<QGridLayout *>(layout());
    // Items fill the rows from left to right: with 2 columns, item 3 lands in row 1, column 1.
    for (int i = 0; i < m_buttons.size(); ++i)
        grid->addWidget(m_buttons.at(i), i / m_columns, i % m_columns);
}
