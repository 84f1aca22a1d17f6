/*
 * Carries a modem identity from a register to a web service and on into a saved list, each stage
 * starting the next through a callback. An upload reads the endpoint again, checks from a worker
 * thread that the server answers unless it already has, and queues a read for the ticked
 * registers. OpenParam() takes each finished file and sends its pair to the service; a success
 * reply adds a record to dxMZLCode and saves the list. All stages report through setStatus(), so
 * the panel shows the latest event, whichever register it came from. The worker touches no widgets
 * and posts its result back to the form's thread.
 */
#include "editors/ui/IMeiForm.h"

#include "comm/CommSettings.h"
#include "comm/Pinger.h"
#include "comm/RegisterArrays.h"
#include "comm/Scheduler.h"
#include "comm/TaskQueue.h"
#include "comm/ui/EcrPickers.h"
#include "comm/ui/ShellWindow.h"
#include "core/ExcelTransfer.h"
#include "core/Language.h"
#include "core/SysInfo.h"
#include "core/WorkFiles.h"
#include "core/table/TdxMemData.h"
#include "core/table/TdxMemTableModel.h"
#include "core/ui/Dialogs.h"
#include "editors/IdentityRecord.h"
#include "editors/ui/EditorTasks.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableView>
#include <QThread>
#include <QVBoxLayout>

// Set by ShowIMeiForm() and reset to null when the form is destroyed, so the next call creates a
// new one.
TfrmIMei *frmIMei = nullptr;

namespace {

// The name is appended without a separator, so AppPath has to end in one.
QString listFile()
{
    return SysInfo.AppPath + QStringLiteral("AllCode.txt");
}

QString exportToolIni()
{
    return SysInfo.AppPath + QStringLiteral("EXPORT_TOOL.ini");
}

} // namespace

TfrmIMei::TfrmIMei(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmIMei"));
    QString used;
    lbl1 = new QLabel(FormMnemonic(LangText(92231, "ECR"), &used), this);
    lbl1->setObjectName(QStringLiteral("lbl1"));
    cleQelm = new TEcrCheckList(this);
    lbl1->setBuddy(cleQelm);
    btnUp = new QPushButton(FormMnemonic(LangText(92232, "Upload"), &used), this);
    btnUp->setObjectName(QStringLiteral("btnUp"));
    btn_Save = new QPushButton(FormMnemonic(LangText(92233, "Save"), &used), this);
    btn_Save->setObjectName(QStringLiteral("btn_Save"));
    btn2 = new QPushButton(FormMnemonic(LangText(92239, "Delete"), &used), this);
    btn2->setObjectName(QStringLiteral("btn2"));
    // This button and the number field beside it stay hidden until eventFilter() sees their key
    // combination.
    btn2->setVisible(false);
    edt4 = new QLineEdit(this);
    edt4->setObjectName(QStringLiteral("edt4"));
    // The upper bound is the largest int, matching the conversion in btn2Click(). An empty field
    // can still reach that method, which checks for it.
    edt4->setValidator(new QIntValidator(0, 2147483647, edt4));
    edt4->setVisible(false);
    ListBoxlst1 = new QListWidget(this);
    ListBoxlst1->setObjectName(QStringLiteral("ListBoxlst1"));
    ListBoxlst1->setVisible(false);

    grp1 = new QGroupBox(LangText(92234, "IMEI MESSAGE"), this);
    grp1->setObjectName(QStringLiteral("grp1"));
    wwDBGrid1 = new QTableView(grp1);
    wwDBGrid1->setObjectName(QStringLiteral("wwDBGrid1"));
    wwDBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    wwDBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    wwDBGrid1->installEventFilter(this);
    auto *grpLayout = new QVBoxLayout(grp1);
    grpLayout->addWidget(wwDBGrid1);

    pnl2 = new QLabel(this);
    pnl2->setObjectName(QStringLiteral("pnl2"));
    pnl2->setAutoFillBackground(true);
    pnl2->setWordWrap(true);
    pnl2->setVisible(false);

    auto *top = new QHBoxLayout;
    top->addWidget(lbl1);
    top->addWidget(cleQelm);
    top->addWidget(btnUp);
    top->addWidget(btn_Save);
    top->addWidget(edt4);
    top->addWidget(btn2);
    top->addStretch(1);
    auto *main = new QVBoxLayout(this);
    main->addLayout(top);
    main->addWidget(pnl2);
    main->addWidget(grp1, 1);
    main->addWidget(ListBoxlst1);
    setTabOrder(cleQelm, btnUp);
    setTabOrder(btnUp, btn_Save);
    setTabOrder(btn_Save, edt4);
    setTabOrder(edt4, btn2);
    setTabOrder(btn2, wwDBGrid1);

    // The list of registered pairs.
    dxMZLCode = new TdxMemData(QStringLiteral("dxMZLCode"), this);
    // An IMEI has 15 digits and an ICCID up to 20, so 20 characters hold either.
    dxMZLCode->addField(QStringLiteral("IMEI"), FieldKind::Text, 20).displayLabel = LangText(92236, "IMEI");
    // OpenParam() looks the field up under this exact spelling; change both together.
    dxMZLCode->addField(QStringLiteral("ICCIID"), FieldKind::Text, 20).displayLabel =
        LangText(92237, "SIM card number");
    dxMZLCode->addField(QStringLiteral("GenerateDateTime"), FieldKind::DateTime).displayLabel =
        LangText(92238, "Registered");
    // No file yet is the normal first start and gives an empty list without a message.
    if (QFile::exists(listFile())) {
        QString error;
        // A list that exists but cannot be read is handed to m_unreadableList, which saveList()
        // consults before it writes to the same name.
        if (!dxMZLCode->readTextFile(listFile(), &error))
            setStatus(Status::Failed, m_unreadableList.setAside(listFile(), error));
    }
    dxMZLCode->open();
    m_model = new TdxMemTableModel(dxMZLCode, this);
    wwDBGrid1->setModel(m_model);
    // IMEI and ICCID are read whole: their columns take their content's
    // width, the date column what is left.
    wwDBGrid1->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    wwDBGrid1->horizontalHeader()->setStretchLastSection(true);

    // Read here so the service has an endpoint from the start; btnUpClick() reads it again for
    // every upload.
    m_endpoint = ReadKvdEndpoint(exportToolIni());
    service = new KvdWebService(this);
    service->setEndpoint(m_endpoint.endpoint());
    service->setTimeout(CommSettings::instance().webServiceTimeout);

    connect(btnUp, &QPushButton::clicked, this, &TfrmIMei::btnUpClick);
    connect(btn_Save, &QPushButton::clicked, this, &TfrmIMei::btn_SaveClick);
    connect(btn2, &QPushButton::clicked, this, &TfrmIMei::btn2Click);
}

