#pragma once

// The register's side of the frame protocol, written on its own (not with the
// program's frame code) so that the simulator and the program check each other.

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>

namespace regsim {

constexpr int HeaderSize = 13;
constexpr int MaxDataSize = 4096;
constexpr uint8_t FrameStart = 0xAA;

// Classes and sub-commands the simulator treats specially.
constexpr uint8_t ClassRequest = 0x80;
constexpr uint8_t ClassDownload = 0x90;
constexpr uint8_t ClassIdQuery = 0x91;
constexpr uint8_t ClassSdList = 0x85;
constexpr uint8_t ClassSdFile = 0x86;
constexpr uint8_t SubSetBaud = 0x00;
constexpr uint8_t SubOffLine = 0x01;
constexpr uint8_t SubBusy = 0x02;
constexpr uint8_t SubStatus = 0x0C;
constexpr uint8_t SubRefused = 0x0D;
constexpr uint8_t SubAck = 0x0E;
constexpr uint8_t SubWorking = 0x0F;
constexpr uint8_t SubIdentification = 46;
constexpr uint8_t SubErasePlu = 4;
constexpr uint8_t SubDeletePlu = 48;
constexpr uint8_t SubDnUPlu = 8;
constexpr uint8_t SubDnMPlu = 10;
constexpr uint8_t SubUpPluData = 5;
constexpr uint8_t SubUpPluRealData = 6;
constexpr uint8_t SubUpMPlu = 10;
constexpr uint8_t SubEcrProgram = 111;

// CRC-16/XMODEM: polynomial 0x1021, initial 0, no reflection, no final XOR.
uint16_t crc16(const QByteArray &data);

// One frame as it travels (header fields decoded, data without the CRC).
struct Frame {
    uint16_t address = 0; // bytes 1, 2, low first
    uint8_t const1 = 0x11;
    uint8_t const2 = 0x71;
    uint8_t cls = 0;
    uint8_t sub = 0;
    uint8_t param7 = 0; // the two parameter bytes in wire order
    uint8_t param8 = 0;
    uint8_t seq = 0;
    QByteArray data;
};

// Header, data and (when there is data) the CRC, low first.
QByteArray buildFrame(const Frame &f);

// Recomputes byte 12 after a header byte was changed.
void fixHeaderSum(QByteArray &frame);

// Reassembles frames from a byte stream (TCP, serial line) or one datagram:
// skips to 0xAA, checks the header sum and the data CRC, drops bad frames.
class FrameReader {
public:
    enum class Error { BadSum, BadCrc, TooLong };
    struct Item {
        bool ok = false;
        Frame frame;
        Error error = Error::BadSum;
        QByteArray raw; // the bytes of the frame (or of the rejected header)
    };
    QList<Item> feed(const QByteArray &bytes);
    void clear() { m_buffer.clear(); }
    bool idle() const { return m_buffer.isEmpty(); }

private:
    QByteArray m_buffer;
};

// One entry of the register command table (the subset the simulator needs:
// number, name, class and sub-command).
struct Command {
    int number;
    const char *name;
    uint8_t cls;
    uint8_t sub;
};

const QList<Command> &commandTable();
// The command with this name (case-insensitive) or number; nullptr if none.
const Command *findCommand(const QString &nameOrNumber);

// "CC-SS": class and sub-command in upper-case hex; the name of every file the
// simulator keeps or reads for a command.
QString commandKey(uint8_t cls, uint8_t sub);
// The key of a command given by number or name; empty when unknown.
QString commandKey(const QString &nameOrNumber);
// Names of every command that shares this class and sub-command.
QStringList commandNames(uint8_t cls, uint8_t sub);

QString toHex(const QByteArray &bytes);

} // namespace regsim
