#pragma once
#include "comm/RegisterArrays.h"
#include "comm/TaskTypes.h"

#include <QMutex>
#include <QThread>

#include <atomic>
#include <functional>

class TfrmDUSck;

// The thread that carries out one task against one register. It owns every
// socket or device it opens, never touches a table or a widget, and reports
// to the scheduler with a blocking hand-over, so its reports are handled in
// order on the user-interface thread.
class TaskWorker : public QThread {
    Q_OBJECT
public:
    TaskWorker(const TArrTask &task, const TArrPP &ecr);
    ~TaskWorker() override;

    const TArrTask &task() const { return m_task; }
    int taskId() const { return m_task.TaskID; }
    int ecrId() const { return m_task.arrQelmId; }

    // Asks the worker to stop: the flag is read between steps, and
    // interrupt() wakes any blocking wait of the transport.
    void cancel();
    bool isCancelled() const { return m_cancelled; }

    // Reports to the scheduler (dropped once the program is closing).
    void report(quint8 kind, const QString &text, const QString &percent = {}, int packetNo = 0);
    void rawLine(const QString &line);

protected:
    // The task itself. An exception that escapes it fails the task with its text.
    virtual void execute() = 0;
    // Wakes blocking I/O after cancel(); runs on the cancelling thread.
    virtual void interrupt() {}

    TArrTask m_task;
    TArrPP m_ecr;

private:
    void run() final;
    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_endReported{false};
};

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
void cancelAll();
// Cancels every worker and waits for all of them, processing events so
// their hand-overs complete; false when some are still running at the end.
bool shutdown(int timeoutMs);
} // namespace TaskWorkers
