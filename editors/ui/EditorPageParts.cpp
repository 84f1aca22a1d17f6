/*
 * Supplies the building blocks that editor pages are put together from: captions, buttons, flag
 * cells, a record navigator, the link between grid and table, and docking. The table's cursor is
 * the shared state: navigator buttons move it, LinkGridAndTable carries grid row changes to it,
 * and SyncGridRow carries its moves back to the grid. Callers pass in the posting and syncing
 * steps as functions, so a refused post can stop a move. The docking functions need the main
 * window to exist.
 */
#include "editors/ui/EditorPageParts.h"

#include "comm/ui/EcrPickers.h"
#include "comm/ui/ShellWindow.h"
#include "core/Language.h"
#include "core/table/SaveFile.h"
#include "core/table/TdxMemData.h"
#include "core/table/TdxMemTableModel.h"
#include "core/ui/Dialogs.h"

#include <QComboBox>
#include <QFile>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>

QString KeyedText(const char *key, const QString &def)
{
    // An entry that is present but empty also falls back to the default, so a caption does not
    // turn blank.
    const QString t = LangKey(QString::fromLatin1(key), def);
    return t.isEmpty() ? def : t;
}

QString WithMnemonic(const QString &text, QChar letter)
{
    if (text.contains(QLatin1Char('&')))
        return text;
    // The search ignores case, and a letter that is not found marks the first character: "Save"
    // with 'v' gives "Sa&ve", with 'x' it gives "&Save".
    qsizetype at = text.indexOf(letter, 0, Qt::CaseInsensitive);
    if (at < 0)
        at = 0;
    QString out = text;
    out.insert(at, QLatin1Char('&'));
    return out;
}

QPushButton *NewNamedButton(QWidget *parent, const char *name, const char *caption)
{
    auto *b = new QPushButton(QString::fromLatin1(caption), parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

QComboBox *NewEcrPicker(QWidget *parent, QLabel **label, const char *labelName, const QString &caption)
{
    *label = new QLabel(caption, parent);
    (*label)->setObjectName(QString::fromLatin1(labelName));
    auto *combo = new QComboBox(parent);
    combo->setObjectName(QStringLiteral("cbx1"));
    combo->setMinimumContentsLength(16);
    (*label)->setBuddy(combo);
    return combo;
}

// ------------------------------------------------------------ flag cells

namespace {

bool isOn(const QModelIndex &index)
{
    // Anything but "1" counts as off, including an empty cell, so the first toggle of an empty
    // cell stores "1".
    return index.data(Qt::DisplayRole).toString() == QLatin1String("1");
}

} // namespace

QWidget *FlagCellDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                        const QModelIndex &index) const
{
    // A null editor tells the view that there is nothing to open for this cell.
    return isFlag(index) ? nullptr : QStyledItemDelegate::createEditor(parent, option, index);
}

void FlagCellDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    if (isFlag(index)) {
        // The text is cleared below so that the stored digit is not drawn beside the box.
        option->features |= QStyleOptionViewItem::HasCheckIndicator;
        option->checkState = isOn(index) ? Qt::Checked : Qt::Unchecked;
        option->text.clear();
    }
}

bool FlagCellDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                   const QModelIndex &index)
{
    if (!isFlag(index))
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    bool toggle = false;
    if (event->type() == QEvent::MouseButtonRelease)
        toggle = static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton;
    else if (event->type() == QEvent::KeyPress)
        toggle = static_cast<QKeyEvent *>(event)->key() == Qt::Key_Space;
    // A double click is reported as handled but changes nothing itself; toggling is left to the
    // button releases. Other events return false.
    if (!toggle)
        return event->type() == QEvent::MouseButtonDblClick;
    model->setData(index, isOn(index) ? QStringLiteral("0") : QStringLiteral("1"), Qt::EditRole);
    return true;
}

// ------------------------------------------------------------ navigator

