#pragma once
#include "comm/TaskWorker.h"

#include <QMutex>
#include <QStringList>

#include <functional>

// What a worker reported, in short: its status texts, the register's
// address text and whether it ended done or failed (-1 before either).
class VerdictReports : public WorkerReports {
public:
    void deliver(const TLogMsg &msg) override
    {
        QMutexLocker lock(&mutex);
        if (msg.Kind == lkStatus)
            statuses << msg.Text;
        if (msg.Kind == lkAddress)
            address = msg.Text;
        if (msg.Kind == lkDone || msg.Kind == lkFailed)
            verdict = msg.Kind;
    }
    void deliverLine(const TECRMsg &) override {}
    bool runOnUiThread(const std::function<void()> &fn) override
    {
        fn();
        return true;
    }
    // The last status text: why a failed task failed.
    QString reason() const { return statuses.isEmpty() ? QString() : statuses.last(); }

    QMutex mutex;
    QStringList statuses;
    QString address;
    int verdict = -1;
};
