// Figures of the serial line: 3000 PLUs of machine type 0 (identification
// code, PLU records, extra barcodes, as the download form queues "UPLU") to
// the simulated register over a pseudo-terminal, through the real queue,
// scheduler, serial task thread, channel pool and I/O thread; time-outs at
// their defaults, the register listed at 115200 baud and found at 9600.
//
// Printed: the I/O thread's CPU time per frame (target under 50 us), beside
// a bare pseudo-terminal's floor for the same frames run in the same
// process (write, poll, read against an echo thread); for the
// serial line and for the same files over UDP on loopback, the time from
// queueing to the end and, apart from it, the program's own CPU time (task
// threads, I/O thread, user-interface thread, each from its thread's CPU
// clock), the rest being waits: the protocol's time-outs and pauses, the
// line, the simulated register. UDP runs without the pause after each PLU
// reply, as the serial line has none, so the two compare like with like.
// Also the physical floor of a real line at 115200 baud (bytes both ways x
// 10 bits), so a reader sees how much of a real line's time the program adds.
#include "comm/CommSettings.h"
#include "comm/CommSetup.h"
#include "comm/NetworkWorker.h"
#include "comm/Pinger.h"
#include "comm/RegisterArrays.h"
#include "comm/Scheduler.h"
#include "comm/TaskHistoryModel.h"
#include "comm/TaskQueue.h"
#include "comm/TaskWorker.h"
#include "comm/serial/QelmMPComm.h"
#include "comm/serial/SerialPostInfo.h"
#include "comm/serial/SerialWorker.h"
#include "core/DataModule.h"
#include "core/ModelLimits.h"
#include "core/SysInfo.h"
#include "editors/PluDownload.h"
#include "tools/regsim/RegSim.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int kPlus = 3000;
constexpr int kTimeoutMs = 600000;
using Clock = std::chrono::steady_clock;

class AlwaysAlive : public Pinger {
public:
    bool ping(const QString &, int, QString *) override { return true; }
};

bool fillTable(TdxMemData &plu, const QString &folder)
{
    QByteArray text = "PluNo\tBcode\tDepId\tName\tPrice\tUnit\tTaxIndex\tWEIGHT\tStock\tRecycle\tbarcode1\r\n";
    for (int n = 1; n <= kPlus; ++n)
        text += QByteArray::number(n) + '\t' + QByteArray::number(5900000000000LL + n) + '\t' +
                QByteArray::number(n % 99 + 1) + "\tPLUNAME_" + QByteArray::number(n) + '\t' + QByteArray::number(n) +
                ".99\tszt\t" + char('A' + n % 9) + "\t0\t1000\t0\t" +
                (n <= 1000 ? QByteArray::number(2000000000000LL + n) : QByteArray()) + "\r\n";
    const QString file = folder + QStringLiteral("/plu-send.txt");
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
        return false;
    f.close();
    QString error;
    return plu.readTextFile(file, &error);
}

