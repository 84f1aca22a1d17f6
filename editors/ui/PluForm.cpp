/*
 * Edits the data module's PLU table in a grid and loads, saves, fills, searches and filters it
 * before the files for a register are built. Grid, navigator and dialogs work on the same table,
 * so steps such as find, locate and download first post a pending edit through postCurrent and
 * stop when it is refused; syncGridRow and updateNavigator then bring the view back in line. Steps
 * that belong to other forms are reached through PluHooks, and their buttons stay hidden while the
 * hooks are unset. The table is read from plu.txt when the form is built and written back when the
 * form is destroyed or the program quits.
 */
#include "editors/ui/PluForm.h"

#include "comm/ui/DownloadForm.h"
#include "comm/ui/EcrPickers.h"
#include "comm/ui/ShellWindow.h"
#include "core/DataModule.h"
#include "core/ErrorLog.h"
#include "core/IniFile.h"
#include "core/Language.h"
#include "core/ModelLimits.h"
#include "core/SysInfo.h"
#include "core/table/TdxMemData.h"
#include "core/table/TdxMemTableModel.h"
#include "core/ui/Dialogs.h"
#include "core/ui/McTypeSetForm.h"
#include "core/ui/ProgressPanel.h"
#include "editors/PluDownload.h"
#include "editors/PluTable.h"
#include "editors/ui/EditorDemo.h"
#include "editors/ui/EditorGrid.h"
#include "editors/ui/EditorPageParts.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>
#include <QValidator>

// Set by ShowPluEditor and cleared by the destructor. Null means that no editor exists, and the
// next ShowPluEditor builds one.
TfrmPLU *frmPLU = nullptr;

// The hooks are a function-local static, so they exist from the first call, whatever the order in
// which other units are initialised. An unset hook has nothing to call: test it before each use,
// as the methods below do, and do not keep the result, since a hook may be set later.
PluEditorHooks &PluHooks()
{
    static PluEditorHooks hooks;
    return hooks;
}

// Returns the prompt procedure by reference, so another one can be assigned in place of the input
// dialog. The default returns true only when the dialog was accepted; on cancel *text keeps its
// value, and a null text merely drops the answer.
PluInputProc &PluInputBox()
{
    static PluInputProc proc = [](QWidget *parent, const QString &title, const QString &prompt, QString *text) {
        bool ok = false;
        const QString answer = QInputDialog::getText(parent, title, prompt, QLineEdit::Normal, QString(), &ok);
        if (ok && text)
            *text = answer;
        return ok;
    };
    return proc;
}

namespace {

QString numbered(int id, const char *english)
{
    return LangText(id, english);
}

QString confirmCaption()
{
    return LangCaption(10108, QStringLiteral("Confirm"));
}

// No is the preselected button, and every answer other than Yes counts as a refusal.
bool askConfirm(QWidget *parent, const QString &text)
{
    return Dialogs()->message(parent, QMessageBox::Question, confirmCaption(), text, QMessageBox::Yes | QMessageBox::No,
                              QMessageBox::No) == QMessageBox::Yes;
}

// Suggestions only: the Unit combo is editable, so other units can be typed. The combo limits
// typing to four characters, which the longest entry here, opak, just fills.
const QStringList UnitItems = {QStringLiteral("szt"), QStringLiteral("kg"),   QStringLiteral("dag"),
                               QStringLiteral("g"),   QStringLiteral("m2"),   QStringLiteral("m3"),
                               QStringLiteral("l"),   QStringLiteral("opak"), QStringLiteral("t"),
                               QStringLiteral("m"),   QStringLiteral("km")};
// The whole item text, number included, is what the delegate hands to the model, and setEditorData
// finds the item again by exact match. Rewording an item therefore affects how existing cell texts
// are matched.
const QStringList DescriptionAddItems = {QStringLiteral("0 - OFF"), QStringLiteral("1 - AUTOMATIC"),
                                         QStringLiteral("2 - ASK")};
const QStringList DescriptionTypeItems = {QStringLiteral("0 - MANUALLY DURING SALE"),
                                          QStringLiteral("1 - CHOISE FROM GENERAL LIST"),
                                          QStringLiteral("2 - ASSIGNED TO PLU NUMBER")};

// Column widths in characters.
int displayChars(const QString &field)
{
    // Exact names are tried first, then the two prefixes, and any other field gets 10.
    // applyFieldVisibility caps the result at 40, so the 48 of Name and the 60 of
    // GDPLUDESCRIPTIONLEN both end as 40 in the grid.
    static const QHash<QString, int> widths = {
        {QStringLiteral("PluNo"), 10},     {QStringLiteral("Bcode"), 13},
        {QStringLiteral("DepId"), 10},     {QStringLiteral("Name"), 48},
        {QStringLiteral("Unit"), 15},      {QStringLiteral("TaxIndex"), 6},
        {QStringLiteral("Fares"), 20},     {QStringLiteral("Recycle"), 10},
        {QStringLiteral("LinkPluNo"), 10}, {QStringLiteral("GDPLUDESCRIPTIONLEN"), 60}};
    if (widths.contains(field))
        return widths.value(field);
    if (field.startsWith(QLatin1String("barcode")))
        return 13;
    if (field.startsWith(QLatin1String("Description")))
        return 20;
    return 10;
}

// Refuses every character the field's key filter drops.
class KeyFilterValidator : public QValidator {
public:
    KeyFilterValidator(PluKeyClass keyClass, QObject *parent) : QValidator(parent), m_class(keyClass) {}
    // Looks at characters only, not at length or value, and never answers Intermediate: one
    // refused character rejects the whole input, pasted text included. Empty text is acceptable
    // because there is nothing to refuse. MachineType is read on each call, so a change of machine
    // type counts from the next key on.
    State validate(QString &input, int &) const override
    {
        for (QChar c : input)
            if (!PluKeyAccepted(m_class, c, MachineType))
                return Invalid;
        return Acceptable;
    }

private:
    PluKeyClass m_class;
};

// In-place editors of the grid: combos for the unit and the description
// settings, a check box for the weight flag, key-filtered edits elsewhere.
class PluDelegate : public FlagCellDelegate {
public:
    PluDelegate(TdxMemTableModel *model, QObject *parent) : FlagCellDelegate(parent), m_model(model) {}

    // Maps a visible column to its field name. A field index of 0 or less gives an empty name,
    // which createEditor takes as a cell without an editor.
    QString fieldName(const QModelIndex &index) const
    {
        const int f = m_model->fieldOfColumn(index.column());
        return f > 0 ? m_model->table()->fieldDef(f).name : QString();
    }

