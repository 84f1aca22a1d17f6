// Figures of the PLU download and read-back on a full machine-type-2 table:
// 9999 PLUs, each with a name, price, stock, main barcode and 100 extra
// barcodes, all values the editor's rules accept.
//
// Load: the editor's Open of that table as a text file, through the data
// module with its rules and the language files in place, as the program
// runs. Target: under 0.2 s.
//
// Build: the three download files (PLU file, extra-barcode file, delete
// list). The register's extra-barcode table holds 5120 records, so most of
// the 999 900 extra barcodes are counted as dropped; every one is still read
// and checked. Target: under 0.3 s.
//
// Check: the duplicate check of "Delete And Update PLU" over the table with
// barcode1..10 of each PLU, and the comparison with one register's tables
// read back. Import: Upload's import of a full read (9999 PLUs, 5120 extra
// barcodes) into the table. Target: each under 1 s.
//
// Send: 3000 PLUs of machine type 0 (the "UPLU" sequence the download form
// queues: identification code, PLU records, extra barcodes) to 1, 8, 32 and
// 64 simulated registers at once over UDP on loopback, through the real
// queue, scheduler and network workers; time-outs at their defaults, the
// pinger answering at once. Target: 32 registers within 2 times 1 register.
// With the pause at 0 the simulators' own work fills the CPUs: the ratios of
// 32 and 64 registers to one stand beside the same ratios of a bare client,
// one thread per register sending the frames the program sent to the same
// simulated registers, with nothing but a send, a poll and a receive each.
#include "comm/CommSettings.h"
#include "comm/CommSetup.h"
#include "comm/NetworkWorker.h"
#include "comm/Pinger.h"
#include "comm/RegisterArrays.h"
#include "comm/Scheduler.h"
#include "comm/TaskHistoryModel.h"
#include "comm/TaskQueue.h"
#include "comm/TaskWorker.h"
#include "comm/UdpLink.h"
#include "core/DataModule.h"
#include "core/Language.h"
#include "core/ModelLimits.h"
#include "core/SysInfo.h"
#include "editors/PluDownload.h"
#include "editors/PluDuplicates.h"
#include "editors/PluReadBack.h"
#include "editors/PluTable.h"
#include "bench/common/BareClient.h"
#include "bench/common/BenchArgs.h"
#include "tools/regsim/RegSim.h"

#include <QCoreApplication>
#include <QDir>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <time.h>

