// The parameter dialog's actions: the edits' checks, the ticket-mode
// switch, Download and Upload, and its place in the main window.

#include "params/ui/ParaDlg.h"

#include "comm/RegisterArrays.h"
#include "comm/Scheduler.h"
#include "comm/TaskQueue.h"
#include "core/IniFile.h"
#include "core/Language.h"
#include "core/ModelLimits.h"
#include "core/SysInfo.h"
#include "core/WorkFiles.h"
#include "core/ui/Dialogs.h"
#include "comm/ui/EcrPickers.h"
#include "comm/ui/ShellWindow.h"
#include "core/ui/McTypeSetForm.h"
#include "core/ui/RadioGroup.h"
#include "params/ui/ParaDlgBinding.h"
#include "params/ui/TicketPages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QMutexLocker>

namespace {

// The range of a numeric edit of types 5-7 and what replaces a value
// outside it.
struct NumericRule {
    // Index into RzMaskEdit. Both limits are inclusive, and the fallback is text because it goes
    // straight into the edit.
    int edit;
    int min;
    int max;
    const char *fallback;
};
// A value out of range is not moved to the nearest limit but replaced by the fallback: 200 in edit
// 4 becomes 1, not 150, and 0 in edit 5 becomes 7. Edit 2 has no row, so numericEditExit leaves it
// alone.
constexpr NumericRule NumericRules[] = {
    {1, 1, 999, "1"}, // register number in the shop
    {3, 1, 30, "1"},  // switch-off time on the battery
    {4, 0, 150, "1"}, // switch-off time with the adapter
    {5, 1, 7, "7"},   // LCD darkness
    {6, 1, 5, "1"},   // printing quality
    {7, 0, 2, "0"},   // scale
};

// Limit for Street1 and Street2 counted together, not for each line.
constexpr int MaxStreetsLength = 69;

} // namespace

// Stops at the first line that is too long, so leaving the edit brings one message at most, and
// puts the focus back on that line. It tests against the full width; the halved limit of an
// enlarged line is held by the edit's own maximum length, set in ck_boldClick.
void TParaDlg::head1Exit()
{
    const int width = HeaderLineWidth;
    for (int n = 1; n <= 5; ++n) {
        if (head[n]->text().size() <= width)
            continue;
        ShowError(this, FormatText(ParaKeyText("L53", "The length of head message can't be over %d!"),
                                   {QString::number(width)}));
        head[n]->setFocus();
        return;
    }
}

// Lines count from 1 and slot 0 of the arrays is null, hence the range check. With a width of 33
// an enlarged line holds 16 characters, as the division drops the half. QLineEdit cuts text that
// exceeds a new maximum, so ticking the box can shorten the line and clearing it does not bring
// the rest back.
void TParaDlg::ck_boldClick(int line)
{
    if (line < 1 || line > 5)
        return;
    const int width = HeaderLineWidth;
    // An enlarged line takes two places per character.
    head[line]->setMaxLength(ck_bold[line]->isChecked() ? width / 2 : width);
}

// Same rule as ck_boldClick, for the two closing lines.
void TParaDlg::ck_fboldClick(int line)
{
    if (line < 1 || line > 2)
        return;
    const int width = HeaderLineWidth;
    TailEd[line]->setMaxLength(ck_fbold[line]->isChecked() ? width / 2 : width);
}

// Combo item 0 stands for VATME[1], so item 2 locks VATME[3] and fills it with 99.99. All nine
// edits are enabled first because the previously locked one is not remembered. With no item chosen
// (-1) they all stay editable. applyValues calls this after loading the rates, since loading
// overwrites the text of the locked edit.
void TParaDlg::cbb1Change()
{
    for (int n = 1; n <= 9; ++n)
        VATME[n]->setEnabled(true);
    const int letter = cbb1->currentIndex();
    if (letter < 0 || letter >= 9)
        return;
    VATME[letter + 1]->setEnabled(false);
    VATME[letter + 1]->setText(FreeRateText);
}

void TParaDlg::RadioGroup1Click(int index)
{
    if (index < 0 || index > 7)
        return;
    if (index != m_shownPrivilegeType) {
        // The edits still hold the values of the type shown before, so they must be saved under
        // the old number before m_shownPrivilegeType moves on and the load below replaces them.
        SaveSettingsSection(PrivilegeIniPath(), m_shownPrivilegeType);
        m_shownPrivilegeType = index;
    }
    LoadPrivileges(PrivilegeIniPath(), index);
}