    // Picks the editor by field name rather than by column number, because columns shift when
    // fields are shown or hidden. Returning null opens no in-place editor; WEIGHT gets none
    // because isFlag marks it as a check box cell.
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        const QString name = fieldName(index);
        if (name.isEmpty() || name == QLatin1String("WEIGHT"))
            return nullptr;
        if (name == QLatin1String("Unit")) {
            auto *combo = new QComboBox(parent);
            combo->setObjectName(QStringLiteral("wwDBComboBox1"));
            combo->setEditable(true);
            combo->addItems(UnitItems);
            // The limit is set on the combo's inner line edit, which exists only after
            // setEditable(true); before that lineEdit() returns null.
            combo->lineEdit()->setMaxLength(4);
            return combo;
        }
        // The prefix tests let one branch serve the numbered fields DescriptionAdd1 to 5 and
        // DescriptionType1 to 5.
        const bool add = name.startsWith(QLatin1String("DescriptionAdd"));
        if (add || name.startsWith(QLatin1String("DescriptionType"))) {
            auto *combo = new QComboBox(parent);
            combo->setObjectName(add ? QStringLiteral("cbb_DESCRIPTIONAdd") : QStringLiteral("cbb_DESCRIPTIONType"));
            combo->addItems(add ? DescriptionAddItems : DescriptionTypeItems);
            return combo;
        }
        auto *edit = new QLineEdit(parent);
        edit->setFrame(false);
        const PluKeyClass keyClass = PluFieldKeyClass(name);
        // The edit owns its validator, so both disappear together when the view discards the
        // editor. Fields of class Any are left without one and take every character.
        if (keyClass != PluKeyClass::Any)
            edit->setValidator(new KeyFilterValidator(keyClass, edit));
        if (name == QLatin1String("TaxIndex"))
            edit->setObjectName(QStringLiteral("wwDBEdit3"));
        if (name == QLatin1String("Fares")) {
            edit->setObjectName(QStringLiteral("wwDBEdit4"));
            edit->setMaxLength(1);
        }
        const TdxFieldDef &def = m_model->table()->fieldDef(m_model->fieldOfColumn(index.column()));
        // Text fields with a known size may not be typed longer than that size. Fares is excluded
        // because this limit would replace the single character set just above.
        if (def.kind == FieldKind::Text && def.size > 0 && name != QLatin1String("Fares"))
            edit->setMaxLength(def.size);
        return edit;
    }

    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        const QString text = index.data(Qt::EditRole).toString();
        // The editable combo shows any stored text, also a unit that is not in its list. The fixed
        // ones can only select an item, and a text that findText does not know gives -1, which
        // selects nothing.
        if (auto *combo = qobject_cast<QComboBox *>(editor)) {
            if (combo->isEditable())
                combo->setEditText(text);
            else
                combo->setCurrentIndex(combo->findText(text));
        } else if (auto *edit = qobject_cast<QLineEdit *>(editor)) {
            edit->setText(text);
        }
    }

    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override
    {
        QString text;
        if (auto *combo = qobject_cast<QComboBox *>(editor))
            text = combo->currentText();
        else if (auto *edit = qobject_cast<QLineEdit *>(editor))
            text = edit->text();
        else
            return;
        if (text == index.data(Qt::EditRole).toString())
            return; // unchanged: the record does not enter editing
        model->setData(index, text, Qt::EditRole);
    }

protected:
    // Must name the same field that createEditor turns away; otherwise the cell would get both a
    // check box and a text editor, or neither.
    bool isFlag(const QModelIndex &index) const override { return fieldName(index) == QLatin1String("WEIGHT"); }

private:
    // Borrowed: the form creates the model with itself as parent. It is needed here to turn
    // columns into field definitions.
    TdxMemTableModel *m_model;
};

} // namespace

// The grid: the number column stays in place while the others scroll (a
// second view over the same model lies on top of the first column); Enter
// moves to the next column.
// The editors' grid with the PLU number column kept in view.
class PluGrid : public EditorGrid {
public:
    // The overlay is a child of the grid itself, not of its viewport, so it can also cover the
    // heading of the first column. It is deleted with the grid.
    explicit PluGrid(QWidget *parent) : EditorGrid(parent), frozen(new QTableView(this)) {}

    // Meant to be called once, after construction: a second call would make every connection below
    // twice.
    void init(TdxMemTableModel *model)
    {
        setModel(model);
        frozen->setObjectName(QStringLiteral("wwDBGrid1Fixed"));
        frozen->setModel(model);
        // setModel gives each view a selection model of its own, so the shared one has to be set
        // after it. From then on the selected row and the current cell are the same in both views.
        frozen->setSelectionModel(selectionModel());
        // The overlay takes no keyboard focus and opens no editors, so typing and cursor keys stay
        // with the main grid.
        frozen->setFocusPolicy(Qt::NoFocus);
        frozen->setEditTriggers(QAbstractItemView::NoEditTriggers);
        frozen->verticalHeader()->hide();
        // Row heights must agree in both views, or the numbers would stand beside the wrong
        // records. The default height is copied here, and later changes of single rows are passed
        // on by the vertical header's connection below.
        frozen->verticalHeader()->setDefaultSectionSize(verticalHeader()->defaultSectionSize());
        frozen->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        frozen->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        frozen->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        frozen->setHorizontalScrollMode(horizontalScrollMode());
        // Both views scroll by pixels because their scroll bar values are copied to each other. If
        // one counted rows and the other pixels, the same value would mean different places.
        frozen->setVerticalScrollMode(ScrollPerPixel);
        setVerticalScrollMode(ScrollPerPixel);
        frozen->setSelectionBehavior(selectionBehavior());
        frozen->setSelectionMode(selectionMode());
        frozen->setStyleSheet(QStringLiteral("QTableView { border: none; }"));
        // Viewport and overlay are siblings inside the grid. With the viewport underneath, cells
        // that scroll sideways pass behind the number column.
        viewport()->stackUnder(frozen);

        // Only the first column has a visible counterpart in the overlay, so other resizes need no
        // action. The geometry follows because the overlay is exactly as wide as that column.
        connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int section, int, int size) {
            if (section == 0) {
                frozen->setColumnWidth(0, size);
                updateFrozenGeometry();
            }
        });
        connect(verticalHeader(), &QHeaderView::sectionResized, this,
                [this](int section, int, int size) { frozen->setRowHeight(section, size); });
        // The two scroll bars drive each other without looping, because setting a value a bar
        // already has emits no signal. Scrolling one to 120 sets the other to 120, whose echo then
        // changes nothing.
        connect(frozen->verticalScrollBar(), &QAbstractSlider::valueChanged, verticalScrollBar(),
                &QAbstractSlider::setValue);
        connect(verticalScrollBar(), &QAbstractSlider::valueChanged, frozen->verticalScrollBar(),
                &QAbstractSlider::setValue);
        // A model reset can change the number of columns, so the set of hidden ones is worked out
        // again.
        connect(model, &QAbstractItemModel::modelReset, this, &PluGrid::updateFrozenColumns);
        updateFrozenColumns();
        frozen->show();
    }

    // Hides every overlay column but the first, then copies that column's width from the main
    // grid. It has to run after the main grid's columns and widths are final, which is why
    // applyFieldVisibility calls it last. Without a model or columns only the geometry is
    // refreshed.
    void updateFrozenColumns()
    {
        const int columns = model() ? model()->columnCount() : 0;
        for (int c = 0; c < columns; ++c)
            frozen->setColumnHidden(c, c != 0);
        if (columns > 0)
            frozen->setColumnWidth(0, columnWidth(0));
        updateFrozenGeometry();
    }

    // Double clicks on the number column land in this view and not in the main grid, so the form
    // connects to both.
    QTableView *frozen;

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QTableView::resizeEvent(event);
        updateFrozenGeometry();
    }

    // The cursor never stands under the fixed column.
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override
    {
        QModelIndex current = QTableView::moveCursor(action, modifiers);
        // A move that ends in the number column is shifted to column 1 of the same row. With a
        // single column there is nowhere to shift to, so the index is kept.
        if (current.isValid() && current.column() == 0 && model()->columnCount() > 1)
            current = model()->index(current.row(), 1);
        // Moving left can leave the new cell partly under the overlay, which the base class knows
        // nothing about. With pixel scrolling, a cell starting at 50 and an overlay 80 wide give
        // the bar's value minus 30; the cells shift right by 30 and the cell then starts at 80,
        // the overlay's edge.
        if (action == MoveLeft && current.column() > 0 && visualRect(current).topLeft().x() < frozen->columnWidth(0)) {
            const int newValue =
                horizontalScrollBar()->value() + visualRect(current).topLeft().x() - frozen->columnWidth(0);
            horizontalScrollBar()->setValue(newValue);
        }
        return current;
    }

    // The number column is visible at any horizontal position, so requests for it are dropped; the
    // base class would scroll back to the far left. The vertical part is dropped too, so pass an
    // index with a column above 0 to bring a row into view.
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override
    {
        if (index.column() > 0)
            QTableView::scrollTo(index, hint);
    }

private:
    // Places the overlay right of the row header and makes it tall enough to include the column
    // heading. With a frame of 1, a row header 30 wide, a first column of 80, a viewport 400 high
    // and a heading of 25, it sits at 31, 1 and measures 80 by 425.
    void updateFrozenGeometry()
    {
        frozen->setGeometry(verticalHeader()->isVisible() ? verticalHeader()->width() + frameWidth() : frameWidth(),
                            frameWidth(), columnWidth(0), viewport()->height() + horizontalHeader()->height());
    }
};

