#include "comm/TaskWorker.h"

#include "comm/Scheduler.h"
#include "core/CommandFacts.h"
#include "core/ErrorLog.h"
#include "core/Language.h"
#include "core/ReceivedFiles.h"
#include "core/SysInfo.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHash>
#include <QMap>

#include <exception>

namespace {

QMutex g_factoryMutex;
QHash<QString, WorkerFactory> g_factories;

QMutex g_liveMutex;
QMap<int, TaskWorker *> g_live;

QMutex g_endHookMutex;
std::function<void(TaskWorker &)> g_endHook;
std::atomic<quint64> g_runs{0};

QString factoryKey(const QString &transType, bool firmware)
{
    return transType.toUpper() + (firmware ? QStringLiteral(":prg") : QString());
}

} // namespace

TaskWorker::TaskWorker(const TArrTask &task, const TArrPP &ecr, const TaskContext &context)
    : m_task(task)
    , m_ecr(ecr)
    , m_context(context)
    , m_reports(&SchedulerReports())
    , m_run(++g_runs)
{
}

TaskWorker::~TaskWorker() = default;

bool TaskWorker::cancel()
{
    // Told before the verdict is looked at: a run that opens again after it
    // (the next part of a program download) finds the cancel there.
    m_cancelAsked = true;
    int open = RunOpen;
    if (!m_state.compare_exchange_strong(open, RunStopped))
        return false; // its verdict came first: the cancel changes nothing
    stop();
    return true;
}

void TaskWorker::stop()
{
    m_cancelled = true;
    interrupt();
}

void TaskWorker::cancelForExit()
{
    if (!cancel())
        endWaits();
}

void TaskWorker::report(quint8 kind, const QString &text, const QString &percent, int packetNo)
{
    if (kind == lkDone || kind == lkFailed || kind == lkEnd) {
        int state = RunOpen;
        // A part that ended hands the row back to "running" (a program
        // download in two parts): the run is open again.
        if (kind == lkEnd && text == TaskStatusText(TaskRunning))
            state = RunVerdict;
        const int next = state == RunOpen ? RunVerdict : RunOpen;
        if (!m_state.compare_exchange_strong(state, next) && state != next)
            return; // stopped: the cancel gave the verdict
        // A cancel that came between the parts stops the run as it opens again.
        if (next == RunOpen && state == RunVerdict && m_cancelAsked) {
            int reopened = RunOpen;
            if (m_state.compare_exchange_strong(reopened, RunStopped))
                stop();
            return;
        }
        // The forms take the files as soon as they hear "done": by then the
        // files are whole under their names, or the task failed.
        if ((kind == lkDone || (kind == lkEnd && text == TaskStatusText(TaskDone))) && !commitReceivedFiles())
            return;
    } else if (m_state == RunStopped && kind != lkLogFile && kind != lkAddress) {
        return;
    }
    send(kind, text, percent, packetNo);
}

bool TaskWorker::commitReceivedFiles()
{
    QString why;
    if (ReceivedFiles::commitTask(m_task.TaskID, m_task.arrFileName, &why))
        return true;
    send(lkStatus, why);
    send(lkFailed, TaskStatusText(TaskFailed));
    return false;
}

void TaskWorker::send(quint8 kind, const QString &text, const QString &percent, int packetNo)
{
    if (kind == lkDone || (kind == lkEnd && text == TaskStatusText(TaskDone)))
        m_doneReported = true;
    if (!AppRunning)
        return;
    if (kind == lkProgress || kind == lkPercent) {
        TLogMsg &msg = m_progressMsg;
        if (!m_progressMsgReady) {
            msg.EcrId = m_task.arrQelmId;
            msg.IP = m_task.IP;
            msg.Port = m_task.PORT;
            msg.TaskID = m_task.TaskID;
            msg.Task = m_task;
            msg.Run = m_run;
            m_progressMsgReady = true;
        }
        msg.Kind = kind;
        msg.PacketNo = packetNo;
        msg.Percent = percent;
        msg.Text = text;
        m_reports->deliver(msg);
        return;
    }
    TLogMsg msg;
    msg.Kind = kind;
    msg.EcrId = m_task.arrQelmId;
    msg.IP = m_task.IP;
    msg.Port = m_task.PORT;
    msg.PacketNo = packetNo;
    msg.TaskID = m_task.TaskID;
    msg.Percent = percent;
    msg.Text = text;
    msg.Task = m_task;
    msg.Run = m_run;
    m_reports->deliver(msg);
}

void TaskWorker::rawLine(const QString &line)
{
    if (!AppRunning)
        return;
    m_reports->deliverLine(TECRMsg{RawLineMsg, line});
}

