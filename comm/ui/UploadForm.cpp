/*
 * Lets the operator choose registers, a memory kind, a start address and a count, and queues one
 * read-back task per ticked register. The constructor builds the two pages, loads the last entries
 * and hooks the form up as the scheduler's monitor, so lines handed to that monitor appear on the
 * data page. Start turns the fields into tasks through the three free functions and adds them
 * under one hold of TaskLock. Closing saves the entries, and the destructor unhooks the monitor.
 * ShowUploadForm fixes the order: create, fill the registers, run, delete under the lock.
 */
#include "comm/ui/UploadForm.h"

#include "comm/RegisterArrays.h"
#include "comm/Scheduler.h"
#include "comm/TaskQueue.h"
#include "comm/ui/EcrPickers.h"
#include "comm/ui/ShellWindow.h"
#include "core/IniFile.h"
#include "core/Language.h"
#include "core/SysInfo.h"
#include "core/ui/Dialogs.h"
#include "core/ui/FormTexts.h"

#include <QButtonGroup>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <climits>

// Set at the end of the form's constructor and cleared by its destructor.
QPointer<TfrmUpload> frmUpload;

namespace {

const QString kUpload = QStringLiteral("UPLOAD");

// An empty translation also falls back to the built-in text.
QString caption(int id, const char *design)
{
    const QString t = LangCaption(id, QString::fromLatin1(design));
    return t.isEmpty() ? QString::fromLatin1(design) : t;
}

// The memory kinds in their radio order; the names are the register's own.
const char *const KindNames[] = {"RAM", "ROM", "FM", "NOND FLASH"};

} // namespace

// The cases follow the order of KindNames, whose indexes are the ids of the radio buttons, so both
// have to change together. With no button checked the id is -1, which gives ctNull.
TCmdType MemoryKindCommand(int kind)
{
    switch (kind) {
    case 0:
        return ctUpRAM;
    case 1:
        return ctUpROM;
    case 2:
        return ctUpEPROM;
    case 3:
        return ctUpNANDFLASH;
    default:
        return ctNull;
    }
}

// Parsed as 64 bits so that eight digits fit before the limit is applied: "1F" gives 31, while
// "FFFFFFFF" is 4294967295 and comes out as 2147483647.
int ReadHexField(const QString &text)
{
    bool ok = false;
    const qulonglong v = text.trimmed().toULongLong(&ok, 16);
    if (!ok)
        return 0;
    return v > qulonglong(INT_MAX) ? INT_MAX : int(v);
}

// Works on the name alone and puts the folder back untouched. For "out/dump.hex" and register 7
// the suffix is "hex", the base "dump" and the new name "dump_7.hex"; the full text has 12
// characters and the file name 8, so the first 4, "out/", are kept. Just the last suffix counts:
// "a.b.hex" becomes "a.b_7.hex".
QString ReadBackFileName(const QString &file, int ecrId, bool severalRegisters)
{
    const QString name = file.trimmed();
    if (name.isEmpty() || !severalRegisters)
        return name;
    const QFileInfo info(name);
    const QString suffix = info.suffix();
    QString base = info.fileName();
    // The extra character is the dot, which suffix() leaves out.
    if (!suffix.isEmpty())
        base.chop(suffix.size() + 1);
    const QString own = base + QLatin1Char('_') + QString::number(ecrId) +
                        (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix);
    // Keep the folder as the operator wrote it.
    const qsizetype cut = name.size() - info.fileName().size();
    return name.left(cut) + own;
}

