/*
 * Answers, for a command, how the serial engine starts it, numbers its records, fills its data,
 * advances and ends, and which text closes it. The answers sit in a table built at compile time
 * with one entry per command number, so a lookup is a plain index and needs no lock or set-up at
 * run time. The table is laid down in three passes: a "no step" entry for every command, then the
 * hand-written rows, then a run of reports that share one pattern. A later pass overwrites an
 * earlier one, so a change to a row must be made in the pass that has the last word.
 */
#include "comm/serial/SerialSteps.h"

#include <array>

namespace {

using S = SerialStart;
using W = SerialWire;
using D = SerialData;
using A = SerialAdvance;
using E = SerialEnd;

// The defaults suit a command without a closing text of its own: ctUpPSetting stops after its end
// rule and so gets id 0, a null text and no chain. Whoever reads a row must expect the null text.
constexpr SerialStepFacts Row(TCmdType c, S s, W w, D d, A a, E e, int id = 0, const char *text = nullptr,
                              bool chain = false)
{
    // The values are matched to the struct's fields by position, so the parameters must keep the
    // order in which CmdSerialSteps declares them.
    return SerialStepFacts{c, s, w, d, a, e, id, text, chain};
}

// The English wordings that go with the text ids in the rows: 16148 is paired with PluDone and
// 16129 with DataDone. The rows store only the pointer, which stays valid because string literals
// live as long as the program.
constexpr const char *DownloadDone = "Download finished!";
constexpr const char *SettingsDone = "Settings download finished!";
constexpr const char *PluDone = "PLU update download finished!";
constexpr const char *UploadDone = "Upload finished!";
constexpr const char *DataDone = "Data upload finished!";
// Holds a %s, so it has to be formatted with one argument before it is shown; the other shared
// texts here are complete as they are.
constexpr const char *TaskDone = "Task done: %s";

// One row per command the engine carries.
constexpr SerialStepFacts Steps[] = {
    Row(ctDnEPLU, S::Status, W::RecNoHighLow, D::None, A::None, E::Erase, 16148, PluDone, true),
    Row(ctDnUPLU, S::Status, W::RecStartLowHigh, D::FilePacket, A::PluRecs, E::FileEnd, 16148, PluDone, true),
    Row(ctDnPLUKey, S::Packet, W::RecNoLowHigh, D::FilePacket, A::Blocks, E::FileEnd, 16144,
        "PLU key data download finished!"),
    Row(ctDnLogo, S::Status, W::LogoRecNo, D::FilePacket, A::Blocks, E::FileEnd, 16139, "Logo %d downloaded!"),
    Row(ctDnDep, S::Status, W::RecNoLowHigh, D::FilePacket, A::Blocks, E::FileEndOffLine, 91700, DownloadDone),
    Row(ctDnGroup, S::Status, W::RecNoLowHigh, D::FilePacket, A::Blocks, E::FileEndOffLine, 91700, DownloadDone),
    Row(ctDnPLUItem, S::Packet, W::RecNoHighLow, D::FilePacket, A::Blocks, E::FileEnd, 19023, TaskDone),
    Row(ctDnEcrPrg, S::Status, W::RecNoHighLow, D::FilePacket, A::Blocks, E::EcrPrgOk, 19023, TaskDone),
    Row(ctDnHotkey, S::Status, W::RecNoLowHigh, D::FilePacket, A::Blocks, E::FileEnd, 16143, SettingsDone),
    Row(ctDnFiscalPara, S::Status, W::RecNoLowHigh, D::FilePacket, A::Blocks, E::FileEnd, 16143, SettingsDone),
    Row(ctDnEFTPara, S::Status, W::RecNoLowHigh, D::FilePacket, A::Blocks, E::FileEnd, 16143, SettingsDone),
    Row(ctDnCurrencyMsg, S::Status, W::RecNoLowHigh, D::FilePacket, A::Blocks, E::FileEnd, 16143, SettingsDone),
    Row(ctDnMPlu, S::Packet, W::RecStartLowHigh, D::FilePacket, A::RecStart1, E::FileEndOffLine, 16148, PluDone,
        true),
    Row(ctDnPluDescription, S::Packet, W::RecStartLowHigh, D::FilePacket, A::RecStart6, E::FileEnd, 16148, PluDone,
        true),
    Row(ctDnGeneralDescription, S::Packet, W::RecStartLowHigh, D::FilePacket, A::RecStart6, E::FileEnd, 16148,
        PluDone, true),
    Row(ctDeletePLU, S::Status, W::DeleteEntry, D::None, A::None, E::DeleteEnd, 91701, "PLU deletion finished!",
        true),
    Row(ctDnIdentificationCode, S::Request, W::RecNoHighLow, D::Ident, A::None, E::Ack, 19023, TaskDone, true),

    Row(ctUpPSetting, S::Status, W::RecNoLowHigh, D::NoPrintFF, A::None, E::EmptyBlock),
    Row(ctUpHotkey, S::Request, W::RecNoLowHigh, D::NoPrintFF, A::None, E::EmptyBlock),
    Row(ctUpStock, S::Request, W::RecNoLowHigh, D::NoPrintFF, A::None, E::EmptyBlock, 16123, UploadDone),
    Row(ctUpGroupRpt, S::Request, W::RecNoLowHigh, D::NoPrintFF, A::None, E::EmptyBlock, 16123, UploadDone),
    Row(ctUpGroup, S::Request, W::RecNoLowHigh, D::NoPrintFF, A::None, E::EmptyBlock, 16123, UploadDone),
    Row(ctUpDepData, S::Request, W::RecNoLowHigh, D::NoPrintFF, A::None, E::EmptyBlock, 16123, UploadDone),
    Row(ctUpMPlu, S::Request, W::RecNoLowHigh, D::NoPrintFF, A::None, E::EmptyBlock, 16123, UploadDone),
    Row(ctUpPluDescription, S::Request, W::RecNoLowHigh, D::NoPrintFF, A::None, E::EmptyBlock, 16123, UploadDone),
    Row(ctUpGeneralDescription, S::Request, W::RecNoLowHigh, D::NoPrintFF, A::None, E::EmptyBlock, 16123,
        UploadDone),
    Row(ctUpPluData, S::Request, W::RecStartLowHigh, D::NoPrintFF, A::None, E::EmptyOrTotal, 16129, DataDone),
    Row(ctUpPluRealData, S::Status, W::RecStartLowHigh, D::NoPrintFF, A::None, E::RealData, 16129, DataDone),
    Row(ctUpXPluRpt, S::Request, W::RecNoLowHigh, D::Params, A::None, E::ReportMarker, 19023, TaskDone),
    Row(ctUpXZZRpt, S::Request, W::RecNoLowHigh, D::NoPrintFF, A::None, E::File1536, 19023, TaskDone),
    Row(ctUpZZZRpt, S::Request, W::RecNoHighBit7, D::NoPrintFF, A::None, E::EmptyBlock, 19023, TaskDone),
    Row(ctUpEFTPara, S::Request, W::RecNoLowHigh, D::None, A::None, E::OneBlock, 16129, DataDone),
    Row(ctUpIMEI, S::Request, W::RecNoLowHigh, D::None, A::None, E::OneBlock, 16129, DataDone),
    Row(ctUpCurrencyMsg, S::Request, W::RecNoLowHigh, D::None, A::None, E::OneBlock, 16129, DataDone),
    Row(ctUpEPROM, S::Request, W::RecNoLowHigh, D::DumpFF, A::None, E::Dump, 16129, DataDone),
    Row(ctUpROM, S::Request, W::RecNoLowHigh, D::DumpFF, A::None, E::Dump, 16129, DataDone),
    Row(ctUpRAM, S::Request, W::RecNoLowHigh, D::DumpFF, A::None, E::Dump, 16129, DataDone),
    Row(ctUpNANDFLASH, S::Request, W::RecNoLowHigh, D::DumpFF, A::None, E::Dump, 16129, DataDone),
    Row(ctUpFiscalDailyReport, S::Request, W::RecNoHighLow, D::Params, A::None, E::FiscalDaily, 19023, TaskDone),
};

// The reports 164 to 187: parameters for some, a block with the end marker ends them.
constexpr bool ReportHasParams(TCmdType c)
{
    // The listed reports lie outside the range tested in the default branch, so each is named. A
    // report matched by neither gets D::None when the table is built.
    switch (c) {
    case ctUpSalePluReport:
    case ctUpSaleAllPluReport:
    case ctUpPluForTaxReport:
    case ctUpDepartRep:
    case ctUpRecycleRep:
        return true;
    default:
        // Both ends belong to the range. It rests on the order of the enum: a command inserted
        // between the two gets parameters without being named here.
        return c >= ctUpGroupRecordsSummary && c <= ctUpFiscalPeriodicalReportDetail;
    }
}

// The lambda is called on the spot, so the finished array is a constant. As it is evaluated by the
// compiler, a row whose command lies outside the array stops the build instead of writing past the
// end.
constexpr auto Table = [] {
    std::array<SerialStepFacts, CmdTypeCount> t{};
    // Gives each entry its own command number and the start None, which the lookup takes as "not
    // carried". The other columns of such an entry are mere fillers.
    for (int i = 0; i < CmdTypeCount; ++i)
        t[size_t(i)] = Row(TCmdType(i), S::None, W::RecNoLowHigh, D::None, A::None, E::FileEnd);
    // Each row is placed by its command, so the order of Steps does not matter. If a command were
    // listed twice, the later row would win.
    for (const SerialStepFacts &s : Steps)
        t[s.cmd] = s;
    // Runs over the enum values from the first report to the last, both included, so these must
    // stay consecutive. ctUpSaleAllPluReport, for example, becomes Request, RecNoHighLow, Params,
    // None, ReportMarker with text 19023. A row in Steps for one of these commands would be
    // replaced here.
    for (int c = ctUpSalePluReport; c <= ctUpPluChangeReport; ++c)
        t[size_t(c)] = Row(TCmdType(c), S::Request, W::RecNoHighLow, ReportHasParams(TCmdType(c)) ? D::Params : D::None,
                           A::None, E::ReportMarker, 19023, TaskDone);
    return t;
}();

} // namespace

// The pointer leads into the constant table: it stays valid for the whole run, and the caller must
// not free it.
const SerialStepFacts *SerialStepsOf(TCmdType cmd)
{
    // CmdTypeCount is the table's size, so the last command with an entry is CmdTypeCount - 1; a
    // higher number is answered like a command without steps.
    if (int(cmd) >= CmdTypeCount)
        return nullptr;
    const SerialStepFacts &s = Table[cmd];
    // An entry exists for unsupported commands too, so the start column decides. Callers have to
    // test for null before they read a column.
    return s.start == SerialStart::None ? nullptr : &s;
}
