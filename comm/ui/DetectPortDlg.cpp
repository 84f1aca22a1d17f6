/*
 * Looks for registers on the serial ports while a small dialog shows the progress.
 * RunPortDetection loads the register list, gathers the ports and runs the dialog modally. Showing
 * the dialog starts a short timer, which starts one worker thread; that thread calls the probe
 * port by port and reports by signals, which are queued so that the widgets are touched on the
 * dialog's own thread. The result either goes into the register list and accepts the dialog, or
 * leaves it open until the user closes it. The worker uses the probe and the dialog's members, so
 * it has to be joined before these go away.
 */
#include "comm/ui/DetectPortDlg.h"

#include "comm/CommSetup.h"
#include "comm/serial/QelmIBusComm.h"
#include "comm/serial/SerialPostInfo.h"
#include "core/DataModule.h"
#include "core/Language.h"
#include "core/SysInfo.h"
#include "core/WorkFiles.h"
#include "core/ui/Dialogs.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

namespace {

class BusPortProbe final : public IPortProbe {
public:
    // The link is set up once here, and the same settings serve each port probed through it.
    BusPortProbe()
    {
        // Its I/O thread starts with the first probe, on the worker.
        m_link.setBaudRate(TIBusBaudRate::tbr115200);
        m_link.Parity = TIBusParity::None;
        m_link.BroadCast = false;
        m_link.RetryInterval = 2000;
        m_link.setRetryCount(10);
    }
    // Once cancelled, this object stays cancelled: further ports answer false without touching the
    // link. The flag's address goes along so that a probe under way can see the cancel too.
    bool probe(const QString &port) override { return !m_cancelled && ProbeBusPort(m_link, port, &m_cancelled); }
    void cancel() override
    {
        // The flag is set before the link is cancelled, so a probe() that follows the interrupted
        // one already finds it set.
        m_cancelled = true;
        m_link.Cancel();
    }

private:
    TQelmIBusComm m_link;
    std::atomic<bool> m_cancelled{false};
};

// An empty translation falls back to the built-in text, so a row or the title is not left blank.
QString Keyed(const char *key, const char *def)
{
    const QString t = LangKey(QString::fromLatin1(key), QString::fromLatin1(def));
    return t.isEmpty() ? QString::fromLatin1(def) : t;
}

} // namespace

std::unique_ptr<IPortProbe> MakeBusPortProbe()
{
    return std::make_unique<BusPortProbe>();
}

TDetectPortDlg::TDetectPortDlg(const QStringList &channelPorts, std::unique_ptr<IPortProbe> probe, QWidget *parent)
    : QDialog(parent, Qt::Tool), m_rows(DetectionRowPorts(channelPorts)), m_probe(std::move(probe))
{
    setObjectName(QStringLiteral("DetectPortDlg"));
    resize(560, 200);
    GroupBox1 = new QGroupBox(this);
    auto *grid = new QGridLayout(GroupBox1);
    // Two columns of five rows.
    for (int k = 0; k < MaxRows; ++k) {
        rowLabel[k] = new QLabel(GroupBox1);
        rowEdit[k] = new QLineEdit(GroupBox1);
        rowEdit[k]->setReadOnly(true);
        // The tenth edit's object name starts with a small letter, unlike the others; lookups by
        // object name are case-sensitive.
        rowEdit[k]->setObjectName(k == 9 ? QStringLiteral("edit10") : QStringLiteral("Edit%1").arg(k + 1));
        rowLabel[k]->setBuddy(rowEdit[k]);
        // The label and its edit take neighbouring columns: k = 7 gives grid row 2, label column 2
        // and edit column 3.
        grid->addWidget(rowLabel[k], k % 5, (k / 5) * 2);
        grid->addWidget(rowEdit[k], k % 5, (k / 5) * 2 + 1);
    }
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(GroupBox1);

    setWindowTitle(Keyed("L176", "Detect Port"));
    m_testing = Keyed("L177", "Testing...");
    m_noEcr = Keyed("L178", "No ECR found!");
    m_ecrFound = Keyed("L179", "ECR found!");
    for (int k = 0; k < MaxRows; ++k) {
        const bool used = k < m_rows.size();
        rowLabel[k]->setVisible(used);
        rowEdit[k]->setVisible(used);
        if (used)
            rowLabel[k]->setText(m_rows[k] + QStringLiteral(" :"));
    }

    Timer1 = new QTimer(this);
    Timer1->setSingleShot(true);
    Timer1->setInterval(100);
    connect(Timer1, &QTimer::timeout, this, [this] { DetectEcrPorts(); });
    // The worker's reports reach the rows on this thread.
    connect(this, &TDetectPortDlg::rowChanged, this, &TDetectPortDlg::showRow, Qt::QueuedConnection);
    // Queued like the row reports, so finish() runs after the rows sent before it are shown, and
    // on the thread that may join the worker.
    connect(this, &TDetectPortDlg::probingDone, this, &TDetectPortDlg::finish, Qt::QueuedConnection);
}