namespace {

constexpr int kPlus = 9999;
constexpr int kExtraBarcodes = 100;
constexpr int kRepeats = 5;

using Clock = std::chrono::steady_clock;

double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// The table as a text file, loaded the way the editor opens a file.
bool fillTable(TdxMemData &plu, const QString &folder, double *bestLoad)
{
    QByteArray text = "PluNo\tBcode\tDepId\tName\tPrice\tUnit\tTaxIndex\tWEIGHT\tStock\tWarnStocks\tRecycle";
    for (int j = 1; j <= kExtraBarcodes; ++j)
        text += "\tbarcode" + QByteArray::number(j);
    text += "\r\n";
    for (int n = 1; n <= kPlus; ++n) {
        text += QByteArray::number(n) + '\t' + QByteArray::number(5900000000000LL + n) + '\t' +
                QByteArray::number(n % 99 + 1) + "\tPLUNAME_" + QByteArray::number(n) + '\t' + QByteArray::number(n) +
                ".99\tszt\t" + char('A' + n % 9) + "\t0\t1000\t10\t0";
        for (int j = 1; j <= kExtraBarcodes; ++j)
            text += '\t' + QByteArray::number(2000000000000LL + qint64(n) * 1000 + j);
        text += "\r\n";
    }
    const QString file = folder + QStringLiteral("/plu.txt");
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
        return false;
    f.close();
    std::vector<double> times;
    // CPU time beside the time: on a busy machine it shows the load's own cost.
    std::vector<double> cpu;
    for (int i = 0; i < kRepeats; ++i) {
        QString error;
        PluLoadResult r;
        const auto t0 = Clock::now();
        const double cpu0 = threadCpuSeconds();
        const bool ok = LoadPluFile(plu, file, &r, &error);
        times.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
        cpu.push_back(threadCpuSeconds() - cpu0);
        if (!ok || plu.recordCount() != kPlus || !r.dropped.blank.isEmpty()) {
            std::fprintf(stderr, "cannot load the table: %s (%d records)\n", qPrintable(error), plu.recordCount());
            return false;
        }
    }
    std::sort(times.begin(), times.end());
    std::sort(cpu.begin(), cpu.end());
    *bestLoad = times.front();
    std::printf("load: %d PLUs, %d extra barcodes each (machine type 2), rules and language files on\n", kPlus,
                kExtraBarcodes);
    std::printf("  text file %lld bytes\n", qint64(text.size()));
    std::printf("  time: best %.3f s, median %.3f s (target < 0.200 s); CPU best %.3f s\n", times.front(),
                times[times.size() / 2], cpu.front());
    return true;
}

// Building the download files, best and median of kRepeats runs.
int benchBuild(TdxMemData &plu)
{
    std::vector<double> times;
    PluDownloadResult r;
    for (int i = 0; i < kRepeats; ++i) {
        int calls = 0;
        const auto t0 = Clock::now();
        r = Download(plu, 1, kPlus, [&](int, int, const QString &) { ++calls; });
        times.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
        if (!r.ok()) {
            std::fprintf(stderr, "build failed: %s\n", qPrintable(r.errors.join(QLatin1Char('\n'))));
            return 1;
        }
    }
    std::sort(times.begin(), times.end());
    std::printf("build: %d PLUs, %d extra barcodes each (machine type 2)\n", kPlus, kExtraBarcodes);
    std::printf("  PLU file %lld bytes, extra-barcode file %lld bytes, %d extra barcodes dropped\n",
                QFile(r.pluFile).size(), QFile(r.barcodeFile).size(), r.droppedExtraBarcodes);
    std::printf("  time: best %.3f s, median %.3f s (target < 0.300 s)\n", times.front(), times[times.size() / 2]);
    return 0;
}

// --- Sending ---

constexpr int kSendPlus = 3000;
constexpr int kSendTimeoutMs = 600000;

class AlwaysAlive : public Pinger {
public:
    bool ping(const QString &, int, QString *) override { return true; }
};

// 3000 PLUs of machine type 0, the first 1000 with one extra barcode.
bool fillSendTable(TdxMemData &plu, const QString &folder)
{
    QByteArray text = "PluNo\tBcode\tDepId\tName\tPrice\tUnit\tTaxIndex\tWEIGHT\tStock\tRecycle\tbarcode1\r\n";
    for (int n = 1; n <= kSendPlus; ++n) {
        text += QByteArray::number(n) + '\t' + QByteArray::number(5900000000000LL + n) + '\t' +
                QByteArray::number(n % 99 + 1) + "\tPLUNAME_" + QByteArray::number(n) + '\t' + QByteArray::number(n) +
                ".99\tszt\t" + char('A' + n % 9) + "\t0\t1000\t0\t" +
                (n <= 1000 ? QByteArray::number(2000000000000LL + n) : QByteArray()) + "\r\n";
    }
    const QString file = folder + QStringLiteral("/plu-send.txt");
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
        return false;
    f.close();
    QString error;
    if (!plu.readTextFile(file, &error)) {
        std::fprintf(stderr, "cannot load the table: %s\n", qPrintable(error));
        return false;
    }
    return true;
}

QByteArray readAll(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A simulated register on a UDP port of its own, with its folder under dir;
// null, said on stderr, when it cannot start.
std::unique_ptr<regsim::RegSim> StartRegister(int id, const QTemporaryDir &dir)
{
    regsim::Options o;
    o.udpPort = 0;
    o.tcpPort = -1;
    o.registerId = quint32(id);
    o.machineType = 0;
    o.folder = dir.path() + QStringLiteral("/r%1").arg(id);
    auto sim = std::make_unique<regsim::RegSim>();
    QString error;
    if (!sim->start(o, &error)) {
        std::fprintf(stderr, "regsim %d: %s\n", id, qPrintable(error));
        return nullptr;
    }
    return sim;
}

struct SendTime {
    double seconds = -1; // from queueing to the end of the last task; negative: failed
    double uiCpu = 0;    // CPU time of the user-interface thread meanwhile (reports, scheduler)
};

// One send of the files to `count` registers; with record, every frame the
// workers send is kept there (one register: in the order sent).
SendTime sendOnce(int count, const PluDownloadResult &files, std::vector<SentFrame> *record = nullptr)
{
    if (!CreateDataModule()) {
        std::fprintf(stderr, "no data module\n");
        return {};
    }
    AppRunning = true;
    ClearWorkerFactories();
    RegisterNetworkWorkers();
    if (record) {
        RegisterWorkerFactory(QStringLiteral("UDP"), false, [record](const TArrTask &task, const TArrPP &ecr) {
            auto *w = new TDUThd(task, ecr);
            auto clock = std::make_shared<WakeableClock>();
            const QString host = task.IP.isEmpty() ? ecr.IP : task.IP;
            const int port = task.PORT ? task.PORT : ecr.PORT;
            w->useLink(
                [=]() -> std::unique_ptr<FrameLink> {
                    (void)clock; // lives as long as the worker's link maker
                    return std::make_unique<RecordingLink>(std::make_unique<UdpLink>(host, port), record);
                },
                clock.get());
            return static_cast<TaskWorker *>(w);
        });
    }
    QTemporaryDir simDir;
    std::vector<std::unique_ptr<regsim::RegSim>> sims;
    std::unique_ptr<TfrmDUSck> scheduler;
    // One way out, also after a failure: workers first, then what they used.
    struct TearDown {
        std::vector<std::unique_ptr<regsim::RegSim>> &sims;
        std::unique_ptr<TfrmDUSck> &scheduler;
        ~TearDown()
        {
            TaskWorkers::shutdown(5000);
            AppRunning = false;
            scheduler.reset();
            for (auto &sim : sims)
                sim->stop();
            ClearWorkerFactories();
            ClearRegisterArrays();
            FreeDataModule();
        }
    } tearDown{sims, scheduler};
    TdxMemData &ipSet = DM->dxMDIpSet;
    if (!ipSet.isActive())
        ipSet.open();
    for (int i = 0; i < count; ++i) {
        auto sim = StartRegister(i + 1, simDir);
        if (!sim)
            return {};
        ipSet.append();
        ipSet.fieldByName(QStringLiteral("QELMID")).setAsInteger(i + 1);
        ipSet.fieldByName(QStringLiteral("QELMNAME")).setAsString(QStringLiteral("Register %1").arg(i + 1));
        ipSet.fieldByName(QStringLiteral("TRANSTYPE")).setAsString(QStringLiteral("UDP"));
        ipSet.fieldByName(QStringLiteral("ORD")).setAsInteger(i + 1);
        ipSet.fieldByName(QStringLiteral("IP")).setAsString(QStringLiteral("127.0.0.1"));
        ipSet.fieldByName(QStringLiteral("PORT")).setAsInteger(sim->ports().udp);
        if (!ipSet.post()) {
            std::fprintf(stderr, "register list: %s\n", qPrintable(ipSet.lastError()));
            return {};
        }
        sims.push_back(std::move(sim));
    }
    OpenRegisterPorts();

    scheduler = std::make_unique<TfrmDUSck>();
    const auto t0 = Clock::now();
    const double cpu0 = threadCpuSeconds();
    int queued = 0;
    {
        // The download form's "UPLU" sequence for each register, as one batch.
        QMutexLocker lock(&TaskLock);
        for (int i = 0; i < count; ++i) {
            const struct {
                TCmdType cmd;
                QString file;
                int start;
            } steps[] = {{ctDnIdentificationCode, QString(), 0},
                         {ctDnUPLU, files.pluFile, files.startSlot},
                         {ctDnMPlu, files.barcodeFile, 0}};
            for (const auto &s : steps) {
                TArrTask t;
                t.arrQelmId = i + 1;
                t.arrCmd = s.cmd;
                t.arrFileName = s.file;
                t.arrLogoIndex = s.start;
                QString error;
                if (!AddTask(t, &error)) {
                    std::fprintf(stderr, "queue: %s\n", qPrintable(error));
                    return {};
                }
                ++queued;
            }
        }
    }
    const auto finished = [&] {
        if (TaskWorkers::count() > 0 || scheduler->history()->rows() < queued)
            return false;
        for (int i = 0; i < count; ++i)
            if (HasPendingTask(i + 1) || IsEcrBusy(i + 1))
                return false;
        return true;
    };
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (finished())
            loop.quit();
    });
    QObject::connect(scheduler.get(), &TfrmDUSck::taskReported, &loop, [&](int, int kind) {
        if (kind == lkEnd && finished())
            loop.quit();
    });
    QTimer::singleShot(kSendTimeoutMs, &loop, &QEventLoop::quit);
    check.start(50);
    scheduler->TaskTimer.start();
    scheduler->TaskTimerTimer();
    loop.exec();
    SendTime result;
    result.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    result.uiCpu = threadCpuSeconds() - cpu0;
    check.stop();

