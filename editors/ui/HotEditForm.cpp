/*
 * Lets the operator edit one hotkey row as type, sign and value, where the type decides what the
 * other two lists offer. The caller runs prepare before showing the dialog and reads result after
 * OK. A change of type by the operator goes through cb_TypeChange, which starts with fresh lists,
 * while prepare blocks the signals and builds the lists itself to keep the row's values. Value
 * items carry a packed list and entry number, which result unpacks.
 */
#include "editors/ui/HotEditForm.h"

#include "core/Language.h"
#include "core/SysInfo.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

// Item data of a value: list * 100 + entry.
int packEntry(HotkeyList list, int entry)
{
    // Entry 5 of list 1 becomes 105, which result splits again with / 100 and % 100. Entries must
    // therefore stay within 0 to 99.
    return int(list) * 100 + entry;
}

// Both ends are included: range(1, 3) gives 1, 2, 3, and a start above the end gives an empty
// list.
QList<int> range(int from, int to)
{
    QList<int> out;
    for (int e = from; e <= to; ++e)
        out << e;
    return out;
}

// The other functions offered on machine types 0 to 4, in the dialog's
// order (entries from 1).
const QList<int> OtherOrder = {1, 2, 3, 4, 5, 6, 7, 15, 16, 17, 8, 18, 19, 9, 10, 11, 12, 13, 20};

} // namespace

TFrmHotEdit::TFrmHotEdit(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FrmHotEdit"));
    setWindowTitle(LangCaption(11457, QStringLiteral("Hotkey Edit")));
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setReadOnly(true);
    Edit1->setEnabled(false);
    cb_Type = new QComboBox(this);
    cb_Type->setObjectName(QStringLiteral("cb_Type"));
    cb_sign = new QComboBox(this);
    cb_sign->setObjectName(QStringLiteral("cb_sign"));
    cb_value = new QComboBox(this);
    cb_value->setObjectName(QStringLiteral("cb_value"));
    cb_value->setEditable(true);
    // Keeps Enter from adding typed text to the list as an item without a packed entry.
    cb_value->setInsertPolicy(QComboBox::NoInsert);
    cb_value->setMinimumContentsLength(30);
    const auto label = [this](const char *name, int id, const char *design, QWidget *buddy) {
        auto *l = new QLabel(LangCaption(id, QString::fromLatin1(design)), this);
        l->setObjectName(QString::fromLatin1(name));
        // A caption without a mnemonic gets one on its first letter, so that "Key" becomes "&Key"
        // and its shortcut leads to the buddy field.
        if (!l->text().contains(QLatin1Char('&')))
            l->setText(QLatin1Char('&') + l->text());
        l->setBuddy(buddy);
        return l;
    };
    Label1 = label("Label1", 11453, "Key", Edit1);
    Label2 = label("Label2", 11454, "Type", cb_Type);
    Label3 = label("Label3", 11455, "Sign", cb_sign);
    Label4 = label("Label4", 11456, "Value", cb_value);
    BitBtn1 = new QPushButton(LangCaption(10103, QStringLiteral("Ok")), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setDefault(true);
    BitBtn2 = new QPushButton(LangCaption(10104, QStringLiteral("Cancel")), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));

    auto *form = new QFormLayout;
    form->addRow(Label1, Edit1);
    form->addRow(Label2, cb_Type);
    form->addRow(Label3, cb_sign);
    form->addRow(Label4, cb_value);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);

    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
    connect(cb_Type, &QComboBox::currentIndexChanged, this, &TFrmHotEdit::cb_TypeChange);
    fillTypeItems();
}

// Rebuilds the type list only when the machine type differs from the one it was made for. Signals
// are blocked, so the sign and value lists are not touched here; prepare or cb_TypeChange has to
// fill them.
void TFrmHotEdit::fillTypeItems()
{
    if (m_typesFor == MachineType)
        return;
    m_typesFor = MachineType;
    const HotkeyTypeTexts t = HotkeyTypeTexts::current();
    const QSignalBlocker block(cb_Type);
    cb_Type->clear();
    // With payments in the list, the other functions move from item 2 to item 3. The switch in
    // cb_TypeChange relies on these positions.
    if (HotkeyNumberedNames(MachineType))
        cb_Type->addItems({t.plu, t.report, t.payments, t.other});
    else
        cb_Type->addItems({t.plu, t.report, t.other});
}

void TFrmHotEdit::fillSigns()
{
    const QSignalBlocker block(cb_sign);
    cb_sign->clear();
    cb_sign->addItems({QStringLiteral("0"), QStringLiteral("1")});
}

