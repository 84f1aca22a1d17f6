/*
 * Reads the journal of one register over its serial port into a receive file, lists that file and
 * shows it as text. The dialog takes the register, file name and port from the report form, marks
 * the register busy and hands the read to a worker thread with its own device. The worker touches
 * no widget: it posts progress and the outcome back to the dialog, which frees the register,
 * commits or drops the file and adds its row to the form's list.
 */
#include "reports/ui/EJRptForm.h"

#include "comm/RegisterArrays.h"
#include "core/DataModule.h"
#include "core/Language.h"
#include "core/ReceivedFiles.h"
#include "core/WorkFiles.h"
#include "core/ui/Dialogs.h"
#include "core/ui/RadioGroup.h"
#include "reports/JournalDevice.h"

#include <QCloseEvent>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMutexLocker>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>

namespace {

// The read parameters the device takes: 3 s per reply, 3 attempts, 9600 baud.
constexpr int DeviceTimeoutMs = 3000;
constexpr int DeviceAttempts = 3;
constexpr int DeviceBaud = 9600;

// Turns the typed day order into year first, the order the date read is given: 311224 becomes
// 241231.
QString ddmmyyToYymmdd(const QString &t)
{
    return t.mid(4, 2) + t.mid(2, 2) + t.mid(0, 2);
}

} // namespace

// ---------------------------------------------------------------- TFrm_FIlt

TFrm_FIlt::TFrm_FIlt(TfrmEJRpt *ejForm, QWidget *parent) : QDialog(parent), m_ejForm(ejForm)
{
    setObjectName(QStringLiteral("Frm_FIlt"));
    setWindowTitle(LangCaption(10302, QStringLiteral("Upload")));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint);
    auto *grid = new QGridLayout(this);
    RadioGroup1 = new TRadioGroup(QStringLiteral("Type"), this);
    RadioGroup1->setObjectName(QStringLiteral("RadioGroup1"));
    RadioGroup1->setColumns(3);
    // The item order is a contract: the index picks the file prefix in JournalPrefix and, plus
    // one, the type number handed to the device.
    RadioGroup1->setItems({QStringLiteral("SaleCopy"), QStringLiteral("ZReportCopy"), QStringLiteral("ServiceCopy"),
                           QStringLiteral("NotFiscalCopy"), QStringLiteral("XReportCopy")});
    RadioGroup1->setItemIndex(0);
    grid->addWidget(RadioGroup1, 0, 0, 1, 5);

    auto *digits = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this);
    const auto edit = [&](const char *name, int maxLength, const QString &text) {
        auto *e = new QLineEdit(text, this);
        e->setObjectName(QString::fromLatin1(name));
        e->setMaxLength(maxLength);
        e->setValidator(digits);
        return e;
    };
    const QString today = QDate::currentDate().toString(QStringLiteral("ddMMyy"));
    Edit15 = edit("Edit15", 6, today);
    Edit16 = edit("Edit16", 6, today);
    Edit4 = edit("Edit4", 4, QStringLiteral("1"));
    Edit5 = edit("Edit5", 4, QStringLiteral("1"));
    Label25 = new QLabel(QStringLiteral("Date &Form"), this);
    Label25->setBuddy(Edit15);
    lbl77 = new QLabel(QStringLiteral("ddmmyy"), this);
    Label26 = new QLabel(QStringLiteral("&To"), this);
    Label26->setBuddy(Edit16);
    lbl78 = new QLabel(QStringLiteral("ddmmyy"), this);
    Label11 = new QLabel(QStringLiteral("&No. Form"), this);
    Label11->setBuddy(Edit4);
    btnReadByDate = new QPushButton(QStringLiteral("Read Rcptby&Date"), this);
    btnReadByDate->setObjectName(QStringLiteral("btnReadByDate"));
    btnReadByNo = new QPushButton(QStringLiteral("Read Rcptby N&o"), this);
    btnReadByNo->setObjectName(QStringLiteral("btnReadByNo"));
    grid->addWidget(Label25, 1, 0);
    grid->addWidget(Edit15, 1, 1);
    grid->addWidget(lbl77, 1, 2);
    grid->addWidget(Label26, 1, 3);
    grid->addWidget(Edit16, 1, 4);
    grid->addWidget(lbl78, 1, 5);
    grid->addWidget(btnReadByDate, 1, 6);
    grid->addWidget(Label11, 2, 0);
    grid->addWidget(Edit4, 2, 1);
    grid->addWidget(Edit5, 2, 4);
    grid->addWidget(btnReadByNo, 2, 6);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    grid->addWidget(ProgressBar1, 3, 0, 1, 7);

    connect(RadioGroup1, &TRadioGroup::clicked, this, [this] { RadioGroup1Click(); });
    connect(btnReadByDate, &QPushButton::clicked, this, [this] { btnReadByDateClick(); });
    connect(btnReadByNo, &QPushButton::clicked, this, [this] { btnReadByNoClick(); });
}

