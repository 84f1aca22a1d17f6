/*
 * Answers the register's protocol over UDP, TCP and a pseudo-terminal and injects faults on
 * request. SimEngine lives on its own thread: a transport's bytes become frames, handle() filters
 * and records them, classify() and the fault list settle which kind of reply is due, process()
 * builds it and deliver() sends it through the transport's sink. Status, link and off-line
 * requests begin a new task, after which downloads start their files afresh and uploads start from
 * their first block. RegSim is the caller's side: it runs the thread, reaches the engine by
 * blocking calls and shares the mutex-guarded SimState with it.
 */
#include "tools/regsim/RegSim.h"
#include "tools/regsim/EditorReadBack.h"
#include "tools/regsim/SimBusLink.h"
#include "tools/regsim/SimFiles.h"
#include "tools/regsim/SimJournal.h"
#include "tools/regsim/SimModem.h"
#include "tools/regsim/SimProtocol.h"
#include "tools/regsim/SimUdp.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QPointer>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUdpSocket>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace regsim {

namespace {

// What a request will be answered with, settled before the answer is built so that faults can
// match on it. None means that no reply is sent and no fault counts it. Bus stands for packets of
// the serial bus link, which do not pass through classify().
enum class ReplyKind { None, Status, Ack, Working, Block, Id, Bus };

// The bytes as upper-case hex pairs with a space between, as toHex() gives them.
void appendHex(QByteArray &out, const QByteArray &bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    const qsizetype n = bytes.size();
    if (n == 0)
        return;
    const qsizetype at = out.size();
    // Each byte takes three characters except the last, which has no space after it: 0A FF needs 2
    // * 3 - 1 = 5. The early return above keeps an empty input from cutting a character off the
    // line.
    out.resize(at + 3 * n - 1);
    char *p = out.data() + at;
    for (qsizetype i = 0; i < n; ++i) {
        const auto b = uint8_t(bytes[i]);
        if (i > 0)
            *p++ = ' ';
        *p++ = digits[b >> 4];
        *p++ = digits[b & 15];
    }
}

// Fault::parse() compares with these words and toString() writes them, so a text survives the
// round trip. A new kind needs its word here and its place in the list in parse().
const char *kindWord(Fault::Kind k)
{
    switch (k) {
    case Fault::Kind::Drop:
        return "drop";
    case Fault::Kind::Delay:
        return "delay";
    case Fault::Kind::Twice:
        return "twice";
    case Fault::Kind::Corrupt:
        return "corrupt";
    case Fault::Kind::Busy:
        return "busy";
    case Fault::Kind::Refuse:
        return "refuse";
    case Fault::Kind::WrongSeq:
        return "wrongseq";
    }
    return "";
}

// normaliseMatch() accepts these words and matches() gives them their meaning. A word added only
// here would fall through to the key comparison in matches() and never fire.
const QStringList &replyWords()
{
    static const QStringList words = {QStringLiteral("any"),     QStringLiteral("status"), QStringLiteral("ack"),
                                      QStringLiteral("working"), QStringLiteral("block"),  QStringLiteral("id"),
                                      QStringLiteral("bus")};
    return words;
}

bool isKey(const QString &text)
{
    static const QRegularExpression re(QStringLiteral("^[0-9A-Fa-f]{2}-[0-9A-Fa-f]{2}$"));
    return re.match(text).hasMatch();
}

// A reply word stays as it is; a key or a command becomes "CC-SS".
QString normaliseMatch(const QString &text)
{
    // Words are tried first, then keys, then command names: STATUS becomes status, 80-2f becomes
    // 80-2F, and the rest is left to commandKey(). Fault::parse() takes an empty result as an
    // unknown match.
    const QString lower = text.toLower();
    if (replyWords().contains(lower))
        return lower;
    if (isKey(text))
        return text.toUpper();
    return commandKey(text);
}

// For options that name a command, where a reply word has no meaning. The key 80-2f is stored as
// 80-2F, the form under which blockSize() and answerUpload() look it up.
QString normaliseKey(const QString &text)
{
    if (isKey(text))
        return text.toUpper();
    return commandKey(text);
}

// A key is compared with the class and subcommand of the request, not of the reply: a fault on
// 90-08 fires on the acknowledgement of 90-08, although that reply carries other codes. The word
// "any" covers bus packets too.
bool matches(const QString &match, ReplyKind kind, uint8_t cls, uint8_t sub)
{
    if (kind == ReplyKind::None)
        return false;
    if (match == QLatin1String("any"))
        return true;
    if (match == QLatin1String("status"))
        return kind == ReplyKind::Status;
    if (match == QLatin1String("ack"))
        return kind == ReplyKind::Ack;
    if (match == QLatin1String("working"))
        return kind == ReplyKind::Working;
    if (match == QLatin1String("block"))
        return kind == ReplyKind::Block;
    if (match == QLatin1String("id"))
        return kind == ReplyKind::Id;
    if (match == QLatin1String("bus"))
        return kind == ReplyKind::Bus;
    return match == commandKey(cls, sub);
}

} // namespace

// ---- faults ----

std::optional<Fault> Fault::parse(const QString &text, QString *error)
{
    auto fail = [&](const QString &why) -> std::optional<Fault> {
        if (error)
            *error = QStringLiteral("bad fault \"%1\": %2").arg(text, why);
        return std::nullopt;
    };
    // "delay:80-2F:2:500" has four parts and holds back the second reply to 80-2F for 500 ms.
    // "drop:any:*" has three, and its * becomes nth 0, which SimState::fire() takes as every time.
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() < 3 || parts.size() > 4)
        return fail(QStringLiteral("expected KIND:MATCH:N[:ARG]"));
    Fault f;
    const QString kind = parts[0].toLower();
    static const QList<Kind> kinds = {Kind::Drop, Kind::Delay,  Kind::Twice,   Kind::Corrupt,
                                      Kind::Busy, Kind::Refuse, Kind::WrongSeq};
    bool known = false;
    for (Kind k : kinds) {
        if (kind == QLatin1String(kindWord(k))) {
            f.kind = k;
            known = true;
        }
    }
    if (!known)
        return fail(QStringLiteral("unknown kind \"%1\"").arg(parts[0]));
    // Normalised here only to check it. The match is kept as typed, so that toString() gives it
    // back, and SimState::addFault() normalises it again for use.
    if (normaliseMatch(parts[1]).isEmpty())
        return fail(QStringLiteral("unknown match \"%1\"").arg(parts[1]));
    f.match = parts[1];
    if (parts[2] == QLatin1String("*")) {
        f.nth = 0;
    } else {
        bool ok = false;
        f.nth = parts[2].toInt(&ok);
        if (!ok || f.nth < 1)
            return fail(QStringLiteral("N must be a number from 1 or *"));
    }
    if (parts.size() == 4) {
        bool ok = false;
        // Base 0 also accepts hexadecimal, handy for the code of a refusal as in
        // "refuse:ack:1:0x0102". N above is read as decimal only.
        f.arg = parts[3].toInt(&ok, 0);
        if (!ok || f.arg < 0)
            return fail(QStringLiteral("ARG must be a number from 0"));
        // These three kinds use a number; for the others it is rejected rather than ignored, so
        // that a mistyped fault is noticed.
        if (f.kind != Kind::Delay && f.kind != Kind::Corrupt && f.kind != Kind::Refuse)
            return fail(QStringLiteral("%1 takes no ARG").arg(kind));
    }
    return f;
}

QString Fault::toString() const
{
    QString s = QStringLiteral("%1:%2:%3")
                    .arg(QLatin1String(kindWord(kind)), match, nth == 0 ? QStringLiteral("*") : QString::number(nth));
    // A negative arg means that none was given and is left out, so the text can be parsed again.
    if (arg >= 0)
        s += QStringLiteral(":%1").arg(arg);
    return s;
}

// Faults and the request list, shared by the caller's thread and the simulator's.
class SimState {
public:
    void addFault(const Fault &f)
    {
        QMutexLocker lock(&m_mutex);
        // The match is normalised once here, so that fire() only has to compare. The count of seen
        // replies starts at 0 when the fault is added.
        m_faults.append({f, normaliseMatch(f.match), 0});
    }
    void clearFaults()
    {
        QMutexLocker lock(&m_mutex);
        m_faults.clear();
    }
    // Counts the reply against every fault that matches it; returns those that fire now.
    QList<Fault> fire(ReplyKind kind, uint8_t cls, uint8_t sub)
    {
        // Each matching fault counts the reply, even when another fault fires on it, so the counts
        // are independent. With nth 2 an entry fires when seen reaches 2 and not again; clearing
        // the faults and adding it anew restarts the count.
        QMutexLocker lock(&m_mutex);
        QList<Fault> fired;
        for (Entry &e : m_faults) {
            if (!matches(e.match, kind, cls, sub))
                continue;
            ++e.seen;
            if (e.fault.nth == 0 || e.fault.nth == e.seen)
                fired.append(e.fault);
        }
        return fired;
    }
    void addRequest(const Request &r)
    {
        QMutexLocker lock(&m_mutex);
        m_requests.append(r);
    }
    QList<Request> requests() const
    {
        QMutexLocker lock(&m_mutex);
        // A copy made under the lock, so the caller can walk through it while the simulator's
        // thread goes on appending.
        return m_requests;
    }
    void clearRequests()
    {
        QMutexLocker lock(&m_mutex);
        m_requests.clear();
    }

private:
    struct Entry {
        Fault fault;
        QString match;
        int seen;
    };
    mutable QMutex m_mutex;
    QList<Entry> m_faults;
    QList<Request> m_requests;
};

// ---- the register ----

