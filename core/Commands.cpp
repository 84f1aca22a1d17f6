/*
 * Answers questions about a register command from its ordinal: its log identifier, its place in
 * CommandTable, the data size of one packet and its display name. Stored numbers enter through
 * IntToCmdType; the other functions take the enum and are mostly plain table look-ups. Display
 * names come from CommandFacts, and the two listing functions walk the same facts, so a catalogue
 * check sees the ids and keys that TaskKindName looks up. The globals read here are MachineType,
 * for the short form of PacketDataSize, and CurrentModelName, for one status text. Line speeds and
 * connection types get similar small conversions at the end.
 */
#include "core/Commands.h"

#include "core/CommandFacts.h"
#include "core/Language.h"
#include "core/ModelLimits.h"
#include "core/SysInfo.h"

#include <array>
#include <cstdint>

namespace {

// The position is the command's ordinal, so ctDnLogo = 6 must stay the seventh string. An extra
// string fails to compile, but a missing one leaves a null pointer in the last slot and shifts the
// names after the gap, and two swapped names go unnoticed. Add a new command here and in TCmdType
// together, at the end.
constexpr std::array<const char *, CmdTypeCount> CmdTypeNames{
    "ctNull",
    "ctDnEPLU",
    "ctDnUPLU",
    "ctDnPLUKey",
    "ctDnFtpPluKey",
    "ctDnPSetting",
    "ctDnLogo",
    "ctDnPrg64K",
    "ctDnPrg60K",
    "ctDnFont",
    "ctDnTimeSync",
    "ctDnFirstTime",
    "ctDnScendTime",
    "ctDnFormat",
    "ctDnAppRFID",
    "ctDnClerk",
    "ctUpEcrStatus",
    "ctUpDFRStatus",
    "ctUpPSetting",
    "ctUpTr",
    "ctUpRSale",
    "ctUpCSale",
    "ctUpEPROM",
    "ctUpROM",
    "ctUpRAM",
    "ctDnMemCard",
    "ctDnMemRate",
    "ctDnMemRel",
    "ctDnSchedule",
    "ctDnEngFont",
    "ctDnClearSchedule",
    "ctDnQtyDisc",
    "ctDnClearQtyDisc",
    "ctDnUpTrTaskOk",
    "ctUpTrLs",
    "ctDnVoice",
    "ctDnPyIme",
    "ctDnWbIme",
    "ctDnEcrIme",
    "ctDnAdv",
    "ctDnXJ",
    "ctUpXJRpt",
    "ctDnDspFont",
    "ctDnDspEngFont",
    "ctDnPsd",
    "ctDnTc",
    "ctUpPXRpt",
    "ctUpPZRpt",
    "ctUpMonthRpt",
    "ctUpZMonthRpt",
    "ctUpXqd",
    "ctUpXPluRpt",
    "ctUpZPluRpt",
    "ctUpStock",
    "ctUpGroupRpt",
    "ctUpCommission",
    "ctUpXZZRpt",
    "ctUpZZZRpt",
    "ctUpNANDFLASH",
    "ctUpSFLASH",
    "ctSetBaud",
    "ctUpYkd",
    "ctDnTax",
    "ctDnDep",
    "ctDnGroup",
    "ctUpGroup",
    "ctUpPluData",
    "ctUpDepData",
    "ctUpClerkRpt",
    "ctUpHourlyRpt",
    "ctUpTaxRate",
    "ctUpEcrId",
    "ctDnFDRkd",
    "ctDnFDThd",
    "ctDnFDPdd",
    "ctUpFdRpt",
    "ctDnUpFdTaskOk",
    "ctDnPrg8K",
    "ctOffLine",
    "ctDnCustDspPrg",
    "ctDnCustDspFont",
    "ctDnCustDspVoice",
    "ctDnLimitSale",
    "ctDnLimitSaleTmpTable",
    "ctDnLimitSaleCfm",
    "ctDnMgr",
    "ctUpGrossProfit",
    "ctUpMemCum",
    "ctDnMemCum",
    "ctDnPLUItem",
    "ctDnMemCardInfo",
    "ctDnPLURefDisc",
    "ctUpBankRec",
    "ctDnClearBankRec",
    "ctUpClerkLoginRec",
    "ctDnClearClerkLoginRec",
    "ctDnTable",
    "ctUpTableData",
    "ctUpOffLineIC",
    "ctDnClearOffLineIC",
    "ctDnKPFont",
    "ctDnKPEngFont",
    "ctDnOLICCopy",
    "ctDnComBinData",
    "ctDnBlackList",
    "ctUpRFIDRec",
    "ctDnClearRFIDRec",
    "ctDnBlackListZone",
    "ctDnRFIDCopy",
    "ctUpRFIDRtnCfm",
    "ctDnRFIDRtnCfm",
    "ctDnXKLICData",
    "ctDnMemCumEx",
    "ctDnMemCumExCfm",
    "ctDnPLUTree",
    "ctDnParamScale",
    "ctDnLimitSaleRcpt",
    "ctDnDisByTotalAmt",
    "ctUpParamScale",
    "ctUpEcrLog",
    "ctUpRFIDLog",
    "ctDnEPLUJy",
    "ctDnMemberJy",
    "ctUpTrJy",
    "ctDnUpTrTaskOkJy",
    "ctDnParamJy",
    "ctUpFdJy",
    "ctDnUpFdTaskOkJy",
    "ctUpKcJy",
    "ctDnCommStatusJy",
    "ctUpCommStatusJy",
    "ctDnEcrPrg",
    "ctDnEcrPrgOk",
    "ctDnMsgJy",
    "ctDnOffLineJy",
    "ctDnQRU",
    "ctDnLevelSale",
    "ctDnReceiptLimitSale",
    "ctDnErPLU",
    "ctUpDailySaleTotal",
    "ctDnBCodeSet",
    "ctDnECard",
    "ctUpfactoryReport",
    "ctClearfactory",
    "ctDnTaxRate",
    "ctDnTaxRateMsg",
    "ctDnClearReports",
    "ctDnNoClearSysFlag",
    "ctDnMemLayby",
    "ctUpMemLayby",
    "ctUpLaybyTrade",
    "ctUpLaybyTradeOK",
    "ctDnSaleer",
    "ctDnValidMemCard",
    "ctUpbillwise",
    "ctUpBillwiseOK",
    "ctTVSSetPLUCount",
    "ctUpStockRpt",
    "ctDnHotkey",
    "ctUpHotkey",
    "ctDnMPlu",
    "ctUpMPlu",
    "ctUpPluRealData",
    "ctUpFiscalDailyReport",
    "ctUpSalePluReport",
    "ctUpSaleAllPluReport",
    "ctUpPluForTaxReport",
    "ctUpPLUStatisticsRep",
    "ctUpDepartRep",
    "ctUpDrawerCashRep",
    "ctUpDailyReport",
    "ctUpRecycleRep",
    "ctUpHourlyActualRep",
    "ctUpHourlyPreviousRep",
    "ctUpPrintGroup100Rep",
    "ctUpGroupRecordsSummary",
    "ctUpGroupRecordsDetail",
    "ctUpPluListInGroup",
    "ctUpCashierReport",
    "ctUpFiscalMonthReportSummary",
    "ctUpFiscalMonthReportDetail",
    "ctUpFiscalPeriodicalReportSummary",
    "ctUpFiscalPeriodicalReportDetail",
    "ctUpStockWarningReport",
    "ctUpOpenShiftsReport",
    "ctUpDeviceStateReport",
    "ctUpMessagaesReport",
    "ctUpPluChangeReport",
    "ctDnPluDescription",
    "ctDnGeneralDescription",
    "ctDnIdentificationCode",
    "ctUpPluDescription",
    "ctUpGeneralDescription",
    "ctDeletePLU",
    "ctBackUpPath",
    "ctBackUpFile",
    "ctDnFiscalPara",
    "ctDnEFTPara",
    "ctUpEFTPara",
    "ctUpIMEI",
    "ctDnCurrencyMsg",
    "ctUpCurrencyMsg",
};

// Connection types 0..3 use four consecutive text ids, 13314 to 13317.
constexpr int FirstCommTypeTextId = 13314;
constexpr int CommTypeCount = 4;

// Indexed by TBaudRate, so both must keep the same order: 9600 is at index 3, which is tbr9600.
constexpr std::array<int, 8> BaudRates{1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};

} // namespace

