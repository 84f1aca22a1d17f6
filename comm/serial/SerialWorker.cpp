#include "comm/serial/SerialWorker.h"

#include "comm/CommSettings.h"
#include "comm/CommSetup.h"
#include "comm/EcrStatus.h"
#include "comm/RegisterArrays.h"
#include "comm/Scheduler.h"
#include "comm/TaskQueue.h"
#include "comm/serial/QelmMPComm.h"
#include "comm/serial/SerialPostInfo.h"
#include "core/ErrorLog.h"
#include "core/SysInfo.h"
#include "core/Language.h"
#include "core/Messages.h"
#include "core/WorkFiles.h"
#include "core/table/Cp1250.h"
#include "core/table/SaveFile.h"

#include <QCoreApplication>
#include <QSaveFile>
#include <QScopeGuard>

#include <chrono>

namespace {

std::mutex g_sessionBegunHookMutex;
std::function<void(TaskWorker &)> g_sessionBegunHook;

} // namespace

void SetSerialSessionBegunHook(std::function<void(TaskWorker &)> hook)
{
    std::lock_guard<std::mutex> lock(g_sessionBegunHookMutex);
    g_sessionBegunHook = std::move(hook);
}

void SerialEventQueue::push(const SerialEvent &e)
{
    bool notify = true;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (e.kind != SerialEvent::Progress) {
            m_events.push_back(e);
        } else if (!m_events.empty() && m_events.back().kind == SerialEvent::Progress) {
            // Not taken yet: the newer count stands for it.
            m_events.back() = e;
            notify = false;
        } else {
            // Waking the task thread for every frame costs the I/O thread more
            // than the frame itself; it looks by itself often enough.
            m_events.push_back(e);
            const auto now = std::chrono::steady_clock::now();
            notify = now - m_progressWokenAt >= ProgressLook;
            if (notify)
                m_progressWokenAt = now;
        }
    }
    if (notify)
        m_cv.notify_one();
}

bool SerialEventQueue::take(SerialEvent *out, std::chrono::milliseconds within)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (m_events.empty() && !m_woken) {
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= left.zero())
            break;
        m_cv.wait_for(lock, std::min<std::chrono::steady_clock::duration>(left, ProgressLook));
    }
    if (m_events.empty()) {
        m_woken = false;
        return false;
    }
    *out = m_events.front();
    m_events.pop_front();
    return true;
}

void SerialEventQueue::wake()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_woken = true;
    }
    m_cv.notify_all();
}

TTaskThd::TTaskThd(const TArrTask &task, const TArrPP &ecr) : TaskWorker(task, ecr, TaskContext::captureFor(task)) {}

void TTaskThd::setChannel(std::shared_ptr<TQelmMPComm> pool, int slot)
{
    std::lock_guard<std::mutex> lock(m_sessionMutex);
    m_pool = std::move(pool);
    m_slot = slot;
}

void TTaskThd::interrupt()
{
    // Only a cancel that stops the run gets here: the next extra-barcode
    // transfer must not follow a cut PLU transfer.
    if (CancelSetsPluCancelled(m_task.arrCmd))
        PluCancelled = true;
    {
        std::lock_guard<std::mutex> lock(m_sessionMutex);
        // This task's session only: whatever else uses the port goes on. Its
        // number is known on the I/O thread as soon as it begins, so a
        // session that began just now ends here too, and one that begins
        // after this finds the cancel when it starts.
        if (m_pool && m_slot >= 0)
            m_pool->call(m_slot, [this](TBsPort &p) { p.CancelSession(m_ioSession); });
    }
    {
        std::lock_guard<std::mutex> lock(m_pauseMutex);
    }
    m_pauseCv.notify_all();
    m_queue->wake();
}

void TTaskThd::endWaits()
{
    {
        std::lock_guard<std::mutex> lock(m_pauseMutex);
        m_closing = true;
    }
    m_pauseCv.notify_all();
}

bool TTaskThd::pause(int ms)
{
    std::unique_lock<std::mutex> lock(m_pauseMutex);
    m_pauseCv.wait_for(lock, std::chrono::milliseconds(std::max(0, ms)), [this] { return isCancelled() || m_closing; });
    return !isCancelled();
}

void TTaskThd::execute()
{
    try {
        runTask();
    } catch (const std::exception &e) {
        setChannel(nullptr, -1);
        const QString why = QString::fromLocal8Bit(e.what());
        ReportError(QStringLiteral("TTaskThd.Execute"), why);
        report(lkStatus, why);
        report(lkFailed, TaskStatusText(TaskFailed));
    }
}

