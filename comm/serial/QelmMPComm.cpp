/*
 * Runs the serial channels' sessions on one I/O thread and lends their ports to tasks. A request
 * from another thread is posted to the hub and waited for; the hub steps the engines when the
 * earliest deadline comes, when bytes arrive and after a request. The pool's lock guards the
 * in-use flags and is taken before a channel's lock, which covers the engine's steps. StartPolling
 * must come before a task can open its port through TPortReservation.
 */
#include "comm/serial/QelmMPComm.h"

#include "core/ErrorLog.h"
#include "core/Language.h"
#include "core/WorkFiles.h"
#include "core/table/Cp1250.h"
#include "core/table/SaveFile.h"

#include <QFileInfo>
#include <QSaveFile>
#include <QThread>
#include <QTimer>

#include <ctime>

namespace {

QMutex g_poolMutex;
std::shared_ptr<TQelmMPComm> g_pool;

} // namespace

std::shared_ptr<TQelmMPComm> CurrentSerialPool()
{
    QMutexLocker lock(&g_poolMutex);
    return g_pool;
}

void SetSerialPool(std::shared_ptr<TQelmMPComm> pool)
{
    // The old pool leaves the mutex before it is stopped: StopPolling waits for the I/O thread,
    // and under the mutex every CurrentSerialPool caller would wait with it.
    std::shared_ptr<TQelmMPComm> old;
    {
        QMutexLocker lock(&g_poolMutex);
        old = std::move(g_pool);
        g_pool = std::move(pool);
    }
    // The old pool stops at once; a task that still holds it ends and frees it.
    if (old)
        old->StopPolling();
}

// Lives on the I/O thread: services the channels when their deadlines come
// and after every receive event or request.
class SerialIoHub : public QObject {
public:
    explicit SerialIoHub(TQelmMPComm *pool) : m_pool(pool)
    {
        // A child moves to the I/O thread with the hub.
        m_timer.setParent(this);
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { serviceAll(); });
    }

    void serviceAll()
    {
        if (m_paused || m_stopped)
            return;
        for (int i = 0; i < m_pool->channelCount(); ++i) {
            TBsPort &port = *m_pool->m_slots[size_t(i)].port;
            QMutexLocker lock(&port.lock());
            guarded(port, [&] { port.ServicePort(); });
        }
        reschedule();
    }

    // An error in one channel's step ends that channel's session; the
    // other channels go on.
    template<typename F>
    static void guarded(TBsPort &port, F &&step)
    {
        try {
            step();
        } catch (const std::exception &e) {
            port.endSession(2, QString::fromLocal8Bit(e.what()));
        } catch (...) {
            port.endSession(2, QStringLiteral("%1: unexpected error").arg(port.CommName()));
        }
    }

    // Arms the timer for the earliest deadline of all channels. It locks each channel in turn, so
    // callers let go of their channel's lock first.
    void reschedule()
    {
        if (m_paused || m_stopped) {
            m_timer.stop();
            return;
        }
        const qint64 now = m_pool->m_clock->nowMs();
        qint64 wake = -1;
        for (int i = 0; i < m_pool->channelCount(); ++i) {
            TBsPort &port = *m_pool->m_slots[size_t(i)].port;
            QMutexLocker lock(&port.lock());
            // No session waits here without a deadline.
            guarded(port, [&] { port.endIfQuiet(); });
            const qint64 w = port.nextWakeMs();
            if (w >= 0)
                wake = wake < 0 ? w : std::min(wake, w);
        }
        if (wake < 0) {
            m_timer.stop();
            return;
        }
        // A deadline already past gives 0, a turn at once: with now at 1000 and wakes of 1250,
        // none and 980, wake is 980 and the delay 0. A distant one is cut to a minute, which keeps
        // it within int and costs just an idle turn.
        const int delay = int(std::clamp<qint64>(wake - now, 0, 60000));
        // A wake that comes no later than asked stays: moving it for every
        // frame costs more than a turn that finds nothing due.
        if (m_timer.isActive() && m_timer.remainingTime() <= delay)
            return;
        m_timer.start(delay);
    }

    void received(TBsPort *port, QByteArrayView bytes)
    {
        {
            QMutexLocker lock(&port->lock());
            // While paused, bytes are still handed to the engine but no service step follows them;
            // the reschedule in setPaused(false) catches up.
            guarded(*port, [&] {
                port->receiveBlock(bytes);
                // A reply often makes the next step due at once.
                if (!m_paused && !m_stopped)
                    port->ServicePort();
            });
        }
        reschedule();
    }

    // The line reported its failure, maybe from inside one of its calls
    // under the channel's lock: handled once that call is over.
    void lineFailed(TBsPort *port, const QString &why)
    {
        QMetaObject::invokeMethod(this, [this, port, why] {
            // The port may be gone by now: addChannel frees one whose open failed. Its pointer is
            // only compared with the slots' until a match shows that it lives.
            bool known = false;
            for (int i = 0; i < m_pool->channelCount(); ++i)
                known = known || m_pool->m_slots[size_t(i)].port.get() == port;
            if (!known)
                return;
            {
                QMutexLocker lock(&port->lock());
                guarded(*port, [&] { port->lineFailed(why); });
            }
            reschedule();
        }, Qt::QueuedConnection);
    }

    void stop()
    {
        m_stopped = true;
        m_timer.stop();
        for (int i = 0; i < m_pool->channelCount(); ++i) {
            TBsPort &port = *m_pool->m_slots[size_t(i)].port;
            QMutexLocker lock(&port.lock());
            if (port.Result() == 1)
                port.endSession(2, LangText(93003, "The serial channels were closed while the task ran."));
            else
                port.endSession(0, QString());
            port.CloseComm();
        }
    }

    TQelmMPComm *m_pool;
    QTimer m_timer;
    bool m_paused = false;
    bool m_stopped = false;
};