TfrmIMei::~TfrmIMei()
{
    // The worker uses its pointer to the form when it posts the result, so the form may not go
    // before the thread has ended. Destroying a QThread that still runs would also abort the
    // program.
    if (m_pinger)
        m_pinger->wait();
    // The child widgets still exist at this point, so a failed save can still set the panel.
    if (dxMZLCode->isActive())
        saveList();
}

QString TfrmIMei::statusText() const
{
    return pnl2->text();
}

bool TfrmIMei::busy() const
{
    // Covers both kinds of background work. Register reads that are queued but not finished are
    // not counted.
    return service->pending() > 0 || (m_pinger && !m_pinger->isFinished());
}

void TfrmIMei::setStatus(Status status, const QString &text)
{
    m_status = status;
    QPalette p = pnl2->palette();
    // Status::None also falls through to red, which is never seen because the panel is hidden for
    // it below.
    p.setColor(QPalette::Window, status == Status::Ok        ? QColor(Qt::green)
                                 : status == Status::Waiting ? QColor(Qt::yellow)
                                                             : QColor(Qt::red));
    p.setColor(QPalette::WindowText, status == Status::Failed ? QColor(Qt::white) : QColor(Qt::black));
    pnl2->setPalette(p);
    pnl2->setText(text);
    pnl2->setVisible(status != Status::None);
}

void TfrmIMei::btnUpClick()
{
    // The button is disabled during a check, but the method can also be called directly. Replacing
    // m_pinger while it runs would destroy a live thread.
    if (m_pinger && !m_pinger->isFinished())
        return;
    // Read for each upload: the server and service the operator corrected
    // after a failure hold for the next try, without a restart.
    const KvdEndpoint endpoint = ReadKvdEndpoint(exportToolIni());
    // An answer holds for one server name only. A changed service on the same server does not
    // cause a new check.
    if (endpoint.server != m_endpoint.server)
        m_serverReachable = false;
    m_endpoint = endpoint;
    service->setEndpoint(m_endpoint.endpoint());
    if (m_serverReachable) {
        queueUploads();
        return;
    }
    // Echo requests block for up to their time-out each: off this thread.
    btnUp->setEnabled(false);
    // The host, the number of tries and the time-out are copied here, so the worker reads no
    // member that this thread could change.
    const QString host = m_endpoint.server;
    setStatus(Status::Waiting,
              FormatText(LangText(93580, "Checking that the registration server %s answers..."), {host}));
    // At least one try is made even if the setting is 0; otherwise the loop would not run and
    // every server would count as unreachable.
    const int tries = std::max(1, int(CommSettings::instance().pingTries));
    const int timeout = CommSettings::instance().pingTimeout;
    QPointer<TfrmIMei> self(this);
    // reset() also deletes the finished thread of an earlier check.
    m_pinger.reset(QThread::create([self, host, tries, timeout] {
        bool reachable = false;
        QString reason;
        // Stops at the first answer: with three tries and a reply to the second, the third is not
        // sent.
        for (int i = 0; i < tries && !reachable; ++i)
            reachable = CurrentPinger().ping(host, timeout, &reason);
        // The form waits for this thread before it goes, so it is still there.
        QMetaObject::invokeMethod(self.data(), [self, reachable, reason] {
            // This inner function runs later on the form's thread, when its event loop reaches the
            // call, so it may use widgets.
            if (self)
                self->pingEnded(reachable, reason);
        }, Qt::QueuedConnection);
    }));
    m_pinger->start();
}

