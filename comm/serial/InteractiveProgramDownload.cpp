/*
 * Sends one program file to a serial register over a bus link of its own, on a worker thread.
 * start() checks the file, claims the program-wide running flag, marks the serial registers busy
 * and launches transfer(), which pauses the channel pool and has run() take the link through its
 * steps in order. The worker leaves the cleanup to the object's thread: its transferEnded arrives
 * queued at done(), which joins the thread, frees the registers and then emits finished. cancel()
 * reaches the worker by an atomic flag and through the link pointer guarded by m_linkMutex.
 */
#include "comm/serial/InteractiveProgramDownload.h"

#include "comm/RegisterArrays.h"
#include "comm/serial/QelmMPComm.h"
#include "core/ErrorLog.h"
#include "core/Language.h"

#include <QFile>
#include <QThread>

namespace {

constexpr int Block = 256;
constexpr qint64 ProgramOffset = 4096; // the first 4K stay as they are
// 4096 / 256 = 16, the number under which the first block is sent.
constexpr int FirstBlock = int(ProgramOffset / Block);
constexpr int BootAddress = 1234;
constexpr int FastLink = 4; // 115200 baud

// Shared by all instances. start() claims it; done(), the destructor or a start() refused over a
// busy register gives it back.
std::atomic<bool> g_running{false};

QString NotValid()
{
    return LangText(91966, "Not a valid file!");
}

QString DownloadText()
{
    return LangText(91968, "Download Program");
}

QString FailMark()
{
    return LangText(19133, ": failed!");
}

QString Connecting()
{
    return LangText(19131, "Connecting to the register");
}

// Holds the serial channels still while the link has a port: the pool
// polls again on every way out.
class PoolPause {
public:
    // The shared pointer keeps the pool alive until the destructor has resumed it. Without a pool
    // the whole object does nothing.
    explicit PoolPause(const QString &port) : m_pool(CurrentSerialPool())
    {
        if (!m_pool)
            return;
        m_pool->setPaused(true);
        // The chosen port's channel leaves its session and link, and every
        // channel closes its port, so the next serial task opens it afresh.
        for (const bool inUse : {true, false}) {
            const int slot = m_pool->FindPort(port, inUse);
            if (slot >= 0)
                m_pool->call(slot, [](TBsPort &p) {
                    p.endSession(0, QString());
                    p.dropLink();
                });
        }
        for (int i = 0; i < m_pool->channelCount(); ++i)
            m_pool->ClosePort(m_pool->portName(i), nullptr);
    }
    ~PoolPause()
    {
        if (m_pool)
            m_pool->setPaused(false);
    }
    PoolPause(const PoolPause &) = delete;
    PoolPause &operator=(const PoolPause &) = delete;

private:
    std::shared_ptr<TQelmMPComm> m_pool;
};

} // namespace

std::optional<InteractiveProgramFile> CheckInteractiveProgramFile(const QString &fileName, QString *error)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = FormatText(LangText(91974, "The program file %s cannot be read: %s"), {fileName, f.errorString()});
        return std::nullopt;
    }
    InteractiveProgramFile out;
    // The smallest size that passes below is 4096 + 256 = 4352 bytes. run() compares this size
    // again before it sends anything.
    out.size = f.size();
    // At least one block after the first 4K, or nothing would be sent.
    if (out.size % Block != 0 || out.size < ProgramOffset + Block || !f.seek(out.size - 4)) {
        if (error)
            *error = NotValid();
        return std::nullopt;
    }
    const QByteArray value = f.read(2);
    if (value.size() != 2) {
        if (error)
            *error = NotValid();
        return std::nullopt;
    }
    // Bytes 0x34, 0x12 give 0x1234. Going through quint8 keeps a byte above 0x7F from being
    // sign-extended into the high half.
    out.startValue = quint16(quint8(value[0]) | (quint8(value[1]) << 8));
    // A file of 8192 bytes has 32 blocks; less the 16 that are skipped, 16 are sent.
    out.blocks = int(out.size / Block) - FirstBlock;
    return out;
}

