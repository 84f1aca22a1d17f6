/*
 * Requests reports from cash registers and shows, lists and prints what came back, with one form
 * class driven by a table row per report. upload() goes through the ticked registers and for each
 * prepares a file and its parameters, adds a row to the received list and queues a task.
 * btnShowClick() later reads the file of the current row, writes its lines to a text file and
 * fills the memo from that. The list is the form's own, saved on each change, or the data module's
 * for the ticket form. The functions at the end keep one form per kind and dock it in the shell
 * window.
 */
#include "reports/ui/ReportForms.h"

#include "comm/RegisterArrays.h"
#include "comm/TaskQueue.h"
#include "comm/ui/EcrPickers.h"
#include "comm/ui/ShellWindow.h"
#include "core/DataModule.h"
#include "core/Language.h"
#include "core/ModelLimits.h"
#include "core/ReceivedFiles.h"
#include "core/SysInfo.h"
#include "core/WorkFiles.h"
#include "core/table/SaveFile.h"
#include "core/ui/Dialogs.h"
#include "reports/ReportBlockFile.h"
#include "reports/ui/ReceiveUpload.h"
#include "reports/ui/ReportPrint.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

namespace {

// The arguments are texts even where the message has %d, so numbers are converted by the caller.
// They must follow the order of the placeholders.
QString langText(int id, const char *english, const QStringList &args = {})
{
    return FormatText(LangText(id, english), args);
}

// For paths that the user reads; the file functions here get the path unconverted.
QString nativePath(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// A copy of what upload() needs from a ticked item, so its loop does not go back to the check
// list. The name is kept for the message about registers that have vanished.
struct TickedEcr {
    int id;
    QString name;
};

} // namespace

// The order of the steps matters: controls exist before captions and tab order, design captions
// come before ApplyLanguage() so that they remain when no language is loaded, and the list is
// defined and attached before it is read. The clock is a member, and upload() takes the time from
// it.
TReportForm::TReportForm(const ReportFormDescriptor &descriptor, QWidget *parent)
    : TRpt_Base_Txt_Frm(parent), m_d(descriptor), m_ownList(QStringLiteral("dxRecvList")),
      m_clock([] { return QDateTime::currentDateTime(); })
{
    // Drops the leading T: TSalePluReportForm becomes SalePluReportForm, and TfrmTicketRpt becomes
    // frmTicketRpt.
    QString name = QString::fromLatin1(m_d.formClass);
    if (name.startsWith(QLatin1Char('T')))
        name.remove(0, 1);
    setObjectName(name);
    setWindowTitle(QString::fromLatin1(m_d.designTitle));

    // Report text is laid out in columns and needs a fixed pitch. The style hint makes Qt look for
    // a typewriter font where Courier is not installed.
    if (m_d.kind != ReportFormKind::PluChange) {
        QFont font(QStringLiteral("Courier"));
        font.setStyleHint(QFont::TypeWriter);
        font.setPixelSize(16);
        Memo1->setFont(font);
    }

    buildParamControls();
    QString used;
    setTxtCaptions(false, &used);
    setParamCaptions(false, &used);
    setTabOrderOfControls();

    if (hasOwnList()) {
        DefineRecvList(m_ownList);
        setFileList(&m_ownList);
    } else {
        setRecvListKind(QStringLiteral("daily"));
    }
    ApplyLanguage();
    if (hasOwnList())
        LoadFileList();
    // The first choice was set before the click handler was connected and before the two range
    // groups existed, so their visibility has to be set once by hand.
    if (rgQuery)
        rgQueryClick();
    if (rgMode && m_d.kind == ReportFormKind::GroupRecord)
        rgModeClick();

    if (frmMain)
        connect(frmMain, &TShellWindow::registerListChanged, this, &TReportForm::refillEcrListKeepingTicks);
}

TReportForm::~TReportForm()
{
    if (hasOwnList())
        SaveFileList();
}

void TReportForm::setTabOrderOfControls()
{
    // The tab order follows the bottom panel from left to right.
    QList<QWidget *> order = {btnShow, btnDelete, btnsaveas, btnPrint, cleQelmEdit};
    order << m_paramOrder << btnUpload;
    for (int i = 1; i < order.size(); ++i)
        setTabOrder(order.at(i - 1), order.at(i));
}

// ------------------------------------------------------------ the file list

QString TReportForm::listFileName() const
{
    if (!hasOwnList())
        return {};
    return ResolveFileCase(SysInfo.DataPath + QString::fromLatin1(m_d.listFile));
}

QString TReportForm::textFileName() const
{
    return ResolveFileCase(SysInfo.DataPath + QString::fromLatin1(m_d.textFile));
}

// A missing file is no error: the list opens empty, m_listLoaded becomes true and the first save
// creates the file. Only a file that exists and cannot be read gives false.
bool TReportForm::LoadFileList()
{
    if (!hasOwnList())
        return true;
    const QString file = listFileName();
    QString error;
    bool ok = true;
    if (QFileInfo::exists(file))
        ok = m_ownList.readTextFile(file, &error);
    // The list is opened even after a failed read, so the form can still take new rows for this
    // session.
    if (!m_ownList.isActive())
        m_ownList.open();
    // A list that could not be read is never written over its file.
    m_listLoaded = ok;
    if (!ok)
        ShowError(this, langText(90101,
                                 "The list of received files %s could not be read: %s\nThe list is not saved "
                                 "over that file while the program runs; check the file and start the program again.",
                                 {nativePath(file), error}));
    return ok;
}

// Returns true as well when there is nothing to save or saving is barred after a failed read;
// false means that writing failed and the user has been told.
bool TReportForm::SaveFileList()
{
    if (!hasOwnList() || !m_listLoaded || !m_ownList.isActive())
        return true;
    QString error;
    if (m_ownList.writeTextFile(listFileName(), &error))
        return true;
    ShowError(this, langText(90102, "The list of received files could not be saved to %s: %s",
                             {nativePath(listFileName()), error}));
    return false;
}

void TReportForm::fileListChanged()
{
    // Every change is written at once: rows survive an abnormal end.
    if (hasOwnList())
        SaveFileList();
    else
        TRpt_Base_Txt_Frm::fileListChanged();
}

// ------------------------------------------------------------ registers

void TReportForm::refillEcrListKeepingTicks()
{
    // Ticks are remembered by register id, not by position, because the new list may have other
    // rows or another order. With 3 and 5 ticked and 3 removed, only 5 is ticked afterwards;
    // registers that are new come in unticked.
    QList<int> ticked;
    for (int i = 0; i < cleQelm->count(); ++i)
        if (cleQelm->item(i)->checkState() == Qt::Checked)
            ticked << cleQelm->item(i)->data(Qt::UserRole).toInt();
    // Refilling and ticking would otherwise signal each item change. The text of the ticked
    // registers is instead updated once, at the end.
    const QSignalBlocker block(cleQelm);
    FillEcrCheckList(cleQelm);
    for (int i = 0; i < cleQelm->count(); ++i)
        cleQelm->item(i)->setCheckState(ticked.contains(cleQelm->item(i)->data(Qt::UserRole).toInt()) ? Qt::Checked
                                                                                                      : Qt::Unchecked);
    updateEcrText();
}

// ------------------------------------------------------------ handlers

void TReportForm::showMessage(QMessageBox::Icon icon, const QString &caption, const QString &text)
{
    Dialogs()->message(this, icon, caption, text, QMessageBox::Ok, QMessageBox::Ok);
}

// The listed kinds go back to their first entry at each show, while the others keep the last
// choice. The boxes are used without a null test, which holds as long as the table gives these
// kinds the Mode and Cashier variants.
void TReportForm::FormShow()
{
    TRpt_Base_Txt_Frm::FormShow();
    switch (m_d.kind) {
    case ReportFormKind::Depart:
    case ReportFormKind::SaleAllPlu:
    case ReportFormKind::Ticket:
        cbbMode->setCurrentIndex(0);
        break;
    case ReportFormKind::Cashier:
        cbbClerk->setCurrentIndex(0);
        break;
    default:
        break;
    }
}

// A failure after append() cancels the new row, so the list is not left with a half-filled one. On
// success the list stands on the posted row, from which upload() reads the key.
bool TReportForm::appendRow(int ecrId, const QString &file)
{
    TdxMemData *list = fileList();
    if (!list->append())
        return false;
    if (!list->fieldByName(QStringLiteral("RECV_QELMID")).setAsInteger(ecrId) ||
        !list->fieldByName(QStringLiteral("RECV_FILE")).setAsString(file) || !list->post()) {
        list->cancel();
        return false;
    }
    return true;
}

// Returns the number of tasks queued; 0 also covers refused values, no ticked register and a list
// that is not open. Variant, values and time are read once, so all registers of one click get the
// same request.
int TReportForm::upload()
{
    const ReportParamVariant variant = paramVariant();
    const ReportParamValues values = paramValues();
    const QDateTime now = m_clock();
    // Values that cannot be sent would give no register a task: say why.
    const QString refusal = ReportRequestRefusal(variant, values, now);
    if (!refusal.isEmpty()) {
        ShowInfo(this, refusal);
        if (variant == ReportParamVariant::FiscalMonth && edtDate)
            edtDate->setFocus();
        return 0;
    }

    QList<TickedEcr> ticked;
    for (int i = 0; i < cleQelm->count(); ++i)
        if (cleQelm->item(i)->checkState() == Qt::Checked)
            ticked.append({cleQelm->item(i)->data(Qt::UserRole).toInt(), cleQelm->item(i)->text()});
    if (ticked.isEmpty())
        return 0;

    // The ticket form's list is the data module's; it is read on the first show.
    if (!hasOwnList())
        TRpt_Base_Txt_Frm::FormShow();
    TdxMemData *list = fileList();
    if (!list || !list->isActive())
        return 0;

    const TCmdType cmd = command();
    QStringList gone;
    QStringList paramErrors;
    QString failure;
    int queued = 0;
    // Messages wait until the lock is released; the grid is redrawn once.
    list->disableControls();
    {
        // The inner block ends the lock before the grid is enabled again. Between
        // disableControls() and enableControls() the loop only continues or breaks; a return there
        // would leave the grid switched off.
        QMutexLocker lock(&TaskLock);
        for (const TickedEcr &e : std::as_const(ticked)) {
            // The item names its register by id: a list rebuilt since never
            // sends to another register.
            if (FindEcrIndex(e.id) < 0) {
                // A register that has gone, or whose parameters cannot be written, is skipped and
                // the rest go on. The other failures break off the loop, and the registers after
                // it are not tried.
                gone << e.name;
                continue;
            }
            QString error;
            // The prefix carries the register id: upX_3_ for register 3.
            const QString file = MakeReportFileName(QStringLiteral("upX_%1_").arg(e.id), &error);
            if (file.isEmpty()) {
                failure = error;
                break;
            }
            QByteArray params;
            if (variant != ReportParamVariant::None) {
                if (!WriteReportParam(file, variant, values, now, &params, &error)) {
                    paramErrors << langText(90106,
                                            "The request parameters could not be written to %s: %s\nThis register "
                                            "got no task.",
                                            {nativePath(file), error});
                    // No task will fill it.
                    ReceivedFiles::settle(0, file, false);
                    continue;
                }
            }
            // A request refused from here on leaves neither its file nor its row.
            if (!appendRow(e.id, file)) {
                failure = list->lastError();
                WithdrawRequest({}, {file});
                break;
            }
            // The key of the new row is kept so that exactly this row can be dropped if the queue
            // refuses the task.
            const int row = list->field(0).asInteger();
            if (variant == ReportParamVariant::None)
                ClearReportParamsLen();
            TArrTask task;
            task.arrCmd = cmd;
            task.arrQelmId = e.id;
            task.arrFileName = file;
            task.arrIsPrn = false;
            task.arrParams = params;
            if (!AddTask(task, &error)) {
                failure = error;
                WithdrawRequest({}, {file});
                DropListRow(*list, row);
                break;
            }
            ++queued;
        }
    }
    list->enableControls();

    if (queued > 0 && frmMain)
        frmMain->ShowTaskHistory();
    for (const QString &m : std::as_const(paramErrors))
        ShowError(this, m);
    if (!gone.isEmpty())
        ShowError(this, langText(90100,
                                 "These registers are no longer in the register list and got no report "
                                 "request: %s",
                                 {gone.join(QStringLiteral(", "))}));
    // With three registers ticked and the second refused by AddTask(), queued is 1: the message
    // names one task that stays, and the third register was never tried.
    if (!failure.isEmpty())
        ShowError(this, langText(90105,
                                 "The report could not be requested: %s\n%d task(s) queued before stay in the "
                                 "queue; the other registers got none.",
                                 {failure, QString::number(queued)}));
    return queued;
}

// Returns the path of the row's file, or an empty text when there is no row or nothing received to
// show. A path does not mean that the memo was filled: it also comes back after a read or write
// error. It is the final name even when the part was read.
QString TReportForm::btnShowClick()
{
    if (m_d.kind == ReportFormKind::SalePlu)
        cbbMode->setCurrentIndex(0);
    if (!hasFileRows())
        return {};
    const QString path = currentRecvFile();
    // While its task has not ended done only the file's part is there.
    QString file = path;
    if (!path.isEmpty() && !QFileInfo::exists(path) && QFileInfo(ReceivedFiles::partOf(path)).isFile())
        file = ReceivedFiles::partOf(path);
    const QFileInfo info(file);
    if (path.isEmpty() || !info.isFile()) {
        showMessage(QMessageBox::Information, LangText(10106, "Message"), LangText(10315, "The file does not exist."));
        return {};
    }
    // An empty file is only the name kept for a task that has not run: a
    // report without parameters has nothing received yet.
    if (info.size() == 0) {
        showMessage(QMessageBox::Information, LangText(10106, "Message"),
                    langText(93343, "The file %s is empty: nothing has been received into it yet.", {nativePath(path)}));
        return {};
    }
    // The memo is emptied before reading, so after an error it does not show the previous report
    // under the new file name.
    Fam_File1->setFileName(nativePath(path));
    Memo1->clear();
    const ReportBlockText report = ReadReportBlockFile(file);
    if (!report.readError.isEmpty()) {
        ShowError(this,
                  langText(90104, "The report file %s could not be read: %s", {nativePath(path), report.readError}));
        return path;
    }
    // An incomplete report ends here: the memo stays empty and the text file keeps its earlier
    // content.
    if (!report.complete)
        return path;

    // The text file keeps the lines as the register sent them; the memo
    // shows what the file holds.
    const QString textFile = textFileName();
    QString why;
    if (!WriteFileWhole(textFile, ReportTextFileBytes(report.lines), &why)) {
        ShowError(this, langText(90103, "The report text could not be written to %s: %s", {nativePath(textFile), why}));
        return path;
    }
    QFile in(textFile);
    if (!in.open(QIODevice::ReadOnly)) {
        ShowError(this, langText(90104, "The report file %s could not be read: %s",
                                 {nativePath(textFile), in.errorString()}));
        return path;
    }
    setMemoFromFileText(in.readAll());
    return path;
}

bool TReportForm::btnDeleteClick()
{
    // The received file stays on disk.
    return confirmDeleteRow(false);
}

// Prints the lines of the memo, not the received file, so a report has to be shown first. With a
// printer set on the form the lines go straight to it and the page plan is kept in m_lastPlan;
// otherwise PrintGrid() takes over. Only the ticket form has margins of its own.
bool TReportForm::btnPrintClick()
{
    const QStringList lines = memoLines();
    const GridMargins margins = m_d.kind == ReportFormKind::Ticket ? GridMargins::ticket() : GridMargins();
    const int columns = PrintColumnCount;
    if (!printer())
        return PrintGrid(this, lines, columns, margins);
    QString error;
    if (!PrintReportLines(lines, *printer(), columns, margins, &m_lastPlan, &error)) {
        ShowError(this, FormatText(LangText(91354, "Printing failed: %s Check the printer and print again."), {error}));
        return false;
    }
    return true;
}

// ------------------------------------------------------------ the menu

namespace {

// The array is created on first use. A QPointer turns null by itself when its form is destroyed,
// so a closed and deleted form is not reached through an old address.
std::array<QPointer<TReportForm>, ReportFormCount> &instances()
{
    static std::array<QPointer<TReportForm>, ReportFormCount> forms;
    return forms;
}

} // namespace

// The ticket form has no list file and is left out, so positions in this list do not match the
// kinds.
QStringList ReportFormListFiles()
{
    QStringList out;
    for (const ReportFormDescriptor &d : ReportFormDescriptors())
        if (d.listFile)
            out << ResolveFileCase(SysInfo.DataPath + QString::fromLatin1(d.listFile));
    return out;
}

// Only looks: the result is null until the form has been shown once, and again after it is
// destroyed.
TReportForm *ReportFormInstance(ReportFormKind kind)
{
    return instances()[size_t(kind)];
}

// Needs both the shell window and the data module and returns null without them. An existing form
// is reused with its choices; only its register list is filled again.
TReportForm *ShowReportForm(ReportFormKind kind)
{
    if (!frmMain || !DM)
        return nullptr;
    const ReportFormDescriptor &d = ReportFormDescriptorOf(kind);
    // A reference into the array, so that the assignment below stores the new form for the next
    // call.
    QPointer<TReportForm> &form = instances()[size_t(kind)];
    if (!form)
        form = d.create(frmMain->ownPanel());
    form->fillEcrList();
    // The caption follows the menu item, without the & of its mnemonic, so it matches the menu's
    // wording; the design title serves when the menu has no such item.
    QString caption = QString::fromLatin1(d.designTitle);
    if (QAction *item = frmMain->menuItem(QString::fromLatin1(d.menuItem)))
        caption = item->text().remove(QLatin1Char('&'));
    frmMain->ShowDocked(form, caption);
    return form;
}