// ---------------------------------------------------------------- form

TdxMemData &TfrmPLU::table() const
{
    // The table belongs to the data module, so its records outlive this window. DM must not be
    // null here: ShowPluEditor builds no form without it, and savePluTableFile tests it before
    // calling this method.
    return DM->dxMDPLU;
}

QTableView *TfrmPLU::grid() const
{
    return wwDBGrid1;
}

// The order of the steps matters. Field definitions are adjusted before the model is built on
// them, the navigator exists before the tab order and the captions use it, and the table file is
// loaded before the grid is linked to the table. Visibility, button states and the current row are
// settled last, when all of these exist.
TfrmPLU::TfrmPLU(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmPLU"));
    TdxMemData &t = table();

    // The name column shows 48 characters of the 40 the name holds.
    const int nameField = t.fieldIndex(QStringLiteral("Name"));
    t.fieldDef(nameField).displayWidth = 48;
    for (const char *centred : {"Bcode", "DepId", "Name"})
        t.fieldDef(t.fieldIndex(QString::fromLatin1(centred))).alignment = Qt::AlignHCenter;
    // btn1Click lowers ImportAllowed while the duplicate check runs and raises it again
    // afterwards.
    ImportAllowed = true;
    PluNameCheck = false;

    // Top: the register of Upload, Find, Add PLU.
    auto *top = new QWidget(this);
    cbx1 = NewEcrPicker(top, &Label1, "Label1", QStringLiteral("Select ECR"));
    Button2 = new QPushButton(QStringLiteral("Upload"), top);
    Button2->setObjectName(QStringLiteral("Button2"));
    lblPluKey = new QLabel(QStringLiteral("PLU Key"), top);
    lblPluKey->setObjectName(QStringLiteral("lblPluKey"));
    edtPluKey = new QLineEdit(top);
    edtPluKey->setObjectName(QStringLiteral("edtPluKey"));
    edtPluKey->setToolTip(QStringLiteral("Please Input PluNo or PluName"));
    lblPluKey->setBuddy(edtPluKey);
    btnEditExtraBarCode = new QPushButton(QStringLiteral("EditExtraBarCode"), top);
    btnEditExtraBarCode->setObjectName(QStringLiteral("btnEditExtraBarCode"));
    btnAddPlu = new QPushButton(QStringLiteral("Add PLU"), top);
    btnAddPlu->setObjectName(QStringLiteral("btnAddPlu"));
    auto *topLayout = new QHBoxLayout(top);
    topLayout->setContentsMargins(0, 0, 0, 0);
    // The list type is spelled out because the elements point to different widget classes, from
    // which the compiler cannot deduce a common type.
    for (QWidget *w : std::initializer_list<QWidget *>{Label1, cbx1, Button2})
        topLayout->addWidget(w);
    topLayout->addSpacing(16);
    for (QWidget *w : std::initializer_list<QWidget *>{lblPluKey, edtPluKey, btnEditExtraBarCode, btnAddPlu})
        topLayout->addWidget(w);
    topLayout->addStretch(1);

    auto *navBar = new QWidget(this);
    navBar->setObjectName(QStringLiteral("wwDBNavigator1"));
    buildNavigator(navBar);

    m_model = new TdxMemTableModel(&t, this);
    wwDBGrid1 = new PluGrid(this);
    wwDBGrid1->setObjectName(QStringLiteral("wwDBGrid1"));
    // A view does not take ownership of its delegate, so the grid is passed as parent. The overlay
    // gets no such delegate, since it never opens an editor.
    wwDBGrid1->setItemDelegate(new PluDelegate(m_model, wwDBGrid1));
    wwDBGrid1->init(m_model);
    // Lets eventFilter see the grid's keys before the grid handles them, which the Down, Insert
    // and Ctrl+Delete handling depends on.
    wwDBGrid1->installEventFilter(this);

    // Bottom: file buttons, the range and the download buttons.
    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->installEventFilter(this);
    const auto button = [this](const char *name, const char *caption) { return NewNamedButton(Panel1, name, caption); };
    btnNew = button("btnNew", "New");
    btnOpen = button("btnOpen", "Open");
    btnSave = button("btnSave", "Save");
    lbFrom = new QLabel(QStringLiteral("PLU No From"), Panel1);
    lbFrom->setObjectName(QStringLiteral("lbFrom"));
    seFrom = new QSpinBox(Panel1);
    seFrom->setObjectName(QStringLiteral("seFrom"));
    lbFrom->setBuddy(seFrom);
    lbTo = new QLabel(QStringLiteral("To"), Panel1);
    lbTo->setObjectName(QStringLiteral("lbTo"));
    seTo = new QSpinBox(Panel1);
    seTo->setObjectName(QStringLiteral("seTo"));
    lbTo->setBuddy(seTo);
    btn1 = button("btn1", "Delete And Update PLU");
    btnDeletePLU = button("btnDeletePLU", "Delete PLU");
    btnPrepareDeletePLU = button("btnPrepareDeletePLU", "Prepare Delete PLU");
    btnCheckDuplicates = button("btnCheckDuplicates", "Check Duplicates");
    Button1 = button("Button1", "demo");
    btnDownload = button("btnDownload", "Erase Download");
    auto *bottom = new QHBoxLayout(Panel1);
    bottom->setContentsMargins(0, 0, 0, 0);
    for (QWidget *w :
         std::initializer_list<QWidget *>{btnNew, btnOpen, btnSave, lbFrom, seFrom, lbTo, seTo, btn1, btnDeletePLU,
                                          btnPrepareDeletePLU, btnCheckDuplicates, Button1, btnDownload})
        bottom->addWidget(w);
    bottom->addStretch(1);
    // This button and the register list beside it start hidden; a double click on Panel1 shows or
    // hides them, see eventFilter.
    btnCheckDuplicates->hide();
    cleQelm = new QListWidget(Panel1);
    cleQelm->setObjectName(QStringLiteral("cleQelm"));
    cleQelm->setMaximumHeight(64);
    cleQelm->setAccessibleName(LangCaption(13113, QStringLiteral("Select ECR")));
    // Inserted by the button's position, since the layout already ends in a stretch and appending
    // would put the list at the far right.
    bottom->insertWidget(bottom->indexOf(btnCheckDuplicates) + 1, cleQelm);
    cleQelm->hide();
    Button1->hide();
    // The erase download is not offered.
    btnDownload->hide();

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(top);
    layout->addWidget(navBar);
    layout->addWidget(wwDBGrid1, 1);
    layout->addWidget(Panel1);

    // The tab order follows the layout.
    ChainTabOrder(ChainTabOrder(ChainTabOrder(cbx1, {Button2, edtPluKey, btnEditExtraBarCode, btnAddPlu}), m_nav),
                  {wwDBGrid1, btnNew, btnOpen, btnSave, seFrom, seTo, btn1, btnDeletePLU, btnPrepareDeletePLU,
                   btnCheckDuplicates});

    // applyFieldLabels ends by updating the model's columns, so these calls must stay below the
    // creation of m_model.
    resetRange();
    loadPluTableFile();
    applyTexts();
    applyFieldLabels();

    // Other machine types have no extra-barcode dialog: the button only finds.
    const bool extraBarcodes = MachineType == 2 && PluHooks().editExtraBarcodes;
    btnEditExtraBarCode->setText(extraBarcodes ? KeyedText("L249", QStringLiteral("EditExtraBarCode"))
                                               : KeyedText("L288", QStringLiteral("GO")));
    edtPluKey->setMinimumWidth(extraBarcodes ? 120 : 190);

    connect(btnNew, &QPushButton::clicked, this, &TfrmPLU::btnNewClick);
    connect(Button1, &QPushButton::clicked, this, &TfrmPLU::Button1Click);
    connect(btnOpen, &QPushButton::clicked, this, &TfrmPLU::btnOpenClick);
    connect(btnSave, &QPushButton::clicked, this, &TfrmPLU::btnSaveClick);
    connect(btnAddPlu, &QPushButton::clicked, this, &TfrmPLU::btnAddPluClick);
    connect(btnEditExtraBarCode, &QPushButton::clicked, this, &TfrmPLU::btnEditExtraBarCodeClick);
    // Enter in the key field clicks the button, so typing and clicking take the same path through
    // btnEditExtraBarCodeClick.
    connect(edtPluKey, &QLineEdit::returnPressed, btnEditExtraBarCode, &QPushButton::click);
    connect(btn1, &QPushButton::clicked, this, &TfrmPLU::btn1Click);
    connect(btnDeletePLU, &QPushButton::clicked, this, &TfrmPLU::btnDeletePLUClick);
    // The hook is tested first, so nothing is posted when there is no step to run, and the step
    // runs only when the pending edit was accepted.
    connect(btnPrepareDeletePLU, &QPushButton::clicked, this, [this] {
        if (PluHooks().prepareDeletePlu && postCurrent())
            PluHooks().prepareDeletePlu(*this);
    });
    connect(btnCheckDuplicates, &QPushButton::clicked, this, [this] {
        if (PluHooks().checkDuplicates)
            reloadFromLastComparison();
    });
    connect(Button2, &QPushButton::clicked, this, [this] {
        if (PluHooks().upload)
            PluHooks().upload(*this, SelectedEcrId(cbx1), seFrom->value(), seTo->value());
    });
    // A double click on the number (the fixed column) opens the PLU's extra barcodes.
    const auto openExtraBarcodes = [this](const QModelIndex &index) {
        // postCurrent stands last in the test, so an edit is posted only when the click is going
        // to be acted on. A refused edit ends the action with the cursor still on its record.
        TdxMemData &t = table();
        if (!index.isValid() || index.column() != 0 || !PluHooks().editExtraBarcodes || !t.isActive() ||
            t.isEmpty() || !postCurrent())
            return;
        // Model rows count from 0 and record numbers from 1, so row 4 is record 5. The table has
        // to stand on the clicked row before PluNo and Name are read from it.
        if (index.row() != t.recNo() - 1)
            t.setRecNo(index.row() + 1);
        PluHooks().editExtraBarcodes(*this, t.fieldByName(QStringLiteral("PluNo")).asInteger(),
                                     t.fieldByName(QStringLiteral("Name")).asString());
    };
    connect(wwDBGrid1, &QAbstractItemView::doubleClicked, this, openExtraBarcodes);
    connect(wwDBGrid1->frozen, &QAbstractItemView::doubleClicked, this, openExtraBarcodes);

    // The lambdas read the form's state when they are called, so the link sees m_filling change
    // while runFill works.
    LinkGridAndTable(
        this, wwDBGrid1, m_model, t, [this] { return m_filling; }, [this] { return postCurrent(); },
        [this] { syncGridRow(); }, [this] { updateNavigator(); });
    // The table file is kept also when the program ends without closing the window.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &TfrmPLU::savePluTableFile);

    applyFieldVisibility();
    updateHookButtons();
    updateNavigator();
    syncGridRow();
}