void TTaskThd::runTask()
{
    const std::shared_ptr<TQelmMPComm> pool = CurrentSerialPool();
    TPortReservation port(pool.get(), m_ecr.COMMNAME);
    QString why;
    const bool acquired = port.acquire(&why);
    // A program download on another port holds every channel still; a task
    // that starts lets them run again, or its own frames would get no retry.
    if (pool)
        pool->setPaused(false);
    if (!acquired) {
        report(lkStatus, why);
        report(lkFailed, TaskStatusText(TaskFailed));
        return;
    }
    const int slot = port.slot();

    TArrTask task = m_task;
    const bool dump =
        task.arrCmd == ctUpEPROM || task.arrCmd == ctUpROM || task.arrCmd == ctUpRAM || task.arrCmd == ctUpNANDFLASH;
    if (dump && task.arrFileName.isEmpty())
        task.arrFileName = MakeTaskFileName(QStringLiteral("tmp"));
    TSerialTaskConfig config = TSerialTaskConfig::fromTask(task, m_ecr.BAUDRATE, context());
    config.phoneNumber = m_ecr.PHONENO;
    const std::shared_ptr<SerialEventQueue> queue = m_queue;
    bool started = false;
    quint64 session = 0;
    const bool modem = m_ecr.ISMODEM;
    // An exception that leaves the task ends its session first, so that its
    // port is let go at once, not held busy until the protocol's time-outs.
    auto endOnThrow = qScopeGuard([&] {
        setChannel(nullptr, -1);
        if (!started)
            return;
        try {
            pool->call(slot, [session](TBsPort &p) { p.CancelSession(session); });
        } catch (...) {
        }
    });
    // A cancel reaches the channel from now on.
    setChannel(pool, slot);
    pool->call(slot, [&](TBsPort &p) {
        // Another task's session keeps the channel's settings.
        if (p.TaskRunning()) {
            why = PortBusyText(m_ecr.COMMNAME);
            return;
        }
        p.IsModem = modem;
        p.TaskMode = task.Mode;
        started = p.beginTask(config, [queue](const SerialEvent &e) { queue->push(e); }, &why);
        session = p.SessionId();
        if (!started)
            return;
        m_ioSession = session;
        // A cancel that came before the session began ends it here.
        if (isCancelled())
            p.CancelSession(session);
    });
    {
        std::function<void(TaskWorker &)> hook;
        {
            std::lock_guard<std::mutex> lock(g_sessionBegunHookMutex);
            hook = g_sessionBegunHook;
        }
        if (hook)
            hook(*this);
    }
    int result = 0;
    if (!started) {
        report(lkStatus, why.isEmpty() ? OpenPortFailedText(m_ecr.COMMNAME) : why);
        report(lkFailed, TaskStatusText(TaskFailed));
        result = 2;
    } else {
        report(lkStatus, FormatText(LangText(19028, "Packet %d"), {QStringLiteral("0")}));
        QString lastStatus;
        QString registerError; // the register's own error code, worded as the other transports word it
        SerialEvent e;
        const std::chrono::milliseconds quietCheck(std::max(1, context().comm.serialQuietCheck));
        bool over = false; // the session no longer runs: whatever it told is queued already
        while (!isCancelled()) {
            if (!queue->take(&e, over ? std::chrono::milliseconds(0) : quietCheck)) {
                if (isCancelled())
                    break;
                if (over) {
                    lastStatus = FormatText(
                        LangText(93004, "The session on the port %s ended without telling its task; the task was ended."),
                        {m_ecr.COMMNAME});
                    report(lkStatus, lastStatus);
                    result = 2;
                    break;
                }
                // Nothing came for a while: is the session still running? The
                // I/O thread's turn after the question ends it if nothing is due.
                bool runs = false;
                pool->call(slot, [&](TBsPort &p) { runs = p.SessionId() == session && p.Result() == 1; });
                over = !runs;
                continue;
            }
            if (e.kind == SerialEvent::End) {
                result = e.value;
                break;
            }
            switch (e.kind) {
            case SerialEvent::Status:
                lastStatus = e.text;
                report(lkStatus, e.text);
                break;
            case SerialEvent::RegisterError:
                registerError = FormatText(LangText(92016, "The register reported error %d."), {QString::number(e.value)});
                lastStatus = registerError;
                report(lkStatus, registerError);
                break;
            case SerialEvent::RawLine:
                rawLine(e.text);
                break;
            case SerialEvent::Progress:
                report(lkProgress, FormatText(LangText(19028, "Packet %d"), {QString::number(e.value)}), QString(),
                       e.value);
                break;
            case SerialEvent::WriteError: {
                const QString text = e.text;
                if (QCoreApplication *app = QCoreApplication::instance())
                    QMetaObject::invokeMethod(app, [text] { CoreMessage(MsgIcon::Error, ErrorCaption(), text); },
                                              Qt::QueuedConnection);
                break;
            }
            default:
                break;
            }
        }
        if (!isCancelled()) {
            if (result == 3) {
                report(lkDone, TaskStatusText(TaskDone));
            } else {
                // The reason keeps the register's code beside the engine's own words.
                if (!registerError.isEmpty() && lastStatus != registerError)
                    report(lkStatus, lastStatus.isEmpty() ? registerError : lastStatus + QLatin1Char(' ') + registerError);
                report(lkFailed, TaskStatusText(TaskFailed));
            }
            pause(context().comm.serialResultPause);
        }
    }
    // From here on a cancel has nothing left to end.
    setChannel(nullptr, -1);

    // The line stays linked and open for the register's next task.
    const bool keep = started && !isCancelled() && HasPendingTask(m_task.arrQelmId);
    QStringList channelLog;
    bool othersRun = false;
    pool->call(slot, [&](TBsPort &p) {
        // A cancel may have found the session already handed back; end it here.
        if (isCancelled())
            p.CancelSession(session);
        // A session running now is another task's: its link, port and log stay its own.
        othersRun = p.TaskRunning();
        if (othersRun)
            return;
        if (!keep) {
            // A modem hangs up and waits for calls; its port stays open for that.
            if (modem)
                p.QueueModemSteps({msOffLine, msHangUp, msAutoAnswer});
            else
                p.dropLink();
        }
        channelLog = p.ChannelLog();
        p.clearChannelLog();
    });
    endOnThrow.dismiss();
    port.release(keep || modem || othersRun);

    if (m_task.ISDEBUG && !channelLog.isEmpty()) {
        QString err;
        const QString file = MakeStampedFileName(QString::number(m_task.arrQelmId), QStringLiteral(".log"), &err);
        QSaveFile out(file);
        if (!file.isEmpty() && out.open(QIODevice::WriteOnly)) {
            out.write(toCp1250(channelLog.join(QLatin1String("\r\n")) + QLatin1String("\r\n")));
            if (CommitSaveFile(out))
                report(lkLogFile, file);
        }
    }
}