    bool ok = finished();
    if (!ok)
        std::fprintf(stderr, "  %d registers: not finished within %d s\n", count, kSendTimeoutMs / 1000);
    int failedTasks = 0;
    for (int row = 0; row < scheduler->history()->rows(); ++row)
        if (scheduler->history()->text(row, TaskHistoryModel::ColStatus) != TaskStatusText(TaskDone)) {
            if (++failedTasks <= 3)
                std::fprintf(stderr, "  task %d: %s %s\n", scheduler->history()->taskOfRow(row),
                             qPrintable(scheduler->history()->text(row, TaskHistoryModel::ColStatus)),
                             qPrintable(scheduler->history()->text(row, TaskHistoryModel::ColProgress)));
        }
    if (failedTasks > 0) {
        std::fprintf(stderr, "  %d registers: %d task(s) did not end well\n", count, failedTasks);
        ok = false;
    }
    const QByteArray records = readAll(files.pluFile);
    for (int i = 0; i < count && ok; ++i) {
        if (readAll(simDir.path() + QStringLiteral("/r%1/90-08.bin").arg(i + 1)) != records) {
            std::fprintf(stderr, "  register %d: the stored records differ from the PLU file\n", i + 1);
            ok = false;
        }
    }
    if (!ok)
        result.seconds = -1;
    return result;
}