TfrmUpload::TfrmUpload(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmUpload"));

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));

    TabSheet1 = new QWidget(PageControl1);
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    ed_File = new QLineEdit(TabSheet1);
    ed_File->setObjectName(QStringLiteral("ed_File"));
    SpeedButton9 = new QToolButton(TabSheet1);
    SpeedButton9->setObjectName(QStringLiteral("SpeedButton9"));
    SpeedButton9->setText(QStringLiteral("..."));
    // Only hexadecimal digits get in; backspace edits as usual.
    const QRegularExpression hex(QStringLiteral("[0-9A-Fa-f]*"));
    Edit1 = new QLineEdit(TabSheet1);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setValidator(new QRegularExpressionValidator(hex, Edit1));
    // Eight hexadecimal digits are 32 bits, so the text can still exceed what the task's int
    // holds; ReadHexField limits it.
    Edit1->setMaxLength(8);
    Edit2 = new QLineEdit(TabSheet1);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    Edit2->setValidator(new QRegularExpressionValidator(hex, Edit2));
    Edit2->setMaxLength(8);

    auto *kindBox = new QGroupBox(TabSheet1);
    kindBox->setObjectName(QStringLiteral("RadioGroup1"));
    RadioGroup1 = new QButtonGroup(this);
    auto *kindRow = new QHBoxLayout(kindBox);
    for (int i = 0; i < 4; ++i) {
        auto *b = new QRadioButton(QString::fromLatin1(KindNames[i]), kindBox);
        b->setObjectName(QStringLiteral("rbKind%1").arg(i));
        // The id is the memory kind, used by MemoryKindCommand and stored in the settings, so
        // reordering the buttons would change the meaning of a saved value.
        RadioGroup1->addButton(b, i);
        kindRow->addWidget(b);
        m_kinds << b;
    }
    // The default that remains when the saved kind matches no button.
    m_kinds.first()->setChecked(true);

    m_registers = new TEcrCheckList(TabSheet1);

    auto *fileRow = new QHBoxLayout;
    fileRow->addWidget(ed_File, 1);
    fileRow->addWidget(SpeedButton9);
    auto *form = new QFormLayout;
    auto *lblFile = new QLabel(TabSheet1);
    lblFile->setObjectName(QStringLiteral("lblFile"));
    lblFile->setBuddy(ed_File);
    auto *lblAddress = new QLabel(TabSheet1);
    lblAddress->setObjectName(QStringLiteral("lblAddress"));
    lblAddress->setBuddy(Edit1);
    auto *lblCount = new QLabel(TabSheet1);
    lblCount->setObjectName(QStringLiteral("lblCount"));
    lblCount->setBuddy(Edit2);
    auto *lblQelm = new QLabel(TabSheet1);
    lblQelm->setObjectName(QStringLiteral("lblQelm"));
    lblQelm->setBuddy(m_registers);
    form->addRow(lblFile, fileRow);
    form->addRow(lblAddress, Edit1);
    form->addRow(lblCount, Edit2);
    form->addRow(kindBox);
    form->addRow(lblQelm, m_registers);
    auto *optionLayout = new QVBoxLayout(TabSheet1);
    optionLayout->addLayout(form);
    optionLayout->addStretch();

    TabSheet2 = new QWidget(PageControl1);
    TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
    Memo1 = new QPlainTextEdit(TabSheet2);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Button1 = new QPushButton(TabSheet2);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setAutoDefault(false);
    auto *dataLayout = new QVBoxLayout(TabSheet2);
    dataLayout->addWidget(Memo1, 1);
    auto *clearRow = new QHBoxLayout;
    clearRow->addStretch();
    clearRow->addWidget(Button1);
    dataLayout->addLayout(clearRow);

    PageControl1->addTab(TabSheet1, QString());
    PageControl1->addTab(TabSheet2, QString());

    btnStartUpload = new QPushButton(this);
    btnStartUpload->setObjectName(QStringLiteral("btnStartUpload"));
    btnStartUpload->setDefault(true);
    btnCancel = new QPushButton(this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setAutoDefault(false);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnStartUpload);
    buttons->addWidget(btnCancel);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(PageControl1, 1);
    layout->addLayout(buttons);

    applyTexts();
    {
        QString used;
        lblFile->setText(AccountFormMnemonic(caption(92053, "File"), &used));
        lblAddress->setText(AccountFormMnemonic(caption(92054, "Start address (hexadecimal)"), &used));
        lblCount->setText(AccountFormMnemonic(caption(92055, "Packet count (hexadecimal)"), &used));
        lblQelm->setText(AccountFormMnemonic(FormatText(caption(10305, "Registers%s:"), {QString()}), &used));
        kindBox->setTitle(caption(92056, "Memory"));
    }
    // Comes after the widgets exist and the default kind is checked, so that saved values win over
    // it.
    readSettings();
    PageControl1->setCurrentWidget(TabSheet1);

    connect(btnStartUpload, &QPushButton::clicked, this, &TfrmUpload::btnStartUploadClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(Button1, &QPushButton::clicked, Memo1, &QPlainTextEdit::clear);
    connect(SpeedButton9, &QToolButton::clicked, this, &TfrmUpload::browse);

    frmUpload = this;
    if (frmDUSck) {
        // The scheduler keeps this callback, so it holds a guarded pointer that turns null with
        // the form instead of a plain one that would dangle.
        QPointer<TfrmUpload> self = this;
        frmDUSck->setMonitor([self](const QString &line) {
            if (self)
                self->addMonitorLine(line);
        });
    }
}

TfrmUpload::~TfrmUpload()
{
    // Unhooks the monitor only if this form is still the registered one; otherwise the callback
    // belongs to a form opened later and must stay.
    if (frmUpload == this) {
        frmUpload = nullptr;
        if (frmDUSck)
            frmDUSck->setMonitor(nullptr);
    }
}

void TfrmUpload::applyTexts()
{
    setWindowTitle(caption(92050, "Read Memory"));
    QString used;
    const auto mnemonic = [&used](int id, const char *design) {
        return AccountFormMnemonic(caption(id, design), &used);
    };
    PageControl1->setTabText(0, mnemonic(92051, "Option"));
    PageControl1->setTabText(1, mnemonic(92052, "Data"));
    btnStartUpload->setText(mnemonic(92057, "Start"));
    btnCancel->setText(mnemonic(10104, "Cancel"));
    Button1->setText(mnemonic(92058, "Clear"));
    SpeedButton9->setAccessibleName(caption(92062, "Save the memory read as"));
    SpeedButton9->setToolTip(SpeedButton9->accessibleName());
    Memo1->setAccessibleName(caption(92052, "Data"));
}

