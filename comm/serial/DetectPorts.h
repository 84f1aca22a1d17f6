#pragma once
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

class TdxMemData;
class TQelmIBusComm;

// Finding registers on the serial ports at start, apart from the dialog
// that shows it.

enum class DetectRowState { Testing, Found, NotFound };

// The ports the detection probes, in row order: of the ports the channel
// pool serves (the first ten of its list), the last one first. So every
// register found has a channel.
QStringList DetectionRowPorts(const QStringList &channelPorts);

// Probes each row's port in turn. report(row, state) tells the row's
// progress; a failed probe after `closed` turned true ends the run without
// a report. Returns the ports where a register answered, in row order.
QStringList DetectEcrPorts(const QStringList &rowPorts, const std::function<bool(const QString &port)> &probe,
                           const std::function<void(int row, DetectRowState state)> &report,
                           const std::function<bool()> &closed);

// The name a detected register gets: the model's name and the id
// ("Vyx03", or "Tarsk 2018(03)" for machine type 4).
QString DetectedEcrName(int machineType, int id);

// Appends a serial register at 115200 baud for each found port that has no
// "COM" register yet (a port already listed counts as found all the same).
// Returns the number of rows appended.
int AddDetectedRegisters(TdxMemData &ipSet, const QStringList &foundPorts, int machineType);

// One probe over the bus link: open the port, handshake with address 1234
// and the check flag cleared, close. Any error counts as "not found"; so
// does `stop` set by the time the port is open (opening clears the link's
// cancel flag, so a stop that came just before is not lost).
bool ProbeBusPort(TQelmIBusComm &link, const QString &port, const std::atomic<bool> *stop = nullptr);
