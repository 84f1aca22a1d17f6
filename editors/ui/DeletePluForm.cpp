/*
 * A dialog that collects the PLU numbers to delete. Single numbers and ranges are kept in a list
 * as plain text, where entries can be added and removed, and only OK turns that text into numbers
 * through ExpandDeleteItems. Cancel leaves m_numbers untouched, so the caller has to look at the
 * dialog's result first.
 */
#include "editors/ui/DeletePluForm.h"

#include "core/Language.h"
#include "core/ModelLimits.h"
#include "editors/ui/EditorPageParts.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>

// 3-5 and 8 give 3, 4, 5, 8. Entries that are not numbers are skipped, and a range whose end lies
// below its start adds nothing. Overlapping entries are not merged: 3-5 and 4 give 4 twice.
QList<int> ExpandDeleteItems(const QStringList &items)
{
    QList<int> out;
    for (const QString &item : items) {
        const qsizetype dash = item.indexOf(QLatin1Char('-'));
        if (dash < 0) {
            bool ok = false;
            const int n = item.trimmed().toInt(&ok);
            if (ok)
                out << n;
            continue;
        }
        bool okA = false, okB = false;
        const int a = item.left(dash).trimmed().toInt(&okA);
        const int b = item.mid(dash + 1).trimmed().toInt(&okB);
        if (!okA || !okB)
            continue;
        // The counter is 64 bits wide because b may be the largest int; an int counter would
        // overflow at the last step.
        for (qint64 n = a; n <= b; ++n)
            out << int(n);
    }
    return out;
}

TfrmDeletePLU::TfrmDeletePLU(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmDeletePLU"));
    setWindowTitle(KeyedText("L247", "Prepare Delete PLU"));
    // At least 1, so the spin boxes keep a valid range when MaxPluCount is 0.
    const int maximum = std::max(1, int(MaxPluCount));
    lbFrom = new QLabel(LangCaption(11420, QStringLiteral("PLU No From")), this);
    seFrom = new QSpinBox(this);
    seFrom->setObjectName(QStringLiteral("seFrom"));
    lbTo = new QLabel(LangCaption(11421, QStringLiteral("To")), this);
    seTo = new QSpinBox(this);
    seTo->setObjectName(QStringLiteral("seTo"));
    for (QSpinBox *s : {seFrom, seTo}) {
        s->setRange(1, maximum);
        s->setValue(1);
    }
    lbFrom->setBuddy(seFrom);
    lbTo->setBuddy(seTo);
    Label2 = new QLabel(KeyedText("L256", "Input PLU No"), this);
    edtPluNo = new QLineEdit(this);
    edtPluNo->setObjectName(QStringLiteral("edtPluNo"));
    // Limits typing only; btnAddPluNoClick checks the number against MaxPluCount.
    edtPluNo->setValidator(new QIntValidator(0, 99999, edtPluNo));
    Label2->setBuddy(edtPluNo);
    btnAddPluNo = new QPushButton(KeyedText("L257", "Add Plu No"), this);
    btnAddPluNo->setObjectName(QStringLiteral("btnAddPluNo"));
    btnDeleteItem = new QPushButton(KeyedText("L258", "Delete List Item"), this);
    btnDeleteItem->setObjectName(QStringLiteral("btnDeleteItem"));
    Label1 = new QLabel(KeyedText("L259", "PluNo Would be Deleted"), this);
    lstPluNo = new QListWidget(this);
    lstPluNo->setObjectName(QStringLiteral("lstPluNo"));
    Label1->setBuddy(lstPluNo);
    btnOK = new QPushButton(LangCaption(10103, QStringLiteral("OK")), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnCancel = new QPushButton(LangCaption(10104, QStringLiteral("Cancel")), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));

    auto *grid = new QGridLayout(this);
    grid->addWidget(lbFrom, 0, 0);
    grid->addWidget(seFrom, 0, 1);
    grid->addWidget(lbTo, 0, 2);
    grid->addWidget(seTo, 0, 3);
    grid->addWidget(Label2, 1, 0);
    grid->addWidget(edtPluNo, 1, 1);
    grid->addWidget(btnAddPluNo, 1, 2);
    grid->addWidget(btnDeleteItem, 1, 3);
    grid->addWidget(Label1, 2, 0, 1, 4);
    grid->addWidget(lstPluNo, 3, 0, 1, 4);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    grid->addLayout(buttons, 4, 0, 1, 4);

    connect(btnAddPluNo, &QPushButton::clicked, this, &TfrmDeletePLU::btnAddPluNoClick);
    connect(btnDeleteItem, &QPushButton::clicked, this, &TfrmDeletePLU::btnDeleteItemClick);
    connect(btnOK, &QPushButton::clicked, this, &TfrmDeletePLU::accept);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmDeletePLU::reject);
}

QStringList TfrmDeletePLU::items() const
{
    QStringList out;
    for (int i = 0; i < lstPluNo->count(); ++i)
        out << lstPluNo->item(i)->text();
    return out;
}

void TfrmDeletePLU::btnAddPluNoClick()
{
    // Compares the text, not the numbers: a second 7 is left out, but 7 and 7-7 can both stand in
    // the list.
    const auto add = [this](const QString &text) {
        if (lstPluNo->findItems(text, Qt::MatchExactly).isEmpty())
            lstPluNo->addItem(text);
    };
    if (seTo->value() >= seFrom->value())
        add(QStringLiteral("%1-%2").arg(seFrom->value()).arg(seTo->value()));
    // An empty edit makes toInt fail, and a number outside 1 to MaxPluCount is left out without a
    // message.
    bool ok = false;
    const int n = edtPluNo->text().trimmed().toInt(&ok);
    if (ok && n >= 1 && n <= MaxPluCount)
        add(QString::number(n));
}

void TfrmDeletePLU::btnDeleteItemClick()
{
    // Deleting a list item also takes it out of its list. Without a current item the pointer is
    // null and delete does nothing.
    delete lstPluNo->currentItem();
}

void TfrmDeletePLU::accept()
{
    // Set before the dialog closes, so the numbers are ready when the caller regains control.
    m_numbers = ExpandDeleteItems(items());
    QDialog::accept();
}
