/*
 * Runs a program download to a serial register as a task. The link factory and the download
 * routine are installed from outside and fetched under one mutex. execute() pauses the channel
 * pool, creates the link and lets BootCheck() compare one byte of the program file with the
 * register. The answer decides whether only the rest of the program is sent, or first the update
 * file and the program's first 8K. interrupt() ends both the pause between parts and a wait inside
 * the link, and the last end mark reported decides whether a closing one is still due.
 */
#include "comm/serial/PrgTaskThd.h"

#include "comm/CommSettings.h"
#include "comm/NetworkCommands.h"
#include "comm/Scheduler.h"
#include "comm/serial/QelmMPComm.h"
#include "comm/serial/SerialWorker.h"
#include "core/ErrorLog.h"
#include "core/Language.h"

#include <QFile>
#include <QFileInfo>

#include <chrono>

namespace {

// Guards both hooks below. They are copied under it and called after it is released, so a long
// download does not hold it.
QMutex g_seamMutex;
BusLinkFactory g_linkFactory;
DownloadProgramFileFn g_download;

constexpr int BootAddress = 1234;
// The last byte of the first 8 KB, counted from 0: 8192 - 1.
constexpr qint64 BootByteOffset = 8191;

QString Failed(int stepText, const char *english)
{
    return LangText(stepText, english) + LangText(19133, ": failed!");
}

// The task with its program and update file names under the program folder
// spelt out, as the boot check and every download of the task read them.
TArrTask WithResolvedFiles(TArrTask task, const QString &appPath)
{
    task.arrFileName = ResolveTaskFileName(task.arrFileName, appPath);
    task.arrUpdate8KFile = ResolveTaskFileName(task.arrUpdate8KFile, appPath);
    return task;
}

} // namespace

void SetBusLinkFactory(BusLinkFactory factory)
{
    QMutexLocker lock(&g_seamMutex);
    g_linkFactory = std::move(factory);
}

std::unique_ptr<IBusLink> MakeBusLink()
{
    BusLinkFactory f;
    {
        QMutexLocker lock(&g_seamMutex);
        f = g_linkFactory;
    }
    // Null when no factory is installed; execute() then reports that the download is not
    // available.
    return f ? f() : nullptr;
}

void SetDownloadProgramFile(DownloadProgramFileFn fn)
{
    QMutexLocker lock(&g_seamMutex);
    g_download = std::move(fn);
}

bool DownloadProgramFile(IBusLink &link, const ProgramDownload &job, const ProgramReport &report)
{
    DownloadProgramFileFn f;
    {
        QMutexLocker lock(&g_seamMutex);
        f = g_download;
    }
    // Without an installed routine the download simply counts as failed.
    return f && f(link, job, report);
}

bool CancellableWait::waitFor(int ms)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate ignores spurious wake-ups and ends the wait at once if the cancel came first.
    // A negative time counts as 0.
    m_cv.wait_for(lock, std::chrono::milliseconds(std::max(0, ms)), [this] { return m_cancelled; });
    return !m_cancelled;
}

void CancellableWait::cancel()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set under the mutex, so a waiter cannot miss it between testing the flag and going to
        // sleep.
        m_cancelled = true;
    }
    m_cv.notify_all();
}

bool CancellableWait::cancelled() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_cancelled;
}

// Any rate not listed, 9600 included, gives code 0.
int BusSpeedCode(int baudRate)
{
    switch (baudRate) {
    case 115200:
        return 4;
    case 57600:
        return 3;
    case 38400:
        return 2;
    case 19200:
        return 1;
    default:
        return 0;
    }
}

