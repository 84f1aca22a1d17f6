#pragma once
// Tasks queued for simulated registers and run to their end by a scheduler
// the test drives.
#include "comm/NetworkWorker.h"
#include "comm/TaskQueue.h"
#include "core/table/TdxMemData.h"
#include "tests/e2e/E2ESupport.h"
#include "tests/support/TestFiles.h"

#include <algorithm>

// The numbers of the queued tasks, lowest first.
inline QList<int> QueuedTaskIds()
{
    QList<int> ids;
    const TdxMemData &q = DM->dxCurTask;
    for (int pos = 0; pos < q.storedRecordCount(); ++pos)
        ids << q.storedValue(QStringLiteral("TaskID"), pos).toInt();
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Runs scheduler passes until every task has ended and no worker is left;
// whether that came within `ms`.
inline bool RunUntilTasksEnded(TfrmDUSck *scheduler, const QList<int> &ids, int ms)
{
    const QString running = TaskStatusText(TaskRunning);
    return RunSchedulerUntil(
        scheduler,
        [&] {
            for (int id : ids) {
                const QString s = HistoryItem(scheduler, id, TaskHistoryModel::ColStatus);
                if (s.isEmpty() || s == running)
                    return false;
            }
            return TaskWorkers::count() == 0;
        },
        ms);
}

// Runs scheduler passes until the task has ended (within `ms`), then until
// its worker is gone and has let go of the register.
inline void RunUntilTaskEnded(TfrmDUSck *scheduler, int id, int ms)
{
    const QString running = TaskStatusText(TaskRunning);
    const auto status = [&] { return HistoryItem(scheduler, id, TaskHistoryModel::ColStatus); };
    EXPECT_TRUE(RunSchedulerUntil(scheduler, [&] { return !status().isEmpty() && status() != running; }, ms))
        << "task " << id << " still " << str(status());
    EXPECT_TRUE(RunSchedulerUntil(scheduler, [] { return TaskWorkers::count() == 0; }, 5000));
}

// Queues the task and runs it to its end; its number.
inline int QueueAndRun(TfrmDUSck *scheduler, TArrTask t, int ms)
{
    QString error;
    EXPECT_TRUE(AddTask(t, &error)) << str(error);
    RunUntilTaskEnded(scheduler, t.TaskID, ms);
    return t.TaskID;
}
