/*
 * Takes a task from request to running worker: AddTask numbers it and stores it in the queue
 * table, GetNextTask moves a register's task into the history, and StartTaskThread builds and
 * starts its worker. The tables and the number counter are shared, so work on them runs under
 * TaskLock. Some functions call others that lock again while they hold it, so the lock must be
 * recursive. A task that cannot start ends in failAtStart, which reports it and frees its
 * register.
 */
#include "comm/TaskQueue.h"

#include "comm/RegisterArrays.h"
#include "comm/Scheduler.h"
#include "comm/TaskHistoryModel.h"
#include "comm/TaskWorker.h"
#include "core/CommandFacts.h"
#include "core/DataModule.h"
#include "core/ErrorLog.h"
#include "core/Language.h"
#include "core/ReceivedFiles.h"
#include "core/SysInfo.h"

#include <QFileInfo>

namespace {

QString counterFile()
{
    return ResolveFileCase(SysInfo.DataPath + QStringLiteral("NextTaskId.txt"));
}

QString fieldName(TaskField field)
{
    return TaskFieldName(field);
}

// The stored position of a task in a table, or -1.
int findTask(const TdxMemData &table, int taskId)
{
    return table.findStoredRecord(fieldName(TaskField::TaskID), taskId);
}

// Positions the cursor of a table on a task; false when it is not there.
bool locateTask(TdxMemData &table, int taskId)
{
    return table.locate(fieldName(TaskField::TaskID), taskId);
}

// A serial register shows port and speed: COMMNAME "COM3" with BAUDRATE 9600 gives "COM3  9600".
QString addressText(const TArrPP &pp)
{
    if (pp.isNetwork())
        return pp.IP;
    return pp.COMMNAME + QStringLiteral("  ") + QString::number(pp.BAUDRATE);
}

QString historyTaskName(const TArrTask &task)
{
    // A file name containing BED_EMPTY takes the task's name from the command's clearedNameId
    // instead; an id of 0 gives an empty name.
    if (task.arrFileName.contains(QLatin1String("BED_EMPTY"))) {
        const int id = CommandFacts(task.arrCmd).clearedNameId;
        return id ? GetLangString(id) : QString();
    }
    return TaskKindName(task.arrCmd);
}

// An empty text from the language table is replaced by the fallback, so a reason is still shown.
QString Said(int id, const char *fallback)
{
    const QString t = GetLangString(id);
    return t.isEmpty() ? QString::fromLatin1(fallback) : t;
}

// Why a command cannot go over a transport.
QString NotCarriedText(TCmdType cmd, const QString &trans)
{
    QString name = TaskKindName(cmd);
    if (name.isEmpty())
        name = QString::fromLatin1(CmdTypeName(cmd));
    return FormatText(Said(91000, "\"%s\" cannot be carried out over %s."), {name, trans});
}

// Fails a task that could not start, and frees its register.
void failAtStart(const TArrTask &task, const QString &why)
{
    ReportError(QStringLiteral("StartTaskThread"), QStringLiteral("task %1: %2").arg(task.TaskID).arg(why));
    if (frmDUSck) {
        frmDUSck->PostTaskMessage(task, lkStatus, why);
        frmDUSck->PostTaskMessage(task, lkFailed, TaskStatusText(TaskFailed));
    }
    DropFilesOfUnrunTask(task);
    // The register is freed last, after the failure is posted and the files are dropped, so that
    // its next task does not overlap with this clean-up.
    ReleaseEcr(task.arrQelmId);
}

} // namespace

// Takes no lock itself: AddTask holds TaskLock around it, and another caller must do the same. A
// file holding 41 gives 42; a missing or empty one starts from 0 and gives 1.
int NextTaskId(QString *error)
{
    TdxMemData &t = DM->dxNextTaskID;
    const QString file = counterFile();
    t.close();
    if (QFileInfo::exists(file)) {
        // A counter that cannot be read would restart the numbering.
        if (!t.readTextFile(file, error))
            return -1;
        if (!t.isActive())
            t.open();
    } else {
        t.open();
        t.append();
        t.fieldByName(QStringLiteral("TaskID")).setAsInteger(0);
        t.post();
    }
    t.first();
    if (t.isEmpty()) {
        t.append();
        t.fieldByName(QStringLiteral("TaskID")).setAsInteger(0);
        t.post();
    }
    const int next = t.fieldByName(QStringLiteral("TaskID")).asInteger() + 1;
    t.edit();
    t.fieldByName(QStringLiteral("TaskID")).setAsInteger(next);
    t.post();
    // A number that could not be saved is not given out, since the next call would read the old
    // value and return the same number again.
    const bool written = t.writeTextFile(file, error);
    t.close();
    return written ? next : -1;
}

