#pragma once
#include "comm/RegisterArrays.h"
#include "comm/serial/BsPort.h"
#include "comm/serial/SerialLine.h"

#include <QMutex>

#include <atomic>
#include <QStringList>

#include <QHash>

#include <array>
#include <functional>
#include <memory>

class QThread;
class SerialIoHub;

// The serial channels: one session engine per port of the list (at most
// ten, a port a register names added when a task first opens it) and the
// one I/O thread that owns them. That thread makes, opens,
// configures, reads and writes every line, and runs every engine step under
// the channel's lock; its waits are deadlines on a timer, so one channel's
// pause never holds another. Other threads only post requests and wait for
// the answer; the I/O thread waits for nobody (never for TaskLock).
class TQelmMPComm {
public:
    static constexpr int MaxChannels = 10;

    explicit TQelmMPComm(const QStringList &ports, SerialLineFactory factory = MakeQtSerialLine,
                         ISerialClock *clock = nullptr);
    // Stops polling and frees the channels; a channel with log lines leaves
    // a time-stamped log file named after its port.
    ~TQelmMPComm();
    TQelmMPComm(const TQelmMPComm &) = delete;
    TQelmMPComm &operator=(const TQelmMPComm &) = delete;

    int channelCount() const { return m_count.load(std::memory_order_acquire); }
    QString portName(int slot) const;
    // The slot of a port whose in-use flag equals inUse; -1 when none.
    int FindPort(const QString &name, bool inUse) const;
    // A port the register list names, and how its channel is set up: at
    // once when it has a channel, else when a task first opens it (an
    // adapter plugged in after the start).
    using ChannelSetup = std::function<void(TBsPort &)>;
    void setRegisterPort(const QString &name, ChannelSetup setup);
    // Opens the port for a task (true at once when it is open already);
    // false with "Error open port:", the name and the system's reason when
    // it cannot. A register's port without a channel gets one when it opens.
    bool OpenPort(const QString &name, QString *error);
    // Closes the port unless its channel runs a session, which goes on.
    bool ClosePort(const QString &name, QString *error);

    void StartPolling();
    // Ends every wait, closes the lines on the I/O thread and joins it.
    void StopPolling();
    bool isPolling() const;
    // The firmware download holds the line alone: while paused no channel
    // is serviced. Acknowledged between two steps, never inside a lock.
    void setPaused(bool paused);
    bool isPaused() const { return m_pausedFlag; }

    // Runs fn on the I/O thread with the channel locked, and waits for it.
    // False when the pool no longer polls or the slot does not exist.
    bool call(int slot, const std::function<void(TBsPort &)> &fn);

    // CPU time of the I/O thread so far, and every channel's traffic (benchmark).
    struct IoStats {
        qint64 cpuNs = 0;
        TBsPort::Traffic traffic;
    };
    IoStats ioStats();

private:
    friend class SerialIoHub;
    struct Slot {
        QString name;
        std::unique_ptr<TBsPort> port;
        bool inUse = false;
    };
    bool onIoThread() const;
    bool post(const std::function<void()> &fn);
    // On the I/O thread: makes the channel of the next free slot; it counts
    // only when setup and open succeed.
    bool addChannel(const QString &name, const ChannelSetup &setup, QString *why);

    SerialLineFactory m_factory;
    ISerialClock *m_clock;
    // Filled in order and never moved: a slot below m_count stays as it is.
    std::array<Slot, MaxChannels> m_slots;
    std::atomic<int> m_count{0};
    mutable QMutex m_poolLock; // the in-use flags and the register ports
    QHash<QString, ChannelSetup> m_registerPorts;
    QThread *m_thread = nullptr;
    SerialIoHub *m_hub = nullptr;
    std::atomic<bool> m_polling{false};
    std::atomic<bool> m_pausedFlag{false};
};

// The program's pool, made by the communication set-up; null without one.
// A task keeps its own reference, so a rebuilt list never frees a pool
// under a running task.
std::shared_ptr<TQelmMPComm> CurrentSerialPool();
void SetSerialPool(std::shared_ptr<TQelmMPComm> pool);

// A task's hold on its port: opens it when needed; release() gives it back
// and closes the line unless asked to keep it for the register's next task.
class TPortReservation {
public:
    TPortReservation(TQelmMPComm *pool, const QString &name) : m_pool(pool), m_name(name) {}
    ~TPortReservation() { release(false); }
    TPortReservation(const TPortReservation &) = delete;
    TPortReservation &operator=(const TPortReservation &) = delete;

    // False with the reason when the port cannot be opened, or when its
    // channel runs a session (another task's): that one goes on untouched.
    bool acquire(QString *error);
    int slot() const { return m_slot; }
    const QString &name() const { return m_name; }
    void release(bool keepOpen);

private:
    TQelmMPComm *m_pool;
    QString m_name;
    int m_slot = -1;
};