class SimEngine : public QObject {
public:
    SimEngine(const Options &options, std::shared_ptr<SimState> state, std::shared_ptr<FirmwareStore> firmware)
        : m_options(options), m_state(std::move(state)), m_firmware(std::move(firmware)),
          m_eraseLeft(options.eraseWorkingReplies)
    {
    }

    bool setUp();
    void tearDown();
    Ports ports() const { return m_ports; }
    QString error() const { return m_error; }
    void ringModem();
    const SimModem *modem() const { return m_modem.get(); }

private:
    using Sink = std::function<void(const QByteArray &)>;

    // Progress of one upload, kept per command key. A request that repeats lastSeq gets lastBlock
    // again; next is the index of the block to send after that one. Task numbers start at 0, so
    // the initial -1 matches none and a fresh entry loads its blocks first.
    struct Upload {
        int task = -1;
        QString path;
        int lastSeq = -1;
        QList<QByteArray> blocks;
        int next = 0;
        QByteArray lastBlock;
    };

    void readUdp(QByteArrayView datagram, const SimUdp::Peer &from);
    void readProgramUdp();
    void acceptTcp();
    void readPty();
    void writePty(const QByteArray &bytes);
    void setUpBusLink();
    QByteArray throughModem(const QByteArray &bytes);
    void handle(const FrameReader::Item &item, const QString &transport, const Sink &sink);
    ReplyKind classify(const Frame &req) const;
    QByteArray process(const Frame &req);
    QByteArray answerUpload(const Frame &req);
    std::optional<QList<QByteArray>> loadBlocks(const Frame &req, const QString &path) const;
    int blockSize(uint8_t cls, uint8_t sub) const;
    // Editor uploads answered with what was downloaded (EditorReadBack.h).
    std::optional<QList<QByteArray>> editorReadBack(const Frame &req) const;
    QByteArray statusData() const;
    void deliver(QByteArray reply, const QList<Fault> &fired, const Sink &sink);
    bool storeDownload(const QString &key, uint8_t seq, const QByteArray &bytes);
    void newTask(const QString &reason);
    void log(const QString &line) const;
    // Whether anything is logged: lines are formatted only then.
    bool logging() const { return m_files.enabled(); }
    void logBytes(const QByteArray &line) const;
    void flushLog() const;
    void writeFile(const QString &name, const QByteArray &bytes, bool append) const;
    Frame replyTo(const Frame &req, uint8_t cls, uint8_t sub, const QByteArray &data = {}) const;

    Options m_options;
    std::shared_ptr<SimState> m_state;
    std::shared_ptr<FirmwareStore> m_firmware;
    Ports m_ports;
    QString m_error;

    SimUdp *m_udp = nullptr;
    QUdpSocket *m_programUdp = nullptr;
    QTcpServer *m_tcp = nullptr;
    // A TCP stream can split a frame anywhere, so each connection keeps its own reader between
    // reads.
    QHash<QTcpSocket *, FrameReader> m_tcpReaders;
    // -1 stands for not open; tearDown() and writePty() go by it.
    int m_master = -1;
    int m_slave = -1;
    QSocketNotifier *m_ptyNotifier = nullptr;
    FrameReader m_ptyReader;
    int m_serialBaud = 9600;
    // The serial bus link shares the line; it talks from a wake burst or a
    // bus frame start until a register frame begins.
    SimBusLink m_bus;
    bool m_busMode = false;
    std::unique_ptr<SimModem> m_modem; // --modem: the serial line leads through it
    bool m_ringArmed = false;

    mutable SimFiles m_files;
    // The log lines of the frame being handled, written at once at its end.
    mutable QByteArray m_logBatch;
    mutable bool m_batching = false;

    // Number of the current task. Files, uploads and read-back tables keep the number they were
    // made under, and a difference tells that they belong to an earlier task. Beginning a task
    // therefore only has to raise this number.
    int m_task = 0;
    // Bare PLU erases still to be answered with "still working" in this task.
    int m_eraseLeft = 0;
    QHash<QString, int> m_downloadTask;  // key -> task whose data the file holds
    QHash<QString, int> m_lastStoredSeq; // key -> sequence of the packet stored last
    QHash<QString, Upload> m_uploads;    // key -> upload being answered

    // The register's PLU table and extra-barcode table, slot by slot, as the
    // downloads placed them (0xFF: an empty slot).
    void storeInSlots(const Frame &req);
    std::optional<QByteArray> answerFromSlots(const Frame &req) const;
    int pluRecordSize() const;
    int pluRecordsPerPacket() const;
    int pluSlotCount() const;
    QByteArray m_pluSlots;
    QByteArray m_barcodeSlots;

    // The department, group and hot-key tables as the last download of each
    // left them; their uploads read them back.
    struct ReadBack {
        int task = -1;
        int lastSeq = -1;
        QByteArray data;
    };
    void keepForReadBack(const Frame &req);
    std::optional<QList<QByteArray>> readBackBlocks(const Frame &req) const;
    QHash<QString, ReadBack> m_readBack; // upload key -> table
};

// Bytes of one PLU slot. setUp() sizes the table with it, and storeInSlots() and answerFromSlots()
// find a slot by it: slot 10 starts at byte 800 on machine type 0 and at byte 900 on type 2.
int SimEngine::pluRecordSize() const
{
    const int t = m_options.machineType;
    return t == 2 ? 90 : (t >= 5 && t <= 7 ? 128 : 80);
}

// The unit in which the counter of 80-05 moves: packet 2 starts at 2 * 3 * 80 = byte 480 on
// machine type 0 and at 2 * 2 * 90 = byte 360 on type 2.
int SimEngine::pluRecordsPerPacket() const
{
    const int t = m_options.machineType;
    return t == 2 || (t >= 5 && t <= 7) ? 2 : 3;
}

int SimEngine::pluSlotCount() const
{
    return m_options.machineType == 2 ? 9999 : 3000;
}

// 90-08 and 90-0A packets land at the slots their counter names (a PLU
// record counter, a 256-byte block counter); a PLU erase empties the table
// and a deletion its one slot.
void SimEngine::storeInSlots(const Frame &req)
{
    // The counter comes low byte first: 2C 01 is 300, which on machine type 0 puts a PLU record at
    // byte 300 * 80 = 24000.
    const int counter = req.param7 | (req.param8 << 8);
    const auto place = [this](QByteArray &table, qsizetype at, const QByteArray &data, const char *what) {
        // Cuts the packet to what fits: with 100 bytes left in the table, a 240-byte packet stores
        // its first 100, and one that starts past the end stores nothing. The table must not grow,
        // since the reads take its size as the end of the data.
        const qsizetype n = std::min<qsizetype>(data.size(), std::max<qsizetype>(0, table.size() - at));
        if (n > 0)
            table.replace(at, n, data.left(n));
        if (logging())
            logBytes(QByteArray("    ") + what + " bytes " + QByteArray::number(at) + ".." +
                     QByteArray::number(at + n - 1) + " stored");
    };
    switch (req.sub) {
    case SubErasePlu:
        // Only an erase without data empties the table; one that carries data is placed like a
        // record packet.
        if (req.data.isEmpty())
            m_pluSlots.fill(char(0xFF));
        else
            place(m_pluSlots, qsizetype(counter) * pluRecordSize(), req.data, "PLU slot");
        break;
    case SubDnUPlu:
        place(m_pluSlots, qsizetype(counter) * pluRecordSize(), req.data, "PLU slot");
        break;
    case SubDnMPlu:
        place(m_barcodeSlots, qsizetype(counter) * 256, req.data, "extra-barcode");
        break;
    case SubDeletePlu:
        // Deletions count the slots from 1, so number 1 is slot 0; 0 and numbers beyond the table
        // change nothing. The slot is overwritten instead of removed, because later slots must
        // keep their positions.
        if (counter >= 1 && counter <= pluSlotCount())
            m_pluSlots.replace(qsizetype(counter - 1) * pluRecordSize(), pluRecordSize(),
                               QByteArray(pluRecordSize(), char(0xFF)));
        break;
    default:
        break;
    }
}

// Reads of the PLU tables without a fixture: 80-05 the packet its counter
// names, 80-0A the 256-byte block its counter names, 80-06 (a plain
// request) whole real-data records from the record index its counter names,
// each a 4-byte index and the first 80 bytes of the slot (90 on machine
// type 2). Past the table: an empty block.
std::optional<QByteArray> SimEngine::answerFromSlots(const Frame &req) const
{
    if (req.cls != ClassRequest)
        return std::nullopt;
    // 80-06 is answered from the slots only when its data is exactly FF FF. With other data it
    // takes the fixture and read-back path of answerUpload().
    const bool plainRequest = req.data == QByteArray("\xFF\xFF", 2);
    if (req.sub != SubUpPluData && req.sub != SubUpMPlu && !(req.sub == SubUpPluRealData && plainRequest))
        return std::nullopt;
    // An existing fixture file wins over the slots, so this steps aside and lets answerUpload()
    // load it.
    if (!m_options.fixtures.isEmpty() &&
        QFile::exists(QDir(m_options.fixtures).filePath(commandKey(req.cls, req.sub) + QStringLiteral(".bin"))))
        return std::nullopt;
    const qsizetype counter = req.param7 | (req.param8 << 8);
    const int r = pluRecordSize();
    if (req.sub == SubUpPluData) {
        const qsizetype n = pluRecordsPerPacket();
        // min() keeps the start inside the table, so a packet beyond it yields an empty block. On
        // machine type 0 the table has 240000 bytes in packets of 240, so packet 1000 is the first
        // empty one.
        return m_pluSlots.mid(std::min(counter * n * r, m_pluSlots.size()), n * r);
    }
    if (req.sub == SubUpMPlu)
        return m_barcodeSlots.mid(std::min(counter * 256, m_barcodeSlots.size()), 256);
    // Three records of 4 + 80 bytes make 252, two of 4 + 90 make 188, the same sizes blockSize()
    // gives for 80-06. Change both together.
    const int perBlock = m_options.machineType == 2 ? 2 : 3;
    const int kept = m_options.machineType == 2 ? 90 : 80;
    QByteArray block;
    for (qsizetype i = counter; i < counter + perBlock && i < pluSlotCount(); ++i) {
        // The record index goes out low byte first: slot 300 is 2C 01 00 00. The last block is
        // shorter when the table ends within it.
        for (int b = 0; b < 4; ++b)
            block.append(char((i >> (8 * b)) & 0xFF));
        block.append(m_pluSlots.mid(i * r, kept));
    }
    return block;
}