// The bare client against `count` simulated registers: one thread per
// register sends the frames recorded for one register, its address put in,
// and awaits each reply. Seconds from the start to the last reply; negative
// when one failed.
double bareSend(int count, const std::vector<SentFrame> &frames)
{
    QTemporaryDir simDir;
    std::vector<std::unique_ptr<regsim::RegSim>> sims;
    std::vector<std::vector<SentFrame>> perRegister;
    for (int i = 0; i < count; ++i) {
        auto sim = StartRegister(i + 1, simDir);
        if (!sim)
            return -1;
        sims.push_back(std::move(sim));
        std::vector<SentFrame> mine = frames;
        for (SentFrame &f : mine) {
            // The network address is the register id's two low bytes; the header sum follows it.
            char *p = f.bytes.data();
            p[1] = char((i + 1) & 0xFF);
            p[2] = char(((i + 1) >> 8) & 0xFF);
            quint8 sum = 0;
            for (int b = 0; b < FrameHeaderSize - 1; ++b)
                sum = quint8(sum + quint8(p[b]));
            p[FrameHeaderSize - 1] = char(sum);
        }
        perRegister.push_back(std::move(mine));
    }
    std::atomic<bool> ok{true};
    const auto t0 = Clock::now();
    std::vector<std::thread> clients;
    for (int i = 0; i < count; ++i)
        clients.emplace_back([&, i] {
            if (ReplayFrames(false, sims[size_t(i)]->ports().udp, perRegister[size_t(i)]) < 0)
                ok = false;
        });
    for (std::thread &t : clients)
        t.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    for (auto &sim : sims)
        sim->stop();
    return ok ? seconds : -1;
}

