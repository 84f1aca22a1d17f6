/*
 * Looks for registers on serial ports and enters the ports that answered into the register table.
 * The search walks a list of row ports through a caller's probe, reports each row's state by its
 * index in that list, and returns the ports found in row order. That list can then be turned into
 * table records, with new ids, order numbers and names. The search itself touches neither the
 * table nor a link: it reaches both the port and the display through callbacks.
 */
#include "comm/serial/DetectPorts.h"

#include "comm/serial/QelmIBusComm.h"
#include "comm/serial/QelmMPComm.h"
#include "core/table/TdxMemData.h"

#include <algorithm>

QStringList DetectionRowPorts(const QStringList &channelPorts)
{
    // The cut comes before the reversal, so ports past MaxChannels are dropped and row 0 is the
    // last port kept.
    QStringList rows = channelPorts.mid(0, TQelmMPComm::MaxChannels);
    std::reverse(rows.begin(), rows.end());
    return rows;
}

QStringList DetectEcrPorts(const QStringList &rowPorts, const std::function<bool(const QString &)> &probe,
                           const std::function<void(int, DetectRowState)> &report,
                           const std::function<bool()> &closed)
{
    QStringList found;
    for (int row = 0; row < rowPorts.size(); ++row) {
        if (closed && closed())
            break;
        if (report)
            report(row, DetectRowState::Testing);
        bool ok = false;
        try {
            // An exception counts as no answer, so one bad port does not end the search for the
            // rest.
            ok = probe(rowPorts[row]);
        } catch (...) {
            ok = false;
        }
        if (ok) {
            found << rowPorts[row];
            if (report)
                report(row, DetectRowState::Found);
            continue;
        }
        // A probe cut short by closing proves nothing about the port, so its row stays at Testing.
        // A port that did answer is kept even then.
        if (closed && closed())
            break;
        if (report)
            report(row, DetectRowState::NotFound);
    }
    return found;
}

QString DetectedEcrName(int machineType, int id)
{
    static const char *const names[] = {"Vyx",    "Tarsk",    "Tarsk Prime", "Vyx EJ", "Tarsk 2018",
                                        "VYX ON_2", "TARSK ON", "VYX ON"};
    const QString name = machineType >= 0 && machineType < 8 ? QString::fromLatin1(names[machineType]) : QString();
    // Two digits are a minimum: id 7 with type 0 gives "Vyx07", with type 4 "Tarsk 2018(07)", and
    // id 123 stays "123". An unknown type leaves just the number.
    const QString number = QStringLiteral("%1").arg(id, 2, 10, QLatin1Char('0'));
    return machineType == 4 ? QStringLiteral("%1(%2)").arg(name, number) : name + number;
}

int AddDetectedRegisters(TdxMemData &ipSet, const QStringList &foundPorts, int machineType)
{
    if (!ipSet.isActive())
        ipSet.open();
    const int fId = ipSet.fieldIndex(QStringLiteral("QELMID"));
    const int fOrd = ipSet.fieldIndex(QStringLiteral("ORD"));
    const int fType = ipSet.fieldIndex(QStringLiteral("TRANSTYPE"));
    const int fPort = ipSet.fieldIndex(QStringLiteral("COMMNAME"));
    int added = 0;
    for (const QString &port : foundPorts) {
        int highestId = 0;
        int highestOrd = 0;
        bool listed = false;
        // Scanned afresh for each port, so a record posted in an earlier round raises the maxima
        // and a port given twice is added once.
        for (int pos = 0; pos < ipSet.storedRecordCount(); ++pos) {
            highestId = std::max(highestId, ipSet.storedValue(fId, pos).toInt());
            highestOrd = std::max(highestOrd, ipSet.storedValue(fOrd, pos).toInt());
            if (ipSet.storedValue(fType, pos).toString().trimmed().compare(QLatin1String("COM"), Qt::CaseInsensitive) == 0 &&
                SamePortName(ipSet.storedValue(fPort, pos).toString(), port))
                listed = true;
        }
        if (listed)
            continue;
        if (!ipSet.append())
            continue;
        // Gaps are not refilled: ids 1, 2 and 5 give 6, and an empty table starts at 1.
        const int id = highestId + 1;
        ipSet.fieldByName(QStringLiteral("QELMID")).setAsInteger(id);
        ipSet.fieldByName(QStringLiteral("QELMNAME")).setAsString(DetectedEcrName(machineType, id));
        ipSet.fieldByName(QStringLiteral("ORD")).setAsInteger(highestOrd + 1);
        ipSet.fieldByName(QStringLiteral("COMMNAME")).setAsString(port);
        ipSet.fieldByName(QStringLiteral("BAUDRATE")).setAsInteger(115200);
        ipSet.fieldByName(QStringLiteral("TRANSTYPE")).setAsString(QStringLiteral("COM"));
        ipSet.fieldByName(QStringLiteral("ISDEBUG")).setAsBoolean(false);
        ipSet.fieldByName(QStringLiteral("ISMODEM")).setAsBoolean(false);
        if (ipSet.post())
            ++added;
        else
            ipSet.cancel();
    }
    return added;
}

bool ProbeBusPort(TQelmIBusComm &link, const QString &port, const std::atomic<bool> *stop)
{
    link.CommName = port;
    if (!link.SetActive(1))
        return false;
    // The stop flag, which may be null, is read after the port has opened, so a stop given
    // meanwhile skips the handshake but still reaches the close below.
    const bool found = !(stop && *stop) && link.Connect(1234, false);
    link.SetActive(0);
    return found;
}
