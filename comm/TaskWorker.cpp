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
{
}

TaskWorker::~TaskWorker() = default;

void TaskWorker::cancel()
{
    m_cancelled = true;
    interrupt();
}

void TaskWorker::report(quint8 kind, const QString &text, const QString &percent, int packetNo)
{
    if (kind == lkDone)
        m_doneReported = true;
    if (!AppRunning)
        return;
    if (kind == lkDone || kind == lkFailed || kind == lkEnd)
        m_endReported = true;
    if (kind == lkProgress || kind == lkPercent) {
        TLogMsg &msg = m_progressMsg;
        if (!m_progressMsgReady) {
            msg.EcrId = m_task.arrQelmId;
            msg.IP = m_task.IP;
            msg.Port = m_task.PORT;
            msg.TaskID = m_task.TaskID;
            msg.Task = m_task;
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
    // A task never stays "running": a worker that ended without a verdict failed.
    if (!m_endReported)
        report(lkFailed, TaskStatusText(TaskFailed));
    settleReceivedFiles();
    ReleaseEcr(m_task.arrQelmId);
}

void TaskWorker::settleReceivedFiles()
{
    // Cut by the program's end: the next start removes the files and takes
    // them off the lists of received files, which are shut by now.
    if (!AppRunning && !m_doneReported)
        return;
    // Nothing of this task writes its files any more.
    const QStringList removed = ReceivedFiles::settle(m_task.TaskID, m_task.arrFileName, m_doneReported);
    if (removed.isEmpty() || !AppRunning)
        return;
    const int taskId = m_task.TaskID;
    m_reports->runOnUiThread([taskId, removed] { TellReceivedFilesRemoved(taskId, removed); });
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
        w->cancel();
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