void TParaDlg::edtPrivilegeNameExit()
{
    const int type = RadioGroup1->itemIndex();
    if (type < 0)
        return;
    // The reload carries the new name into the clerks' combos. It is skipped when the save fails,
    // as it would overwrite what the operator typed.
    if (SaveSettingsSection(PrivilegeIniPath(), type))
        LoadPrivileges(PrivilegeIniPath(), type);
}

// Saves without a reload: unlike the name, the amounts appear in no other control.
void TParaDlg::privilegeAmountExit()
{
    const int type = RadioGroup1->itemIndex();
    if (type >= 0)
        SaveSettingsSection(PrivilegeIniPath(), type);
}

void TParaDlg::clerkPrivilegeChange()
{
    // Written at once because LoadPrivileges refills the clerk combos from config.ini; a choice
    // held only in the combo would be lost at the next change of privilege type.
    SaveSettingsSection(ConfigIniPath(), 9);
}

void TParaDlg::numericEditExit(int n)
{
    for (const NumericRule &rule : NumericRules) {
        if (rule.edit != n)
            continue;
        QLineEdit *edit = RzMaskEdit[n];
        bool ok = false;
        const int value = edit->text().trimmed().toInt(&ok);
        // An empty edit is left for the save to refuse.
        if (ok && (value < rule.min || value > rule.max))
            edit->setText(QLatin1String(rule.fallback));
        return;
    }
}

// Item 1 is ticket mode. Besides the operator's click, applyValues comes here when loaded settings
// carry the other mode.
void TParaDlg::RangeType4Click(int index)
{
    const bool on = index == 1;
    pages->setTicketMode(on);
    setTicketNavigation(on);
    // The mode holds at once, for the PLU editor too, without a save.
    IniFile ini(ConfigIniPath());
    ini.writeBool(SettingsTicketSection, QStringLiteral("IsTicketMode"), on);
    if (!ini.flush())
        ShowError(this, FormatText(LangText(90452, "The settings could not be saved: %s"), {ini.errorString()}));
    // Set before the hook runs, so that whoever is told of the change already reads the new mode.
    // The hook may be empty, and calling an empty std::function throws.
    IsTicketMode = on;
    if (TicketModeChangedHook())
        TicketModeChangedHook()();
}

// Reports the first failed check only. One filled taxpayer line of the three is enough, and blanks
// alone do not count as filled.
bool TParaDlg::checkAddress()
{
    if (L[1]->text().trimmed().isEmpty() && L[2]->text().trimmed().isEmpty() && L[3]->text().trimmed().isEmpty()) {
        ShowError(this, ParaKeyText("L348", "The name of taxpayer is empty!"));
        return false;
    }
    if (City->text().trimmed().isEmpty()) {
        ShowError(this, ParaKeyText("L367", "The name of City is empty!"));
        return false;
    }
    const QString s1 = Street1->text(), s2 = Street2->text();
    // With both streets filled, 40 + 29 characters pass and 40 + 30 are refused.
    if (!s1.isEmpty() && !s2.isEmpty() && s1.size() + s2.size() > MaxStreetsLength) {
        ShowError(this, FormatText(ParaKeyText("L53", "The length of street can't be over %d!"),
                                   {QString::number(MaxStreetsLength)}));
        return false;
    }
    if (edtPostalCode->text().size() != 5) {
        ShowError(this, ParaKeyText("L657", "the data of Postal code is error"));
        return false;
    }
    return true;
}

bool TParaDlg::hasManager() const
{
    const QString manager = ParaKeyText("L660", "Manager");
    // Item 2 counts as manager whatever its name is; another item counts when its text equals the
    // manager caption.
    for (int n = 1; n <= 8; ++n)
        if (ClerkCbb[n]->currentIndex() == 2 || ClerkCbb[n]->currentText() == manager)
            return true;
    return false;
}