namespace {

void OpenSerialChannels()
{
    QStringList registerPorts;
    for (const TArrPP &pp : std::as_const(EcrArray))
        if (pp.isSerial() && !pp.COMMNAME.isEmpty())
            registerPorts << pp.COMMNAME;
    const QStringList ports =
        SerialPostInfo ? SerialPostInfo->channelPorts(registerPorts) : TSerialPostInfo(0).channelPorts(registerPorts);
    auto pool = std::make_shared<TQelmMPComm>(ports);
    pool->StartPolling();
    const int timeout = CommSettings::instance().DnMsgTimeout;
    for (const TArrPP &pp : std::as_const(EcrArray)) {
        if (!pp.isSerial() || pp.COMMNAME.trimmed().isEmpty())
            continue;
        const int baud = BaudRateValue(TBaudRate(BaudRateCode(pp.BAUDRATE)));
        const bool debug = pp.ISDEBUG;
        const bool modem = pp.ISMODEM;
        // A port that is not there yet gets its channel when a task first needs it.
        pool->setRegisterPort(pp.COMMNAME, [baud, debug, modem, timeout](TBsPort &p) {
            p.setBaudRate(baud);
            p.HomeBaud = baud;
            p.IsDebug = debug;
            p.IsModem = modem;
            p.ReplyTimeoutSetting = timeout;
            p.CloseComm();
        });
    }
    SetSerialPool(pool);
}

} // namespace

void RegisterSerialWorkers()
{
    RegisterWorkerFactory(QStringLiteral("COM"), false, [](const TArrTask &task, const TArrPP &ecr) -> TaskWorker * {
        return new TTaskThd(task, ecr);
    });
    SerialHooks().open = [] { OpenSerialChannels(); };
    SerialHooks().close = [] { SetSerialPool(nullptr); };
}
