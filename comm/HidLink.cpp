/*
 * Carries frames over a HID device by cutting them into fixed-size reports and rebuilding them
 * from incoming ones. The device's thread queues report copies under a mutex and wakes read(),
 * which moves them into the reassembler and takes frames out. The mutex guards the queue, the
 * state flags and the failure text; the reassembler and drop counters are used without it, so
 * read() and dropStale() belong on one thread.
 */
#include "comm/HidLink.h"

#include <algorithm>

HidLink::HidLink(std::shared_ptr<IHidDevice> device) : m_device(std::move(device))
{
    m_frames.setFaultHandler([this](const FrameFault &fault) {
        ++m_dropped;
        m_droppedWhy = RefusedFrameText(fault);
    });
}

HidLink::~HidLink()
{
    close();
}

QString HidLink::peer() const
{
    return QStringLiteral("USB:") + (m_device ? m_device->productName() : QString());
}

QString HidLink::failure() const
{
    std::lock_guard lock(m_mutex);
    return m_failure;
}

bool HidLink::open(QString *error)
{
    if (!m_device)
        return false;
    // Set before the device opens, so that the first report already finds a handler. The view is
    // copied because the bytes belong to the device's reading buffer.
    m_device->setInputHandler([this](QByteArrayView report) {
        {
            std::lock_guard lock(m_mutex);
            m_reports.append(report.toByteArray());
        }
        m_wake.notify_all();
    });
    QString why;
    if (!m_device->open(&why)) {
        m_device->setInputHandler({});
        std::lock_guard lock(m_mutex);
        m_failure = why;
        if (error)
            *error = why;
        return false;
    }
    std::lock_guard lock(m_mutex);
    m_open = true;
    return true;
}

LinkResult HidLink::send(QByteArrayView frame)
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_open)
            return {LinkStatus::Closed};
        if (!m_failure.isEmpty())
            return {LinkStatus::Error, m_failure};
    }
    const int length = m_device->outputReportLength();
    // One byte of each report is the report id. With length 65 a 100-byte frame goes out as 64 and
    // 36 bytes, the second report ending in 28 zeros. The minimum of 1 keeps the loop advancing.
    const qsizetype chunk = std::max(1, length - 1);
    for (qsizetype at = 0; at < frame.size(); at += chunk) {
        QByteArray report(std::max(2, length), '\0'); // report id 0; zeros pad the last one
        const QByteArrayView part = frame.sliced(at, std::min(chunk, frame.size() - at));
        std::copy(part.begin(), part.end(), report.begin() + 1);
        QString why;
        if (!m_device->writeReport(report, &why)) {
            std::lock_guard lock(m_mutex);
            // An empty m_failure means no failure, hence the substitute text. Once set, it makes
            // later send() and read() calls return Error.
            m_failure = why.isEmpty() ? QStringLiteral("USB write failed") : why;
            return {LinkStatus::Error, m_failure};
        }
    }
    return {LinkStatus::Frame};
}

LinkResult HidLink::read(Frame *frame, QByteArray *raw, Clock::time_point deadline)
{
    m_dropped = 0;
    m_droppedWhy.clear();
    const auto result = [this](LinkStatus s, const QString &text = {}) {
        LinkResult r(s, text);
        r.dropped = m_dropped;
        r.droppedWhy = m_droppedWhy;
        return r;
    };
    for (;;) {
        QList<QByteArray> reports;
        {
            std::unique_lock lock(m_mutex);
            if (!m_failure.isEmpty())
                return result(LinkStatus::Error, m_failure);
            if (!m_open)
                return result(LinkStatus::Closed);
            if (m_interrupted)
                return result(LinkStatus::Cancelled);
            reports.swap(m_reports);
        }
        for (const QByteArray &r : reports)
            m_frames.feed(r);
        // Bytes beyond this frame stay in the reassembler, so the next call can return a frame
        // without waiting, even past its deadline.
        if (std::optional<Frame> f = m_frames.next(raw)) {
            *frame = std::move(*f);
            return result(LinkStatus::Frame);
        }
        std::unique_lock lock(m_mutex);
        // A report may have arrived since the swap, so the queue is checked again under the lock
        // before waiting.
        if (m_reports.isEmpty() && !m_interrupted) {
            if (!m_wake.wait_until(lock, deadline, [this] { return !m_reports.isEmpty() || m_interrupted; }))
                return result(LinkStatus::TimedOut);
        }
    }
}

// Counts each queued report plus one for leftover bytes in the reassembler: three reports and a
// partial frame give 4.
int HidLink::dropStale()
{
    int n = 0;
    {
        std::lock_guard lock(m_mutex);
        n = int(m_reports.size());
        m_reports.clear();
    }
    n += m_frames.buffered() > 0 ? 1 : 0;
    m_frames.clear();
    return n;
}

void HidLink::interrupt()
{
    {
        std::lock_guard lock(m_mutex);
        m_interrupted = true;
    }
    m_wake.notify_all();
}

// m_mutex is not held while the handler is removed: that call can wait for a running handler,
// which itself needs m_mutex. wasOpen keeps a second call, such as the destructor's, from closing
// the device again.
void HidLink::close()
{
    if (!m_device)
        return;
    // After this no report reaches this link any more.
    m_device->setInputHandler({});
    bool wasOpen = false;
    {
        std::lock_guard lock(m_mutex);
        wasOpen = m_open;
        m_open = false;
    }
    if (wasOpen)
        m_device->close();
}
