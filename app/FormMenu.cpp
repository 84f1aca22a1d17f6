/*
 * Ties the main window's menu items and hot keys to the functions that open the editors, reports
 * and communication forms. ConnectForms hands each action a callable through connectItem, which
 * the window stores and runs when the action is triggered. It expects a window whose menus are
 * already built, and connecting an item is also a condition for the window to show it.
 */
#include "app/FormMenu.h"

#include "app/MainWindow.h"
#include "comm/ui/IpSetForm.h"
#include "comm/ui/ProgramSelectForm.h"
#include "comm/ui/TestCommForm.h"
#include "comm/ui/UploadForm.h"
#include "editors/ui/CurrencyForm.h"
#include "editors/ui/DepForm.h"
#include "editors/ui/DescriptionForm.h"
#include "editors/ui/EditorDemo.h"
#include "editors/ui/EftParaForm.h"
#include "editors/ui/FiscalParaForm.h"
#include "editors/ui/GroupForm.h"
#include "editors/ui/HotkeyForm.h"
#include "editors/ui/IMeiForm.h"
#include "editors/ui/LogoDownload.h"
#include "editors/ui/PluForm.h"
#include "editors/ui/SdBackupForm.h"
#include "params/ui/ParaDlg.h"
#include "reports/ui/OlderForms.h"
#include "reports/ui/ReportForms.h"

void ConnectForms(TfrmMain &w)
{
    using K = ReportFormKind;
    // Makes a callable for one report kind. The kind is captured by value because the window keeps
    // the callable long after this function has returned.
    const auto report = [](K kind) { return [kind] { ShowReportForm(kind); }; };

    // File
    w.connectItem(w.mnuPLU, ShowPluEditor);
    w.connectItem(w.mniCurrencyMessage1, ShowCurrencyEditor);
    w.connectItem(w.mniPLUDESCRIPTION1, ShowPluDescriptionEditor);
    w.connectItem(w.mnuDep, ShowDepartmentEditor);
    w.connectItem(w.Group1, ShowGroupEditor);
    w.connectItem(w.mniGERNARALDESCRIPTION1, ShowGeneralDescriptionEditor);
    w.connectItem(w.Hotkey1, ShowHotkeyEditor);
    w.connectItem(w.mnuParam, ShowParameterDialog);
    // The captured window reference stays valid because the callable is stored in that same window
    // and runs from its actions.
    w.connectItem(w.mnulogo, [&w] { DownloadLogo(&w); });
    w.connectItem(w.mniEFTPara, ShowEftParaEditor);
    w.connectItem(w.mniFiscalPara1, ShowFiscalParaEditor);
    w.connectItem(w.mniSD1, ShowSdBackupForm); // hidden: reached only by triggering the item
    // The caption is read when the item runs, so the form gets the text in force then, including
    // one set after connecting.
    w.connectItem(w.mniIMEIMESSAGE1, [&w] { ShowIMeiForm(w.mniIMEIMESSAGE1->text()); });

    // Report
    w.connectItem(w.mniFiscalDailyReport, report(K::FiscalDaily));
    w.connectItem(w.mniSaleArticlesReport, report(K::SalePlu));
    w.connectItem(w.mniAllArticlesReport, report(K::SaleAllPlu));
    w.connectItem(w.mniPluForTaxReport, report(K::PluForTax));
    w.connectItem(w.mniStatisticalReportOfPLU, report(K::PLUStatistics));
    w.connectItem(w.mniArticlesGroupsReport, report(K::Depart));
    w.connectItem(w.mniCashReport, report(K::DrawerCash));
    w.connectItem(w.mniCashierReport, report(K::Cashier));
    w.connectItem(w.mniSalesReport, report(K::Daily));
    w.connectItem(w.mniRecycleReport, report(K::Recycle));
    w.connectItem(w.mniUnpaidTicketReport, report(K::Ticket));
    w.connectItem(w.mniHourlyActualReport, report(K::HourlyActual));
    w.connectItem(w.mniHourlyPreviousReport, report(K::HourlyPrevious));
    w.connectItem(w.mniDeviceStateReport, report(K::DeviceState));
    w.connectItem(w.mniStockWarningReport, report(K::StockWarning));
    w.connectItem(w.mniGroup100Report, report(K::PrintGroup100));
    w.connectItem(w.mniMessagaesReport, report(K::Messagaes));
    w.connectItem(w.mniPluListInGroup, report(K::PluListInGroup));
    w.connectItem(w.mniGroupRecordReport, report(K::GroupRecord));
    w.connectItem(w.mniOpenShiftsReport, report(K::OpenShifts));
    w.connectItem(w.mniFiscalMonthReport, report(K::FiscalMonth));
    w.connectItem(w.mniFiscalPeriodicalReport, report(K::FiscalPeriodical));
    w.connectItem(w.mniPLUChangeReport, report(K::PluChange));
    // The older viewers and browsers: connected, yet hidden by the design.
    for (int k = 0; k < int(OlderFormKind::Count); ++k) {
        // The loop relies on the kinds being numbered from 0 without gaps up to Count. menuItem
        // gives null for an unknown name, and connectItem ignores a null item.
        const auto kind = OlderFormKind(k);
        w.connectItem(w.menuItem(QString::fromLatin1(OlderFormMenuItem(kind))), [kind] { ShowOlderForm(kind); });
    }

    // Set
    w.connectItem(w.mnuPortSet, [&w] {
        // The form lives on the stack and exec() blocks until it closes, so each use starts with a
        // newly built form.
        TfrmIpSet form(&w);
        form.exec();
    });
    w.connectItem(w.mnuTestComm, ShowTestCommForm);

    // Hot keys
    // The demo of the editor on show (each editor registers its own).
    w.connectItem(w.hotkeyF3, EditorDemoData);
    // This key and the next work although the download and upload menu items are hidden: hot keys
    // are not part of the window's table of shown items.
    w.connectItem(w.hotkeyF9, ShowUploadForm);
    w.connectItem(w.hotkeyF8, [&w] { DownloadProgramInteractive(&w); });

    InstallPluEditorHooks();
    InstallParameterDialogHooks();
}
