#include "comm/serial/SerialLine.h"

#include "comm/Frames.h"
#include "core/Language.h"
#include "core/table/SystemText.h"

#include <QElapsedTimer>
#include <QSerialPort>

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

class QtSerialLine final : public ISerialLine {
public:
    explicit QtSerialLine(const QString &name) : m_name(name)
    {
        m_port.setPortName(name);
        m_port.setDataBits(QSerialPort::Data8);
        m_port.setParity(QSerialPort::NoParity);
        m_port.setStopBits(QSerialPort::OneStop);
        m_port.setFlowControl(QSerialPort::NoFlowControl);
        m_port.setBaudRate(9600);
        QObject::connect(&m_port, &QSerialPort::readyRead, [this] { drain(); });
        // A write only fills the port's buffer: a device that is gone shows
        // here, when the buffer goes out or a read fails.
        QObject::connect(&m_port, &QSerialPort::errorOccurred, [this](QSerialPort::SerialPortError e) { failed(e); });
    }
    ~QtSerialLine() override { m_port.close(); }

    QString name() const override { return m_name; }

    bool open(QString *error) override
    {
        if (m_port.isOpen())
            return true;
        m_failure.clear();
        if (!m_port.open(QIODevice::ReadWrite)) {
            if (error)
                *error = heldElsewhere() ? LangText(93570, "The port is in use by another program; close that "
                                                           "program or choose another port.")
                                         : SystemReasonText(m_port.errorString());
            return false;
        }
        // A pseudo-terminal has no pins: these fail there and are no error.
        setDtr(false);
        setRts(true);
        m_port.clearError();
        return true;
    }

    void close() override { m_port.close(); }
    bool isOpen() const override { return m_port.isOpen(); }

    bool setBaudRate(int baud, QString *error) override
    {
        if (m_port.setBaudRate(baud))
            return true;
        if (error)
            *error = SystemReasonText(m_port.errorString());
        m_port.clearError();
        return false;
    }

    bool setDtr(bool on) override
    {
        if (!m_port.isOpen())
            return false;
        const bool ok = m_port.setDataTerminalReady(on);
        m_port.clearError();
        return ok;
    }

    bool setRts(bool on) override
    {
        if (!m_port.isOpen())
            return false;
        const bool ok = m_port.setRequestToSend(on);
        m_port.clearError();
        return ok;
    }

    bool pinout(int *bits) override
    {
        if (!m_port.isOpen())
            return false;
        const QSerialPort::PinoutSignals s = m_port.pinoutSignals();
        if (m_port.error() != QSerialPort::NoError) {
            m_port.clearError();
            return false;
        }
        int b = 0;
        if (s & QSerialPort::ClearToSendSignal)
            b |= ModemCts;
        if (s & QSerialPort::DataSetReadySignal)
            b |= ModemDsr;
        if (s & QSerialPort::RingIndicatorSignal)
            b |= ModemRing;
        if (s & QSerialPort::DataCarrierDetectSignal)
            b |= ModemCarrier;
        *bits = b;
        return true;
    }

    bool write(QByteArrayView bytes, QString *error) override
    {
        if (!m_port.isOpen()) {
            if (error)
                *error = FormatText(LangText(93320, "%1: the port is not open"), {m_name});
            return false;
        }
        if (!m_failure.isEmpty()) {
            if (error)
                *error = m_failure;
            return false;
        }
        // Straight to the line while nothing waits before it: a frame mostly
        // fits the driver's buffer at once, where the port's own buffer would
        // take the event loop two more turns (to start and to end sending).
        qsizetype done = 0;
        if (m_port.bytesToWrite() == 0) {
            for (;;) {
                const ssize_t n = ::write(int(m_port.handle()), bytes.data(), size_t(bytes.size()));
                if (n >= 0) {
                    done = n;
                    break;
                }
                if (errno == EINTR)
                    continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK)
                    break;
                m_failure = SystemErrorText(errno);
                if (error)
                    *error = m_failure;
                return false;
            }
        }
        if (done == bytes.size())
            return true;
        // The rest goes when the line takes it.
        const qint64 n = m_port.write(bytes.data() + done, bytes.size() - done);
        if (n != bytes.size() - done) {
            if (error)
                *error = SystemReasonText(m_port.errorString());
            m_port.clearError();
            return false;
        }
        return true;
    }

    qint64 unsentBytes() const override
    {
        if (!m_port.isOpen())
            return 0;
        qint64 n = m_port.bytesToWrite();
        int queued = 0;
        if (::ioctl(int(m_port.handle()), TIOCOUTQ, &queued) == 0 && queued > 0)
            n += queued;
        return n;
    }

private:
    // Qt reports a port locked by another program (its lock file, or the
    // exclusive mode of an open port) as a permission error.
    bool heldElsewhere() const
    {
        if (m_port.error() != QSerialPort::PermissionError)
            return false;
        const QString why = m_port.errorString();
        return why == QSerialPort::tr("Permission error while locking the device") ||
               why == QLatin1String("Permission error while locking the device") ||
               SystemReasonText(why) == SystemErrorText(EBUSY);
    }

    void failed(QSerialPort::SerialPortError e)
    {
        if ((e != QSerialPort::ResourceError && e != QSerialPort::WriteError && e != QSerialPort::ReadError) ||
            !m_failure.isEmpty() || !m_port.isOpen())
            return;
        QString why = SystemReasonText(m_port.errorString());
        if (e == QSerialPort::ReadError) {
            // A line hung up reads as empty, and the error text is stale:
            // asking the line gives the system's reason, or shows it is well.
            termios settings{};
            if (::tcgetattr(int(m_port.handle()), &settings) == 0) {
                m_port.clearError();
                return;
            }
            why = SystemErrorText(errno);
        }
        m_port.clearError();
        m_failure = why.isEmpty() ? SystemErrorText(EIO) : why;
        if (onError)
            onError(m_failure);
    }

    void drain()
    {
        // One receive event may hold more than one slice: all of it is parsed.
        for (;;) {
            const qint64 n = m_port.read(m_slice, sizeof m_slice);
            if (n <= 0)
                return;
            if (onReceived)
                onReceived(QByteArrayView(m_slice, n));
        }
    }

    QString m_name;
    QSerialPort m_port;
    QString m_failure; // why the open line stopped working
    char m_slice[MaxReadLength]; // what one receive hands on
};

class SteadyClock final : public ISerialClock {
public:
    SteadyClock() { m_timer.start(); }
    qint64 nowMs() const override { return m_timer.elapsed(); }

private:
    QElapsedTimer m_timer;
};

} // namespace

std::unique_ptr<ISerialLine> MakeQtSerialLine(const QString &name)
{
    return std::make_unique<QtSerialLine>(name);
}

ISerialClock &SteadySerialClock()
{
    static SteadyClock clock;
    return clock;
}

QString OpenPortFailedText(const QString &port, const QString &why)
{
    const QString def = QStringLiteral("Error open port:");
    const QString keyed = LangKey(QStringLiteral("L36"), def);
    QString text = keyed.isEmpty() ? def : keyed;
    // The keyed texts end with the colon, without the space before the name.
    if (!text.isEmpty() && !text.back().isSpace())
        text += QLatin1Char(' ');
    return text + port + (why.isEmpty() ? QString() : QLatin1Char(' ') + why);
}

QString PortBusyText(const QString &port)
{
    return FormatText(LangText(93000, "The port %s is busy with another task; this task was not started."), {port});
}
