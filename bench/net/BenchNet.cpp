// The network worker's own CPU time per packet, against the simulated
// register on loopback (1 MB down twice, 1 MB up, over UDP and TCP), beside
// a raw floor run in the same process: a bare client that makes only the
// three calls no packet goes without (send, poll, receive) with the same
// frame sizes, against an echo thread. CPU times come from each thread's
// own CPU clock. Every thread is kept on one CPU, so the worker and the
// floor pay alike for handing the CPU to the other side. Each figure is the
// best of a few runs, so another program's load on the machine does not
// count. Goal: a download and an upload over UDP within 1.5 times the floor.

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

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int EcrId = 0x0102;
constexpr int Size = 1024 * 1024;
constexpr int Repeats = 3;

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

// Sends exactly n bytes (TCP).
bool SendAll(int fd, const char *p, int n)
{
    while (n > 0) {
        const ssize_t r = ::send(fd, p, size_t(n), MSG_NOSIGNAL);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        p += r;
        n -= int(r);
    }
    return true;
}

// Receives exactly n bytes (TCP); false at the end of the stream.
bool ReceiveAll(int fd, char *p, int n)
{
    while (n > 0) {
        const ssize_t r = ::recv(fd, p, size_t(n), 0);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        p += r;
        n -= int(r);
    }
    return true;
}

