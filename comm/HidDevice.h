#pragma once
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

// One USB HID device as the USB worker needs it. The worker thread opens,
// writes and closes it; input reports arrive on a reading thread of the
// device's own, which hands each one to the input handler.
class IHidDevice {
public:
    // One input report's bytes (without a report id). It runs on the
    // device's reading thread: copy and return.
    using InputHandler = std::function<void(QByteArrayView report)>;

    virtual ~IHidDevice() = default;
    virtual QString productName() const = 0;
    // Bytes of one output report, the report id byte included.
    virtual int outputReportLength() const = 0;
    // Replaces the handler (empty: none); once it returns, the old handler
    // is not running and is never called again.
    virtual void setInputHandler(InputHandler handler) = 0;
    // Opens the device and starts reading; false with the reason.
    virtual bool open(QString *error) = 0;
    // Writes one output report: report id 0, then the payload.
    virtual bool writeReport(QByteArrayView report, QString *error) = 0;
    // Stops reading and closes; safe when not open.
    virtual void close() = 0;
};

// The connected devices that belong to registers, in order.
class HidDeviceList {
public:
    virtual ~HidDeviceList() = default;
    virtual std::vector<std::shared_ptr<IHidDevice>> devices() = 0;
};

// One "vendor:product:output report length" entry of config.ini [USB] DEVICES.
struct HidDeviceId {
    unsigned short vendor = 0;
    unsigned short product = 0;
    int outputReportLength = 0;
};
// The entries of the key's value ("0483:5750:65, 1A86:E010:33"; hexadecimal
// ids, decimal length of 2 to 4097); a malformed entry is left out and
// named in *bad.
std::vector<HidDeviceId> ParseHidDeviceIds(const QString &value, QStringList *bad = nullptr);

// The program's list: hidapi devices whose ids config.ini [USB] DEVICES
// names (read at each call). Its default names none.
std::unique_ptr<HidDeviceList> MakeHidApiDeviceList(const QString &configIni);

// The list the USB worker takes its device from: the program's unless a
// test set another (not owned; null restores the program's).
HidDeviceList &CurrentHidDeviceList();
void SetHidDeviceList(HidDeviceList *list);
