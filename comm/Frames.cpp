/*
 * Builds and checks the binary frames exchanged with a register: a header that ends in an 8-bit
 * sum and, when there is data, the data and its 16-bit CRC. BuildFrameInto lays out outgoing
 * frames for the other builders. Incoming bytes take one of two ways: the ParseFrame functions
 * want exactly one whole frame, while FrameReassembler collects a stream through feed() and gives
 * frames out through next(), dropping damaged ones. ParamHighFirst sets the order of the two
 * parameter bytes for writing and reading alike, so both must ask with the same transport and
 * command.
 */
#include "comm/Frames.h"

#include "core/FieldCodec.h"

#include <algorithm>
#include <cstring>

namespace {

// Adds the header bytes modulo 256, leaving out the last one, which is the sum field itself. The
// caller must have a full header behind the pointer.
std::uint8_t HeaderSum(const char *header)
{
    std::uint8_t sum = 0;
    for (int i = 0; i < FrameHeaderSize - 1; ++i)
        sum = std::uint8_t(sum + std::uint8_t(header[i]));
    return sum;
}

int DataLengthField(const char *header)
{
    // Low byte first: 2C 01 is 300. The casts keep bytes from 0x80 up from being sign-extended
    // where char is signed.
    return std::uint8_t(header[10]) | (std::uint8_t(header[11]) << 8);
}

int TrailingCrc(const char *crcBytes)
{
    return std::uint8_t(crcBytes[0]) | (std::uint8_t(crcBytes[1]) << 8);
}

// Gives b n bytes of room, keeping its buffer when b alone holds it.
char *Room(QByteArray &b, int n)
{
    // A shared buffer is let go rather than detached, which would copy old bytes only to overwrite
    // them. The bytes returned are not set yet; the caller must fill all n.
    if (!b.isDetached())
        b = QByteArray();
    b.resize(n);
    return b.data();
}

// Reads without checks: the caller has made sure that a header and n data bytes are there.
void FillFrame(Frame &f, const char *bytes, int n)
{
    for (int i = 0; i < 4; ++i)
        f.address[i] = std::uint8_t(bytes[1 + i]);
    f.cmdClass = std::uint8_t(bytes[5]);
    f.subCmd = std::uint8_t(bytes[6]);
    f.param[0] = std::uint8_t(bytes[7]);
    f.param[1] = std::uint8_t(bytes[8]);
    f.seq = std::uint8_t(bytes[9]);
    if (n == 0)
        f.data = QByteArray(bytes + FrameHeaderSize, 0);
    else
        std::memcpy(Room(f.data, n), bytes + FrameHeaderSize, size_t(n));
}

Frame FrameFromChecked(const char *bytes, int n)
{
    Frame f;
    FillFrame(f, bytes, n);
    return f;
}

} // namespace

std::uint16_t FrameCrc(QByteArrayView data)
{
    return Crc16Bytes(0, data.data(), std::size_t(data.size()));
}

// Network and Usb list the commands that send the high byte first, while Serial lists those that
// send it last. A command added to no list is therefore low first on the first two and high first
// on Serial.
bool ParamHighFirst(FrameTransport transport, TCmdType cmd)
{
    switch (transport) {
    case FrameTransport::Network:
        // Compares enum positions, so moving or inserting a command between these two in TCmdType
        // changes its byte order here.
        if (cmd >= ctUpFiscalDailyReport && cmd <= ctUpPluChangeReport)
            return true;
        switch (cmd) {
        case ctDnLogo:
        case ctUpEPROM:
        case ctUpROM:
        case ctUpRAM:
        case ctUpXPluRpt:
        case ctUpNANDFLASH:
        case ctUpPluData:
        case ctDnHotkey:
        case ctUpMPlu:
        case ctUpPluRealData:
        case ctDnIdentificationCode:
        case ctDnFiscalPara:
        case ctDnEFTPara:
        case ctDnCurrencyMsg:
            return true;
        default:
            return false;
        }
    case FrameTransport::Usb:
        switch (cmd) {
        case ctDnLogo:
        case ctUpEPROM:
        case ctUpROM:
        case ctUpRAM:
        case ctUpNANDFLASH:
        case ctUpPluData:
            return true;
        default:
            return false;
        }
    case FrameTransport::Serial:
        switch (cmd) {
        case ctDnUPLU:
        case ctUpDFRStatus:
        case ctUpXPluRpt:
        case ctUpStock:
        case ctUpGroupRpt:
        case ctUpXZZRpt:
        case ctDnDep:
        case ctDnGroup:
        case ctUpGroup:
        case ctUpPluData:
        case ctUpDepData:
        case ctDnMPlu:
        case ctUpMPlu:
        case ctUpPluRealData:
        case ctDnPluDescription:
        case ctDnGeneralDescription:
        case ctUpPluDescription:
        case ctUpGeneralDescription:
        case ctBackUpPath:
        case ctBackUpFile:
        case ctUpEFTPara:
        case ctUpIMEI:
        case ctUpCurrencyMsg:
            return false;
        default:
            return true;
        }
    }
    return false;
}