void TfrmIMei::pingEnded(bool reachable, const QString &reason)
{
    btnUp->setEnabled(true);
    if (!reachable) {
        setStatus(Status::Failed,
                  FormatText(LangText(92240, "The registration server %s does not answer (%s). Check the network "
                                             "connection."),
                             {m_endpoint.server, reason}));
        // The empty list tells listeners that this upload ended without queuing a task.
        emit uploadQueued({});
        return;
    }
    // Once it answered, later uploads do not ping again.
    m_serverReachable = true;
    // Takes the yellow waiting message away before the reads begin.
    setStatus(Status::None, {});
    queueUploads();
}

void TfrmIMei::queueUploads()
{
    // The ticks are read now and not at the click, so changes made while the server was being
    // checked still count.
    const QList<int> ids = cleQelm->checkedIds();
    QStringList errors;
    const QList<int> queued = QueueRegisterTasks(ids, [](int id, TArrTask &task, QString *error) {
        // Register 5 gives the prefix "upICCI_5_". An empty name means none could be made, and the
        // function then returns false with the reason in error.
        task.arrFileName = MakeReportFileName(QStringLiteral("upICCI_%1_").arg(id), error);
        task.arrCmd = ctUpIMEI;
        return !task.arrFileName.isEmpty();
    }, &errors);
    // The scheduler runs on this thread: no task ended before this.
    if (frmDUSck)
        for (const int taskId : std::as_const(queued))
            frmDUSck->receiveTask(taskId, this, [this](const TaskOutcome &o) {
                // A read that failed is skipped here and registers nothing.
                if (o.done)
                    OpenParam(o.file);
            });
    // Shown after the receivers are attached, so a dialog that keeps events running cannot let a
    // task finish unheard.
    if (!errors.isEmpty())
        ShowError(this, errors.join(QLatin1Char('\n')));
    emit uploadQueued(queued);
}

// Sends one pair to the service and returns before the answer arrives. The early returns emit no
// registrationEnded(), since no call was made. The time-out is in milliseconds and is shown in
// whole seconds rounded up, so 1500 reads as 2 and 2000 also as 2.
void TfrmIMei::OpenParam(const QString &fileName)
{
    IdentityPair pair;
    QString error;
    switch (ReadIdentityRecord(fileName, &pair, &error)) {
    // Nothing to register and no message: the panel keeps what it showed.
    case IdentityRead::Missing:
        return;
    case IdentityRead::Unreadable:
        setStatus(Status::Failed, FormatText(LangText(92247, "The identity file %s cannot be read: %s"),
                                             {fileName, error}));
        return;
    case IdentityRead::BadIccid:
        setStatus(Status::Failed, LangText(92241, "ICCID empty or wrong."));
        return;
    case IdentityRead::BadImei:
        setStatus(Status::Failed, LangText(92242, "IMEI empty or wrong."));
        return;
    case IdentityRead::Ok:
        break;
    }
    // A silent service keeps the call for its whole time-out.
    setStatus(Status::Waiting,
              FormatText(LangText(93581, "Registering IMEI %s and SIM card %s with the service (the answer can take "
                                         "up to %s s)..."),
                         {pair.imei, pair.iccid, QString::number((service->timeout() + 999) / 1000)}));
    // Only the IMEI and the ICCID differ between calls, in that order. The callback holds its own
    // copy of the pair, because the local one is gone by the time the answer comes.
    service->AllSN_Insert(QStringLiteral("2018/01/01"), pair.imei, pair.iccid, QStringLiteral("fff"),
                          QStringLiteral("eee"), this, [this, pair](const KvdResult &r) {
                              // An answer that arrived is not enough, its text must also report
                              // success. A refusal therefore lands in the failure branch, with the
                              // service's own words in red.
                              if (r.ok && KvdReplyIsSuccess(r.text)) {
                                  // Set before the list is saved, so that an error from saveList()
                                  // replaces the green message and is not covered by it.
                                  setStatus(Status::Ok, r.text);
                                  // Ends any edit still open on the data set before a new record
                                  // is begun.
                                  dxMZLCode->checkBrowseMode();
                                  // The chain stops at the first step that fails, and cancel()
                                  // then drops the partly filled record. The list is written only
                                  // after post() has succeeded.
                                  if (dxMZLCode->append() &&
                                      dxMZLCode->fieldByName(QStringLiteral("IMEI")).setAsString(pair.imei) &&
                                      dxMZLCode->fieldByName(QStringLiteral("ICCIID")).setAsString(pair.iccid) &&
                                      dxMZLCode->fieldByName(QStringLiteral("GenerateDateTime"))
                                          .setAsDateTime(QDateTime::currentDateTime()) &&
                                      dxMZLCode->post())
                                      saveList();
                                  else
                                      dxMZLCode->cancel();
                              } else {
                                  setStatus(Status::Failed, r.text);
                              }
                              // Sent for success and failure alike, so a listener can count one
                              // signal per call.
                              emit registrationEnded();
                          });
}

