#include "comm/TaskQueue.h"

#include "comm/RegisterArrays.h"
#include "comm/Scheduler.h"
#include "comm/TaskHistoryModel.h"
#include "comm/TaskWorker.h"
#include "core/DataModule.h"
#include "core/ErrorLog.h"
#include "core/Language.h"
#include "core/SysInfo.h"

#include <QFileInfo>

namespace {

QString counterFile()
{
    return ResolveFileCase(SysInfo.DataPath + QStringLiteral("NextTaskId.txt"));
}

// The stored position of a task in a table, or -1.
int findTask(const TdxMemData &table, int taskId)
{
    return table.findStoredRecord(QStringLiteral("TaskID"), taskId);
}

// Positions the cursor of a table on a task; false when it is not there.
bool locateTask(TdxMemData &table, int taskId)
{
    return table.locate(QStringLiteral("TaskID"), taskId);
}

QString addressText(const TArrPP &pp)
{
    if (pp.isNetwork())
        return pp.IP;
    return pp.COMMNAME + QStringLiteral("  ") + QString::number(pp.BAUDRATE);
}

QString historyTaskName(const TArrTask &task)
{
    if (task.arrFileName.contains(QLatin1String("BED_EMPTY"))) {
        switch (task.arrCmd) {
        case 28: return GetLangString(13537);
        case 31: return GetLangString(13538);
        case 39: return GetLangString(13539);
        case 82: return GetLangString(13540);
        case 91: return GetLangString(13541);
        default: return QString();
        }
    }
    return TaskKindName(task.arrCmd);
}

// Fails a task that could not start, and frees its register.
void failAtStart(const TArrTask &task, const QString &why)
{
    ReportError(QStringLiteral("StartTaskThread"), QStringLiteral("task %1: %2").arg(task.TaskID).arg(why));
    if (frmDUSck) {
        frmDUSck->PostTaskMessage(task, lkStatus, why);
        frmDUSck->PostTaskMessage(task, lkFailed, TaskStatusText(TaskFailed));
    }
    ReleaseEcr(task.arrQelmId);
}

} // namespace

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
    task.TaskID = id;
    TArrPP pp;
    FindEcrRecord(task.arrQelmId, &pp);
    TdxMemData &q = DM->dxCurTask;
    if (!q.isActive())
        q.open();
    q.disableControls();
    bool ok = q.append();
    const auto set = [&](const char *field, const QVariant &v) {
        ok = ok && q.fieldByName(QString::fromLatin1(field)).setValue(v);
    };
    set("TaskID", task.TaskID);
    set("arrQelmId", task.arrQelmId);
    set("arrCmd", int(task.arrCmd));
    set("OpStr", LangKey(QStringLiteral("L23"), QStringLiteral("Waiting...")).left(20));
    set("cmdStr", TaskKindName(task.arrCmd).left(30));
    set("arrFileName", task.arrFileName);
    set("arrUpdate8KFile", task.arrUpdate8KFile);
    set("arrLogoIndex", task.arrLogoIndex);
    set("arrIsPrn", task.arrIsPrn);
    set("arrIP", pp.IP);
    set("LsStartID", task.LsStartID);
    set("LsEndID", task.LsEndID);
    set("AddrFrom", task.AddrFrom);
    set("arrTotalPackCnt", task.arrTotalPackCnt);
    set("arrSettingsPart", task.arrSettingsPart);
    set("arrParams", QString::fromLatin1(task.arrParams.toHex()));
    set("arrOffLineAfterDelete", task.OffLineAfterDelete);
    ok = ok && q.post();
    if (!ok) {
        if (error)
            *error = q.lastError();
        q.cancel();
    }
    q.enableControls();
    return ok;
}

bool GetNextTask(TArrTask &task, int registerId)
{
    try {
        QMutexLocker lock(&TaskLock);
        TArrPP pp;
        if (!FindEcrRecord(registerId, &pp))
            return false;
        TdxMemData &q = DM->dxCurTask;
        const int fId = q.fieldIndex(QStringLiteral("arrQelmId"));
        const int fTask = q.fieldIndex(QStringLiteral("TaskID"));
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
        const auto v = [&](const char *field) { return q.storedValue(QString::fromLatin1(field), best); };
        task = TArrTask{};
        task.TaskID = bestId;
        task.arrCmd = IntToCmdType(v("arrCmd").toInt());
        task.arrQelmId = registerId;
        task.IP = pp.IP;
        task.PORT = pp.PORT;
        task.ISDEBUG = pp.ISDEBUG;
        task.arrFileName = v("arrFileName").toString();
        task.arrUpdate8KFile = v("arrUpdate8KFile").toString();
        task.arrStart = QDateTime::currentDateTime();
        task.arrTotalPackCnt = v("arrTotalPackCnt").toInt();
        task.arrLogoIndex = v("arrLogoIndex").toInt();
        task.arrIsPrn = v("arrIsPrn").toBool();
        task.LsStartID = v("LsStartID").toInt();
        task.LsEndID = v("LsEndID").toInt();
        task.RunState = 0;
        task.Mode = 0;
        task.AddrFrom = v("AddrFrom").toInt();
        task.arrSettingsPart = v("arrSettingsPart").toInt();
        task.arrParams = QByteArray::fromHex(v("arrParams").toString().toLatin1());
        task.OffLineAfterDelete = v("arrOffLineAfterDelete").isNull() || v("arrOffLineAfterDelete").toBool();

        QString error;
        if (!AddTaskToHistory(task, &error))
            ReportError(QStringLiteral("GetNextTask"), error);
        q.disableControls();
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
    const QDateTime now = QDateTime::currentDateTime();
    TdxMemData &h = DM->dxHisTask;
    if (!h.isActive())
        h.open();
    h.disableControls();
    bool ok = h.append();
    const auto set = [&](const char *field, const QVariant &v) {
        ok = ok && h.fieldByName(QString::fromLatin1(field)).setValue(v);
    };
    set("TaskID", task.TaskID);
    set("arrQelmId", task.arrQelmId);
    set("arrIP", task.IP);
    set("OpStr", running.left(20));
    set("arrCmd", int(task.arrCmd));
    set("cmdStr", name.left(30));
    set("arrFileName", task.arrFileName);
    set("arrUpdate8KFile", task.arrUpdate8KFile);
    set("arrStart", now);
    set("arrTotalPackCnt", task.arrTotalPackCnt);
    set("arrLogoIndex", task.arrLogoIndex);
    set("arrIsPrn", task.arrIsPrn);
    set("arrSettingsPart", task.arrSettingsPart);
    set("arrParams", QString::fromLatin1(task.arrParams.toHex()));
    set("arrOffLineAfterDelete", task.OffLineAfterDelete);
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
        frmDUSck->history()->addRow(task.TaskID,
                                    {running, QString(), name, QString::number(task.arrQelmId), addressText(pp),
                                     now.toString(QStringLiteral("yyyy/MM/dd hh:mm:ss")), QString(),
                                     task.arrFileName, QString()});
    }
    return ok;
}

