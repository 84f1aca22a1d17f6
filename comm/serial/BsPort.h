#pragma once
#include "comm/Frames.h"
#include "comm/TaskContext.h"
#include "comm/TaskTypes.h"
#include "comm/UploadLimits.h"
#include "comm/serial/ModemTables.h"
#include "comm/serial/SerialLine.h"
#include "comm/serial/SerialSteps.h"
#include "core/ReceivedFiles.h"

#include <QFile>
#include <QMutex>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>

// What one serial task needs, copied when it starts: the engine reads no
// program-wide value while it runs.
struct TSerialTaskConfig {
    TArrTask task;
    int homeBaud = 9600; // the register's configured speed
    bool isDebug = false;
    int machineType = 0;
    QString modelName;
    QString appPath; // the program folder, for task file names that name it
    int pluRecsPerPacket = 3;
    int pluRealDataRecordSize = 84;
    int replyTimeout = 5000; // command phase
    int linkTimeout = 2000;  // one ctSetBaud
    int ackPause = 25;       // after the link is agreed
    int offLinePause = 3000; // after the off-line frame
    int reopenPause = 100;   // between closing and reopening a line after a failure
    int idPause = 100;       // after a register id announcement
    int modemPause = ModemAtPauseMs; // before and after each AT line
    QString phoneNumber;     // dialled when the register is behind a modem
    // Packet data size of the command on the task's machine type.
    int packetSize = 256;
    // The settings a settings download writes into the register's block.
    SettingsBlockPatch settingsPatch;
    // Bytes a report may bring (UploadLimitOf).
    qint64 reportLimit = 16777216;

    // Fills the copy from the task, the register's line speed and what the
    // task copied of the program's settings when it started.
    static TSerialTaskConfig fromTask(const TArrTask &task, int baudRate, const TaskContext &context);
};

// What a session tells its task, in order.
struct SerialEvent {
    enum Kind {
        Status,        // a status text for the history (also logged)
        Log,           // a line of the channel log
        RawLine,       // a line for the read-back monitor
        Progress,      // value: the packets (requests) of the task sent so far
        WriteError,    // a line could not be written (once per session)
        RegisterError, // value: the error code the register reported
        End,           // value: the result, 2 failed or 3 done
    };
    Kind kind = Status;
    QString text;
    int value = 0;
};
using SerialEventSink = std::function<void(const SerialEvent &)>;

// The register protocol over one serial line: links at 9600 baud and
// moves both ends to the register's speed, sends the frames of a command
// with time-outs and retries, reassembles replies and runs the command's
// steps. It has no thread: the pool's I/O thread calls ServicePort(),
// receiveBlock() and the session calls, holding lock().
class TBsPort {
public:
    TBsPort(std::unique_ptr<ISerialLine> line, ISerialClock &clock);
    ~TBsPort();
    TBsPort(const TBsPort &) = delete;
    TBsPort &operator=(const TBsPort &) = delete;

    QMutex &lock() { return m_lock; }
    ISerialLine *line() const { return m_line.get(); }
    QString CommName() const;

    // Channel settings (the communication set-up).
    int BaudRate() const { return m_baud; }
    void setBaudRate(int baud);
    bool IsModem = false;
    bool IsDebug = false;
    int HomeBaud = 9600;
    int ReplyTimeoutSetting = 2000;
    // 0 a task; 2 a link test, which ends once the speed is agreed.
    int TaskMode = 0;

    bool OpenComm(QString *error);
    // A session that runs ends failed: its line is gone.
    void CloseComm();

    // Starts a task's session: opens its file, links (or goes straight on
    // when still linked) and runs the first step. False with the reason when
    // the command cannot run; nothing was sent then. A session that runs is
    // never replaced: the new one is refused and the running one goes on.
    bool beginTask(const TSerialTaskConfig &config, SerialEventSink sink, QString *error);
    // The number of the session begun last (0 before the first).
    quint64 SessionId() const { return m_sessionId; }
    // A task's session runs: the channel is no other task's to take. A
    // register that called in is only asked its status, which a task may
    // take over.
    bool TaskRunning() const { return m_result == 1 && !m_incomingCall; }
    // Ends the session: nothing more is sent, the files are closed.
    void endSession(int result, const QString &text);
    // A cancel of the session numbered `session` (SessionId()); any other
    // session, one begun since included, goes on.
    void CancelSession(quint64 session);
    // After the last task of the register: off the link, back to 9600.
    void dropLink();
    // The line failed (a write error, the device gone): a running task
    // fails at once with the port's reason, and the line is closed so that
    // the next task opens it afresh.
    void lineFailed(const QString &why);