// The reverse of how BuildFrameInto writes bytes 7 and 8. entry.Cmd must be set before the call,
// because it selects the order.
void SetParamBytes(TCmdTableEntry &entry, FrameTransport transport, std::uint8_t byte7, std::uint8_t byte8)
{
    if (ParamHighFirst(transport, entry.Cmd)) {
        entry.ParamHigh = byte7;
        entry.ParamLow = byte8;
    } else {
        entry.ParamLow = byte7;
        entry.ParamHigh = byte8;
    }
}

// IdByte1 is the highest byte: 1, 2, 3, 4 give 0x01020304. BuildFrameInto sends the low byte
// first, so IdByte4 leads on the line.
std::uint32_t EntryRegisterId(const TCmdTableEntry &entry)
{
    return (std::uint32_t(entry.IdByte1 & 0xFF) << 24) | (std::uint32_t(entry.IdByte2 & 0xFF) << 16) |
           (std::uint32_t(entry.IdByte3 & 0xFF) << 8) | std::uint32_t(entry.IdByte4 & 0xFF);
}

bool BuildFrameInto(QByteArray *frame, FrameTransport transport, std::uint32_t registerId, const TCmdTableEntry &entry,
                    std::uint8_t seq, QByteArrayView data)
{
    // This command goes without data whatever the caller passes; done before the size test, so
    // that long data cannot refuse it.
    if (entry.Cmd == ctDeletePLU)
        data = {};
    // The frame is emptied, so a caller that reuses its buffer is not left with the previous
    // frame.
    if (data.size() > FrameMaxData) {
        *frame = QByteArray();
        return false;
    }
    const int n = int(data.size());

    // data must not point into *frame: its buffer is resized and its header written before data is
    // copied.
    char *p = Room(*frame, n > 0 ? FrameHeaderSize + n + 2 : FrameHeaderSize);
    p[0] = char(FrameStart);
    p[1] = char(registerId & 0xFF);
    p[2] = char((registerId >> 8) & 0xFF);
    // Only Usb carries the whole id. 0x01020304 goes as 04 03 02 01 there and as 04 03 11 71 on
    // the other transports, which drop the upper half.
    if (transport == FrameTransport::Usb) {
        p[3] = char((registerId >> 16) & 0xFF);
        p[4] = char((registerId >> 24) & 0xFF);
    } else {
        p[3] = char(0x11);
        p[4] = char(0x71);
    }
    p[5] = char(entry.CmdClass & 0xFF);
    p[6] = char(entry.SubCmd & 0xFF);
    const char high = char(entry.ParamHigh & 0xFF);
    const char low = char(entry.ParamLow & 0xFF);
    const bool highFirst = ParamHighFirst(transport, entry.Cmd);
    p[7] = highFirst ? high : low;
    p[8] = highFirst ? low : high;
    p[9] = char(seq);
    p[10] = char(n & 0xFF);
    p[11] = char((n >> 8) & 0xFF);
    // Must come after bytes 0 to 11 are set, since the sum covers them all, the length included.
    p[12] = char(HeaderSum(p));
    if (n > 0) {
        std::copy(data.begin(), data.end(), p + FrameHeaderSize);
        const std::uint16_t crc = FrameCrc(data);
        p[FrameHeaderSize + n] = char(crc & 0xFF);
        p[FrameHeaderSize + n + 1] = char(crc >> 8);
    }
    return true;
}

// Gives an empty array when the data is longer than FrameMaxData.
QByteArray BuildFrame(FrameTransport transport, std::uint32_t registerId, const TCmdTableEntry &entry, std::uint8_t seq,
                      QByteArrayView data)
{
    QByteArray frame;
    BuildFrameInto(&frame, transport, registerId, entry, seq, data);
    return frame;
}

// Takes the register id and sequence number from the entry; only the low 8 bits of SeqNo go out,
// so 256 is sent as 0.
QByteArray BuildSerialFrame(const TCmdTableEntry &entry, QByteArrayView data)
{
    return BuildFrame(FrameTransport::Serial, EntryRegisterId(entry), entry, std::uint8_t(entry.SeqNo & 0xFF), data);
}