// savePluTableFile copes with a data module that is already gone. The pointer is compared first so
// that destroying a different instance would not clear the reference to the registered one.
TfrmPLU::~TfrmPLU()
{
    savePluTableFile();
    if (frmPLU == this)
        frmPLU = nullptr;
}

// Must run before the tab order is chained and before applyTexts and updateNavigator, which all
// use the buttons placed in m_nav. The stepping buttons receive postCurrent as a callback, while
// Delete, Locate, Record View and Filter call methods of this form.
void TfrmPLU::buildNavigator(QWidget *bar)
{
    BuildNavButtons(bar,
                    {NavKind::First, NavKind::Prior, NavKind::Next, NavKind::Last, NavKind::Delete, NavKind::Edit,
                     NavKind::Post, NavKind::Cancel, NavKind::Locate, NavKind::RecordView, NavKind::Filter},
                    m_nav);
    ConnectNavSteps(this, NavStepsOf<TfrmPLU>(m_nav), table(), [this] { return postCurrent(); });
    connect(m_nav[nbDelete], &QToolButton::clicked, this, &TfrmPLU::navDeleteClick);
    connect(m_nav[nbLocate], &QToolButton::clicked, this, &TfrmPLU::locateDialog);
    connect(m_nav[nbRecordView], &QToolButton::clicked, this, &TfrmPLU::recordViewDialog);
    connect(m_nav[nbFilter], &QToolButton::clicked, this, &TfrmPLU::filterDialog);
}

// The present caption of a button or label is passed along as the default text, so the English
// captions given in the constructor serve as fallbacks.
void TfrmPLU::applyTexts()
{
    setWindowTitle(LangCaption(11401, QStringLiteral("PLU")));
    btnNew->setText(WithMnemonic(LangCaption(10313, btnNew->text()), QLatin1Char('N')));
    btnOpen->setText(WithMnemonic(LangCaption(10109, btnOpen->text()), QLatin1Char('O')));
    btnSave->setText(WithMnemonic(LangCaption(10110, btnSave->text()), QLatin1Char('S')));
    btnDownload->setText(KeyedText("L25", btnDownload->text()));
    btn1->setText(KeyedText("L246", btn1->text()));
    btnDeletePLU->setText(KeyedText("L245", btnDeletePLU->text()));
    btnPrepareDeletePLU->setText(KeyedText("L247", btnPrepareDeletePLU->text()));
    lblPluKey->setText(WithMnemonic(KeyedText("L248", lblPluKey->text()), QLatin1Char('K')));
    btnAddPlu->setText(WithMnemonic(KeyedText("L293", btnAddPlu->text()), QLatin1Char('A')));
    lbFrom->setText(WithMnemonic(LangCaption(11420, lbFrom->text()), QLatin1Char('F')));
    lbTo->setText(WithMnemonic(LangCaption(11421, lbTo->text()), QLatin1Char('T')));
    Button2->setText(LangCaption(10302, Button2->text()));
    Label1->setText(WithMnemonic(LangCaption(13113, Label1->text()), QLatin1Char('E')));

    // Post is absent from this table because its hint comes from a keyed text and not from a
    // number; it is set right after the loop.
    const struct {
        NavButton button;
        int id;
    } hints[] = {{nbFirst, 14121}, {nbPrior, 14122},  {nbNext, 14123},   {nbLast, 14124},       {nbDelete, 14126},
                 {nbEdit, 14127},  {nbCancel, 14129}, {nbLocate, 14144}, {nbRecordView, 14145}, {nbFilter, 14146}};
    for (const auto &h : hints)
        SetNavHint(m_nav[h.button], h.id);
    // Has to stand before the last loop, which copies the tooltips onto the buttons as their
    // captions.
    m_nav[nbPost]->setToolTip(KeyedText("L33", QStringLiteral("Post")));
    m_nav[nbPost]->setAccessibleName(m_nav[nbPost]->toolTip());
    // Buttons that show a word show it in the program's language; the
    // arrows keep their symbols.
    for (NavButton b : {nbEdit, nbPost, nbLocate, nbRecordView, nbFilter})
        m_nav[b]->setText(m_nav[b]->toolTip());
}

