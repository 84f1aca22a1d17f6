#pragma once
#include <QDialog>

#include <functional>

class QGroupBox;
class QLabel;
class QPushButton;
class QSpinBox;

// The row-range dialog of the sheet imports without a header row: From and
// To, preset to 1 and the number of used rows and limited to them.
class TExporttoexcelfrm : public QDialog {
    Q_OBJECT
public:
    explicit TExporttoexcelfrm(int usedRows, QWidget *parent = nullptr);

    QGroupBox *GroupBox1;
    QLabel *Label1;
    QSpinBox *SpinEdit1; // From
    QLabel *Label2;
    QSpinBox *SpinEdit2; // To
    QPushButton *BitBtn1;
    QPushButton *BitBtn2;
};

// Asks for the range; false when cancelled. Tests replace it.
using SheetRangeProc = std::function<bool(QWidget *parent, int usedRows, int *from, int *to)>;
SheetRangeProc &SheetRangeDialog();

class TdxMemData;
// The whole import with the operator: reads the file's first sheet, asks
// for the range, writes it over the records of the same numbers. Every
// failure is shown; the table is then unchanged.
bool ImportSheetRowRange(QWidget *parent, TdxMemData &table, const QString &fileName, const QString &keyField);
