/*
 * Starts queued tasks on idle registers and turns the workers' reports into history rows, queue
 * fields and calls to waiting forms. A timer pass takes a task per free register, claims the
 * register and starts a thread. Reports come back through DeliverLogMsg: packet and percent
 * reports are merged in a map under a mutex and shown at a limited pace, while the others block
 * the worker until they are handled. Both ways end in WMLogMsg, which works on the scheduler's
 * thread and touches the history and most of the maps without a lock. A task's merged report has
 * to be flushed before its next other report, or old progress would overwrite newer text.
 */
#include "comm/Scheduler.h"

#include "comm/CommSettings.h"
#include "comm/RegisterArrays.h"
#include "comm/TaskHistoryModel.h"
#include "comm/TaskQueue.h"
#include "comm/TaskWorker.h"
#include "core/CommandFacts.h"
#include "core/DataModule.h"
#include "core/ErrorLog.h"
#include "core/Language.h"
#include "core/ReceivedFiles.h"
#include "core/SysInfo.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <chrono>

QString LastTaskStatusText;
QPointer<TfrmDUSck> frmDUSck;

namespace {

std::function<qint64()> &progressClock()
{
    static std::function<qint64()> clock;
    return clock;
}

qint64 progressNow()
{
    if (const auto &clock = progressClock())
        return clock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// In these kinds a newer report replaces an older one, so skipped ones lose nothing. Status
// reports are not merged, although they write the same column, because the last one becomes the
// reason shown for a failure.
bool isMerged(quint8 kind)
{
    return kind == lkProgress || kind == lkPercent;
}

} // namespace

// The clock is swapped without a lock and the flushes read it on the scheduler's thread, so it
// must be set on that thread.
void SetProgressClock(std::function<qint64()> clock)
{
    progressClock() = std::move(clock);
}

QString TaskStatusText(TaskStatus status)
{
    // Both tables are indexed by TaskStatus and must keep its order: TaskFailed is 1 and gives
    // 13406 or "Failed".
    static const int ids[] = {13405, 13406, 13407};
    static const char *const english[] = {"Done", "Failed", "Running"};
    const QString t = GetLangString(ids[status]);
    return t.isEmpty() ? QString::fromLatin1(english[status]) : t;
}

QString StoppedByUserText()
{
    return LangText(91702, "Task stopped by the user.");
}

TfrmDUSck::TfrmDUSck(QObject *parent)
    : QObject(parent)
    , m_history(new TaskHistoryModel(this))
{
    qRegisterMetaType<TLogMsg>();
    qRegisterMetaType<TECRMsg>();
    qRegisterMetaType<TArrTask>();
    frmDUSck = this;
    TaskTimer.setInterval(CommSettings::instance().schedulerPeriod);
    connect(&TaskTimer, &QTimer::timeout, this, &TfrmDUSck::TaskTimerTimer);
    // Single shot, because flushProgress starts it again itself while reports are still held back.
    m_progressTimer.setSingleShot(true);
    connect(&m_progressTimer, &QTimer::timeout, this, &TfrmDUSck::flushProgress);
    // The history names no received file that is gone: one whose part was
    // removed and that no earlier run made whole.
    connect(&ReceivedFileNews::instance(), &ReceivedFileNews::removed, this, [this](const QStringList &files) {
        for (int row = 0; row < m_history->rows(); ++row) {
            const QString file = m_history->text(row, TaskHistoryModel::ColFile);
            // Only the history's side is cleaned before the comparison, so the list must already
            // hold clean paths.
            if (!file.isEmpty() && files.contains(QDir::cleanPath(file)) && !QFileInfo::exists(file))
                m_history->setText(row, TaskHistoryModel::ColFile, QString());
        }
    });
}

TfrmDUSck::~TfrmDUSck()
{
    TaskTimer.stop();
    // A scheduler created later may have taken the pointer over; that one must stay reachable.
    if (frmDUSck == this)
        frmDUSck = nullptr;
}

void TfrmDUSck::setReceiver(TCmdType cmd, Receiver receiver)
{
    if (receiver)
        m_receivers.insert(cmd, std::move(receiver));
    else
        m_receivers.remove(cmd);
}

void TfrmDUSck::receiveTask(int taskId, QObject *context, TaskReceiver receiver)
{
    // The receivers of forms that are gone go with them.
    m_taskReceivers.removeIf([](const auto &it) { return !it.value().context; });
    // A new entry replaces an earlier one for the same task and starts out waiting for the run's
    // end.
    if (receiver)
        m_taskReceivers.insert(taskId, {context, std::move(receiver)});
    else
        m_taskReceivers.remove(taskId);
}

// Arms the entry again; after the first end, WMLogMsg would otherwise pass over the form.
void TfrmDUSck::taskRunsAgain(int taskId)
{
    const auto it = m_taskReceivers.find(taskId);
    if (it != m_taskReceivers.end())
        it->waiting = true;
}

void TfrmDUSck::setMonitor(std::function<void(const QString &)> monitor)
{
    m_monitor = std::move(monitor);
}

// The timer rests during the pass, so a pass cannot start inside another one, and it is started
// again only if it ran before: calling this directly does not switch on a stopped timer.
void TfrmDUSck::TaskTimerTimer()
{
    const bool wasActive = TaskTimer.isActive();
    TaskTimer.stop();
    try {
        QVector<int> ids;
        {
            // Only the ids are copied under the lock. The list may be rebuilt before an id's turn
            // comes, so each one is looked up again below.
            QMutexLocker lock(&TaskLock);
            for (const TArrMTask &t : EcrTaskArray)
                ids.append(t.EcrId);
        }
        for (int ecrId : ids) {
            if (!AppRunning)
                break;
            TArrPP pp;
            if (!FindEcrRecord(ecrId, &pp) || IsEcrBusy(ecrId))
                continue;
            TArrTask task;
            if (!GetNextTask(task, ecrId))
                continue;
            // Claimed before the thread starts, so that later ids of this same pass see it. If
            // registers 1 and 2 share COM3, claiming 1 marks 2 as well, and 2 is skipped until the
            // claim ends.
            SetEcrBusy(ecrId, true);
            StartTaskThread(task);
        }
    } catch (const std::exception &e) {
        ReportError(QStringLiteral("TaskTimerTimer"), QString::fromLocal8Bit(e.what()));
    }
    if (wasActive && AppRunning)
        TaskTimer.start();
}

// Must run on the scheduler's thread. Late reports of a stopped run are dropped first; then the
// history and the stored task are updated, and only after that are the signal and the receivers
// served, so they find the final state.
void TfrmDUSck::WMLogMsg(const TLogMsg &msg)
{
    try {
        quint8 kind = msg.Kind > lkAddress ? quint8(lkStatus) : msg.Kind;
        if (msg.Run != 0) {
            const auto stopped = m_stoppedRuns.find(msg.TaskID);
            if (stopped != m_stoppedRuns.end()) {
                // If run 7 was stopped, its later reports are dropped except log file and address;
                // the first report of run 8 removes the entry and is handled normally.
                if (*stopped != msg.Run)
                    m_stoppedRuns.erase(stopped); // the task runs again
                else if (kind != lkLogFile && kind != lkAddress)
                    return; // the stop gave this run its verdict
            }
        }
        const int row = m_history->rowOfTask(msg.TaskID);
        const QString now = QDateTime::currentDateTime().toString(QStringLiteral("yyyy/MM/dd hh:mm:ss"));
        if (kind == lkStatus) {
            m_lastStatus = msg.Text;
            m_lastStatusByTask.insert(msg.TaskID, msg.Text);
            LastTaskStatusText = msg.Text;
        }
        // The form that queued the task hears of the end of each of its runs
        // (a cancel may report it twice: the first counts), even when the
        // operator deleted its row.
        const auto handOver = [this, &msg, kind] {
            if (kind != lkDone && kind != lkFailed && kind != lkEnd)
                return;
            const auto it = m_taskReceivers.find(msg.TaskID);
            if (it == m_taskReceivers.end() || !it->waiting)
                return;
            if (!it->context) {
                m_taskReceivers.erase(it);
                return;
            }
            it->waiting = false;
            // A copy: the receiver may queue tasks and so change the map.
            const TaskReceiver receiver = it->receiver;
            // A final status counts as done only when its text equals the current text for done;
            // any other wording reaches the form as not done.
            const bool done = kind == lkDone || (kind == lkEnd && msg.Text == TaskStatusText(TaskDone));
            receiver(TaskOutcome{msg.TaskID, msg.Task.arrCmd, msg.Task.arrFileName, done});
        };
        // Without a remembered time, the first progress report of the task's next run is due at
        // once.
        if (kind == lkDone || kind == lkFailed || kind == lkEnd)
            m_progressShownAt.remove(msg.TaskID);
        if (row < 0) {
            emit taskReported(msg.TaskID, kind);
            handOver();
            return;
        }
        using H = TaskHistoryModel;
        switch (kind) {
        case lkProgress:
            m_history->setText(row, H::ColProgress, msg.Text);
            break;
        case lkPercent:
            m_history->setText(row, H::ColProgress, msg.Percent);
            break;
        case lkStatus:
            m_history->setText(row, H::ColProgress, msg.Text);
            break;
        case lkLogFile:
            m_history->setText(row, H::ColLogFile, msg.Text);
            UpdateTaskFields(msg.TaskID, {{TaskField::arrLogFile, msg.Text}});
            break;
        case lkDone:
            m_history->setText(row, H::ColStatus, msg.Text);
            m_history->setText(row, H::ColEnd, now);
            // A run before may have failed and lost the file; this one made it again.
            if (m_history->text(row, H::ColFile).isEmpty())
                m_history->setText(row, H::ColFile, msg.Task.arrFileName);
            UpdateTaskFields(msg.TaskID, {{TaskField::OpStr, msg.Text}, {TaskField::arrEnd, now}});
            break;
        case lkFailed:
            m_history->setText(row, H::ColStatus, msg.Text);
            m_history->setText(row, H::ColEnd, now);
            // The reason of this task, not of another one running beside it.
            m_history->setText(row, H::ColProgress, m_lastStatusByTask.value(msg.TaskID));
            m_lastStatus.clear();
            UpdateTaskFields(msg.TaskID, {{TaskField::OpStr, msg.Text}, {TaskField::arrEnd, now}});
            break;
        case lkEnd:
            m_history->setText(row, H::ColStatus, msg.Text);
            m_history->setText(row, H::ColEnd, now);
            UpdateTaskFields(msg.TaskID, {{TaskField::OpStr, msg.Text}, {TaskField::arrEnd, now}});
            break;
        case lkAddress:
            m_history->setText(row, H::ColAddress, msg.Text);
            break;
        }
        // Cleared only after the switch, since the failed case reads the reason from this map.
        if (kind == lkDone || kind == lkFailed || kind == lkEnd)
            m_lastStatusByTask.remove(msg.TaskID);
        emit taskReported(msg.TaskID, kind);
        handOver();
        if (kind == lkDone) {
            const auto it = m_receivers.constFind(msg.Task.arrCmd);
            if (it != m_receivers.constEnd() && it.value())
                it.value()(m_history->text(row, TaskHistoryModel::ColFile));
        }
    } catch (const std::exception &e) {
        // Receivers are foreign code called from here; an exception of theirs must not travel on
        // into Qt's event loop.
        ReportError(QStringLiteral("WMLogMsg"), QString::fromLocal8Bit(e.what()));
    } catch (...) {
        ReportError(QStringLiteral("WMLogMsg"), QStringLiteral("unexpected error"));
    }
}

void TfrmDUSck::mergeProgress(const TLogMsg &msg)
{
    QMutexLocker lock(&m_progressMutex);
    const auto pending = m_pendingProgress.find(msg.TaskID);
    if (pending == m_pendingProgress.end()) {
        m_pendingProgress.insert(msg.TaskID, msg);
    } else {
        // The task's report waiting to be shown: only what changes per packet.
        pending->Kind = msg.Kind;
        pending->PacketNo = msg.PacketNo;
        pending->Percent = msg.Percent;
        pending->Text = msg.Text;
    }
    // One flush serves all tasks, so many reports arriving in a burst put a single call into the
    // event queue.
    if (m_flushQueued)
        return;
    m_flushQueued = true;
    QMetaObject::invokeMethod(this, &TfrmDUSck::flushProgress, Qt::QueuedConnection);
}

void TfrmDUSck::flushProgress()
{
    const qint64 now = progressNow();
    QList<TLogMsg> due;
    qint64 wait = -1;
    {
        QMutexLocker lock(&m_progressMutex);
        for (auto it = m_pendingProgress.begin(); it != m_pendingProgress.end();) {
            const auto shown = m_progressShownAt.constFind(it.key());
            // With a report shown at 1000 and now at 1040, 1000 + 100 - 1040 leaves 60 ms to wait.
            // If another task has 20 ms left, the timer is set to 20, the shortest wait.
            const qint64 left = shown == m_progressShownAt.constEnd() ? 0 : *shown + ProgressReportPeriodMs - now;
            if (left <= 0) {
                due.append(it.value());
                m_progressShownAt.insert(it.key(), now);
                it = m_pendingProgress.erase(it);
            } else {
                wait = wait < 0 ? left : std::min(wait, left);
                ++it;
            }
        }
        // Stays set while reports are held back: the timer started below will flush them, so
        // mergeProgress need not post another call.
        m_flushQueued = !m_pendingProgress.isEmpty();
    }
    // Handled after the lock is released, because the mutex is not recursive and a slot or
    // receiver may come back here through PostTaskMessage.
    for (const TLogMsg &msg : std::as_const(due))
        WMLogMsg(msg);
    // The cap matters when the clock was exchanged for one that runs behind the remembered times.
    if (wait >= 0)
        m_progressTimer.start(int(std::min<qint64>(wait, ProgressReportPeriodMs)));
}

// Ignores the pacing, since another report of the task is about to follow. The flush flag is left
// alone: the flush already on its way finds nothing for this task and sets the flag anew.
void TfrmDUSck::flushProgressOf(int taskId)
{
    TLogMsg pending;
    {
        QMutexLocker lock(&m_progressMutex);
        const auto it = m_pendingProgress.find(taskId);
        if (it == m_pendingProgress.end())
            return;
        pending = it.value();
        m_pendingProgress.erase(it);
    }
    m_progressShownAt.insert(taskId, progressNow());
    WMLogMsg(pending);
}

void TfrmDUSck::WMECRMsg(const TECRMsg &msg)
{
    if (!m_monitor)
        return;
    if (!msg.Text.contains(QLatin1String("Recv"))) {
        m_monitor(msg.Text);
        return;
    }
    for (const QString &line : WrapRecvLine(msg.Text))
        m_monitor(line);
}

// Run is not filled in here; WMLogMsg checks only reports that carry a run number against the
// stopped runs.
void TfrmDUSck::PostTaskMessage(const TArrTask &task, quint8 kind, const QString &text)
{
    if (kind == lkPercent)
        return;
    TLogMsg msg;
    msg.Kind = kind;
    msg.IP = task.IP;
    msg.Port = task.PORT;
    msg.TaskID = task.TaskID;
    msg.Text = text;
    msg.Task = task;
    flushProgressOf(task.TaskID);
    WMLogMsg(msg);
}

bool TfrmDUSck::cancelTask(int taskId)
{
    TaskWorker *worker = TaskWorkers::find(taskId);
    if (!worker)
        return false;
    const TArrTask task = worker->task();
    if (!worker->cancel())
        return true; // its end came first
    TArrPP pp;
    const bool firmware = CommandFacts(task.arrCmd).firmware;
    // For other transports, and for firmware over the network, no verdict is posted here and the
    // row waits for the worker's own report.
    if (FindEcrRecord(task.arrQelmId, &pp) && ((pp.isNetwork() && !firmware) || pp.isSerial())) {
        // Noted before posting, so a merged report of this run, flushed by the first post, is
        // already dropped. The status must precede the failure, which copies it into the progress
        // column as the reason.
        m_stoppedRuns.insert(taskId, worker->runId());
        PostTaskMessage(task, lkStatus, StoppedByUserText());
        PostTaskMessage(task, lkFailed, TaskStatusText(TaskFailed));
    }
    return true;
}

void TellReceivedFilesRemoved(const QStringList &files)
{
    // The history (above) and the lists of received files hear of them.
    emit ReceivedFileNews::instance().removed(files);
}

void DropFilesOfUnrunTask(const TArrTask &task)
{
    const QStringList removed = ReceivedFiles::settle(task.TaskID, task.arrFileName, false);
    if (!removed.isEmpty())
        TellReceivedFilesRemoved(removed);
}

QStringList WrapRecvLine(const QString &line)
{
    QStringList out;
    out << line.left(53);
    // Continuation lines are 5 + 48 = 53 wide, like the first. A line of 120 characters gives
    // pieces of 53, 48 and 19.
    for (qsizetype at = 53; at < line.size(); at += 48)
        out << QStringLiteral("     ") + line.mid(at, 48);
    return out;
}

void DeliverLogMsg(const TLogMsg &msg)
{
    QPointer<TfrmDUSck> target = frmDUSck;
    if (!target)
        return;
    // A blocking queued call to the caller's own thread would deadlock, so the report is handled
    // directly, without merging even for progress kinds.
    if (QThread::currentThread() == target->thread()) {
        target->flushProgressOf(msg.TaskID);
        target->WMLogMsg(msg);
        return;
    }
    // Packet and percent reports never make a worker wait; the others are
    // handed over one by one, each after the task's merged report.
    if (isMerged(msg.Kind)) {
        target->mergeProgress(msg);
        return;
    }
    QMetaObject::invokeMethod(
        target, [target, msg] {
            if (!target)
                return;
            target->flushProgressOf(msg.TaskID);
            target->WMLogMsg(msg);
        },
        Qt::BlockingQueuedConnection);
}

void DeliverEcrMsg(const TECRMsg &msg)
{
    QPointer<TfrmDUSck> target = frmDUSck;
    if (!target)
        return;
    if (QThread::currentThread() == target->thread()) {
        target->WMECRMsg(msg);
        return;
    }
    QMetaObject::invokeMethod(
        target, [target, msg] {
            if (target)
                target->WMECRMsg(msg);
        },
        Qt::BlockingQueuedConnection);
}

namespace {

class ToScheduler : public WorkerReports {
public:
    void deliver(const TLogMsg &msg) override { DeliverLogMsg(msg); }
    void deliverLine(const TECRMsg &msg) override { DeliverEcrMsg(msg); }
    // True means that fn has run, directly when there is no scheduler or the caller is on its
    // thread. False, once the program is ending, means it was not called; blocking then could wait
    // for an event loop that no longer turns.
    bool runOnUiThread(const std::function<void()> &fn) override
    {
        QPointer<TfrmDUSck> ui = frmDUSck;
        if (!ui || ui->thread() == QThread::currentThread()) {
            fn();
            return true;
        }
        if (!AppRunning)
            return false;
        QMetaObject::invokeMethod(ui, fn, Qt::BlockingQueuedConnection);
        return true;
    }
};

} // namespace

WorkerReports &SchedulerReports()
{
    static ToScheduler reports;
    return reports;
}
