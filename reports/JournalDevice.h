#pragma once
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <memory>

// The electronic journal device: the calls the journal reader relies on, in
// the order it makes them (configure, open, ask whether open, read by date
// or by number, close; convert a received journal file into text). An
// implementation is used on one thread only: the one that created it.
class JournalDevice {
public:
    virtual ~JournalDevice() = default;

    using Progress = std::function<void(int value)>;

    // Sets up the next connection: reply time-out in ms, attempts, speed, port.
    virtual void Config(int timeoutMs, int attempts, int baudRate, const QString &portName) = 0;
    virtual void Open() = 0;
    virtual bool Active() = 0;
    virtual void Close() = 0;
    // Journal copies of a date range (yymmdd) or a number range, of journal
    // type 1 to 5, into targetFile; true when it holds them.
    virtual bool ReadRcptbyZDateEx(const QString &firstDate, const QString &lastDate, const QString &targetFile,
                                   const Progress &progress, int journalType) = 0;
    virtual bool ReadRcptbyNOEx(const QString &firstNo, const QString &lastNo, const QString &targetFile,
                                const Progress &progress, int journalType) = 0;
    // 0 when targetFile now holds the journal file sourceFile as text lines.
    virtual int TransTaxOfFMHexToTxtEx(int reserved1, int reserved2, const QString &sourceFile,
                                       const QString &targetFile) = 0;
};

using JournalDeviceFactory = std::function<std::unique_ptr<JournalDevice>()>;
// The device the journal reader makes for each read or conversion: the
// serial one unless another is installed (tests install their own).
void SetJournalDeviceFactory(JournalDeviceFactory factory);
std::unique_ptr<JournalDevice> NewJournalDevice();

// Our journal file: the line "QELM-EJ 1", then the journal's text lines,
// Windows-1250, each ended by CR LF.
QByteArray JournalFileBytes(const QStringList &lines);
// The same from the journal's text as it came (Windows-1250, CR LF lines).
QByteArray JournalFileFromText(QByteArrayView text);
// The conversion every device shares: 0 done, 1 not a journal file, 2 the
// source cannot be read, 3 the target cannot be written.
int ConvertJournalFile(const QString &sourceFile, const QString &targetFile);
