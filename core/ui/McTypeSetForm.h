#pragma once
#include <QDialog>
#include <functional>

class QButtonGroup;
class QGroupBox;
class QPushButton;
class QRadioButton;

// What a change of machine type does to the rest of the program. Each part
// registers its step when it exists; a step left empty is skipped.
struct McTypeChangeHooks {
    // The PLU editor opens the table again for the new limits (its New).
    std::function<void()> updatePluEditor;
    std::function<void()> closeParameterDialog;
    std::function<void()> showEcrType;
};
McTypeChangeHooks &McTypeHooks();

// The machine-type dialog: five model items; OK applies the chosen type.
class TfrmMcTypeSet : public QDialog {
    Q_OBJECT
public:
    explicit TfrmMcTypeSet(QWidget *parent = nullptr);

    int selectedItem() const;
    void selectItem(int item);
    QPushButton *okButton() const { return btnOK; }
    QPushButton *cancelButton() const { return btnCancel; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void onOk();

    QGroupBox *raMCType;
    QButtonGroup *m_items;
    QRadioButton *m_radio[5];
    QPushButton *btnOK;
    QPushButton *btnCancel;
};

// Applies a machine type as the dialog's OK does, without the dialog. On a
// real change the PLU table is first kept as a time-stamped copy under
// data/ ("pludatatemp_yyyyMMdd_HHmmss.txt") and closed, and surplus
// departments are dropped. Returns false when a table step failed (the
// limits are applied anyway).
bool ApplyMachineTypeChange(int newType, QString *error);
// Whether a change of machine type would rebuild tables (asks first).
bool MachineTypeChangeTouchesTables();