TCmdType IntToCmdType(int value)
{
    // The range is tested on the int, before the cast: the enum is one byte wide, so 258 would
    // otherwise wrap to 2 and pass as ctDnUPLU. 201 is the last value accepted; 202 and negative
    // numbers give ctNull.
    return value >= 0 && value < CmdTypeCount ? static_cast<TCmdType>(value) : ctNull;
}

const char *CmdTypeName(TCmdType cmd)
{
    // The enum's type is unsigned, so the upper bound is the one test needed. A byte from 202 to
    // 255 gives the empty string.
    return cmd < CmdTypeCount ? CmdTypeNames[cmd] : "";
}

int FindCommandIndex(TCmdType cmd)
{
    // Every frame asks: one look-up by the command's number.
    static_assert(CommandTableSize <= 127);
    // Built at compile time with a slot for each value a byte can hold, so the look-up needs no
    // range test. Indexes 0..94 fit in an int8_t beside the -1 that marks a command without an
    // entry: ctDnEPLU gives 5, ctNull gives -1.
    static constexpr std::array<std::int8_t, 256> Index = [] {
        std::array<std::int8_t, 256> index{};
        index.fill(-1);
        // Runs backwards so that the lowest index is written last and wins if a command is listed
        // more than once.
        for (int i = CommandTableSize - 1; i >= 0; --i)
            index[CommandTable[size_t(i)].Cmd] = std::int8_t(i);
        return index;
    }();
    return Index[std::uint8_t(cmd)];
}