// Gives -1 when the bytes cannot begin a frame, 0 while too few have come to tell, and otherwise
// the whole frame's length. Twelve bytes are enough, as the length field ends at byte 11; the
// header sum is not checked, so the result is only what the header claims.
int FrameLength(QByteArrayView prefix)
{
    if (!prefix.isEmpty() && std::uint8_t(prefix[0]) != FrameStart)
        return -1;
    if (prefix.size() < 12)
        return 0;
    const int n = DataLengthField(prefix.data());
    if (n > FrameMaxData)
        return -1;
    return n > 0 ? FrameHeaderSize + n + 2 : FrameHeaderSize;
}

// Reads the address high byte first, the opposite of the order in which BuildFrameInto writes an
// id: 04 03 02 01 gives 0x04030201.
std::uint32_t Frame::announcedId() const
{
    return (std::uint32_t(address[0]) << 24) | (std::uint32_t(address[1]) << 16) | (std::uint32_t(address[2]) << 8) |
           std::uint32_t(address[3]);
}

// Parameter bytes 01 02 give 258 when the high byte comes first and 513 otherwise.
std::uint16_t Frame::paramValue(FrameTransport transport, TCmdType cmd) const
{
    return ParamHighFirst(transport, cmd) ? std::uint16_t((param[0] << 8) | param[1])
                                          : std::uint16_t((param[1] << 8) | param[0]);
}

namespace {

// The checks of ParseFrame; the data length when they pass, else -1.
int CheckedDataLength(QByteArrayView bytes, FrameError *error)
{
    auto fail = [error](FrameError e) {
        if (error)
            *error = e;
        return -1;
    };
    // The order of the checks matters: the size first, so the header can be read; the header sum
    // before its length is used; the total size before the CRC, which would otherwise read past
    // the end.
    if (bytes.size() < FrameHeaderSize)
        return fail(FrameError::TooShort);
    const char *p = bytes.data();
    if (std::uint8_t(p[0]) != FrameStart)
        return fail(FrameError::BadStart);
    if (HeaderSum(p) != std::uint8_t(p[12]))
        return fail(FrameError::BadHeaderSum);
    const int n = DataLengthField(p);
    if (n > FrameMaxData)
        return fail(FrameError::DataTooLong);
    const int total = n > 0 ? FrameHeaderSize + n + 2 : FrameHeaderSize;
    if (bytes.size() < total)
        return fail(FrameError::TooShort);
    // Bytes behind the frame make it bad here, while the reassembler keeps them for the next
    // frame.
    if (bytes.size() > total)
        return fail(FrameError::SizeMismatch);
    if (n > 0 && FrameCrc(bytes.sliced(FrameHeaderSize, n)) != TrailingCrc(p + FrameHeaderSize + n))
        return fail(FrameError::BadCrc);
    if (error)
        *error = FrameError::None;
    return n;
}

} // namespace

std::optional<Frame> ParseFrame(QByteArrayView bytes, FrameError *error)
{
    const int n = CheckedDataLength(bytes, error);
    if (n < 0)
        return std::nullopt;
    return FrameFromChecked(bytes.data(), n);
}

// On failure *frame is left as it was. On success its data buffer is used again when nothing else
// shares it.
bool ParseFrameInto(QByteArrayView bytes, Frame *frame, FrameError *error)
{
    const int n = CheckedDataLength(bytes, error);
    if (n < 0)
        return false;
    FillFrame(*frame, bytes.data(), n);
    return true;
}

// A sub command not listed means DataBlock in class 0x80 but Other in 0x90 and 0x91; the memory
// and SD classes do not look at it.
ReplyKind ClassifyReply(std::uint8_t cmdClass, std::uint8_t subCmd)
{
    switch (cmdClass) {
    case 0x80:
        switch (subCmd) {
        case 2:
            return ReplyKind::Busy;
        case 13:
            return ReplyKind::Refused;
        case 14:
            return ReplyKind::Ack;
        case 15:
            return ReplyKind::StillWorking;
        default:
            return ReplyKind::DataBlock;
        }
    case 0x90:
        return subCmd == 0x4B ? ReplyKind::DownloadComplete : ReplyKind::Other;
    case 0x81:
    case 0x82:
    case 0x83:
    case 0x84:
        return ReplyKind::MemoryBlock;
    case 0x85:
    case 0x86:
        return ReplyKind::SdBlock;
    case 0x91:
        return subCmd == 4 ? ReplyKind::IdAnnouncement : ReplyKind::Other;
    default:
        return ReplyKind::Other;
    }
}

std::optional<int> RefusalErrorCode(const Frame &frame)
{
    // The size is tested before data[1] is read. Data of any byte, 'E', 01, 02 gives error 258.
    if (ClassifyReply(frame) != ReplyKind::Refused || frame.data.size() < 4 || frame.data[1] != 'E')
        return std::nullopt;
    return (std::uint8_t(frame.data[2]) << 8) | std::uint8_t(frame.data[3]);
}

