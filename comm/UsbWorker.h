#pragma once
#include "comm/HidDevice.h"
#include "comm/NetworkWorker.h"

#include <QByteArray>

#include <memory>

// Why a USB status reply stops a command; empty when it passes. An empty
// reply fails; an open receipt always stops; a PLU erase needs the daily and
// the PLU report cleared, settings, departments, the register program and
// hot keys the daily report.
QString UsbStatusRefusal(const QByteArray &statusData, TCmdType cmd);

// The worker of one task of a "USB" register: the network worker's steps
// (status check, PLU erase, packets, reports, log) over a HID frame link
// instead of a socket, with no ping, the USB address bytes and the USB
// packet rules. A task without a device ends "invalid device".
class TUSBThd : public TDUThd {
    Q_OBJECT
public:
    TUSBThd(const TArrTask &task, const TArrPP &ecr, std::shared_ptr<IHidDevice> device,
            const TaskContext &context = TaskContext::capture());
    ~TUSBThd() override;

protected:
    bool reachRegister() override;
    std::unique_ptr<FrameLink> makeTransportLink() const override;
    FrameTransport frameTransport() const override { return FrameTransport::Usb; }
    bool commandSupported(TCmdType cmd) const override;
    QString notCarriedText() const override;
    CmdPrePhase prePhaseOf(TCmdType cmd) const override;
    void adaptSession(NetCommandSession &s) override;
    void registerErrorCode(int code) override;
    QString statusRefusal(const Frame &reply) const override;
    Timing timing() const override;
    QString logFilePrefix() const override { return QStringLiteral("usb"); }
    QString linkFailure() const override;

private:
    std::shared_ptr<IHidDevice> m_device;
};

// Makes TUSBThd the worker of "USB" registers, each task with the first
// device of CurrentHidDeviceList(). Called once at start (tests in set-up).
void RegisterUsbWorker();
