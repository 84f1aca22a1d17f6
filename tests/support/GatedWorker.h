#pragma once
#include "comm/Scheduler.h"
#include "comm/TaskWorker.h"

#include <QDeadlineTimer>
#include <QSemaphore>
#include <QTest>

#include <functional>

// A worker that reports, then runs until the test opens its gate (done, or
// failed when told to fail) or the task is cancelled (failed).
class GatedWorker : public TaskWorker {
public:
    GatedWorker(const TArrTask &t, const TArrPP &pp, QSemaphore *gate, bool fail = false)
        : TaskWorker(t, pp), m_gate(gate), m_fail(fail)
    {
    }

protected:
    void execute() override
    {
        report(lkStatus, QStringLiteral("linked"));
        report(lkPercent, QString(), QStringLiteral("50 %"));
        while (!isCancelled() && !m_gate->tryAcquire(1, 10)) {
        }
        if (isCancelled()) {
            report(lkStatus, QStringLiteral("stopped"));
            report(lkFailed, TaskStatusText(TaskFailed));
            return;
        }
        if (m_fail) {
            report(lkStatus, QStringLiteral("refused by the register"));
            report(lkFailed, TaskStatusText(TaskFailed));
            return;
        }
        report(lkDone, TaskStatusText(TaskDone));
    }

private:
    QSemaphore *m_gate;
    bool m_fail;
};

// Pumps events until the condition holds or the time is up.
inline bool WaitFor(const std::function<bool()> &cond, int ms = 5000)
{
    QDeadlineTimer deadline(ms);
    while (!cond() && !deadline.hasExpired())
        QTest::qWait(5);
    return cond();
}