void TfrmPLU::applyFieldLabels()
{
    TdxMemData &t = table();
    // A name the table does not have gives a negative index and is skipped, so the lists below may
    // name fields that are absent.
    const auto label = [&t](const QString &field, const QString &text) {
        const int f = t.fieldIndex(field);
        if (f >= 0)
            t.fieldDef(f).displayLabel = text;
    };
    const struct {
        const char *field;
        int id;
    } numberedLabels[] = {{"RecId", 11409},     {"PluNo", 11410}, {"Bcode", 11411},  {"Name", 11412},
                          {"Price", 11413},     {"DepId", 11414}, {"Stock", 11415},  {"Recycle", 11416},
                          {"TaxIndex", 11417},  {"Unit", 11434},  {"WEIGHT", 11432}, {"Fares", 11433},
                          {"WarnStocks", 11435}};
    for (const auto &l : numberedLabels) {
        const QString field = QString::fromLatin1(l.field);
        // The field name itself is the default heading, except for WEIGHT, whose default reads
        // WEIGHT CARGO.
        const QString design = field == QLatin1String("WEIGHT") ? QStringLiteral("WEIGHT CARGO") : field;
        label(field, LangCaption(l.id, design));
    }
    for (int i = 1; i <= 10; ++i) {
        const QString field = QStringLiteral("barcode%1").arg(i);
        // barcode1 takes text 11422 and barcode10 takes 11431, which ends just below the 11432
        // used for WEIGHT.
        label(field, LangCaption(11421 + i, field));
    }
    for (int i = 1; i <= 5; ++i) {
        const QString add = QStringLiteral("DescriptionAdd%1").arg(i);
        const QString type = QStringLiteral("DescriptionType%1").arg(i);
        // The keys of the two groups alternate: for i = 1 they are L231 and L232, for i = 5 they
        // are L239 and L240. The temporary byte array lives until the end of the statement, so the
        // pointer stays valid during the call.
        label(add, KeyedText(QStringLiteral("L%1").arg(229 + 2 * i).toLatin1().constData(), add));
        label(type, KeyedText(QStringLiteral("L%1").arg(230 + 2 * i).toLatin1().constData(), type));
    }
    label(QStringLiteral("GDPLUDESCRIPTIONLEN"), KeyedText("L719", QStringLiteral("PLUDESCRIPTIONLEN")));
    // Done once at the end, when all labels are in the field definitions.
    m_model->updateColumns();
}

// The shown fields depend on the machine type and the ticket mode, so this runs again on each show
// and on New. Visibility comes first, then the model's columns, then their widths, and last the
// overlay, which copies the width of column 0.
void TfrmPLU::applyFieldVisibility()
{
    ApplyPluFieldVisibility(table(), MachineType, IsTicketMode);
    m_model->updateColumns();
    for (int c = 0; c < m_model->columnCount(); ++c)
        SetColumnChars(wwDBGrid1, m_model, c,
                       std::min(displayChars(table().fieldDef(m_model->fieldOfColumn(c)).name), 40));
    wwDBGrid1->updateFrozenColumns();
}

// Machine type and hooks may have changed while the form was hidden, so columns and buttons are
// brought up to date before the base class handles the event.
void TfrmPLU::showEvent(QShowEvent *event)
{
    applyFieldVisibility();
    updateHookButtons();
    QWidget::showEvent(event);
}

// Buttons of steps that live in other forms show once those are there.
void TfrmPLU::updateHookButtons()
{
    const PluEditorHooks &hooks = PluHooks();
    const bool upload = bool(hooks.upload);
    Label1->setVisible(upload);
    cbx1->setVisible(upload);
    Button2->setVisible(upload);
    btnPrepareDeletePLU->setVisible(bool(hooks.prepareDeletePlu));
    // The duplicate button and its list are only ever hidden here, not shown. Calling this again
    // therefore does not close them after the operator opened them with a double click.
    if (!hooks.checkDuplicates) {
        btnCheckDuplicates->hide();
        cleQelm->hide();
    }
}

void TfrmPLU::resetRange()
{
    // The upper limit is kept at 1 or more, so a MaxPluCount of 0 still gives the valid range 1 to
    // 1. Both boxes go back to 1, and a range the operator had entered is lost.
    for (QSpinBox *s : {seFrom, seTo}) {
        s->setRange(1, std::max(1, int(MaxPluCount)));
        s->setValue(1);
    }
}

void TfrmPLU::loadPluTableFile()
{
    // A missing file is no error: the method returns before touching the table.
    const QString fileName = ResolveFileCase(SysInfo.DataPath + QStringLiteral("plu.txt"));
    if (!QFile::exists(fileName))
        return;
    TdxMemData &t = table();
    CodeCheck = false;
    PluNameCheck = false;
    // Keeps attached views from following each record while the file is read. Both outcomes below
    // have to enable the controls again.
    t.disableControls();
    QString why;
    if (t.readTextFile(fileName, &why)) {
        // Blank records go before the sort, and first() follows it so that the cursor stands on
        // the first record in PluNo order.
        DeleteBlankPlus(t, false);
        t.setSortedField(QStringLiteral("PluNo"));
        t.first();
    } else {
        // The controls are enabled before the message, so the grid is usable again while the
        // message is up. m_unreadableFile is told of the file here, and savePluTableFile asks the
        // same object before it writes.
        t.enableControls();
        ShowError(this, m_unreadableFile.setAside(fileName, why));
        return;
    }
    t.enableControls();
}

// Can run twice in one session, on aboutToQuit and again in the destructor. A missing data module
// or a closed table counts as success because there is nothing to write; false means that the file
// was not written.
bool TfrmPLU::savePluTableFile()
{
    if (!DM || !table().isActive())
        return true;
    const QString fileName = ResolveFileCase(SysInfo.DataPath + QStringLiteral("plu.txt"));
    if (!m_unreadableFile.readyToSave())
        return false;
    QString why;
    if (!WritePluTableFile(table(), fileName, &why)) {
        ReportError(QStringLiteral("plu.txt"), why);
        return false;
    }
    return true;
}

void TfrmPLU::syncGridRow()
{
    // During a fill the row is left alone; runFill syncs it once at the end.
    if (!m_filling)
        SyncGridRow(wwDBGrid1, m_model, table());
}

void TfrmPLU::updateNavigator()
{
    // Delete, Locate and Record View need a record, but Filter needs only an open table. A filter
    // that matches nothing leaves no rows, and the button must stay enabled so that the filter can
    // be removed.
    const NavState s = UpdateNavSteps(NavStepsOf<TfrmPLU>(m_nav), table());
    m_nav[nbDelete]->setEnabled(s.rows);
    m_nav[nbLocate]->setEnabled(s.rows);
    m_nav[nbRecordView]->setEnabled(s.rows);
    m_nav[nbFilter]->setEnabled(s.active);
}

// Posts a pending edit as the navigator's Post does; the rules show why a
// refused record stays in edit.
bool TfrmPLU::postCurrent()
{
    return PostPendingEdit(table());
}

// ---------------------------------------------------------------- operations

bool TfrmPLU::btnOpenClick()
{
    CodeCheck = false;
    TdxMemData &t = table();
    // A pending edit is dropped, not posted, since opening a file replaces the table. This happens
    // before the file dialog, so cancelling the dialog does not bring the edit back.
    if (t.state() == DataSetState::Edit || t.state() == DataSetState::Insert)
        t.cancel();
    PluNameCheck = false;
    const QString fileName = Dialogs()->openFileName(this, LangCaption(10109, QStringLiteral("Open")), SysInfo.DataPath,
                                                     QStringLiteral("Text files(*.txt);;Excel files(*.xlsx *.xls)"));
    if (fileName.isEmpty())
        return false;

    Tfrm_process progress(this);
    const QString message = KeyedText("L13", QStringLiteral("Checking plu name duplicates, wait please..."));
    progress.setWindowTitle(message);
    // A range of 0 to 0 turns the bar into a busy indicator, as no step count is known for the
    // load.
    progress.ProgressBar1->setRange(0, 0);
    progress.show();
    progress.StepBy(0);

    PluLoadResult result;
    QString why;
    const bool ok = LoadPluFile(t, fileName, &result, &why);
    progress.close();
    // Repeated PLU numbers are reported as a list; for any other failure the reason in why is
    // shown.
    if (!ok) {
        if (!result.duplicates.isEmpty())
            ShowError(this, FormatText(numbered(90301, "The file %s holds these PLU numbers more than once: %s\n"
                                                       "A register takes each number once. The file was not "
                                                       "opened; the table is unchanged."),
                                       {fileName, JoinPluNumbers(result.duplicates)}));
        else
            ShowError(this, FormatText(numbered(90302, "The file %s could not be opened; the table is "
                                                       "unchanged.\n%s"),
                                       {fileName, why}));
        syncGridRow();
        return false;
    }
    // The range follows the file, so a download right after opening covers what was loaded. A spin
    // box holds its value within its limits: with a maximum of 1000, a last number of 1200 is
    // shown as 1000.
    seFrom->setValue(result.firstPluNo);
    seTo->setValue(result.lastPluNo);
    syncGridRow();
    if (!result.dropped.taxHI.isEmpty())
        ShowInfo(this, FormatText(numbered(90304, "This machine type has no tax rates H and I. These PLUs were "
                                                  "left out: %s"),
                                  {JoinPluNumbers(result.dropped.taxHI)}));
    // Takes the numbers from the spin boxes and not from the result, so the check covers the same
    // limited range a download would use.
    if (PluHooks().checkDuplicates)
        checkLocalDuplicates(seFrom->value(), seTo->value());
    return true;
}

