#pragma once
#include "editors/HotkeyTable.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The "Hotkey Edit" dialog: one key's type, sign and value. Each value item
// carries the list entry it names, so that a name that repeats in a list
// still stands for its own entry.
class TFrmHotEdit : public QDialog {
    Q_OBJECT
public:
    explicit TFrmHotEdit(QWidget *parent = nullptr);

    // Prepares the dialog for key `keyNumber` holding `row` (the grid's
    // double click, before the dialog is shown).
    void prepare(int keyNumber, const HotkeyRow &row);
    // What the dialog holds now, as the grid takes it on OK.
    HotkeyRow result() const;

    // The type items of the machine type (four on types 5 to 7, else three).
    void fillTypeItems();
    // The type's item number changed: new sign and value lists.
    void cb_TypeChange();

    QLabel *Label1;
    QLineEdit *Edit1;
    QLabel *Label2;
    QComboBox *cb_Type;
    QLabel *Label3;
    QComboBox *cb_sign;
    QLabel *Label4;
    QComboBox *cb_value;
    QPushButton *BitBtn1;
    QPushButton *BitBtn2;

private:
    void fillValues(HotkeyList list, const QList<int> &entries);
    void fillSigns();
    int m_typesFor = -1; // machine type the type items were made for
};
