#pragma once
#include "core/Commands.h"

#include <array>
#include <cstdint>

// What each task command is, one row per TCmdType: the queue and history
// name it, the workers read how to run it. CommandTable beside it holds the
// frame templates; this table holds everything else a command decides.
// A new fact is a new column with a default, set on the rows it concerns.

// Where the display name of a task kind comes from.
struct CmdName {
    enum Kind : std::uint8_t { None, Numbered, Keyed, Fixed } kind = None;
    int id = 0;
    const char *key = nullptr;
    const char *text = nullptr; // keyed default or fixed text
};

// The transports a command can be carried over (bits).
using CmdVia = std::uint8_t;
constexpr CmdVia ViaNetwork = 1; // UDP and TCP
constexpr CmdVia ViaUsb = 2;
constexpr CmdVia ViaSerial = 4; // serial line and modem

// The network worker's columns.
enum class CmdFile : std::uint8_t {
    None,
    Send,     // read packet by packet
    Receive,  // created empty, uploaded blocks appended
    ReadBack, // memory read-back: as Receive, a work file when the task names none
};
enum class CmdPrePhase : std::uint8_t { None, Status, StatusThenErase };
// After each frame: "Packet n", or a percentage of the packet count.
enum class CmdProgress : std::uint8_t { Percent, Packets };
// How the replies of the command are read.
enum class CmdReplies : std::uint8_t {
    None,           // no handling: not served
    Download,       // acknowledged packet by packet
    Upload,         // blocks until an empty one
    Report,         // blocks until the end mark; an empty one asks again
    MemoryReadBack, // blocks of a memory area
    PluUpload,      // PLU records, counted by record
    OneBlock,       // one block holds it all
    SdListing,      // SD card entries, folder by folder
    SdFile,         // SD card file blocks
};
// What an upload request carries in its data and parameter bytes when the
// command has no packet layout of its own.
enum class CmdRequest : std::uint8_t {
    None,
    FfCounter, // 0xFF 0xFF unless printing, counter low byte first
    ZCounter,  // as FfCounter with bit 7 set in the counter's high byte
    Params,    // the task's request parameters, counter low byte first
};

// The serial engine's columns: how a command starts after the link, what
// goes into frame bytes 7 and 8 (on a serial line this column alone decides
// them), what data a frame carries, how the record number moves on, when
// the command ends and with which text.
enum class SerialStart : quint8 {
    None,    // no step: the command fails at once
    Status,  // the register's status is asked first
    Packet,  // download packets at once
    Request, // upload requests at once
};

// Frame bytes 7 and 8.
enum class SerialWire : quint8 {
    RecNoLowHigh,
    RecNoHighLow,
    LogoRecNo,       // logo number, record number low byte
    RecStartLowHigh, // record start of a PLU transfer
    DeleteEntry,     // the two bytes of the delete-list entry, as stored
    RecNoHighBit7,   // record number high byte with bit 7 set, low byte
};

enum class SerialData : quint8 {
    None,
    FilePacket, // the next packet of the task's file
    NoPrintFF,  // 0xFF 0xFF unless the task asks for a printout
    Params,     // the report's request parameters
    Ident,      // one byte 0x5A
    DumpFF,     // always 0xFF 0xFF
    SdPath,     // the SD card path being listed or fetched (none at first: the top folder)
};

// How the record number moves on after a download packet.
enum class SerialAdvance : quint8 {
    None,
    Blocks,    // by ceil(packet size / 256)
    One,       // by 1
    PluRecs,   // record start by the PLU records per packet
    RecStart1, // record start by 1
    RecStart6, // record start by 6
};

enum class SerialEnd : quint8 {
    FileEnd,        // download: the file is sent
    FileEndOffLine, // the same, then the register is taken off line
    EcrPrgOk,       // the same, then the closing frame
    Erase,          // PLU erase, then the records as ctDnUPLU
    DeleteEnd,      // the delete list is sent
    Ack,            // one acknowledgement
    EmptyBlock,     // upload: an empty block
    EmptyOrTotal,   // an empty block or the task's block count
    RealData,       // PLU live data: an empty block
    ReportMarker,   // a block with 0xA5 at data byte 254 or 255
    FiscalDaily,    // as ReportMarker; 0xEF at data byte 0 fails
    File1536,       // an empty block, or the file reached 1536 bytes
    OneBlock,       // one block longer than one byte; an empty reply at the time-out
    Dump,           // memory read-back: an empty block or the block count
    ReadModify,     // settings: the register's block is read, patched and sent back
    SdWalk,         // SD card back-up: folders listed, then their files fetched
};

struct CmdSerialSteps {
    SerialStart start = SerialStart::None;
    SerialWire wire = SerialWire::RecNoLowHigh;
    SerialData data = SerialData::None;
    SerialAdvance advance = SerialAdvance::None;
    SerialEnd end = SerialEnd::FileEnd;
    int endTextId = 0;             // numbered end text; 0: none
    const char *endText = nullptr; // its English default
    bool pluChain = false;         // a PLU transfer: the chain state follows it
};

struct TCmdFacts {
    TCmdType cmd = ctNull;
    CmdName name;          // queue and history name
    int clearedNameId = 0; // history name when the task's file clears the table ("BED_EMPTY")
    CmdVia via = 0;        // transports that carry it
    bool firmware = false; // a program download, run by the firmware worker of its transport
    CmdFile file = CmdFile::None;
    CmdPrePhase prePhase = CmdPrePhase::None;
    CmdProgress progress = CmdProgress::Percent;
    CmdReplies replies = CmdReplies::None;
    CmdRequest request = CmdRequest::None;
    bool offLineAfter = false; // one off-line frame after the last packet
    CmdSerialSteps serial;     // the serial engine's steps; start None: not carried on a serial line
};

// The row of a command; ctNull's row for a value outside the enum.
const TCmdFacts &CommandFacts(TCmdType cmd);
const std::array<TCmdFacts, CmdTypeCount> &AllCommandFacts();

// The transport bit of a register's connection type ("UDP", "TCP", "COM",
// "USB", any case); 0 for anything else.
CmdVia ViaOfTransport(const QString &transType);
