#pragma once
#include <QString>
#include <QStringList>
#include <functional>

// The PC's serial ports, listed once at start. Names are the system's own
// ("/dev/ttyS0", "/dev/ttyUSB0", a pseudo-terminal in tests).
class TSerialPostInfo {
public:
    // mode 0: the ports the system reports (held ones included); mode 1:
    // the same list (there is no separate registry on this platform).
    explicit TSerialPostInfo(int mode = 0);

    // The system's ports (tests' extra ports after them), then the ports
    // of the config.ini key [SERIAL] EXTRAPORTS (names separated by ";").
    int count() const { return int(m_ports.size()); }
    QString item(int index) const { return m_ports.value(index); }
    const QStringList &ports() const { return m_ports; }

    // The ports the channel pool serves: the list above with, before the
    // config.ini ones, the ports of the register list that exist as
    // character devices (the system misses pseudo-terminals and some
    // adapters); no name twice.
    QStringList channelPorts(const QStringList &registerPorts) const;

    // Ports added by tests (pseudo-terminals) appear in every list built
    // after the call, after the system's own ports.
    static void addExtraPort(const QString &name);
    static void clearExtraPorts();
    // Replaces the system enumeration (tests); null restores it.
    static void setEnumerator(std::function<QStringList()> enumerate);

    // Orders names by their stem, then by their number ("ttyS2" before "ttyS10").
    static void sortPortNames(QStringList &names);

private:
    QStringList m_ports;
    int m_systemCount = 0; // m_ports before the config.ini ones
};

// The one list, created by the start-up before the data module.
extern TSerialPostInfo *SerialPostInfo;