bool AddTask(TArrTask &task, QString *error)
{
    QMutexLocker lock(&TaskLock);
    const int id = NextTaskId(error);
    if (id < 0)
        return false;
    // The caller's task has its number even if the queue refuses the record below; that number is
    // then used up and the next task gets a higher one.
    task.TaskID = id;
    TArrPP pp;
    FindEcrRecord(task.arrQelmId, &pp);
    TdxMemData &q = DM->dxCurTask;
    if (!q.isActive())
        q.open();
    q.disableControls();
    // The queue shows the register's address of the moment.
    TArrTask queued = task;
    queued.IP = pp.IP;
    bool ok = q.append() && WriteTaskRecord(q, TaskTable::Queue, queued);
    // Each step runs only while ok holds, so the first refusal skips the rest and the half-made
    // record is cancelled.
    const auto set = [&](TaskField field, const QVariant &v) {
        ok = ok && q.fieldByName(fieldName(field)).setValue(v);
    };
    set(TaskField::OpStr, LangKey(QStringLiteral("L23"), QStringLiteral("Waiting...")).left(20));
    set(TaskField::cmdStr, TaskKindName(task.arrCmd).left(30));
    ok = ok && q.post();
    if (!ok) {
        if (error)
            *error = q.lastError();
        q.cancel();
    }
    q.enableControls();
    return ok;
}

bool RemoveQueuedTask(int taskId)
{
    QMutexLocker lock(&TaskLock);
    if (!DM || !DM->dxCurTask.isActive())
        return false;
    TdxMemData &q = DM->dxCurTask;
    q.disableControls();
    const bool removed = locateTask(q, taskId) && q.deleteRecord();
    q.enableControls();
    return removed;
}

void WithdrawRequest(const QList<TArrTask> &queued, const QStringList &files)
{
    QStringList running;
    {
        // Held over the whole loop, so the scheduler cannot take one of these tasks between two
        // removals. A task no longer in the queue counts as taken.
        QMutexLocker lock(&TaskLock);
        for (const TArrTask &task : queued)
            if (!RemoveQueuedTask(task.TaskID))
                running << task.arrFileName;
    }
    // With tasks for a.txt and b.txt queued and the first already taken, a.txt stays for its
    // worker and b.txt is settled.
    for (const QString &file : files)
        if (!file.isEmpty() && !running.contains(file))
            ReceivedFiles::settle(0, file, false);
}

bool GetNextTask(TArrTask &task, int registerId)
{
    try {
        QMutexLocker lock(&TaskLock);
        TArrPP pp;
        if (!FindEcrRecord(registerId, &pp))
            return false;
        TdxMemData &q = DM->dxCurTask;
        const int fId = q.fieldIndex(fieldName(TaskField::arrQelmId));
        const int fTask = q.fieldIndex(fieldName(TaskField::TaskID));
        // The lowest number is the oldest task, whatever the order of the records: 12, 9 and 15
        // for one register give 9.
        int best = -1;
        int bestId = 0;
        for (int pos = 0; pos < q.storedRecordCount(); ++pos) {
            if (q.storedValue(fId, pos).toInt() != registerId)
                continue;
            const int id = q.storedValue(fTask, pos).toInt();
            if (best < 0 || id < bestId) {
                best = pos;
                bestId = id;
            }
        }
        if (best < 0)
            return false;
        task = ReadTaskRecord(q, TaskTable::Queue, best);
        // The register's address and debug switch of the moment the task starts.
        task.IP = pp.IP;
        task.PORT = pp.PORT;
        task.ISDEBUG = pp.ISDEBUG;
        task.arrStart = QDateTime::currentDateTime();

        QString error;
        // A refused history record is only logged. The task is still taken off the queue and
        // returned; left there, it would be picked again by the next call.
        if (!AddTaskToHistory(task, &error))
            ReportError(QStringLiteral("GetNextTask"), error);
        q.disableControls();
        // Found again by number, because deleteRecord works at the cursor while best is only a
        // stored position.
        if (locateTask(q, bestId))
            q.deleteRecord();
        q.enableControls();
        return true;
    } catch (const std::exception &e) {
        ReportError(QStringLiteral("GetNextTask"), QString::fromLocal8Bit(e.what()));
        return false;
    }
}

bool AddTaskToHistory(const TArrTask &task, QString *error)
{
    QMutexLocker lock(&TaskLock);
    const QString name = historyTaskName(task);
    const QString running = TaskStatusText(TaskRunning);
    // One time serves both table and page, so they show the same start; in the table it replaces
    // the arrStart the task brought.
    const QDateTime now = QDateTime::currentDateTime();
    TdxMemData &h = DM->dxHisTask;
    if (!h.isActive())
        h.open();
    h.disableControls();
    bool ok = h.append() && WriteTaskRecord(h, TaskTable::History, task);
    const auto set = [&](TaskField field, const QVariant &v) {
        ok = ok && h.fieldByName(fieldName(field)).setValue(v);
    };
    set(TaskField::OpStr, running.left(20));
    set(TaskField::cmdStr, name.left(30));
    set(TaskField::arrStart, now);
    ok = ok && h.post();
    if (!ok) {
        if (error)
            *error = h.lastError();
        h.cancel();
    }
    h.enableControls();

    // The row of the history page is added even when the table refused it,
    // so the operator sees the task.
    if (frmDUSck) {
        TArrPP pp;
        FindEcrRecord(task.arrQelmId, &pp);
        using H = TaskHistoryModel;
        // The page gets the full status and name, while the table's are cut to 20 and 30
        // characters.
        frmDUSck->history()->addRow(task.TaskID, {{H::ColStatus, running},
                                                  {H::ColCommand, name},
                                                  {H::ColEcrId, QString::number(task.arrQelmId)},
                                                  {H::ColAddress, addressText(pp)},
                                                  {H::ColStart, now.toString(QStringLiteral("yyyy/MM/dd hh:mm:ss"))},
                                                  {H::ColFile, task.arrFileName}});
    }
    return ok;
}

