/*
 * Plays the register's end of the bus link over a stream that may arrive in pieces of any size.
 * feed goes byte by byte, gathers a frame in m_frame across calls, counts wake bytes between
 * frames and hands what busDecode accepts to answer, which returns the bytes to write back. A
 * handshake sets m_workSpeed; before one, or at another speed, other frames pass in silence. The
 * callbacks are optional and run before feed returns the reply.
 */
#include "tools/regsim/SimBusLink.h"

namespace regsim {

namespace {

constexpr int BusFrameSize = 301;
// Command, two parameter bytes and 256 data bytes. 259 is 37 groups of seven, sent as 37 x 8 = 296
// bytes; the start, three sum bytes and the end make 301.
constexpr int BusRawSize = 259;
constexpr uint8_t BusStart = 0x03;
constexpr uint8_t BusEnd = 0x04;
constexpr uint8_t BusAck = 0x02;
constexpr uint8_t BusNak = 0x55;
constexpr uint8_t BusWake = 0x66;
constexpr uint8_t BusTrailer = 0xFF;
constexpr uint8_t RegisterFrameStart = 0xAA;

int SpeedOfCode(int code)
{
    static const int speeds[] = {9600, 19200, 38400, 57600, 115200};
    return code >= 0 && code < 5 ? speeds[code] : 0;
}

QByteArray RawOf(const BusPacket &p)
{
    QByteArray raw(BusRawSize, '\0');
    raw[0] = char(p.command);
    raw[1] = char(p.param & 0xFF);
    raw[2] = char(p.param >> 8);
    raw.replace(3, std::min<qsizetype>(p.data.size(), 256), p.data.left(256));
    return raw;
}

} // namespace

QByteArray busEncode(const BusPacket &packet)
{
    const QByteArray raw = RawOf(packet);
    unsigned sum = 0;
    for (char c : raw)
        sum += uint8_t(c);
    QByteArray line;
    line.reserve(BusFrameSize);
    line.append(char(BusStart));
    // Seven bytes' low bits, then one byte that gathers their high bits.
    for (int at = 0; at < BusRawSize; at += 7) {
        uint8_t highs = 0;
        for (int k = 0; k < 7; ++k) {
            // A byte 0x8E at k = 2 goes out as 0x8E and sets bit 2 of highs; 0x0E goes out as 0x8E
            // too, and only highs tells them apart.
            const uint8_t b = uint8_t(raw[at + k]);
            line.append(char(0x80 | (b & 0x7F)));
            highs |= uint8_t((b >> 7) << k);
        }
        line.append(char(0x80 | highs));
    }
    // Only the low 16 bits of the sum are sent. 0x01A5 goes out as 0xA5, 0x81 and 0x81: the low
    // seven bits of each half, then both top bits, the low half's in bit 0.
    const uint8_t lo = uint8_t(sum);
    const uint8_t hi = uint8_t(sum >> 8);
    line.append(char(0x80 | (lo & 0x7F)));
    line.append(char(0x80 | (hi & 0x7F)));
    line.append(char(0x80 | (lo >> 7) | ((hi >> 7) << 1)));
    line.append(char(BusEnd));
    return line;
}

bool busDecode(QByteArrayView frame, BusPacket *packet)
{
    if (frame.size() != BusFrameSize || uint8_t(frame[0]) != BusStart || uint8_t(frame[300]) != BusEnd)
        return false;
    QByteArray raw;
    for (int g = 0; g < 37; ++g) {
        const uint8_t highs = uint8_t(frame[8 + 8 * g]);
        for (int k = 0; k < 7; ++k) {
            const uint8_t low = uint8_t(frame[1 + 8 * g + k]);
            if (!(low & 0x80))
                return false;
            raw.append(char((low & 0x7F) | (((highs >> k) & 1) << 7)));
        }
    }
    unsigned sum = 0;
    for (char c : raw)
        sum += uint8_t(c);
    const uint8_t bits = uint8_t(frame[299]);
    const unsigned lo = (uint8_t(frame[297]) & 0x7F) | ((bits & 1) << 7);
    const unsigned hi = (uint8_t(frame[298]) & 0x7F) | (((bits >> 1) & 1) << 7);
    if ((sum & 0xFFFF) != (lo | (hi << 8)))
        return false;
    if (packet) {
        packet->command = uint8_t(raw[0]);
        packet->param = uint16_t(uint8_t(raw[1]) | (uint8_t(raw[2]) << 8));
        packet->data = raw.mid(3);
    }
    return true;
}

bool SimBusLink::startsBusTraffic(QByteArrayView bytes)
{
    return !bytes.isEmpty() && (uint8_t(bytes[0]) == BusWake || uint8_t(bytes[0]) == BusStart);
}

QByteArray SimBusLink::feed(QByteArrayView bytes, int speed, QByteArray *rest)
{
    QByteArray out;
    const auto endWake = [&] {
        if (m_wakeBytes > 0)
            note(QStringLiteral("bus wake: %1 bytes 0x66 at %2 baud").arg(m_wakeBytes).arg(m_wakeSpeed));
        m_wakeBytes = 0;
    };
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const uint8_t b = uint8_t(bytes[i]);
        if (!m_frame.isEmpty()) {
            // Between its markers a frame has bit 7 set in each byte, so 0x03 can only be a new
            // start: the unfinished frame is given up and this byte opens the next.
            if (b == BusStart) {
                note(QStringLiteral("bus frame cut short after %1 bytes").arg(m_frame.size()));
                m_frame = QByteArray(1, char(b));
                continue;
            }
            // The last byte is exempt because the end mark 0x04 has bit 7 clear. Earlier, a byte
            // without bit 7 drops the frame and is not looked at again.
            if (m_frame.size() < BusFrameSize - 1 && !(b & 0x80)) {
                note(QStringLiteral("bus noise 0x%1 in a frame at byte %2")
                         .arg(b, 2, 16, QLatin1Char('0'))
                         .arg(m_frame.size()));
                m_frame.clear();
                continue;
            }
            m_frame.append(char(b));
            if (m_frame.size() == BusFrameSize) {
                BusPacket packet;
                if (busDecode(m_frame, &packet))
                    out += answer(packet, speed);
                else
                    note(QStringLiteral("bus frame refused: bad end or sum"));
                m_frame.clear();
            }
            continue;
        }
        if (b == BusWake) {
            if (m_wakeBytes++ == 0)
                m_wakeSpeed = speed;
            continue;
        }
        endWake();
        if (b == BusStart) {
            m_frame = QByteArray(1, char(b));
        } else if (b == RegisterFrameStart) {
            // 0xAA ends the link only between frames; inside one it is an ordinary body byte.
            // Replies gathered so far are still returned.
            if (rest)
                *rest = bytes.sliced(i).toByteArray();
            return out;
        }
        // The PC's 0x02 0xFF after a reply, the trailer of a request and
        // line noise need no answer.
    }
    return out;
}

