#pragma once
#include "comm/FrameLink.h"
#include "comm/HidDevice.h"

#include <QList>

#include <condition_variable>
#include <memory>
#include <mutex>

// A register over a USB HID device: each frame goes out cut into output
// reports (report id 0, then the next bytes of the frame, the last report
// padded with zeros); input reports are joined and the frames cut out of
// them, so damaged or partial frames are dropped as on a stream. The input
// handler only copies a report and wakes the reader.
class HidLink : public FrameLink {
public:
    explicit HidLink(std::shared_ptr<IHidDevice> device);
    ~HidLink() override;

    bool open(QString *error) override;
    QString openFailedText(const QString &error) const override { return error; }
    LinkResult send(QByteArrayView frame) override;
    LinkResult read(Frame *frame, QByteArray *raw, Clock::time_point deadline) override;
    int dropStale() override;
    void interrupt() override;
    void close() override;
    QString peer() const override;

    // Why the device failed (open or write); empty while it works.
    QString failure() const;

private:
    std::shared_ptr<IHidDevice> m_device;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    QList<QByteArray> m_reports; // arrived, not yet looked at
    bool m_interrupted = false;
    bool m_open = false;
    QString m_failure;
    FrameReassembler m_frames; // the reading thread's (the worker's) only
    int m_dropped = 0;
    QString m_droppedWhy;
};
