/*
 * Carries one register task from its first request to its last reply, over the network or USB. The
 * caller opens the files, then takes a packet from nextPacket() and gives the answer to
 * handleReply(), whose result says whether to go on, repeat, keep waiting or stop. The two work on
 * the same state: packetIndex is the sequence number, and the counters say which block or record
 * is meant. The command can change in mid-task: an erase turns into a PLU download, a settings
 * upload into a download, an SD card listing into file copying. The free functions answer
 * questions about commands, resolve file names and hide passwords in logged frames.
 */
#include "comm/NetworkCommands.h"

#include "comm/CommSettings.h"
#include "comm/Scheduler.h"
#include "comm/UploadLimits.h"
#include "core/CommandFacts.h"
#include "core/ErrorLog.h"
#include "core/Language.h"
#include "core/ModelLimits.h"
#include "core/SysInfo.h"
#include "core/WorkFiles.h"
#include "core/table/Cp1250.h"
#include "core/table/SystemText.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>

#include <algorithm>
#include <initializer_list>

std::atomic<int> PluRealDataRecordSize{84};

namespace {


bool IsReport(TCmdType cmd)
{
    return CommandFacts(cmd).replies == CmdReplies::Report;
}

bool IsDownload(TCmdType cmd)
{
    return CommandFacts(cmd).replies == CmdReplies::Download;
}

// An empty entry in the language table counts as missing, so the user always gets some text.
QString Said(int id, const char *fallback)
{
    const QString t = GetLangString(id);
    return t.isEmpty() ? QString::fromLatin1(fallback) : t;
}

QString FailedText()
{
    return TaskStatusText(TaskFailed);
}

QString KeyedText(const char *key, const char *def)
{
    const QString t = LangKey(QString::fromLatin1(key), QString::fromLatin1(def));
    return t.isEmpty() ? QString::fromLatin1(def) : t;
}

// 300 is 0x012C and gives byte7 = 0x2C and byte8 = 0x01. Bits above the sixteenth are dropped.
void LowFirst(NetPacket *p, int value)
{
    p->byte7 = quint8(value & 0xFF);
    p->byte8 = quint8((value >> 8) & 0xFF);
}

QByteArray UploadRequestData(const TArrTask &task)
{
    // Raw data: asked for with every block, it costs no allocation.
    return task.arrIsPrn ? QByteArray() : QByteArray::fromRawData("\xFF\xFF", 2);
}

} // namespace

// Empty until it is assigned, so it has to be tested before it is called. The reference lets the
// owner both set and clear it.
std::function<bool(const QString &, int, QString *)> &SettingsPatchHook()
{
    static std::function<bool(const QString &, int, QString *)> hook;
    return hook;
}

NetFileKind NetFileKindOf(TCmdType cmd)
{
    return CommandFacts(cmd).file;
}

NetPrePhase NetPrePhaseOf(TCmdType cmd)
{
    return CommandFacts(cmd).prePhase;
}

bool NetCommandSupported(TCmdType cmd)
{
    const TCmdFacts &f = CommandFacts(cmd);
    return (f.via & ViaNetwork) && !f.firmware && f.replies != CmdReplies::None && FindCommandIndex(cmd) >= 0;
}

// The list and the command table must agree: a command missing from either is turned down, so a
// new USB command has to be entered in both.
bool UsbCommandSupported(TCmdType cmd)
{
    switch (cmd) {
    // Downloads: a packet rule and the download replies.
    case ctDnEPLU:
    case ctDnUPLU:
    case ctDnPLUKey:
    case ctDnFtpPluKey:
    case ctDnPSetting:
    case ctDnLogo:
    case ctDnDep:
    case ctDnGroup:
    case ctDnEcrPrg:
    case ctDnClearReports:
    case ctDnHotkey:
    // Uploads asked with 0xFF 0xFF (or nothing for a printout).
    case ctUpPSetting:
    case ctUpRSale:
    case ctUpCSale:
    case ctUpPZRpt:
    case ctUpZPluRpt:
    case ctUpZZZRpt:
    case ctUpDepData:
    case ctUpHotkey:
    case ctUpPluData:
    // Memory read-back.
    case ctUpEPROM:
    case ctUpROM:
    case ctUpRAM:
    case ctUpNANDFLASH:
        break;
    default:
        return false;
    }
    return (CommandFacts(cmd).via & ViaUsb) && FindCommandIndex(cmd) >= 0;
}