// withPause: also the run with the register's pause after each record reply.
int benchSend(const QString &folder, bool withPause)
{
    MachineType = 0;
    ApplyAllLimits();
    // A table of its own with the rules on: each send makes a new data module.
    TDM dm;
    InstallTableRules(dm);
    dm.dxMDPLU.open();
    if (!fillSendTable(dm.dxMDPLU, folder))
        return 1;
    const PluDownloadResult files = Download(dm.dxMDPLU, 1, kSendPlus);
    if (!files.ok() || files.downloadKind != DownloadKindUpdatePlu) {
        std::fprintf(stderr, "build failed: %s\n", qPrintable(files.errors.join(QLatin1Char('\n'))));
        return 1;
    }

    AlwaysAlive pinger;
    SetPinger(&pinger);
    CommSettings &cs = CommSettings::instance();
    cs.reset();
    // The scheduler is driven at a short period, so that the time between
    // two tasks of a register does not hide the sending itself.
    cs.schedulerPeriod = 10;

    const int packets = int((QFile(files.pluFile).size() + 239) / 240);
    std::printf("send: %d PLUs (machine type 0), %lld + %lld bytes, %d record packets per register, "
                "UDP on loopback\n",
                kSendPlus, QFile(files.pluFile).size(), QFile(files.barcodeFile).size(), packets);
    const int counts[] = {1, 8, 32, 64};
    constexpr int kCounts = int(std::size(counts));
    int failed = 0;
    // The pause after each record reply is the register's due; without it
    // the figures show how the transport itself scales (for information).
    std::vector<int> pauses{0};
    if (withPause)
        pauses.insert(pauses.begin(), cs.replyPause.load());
    for (const int pause : pauses) {
        cs.replyPause = pause;
        std::printf(" pause after each record reply %d ms (%.2f s per register):\n", pause, packets * pause / 1000.0);
        double times[kCounts] = {};
        bool all = true;
        std::vector<SentFrame> frames;
        for (int i = 0; i < kCounts; ++i) {
            const SendTime t = sendOnce(counts[i], files, pause == 0 && counts[i] == 1 ? &frames : nullptr);
            times[i] = t.seconds;
            if (times[i] < 0) {
                all = false;
                continue;
            }
            std::printf("  %2d register(s): %.2f s (user-interface thread busy %.2f s)\n", counts[i], times[i],
                        t.uiCpu);
            std::fflush(stdout);
        }
        if (!all) {
            failed = 1;
            continue;
        }
        if (pause > 0) {
            std::printf("  32 / 1 registers: %.2f (target <= 2.00)\n", times[2] / times[0]);
            std::printf("  64 / 1 registers: %.2f\n", times[3] / times[0]);
            continue;
        }
        // Without the pause the simulators' work fills the CPUs: a bare
        // client against the same registers shows how far that alone goes.
        double bare[kCounts] = {};
        for (int i = 0; i < kCounts; ++i) {
            bare[i] = bareSend(counts[i], frames);
            if (bare[i] < 0) {
                std::fprintf(stderr, "  bare client, %d registers: failed\n", counts[i]);
                failed = 1;
                all = false;
            }
        }
        if (!all)
            continue;
        std::printf("  bare client (%zu frames per register): %.2f s, %.2f s, %.2f s, %.2f s\n", frames.size(),
                    bare[0], bare[1], bare[2], bare[3]);
        for (const int i : {2, 3})
            std::printf("  %d / 1 registers: program %.2f, bare client %.2f\n", counts[i], times[i] / times[0],
                        bare[i] / bare[0]);
    }
    SetPinger(nullptr);
    cs.reset();
    return failed;
}

// The duplicate check of "Delete And Update PLU" over the whole table,
// barcode1..10 of each PLU: collecting the codes, the barcode, name and
// department checks, and the comparison with one register's tables read
// back (the received files of a register holding the same table; the reads
// themselves are network time). Best and median of kRepeats runs.
int benchCheck(TdxMemData &plu, const PluDownloadResult &files)
{
    // The register's real-data answer: each slot behind its 4-byte index.
    const QByteArray records = readAll(files.pluFile);
    QByteArray realData;
    for (qsizetype at = 0, index = 0; at + 90 <= records.size(); at += 90, ++index) {
        for (int b = 0; b < 4; ++b)
            realData.append(char((index >> (8 * b)) & 0xFF));
        realData.append(records.mid(at, 90));
    }
    const QByteArray barcodes = readAll(files.barcodeFile);
    for (const int extraLimit : {5120, kPlus * 10}) {
        std::vector<double> times;
        int lines = 0;
        for (int i = 0; i < kRepeats; ++i) {
            const auto t0 = Clock::now();
            const LocalPluCodes codes = CollectLocalCodes(plu, 1, kPlus, 10, extraLimit);
            QStringList findings;
            CheckLocalBarcodes(codes, findings);
            CheckLocalNames(codes, findings);
            CompareEcrPluRecords(codes, realData, 2, findings);
            CompareEcrExtraBarcodes(codes, barcodes, kPlus, findings);
            CheckBlankDepartments(plu, 1, kPlus, findings);
            times.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
            lines = int(findings.size());
        }
        std::sort(times.begin(), times.end());
        std::printf("check duplicates: %d PLUs, 10 extra barcodes each, %d collected at most, one register "
                    "(%lld + %lld bytes read back), %d finding lines\n",
                    kPlus, extraLimit, realData.size(), barcodes.size(), lines);
        std::printf("  time: best %.3f s, median %.3f s (target < 1.000 s)\n", times.front(),
                    times[times.size() / 2]);
    }
    return 0;
}