// The worker holds a bare pointer to the dialog, so it must end before the members go; destroying
// a std::thread that is still joinable would also end the program.
TFrm_FIlt::~TFrm_FIlt()
{
    if (m_thread.joinable())
        m_thread.join();
}

QString TFrm_FIlt::JournalPrefix(int type)
{
    static const char *const prefixes[] = {"EJ_Sale", "EJ_Z", "EJ_S", "EJ_NonFis", "EJ_X"};
    return type >= 0 && type < 5 ? QString::fromLatin1(prefixes[type]) : QString();
}

void TFrm_FIlt::RadioGroup1Click()
{
    // Only the first two types, SaleCopy and ZReportCopy, can be read by number; the others leave
    // just the date range. The date button is not touched here.
    const bool byNumber = RadioGroup1->itemIndex() <= 1;
    Edit4->setEnabled(byNumber);
    Edit5->setEnabled(byNumber);
    btnReadByNo->setEnabled(byNumber && !m_reading);
}

void TFrm_FIlt::ReadProgress(int value)
{
    // The bar wraps instead of stopping: with a maximum of 100, a value of 130 shows 30 and 100
    // shows 0. The full bar is thus kept for finishRead, which sets it once the file is committed.
    ProgressBar1->setValue(value % ProgressBar1->maximum());
}

// Reads m_reading, so callers change the flag first. The number button also needs a type that
// allows a number range, the same rule as in RadioGroup1Click.
void TFrm_FIlt::enableButtons()
{
    btnReadByDate->setEnabled(!m_reading);
    btnReadByNo->setEnabled(!m_reading && RadioGroup1->itemIndex() <= 1);
}

bool TFrm_FIlt::btnReadByDateClick()
{
    return startRead(true);
}

bool TFrm_FIlt::btnReadByNoClick()
{
    return startRead(false);
}