QByteArray readAll(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

qint64 ThreadCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Moves exactly n bytes through a non-blocking descriptor, waiting for it
// with poll as the I/O thread does; false when the other end is gone.
bool Move(int fd, char *p, int n, bool write)
{
    // A reply is waited for before it is read, as the I/O thread's event loop does.
    pollfd first{fd, POLLIN, 0};
    if (!write && ::poll(&first, 1, 2000) != 1)
        return false;
    while (n > 0) {
        const ssize_t r = write ? ::write(fd, p, size_t(n)) : ::read(fd, p, size_t(n));
        if (r > 0) {
            p += r;
            n -= int(r);
            continue;
        }
        if (r < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        if (r == 0 && !write)
            return false;
        pollfd w{fd, short(write ? POLLOUT : POLLIN), 0};
        if (::poll(&w, 1, 2000) != 1)
            return false;
    }
    return true;
}

// The pseudo-terminal floor: the CPU nanoseconds per frame (a frame out or
// in) of a thread that writes a frame of outBytes to a raw pseudo-terminal,
// polls it and reads a reply of inBytes, which an echo thread on the other
// side sends for each frame it reads; -1 when it failed.
double PtyFloorNs(int roundTrips, int outBytes, int inBytes)
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        if (master >= 0)
            ::close(master);
        return -1;
    }
    const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    termios raw{};
    if (slave < 0 || ::tcgetattr(slave, &raw) != 0) {
        ::close(master);
        if (slave >= 0)
            ::close(slave);
        return -1;
    }
    ::cfmakeraw(&raw);
    ::tcsetattr(slave, TCSANOW, &raw);
    std::thread echo([=] {
        std::vector<char> in(static_cast<size_t>(outBytes)), out(static_cast<size_t>(inBytes), 'r');
        for (int i = 0; i < roundTrips; ++i)
            if (!Move(master, in.data(), outBytes, false) || !Move(master, out.data(), inBytes, true))
                return;
    });
    std::vector<char> frame(static_cast<size_t>(outBytes), 'q'), reply(static_cast<size_t>(inBytes));
    int done = 0;
    const qint64 cpu0 = ThreadCpuNs();
    for (; done < roundTrips; ++done)
        if (!Move(slave, frame.data(), outBytes, true) || !Move(slave, reply.data(), inBytes, false))
            break;
    const qint64 cpu = ThreadCpuNs() - cpu0;
    ::close(slave);
    echo.join();
    ::close(master);
    return done == roundTrips ? double(cpu) / (2.0 * roundTrips) : -1;
}

// Adds the CPU time of each task thread of the transport, taken as it ends.
void CountTaskThreadCpu(const QString &transType, std::atomic<qint64> *sum)
{
    const WorkerFactory inner = FindWorkerFactory(transType, ctDnUPLU);
    RegisterWorkerFactory(transType, false, [inner, sum](const TArrTask &task, const TArrPP &ecr) -> TaskWorker * {
        TaskWorker *w = inner(task, ecr);
        if (w)
            QObject::connect(w, &QThread::finished, w, [sum] { *sum += ThreadCpuNs(); }, Qt::DirectConnection);
        return w;
    });
}

struct Run {
    double seconds = -1;
    TQelmMPComm::IoStats io; // serial only: the difference over the run
    qint64 taskCpuNs = 0;    // the task threads
    qint64 uiCpuNs = 0;      // the user-interface thread (scheduler, reports)
    double ownSeconds() const { return double(taskCpuNs + io.cpuNs + uiCpuNs) / 1e9; }
};

