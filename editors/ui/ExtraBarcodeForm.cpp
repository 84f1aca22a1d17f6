/*
 * Edits the extra barcodes of one article in a grid and writes them to the current record of the
 * PLU table. One line edit serves all rows: it is laid over the barcode cell being edited, and its
 * text is copied back into the cell before it moves and when it loses focus. The grid therefore
 * holds the working copy, and the record is changed when the dialog is accepted. SetInfo has to
 * run before the dialog is used, because it creates the cells that the edit reads and covers.
 */
#include "editors/ui/ExtraBarcodeForm.h"

#include "core/DataModule.h"
#include "core/Language.h"
#include "core/ModelLimits.h"
#include "core/table/TdxMemData.h"
#include "core/ui/Dialogs.h"
#include "editors/ui/EditorPageParts.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTableWidget>
#include <QVBoxLayout>

TfrmExtraBarcode::TfrmExtraBarcode(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmExtraBarcode"));
    setWindowTitle(QStringLiteral("Edit Extra Barcode"));
    // Keeps the grid between 1 and 100 rows: a limit of 0 gives one row, a limit of 250 gives 100.
    const int rows = std::clamp(int(MaxExtraBarcodes), 1, 100);
    RzStringGrid1 = new QTableWidget(rows, 3, this);
    RzStringGrid1->setObjectName(QStringLiteral("RzStringGrid1"));
    RzStringGrid1->setHorizontalHeaderLabels(
        {KeyedText("L253", "Barcode Index"), KeyedText("L254", "PluName"), KeyedText("L255", "Extra Bacode")});
    RzStringGrid1->verticalHeader()->hide();
    // The grid's own cell editors are off, so the shared line edit is the way to change a barcode.
    RzStringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    RzStringGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    RzStringGrid1->setColumnWidth(0, 100);
    RzStringGrid1->setColumnWidth(1, 200);
    RzStringGrid1->setColumnWidth(2, 200);
    RzStringGrid1->setAccessibleName(KeyedText("L255", "Extra Bacode"));
    // A child of the viewport, because the cell rectangles used to place it are in viewport
    // coordinates.
    edtExtraBacode = new QLineEdit(RzStringGrid1->viewport());
    edtExtraBacode->setObjectName(QStringLiteral("edtExtraBacode"));
    edtExtraBacode->setFrame(false);
    // Digits and letters only; every other key is dropped.
    edtExtraBacode->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9A-Za-z]*")), edtExtraBacode));
    edtExtraBacode->hide();
    edtExtraBacode->installEventFilter(this);

    btnOK = new QPushButton(LangCaption(10103, QStringLiteral("OK")), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnCanel = new QPushButton(LangCaption(10104, QStringLiteral("Cancel")), this);
    btnCanel->setObjectName(QStringLiteral("btnCanel"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCanel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(RzStringGrid1, 1);
    layout->addLayout(buttons);
    resize(560, 420);

    connect(btnOK, &QPushButton::clicked, this, &TfrmExtraBarcode::accept);
    connect(btnCanel, &QPushButton::clicked, this, &TfrmExtraBarcode::reject);
    // A click on an empty barcode cell starts typing at once; on a filled one it just selects the
    // cell, and a double click opens the text.
    connect(RzStringGrid1, &QTableWidget::cellClicked, this, [this](int row, int column) {
        storeEdit();
        if (column != 2)
            return;
        if (RzStringGrid1->item(row, 2)->text().isEmpty())
            placeEdit(row, false);
        else
            edtExtraBacode->hide();
    });
    connect(RzStringGrid1, &QTableWidget::cellDoubleClicked, this, [this](int row, int column) {
        if (column == 2)
            placeEdit(row, true);
    });
    connect(RzStringGrid1, &QTableWidget::currentCellChanged, this, [this](int row, int column) {
        // Keyboard users reach the edit by moving onto the barcode column.
        if (column == 2 && row >= 0 && row != m_editRow)
            placeEdit(row, true);
    });
}

// Rows past the end of the given list get an empty barcode: with 3 codes and 10 rows, rows 4 to 10
// are blank. The grid owns the new items and deletes those they replace.
void TfrmExtraBarcode::SetInfo(const TExtraBarcodeInfo &info)
{
    m_info = info;
    setWindowTitle(FormatText(KeyedText("L252", "Edit Extra Barcode Of PluNo %s"), {QString::number(info.PluNo)}));
    for (int r = 0; r < RzStringGrid1->rowCount(); ++r) {
        const QString code = r < info.Barcodes.size() ? info.Barcodes[r] : QString();
        const QString cells[] = {QString::number(r + 1), info.PluName, code};
        for (int c = 0; c < 3; ++c)
            RzStringGrid1->setItem(r, c, new QTableWidgetItem(cells[c]));
    }
}

int TfrmExtraBarcode::barcodeRows() const
{
    return RzStringGrid1->rowCount();
}

// Rows count from 1 here, matching the Barcode1, Barcode2 field names, while the grid counts from
// 0.
QString TfrmExtraBarcode::barcodeAt(int row) const
{
    const QTableWidgetItem *item = RzStringGrid1->item(row - 1, 2);
    return item ? item->text() : QString();
}

void TfrmExtraBarcode::placeEdit(int row, bool withText)
{
    // Must come before the row changes, or the old text would be stored in the new row.
    storeEdit();
    // Set before the current cell moves, so that the change signal finds the row already taken and
    // does not call back into this method.
    m_editRow = row;
    RzStringGrid1->setCurrentCell(row, 2);
    // Scrolling moves the cell, so its rectangle is read afterwards.
    RzStringGrid1->scrollToItem(RzStringGrid1->item(row, 2));
    edtExtraBacode->setGeometry(RzStringGrid1->visualItemRect(RzStringGrid1->item(row, 2)));
    edtExtraBacode->setText(withText ? RzStringGrid1->item(row, 2)->text() : QString());
    edtExtraBacode->show();
    edtExtraBacode->setFocus();
    edtExtraBacode->selectAll();
}

void TfrmExtraBarcode::storeEdit()
{
    // A hidden edit holds text from an earlier cell, which must not be copied again. This also
    // makes extra calls harmless.
    if (m_editRow < 0 || !edtExtraBacode->isVisible())
        return;
    if (QTableWidgetItem *item = RzStringGrid1->item(m_editRow, 2))
        item->setText(edtExtraBacode->text());
}

bool TfrmExtraBarcode::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == edtExtraBacode && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            storeEdit();
            // The next row takes the edit; the last one keeps it.
            if (m_editRow + 1 < RzStringGrid1->rowCount())
                placeEdit(m_editRow + 1, true);
            // Enter stops here; passed on, it could press a button of the dialog and close it in
            // the middle of typing.
            return true;
        }
    }
    if (watched == edtExtraBacode && event->type() == QEvent::FocusOut)
        storeEdit();
    return QDialog::eventFilter(watched, event);
}