// Returns false both when the dialog is cancelled and when writing fails; only the failure shows a
// message. The pending edit is settled before the dialog opens, so a refused one is gone even if
// no file is chosen.
bool TfrmPLU::btnSaveClick()
{
    // A record the rules refuse keeps its stored values in the file.
    if (!postCurrent())
        table().cancel();
    QString fileName = Dialogs()->saveFileName(this, LangCaption(10110, QStringLiteral("Save")), SysInfo.DataPath,
                                               QStringLiteral("Text files(*.txt);;Excel files(*.xlsx)"));
    if (fileName.isEmpty())
        return false;
    fileName = PluSaveFileName(fileName, PluFileKindOf(fileName));
    QString why;
    if (!SavePluFile(table(), fileName, &why)) {
        const QString text = FormatText(numbered(90303, "Save file error: %s"), {why});
        ReportError(text);
        ShowError(this, text);
        syncGridRow();
        return false;
    }
    syncGridRow();
    return true;
}

// Common part of New and the demo fill. Disabling the two buttons also works as a lock, because
// PluEditorDemoData reads their state to see whether a fill is running. m_filling keeps
// syncGridRow from following each record.
void TfrmPLU::runFill(bool demo)
{
    btnNew->setEnabled(false);
    Button1->setEnabled(false);
    m_filling = true;
    QElapsedTimer clock;
    clock.start();
    // The window repaints now and then; clicks wait until the fill is done.
    const PluLoopTick tick = [&clock](int) {
        // Events are handled at most once per 50 ms, about 20 times a second, however often the
        // fill calls the tick. Doing it on every call would slow the fill down.
        if (clock.elapsed() >= 50) {
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            clock.restart();
        }
    };
    QString why;
    const bool ok =
        demo ? FillDemoPlus(table(), MaxPluCount, tick, &why) : FillEmptyPluSlots(table(), MaxPluCount, tick, &why);
    // The flag has to fall before syncGridRow, which does nothing while it is set. The error is
    // shown last, when the buttons work again.
    m_filling = false;
    btnNew->setEnabled(true);
    Button1->setEnabled(true);
    syncGridRow();
    updateNavigator();
    if (!ok)
        ShowError(this, why);
}

// Besides the button, the machine type hook set in InstallPluEditorHooks calls this, so it must
// also work without a click by the operator.
void TfrmPLU::btnNewClick()
{
    // Also after a change of machine type: new limits, new columns.
    resetRange();
    applyFieldVisibility();
    runFill(false);
}

void TfrmPLU::Button1Click()
{
    runFill(true);
}

void TfrmPLU::btnAddPluClick()
{
    QString answer;
    if (!PluInputBox()(this, KeyedText("L289", QStringLiteral("Prompt")),
                       KeyedText("L290", QStringLiteral("Please Input PluNo")), &answer))
        return;
    QString why;
    // Every result returns on its own. Empty ends as quietly as a cancelled prompt, and only Added
    // changes the table, so only it refreshes the row and the navigator.
    switch (AddPluNumber(table(), answer, &why)) {
    case AddPluResult::Empty:
        return;
    case AddPluResult::Invalid:
        ShowInfo(this, KeyedText("L291", QStringLiteral("Invalid Input")));
        return;
    case AddPluResult::Exists:
        ShowInfo(this, KeyedText("L292", QStringLiteral("PluNo Have Exist")));
        return;
    case AddPluResult::Failed:
        // The reason may be empty, and then no message is opened.
        if (!why.isEmpty())
            ShowError(this, why);
        return;
    case AddPluResult::Added:
        syncGridRow();
        updateNavigator();
        return;
    }
}

bool TfrmPLU::btnEditExtraBarCodeClick()
{
    const QString key = edtPluKey->text();
    if (!postCurrent())
        return false;
    int pluNo = 0;
    switch (FindPlu(table(), key, &pluNo)) {
    case FindPluResult::NoNumber:
        ShowInfo(this, FormatText(KeyedText("L250", QStringLiteral("Can not Find PluNo %s")), {key}));
        return false;
    case FindPluResult::NoName:
        ShowInfo(this, FormatText(KeyedText("L251", QStringLiteral("Can not Find PluName %s")), {key}));
        return false;
    case FindPluResult::Found:
        break;
    }
    // From here on the current record is taken to be the one found: its row is shown, and its Name
    // goes to the extra barcode step.
    syncGridRow();
    // The same test as in the constructor, where it decides between the EditExtraBarCode and GO
    // captions. Both must change together, or the caption would promise something else than the
    // click does.
    if (MachineType == 2 && PluHooks().editExtraBarcodes)
        PluHooks().editExtraBarcodes(*this, pluNo, table().fieldByName(QStringLiteral("Name")).asString());
    return true;
}

// Calls BlankCurrentPlu, unlike Ctrl+Delete in the grid, which removes the record through
// deleteRecord. The two also ask with different texts.
void TfrmPLU::navDeleteClick()
{
    TdxMemData &t = table();
    if (!t.isActive() || t.isEmpty())
        return;
    const QString text = KeyedText("L19", numbered(10314, "Are you sure you want to delete the selected record?"));
    if (!askConfirm(this, text))
        return;
    QString why;
    // Views are held still while the record changes, and are enabled again before an error is
    // shown.
    t.disableControls();
    const bool ok = BlankCurrentPlu(t, &why);
    t.enableControls();
    if (!ok && !why.isEmpty())
        ShowError(this, why);
    syncGridRow();
}