// The termios constant for a line speed; LineSpeed() goes the other way. The constants are not the
// speeds themselves, so a number cannot be passed through, and one that is not listed falls back
// to 9600.
static speed_t SpeedCode(int baud)
{
    switch (baud) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return B9600;
    }
}

namespace {

// Download key -> the upload key that reads the same table back.
QString readBackKeyOf(uint8_t cls, uint8_t sub)
{
    if (cls != ClassDownload)
        return {};
    switch (sub) {
    case 0x01: // departments
        return commandKey(ClassRequest, 0x04);
    case 0x09: // groups
        return commandKey(ClassRequest, 0x09);
    case 0x0D: // hot keys
        return commandKey(ClassRequest, 0x0B);
    default:
        return {};
    }
}

} // namespace

// Each task's download replaces the kept table; a repeated packet (a retry
// after a lost acknowledgement) is not kept twice.
void SimEngine::keepForReadBack(const Frame &req)
{
    const QString key = readBackKeyOf(req.cls, req.sub);
    // Only the download commands mapped by readBackKeyOf() are kept, and a packet without data
    // adds nothing.
    if (key.isEmpty() || req.data.isEmpty())
        return;
    ReadBack &table = m_readBack[key];
    // A new task starts with lastSeq -1, which no sequence byte equals, so its first packet is
    // taken even if it has the sequence the last task ended on. Within a task, sequences 5, 5, 6
    // keep two packets.
    if (table.task != m_task)
        table = ReadBack{m_task, -1, {}};
    else if (table.lastSeq == req.seq)
        return;
    table.data += req.data;
    table.lastSeq = req.seq;
}

// An upload without a fixture reads back the kept table in 256-byte blocks.
std::optional<QList<QByteArray>> SimEngine::readBackBlocks(const Frame &req) const
{
    // Nothing when the table was never downloaded, which answerUpload() turns into a refusal. The
    // table outlives its task, so a later task can read it. A table of 600 bytes gives blocks of
    // 256, 256 and 88 unless the block size was changed.
    const auto it = m_readBack.constFind(commandKey(req.cls, req.sub));
    if (it == m_readBack.constEnd())
        return std::nullopt;
    QList<QByteArray> blocks;
    const int size = blockSize(req.cls, req.sub);
    for (qsizetype at = 0; at < it->data.size(); at += size)
        blocks.append(it->data.mid(at, size));
    return blocks;
}

bool SimEngine::setUp()
{
    // Both tables start as empty slots and keep their size: the PLU table has 3000 * 80 = 240000
    // bytes on machine type 0 and 9999 * 90 = 899910 on type 2. The barcode table holds 64 blocks
    // of 256 bytes, or 320 on type 2. They outlast tasks but not the engine.
    m_pluSlots = QByteArray(qsizetype(pluSlotCount()) * pluRecordSize(), char(0xFF));
    m_barcodeSlots = QByteArray(qsizetype(m_options.machineType == 2 ? 5120 : 1024) * 16, char(0xFF));
    if (!m_options.folder.isEmpty() && !QDir().mkpath(m_options.folder)) {
        m_error = QStringLiteral("cannot create folder %1").arg(m_options.folder);
        return false;
    }
    m_files.setFolder(m_options.folder);
    // A negative port leaves a transport out and 0 lets the system choose one; the number really
    // bound goes into m_ports. A failure returns at once with m_error set, and RegSim::start()
    // then has tearDown() release what was opened before it.
    if (m_options.udpPort >= 0) {
        m_udp = new SimUdp(this);
        QString why;
        if (!m_udp->bind(m_options.host, quint16(m_options.udpPort), &why)) {
            m_error = QStringLiteral("UDP port %1: %2").arg(m_options.udpPort).arg(why);
            return false;
        }
        m_ports.udp = m_udp->localPort();
        m_udp->setHandler([this](QByteArrayView datagram, const SimUdp::Peer &from) { readUdp(datagram, from); });
    }
    m_firmware->setFolder(m_options.folder);
    m_firmware->setOptions(m_options.firmware);
    if (m_options.firmware.programPort >= 0) {
        m_programUdp = new QUdpSocket(this);
        if (!m_programUdp->bind(m_options.host, quint16(m_options.firmware.programPort))) {
            m_error = QStringLiteral("UDP program port %1: %2")
                          .arg(m_options.firmware.programPort)
                          .arg(m_programUdp->errorString());
            return false;
        }
        m_ports.program = m_programUdp->localPort();
        connect(m_programUdp, &QUdpSocket::readyRead, this, [this] { readProgramUdp(); });
    }
    if (m_options.tcpPort >= 0) {
        m_tcp = new QTcpServer(this);
        if (!m_tcp->listen(m_options.host, quint16(m_options.tcpPort))) {
            m_error = QStringLiteral("TCP port %1: %2").arg(m_options.tcpPort).arg(m_tcp->errorString());
            return false;
        }
        m_ports.tcp = m_tcp->serverPort();
        connect(m_tcp, &QTcpServer::newConnection, this, [this] { acceptTcp(); });
    }
    if (m_options.serial) {
        // O_NOCTTY keeps the pseudo-terminal from becoming this process's controlling terminal.
        // The slave can be opened only after grantpt() and unlockpt(), hence the order.
        m_master = posix_openpt(O_RDWR | O_NOCTTY);
        char name[128] = {};
        if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0 ||
            ptsname_r(m_master, name, sizeof name) != 0) {
            m_error = QStringLiteral("pseudo-terminal: %1").arg(QString::fromLocal8Bit(strerror(errno)));
            return false;
        }
        // Our own open end keeps the line alive while the program closes and reopens
        // it, and raw mode stops the line discipline from echoing replies back to us.
        m_slave = ::open(name, O_RDWR | O_NOCTTY);
        termios tio{};
        if (m_slave < 0 || tcgetattr(m_slave, &tio) != 0) {
            m_error = QStringLiteral("pseudo-terminal %1: %2").arg(QLatin1String(name), strerror(errno));
            return false;
        }
        cfmakeraw(&tio);
        // The line starts at the register's speed; a program that opens it sets its own.
        cfsetspeed(&tio, SpeedCode(m_options.serialBaud));
        tcsetattr(m_slave, TCSANOW, &tio);
        // readPty() reads until nothing is left, which would hang the thread on a blocking
        // descriptor. In return writePty() has to cope with EAGAIN.
        fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
        m_ports.serial = QString::fromLocal8Bit(name);
        m_serialBaud = m_options.serialBaud;
        if (m_options.modem)
            m_modem = std::make_unique<SimModem>(m_options.modemAnswers);
        m_ptyNotifier = new QSocketNotifier(m_master, QSocketNotifier::Read, this);
        connect(m_ptyNotifier, &QSocketNotifier::activated, this, [this] { readPty(); });
        setUpBusLink();
    }
    log(QStringLiteral("--- start register id %1 machine type %2")
            .arg(m_options.registerId)
            .arg(m_options.machineType));
    return true;
}

void SimEngine::tearDown()
{
    // The notifier goes before its descriptor is closed, so it does not watch a number that is
    // closed or already reused. All of this has to run on the engine's thread, to which the
    // notifier, sockets and timers belong.
    delete m_ptyNotifier;
    m_ptyNotifier = nullptr;
    if (m_master >= 0)
        ::close(m_master);
    if (m_slave >= 0)
        ::close(m_slave);
    m_master = m_slave = -1;
    m_tcpReaders.clear();
    // Sockets, the server and pending delayed replies.
    const QObjectList kids = children();
    // Works on a copy of the list, since each child takes itself off the parent's list while it is
    // deleted. Replies still waiting for their delay are lost with their timers.
    qDeleteAll(kids);
    m_udp = nullptr;
    m_programUdp = nullptr;
    m_tcp = nullptr;
}

void SimEngine::readProgramUdp()
{
    while (m_programUdp && m_programUdp->hasPendingDatagrams()) {
        // pendingDatagramSize() can return -1, which must not become a buffer size. The buffer is
        // cut to the bytes really received before it is answered, and an empty answer sends
        // nothing.
        QByteArray datagram(qMax<qint64>(m_programUdp->pendingDatagramSize(), 0), '\0');
        QHostAddress from;
        quint16 port = 0;
        const qint64 got = m_programUdp->readDatagram(datagram.data(), datagram.size(), &from, &port);
        if (got < 0)
            continue;
        datagram.resize(got);
        const QByteArray reply = AnswerProgramDatagram(*m_firmware, datagram);
        if (!reply.isEmpty())
            m_programUdp->writeDatagram(reply, from, port);
    }
}