void BuildNavButtons(QWidget *bar, std::initializer_list<NavKind> kinds, QToolButton **out)
{
    // Object name, symbol or word, hint; in the order of NavKind.
    static const struct {
        const char *name, *text, *hint;
    } defs[] = {{"nbFirst", "|<", "First"},
                {"nbPrior", "<", "Prior"},
                {"nbNext", ">", "Next"},
                {"nbLast", ">|", "Last"},
                {"nbDelete", "-", "Delete"},
                {"nbEdit", "Edit", "Edit"},
                {"nbPost", "Post", "Post"},
                {"nbCancel", "X", "Cancel"},
                {"nbRefresh", "Refresh", "Refresh"},
                {"nbLocate", "Locate", "Locate"},
                {"nbRecordView", "View", "Record View"},
                {"nbFilter", "Filter", "Filter"}};
    auto *layout = new QHBoxLayout(bar);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    for (const NavKind kind : kinds) {
        // The enum value is the index into defs, so a new NavKind needs its entry at the same
        // place. For kinds {First, Edit}, out[0] comes from defs[0] and out[1] from defs[5]. The
        // caller's array must have room for one pointer per kind.
        const auto &d = defs[int(kind)];
        auto *b = new QToolButton(bar);
        b->setObjectName(QString::fromLatin1(d.name));
        b->setText(QString::fromLatin1(d.text));
        b->setToolTip(QString::fromLatin1(d.hint));
        b->setAccessibleName(QString::fromLatin1(d.hint));
        // Clicking the button does not take the focus, so it stays in the grid.
        b->setFocusPolicy(Qt::TabFocus);
        *out++ = b;
        layout->addWidget(b);
    }
    layout->addStretch(1);
}

void ConnectNavSteps(QObject *context, const NavSteps &steps, TdxMemData &table, const std::function<bool()> &post)
{
    // The slots keep this pointer, so the table must live as long as the connections, which end
    // with context.
    TdxMemData *t = &table;
    // Builds the slot for one step from a member function pointer. The post runs first, and when
    // it returns false the cursor stays on the record with the unfinished edit.
    const auto move = [t, post](void (TdxMemData::*step)()) {
        return [t, post, step] {
            if (t->isActive() && post())
                (t->*step)();
        };
    };
    QObject::connect(steps.first, &QToolButton::clicked, context, move(&TdxMemData::first));
    QObject::connect(steps.prior, &QToolButton::clicked, context, move(&TdxMemData::prior));
    QObject::connect(steps.next, &QToolButton::clicked, context, move(&TdxMemData::next));
    QObject::connect(steps.last, &QToolButton::clicked, context, move(&TdxMemData::last));
    QObject::connect(steps.edit, &QToolButton::clicked, context, [t] {
        if (t->isActive() && !t->isEmpty())
            t->edit();
    });
    QObject::connect(steps.post, &QToolButton::clicked, context, [post] { post(); });
    QObject::connect(steps.cancel, &QToolButton::clicked, context, [t] { t->cancel(); });
}

NavState UpdateNavSteps(const NavSteps &steps, const TdxMemData &table)
{
    NavState s;
    s.active = table.isActive();
    s.editing = table.state() == DataSetState::Edit || table.state() == DataSetState::Insert;
    s.rows = s.active && !table.isEmpty();
    // recNo counts from 1. With three records and the cursor on record 1, First and Prior are off
    // while Next and Last are on; an empty or inactive table turns all four off.
    const bool notFirst = s.rows && table.recNo() > 1;
    const bool notLast = s.rows && table.recNo() < table.recordCount();
    steps.first->setEnabled(notFirst);
    steps.prior->setEnabled(notFirst);
    steps.next->setEnabled(notLast);
    steps.last->setEnabled(notLast);
    steps.edit->setEnabled(s.rows && !s.editing);
    steps.post->setEnabled(s.editing);
    steps.cancel->setEnabled(s.editing);
    return s;
}

void SetNavHint(QToolButton *button, int id)
{
    // The present hint is passed as the default text, and the accessible name is then copied from
    // the result so the two stay equal.
    button->setToolTip(LangCaption(id, button->toolTip()));
    button->setAccessibleName(button->toolTip());
}

// ------------------------------------------------------------ grid and table

bool PostPendingEdit(TdxMemData &table)
{
    // With no edit or insert open there is nothing to post, which counts as success and lets the
    // caller's move go ahead.
    if (table.state() != DataSetState::Edit && table.state() != DataSetState::Insert)
        return true;
    return table.post();
}