// Answers separately from the table used by NetPrePhaseOf(). A phase here does not mean that USB
// supports the command: ctDnSaleer has one but UsbCommandSupported() refuses it, while ctDnLogo is
// supported and has none.
NetPrePhase UsbPrePhaseOf(TCmdType cmd)
{
    switch (cmd) {
    case ctDnEPLU:
        return CmdPrePhase::StatusThenErase;
    case ctDnUPLU:
    case ctDnPLUKey:
    case ctDnFtpPluKey:
    case ctDnPSetting:
    case ctDnPrg60K:
    case ctDnDep:
    case ctDnGroup:
    case ctDnPLUItem:
    case ctDnEcrPrg:
    case ctDnClearReports:
    case ctDnNoClearSysFlag:
    case ctDnSaleer:
    case ctDnHotkey:
        return CmdPrePhase::Status;
    default:
        return CmdPrePhase::None;
    }
}

bool NetReportsPackets(TCmdType cmd)
{
    return CommandFacts(cmd).progress == CmdProgress::Packets;
}

bool NetIsMemoryReadBack(TCmdType cmd)
{
    return CommandFacts(cmd).replies == CmdReplies::MemoryReadBack;
}

bool NetSendsOffLine(TCmdType cmd)
{
    return CommandFacts(cmd).offLineAfter;
}

QString ResolveTaskFileName(const QString &name)
{
    return ResolveTaskFileName(name, SysInfo.AppPath);
}

QString ResolveTaskFileName(const QString &name, const QString &appPath)
{
    static const QString marker = QStringLiteral("%$#APPPATH#$%");
    // A file that exists under the name as given wins, even if the name contains the marker.
    if (name.isEmpty() || QFileInfo::exists(name))
        return name;
    const qsizetype at = name.indexOf(marker, 0, Qt::CaseInsensitive);
    if (at < 0)
        return name;
    // Whatever stands before the marker is dropped along with it.
    QString rest = name.mid(at + marker.size());
    rest.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (rest.startsWith(QLatin1Char('/')))
        rest.remove(0, 1);
    // No separator is added, so appPath must end in one: the marker followed by "\data\plu.dat"
    // and the path "C:/App/" give "C:/App/data/plu.dat".
    return appPath + rest;
}

QByteArray NetRequestParams(const TArrTask &task)
{
    return NetRequestParams(task, SysInfo.AppPath);
}

QByteArray NetRequestParams(const TArrTask &task, const QString &appPath)
{
    if (task.arrCmd == ctDnIdentificationCode)
        return QByteArray(1, 'Z');
    if (!IsReport(task.arrCmd))
        return {};
    // Request parameters are never longer than the report forms' 256-byte buffer.
    constexpr qint64 maxParams = 256;
    // Parameters held in the task win over the file, and both are cut at the same length.
    if (!task.arrParams.isEmpty())
        return task.arrParams.left(maxParams);
    const QString file = ResolveTaskFileName(task.arrFileName, appPath);
    if (file.isEmpty())
        return {};
    QFile f(file);
    // An unreadable file gives empty parameters, not an error; the caller cannot tell it from a
    // task without any.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.read(maxParams);
}

// Both ends of a range are included, and offsets count from the start of the whole data, not of
// one packet: 311 to 326 covers 16 bytes.
QList<QPair<int, int>> PasswordRanges(TCmdType cmd, int machineType)
{
    if (cmd == ctDnFiscalPara)
        return {{90, 100}}; // service password, 11 bytes
    if (cmd != ctDnPSetting && cmd != ctUpPSetting)
        return {};
    switch (machineType) {
    case 0:
        return {{311, 326}};
    case 1:
    case 3:
    case 4:
        return {{451, 466}};
    case 2:
        return {{456, 471}};
    case 5:
    case 6:
    case 7:
        return {{974, 991}};
    default:
        // For an unknown machine type the place of the password is not known, so the first 4096
        // bytes are all hidden.
        return {{0, 4095}};
    }
}

// Each byte takes exactly three characters, blank included. FrameHexForLog() relies on this to
// find byte i at position i * 3.
QString HexBytes(QByteArrayView bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    QString out;
    out.reserve(bytes.size() * 3);
    for (const char b : bytes) {
        const auto v = std::uint8_t(b);
        out += QLatin1Char(digits[v >> 4]);
        out += QLatin1Char(digits[v & 0x0F]);
        out += QLatin1Char(' ');
    }
    return out;
}