void SimEngine::readUdp(QByteArrayView datagram, const SimUdp::Peer &from)
{
    // Each datagram stands alone: a partial frame in it is not continued by the next.
    FrameReader reader;
    // The sender's address is captured by value, since a delayed reply goes out after readUdp()
    // has returned.
    const Sink sink = [this, from](const QByteArray &bytes) {
        if (m_udp)
            m_udp->send(bytes, from);
    };
    for (const FrameReader::Item &item : reader.feed(datagram.toByteArray()))
        handle(item, QStringLiteral("udp"), sink);
}

void SimEngine::acceptTcp()
{
    while (QTcpSocket *socket = m_tcp->nextPendingConnection()) {
        m_tcpReaders.insert(socket, FrameReader());
        QPointer<QTcpSocket> guard(socket);
        connect(socket, &QTcpSocket::readyRead, this, [this, guard] {
            if (!guard)
                return;
            const QByteArray bytes = guard->readAll();
            // A delayed reply can outlive the connection, so the sink checks at sending time that
            // the socket still exists and is connected; otherwise the reply is discarded.
            const Sink sink = [guard](const QByteArray &reply) {
                if (guard && guard->state() == QAbstractSocket::ConnectedState) {
                    guard->write(reply);
                    guard->flush();
                }
            };
            const QList<FrameReader::Item> items = m_tcpReaders[guard.data()].feed(bytes);
            for (const FrameReader::Item &item : items)
                handle(item, QStringLiteral("tcp"), sink);
        });
        // Also sent while the socket is being destroyed, when it is no
        // QTcpSocket any more: only its QObject part is used then.
        QPointer<QObject> alive(socket);
        connect(socket, &QTcpSocket::disconnected, this, [this, socket, alive] {
            if (!alive)
                return;
            m_tcpReaders.remove(socket);
            alive->deleteLater();
        });
    }
}

namespace {

// The speed the program set on its end of the line: Linux reports the
// slave's settings on the master.
int LineSpeed(int fd)
{
    termios tio{};
    if (tcgetattr(fd, &tio) != 0)
        return 0;
    switch (cfgetospeed(&tio)) {
    case B1200: return 1200;
    case B2400: return 2400;
    case B4800: return 4800;
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    // 0 for a speed that is not listed or could not be read. The register's line speed is never 0,
    // so readPty() treats such bytes as noise unless a modem is in front.
    default: return 0;
    }
}

} // namespace

void SimEngine::readPty()
{
    char buffer[4096];
    // Drains the line. Each chunk passes the modem if there is one, then the bus link, then the
    // speed check, and only what is left reaches the frame reader.
    for (;;) {
        const ssize_t got = ::read(m_master, buffer, sizeof buffer);
        if (got <= 0)
            break;
        const int speed = LineSpeed(m_master);
        QByteArray chunk(buffer, int(got));
        if (m_modem) {
            // The modems carry the speed; the register hears only the data of a call.
            chunk = throughModem(chunk);
            if (chunk.isEmpty())
                continue;
        }
        // Bus traffic is looked for only while no register frame is half read, since the data of a
        // frame may hold the same bytes. Once in bus mode, chunks go to the bus link until it
        // hands bytes back in rest; those begin a register frame and are handled below in the same
        // pass.
        if (m_busMode || (m_ptyReader.idle() && SimBusLink::startsBusTraffic(chunk))) {
            m_busMode = true;
            QByteArray rest;
            writePty(m_bus.feed(chunk, speed, &rest));
            if (rest.isEmpty())
                continue;
            m_busMode = false;
            chunk = rest;
        }
        // At another speed the register hears only noise.
        if (!m_modem && speed != m_serialBaud) {
            // A frame begun before the noise cannot be continued after it, so its bytes are
            // dropped too.
            m_ptyReader.clear();
            log(QStringLiteral("serial noise at %1 baud (line at %2): %3 bytes")
                    .arg(speed)
                    .arg(m_serialBaud)
                    .arg(got));
            continue;
        }
        const Sink sink = [this](const QByteArray &bytes) { writePty(bytes); };
        // A link request handled here moves the line speed for the chunks that follow. param7 is
        // the divisor of 115200: 12 gives 9600, 6 gives 19200 and 1 gives 115200. Zero is passed
        // over, as it would divide by zero.
        for (const FrameReader::Item &item : m_ptyReader.feed(chunk)) {
            handle(item, QStringLiteral("serial"), sink);
            // Acknowledged at the old speed; the next frame comes at the new one.
            if (item.ok && item.frame.cls == ClassRequest && item.frame.sub == SubSetBaud &&
                uint16_t(item.frame.address) == uint16_t(m_options.registerId & 0xFFFF) && item.frame.param7 > 0)
                m_serialBaud = 115200 / item.frame.param7;
        }
    }
}

void SimEngine::setUpBusLink()
{
    // The program query's answer and the image store are the firmware
    // download's, whatever line it came over.
    m_bus.queryAnswer = [this] { return m_firmware->queryAnswer(); };
    m_bus.keep = [this](const BusPacket &p) { return m_firmware->received(p.command, p.param, p.data); };
    m_bus.log = [this](const QString &line) { log(line); };
    // Three kinds of fault have a meaning on the bus; the others are counted by fire() but change
    // nothing here. When several fire at once, the one added first decides.
    m_bus.fault = [this] {
        for (const Fault &f : m_state->fire(ReplyKind::Bus, 0, 0)) {
            if (f.kind == Fault::Kind::Drop)
                return SimBusLink::Fault::Drop;
            if (f.kind == Fault::Kind::Refuse)
                return SimBusLink::Fault::Nak;
            if (f.kind == Fault::Kind::Corrupt)
                return SimBusLink::Fault::CorruptReply;
        }
        return SimBusLink::Fault::None;
    };
    // Bus packets join the same request list as frames, with the command in cls and the parameter
    // split low byte first: 0x1234 gives param7 34 and param8 12. busAnswered tells them apart by
    // whether they were acknowledged.
    m_bus.onPacket = [this](const BusPacket &p, bool acknowledged) {
        Request r;
        r.transport = QStringLiteral("bus");
        r.cls = p.command;
        r.param7 = quint8(p.param & 0xFF);
        r.param8 = quint8(p.param >> 8);
        r.data = p.data;
        r.busAnswered = acknowledged;
        m_state->addRequest(r);
    };
}

QByteArray SimEngine::throughModem(const QByteArray &bytes)
{
    // What the modem says itself goes straight back to the program. The return value is the data
    // of a call, the only part the register gets to see.
    QByteArray said;
    const QByteArray data = m_modem->feed(bytes, &said);
    if (!said.isEmpty()) {
        log(QStringLiteral("modem: %1").arg(QString::fromLatin1(said.simplified())));
        writePty(said);
    }
    // A call is scheduled when the modem is set to answer and is not in one. m_ringArmed keeps the
    // next chunks from scheduling more until ringModem() clears it.
    if (m_options.modemRingMs >= 0 && m_modem->autoAnswer() && !m_modem->online() && !m_ringArmed) {
        m_ringArmed = true;
        QTimer::singleShot(m_options.modemRingMs, this, [this] { ringModem(); });
    }
    return data;
}

void SimEngine::ringModem()
{
    if (!m_modem || m_master < 0)
        return;
    m_ringArmed = false;
    log(QStringLiteral("modem: incoming call"));
    writePty(m_modem->ring());
}

void SimEngine::writePty(const QByteArray &reply)
{
    QByteArray bytes = reply;
    QList<qsizetype> cuts;
    if (m_options.serialNoise) {
        // A stray start byte and bits of line noise, then the reply in three pieces.
        bytes = QByteArray::fromHex("00AA55F013") + reply;
        // Positions in the padded bytes. A 30-byte reply makes 35 bytes, cut at 3, 15 and 25, so
        // the writes are 3, 12, 10 and 10 bytes long, and the second joins the last two noise
        // bytes to the start of the reply.
        cuts = {3, 5 + reply.size() / 3, 5 + 2 * reply.size() / 3};
    }
    qsizetype done = 0;
    int stalls = 0;
    while (m_master >= 0 && done < bytes.size()) {
        // Finds the first cut beyond what was written. After a short write done lies inside a
        // piece, and the next turn goes on to the same cut.
        qsizetype until = bytes.size();
        for (qsizetype c : cuts)
            if (c > done) {
                until = c;
                break;
            }
        const ssize_t n = ::write(m_master, bytes.constData() + done, size_t(until - done));
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // The count runs over the whole reply: after 99 waits of 1 ms the rest is given up and
        // logged, so a line that nobody reads cannot hold up the simulator's thread for good.
        if (n < 0 && errno == EAGAIN && ++stalls < 100) {
            QThread::msleep(1); // the line is full; the reader drains it
            continue;
        }
        log(QStringLiteral("serial write failed: %1").arg(QString::fromLocal8Bit(strerror(errno))));
        return;
    }
}

// Names the kind of reply before process() runs and changes no state itself, because the faults
// are chosen first: a busy register must not have taken anything from the frame. An off-line
// request gets None, and handle() then begins a new task without replying.
ReplyKind SimEngine::classify(const Frame &req) const
{
    switch (req.cls) {
    case ClassIdQuery:
        return ReplyKind::Id;
    case ClassRequest:
        if (req.sub == SubOffLine)
            return ReplyKind::None;
        if (req.sub == SubStatus)
            return ReplyKind::Status;
        if (req.sub == SubSetBaud || req.sub == SubIdentification)
            return ReplyKind::Ack;
        return ReplyKind::Block;
    case 0x81:
    case 0x82:
    case 0x83:
    case 0x84:
    case ClassSdList:
    case ClassSdFile:
        return ReplyKind::Block;
    case ClassDownload:
        // Reads the count that process() lowers only afterwards. With two working replies set,
        // three bare erases are classed Working, Working and Ack.
        return req.sub == SubErasePlu && m_eraseLeft > 0 ? ReplyKind::Working : ReplyKind::Ack;
    case ClassJournal:
        return ReplyKind::Block;
    default:
        return ReplyKind::None;
    }
}

