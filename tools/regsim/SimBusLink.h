#pragma once

// The register's side of the serial bus link (firmware loader and port
// detection), written from the protocol's tables on its own: 301-byte
// frames of seven-bit groups between 0x03 and 0x04, answered by 0x02 (ACK)
// or 0x55 (NAK); bursts of 0x66 wake the register.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>

namespace regsim {

struct BusPacket {
    uint8_t command = 0;
    uint16_t param = 0;
    QByteArray data; // 256 bytes
};

// Raw packet (command, parameter low first, 256 data bytes) <-> 301 line bytes.
QByteArray busEncode(const BusPacket &packet);
// False when a marker, a bit 7 or the sum does not fit.
bool busDecode(QByteArrayView frame, BusPacket *packet);

class SimBusLink {
public:
    // What the register does with one decoded frame: answer it (ACK or its
    // reply frame), refuse it (NAK), or stay silent.
    enum class Fault { None, Drop, Nak, CorruptReply };

    // The 256 data bytes answering a query (command 14 other than the
    // handshake): the first-8K byte at 255, the signature at 242..245.
    std::function<QByteArray()> queryAnswer;
    // Every frame but the handshake, before it is answered: false refuses
    // it (NAK).
    std::function<bool(const BusPacket &)> keep;
    std::function<void(const QString &)> log;
    // Every frame the register took (handshake, commands, requests), before
    // it answers; a command that gets its ACK is complete.
    std::function<void(const BusPacket &, bool acknowledged)> onPacket;
    // Asked once per decoded frame that would be answered.
    std::function<Fault()> fault;

    // Bytes that begin bus traffic (a wake burst or a frame start) rather
    // than a register protocol frame.
    static bool startsBusTraffic(QByteArrayView bytes);

    // Takes line bytes read while the line runs at `speed`; returns what the
    // register writes back. `rest` gets the bytes from a register protocol
    // frame start (0xAA) seen between frames on: the bus link is over.
    QByteArray feed(QByteArrayView bytes, int speed, QByteArray *rest);

    // The speed the last handshake agreed (0 before one).
    int workSpeed() const { return m_workSpeed; }
    int handshakeSpeed() const { return m_handshakeSpeed; }
    int wakeSpeed() const { return m_wakeSpeed; }

private:
    QByteArray answer(const BusPacket &packet, int speed);
    void note(const QString &line) const
    {
        if (log)
            log(line);
    }

    QByteArray m_frame;
    int m_wakeBytes = 0;
    int m_wakeSpeed = 0;
    int m_handshakeSpeed = 0;
    int m_workSpeed = 0;
};

} // namespace regsim
