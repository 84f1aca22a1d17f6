#pragma once
#include "comm/TaskTypes.h"

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <functional>

class TaskHistoryModel;

// How a task ended, for the form that queued it.
struct TaskOutcome {
    int taskId = 0;
    TCmdType cmd = ctNull;
    QString file; // the task's file (a read's received file)
    bool done = false;
};
using TaskReceiver = std::function<void(const TaskOutcome &)>;

// Status texts of the tasks (numbered texts 13405 done, 13406 failed,
// 13407 running; English words when no texts are loaded).
enum TaskStatus { TaskDone, TaskFailed, TaskRunning };
QString TaskStatusText(TaskStatus status);
// The reason a task stopped by the operator shows (numbered text 91702).
QString StoppedByUserText();

// The last status text any task reported (user-interface thread only).
extern QString LastTaskStatusText;

// Packet and percent reports of one task reach the user-interface thread at
// most once per this period; the newest wins, and a task's merged report is
// handled before any other report of that task.
constexpr int ProgressReportPeriodMs = 100;
// The steady clock (ms) of that pacing; tests set a fake one, null restores.
void SetProgressClock(std::function<qint64()> clock);

// The scheduler: every period it starts the oldest queued task of each idle
// register, and it handles the workers' reports on the user-interface
// thread. It has no window; the history page shows its model.
class TfrmDUSck : public QObject {
    Q_OBJECT
public:
    explicit TfrmDUSck(QObject *parent = nullptr);
    ~TfrmDUSck() override;

    QTimer TaskTimer;
    TaskHistoryModel *history() const { return m_history; }

    // One scheduler pass.
    void TaskTimerTimer();
    // One worker report (also for kind 1, which only workers send).
    void WMLogMsg(const TLogMsg &msg);
    // A line for the read-back monitor.
    void WMECRMsg(const TECRMsg &msg);
    // Reports a task from the user-interface thread (no kind 1).
    void PostTaskMessage(const TArrTask &task, quint8 kind, const QString &text);
    // The operator stops task `taskId`: its worker is cancelled and, unless
    // it had reported its end already, the task fails with the stop as its
    // reason; on the transports whose worker cannot take long to stop (the
    // network but its program downloads, and the serial lines) the history
    // shows it at once. What that run reports afterwards, but its log file,
    // no longer changes the history. False when no worker runs the task.
    bool cancelTask(int taskId);

    // The form that asked for a received file gets it when its read ends.
    using Receiver = std::function<void(const QString &file)>;
    void setReceiver(TCmdType cmd, Receiver receiver);
    // The form that queued task `taskId` learns how that very task ended
    // (done, failed, or a final status): once for its run and once for each
    // run again from the history; not when `context` is gone. Another form's
    // task of the same command never reaches it.
    void receiveTask(int taskId, QObject *context, TaskReceiver receiver);
    // Task `taskId` runs again from the history: the form that queued it
    // hears of this run's end too.
    void taskRunsAgain(int taskId);
    void setMonitor(std::function<void(const QString &line)> monitor);

    QString lastStatusText() const { return m_lastStatus; }

    // A packet or percent report from a worker thread: kept as the task's
    // newest, handed over later without waiting.
    void mergeProgress(const TLogMsg &msg);
    // Handles the task's merged report now, if there is one (user-interface
    // thread, before the task's next other report).
    void flushProgressOf(int taskId);

signals:
    // After a report changed the history (the page refreshes the row).
    void taskReported(int taskId, int kind);

private:
    void flushProgress();

    TaskHistoryModel *m_history;
    QString m_lastStatus;
    QHash<int, QString> m_lastStatusByTask;
    // The run of each task the operator stopped whose verdict was shown here.
    QHash<int, quint64> m_stoppedRuns;
    QHash<int, Receiver> m_receivers;
    struct TaskReceiverEntry {
        QPointer<QObject> context;
        TaskReceiver receiver;
        bool waiting = true; // the run under way has not ended yet
    };
    QHash<int, TaskReceiverEntry> m_taskReceivers;
    std::function<void(const QString &)> m_monitor;

    // Merged packet and percent reports. The pending reports and the flag
    // "a flush is posted or its timer runs" are shared with the workers.
    QMutex m_progressMutex;
    QHash<int, TLogMsg> m_pendingProgress;
    bool m_flushQueued = false;
    QHash<int, qint64> m_progressShownAt; // user-interface thread only
    QTimer m_progressTimer;
};

extern QPointer<TfrmDUSck> frmDUSck;

// Hand a worker's report to the scheduler and wait until it was handled
// (directly when called on the user-interface thread). Nothing is delivered
// when there is no scheduler.
void DeliverLogMsg(const TLogMsg &msg);
void DeliverEcrMsg(const TECRMsg &msg);

class WorkerReports;
// The workers' way to the scheduler: DeliverLogMsg and DeliverEcrMsg, and
// blocking calls on the scheduler's thread.
WorkerReports &SchedulerReports();

// The parts of a task's received files were removed, its task not having
// ended done: the history's file column and the lists of received
// files (ReceivedFileNews) no longer name those of them that are missing
// (a file an earlier run made whole stays named). User-interface thread.
void TellReceivedFilesRemoved(const QStringList &files);
// A task that will never run (refused at its start, taken off the queue):
// its received file, still unfinished, is removed. User-interface thread.
void DropFilesOfUnrunTask(const TArrTask &task);

// A "Recv" line of the monitor in pieces: 53 characters, then five blanks
// and 48 characters per line.
QStringList WrapRecvLine(const QString &line);