void SimEngine::handle(const FrameReader::Item &item, const QString &transport, const Sink &sink)
{
    // The frame's log lines go out in one write when it has been handled.
    struct Batch {
        const SimEngine *e;
        explicit Batch(const SimEngine *engine) : e(engine) { e->m_batching = true; }
        ~Batch()
        {
            // Runs on each way out of handle(), early returns included, so lines about dropped and
            // ignored frames are written too.
            e->flushLog();
            e->m_batching = false;
        }
    } batch(this);
    if (!item.ok) {
        // Indexed by the frame reader's error code, so the texts must stay in the order of that
        // enumeration.
        static const char *why[] = {"bad header sum", "bad CRC", "length above 4096"};
        log(QStringLiteral("%1 dropped (%2): %3").arg(transport, QLatin1String(why[int(item.error)]), toHex(item.raw)));
        return;
    }
    const Frame &req = item.frame;
    const uint16_t ours = uint16_t(m_options.registerId & 0xFFFF);
    // A frame's address holds only the two low bytes of the id: register 0x00012345 answers to
    // 0x2345.
    const bool addressed = req.address == ours && req.const1 == 0x11 && req.const2 == 0x71;
    // An id query may come before the program knows the id; the serial line's
    // off-line frame goes to address 1.
    const bool offLine = req.cls == ClassRequest && req.sub == SubOffLine;
    if (!addressed && req.cls != ClassIdQuery && !(offLine && req.address == 1)) {
        log(QStringLiteral("%1 ignored (address %2): %3")
                .arg(transport, QString::number(req.address, 16).rightJustified(4, QLatin1Char('0')), toHex(item.raw)));
        return;
    }
    // Recorded before faults are chosen, so requests() also shows frames that are then refused or
    // whose reply is dropped. A retry is an entry of its own.
    m_state->addRequest({transport, req.cls, req.sub, req.param7, req.param8, req.seq, req.data});
    if (logging()) {
        static const char digits[] = "0123456789ABCDEF";
        static const char lower[] = "0123456789abcdef";
        // A finished line reads "udp 80-05 seq=03 p=0200 len=2 data=FF FF", with the parameter
        // bytes in the order they travel, low byte first. Class, parameters and data are in
        // upper-case hex, the sequence in lower case.
        QByteArray line;
        line.reserve(transport.size() + 40 + 3 * req.data.size());
        line += transport.toLatin1();
        line += ' ';
        line += char(digits[req.cls >> 4]);
        line += char(digits[req.cls & 15]);
        line += '-';
        line += char(digits[req.sub >> 4]);
        line += char(digits[req.sub & 15]);
        line += " seq=";
        line += char(lower[req.seq >> 4]);
        line += char(lower[req.seq & 15]);
        line += " p=";
        for (const uint8_t b : {req.param7, req.param8}) {
            line += char(digits[b >> 4]);
            line += char(digits[b & 15]);
        }
        line += " len=";
        line += QByteArray::number(req.data.size());
        line += " data=";
        appendHex(line, req.data);
        logBytes(line);
    }

    const ReplyKind kind = classify(req);
    if (kind == ReplyKind::None) {
        if (offLine)
            newTask(QStringLiteral("off-line"));
        return;
    }
    // Asked exactly once per answered frame, since each call moves the counts of the matching
    // faults.
    const QList<Fault> fired = m_state->fire(kind, req.cls, req.sub);
    auto has = [&fired](Fault::Kind k) {
        return std::any_of(fired.begin(), fired.end(), [k](const Fault &f) { return f.kind == k; });
    };
    QByteArray reply;
    // Busy wins over Refuse, and both skip process(): no file, slot, task or erase count changes,
    // so a retry is handled like a first attempt. deliver() still applies the other fired faults
    // to such a reply.
    if (has(Fault::Kind::Busy)) {
        // A busy or refusing register takes nothing from the frame.
        reply = buildFrame(replyTo(req, ClassRequest, SubBusy));
    } else if (has(Fault::Kind::Refuse)) {
        QByteArray data;
        for (const Fault &f : fired) {
            // The optional code goes out as 00, the letter E and two bytes, high byte first:
            // 0x0102 gives 00 45 01 02. Without a code the data stays empty, and when several
            // refusals carry one the last counts.
            if (f.kind == Fault::Kind::Refuse && f.arg >= 0)
                data = QByteArray(1, '\0') + 'E' + char((f.arg >> 8) & 0xFF) + char(f.arg & 0xFF);
        }
        reply = buildFrame(replyTo(req, ClassRequest, SubRefused, data));
    } else {
        reply = process(req);
    }
    if (!reply.isEmpty())
        deliver(reply, fired, sink);
}

// Echoes the request's parameter bytes and sequence, so that the program can pair the reply with
// its request. The address is this register's own rather than the request's, which may differ for
// an id query.
Frame SimEngine::replyTo(const Frame &req, uint8_t cls, uint8_t sub, const QByteArray &data) const
{
    Frame f;
    f.address = uint16_t(m_options.registerId & 0xFFFF);
    f.cls = cls;
    f.sub = sub;
    f.param7 = req.param7;
    f.param8 = req.param8;
    f.seq = req.seq;
    f.data = data;
    return f;
}

QByteArray SimEngine::process(const Frame &req)
{
    const QString key = commandKey(req.cls, req.sub);
    if (req.cls == ClassIdQuery) {
        // The id reply carries all four bytes of the id, high byte first, in bytes 1 to 4:
        // 0x00012345 goes out as 00 01 23 45. They are written after buildFrame() has summed the
        // header, so the sum has to be made again.
        QByteArray out = buildFrame(replyTo(req, ClassIdQuery, req.sub));
        for (int i = 0; i < 4; ++i)
            out[1 + i] = char((m_options.registerId >> (8 * (3 - i))) & 0xFF);
        fixHeaderSum(out);
        return out;
    }
    if (req.cls == ClassRequest) {
        switch (req.sub) {
        // A status or link request begins a task before it is answered, so that the downloads and
        // uploads after it start afresh. Identification is only acknowledged and leaves the task
        // running.
        case SubStatus:
            newTask(QStringLiteral("status"));
            return buildFrame(replyTo(req, ClassRequest, SubStatus, statusData()));
        case SubSetBaud:
            // The register runs at whatever speed it was asked for; a pseudo-terminal has none.
            newTask(QStringLiteral("link"));
            return buildFrame(replyTo(req, ClassRequest, SubAck));
        case SubIdentification:
            return buildFrame(replyTo(req, ClassRequest, SubAck));
        default:
            return answerUpload(req);
        }
    }
    if (req.cls >= 0x81 && req.cls <= 0x86)
        return answerUpload(req);
    // Journal requests keep no progress in m_uploads: the counter and data of each one are handed
    // to answerJournal(). When it has no answer, the program gets a refusal and the log the
    // reason.
    if (req.cls == ClassJournal) {
        QString why;
        const std::optional<QByteArray> data = answerJournal(m_options.fixtures, req.sub, uint16_t(req.param7 | req.param8 << 8),
                                                             req.data, blockSize(req.cls, req.sub), &why);
        if (!data)
            log(QStringLiteral("    journal refused: %1").arg(why));
        return data ? buildFrame(replyTo(req, req.cls, req.sub, *data)) : buildFrame(replyTo(req, ClassRequest, SubRefused));
    }
    if (req.cls != ClassDownload)
        return {};

    // The table is emptied only together with the acknowledgement, not while the register is still
    // "working". Once the count has reached 0, further erases in the same task are acknowledged at
    // once; newTask() sets it again.
    if (req.sub == SubErasePlu && req.data.isEmpty()) {
        if (m_eraseLeft > 0) {
            --m_eraseLeft;
            return buildFrame(replyTo(req, ClassRequest, SubWorking));
        }
        storeInSlots(req);
        return buildFrame(replyTo(req, ClassRequest, SubAck));
    }
    storeInSlots(req);
    if (req.sub == SubDeletePlu) {
        // The PLU number travels in the parameter bytes, in the delete list's order.
        const QByteArray entry = QByteArray() + char(req.param7) + char(req.param8);
        // False for a repeated packet, so a deletion sent again after a lost acknowledgement is
        // listed once in deleted-plu.txt. It is acknowledged either way, or the program would go
        // on repeating it.
        if (storeDownload(key, req.seq, entry)) {
            const int number = req.param7 | (req.param8 << 8);
            writeFile(QStringLiteral("deleted-plu.txt"), QByteArray::number(number) + "\n", true);
        }
        return buildFrame(replyTo(req, ClassRequest, SubAck));
    }
    // This closing frame, with both parameter bytes FF, is acknowledged but not written to the
    // command's file, even if it carries data. A download frame without data is likewise only
    // acknowledged.
    const bool programEnd = req.sub == SubEcrProgram && req.param7 == 0xFF && req.param8 == 0xFF;
    if (!req.data.isEmpty() && !programEnd)
        storeDownload(key, req.seq, req.data);
    keepForReadBack(req);
    return buildFrame(replyTo(req, ClassRequest, SubAck));
}

