/*
 * Finds the HID devices whose ids are configured and runs each one with its own reading thread.
 * The list object turns the ini value into ids, asks hidapi for matching devices and returns them
 * unopened, holding little more than a path. Opening a device starts the thread that polls for
 * input reports and passes them to the handler, while writes run on the caller's thread. A mutex
 * guards the handler, and an atomic flag ends the thread, which must be joined before the handle
 * is closed. The list in use is the one set from outside or one built for the current ini path.
 */
#include "comm/HidDevice.h"

#include "core/ErrorLog.h"
#include "core/IniFile.h"
#include "core/SysInfo.h"
#include "core/table/SystemText.h"

#include <QMutex>
#include <QStringList>

#include <hidapi/hidapi.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace {

// A null pointer becomes an empty string, so callers can pass library texts on unchecked.
QString HidText(const wchar_t *text)
{
    return text ? QString::fromWCharArray(text) : QString();
}

void InitHidApi()
{
    static std::once_flag once;
    std::call_once(once, [] { hid_init(); });
}

// A device found by hidapi, opened by its path on the worker's thread.
class HidApiDevice : public IHidDevice {
public:
    HidApiDevice(QByteArray path, QString product, int outputLength)
        : m_path(std::move(path)), m_product(std::move(product)), m_outputLength(outputLength)
    {
    }
    ~HidApiDevice() override { close(); }

    QString productName() const override { return m_product; }
    int outputReportLength() const override { return m_outputLength; }

    // readLoop() holds the same mutex while the handler runs, so this waits for a call in
    // progress. The handler must therefore never call it, or it would deadlock.
    void setInputHandler(InputHandler handler) override
    {
        std::lock_guard lock(m_handlerMutex);
        m_handler = std::move(handler);
    }

    bool open(QString *error) override
    {
        // A repeated open() first ends the old thread; assigning to a std::thread that is still
        // joinable would terminate the program.
        close();
        InitHidApi();
        m_device = hid_open_path(m_path.constData());
        if (!m_device) {
            if (error)
                *error = QStringLiteral("%1: %2").arg(QString::fromLocal8Bit(m_path), HidText(hid_error(nullptr)));
            return false;
        }
        // close() has just left the flag set, so it must be cleared before the thread starts or
        // readLoop() would end at once.
        m_stop = false;
        m_reader = std::thread([this] { readLoop(); });
        return true;
    }

    bool writeReport(QByteArrayView report, QString *error) override
    {
        if (!m_device) {
            if (error)
                *error = QStringLiteral("%1: not open").arg(QString::fromLocal8Bit(m_path));
            return false;
        }
        const int n =
            hid_write(m_device, reinterpret_cast<const unsigned char *>(report.data()), size_t(report.size()));
        if (n < 0) {
            // The library words a failed write with the C library's text.
            if (error)
                *error = SystemReasonText(HidText(hid_error(m_device)));
            return false;
        }
        return true;
    }

    void close() override
    {
        // The order matters: the reader uses m_device until it ends, so the handle is closed only
        // after the join. The join waits for a handler call in progress, so close() must not run
        // on the reading thread.
        m_stop = true;
        if (m_reader.joinable())
            m_reader.join();
        if (m_device)
            hid_close(m_device);
        m_device = nullptr;
    }

private:
    void readLoop()
    {
        unsigned char buffer[4096];
        while (!m_stop) {
            // Short waits, so that close() is never held up for long.
            const int n = hid_read_timeout(m_device, buffer, sizeof buffer, 100);
            // A read error ends the thread but leaves the handle open and the thread joinable;
            // close() still tidies up both.
            if (n < 0) {
                ReportError(QStringLiteral("USB"), HidText(hid_error(m_device)));
                return;
            }
            // Zero means that the wait ran out without a report; going round again checks m_stop.
            if (n == 0)
                continue;
            std::lock_guard lock(m_handlerMutex);
            if (m_handler)
                m_handler(QByteArrayView(reinterpret_cast<const char *>(buffer), n));
        }
    }