InteractiveProgramDownload::InteractiveProgramDownload(BusLinkFactory factory, QObject *parent)
    : QObject(parent), m_factory(std::move(factory))
{
    // The signal is emitted on the worker, and done() waits for that same thread, so it has to run
    // from the object's own event loop.
    connect(this, &InteractiveProgramDownload::transferEnded, this, &InteractiveProgramDownload::done,
            Qt::QueuedConnection);
}

InteractiveProgramDownload::~InteractiveProgramDownload()
{
    if (!m_thread)
        return;
    // A queued done() is dropped together with the object, so its cleanup is repeated here,
    // without emitting finished.
    cancel();
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
    releaseRegisters();
    g_running = false;
}

bool InteractiveProgramDownload::anyRunning()
{
    return g_running;
}

bool InteractiveProgramDownload::start(const QString &fileName, const QString &port, QString *why, bool *beep)
{
    if (beep)
        *beep = false;
    // A second start on the same object is refused without a text in *why.
    if (m_thread)
        return false;
    QString error;
    const std::optional<InteractiveProgramFile> file = CheckInteractiveProgramFile(fileName, &error);
    if (!file) {
        if (why)
            *why = error;
        // Only a file of the wrong shape beeps; one that cannot be read carries a different text.
        if (beep)
            *beep = error == NotValid();
        return false;
    }
    const QString busy = LangText(91969, "The program cannot be downloaded while a task runs on a serial register. "
                                         "Try again when it has finished.");
    // Tests and claims in one step, so two starts cannot both pass. A refusal further down must
    // clear the flag again.
    if (g_running.exchange(true)) {
        if (why)
            *why = busy;
        return false;
    }
    {
        // Checked and taken at once: the scheduler starts no task on a
        // register marked busy, and none may be running now.
        QMutexLocker lock(&TaskLock);
        // The ids are collected first and marked in a second loop, so a refusal halfway leaves no
        // register marked.
        QVector<int> serial;
        for (const TArrPP &pp : std::as_const(EcrArray)) {
            if (!pp.isSerial())
                continue;
            if (IsEcrBusy(pp.QELMID)) {
                g_running = false;
                if (why)
                    *why = busy;
                return false;
            }
            serial.append(pp.QELMID);
        }
        for (int id : std::as_const(serial))
            SetEcrBusy(id, true);
        m_held = serial;
    }

    // Cleared before the thread exists, so a cancel of an earlier run does not end this one.
    m_cancel = false;
    // Names and file facts are captured by value, since start() returns while the worker still
    // uses them.
    m_thread = QThread::create([this, fileName, port, info = *file] { transfer(fileName, port, info); });
    m_thread->setObjectName(QStringLiteral("InteractiveProgramDownload"));
    m_thread->start();
    return true;
}

void InteractiveProgramDownload::cancel()
{
    // The flag covers the time between steps or before a link exists; Cancel() below reaches a
    // step already waiting.
    m_cancel = true;
    std::lock_guard<std::mutex> lock(m_linkMutex);
    if (m_link)
        m_link->Cancel();
}

void InteractiveProgramDownload::transfer(const QString &fileName, const QString &port,
                                          const InteractiveProgramFile &file)
{
    bool ok = false;
    try {
        // Declared before the link, so it is destroyed after it: the pool resumes only once the
        // link is gone.
        PoolPause paused(port);
        std::unique_ptr<IBusLink> link = m_factory ? m_factory() : MakeBusLink();
        if (!link) {
            emit status(true, LangText(91861, "The serial program download is not available."));
        } else {
            {
                std::lock_guard<std::mutex> lock(m_linkMutex);
                m_link = link.get();
            }
            ok = run(*link, fileName, port, file);
            {
                std::lock_guard<std::mutex> lock(m_linkMutex);
                m_link = nullptr;
            }
            if (link->isActive())
                link->SetActive(0);
        }
    } catch (const std::exception &e) {
        const QString why = QString::fromLocal8Bit(e.what());
        ReportError(QStringLiteral("DownloadProgramInteractive"), why);
        emit status(true, why);
        ok = false;
    }
    // PoolPause has ended by now, so the pool is running again before done() frees the registers.
    emit transferEnded(ok, QPrivateSignal());
}

