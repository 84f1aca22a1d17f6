/*
 * Tests registers one at a time and writes the outcome to a log. btnPingClick copies the chosen
 * registers into m_todo, and nextRegister takes them from the front: a network register goes to a
 * ping thread, a serial one to a link test watched by two timers, and the rest are just logged.
 * Both kinds run in the background and come back to nextRegister when they end, until the list is
 * empty and finishTest signals it. The thread never touches a widget; it posts to the form.
 * Whatever a link test holds is given back by endLinkTest before the next register starts.
 */
#include "comm/ui/TestCommForm.h"

#include "comm/CommSettings.h"
#include "comm/Pinger.h"
#include "comm/TaskContext.h"
#include "comm/serial/QelmMPComm.h"
#include "comm/ui/EcrPickers.h"
#include "comm/ui/ShellWindow.h"
#include "core/Commands.h"
#include "core/Language.h"
#include "core/ModelLimits.h"
#include "core/ui/FormTexts.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Falls back to the built-in text even when the look-up itself returns an empty string, so a
// control is not left blank.
QString caption(int id, const char *design)
{
    const QString t = LangCaption(id, QString::fromLatin1(design));
    return t.isEmpty() ? QString::fromLatin1(design) : t;
}

// Types run from 0 to 3, where 0 and 1 are still undecided, 2 is failure and 3 is success. A
// number outside that range with no name of its own gives an empty string.
QString commTypeText(int type)
{
    static const char *const english[] = {"Not connected", "Connecting...", "Connection failed!", "Connection OK"};
    QString t;
    CommTypeName(type, t);
    if (t.isEmpty() && type >= 0 && type < 4)
        t = QString::fromLatin1(english[type]);
    return t;
}

// A port written for the Windows device namespace is shown without it.
QString shownPortName(const QString &name)
{
    return name.startsWith(QLatin1String("\\\\.\\")) ? name.mid(4) : name;
}

// One reply as the log shows it.
QString echoLine(bool answered, const EchoReply &r)
{
    if (!answered || r.from == QLatin1String("0.0.0.0"))
        return LangText(19030, "Request timed out.");
    return FormatText(LangText(19031, "Reply: %d bytes from %s: icmp_seq=%d TTL=%d time%s%d ms"),
                      {QString::number(r.bytes), r.from, QString::number(r.sequence), QString::number(r.ttl),
                       // Under a millisecond reads "time<1 ms", not "time<10 ms".
                       r.timeMs == 0 ? QStringLiteral("<1") : QStringLiteral("="),
                       r.timeMs == 0 ? QString() : QString::number(r.timeMs)});
}

} // namespace

TfrmTestComm::TfrmTestComm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmTestComm"));

    MemoLog = new QPlainTextEdit(this);
    MemoLog->setObjectName(QStringLiteral("MemoLog"));
    MemoLog->setReadOnly(true);
    lblQelm = new QLabel(this);
    lblQelm->setObjectName(QStringLiteral("lblQelm"));
    chkbAll = new QCheckBox(this);
    chkbAll->setObjectName(QStringLiteral("chkbAll"));
    cleQelm = new TEcrCheckList(this);
    lblQelm->setBuddy(cleQelm);
    btnPing = new QPushButton(this);
    btnPing->setObjectName(QStringLiteral("btnPing"));
    btnPing->setDefault(true);
    btnClose = new QPushButton(this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setAutoDefault(false);

    auto *top = new QHBoxLayout;
    top->addWidget(lblQelm);
    top->addWidget(cleQelm, 1);
    top->addWidget(chkbAll);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnPing);
    buttons->addWidget(btnClose);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(MemoLog, 1);
    layout->addLayout(buttons);

    Timer1.setObjectName(QStringLiteral("Timer1"));
    // Timer1 repeats to poll the link, while this one fires once to end the wait.
    m_deadline.setSingleShot(true);

    cleQelm->fill();
    applyTexts();

    connect(chkbAll, &QCheckBox::toggled, this, [this](bool all) { cleQelm->setEnabled(!all); });
    connect(btnPing, &QPushButton::clicked, this, &TfrmTestComm::btnPingClick);
    connect(btnClose, &QPushButton::clicked, this, &TfrmTestComm::btnCloseClick);
    connect(&Timer1, &QTimer::timeout, this, &TfrmTestComm::Timer1Timer);
    connect(&m_deadline, &QTimer::timeout, this, &TfrmTestComm::linkTimeUp);
}