// dataOffset is where this frame's data begins within the whole block. A negative value means the
// place is unknown, and then every data byte is masked if the command has password ranges at all.
QString FrameHexForLog(QByteArrayView frame, TCmdType cmd, qint64 dataOffset, int machineType)
{
    QString hex = HexBytes(frame);
    const QList<QPair<int, int>> ranges = PasswordRanges(cmd, machineType);
    if (ranges.isEmpty() || frame.size() <= FrameHeaderSize)
        return hex;
    // The lower bound keeps a frame with fewer than two bytes after its header from giving an end
    // that lies before the start.
    const qsizetype dataEnd = std::max<qsizetype>(FrameHeaderSize, frame.size() - 2); // the CRC stays visible
    for (qsizetype i = FrameHeaderSize; i < dataEnd; ++i) {
        bool secret = dataOffset < 0;
        if (!secret) {
            // With machine type 0 and a settings packet that starts at offset 256, data byte 55 is
            // at 311 and is the first one hidden.
            const qint64 at = dataOffset + (i - FrameHeaderSize);
            secret = std::any_of(ranges.begin(), ranges.end(),
                                 [at](const QPair<int, int> &r) { return at >= r.first && at <= r.second; });
        }
        if (secret) {
            hex[i * 3] = QLatin1Char('*');
            hex[i * 3 + 1] = QLatin1Char('*');
        }
    }
    return hex;
}

// --- NetCommandSession ---

NetCommandSession::NetCommandSession(const TArrTask &task, Hooks hooks, const TaskContext &context)
    : cmd(task.arrCmd), m_task(task), m_hooks(std::move(hooks)), m_ctx(context)
{
    // At least 1, because openFiles() divides by it.
    packetSize = std::max(1, PacketDataSize(cmd, 256, m_ctx.machineType));
    // Commands that count in records instead of blocks take their first record number from this
    // task field.
    recordCounter = task.arrLogoIndex;
}

NetCommandSession::~NetCommandSession()
{
    // Closing can fail and then reports through the status hook, so whatever the hooks refer to
    // must outlive the session.
    closeFiles();
}

void NetCommandSession::status(const QString &text) const
{
    if (m_hooks.status)
        m_hooks.status(text);
}

void NetCommandSession::log(const QString &text) const
{
    if (m_hooks.log)
        m_hooks.log(text);
}

// Must run before the first nextPacket(): commands asked with parameters send m_params as it
// stands. The PLU uploads take their number of packets from the task; with 0 they run until an
// empty block.
void NetCommandSession::takeRequestParams()
{
    if (cmd == ctUpPluData || cmd == ctUpPluRealData)
        packetCount = m_task.arrTotalPackCnt;
    m_params = NetRequestParams(m_task, m_ctx.appPath);
}

bool NetCommandSession::openFiles(QString *error)
{
    const auto failWith = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    m_fileName = ResolveTaskFileName(m_task.arrFileName, m_ctx.appPath);
    switch (NetFileKindOf(cmd)) {
    case NetFileKind::None:
        if (cmd == ctBackUpPath) {
            if (m_task.arrBackupDir.isEmpty())
                return failWith(Said(91007, "No back-up folder was chosen for the SD card copy."));
            // Made before anything is asked of the register, so a folder that cannot be created
            // ends the task at once.
            if (!QDir().mkpath(m_task.arrBackupDir))
                return failWith(
                    FormatText(Said(91008, "The back-up folder \"%s\" cannot be created."), {m_task.arrBackupDir}));
        }
        return true;
    case NetFileKind::Send: {
        if (m_fileName.isEmpty())
            return failWith(Said(91009, "The task names no file to send."));
        m_send = std::make_unique<QFile>(m_fileName);
        if (!m_send->open(QIODevice::ReadOnly)) {
            const QString why = m_send->errorString();
            m_send.reset();
            return failWith(QStringLiteral("\"%1\": %2").arg(m_fileName, why));
        }
        // Over USB the PLU records are counted in 256-byte packets.
        const int unit = m_usb && (cmd == ctDnEPLU || cmd == ctDnUPLU) ? 256 : packetSize;
        // Rounded up: 1000 bytes in packets of 256 make 4. An empty file makes 0.
        packetCount = int((m_send->size() + unit - 1) / unit);
        return true;
    }
    case NetFileKind::ReadBack:
        // The counter starts at the task's address and goes up by one per block, so it holds 16
        // bits of block number, not a byte offset.
        counter = quint16(m_task.AddrFrom);
        blockCount = 0;
        if (m_fileName.isEmpty()) {
            QString why;
            m_fileName = MakeReportFileName(QStringLiteral("tmp"), &why);
            if (m_fileName.isEmpty())
                return failWith(why);
        }
        break;
    case NetFileKind::Receive:
        // The identification code has nothing to keep when the task names no file.
        if (m_fileName.isEmpty()) {
            // No file is opened in this case; appendBlock() then accepts the blocks and drops
            // them.
            if (cmd == ctDnIdentificationCode)
                return true;
            return failWith(Said(91010, "The task names no file to receive into."));
        }
        break;
    }
    if (!m_receive.open(m_fileName, m_task.TaskID))
        return failWith(QStringLiteral("\"%1\": %2").arg(m_fileName, m_receive.reason()));
    m_received = 0;
    return true;
}