// Picks the range, claims the register and starts the worker. False means no thread was started;
// true means finishRead will follow through the event loop.
bool TFrm_FIlt::startRead(bool byDate)
{
    if (m_reading)
        return false;
    ProgressBar1->setValue(0);
    const int type = RadioGroup1->itemIndex();
    const QString first = byDate ? ddmmyyToYymmdd(Edit15->text()) : Edit4->text();
    const QString last = byDate ? ddmmyyToYymmdd(Edit16->text()) : Edit5->text();
    QString message;
    // The three members filled here stay fixed until finishRead, which needs them to release the
    // register and settle the file; m_reading keeps a second start from overwriting them.
    if (!m_ejForm || !m_ejForm->BuildEJFileName(type, &m_ecrId, &m_file, &m_port, &message)) {
        ShowInfo(this, message);
        return false;
    }
    {
        // The port is the read's until it ends: the scheduler starts no task
        // of a register on it, and a running task of the port refuses the read.
        QMutexLocker lock(&TaskLock);
        // Test and mark share one lock, so no other holder of TaskLock can claim the port in
        // between. The message is only shown after the block, since a dialog open under the lock
        // would hold up everything waiting for it.
        if (IsEcrBusy(m_ecrId))
            message = FormatText(LangText(92305, "A task of the port %s is running. Read the journal when it has "
                                                 "ended."),
                                 {m_port});
        else
            SetEcrBusy(m_ecrId, true);
    }
    if (!message.isEmpty()) {
        ReceivedFiles::settle(0, m_file, false); // no read will fill it
        ShowInfo(this, message);
        return false;
    }
    m_reading = true;
    enableButtons();
    // Assigning to a std::thread that is still joinable ends the program, so an earlier thread is
    // joined first.
    if (m_thread.joinable())
        m_thread.join();
    // The device writes the file's part; the read ends whole when it takes the name.
    const QString port = m_port, file = ReceivedFiles::partOf(m_file);
    // The device counts types from 1: SaleCopy, index 0, is sent as 1 and XReportCopy, index 4, as
    // 5.
    const int libraryType = type + 1;
    TFrm_FIlt *self = this;
    m_thread = std::thread([self, port, file, first, last, byDate, libraryType] {
        bool connected = false, done = false;
        std::unique_ptr<JournalDevice> device = NewJournalDevice();
        if (device) {
            device->Config(DeviceTimeoutMs, DeviceAttempts, DeviceBaud, port);
            device->Open();
            connected = device->Active();
            if (connected) {
                const JournalDevice::Progress progress = [self](int value) {
                    QMetaObject::invokeMethod(
                        self, [self, value] { self->ReadProgress(value); }, Qt::QueuedConnection);
                };
                done = byDate ? device->ReadRcptbyZDateEx(first, last, file, progress, libraryType)
                              : device->ReadRcptbyNOEx(first, last, file, progress, libraryType);
            }
            device->Close();
        }
        // The dialog cannot close while this runs, and joins it when destroyed.
        QMetaObject::invokeMethod(
            self, [self, done, connected] { self->finishRead(done, connected); }, Qt::QueuedConnection);
    });
    return true;
}

// Runs on the dialog's thread as the worker's last posted call. The order matters: join, release
// the register, clear the flag, then settle the file and report.
void TFrm_FIlt::finishRead(bool done, bool connected)
{
    if (m_thread.joinable())
        m_thread.join();
    {
        QMutexLocker lock(&TaskLock);
        ReleaseEcr(m_ecrId);
    }
    m_reading = false;
    enableButtons();
    // The read ended whole: its file takes its name, then the list names it.
    QString unkept;
    // Commit is tried only for a complete read. A commit that fails sends done as false too, with
    // its own error text.
    const bool kept = done && ReceivedFiles::commit(m_file, &unkept);
    if (!kept)
        ReceivedFiles::settle(0, m_file, false); // the name of a failed read is not kept
    if (kept) {
        ProgressBar1->setValue(ProgressBar1->maximum());
        m_ejForm->addJournalRow(m_ecrId, m_file);
    } else if (done) {
        done = false;
        ShowError(this, unkept);
    } else {
        if (connected)
            ShowError(this, LangText(92306, "Fail"));
        else
            ShowError(this, FormatText(LangText(92307, "The journal device on %s could not be opened. Check the "
                                                       "cable and the port of the register."),
                                       {m_port}));
    }
    // Sent last, so a listener finds the dialog idle, the register released and the file settled.
    emit readFinished(done, connected);
}

void TFrm_FIlt::closeEvent(QCloseEvent *event)
{
    if (m_reading)
        event->ignore();
    else
        QDialog::closeEvent(event);
}

// Escape calls reject directly without a close event, so the block in closeEvent alone would let
// the dialog close during a read.
void TFrm_FIlt::reject()
{
    if (!m_reading)
        QDialog::reject();
}

// ---------------------------------------------------------------- TfrmEJRpt

TfrmEJRpt::TfrmEJRpt(QWidget *parent) : TRpt_Base_Txt_Frm(parent)
{
    setObjectName(QStringLiteral("frmEJRpt"));
    setWindowTitle(QStringLiteral("EJ Report"));
    btnPrint->hide();
    Memo1->setReadOnly(true);
    btn1 = new QPushButton(QStringLiteral("Open"), Panel1);
    btn1->setObjectName(QStringLiteral("btn1"));
    btn1->hide();
    setRecvListKind(QStringLiteral("ej"));
    FormShow();
    QString used;
    setTxtCaptions(false, &used);
    ApplyLanguage();
}

