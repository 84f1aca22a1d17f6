#pragma once
#include "comm/FrameLink.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>

// The clock of an exchange and its pauses: real time in the workers, a fake
// one in tests.
class ExchangeClock {
public:
    using Clock = std::chrono::steady_clock;
    virtual ~ExchangeClock() = default;
    virtual Clock::time_point now() = 0;
    // Waits until `when`; false when the wait was cut short by a cancel.
    virtual bool pauseUntil(Clock::time_point when) = 0;
};

// Real time; interrupt() (any thread) ends the pause in progress and every
// later one at once.
class WakeableClock : public ExchangeClock {
public:
    WakeableClock();
    ~WakeableClock() override;
    WakeableClock(const WakeableClock &) = delete;
    WakeableClock &operator=(const WakeableClock &) = delete;

    Clock::time_point now() override { return Clock::now(); }
    bool pauseUntil(Clock::time_point when) override;
    void interrupt();

private:
    int m_wakeFd = -1;
    std::atomic<bool> m_interrupted{false};
};

// What an exchange tells its task.
class ExchangeHost {
public:
    virtual ~ExchangeHost() = default;
    virtual bool cancelled() const = 0;
    virtual void log(const QString &line) = 0;
    // A log line and a status report (the task's reason when it fails).
    virtual void status(const QString &text) = 0;
    // A status report only.
    virtual void note(const QString &text) = 0;
};

// One request of an exchange: how often it goes, how long a reply is awaited.
struct ExchangePlan {
    TCmdType cmd = ctNull; // the log masks this command's passwords
    int tries = 1;         // sends without a reply before the exchange gives up
    int replyTimeoutMs = 2000;
    int resendGapMs = 5000; // least time between two sends of an unanswered frame
    // The retry text also goes to the log while tries are left (else only the last one).
    bool logEveryRetry = true;
    // With ShowMode, each reply is dumped as a status reply ("Received n bytes").
    bool statusDump = false;
};

// One frame to send and where its data lies in the task file (-1: not file data).
struct Outgoing {
    QByteArray frame;
    qint64 dataOffset = -1;
};

// The exchange of one frame at a time over a link, with its retries: send,
// wait for a reply until the deadline, let the caller judge each reply, pause
// before a resend, and tell the task about unanswered sends. The status
// check, the PLU erase and the packet loop of every frame worker use it.
class FrameExchange {
public:
    struct Setup {
        FrameLink *link = nullptr;
        ExchangeClock *clock = nullptr;
        ExchangeHost *host = nullptr;
        bool debug = false;    // every frame to the log
        bool showMode = false; // status replies to the log
        int machineType = 0;   // where the log masks passwords
    };
    FrameExchange() = default;
    explicit FrameExchange(const Setup &setup) : m_setup(setup) {}

    // What the caller makes of a reply.
    enum class Verdict {
        KeepReading, // not the reply awaited
        SendNext,    // ask again at once with the next frame; no try is used up
        Answered,    // the exchange is over
    };
    enum class End {
        Answered,
        NoReply,   // every try went unanswered (the task's reason is set)
        Cancelled, // the task was cancelled
        LinkLost,  // the link was closed or failed
    };

    // next() gives the frame before each send; judge() each valid reply;
    // sent(resend) runs after a frame went out; replyOffset() places a
    // reply's data in the task file for the log's mask.
    End run(const ExchangePlan &plan, const std::function<Outgoing()> &next,
            const std::function<Verdict(const Frame &)> &judge, const std::function<void(bool resend)> &sent = {},
            const std::function<qint64(const Frame &)> &replyOffset = {});

    // Sends one frame that awaits no reply; false when it did not go out.
    bool sendOnly(const Outgoing &out, TCmdType cmd);

    // After open(): a later close by the other side is then told once.
    void setLinkOpen(bool open) { m_linkOpen = open; }

    int framesSent() const { return m_framesSent; }
    int repliesTaken() const { return m_repliesTaken; }
    qint64 bytesSent() const { return m_bytesSent; }
    qint64 bytesTaken() const { return m_bytesTaken; }

private:
    bool send(const Outgoing &out, TCmdType cmd);
    void logReply(const ExchangePlan &plan, const QByteArray &raw, qint64 offset);
    void noReply(const ExchangePlan &plan, int triesLeft);

    Setup m_setup;
    bool m_linkOpen = false;
    int m_refused = 0; // replies dropped during the current exchange
    QString m_refusedWhy;
    // The reply frame of the last exchange: its data buffer serves the next.
    Frame m_spareReply;
    int m_framesSent = 0;
    int m_repliesTaken = 0;
    qint64 m_bytesSent = 0;
    qint64 m_bytesTaken = 0;
};
