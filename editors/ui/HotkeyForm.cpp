/*
 * Fills a grid of hot keys from a text file, an edit dialog or a file read from a register, and
 * turns it back into a text file or a download file. Loading, importing, clearing and editing all
 * write through setRow(), while saving and building read through rows(), so the coding of a value
 * cell stays within setRow() and row(). Keys count from 1, model rows from 0. The number of rows
 * follows MachineType by way of applyMachineType(), which has to run before a download is built or
 * an upload is taken in, because both work up to keyCount().
 */
#include "editors/ui/HotkeyForm.h"

#include "comm/ui/EcrPickers.h"
#include "comm/ui/ShellWindow.h"
#include "core/Language.h"
#include "core/ModelLimits.h"
#include "core/SysInfo.h"
#include "core/WorkFiles.h"
#include "core/table/SaveFile.h"
#include "core/ui/Dialogs.h"
#include "editors/ui/EditorPageParts.h"
#include "editors/ui/EditorTasks.h"
#include "editors/ui/HotEditForm.h"

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

// Set by the first instance constructed and cleared by that same instance's destructor.
TFrmHotkey *FrmHotkey = nullptr;

namespace {

// The entry has to stay below 100: list 2 with entry 7 is stored as 207, and row() splits it again
// with / 100 and % 100.
constexpr int EntryRole = Qt::UserRole + 1; // value cells: list * 100 + entry, or nothing

// Both strings hold 33 characters in the same key order, so one offset finds a key and its shifted
// partner. HotkeyRowLabel() relies on that length in its range check.
const char *const LowerKeys = "qwertyuiop[]asdfghjkl;'zxcvbnm,./";
const char *const UpperKeys = "QWERTYUIOP{}ASDFGHJKL:\"ZXCVBNM<>?";

// The fixed column: navy text, one line, centred vertically; centred
// horizontally when it fits, else flush left.
class KeyColumnDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        if (index.column() != 0) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QString text = opt.text;
        opt.text.clear();
        // Whole rows are selected, so without this the key cell would take the highlight along
        // with the rest of its row.
        opt.state &= ~QStyle::State_Selected;
        opt.backgroundBrush = opt.palette.button();
        QStyledItemDelegate::paint(painter, opt, index);
        // The same painter goes on to draw other cells; restoring it keeps the navy pen from
        // reaching them.
        painter->save();
        painter->setPen(QColor(0x00, 0x00, 0x80));
        // The fit is measured against the width left after two pixels of margin on each side, the
        // same rectangle the text is drawn in.
        const QRect r = option.rect.adjusted(2, 0, -2, 0);
        const bool fits = option.fontMetrics.horizontalAdvance(text) <= r.width();
        painter->drawText(r, Qt::AlignVCenter | Qt::TextSingleLine | (fits ? Qt::AlignHCenter : Qt::AlignLeft), text);
        painter->restore();
    }
};

} // namespace

// Keys 11 to 43 take their character from LowerKeys and 44 to 76 from UpperKeys. Key 11 gives
// offset 0 and "11----q", key 43 offset 32 and "43----/", key 44 starts again at offset 0 with
// "44----Q".
QString HotkeyRowLabel(int key)
{
    if (key <= 10)
        return QString::number(key);
    const int at = key <= 43 ? key - 11 : key - 44;
    const char *chars = key <= 43 ? LowerKeys : UpperKeys;
    // Key 77 would give offset 33, one past the last character, so it gets the plain number.
    if (at < 0 || at >= 33)
        return QString::number(key);
    return QStringLiteral("%1----").arg(key) + QLatin1Char(chars[at]);
}

// Hands out a reference to one shared function object, so assigning to it changes how every later
// StringGrid1DblClick() runs its dialog.
HotEditExec &HotEditRunner()
{
    static HotEditExec run = [](TFrmHotEdit *dialog) { return dialog->exec(); };
    return run;
}

