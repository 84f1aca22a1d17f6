#pragma once
#include <QStyledItemDelegate>
#include <QWidget>

#include <functional>
#include <initializer_list>

class QComboBox;
class QLabel;
class QPushButton;
class QTableView;
class QToolButton;
class TdxMemData;
class TdxMemTableModel;

// Pieces the editor pages share: the navigator over the table, the grid that
// follows the table's cursor, the register picker and the docking of a page.

// The keyed text of the language files, `def` when it has none.
QString KeyedText(const char *key, const QString &def);
inline QString KeyedText(const char *key, const char *def)
{
    return KeyedText(key, QString::fromLatin1(def));
}
// A mnemonic on the first `letter` of a caption that has none.
QString WithMnemonic(const QString &text, QChar letter);
// A push button with its design object name and caption.
QPushButton *NewNamedButton(QWidget *parent, const char *name, const char *caption);
// The register picker: its label (buddy set) and the combo "cbx1".
QComboBox *NewEcrPicker(QWidget *parent, QLabel **label, const char *labelName, const QString &caption);
// Tab order from `first` (none: from the first of `rest`) through the
// widgets of `rest`; the last one is returned.
template <class Widgets> QWidget *ChainTabOrder(QWidget *first, const Widgets &rest)
{
    QWidget *previous = first;
    for (QWidget *w : rest) {
        if (previous)
            QWidget::setTabOrder(previous, w);
        previous = w;
    }
    return previous;
}
inline QWidget *ChainTabOrder(QWidget *first, std::initializer_list<QWidget *> rest)
{
    return ChainTabOrder<std::initializer_list<QWidget *>>(first, rest);
}

// Flag cells of an editor grid: a check box drawn for "1" or "0"; a left
// click or Space toggles it. There is no in-place editor.
class FlagCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    virtual bool isFlag(const QModelIndex &index) const = 0;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
};

// The buttons a navigator may have.
enum class NavKind { First, Prior, Next, Last, Delete, Edit, Post, Cancel, Refresh, Locate, RecordView, Filter };
// The buttons in a row on `bar`, reached by Tab only, each with its object
// name, its symbol or word and its hint; out[i] is kinds[i].
void BuildNavButtons(QWidget *bar, std::initializer_list<NavKind> kinds, QToolButton **out);

// The steps every editor's navigator has.
struct NavSteps {
    QToolButton *first, *prior, *next, *last, *edit, *post, *cancel;
};
// The steps of a navigator whose buttons are indexed by Page's names.
template <class Page> NavSteps NavStepsOf(QToolButton *const *nav)
{
    return {nav[Page::nbFirst], nav[Page::nbPrior], nav[Page::nbNext],  nav[Page::nbLast],
            nav[Page::nbEdit],  nav[Page::nbPost],  nav[Page::nbCancel]};
}
// A move posts a pending edit first (`post`); Edit needs a record; Cancel
// drops the edit.
void ConnectNavSteps(QObject *context, const NavSteps &steps, TdxMemData &table, const std::function<bool()> &post);
// What the navigator may do now; the steps are enabled by it.
struct NavState {
    bool active, editing, rows;
};
NavState UpdateNavSteps(const NavSteps &steps, const TdxMemData &table);
// The hint of a button from a numbered text, also read by screen readers.
void SetNavHint(QToolButton *button, int id);

// Posts a pending edit; true when none is left.
bool PostPendingEdit(TdxMemData &table);
// The grid row of the table's current record becomes current (in the
// column it was in, the first after the number otherwise).
void SyncGridRow(QTableView *grid, const TdxMemTableModel *model, const TdxMemData &table);
// The grid and the table's cursor move together. A row change of the grid
// posts a pending edit first (a refused one puts the grid back) and is let
// pass while `paused` says so; the table's moves, state changes and a reset
// of the model call `sync` and `updateNavigator`.
void LinkGridAndTable(QWidget *context, QTableView *grid, TdxMemTableModel *model, TdxMemData &table,
                      const std::function<bool()> &paused, const std::function<bool()> &post,
                      const std::function<void()> &sync, const std::function<void()> &updateNavigator);
// A column at least `chars` characters wide, and at least as wide as its title.
void SetColumnChars(QTableView *grid, const TdxMemTableModel *model, int column, int chars);

// Writes a built download file as a whole; false with the reason shown.
bool WriteDownloadFile(QWidget *form, const QString &fileName, const QByteArray &bytes);

// Docks an editor on the editing page: one just created gets its register
// combo kept in step with the register list; the combo is filled now.
void DockEcrEditor(QWidget *editor, QComboBox *combo, bool created, const QString &caption);
bool EditorDockReady();

// The main window's item of an editor with a register combo: the editor is
// made once, then docked (DockEcrEditor).
template <class Form> void ShowEcrEditor(Form *&instance, QComboBox *Form::*combo, const QString &caption)
{
    if (!EditorDockReady())
        return;
    const bool created = !instance;
    if (created)
        instance = new Form;
    DockEcrEditor(instance, instance->*combo, created, caption);
}
