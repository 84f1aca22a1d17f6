#pragma once
#include "comm/NetworkWorker.h"

#include <QFile>

class UdpLink;

// The program (firmware) download of a network register: the register is
// checked over the ordinary frames on the status port, then the program goes
// over the simpler exchange of the program port, each packet acknowledged by
// the single byte 0x02. A "TCP" register is reached the same way, over UDP
// to its address. The ports come from the task's settings.
class TUDPTaskThd : public TDUThd {
    Q_OBJECT
public:
    TUDPTaskThd(const TArrTask &task, const TArrPP &ecr, const TaskContext &context = TaskContext::capture());
    ~TUDPTaskThd() override;

protected:
    void execute() override;

private:
    enum class Ack { Acknowledged, NotAcknowledged, Cancelled };

    bool checkFiles(QByteArray *programId);
    bool openProgramLink();
    // One packet: type, number, data (zero-filled to 256 bytes).
    QByteArray packet(int type, int number, QByteArrayView data = {}) const;
    Ack sendAndAcknowledge(const QByteArray &packet, bool waitForAck = true);
    // A query answered by a data datagram of at least `minSize` bytes;
    // empty when none came within the sends.
    QByteArray query(const QByteArray &packet, int minSize);
    bool sendStart();
    bool sendImage(QFile &file, int type);
    bool sendFirst8K(const QString &updateFile);
    bool checkFirst8K(const QString &updateFile, bool *replace);
    bool checkSignature(const QByteArray &programId);
    void logReceived(const QByteArray &bytes);
    void logSent(const QByteArray &packet);
    void progressOf(const QFile &file);

    QString m_programFile;
    QString m_updateFile;
    QFile m_file;
    UdpLink *m_programLink = nullptr; // owned as the worker's link while it runs
    QString m_lastPercent;
};