TFrmHotkey::TFrmHotkey(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("FrmHotkey"));
    m_model = new QStandardItemModel(0, 4, this);
    StringGrid1 = new QTableView(this);
    StringGrid1->setObjectName(QStringLiteral("StringGrid1"));
    StringGrid1->setModel(m_model);
    // A view does not take ownership of its delegate; the parent given here is what deletes it.
    StringGrid1->setItemDelegate(new KeyColumnDelegate(StringGrid1));
    StringGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    StringGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    // Cells are not typed into. Text and the hidden list entry change together in setRow(), and
    // direct typing would change the text alone.
    StringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    StringGrid1->verticalHeader()->hide();
    const int widths[] = {100, 150, 100, 200};
    for (int c = 0; c < 4; ++c)
        StringGrid1->setColumnWidth(c, widths[c]);

    const auto button = [this](const char *name, const char *caption) { return NewNamedButton(this, name, caption); };
    BitBtn1 = button("BitBtn1", "Clear Row");
    BitBtn2 = button("BitBtn2", "Clear All");
    Button1 = button("Button1", "OPEN");
    btnSave = button("btnSave", "Save");
    cbx1 = NewEcrPicker(this, &Label90, "Label90", QStringLiteral("ECR"));
    btnDown = button("btnDown", "Download");
    btnUp = button("btnUp", "Upload");
    auto *bottom = new QHBoxLayout;
    for (QWidget *w :
         std::initializer_list<QWidget *>{BitBtn1, BitBtn2, Button1, btnSave, Label90, cbx1, btnDown, btnUp})
        bottom->addWidget(w);
    bottom->addStretch(1);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(StringGrid1, 1);
    layout->addLayout(bottom);
    ChainTabOrder(StringGrid1, {BitBtn1, BitBtn2, Button1, btnSave, cbx1, btnDown, btnUp});

    connect(BitBtn1, &QPushButton::clicked, this, &TFrmHotkey::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TFrmHotkey::BitBtn2Click);
    connect(Button1, &QPushButton::clicked, this, &TFrmHotkey::Button1Click);
    connect(btnSave, &QPushButton::clicked, this, &TFrmHotkey::btnSaveClick);
    connect(btnDown, &QPushButton::clicked, this, &TFrmHotkey::btnDownClick);
    connect(btnUp, &QPushButton::clicked, this, &TFrmHotkey::btnUpClick);
    connect(StringGrid1, &QAbstractItemView::doubleClicked, this, [this] { StringGrid1DblClick(); });
    // The filter sees key presses before the grid does, which lets Enter open the dialog.
    StringGrid1->installEventFilter(this);

    // The rows have to exist before the file is loaded, as LoadHotkeyFile() fills existing rows
    // and adds none.
    setKeyCount(HotkeyCountFor(MachineType));
    ApplyLanguage();
    // The result is ignored: without the file the editor simply starts with blank rows.
    LoadHotkeyFile(SysInfo.DataPath + QStringLiteral("hotkey.txt"));
    if (!FrmHotkey)
        FrmHotkey = this;
}

TFrmHotkey::~TFrmHotkey()
{
    // A second instance never took the pointer, so its end must not clear it.
    if (FrmHotkey == this)
        FrmHotkey = nullptr;
}

// Enter on a key row edits it, as a double click does.
bool TFrmHotkey::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == StringGrid1 && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            StringGrid1DblClick();
            // Returning true ends the event here, so the grid does not handle Enter as well.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// The machine type or the language may have changed while the editor was hidden, so both are
// brought up to date each time it is shown.
void TFrmHotkey::showEvent(QShowEvent *event)
{
    applyMachineType();
    ApplyLanguage();
    QWidget::showEvent(event);
}

