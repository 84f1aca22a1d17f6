#pragma once
#include "comm/TaskTypes.h"

#include <QString>

#include <array>
#include <functional>
#include <memory>

// The serial bus link as the program download uses it: 301-byte frames
// answered by one acknowledgement byte, a wake-up burst and a handshake.
// One thread uses a link at a time; the link's port lives on that thread.
// Every operation returns false when it failed or was cancelled.
class IBusLink {
public:
    virtual ~IBusLink() = default;

    // Taken by the next SetActive(1).
    virtual void setCommName(const QString &name) = 0;
    virtual void setIsModem(bool modem) = 0;
    virtual void setPhoneNumber(const QString &number) = 0;
    // Speed code of the link: 0 = 9600, 1 = 19200, 2 = 38400, 3 = 57600, 4 = 115200.
    virtual void setBaudRateCode(int code) = 0;
    virtual void setTracing(bool on) = 0;
    // A modem line is in data mode after a dial that connected.
    virtual void setDataMode(bool on) = 0;

    // 1 opens the port (false with the reason when it cannot); 0 closes it
    // and saves the trace.
    virtual bool SetActive(int active, QString *error = nullptr) = 0;
    virtual bool isActive() const = 0;

    virtual bool Dial() = 0;
    virtual bool RunModemStep(int step) = 0;
    // Off-line, hang up, wait for calls (steps 3, 4, 0). A modem line ends
    // with it however the transfer ended: a Cancel given before it does not
    // stop it, one given while it runs does.
    virtual void HangUp()
    {
        RunModemStep(3);
        RunModemStep(4);
        RunModemStep(0);
    }
    virtual bool WakeUp() = 0;
    virtual bool WakeUpTwice() = 0;
    virtual bool Connect(int address, bool check) = 0;
    // Sends the data area as a command frame.
    virtual bool SendCommand(quint8 command, quint16 param) = 0;
    // Sends the data area as a request; the reply's 256 bytes replace it.
    virtual bool RequestData(quint8 command, quint16 param) = 0;
    virtual bool SendValue(int param, quint16 value) = 0;
    // May be called from any thread: the running or next wait ends at once
    // and its operation fails.
    virtual void Cancel() = 0;

    // The 256-byte data area shared with the callers.
    virtual std::array<quint8, 256> &data() = 0;
};

// Makes the link a program download uses, on the thread that will use it;
// null when the program has none.
using BusLinkFactory = std::function<std::unique_ptr<IBusLink>()>;
void SetBusLinkFactory(BusLinkFactory factory);
std::unique_ptr<IBusLink> MakeBusLink();

// One file sent to a register over the bus link.
struct ProgramDownload {
    QString port;
    int speedCode = 0;
    bool checkProgram = false;
    QString phoneNumber;
    bool isModem = false;
    TArrTask task;
    bool first8K = false; // command 16, 32 blocks from startBlock
    int startBlock = 0;
    QString fileName;
    // The file whose program id and signature the check compares; empty for
    // fileName itself. The updater part is too short to carry a signature,
    // so its download is checked against the program it comes with.
    QString signatureFile;
    // The task's own cancel. The link forgets a cancel when it opens the
    // port or wakes the register, so this is looked at before every step
    // and every block; none: never cancelled.
    std::function<bool()> cancelled;
};

// A report of the download with the task's kinds (progress, status, done,
// failed, end); packetNo with a progress report.
using ProgramReport = std::function<void(quint8 kind, const QString &text, int packetNo)>;
using DownloadProgramFileFn =
    std::function<bool(IBusLink &link, const ProgramDownload &job, const ProgramReport &report)>;

// Installs the download of one program file; without one, every download
// fails.
void SetDownloadProgramFile(DownloadProgramFileFn fn);
// True when the file was sent.
bool DownloadProgramFile(IBusLink &link, const ProgramDownload &job, const ProgramReport &report);