TDetectPortDlg::~TDetectPortDlg()
{
    stopWorker();
}

void TDetectPortDlg::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    // A dialog shown again after the detection began does not start it a second time.
    if (!m_started)
        Timer1->start();
}

void TDetectPortDlg::DetectEcrPorts()
{
    Timer1->stop();
    if (m_started)
        return;
    m_started = true;
    for (int k = 0; k < MaxRows; ++k)
        rowEdit[k]->clear();
    const QStringList rows = m_rows;
    // The worker gets a plain pointer; m_probe keeps ownership, and the destructor joins the
    // thread before m_probe is destroyed. Without a probe each port counts as not found.
    IPortProbe *probe = m_probe.get();
    m_worker = QThread::create([this, rows, probe] {
        const QStringList found = ::DetectEcrPorts(
            rows, [probe](const QString &port) { return probe && probe->probe(port); },
            [this](int row, DetectRowState state) { emit rowChanged(row, int(state)); },
            [this] { return m_closed.load(); });
        emit probingDone(found);
    });
    m_worker->setObjectName(QStringLiteral("port detection"));
    m_worker->start();
}

void TDetectPortDlg::showRow(int row, int state)
{
    if (row < 0 || row >= MaxRows)
        return;
    switch (DetectRowState(state)) {
    case DetectRowState::Testing: rowEdit[row]->setText(m_testing); break;
    case DetectRowState::Found:
        // From here on reject() ignores the close, although finish() has not run yet.
        m_anyFound = true;
        rowEdit[row]->setText(m_ecrFound);
        break;
    case DetectRowState::NotFound: rowEdit[row]->setText(m_noEcr); break;
    }
}

void TDetectPortDlg::finish(const QStringList &found)
{
    // Emitting probingDone is the worker's last step, so this wait is short.
    stopWorker();
    if (found.isEmpty() || m_closed)
        return; // the rows say "No ECR found!"; closing ends the program
    m_found = true;
    // The list is saved only when registers were added. A failed save is reported, but the dialog
    // is still accepted and found() stays true.
    if (DM && AddDetectedRegisters(DM->dxMDIpSet, found, MachineType) > 0) {
        QString error;
        if (!SaveRegisterList(m_registerList, &error))
            ShowError(this, error);
    }
    accept();
}

void TDetectPortDlg::stopWorker()
{
    if (!m_worker)
        return;
    m_worker->wait();
    delete m_worker;
    m_worker = nullptr;
}

void TDetectPortDlg::reject()
{
    // With a register found the close changes nothing: the probe goes on,
    // then the list is saved and the main window opens.
    if (m_found || m_anyFound)
        return;
    // Closed while probing or with nothing found: the program ends. The
    // running probe is cancelled, so the worker ends at once.
    Timer1->stop();
    // The flag and the cancel come before stopWorker(), which blocks this thread until the worker
    // returns; waiting first would sit through the remaining probes.
    m_closed = true;
    if (m_probe)
        m_probe->cancel();
    stopWorker();
    hide();
    QDialog::reject();
}

bool RunPortDetection()
{
    return RunPortDetection(MakeBusPortProbe());
}

bool RunPortDetection(std::unique_ptr<IPortProbe> probe)
{
    UnreadableTableFile unreadable;
    if (DM) {
        QString error, warning;
        if (!LoadRegisterList(unreadable, &error, &warning))
            ShowError(nullptr, error);
        else if (!warning.isEmpty())
            ShowWarning(nullptr, warning);
    }
    QStringList registerPorts;
    if (DM) {
        TdxMemData &t = DM->dxMDIpSet;
        const int fType = t.fieldIndex(QStringLiteral("TRANSTYPE"));
        const int fPort = t.fieldIndex(QStringLiteral("COMMNAME"));
        // The transport type is compared without regard to case or outer blanks, so " com " counts
        // as a serial register.
        for (int pos = 0; pos < t.storedRecordCount(); ++pos)
            if (t.storedValue(fType, pos).toString().trimmed().compare(QLatin1String("COM"), Qt::CaseInsensitive) == 0)
                registerPorts << t.storedValue(fPort, pos).toString();
    }
    // Without the global port information a temporary object works out the ports.
    const QStringList ports =
        SerialPostInfo ? SerialPostInfo->channelPorts(registerPorts) : TSerialPostInfo(0).channelPorts(registerPorts);
    TDetectPortDlg dlg(ports, std::move(probe));
    dlg.setRegisterListFile(unreadable);
    dlg.exec();
    return dlg.found();
}