bool UpdateTaskFields(int taskId, TaskFieldTexts values)
{
    QMutexLocker lock(&TaskLock);
    TdxMemData &h = DM->dxHisTask;
    if (!h.isActive() || findTask(h, taskId) < 0)
        return false;
    // The edit moves the cursor to the task, so the former place is marked here and restored at
    // the end, after a failure too.
    const auto mark = h.bookmark();
    h.disableControls();
    bool ok = locateTask(h, taskId) && h.edit();
    // The values share one edit: if one is refused, the loop stops and cancel drops those already
    // set.
    for (const auto &[field, value] : values) {
        if (!ok)
            break;
        TdxField f = h.fieldByName(fieldName(field));
        if (f.kind() == FieldKind::DateTime) {
            const QDateTime dt = QDateTime::fromString(value, QStringLiteral("yyyy/MM/dd hh:mm:ss"));
            // An empty or malformed time is stored as no value and does not count as a failure.
            ok = f.setValue(dt.isValid() ? QVariant(dt) : QVariant());
        } else {
            ok = f.setAsString(value);
        }
    }
    ok = ok && h.post();
    if (!ok)
        h.cancel();
    if (h.bookmarkValid(mark))
        h.gotoBookmark(mark);
    h.enableControls();
    return ok;
}

bool HasPendingTask(int registerId)
{
    QMutexLocker lock(&TaskLock);
    // A null DM gives false, so the question can be asked while there is no data module.
    return DM && DM->dxCurTask.countFieldValue(fieldName(TaskField::arrQelmId), registerId) > 0;
}

bool TaskFromHistory(int taskId, TArrTask *task)
{
    QMutexLocker lock(&TaskLock);
    const TdxMemData &h = DM->dxHisTask;
    const int pos = findTask(h, taskId);
    if (pos < 0)
        return false;
    *task = ReadTaskRecord(h, TaskTable::History, pos);
    return true;
}

// On success the worker frees the register at the end of its run, and on a refusal failAtStart
// does, so the caller must not release it as well.
bool StartTaskThread(const TArrTask &task)
{
    TArrPP pp;
    if (!FindEcrRecord(task.arrQelmId, &pp)) {
        failAtStart(task, FormatText(Said(91014, "The register %s is no longer in the register list."),
                                      {QString::number(task.arrQelmId)}));
        return false;
    }
    // The names are compared with their case, so "udp" would be refused as unknown. USB is
    // accepted but leaves CommType as it was.
    const QString trans = pp.TRANSTYPE;
    if (trans == QLatin1String("UDP"))
        SysInfo.CommType = 0;
    else if (trans == QLatin1String("TCP"))
        SysInfo.CommType = 2;
    else if (trans == QLatin1String("COM"))
        SysInfo.CommType = 1;
    else if (trans != QLatin1String("USB")) {
        failAtStart(task, FormatText(Said(91015, "Unknown connection type \"%s\" of register %s."), {trans, pp.QELMNAME}));
        return false;
    }
    // via holds one bit per transport; the command must have the bit of this one.
    if (!(CommandFacts(task.arrCmd).via & ViaOfTransport(trans))) {
        failAtStart(task, NotCarriedText(task.arrCmd, trans));
        return false;
    }
    // Firmware commands have a factory of their own, except over USB. No factory and a factory
    // that returns null end in the same failure.
    const WorkerFactory factory = FindWorkerFactory(trans, task.arrCmd);
    TaskWorker *worker = factory ? factory(task, pp) : nullptr;
    if (!worker) {
        failAtStart(task, FormatText(Said(91013, "Tasks over %s cannot be carried out by this program version."), {trans}));
        return false;
    }
    // Listed before the start, so a cancel by task number finds the worker at once and a quick
    // finish cannot try to remove it before it was added.
    TaskWorkers::add(worker);
    // The handler runs on the thread that created the worker object, which therefore needs an
    // event loop. The worker leaves the list before deleteLater, so find does not return one about
    // to be destroyed.
    QObject::connect(worker, &QThread::finished, worker, [worker] {
        TaskWorkers::remove(worker);
        worker->deleteLater();
    });
    worker->start();
    return true;
}

QStringList SplitToList(const QString &text, const QString &separator)
{
    // Qt's split would turn an empty text into one empty piece. A closing separator does count:
    // "a;b;" split at ";" gives "a", "b" and an empty piece.
    if (text.isEmpty())
        return {};
    return text.split(separator);
}