// Decides by a single byte whether the register's first 8K must be replaced. Keep and Replace let
// the task go on, Failed ends it; the reason for a failure has been reported by then.
BootCheckResult BootCheck(IBusLink &link, const TArrTask &taskAsQueued, const TArrPP &ecr, int speedCode,
                          const QString &appPath, const ProgramReport &report, const std::function<bool()> &cancelled)
{
    // An empty function means the check cannot be cancelled.
    const auto stopped = [&] { return cancelled && cancelled(); };
    const TArrTask task = WithResolvedFiles(taskAsQueued, appPath);
    // Without an update file there is nothing to replace the first 8K with, so the answer is Keep
    // before the program file is read or the port opened.
    if (task.arrUpdate8KFile.isEmpty() || !QFileInfo(task.arrUpdate8KFile).isFile())
        return BootCheckResult::Keep;

    QFile program(task.arrFileName);
    char fileByte = 0;
    if (!program.open(QIODevice::ReadOnly) || !program.seek(BootByteOffset) || !program.getChar(&fileByte)) {
        // A file that is merely too short leaves error() at NoError, so that case needs a text of
        // its own.
        report(lkStatus,
               QStringLiteral("%1: %2").arg(program.fileName(),
                                            program.error() == QFileDevice::NoError
                                                ? LangText(91860, "the file is shorter than 8 KB.")
                                                : program.errorString()),
               0);
        return BootCheckResult::Failed;
    }
    program.close();

    link.setCommName(ecr.COMMNAME);
    link.setIsModem(ecr.ISMODEM);
    link.setPhoneNumber(ecr.PHONENO);
    link.setBaudRateCode(speedCode);
    QString why;
    if (stopped()) {
        report(lkStatus, StoppedByUserText(), 0);
        return BootCheckResult::Failed;
    }
    if (!link.SetActive(1, &why)) {
        report(lkStatus, OpenPortFailedText(ecr.COMMNAME, why), 0);
        return BootCheckResult::Failed;
    }
    report(lkStatus, LangText(19130, "Port opened"), 0);

    // Stays Failed on every early return below; only the byte comparison changes it.
    BootCheckResult result = BootCheckResult::Failed;
    // A step that failed because of a cancel says so.
    const auto fail = [&](const QString &text) { report(lkStatus, stopped() ? StoppedByUserText() : text, 0); };
    // Run on the spot as a lambda, so that each failing step can return early and still reach the
    // hang-up and port close below.
    [&] {
        if (stopped() || (ecr.ISMODEM && !link.Dial())) {
            fail(LangText(19134, "Dialling failed."));
            return;
        }
        // A register that never answers fails the task before anything is flashed.
        if (stopped() || !link.WakeUpTwice()) {
            fail(Failed(19131, "Connecting to the register"));
            return;
        }
        report(lkStatus, LangText(19131, "Connecting to the register") + QStringLiteral("..."), 0);
        if (stopped() || !link.Connect(BootAddress, true)) {
            fail(Failed(19131, "Connecting to the register"));
            return;
        }
        std::array<quint8, 256> &d = link.data();
        // Clears what earlier steps left in the shared buffer, so the request carries nothing but
        // the byte set next.
        d.fill(0);
        d[0] = 0x1F;
        if (stopped() || !link.RequestData(14, 16)) {
            fail(Failed(19131, "Connecting to the register"));
            return;
        }
        const quint8 mine = quint8(fileByte);
        // The answer arrives in the same buffer the request was built in; its last byte is the
        // counterpart of the file's byte 8191.
        const quint8 theirs = link.data()[255];
        // Both sides are quint8, so a file byte 0xFF compares as 255, not as -1, and is also shown
        // that way.
        if (mine == theirs) {
            result = BootCheckResult::Keep;
            return;
        }
        result = BootCheckResult::Replace;
        report(lkStatus,
               FormatText(LangText(19152, "First 8K differs: file %d, register %d"),
                          {QString::number(mine), QString::number(theirs)}),
               0);
    }();
    // Runs after a failed dial as well.
    if (ecr.ISMODEM)
        link.HangUp();
    link.SetActive(0);
    return result;
}

TPrgTaskThd::TPrgTaskThd(const TArrTask &task, const TArrPP &ecr) : TaskWorker(task, ecr) {}

void TPrgTaskThd::interrupt()
{
    // The task may be in the pause between two parts or inside a link step, so both are cancelled.
    m_wait.cancel();
    std::lock_guard<std::mutex> lock(m_linkMutex);
    if (m_link)
        m_link->Cancel();
}

void TPrgTaskThd::reportProgram(quint8 kind, const QString &text, int packetNo)
{
    // Only end marks are remembered; status lines in between leave the last one standing.
    if (kind == lkDone || kind == lkFailed || kind == lkEnd)
        m_lastEnd = kind;
    report(kind, text, QString(), packetNo);
}

bool TPrgTaskThd::download(IBusLink &link, const ProgramDownload &job)
{
    // Keeps a cancel that came between two parts from starting the next one.
    if (isCancelled())
        return false;
    return DownloadProgramFile(link, job, [this](quint8 kind, const QString &text, int packetNo) {
        reportProgram(kind, text, packetNo);
    });
}

