#pragma once
#include "core/Commands.h"

// What the serial engine does per command: how it starts after the link,
// what goes into frame bytes 7 and 8 (this column alone decides them on a
// serial line), what data a frame carries, how the record number moves on,
// when the command ends and with which text.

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
};

struct SerialStepFacts {
    TCmdType cmd;
    SerialStart start;
    SerialWire wire;
    SerialData data;
    SerialAdvance advance;
    SerialEnd end;
    int endTextId;       // numbered end text; 0: none
    const char *endText; // its English default
    bool pluChain;       // a PLU transfer: the chain state follows it
};

// The facts of a command; null when the serial engine has no step for it.
const SerialStepFacts *SerialStepsOf(TCmdType cmd);
