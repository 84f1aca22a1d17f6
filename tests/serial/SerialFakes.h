/*
 * Stands in for a serial port and its clock so that engine tests run without hardware or real
 * waiting. The line logs writes, speeds and DTR changes, stamped with time read through a pointer
 * to the test's clock. Tests inspect those logs, switch failures on by flag, and build register
 * answers as frames.
 */
#pragma once
#include "comm/Frames.h"
#include "comm/serial/BsPort.h"
#include "comm/serial/SerialLine.h"

#include <QList>
#include <QString>

#include <functional>
#include <vector>

// A line that records what the engine does with it.
class FakeLine : public ISerialLine {
public:
    struct Write {
        qint64 at;
        int baud;
        QByteArray bytes;
    };

    // The clock value is borrowed and must outlive the line; with null, every stamp is 0.
    FakeLine(const QString &name, const qint64 *clock) : m_name(name), m_clock(clock) {}

    QString name() const override { return m_name; }
    bool open(QString *error) override
    {
        // Counted before the check, so refused attempts show up too.
        ++opens;
        if (!openOk) {
            if (error)
                *error = QStringLiteral("cannot open");
            return false;
        }
        m_open = true;
        return true;
    }
    void close() override
    {
        ++closes;
        m_open = false;
    }
    bool isOpen() const override { return m_open; }
    bool setBaudRate(int b, QString *) override
    {
        baud = b;
        bauds << b;
        return true;
    }
    bool setDtr(bool on) override
    {
        dtr = on;
        dtrChanges.push_back({m_clock ? *m_clock : 0, on});
        return false;
    }
    bool setRts(bool) override { return false; }
    bool pinout(int *) override { return false; }
    bool write(QByteArrayView bytes, QString *error) override
    {
        if (!writeOk) {
            if (error)
                *error = QStringLiteral("write failed");
            return false;
        }
        // Stores the speed in force, which lets a scripted register ignore frames sent at another
        // one. The bytes are copied because the view may not outlive the call.
        writes.push_back({m_clock ? *m_clock : 0, baud, bytes.toByteArray()});
        return true;
    }

    // Append only: LineHarness keeps an index into it, so removing entries would leave later
    // writes unanswered.
    std::vector<Write> writes;
    QList<int> bauds;
    int baud = 0;
    int opens = 0;
    int closes = 0;
    bool dtr = false;
    std::vector<std::pair<qint64, bool>> dtrChanges;
    bool openOk = true;
    bool writeOk = true;

private:
    QString m_name;
    const qint64 *m_clock;
    bool m_open = false;
};

class FakeClock : public ISerialClock {
public:
    qint64 nowMs() const override { return t; }
    // Stands still until a test moves it; LineHarness::serve jumps it to the next wake-up.
    qint64 t = 1000;
};

// A frame from the register.
inline QByteArray Reply(quint8 cls, quint8 sub, quint8 seq, const QByteArray &data = {}, quint32 id = 1)
{
    TCmdTableEntry e{0, 0, 0, 1, cls, sub, 0, 0, seq, ctNull};
    return BuildFrame(FrameTransport::Serial, id, e, seq, data);
}
