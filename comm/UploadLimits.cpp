#include "comm/UploadLimits.h"

#include "core/CommandFacts.h"
#include "core/Language.h"
#include "core/ModelLimits.h"

#include <algorithm>

namespace {

// Room over what the register holds: layouts differ by model and firmware.
constexpr qint64 Room = 4;
// The least any table upload may bring: the small tables (departments,
// groups, hot keys, one-block parameters of at most one 4096-byte frame)
// fit in it four times over.
constexpr qint64 TableFloor = 16384;
// Replies that carry nothing still cost a round trip each; past this many
// (or one per 64 bytes of the limit, when that is more) the register is
// taken to be chattering without end.
constexpr qint64 ReplyFloor = 65536;
constexpr qint64 SettingsBlockSize = 4096;
// A memory read-back addresses its blocks with a 16-bit number.
constexpr qint64 MemoryBlocks = 65536;
constexpr qint64 MemoryBlockSize = 256;
// One file of the register's SD card; the card's files are its own
// journal and back-up copies, far below this.
constexpr qint64 SdFileSize = 64LL * 1024 * 1024;
// Records of the extra-barcode table and their size.
constexpr qint64 ExtraBarcodeRecords2 = 5120, ExtraBarcodeRecords = 1024, ExtraBarcodeSize = 16;
constexpr qint64 DescriptionRecordSize = 40;
// A PLU may have up to five description lines, one record each.
constexpr qint64 DescriptionLinesPerPlu = 5;
constexpr qint64 LiveDataRecordSize = 94; // the larger of the two PLU live-data records

bool EndsAtMark(TCmdType cmd)
{
    const TCmdFacts &f = CommandFacts(cmd);
    return f.replies == CmdReplies::Report || f.serial.end == SerialEnd::ReportMarker ||
           f.serial.end == SerialEnd::FiscalDaily;
}

UploadLimit Bounded(qint64 bytes)
{
    UploadLimit l;
    l.bytes = bytes;
    l.replies = std::max(ReplyFloor, bytes / 64);
    return l;
}

} // namespace

UploadLimit UploadLimitOf(TCmdType cmd, int machineType, int askedBlocks, qint64 reportLimit)
{
    MachineLimits m{};
    // An unknown type gets the largest tables of any model.
    if (!LimitsFor(machineType, &m) && !LimitsFor(2, &m))
        return Bounded(reportLimit);
    const int type = machineType >= 0 && machineType < MachineTypeCount ? machineType : 2;
    const qint64 plus = m.maxPluCount;
    const qint64 pluRecord = PacketDataSize(ctDnUPLU, 256, type) / std::max(1, m.pluRecsPerPacket);
    const auto table = [](qint64 bytes) { return Bounded(std::max(TableFloor, Room * bytes)); };
    const qint64 asked = std::max(0, askedBlocks);
    switch (cmd) {
    case ctUpPSetting:
        return table(SettingsBlockSize);
    case ctUpPluData:
        return table(asked > 0 ? asked * std::max<qint64>(256, pluRecord) : plus * pluRecord);
    case ctUpPluRealData:
        return table(plus * LiveDataRecordSize);
    case ctUpMPlu:
        return table((type == 2 ? ExtraBarcodeRecords2 : ExtraBarcodeRecords) * ExtraBarcodeSize);
    case ctUpPluDescription:
        return table(plus * DescriptionLinesPerPlu * DescriptionRecordSize);
    case ctUpGeneralDescription:
        return table(plus * DescriptionRecordSize);
    case ctUpHotkey:
    case ctUpGroup:
    case ctUpDepData:
    case ctUpEFTPara:
    case ctUpIMEI:
    case ctUpCurrencyMsg:
    case ctDnIdentificationCode:
        return table(0);
    case ctUpEPROM:
    case ctUpROM:
    case ctUpRAM:
    case ctUpNANDFLASH: {
        // Only the blocks asked for, or every block the request can number.
        const qint64 blocks = asked > 0 ? std::min(asked, MemoryBlocks) : MemoryBlocks;
        UploadLimit l = Bounded(Room * blocks * MemoryBlockSize);
        l.replies = std::min(l.replies, blocks + 1);
        // A register may send a block again; one that keeps repeating
        // itself never ends the read-back.
        l.repeats = Room * l.replies;
        return l;
    }
    case ctBackUpPath:
    case ctBackUpFile:
        return Bounded(SdFileSize);
    default:
        // The reports: no table gives their size.
        return Bounded(std::max<qint64>(1, reportLimit));
    }
}

QString UploadPastLimit(const UploadLimit &limit, TCmdType cmd, qint64 bytes, qint64 replies, const QString &taskName,
                        qint64 repeats)
{
    if (bytes > limit.bytes) {
        if (EndsAtMark(cmd))
            return FormatText(LangText(91040, "The report passed %d bytes without its end mark; the upload was stopped."),
                              {QString::number(limit.bytes)});
        return FormatText(LangText(92470, "The register sent more than %d bytes for \"%s\", more than it can hold; "
                                          "the upload was stopped and what came was not kept."),
                          {QString::number(limit.bytes), taskName});
    }
    if (replies > limit.replies)
        return FormatText(LangText(92471, "The register sent more than %d replies for \"%s\" without ending it; "
                                          "the upload was stopped and what came was not kept."),
                          {QString::number(limit.replies), taskName});
    if (repeats > limit.repeats)
        return FormatText(LangText(93050, "The register repeated its replies more than %d times for \"%s\"; "
                                          "the upload was stopped and what came was not kept."),
                          {QString::number(limit.repeats), taskName});
    return {};
}