QString FrameFault::message() const
{
    switch (kind) {
    case ReadTooLong:
        return QStringLiteral("Receive data error: BufferLength(%1)>MAXDATALEN(%2)").arg(received).arg(MaxReadLength);
    case BadHeaderSum:
        return QStringLiteral("Header sum error: %1<>%2").arg(computed).arg(received);
    case DataTooLong:
        // Read from the saved header, because next() fills computed and received with the header
        // sums for this kind too.
        return QStringLiteral("Frame length error: %1>%2").arg(DataLengthField(header.constData())).arg(FrameMaxData);
    case BadCrc:
        return QStringLiteral("Data CRC error len=%1 CRCValue:%2<>%3")
            .arg(data.size())
            .arg(computed, 4, 16, QLatin1Char('0'))
            .arg(received, 4, 16, QLatin1Char('0'));
    }
    return {};
}

void FrameReassembler::report(const FrameFault &fault) const
{
    if (m_onFault)
        m_onFault(fault);
}

// Only stores the bytes; frames come out of next(). Of a read above MaxReadLength the first part
// is kept and the tail lost, so a frame cut there is left to the checks in next().
void FrameReassembler::feed(QByteArrayView bytes)
{
    if (bytes.size() > MaxReadLength) {
        FrameFault fault;
        fault.kind = FrameFault::ReadTooLong;
        fault.received = int(bytes.size());
        report(fault);
        bytes = bytes.first(MaxReadLength);
    }
    m_buf.append(bytes);
}

// Call it until it gives nullopt, since one feed can bring several frames. A frame that has only
// begun stays in the buffer for the next feed.
std::optional<Frame> FrameReassembler::next(QByteArray *raw)
{
    for (;;) {
        const qsizetype start = m_buf.indexOf(char(FrameStart));
        if (start < 0) {
            m_buf.clear();
            return std::nullopt;
        }
        m_buf.remove(0, start);
        if (m_buf.size() < FrameHeaderSize)
            return std::nullopt;

        const char *p = m_buf.constData();
        const std::uint8_t sum = HeaderSum(p);
        const int n = DataLengthField(p);
        // Judged before waiting for data: a damaged length would otherwise hold up the stream
        // until that many bytes had come.
        if (sum != std::uint8_t(p[12]) || n > FrameMaxData) {
            FrameFault fault;
            fault.kind = sum != std::uint8_t(p[12]) ? FrameFault::BadHeaderSum : FrameFault::DataTooLong;
            fault.header = m_buf.first(FrameHeaderSize);
            fault.computed = sum;
            fault.received = std::uint8_t(p[12]);
            // Hunt again from the byte after this 0xAA: a good frame may
            // start inside the rejected header.
            m_buf.remove(0, 1);
            // Reported once the buffer has moved on; p no longer points to valid bytes here.
            report(fault);
            continue;
        }
        const int total = n > 0 ? FrameHeaderSize + n + 2 : FrameHeaderSize;
        if (m_buf.size() < total)
            return std::nullopt;
        if (n > 0) {
            const std::uint16_t crc = FrameCrc(QByteArrayView(m_buf).sliced(FrameHeaderSize, n));
            const int received = TrailingCrc(p + FrameHeaderSize + n);
            if (crc != received) {
                FrameFault fault;
                fault.kind = FrameFault::BadCrc;
                fault.header = m_buf.first(FrameHeaderSize);
                fault.data = m_buf.sliced(FrameHeaderSize, n);
                fault.computed = crc;
                fault.received = received;
                // The header sum was right, so its length is believed and the whole frame goes,
                // not just its start byte.
                m_buf.remove(0, total);
                report(fault);
                continue;
            }
        }
        // The frame gets its own copy of the data, so it outlives the removal below.
        Frame frame = FrameFromChecked(p, n);
        if (raw)
            *raw = m_buf.first(total);
        m_buf.remove(0, total);
        return frame;
    }
}

// Tells how many more bytes to read before next() can get further, without changing the buffer.
// With 13 bytes in and a data length of 10 the frame has 25, so 12 are wanted.
int FrameReassembler::bytesWanted() const
{
    const qsizetype start = m_buf.indexOf(char(FrameStart));
    // Bytes before the start byte do not count, as next() throws them away.
    const qsizetype have = start < 0 ? 0 : m_buf.size() - start;
    if (have < FrameHeaderSize)
        return int(FrameHeaderSize - have);
    const char *p = m_buf.constData() + start;
    const int n = DataLengthField(p);
    if (HeaderSum(p) != std::uint8_t(p[12]) || n > FrameMaxData)
        return 1; // next() drops this header; the bytes behind it decide
    const int total = n > 0 ? FrameHeaderSize + n + 2 : FrameHeaderSize;
    // At least 1, even when a whole frame is waiting that next() has not taken yet.
    return std::max<int>(1, int(total - have));
}
