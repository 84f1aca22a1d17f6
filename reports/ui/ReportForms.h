#pragma once
#include "core/Commands.h"
#include "reports/PrintLayout.h"
#include "reports/ReportParams.h"
#include "reports/ui/ReportBaseForms.h"

#include <QDateTime>
#include <QMessageBox>

#include <array>
#include <functional>

class QComboBox;
class QGroupBox;
class QLineEdit;
class QSpinBox;
class TRadioGroup;
class TReportForm;

// The report forms in the order of the report menu.
enum class ReportFormKind {
    FiscalDaily,
    SalePlu,
    SaleAllPlu,
    PluForTax,
    PLUStatistics,
    Depart,
    DrawerCash,
    Cashier,
    Daily,
    Recycle,
    Ticket,
    HourlyActual,
    HourlyPrevious,
    DeviceState,
    StockWarning,
    PrintGroup100,
    Messagaes,
    PluListInGroup,
    GroupRecord,
    OpenShifts,
    FiscalMonth,
    FiscalPeriodical,
    PluChange,
};
constexpr int ReportFormCount = 23;

// What sets one report form apart from the others.
struct ReportFormDescriptor {
    ReportFormKind kind;
    const char *menuItem;      // the main window's menu item
    const char *formClass;     // the form's class name
    TCmdType command;          // the command, or the summary one of a pair
    TCmdType detailCommand;    // the detail command of a pair; ctNull for none
    const char *listFile;      // own received-file list in the data folder; null: the data module's "daily"
    const char *textFile;      // the file in the data folder that Show rewrites
    ReportParamVariant params; // the parameter controls (Number form of the query reports)
    const char *titleKey;      // keyed text of the caption; null: the design caption stays
    const char *titleDefault;  // its English default
    const char *designTitle;   // the design caption
    TReportForm *(*create)(QWidget *parent);
};

const std::array<ReportFormDescriptor, ReportFormCount> &ReportFormDescriptors();
const ReportFormDescriptor &ReportFormDescriptorOf(ReportFormKind kind);
// The own received-file lists of the report forms, in the data folder.
QStringList ReportFormListFiles();

// One viewer of received reports of one kind: it requests the report from
// the ticked registers, lists the received files, shows one as text, prints
// and saves it. The descriptor says which report; the parameter controls
// exist only on the forms whose report takes them (null elsewhere).
class TReportForm : public TRpt_Base_Txt_Frm {
    Q_OBJECT
public:
    explicit TReportForm(const ReportFormDescriptor &descriptor, QWidget *parent = nullptr);
    ~TReportForm() override; // FormDestroy: the own list to its file

    const ReportFormDescriptor &descriptor() const { return m_d; }

    // Parameter controls.
    QLabel *Label1 = nullptr;
    QComboBox *cbbMode = nullptr;
    QComboBox *cbb1 = nullptr;
    QComboBox *cbb2 = nullptr;
    QLabel *lbl1 = nullptr;
    QLabel *lbl2 = nullptr;
    QGroupBox *grp1 = nullptr;
    QSpinBox *seFrom = nullptr;
    QSpinBox *seTo = nullptr;
    QComboBox *cbbClerk = nullptr;
    TRadioGroup *rgType = nullptr;
    TRadioGroup *rgMode = nullptr;
    TRadioGroup *rgQuery = nullptr;
    QLabel *Label16 = nullptr;
    QLineEdit *edtDate = nullptr;
    QGroupBox *grpNumber = nullptr;
    QGroupBox *grpDate = nullptr;
    QLabel *Label14 = nullptr;
    QLabel *Label15 = nullptr;
    QLabel *Label17 = nullptr;
    QSpinBox *dxspndt3 = nullptr;
    QSpinBox *dxspndt4 = nullptr;
    QLineEdit *edt1 = nullptr;
    QLineEdit *edt2 = nullptr;

    void ApplyLanguage() override;
    void FormShow() override;

