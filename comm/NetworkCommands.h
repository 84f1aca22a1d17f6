#pragma once
#include "comm/Frames.h"
#include "comm/SdCardNames.h"
#include "comm/TaskContext.h"
#include "comm/TaskTypes.h"
#include "comm/UploadLimits.h"
#include "core/CommandFacts.h"
#include "core/ReceivedFiles.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <atomic>
#include <optional>
#include <functional>
#include <memory>

// What the network worker does per command: the request parameters of
// report tasks, which file a task uses, what each packet carries and how
// each reply moves the task on. No sockets here, so all of it can be driven
// with frames built by hand.

// --- Process-wide settings the worker reads when a task runs ---

// Bytes of one PLU live data record (84 or 94), set by the PLU editor.
extern std::atomic<int> PluRealDataRecordSize;

// Patches an uploaded settings block in place with one settings part (0 to
// 5); false with the reason when it cannot. Installed at program start
// (it patches from the saved settings files); without it a settings download
// fails. Set and called on the user-interface thread only (the worker hands
// the call over).
std::function<bool(const QString &blockFile, int part, QString *error)> &SettingsPatchHook();

// --- Per-command facts ---

// Results of the reply handling.
namespace NetResult {
constexpr int Done = 0;        // the task is finished (failed when the session's failed flag is set)
constexpr int Next = 1;        // go on with the next packet or request
constexpr int Repeat = 2;      // the register is still working: ask again
constexpr int NotAwaited = -1; // not the reply awaited: keep reading
constexpr int Busy = -2;       // the register is busy: the task fails
} // namespace NetResult

// The network worker's columns of the command facts (core/CommandFacts.h).
using NetFileKind = CmdFile;
NetFileKind NetFileKindOf(TCmdType cmd);

using NetPrePhase = CmdPrePhase;
NetPrePhase NetPrePhaseOf(TCmdType cmd);

// Whether the network worker knows what to send for the command and how to
// read its replies; any other task fails at once instead of ending "done"
// without a frame.
bool NetCommandSupported(TCmdType cmd);
// The same for the USB worker, whose packet and reply rules are fewer: a
// command outside them fails at once.
bool UsbCommandSupported(TCmdType cmd);
// What the USB worker asks before a command's packets.
NetPrePhase UsbPrePhaseOf(TCmdType cmd);
// Commands that report "Packet n" after every frame (the others a percentage).
bool NetReportsPackets(TCmdType cmd);
// Memory read-back: each log line also goes to the read-back monitor.
bool NetIsMemoryReadBack(TCmdType cmd);
// Downloads that take the register off line when every packet went out.
bool NetSendsOffLine(TCmdType cmd);

// A task file name: one that does not exist and holds the marker
// "%$#APPPATH#$%" (any case) is taken relative to the program folder.
QString ResolveTaskFileName(const QString &name);
// The same with the program folder given.
QString ResolveTaskFileName(const QString &name, const QString &appPath);

// The request parameters a task sends: for the reports its own arrParams,
// or, when those are empty, the bytes its receive file holds before the
// task runs; one 'Z' for ctDnIdentificationCode; nothing for the rest.
QByteArray NetRequestParams(const TArrTask &task);
QByteArray NetRequestParams(const TArrTask &task, const QString &appPath);

// SD card entries are judged by comm/SdCardNames.h (IsSafeSdEntryName, ...).

// --- Logging without passwords ---

// Byte ranges [first, last] of the task file that hold passwords: the clerk
// passwords of the settings block (by machine type) and the service
// password of the fiscal parameters. Unknown layouts give the whole block.
QList<QPair<int, int>> PasswordRanges(TCmdType cmd, int machineType);
// Two hex digits and a blank per byte ("AA 02 01 ").
QString HexBytes(QByteArrayView bytes);
// A frame as hex for the task log; data bytes that hold a password show as
// "**". dataOffset is where the frame's data lies in the task file; -1 when
// unknown masks all data of a command that carries passwords.
QString FrameHexForLog(QByteArrayView frame, TCmdType cmd, qint64 dataOffset, int machineType);

// --- One task's exchange ---

struct NetPacket {
    QByteArray data;
    quint8 byte7 = 0; // parameter bytes as they travel at offsets 7 and 8
    quint8 byte8 = 0;
    quint8 seq = 0;
    qint64 fileOffset = -1; // where the data lies in the task file; -1 when it is not file data
};

