#pragma once

// A simulated cash register for tests and for trying the program without
// hardware. It answers register frames on loopback UDP and TCP ports and on a
// pseudo-terminal, keeps what is downloaded, answers uploads from fixture files
// and injects faults on request. It runs in its own thread.

#include "tools/regsim/SimFirmware.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class QThread;

namespace regsim {

class SimEngine;
class SimState;

// One fault: KIND:MATCH:N[:ARG] (see README.md).
struct Fault {
    enum class Kind { Drop, Delay, Twice, Corrupt, Busy, Refuse, WrongSeq };
    Kind kind = Kind::Drop;
    // "any", "status", "ack", "working", "block", "id", a key "CC-SS", or a command name or number.
    QString match = QStringLiteral("any");
    int nth = 1;  // the Nth matching reply (1-based); 0 = every one
    int arg = -1; // delay: ms (default 1000); corrupt: byte offset (default last byte); refuse: error code

    static std::optional<Fault> parse(const QString &text, QString *error = nullptr);
    QString toString() const;
};

struct Options {
    QHostAddress host = QHostAddress(QHostAddress::LocalHost);
    int udpPort = 5002;  // 0 = any free port, negative = no UDP
    int tcpPort = 5002;  // 0 = any free port, negative = no TCP
    bool serial = false; // open a pseudo-terminal
    int serialBaud = 9600;    // the line speed it answers at until a ctSetBaud moves it
    bool serialNoise = false; // serial replies come in pieces with noise before them
    bool modem = false;       // the serial line leads through a simulated Hayes modem
    QStringList modemAnswers; // its answers to the dials in turn (SimModem.h)
    int modemRingMs = -1;     // a call comes in this long after auto-answer is set; -1: never
    quint32 registerId = 1;
    int machineType = 0;
    qint32 statusValue = 0;        // status data bytes 7..10, low first
    QMap<int, quint8> statusBytes; // overrides of single status data bytes
    QString folder;                // downloads, request log; empty = keep nothing
    QString fixtures;              // upload sources; empty = refuse uploads
    int eraseWorkingReplies = 0;   // "still working" replies before a PLU erase is acknowledged
    QMap<QString, int> blockSizes; // upload block size by key "CC-SS"
    QStringList endlessUploads;    // keys "CC-SS" whose uploads never end: full blocks without an end mark
    QList<Fault> faults;
    FirmwareOptions firmware; // program download: UDP port, query answers, refusals
};

// Parses the command line (argv[0] included). On error returns nullopt and sets *error.
std::optional<Options> parseArguments(const QStringList &arguments, QString *error);
QString usageText();

struct Ports {
    quint16 udp = 0;
    quint16 tcp = 0;
    quint16 program = 0; // UDP program exchange
    QString serial; // slave path of the pseudo-terminal
};

// One frame the simulator received and accepted.
struct Request {
    QString transport; // "udp", "tcp", "serial" or "bus" (the serial bus link)
    quint8 cls = 0;
    quint8 sub = 0;
    quint8 param7 = 0;
    quint8 param8 = 0;
    quint8 seq = 0;
    QByteArray data;
    // "bus": cls is the bus command, param7/param8 its parameter; answered
    // (ACK or reply block) or refused / dropped by a fault.
    bool busAnswered = false;
};

class RegSim {
public:
    RegSim();
    ~RegSim();
    RegSim(const RegSim &) = delete;
    RegSim &operator=(const RegSim &) = delete;

    // Opens the sockets (and the pseudo-terminal) and starts answering.
    bool start(const Options &options, QString *error = nullptr);
    void stop();
    bool isRunning() const;
    Ports ports() const;
    // "regsim: udp=PORT tcp=PORT serial=PATH" (parts that are off are left out).
    QString portsLine() const;

    // Faults may be added before the start and while running; they and the
    // request list last until cleared.
    void addFault(const Fault &fault);
    void clearFaults();

    // With a modem: a call comes in ("RING", then "CONNECT").
    void ringModem();
    // With a modem: whether a call is up, and the AT lines it received.
    bool modemOnline() const;
    QStringList modemCommands() const;

    QList<Request> requests() const;
    void clearRequests();

    // What program downloads left (kept across restarts, like the requests).
    FirmwareStore &firmware();

private:
    QThread *m_thread = nullptr;
    SimEngine *m_engine = nullptr;
    std::shared_ptr<SimState> m_state;
    std::shared_ptr<FirmwareStore> m_firmware = std::make_shared<FirmwareStore>();
    Ports m_ports;
};

} // namespace regsim
