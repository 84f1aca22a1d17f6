/*
 * Lets the operator choose a machine type and carries the change through the program. The dialog
 * works with list positions, which are converted to and from type numbers. Its OK handler asks
 * first when open tables would be affected, then calls ApplyMachineTypeChange, which sets the
 * global type, stores it in the INI file, adjusts the tables and applies the limits. Other parts
 * take part through the callbacks in McTypeHooks.
 */
#include "core/ui/McTypeSetForm.h"

#include "core/DataModule.h"
#include "core/IniFile.h"
#include "core/Language.h"
#include "core/ModelLimits.h"
#include "core/SysInfo.h"
#include "core/ui/Dialogs.h"

#include <QButtonGroup>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

McTypeChangeHooks &McTypeHooks()
{
    // Created on the first call, so a part can register its step at any time, whatever the order
    // of start-up.
    static McTypeChangeHooks hooks;
    return hooks;
}

TfrmMcTypeSet::TfrmMcTypeSet(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frmMcTypeSet"));
    setWindowTitle(LangText(11075, "Machine Type"));
    raMCType = new QGroupBox(LangText(11075, "Machine Type"), this);
    raMCType->setObjectName(QStringLiteral("raMCType"));
    m_items = new QButtonGroup(this);
    auto *grid = new QGridLayout(raMCType);
    for (int i = 0; i < ModelListItemCount; ++i) {
        // The number doubles as the Alt key: item 0 reads "&1 ..." and answers to Alt+1.
        m_radio[i] = new QRadioButton(QStringLiteral("&%1 ").arg(i + 1) + ModelItemText(i, false), raMCType);
        // The button id is the item's position, which lets selectedItem return checkedId directly;
        // that is -1 when nothing is checked.
        m_items->addButton(m_radio[i], i);
        // Two columns, filled top to bottom.
        grid->addWidget(m_radio[i], i % 3, i / 3);
    }
    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    auto *buttons = new QDialogButtonBox(this);
    buttons->addButton(btnOK, QDialogButtonBox::AcceptRole);
    buttons->addButton(btnCancel, QDialogButtonBox::RejectRole);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(raMCType);
    layout->addWidget(buttons);

    if (LanguageLibraryLoaded()) {
        setWindowTitle(GetLangString(11075));
        btnOK->setText(GetLangString(10103));
        btnCancel->setText(GetLangString(10104));
        raMCType->setTitle(GetLangString(16300));
    }
    const int item = MachineTypeToModelItem(MachineType);
    selectItem(item >= 0 ? item : 0);

    connect(btnOK, &QPushButton::clicked, this, &TfrmMcTypeSet::onOk);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

int TfrmMcTypeSet::selectedItem() const
{
    return m_items->checkedId();
}

void TfrmMcTypeSet::selectItem(int item)
{
    // An item out of range leaves the selection as it was.
    if (item >= 0 && item < ModelListItemCount)
        m_radio[item]->setChecked(true);
}

void TfrmMcTypeSet::showEvent(QShowEvent *event)
{
    IniFile ini(ConfigIniPath());
    // Read again at each showing, so the stored type replaces the selection made in the
    // constructor. A missing entry counts as type 5.
    const int stored = ini.readInteger(QStringLiteral("MCSET"), QStringLiteral("MCTYPE"), 5);
    // Machine type 4 is not offered; it shows as its nearest model.
    const int item = stored == 4 ? 3 : MachineTypeToModelItem(stored);
    if (item >= 0)
        selectItem(item);
    QDialog::showEvent(event);
}

bool ApplyMachineTypeChange(int newType, QString *error)
{
    McTypeChangeHooks &hooks = McTypeHooks();
    // Compared before MachineType is overwritten below; afterwards the two would always be equal.
    const bool changed = newType != MachineType;
    bool ok = true;
    MachineType = newType;
    ApplyLoginLimits();
    {
        IniFile ini(ConfigIniPath());
        ini.writeInteger(QStringLiteral("MCSET"), QStringLiteral("MCTYPE"), MachineType);
        // A failed write also clears ok, which keeps the tables untouched further down, although
        // the new type stays in force in memory.
        if (!ini.flush()) {
            ok = false;
            if (error)
                *error = ini.errorString();
        }
    }
    PluNameLength = 40;
    ApplyAllLimits();
    // Tables are rebuilt only for a real change of type.
    if (changed && ok && DM) {
        TdxMemData &plu = DM->dxMDPLU;
        if (plu.isActive()) {
            const QString copy = SysInfo.DataPath + QStringLiteral("pludatatemp_")
                                 + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss"))
                                 + QStringLiteral(".txt");
            QString why;
            plu.checkBrowseMode();
            // The table is closed only once its copy is written. If the copy fails, the table
            // stays open with its rows and the department and editor steps are skipped.
            if (plu.writeTextFile(copy, &why)) {
                plu.close();
            } else {
                ok = false;
                if (error)
                    *error = why;
            }
        }
        if (ok) {
            TdxMemData &dep = DM->dxMDDep;
            if (dep.isActive()) {
                dep.checkBrowseMode();
                dep.disableControls();
                // Surplus rows go from the end: with 30 records and a maximum of 20, the last ten
                // are deleted. The break prevents an endless loop when a row cannot be deleted.
                while (dep.recordCount() > MaxDepCount) {
                    dep.last();
                    if (!dep.deleteRecord())
                        break;
                }
                dep.enableControls();
            }
            if (hooks.updatePluEditor)
                hooks.updatePluEditor();
            if (hooks.closeParameterDialog)
                hooks.closeParameterDialog();
        }
    }
    // Reached after a failed step too, so the limits and the model match the new MachineType in
    // either case.
    EcrTypeCode = ApplyModelLimits();
    SelectModel(MachineType);
    if (hooks.showEcrType)
        hooks.showEcrType();
    return ok;
}

bool MachineTypeChangeTouchesTables()
{
    return DM && (DM->dxMDPLU.isActive() || DM->dxMDDep.isActive());
}

void TfrmMcTypeSet::onOk()
{
    const int item = selectedItem();
    // With nothing checked the current type is kept, which then counts as no change.
    const int newType = item >= 0 ? ModelItemToMachineType(item) : int(MachineType);
    // The question comes before anything is modified; answering No returns to the open dialog with
    // the old type intact.
    if (newType != MachineType && MachineTypeChangeTouchesTables()) {
        QString text = GetLangString(90001);
        if (text.isEmpty())
            text = QStringLiteral("Changing the machine type rebuilds the PLU table with empty rows. "
                                  "A copy of the current table is kept in the data folder. Continue?");
        if (!AskYesNo(this, text))
            return;
    }
    btnOK->setEnabled(false);
    QString error;
    const bool ok = ApplyMachineTypeChange(newType, &error);
    btnOK->setEnabled(true);
    // The dialog closes even after an error, since the new type has been set by then.
    if (!ok && !error.isEmpty())
        ShowError(this, error);
    accept();
}
