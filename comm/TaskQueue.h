#pragma once
#include "comm/TaskTypes.h"

#include <QList>
#include <QStringList>

#include <initializer_list>
#include <utility>

// The task queue (DM->dxCurTask) and the task history (DM->dxHisTask),
// changed only under TaskLock and found by task number.

// Queues a task; writes its new number into task.TaskID. False (with the
// reason in *error) when the task counter file could not be read or written.
bool AddTask(TArrTask &task, QString *error = nullptr);
// Takes a task that has not started off the queue; false when the queue
// does not hold it.
bool RemoveQueuedTask(int taskId);
// A request refused part-way leaves nothing: each of its tasks already
// queued is taken off the queue, and each file made for it to receive into
// is dropped, unless its task was taken by the scheduler after all. What
// else it made, such as a row naming the files, its caller removes.
void WithdrawRequest(const QList<TArrTask> &queued, const QStringList &files);
// The next task number from data/NextTaskId.txt (first one 1); -1 on failure.
int NextTaskId(QString *error = nullptr);
// Takes the oldest queued task of a register into `task`, moves it into the
// history and deletes it from the queue; false when none is queued.
bool GetNextTask(TArrTask &task, int registerId);
// Appends a started task to the history table and the history page.
bool AddTaskToHistory(const TArrTask &task, QString *error = nullptr);
// Sets columns of the task's history record (times as "yyyy/MM/dd
// hh:mm:ss", empty for none); false when the record is not there.
using TaskFieldTexts = std::initializer_list<std::pair<TaskField, QString>>;
bool UpdateTaskFields(int taskId, TaskFieldTexts values);
// Whether the queue holds a task for the register (safe from any thread).
bool HasPendingTask(int registerId);
// Starts the worker of the task's register. When the register is gone or
// its transport has no worker, the task fails at once and the register is
// released.
bool StartTaskThread(const TArrTask &task);
// The task as the history row of `taskId` holds it; false when not found.
bool TaskFromHistory(int taskId, TArrTask *task);
// The pieces of text between separators (empty text: none; the last piece
// always counts).
QStringList SplitToList(const QString &text, const QString &separator);