void SyncGridRow(QTableView *grid, const TdxMemTableModel *model, const TdxMemData &table)
{
    if (!table.isActive() || table.controlsDisabled())
        return;
    // Converts the record number, counted from 1, to a grid row counted from 0. Record number 0
    // gives -1 and is turned away below, as is a row the model does not have.
    const int row = table.recNo() - 1;
    if (row < 0 || row >= model->rowCount())
        return;
    // Stopping when the row already matches keeps the column and ends the exchange of updates
    // between grid and table.
    const QModelIndex cur = grid->currentIndex();
    if (cur.isValid() && cur.row() == row)
        return;
    // Column 0 is not kept because EditorGrid refuses to edit it; column 1 is taken instead, or
    // column 0 if the model has just one column.
    const int column = cur.isValid() && cur.column() > 0 ? cur.column() : std::min(1, model->columnCount() - 1);
    grid->selectionModel()->setCurrentIndex(model->index(row, column), QItemSelectionModel::ClearAndSelect);
}

void LinkGridAndTable(QWidget *context, QTableView *grid, TdxMemTableModel *model, TdxMemData &table,
                      const std::function<bool()> &paused, const std::function<bool()> &post,
                      const std::function<void()> &sync, const std::function<void()> &updateNavigator)
{
    TdxMemData *t = &table;
    // The grid must have its model before this call: Qt creates a new selection model with each
    // setModel, and this connection stays with the old one.
    QObject::connect(grid->selectionModel(), &QItemSelectionModel::currentRowChanged, context,
                     [t, paused, post, sync](const QModelIndex &current) {
                         // The row comparison breaks the loop: when the grid moved because
                         // SyncGridRow followed the table, the rows already agree and nothing is
                         // posted.
                         if (paused() || !current.isValid() || !t->isActive() || current.row() == t->recNo() - 1)
                             return;
                         // The table still stands on the old record after a refused post, so
                         // syncing brings the grid back to it.
                         if (!post()) {
                             sync();
                             return;
                         }
                         t->setRecNo(current.row() + 1);
                     });
    const auto follow = [sync, updateNavigator] {
        sync();
        updateNavigator();
    };
    QObject::connect(t, &TdxMemData::currentChanged, context, follow);
    // A change of state does not move the cursor, so only the navigator is refreshed.
    QObject::connect(t, &TdxMemData::stateChanged, context, updateNavigator);
    QObject::connect(model, &QAbstractItemModel::modelReset, context, follow);
}

void SetColumnChars(QTableView *grid, const TdxMemTableModel *model, int column, int chars)
{
    const QFontMetrics fm(grid->font());
    // The title gets 16 extra pixels and the text 8. At an average of 7 pixels, 10 characters need
    // 78, but a title 70 wide needs 86 and wins.
    const int header = fm.horizontalAdvance(model->headerData(column, Qt::Horizontal).toString()) + 16;
    grid->setColumnWidth(column, std::max(header, fm.averageCharWidth() * chars + 8));
}

bool WriteDownloadFile(QWidget *form, const QString &fileName, const QByteArray &bytes)
{
    QString why;
    if (!WriteFileWhole(fileName, bytes, &why)) {
        ShowError(form, FormatText(LangText(91612, "The download file %s could not be written.\n%s"), {fileName, why}));
        return false;
    }
    return true;
}

// ------------------------------------------------------------ docking

bool EditorDockReady()
{
    // DockEcrEditor uses frmMain without a check of its own, so ask this before creating or
    // docking a page.
    return frmMain != nullptr;
}

void DockEcrEditor(QWidget *editor, QComboBox *combo, bool created, const QString &caption)
{
    // Connecting on each docking would add a further refill of the combo per signal. The editor is
    // the context object, so Qt drops the connection when the editor is destroyed.
    if (created)
        QObject::connect(frmMain, &TShellWindow::registerListChanged, editor, [combo] { FillEcrCombo(combo); });
    FillEcrCombo(combo);
    frmMain->ShowDocked(editor, caption);
}
