/*
 * Runs a register's task over USB by answering the steps the network worker leaves open: which
 * link to use, which commands pass, which packet rules, waits and texts apply. The worker shares
 * one HID device with the link it makes, and the check in reachRegister has to pass before that
 * device is used. A status reply is judged by a free function that needs just the reply bytes and
 * the command. The factory at the end builds each worker with the first listed device, or with
 * none.
 */
#include "comm/UsbWorker.h"

#include "comm/HidLink.h"
#include "comm/NetworkCommands.h"
#include "core/Language.h"

namespace {

QString Said(int id, const char *fallback)
{
    return LangText(id, fallback);
}

} // namespace

QString UsbStatusRefusal(const QByteArray &statusData, TCmdType cmd)
{
    if (statusData.isEmpty())
        return Said(92010, "The register sent an empty status reply.");
    // A one-byte reply has no flag byte and counts as 0: no open receipt, both reports cleared.
    const quint8 flags = statusData.size() > 1 ? quint8(statusData[1]) : 0;
    // A set bit means the report is not cleared yet: flags 0x20 stop just the PLU erase, while
    // 0x40 also stops settings, departments, the register program and hot keys.
    const bool pluReportCleared = !(flags & 0x20);
    const bool dailyReportCleared = !(flags & 0x40);
    const bool receiptOpen = flags & 0x80;
    if (receiptOpen)
        return Said(92011, "The ECR receipt is open!");
    const QString dailyNotCleared = Said(92012, "Z Daily Report don't clear!");
    switch (cmd) {
    case ctDnEPLU:
        if (!dailyReportCleared)
            return dailyNotCleared;
        if (!pluReportCleared)
            return Said(92013, "Z PLU Report don't clear!");
        return {};
    case ctDnPSetting:
    case ctDnDep:
    case ctDnEcrPrg:
    case ctDnHotkey:
        return dailyReportCleared ? QString() : dailyNotCleared;
    default:
        return {};
    }
}

TUSBThd::TUSBThd(const TArrTask &task, const TArrPP &ecr, std::shared_ptr<IHidDevice> device,
                 const TaskContext &context)
    : TDUThd(task, ecr, context), m_device(std::move(device))
{
}

TUSBThd::~TUSBThd() = default;

bool TUSBThd::reachRegister()
{
    // The factory passes null when no device is listed, so this test must stay ahead of
    // productName().
    if (!m_device) {
        status(Said(92014, "invalid device"));
        return false;
    }
    // The task list shows the device in the address column.
    report(lkAddress, m_device->productName());
    return prepareLink();
}

std::unique_ptr<FrameLink> TUSBThd::makeTransportLink() const
{
    return std::make_unique<HidLink>(m_device);
}

bool TUSBThd::commandSupported(TCmdType cmd) const
{
    return UsbCommandSupported(cmd);
}

QString TUSBThd::notCarriedText() const
{
    return Said(92015, "\"%s\" cannot be carried out over USB.");
}

CmdPrePhase TUSBThd::prePhaseOf(TCmdType cmd) const
{
    return UsbPrePhaseOf(cmd);
}

void TUSBThd::adaptSession(NetCommandSession &s)
{
    s.useUsbRules();
}

void TUSBThd::registerErrorCode(int code)
{
    // Handed to the history like every other report of the task.
    status(FormatText(Said(92016, "The register reported error %d."), {QString::number(code)}));
}

QString TUSBThd::statusRefusal(const Frame &reply) const
{
    return UsbStatusRefusal(reply.data, m_task.arrCmd);
}

TDUThd::Timing TUSBThd::timing() const
{
    const CommValues &cs = m_context.comm;
    Timing t;
    // One send count serves status, erase and packets; the erase differs in having its own
    // time-out.
    t.statusTries = cs.usbSends;
    t.statusTimeoutMs = cs.usbReplyTimeout;
    t.eraseTries = cs.usbSends;
    t.eraseTimeoutMs = cs.usbEraseTimeout;
    t.packetSends = cs.usbSends;
    t.packetTimeoutMs = cs.usbReplyTimeout;
    t.resendGapMs = 0; // the reply time-out is the only wait before a resend
    return t;
}

QString TUSBThd::linkFailure() const
{
    // The cast gives null when there is no link or one of another kind, and the failure text is
    // then empty.
    const auto *hid = dynamic_cast<const HidLink *>(link());
    return hid ? hid->failure() : QString();
}

void RegisterUsbWorker()
{
    RegisterWorkerFactory(QStringLiteral("USB"), false, [](const TArrTask &task, const TArrPP &ecr) -> TaskWorker * {
        // The list is asked for each new worker, not once at registration.
        const std::vector<std::shared_ptr<IHidDevice>> devices = CurrentHidDeviceList().devices();
        return new TUSBThd(task, ecr, devices.empty() ? nullptr : devices.front());
    });
}