bool NetCommandSession::closeFiles()
{
    if (m_send)
        m_send->close();
    m_send.reset();
    return closeReceived();
}

// A file that cannot be closed properly fails the whole task, even when every block was accepted
// before.
bool NetCommandSession::closeReceived()
{
    if (m_receive.close())
        return true;
    fail(QStringLiteral("\"%1\": %2").arg(m_receive.fileName(), m_receive.reason()));
    return false;
}

void NetCommandSession::beginErase()
{
    packetIndex = 0;
    counter = 0;
}

// Built outside nextPacket(), so it has to record the sequence itself: handleDownload() compares
// the answer with m_sentSeq.
NetPacket NetCommandSession::erasePacket()
{
    NetPacket p;
    LowFirst(&p, counter);
    p.seq = quint8(packetIndex & 0xFF);
    m_sentSeq = p.seq;
    return p;
}

// Turns the session from erasing to sending. The data begins at sequence 1 however often the erase
// was repeated, and the packet size is asked again because it depends on the command. Clearing
// m_blockSent keeps the first block from moving the index on to 2.
void NetCommandSession::finishErase()
{
    packetIndex = 1;
    counter = 0;
    cmd = ctDnUPLU;
    packetSize = std::max(1, PacketDataSize(cmd, 256, m_ctx.machineType));
    m_blockSent = false;
}

// The first half of a settings change. The flag makes the empty block that ends the upload lead to
// handleSettingsBlockEnd() instead of ending the task.
void NetCommandSession::beginSettingsUpload()
{
    cmd = ctUpPSetting;
    settingsPatch = true;
}

bool NetCommandSession::readBlock(NetPacket *p)
{
    if (!m_send)
        return false;
    const qint64 at = m_send->pos();
    // A deletion list is read one PLU number at a time, two bytes each.
    const int want = cmd == ctDeletePLU ? 2 : packetSize;
    // The packet before is answered and let go by now: its buffer is read into again.
    if (!m_block.isDetached())
        m_block = QByteArray();
    m_block.resize(want);
    const qint64 got = m_send->read(m_block.data(), want);
    if (got <= 0)
        return false;
    // The last block is usually shorter and goes out at its real length.
    m_block.resize(got);
    p->data = m_block;
    // The index moves when the next block is read, not when the answer comes. The first block
    // therefore keeps the starting index, and a failed read leaves it unchanged.
    if (m_blockSent)
        ++packetIndex;
    m_blockSent = true;
    p->fileOffset = at;
    return true;
}

// Moves by whole units but by at least one: with a unit of 256, 512 bytes add 2, while 100 bytes
// or none add 1. Past 65535 it starts again at 0.
void NetCommandSession::addCounter(int n, int unit)
{
    counter = quint16(counter + (n >= unit ? n / unit : 1));
}

