/*
 * Fills list and combo widgets with the registers of EcrArray and reads the user's choice back as
 * register ids. The ids and names are copied under TaskLock first; the lock is released before the
 * widgets are filled from the copy. TEcrCheckList puts such a list behind a drop-down button,
 * builds the button's text from the ticks and refills the list when the shell reports a changed
 * register list.
 */
#include "comm/ui/EcrPickers.h"

#include "comm/RegisterArrays.h"
#include "core/Language.h"

#include <QComboBox>
#include <QListWidget>

namespace {

struct EcrName {
    int id;
    QString name;
};

QList<EcrName> registerNames()
{
    QMutexLocker lock(&TaskLock);
    QList<EcrName> out;
    for (const TArrPP &pp : std::as_const(EcrArray))
        out.append({pp.QELMID, pp.QELMNAME});
    return out;
}

QString pickerHint()
{
    const QString t = GetLangString(13145);
    return t.isEmpty() ? QStringLiteral("Select the registers") : t;
}

} // namespace

void FillEcrCheckList(QListWidget *list)
{
    if (!list)
        return;
    list->setToolTip(pickerHint());
    list->clear();
    for (const EcrName &e : registerNames()) {
        auto *item = new QListWidgetItem(e.name, list);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setData(Qt::UserRole, e.id);
        // The item joined the list in its constructor, so count() is already 1 for the first
        // register and larger for the later ones.
        item->setCheckState(list->count() == 1 ? Qt::Checked : Qt::Unchecked);
    }
}

void FillEcrCombo(QComboBox *combo)
{
    if (!combo)
        return;
    combo->setToolTip(pickerHint());
    // The text has to be read before clear() wipes it. The register is found again by name, so one
    // that was renamed meanwhile is no longer selected.
    const QString current = combo->currentText();
    combo->clear();
    for (const EcrName &e : registerNames())
        combo->addItem(e.name, e.id);
    combo->setCurrentIndex(current.isEmpty() ? -1 : combo->findText(current, Qt::MatchExactly));
    // An editable combo can show text without a current item; emptying it avoids showing a name
    // while SelectedEcrId returns -1.
    if (combo->currentIndex() < 0 && combo->isEditable())
        combo->setEditText(QString());
}

QList<int> CheckedEcrIds(const QListWidget *list)
{
    QList<int> ids;
    if (!list)
        return ids;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->checkState() == Qt::Checked)
            ids.append(list->item(i)->data(Qt::UserRole).toInt());
    return ids;
}

int SelectedEcrId(const QComboBox *combo)
{
    if (!combo || combo->currentIndex() < 0)
        return -1;
    return combo->currentData().toInt();
}

#include "comm/ui/ShellWindow.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QSignalBlocker>
#include <QToolButton>
#include <QWidgetAction>

TEcrCheckList::TEcrCheckList(QWidget *parent) : QWidget(parent)
{
    button = new QToolButton(this);
    button->setObjectName(QStringLiteral("cleQelmEdit"));
    button->setPopupMode(QToolButton::InstantPopup);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setMinimumWidth(160);
    // Created without a parent because setDefaultWidget hands it to the action, which then owns
    // it.
    cleQelm = new QListWidget;
    cleQelm->setObjectName(QStringLiteral("cleQelm"));
    auto *menu = new QMenu(button);
    auto *action = new QWidgetAction(menu);
    action->setDefaultWidget(cleQelm);
    menu->addAction(action);
    button->setMenu(menu);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(button);
    setFocusProxy(button);
    connect(cleQelm, &QListWidget::itemChanged, this, [this] { updateText(); });
    if (frmMain)
        connect(frmMain, &TShellWindow::registerListChanged, this, &TEcrCheckList::refillKeepingTicks);
    updateText();
}

void TEcrCheckList::fill()
{
    // Blocks only the list widget's own signals, so updateText runs once at the end instead of for
    // every item; the view still follows its model.
    const QSignalBlocker block(cleQelm);
    FillEcrCheckList(cleQelm);
    updateText();
}

void TEcrCheckList::refillKeepingTicks()
{
    // Read before the refill, which ticks just the first register. With 2 and 5 ticked and
    // registers 1, 2 and 3 left, only 2 ends up ticked.
    const QList<int> ticked = checkedIds();
    const QSignalBlocker block(cleQelm);
    FillEcrCheckList(cleQelm);
    for (int i = 0; i < cleQelm->count(); ++i)
        cleQelm->item(i)->setCheckState(ticked.contains(cleQelm->item(i)->data(Qt::UserRole).toInt()) ? Qt::Checked
                                                                                                      : Qt::Unchecked);
    updateText();
}

void TEcrCheckList::updateText()
{
    QStringList names;
    for (int i = 0; i < cleQelm->count(); ++i)
        if (cleQelm->item(i)->checkState() == Qt::Checked)
            names << cleQelm->item(i)->text();
    button->setText(QLatin1Char('[') + names.join(QLatin1Char(',')) + QLatin1Char(']'));
}