QByteArray SimBusLink::answer(const BusPacket &p, int speed)
{
    const QString head = QStringLiteral("bus cmd=%1 p=%2").arg(p.command).arg(p.param);
    const bool handshake = p.command == 14 && p.param == 1;
    if (handshake) {
        // The loader listens at 9600 first and then at 115200.
        if (speed != 9600 && speed != 115200) {
            note(QStringLiteral("%1 handshake at %2 baud: not heard").arg(head).arg(speed));
            return {};
        }
    } else if (m_workSpeed == 0) {
        note(QStringLiteral("%1 before a handshake: not heard").arg(head));
        return {};
    } else if (speed != m_workSpeed) {
        note(QStringLiteral("%1 at %2 baud (agreed %3): not heard").arg(head).arg(speed).arg(m_workSpeed));
        return {};
    }
    // Asked only after the speed checks, so a frame that is not heard uses up no fault.
    const Fault f = fault ? fault() : Fault::None;
    if (f == Fault::Drop) {
        note(head + QStringLiteral(" -> (dropped)"));
        if (onPacket)
            onPacket(p, false);
        return {};
    }
    // The fault is tested first, so keep does not see a frame refused that way, nor a dropped one.
    // The handshake never goes to keep.
    if (f == Fault::Nak || (!handshake && keep && !keep(p))) {
        note(head + QStringLiteral(" -> NAK"));
        if (onPacket)
            onPacket(p, false);
        return QByteArray(1, char(BusNak));
    }
    if (handshake) {
        // Data byte 10 picks the speed for what follows: after code 4, commands are taken at
        // 115200 only, while a new handshake is still heard at 9600 or 115200.
        const uint8_t code = uint8_t(p.data.at(10));
        m_handshakeSpeed = speed;
        m_workSpeed = SpeedOfCode(code);
        note(QStringLiteral("%1 handshake at %2 baud, speed code %3, address %4, check %5 -> ACK")
                 .arg(head)
                 .arg(speed)
                 .arg(code)
                 .arg(QString::fromLatin1(p.data.left(4).toHex()))
                 .arg(uint8_t(p.data.at(11))));
        // 0 means no handshake yet, so an unknown code must not leave it there or later commands
        // would go unheard.
        if (m_workSpeed == 0)
            m_workSpeed = 9600;
        if (onPacket)
            onPacket(p, true);
        return QByteArray(1, char(BusAck));
    }
    if (p.command == 14) {
        // A query: the boot block. The program id only chooses the first
        // query bytes; the register answers both with one block.
        BusPacket reply{p.command, p.param, (queryAnswer ? queryAnswer() : QByteArray()).leftJustified(256, '\0', true)};
        QByteArray line = busEncode(reply);
        // Flipping bit 0 of the low sum byte puts the sum off by one while length, markers and bit
        // 7 stay right, so just the sum check fails.
        if (f == Fault::CorruptReply)
            line[297] = char(uint8_t(line[297]) ^ 0x01);
        note(QStringLiteral("%1 query %2 -> block (boot byte 0x%3)%4")
                 .arg(head, QString::fromLatin1(p.data.left(3).toHex()))
                 .arg(uint8_t(reply.data[255]), 2, 16, QLatin1Char('0'))
                 .arg(f == Fault::CorruptReply ? QStringLiteral(" corrupt") : QString()));
        if (onPacket)
            onPacket(p, true);
        return line;
    }
    note(head + QStringLiteral(" -> ACK"));
    if (onPacket)
        onPacket(p, true);
    return QByteArray(1, char(BusAck));
}

} // namespace regsim