bool InteractiveProgramDownload::run(IBusLink &link, const QString &fileName, const QString &port,
                                     const InteractiveProgramFile &info)
{
    const auto fail = [this](const QString &step) {
        emit status(true, step + FailMark());
        return false;
    };
    // A cancel that came between two steps would be cleared by the next
    // wake-up: it is checked before every step as well.
    const auto cancelled = [this] { return m_cancel.load(); };

    QFile file(fileName);
    // The start value and block count come from the earlier check; a file of another length would
    // no longer match them.
    if (!file.open(QIODevice::ReadOnly) || file.size() != info.size) {
        emit status(true, NotValid());
        return false;
    }

    link.setCommName(port);
    link.setIsModem(false);
    link.setDataMode(false);
    link.setBaudRateCode(FastLink);
    QString why;
    if (cancelled())
        return fail(Connecting());
    if (!link.SetActive(1, &why)) {
        emit status(true, OpenPortFailedText(port, why));
        return false;
    }
    emit status(false, LangText(91967, "Wait 1 second..."));

    // A register that does not wake up is a failed connection, not silence.
    if (cancelled() || !link.WakeUpTwice())
        return fail(Connecting());
    emit status(false, Connecting() + QStringLiteral("..."));
    if (cancelled() || !link.Connect(BootAddress, true))
        return fail(Connecting());
    if (cancelled() || !link.SendValue(0, info.startValue))
        return fail(Connecting());

    if (cancelled() || !link.WakeUp())
        return fail(DownloadText());
    auto &data = link.data();
    data[0] = 0x66;
    data[1] = 0xFE;
    if (cancelled() || !link.SendCommand(15, 0))
        return fail(DownloadText());

    // Puts the first read at the data that belongs to block 16.
    if (!file.seek(ProgramOffset))
        return fail(DownloadText());
    emit marginChanged(info.blocks);
    emit status(false, DownloadText() + QStringLiteral("..."));
    for (int count = 0; count < info.blocks; ++count) {
        // Raised before the block is sent, so after a failure the progress stands at the block
        // that failed.
        emit progressChanged(count + 1);
        const QByteArray block = file.read(Block);
        if (block.size() != Block)
            return fail(DownloadText());
        // The length was checked just above, so the copy replaces all 256 bytes and nothing of the
        // previous block remains.
        std::copy(block.begin(), block.end(), data.begin());
        // With 16 blocks to send, the numbers run from 16 to 31.
        if (cancelled() || !link.SendCommand(15, quint16(FirstBlock + count)))
            return fail(DownloadText());
    }

    const QString finishing = LangText(19132, "Finishing the transfer");
    emit status(false, finishing + QStringLiteral("..."));
    // The transfer counts as good only once this value is through, even when all blocks were sent.
    if (cancelled() || !link.SendValue(1, ClosingValue))
        return fail(finishing);
    return true;
}

void InteractiveProgramDownload::done(bool ok)
{
    if (!m_thread)
        return;
    // The emit is the worker's last act, so this wait is short; the thread must have ended before
    // it is deleted.
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
    releaseRegisters();
    // Cleared before finished is emitted, so a slot connected to it can start the next download at
    // once.
    g_running = false;
    emit finished(ok);
}

void InteractiveProgramDownload::releaseRegisters()
{
    // Takes the same lock under which start() marked the registers, and frees exactly those it
    // recorded.
    QMutexLocker lock(&TaskLock);
    for (int id : std::as_const(m_held))
        SetEcrBusy(id, false);
    m_held.clear();
}