void TfrmEJRpt::ApplyLanguage()
{
    if (!LanguageLibraryLoaded())
        return;
    TRpt_Base_Txt_Frm::ApplyLanguage();
    setWindowTitle(LangText(11032, "EJ Report"));
}

// Asks for a task file name only to learn the folder, removes whatever stands under that name and
// returns the fixed ejshow.txt beside it, so each Show reuses one text file. Empty when no name
// could be made.
QString TfrmEJRpt::showTextFile()
{
    const QString stamp = MakeTaskFileName(QStringLiteral("EJShow"));
    if (stamp.isEmpty())
        return {};
    QFile::remove(stamp);
    return QFileInfo(stamp).absolutePath() + QStringLiteral("/ejshow.txt");
}

// Walks the checks in order and makes the file name last, so a refused register uses up no name.
// On failure the reason is in message, fileName is empty, and ecrId and portName are unchanged.
bool TfrmEJRpt::BuildEJFileName(int journalType, int *ecrId, QString *fileName, QString *portName,
                                QString *message)
{
    fileName->clear();
    int id = -1;
    QString name;
    for (int i = 0; i < cleQelm->count() && id < 0; ++i)
        if (cleQelm->item(i)->checkState() == Qt::Checked) {
            id = cleQelm->item(i)->data(Qt::UserRole).toInt();
            name = cleQelm->item(i)->text();
        }
    if (id < 0) {
        *message = LangText(92303, "please select ECR,first!");
        return false;
    }
    TArrPP reg;
    if (!FindEcrRecord(id, &reg)) {
        *message = FormatText(LangText(90454, "The register %s is no longer in the register list."), {name});
        return false;
    }
    if (!reg.isSerial() || reg.COMMNAME.trimmed().isEmpty()) {
        *message = FormatText(LangText(92304, "The register %s has no serial port. The journal is read over a "
                                              "serial line only."),
                              {name});
        return false;
    }
    QString error;
    // Type 0 and register 7 give the name stem EJ_Sale_7_.
    const QString file =
        MakeReportFileName(TFrm_FIlt::JournalPrefix(journalType) + QStringLiteral("_%1_").arg(id), &error);
    if (file.isEmpty()) {
        *message = error;
        return false;
    }
    *ecrId = id;
    *fileName = file;
    *portName = reg.COMMNAME;
    return true;
}

// Without an open list it returns false silently; a failed append, set or post is cancelled, so no
// half-filled row stays.
bool TfrmEJRpt::addJournalRow(int ecrId, const QString &file)
{
    TdxMemData *list = fileList();
    if (!list || !list->isActive())
        return false;
    list->disableControls();
    const bool ok = list->append() && list->fieldByName(QStringLiteral("RECV_QELMID")).setAsInteger(ecrId) &&
                    list->fieldByName(QStringLiteral("RECV_FILE")).setAsString(file) && list->post();
    if (!ok)
        list->cancel();
    list->enableControls();
    if (!ok)
        ShowError(this, list->lastError());
    return ok;
}

void TfrmEJRpt::btnUploadClick()
{
    TFrm_FIlt dialog(this, this);
    dialog.exec();
}

QString TfrmEJRpt::btnShowClick()
{
    if (!hasFileRows())
        return {};
    const QString target = showTextFile();
    const QString source = showCurrentRecvFile();
    if (source.isEmpty())
        return {};
    Memo1->clear();
    std::unique_ptr<JournalDevice> device = NewJournalDevice();
    const int result = device ? device->TransTaxOfFMHexToTxtEx(0, 0, source, target)
                              : ConvertJournalFile(source, target);
    QFile text(target);
    // The result is tested first, so after a failed conversion the text left by an earlier Show is
    // not opened. The source path is returned even then, since a file was chosen.
    if (result != 0 || !text.open(QIODevice::ReadOnly)) {
        ShowError(this, FormatText(LangText(92308, "The journal file %s could not be turned into text (%d)."),
                                   {QDir::toNativeSeparators(source), QString::number(result)}));
        return source;
    }
    setMemoFromFileText(text.readAll());
    return source;
}

bool TfrmEJRpt::btnDeleteClick()
{
    return deleteNamedRowAndSaveList(QStringLiteral("ej"));
}