TfrmTestComm::~TfrmTestComm()
{
    *m_cancel = true;
    // Harmless after stopAll has already run: with no port and no claimed register it just stops
    // the timers. The join below is required, because destroying a std::thread that is still
    // joinable terminates the program.
    endLinkTest();
    // At most one echo request is still out; it ends within its time-out.
    if (m_pingThread.joinable())
        m_pingThread.join();
}

void TfrmTestComm::applyTexts()
{
    setWindowTitle(caption(13300, "Communication Test"));
    QString used;
    btnPing->setText(AccountFormMnemonic(caption(13311, "Test"), &used));
    btnClose->setText(AccountFormMnemonic(caption(10114, "Close"), &used));
    lblQelm->setText(AccountFormMnemonic(FormatText(caption(10305, "Registers%s:"), {QString()}), &used));
    chkbAll->setText(AccountFormMnemonic(CurrentModelName, &used));
    btnPing->setToolTip(caption(13311, "Test"));
    btnClose->setToolTip(caption(10114, "Close"));
    MemoLog->setAccessibleName(caption(13300, "Communication Test"));
}

// The empty case is handled apart because splitting an empty string would give a list with one
// empty line.
QStringList TfrmTestComm::logLines() const
{
    const QString text = MemoLog->toPlainText();
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

void TfrmTestComm::log(const QString &line)
{
    MemoLog->appendPlainText(line);
}

void TfrmTestComm::btnPingClick()
{
    if (m_testing)
        return;
    MemoLog->clear();
    m_todo.clear();
    const QList<int> ticked = cleQelm->checkedIds();
    {
        // The registers are copied under the lock, so the test works on a snapshot while the list
        // may change. The stored index is the place in the full list: if just the third register
        // is ticked, it is 2.
        QMutexLocker lock(&TaskLock);
        for (int i = 0; i < EcrArray.size(); ++i)
            if (chkbAll->isChecked() || ticked.contains(EcrArray[i].QELMID))
                m_todo.append({i, EcrArray[i]});
    }
    // A new flag is made instead of clearing the old one, because a ping thread keeps its own
    // share of the flag it was started with and must go on seeing it as cancelled.
    m_cancel = std::make_shared<std::atomic<bool>>(false);
    m_testing = true;
    btnPing->setEnabled(false);
    nextRegister();
}

// Starts the next register that needs waiting for and returns, leaving its end to call here again.
// Registers that can't be tested are logged and passed over in the same loop.
void TfrmTestComm::nextRegister()
{
    while (!m_todo.isEmpty() && !*m_cancel) {
        const auto [index, pp] = m_todo.takeFirst();
        if (pp.isNetwork()) {
            startPing(pp);
            return;
        }
        if (pp.isSerial()) {
            startLinkTest(pp, index);
            // startLinkTest leaves m_port set only when a test is running; each of its failure
            // paths ends with no port, and the loop goes on.
            if (m_port)
                return; // the timer goes on from here
            continue;
        }
        log(FormatText(LangText(92075, "Register %s is reached over %s: not tested."), {pp.QELMNAME, pp.TRANSTYPE}));
    }
    finishTest();
}

void TfrmTestComm::finishTest()
{
    // Makes testFinished come once per run, and not at all when the form is closed with no test
    // running.
    if (!m_testing)
        return;
    m_testing = false;
    m_todo.clear();
    btnPing->setEnabled(true);
    emit testFinished();
}

// ---------------------------------------------------------------- ping

void TfrmTestComm::startPing(const TArrPP &pp)
{
    log(FormatText(LangText(19029, "Pinging %s ..."), {pp.IP}));
    // Assigning to a std::thread that is still joinable would terminate the program, so the
    // previous one is joined first.
    if (m_pingThread.joinable())
        m_pingThread.join();
    // The thread gets copies, since pp belongs to nextRegister and is gone once that returns.
    const QString host = pp.IP;
    const QString name = pp.QELMNAME;
    const int timeout = CommSettings::instance().pingTimeout;
    const std::shared_ptr<std::atomic<bool>> cancel = m_cancel;
    // The form joins this thread before it goes, so it may post to itself.
    m_pingThread = std::thread([this, host, name, timeout, cancel] {
        Pinger &pinger = CurrentPinger();
        QString why;
        if (!pinger.canPing(&why)) {
            const QString line = FormatText(LangText(92073, "ICMP echo requests cannot be sent from this computer: %s"),
                                            {why});
            QMetaObject::invokeMethod(this, [this, line] { log(line); }, Qt::QueuedConnection);
        } else {
            // The flag is looked at between requests, so cancelling waits out the one in progress.
            for (int i = 0; i < 4 && !*cancel; ++i) {
                EchoReply reply;
                QString reason;
                const bool answered = pinger.echo(host, timeout, &reply, &reason);
                const QString line = echoLine(answered, reply);
                QMetaObject::invokeMethod(this, [this, line] { log(line); }, Qt::QueuedConnection);
            }
        }
        // Posted after the log lines and through the same queue, so the replies are in the log
        // before the next register starts.
        QMetaObject::invokeMethod(this, [this] { pingEnded(); }, Qt::QueuedConnection);
    });
}

void TfrmTestComm::pingEnded()
{
    if (m_pingThread.joinable())
        m_pingThread.join();
    // After a cancel stopAll has already finished the run, so nothing more is started.
    if (*m_cancel)
        return;
    nextRegister();
}

// ---------------------------------------------------------------- serial link

void TfrmTestComm::startLinkTest(const TArrPP &pp, int index)
{
    const QString port = shownPortName(pp.COMMNAME);
    m_pool = CurrentSerialPool();
    // The two look-ups differ in their flag, and the check below takes a hit with true as a port
    // in use. Missing both means that the pool has no such port at all.
    if (!m_pool || (m_pool->FindPort(pp.COMMNAME, false) < 0 && m_pool->FindPort(pp.COMMNAME, true) < 0)) {
        log(FormatText(LangText(92071, "Port %s of register %s has no serial channel: not tested."),
                       {port, pp.QELMNAME}));
        m_pool.reset();
        return;
    }
    {
        // The port is the test's until it ends: the scheduler starts no task
        // on it, and a port a task holds is left alone.
        QMutexLocker lock(&TaskLock);
        if (IsEcrBusy(pp.QELMID) || m_pool->FindPort(pp.COMMNAME, true) >= 0) {
            log(FormatText(LangText(92070, "Port %s of register %s is in use by a running task: not tested."),
                           {port, pp.QELMNAME}));
            m_pool.reset();
            return;
        }
        // Claimed under the same lock as the check above, so no task can take the register in
        // between. m_claimedEcr remembers it for endLinkTest.
        SetEcrBusy(pp.QELMID, true);
        m_claimedEcr = pp.QELMID;
    }
    m_port = std::make_unique<TPortReservation>(m_pool.get(), pp.COMMNAME);
    QString why;
    if (!m_port->acquire(&why)) {
        log(FormatText(LangText(92072, "Register %s: %s"), {pp.QELMNAME, why}));
        log(commTypeText(2));
        endLinkTest();
        return;
    }
    log(FormatText(LangText(19112, "Testing port %s"), {port}) + QLatin1Char(' ') + QString::number(index));

    // This task is not queued; it just carries the values from which the session's configuration
    // is built.
    TArrTask task;
    task.arrQelmId = pp.QELMID;
    task.arrCmd = ctSetBaud;
    task.ISDEBUG = pp.ISDEBUG;
    task.Mode = 2;
    TSerialTaskConfig config = TSerialTaskConfig::fromTask(task, pp.BAUDRATE, TaskContext::capture());
    config.phoneNumber = pp.PHONENO;
    const bool modem = pp.ISMODEM;
    bool started = false;
    int result = 2;
    // The lambda writes to local variables that are read right below, so it has to have run by the
    // time call returns.
    m_pool->call(m_port->slot(), [&](TBsPort &p) {
        p.IsModem = modem;
        p.TaskMode = 2;
        started = p.beginTask(config, nullptr, &why);
        result = started ? p.Result() : 2;
        m_session = started ? p.SessionId() : 0;
    });
    if (!started) {
        if (!why.isEmpty())
            log(FormatText(LangText(92072, "Register %s: %s"), {pp.QELMNAME, why}));
        log(commTypeText(2));
        endLinkTest();
        return;
    }
    log(commTypeText(result));
    const CommSettings &cs = CommSettings::instance();
    m_limitMs = modem ? cs.modemLinkTestTimeout : cs.linkTestTimeout;
    m_linkStarted.start();
    // At least 1 ms, because a zero interval would make the timer fire on each pass of the event
    // loop.
    Timer1.start(std::max(1, cs.linkTestPollPeriod.load()));
    m_deadline.start(std::max(0, m_limitMs));
}

void TfrmTestComm::Timer1Timer()
{
    if (!m_port || !m_pool)
        return;
    // Starts as failure, so a call that can't be made and a session that is not the test's both
    // end the test as failed. Results 0 and 1 mean waiting on.
    int result = 2;
    // A session other than the test's own says nothing of the test.
    if (!m_pool->call(m_port->slot(), [&](TBsPort &p) { result = p.SessionId() == m_session ? p.Result() : 2; }))
        result = 2;
    if (result <= 1)
        return;
    log(commTypeText(result));
    endLinkTest();
    nextRegister();
}

void TfrmTestComm::linkTimeUp()
{
    if (!m_port)
        return;
    log(commTypeText(2));
    endLinkTest();
    nextRegister();
}

// Gives back in reverse order what startLinkTest took: the session, the port, the pool, then the
// register. The port goes before the pool because the reservation was built on a plain pointer to
// it.
void TfrmTestComm::endLinkTest()
{
    Timer1.stop();
    m_deadline.stop();
    if (m_port && m_pool) {
        // A reservation without a slot has no channel to stop, but it is still released.
        if (m_port->slot() >= 0)
            m_pool->call(m_port->slot(), [session = m_session](TBsPort &p) {
                p.CancelSession(session);
                // Another task's session keeps its link and its log.
                if (p.TaskRunning())
                    return;
                p.TaskMode = 0;
                p.dropLink();
                p.clearChannelLog();
            });
        m_port->release(false);
    }
    m_port.reset();
    m_pool.reset();
    m_session = 0;
    if (m_claimedEcr) {
        ReleaseEcr(m_claimedEcr);
        m_claimedEcr = 0;
    }
}

// ---------------------------------------------------------------- cancel

void TfrmTestComm::stopAll()
{
    *m_cancel = true;
    endLinkTest();
    // Has to come before finishTest, which clears m_testing.
    if (m_testing)
        log(LangText(92074, "The test was cancelled."));
    finishTest();
}

void TfrmTestComm::btnCloseClick()
{
    stopAll();
    // Calls the base class directly, because this form's own reject leads back here and would
    // recurse.
    QDialog::reject();
}

// Escape and the window's close button arrive here, so they cancel a running test just as the
// Close button does.
void TfrmTestComm::reject()
{
    btnCloseClick();
}

void ShowTestCommForm()
{
    TfrmTestComm form(frmMain);
    form.exec();
}