    // One service step at the clock's time.
    void ServicePort();
    // When the next service step is due (clock ms); -1: nothing to do.
    qint64 nextWakeMs() const;
    // A session that runs with nothing due (no time-out, no pause, no frame
    // to send) would wait for ever: it ends failed. The I/O thread asks
    // after every turn.
    void endIfQuiet();
    // Bytes of one receive event, any length (the pool connects the line's
    // onReceived here).
    void receiveBlock(QByteArrayView bytes);

    // Modem line (IsModem): the steps of ModemStepTable, run one at a time by
    // ServicePort while the line is not linked. A task on a modem line dials
    // by itself (beginTask queues 3, 4, 1 when the call is not up); the end
    // of a register's tasks queues 3, 4, 0.
    QString PhoneNumber;
    int RedialCount = 0;
    int ModemPause = ModemAtPauseMs;
    // Linked := false; appends the steps; the first goes at the next service step.
    void QueueModemSteps(const QList<int> &steps);
    // Sends one step now (step 3 also on a direct line).
    void ModemStep(int step);
    const QList<int> &ModemSteps() const { return m_modemSteps; }
    bool NextStepAllowed() const { return m_nextStepAllowed; }
    int CurrentStep() const { return m_currentStep; }
    // The oldest recognised result word not yet acted on; -1 when none.
    int ModemResult() const { return m_modemResults.isEmpty() ? -1 : m_modemResults.first(); }
    bool StatusAsked() const { return m_statusAsked; }
    // No step queued, none being written and none waiting for its answer.
    bool ModemIdle() const;

    int Result() const { return m_result; }
    bool Linked() const { return m_linked; }
    char State() const { return m_state; }
    int PacketState() const { return m_packetState; }
    int RequestState() const { return m_requestState; }
    int FileMode() const { return m_fileMode; }
    qint64 BytesSent() const { return m_bytesSent; }
    int PluChainState() const { return m_pluChainState; }
    void setPluChainState(int s) { m_pluChainState = s; }
    const QStringList &ChannelLog() const { return m_channelLog; }
    void clearChannelLog() { m_channelLog.clear(); }
    quint32 EcrId() const { return m_ecrId; }

    // Traffic since the channel was made (benchmark).
    struct Traffic {
        qint64 bytesOut = 0, bytesIn = 0;
        int framesOut = 0, framesIn = 0;
    };
    Traffic traffic() const { return m_traffic; }

private:
    using Table = std::array<TCmdTableEntry, CommandTableSize>;
    enum class Pending { None, Start, End, StatusAfterId };

    TCmdTableEntry &entry(TCmdType cmd);
    void setSpeed(int baud);
    void zeroCounters();
    void setEcrAddress(quint32 id);
    void negotiateBaud(int tryPos, bool start);
    void sendSetBaud();
    void startCommand();
    void sendStatusRequest();
    void sendErase();
    void sendNextStep();
    void downloadStep();
    void requestStep();
    void finishDownload();
    void offLineThenEnd(const QString &text);
    // dataOffset: where data lies in the task's file, so that the debug log
    // masks the passwords it holds; -1 when data is not the file's.
    bool sendFrame(TCmdType cmd, QByteArrayView data, bool newPacket, qint64 dataOffset = -1);
    // Whether the task's frames carry passwords: then the debug log shows
    // whole frames with those bytes masked, never raw reads.
    bool secretFrames() const;
    void logReceived(const Frame &f, const QByteArray &raw);
    void resend();
    void checkLinkTimeout(qint64 now);
    void checkCommandTimeout(qint64 now);
    void checkModemStatus();
    void handleResponse(const Frame &f);
    void handleAck();
    void strayReply(const Frame &f);
    bool pastLimit();
    // The status check and the commands that run through more than one
    // command code (BsPortStatus.cpp).
    void statusReply(const Frame &f);
    void refuseCommand(const QString &text, bool pluChain);
    void startPacket(TCmdType cmd);
    void settingsBlockEnd();
    bool prepareSdWalk(QString *error);
    QByteArray sdRequestData() const;
    void sdBlock(const Frame &f);
    void sdListing(const Frame &f);
    void sdFileBlock(const Frame &f);
    void openNextSdFile();
    void sdWalkDone();
    void sdRequestDue();
    void uploadBlock(const Frame &f);
    void dumpBlock(const Frame &f);
    bool writeBlock(const Frame &f);
    void afterBlock();
    void done(const QString &text);
    void pauseThen(int ms, Pending action);
    bool isDownload() const;
    int effectiveTimeout() const;
    QString endText() const;
    QString kindName() const;
    // Closes the task's files; false when what was received could not be
    // written whole (*why: the reason), the file then removed.
    bool closeFiles(QString *why = nullptr);
    // A received block could not be written: the task fails with the reason.
    void receiveFailed();
    void addLog(const QString &text);
    void postStatus(const QString &text);
    void emitEvent(SerialEvent::Kind kind, const QString &text = {}, int value = 0);

