#pragma once
#include "comm/FrameExchange.h"
#include "comm/TaskWorker.h"
#include "core/CommandFacts.h"
#include "core/Commands.h"

#include <QMutex>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class NetCommandSession;
struct NetPacket;

// A text with one number in it ("Packet %d"), as FormatText gives it, split
// once where the number goes: the packet count is told for every packet.
class NumberedText {
public:
    explicit NumberedText(const QString &format);
    QString operator()(int n) const;

private:
    QString m_format;
    QString m_before;
    QString m_after;
    bool m_split = false; // the number lands once; else FormatText each time
};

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
        qint64 threadCpuNs = 0; // CPU time of the worker thread (its own clock)
        int framesSent = 0;
        int repliesTaken = 0;
        qint64 bytesSent = 0;  // whole frames
        qint64 bytesTaken = 0; // whole frames of the replies taken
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
    bool statusCheck();
    // Makes `link` the one interrupt() reaches; the earlier one is closed.
    void replaceLink(std::unique_ptr<FrameLink> link);
    void dropLink();
    bool pauseFor(int ms);
    // Reports done or failed, and saves the log with ISDEBUG.
    void finishRun(bool ok);
    QString taskName() const;

    bool m_tcpTransport = false;
    QString m_host;
    int m_port = 0;
    ExchangeClock *m_time = &m_clock; // pauses and deadlines
    // What another frame transport changes in these steps (the USB worker).
    // Reaches the register and opens the link; false (with the reason
    // reported) ends the task as failed before any file is opened.
    virtual bool reachRegister();
    virtual std::unique_ptr<FrameLink> makeTransportLink() const;
    virtual FrameTransport frameTransport() const { return FrameTransport::Network; }
    virtual bool commandSupported(TCmdType cmd) const;
    virtual QString notCarriedText() const;
    virtual CmdPrePhase prePhaseOf(TCmdType cmd) const;
    virtual void adaptSession(NetCommandSession &) {}
    // The register refused with an error code (runs on the worker thread).
    virtual void registerErrorCode(int) {}
    // Why a status reply stops the task; empty when it passes.
    virtual QString statusRefusal(const Frame &reply) const;
    // Tries and waits of the status check, the PLU erase and the packets.
    struct Timing {
        int statusTries = 5;
        int statusTimeoutMs = 5000;
        int eraseTries = 5;
        int eraseTimeoutMs = 5000;
        int packetSends = 3;
        int packetTimeoutMs = 2000;
        int resendGapMs = 5000; // least time between two sends of an unanswered frame
    };
    virtual Timing timing() const;
    virtual QString logFilePrefix() const;
    // Why the link broke down, when it did (said before the verdict).
    virtual QString linkFailure() const { return {}; }
    // ExchangeHost: the task log and its status reports.
    void log(const QString &line) override;
    void status(const QString &text) override;
    void note(const QString &text) override;
    // Opens the link made by makeLink(); false when it cannot be opened.
    bool prepareLink();
    // The link of the run (worker thread only).
    FrameLink *link() const { return m_link.get(); }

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

    bool cancelled() const override { return isCancelled(); }

    void finish(bool ok, NetCommandSession &s);
    void saveLog();

    bool m_pauseAfterReply = false;
    // The command table copy; the parameter of the current command is
    // written into it before each frame.
    std::array<TCmdTableEntry, CommandTableSize> m_table;
    QByteArray m_frame; // the last frame built
    QStringList m_log;
    static constexpr int NoPercent = -2;
    int m_lastPercent = NoPercent; // the percentage last reported; -1 the whole
    std::optional<NumberedText> m_packetText;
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