class NetCommandSession {
public:
    struct Hooks {
        std::function<void(const QString &)> status; // log line and status report
        std::function<void(const QString &)> log;    // log line only
        // Patches the uploaded settings block; empty: no patch exists.
        std::function<bool(const QString &file, int part, QString *error)> patchSettings;
        std::function<void(int ms)> pause;
        // The error code of a refusal (0x80 / 13 with 'E'); empty: only logged.
        std::function<void(int code)> registerError;
    };

    // Reads nothing process-wide: what it needs comes with the context, and
    // an SD card copy goes into the task's own folder (arrBackupDir).
    NetCommandSession(const TArrTask &task, Hooks hooks, const TaskContext &context = TaskContext::capture());
    ~NetCommandSession();
    NetCommandSession(const NetCommandSession &) = delete;
    NetCommandSession &operator=(const NetCommandSession &) = delete;

    // The USB worker's packet rules (before openFiles()): the PLU records and
    // every download go with the packet counter, low byte first; settings
    // and PLU uploads ask with 0xFF 0xFF.
    void useUsbRules() { m_usb = true; }

    // Before the files are opened: the request parameters, and the packet
    // count of the PLU uploads.
    void takeRequestParams();
    // Opens the task's file; false with the reason when it cannot.
    bool openFiles(QString *error);
    // Closes the task's files. When what was received could not be written
    // whole, the file is removed, the task fails (failed) and the reason is
    // its status; false then.
    bool closeFiles();

    // After the status check.
    void setPacketIndex(int index) { packetIndex = index; }
    // The PLU erase: requests without data until the register acknowledges.
    void beginErase();
    NetPacket erasePacket();
    // The register acknowledged the erase: the records follow as ctDnUPLU.
    void finishErase();
    // A settings download first uploads the register's block.
    void beginSettingsUpload();

    // The next packet; false when nothing is left to send.
    bool nextPacket(NetPacket *out);
    // One reply to the packet sent last; a NetResult value.
    int handleReply(const Frame &reply);

    // Where the data of a reply to the request sent last would go in the
    // task file (for masking the log); -1 when unknown.
    qint64 replyFileOffset(const Frame &reply) const;

    const QString &fileName() const { return m_fileName; }
    const QByteArray &requestParams() const { return m_params; }
    qint64 bytesReceived() const { return m_received; }
    QStringList sdDirectories() const { return m_sdDirs; }
    QStringList sdFiles() const { return m_sdFiles; }

    // The worker's counters, as the frames use them.
    TCmdType cmd; // current command
    int packetSize = 256;
    int packetIndex = 0; // its low byte is the sequence byte
    quint16 counter = 0;
    quint16 blockCount = 0;
    int recordCounter = 0;
    int packetCount = 1;
    bool failed = false;
    bool settingsPatch = false;

private:
    bool readBlock(NetPacket *p);
    bool appendBlock(const QByteArray &block);
    bool closeReceived();
    int fail(const QString &text);
    int refused(const Frame &reply);
    void tellErrorCode(const Frame &reply);
    int handleDownload(const Frame &reply);
    int handleUpload(const Frame &reply);
    int handleSettingsBlockEnd();
    int handleSdListing(const Frame &reply);
    int handleSdFile(const Frame &reply);
    bool openNextSdFile(int *result);
    QString sdLocalPath(const QString &sdPath) const;
    void addCounter(int n, int unit);
    void status(const QString &text) const;
    void log(const QString &text) const;

    TArrTask m_task;
    bool m_usb = false;
    Hooks m_hooks;
    TaskContext m_ctx;
    QString m_fileName;
    QByteArray m_params;
    std::unique_ptr<QFile> m_send;
    ReceivedFile m_receive;
    qint64 m_received = 0;
    qint64 m_replies = 0; // upload replies taken, for the upload's limit
    std::optional<UploadLimit> m_limit; // of m_limitCmd, worked out once
    TCmdType m_limitCmd = ctNull;
    quint8 m_sentSeq = 0;
    bool m_blockSent = false; // a block of the current send phase went out
    bool m_repeat = false;    // the register asked for the last packet again
    bool m_programEndSent = false;
    NetPacket m_last;
    QByteArray m_block; // read buffer of the send file, kept from packet to packet
    int m_blocksReceived = 0;
    // SD card copy
    QString m_sdPath;
    QStringList m_sdDirs;
    int m_sdDirPos = 0;
    QStringList m_sdFiles;
    int m_sdFilePos = 0;
};