Run sendOnce(bool serial, const PluDownloadResult &files)
{
    Run result;
    if (!CreateDataModule())
        return result;
    AppRunning = true;
    ClearWorkerFactories();
    RegisterNetworkWorkers();
    RegisterSerialWorkers();
    std::atomic<qint64> taskCpu{0};
    CountTaskThreadCpu(serial ? QStringLiteral("COM") : QStringLiteral("UDP"), &taskCpu);
    QTemporaryDir simDir;
    regsim::RegSim sim;
    std::unique_ptr<TfrmDUSck> scheduler;
    struct TearDown {
        regsim::RegSim &sim;
        std::unique_ptr<TfrmDUSck> &scheduler;
        ~TearDown()
        {
            TaskWorkers::shutdown(5000);
            AppRunning = false;
            scheduler.reset();
            CloseRegisterPorts();
            sim.stop();
            ClearWorkerFactories();
            SerialHooks() = {};
            FreeDataModule();
        }
    } tearDown{sim, scheduler};

    regsim::Options o;
    o.udpPort = serial ? -1 : 0;
    o.tcpPort = -1;
    o.serial = serial;
    o.serialBaud = 9600;
    o.registerId = 1;
    o.folder = simDir.path() + QStringLiteral("/r1");
    QString error;
    if (!sim.start(o, &error)) {
        std::fprintf(stderr, "regsim: %s\n", qPrintable(error));
        return result;
    }
    TdxMemData &ipSet = DM->dxMDIpSet;
    if (!ipSet.isActive())
        ipSet.open();
    ipSet.append();
    ipSet.fieldByName(QStringLiteral("QELMID")).setAsInteger(1);
    ipSet.fieldByName(QStringLiteral("QELMNAME")).setAsString(QStringLiteral("Register 1"));
    ipSet.fieldByName(QStringLiteral("ORD")).setAsInteger(1);
    if (serial) {
        ipSet.fieldByName(QStringLiteral("TRANSTYPE")).setAsString(QStringLiteral("COM"));
        ipSet.fieldByName(QStringLiteral("COMMNAME")).setAsString(sim.ports().serial);
        ipSet.fieldByName(QStringLiteral("BAUDRATE")).setAsInteger(115200);
    } else {
        ipSet.fieldByName(QStringLiteral("TRANSTYPE")).setAsString(QStringLiteral("UDP"));
        ipSet.fieldByName(QStringLiteral("IP")).setAsString(QStringLiteral("127.0.0.1"));
        ipSet.fieldByName(QStringLiteral("PORT")).setAsInteger(sim.ports().udp);
    }
    if (!ipSet.post()) {
        std::fprintf(stderr, "register list: %s\n", qPrintable(ipSet.lastError()));
        return result;
    }
    OpenRegisterPorts();
    const std::shared_ptr<TQelmMPComm> pool = CurrentSerialPool();
    const TQelmMPComm::IoStats before = serial && pool ? pool->ioStats() : TQelmMPComm::IoStats{};

    scheduler = std::make_unique<TfrmDUSck>();
    const auto t0 = Clock::now();
    const qint64 uiCpu0 = ThreadCpuNs();
    {
        QMutexLocker lock(&TaskLock);
        const struct {
            TCmdType cmd;
            QString file;
            int start;
        } steps[] = {{ctDnIdentificationCode, QString(), 0},
                     {ctDnUPLU, files.pluFile, files.startSlot},
                     {ctDnMPlu, files.barcodeFile, 0}};
        for (const auto &s : steps) {
            TArrTask t;
            t.arrQelmId = 1;
            t.arrCmd = s.cmd;
            t.arrFileName = s.file;
            t.arrLogoIndex = s.start;
            if (!AddTask(t, &error)) {
                std::fprintf(stderr, "queue: %s\n", qPrintable(error));
                return result;
            }
        }
    }
    const auto finished = [&] {
        return TaskWorkers::count() == 0 && scheduler->history()->rows() >= 3 && !HasPendingTask(1) && !IsEcrBusy(1);
    };
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (finished())
            loop.quit();
    });
    QTimer::singleShot(kTimeoutMs, &loop, &QEventLoop::quit);
    check.start(10);
    scheduler->TaskTimer.start();
    scheduler->TaskTimerTimer();
    loop.exec();
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    result.uiCpuNs = ThreadCpuNs() - uiCpu0;
    if (serial && pool) {
        const TQelmMPComm::IoStats after = pool->ioStats();
        result.io.cpuNs = after.cpuNs - before.cpuNs;
        result.io.traffic.bytesIn = after.traffic.bytesIn - before.traffic.bytesIn;
        result.io.traffic.bytesOut = after.traffic.bytesOut - before.traffic.bytesOut;
        result.io.traffic.framesIn = after.traffic.framesIn - before.traffic.framesIn;
        result.io.traffic.framesOut = after.traffic.framesOut - before.traffic.framesOut;
    }
    bool ok = finished();
    for (int row = 0; row < scheduler->history()->rows(); ++row)
        if (scheduler->history()->text(row, TaskHistoryModel::ColStatus) != TaskStatusText(TaskDone)) {
            std::fprintf(stderr, "  task %d: %s %s\n", scheduler->history()->taskOfRow(row),
                         qPrintable(scheduler->history()->text(row, TaskHistoryModel::ColStatus)),
                         qPrintable(scheduler->history()->text(row, TaskHistoryModel::ColProgress)));
            ok = false;
        }
    if (ok && readAll(o.folder + QStringLiteral("/90-08.bin")) != readAll(files.pluFile)) {
        std::fprintf(stderr, "  the stored records differ from the PLU file\n");
        ok = false;
    }
    result.seconds = ok ? seconds : -1;
    TaskWorkers::shutdown(5000); // every task thread has ended and counted its time
    result.taskCpuNs = taskCpu;
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    SetAppPath(dir.path());
    SetDataPaths();
    CreateDataFolders();
    MachineType = 0;
    ApplyAllLimits();
    // Only the simulated register's line.
    TSerialPostInfo::setEnumerator([] { return QStringList(); });

    TDM dm;
    dm.dxMDPLU.open();
    DisablePluFieldEvents(dm);
    if (!fillTable(dm.dxMDPLU, dir.path()))
        return 1;
    const PluDownloadResult files = Download(dm.dxMDPLU, 1, kPlus);
    if (!files.ok()) {
        std::fprintf(stderr, "build failed\n");
        return 1;
    }
    AlwaysAlive pinger;
    SetPinger(&pinger);
    CommSettings &cs = CommSettings::instance();
    cs.reset();
    cs.schedulerPeriod = 10;

    std::printf("send: %d PLUs (machine type 0), %lld + %lld bytes, one register\n", kPlus,
                QFile(files.pluFile).size(), QFile(files.barcodeFile).size());
    const Run serial = sendOnce(true, files);
    // The serial engine makes no pause after a PLU reply; neither does UDP here.
    cs.replyPause = 0;
    const Run udp = sendOnce(false, files);
    SetPinger(nullptr);
    if (serial.seconds < 0 || udp.seconds < 0) {
        std::fprintf(stderr, "a send failed\n");
        return 1;
    }
    const TBsPort::Traffic &t = serial.io.traffic;
    const int frames = t.framesIn + t.framesOut;
    const double floor = double(t.bytesIn + t.bytesOut) * 10.0 / 115200.0;
    const auto own = [](const char *what, const Run &r) {
        std::printf("  %s: the program's own CPU %.2f s (task threads %.2f, I/O thread %.2f, user-interface thread "
                    "%.2f); waiting %.2f s\n",
                    what, r.ownSeconds(), r.taskCpuNs / 1e9, r.io.cpuNs / 1e9, r.uiCpuNs / 1e9,
                    std::max(0.0, r.seconds - r.ownSeconds()));
    };
    std::printf("serial (pseudo-terminal): %.2f s; %d frames out, %d in, %lld + %lld bytes\n", serial.seconds,
                t.framesOut, t.framesIn, t.bytesOut, t.bytesIn);
    const double ioUs = frames ? double(serial.io.cpuNs) / 1000.0 / frames : 0.0;
    // The same sizes on a bare pseudo-terminal, best of three.
    double floorNs = -1;
    if (t.framesOut > 0 && t.framesIn > 0)
        for (int i = 0; i < 3; ++i) {
            const double ns = PtyFloorNs(t.framesIn, int(t.bytesOut / t.framesOut), int(t.bytesIn / t.framesIn));
            if (ns > 0)
                floorNs = floorNs < 0 ? ns : std::min(floorNs, ns);
        }
    std::printf("  I/O thread CPU: %.1f us per frame (target < 50 us) | bare pseudo-terminal, same frames: %.1f us, "
                "%.2fx\n",
                ioUs, floorNs / 1000.0, floorNs > 0 ? ioUs * 1000.0 / floorNs : 0.0);
    own("serial", serial);
    std::printf("UDP (loopback, no pause after the PLU replies): %.2f s\n", udp.seconds);
    own("UDP", udp);
    // The serial time holds the protocol's own waits (the speed search among them), which UDP has not.
    std::printf("serial / UDP, both without pauses: time %.2f, the program's own CPU %.2f\n",
                serial.seconds / udp.seconds, serial.ownSeconds() / udp.ownSeconds());
    // A pseudo-terminal carries the bytes at no speed: its time is what the
    // program and the protocol's waits take, which a real line adds to its floor.
    std::printf("physical floor at 115200 baud: %.2f s; the serial run's time is %.0f%% of it\n", floor,
                floor > 0 ? 100.0 * serial.seconds / floor : 0.0);
    return 0;
}