// Returns false when there is nothing more to send. The packet is also kept in m_last, in case the
// register asks for it again.
bool NetCommandSession::nextPacket(NetPacket *out)
{
    if (m_repeat) {
        // The same data again, under the sequence the register asked for.
        m_repeat = false;
        // handleDownload() has already moved packetIndex on, so only the sequence differs from the
        // packet sent before.
        m_last.seq = quint8(packetIndex & 0xFF);
        m_sentSeq = m_last.seq;
        *out = m_last;
        return true;
    }
    m_last = {}; // lets go of the last block's buffer
    NetPacket p;
    // The counter numbers blocks of 256 bytes whatever the packet size: a packet of 1024 bytes
    // moves it by 4.
    const int step = packetSize > 256 ? packetSize / 256 : 1;
    switch (int(cmd)) {
    case ctDnUPLU:
    case ctDnPluDescription:
    case ctDnGeneralDescription:
        if (!readBlock(&p))
            return false;
        // USB numbers these packets by 256-byte blocks, the network by the first record they hold.
        // Descriptions go six records to a packet there: starting at 0, the numbers are 0, 6, 12.
        if (m_usb) {
            LowFirst(&p, counter);
            counter = quint16(counter + step);
            break;
        }
        LowFirst(&p, recordCounter);
        recordCounter += cmd == ctDnUPLU ? m_ctx.pluRecsPerPacket : 6;
        break;
    case ctDnPLUKey:
    case ctDnPSetting:
    case ctDnDep:
    case ctDnGroup:
    case ctDnMPlu:
    case ctDnHotkey:
    case ctDnFiscalPara:
    case ctDnEFTPara:
    case ctDnCurrencyMsg:
        if (!readBlock(&p))
            return false;
        LowFirst(&p, counter);
        counter = quint16(counter + step);
        break;
    case ctDnEcrPrg:
        if (!readBlock(&p)) {
            // The closing packet goes out once; the next time the file has no more to give, the
            // download is over.
            if (m_programEndSent)
                return false;
            // The closing packet tells the register that the program is complete.
            m_programEndSent = true;
            // The failed read did not move the index, so the closing packet takes its own sequence
            // here. After an empty file it uses the starting one.
            if (m_blockSent)
                ++packetIndex;
            p.data = QByteArray("\x66\xFE", 2);
            p.byte7 = p.byte8 = 0xFF;
            p.fileOffset = -1;
            break;
        }
        LowFirst(&p, counter);
        counter = quint16(counter + step);
        break;
    case ctDnFtpPluKey:
    case ctDnClerk:
    case ctDnClearReports:
        if (!readBlock(&p))
            return false;
        if (m_usb)
            LowFirst(&p, counter);
        else {
            // Over the network these three commands want the high byte first, the reverse of
            // LowFirst(): counter 1 gives 0 and 1.
            p.byte7 = quint8((counter >> 8) & 0xFF);
            p.byte8 = quint8(counter & 0xFF);
        }
        counter = quint16(counter + step);
        break;
    case ctDnLogo:
        if (!readBlock(&p))
            return false;
        // One byte names the logo, which leaves a single byte for the block number; it wraps after
        // 256 steps.
        p.byte7 = quint8(m_task.arrLogoIndex & 0xFF);
        p.byte8 = quint8(counter & 0xFF);
        counter = quint16(counter + step);
        break;
    case ctDeletePLU:
        if (!readBlock(&p))
            return false;
        // The PLU number travels in the parameter bytes, in file order; the frame has no data.
        p.byte7 = quint8(p.data[0]);
        // A file of odd length ends in half a number, whose missing byte is sent as 0.
        p.byte8 = p.data.size() > 1 ? quint8(p.data[1]) : 0;
        break;
    case ctUpPSetting:
    case ctUpEFTPara:
    case ctUpIMEI:
    case ctUpCurrencyMsg:
        if (m_usb)
            p.data = UploadRequestData(m_task);
        LowFirst(&p, counter);
        break;
    case ctUpPluData:
    case ctUpPluRealData:
        p.data = UploadRequestData(m_task);
        if (m_usb) {
            LowFirst(&p, counter);
            break;
        }
        LowFirst(&p, recordCounter);
        // The sequence follows the record number here: record 16 is asked with sequence 17. This
        // overrides the step handleUpload() made for the reply before.
        packetIndex = recordCounter + 1;
        break;
    case ctUpEPROM:
    case ctUpROM:
    case ctUpRAM:
    case ctUpNANDFLASH:
        p.data = QByteArray::fromRawData("\xFF\xFF", 2);
        LowFirst(&p, counter);
        break;
    case ctBackUpPath:
    case ctBackUpFile:
        // The path says which folder to list or which file to read. It is empty for the root of
        // the card, where the listing starts.
        p.data = toCp1250(m_sdPath);
        LowFirst(&p, counter);
        break;
    default:
        const CmdRequest request = CommandFacts(cmd).request;
        if (request == CmdRequest::FfCounter) {
            p.data = UploadRequestData(m_task);
            LowFirst(&p, counter);
        } else if (request == CmdRequest::ZCounter) {
            // The same as low byte first, but with the top bit of the high byte set: counter 5
            // gives 0x05 and 0x80.
            p.data = UploadRequestData(m_task);
            p.byte7 = quint8(counter & 0xFF);
            p.byte8 = quint8(((counter >> 8) & 0xFF) | 0x80);
        } else if (request == CmdRequest::Params) {
            p.data = m_params;
            LowFirst(&p, counter);
        } else {
            return false;
        }
        break;
    }
    p.seq = quint8(packetIndex & 0xFF);
    m_sentSeq = p.seq;
    // This copy shares the block's buffer, which is why it is let go at the next call before the
    // buffer is read into again.
    m_last = p;
    *out = p;
    return true;
}

// Ask before handleReply(), which moves both the index and the length. The -1 for any other block
// makes FrameHexForLog() mask all its data where the command has passwords.
qint64 NetCommandSession::replyFileOffset(const Frame &reply) const
{
    // Only a block that is the one awaited lands where the file ends now.
    return reply.seq == quint8(packetIndex & 0xFF) ? m_received : -1;
}

