#pragma once
#include "comm/RegisterArrays.h"
#include "comm/TaskContext.h"
#include "comm/TaskTypes.h"

#include <QMutex>
#include <QThread>

#include <atomic>
#include <functional>

class TfrmDUSck;

// Where a worker's reports go: the scheduler's hand-over in the program
// (SchedulerReports()), a recorder in tests.
class WorkerReports {
public:
    virtual ~WorkerReports() = default;
    // One report; returns once it was handled, so reports arrive in order.
    virtual void deliver(const TLogMsg &msg) = 0;
    // A line for the read-back monitor, handed over the same way.
    virtual void deliverLine(const TECRMsg &msg) = 0;
    // Runs fn where the forms live and waits for it; false when it could
    // not run (the program is closing).
    virtual bool runOnUiThread(const std::function<void()> &fn) = 0;
};

// The thread that carries out one task against one register. It owns every
// socket or device it opens, never touches a table or a widget, and reports
// to the scheduler with a blocking hand-over, so its reports are handled in
// order on the user-interface thread.
class TaskWorker : public QThread {
    Q_OBJECT
public:
    // The task's context is copied here, when the task starts.
    TaskWorker(const TArrTask &task, const TArrPP &ecr, const TaskContext &context = TaskContext::capture());
    ~TaskWorker() override;

    // Where the reports go (not owned); the scheduler's hand-over unless set
    // before the start.
    void setReports(WorkerReports *reports) { m_reports = reports; }
    const TaskContext &context() const { return m_context; }

    const TArrTask &task() const { return m_task; }
    int taskId() const { return m_task.TaskID; }
    int ecrId() const { return m_task.arrQelmId; }

    // Asks the worker to stop. True when the cancel decides how the run
    // ends: it had reported no done or failed yet. Only then is the flag
    // set (read between steps) and interrupt() called to wake any blocking
    // wait of the transport; from then on the run reports nothing but its
    // log file and ends failed, stopped by the user. A cancel after the
    // verdict changes nothing, unless the run opens again (the next part of
    // a program download): it is stopped there.
    bool cancel();
    // The program is closing: cancel(), and a worker past its verdict ends
    // the waits that still hold it (endWaits()).
    void cancelForExit();
    bool isCancelled() const { return m_cancelled; }
    // This run of the task, unique in the process; its reports carry it.
    quint64 runId() const { return m_run; }

    // Reports to the scheduler (dropped once the program is closing).
    void report(quint8 kind, const QString &text, const QString &percent = {}, int packetNo = 0);
    void rawLine(const QString &line);

protected:
    // The task itself. An exception that escapes it fails the task with its text.
    virtual void execute() = 0;
    // Wakes blocking I/O after a cancel that decides the run; runs on the
    // cancelling thread (or on the worker's, when the run opens again).
    virtual void interrupt() {}
    // Ends the waits of a worker past its verdict when the program closes.
    virtual void endWaits() {}

    TArrTask m_task;
    TArrPP m_ecr;
    const TaskContext m_context;
    WorkerReports *m_reports;

private:
    void run() final;
    void send(quint8 kind, const QString &text, const QString &percent = {}, int packetNo = 0);
    // The cancel decides the run: the flag, then interrupt().
    void stop();

    // How the run stands: open, its done or failed reported, stopped by a
    // cancel, or over (the worker has ended).
    enum RunState { RunOpen, RunVerdict, RunStopped, RunOver };
    std::atomic<int> m_state{RunOpen};
    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_cancelAsked{false}; // a cancel came, whether or not it decided the run
    const quint64 m_run;
    // A done task's received files take their names; false when one cannot,
    // after the task was reported failed with the reason.
    bool commitReceivedFiles();
    // After the task: the parts of its received files go.
    void settleReceivedFiles();
    bool m_doneReported = false; // worker thread only
    // Packet and percent reports come with every packet: one message, its
    // task copied once, serves them all.
    TLogMsg m_progressMsg;
    bool m_progressMsgReady = false;
};

// Runs on a worker's thread after its task ended and before its register
// is freed (tests hold a worker there); null for none.
void SetWorkerEndHook(std::function<void(TaskWorker &)> hook);

// Makes the worker for a task of a register; null when none fits.
using WorkerFactory = std::function<TaskWorker *(const TArrTask &task, const TArrPP &ecr)>;
// Registers the worker of a transport ("UDP", "TCP", "COM", "USB"); with
// firmware true, the one for the program downloads (commands 7 and 8).
void RegisterWorkerFactory(const QString &transType, bool firmware, WorkerFactory factory);
WorkerFactory FindWorkerFactory(const QString &transType, TCmdType cmd);
void ClearWorkerFactories();

// The running workers by task number.
namespace TaskWorkers {
void add(TaskWorker *worker);
void remove(TaskWorker *worker);
TaskWorker *find(int taskId);
int count();
// Cancels the task's worker; false when none runs.
bool cancel(int taskId);
// The program is closing: every worker is cancelled (cancelForExit).
void cancelAll();
// Cancels every worker and waits for all of them, processing events so
// their hand-overs complete; false when some are still running at the end.
bool shutdown(int timeoutMs);
} // namespace TaskWorkers
