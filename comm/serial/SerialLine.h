#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <memory>

// What the session engine needs of a serial line. The pool's I/O thread
// makes, uses and frees every line; tests put a fake in its place.
class ISerialLine {
public:
    virtual ~ISerialLine() = default;

    virtual QString name() const = 0;
    virtual bool open(QString *error) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    virtual bool setBaudRate(int baud, QString *error) = 0;
    // Pins: false where the line has none (a pseudo-terminal); not an error.
    virtual bool setDtr(bool on) = 0;
    virtual bool setRts(bool on) = 0;
    // Modem status bits (ModemCts | ModemDsr ...); false where unknown.
    virtual bool pinout(int *bits) = 0;
    virtual bool write(QByteArrayView bytes, QString *error) = 0;
    // Bytes written but not yet on the wire (the port's buffer and the
    // driver's queue); 0 where the line cannot tell.
    virtual qint64 unsentBytes() const { return 0; }

    // Received bytes, in order, in slices of at most 4096 bytes.
    std::function<void(QByteArrayView)> onReceived;
    // The line failed under its user (the device was removed, the other end
    // is gone), with the system's reason; writes fail from then on until it
    // is opened again. May come from inside one of the line's calls.
    std::function<void(const QString &)> onError;

    enum ModemBits { ModemCts = 1, ModemDsr = 2, ModemRing = 4, ModemCarrier = 8 };
};

using SerialLineFactory = std::function<std::unique_ptr<ISerialLine>(const QString &name)>;

// The line over a QSerialPort: 8 data bits, no parity, 1 stop bit, no flow
// control, DTR off and RTS on once open. Lives on the thread that made it.
std::unique_ptr<ISerialLine> MakeQtSerialLine(const QString &name);

// "Error open port:" (the language file's key L36) with the port's name and,
// when known, the reason.
QString OpenPortFailedText(const QString &port, const QString &why = {});
// Why a task was not started on a port whose channel runs another task's session.
QString PortBusyText(const QString &port);

// Milliseconds of a monotonic clock; the engine reads time only here.
class ISerialClock {
public:
    virtual ~ISerialClock() = default;
    virtual qint64 nowMs() const = 0;
};

ISerialClock &SteadySerialClock();
