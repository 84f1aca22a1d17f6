#pragma once
#include "comm/TaskWorker.h"
#include "core/Commands.h"

#include <QMutex>
#include <QStringList>

#include <array>
#include <atomic>
#include <chrono>
#include <memory>

class NetCommandSession;
class TWDWinSyncSocketClient;
struct Frame;
struct NetPacket;

// The worker of one task of a register reached over UDP or TCP (every
// command but the program downloads): it pings the register, checks its
// status and machine type, runs the PLU erase where the command needs it,
// then exchanges the packets of the task and reports to the scheduler.
// It creates its socket on its own thread and closes it when the run ends;
// cancel() wakes every wait at once.
class TDUThd : public TaskWorker {
    Q_OBJECT
public:
    TDUThd(const TArrTask &task, const TArrPP &ecr);
    ~TDUThd() override;

    bool usesTcp() const { return m_tcpTransport; }

    // Figures of a finished run (benchmark).
    struct RunStats {
        qint64 threadCpuNs = 0; // CPU time of the worker thread
        qint64 userNs = 0;      // of it in the program itself
        qint64 systemNs = 0;    // of it in the system (sockets, files)
        int framesSent = 0;
        int repliesTaken = 0;
    };
    RunStats stats() const;
    // The task log (complete once the run ended).
    QStringList logLines() const;

protected:
    void execute() override;
    void interrupt() override;

private:
    class UdpLink;
    enum class ReadOutcome { Frame, TimedOut, Cancelled, Closed, Error };
    using Clock = std::chrono::steady_clock;

    bool pingRegister();
    void prepareLink();
    bool statusCheck();
    bool eraseTable(NetCommandSession &s);
    bool packetLoop(NetCommandSession &s);
    int sendAndWait(NetCommandSession &s, const NetPacket &p);
    void sendOffLine(NetCommandSession &s);

    QByteArray buildFrame(TCmdType cmd, const NetPacket &p);
    bool sendFrame(const QByteArray &frame, TCmdType cmd, qint64 dataOffset);
    ReadOutcome readReply(Frame *frame, QByteArray *raw, Clock::time_point deadline);
    bool pauseFor(int ms);
    bool pauseUntil(Clock::time_point when);
    // One unanswered send: a retry note while tries are left, else the reason.
    void noReply(int waitedMs, int triesLeft, bool logIt);
    void progress(const NetCommandSession &s);
    bool patchSettings(const QString &file, int part, QString *error);

    void log(const QString &line);
    void status(const QString &text);
    void finish(bool ok, NetCommandSession &s);
    void saveLog();
    QString taskName() const;

    bool m_tcpTransport = false;
    bool m_pauseAfterReply = false;
    QString m_host;
    int m_port = 0;
    // The command table copy; the parameter of the current command is
    // written into it before each frame.
    std::array<TCmdTableEntry, CommandTableSize> m_table;
    QStringList m_log;
    QString m_lastPercent;
    int m_packetIndex = 0; // for the reports

    // Transports; only the worker thread uses them, interrupt() only wakes.
    int m_wakeFd = -1;
    UdpLink *m_udp = nullptr;
    QMutex m_ioMutex; // guards m_tcp against interrupt()
    std::unique_ptr<TWDWinSyncSocketClient> m_tcp;
    bool m_tcpWasConnected = false;

    mutable QMutex m_statsMutex;
    RunStats m_stats;
    int m_framesSent = 0;
    int m_repliesTaken = 0;
};

// Makes TDUThd the worker of "UDP" and "TCP" registers. The program calls it
// once at start, before the scheduler runs; tests call it in their set-up.
void RegisterNetworkWorkers();