// On false the reason has already been shown, so callers pass an empty text to fail() and do not
// report it twice.
bool NetCommandSession::appendBlock(const QByteArray &block)
{
    if (!m_receive.isOpen())
        return true;
    if (!m_receive.write(block)) {
        status(QStringLiteral("\"%1\": %2").arg(m_fileName, m_receive.reason()));
        // Asking again would not mend it (a full disk): nothing of it is kept.
        m_receive.discard();
        return false;
    }
    m_received += block.size();
    return true;
}

// Done means only that the task is over; whether it went well is told by the failed flag. An empty
// text sets the flag without a message.
int NetCommandSession::fail(const QString &text)
{
    if (!text.isEmpty())
        status(text);
    failed = true;
    return NetResult::Done;
}

void NetCommandSession::tellErrorCode(const Frame &reply)
{
    const std::optional<int> code = RefusalErrorCode(reply);
    if (!code)
        return;
    log(QStringLiteral("Refused, error code %1").arg(*code));
    if (m_hooks.registerError)
        m_hooks.registerError(*code);
}

int NetCommandSession::refused(const Frame &reply)
{
    tellErrorCode(reply);
    return fail(FailedText());
}

int NetCommandSession::handleReply(const Frame &reply)
{
    const ReplyKind kind = ClassifyReply(reply);
    // Looked at first for every command. No index or counter moves, so the session stands where it
    // was.
    if (kind == ReplyKind::Busy) {
        status(KeyedText("L714", "ECR is busy,try it later."));
        return NetResult::Busy;
    }
    if (IsDownload(cmd) || cmd == ctDnEPLU)
        return handleDownload(reply);
    if (kind == ReplyKind::Refused) {
        // A memory read-back ends quietly on a refusal.
        if (NetIsMemoryReadBack(cmd)) {
            tellErrorCode(reply);
            return fail(QString());
        }
        return refused(reply);
    }
    // Replies that never carry a block are not the one awaited.
    if (kind == ReplyKind::StillWorking || kind == ReplyKind::DownloadComplete || kind == ReplyKind::IdAnnouncement ||
        kind == ReplyKind::Other)
        return NetResult::NotAwaited;
    int result = NetResult::NotAwaited;
    if (cmd == ctBackUpPath)
        result = handleSdListing(reply);
    else if (cmd == ctBackUpFile)
        result = handleSdFile(reply);
    else
        result = handleUpload(reply);
    // Only replies that let the transfer go on are measured, after their block was added. The
    // reply that ends it is not.
    if (result == NetResult::Next && !failed) {
        ++m_replies;
        // Worked out once per command and again when the command changes, as when an SD card
        // listing turns into copying.
        if (!m_limit || m_limitCmd != cmd) {
            m_limitCmd = cmd;
            m_limit = UploadLimitOf(cmd, m_ctx.machineType, m_task.arrTotalPackCnt, m_ctx.comm.reportFileLimit);
        }
        if (!UploadWithin(*m_limit, m_received, m_replies)) {
            const QString why = UploadPastLimit(*m_limit, cmd, m_received, m_replies, TaskKindName(m_task.arrCmd));
            // What came is not the register's table or report: it is not kept.
            m_receive.discard();
            return fail(why);
        }
    }
    return result;
}

int NetCommandSession::handleDownload(const Frame &reply)
{
    switch (ClassifyReply(reply)) {
    // Ends the download whatever sequence it carries; the other answers must match the packet sent
    // last.
    case ReplyKind::DownloadComplete:
        return NetResult::Done;
    case ReplyKind::Refused:
        return refused(reply);
    case ReplyKind::Ack:
        return reply.seq == m_sentSeq ? NetResult::Next : NetResult::NotAwaited;
    case ReplyKind::StillWorking:
        if (reply.seq != m_sentSeq)
            return NetResult::NotAwaited;
        // The register wants the next sequence number. A block sent as 5 and answered this way
        // goes again as 6, and the block after it as 7.
        ++packetIndex;
        if (cmd == ctDnEPLU) {
            // The erase asks again with the next sequence and the counter as parameter.
            ++counter;
            return NetResult::Repeat;
        }
        // A data packet that was not taken goes again: reading on would lose it.
        m_repeat = true;
        return NetResult::Repeat;
    default:
        return NetResult::NotAwaited;
    }
}