void TaskWorker::run()
{
    try {
        execute();
    } catch (const std::exception &e) {
        const QString why = QString::fromLocal8Bit(e.what());
        ReportError(QStringLiteral("Task %1").arg(m_task.TaskID), why);
        report(lkStatus, why);
        report(lkFailed, TaskStatusText(TaskFailed));
    } catch (...) {
        const QString why = LangText(91351, "Unexpected error in the task");
        ReportError(QStringLiteral("Task %1").arg(m_task.TaskID), why);
        report(lkStatus, why);
        report(lkFailed, TaskStatusText(TaskFailed));
    }
    // A task never stays "running": a worker that ended without a verdict
    // failed, and one stopped by a cancel says so.
    int state = RunOpen;
    if (m_state.compare_exchange_strong(state, RunOver)) {
        send(lkFailed, TaskStatusText(TaskFailed));
    } else if (state == RunStopped) {
        send(lkStatus, StoppedByUserText());
        send(lkFailed, TaskStatusText(TaskFailed));
    }
    settleReceivedFiles();
    std::function<void(TaskWorker &)> hook;
    {
        QMutexLocker lock(&g_endHookMutex);
        hook = g_endHook;
    }
    if (hook)
        hook(*this);
    // The one release of the register and its port: nothing of the task runs any more.
    ReleaseEcr(m_task.arrQelmId);
}

void SetWorkerEndHook(std::function<void(TaskWorker &)> hook)
{
    QMutexLocker lock(&g_endHookMutex);
    g_endHook = std::move(hook);
}

void TaskWorker::settleReceivedFiles()
{
    // Cut by the program's end: the next start removes the parts and takes
    // their files off the lists of received files, which are shut by now.
    if (!AppRunning && !m_doneReported)
        return;
    // Nothing of this task writes its files any more: what is left of them
    // is a part, never whole.
    const QStringList removed = ReceivedFiles::settle(m_task.TaskID, m_task.arrFileName, m_doneReported);
    if (removed.isEmpty() || !AppRunning)
        return;
    m_reports->runOnUiThread([removed] { TellReceivedFilesRemoved(removed); });
}

void RegisterWorkerFactory(const QString &transType, bool firmware, WorkerFactory factory)
{
    QMutexLocker lock(&g_factoryMutex);
    g_factories.insert(factoryKey(transType, firmware), std::move(factory));
}

WorkerFactory FindWorkerFactory(const QString &transType, TCmdType cmd)
{
    const bool firmware = CommandFacts(cmd).firmware;
    QMutexLocker lock(&g_factoryMutex);
    // USB has one worker for every command.
    if (transType.compare(QLatin1String("USB"), Qt::CaseInsensitive) == 0)
        return g_factories.value(factoryKey(transType, false));
    return g_factories.value(factoryKey(transType, firmware));
}

void ClearWorkerFactories()
{
    QMutexLocker lock(&g_factoryMutex);
    g_factories.clear();
}

namespace TaskWorkers {

void add(TaskWorker *worker)
{
    QMutexLocker lock(&g_liveMutex);
    g_live.insert(worker->taskId(), worker);
}

void remove(TaskWorker *worker)
{
    QMutexLocker lock(&g_liveMutex);
    auto it = g_live.find(worker->taskId());
    if (it != g_live.end() && it.value() == worker)
        g_live.erase(it);
}

TaskWorker *find(int taskId)
{
    QMutexLocker lock(&g_liveMutex);
    return g_live.value(taskId, nullptr);
}

int count()
{
    QMutexLocker lock(&g_liveMutex);
    return int(g_live.size());
}

bool cancel(int taskId)
{
    QMutexLocker lock(&g_liveMutex);
    TaskWorker *w = g_live.value(taskId, nullptr);
    if (!w)
        return false;
    w->cancel();
    return true;
}

void cancelAll()
{
    QMutexLocker lock(&g_liveMutex);
    for (TaskWorker *w : std::as_const(g_live))
        w->cancelForExit();
}

bool shutdown(int timeoutMs)
{
    cancelAll();
    QDeadlineTimer deadline(timeoutMs);
    while (count() > 0 && !deadline.hasExpired()) {
        // Hand-overs and the finished signals need the event loop.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QList<TaskWorker *> live;
        {
            QMutexLocker lock(&g_liveMutex);
            live = g_live.values();
        }
        for (TaskWorker *w : live)
            if (w->wait(5)) {
                remove(w);
                w->deleteLater();
            }
    }
    QCoreApplication::processEvents();
    return count() == 0;
}

} // namespace TaskWorkers
