// Throughput of the network worker against the simulated register on
// loopback, and the CPU time the program spends per packet: the worker
// thread's own time, and the user-interface thread's time for the reports
// handed over to it. Target: under 50 microseconds of worker CPU per packet.

#include "comm/CommSettings.h"
#include "comm/NetworkWorker.h"
#include "comm/Pinger.h"
#include "comm/RegisterArrays.h"
#include "comm/Scheduler.h"
#include "core/ModelLimits.h"
#include "core/SysInfo.h"
#include "tools/regsim/RegSim.h"
#include "bench/common/BenchArgs.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <ctime>

namespace {

constexpr int EcrId = 0x0102;
constexpr int Size = 1024 * 1024;

class AlwaysAlive : public Pinger {
public:
    bool ping(const QString &, int, QString *) override { return true; }
};

qint64 ThreadCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

QByteArray Pattern(int size)
{
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = char((i * 31 + i / 256) & 0xFF);
    return b;
}

bool Run(const char *transport, const char *what, TCmdType cmd, const QString &file, const QByteArray &expect,
         const QString &resultFile, regsim::RegSim &sim)
{
    const bool tcp = QByteArray(transport) == "TCP";
    TArrPP pp;
    pp.QELMID = EcrId;
    pp.IP = QStringLiteral("127.0.0.1");
    pp.PORT = tcp ? sim.ports().tcp : sim.ports().udp;
    pp.TRANSTYPE = QString::fromLatin1(transport);
    TArrTask task;
    task.TaskID = 1;
    task.arrCmd = cmd;
    task.arrQelmId = EcrId;
    task.IP = pp.IP;
    task.PORT = pp.PORT;
    task.arrFileName = file;

    TDUThd worker(task, pp);
    int reports = 0;
    QObject::connect(frmDUSck, &TfrmDUSck::taskReported, [&reports](int, int) { ++reports; });
    QEventLoop loop;
    QObject::connect(&worker, &QThread::finished, &loop, &QEventLoop::quit);
    const qint64 uiCpu0 = ThreadCpuNs();
    QElapsedTimer clock;
    clock.start();
    worker.start();
    loop.exec();
    worker.wait();
    const double seconds = clock.nsecsElapsed() / 1e9;
    const qint64 uiCpu = ThreadCpuNs() - uiCpu0;
    QObject::disconnect(frmDUSck, &TfrmDUSck::taskReported, nullptr, nullptr);

    QFile result(resultFile);
    const bool exact = result.open(QIODevice::ReadOnly) && result.readAll() == expect;
    const TDUThd::RunStats st = worker.stats();
    const int packets = std::max(1, st.framesSent);
    std::printf("%-4s %-8s %-10s %5d frames %5.2f s %7.0f KB/s | worker CPU/packet %5.1f us (program %5.1f, system "
                "%5.1f) | UI thread %5.1f us/packet, %4d reports | %s\n",
                transport, what, CmdTypeName(cmd), st.framesSent, seconds, Size / 1024.0 / seconds,
                st.threadCpuNs / 1000.0 / packets, st.userNs / 1000.0 / packets, st.systemNs / 1000.0 / packets,
                uiCpu / 1000.0 / packets, reports, exact ? "byte-exact" : "MISMATCH");
    return exact;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::vector<std::string> args;
    const int done = ParseBenchArgs(argc, argv,
                                    "Usage: bench_net\n"
                                    "Network worker figures: 1 MB down and 1 MB up against the simulated\n"
                                    "register on loopback, over UDP and TCP.\n",
                                    0, &args);
    if (done >= 0)
        return done;
    QTemporaryDir dir;
    SysInfo.TempPath = dir.path() + QLatin1Char('/');
    AppRunning = true;
    MachineType = 0;
    PluRecsPerPacket = 3;
    AlwaysAlive pinger;
    SetPinger(&pinger);
    TfrmDUSck scheduler; // reports go through the real hand-over
    CommSettings::instance().replyPause = 0;

    const QByteArray data = Pattern(Size);
    const QString sendFile = dir.filePath(QStringLiteral("send.bin"));
    const QString receiveFile = dir.filePath(QStringLiteral("receive.bin"));
    const QString fixtures = dir.filePath(QStringLiteral("fixtures"));
    const QString folder = dir.filePath(QStringLiteral("register"));
    QDir().mkpath(fixtures);
    for (const QString &name : {sendFile, fixtures + QStringLiteral("/80-09.bin")}) {
        QFile f(name);
        if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(name));
            return 2;
        }
    }

    bool ok = true;
    for (const char *transport : {"UDP", "TCP"}) {
        regsim::RegSim sim;
        regsim::Options o;
        o.udpPort = 0;
        o.tcpPort = 0;
        o.registerId = EcrId;
        o.folder = folder;
        o.fixtures = fixtures;
        // The simulator starts an upload over at a counter whose bytes are 0 but for bit 7
        // (0x0080): 768-byte blocks (counter steps of 3) never reach one within 1 MB.
        o.blockSizes.insert(QStringLiteral("80-09"), 768);
        QString error;
        if (!sim.start(o, &error)) {
            std::fprintf(stderr, "regsim: %s\n", qPrintable(error));
            return 2;
        }
        ok &= Run(transport, "download", ctDnPLUKey, sendFile, data, folder + QStringLiteral("/90-07.bin"), sim);
        ok &= Run(transport, "download", ctDnDep, sendFile, data, folder + QStringLiteral("/90-01.bin"), sim);
        ok &= Run(transport, "upload", ctUpGroup, receiveFile, data, receiveFile, sim);
    }
    AppRunning = false;
    SetPinger(nullptr);
    return ok ? 0 : 1;
}