void TfrmUpload::readSettings()
{
    IniFile ini(ConfigIniPath());
    ed_File->setText(ini.readString(kUpload, QStringLiteral("file")));
    Edit1->setText(ini.readString(kUpload, QStringLiteral("address")));
    Edit2->setText(ini.readString(kUpload, QStringLiteral("packcount")));
    const int kind = ini.readInteger(kUpload, QStringLiteral("type"), 0);
    // button() returns null for an id that no radio button has, so a strange number in the file
    // leaves the default kind checked.
    if (QAbstractButton *b = RadioGroup1->button(kind))
        b->setChecked(true);
}

void TfrmUpload::writeSettings()
{
    IniFile ini(ConfigIniPath());
    ini.writeString(kUpload, QStringLiteral("file"), ed_File->text());
    ini.writeString(kUpload, QStringLiteral("address"), Edit1->text());
    ini.writeString(kUpload, QStringLiteral("packcount"), Edit2->text());
    // checkedId() is -1 when nothing is checked, which is stored as 0.
    ini.writeInteger(kUpload, QStringLiteral("type"), std::max(0, RadioGroup1->checkedId()));
    if (!ini.flush())
        ShowError(this, ini.errorString());
}

// Accepting and rejecting both end here. The flag keeps a second call from writing the settings,
// and perhaps showing the same error, again.
void TfrmUpload::done(int result)
{
    if (!m_settingsWritten) {
        m_settingsWritten = true;
        writeSettings();
    }
    QDialog::done(result);
}

void TfrmUpload::fillRegisters()
{
    m_registers->fill();
}

void TfrmUpload::browse()
{
    const QString current = ed_File->text().trimmed();
    // The dialog opens at the file entered before, or in the program's folder when the field is
    // empty.
    const QString dir = current.isEmpty() ? SysInfo.AppPath : current;
    QString name = Dialogs()->saveFileName(this, SpeedButton9->accessibleName(), dir,
                                           QStringLiteral("(*.hex);;All files(*.*)"));
    if (name.isEmpty())
        return;
    // A name typed without an extension gets one: "dump" becomes "dump.hex".
    if (QFileInfo(name).suffix().isEmpty())
        name += QStringLiteral(".hex");
    ed_File->setText(name);
}

// Checks the input, prepares the folder, then queues the tasks as one batch. It returns true only
// when each ticked register got its task.
bool TfrmUpload::btnStartUploadClick()
{
    // Cleared before the checks, so after a refused start the list is empty and doesn't show the
    // numbers of an earlier one.
    m_queued.clear();
    const QList<int> ticked = m_registers->checkedIds();
    if (ticked.isEmpty()) {
        ShowWarning(this, caption(13145, "Select the registers"));
        return false;
    }
    const QString file = ed_File->text().trimmed();
    // An empty name is allowed and has no folder to prepare.
    if (!file.isEmpty()) {
        const QDir folder = QFileInfo(file).absoluteDir();
        if (!folder.exists())
            QDir().mkdir(folder.absolutePath()); // one level; a deeper miss fails in the task
    }
    const TCmdType cmd = MemoryKindCommand(RadioGroup1->checkedId());
    const int address = ReadHexField(Edit1->text());
    const int count = ReadHexField(Edit2->text());
    // Decided once from the number of ticks, so either all the tasks of a batch get a name with
    // the register id or none does.
    const bool several = ticked.size() > 1;

    QString failure;
    {
        QMutexLocker lock(&TaskLock);
        // In the order of the register list, as the check list shows it.
        for (const TArrPP &pp : std::as_const(EcrArray)) {
            if (!ticked.contains(pp.QELMID))
                continue;
            TArrTask task;
            task.arrQelmId = pp.QELMID;
            task.arrCmd = cmd;
            task.arrFileName = ReadBackFileName(file, pp.QELMID, several);
            task.arrIsPrn = false;
            task.AddrFrom = address;
            task.arrTotalPackCnt = count;
            QString error;
            // The first failure ends the batch. Tasks added before it stay queued and their
            // numbers stay in m_queued: if the third of five registers fails, two tasks remain.
            // Without an error text the register's name is reported.
            if (!AddTask(task, &error)) {
                failure = error.isEmpty() ? pp.QELMNAME : error;
                break;
            }
            // Read after AddTask, because the task has no number before it is queued.
            m_queued << task.TaskID;
        }
    }
    // The message waits until the lock's block has closed; a modal dialog shown inside it would
    // hold TaskLock for as long as the operator takes to answer.
    if (!failure.isEmpty()) {
        ShowError(this, FormatText(caption(92061, "A task could not be queued: %s"), {failure}));
        return false;
    }
    PageControl1->setCurrentWidget(TabSheet2);
    return true;
}

void TfrmUpload::addMonitorLine(const QString &line)
{
    Memo1->appendPlainText(line);
}

void ShowUploadForm()
{
    // Created with new rather than on the stack so that it can be deleted while the lock below is
    // held. The lock is taken after exec() returns, since Start takes TaskLock itself while the
    // form is open.
    auto *form = new TfrmUpload(frmMain);
    form->fillRegisters();
    form->exec();
    QMutexLocker lock(&TaskLock);
    delete form;
}
