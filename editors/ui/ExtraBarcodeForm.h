#pragma once
#include <QDialog>
#include <QStringList>

class QLineEdit;
class QPushButton;
class QTableWidget;

// What the extra-barcode dialog shows: one PLU and its extra barcodes
// (barcode1 .. barcode100 in order).
struct TExtraBarcodeInfo {
    int PluNo = 0;
    QString PluName;
    QStringList Barcodes;
};

// "Edit Extra Barcode": the extra barcodes of the current record of the PLU
// table in a grid (10 rows, or 100 for machine type 2). OK writes them into
// the record; a value the table refuses keeps the dialog open with the
// record in edit, and Cancel then leaves the PLU exactly as it was.
class TfrmExtraBarcode : public QDialog {
    Q_OBJECT
public:
    explicit TfrmExtraBarcode(QWidget *parent = nullptr);

    void SetInfo(const TExtraBarcodeInfo &info);
    // The barcode of grid row `row` (from 1).
    QString barcodeAt(int row) const;
    int barcodeRows() const;

    QTableWidget *RzStringGrid1;
    QLineEdit *edtExtraBacode;
    QPushButton *btnOK;
    QPushButton *btnCanel;

    void accept() override;
    void reject() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void placeEdit(int row, bool withText);
    void storeEdit();

    TExtraBarcodeInfo m_info;
    int m_editRow = -1;
};
