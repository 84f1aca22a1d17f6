// The report forms, one row each, in the order of the report menu.

#include "reports/ui/ReportForms.h"

namespace {

// Gives each form class a plain function with one common signature, so that a table row can hold
// it as a pointer and ShowReportForm() can create a form without knowing its class. Each instance
// needs a constructor that takes only the parent, which owns the new form.
template <class Form> TReportForm *make(QWidget *parent)
{
    return new Form(parent);
}

using V = ReportParamVariant;
using K = ReportFormKind;

// clang-format off
const std::array<ReportFormDescriptor, ReportFormCount> Descriptors = {{
    {K::FiscalDaily, "mniFiscalDailyReport", "TFiscalDailyReportForm", ctUpFiscalDailyReport, ctNull,
     "FiscalDailyReportFileList.txt", "SalePluReport.txt", V::FiscalDaily,
     "L60", "Fiscal Daily Report", "Fiscal Daily Report", &make<TFiscalDailyReportForm>},
    {K::SalePlu, "mniSaleArticlesReport", "TSalePluReportForm", ctUpSalePluReport, ctNull,
     "SalePluReportFileList.txt", "SalePluReport.txt", V::Mode,
     "L61", "Sale Plu Report", "Sale Plu Report", &make<TSalePluReportForm>},
    {K::SaleAllPlu, "mniAllArticlesReport", "TSaleAllPluReportForm", ctUpSaleAllPluReport, ctNull,
     "SaleAllPluReportFileList.txt", "SaleAllPluReport.txt", V::Mode,
     "L63", "Sale All Plu Report", "Sale All Plu Report", &make<TSaleAllPluReportForm>},
    {K::PluForTax, "mniPluForTaxReport", "TPluForTaxReportForm", ctUpPluForTaxReport, ctNull,
     "PluForTaxReportFileList.txt", "PluForTaxReport.txt", V::TaxRange,
     "L64", "Plu For Tax Report", "Plu For Tax Report", &make<TPluForTaxReportForm>},
    {K::PLUStatistics, "mniStatisticalReportOfPLU", "TPLUStatisticsRepForm", ctUpPLUStatisticsRep, ctNull,
     "PLUStatisticsRepFileList.txt", "PLUStatisticsRep.txt", V::None,
     "L75", "PLU Statistics Report", "PLU Statistics Report", &make<TPLUStatisticsRepForm>},
    {K::Depart, "mniArticlesGroupsReport", "TDepartRepForm", ctUpDepartRep, ctNull,
     "DepartRepFileList.txt", "DepartRep.txt", V::Mode,
     "L76", "Depart Report", "Depart Report", &make<TDepartRepForm>},
    {K::DrawerCash, "mniCashReport", "TDrawerCashRepForm", ctUpDrawerCashRep, ctNull,
     "DrawerCashRepFileList.txt", "DrawerCashRep.txt", V::None,
     "L92", "Drawer Cash Report", "Drawer Cash Report", &make<TDrawerCashRepForm>},
    {K::Cashier, "mniCashierReport", "TCashierReportForm", ctUpCashierReport, ctNull,
     "CashierReportFileList.txt", "RecycleRep.txt", V::Cashier,
     "L84", "Cashier Report", "Cashier Report", &make<TCashierReportForm>},
    {K::Daily, "mniSalesReport", "TDailyReportForm", ctUpDailyReport, ctNull,
     "DailyReportFileList.txt", "DailyReport.txt", V::None,
     "L91", "Daily Report", "Daily Report", &make<TDailyReportForm>},
    {K::Recycle, "mniRecycleReport", "TRecycleRepForm", ctUpRecycleRep, ctNull,
     "RecycleRepFileList.txt", "RecycleRep.txt", V::Mode,
     "L90", "Recycle Report", "Recycle Report", &make<TRecycleRepForm>},
    {K::Ticket, "mniUnpaidTicketReport", "TfrmTicketRpt", ctUpXPluRpt, ctNull,
     nullptr, "TicketRpt.txt", V::Mode,
     "L51", "unpaid Ticket Report", "Unpaid Ticket Report", &make<TfrmTicketRpt>},
    {K::HourlyActual, "mniHourlyActualReport", "THourlyActualRepForm", ctUpHourlyActualRep, ctNull,
     "HourlyActualRepFileList.txt", "HourlyActualRep.txt", V::None,
     "L89", "Hourly Actual Report", "Hourly Actual Report", &make<THourlyActualRepForm>},
    {K::HourlyPrevious, "mniHourlyPreviousReport", "THourlyPreviousRepForm", ctUpHourlyPreviousRep, ctNull,
     "HourlyPreviousRepFileList.txt", "HourlyPreviousRep.txt", V::None,
     "L74", "Hourly Previous Report", "Hourly Previous Report", &make<THourlyPreviousRepForm>},
    {K::DeviceState, "mniDeviceStateReport", "TDeviceStateReportForm", ctUpDeviceStateReport, ctNull,
     "DeviceStateReportFileList.txt", "PrintGroup100Rep.txt", V::None,
     "L83", "Device State Report", "Device State Report", &make<TDeviceStateReportForm>},
    {K::StockWarning, "mniStockWarningReport", "TStockWarningReportForm", ctUpStockWarningReport, ctNull,
     "StockWarningReportFileList.txt", "PrintGroup100Rep.txt", V::None,
     "L86", "Stock Warning Report", "Stock Warning Report", &make<TStockWarningReportForm>},
    {K::PrintGroup100, "mniGroup100Report", "TPrintGroup100RepForm", ctUpPrintGroup100Rep, ctNull,
     "PrintGroup100RepFileList.txt", "PrintGroup100Rep.txt", V::None,
     "L88", "Print Group100 Report", "Print Group100 Report", &make<TPrintGroup100RepForm>},
    {K::Messagaes, "mniMessagaesReport", "TMessagaesReportForm", ctUpMessagaesReport, ctNull,
     "MessagaesReportFileList.txt", "PrintGroup100Rep.txt", V::None,
     "L77", "Messagaes Report", "Messagaes Report", &make<TMessagaesReportForm>},
    {K::PluListInGroup, "mniPluListInGroup", "TPluListInGroupForm", ctUpPluListInGroup, ctNull,
     "PluListInGroupFileList.txt", "PluForTaxReport.txt", V::GroupRange,
     "L87", "Plu List In Group", "Plu List In Group", &make<TPluListInGroupForm>},
    {K::GroupRecord, "mniGroupRecordReport", "TGroupRecordReportForm", ctUpGroupRecordsSummary, ctUpGroupRecordsDetail,
     "GroupRecordReportFileList.txt", "PluForTaxReport.txt", V::GroupRecordNumber,
     "L73", "Group Record Report", "Group Record Report", &make<TGroupRecordReportForm>},
    {K::OpenShifts, "mniOpenShiftsReport", "TOpenShiftsReportForm", ctUpOpenShiftsReport, ctNull,
     "OpenShiftsReportFileList.txt", "PrintGroup100Rep.txt", V::None,
     "L82", "Open Shifts Report", "Open Shifts Report", &make<TOpenShiftsReportForm>},
    {K::FiscalMonth, "mniFiscalMonthReport", "TFiscalMonthReportForm", ctUpFiscalMonthReportSummary,
     ctUpFiscalMonthReportDetail, "FiscalMonthReportFileList.txt", "PluForTaxReport.txt", V::FiscalMonth,
     "L81", "Fiscal Month Report", "Fiscal Month Report", &make<TFiscalMonthReportForm>},
    {K::FiscalPeriodical, "mniFiscalPeriodicalReport", "TFiscalPeriodicalReportForm", ctUpFiscalPeriodicalReportSummary,
     ctUpFiscalPeriodicalReportDetail, "FiscalPeriodicalReportFileList.txt", "PluForTaxReport.txt", V::FiscalPeriodNumber,
     nullptr, nullptr, "Fiscal Periodical Report", &make<TFiscalPeriodicalReportForm>},
    {K::PluChange, "mniPLUChangeReport", "TfrmPluChangeReport", ctUpPluChangeReport, ctNull,
     "PluChangeRepFileList.txt", "PluChangeRep.txt", V::None,
     nullptr, nullptr, "PLU Change Report", &make<TfrmPluChangeReport>},
}};
// clang-format on

} // namespace