void TFrmHotkey::ApplyLanguage()
{
    setWindowTitle(LangCaption(11450, QStringLiteral("Hotkey")));
    BitBtn1->setText(LangCaption(11451, QStringLiteral("Clear Row")));
    BitBtn2->setText(LangCaption(11452, QStringLiteral("Clear All")));
    btnDown->setText(LangCaption(10301, QStringLiteral("Download")));
    btnSave->setText(LangCaption(10110, QStringLiteral("Save")));
    btnUp->setText(LangCaption(10302, QStringLiteral("Upload")));
    Button1->setText(LangCaption(10109, QStringLiteral("OPEN")));
    Label90->setText(QLatin1Char('&') + LangCaption(11084, QStringLiteral("ECR")));
    const char *const titles[] = {"Key", "Type", "Sign", "Value"};
    // The four titles use consecutive text numbers, 11453 for "Key" up to 11456 for "Value".
    for (int c = 0; c < 4; ++c)
        m_model->setHeaderData(c, Qt::Horizontal, LangCaption(11453 + c, QString::fromLatin1(titles[c])));
    HotkeyNameLists().apply(MachineType);
}

int TFrmHotkey::keyCount() const
{
    return m_model->rowCount();
}

// Grows or shrinks the table and keeps the contents of the rows that remain. Going from 60 to 76
// keys, for example, creates model rows 60 to 75, labelled as keys 61 to 76.
void TFrmHotkey::setKeyCount(int count)
{
    const int before = m_model->rowCount();
    m_model->setRowCount(count);
    for (int r = before; r < count; ++r) {
        auto *label = new QStandardItem(HotkeyRowLabel(r + 1));
        label->setEditable(false);
        m_model->setItem(r, 0, label);
        // row() and setRow() use the items of columns 1 to 3 without a null check, so every new
        // row needs all of them, blank or not.
        for (int c = 1; c < 4; ++c)
            m_model->setItem(r, c, new QStandardItem);
    }
    // HotkeyCount lives outside the form and has to agree with the number of rows, so the two are
    // changed together.
    HotkeyCount = count;
}

void TFrmHotkey::applyMachineType()
{
    // Done before the early return, since two machine types can have the same number of keys and
    // still differ in their type items. The dialog may not have been created yet.
    if (m_edit)
        m_edit->fillTypeItems();
    const int count = HotkeyCountFor(MachineType);
    if (count == keyCount())
        return;
    // Counted while the rows still exist. Going from 76 keys to 60 with keys 61 and 70 filled
    // gives 2; blank rows are dropped without a message.
    int dropped = 0;
    for (int key = count + 1; key <= keyCount(); ++key)
        if (!row(key).isBlank())
            ++dropped;
    if (dropped > 0)
        ShowInfo(this, FormatText(LangText(91618, "This machine type has %s keys: the %s keys set beyond key %s "
                                                  "are left out of the table."),
                                  {QString::number(count), QString::number(dropped), QString::number(count)}));
    setKeyCount(count);
}

HotkeyRow TFrmHotkey::row(int key) const
{
    HotkeyRow r;
    // A key outside the table reads as a default row, so callers need no check of their own.
    if (key < 1 || key > keyCount())
        return r;
    r.type = m_model->item(key - 1, 1)->text();
    r.sign = m_model->item(key - 1, 2)->text();
    QStandardItem *value = m_model->item(key - 1, 3);
    r.value = value->text();
    const QVariant entry = value->data(EntryRole);
    // No stored number means the value is plain text, and the list and entry keep their defaults.
    // A stored 305 gives list 3, entry 5.
    if (entry.isValid()) {
        r.valueList = HotkeyList(entry.toInt() / 100);
        r.valueEntry = entry.toInt() % 100;
    }
    return r;
}

void TFrmHotkey::setRow(int key, const HotkeyRow &r)
{
    if (key < 1 || key > keyCount())
        return;
    m_model->item(key - 1, 1)->setText(r.type);
    m_model->item(key - 1, 2)->setText(r.sign);
    QStandardItem *value = m_model->item(key - 1, 3);
    value->setText(r.value);
    // An invalid QVariant wipes the number left by the cell's former value. Otherwise row() would
    // pair the new text with the old list entry.
    value->setData(r.valueEntry >= 0 && r.valueList != HotkeyList::None
                       ? QVariant(int(r.valueList) * 100 + r.valueEntry)
                       : QVariant(),
                   EntryRole);
}

