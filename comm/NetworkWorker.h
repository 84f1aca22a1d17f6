#pragma once
#include "comm/FrameExchange.h"
#include "comm/TaskWorker.h"
#include "core/Commands.h"

#include <QMutex>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>

class NetCommandSession;
struct NetPacket;

// The worker of one task of a register reached over UDP or TCP (every
// command but the program downloads): it pings the register, checks its
// status and machine type, runs the PLU erase where the command needs it,
// then exchanges the packets of the task and reports to the scheduler.
// The transport is a frame link made and closed on its own thread; the
// steps do not know which one it is. cancel() wakes every wait at once.
class TDUThd : public TaskWorker, private ExchangeHost {
    Q_OBJECT
public:
    TDUThd(const TArrTask &task, const TArrPP &ecr, const TaskContext &context = TaskContext::capture());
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

    // Tests: the run uses this link and clock instead of the register's
    // socket and real time (set before the start; the clock is not owned).
    using LinkMaker = std::function<std::unique_ptr<FrameLink>()>;
    void useLink(LinkMaker make, ExchangeClock *clock)
    {
        m_makeLink = std::move(make);
        m_time = clock;
    }

protected:
    void execute() override;
    void interrupt() override;

    // For the program download, which checks the register the same way and
    // then speaks its own exchange.
    void prepareLink();
    bool statusCheck();
    // Makes `link` the one interrupt() reaches; the earlier one is closed.
    void replaceLink(std::unique_ptr<FrameLink> link);
    void dropLink();
    bool pauseFor(int ms);
    void log(const QString &line) override;
    void status(const QString &text) override;
    // Reports done or failed, and saves the log with ISDEBUG.
    void finishRun(bool ok);
    QString taskName() const;

    bool m_tcpTransport = false;
    QString m_host;
    int m_port = 0;
    ExchangeClock *m_time = &m_clock; // pauses and deadlines

private:
    std::unique_ptr<FrameLink> makeLink() const;
    bool pingRegister();
    bool eraseTable(NetCommandSession &s);
    bool packetLoop(NetCommandSession &s);
    int sendAndWait(NetCommandSession &s, const NetPacket &p);
    void sendOffLine(NetCommandSession &s);

    Outgoing buildFrame(TCmdType cmd, const NetPacket &p);
    ExchangePlan plan(TCmdType cmd, int tries, int replyTimeoutMs) const;
    void progress(const NetCommandSession &s);
    bool patchSettings(const QString &file, int part, QString *error);

    // ExchangeHost
    bool cancelled() const override { return isCancelled(); }
    void note(const QString &text) override;

    void finish(bool ok, NetCommandSession &s);
    void saveLog();

    bool m_pauseAfterReply = false;
    // The command table copy; the parameter of the current command is
    // written into it before each frame.
    std::array<TCmdTableEntry, CommandTableSize> m_table;
    QStringList m_log;
    QString m_lastPercent;
    int m_packetIndex = 0; // for the reports
    WakeableClock m_clock;

    LinkMaker m_makeLink;
    QMutex m_ioMutex; // guards m_link against interrupt()
    std::unique_ptr<FrameLink> m_link;
    FrameExchange m_exchange;

    mutable QMutex m_statsMutex;
    RunStats m_stats;
};

// Makes TDUThd the worker of "UDP" and "TCP" registers. The program calls it
// once at start, before the scheduler runs; tests call it in their set-up.
void RegisterNetworkWorkers();