// Gives other files read access to the table, whose name is local to this one. A row holds, in
// order: kind, menu item, form class, command, detail command, list file, text file, parameter
// variant, title key, its English default, design title and creator. ReportFormListFiles() walks
// all rows; a single form gets its row through ReportFormDescriptorOf().
const std::array<ReportFormDescriptor, ReportFormCount> &ReportFormDescriptors()
{
    // The array's size is fixed by ReportFormCount. A row too many does not compile, but a row too
    // few does: the last entry is then filled with zeros and null pointers, and a form opened from
    // it would have no creator to call. Raise the count and add the row together. Null is a valid
    // entry in some columns: no list file for the ticket form, and no title key for the fiscal
    // periodical and PLU change reports.
    return Descriptors;
}

// The kind is used directly as the index, so the rows must stand in the order of the enumerators.
// K::SalePlu is the second row and so must have the value 1. If two rows changed places, each kind
// would get the commands, files and creator of the other, without any error.
const ReportFormDescriptor &ReportFormDescriptorOf(ReportFormKind kind)
{
    // There is no range check: a number cast to ReportFormKind must be below ReportFormCount. The
    // reference stays valid until the program ends, because it points into the static table.
    // Several rows name the same text file, PrintGroup100Rep.txt among them for the device state
    // and stock warning reports, so that file holds the report shown last by any of those forms.
    return Descriptors[size_t(kind)];
}

