// Reads that a kill may cut at any moment, for the check by hand that a read
// ended done is never lost (scripts/kill-reads.sh). The real start-up with
// its clean-up, the real queue, scheduler and workers, over two simulated
// registers (tools/regsim): one on UDP, one on a pseudo-terminal.
//
//   read_driver FOLDER UDP_PORT SERIAL_PORT   reads daily reports until killed
//   read_driver FOLDER --check                starts as the program does, then
//                                             checks the folder (exit 0: all well)
//
// While it reads it keeps, in FOLDER:
//   done.log        one line per read ended done: the file and a hash of its bytes
//   violations.log  one line each time the history named a file that was gone
// Each line is synced to the disk before the read goes on, so a kill loses
// none that was written.
#include "app/StartUp.h"
#include "comm/CommSettings.h"
#include "comm/CommSetup.h"
#include "comm/NetworkWorker.h"
#include "comm/Pinger.h"
#include "comm/RegisterArrays.h"
#include "comm/Scheduler.h"
#include "comm/TaskHistoryModel.h"
#include "comm/TaskQueue.h"
#include "comm/TaskWorker.h"
#include "comm/serial/SerialPostInfo.h"
#include "comm/serial/SerialWorker.h"
#include "core/DataModule.h"
#include "core/ModelLimits.h"
#include "core/ReceivedFiles.h"
#include "core/SysInfo.h"
#include "core/WorkFiles.h"
#include "tests/support/TestDialogs.h"
#include "tests/support/TestRegisters.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <QTimer>

#include <unistd.h>

namespace {

class AlivePinger : public Pinger {
public:
    bool ping(const QString &, int, QString *) override { return true; }
};

QString hashOf(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("<unreadable>");
    return QString::fromLatin1(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1).toHex());
}

// Appends the line and syncs it to the disk.
void appendLine(const QString &file, const QString &line)
{
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    f.write((line + QLatin1Char('\n')).toUtf8());
    f.flush();
    ::fsync(f.handle());
}