// Runs in stages: post, confirm, duplicate check where a hook provides one, build the files, open
// the download form. Each stage returns when it fails, so ShowDownload is reached only with files
// that were built.
void TfrmPLU::btn1Click()
{
    // A refused record stays in edit (the rules said why): sending the
    // range now would send its old value.
    if (!postCurrent())
        return;
    if (!askConfirm(this, KeyedText("L294", QStringLiteral("Are you sure to delete and update indication range PLU?"))))
        return;
    // The range is read once, so the duplicate check and the download cover the same numbers.
    const int from = seFrom->value();
    const int to = seTo->value();
    if (PluHooks().checkDuplicates) {
        QElapsedTimer total;
        total.start();
        // Imports are barred only for the length of the check. The findings are cleared first, so
        // the warning below cannot quote those of an earlier run.
        ImportAllowed = false;
        m_firstFinding.clear();
        m_findingsLog.clear();
        // Only a result of 1 goes on to the download. 0 is reported as a failed check, 2 as a
        // finished check that keeps the range from being sent, and any other value ends without a
        // message.
        const int result = PluHooks().checkDuplicates(*this, from, to);
        ImportAllowed = true;
        // Timing output, off unless the ini file switches it on. Milliseconds are shown as seconds
        // with three decimals, so 1234 becomes 1.234.
        if (IniFile(ConfigIniPath()).readBool(QStringLiteral("Debug"), QStringLiteral("ShowTime"), false))
            ShowInfo(this, QStringLiteral("_NewAutoCheckDuplicates:") + QString::number(total.elapsed() / 1000.0, 'f', 3));
        if (result == 0)
            ShowError(this, KeyedText("L6", QStringLiteral("Check plu name duplicates error")));
        if (result == 2) {
            // The log may not have opened: the message itself says why nothing is sent.
            QString text = KeyedText("L7", QStringLiteral("Check plu name duplicates end"));
            if (!m_firstFinding.isEmpty())
                text += QLatin1Char('\n') +
                        FormatText(numbered(90308, "Nothing was sent: %s\nEvery finding is in %s."),
                                   {m_firstFinding, QDir::toNativeSeparators(m_findingsLog)});
            ShowWarning(this, text);
        }
        if (result != 1)
            return;
    }
    Tfrm_process progress(this);
    progress.show();
    QElapsedTimer clock;
    clock.start();
    const PluDownloadResult r = Download(table(), from, to, [&](int value, int maximum, const QString &text) {
        progress.setWindowTitle(text);
        // A maximum of 0 would turn the bar into a busy indicator, so it is raised to 1. The value
        // is held to the same bound: 12 of 10 is shown as 10.
        progress.ProgressBar1->setRange(0, std::max(1, maximum));
        progress.ProgressBar1->setValue(std::min(value, std::max(1, maximum)));
        // Title and bar are set on each call, but StepBy runs at most every 50 ms, so a long range
        // is not held up by the display.
        if (clock.elapsed() >= 50) {
            progress.StepBy(0);
            clock.restart();
        }
    });
    progress.close();
    if (!r.ok()) {
        ShowError(this, r.errors.join(QLatin1Char('\n')));
        return;
    }
    // Left-out barcodes are only a warning: the download goes on after the message.
    if (r.droppedExtraBarcodes > 0)
        ShowWarning(this, FormatText(numbered(90305, "The register holds fewer extra barcodes than the table: %s "
                                                     "of them were left out of the download."),
                                     {QString::number(r.droppedExtraBarcodes)}));
    // An empty kind means that there is nothing to send, and the method ends without opening the
    // download form.
    if (r.downloadKind.isEmpty())
        return;
    // For a pure deletion the delete file takes the place of the main file and the other two names
    // stay empty. Otherwise the PLU file leads, with the barcode file and the delete file beside
    // it. The start slot is passed in both cases.
    ShowDownload(r.downloadKind, r.downloadKind == DownloadKindDeletePlu ? r.deleteFile : r.pluFile,
                 r.downloadKind == DownloadKindDeletePlu ? QString() : r.barcodeFile,
                 r.downloadKind == DownloadKindDeletePlu ? QString() : r.deleteFile, r.startSlot);
}

// Sends only a delete file for the chosen range, with no duplicate check and no progress window.
// The numbers concerned are those with a blank or missing PLU, so a range in which every number is
// in use has nothing to delete.
void TfrmPLU::btnDeletePLUClick()
{
    if (!postCurrent())
        return;
    if (!askConfirm(this, KeyedText("L295", QStringLiteral("Are you sure to delete indication range PLU?"))))
        return;
    const PluDownloadResult r = BuildDeletePluFile(table(), seFrom->value(), seTo->value());
    if (!r.ok()) {
        ShowError(this, r.errors.join(QLatin1Char('\n')));
        return;
    }
    // Either sign of an empty job ends here, so the download form is not opened without a file.
    if (r.nothingToDelete || r.deleteFile.isEmpty()) {
        ShowInfo(this, FormatText(numbered(90306, "PLU numbers %s to %s hold no blank or missing PLU: there is "
                                                  "nothing to delete."),
                                  {QString::number(seFrom->value()), QString::number(seTo->value())}));
        return;
    }
    ShowDownload(DownloadKindDeletePlu, r.deleteFile, QString(), QString(), 0);
}

// ---------------------------------------------------------------- keys

bool TfrmPLU::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Panel1 && event->type() == QEvent::MouseButtonDblClick) {
        // Without the hook a double click on the panel changes nothing.
        if (PluHooks().checkDuplicates) {
            const bool show = !btnCheckDuplicates->isVisible();
            if (show) {
                // Nothing is compared until the operator ticks a register.
                FillEcrCheckList(cleQelm);
                for (int i = 0; i < cleQelm->count(); ++i)
                    cleQelm->item(i)->setCheckState(Qt::Unchecked);
            }
            btnCheckDuplicates->setVisible(show);
            cleQelm->setVisible(show);
        }
        // The event is passed on, so the panel still gets its double click.
        return false;
    }
    if (watched != wwDBGrid1)
        return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        TdxMemData &t = table();
        // Down is handled in two halves. The press stores the number of the record the cursor is
        // on before the grid moves it, and the release hands that number to AddNextPluNo. Repeats
        // are ignored in both halves, so holding the key scrolls through the table and adds at
        // most one step at the end.
        if (key->key() == Qt::Key_Down && !key->isAutoRepeat()) {
            const TdxField no = t.fieldByName(QStringLiteral("PluNo"));
            // A closed or empty table or a missing number stores -1, and the release then does
            // nothing.
            m_downArrowPluNo = t.isActive() && !t.isEmpty() && !no.isNull() ? no.asInteger() : -1;
        } else if (key->key() == Qt::Key_Insert && key->modifiers() == Qt::NoModifier && t.isActive()) {
            // The grid's own row insertion: the next free number.
            if (postCurrent())
                m_model->insertRows(m_model->rowCount(), 1);
            // The key is consumed even when the pending edit was refused, so the grid does not act
            // on it as well.
            return true;
        } else if (key->key() == Qt::Key_Delete && key->modifiers() == Qt::ControlModifier && t.isActive() &&
                   !t.isEmpty()) {
            if (askConfirm(this, LangCaption(14261, QStringLiteral("Delete record?"))))
                t.deleteRecord();
            // Consumed also when the operator answers No.
            return true;
        }
    } else if (event->type() == QEvent::KeyRelease) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Down && !key->isAutoRepeat() && m_downArrowPluNo >= 0) {
            const int remembered = m_downArrowPluNo;
            // Cleared before the call, so a further release without a new press adds nothing.
            m_downArrowPluNo = -1;
            AddNextPluNo(table(), remembered);
            syncGridRow();
        }
    }
    // Down is not consumed in either half, so the grid still moves its cursor as usual.
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------- grid dialogs

namespace {

// The shown fields, as the grid orders them.
QList<int> shownFields(const TdxMemTableModel *model)
{
    // The list holds field indexes, not column numbers, so callers can pass its entries straight
    // to fieldDef and field.
    QList<int> out;
    for (int c = 0; c < model->columnCount(); ++c)
        out << model->fieldOfColumn(c);
    return out;
}

// Each item carries its field index as data, so a dialog reads the chosen field from currentData
// and needs no knowledge of the column order. When the wanted field is not shown, the first item
// stays selected.
QComboBox *fieldCombo(QWidget *parent, const TdxMemTableModel *model, const QString &selected)
{
    auto *combo = new QComboBox(parent);
    for (int f : shownFields(model)) {
        const TdxFieldDef &d = model->table()->fieldDef(f);
        combo->addItem(d.displayLabel.isEmpty() ? d.name : d.displayLabel, f);
        if (d.name.compare(selected, Qt::CaseInsensitive) == 0)
            combo->setCurrentIndex(combo->count() - 1);
    }
    return combo;
}

} // namespace