// Writes the whole constructor of a form class: it passes the table row of its kind to
// TReportForm, which does the building. TfrmTicketRpt with Ticket, for example, hands over the row
// with the ticket command and a null list file. A class that needs more in its constructor must be
// written out by hand instead of through this macro.
#define QELM_REPORT_FORM_CTOR(Name, Kind)                                                                              \
    Name::Name(QWidget *parent) : TReportForm(ReportFormDescriptorOf(ReportFormKind::Kind), parent) {}

// The pairs here must agree with the creators in the table. If a row of one kind created a class
// listed here under another, ShowReportForm() would store the form under the first kind while the
// form worked with the commands and files of the second. Each class named in a make<> entry needs
// its line, or the program does not link. A new report therefore takes an enumerator, a class, a
// table row at the same position and a line here. The macro is undefined after the last one, so it
// cannot reach other code.
QELM_REPORT_FORM_CTOR(TFiscalDailyReportForm, FiscalDaily)
QELM_REPORT_FORM_CTOR(TSalePluReportForm, SalePlu)
QELM_REPORT_FORM_CTOR(TSaleAllPluReportForm, SaleAllPlu)
QELM_REPORT_FORM_CTOR(TPluForTaxReportForm, PluForTax)
QELM_REPORT_FORM_CTOR(TPLUStatisticsRepForm, PLUStatistics)
QELM_REPORT_FORM_CTOR(TDepartRepForm, Depart)
QELM_REPORT_FORM_CTOR(TDrawerCashRepForm, DrawerCash)
QELM_REPORT_FORM_CTOR(TCashierReportForm, Cashier)
QELM_REPORT_FORM_CTOR(TDailyReportForm, Daily)
QELM_REPORT_FORM_CTOR(TRecycleRepForm, Recycle)
QELM_REPORT_FORM_CTOR(TfrmTicketRpt, Ticket)
QELM_REPORT_FORM_CTOR(THourlyActualRepForm, HourlyActual)
QELM_REPORT_FORM_CTOR(THourlyPreviousRepForm, HourlyPrevious)
QELM_REPORT_FORM_CTOR(TDeviceStateReportForm, DeviceState)
QELM_REPORT_FORM_CTOR(TStockWarningReportForm, StockWarning)
QELM_REPORT_FORM_CTOR(TPrintGroup100RepForm, PrintGroup100)
QELM_REPORT_FORM_CTOR(TMessagaesReportForm, Messagaes)
QELM_REPORT_FORM_CTOR(TPluListInGroupForm, PluListInGroup)
QELM_REPORT_FORM_CTOR(TGroupRecordReportForm, GroupRecord)
QELM_REPORT_FORM_CTOR(TOpenShiftsReportForm, OpenShifts)
QELM_REPORT_FORM_CTOR(TFiscalMonthReportForm, FiscalMonth)
QELM_REPORT_FORM_CTOR(TFiscalPeriodicalReportForm, FiscalPeriodical)
QELM_REPORT_FORM_CTOR(TfrmPluChangeReport, PluChange)

#undef QELM_REPORT_FORM_CTOR
