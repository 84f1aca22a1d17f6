#pragma once
#include "comm/TaskWorker.h"
#include "comm/serial/BusLink.h"

#include <condition_variable>
#include <mutex>

// A pause that cancel ends at once.
class CancellableWait {
public:
    // False when cancelled, before or during the wait.
    bool waitFor(int ms);
    void cancel();
    bool cancelled() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_cancelled = false;
};

// Speed code of the bus link for a register's line speed.
int BusSpeedCode(int baudRate);

enum class BootCheckResult {
    Keep,    // no update file, or the register's first 8K match the program file's
    Replace, // the first 8K differ: the update file goes first
    Failed,  // the register did not answer: nothing may be flashed
};

// Asks the register for its boot block and compares its first-8K byte with
// the program file's. Reports status texts; a failure leaves its reason as
// the last status. `cancelled`, the task's own cancel, is looked at before
// every step (the link forgets a cancel when it opens or wakes).
BootCheckResult BootCheck(IBusLink &link, const TArrTask &task, const TArrPP &ecr, int speedCode,
                          const QString &appPath, const ProgramReport &report,
                          const std::function<bool()> &cancelled = {});

// The program (firmware) download of a register on a serial line: the
// channels stop polling and the port's channel is closed, so the bus link
// has the port alone; the boot check decides whether the first 8K are
// replaced; then the program part follows.
class TPrgTaskThd : public TaskWorker {
    Q_OBJECT
public:
    TPrgTaskThd(const TArrTask &task, const TArrPP &ecr);

protected:
    void execute() override;
    void interrupt() override;

private:
    bool download(IBusLink &link, const ProgramDownload &job);
    void reportProgram(quint8 kind, const QString &text, int packetNo);

    CancellableWait m_wait;
    std::mutex m_linkMutex;
    IBusLink *m_link = nullptr;
    quint8 m_lastEnd = 0xFF; // the last done, failed or end report
};
