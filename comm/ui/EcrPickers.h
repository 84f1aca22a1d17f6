#pragma once
#include <QList>
#include <QWidget>

class QComboBox;
class QListWidget;

// Register pickers of the editors and report forms, filled from EcrArray
// every time a form is opened. Each item carries its register id in
// Qt::UserRole.

// A check list of the register names in list order; the first is checked.
void FillEcrCheckList(QListWidget *list);
// A combo of the register names; keeps the register whose name the combo
// showed, otherwise shows nothing.
void FillEcrCombo(QComboBox *combo);

// The ids of the checked registers of a list filled above, in list order.
QList<int> CheckedEcrIds(const QListWidget *list);
// The id of the combo's register, or -1.
int SelectedEcrId(const QComboBox *combo);

// The register check list of the report forms and the back-up forms: a
// drop-down button showing the ticked names as "[a,b]" over the list
// `cleQelm`. It follows the shell's register list changes, keeping the
// ticks of the registers still there (by id).
class QToolButton;
class TEcrCheckList : public QWidget {
    Q_OBJECT
public:
    explicit TEcrCheckList(QWidget *parent = nullptr);

    // Fills from EcrArray (the first register ticked).
    void fill();
    // Fills again, keeping the ticks by register id.
    void refillKeepingTicks();
    QList<int> checkedIds() const { return CheckedEcrIds(cleQelm); }

    QToolButton *button = nullptr;
    QListWidget *cleQelm = nullptr;

private:
    void updateText();
};