int check(const QString &folder)
{
    QTextStream out(stdout);
    // What the kill left, before the start cleans up.
    int partsBefore = 0;
    int cutMidway = 0; // parts that had bytes: reads the kill cut
    for (QDirIterator it(folder, QDir::Files | QDir::System, QDirIterator::Subdirectories); it.hasNext();) {
        const QString file = it.next();
        if (ReceivedFiles::isPart(file)) {
            ++partsBefore;
            cutMidway += QFileInfo(file).size() > 0 ? 1 : 0;
        }
    }
    TestDialogs dialogs;
    QString error;
    if (!PrepareProgram(folder, &error)) {
        out << "start failed: " << error << '\n';
        return 2;
    }
    EndProgram();
    int failures = 0;
    const auto fail = [&](const QString &what) {
        out << "FAIL " << what << '\n';
        ++failures;
    };
    int partsAfter = 0;
    for (QDirIterator it(folder, QDir::Files | QDir::System, QDirIterator::Subdirectories); it.hasNext();) {
        const QString file = it.next();
        if (ReceivedFiles::isPart(file)) {
            ++partsAfter;
            fail(QStringLiteral("part left: ") + file);
        }
    }
    TdxMemData list(QStringLiteral("dxRecvList"));
    DefineRecvList(list);
    QStringList listed;
    const QString listFile = folder + QStringLiteral("data/daily.txt");
    if (QFileInfo::exists(listFile) && !list.readTextFile(listFile, &error))
        fail(QStringLiteral("list unreadable: ") + error);
    for (int pos = 0; pos < list.storedRecordCount(); ++pos) {
        const QString file = list.storedValue(QStringLiteral("RECV_FILE"), pos).toString();
        listed << file;
        if (ReceivedFiles::isPart(file) || !QFileInfo::exists(file))
            fail(QStringLiteral("listed but not there: ") + file);
    }
    int done = 0;
    int doneSerial = 0;
    QFile log(folder + QStringLiteral("done.log"));
    if (log.open(QIODevice::ReadOnly)) {
        for (const QByteArray &raw : log.readAll().split('\n')) {
            const QList<QByteArray> parts = raw.split('\t');
            if (parts.size() != 2)
                continue;
            ++done;
            const QString file = QString::fromUtf8(parts[0]);
            doneSerial += QFileInfo(file).fileName().startsWith(QLatin1String("upX_2_")) ? 1 : 0;
            if (!QFileInfo::exists(file))
                fail(QStringLiteral("done read gone: ") + file);
            else if (hashOf(file).toLatin1() != parts[1])
                fail(QStringLiteral("done read changed: ") + file);
            if (!listed.contains(file))
                fail(QStringLiteral("done read not listed: ") + file);
        }
    }
    QFile failedLog(folder + QStringLiteral("failed.log"));
    const int failedReads = failedLog.open(QIODevice::ReadOnly) ? int(failedLog.readAll().count('\n')) : 0;
    QFile violations(folder + QStringLiteral("violations.log"));
    if (violations.open(QIODevice::ReadOnly))
        for (const QByteArray &line : violations.readAll().split('\n'))
            if (!line.isEmpty())
                fail(QString::fromUtf8(line));
    if (QFileInfo::exists(folder + QStringLiteral("data/UnfinishedFiles.txt")))
        fail(QStringLiteral("journal left"));
    out << "parts before the start: " << partsBefore << " (" << cutMidway << " cut mid-read), done reads: " << done
        << " (" << doneSerial << " serial), failed reads: " << failedReads << ", listed: " << listed.size()
        << ", parts after: " << partsAfter
        << ", failures: " << failures << '\n';
    return failures == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 3)
        return 2;
    QString folder = args.at(1);
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    if (args.at(2) == QLatin1String("--check"))
        return check(folder);
    if (args.size() < 4)
        return 2;

    TestDialogs dialogs;
    QString error;
    if (!PrepareProgram(folder, &error))
        return 2;
    AppRunning = true;
    MachineType = 0;
    ApplyAllLimits();
    if (!CreateDataModule())
        return 2;
    CommSettings &cs = CommSettings::instance();
    cs.schedulerPeriod = 50;
    cs.DnMsgTimeout = 400;
    cs.serialLinkTimeout = 150;
    cs.serialOffLinePause = 20;
    cs.udpReplyTimeout = 300;
    cs.pingTimeout = 300;
    AlivePinger pinger;
    SetPinger(&pinger);
    TSerialPostInfo::setEnumerator([] { return QStringList(); });
    ClearWorkerFactories();
    RegisterNetworkWorkers();
    RegisterSerialWorkers();
    AddRegisterRow({.id = 1, .name = QStringLiteral("Udp"), .transport = QStringLiteral("UDP"), .order = 1,
                    .port = args.at(2).toInt()});
    AddRegisterRow({.id = 2, .name = QStringLiteral("Com"), .transport = QStringLiteral("COM"), .order = 2,
                    .commName = args.at(3), .baudRate = 9600});
    OpenRegisterPorts();
    DM->OpenRecvList(QStringLiteral("daily"));

    TfrmDUSck scheduler;
    // As the report forms do with their lists.
    QObject::connect(&ReceivedFileNews::instance(), &ReceivedFileNews::removed, &scheduler,
                     [](const QStringList &files) {
                         if (ClearCutFiles(DM->dxDailyRpt, files) > 0)
                             DM->SaveRecvList(QStringLiteral("daily"));
                     });
    QHash<int, QString> files; // task -> its file
    QObject::connect(&scheduler, &TfrmDUSck::taskReported, &scheduler, [&](int taskId, int kind) {
        if (kind == lkDone && files.contains(taskId))
            appendLine(folder + QStringLiteral("done.log"), files.value(taskId) + QLatin1Char('\t') +
                                                               hashOf(files.value(taskId)));
        if (kind == lkFailed && files.contains(taskId))
            appendLine(folder + QStringLiteral("failed.log"), files.value(taskId));
    });
    const auto queue = [&](int ecrId) {
        const QString file = MakeReportFileName(QStringLiteral("upX_%1_").arg(ecrId));
        TdxMemData &list = DM->dxDailyRpt;
        if (file.isEmpty() || !list.append())
            return;
        list.fieldByName(QStringLiteral("RECV_QELMID")).setAsInteger(ecrId);
        list.fieldByName(QStringLiteral("RECV_FILE")).setAsString(file);
        list.post();
        DM->SaveRecvList(QStringLiteral("daily"));
        TArrTask t;
        t.arrCmd = ctUpDailyReport;
        t.arrQelmId = ecrId;
        t.arrFileName = file;
        t.arrIsPrn = false;
        QMutexLocker lock(&TaskLock);
        if (AddTask(t))
            files.insert(t.TaskID, file);
    };
    QSet<int> told;
    QTimer tick;
    tick.setInterval(20);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        // Two reads of each register waiting or running at any time.
        QHash<int, int> open;
        const TaskHistoryModel *h = scheduler.history();
        for (int row = 0; row < h->rows(); ++row) {
            const int taskId = h->taskOfRow(row);
            if (h->text(row, TaskHistoryModel::ColStatus) == TaskStatusText(TaskRunning) || TaskWorkers::find(taskId)) {
                ++open[h->text(row, TaskHistoryModel::ColEcrId).toInt()];
                continue;
            }
            // An ended task whose worker is gone names no file that is missing.
            const QString file = h->text(row, TaskHistoryModel::ColFile);
            if (!file.isEmpty() && !QFileInfo::exists(file) && !told.contains(taskId)) {
                told.insert(taskId);
                appendLine(folder + QStringLiteral("violations.log"),
                           QStringLiteral("history names a missing file: task %1 %2").arg(taskId).arg(file));
            }
        }
        {
            QMutexLocker lock(&TaskLock);
            const TdxMemData &q = DM->dxCurTask;
            for (int pos = 0; pos < q.storedRecordCount(); ++pos)
                ++open[q.storedValue(QStringLiteral("arrQelmId"), pos).toInt()];
        }
        for (const int ecrId : {1, 2})
            if (open.value(ecrId) < 2)
                queue(ecrId);
    });
    tick.start();
    scheduler.TaskTimer.start();
    return QApplication::exec();
}
