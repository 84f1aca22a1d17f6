// The serial session engine on the test fake line and clock, with a register
// behind it whose every answer the input builds: acknowledgements, status,
// upload, memory and SD card blocks with any data, frames of any class and
// sequence, bare bytes, modem result lines, in reads of any size. Two tasks
// run one after the other on one channel.
#include "comm/EcrStatus.h"
#include "comm/serial/BsPort.h"
#include "comm/serial/ModemTables.h"
#include "core/ReceivedFiles.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/serial/SerialFakes.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <algorithm>
#include <cstdlib>

namespace {

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

// The tasks: downloads after the status check, uploads of every kind of
// end, memory read-backs, the SD card walk.
constexpr TCmdType Commands[] = {
    ctDnDep,        ctDnEPLU,        ctDnUPLU,      ctDnPLUKey,    ctDnLogo,
    ctDnEcrPrg,     ctDnMPlu,        ctDeletePLU,   ctDnIdentificationCode,
    ctDnPSetting,   ctBackUpPath,    ctUpPSetting,  ctUpGroup,     ctUpPluData,
    ctUpPluRealData, ctUpXPluRpt,    ctUpXZZRpt,    ctUpZZZRpt,    ctUpEFTPara,
    ctUpIMEI,       ctUpRAM,         ctUpEPROM,     ctUpFiscalDailyReport,
    ctUpSalePluReport, ctUpHotkey,
};
constexpr int CommandCount = int(sizeof Commands / sizeof Commands[0]);

class Input {
public:
    Input(const std::uint8_t *data, std::size_t size) : m_data(data), m_size(size) {}
    bool empty() const { return m_at >= m_size; }
    quint8 byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    QByteArray take(qsizetype n)
    {
        n = std::min<qsizetype>(n, qsizetype(m_size - std::min(m_at, m_size)));
        const QByteArray b(reinterpret_cast<const char *>(m_data + m_at), n);
        m_at += size_t(n);
        return b;
    }

private:
    const std::uint8_t *m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

struct Run {
    explicit Run(Input &in) : in(in)
    {
        auto l = std::make_unique<FakeLine>(QStringLiteral("COM1"), &clock.t);
        line = l.get();
        port = std::make_unique<TBsPort>(std::move(l), clock);
        port->OpenComm(nullptr);
    }

    // One answer to what the engine wrote, as the input says; nothing once
    // the input is used up. Bit 5 of a control byte: another answer follows;
    // bit 6 of the first: the answer comes in reads of the next byte's size.
    void answer(const QByteArray &written)
    {
        const std::optional<Frame> req = ParseFrame(written);
        const quint8 seq = req ? req->seq : 0;
        const quint8 cls = req ? req->cmdClass : 0x80;
        const quint8 sub = req ? req->subCmd : 0;
        QByteArray out;
        int read = 0;
        for (int n = 0; n < 4 && !in.empty(); ++n) {
            const quint8 c = in.byte();
            if (n == 0 && (c & 0x40))
                read = 1 + in.byte() % 64;
            switch (c & 7) {
            case 0: // silence
                break;
            case 1: // acknowledged
                out += Reply(0x80, 14, seq, {}, id);
                break;
            case 2: { // a block for the request, maybe of another sequence
                const quint8 s = c & 0x08 ? in.byte() : seq;
                const int len = c & 0x10 ? in.byte() | (in.byte() << 8) : in.byte();
                out += Reply(cls, sub, s, in.take(len), id);
                break;
            }
            case 3: { // any frame: class, sub-command, sequence, address, data
                const quint8 k = in.byte();
                const quint8 s = in.byte();
                const quint8 q = c & 0x08 ? in.byte() : seq;
                const quint32 from = c & 0x10 ? quint32(in.byte()) << 24 | in.byte() : id;
                out += Reply(k, s, q, in.take(in.byte()), from);
                break;
            }
            case 4: // bare bytes
                out += in.take(in.byte());
                break;
            case 5: // a modem line
                out += QByteArray("\r\n") + ModemResultWords[in.byte() % ModemResultWords.size()] +
                       in.take((c >> 3) & 3) + "\r\n";
                break;
            case 6: { // the status reply
                const int len = in.byte();
                out += Reply(0x80, 12, seq, in.take(len), id);
                break;
            }
            default: // an empty block: the end of an upload or a listing
                out += Reply(cls, sub, c & 0x08 ? quint8(seq + 1) : seq, {}, id);
                break;
            }
            if (!(c & 0x20))
                break;
        }
        const qsizetype size = read > 0 ? read : std::max<qsizetype>(1, out.size());
        for (qsizetype at = 0; at < out.size(); at += size)
            port->receiveBlock(QByteArrayView(out).sliced(at, std::min<qsizetype>(size, out.size() - at)));
    }

