// The network worker's own CPU time per packet, against the simulated
// register on loopback (1 MB down twice, 1 MB up, over UDP and TCP), beside
// two floors run in the same process, with CPU times from each thread's own
// CPU clock:
// - a bare client that sends the very frames the worker sent to the same
//   simulated register, making only the calls no packet goes without
//   (send, poll, receive): what the worker costs beyond them;
// - the same calls against an echo thread with the same frame sizes, which
//   leaves out what the register's own work does to the CPU's caches.
// Every thread is kept on one CPU, so the worker and the floors pay alike for
// handing the CPU to the other side. Each figure is the best of a few runs,
// so another program's load on the machine counts as little as it can.
// Goal: a download and an upload over UDP within 1.5 times the echo floor.

#include "comm/CommSettings.h"
#include "comm/NetworkWorker.h"
#include "comm/Pinger.h"
#include "comm/RegisterArrays.h"
#include "comm/Scheduler.h"
#include "comm/TcpLink.h"
#include "comm/UdpLink.h"
#include "core/ModelLimits.h"
#include "core/SysInfo.h"
#include "tools/regsim/RegSim.h"
#include "bench/common/BareClient.h"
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

// Sends or receives exactly n bytes (TCP); false at the end of the stream.
bool TransferAll(int fd, char *p, int n, bool send)
{
    while (n > 0) {
        const ssize_t r = send ? ::send(fd, p, size_t(n), MSG_NOSIGNAL) : ::recv(fd, p, size_t(n), 0);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        p += r;
        n -= int(r);
    }
    return true;
}

// The echo floor: the calling thread's CPU nanoseconds per round trip of a
// client that sends a request of requestBytes, polls its one socket and
// receives a reply of replyBytes from an echo thread; -1 when the echo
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
        std::vector<char> out(size_t(replyBytes), 'r');
        if (tcp) {
            const int peer = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
            if (peer < 0)
                return;
            const int one = 1;
            ::setsockopt(peer, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            while (TransferAll(peer, in.data(), requestBytes, false) && TransferAll(peer, out.data(), replyBytes, true)) {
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
                if (!TransferAll(client, reply.data(), replyBytes, false))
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
                    regsim::RegSim &sim, std::vector<SentFrame> *record = nullptr)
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
    WakeableClock wallClock;
    if (record) {
        const QString host = pp.IP;
        const int port = pp.PORT;
        worker.useLink(
            [=]() -> std::unique_ptr<FrameLink> {
                if (tcp)
                    return std::make_unique<RecordingLink>(
                        std::make_unique<TcpLink>(host, port, CommSettings::instance().tcpReplyTimeout), record);
                return std::make_unique<RecordingLink>(std::make_unique<UdpLink>(host, port), record);
            },
            &wallClock);
    }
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

// The worker and the two floors, each the best of Repeats runs; returns the
// worker's ratio to the echo floor (negative when a run failed).
double Run(bool tcp, const char *what, TCmdType cmd, const QString &file, const QByteArray &expect,
           const QString &resultFile, regsim::RegSim &sim)
{
    WorkerRun best;
    double echoNs = -1;
    double bareNs = -1;
    // A first run records the frames; it is not timed.
    std::vector<SentFrame> frames;
    bool exact = RunWorker(tcp, cmd, file, expect, resultFile, sim, &frames).exact;
    for (int i = 0; i < Repeats && exact; ++i) {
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
        const double bare = ReplayFrames(tcp, tcp ? sim.ports().tcp : sim.ports().udp, frames);
        const double echo =
            RawFloorNs(tcp, st.framesSent, int(st.bytesSent / st.framesSent), int(st.bytesTaken / st.repliesTaken));
        if (bare < 0 || echo < 0) {
            std::fprintf(stderr, "the %s floor failed\n", tcp ? "TCP" : "UDP");
            return -1;
        }
        bareNs = bareNs < 0 ? bare : std::min(bareNs, bare);
        echoNs = echoNs < 0 ? echo : std::min(echoNs, echo);
    }
    if (!exact) {
        std::printf("%s %-8s %-10s MISMATCH: the register did not receive the file, or the received file differs\n",
                    tcp ? "TCP" : "UDP", what, CmdTypeName(cmd));
        return -1;
    }
    const TDUThd::RunStats &st = best.stats;
    const int packets = std::max(1, st.framesSent);
    const double workerUs = st.threadCpuNs / 1000.0 / packets;
    const double bareUs = bareNs / 1000.0;
    const double echoUs = echoNs / 1000.0;
    std::printf("%s %-8s %-10s %5d frames of %4lld B, replies of %4lld B, %5.2f s %6.0f KB/s, byte-exact\n"
                "    worker %5.1f us/packet | bare client, same register %5.1f: %4.2fx | echo thread %5.1f: %4.2fx%s | "
                "UI thread %4.1f us/packet, %d reports\n",
                tcp ? "TCP" : "UDP", what, CmdTypeName(cmd), st.framesSent, st.bytesSent / packets,
                st.bytesTaken / std::max(1, st.repliesTaken), best.seconds, Size / 1024.0 / best.seconds, workerUs,
                bareUs, workerUs / bareUs, echoUs, workerUs / echoUs, tcp ? "" : " (goal <= 1.50)",
                best.uiCpuNs / 1000.0 / packets, best.reports);
    std::fflush(stdout);
    return workerUs / echoUs;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::vector<std::string> args;
    const int done = ParseBenchArgs(argc, argv,
                                    "Usage: bench_net\n"
                                    "Network worker CPU per packet: 1 MB down and 1 MB up against the\n"
                                    "simulated register on loopback, over UDP and TCP, beside a bare\n"
                                    "client sending the same frames and an echo of the same sizes, all\n"
                                    "on one CPU.\n",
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
    // The upload: stock, whose size no table bounds (a group table is far below 1 MB).
    const TCmdTableEntry &stock = CommandTable[size_t(FindCommandIndex(ctUpStock))];
    const QString uploadKey = QStringLiteral("%1-%2")
                                  .arg(stock.CmdClass & 0xFF, 2, 16, QLatin1Char('0'))
                                  .arg(stock.SubCmd & 0xFF, 2, 16, QLatin1Char('0'))
                                  .toUpper();
    for (const QString &name : {sendFile, fixtures + QLatin1Char('/') + uploadKey + QStringLiteral(".bin")}) {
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
        o.blockSizes.insert(uploadKey, 768);
        QString error;
        if (!sim.start(o, &error)) {
            std::fprintf(stderr, "regsim: %s\n", qPrintable(error));
            return 2;
        }
        ok &= Run(tcp, "download", ctDnPLUKey, sendFile, data, folder + QStringLiteral("/90-07.bin"), sim) > 0;
        ok &= Run(tcp, "download", ctDnDep, sendFile, data, folder + QStringLiteral("/90-01.bin"), sim) > 0;
        ok &= Run(tcp, "upload", ctUpStock, receiveFile, data, receiveFile, sim) > 0;
    }
    AppRunning = false;
    SetPinger(nullptr);
    return ok ? 0 : 1;
}
