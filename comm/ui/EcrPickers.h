#pragma once
#include <QList>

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
