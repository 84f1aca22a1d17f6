#pragma once
#include "comm/serial/BusLink.h"

#include <QObject>
#include <QString>
#include <QVector>

#include <atomic>
#include <mutex>
#include <optional>

class QThread;

// What the operator's program download needs of its file: the size, the
// start value (the 16-bit value at size - 4, low byte first) and the blocks
// sent from offset 4096.
struct InteractiveProgramFile {
    qint64 size = 0;
    quint16 startValue = 0;
    int blocks = 0;
};

// A file of whole 256-byte blocks reaching past the first 4K by one block at
// least; nullopt with the text to show otherwise ("Not a valid file!", or
// why the file cannot be read).
std::optional<InteractiveProgramFile> CheckInteractiveProgramFile(const QString &fileName, QString *error);

// The program download the operator starts by hand (Ctrl+Alt+F8): one file
// to one serial port over the bus link. Lives on the user-interface thread;
// the link runs on a worker thread of its own, and what it does reaches
// this object's signals queued. While it runs the serial channels do not
// poll and no serial register gets a task.
class InteractiveProgramDownload : public QObject {
    Q_OBJECT
public:
    // Without a factory the program's bus link (MakeBusLink).
    explicit InteractiveProgramDownload(BusLinkFactory factory = {}, QObject *parent = nullptr);
    // Cancels a running transfer and waits for its end.
    ~InteractiveProgramDownload() override;

    // The closing value of the transfer (parameter 1). The register is sent 0,
    // as the program always did: the values the file carries near its end
    // were never used.
    static constexpr quint16 ClosingValue = 0;

    // Checks the file and the registers, then starts the transfer. False
    // with the text to show when refused (nothing was sent then); *beep
    // tells a file that is not a program file.
    bool start(const QString &fileName, const QString &port, QString *why, bool *beep = nullptr);
    // Any thread: the running step fails at its next wait.
    void cancel();
    bool isRunning() const { return m_thread != nullptr; }

    // True while a download started by hand runs anywhere in the program.
    static bool anyRunning();

signals:
    void status(bool error, const QString &text);
    void marginChanged(int blocks);
    void progressChanged(int blocks);
    void finished(bool ok);
    // The worker's end, handled on this object's thread.
    void transferEnded(bool ok, QPrivateSignal);

private:
    void transfer(const QString &fileName, const QString &port, const InteractiveProgramFile &file);
    bool run(IBusLink &link, const QString &fileName, const QString &port, const InteractiveProgramFile &file);
    void done(bool ok);
    void releaseRegisters();

    BusLinkFactory m_factory;
    QThread *m_thread = nullptr;
    std::atomic<bool> m_cancel{false};
    std::mutex m_linkMutex;
    IBusLink *m_link = nullptr;
    QVector<int> m_held; // serial registers marked busy for the transfer
};