bool TfrmIMei::saveList()
{
    QString error;
    // Refuses to write while the unreadable list has not been dealt with; its contents could
    // otherwise be overwritten by the new, shorter list.
    if (!m_unreadableList.readyToSave(&error)) {
        setStatus(Status::Failed, error);
        return false;
    }
    if (dxMZLCode->writeTextFile(listFile(), &error))
        return true;
    setStatus(Status::Failed, FormatText(LangText(92249, "The list %s cannot be saved: %s"), {listFile(), error}));
    return false;
}

void TfrmIMei::btn_SaveClick()
{
    QString name = Dialogs()->saveFileName(this, LangText(92233, "Save"), QString(),
                                           LangText(92245, "Xlsx files") + QStringLiteral(" (*.xlsx)"));
    if (name.isEmpty())
        return;
    // A name typed as "list" becomes "list.xlsx"; a name that already has a suffix is kept.
    if (QFileInfo(name).suffix().isEmpty())
        name += QStringLiteral(".xlsx");
    QString error;
    // Exports the records held in memory, not the contents of AllCode.txt.
    if (!ExportToExcel(*dxMZLCode, name, QStringLiteral("MZLCode"), &error))
        ShowError(this, LangText(92244, "Save file error: ") + error);
}

void TfrmIMei::btn2Click()
{
    bool number = false;
    // Fails for an empty field as well as for a number beyond int, such as 3000000000, and nothing
    // is sent then.
    const int id = edt4->text().trimmed().toInt(&number);
    if (!number)
        return;
    if (!AskYesNo(this, FormatText(LangText(92246, "Delete the registration %s on the service?"),
                                   {QString::number(id)})))
        return;
    setStatus(Status::Waiting,
              FormatText(LangText(93582, "Deleting the registration %s on the service..."), {QString::number(id)}));
    // Acts on the service alone: the records in dxMZLCode and the saved list are not changed by a
    // deletion.
    service->DeleteById(id, this, [this](const KvdResult &r) {
        if (r.ok) {
            ListBoxlst1->addItem(r.text);
            setStatus(Status::None, {});
        } else {
            setStatus(Status::Failed, r.text);
        }
        emit registrationEnded();
    });
}

bool TfrmIMei::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == wwDBGrid1 && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Keeps just the four modifiers compared below. Other flags, such as the keypad one, would
        // make the exact comparison fail.
        const Qt::KeyboardModifiers mods = key->modifiers() & (Qt::ControlModifier | Qt::AltModifier |
                                                              Qt::ShiftModifier | Qt::MetaModifier);
        // Desktops that switch consoles on Ctrl+Alt+Fn also get Ctrl+Shift+Fn.
        if (key->key() == Qt::Key_F12 && (mods == (Qt::ControlModifier | Qt::AltModifier) ||
                                          mods == (Qt::ControlModifier | Qt::ShiftModifier))) {
            // Nothing in this form hides the two again, so they stay for as long as it exists.
            btn2->setVisible(true);
            edt4->setVisible(true);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ShowIMeiForm(const QString &caption)
{
    if (!frmIMei) {
        // Without a main window the form is created with no parent and is not docked.
        frmIMei = new TfrmIMei(frmMain ? frmMain->ownPanel() : nullptr);
        QObject::connect(frmIMei, &QObject::destroyed, [] { frmIMei = nullptr; });
    }
    // Filled on every call, not just the first, so the list follows changes to the registers.
    frmIMei->cleQelm->fill();
    if (frmMain)
        frmMain->ShowDocked(frmIMei, caption);
}