QByteArray SimEngine::answerUpload(const Frame &req)
{
    const QString key = commandKey(req.cls, req.sub);
    // Tested before slots, fixtures and read-back, so an endless command stays endless whatever
    // else could answer it.
    if (m_options.endlessUploads.contains(key)) {
        // A register that never stops: a full block for every request, never
        // an empty one, never a report's end mark.
        QByteArray block(blockSize(req.cls, req.sub), '\0');
        // The digits shift with the sequence, so that blocks next to each other differ: sequence 3
        // starts 3456789012 and sequence 4 starts 4567890123.
        for (qsizetype i = 0; i < block.size(); ++i)
            block[i] = char('0' + (i + req.seq) % 10);
        return buildFrame(replyTo(req, req.cls, req.sub, block));
    }
    // A slot read is placed by the counter in its own request and needs no progress. An entry left
    // from an earlier upload of this command is dropped, so that it is not continued later.
    if (const std::optional<QByteArray> fromSlots = answerFromSlots(req)) {
        m_uploads.remove(key);
        return buildFrame(replyTo(req, req.cls, req.sub, *fromSlots));
    }
    const bool sd = req.cls == ClassSdList || req.cls == ClassSdFile;
    QString path;
    if (sd) {
        // The path ends at the first zero byte; what follows it in the data is not part of the
        // name.
        const qsizetype zero = req.data.indexOf('\0');
        path = QString::fromLatin1(zero < 0 ? req.data : req.data.left(zero)).trimmed();
    }
    // The counter starts at 0 for every upload. Z reports send it low byte
    // first with bit 7 of the high byte set, so 00 80 is a start too; any
    // other byte with bit 7 set is a counter of 128 or more.
    const bool counterAtStart = req.param7 == 0 && (req.param8 == 0 || req.param8 == 0x80);
    Upload &up = m_uploads[key];
    const bool sameUpload = up.task == m_task && up.path == path;
    // A repeated sequence is a retry and gets the same block, a new sequence with a running
    // counter gets the next one, and anything else begins the upload. A 600-byte source gives 256,
    // 256 and 88 bytes, then empty blocks. The retry is tested first, because a repeated first
    // request also has its counter at the start.
    if (sameUpload && req.seq == up.lastSeq) {
        log(QStringLiteral("    repeat of block %1").arg(up.next - 1));
    } else if (sameUpload && !counterAtStart) {
        up.lastSeq = req.seq;
        up.lastBlock = up.next < up.blocks.size() ? up.blocks[up.next] : QByteArray();
        ++up.next;
    } else {
        std::optional<QList<QByteArray>> blocks = loadBlocks(req, path);
        if (!blocks && !sd)
            blocks = readBackBlocks(req);
        if (!blocks) {
            log(QStringLiteral("    no fixture for %1 %2: refused").arg(key, path));
            // This destroys the entry that up refers to, so up must not be used after it.
            m_uploads.remove(key);
            return buildFrame(replyTo(req, ClassRequest, SubRefused));
        }
        // The first block goes out with this very request, so next is already 1. A source without
        // any bytes is still a valid upload and is answered with an empty block, not a refusal.
        up = Upload{m_task, path, req.seq, *blocks, 1, blocks->isEmpty() ? QByteArray() : blocks->first()};
        // The request data of a report task are its parameters.
        if (!sd)
            writeFile(key + QStringLiteral(".req"), req.data, false);
    }
    return buildFrame(replyTo(req, req.cls, req.sub, up.lastBlock));
}

std::optional<QList<QByteArray>> SimEngine::loadBlocks(const Frame &req, const QString &path) const
{
    // No value means that there is no source, after which answerUpload() tries the kept tables or
    // refuses. An empty list means a source that holds nothing. The two must not be mixed up.
    if (m_options.fixtures.isEmpty())
        return editorReadBack(req);
    QList<QByteArray> blocks;
    if (req.cls == ClassSdList || req.cls == ClassSdFile) {
        // Card paths may use backslashes and begin with one. Empty parts are skipped, so the
        // folder LOG with the file A.TXT is found at sdcard/LOG/A.TXT under the fixtures, with or
        // without a leading separator.
        QString rel = path;
        rel.replace(QLatin1Char('\\'), QLatin1Char('/'));
        const QStringList parts = rel.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (parts.contains(QStringLiteral("..")))
            return std::nullopt; // stay inside the fixture card
        const QString local = QDir(m_options.fixtures).filePath(QStringLiteral("sdcard/") + parts.join('/'));
        if (req.cls == ClassSdList) {
            QDir dir(local);
            if (!dir.exists())
                return std::nullopt;
            // One entry per block; a folder's entry ends in " D". Names
            // starting with a dot are listed too: a card may hold "..\X".
            const QFileInfoList entries = dir.entryInfoList(QDir::Dirs | QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                                                            QDir::Name | QDir::DirsFirst);
            // A folder SUB beside a file A.TXT gives the blocks "SUB D" and "A.TXT", folders first
            // and then by name, so the order is the same on each run.
            for (const QFileInfo &fi : entries)
                blocks.append(fi.fileName().toLatin1() + (fi.isDir() ? " D" : ""));
            return blocks;
        }
        QFile file(local);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        const QByteArray all = file.readAll();
        for (qsizetype at = 0; at < all.size(); at += blockSize(req.cls, req.sub))
            blocks.append(all.mid(at, blockSize(req.cls, req.sub)));
        return blocks;
    }
    // A fixture file wins over what was downloaded earlier; the folder's own data is used only
    // when the file cannot be opened.
    QFile file(QDir(m_options.fixtures).filePath(commandKey(req.cls, req.sub) + QStringLiteral(".bin")));
    if (!file.open(QIODevice::ReadOnly))
        return editorReadBack(req);
    const QByteArray all = file.readAll();
    const int size = blockSize(req.cls, req.sub);
    for (qsizetype at = 0; at < all.size(); at += size)
        blocks.append(all.mid(at, size));
    return blocks;
}

std::optional<QList<QByteArray>> SimEngine::editorReadBack(const Frame &req) const
{
    const std::optional<QByteArray> data = EditorReadBack(m_options.folder, req.cls, req.sub);
    if (!data)
        return std::nullopt;
    QList<QByteArray> blocks;
    const int size = blockSize(req.cls, req.sub);
    for (qsizetype at = 0; at < data->size(); at += size)
        blocks.append(data->mid(at, size));
    return blocks;
}

int SimEngine::blockSize(uint8_t cls, uint8_t sub) const
{
    // A size set by option wins over the built-in ones and is held between 1 and MaxDataSize. The
    // lower bound matters: the callers step through their data by this number, and 0 would keep
    // their loops from ending.
    const QString key = commandKey(cls, sub);
    if (m_options.blockSizes.contains(key))
        return std::clamp(m_options.blockSizes.value(key), 1, MaxDataSize);
    if (const int editor = EditorReadBackBlockSize(cls, sub))
        return editor;
    if (cls == ClassSdFile)
        return 512;
    if (cls == ClassRequest && sub == 6) // PLU live data: whole records of 84 or 94 bytes
        return m_options.machineType == 2 ? 188 : 252;
    if (cls == ClassRequest && (sub == 55 || sub == 64 || sub == 65)) // one block holds it all
        return 512;
    return 256;
}

QByteArray SimEngine::statusData() const
{
    QByteArray d(64, '\0');
    // ModelKind (byte 13) and ModelSub (byte 12) that the program's machine type check accepts.
    int kind = 0;
    int sub = 0;
    switch (m_options.machineType) {
    case 0:
        kind = 4;
        break;
    case 1:
        kind = 9;
        break;
    case 3:
        kind = 4;
        sub = 1;
        break;
    case 4:
        kind = 10;
        break;
    case 5:
    case 7:
        kind = 7;
        break;
    case 6:
        kind = 8;
        break;
    default:
        kind = 0; // fits every machine type
        break;
    }
    d[1] = 0; // ready
    // Low byte first: 1000 goes out as E8 03 00 00 in bytes 7 to 10.
    for (int i = 0; i < 4; ++i)
        d[7 + i] = char((quint32(m_options.statusValue) >> (8 * i)) & 0xFF);
    d[12] = char(sub);
    d[13] = char(kind);
    const QByteArray text("REGSIM");
    d.replace(22, text.size(), text);
    // Applied last, so a byte set by option overrides whatever was filled in above. The range is
    // tested again because Options can also be filled in without parseArguments().
    for (auto it = m_options.statusBytes.cbegin(); it != m_options.statusBytes.cend(); ++it) {
        if (it.key() >= 0 && it.key() < d.size())
            d[it.key()] = char(it.value());
    }
    return d;
}

void SimEngine::deliver(QByteArray reply, const QList<Fault> &fired, const Sink &sink)
{
    int copies = 1;
    int delay = 0;
    // A processed frame has already taken effect here, so a dropped reply looks to the program
    // like one lost on the line. Its retry then meets the repeat handling of storeDownload(),
    // keepForReadBack() and answerUpload(). The faults are applied in the order they were added.
    for (const Fault &f : fired) {
        switch (f.kind) {
        case Fault::Kind::WrongSeq:
            // Byte 9 is the sequence, and FF wraps to 00. The header sum is renewed so that the
            // program finds a wrong sequence and not a bad header.
            reply[9] = char(uint8_t(reply[9]) + 1);
            fixHeaderSum(reply);
            break;
        case Fault::Kind::Corrupt: {
            // Without an ARG the last byte is inverted. An ARG beyond the end is cut to the last
            // byte: 500 on a 20-byte reply hits byte 19.
            const qsizetype at = f.arg < 0 ? reply.size() - 1 : std::min<qsizetype>(f.arg, reply.size() - 1);
            reply[at] = char(reply[at] ^ 0xFF);
            break;
        }
        case Fault::Kind::Drop:
            log(QStringLiteral("    reply dropped: %1").arg(toHex(reply)));
            return;
        case Fault::Kind::Twice:
            copies = 2;
            break;
        case Fault::Kind::Delay:
            // Several delays do not add up: the longest counts, and a delay without an ARG is
            // taken as 1000 ms.
            delay = std::max(delay, f.arg < 0 ? 1000 : f.arg);
            break;
        default:
            break;
        }
    }
    if (logging()) {
        QByteArray line("    reply");
        if (copies > 1)
            line += " twice";
        if (delay > 0)
            line += " after " + QByteArray::number(delay) + " ms";
        line += ": ";
        appendHex(line, reply);
        logBytes(line);
    }
    flushLog();
    if (delay == 0) {
        for (int i = 0; i < copies; ++i)
            sink(reply);
        return;
    }
    auto *timer = new QTimer(this); // a child, so that stopping cancels it
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    // The reply and the sink are captured by value, since handle() is long over when the timer
    // fires. The thread goes on working meanwhile, so a later request can be answered before this
    // reply goes out. With a "twice" fault both copies wait for the same timer.
    connect(timer, &QTimer::timeout, this, [timer, reply, copies, sink] {
        for (int i = 0; i < copies; ++i)
            sink(reply);
        timer->deleteLater();
    });
    timer->start(delay);
}