// Locate: a value matched at the start of the field's text, case ignored.
void TfrmPLU::locateDialog()
{
    TdxMemData &t = table();
    if (!t.isActive() || t.isEmpty() || !postCurrent())
        return;
    QDialog dialog(this);
    dialog.setWindowTitle(LangCaption(18100, QStringLiteral("Locate")));
    auto *fields = fieldCombo(&dialog, m_model, QStringLiteral("Name"));
    auto *value = new QLineEdit(&dialog);
    auto *form = new QFormLayout(&dialog);
    auto *fieldLabel = new QLabel(WithMnemonic(LangCaption(14244, QStringLiteral("Fields")), QLatin1Char('F')));
    fieldLabel->setBuddy(fields);
    auto *valueLabel = new QLabel(WithMnemonic(LangCaption(14243, QStringLiteral("Search Value")), QLatin1Char('V')));
    valueLabel->setBuddy(value);
    form->addRow(fieldLabel, fields);
    form->addRow(valueLabel, value);
    auto *buttons = new QDialogButtonBox(&dialog);
    // Both find buttons have the action role, which does not close the dialog, so the operator can
    // step through the matches.
    QPushButton *first =
        buttons->addButton(LangCaption(14251, QStringLiteral("Find First")), QDialogButtonBox::ActionRole);
    QPushButton *next =
        buttons->addButton(LangCaption(14252, QStringLiteral("Find Next")), QDialogButtonBox::ActionRole);
    buttons->addButton(LangCaption(14253, QStringLiteral("Cancel")), QDialogButtonBox::RejectRole);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // Capturing by reference works here because exec() blocks until the dialog is closed, while
    // all the locals still exist.
    const auto find = [&](bool fromStart) {
        const int f = fields->currentData().toInt();
        const QString wanted = value->text();
        // Record numbers count from 1 and rows from 0, so starting at recNo() means starting one
        // row after the current record. On record 5, which is row 4, Find Next begins at row 5,
        // and a match there selects record 6.
        const int startRow = fromStart ? 0 : t.recNo();
        for (int row = startRow; row < t.recordCount(); ++row) {
            // Records are read where they are stored, without moving the cursor. It moves only on
            // a match, so a search without success leaves the current record as it was.
            if (t.storedField(f, t.storagePosition(row)).displayText().startsWith(wanted, Qt::CaseInsensitive)) {
                t.setRecNo(row + 1);
                return;
            }
        }
        ShowInfo(&dialog, fromStart ? KeyedText("L29", QStringLiteral("No matches found"))
                                    : KeyedText("L30", QStringLiteral("No more matches found")));
    };
    connect(first, &QPushButton::clicked, &dialog, [&] { find(true); });
    connect(next, &QPushButton::clicked, &dialog, [&] { find(false); });
    dialog.exec();
}

// Filter: records whose field starts with the value (default field Bcode);
// an empty value shows every record again.
void TfrmPLU::filterDialog()
{
    TdxMemData &t = table();
    // An empty table is let through here, unlike in locateDialog: a filter that matches nothing
    // leaves no rows and must still be removable.
    if (!t.isActive() || !postCurrent())
        return;
    QDialog dialog(this);
    dialog.setWindowTitle(LangCaption(18101, QStringLiteral("Filter")));
    auto *fields = fieldCombo(&dialog, m_model, QStringLiteral("Bcode"));
    auto *value = new QLineEdit(&dialog);
    auto *form = new QFormLayout(&dialog);
    auto *fieldLabel = new QLabel(WithMnemonic(LangCaption(14203, QStringLiteral("Fields")), QLatin1Char('F')));
    fieldLabel->setBuddy(fields);
    auto *valueLabel = new QLabel(WithMnemonic(LangCaption(14204, QStringLiteral("Field Value")), QLatin1Char('V')));
    valueLabel->setBuddy(value);
    form->addRow(fieldLabel, fields);
    form->addRow(valueLabel, value);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(LangCaption(10103, QStringLiteral("OK")));
    buttons->button(QDialogButtonBox::Cancel)->setText(LangCaption(14200, QStringLiteral("Cancel")));
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const int f = fields->currentData().toInt();
    const QString wanted = value->text();
    if (wanted.isEmpty()) {
        t.setFiltered(false);
    } else {
        // Field and value are captured by copy because the handler stays in the table after this
        // method returns. The cast is needed to call storedField on the const table; the handler
        // only reads.
        t.setFilterHandler([f, wanted](const TdxMemData &table, int pos) {
            return const_cast<TdxMemData &>(table).storedField(f, pos).displayText().startsWith(wanted,
                                                                                                Qt::CaseInsensitive);
        });
        // Switched on after the handler is set, so the table does not filter with the handler of
        // an earlier search.
        t.setFiltered(true);
    }
    // The record that was current may no longer pass the filter, so the cursor goes to the first
    // one shown.
    t.first();
    syncGridRow();
}

// Record view: the shown fields of the current record, one per line.
void TfrmPLU::recordViewDialog()
{
    TdxMemData &t = table();
    if (!t.isActive() || t.isEmpty() || !postCurrent())
        return;
    QDialog dialog(this);
    dialog.setWindowTitle(LangCaption(14283, QStringLiteral("Record View")));
    auto *area = new QScrollArea(&dialog);
    auto *inner = new QWidget(area);
    auto *form = new QFormLayout(inner);
    // Pairs each field index with its edit. Nothing is written to the table until the dialog is
    // accepted, so Cancel leaves the record alone.
    QList<QPair<int, QLineEdit *>> edits;
    for (int f : shownFields(m_model)) {
        const TdxFieldDef &d = t.fieldDef(f);
        auto *edit = new QLineEdit(t.field(f).text(), inner);
        // The number can be read but not changed here; the loop that writes the values back skips
        // read-only edits.
        edit->setReadOnly(d.name == QLatin1String("PluNo"));
        const PluKeyClass keyClass = PluFieldKeyClass(d.name);
        if (keyClass != PluKeyClass::Any)
            edit->setValidator(new KeyFilterValidator(keyClass, edit));
        auto *label = new QLabel(d.displayLabel.isEmpty() ? d.name : d.displayLabel, inner);
        label->setBuddy(edit);
        form->addRow(label, edit);
        edits.append({f, edit});
    }
    area->setWidget(inner);
    area->setWidgetResizable(true);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(LangCaption(10103, QStringLiteral("OK")));
    buttons->button(QDialogButtonBox::Cancel)->setText(LangCaption(14200, QStringLiteral("Cancel")));
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(area);
    layout->addWidget(buttons);
    dialog.resize(420, 480);
    if (dialog.exec() != QDialog::Accepted)
        return;
    bool changed = false;
    for (const auto &[f, edit] : edits) {
        // Only texts that differ are written, so pressing OK without a change never puts the
        // record into editing.
        if (edit->isReadOnly() || edit->text() == t.field(f).text())
            continue;
        // The table enters editing at the first real change only. If it refuses, nothing has been
        // written yet and the method can simply return.
        if (!changed && t.state() == DataSetState::Browse && !t.edit())
            return;
        changed = true;
        // One refused value cancels the whole record, including the fields already set in this
        // loop, so the changes are kept together or not at all.
        if (!t.field(f).setText(edit->text())) {
            t.cancel();
            return;
        }
    }
    if (changed)
        postCurrent();
}

// ---------------------------------------------------------------- main window

void ShowPluEditor()
{
    // Without the main window or the data module there is nothing to dock into or to edit, so the
    // call does nothing.
    if (!frmMain || !DM)
        return;
    const bool created = !frmPLU;
    if (created) {
        // Docking places it on the editing page.
        frmPLU = new TfrmPLU;
        // Done only for a newly built form, so showing the editor again does not register it
        // twice.
        RegisterEditorDemo(frmPLU, PluEditorDemoData);
    }
    CodeCheck = false;
    DockEcrEditor(frmPLU, frmPLU->cbx1, created, LangCaption(11011, QStringLiteral("PLU Data")));
}

void PluEditorDemoData()
{
    // Demo data only while the editor's page is up and no fill is running.
    CodeCheck = false;
    // runFill disables both buttons while it works, so their enabled state tells that no fill is
    // running. The test matters because runFill handles events, and this function could be called
    // from one of them.
    if (frmPLU && !frmPLU->isHidden() && frmPLU->btnNew->isEnabled() && frmPLU->Button1->isEnabled())
        frmPLU->Button1Click();
}

void InstallPluEditorHooks()
{
    InstallPluEditorSteps();
    // The lambda captures nothing and reads frmPLU when it is called, so it can be installed
    // before an editor exists and does nothing while there is none.
    McTypeHooks().updatePluEditor = [] {
        if (frmPLU)
            frmPLU->btnNewClick();
    };
}