TQelmMPComm::TQelmMPComm(const QStringList &ports, SerialLineFactory factory, ISerialClock *clock)
    : m_factory(std::move(factory)), m_clock(clock ? clock : &SteadySerialClock())
{
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("serial I/O"));
    // post refuses a thread that does not run and needs the hub as its target, so both are ready
    // before the channels are made. The constructor waits until they exist but opens none; names
    // past the tenth are dropped.
    m_thread->start();
    m_hub = new SerialIoHub(this);
    m_hub->moveToThread(m_thread);
    // The lines are made on the I/O thread: they live there.
    const QStringList names = ports.mid(0, MaxChannels);
    post([this, names] {
        for (const QString &name : names)
            addChannel(name, nullptr, nullptr);
    });
}

bool TQelmMPComm::addChannel(const QString &name, const ChannelSetup &setup, QString *why)
{
    const int n = channelCount();
    if (n >= MaxChannels)
        return false;
    auto port = std::make_unique<TBsPort>(m_factory(name), *m_clock);
    port->setBaudRate(115200);
    // The line's callbacks keep this raw pointer: moving the unique_ptr into its slot leaves the
    // port at the same address.
    TBsPort *p = port.get();
    if (ISerialLine *line = p->line()) {
        line->onReceived = [this, p](QByteArrayView bytes) { m_hub->received(p, bytes); };
        line->onError = [this, p](const QString &reason) { m_hub->lineFailed(p, reason); };
    }
    if (setup) {
        setup(*p);
        // A port that is not there yet takes no slot.
        if (!p->OpenComm(why))
            return false;
    }
    Slot &s = m_slots[size_t(n)];
    s.name = name;
    s.port = std::move(port);
    // Published last: a thread that reads the new count also sees the slot's name and port. With n
    // at 3, slot 3 is filled before the count becomes 4.
    m_count.store(n + 1, std::memory_order_release);
    return true;
}

TQelmMPComm::~TQelmMPComm()
{
    StopPolling();
    for (int i = 0; i < channelCount(); ++i) {
        const Slot &s = m_slots[size_t(i)];
        if (!s.port || s.port->ChannelLog().isEmpty())
            continue;
        QString prefix = QFileInfo(s.name).fileName();
        QString why;
        const QString file = MakeStampedFileName(prefix, QStringLiteral(".log"), &why);
        if (file.isEmpty())
            continue;
        QSaveFile out(file);
        if (out.open(QIODevice::WriteOnly)) {
            out.write(toCp1250(s.port->ChannelLog().join(QLatin1String("\r\n")) + QLatin1String("\r\n")));
            CommitSaveFile(out);
        }
    }
    if (m_thread) {
        // The lines were closed on their thread; what is left holds no I/O object
        // of another thread, but is freed there all the same.
        QMetaObject::invokeMethod(m_hub, [this] {
            // The ports go before the hub, since their lines' callbacks call into it. The hub is
            // deleted on this thread because its timer may only be stopped on the thread it lives
            // in.
            for (int i = 0; i < channelCount(); ++i)
                m_slots[size_t(i)].port.reset();
            delete m_hub;
        }, Qt::BlockingQueuedConnection);
        m_thread->quit();
        m_thread->wait();
        delete m_thread;
    }
}