int NetCommandSession::handleUpload(const Frame &reply)
{
    const quint8 expected = quint8(packetIndex & 0xFF);
    const int n = int(reply.data.size());
    // A block of a single byte is never written to the file, except in a memory read-back, which
    // stores whatever comes.
    const bool more = n > 1;

    if (NetIsMemoryReadBack(cmd)) {
        if (reply.seq != expected)
            return NetResult::NotAwaited;
        ++packetIndex;
        ++counter;
        ++blockCount;
        if (n == 0)
            return NetResult::Done;
        if (!appendBlock(reply.data))
            return fail(QString());
        // With a total of 0 in the task only an empty block ends the read-back.
        return blockCount >= m_task.arrTotalPackCnt && m_task.arrTotalPackCnt > 0 ? NetResult::Done : NetResult::Next;
    }
    // Over USB the PLU data comes as any upload: until an empty block.
    if ((cmd == ctUpPluData && !m_usb) || cmd == ctUpPluRealData) {
        if (reply.seq != expected)
            return NetResult::NotAwaited;
        ++packetIndex;
        ++m_blocksReceived;
        const int unit = cmd == ctUpPluData ? 256 : std::max(1, m_ctx.pluRealDataRecordSize);
        // The next request starts behind the records just received: 840 bytes at a record size of
        // 84 move it on by 10. At least one is added, so that an empty or short block cannot hold
        // it in place.
        recordCounter += std::max(1, n / unit);
        // The last packet asked for is stored before the task ends, so no empty block is needed
        // here.
        if (packetCount > 0 && m_blocksReceived >= packetCount) {
            if (more && !appendBlock(reply.data))
                return fail(QString());
            return NetResult::Done;
        }
        if (n == 0)
            return NetResult::Done;
        if (more && !appendBlock(reply.data))
            return fail(QString());
        return NetResult::Next;
    }
    if (CommandFacts(cmd).replies == CmdReplies::OneBlock) {
        // One block holds it all.
        if (reply.seq != expected || n == 0)
            return NetResult::NotAwaited;
        ++packetIndex;
        addCounter(n, 256);
        if (more && !appendBlock(reply.data))
            return fail(QString());
        return NetResult::Done;
    }
    // A repeated or late block has another sequence. It is dropped before anything moves, so
    // nothing is written twice.
    if (reply.seq != expected)
        return NetResult::NotAwaited;
    ++packetIndex;
    addCounter(n, 256);
    if (more && !appendBlock(reply.data))
        return fail(QString());
    if (IsReport(cmd)) {
        // An empty block does not end a report as it ends other uploads.
        if (n == 0)
            return NetResult::Next; // nothing yet: ask again
        const auto marker = [&reply](int i) { return i < reply.data.size() && quint8(reply.data[i]) == 0xA5; };
        // The register closes a report with 0xA5 at index 254 or 255. A block shorter than 255
        // bytes can therefore never be the last one; the closing block itself is already in the
        // file.
        if (marker(254) || marker(255))
            return NetResult::Done;
        return NetResult::Next;
    }
    if (n > 0)
        return NetResult::Next;
    if (settingsPatch)
        return handleSettingsBlockEnd();
    return NetResult::Done;
}

// Joins the two halves of a settings change. The order matters: the file is closed and committed,
// then patched by the hook under its final name, then opened again and sent.
int NetCommandSession::handleSettingsBlockEnd()
{
    // A block that is not whole on the disk is never patched nor sent; one
    // that is stays, whatever becomes of the download.
    if (!closeReceived())
        return NetResult::Done;
    QString unkept;
    if (!ReceivedFiles::commit(m_fileName, &unkept))
        return fail(unkept);
    // Gives the register the configured pause between the end of the upload and the download.
    if (m_hooks.pause)
        m_hooks.pause(m_ctx.comm.settingsPatchPause);
    QString why;
    if (!m_hooks.patchSettings) {
        return fail(Said(91005, "The settings were not sent: they can be changed only while the parameter "
                                "dialog is open."));
    }
    if (!m_hooks.patchSettings(m_fileName, m_task.arrSettingsPart, &why)) {
        // An unpatched block is never sent back.
        return fail(why.isEmpty() ? Said(91006, "The settings block could not be prepared; nothing was sent.") : why);
    }
    // From here on the same session is a download: replies go to handleDownload() and packets are
    // read from the patched file.
    settingsPatch = false;
    cmd = ctDnPSetting;
    counter = 0;
    packetSize = std::max(1, PacketDataSize(cmd, 256, m_ctx.machineType));
    m_send = std::make_unique<QFile>(m_fileName);
    if (!m_send->open(QIODevice::ReadOnly)) {
        const QString why2 = m_send->errorString();
        m_send.reset();
        return fail(QStringLiteral("\"%1\": %2").arg(m_fileName, why2));
    }
    packetCount = int((m_send->size() + packetSize - 1) / packetSize);
    // Only the counter starts again. The sequence runs on from the upload, and the first block
    // takes the current index.
    m_blockSent = false;
    return NetResult::Next;
}