// Upload's import of a full machine-type-2 read: the PLU file of 9999
// records and the extra-barcode file of 5120 entries, decoded and put into
// the table in place of what it held.
int benchImport(TdxMemData &plu, const PluDownloadResult &files)
{
    const QByteArray records = readAll(files.pluFile);
    const QByteArray barcodes = readAll(files.barcodeFile);
    std::vector<double> times;
    int rows = 0;
    int extra = 0;
    for (int i = 0; i < kRepeats; ++i) {
        const auto t0 = Clock::now();
        const PluReadBackRows r = ImportUploadedPlu(2, 1, kPlus, records);
        const ExtraBarcodeRows b = ImportUploadedExtraBarcodes(1, kPlus, barcodes);
        QString error;
        if (!ReplacePluTable(plu, 2, r, b, 100, &error)) {
            std::fprintf(stderr, "import failed: %s\n", qPrintable(error));
            return 1;
        }
        times.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
        rows = plu.recordCount();
        extra = int(b.entries.size());
    }
    std::sort(times.begin(), times.end());
    std::printf("import: %d PLUs and %d extra barcodes read back (machine type 2)\n", rows, extra);
    std::printf("  time: best %.3f s, median %.3f s (target < 1.000 s)\n", times.front(), times[times.size() / 2]);
    return rows == kPlus && extra == 5120 ? 0 : 1;
}

// A program folder with the shipped language files, as the program has it.
bool makeProgramFolder(const QString &folder)
{
    for (const char *language : {"poland", "english"}) {
        const QDir source(QStringLiteral(QELM_LANG_SOURCE "/") + QLatin1String(language));
        const QString target = folder + QLatin1Char('/') + QLatin1String(language);
        if (!QDir().mkpath(target))
            return false;
        for (const QString &name : source.entryList(QDir::Files))
            if (!QFile::copy(source.filePath(name), target + QLatin1Char('/') + name))
                return false;
    }
    SetAppPath(folder);
    SetDataPaths();
    CreateDataFolders();
    // The user accounts need first passwords; a benchmark's are made up.
    QFile config(folder + QStringLiteral("/config.ini"));
    if (!config.open(QIODevice::WriteOnly) ||
        config.write("[Password]\r\nMasterInitialPassword=bench-M4ster\r\nGuestInitialPassword=bench-Gu3st\r\n") < 0)
        return false;
    config.close();
    QString error;
    if (!InitLanguage(SysInfo.AppPath, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return false;
    }
    return QFile::exists(SysInfo.LangPath + QStringLiteral("Language.ini"));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::vector<std::string> args;
    const int done = ParseBenchArgs(argc, argv,
                                    "Usage: bench_plu [load|build|check|import|send]\n"
                                    "PLU editor figures on a full machine-type-2 table: the editor's load,\n"
                                    "building the download files, the duplicate check, the import of a\n"
                                    "full read, and sending 3000 PLUs to 1, 8, 32 and 64 simulated\n"
                                    "registers on loopback. A part named runs alone (load, build, check\n"
                                    "and import still load the table; send with the pause at 0 only).\n",
                                    1, &args);
    if (done >= 0)
        return done;
    const std::string part = args.empty() ? std::string() : args.front();
    if (!part.empty() && part != "load" && part != "build" && part != "check" && part != "import" && part != "send") {
        std::fprintf(stderr, "unknown part: %s\n", part.c_str());
        return 2;
    }
    const auto runs = [&part](const char *name) { return part.empty() || part == name; };
    QTemporaryDir dir;
    if (!makeProgramFolder(dir.path())) {
        std::fprintf(stderr, "cannot make the program folder in %s\n", qPrintable(dir.path()));
        return 1;
    }
    MachineType = 2;
    ApplyAllLimits();
    if (!CreateDataModule()) {
        std::fprintf(stderr, "no data module\n");
        return 1;
    }
    int failed = 0;
    if (part != "send") {
        double load = 0;
        if (!fillTable(DM->dxMDPLU, dir.path(), &load))
            return 1;
        if (runs("build"))
            failed |= benchBuild(DM->dxMDPLU);
        if (runs("check") || runs("import")) {
            const PluDownloadResult files = Download(DM->dxMDPLU, 1, kPlus);
            if (runs("check"))
                failed |= benchCheck(DM->dxMDPLU, files);
            if (runs("import"))
                failed |= benchImport(DM->dxMDPLU, files);
        }
    }
    if (runs("send"))
        failed |= benchSend(dir.path(), part.empty());
    return failed;
}
