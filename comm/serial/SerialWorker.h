#pragma once
#include "comm/TaskWorker.h"
#include "comm/serial/BsPort.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

class TQelmMPComm;

// What a channel's session tells the task thread. The I/O thread only
// appends here and never waits; the task thread hands the reports on.
// Packet counts come with every frame: they wake the task thread at most
// once a ProgressLook, which looks for them as often by itself, so a count
// is shown that much later at most; every other event wakes it at once,
// after the counts before it.
class SerialEventQueue {
public:
    static constexpr std::chrono::milliseconds ProgressLook{40};

    void push(const SerialEvent &e);
    // Waits until an event arrives, wake() was called or `within` passed;
    // false without an event.
    bool take(SerialEvent *out, std::chrono::milliseconds within);
    void wake();

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<SerialEvent> m_events;
    bool m_woken = false;
    std::chrono::steady_clock::time_point m_progressWokenAt{};
};

// The task thread of a register on a direct serial line: it reserves the
// port's channel, starts the session on the I/O thread, reports what the
// session tells it and, when the register has no further task queued,
// takes the line off the link and gives the port back.
class TTaskThd : public TaskWorker {
    Q_OBJECT
public:
    TTaskThd(const TArrTask &task, const TArrPP &ecr);

    // Figures of a finished run (benchmark).
    struct RunStats {
        int framesSent = 0;
    };

protected:
    void execute() override;
    // Ends the session on the I/O thread at once, so nothing more is written,
    // and wakes the waits of this thread.
    void interrupt() override;
    // The pause after the result ends at once.
    void endWaits() override;

private:
    void runTask();
    // The channel a cancel reaches; null and -1 for none.
    void setChannel(std::shared_ptr<TQelmMPComm> pool, int slot);
    bool pause(int ms);

    std::shared_ptr<SerialEventQueue> m_queue = std::make_shared<SerialEventQueue>();
    std::mutex m_sessionMutex; // held while a cancel reaches the channel
    std::shared_ptr<TQelmMPComm> m_pool;
    int m_slot = -1;
    // The session this task began, set and read on the I/O thread only; a
    // cancel ends that one only.
    quint64 m_ioSession = 0;
    std::mutex m_pauseMutex;
    std::condition_variable m_pauseCv;
    bool m_closing = false; // the program closes (under m_pauseMutex)
};

// Runs on a serial task's thread right after its session began on the I/O
// thread, before the task reads its first event (tests cancel there); null
// for none.
void SetSerialSessionBegunHook(std::function<void(TaskWorker &)> hook);

// Makes TTaskThd the worker of "COM" registers and installs the serial
// channels into the communication set-up. Called once at start.
void RegisterSerialWorkers();