// Blank rows are included because the position carries the key number: index 0 is key 1.
QList<HotkeyRow> TFrmHotkey::rows() const
{
    QList<HotkeyRow> out;
    for (int key = 1; key <= keyCount(); ++key)
        out << row(key);
    return out;
}

// Goes by the grid's current cell; 0 means there is none, which the callers reject as being below
// key 1.
int TFrmHotkey::selectedKey() const
{
    const QModelIndex cur = StringGrid1->currentIndex();
    return cur.isValid() ? cur.row() + 1 : 0;
}

// Creates the dialog on first use and keeps it for later edits, with the form as its owner.
TFrmHotEdit *TFrmHotkey::editDialog()
{
    if (!m_edit)
        m_edit = new TFrmHotEdit(this);
    return m_edit;
}

bool TFrmHotkey::StringGrid1DblClick()
{
    const int key = selectedKey();
    if (key < 1 || key > keyCount())
        return false;
    TFrmHotEdit *dialog = editDialog();
    // The dialog is reused, so it must be given this key and its row before each run or it would
    // still hold those of the last edit.
    dialog->prepare(key, row(key));
    if (HotEditRunner()(dialog) != QDialog::Accepted)
        return false;
    setRow(key, dialog->result());
    return true;
}

void TFrmHotkey::BitBtn1Click()
{
    const int key = selectedKey();
    // An empty HotkeyRow blanks the three texts; the key's label in column 0 stays.
    if (key >= 1 && key <= keyCount())
        setRow(key, {});
}

void TFrmHotkey::BitBtn2Click()
{
    for (int key = 1; key <= keyCount(); ++key)
        setRow(key, {});
}

bool TFrmHotkey::LoadHotkeyFile(const QString &fileName)
{
    QFile file(fileName);
    // A missing file is not reported, because the constructor tries hotkey.txt whether it exists
    // or not.
    if (!file.exists())
        return false;
    if (!file.open(QIODevice::ReadOnly)) {
        ShowError(this,
                  FormatText(LangText(91619, "The file %s could not be read.\n%s"), {fileName, file.errorString()}));
        return false;
    }
    QList<QStringList> lines;
    if (!ParseHotkeyTextFile(file.readAll(), &lines)) {
        ShowInfo(this, KeyedText("L217", "Incorrect file!"));
        return false;
    }
    // The shorter of file and table sets the limit: 10 lines change keys 1 to 10 and leave the
    // others alone, while lines beyond the last key are ignored. A field missing from a line
    // becomes empty text.
    for (int i = 0; i < lines.size() && i < keyCount(); ++i)
        setRow(i + 1, {lines[i].value(0), lines[i].value(1), lines[i].value(2)});
    return true;
}

bool TFrmHotkey::SaveHotkeyFile(const QString &fileName)
{
    QString why;
    if (!WriteFileWhole(fileName, HotkeyTextFile(rows()), &why)) {
        ShowError(this, FormatText(LangText(91611, "Save file error: the file %s could not be written.\n%s"),
                                   {fileName, why}));
        return false;
    }
    return true;
}

bool TFrmHotkey::Button1Click()
{
    const QString fileName = Dialogs()->openFileName(this, LangCaption(10109, QStringLiteral("OPEN")), SysInfo.DataPath,
                                                     QStringLiteral("Text files(*.txt)"));
    // An empty name means the operator cancelled; the table stays as it is.
    return !fileName.isEmpty() && LoadHotkeyFile(fileName);
}