bool SimEngine::storeDownload(const QString &key, uint8_t seq, const QByteArray &bytes)
{
    const QString name = key + QStringLiteral(".bin");
    // The default -1 is no task number, so the first packet ever stored comes this way too.
    // Forgetting the last sequence lets a task begin with the same sequence byte the previous one
    // ended on.
    if (m_downloadTask.value(key, -1) != m_task) {
        // The first packet of a task starts the command's file afresh.
        writeFile(name, QByteArray(), false);
        m_downloadTask.insert(key, m_task);
        m_lastStoredSeq.remove(key);
    } else if (m_lastStoredSeq.value(key, -1) == seq) {
        // Only the packet stored last is compared, because a sequence byte comes round again in a
        // long download.
        log(QStringLiteral("    repeated packet not stored"));
        return false;
    }
    writeFile(name, bytes, true);
    m_lastStoredSeq.insert(key, seq);
    return true;
}

void SimEngine::newTask(const QString &reason)
{
    // A file removed since the last task is made anew by the next write.
    m_files.closeAll();
    // The PLU slots and read-back tables are left alone, since what one task downloads a later one
    // may read back.
    ++m_task;
    m_eraseLeft = m_options.eraseWorkingReplies;
    log(QStringLiteral("--- task %1 (%2)").arg(m_task).arg(reason));
}

void SimEngine::log(const QString &line) const
{
    if (logging())
        logBytes(line.toLatin1());
}

void SimEngine::logBytes(const QByteArray &line) const
{
    // While a frame is being handled its lines collect here for one write. Lines from elsewhere,
    // such as the start line or a scheduled modem call, are written at once.
    if (m_batching) {
        m_logBatch += line;
        m_logBatch += '\n';
        return;
    }
    m_files.append(QStringLiteral("requests.log"), line + '\n');
}

// Before a reply goes out: whoever has the reply finds its lines in the log.
void SimEngine::flushLog() const
{
    // deliver() calls this before sending and handle() once more at its end; the second call finds
    // nothing, or only lines added since, such as a failed serial write.
    if (m_logBatch.isEmpty())
        return;
    m_files.append(QStringLiteral("requests.log"), m_logBatch);
    m_logBatch.clear();
}

void SimEngine::writeFile(const QString &name, const QByteArray &bytes, bool append) const
{
    // Replacing with no bytes is how storeDownload() empties a file before a task's first packet.
    if (append)
        m_files.append(name, bytes);
    else
        m_files.replace(name, bytes);
}

// ---- RegSim ----

RegSim::RegSim() = default;

RegSim::~RegSim()
{
    stop();
}

bool RegSim::start(const Options &options, QString *error)
{
    if (m_thread) {
        if (error)
            *error = QStringLiteral("already running");
        return false;
    }
    // Faults added before the start stay; so do the requests of an earlier run.
    if (!m_state)
        m_state = std::make_shared<SimState>();
    // Added behind the faults already in the list, each with its count at 0.
    for (const Fault &f : options.faults)
        m_state->addFault(f);
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("regsim"));
    // Made without a parent, since moveToThread() refuses an object that has one. stop() therefore
    // has to delete it.
    m_engine = new SimEngine(options, m_state, m_firmware);
    m_engine->moveToThread(m_thread);
    m_thread->start();
    bool ok = false;
    SimEngine *engine = m_engine;
    // setUp() has to run on the engine's thread, because sockets, timers and the notifier belong
    // to the thread that creates them. The call blocks until it has returned, so the reference to
    // the local ok stays valid and the ports are known when start() returns.
    QMetaObject::invokeMethod(
        engine, [engine, &ok] { ok = engine->setUp(); }, Qt::BlockingQueuedConnection);
    if (!ok) {
        // The text is fetched before stop(), which deletes the engine that holds it.
        if (error)
            *error = m_engine->error();
        stop();
        return false;
    }
    m_ports = m_engine->ports();
    return true;
}