// Takes entries counted from 1 but packs them from 0: entry 3 shows names[2] and carries entry 2.
// Numbers beyond the list are skipped. Items are appended, so callers clear the combo first.
void TFrmHotEdit::fillValues(HotkeyList list, const QList<int> &entries)
{
    const QStringList &names = HotkeyNameLists().list(list);
    for (int e : entries)
        if (e >= 1 && e <= names.size())
            cb_value->addItem(names[e - 1], packEntry(list, e - 1));
}

// Rebuilds the sign and value lists for the chosen type. With no type selected both stay empty.
void TFrmHotEdit::cb_TypeChange()
{
    const QSignalBlocker blockValue(cb_value);
    const QSignalBlocker blockSign(cb_sign);
    cb_value->clear();
    cb_sign->clear();
    const int item = cb_Type->currentIndex();
    const int type = MachineType;
    const bool five = HotkeyNumberedNames(type);
    switch (item) {
    case 0:
        fillSigns();
        break;
    case 1:
        // Machine type 2 is offered 18 reports, types with numbered names 22 and the others 19.
        fillValues(HotkeyList::Reports, range(1, type == 2 ? 18 : five ? 22 : 19));
        break;
    case 2:
        // Item 2 means payments only in the four-item list. Otherwise it means the other
        // functions: the 19 of OtherOrder and then 21 to 25, which makes 24 without entry 14.
        if (five)
            fillValues(HotkeyList::Payments, range(1, 10));
        else
            fillValues(HotkeyList::Others, OtherOrder + QList<int>{21, 22, 23, 24, 25});
        break;
    case 3:
        fillValues(HotkeyList::Others, range(1, 25));
        break;
    default:
        break;
    }
    cb_sign->setEnabled(item == 0);
    // PLU keys take a PLU number: digits only.
    cb_value->setValidator(
        item == 0 ? new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), cb_value) : nullptr);
    // Clears only the text; the current index may still point to the first item added. That is why
    // result compares the two.
    cb_value->setEditText(QString());
}

// Loads a row into the dialog. The three blockers keep the type selection from running
// cb_TypeChange, which would clear the sign and value set up here.
void TFrmHotEdit::prepare(int keyNumber, const HotkeyRow &row)
{
    fillTypeItems();
    const HotkeyTypeTexts t = HotkeyTypeTexts::current();
    const QSignalBlocker blockType(cb_Type);
    const QSignalBlocker blockValue(cb_value);
    const QSignalBlocker blockSign(cb_sign);
    Edit1->setText(QString::number(keyNumber));
    // An unknown type text gives index -1 and so leaves the type unselected.
    cb_Type->setCurrentIndex(cb_Type->findText(row.type, Qt::MatchExactly | Qt::MatchCaseSensitive));

    const bool plu = row.type == t.plu;
    if (plu) {
        // The list holds 0 and 1 whatever the last Cancel left.
        fillSigns();
        cb_sign->setEnabled(true);
        cb_sign->setCurrentIndex(cb_sign->findText(row.sign, Qt::MatchExactly | Qt::MatchCaseSensitive));
    } else {
        cb_sign->clear();
        cb_sign->setEnabled(false);
    }

    cb_value->clear();
    const int type = MachineType;
    const bool five = HotkeyNumberedNames(type);
    if (row.type == t.report) {
        fillValues(HotkeyList::Reports, range(1, 22));
    } else if (row.type == t.other) {
        fillValues(HotkeyList::Others, five ? range(1, 25) : type == 1 ? OtherOrder + range(21, 25) : OtherOrder);
    } else if (row.type == t.payments) {
        fillValues(HotkeyList::Payments, range(1, 10));
    }
    cb_value->setValidator(plu ? new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), cb_value)
                               : nullptr);
    // The entry the cell names, else the first item of its text.
    int at = row.valueEntry >= 0 ? cb_value->findData(packEntry(row.valueList, row.valueEntry)) : -1;
    if (at < 0)
        at = cb_value->findText(row.value, Qt::MatchExactly | Qt::MatchCaseSensitive);
    cb_value->setCurrentIndex(at);
    // For a PLU key the list is empty, so its number is always put back as typed text. A name not
    // found under another type leaves the field blank.
    if (at < 0)
        cb_value->setEditText(plu ? row.value : QString());
}

HotkeyRow TFrmHotEdit::result() const
{
    HotkeyRow r;
    r.type = cb_Type->currentText();
    r.sign = cb_sign->currentText();
    r.value = cb_value->currentText();
    const int at = cb_value->currentIndex();
    // The packed entry counts only if the shown text is still that of the current item. After
    // typing something else, the list and entry keep the defaults of HotkeyRow.
    if (at >= 0 && cb_value->itemText(at) == r.value) {
        const int packed = cb_value->itemData(at).toInt();
        r.valueList = HotkeyList(packed / 100);
        r.valueEntry = packed % 100;
    }
    return r;
}