bool UpdateTaskFields(int taskId, const QStringList &fields, const QStringList &values)
{
    QMutexLocker lock(&TaskLock);
    TdxMemData &h = DM->dxHisTask;
    if (!h.isActive() || findTask(h, taskId) < 0)
        return false;
    const auto mark = h.bookmark();
    h.disableControls();
    bool ok = locateTask(h, taskId) && h.edit();
    for (int i = 0; ok && i < fields.size() && i < values.size(); ++i) {
        TdxField f = h.fieldByName(fields[i]);
        if (f.kind() == FieldKind::DateTime) {
            const QDateTime dt = QDateTime::fromString(values[i], QStringLiteral("yyyy/MM/dd hh:mm:ss"));
            ok = f.setValue(dt.isValid() ? QVariant(dt) : QVariant());
        } else {
            ok = f.setAsString(values[i]);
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
    return DM && DM->dxCurTask.countFieldValue(QStringLiteral("arrQelmId"), registerId) > 0;
}

bool TaskFromHistory(int taskId, TArrTask *task)
{
    QMutexLocker lock(&TaskLock);
    const TdxMemData &h = DM->dxHisTask;
    const int pos = findTask(h, taskId);
    if (pos < 0)
        return false;
    const auto v = [&](const char *field) { return h.storedValue(QString::fromLatin1(field), pos); };
    TArrTask t;
    t.TaskID = taskId;
    t.arrCmd = IntToCmdType(v("arrCmd").toInt());
    t.arrQelmId = v("arrQelmId").toInt();
    t.IP = v("arrIP").toString();
    t.arrFileName = v("arrFileName").toString();
    t.arrUpdate8KFile = v("arrUpdate8KFile").toString();
    t.arrTotalPackCnt = v("arrTotalPackCnt").toInt();
    t.arrLogoIndex = v("arrLogoIndex").toInt();
    t.arrIsPrn = v("arrIsPrn").toBool();
    t.arrSettingsPart = v("arrSettingsPart").toInt();
    t.arrParams = QByteArray::fromHex(v("arrParams").toString().toLatin1());
    t.OffLineAfterDelete = v("arrOffLineAfterDelete").isNull() || v("arrOffLineAfterDelete").toBool();
    *task = t;
    return true;
}

bool StartTaskThread(const TArrTask &task)
{
    TArrPP pp;
    if (!FindEcrRecord(task.arrQelmId, &pp)) {
        failAtStart(task, QStringLiteral("The register %1 is no longer in the register list.").arg(task.arrQelmId));
        return false;
    }
    const QString trans = pp.TRANSTYPE;
    if (trans == QLatin1String("UDP"))
        SysInfo.CommType = 0;
    else if (trans == QLatin1String("TCP"))
        SysInfo.CommType = 2;
    else if (trans == QLatin1String("COM"))
        SysInfo.CommType = 1;
    else if (trans != QLatin1String("USB")) {
        failAtStart(task, QStringLiteral("Unknown connection type \"%1\" of register %2.").arg(trans, pp.QELMNAME));
        return false;
    }
    const WorkerFactory factory = FindWorkerFactory(trans, task.arrCmd);
    TaskWorker *worker = factory ? factory(task, pp) : nullptr;
    if (!worker) {
        failAtStart(task, QStringLiteral("Tasks over %1 cannot be carried out by this program version.").arg(trans));
        return false;
    }
    TaskWorkers::add(worker);
    QObject::connect(worker, &QThread::finished, worker, [worker] {
        TaskWorkers::remove(worker);
        worker->deleteLater();
    });
    worker->start();
    return true;
}

QStringList SplitToList(const QString &text, const QString &separator)
{
    if (text.isEmpty())
        return {};
    return text.split(separator);
}