// The raw floor: the calling thread's CPU nanoseconds per round trip of a
// bare client that sends a request of requestBytes, polls its one socket
// and receives a reply of replyBytes from an echo thread; -1 when the echo
// failed.
double RawFloorNs(bool tcp, int packets, int requestBytes, int replyBytes)
{
    const int type = (tcp ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC;
    const int server = ::socket(AF_INET, type, 0);
    const int client = ::socket(AF_INET, type, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t atLen = sizeof at;
    const auto closeAll = [&] {
        ::close(server);
        ::close(client);
    };
    if (server < 0 || client < 0 || ::bind(server, reinterpret_cast<sockaddr *>(&at), sizeof at) != 0 ||
        ::getsockname(server, reinterpret_cast<sockaddr *>(&at), &atLen) != 0 || (tcp && ::listen(server, 1) != 0)) {
        closeAll();
        return -1;
    }
    std::thread echo([=] {
        std::vector<char> in(FrameMaxSize + 1);
        const std::vector<char> out(size_t(replyBytes), 'r');
        if (tcp) {
            const int peer = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
            if (peer < 0)
                return;
            const int one = 1;
            ::setsockopt(peer, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            while (ReceiveAll(peer, in.data(), requestBytes) && SendAll(peer, out.data(), replyBytes)) {
            }
            ::close(peer);
            return;
        }
        for (;;) {
            sockaddr_in from{};
            socklen_t fromLen = sizeof from;
            const ssize_t n = ::recvfrom(server, in.data(), in.size(), 0, reinterpret_cast<sockaddr *>(&from), &fromLen);
            if (n <= 0) // an empty datagram ends the echo
                return;
            ::sendto(server, out.data(), out.size(), 0, reinterpret_cast<sockaddr *>(&from), fromLen);
        }
    });
    std::vector<char> request(size_t(requestBytes), 'q');
    std::vector<char> reply(FrameMaxSize + 1);
    int done = 0;
    qint64 cpu = 0;
    if (!tcp || ::connect(client, reinterpret_cast<sockaddr *>(&at), sizeof at) == 0) {
        if (tcp) {
            const int one = 1;
            ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        }
        const qint64 cpu0 = ThreadCpuNs();
        for (; done < packets; ++done) {
            const ssize_t sent = tcp ? ::send(client, request.data(), request.size(), MSG_NOSIGNAL)
                                     : ::sendto(client, request.data(), request.size(), 0,
                                                reinterpret_cast<const sockaddr *>(&at), sizeof at);
            if (sent != requestBytes)
                break;
            pollfd fd{client, POLLIN, 0};
            if (::poll(&fd, 1, 2000) != 1)
                break;
            if (tcp) {
                if (!ReceiveAll(client, reply.data(), replyBytes))
                    break;
            } else {
                sockaddr_in from{};
                socklen_t fromLen = sizeof from;
                if (::recvfrom(client, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr *>(&from), &fromLen) !=
                    replyBytes)
                    break;
            }
        }
        cpu = ThreadCpuNs() - cpu0;
    }
    if (tcp)
        ::shutdown(client, SHUT_RDWR);
    else
        ::sendto(client, "", 0, 0, reinterpret_cast<const sockaddr *>(&at), sizeof at);
    echo.join();
    closeAll();
    return done == packets ? double(cpu) / packets : -1;
}

struct WorkerRun {
    bool exact = false;
    double seconds = 0;
    TDUThd::RunStats stats;
    qint64 uiCpuNs = 0;
    int reports = 0;
};

WorkerRun RunWorker(bool tcp, TCmdType cmd, const QString &file, const QByteArray &expect, const QString &resultFile,
                    regsim::RegSim &sim)
{
    TArrPP pp;
    pp.QELMID = EcrId;
    pp.IP = QStringLiteral("127.0.0.1");
    pp.PORT = tcp ? sim.ports().tcp : sim.ports().udp;
    pp.TRANSTYPE = QString::fromLatin1(tcp ? "TCP" : "UDP");
    TArrTask task;
    task.TaskID = 1;
    task.arrCmd = cmd;
    task.arrQelmId = EcrId;
    task.IP = pp.IP;
    task.PORT = pp.PORT;
    task.arrFileName = file;
    QFile::remove(resultFile);

    WorkerRun run;
    TDUThd worker(task, pp);
    QObject::connect(frmDUSck, &TfrmDUSck::taskReported, [&run](int, int) { ++run.reports; });
    QEventLoop loop;
    QObject::connect(&worker, &QThread::finished, &loop, &QEventLoop::quit);
    const qint64 uiCpu0 = ThreadCpuNs();
    QElapsedTimer clock;
    clock.start();
    worker.start();
    loop.exec();
    worker.wait();
    run.seconds = clock.nsecsElapsed() / 1e9;
    run.uiCpuNs = ThreadCpuNs() - uiCpu0;
    QObject::disconnect(frmDUSck, &TfrmDUSck::taskReported, nullptr, nullptr);
    QFile result(resultFile);
    run.exact = result.open(QIODevice::ReadOnly) && result.readAll() == expect;
    run.stats = worker.stats();
    return run;
}

// The worker and the floor, each the best of Repeats runs; returns the
// ratio (negative when a run failed).
double Run(bool tcp, const char *what, TCmdType cmd, const QString &file, const QByteArray &expect,
           const QString &resultFile, regsim::RegSim &sim)
{
    WorkerRun best;
    double floorNs = -1;
    bool exact = true;
    for (int i = 0; i < Repeats; ++i) {
        const WorkerRun run = RunWorker(tcp, cmd, file, expect, resultFile, sim);
        exact &= run.exact;
        const TDUThd::RunStats &st = run.stats;
        if (st.framesSent <= 0 || st.repliesTaken <= 0) {
            exact = false;
            break;
        }
        const double perPacket = double(st.threadCpuNs) / st.framesSent;
        if (i == 0 || perPacket < double(best.stats.threadCpuNs) / best.stats.framesSent)
            best = run;
        const double f = RawFloorNs(tcp, st.framesSent, int(st.bytesSent / st.framesSent),
                                    int(st.bytesTaken / st.repliesTaken));
        if (f < 0) {
            std::fprintf(stderr, "the raw %s floor failed\n", tcp ? "TCP" : "UDP");
            return -1;
        }
        floorNs = floorNs < 0 ? f : std::min(floorNs, f);
    }
    const TDUThd::RunStats &st = best.stats;
    const int packets = std::max(1, st.framesSent);
    const double workerUs = st.threadCpuNs / 1000.0 / packets;
    const double floorUs = floorNs / 1000.0;
    const double ratio = floorUs > 0 ? workerUs / floorUs : -1;
    std::printf("%s %-8s %-10s %5d frames of %4lld B, replies of %4lld B | %5.2f s %6.0f KB/s | worker %5.1f us/packet = "
                "raw %s floor %4.1f + own %4.1f: %4.2fx%s | UI thread %4.1f us/packet, %d reports | %s\n",
                tcp ? "TCP" : "UDP", what, CmdTypeName(cmd), st.framesSent, st.bytesSent / packets,
                st.bytesTaken / std::max(1, st.repliesTaken), best.seconds, Size / 1024.0 / best.seconds, workerUs,
                tcp ? "TCP" : "UDP", floorUs, workerUs - floorUs, ratio, tcp ? "" : " (goal <= 1.50)", best.uiCpuNs / 1000.0 / packets,
                best.reports, exact ? "byte-exact" : "MISMATCH");
    std::fflush(stdout);
    return exact ? ratio : -1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::vector<std::string> args;
    const int done = ParseBenchArgs(argc, argv,
                                    "Usage: bench_net\n"
                                    "Network worker CPU per packet: 1 MB down and 1 MB up against the\n"
                                    "simulated register on loopback, over UDP and TCP, beside a raw\n"
                                    "send/poll/receive floor with the same frame sizes, all on one CPU.\n",
                                    0, &args);
    if (done >= 0)
        return done;
    // Every thread started from here on shares the CPU this one runs on.
    const int cpu = sched_getcpu();
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    if (cpu < 0 || sched_setaffinity(0, sizeof one, &one) != 0) {
        std::fprintf(stderr, "cannot keep to one CPU\n");
        return 2;
    }
    std::printf("all threads on CPU %d; CPU time per packet from each thread's CPU clock, best of %d runs\n", cpu,
                Repeats);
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
    for (const bool tcp : {false, true}) {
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
        ok &= Run(tcp, "download", ctDnPLUKey, sendFile, data, folder + QStringLiteral("/90-07.bin"), sim) > 0;
        ok &= Run(tcp, "download", ctDnDep, sendFile, data, folder + QStringLiteral("/90-01.bin"), sim) > 0;
        ok &= Run(tcp, "upload", ctUpGroup, receiveFile, data, receiveFile, sim) > 0;
    }
    AppRunning = false;
    SetPinger(nullptr);
    return ok ? 0 : 1;
}
