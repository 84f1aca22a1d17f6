#pragma once
#include "core/Commands.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

// Register frames: a 13-byte header, optional data and, when there is data,
// a CRC-16/XMODEM of the data (low byte first). Every transport carries the
// same frames; the transports differ only in the address bytes and in the
// order of the two parameter bytes.

constexpr int FrameHeaderSize = 13;
constexpr int FrameMaxData = 4096;
constexpr int FrameMaxSize = FrameHeaderSize + FrameMaxData + 2;
constexpr std::uint8_t FrameStart = 0xAA;
// The serial receiver keeps at most this many bytes of one read.
constexpr int MaxReadLength = 4096;
// Largest datagrams the network worker reads for a status and a packet reply.
constexpr int StatusReplyMaxSize = 271;
constexpr int PacketReplyMaxSize = 527;

enum class FrameTransport {
    Network, // UDP and TCP: address = two low bytes of the register id, then 0x11 0x71
    Usb,     // address = the four bytes of the register id, low first
    Serial,  // serial line and modem: address = two low id bytes of the table entry
};

// CRC-16/XMODEM: polynomial 0x1021, initial 0, no reflection, no final XOR.
std::uint16_t FrameCrc(QByteArrayView data);

// Whether the transport puts the parameter's high byte at offset 7.
bool ParamHighFirst(FrameTransport transport, TCmdType cmd);

// Sets the entry's parameter so that the frame carries byte7 and byte8 at
// offsets 7 and 8 on this transport.
void SetParamBytes(TCmdTableEntry &entry, FrameTransport transport, std::uint8_t byte7, std::uint8_t byte8);

// The register id held in an entry's id bytes (IdByte1 most significant).
std::uint32_t EntryRegisterId(const TCmdTableEntry &entry);

// Builds the frame of entry's command with its class, sub-command and
// parameter. registerId gives the address bytes. ctDeletePLU never carries
// data (its PLU number travels in the parameter). Returns an empty array
// when data is longer than FrameMaxData: such a frame is refused, not cut.
QByteArray BuildFrame(FrameTransport transport, std::uint32_t registerId, const TCmdTableEntry &entry, std::uint8_t seq,
                      QByteArrayView data = {});
// The same into *frame, reusing its buffer when no one else holds it (a
// worker building a frame per packet); false, and *frame emptied, where
// BuildFrame returns an empty array.
bool BuildFrameInto(QByteArray *frame, FrameTransport transport, std::uint32_t registerId, const TCmdTableEntry &entry,
                    std::uint8_t seq, QByteArrayView data = {});

// The serial engine's form: the address comes from the entry's id bytes and
// the sequence byte is the low byte of the entry's SeqNo.
QByteArray BuildSerialFrame(const TCmdTableEntry &entry, QByteArrayView data = {});

// Length of the complete frame whose first bytes are `prefix`: 13 without
// data, 13 + n + 2 with n data bytes. 0 while fewer than 12 bytes are known;
// -1 when the prefix cannot start a frame (start byte, or n above FrameMaxData).
int FrameLength(QByteArrayView prefix);

// One frame as received.
struct Frame {
    std::uint8_t address[4] = {}; // header bytes 1 to 4
    std::uint8_t cmdClass = 0;    // byte 5
    std::uint8_t subCmd = 0;      // byte 6
    std::uint8_t param[2] = {};   // bytes 7 and 8, in wire order
    std::uint8_t seq = 0;         // byte 9
    QByteArray data;

    // The id a 0x91 / 4 announcement carries: bytes 1 to 4, most significant first.
    std::uint32_t announcedId() const;
    // The parameter read with the transport's byte order for cmd.
    std::uint16_t paramValue(FrameTransport transport, TCmdType cmd) const;
};

enum class FrameError {
    None,
    TooShort,     // fewer bytes than a header, or than the length field asks for
    BadStart,     // byte 0 is not 0xAA
    BadHeaderSum, // byte 12 is not the sum of bytes 0 to 11
    DataTooLong,  // length field above FrameMaxData
    SizeMismatch, // more bytes than the length field asks for
    BadCrc,       // data CRC differs from the trailing two bytes
};

// Validates one complete frame (a datagram, or one frame cut from a stream):
// start byte, header sum, length field against the size, CRC. A frame that
// fails any check is not taken.
std::optional<Frame> ParseFrame(QByteArrayView bytes, FrameError *error = nullptr);
// The same into *frame, which is left as it was when the check fails. Its
// data buffer is kept where it can be, so a link reading a reply per packet
// does not allocate one each time.
bool ParseFrameInto(QByteArrayView bytes, Frame *frame, FrameError *error = nullptr);

// What a frame from the register means.
enum class ReplyKind {
    Busy,             // 0x80 / 2
    Refused,          // 0x80 / 13: refusal, or an error code
    Ack,              // 0x80 / 14: download packet acknowledged
    StillWorking,     // 0x80 / 15: e.g. still erasing the PLU table
    DataBlock,        // 0x80 / any other: one block of an upload
    DownloadComplete, // 0x90 / 0x4B
    MemoryBlock,      // 0x81 to 0x84: read-back block
    SdBlock,          // 0x85, 0x86: SD card listing or file block
    IdAnnouncement,   // 0x91 / 4
    Other,
};

ReplyKind ClassifyReply(std::uint8_t cmdClass, std::uint8_t subCmd);
inline ReplyKind ClassifyReply(const Frame &frame)
{
    return ClassifyReply(frame.cmdClass, frame.subCmd);
}

// The error code of a refusal whose data byte 1 is 'E' (data bytes 2 and 3,
// high first); nothing for any other frame.
std::optional<int> RefusalErrorCode(const Frame &frame);

// What the stream reassembler dropped.
struct FrameFault {
    enum Kind { ReadTooLong, BadHeaderSum, DataTooLong, BadCrc };
    Kind kind = BadHeaderSum;
    QByteArray header; // the 13 header bytes (not for ReadTooLong)
    QByteArray data;   // BadCrc: the data received
    int computed = 0;  // header sum or CRC computed over what arrived
    int received = 0;  // header sum byte or CRC received; ReadTooLong: the read's length

    // One log line, e.g. "Receive data error: BufferLength(5000)>MAXDATALEN(4096)".
    QString message() const;
};

// Cuts frames out of a byte stream (serial line, TCP): skips to 0xAA,
// collects the header; a bad header sum (or a length above the limit) drops
// that 0xAA and hunts for the next one among the bytes already received;
// with a good header it collects n + 2 more bytes; a CRC mismatch drops the
// whole frame. Only frames that pass every check come out of next().
class FrameReassembler {
public:
    // Hands over the bytes of one read; a read longer than MaxReadLength is
    // cut to its first MaxReadLength bytes and reported.
    void feed(QByteArrayView bytes);
    // The next good frame, taken out of the buffer; nothing while bytes are
    // missing. raw, when given, receives the frame's bytes.
    std::optional<Frame> next(QByteArray *raw = nullptr);
    // How many more bytes complete the frame being collected (at least 1);
    // reading no more than this never takes bytes of a following frame.
    int bytesWanted() const;
    int buffered() const { return int(m_buf.size()); }
    void clear() { m_buf.clear(); }

    // Called for every dropped header, frame or cut read.
    void setFaultHandler(std::function<void(const FrameFault &)> handler) { m_onFault = std::move(handler); }

private:
    void report(const FrameFault &fault) const;

    QByteArray m_buf;
    std::function<void(const FrameFault &)> m_onFault;
};