bool TFrmHotkey::btnSaveClick()
{
    QString fileName = Dialogs()->saveFileName(this, LangCaption(10110, QStringLiteral("Save")), SysInfo.DataPath,
                                               QStringLiteral("Text files(*.txt)"));
    if (fileName.isEmpty())
        return false;
    // A name typed as "keys" becomes "keys.txt", while "keys.bak" is kept.
    if (QFileInfo(fileName).suffix().isEmpty())
        fileName += QStringLiteral(".txt");
    return SaveHotkeyFile(fileName);
}

bool TFrmHotkey::BuildHotkeyFile(const QString &fileName)
{
    // Brings the number of rows in line with the machine type first, since rows() and the type
    // passed to BuildHotkeyBytes() have to match.
    applyMachineType();
    QByteArray bytes;
    QString why;
    if (!BuildHotkeyBytes(rows(), MachineType, HotkeyNameLists(), HotkeyTypeTexts::current(), &bytes, &why)) {
        ShowError(this, why);
        return false;
    }
    return WriteDownloadFile(this, fileName, bytes);
}

bool TFrmHotkey::btnDownClick()
{
    QString why;
    const QString fileName = MakeTaskFileName(QStringLiteral("dnHotkey"), &why);
    if (fileName.isEmpty()) {
        ShowError(this, why);
        return false;
    }
    if (!BuildHotkeyFile(fileName)) {
        // Nothing half-built is left to be sent.
        QFile::remove(fileName);
        return false;
    }
    // No register chosen: the built file stays, nothing is queued.
    if (SelectedEcrId(cbx1) < 0)
        return false;
    return QueueEditorTask(this, cbx1, ctDnHotkey, fileName, false);
}

bool TFrmHotkey::btnUpClick()
{
    // Checked first because the report name contains the register: number 3 gives the prefix
    // "upHotkey_3_".
    const int id = SelectedEcrId(cbx1);
    if (id < 0)
        return false;
    QString why;
    const QString fileName = MakeReportFileName(QStringLiteral("upHotkey_%1_").arg(id), &why);
    if (fileName.isEmpty()) {
        ShowError(this, why);
        return false;
    }
    // The upload ends some time after this method has returned, and the form may be gone by then.
    // The guarded pointer turns null in that case.
    QPointer<TFrmHotkey> self(this);
    return QueueEditorTask(this, cbx1, ctUpHotkey, fileName, false, [self](const TaskOutcome &outcome) {
        // A failed read changes nothing.
        if (self && outcome.done)
            self->ImportUploadedHotkeys(outcome.file);
    });
}

bool TFrmHotkey::ImportUploadedHotkeys(const QString &fileName)
{
    QFile file(fileName);
    // Tested before anything is cleared, so a file that cannot be opened leaves the table
    // untouched.
    if (!file.exists() || !file.open(QIODevice::ReadOnly)) {
        Dialogs()->message(this, QMessageBox::Information, LangCaption(10106, QStringLiteral("Message")),
                           LangCaption(10315, QStringLiteral("The file does not exist.")), QMessageBox::Ok,
                           QMessageBox::Ok);
        return false;
    }
    applyMachineType();
    // Clearing first makes keys that the import does not return end up blank instead of keeping
    // their old contents.
    BitBtn2Click();
    const QByteArray bytes = file.readAll();
    // An empty file is a valid result and leaves a cleared table.
    if (bytes.isEmpty())
        return true;
    // The name lists must be those of the current machine type before the import looks names up in
    // them.
    HotkeyNameLists().apply(MachineType);
    const QList<HotkeyRow> read = ImportHotkeyBytes(bytes, keyCount(), MachineType, HotkeyNameLists());
    for (int key = 1; key <= read.size(); ++key)
        setRow(key, read[key - 1]);
    return true;
}

void ShowHotkeyEditor()
{
    // The combo is passed as a pointer to member because there is no instance to take it from
    // before the first call.
    ShowEcrEditor(FrmHotkey, &TFrmHotkey::cbx1, LangCaption(11450, QStringLiteral("Hotkey")));
}
