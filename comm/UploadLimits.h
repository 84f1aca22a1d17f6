#pragma once
#include "core/Commands.h"

#include <QString>

// How much one upload may receive before it is taken for a register that
// will never stop: what the register can hold for the command, with room.
// The serial engine and the network and USB session use these alone.
struct UploadLimit {
    qint64 bytes = 0;   // data bytes kept (an SD card copy: per file)
    qint64 replies = 0; // replies taken, empty ones too
    // Replies that repeat the block before them (its sequence byte again),
    // where they are counted apart from the replies (a memory read-back).
    qint64 repeats = 0;
};

// The limit of `cmd` on `machineType`. `askedBlocks` is the block count the
// task asks for (memory read-back, PLU read), 0 when it asks for none;
// `reportLimit` bounds the reports, whose size no table gives.
UploadLimit UploadLimitOf(TCmdType cmd, int machineType, int askedBlocks, qint64 reportLimit);

// Whether `bytes` and `replies` are within the limit: asked with every
// reply, before any text is made.
inline bool UploadWithin(const UploadLimit &limit, qint64 bytes, qint64 replies, qint64 repeats = 0)
{
    return bytes <= limit.bytes && replies <= limit.replies && repeats <= limit.repeats;
}

// Empty while `bytes`, `replies` and `repeats` are within the limit; else
// why the upload stops, naming the limit. `taskName` names the task in the
// text.
QString UploadPastLimit(const UploadLimit &limit, TCmdType cmd, qint64 bytes, qint64 replies,
                        const QString &taskName, qint64 repeats = 0);