// Takes over fileName: if no task is queued, the file is given up here and the caller has nothing
// to clean up. The register is looked up and the task added under one hold of TaskLock, and the
// error text is kept until the lock is released.
bool TParaDlg::queueTask(TCmdType cmd, const QString &fileName, bool print, int part)
{
    const int id = SelectedEcrId(cbx1);
    QString error;
    bool queued = false;
    {
        // No dialog while the lock is held.
        QMutexLocker lock(&TaskLock);
        TArrPP reg;
        if (!FindEcrRecord(id, &reg)) {
            error = FormatText(LangText(90454, "The register %s is no longer in the register list."),
                               {cbx1->currentText()});
        } else {
            TArrTask task;
            task.arrQelmId = reg.QELMID;
            task.IP = reg.IP;
            task.PORT = reg.PORT;
            task.arrCmd = cmd;
            task.arrFileName = fileName;
            task.arrIsPrn = print;
            task.arrSettingsPart = part;
            queued = AddTask(task, &error);
        }
    }
    if (!queued) {
        // The file made for it is not kept: one made to receive into goes as
        // received files go, any other is removed.
        WithdrawRequest({}, {fileName});
        QFile::remove(fileName);
        ShowError(this, error);
        return false;
    }
    if (frmMain)
        frmMain->ShowTaskHistory();
    return true;
}

// The order matters: the address is checked before anything is written, then config.ini and the
// privilege type on show are saved, and only then is a task made. A missing manager or an empty
// register choice therefore stops the download but leaves the settings saved.
bool TParaDlg::btnDownClick()
{
    SelectedPart = PartOfPage(m_page);
    if (isLarge() && SelectedPart == 1 && !checkAddress())
        return false;
    if (!SaveSettings(ConfigIniPath()))
        return false;
    const int type = RadioGroup1->itemIndex();
    if (type >= 0 && !SaveSettingsSection(PrivilegeIniPath(), type))
        return false;
    // Only a download of part 3 needs a manager; the test reads the combos, not the saved file.
    if (SelectedPart == 3 && !hasManager()) {
        ShowError(this, LangText(23014, "At least one clerk must have the manager privilege."));
        return false;
    }
    if (cbx1->currentIndex() < 0)
        return false;
    QString error;
    const QString fileName = MakeTaskFileName(QStringLiteral("dnSet"), &error, FileAccess::OwnerOnly);
    if (fileName.isEmpty()) {
        ShowError(this, error);
        return false;
    }
    return queueTask(ctDnPSetting, fileName, true, SelectedPart);
}

// Saves nothing from the dialog. The queued task names a new file, with register 12 giving the
// prefix upSet_12_, and the receiver set in ShowParameterDialog hands the received file to
// WMSettingsFile.
bool TParaDlg::btnUpClick()
{
    const int id = SelectedEcrId(cbx1);
    if (id < 0)
        return false;
    QString error;
    const QString fileName = MakeReportFileName(QStringLiteral("upSet_%1_").arg(id), &error, FileAccess::OwnerOnly);
    if (fileName.isEmpty()) {
        ShowError(this, error);
        return false;
    }
    return queueTask(ctUpPSetting, fileName, false, 0);
}

void ShowParameterDialog()
{
    if (!frmMain)
        return;
    if (!ParaDlg) {
        // ShowDocked places it on the editing page.
        ParaDlg = new TParaDlg;
        // ParaDlg is the context object, so Qt drops these connections when the dialog is deleted,
        // and a rebuilt dialog connects afresh without doubled calls.
        QObject::connect(frmMain, &TShellWindow::registerListChanged, ParaDlg, [] {
            if (ParaDlg)
                FillEcrCombo(ParaDlg->cbx1);
        });
        QObject::connect(frmMain, &TShellWindow::lineWidthsChanged, ParaDlg, [] {
            if (ParaDlg)
                ParaDlg->setHeaderLineWidth(HeaderLineWidth);
        });
        // The receiver is not tied to the dialog's lifetime, so it looks at the global pointer on
        // each call and ignores a file that arrives while no dialog exists.
        if (frmMain->scheduler())
            frmMain->scheduler()->setReceiver(ctUpPSetting, [](const QString &file) {
                if (ParaDlg)
                    ParaDlg->WMSettingsFile(file);
            });
    }
    FillEcrCombo(ParaDlg->cbx1);
    frmMain->ShowDocked(ParaDlg, ParaDlg->windowTitle());
}

void InstallParameterDialogHooks()
{
    McTypeHooks().closeParameterDialog = [] {
        // Nothing is checked or saved: the dialog is built anew for the new type.
        delete ParaDlg;
        // The null pointer is what makes ShowParameterDialog build a new dialog and the receiver
        // skip its call.
        ParaDlg = nullptr;
    };
}