    void serve(int steps)
    {
        for (int i = 0; i < steps; ++i) {
            while (answered < line->writes.size()) {
                const QByteArray w = line->writes[answered++].bytes;
                if (!ParseFrame(w) && !port->IsModem)
                    std::abort(); // a direct line carries frames only
                answer(w);
            }
            if (port->Result() != 1 && (in.empty() || !port->IsModem || port->ModemIdle()))
                return;
            const qint64 wake = port->nextWakeMs();
            if (wake < 0)
                return;
            clock.t = std::max(clock.t, wake);
            port->ServicePort();
        }
    }

    Input &in;
    FakeClock clock;
    FakeLine *line;
    std::unique_ptr<TBsPort> port;
    size_t answered = 0;
    quint32 id = 1;
};

// A task as the input says; a link test instead when `linkTest` is set.
TSerialTaskConfig Config(Input &in, const QString &folder, int n, bool *linkTest)
{
    const quint8 pick = in.byte();
    const quint8 flags = in.byte();
    TSerialTaskConfig c;
    c.task.TaskID = n;
    c.task.arrCmd = Commands[pick % CommandCount];
    c.task.arrQelmId = 1;
    c.task.arrFileName = folder + QStringLiteral("task%1.bin").arg(n);
    c.task.arrBackupDir = folder + QStringLiteral("backup");
    c.task.arrParams = in.take(flags & 3);
    c.task.arrTotalPackCnt = (flags >> 2) & 3;
    c.task.arrIsPrn = flags & 0x10;
    c.task.OffLineAfterDelete = flags & 0x20;
    c.task.AddrFrom = in.byte();
    const quint8 logo = in.byte();
    c.task.arrLogoIndex = logo % 8;
    *linkTest = logo & 0x80;
    const quint8 type = in.byte();
    c.machineType = type % 4;
    // A small report limit now and then, so that uploads reach it.
    if (type >> 2)
        c.reportLimit = (type >> 2) * 128;
    c.homeBaud = flags & 0x40 ? 115200 : 9600;
    c.packetSize = PacketDataSize(c.task.arrCmd, 256);
    c.phoneNumber = QStringLiteral("022-123-45-67");
    c.replyTimeout = 5000;
    const bool patchFails = flags & 0x80;
    c.settingsPatch = [patchFails](const QString &file, int, QString *why) {
        if (patchFails) {
            *why = QStringLiteral("refused");
            return false;
        }
        QFile f(file);
        return f.open(QIODevice::ReadWrite) && f.size() > 0 && f.write("P", 1) == 1;
    };
    // What a download sends: a few packets of the input's length.
    QFile f(c.task.arrFileName);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(QByteArray(in.byte() * 4, char(0x5A)));
    return c;
}

// Nothing may land outside the task's own files and the back-up folder.
void CheckFolder(const QString &folder, const QString &backup)
{
    const QStringList allowed = {QStringLiteral("task1.bin"), QStringLiteral("task2.bin"), QStringLiteral("backup")};
    for (const QString &name : QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
        Check(allowed.contains(name));
    const QString base = QDir(backup).absolutePath() + QLatin1Char('/');
    QDirIterator it(backup, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        Check(QFileInfo(it.next()).absoluteFilePath().startsWith(base));
}

} // namespace

std::vector<QByteArray> FuzzSeeds()
{
    // A task: command, flags (no parameters), address, logo, machine type,
    // download size / 4.
    auto task = [](int pick, int size) { return QByteArray(1, char(pick)) + QByteArray(4, '\0') + char(size); };
    const QByteArray ack(1, '\x01');
    const QByteArray status = QByteArray::fromHex("0640") + QByteArray(64, '\0');
    auto block = [](const QByteArray &data) { return QByteArray::fromHex("02") + char(data.size()) + data; };
    const QByteArray empty(1, '\x07');
    QByteArray report(256, 'r');
    report[255] = char(0xA5);
    return {
        // Department download (link, status, packets), then a group upload.
        QByteArray(1, '\0') + task(0, 100) + ack + status + ack + ack + ack + task(12, 0) +
            ack + block("groups") + block("more") + empty,
        // A report in reads of 7 bytes, then a RAM read-back.
        QByteArray(1, '\0') + task(15, 0) + ack + QByteArray::fromHex("52070001") + report + task(20, 0) +
            block("mem") + empty,
        // The SD card walk: a folder and a file at the top, an empty folder, the file.
        QByteArray(1, '\0') + task(10, 0) + ack + block("DOCS D") + block("A.TXT") + empty + empty + block("ab") +
            empty,
        // Through a modem: off line, hang-up, the dial answered, then the task.
        QByteArray(1, '\x80') + task(0, 4) + QByteArray::fromHex("0500") + QByteArray::fromHex("0500") +
            QByteArray::fromHex("0501") + ack + status + ack + ack,
        // Refusals, busy, an id announcement.
        QByteArray(1, '\0') + task(3, 4) + ack + QByteArray::fromHex("03800D") + char(4) + QByteArray("\0E\x01\x02", 4) +
            QByteArray::fromHex("3391040001") + QByteArray::fromHex("038002") + char(0),
    };
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    static const QString folder = FuzzFolder() + QStringLiteral("engine/");
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    EcrStatus.reset();
    QList<SerialEvent> events; // outlives the port, which keeps the sink
    Input in(data + 1, size - 1);
    Run run(in);
    // The first byte: a modem line (bit 7), off the link between the tasks
    // (bit 6), the PLU chain's state before them (bits 0-1).
    const bool modem = data[0] & 0x80;
    run.port->IsModem = modem;
    if (modem)
        run.port->setBaudRate(9600);
    run.port->setPluChainState(data[0] & 3);
    for (int n = 1; n <= 2 && !in.empty(); ++n) {
        bool linkTest = false;
        const TSerialTaskConfig c = Config(in, folder, n, &linkTest);
        run.port->TaskMode = linkTest ? 2 : 0;
        events.clear();
        QString why;
        if (!run.port->beginTask(c, [&events](const SerialEvent &e) { events << e; }, &why)) {
            Check(!why.isEmpty());
            continue;
        }
        run.serve(4000);
        if (run.port->Result() == 1)
            run.port->CancelSession(run.port->SessionId());
        // As the task's thread does once the session is over: a done task's
        // files take their names, any part left goes.
        const bool done = run.port->Result() == 3;
        if (done)
            ReceivedFiles::commitTask(c.task.TaskID, c.task.arrFileName);
        ReceivedFiles::settle(c.task.TaskID, c.task.arrFileName, done);
        // One end per session, and its files closed.
        const qsizetype ends = std::count_if(events.begin(), events.end(),
                                             [](const SerialEvent &e) { return e.kind == SerialEvent::End; });
        Check(ends == 1 && run.port->FileMode() <= 0);
        if (data[0] & 0x40)
            run.port->dropLink();
    }
    CheckFolder(folder, folder + QStringLiteral("backup"));
    return 0;
}