    QByteArray m_path;
    QString m_product;
    int m_outputLength = 0;
    hid_device *m_device = nullptr;
    std::thread m_reader;
    std::atomic<bool> m_stop{false};
    std::mutex m_handlerMutex;
    InputHandler m_handler;
};

class HidApiDeviceList : public HidDeviceList {
public:
    explicit HidApiDeviceList(QString configIni) : m_configIni(std::move(configIni)) {}

    std::vector<std::shared_ptr<IHidDevice>> devices() override
    {
        std::vector<std::shared_ptr<IHidDevice>> out;
        QString value;
        {
            const IniFile ini(m_configIni);
            value = ini.readString(QStringLiteral("USB"), QStringLiteral("DEVICES"));
        }
        QStringList bad;
        const std::vector<HidDeviceId> ids = ParseHidDeviceIds(value, &bad);
        if (!bad.isEmpty())
            ReportError(QStringLiteral("config.ini [USB] DEVICES"), bad.join(QStringLiteral(", ")));
        // With no valid ids the library is not even initialised.
        if (ids.empty())
            return out;
        InitHidApi();
        for (const HidDeviceId &id : ids) {
            hid_device_info *all = hid_enumerate(id.vendor, id.product);
            // One id pair can match several devices, and each gets its own object. Path and
            // product text are copied here because the enumeration is freed after the loop.
            for (hid_device_info *d = all; d; d = d->next)
                out.push_back(std::make_shared<HidApiDevice>(QByteArray(d->path), HidText(d->product_string),
                                                             id.outputReportLength));
            hid_free_enumeration(all);
        }
        return out;
    }

private:
    QString m_configIni;
};

std::atomic<HidDeviceList *> g_testList{nullptr};

} // namespace

// Splits at commas, then at colons. For "0483:5750:65, 12:34" the first entry gives vendor 0x0483,
// product 0x5750 and length 65; the second has two parts, so its flags stay false and it goes to
// *bad.
std::vector<HidDeviceId> ParseHidDeviceIds(const QString &value, QStringList *bad)
{
    std::vector<HidDeviceId> out;
    for (const QString &raw : value.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString entry = raw.trimmed();
        if (entry.isEmpty())
            continue;
        const QStringList parts = entry.split(QLatin1Char(':'));
        bool okV = false, okP = false, okL = false;
        HidDeviceId id;
        if (parts.size() == 3) {
            const uint v = parts[0].trimmed().toUInt(&okV, 16);
            const uint p = parts[1].trimmed().toUInt(&okP, 16);
            id.outputReportLength = parts[2].trimmed().toInt(&okL, 10);
            // The range is checked before the cast to 16 bits: "10000" parses as 65536 and would
            // otherwise turn into id 0.
            okV = okV && v <= 0xFFFF;
            okP = okP && p <= 0xFFFF;
            okL = okL && id.outputReportLength >= 2 && id.outputReportLength <= 4097;
            id.vendor = static_cast<unsigned short>(v);
            id.product = static_cast<unsigned short>(p);
        }
        if (okV && okP && okL)
            out.push_back(id);
        else if (bad)
            *bad << entry;
    }
    return out;
}

std::unique_ptr<HidDeviceList> MakeHidApiDeviceList(const QString &configIni)
{
    return std::make_unique<HidApiDeviceList>(configIni);
}

HidDeviceList &CurrentHidDeviceList()
{
    if (HidDeviceList *t = g_testList.load())
        return *t;
    static QMutex mutex;
    static std::unique_ptr<HidDeviceList> program;
    static QString programIni;
    QMutexLocker lock(&mutex);
    const QString ini = SysInfo.AppPath + QStringLiteral("config.ini");
    // A changed AppPath replaces the list and destroys the old one, so a reference from an earlier
    // call must not be kept across such a change.
    if (!program || programIni != ini) {
        program = MakeHidApiDeviceList(ini);
        programIni = ini;
    }
    return *program;
}

void SetHidDeviceList(HidDeviceList *list)
{
    g_testList = list;
}
