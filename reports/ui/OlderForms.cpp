/*
 * Creates each older report form on first use, keeps track of it and docks it in the main window.
 * One table, indexed by the form kind, gives the menu item, fallback title and factory; a second
 * array with the same index holds the living forms.
 */
#include "reports/ui/OlderForms.h"

#include "comm/ui/ShellWindow.h"
#include "core/DataModule.h"
#include "reports/ui/DataBrowsers.h"
#include "reports/ui/EJRptForm.h"
#include "reports/ui/FiscalRptForm.h"
#include "reports/ui/OlderViewers.h"

#include <QAction>
#include <QPointer>
#include <array>

namespace {

struct Entry {
    const char *menuItem;
    const char *designTitle;
    TRpt_Base_Txt_Frm *(*create)(QWidget *parent);
};

template <typename Form>
TRpt_Base_Txt_Frm *make(QWidget *parent)
{
    return new Form(parent);
}

// Rows must follow the order of OlderFormKind: DepData is 3 and takes the fourth row. A kind added
// without a row would get null pointers, which the create test in ShowOlderForm turns away.
const std::array<Entry, size_t(OlderFormKind::Count)> &entries()
{
    static const std::array<Entry, size_t(OlderFormKind::Count)> e{{
        {"mnuRptDaily", "Daily Report", make<TfrmDailyRpt>},
        {"mnuRptDep", "Department Report", make<TfrmDepRpt>},
        {"mnuRptGroup", "Group Report", make<TfrmGroupRpt>},
        {"mnuRptDepData", "Department Data", make<TfrmDepData>},
        {"mnuRptRecycleData", "Group Data", make<TfrmGroupData>},
        {"mnuRptPLUData", "PLU Data", make<TfrmPLUDataRpt>},
        {"mnuRptFiscal", "Fiscal Report", make<TfrmFiscalRpt>},
        {"mnuRptEJ", "EJ Report", make<TfrmEJRpt>},
    }};
    return e;
}

// QPointer turns null when its form is destroyed, so the next ShowOlderForm builds a new one
// instead of using a dead pointer.
std::array<QPointer<TRpt_Base_Txt_Frm>, size_t(OlderFormKind::Count)> &instances()
{
    static std::array<QPointer<TRpt_Base_Txt_Frm>, size_t(OlderFormKind::Count)> forms;
    return forms;
}

} // namespace

const char *OlderFormMenuItem(OlderFormKind kind)
{
    return entries()[size_t(kind)].menuItem;
}

TRpt_Base_Txt_Frm *OlderFormInstance(OlderFormKind kind)
{
    return instances()[size_t(kind)];
}

TRpt_Base_Txt_Frm *ShowOlderForm(OlderFormKind kind)
{
    const Entry &e = entries()[size_t(kind)];
    if (!frmMain || !DM || !e.create)
        return nullptr;
    QPointer<TRpt_Base_Txt_Frm> &form = instances()[size_t(kind)];
    if (!form)
        form = e.create(frmMain->ownPanel());
    form->fillEcrList();
    QString caption = QString::fromLatin1(e.designTitle);
    if (QAction *item = frmMain->menuItem(QString::fromLatin1(e.menuItem)))
        caption = item->text().remove(QLatin1Char('&'));
    frmMain->ShowDocked(form, caption);
    return form;
}