// Takes over the text still being typed, then writes all rows and posts the record. With no active
// record there is nothing to write, and the dialog closes as cancelled.
void TfrmExtraBarcode::accept()
{
    storeEdit();
    TdxMemData &t = DM->dxMDPLU;
    if (!t.isActive() || t.isEmpty())
        return QDialog::reject();
    t.disableControls();
    // An edit or insert already under way is continued; otherwise one is started. The first
    // failure stops the loop and skips the post.
    bool ok = t.state() == DataSetState::Edit || t.state() == DataSetState::Insert || t.edit();
    for (int r = 1; ok && r <= barcodeRows(); ++r)
        ok = t.fieldByName(QStringLiteral("Barcode%1").arg(r)).setAsString(barcodeAt(r));
    ok = ok && t.post();
    // Runs on success and failure alike, to balance the call that disabled the controls.
    t.enableControls();
    if (!ok) {
        // The record stays in edit: the operator corrects it or cancels.
        ShowError(this, t.lastError());
        return;
    }
    QDialog::accept();
}

// Cancels a pending edit or insert of the record, including one that was open before the dialog.
void TfrmExtraBarcode::reject()
{
    TdxMemData &t = DM->dxMDPLU;
    if (t.state() == DataSetState::Edit || t.state() == DataSetState::Insert)
        t.cancel();
    QDialog::reject();
}