    // modem (BsPortModem.cpp)
    enum class ModemPhase { None, BeforeWrite, AfterWrite, OffLine };
    void serviceModem(qint64 now);
    void modemResultStep();
    void modemTimeout(qint64 now);
    void modemText(QByteArrayView bytes);
    void modemConnected();
    void modemFail(const QString &text);
    void modemSessionEnded(int result);
    // The dial's answer has no session behind it: the session that dialled
    // (or took the call over) has ended.
    bool staleDial() const;
    bool beginModemSession(QString *error);
    void sendModemSetBaud(int timeoutMs, int tries);
    void writeAtLine();
    qint64 modemWakeMs(qint64 now) const;
    void resetModem();
    QList<int> m_modemSteps;
    bool m_nextStepAllowed = false;
    int m_currentStep = -1;
    quint64 m_dialSession = 0; // the session that sent the last dial or took its call over
    QList<int> m_modemResults; // recognised, in the order the lines came
    bool m_statusAsked = false;
    bool m_incomingCall = false; // the running session is the status request after a call came in
    bool m_modemOnline = false;  // a call is up (or may be): failing hangs up through step 3 first
    ModemPhase m_modemPhase = ModemPhase::None;
    qint64 m_modemPauseUntil = -1;
    QByteArray m_atLine;
    QByteArray m_modemLine;

    QMutex m_lock;
    std::unique_ptr<ISerialLine> m_line;
    ISerialClock &m_clock;
    FrameReassembler m_rx;
    Table m_table;
    int m_baud = 115200;

    // session
    TSerialTaskConfig m_cfg;
    SerialEventSink m_sink;
    const SerialStepFacts *m_steps = nullptr;
    TCmdType m_curCmd = ctNull;
    TCmdType m_enumCmd = ctNull;
    char m_state = '0';
    int m_replyTimeout = 2000;
    qint64 m_sentTick = 0;
    int m_retriesLeft = 0;
    QByteArray m_saved;
    int m_expectSeq = -1; // sequence byte of the last frame sent as a new packet
    bool m_awaitAck = false; // that frame is answered by an acknowledgement
    bool m_linked = false;
    int m_wantedBaud = 9600;
    int m_linkTries = 0;
    bool m_retryNextBaud = false;
    quint32 m_ecrId = 1;
    int m_result = 0;
    quint64 m_sessionId = 0;
    bool m_writeErrorShown = false;
    QString m_lineError; // a write failed: the next service step ends the session
    void writeFailed(const QString &why);
    bool openLine(QString *error);
    qint64 m_pauseUntil = -1;
    Pending m_pending = Pending::None;
    QString m_pendingText;
    qint64 m_reopenAt = -1;

    // command
    int m_fileMode = 0;
    QFile m_in;
    ReceivedFile m_out;
    int m_packetState = -1;
    int m_requestState = -1;
    quint16 m_nextSeq = 0;
    quint16 m_recordNo = 0;
    int m_recordStart = 0;
    qint64 m_bytesSent = 0;
    QByteArray m_params;
    int m_lastBlockSeq = -1;
    int m_blockCount = 0;
    int m_packets = 0;      // new packets and requests of the task, for its progress
    qint64 m_upBytes = 0;   // bytes the upload kept (an SD copy: of the current file)
    qint64 m_upReplies = 0; // replies the upload took
    qint64 m_upRepeats = 0; // repeated blocks of a memory read-back, counted apart
    bool m_emptyReply = false; // an empty block answered the current request
    int m_pluChainState = 0;
    bool m_settingsPatch = false; // a settings download reads the register's block first
    QStringList m_backupDirs;     // SD card paths found so far, as the register names them
    QStringList m_backupFiles;
    int m_dirIndex = 0;
    int m_fileIndex = 0;
    QString m_sdPath; // the path the next SD request carries

    QStringList m_channelLog;
    Traffic m_traffic;
};
