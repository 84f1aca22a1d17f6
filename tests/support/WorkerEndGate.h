#pragma once
#include "comm/TaskWorker.h"

#include <QSemaphore>

#include <memory>
#include <utility>

// Holds the worker of one task after its task ended and before its register
// is freed, until open() or the gate goes: whatever the test does in that
// span (scheduler passes) runs there for certain.
class WorkerEndGate {
public:
    explicit WorkerEndGate(int taskId) : m_state(std::make_shared<State>())
    {
        // The worker keeps the state alive while it waits, even past the gate.
        SetWorkerEndHook([state = m_state, taskId](TaskWorker &w) {
            if (w.taskId() != taskId)
                return;
            state->arrived.release();
            state->open.acquire();
        });
    }
    ~WorkerEndGate()
    {
        open();
        SetWorkerEndHook(nullptr);
    }
    WorkerEndGate(const WorkerEndGate &) = delete;
    WorkerEndGate &operator=(const WorkerEndGate &) = delete;

    // The worker waits at the gate.
    bool holding() const { return m_state->arrived.available() > 0; }
    void open()
    {
        if (!std::exchange(m_opened, true))
            m_state->open.release();
    }

private:
    struct State {
        QSemaphore arrived;
        QSemaphore open;
    };
    std::shared_ptr<State> m_state;
    bool m_opened = false;
};