bool TQelmMPComm::onIoThread() const
{
    return QThread::currentThread() == m_thread;
}

bool TQelmMPComm::post(const std::function<void()> &fn)
{
    if (!m_thread || !m_thread->isRunning())
        return false;
    if (onIoThread()) {
        fn();
        return true;
    }
    // The caller waits until fn has returned, which lets the lambdas capture its locals by
    // reference. Some callers hold m_poolLock meanwhile, so an fn that took it would block both
    // threads for good.
    return QMetaObject::invokeMethod(m_hub, fn, Qt::BlockingQueuedConnection);
}

QString TQelmMPComm::portName(int slot) const
{
    return slot >= 0 && slot < channelCount() ? m_slots[size_t(slot)].name : QString();
}

int TQelmMPComm::FindPort(const QString &name, bool inUse) const
{
    QMutexLocker lock(&m_poolLock);
    for (int i = 0; i < channelCount(); ++i)
        if (m_slots[size_t(i)].inUse == inUse && SamePortName(m_slots[size_t(i)].name, name))
            return i;
    return -1;
}

void TQelmMPComm::setRegisterPort(const QString &name, ChannelSetup setup)
{
    QMutexLocker lock(&m_poolLock);
    m_registerPorts.insert(CanonicalPortName(name), setup);
    for (int i = 0; i < channelCount(); ++i) {
        if (!SamePortName(m_slots[size_t(i)].name, name))
            continue;
        post([&] {
            TBsPort &p = *m_slots[size_t(i)].port;
            QMutexLocker channel(&p.lock());
            setup(p);
        });
        return;
    }
}

bool TQelmMPComm::OpenPort(const QString &name, QString *error)
{
    // Held to the end, so two tasks that open the same new port cannot both add a channel for it.
    QMutexLocker lock(&m_poolLock);
    const QString fail = OpenPortFailedText(name);
    int slot = -1;
    for (int i = 0; i < channelCount(); ++i) {
        if (!SamePortName(m_slots[size_t(i)].name, name))
            continue;
        if (m_slots[size_t(i)].inUse)
            return true;
        slot = i;
        break;
    }
    const ChannelSetup setup = m_registerPorts.value(CanonicalPortName(name));
    if (slot < 0 && setup && isPolling()) {
        // A register's port that had no channel: made and opened together.
        bool made = false;
        QString why;
        post([&] { made = addChannel(name, setup, &why); });
        if (!made) {
            if (error)
                *error = why.isEmpty() ? fail : fail + QLatin1Char(' ') + why;
            return false;
        }
        m_slots[size_t(channelCount() - 1)].inUse = true;
        return true;
    }
    if (slot < 0 || !isPolling()) {
        if (error)
            *error = fail;
        return false;
    }
    m_slots[size_t(slot)].inUse = true;
    bool ok = false;
    bool busy = false;
    QString why;
    post([&] {
        TBsPort &p = *m_slots[size_t(slot)].port;
        QMutexLocker channel(&p.lock());
        // A session that runs keeps its line as it is.
        busy = p.TaskRunning();
        if (busy)
            return;
        // QtSerialLine reports success at once when it is open already, and keeps a recorded
        // failure, so the close comes first to get a fresh open.
        p.CloseComm();
        ok = p.OpenComm(&why);
    });
    if (!ok) {
        m_slots[size_t(slot)].inUse = false;
        if (error)
            *error = busy ? PortBusyText(name) : why.isEmpty() ? fail : fail + QLatin1Char(' ') + why;
    }
    return ok;
}