void RegSim::stop()
{
    if (!m_thread)
        return;
    SimEngine *engine = m_engine;
    // tearDown() needs the thread's event loop still running, so it comes before quit(). Only
    // after wait() has seen the thread end may the engine be deleted from here. A second stop()
    // finds no thread and returns above.
    QMetaObject::invokeMethod(
        engine, [engine] { engine->tearDown(); }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    delete m_engine;
    delete m_thread;
    m_engine = nullptr;
    m_thread = nullptr;
    m_ports = Ports();
}

// Returns when the engine has handled the ring, and does nothing when no simulator runs. This and
// the two queries below block on the simulator's thread, so calling them from that thread would
// deadlock.
void RegSim::ringModem()
{
    if (SimEngine *engine = m_engine)
        QMetaObject::invokeMethod(engine, [engine] { engine->ringModem(); }, Qt::BlockingQueuedConnection);
}

// False without a running simulator or without a modem. The question is asked on the engine's
// thread, because the modem's state changes there and no lock guards it.
bool RegSim::modemOnline() const
{
    bool online = false;
    if (SimEngine *engine = m_engine)
        QMetaObject::invokeMethod(engine, [engine, &online] { online = engine->modem() && engine->modem()->online(); },
                                  Qt::BlockingQueuedConnection);
    return online;
}

QStringList RegSim::modemCommands() const
{
    QStringList lines;
    if (SimEngine *engine = m_engine)
        QMetaObject::invokeMethod(engine, [engine, &lines] {
            if (engine->modem())
                lines = engine->modem()->commands();
        }, Qt::BlockingQueuedConnection);
    return lines;
}

bool RegSim::isRunning() const
{
    return m_thread != nullptr;
}

// A copy taken when start() succeeded; after stop() it is back to its defaults.
Ports RegSim::ports() const
{
    return m_ports;
}

QString RegSim::portsLine() const
{
    // Transports that are not open are left out: with UDP alone the line reads "regsim: udp=5002".
    QStringList parts;
    if (m_ports.udp)
        parts << QStringLiteral("udp=%1").arg(m_ports.udp);
    if (m_ports.tcp)
        parts << QStringLiteral("tcp=%1").arg(m_ports.tcp);
    if (m_ports.program)
        parts << QStringLiteral("program=%1").arg(m_ports.program);
    if (!m_ports.serial.isEmpty())
        parts << QStringLiteral("serial=%1").arg(m_ports.serial);
    return QStringLiteral("regsim: ") + parts.join(QLatin1Char(' '));
}

// Works before start() too: the state made here is the one start() goes on using.
void RegSim::addFault(const Fault &fault)
{
    if (!m_state)
        m_state = std::make_shared<SimState>();
    m_state->addFault(fault);
}

void RegSim::clearFaults()
{
    if (m_state)
        m_state->clearFaults();
}

// The state outlives the engine, so the requests can still be read after stop(). They pile up over
// several runs until clearRequests().
QList<Request> RegSim::requests() const
{
    return m_state ? m_state->requests() : QList<Request>();
}

void RegSim::clearRequests()
{
    if (m_state)
        m_state->clearRequests();
}

FirmwareStore &RegSim::firmware()
{
    return *m_firmware;
}

// ---- command line ----

QString usageText()
{
    // The defaults are written out by hand here, so a change to one in Options or in
    // parseArguments() has to be repeated in this text.
    return QStringLiteral("usage: regsim [options]\n"
                          "  --udp-port N        UDP port on 127.0.0.1 (default 5002; 0 = any free port; off = none)\n"
                          "  --tcp-port N        TCP port on 127.0.0.1 (default 5002; 0 = any free port; off = none)\n"
                          "  --serial            open a pseudo-terminal and answer on it\n"
                          "  --serial-baud N     line speed it answers at until a link request moves it (default 9600)\n"
                          "  --serial-noise      serial replies in pieces with noise before them\n"
                          "  --modem ANSWERS     a Hayes modem in front of the serial line; ANSWERS to the dials in turn,\n"
                          "                      comma-separated: CONNECT [speed], BUSY, NO CARRIER, NO ANSWER, ERROR, silent\n"
                          "  --modem-ring MS     a call comes in MS ms after the program sets the modem to answer\n"
                          "  --register-id N     register id; frames go to its two low bytes (default 1)\n"
                          "  --machine-type N    machine type the status reply reports (default 0)\n"
                          "  --status-value N    status data bytes 7..10 (default 0)\n"
                          "  --status-byte I=V   set status data byte I to V (repeatable)\n"
                          "  --folder DIR        keep downloads, request parameters and requests.log here\n"
                          "  --fixtures DIR      upload sources: DIR/CC-SS.bin, DIR/sdcard/...\n"
                          "  --erase-working N   answer a PLU erase N times with \"still working\" first\n"
                          "  --block-size K=N    upload block size for command K (CC-SS or name; repeatable)\n"
                          "  --endless K         uploads of command K never end: full blocks, no end mark (repeatable)\n"
                          "  --fault KIND:MATCH:N[:ARG]  inject a fault (repeatable; see README.md)\n"
                          "  --program-port N    UDP port of the program download exchange (default 5001; off = none)\n"
                          "  --signature TEXT    program signature the register reports (default QS01)\n"
                          "  --boot-byte N       first-8K state the register reports (default 0xB1)\n"
                          "  --nak-block N       refuse the first program block with parameter N once\n"
                          "  --write-firmware FILE  write a firmware file and end (with --firmware-blocks N,\n"
                          "                      --firmware-id ID, --signature, --boot-byte, --update8k)\n");
}

std::optional<Options> parseArguments(const QStringList &arguments, QString *error)
{
    // The first argument is taken as the program's name, as QCommandLineParser expects. error must
    // point to a string, since the failure paths below write to it unchecked.
    QCommandLineParser parser;
    // Makes -serial mean the same as --serial instead of a row of one-letter options.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption udp(QStringLiteral("udp-port"), {}, QStringLiteral("N"));
    const QCommandLineOption tcp(QStringLiteral("tcp-port"), {}, QStringLiteral("N"));
    const QCommandLineOption serial(QStringLiteral("serial"));
    const QCommandLineOption serialBaud(QStringLiteral("serial-baud"), {}, QStringLiteral("N"));
    const QCommandLineOption serialNoise(QStringLiteral("serial-noise"));
    const QCommandLineOption modem(QStringLiteral("modem"), {}, QStringLiteral("ANSWERS"));
    const QCommandLineOption modemRing(QStringLiteral("modem-ring"), {}, QStringLiteral("MS"));
    const QCommandLineOption id(QStringLiteral("register-id"), {}, QStringLiteral("N"));
    const QCommandLineOption machine(QStringLiteral("machine-type"), {}, QStringLiteral("N"));
    const QCommandLineOption value(QStringLiteral("status-value"), {}, QStringLiteral("N"));
    const QCommandLineOption statusByte(QStringLiteral("status-byte"), {}, QStringLiteral("I=V"));
    const QCommandLineOption folder(QStringLiteral("folder"), {}, QStringLiteral("DIR"));
    const QCommandLineOption fixtures(QStringLiteral("fixtures"), {}, QStringLiteral("DIR"));
    const QCommandLineOption erase(QStringLiteral("erase-working"), {}, QStringLiteral("N"));
    const QCommandLineOption block(QStringLiteral("block-size"), {}, QStringLiteral("K=N"));
    const QCommandLineOption fault(QStringLiteral("fault"), {}, QStringLiteral("KIND:MATCH:N[:ARG]"));
    const QCommandLineOption endless(QStringLiteral("endless"), {}, QStringLiteral("K"));
    parser.addOptions({modem, modemRing, endless});
    parser.addOptions({udp, tcp, serial, serialBaud, serialNoise, id, machine, value, statusByte, folder, fixtures, erase, block, fault});
    const QCommandLineOption programPort(QStringLiteral("program-port"), {}, QStringLiteral("N"));
    const QCommandLineOption signature(QStringLiteral("signature"), {}, QStringLiteral("TEXT"));
    const QCommandLineOption bootByte(QStringLiteral("boot-byte"), {}, QStringLiteral("N"));
    const QCommandLineOption nakBlock(QStringLiteral("nak-block"), {}, QStringLiteral("N"));
    parser.addOptions({programPort, signature, bootByte, nakBlock});
    if (!parser.parse(arguments)) {
        *error = parser.errorText();
        return std::nullopt;
    }
    if (!parser.positionalArguments().isEmpty()) {
        *error = QStringLiteral("unexpected argument %1").arg(parser.positionalArguments().first());
        return std::nullopt;
    }
    Options o;
    bool ok = true;
    // Keeps the message of the first bad number and lets the parse go on; the value still lands in
    // o, which the test of ok at the end discards as a whole. Base 0 reads 0x1F as 31 and, because
    // of its leading zero, 010 as 8.
    auto number = [&](const QString &text, const QString &what, qint64 min, qint64 max) -> qint64 {
        bool good = false;
        const qint64 n = text.toLongLong(&good, 0);
        if (!good || n < min || n > max) {
            if (ok)
                *error = QStringLiteral("bad %1 \"%2\"").arg(what, text);
            ok = false;
        }
        return n;
    };
    // "off" gives -1, which setUp() takes as leaving the transport out. An option that is not set
    // keeps the fallback, and 0 asks for any free port.
    auto port = [&](const QCommandLineOption &opt, int fallback) {
        if (!parser.isSet(opt))
            return fallback;
        const QString text = parser.value(opt);
        if (text == QLatin1String("off"))
            return -1;
        return int(number(text, opt.names().first(), -1, 65535));
    };
    o.udpPort = port(udp, o.udpPort);
    o.tcpPort = port(tcp, o.tcpPort);
    o.firmware.programPort = port(programPort, 5001);
    // Cut to four bytes: QS0123 becomes QS01.
    if (parser.isSet(signature))
        o.firmware.signature = parser.value(signature).toLatin1().left(4);
    if (parser.isSet(bootByte))
        o.firmware.bootByte = quint8(number(parser.value(bootByte), QStringLiteral("boot byte"), 0, 255));
    if (parser.isSet(nakBlock))
        o.firmware.nakParameter = int(number(parser.value(nakBlock), QStringLiteral("nak block"), 0, 65535));
    o.serial = parser.isSet(serial);
    o.serialNoise = parser.isSet(serialNoise);
    if (parser.isSet(modem)) {
        const std::optional<QStringList> answers = SimModem::parseAnswers(parser.value(modem), error);
        if (!answers)
            return std::nullopt;
        // Has to come after o.serial was set from its own option: the modem sits on the serial
        // line, so --modem alone opens that line too.
        o.modem = o.serial = true;
        o.modemAnswers = *answers;
    }
    if (parser.isSet(modemRing))
        o.modemRingMs = int(number(parser.value(modemRing), QStringLiteral("modem ring"), 0, 3600000));
    if (parser.isSet(serialBaud)) {
        o.serialBaud = int(number(parser.value(serialBaud), QStringLiteral("serial baud"), 1200, 115200));
        static const QList<int> speeds = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
        // A number inside the range but not in the list, such as 10000, is refused, since
        // SpeedCode() would quietly turn it into 9600. Testing ok first keeps an earlier message
        // from being overwritten.
        if (ok && !speeds.contains(o.serialBaud)) {
            *error = QStringLiteral("bad serial baud \"%1\"").arg(o.serialBaud);
            return std::nullopt;
        }
    }
    if (parser.isSet(id))
        o.registerId = quint32(number(parser.value(id), QStringLiteral("register id"), 0, 0xFFFFFFFFLL));
    if (parser.isSet(machine))
        o.machineType = int(number(parser.value(machine), QStringLiteral("machine type"), 0, 255));
    if (parser.isSet(value))
        o.statusValue = qint32(number(parser.value(value), QStringLiteral("status value"), INT32_MIN, INT32_MAX));
    // "12=9" sets byte 12 to 9. The index ends at 63 because statusData() has 64 bytes. When an
    // index is given twice, the later value wins.
    for (const QString &pair : parser.values(statusByte)) {
        const QStringList kv = pair.split(QLatin1Char('='));
        if (kv.size() != 2) {
            *error = QStringLiteral("bad status byte \"%1\" (expected I=V)").arg(pair);
            return std::nullopt;
        }
        o.statusBytes.insert(int(number(kv[0], QStringLiteral("status byte index"), 0, 63)),
                             quint8(number(kv[1], QStringLiteral("status byte value"), 0, 255)));
    }
    o.folder = parser.value(folder);
    o.fixtures = parser.value(fixtures);
    if (parser.isSet(erase))
        o.eraseWorkingReplies = int(number(parser.value(erase), QStringLiteral("erase count"), 0, 100000));
    for (const QString &pair : parser.values(block)) {
        const QStringList kv = pair.split(QLatin1Char('='));
        // A pair without exactly one "=" gets an empty key and so fails below in the same way as
        // an unknown command.
        const QString key = kv.size() == 2 ? normaliseKey(kv[0]) : QString();
        if (key.isEmpty()) {
            *error = QStringLiteral("bad block size \"%1\" (expected CC-SS=N or NAME=N)").arg(pair);
            return std::nullopt;
        }
        o.blockSizes.insert(key, int(number(kv[1], QStringLiteral("block size"), 1, MaxDataSize)));
    }
    for (const QString &name : parser.values(endless)) {
        const QString key = normaliseKey(name);
        if (key.isEmpty()) {
            *error = QStringLiteral("bad endless upload \"%1\" (expected CC-SS or NAME)").arg(name);
            return std::nullopt;
        }
        o.endlessUploads.append(key);
    }
    for (const QString &text : parser.values(fault)) {
        // Checked in full here, so a mistyped fault ends the parse instead of silently never
        // firing. The order of the options is kept, and deliver() applies the faults in it.
        const std::optional<Fault> f = Fault::parse(text, error);
        if (!f)
            return std::nullopt;
        o.faults.append(*f);
    }
    // Range errors noted by number() take effect only here, after all options have been read.
    if (!ok)
        return std::nullopt;
    return o;
}

} // namespace regsim