int PacketDataSize(TCmdType cmd, int defaultSize)
{
    // MachineType is read at each call, so the answer follows the current model. Code working on a
    // task for another model has to pass that task's machine type to the longer form.
    return PacketDataSize(cmd, defaultSize, MachineType);
}

int PacketDataSize(TCmdType cmd, int defaultSize, int machine)
{
    // Machine types 0..7 have a known PLU record layout.
    const bool knownLayout = machine >= 0 && machine <= 7;
    switch (cmd) {
    case ctDnEPLU:
    case ctDnUPLU:
        // Three 80-byte, two 90-byte or two 128-byte PLU records.
        if (!knownLayout)
            return defaultSize;
        // Machine 2 gets 2 x 90 = 180, machines 5 to 7 get 2 x 128 = 256, and 0, 1, 3 and 4 get 3
        // x 80 = 240. Machine 9 has already left with defaultSize.
        return machine == 2 ? 180 : machine >= 5 ? 256 : 240;
    case ctUpPluRealData:
        if (!knownLayout)
            return defaultSize;
        // Unlike the downloads above, machines 5 to 7 are not set apart here: known types other
        // than 2 share 252.
        return machine == 2 ? 188 : 252;
    case ctDnErPLU:
        return 252;
    case ctDnPluDescription:
    case ctDnGeneralDescription:
        return 240;
    case ctDeletePLU:
        return 2;
    case ctDnCurrencyMsg:
        return 288;
    // From ctDnErPLU down, neither the machine nor defaultSize plays a part; a caller's
    // defaultSize counts just for the three PLU commands above.
    default:
        return 256;
    }
}

void TaskKindName(TCmdType cmd, QString &text)
{
    const CmdName &src = CommandFacts(cmd).name;
    // Each kind of name has its own source. A kind added to CmdName without a case here would
    // leave the text unchanged, just as None does.
    switch (src.kind) {
    case CmdName::None:
        return;
    case CmdName::Numbered:
        text = GetLangString(src.id);
        // The register status text names the selected model.
        if (cmd == ctUpEcrStatus)
            text = FormatText(text, {CurrentModelName});
        return;
    // The built-in text goes along as the default for the key.
    case CmdName::Keyed:
        text = LangKey(QString::fromLatin1(src.key), QString::fromLatin1(src.text));
        return;
    // Shown as it stands, without a catalogue look-up, which is why neither listing function below
    // reports it.
    case CmdName::Fixed:
        text = QString::fromLatin1(src.text);
        return;
    }
}

QString TaskKindName(TCmdType cmd)
{
    // Starting from an empty string turns "left as it was" into "" for a command without a name.
    QString text;
    TaskKindName(cmd, text);
    return text;
}

QList<int> CommandNumberedTextIds()
{
    QList<int> ids;
    for (int i = 0; i < CmdTypeCount; ++i) {
        const CmdName &src = CommandFacts(static_cast<TCmdType>(i)).name;
        // Commands may share a text id, so each id is taken once, at its first appearance.
        if (src.kind == CmdName::Numbered && !ids.contains(src.id))
            ids.append(src.id);
    }
    for (int t = 0; t < CommTypeCount; ++t)
        ids.append(FirstCommTypeTextId + t);
    return ids;
}

QList<QPair<QString, QString>> CommandKeyedTexts()
{
    QList<QPair<QString, QString>> keys;
    for (int i = 0; i < CmdTypeCount; ++i) {
        // Repeats are kept here: two commands with the same key give two pairs, so differing
        // defaults for that key both reach the check.
        const CmdName &src = CommandFacts(static_cast<TCmdType>(i)).name;
        if (src.kind == CmdName::Keyed)
            keys.append({QString::fromLatin1(src.key), QString::fromLatin1(src.text)});
    }
    return keys;
}

int BaudRateCode(int baud)
{
    for (int i = 0; i < int(BaudRates.size()); ++i)
        if (BaudRates[i] == baud)
            return i;
    // Speeds must match exactly: 38400 gives 5, while 14400 is not in the list and gives tbr9600.
    return tbr9600;
}

int BaudRateValue(TBaudRate rate)
{
    // An enum variable can hold a number outside its names, for example after a cast from a stored
    // setting, so the range is tested before indexing.
    return rate >= 0 && rate < int(BaudRates.size()) ? BaudRates[rate] : BaudRates[tbr9600];
}

void CommTypeName(int type, QString &text)
{
    // Type 2 reads text 13316. For -1 or 4 the caller's text stays, so a caller can preset a
    // fallback.
    if (type >= 0 && type < CommTypeCount)
        text = GetLangString(FirstCommTypeTextId + type);
}