void TPrgTaskThd::execute()
{
    const int speed = BusSpeedCode(m_ecr.BAUDRATE);
    const QString portName = m_ecr.COMMNAME;
    // This copy keeps the pool alive until it is resumed at the end.
    const std::shared_ptr<TQelmMPComm> pool = CurrentSerialPool();

    // The bus link holds the line alone: no channel is serviced, and the
    // port's channel is closed, off its link and back at 9600.
    if (pool) {
        pool->setPaused(true);
        for (const bool inUse : {true, false}) {
            const int slot = pool->FindPort(portName, inUse);
            if (slot >= 0)
                pool->call(slot, [](TBsPort &p) {
                    p.endSession(0, QString());
                    p.dropLink();
                });
        }
        pool->ClosePort(portName, nullptr);
    }

    bool ok = false;
    QString why;
    try {
        std::unique_ptr<IBusLink> link = MakeBusLink();
        if (!link) {
            why = LangText(91861, "The serial program download is not available.");
        } else {
            {
                std::lock_guard<std::mutex> lock(m_linkMutex);
                m_link = link.get();
            }
            // An interrupt() that came before m_link was set found no link to cancel, so it is
            // passed on here.
            if (isCancelled())
                link->Cancel();
            const QString appPath = context().appPath;
            const TArrTask task = WithResolvedFiles(m_task, appPath);
            ProgramDownload job;
            job.port = portName;
            job.speedCode = speed;
            job.phoneNumber = m_ecr.PHONENO;
            job.isModem = m_ecr.ISMODEM;
            // The task goes along as queued; the file names of the parts come from the resolved
            // copy.
            job.task = m_task;
            // The signature check runs over the serial line too, when the task asks for it.
            job.checkProgram = m_task.arrIsPrn;
            job.signatureFile = task.arrFileName;
            job.cancelled = [this] { return isCancelled(); };
            const int pause = context().comm.programBootPause;
            // Closes one part of several. Its lkEnd replaces the part's own end mark in m_lastEnd,
            // so a finished part is not taken for the finished task. The wait returns false on a
            // cancel, which stops the chain.
            auto partDone = [&] {
                reportProgram(lkEnd, TaskStatusText(TaskRunning), 0);
                report(lkStatus, LangText(19130, "Port opened"));
                return m_wait.waitFor(pause);
            };
            const BootCheckResult boot =
                BootCheck(*link, task, m_ecr, speed, appPath,
                          [this](quint8 kind, const QString &text, int packetNo) { reportProgram(kind, text, packetNo); },
                          job.cancelled);
            // Looks at the cancel as well, since it may have come after the check gave its answer.
            bool go = boot != BootCheckResult::Failed && !isCancelled();
            if (go && boot == BootCheckResult::Replace) {
                ProgramDownload update = job;
                update.fileName = task.arrUpdate8KFile;
                update.startBlock = 32;
                // A failed download skips the pause and everything after it.
                go = download(*link, update) && partDone();
                if (go) {
                    // The program's own first 8K follows only when the update is through and the
                    // pause has passed.
                    ProgramDownload first = job;
                    first.fileName = task.arrFileName;
                    first.first8K = true;
                    first.startBlock = 0;
                    go = download(*link, first) && partDone();
                }
            }
            // Keep arrives here directly, Replace only after both parts went well. Otherwise ok
            // stays false.
            if (go) {
                ProgramDownload rest = job;
                rest.fileName = task.arrFileName;
                rest.startBlock = 32;
                ok = download(*link, rest);
            }
            {
                std::lock_guard<std::mutex> lock(m_linkMutex);
                // Withdrawn before the link is closed and destroyed, so a late interrupt() finds
                // no link.
                m_link = nullptr;
            }
            if (link->isActive())
                link->SetActive(0);
        }
    } catch (const std::exception &e) {
        ok = false;
        why = QString::fromLocal8Bit(e.what());
        ReportError(QStringLiteral("TPrgTaskThd.Execute"), why);
    }

    // Whatever happened, the channels poll again.
    if (pool)
        pool->setPaused(false);

    // A cancelled task gets no closing mark from here, even if its last part went through.
    if (isCancelled())
        return;
    if (ok) {
        // The download routine may have reported lkDone already; a second one is not added.
        if (m_lastEnd != lkDone)
            reportProgram(lkDone, TaskStatusText(TaskDone), 0);
        return;
    }
    // Filled only by a missing link or a caught exception.
    if (!why.isEmpty())
        report(lkStatus, why);
    // Adds the failure mark unless the last end mark was already one, as after a part that ended
    // in lkEnd.
    if (m_lastEnd != lkFailed)
        reportProgram(lkFailed, TaskStatusText(TaskFailed), 0);
}
