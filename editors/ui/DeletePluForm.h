#pragma once
#include <QDialog>
#include <QList>
#include <QStringList>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;

// The PLU numbers of the delete-preparation items: a number, or a range
// "a-b" expanded a, a + 1, ..., b (nothing when b < a), in item order.
QList<int> ExpandDeleteItems(const QStringList &items);

// "Prepare Delete PLU": single numbers and ranges whose names the editor
// then blanks.
class TfrmDeletePLU : public QDialog {
    Q_OBJECT
public:
    explicit TfrmDeletePLU(QWidget *parent = nullptr);

    void btnAddPluNoClick();
    void btnDeleteItemClick();
    // The numbers of the items after OK; empty after Cancel.
    QList<int> numbers() const { return m_numbers; }
    QStringList items() const;

    QLabel *lbFrom;
    QSpinBox *seFrom;
    QLabel *lbTo;
    QSpinBox *seTo;
    QLabel *Label2;
    QLineEdit *edtPluNo;
    QPushButton *btnAddPluNo;
    QPushButton *btnDeleteItem;
    QLabel *Label1;
    QListWidget *lstPluNo;
    QPushButton *btnOK;
    QPushButton *btnCancel;

    void accept() override;

private:
    QList<int> m_numbers;
};