QString NetCommandSession::sdLocalPath(const QString &sdPath) const
{
    return SdLocalPath(m_task.arrBackupDir, sdPath);
}

int NetCommandSession::handleSdListing(const Frame &reply)
{
    if (reply.seq != quint8(packetIndex & 0xFF))
        return NetResult::NotAwaited;
    ++packetIndex;
    ++counter;
    if (!reply.data.isEmpty()) {
        const SdEntry entry = ParseSdEntry(reply.data);
        const bool isDir = entry.isDir;
        const QString &name = entry.name;
        // A refused entry is skipped; the rest of the card is still copied.
        const QString where = m_sdPath.isEmpty() ? QStringLiteral("\\") : m_sdPath;
        const QString path = m_sdPath + QLatin1Char('\\') + name;
        // The name comes from the card, so it is checked before a local path is made of it. An
        // empty path marks the entry as refused, and a refused folder is never listed.
        const QString local = IsSafeSdEntryName(name, isDir) ? sdLocalPath(path) : QString();
        if (local.isEmpty()) {
            const QString why = FormatText(Said(91012, "SD card entry \"%s\" in \"%s\" refused: not a plain name."),
                                           {isDir ? name + QStringLiteral(" D") : name, where});
            log(why);
            ReportError(QStringLiteral("SD back-up"), why);
            return NetResult::Next;
        }
        if (isDir) {
            if (!QDir().mkpath(local))
                return fail(FormatText(Said(91011, "The folder \"%s\" cannot be created."), {local}));
            // Folders are queued by their path on the card and listed in that order. If the root
            // holds A and B and A holds C, the order is root, A, B, then C inside A.
            m_sdDirs << path;
        } else {
            // Only its part until it is copied whole: a task that fails keeps none such.
            QString why;
            if (!ReceivedFiles::reserve(local, m_task.TaskID, &why))
                return fail(QStringLiteral("\"%1\": %2").arg(local, why));
            m_sdFiles << path;
        }
        return NetResult::Next;
    }
    // This folder is listed: the next one, or the files when every folder is.
    if (m_sdDirPos < m_sdDirs.size()) {
        // Only the path in the request changes; sequence and counter run on from folder to folder.
        m_sdPath = m_sdDirs.at(m_sdDirPos++);
        return NetResult::Next;
    }
    int result = NetResult::Done;
    // On a card without files the command stays as it is and the result is Done.
    if (openNextSdFile(&result))
        cmd = ctBackUpFile;
    return result;
}

// Finishes the file being copied, if there is one, and opens the next. False means that nothing
// was opened: either all files are copied or something failed, and the failed flag tells which.
bool NetCommandSession::openNextSdFile(int *result)
{
    if (m_receive.isOpen()) {
        if (!closeReceived()) {
            *result = NetResult::Done;
            return false;
        }
        // This file of the card is whole, whatever becomes of the rest.
        QString unkept;
        if (!ReceivedFiles::commit(m_receive.fileName(), &unkept)) {
            *result = fail(unkept);
            return false;
        }
    }
    if (m_sdFilePos >= m_sdFiles.size()) {
        *result = NetResult::Done;
        return false;
    }
    m_sdPath = m_sdFiles.at(m_sdFilePos++);
    m_fileName = sdLocalPath(m_sdPath);
    if (!m_receive.open(m_fileName, m_task.TaskID)) {
        *result = fail(QStringLiteral("\"%1\": %2").arg(m_fileName, m_receive.reason()));
        return false;
    }
    // Both count for one file only, while sequence and counter are not reset between files.
    m_received = 0;
    m_replies = 0; // the limit holds for each file of the card
    *result = NetResult::Next;
    return true;
}

int NetCommandSession::handleSdFile(const Frame &reply)
{
    if (reply.seq != quint8(packetIndex & 0xFF))
        return NetResult::NotAwaited;
    ++packetIndex;
    const int n = int(reply.data.size());
    // File blocks are counted in units of 512 bytes, so a block of 1024 moves the counter by 2.
    addCounter(n, 512);
    if (n > 1) {
        if (!appendBlock(reply.data))
            return fail(QString());
        return NetResult::Next;
    }
    // A single byte is neither content nor the end of the file; the next block is asked for.
    if (n == 1)
        return NetResult::Next;
    int result = NetResult::Done;
    // An empty block ends this file. The result is Next when another one was opened, otherwise
    // Done.
    openNextSdFile(&result);
    return result;
}