    // Queues one report task per ticked register; the number queued.
    int upload();
    void btnUploadClick() override { upload(); }
    // The received file decoded, kept in the text file and shown; the path
    // when the file exists.
    QString btnShowClick() override;
    bool btnDeleteClick() override;
    // The memo's lines in PrintColumnCount columns.
    bool btnPrintClick() override;

    // "Number" shows the number range, "Date" the date range.
    void rgQueryClick();
    // The report type is offered only in X mode.
    void rgModeClick();

    // The command the type selector chooses.
    TCmdType command() const;
    ReportParamVariant paramVariant() const;
    ReportParamValues paramValues() const;

    // The own list file and the text file, matched without regard to
    // letter case to an existing file.
    QString listFileName() const;
    QString textFileName() const;
    bool LoadFileList();
    bool SaveFileList();

    // Refills the register check list after the register list changed; a
    // register stays ticked when its id is still listed.
    void refillEcrListKeepingTicks();

    // The local time a report is queued at (tests set their own).
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }
    // Where the last print put its lines.
    const PrintPlan &lastPrintPlan() const { return m_lastPlan; }

protected:
    void fileListChanged() override;

private:
    void buildParamControls();
    void setParamCaptions(bool fromLanguage, QString *used);
    void setTabOrderOfControls();
    bool hasOwnList() const { return m_d.listFile != nullptr; }
    bool appendRow(int ecrId, const QString &file);
    void showMessage(QMessageBox::Icon icon, const QString &caption, const QString &text);

    const ReportFormDescriptor &m_d;
    TdxMemData m_ownList;
    bool m_listLoaded = false;
    QWidget *m_paramPanel = nullptr;
    QList<QWidget *> m_paramOrder; // the parameter controls in tab order
    std::function<QDateTime()> m_clock;
    PrintPlan m_lastPlan;
};

// The forms by their names.
#define QELM_REPORT_FORM(Name)                                                                                         \
    class Name : public TReportForm {                                                                                  \
    public:                                                                                                            \
        explicit Name(QWidget *parent = nullptr);                                                                      \
    }

QELM_REPORT_FORM(TFiscalDailyReportForm);
QELM_REPORT_FORM(TSalePluReportForm);
QELM_REPORT_FORM(TSaleAllPluReportForm);
QELM_REPORT_FORM(TPluForTaxReportForm);
QELM_REPORT_FORM(TPLUStatisticsRepForm);
QELM_REPORT_FORM(TDepartRepForm);
QELM_REPORT_FORM(TDrawerCashRepForm);
QELM_REPORT_FORM(TCashierReportForm);
QELM_REPORT_FORM(TDailyReportForm);
QELM_REPORT_FORM(TRecycleRepForm);
QELM_REPORT_FORM(TfrmTicketRpt);
QELM_REPORT_FORM(THourlyActualRepForm);
QELM_REPORT_FORM(THourlyPreviousRepForm);
QELM_REPORT_FORM(TDeviceStateReportForm);
QELM_REPORT_FORM(TStockWarningReportForm);
QELM_REPORT_FORM(TPrintGroup100RepForm);
QELM_REPORT_FORM(TMessagaesReportForm);
QELM_REPORT_FORM(TPluListInGroupForm);
QELM_REPORT_FORM(TGroupRecordReportForm);
QELM_REPORT_FORM(TOpenShiftsReportForm);
QELM_REPORT_FORM(TFiscalMonthReportForm);
QELM_REPORT_FORM(TFiscalPeriodicalReportForm);
QELM_REPORT_FORM(TfrmPluChangeReport);

#undef QELM_REPORT_FORM

// What a report menu item does: creates its form once, docks it in the main
// window, refills its register check list and shows it; the form, or null
// without a main window.
TReportForm *ShowReportForm(ReportFormKind kind);
// The form of a kind when the menu created it.
TReportForm *ReportFormInstance(ReportFormKind kind);
