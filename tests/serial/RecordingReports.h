/*
 * Collects what the workers report so that a test can read it back. Workers write on their own
 * threads, while the test gets copies taken under one mutex; the filters work on such a copy and
 * hold no lock while they run.
 */
#pragma once
#include "comm/TaskWorker.h"

#include <QList>
#include <QMutex>
#include <QStringList>

#include <functional>

// Keeps every report of the workers in order; `onReport` runs on the
// worker's thread after each one is kept.
class RecordingReports : public WorkerReports {
public:
    void deliver(const TLogMsg &msg) override
    {
        // The hook is copied under the lock and called after its release, because it may read the
        // reports back, which would lock the same mutex again.
        std::function<void(const TLogMsg &)> hook;
        {
            QMutexLocker lock(&m_mutex);
            m_msgs << msg;
            hook = onReport;
        }
        if (hook)
            hook(msg);
    }
    void deliverLine(const TECRMsg &msg) override
    {
        QMutexLocker lock(&m_mutex);
        m_lines << msg.Text;
    }
    // Runs `fn` at once on the calling thread, so no event loop is needed.
    bool runOnUiThread(const std::function<void()> &fn) override
    {
        {
            QMutexLocker lock(&m_mutex);
            ++uiCalls;
        }
        fn();
        return true;
    }

    QList<TLogMsg> all() const
    {
        QMutexLocker lock(&m_mutex);
        return m_msgs;
    }
    QList<TLogMsg> ofTask(int taskId) const
    {
        QList<TLogMsg> out;
        for (const TLogMsg &m : all())
            if (m.TaskID == taskId)
                out << m;
        return out;
    }
    QStringList texts(quint8 kind, int taskId = -1) const
    {
        QStringList out;
        for (const TLogMsg &m : all())
            if (m.Kind == kind && (taskId < 0 || m.TaskID == taskId))
                out << m.Text;
        return out;
    }
    int count(quint8 kind, int taskId = -1) const { return int(texts(kind, taskId).size()); }
    void clear()
    {
        QMutexLocker lock(&m_mutex);
        m_msgs.clear();
        m_lines.clear();
    }

    std::function<void(const TLogMsg &)> onReport;
    int uiCalls = 0;

private:
    mutable QMutex m_mutex;
    QList<TLogMsg> m_msgs;
    QStringList m_lines;
};
