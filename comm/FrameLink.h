#pragma once
#include "comm/Frames.h"

#include <QByteArray>
#include <QString>

#include <chrono>

// Why a received frame was not taken: for the operator, when only such
// frames came.
QString RefusedFrameText(FrameError error);
QString RefusedFrameText(const FrameFault &fault);
QString ForeignSenderText(const QString &sender);

// How one read or send over a frame link ended.
enum class LinkStatus {
    Frame,     // one whole, valid frame
    TimedOut,  // nothing valid before the deadline
    Cancelled, // interrupt() was called
    Closed,    // not open, or the other side closed the connection
    Error,     // the system refused; the text says why
};

struct LinkResult {
    LinkResult() = default;
    LinkResult(LinkStatus s, QString text = {}) : status(s), error(std::move(text)) {}

    LinkStatus status = LinkStatus::Error;
    QString error; // Error: the system's text
    int dropped = 0;    // frames or datagrams thrown away while reading (damaged, foreign)
    QString droppedWhy; // why the last of them was thrown away

    bool ok() const { return status == LinkStatus::Frame; }
};

// One register reached by whole frames (UDP, TCP, USB HID): a worker
// exchanges one frame at a time over it. The worker thread makes, uses and
// closes it; only interrupt() may be called from another thread, and it
// ends the current wait and every later one.
class FrameLink {
public:
    using Clock = std::chrono::steady_clock;

    virtual ~FrameLink() = default;

    // Opens (connects) the link; false with the reason when it cannot.
    virtual bool open(QString *error) = 0;
    // The text the task reports when open() failed with `error`.
    virtual QString openFailedText(const QString &error) const = 0;
    // Sends one whole frame. Status Frame when it went out.
    virtual LinkResult send(QByteArrayView frame) = 0;
    // Waits for one valid frame until the deadline; anything damaged or from
    // another sender is dropped and waiting goes on. raw, when given,
    // receives the frame's bytes.
    virtual LinkResult read(Frame *frame, QByteArray *raw, Clock::time_point deadline) = 0;
    // Drops what arrived and was not taken (a late reply to an earlier try,
    // or a part of one); returns how many bytes or frames went.
    virtual int dropStale() = 0;
    virtual void interrupt() = 0;
    virtual void close() = 0;
    // "host:port" or the device, for texts.
    virtual QString peer() const = 0;
};
