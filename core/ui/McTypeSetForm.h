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
    // Keeps a time-stamped copy of the PLU table under data/ and rebuilds
    // it for the new limits; false (with the reason) stops the table steps.
    std::function<bool(QString *error)> rebuildPluTable;
    std::function<void()> trimDepartments;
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

// Applies a machine type as the dialog's OK does, without the dialog.
// Returns false when a table step failed (the limits are applied anyway).
bool ApplyMachineTypeChange(int newType, QString *error);