bool TQelmMPComm::ClosePort(const QString &name, QString *error)
{
    QMutexLocker lock(&m_poolLock);
    for (int i = 0; i < channelCount(); ++i) {
        Slot &s = m_slots[size_t(i)];
        if (!s.inUse || !SamePortName(s.name, name))
            continue;
        // A session that runs is a task's that holds the port now: it stays open.
        bool running = false;
        // Test and close share one hold of the channel's lock, so no session can start between
        // them.
        post([&] {
            QMutexLocker channel(&s.port->lock());
            running = s.port->TaskRunning();
            if (!running)
                s.port->CloseComm();
        });
        if (running) {
            if (error)
                *error = PortBusyText(name);
            return false;
        }
        s.inUse = false;
        return true;
    }
    // False with an empty error means that the port was not in use, as against the busy text
    // above.
    if (error)
        error->clear();
    return false;
}

void TQelmMPComm::StartPolling()
{
    if (m_polling || !m_thread->isRunning())
        return;
    m_polling = true;
    post([this] {
        // The hub's stop() closed the lines and StopPolling cleared the in-use flags, so after a
        // restart a port opens again through OpenPort.
        m_hub->m_stopped = false;
        m_hub->reschedule();
    });
}

void TQelmMPComm::StopPolling()
{
    if (!m_polling)
        return;
    // Waits until the sessions have ended and the lines are closed. The thread itself runs on
    // until the destructor, which lets StartPolling take up again.
    post([this] { m_hub->stop(); });
    m_polling = false;
    QMutexLocker lock(&m_poolLock);
    for (int i = 0; i < channelCount(); ++i)
        m_slots[size_t(i)].inUse = false;
}

bool TQelmMPComm::isPolling() const
{
    return m_polling;
}

void TQelmMPComm::setPaused(bool paused)
{
    m_pausedFlag = paused;
    // The hub's own flag is touched only on the I/O thread. As this waits, no service step is
    // running once a pause returns; on resuming, overdue deadlines get a delay of 0.
    post([this, paused] {
        m_hub->m_paused = paused;
        m_hub->reschedule();
    });
}

bool TQelmMPComm::call(int slot, const std::function<void(TBsPort &)> &fn)
{
    if (slot < 0 || slot >= channelCount() || !m_polling)
        return false;
    return post([&] {
        {
            TBsPort &p = *m_slots[size_t(slot)].port;
            QMutexLocker channel(&p.lock());
            fn(p);
        }
        // fn may have set an earlier deadline than the timer waits for. The block above has let
        // the channel's lock go, since reschedule takes it.
        m_hub->reschedule();
    });
}

TQelmMPComm::IoStats TQelmMPComm::ioStats()
{
    IoStats st;
    post([&] {
        // This clock counts the calling thread's CPU time, so it must be read inside the post; 2 s
        // and 5000000 ns make 2005000000.
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        st.cpuNs = qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
        for (int i = 0; i < channelCount(); ++i) {
            TBsPort &port = *m_slots[size_t(i)].port;
            QMutexLocker lock(&port.lock());
            const TBsPort::Traffic t = port.traffic();
            st.traffic.bytesIn += t.bytesIn;
            st.traffic.bytesOut += t.bytesOut;
            st.traffic.framesIn += t.framesIn;
            st.traffic.framesOut += t.framesOut;
        }
    });
    return st;
}

bool TPortReservation::acquire(QString *error)
{
    if (!m_pool) {
        if (error)
            *error = OpenPortFailedText(m_name);
        return false;
    }
    // A port kept open by release(true) is found in use and is not opened anew. OpenPort returns
    // no slot number, hence the second search.
    if (m_pool->FindPort(m_name, true) < 0 && !m_pool->OpenPort(m_name, error))
        return false;
    const int slot = m_pool->FindPort(m_name, true);
    if (slot < 0) {
        if (error)
            *error = OpenPortFailedText(m_name);
        return false;
    }
    // An open port may still run another task's session: that is not handed over.
    bool busy = false;
    m_pool->call(slot, [&](TBsPort &p) { busy = p.TaskRunning(); });
    if (busy) {
        if (error)
            *error = PortBusyText(m_name);
        return false;
    }
    // Set only on success, so a release after a refused acquire leaves another task's port alone.
    m_slot = slot;
    return true;
}

void TPortReservation::release(bool keepOpen)
{
    if (m_slot < 0 || !m_pool)
        return;
    // Cleared first, so the destructor's release after an explicit one does nothing. With keepOpen
    // the slot stays in use for the next acquire; without it, ClosePort still refuses while a
    // session runs.
    m_slot = -1;
    if (!keepOpen)
        m_pool->ClosePort(m_name, nullptr);
}
