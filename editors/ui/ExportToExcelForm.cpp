/*
 * Imports rows of a spreadsheet into a table after the operator has chosen which ones. The file is
 * read first, since the dialog needs the number of rows for its limits, and the table is touched
 * only after the range is confirmed. The question goes through a replaceable function, so the
 * import can run without a window.
 */
#include "editors/ui/ExportToExcelForm.h"

#include "core/Language.h"
#include "core/ui/Dialogs.h"
#include "editors/RowRangeSheet.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

TExporttoexcelfrm::TExporttoexcelfrm(int usedRows, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Exporttoexcelfrm"));
    setWindowTitle(LangText(91614, "Export to excel"));
    GroupBox1 = new QGroupBox(LangText(91615, "Select excel range"), this);
    Label1 = new QLabel(LangText(91616, "&From"), GroupBox1);
    SpinEdit1 = new QSpinBox(GroupBox1);
    SpinEdit1->setObjectName(QStringLiteral("SpinEdit1"));
    Label1->setBuddy(SpinEdit1);
    Label2 = new QLabel(LangText(91617, "&To"), GroupBox1);
    SpinEdit2 = new QSpinBox(GroupBox1);
    SpinEdit2->setObjectName(QStringLiteral("SpinEdit2"));
    Label2->setBuddy(SpinEdit2);
    // An empty sheet still gets the valid range 1 to 1. The range must be set before the values: a
    // spin box starts with a maximum of 99, so a sheet of 250 rows would otherwise be preset to
    // 99.
    const int rows = std::max(1, usedRows);
    for (QSpinBox *s : {SpinEdit1, SpinEdit2})
        s->setRange(1, rows);
    SpinEdit1->setValue(1);
    SpinEdit2->setValue(rows);
    auto *form = new QFormLayout(GroupBox1);
    form->addRow(Label1, SpinEdit1);
    form->addRow(Label2, SpinEdit2);
    BitBtn1 = new QPushButton(LangCaption(10103, QStringLiteral("&Ok")), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setDefault(true);
    BitBtn2 = new QPushButton(LangCaption(10104, QStringLiteral("&Cancel")), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(GroupBox1);
    layout->addLayout(buttons);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
}

// Returns a reference to the one stored function, so assigning to the result replaces the dialog
// for later calls. On cancel the default leaves from and to unwritten.
SheetRangeProc &SheetRangeDialog()
{
    static SheetRangeProc proc = [](QWidget *parent, int usedRows, int *from, int *to) {
        TExporttoexcelfrm dialog(usedRows, parent);
        if (dialog.exec() != QDialog::Accepted)
            return false;
        *from = dialog.SpinEdit1->value();
        *to = dialog.SpinEdit2->value();
        return true;
    };
    return proc;
}

// False means either a failure, already shown, or a cancelled dialog, which gives no message.
bool ImportSheetRowRange(QWidget *parent, TdxMemData &table, const QString &fileName, const QString &keyField)
{
    QVector<QStringList> rows;
    QString why;
    if (!ReadSheetRows(fileName, &rows, &why)) {
        ShowError(parent,
                  FormatText(LangText(90006, "The spreadsheet %s was not imported; the table is unchanged.\n%s"),
                             {fileName, why}));
        return false;
    }
    // Rows count from 1 and both ends are preset to the whole sheet, so a replacement function
    // that just returns true imports everything.
    int from = 1;
    int to = int(rows.size());
    if (!SheetRangeDialog()(parent, int(rows.size()), &from, &to))
        return false;
    if (!ImportSheetRows(table, rows, from, to, keyField, &why)) {
        ShowError(parent,
                  FormatText(LangText(90006, "The spreadsheet %s was not imported; the table is unchanged.\n%s"),
                             {fileName, why}));
        return false;
    }
    return true;
}
