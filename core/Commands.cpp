#include "core/Commands.h"

#include "core/Language.h"
#include "core/ModelLimits.h"
#include "core/SysInfo.h"

namespace {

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

// Where the display name of a task kind comes from.
struct NameSource {
    enum Kind : uint8_t { None, Numbered, Keyed, Fixed } kind = None;
    int id = 0;
    const char *key = nullptr;
    const char *text = nullptr; // keyed default or fixed text
};

constexpr NameSource Numbered(int id)
{
    return {NameSource::Numbered, id, nullptr, nullptr};
}
constexpr NameSource Keyed(const char *key, const char *def)
{
    return {NameSource::Keyed, 0, key, def};
}
constexpr NameSource Fixed(const char *text)
{
    return {NameSource::Fixed, 0, nullptr, text};
}

// No default branch: the compiler flags a command added without a decision.
constexpr NameSource TaskNameSource(TCmdType cmd)
{
    switch (cmd) {
    // clang-format off
    case ctDnEPLU: return Keyed("L34", "Erase && download All PLU");
    case ctDnUPLU: return Numbered(13452);
    case ctDnPLUKey: return Numbered(13453);
    case ctDnFtpPluKey: return Numbered(13454);
    case ctDnPSetting: return Numbered(13455);
    case ctDnLogo: return Numbered(13456);
    case ctDnPrg64K: return Numbered(13457);
    case ctDnPrg60K: return Numbered(13458);
    case ctDnFont: return Numbered(13459);
    case ctDnTimeSync: return Numbered(13460);
    case ctDnFirstTime: return Numbered(13149);
    case ctDnScendTime: return Numbered(13149);
    case ctDnFormat: return Numbered(13439);
    case ctDnAppRFID: return Numbered(12805);
    case ctDnClerk: return Numbered(13461);
    case ctUpEcrStatus: return Numbered(13462);
    case ctUpDFRStatus: return Keyed("L141", "Upload Fiscal Daily Report");
    case ctUpPSetting: return Numbered(13463);
    case ctUpTr: return Numbered(13464);
    case ctUpRSale: return Numbered(13465);
    case ctUpCSale: return Numbered(13466);
    case ctUpEPROM: return Numbered(13467);
    case ctUpROM: return Numbered(13468);
    case ctUpRAM: return Numbered(13469);
    case ctDnMemCard: return Numbered(13470);
    case ctDnMemRate: return Numbered(13471);
    case ctDnMemRel: return Numbered(13472);
    case ctDnSchedule: return Numbered(13473);
    case ctDnEngFont: return Numbered(13475);
    case ctDnClearSchedule: return Numbered(13474);
    case ctDnQtyDisc: return Numbered(13479);
    case ctDnClearQtyDisc: return Numbered(13480);
    case ctDnUpTrTaskOk: return Numbered(13533);
    case ctUpTrLs: return Numbered(13517);
    case ctDnVoice: return Numbered(13481);
    case ctDnPyIme: return Numbered(13476);
    case ctDnWbIme: return Numbered(13477);
    case ctDnEcrIme: return Numbered(13478);
    case ctDnAdv: return Numbered(13482);
    case ctDnXJ: return Numbered(13483);
    case ctUpXJRpt: return Numbered(13484);
    case ctDnDspFont: return Numbered(13486);
    case ctDnDspEngFont: return Numbered(13487);
    case ctDnPsd: return Numbered(13492);
    case ctDnTc: return Numbered(13491);
    case ctUpPXRpt: return Numbered(13493);
    case ctUpPZRpt: return Numbered(13494);
    case ctUpMonthRpt: return Numbered(10449);
    case ctUpZMonthRpt: return Numbered(10450);
    case ctUpXqd: return Numbered(13495);
    case ctUpXPluRpt: return Keyed("L51", "unpaid Ticket Report");
    case ctUpZPluRpt: return Numbered(13497);
    case ctUpStock: return Numbered(13498);
    case ctUpGroupRpt: return Numbered(13499);
    case ctUpCommission: return Numbered(10448);
    case ctUpXZZRpt: return Numbered(13500);
    case ctUpZZZRpt: return Numbered(13501);
    case ctUpNANDFLASH: return Numbered(13502);
    case ctUpSFLASH: return Numbered(13503);
    case ctSetBaud: return Numbered(13504);
    case ctUpYkd: return Numbered(13505);
    case ctDnTax: return Numbered(13506);
    case ctDnDep: return Numbered(13485);
    case ctDnGroup: return Numbered(13573);
    case ctUpGroup: return Numbered(13574);
    case ctUpPluData: return Keyed("L22", "upload PLU Data");
    case ctUpDepData: return Numbered(13489);
    case ctUpClerkRpt: return Numbered(13507);
    case ctUpHourlyRpt: return Numbered(13508);
    case ctUpTaxRate: return Numbered(13441);
    case ctUpEcrId: return Numbered(13490);
    case ctDnFDRkd: return Numbered(13509);
    case ctDnFDThd: return Numbered(13510);
    case ctDnFDPdd: return Numbered(13512);
    case ctUpFdRpt: return Numbered(13513);
    case ctDnCustDspPrg: return Numbered(13514);
    case ctDnCustDspFont: return Numbered(13515);
    case ctDnCustDspVoice: return Numbered(13516);
    case ctDnLimitSale: return Numbered(13518);
    case ctDnMgr: return Numbered(13519);
    case ctUpGrossProfit: return Numbered(13520);
    case ctUpMemCum: return Numbered(13522);
    case ctDnMemCum: return Numbered(13521);
    case ctDnPLUItem: return Numbered(13523);
    case ctDnPLURefDisc: return Numbered(13525);
    case ctUpBankRec: return Numbered(13526);
    case ctDnClearBankRec: return Numbered(13527);
    case ctUpClerkLoginRec: return Numbered(13528);
    case ctDnTable: return Numbered(13529);
    case ctUpTableData: return Numbered(13530);
    case ctUpOffLineIC: return Numbered(13531);
    case ctDnClearOffLineIC: return Numbered(13532);
    case ctDnKPFont: return Numbered(13534);
    case ctDnKPEngFont: return Numbered(13535);
    case ctDnOLICCopy: return Numbered(13536);
    case ctDnComBinData: return Numbered(13542);
    case ctDnBlackList: return Numbered(13543);
    case ctUpRFIDRec: return Numbered(13544);
    case ctDnClearRFIDRec: return Numbered(13545);
    case ctDnBlackListZone: return Numbered(13546);
    case ctDnRFIDCopy: return Numbered(13547);
    case ctDnXKLICData: return Numbered(13548);
    case ctDnMemCumEx: return Numbered(13549);
    case ctDnPLUTree: return Numbered(13550);
    case ctDnParamScale: return Numbered(13455);
    case ctDnLimitSaleRcpt: return Numbered(13551);
    case ctDnDisByTotalAmt: return Numbered(13552);
    case ctUpParamScale: return Numbered(13463);
    case ctUpEcrLog: return Numbered(13553);
    case ctUpRFIDLog: return Numbered(13554);
    case ctDnEPLUJy: return Numbered(13555);
    case ctDnMemberJy: return Numbered(13558);
    case ctUpTrJy: return Numbered(13556);
    case ctDnUpTrTaskOkJy: return Numbered(13557);
    case ctDnParamJy: return Numbered(13559);
    case ctUpFdJy: return Numbered(13560);
    case ctDnUpFdTaskOkJy: return Numbered(13561);
    case ctUpKcJy: return Numbered(13562);
    case ctDnCommStatusJy: return Numbered(13563);
    case ctUpCommStatusJy: return Numbered(13564);
    case ctDnEcrPrg: return Numbered(13457);
    case ctDnMsgJy: return Numbered(13565);
    case ctDnOffLineJy: return Numbered(13566);
    case ctDnQRU: return Numbered(13567);
    case ctDnLevelSale: return Numbered(13568);
    case ctDnReceiptLimitSale: return Numbered(13569);
    case ctDnErPLU: return Numbered(13570);
    case ctUpDailySaleTotal: return Numbered(13571);
    case ctDnBCodeSet: return Numbered(13437);
    case ctDnECard: return Numbered(13438);
    case ctUpfactoryReport: return Numbered(11149);
    case ctClearfactory: return Numbered(11150);
    case ctDnTaxRate: return Numbered(13440);
    case ctDnTaxRateMsg: return Numbered(13439);
    case ctDnClearReports: return Numbered(13442);
    case ctDnNoClearSysFlag: return Numbered(13455);
    case ctDnMemLayby: return Numbered(11076);
    case ctUpMemLayby: return Numbered(11076);
    case ctUpLaybyTrade: return Numbered(21078);
    case ctDnSaleer: return Numbered(10446);
    case ctDnValidMemCard: return Numbered(13572);
    case ctUpbillwise: return Numbered(11080);
    case ctTVSSetPLUCount: return Numbered(11079);
    case ctUpStockRpt: return Keyed("L140", "Upload Stock Report");
    case ctDnHotkey: return Keyed("L41", "Download Hotkey");
    case ctUpHotkey: return Keyed("L42", "Upload Hotkey");
    case ctDnMPlu: return Keyed("L20", "Download Barcode Data");
    case ctUpMPlu: return Keyed("L21", "Upload Barcode Data");
    case ctUpFiscalDailyReport: return Keyed("L717", "Upload X Fiscal Daily Report");
    case ctUpSalePluReport: return Keyed("L142", "Upload Sale Plu Report");
    case ctUpSaleAllPluReport: return Keyed("L143", "Upload Sale All Plu Report");
    case ctUpPluForTaxReport: return Keyed("L144", "Upload Plu For Tax Report");
    case ctUpPLUStatisticsRep: return Keyed("L145", "Upload PLU Statistics Report");
    case ctUpDepartRep: return Keyed("L146", "Upload Depart Report");
    case ctUpDrawerCashRep: return Keyed("L147", "Upload Drawer Cash Report");
    case ctUpDailyReport: return Keyed("L148", "Upload Daily Report");
    case ctUpRecycleRep: return Keyed("L149", "Upload Recycle Report");
    case ctUpHourlyActualRep: return Keyed("L150", "Upload Hourly Actual Report");
    case ctUpHourlyPreviousRep: return Keyed("L151", "Upload Hourly Previous Report");
    case ctUpPrintGroup100Rep: return Keyed("L152", "Upload Print Group100 Report");
    case ctUpGroupRecordsSummary: return Keyed("L153", "Upload Group Records Summary Report");
    case ctUpGroupRecordsDetail: return Keyed("L154", "Upload Group Records Detail Report");
    case ctUpPluListInGroup: return Keyed("L155", "Upload Plu List In Group Report");
    case ctUpCashierReport: return Keyed("L156", "Upload Cashier Report");
    case ctUpFiscalMonthReportSummary: return Keyed("L157", "Upload Fiscal Month Summary Report");
    case ctUpFiscalMonthReportDetail: return Keyed("L158", "Upload Fiscal Month Detail Report");
    case ctUpFiscalPeriodicalReportSummary: return Keyed("L159", "Upload Fiscal Periodical Summary Report");
    case ctUpFiscalPeriodicalReportDetail: return Keyed("L160", "Upload Fiscal Periodical Detail Report");
    case ctUpStockWarningReport: return Keyed("L161", "Upload Stock Warning Report");
    case ctUpOpenShiftsReport: return Keyed("L162", "Upload Open Shifts Report");
    case ctUpDeviceStateReport: return Keyed("L163", "Upload Device State Report");
    case ctUpMessagaesReport: return Keyed("L164", "Upload Messagaes Report");
    case ctUpPluChangeReport: return Keyed("L297", "Upload PLU Change Report");
    case ctDnPluDescription: return Keyed("L243", "Set Plu Description");
    case ctDnGeneralDescription: return Keyed("L244", "Set General Description");
    case ctDnIdentificationCode: return Keyed("L192", "Download Identification Code");
    case ctUpPluDescription: return Keyed("L241", "Upload Plu Description");
    case ctUpGeneralDescription: return Keyed("L242", "Upload General Description");
    case ctDeletePLU: return Keyed("L245", "Delete PLU");
    case ctBackUpPath: return Fixed("SD BACK-UP");
    case ctDnFiscalPara: return Keyed("L630", "Download Fiscal Para");
    case ctDnEFTPara: return Keyed("L770 ", "Download EFT PARA");
    case ctUpEFTPara: return Keyed("L771", "Upload EFT PARA");
    case ctUpIMEI: return Fixed("UPLOAD ICCI &IMEI");
    case ctDnCurrencyMsg: return Keyed("L712", "DOWNLOAD CURRENCY");
    case ctUpCurrencyMsg: return Keyed("L713", "UPLOAD CURRENCY");
    case ctNull:
    case ctDnUpFdTaskOk:
    case ctDnPrg8K:
    case ctOffLine:
    case ctDnLimitSaleTmpTable:
    case ctDnLimitSaleCfm:
    case ctDnMemCardInfo:
    case ctDnClearClerkLoginRec:
    case ctUpRFIDRtnCfm:
    case ctDnRFIDRtnCfm:
    case ctDnMemCumExCfm:
    case ctDnEcrPrgOk:
    case ctUpLaybyTradeOK:
    case ctUpBillwiseOK:
    case ctUpPluRealData:
    case ctBackUpFile:
        return {};
    // clang-format on
    }
    return {};
}

constexpr int FirstCommTypeTextId = 13314;
constexpr int CommTypeCount = 4;

constexpr std::array<int, 8> BaudRates{1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};

} // namespace

TCmdType IntToCmdType(int value)
{
    return value >= 0 && value < CmdTypeCount ? static_cast<TCmdType>(value) : ctNull;
}

const char *CmdTypeName(TCmdType cmd)
{
    return cmd < CmdTypeCount ? CmdTypeNames[cmd] : "";
}

int FindCommandIndex(TCmdType cmd)
{
    for (int i = 0; i < CommandTableSize; ++i)
        if (CommandTable[i].Cmd == cmd)
            return i;
    return -1;
}

int PacketDataSize(TCmdType cmd, int defaultSize)
{
    const int machine = MachineType;
    // Machine types 0..7 have a known PLU record layout.
    const bool knownLayout = machine >= 0 && machine <= 7;
    switch (cmd) {
    case ctDnEPLU:
    case ctDnUPLU:
        // Three 80-byte, two 90-byte or two 128-byte PLU records.
        if (!knownLayout)
            return defaultSize;
        return machine == 2 ? 180 : machine >= 5 ? 256 : 240;
    case ctUpPluRealData:
        if (!knownLayout)
            return defaultSize;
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
    default:
        return 256;
    }
}

void TaskKindName(TCmdType cmd, QString &text)
{
    const NameSource src = TaskNameSource(cmd);
    switch (src.kind) {
    case NameSource::None:
        return;
    case NameSource::Numbered:
        text = GetLangString(src.id);
        // The register status text names the selected model.
        if (cmd == ctUpEcrStatus)
            text = FormatText(text, {CurrentModelName});
        return;
    case NameSource::Keyed:
        text = LangKey(QString::fromLatin1(src.key), QString::fromLatin1(src.text));
        return;
    case NameSource::Fixed:
        text = QString::fromLatin1(src.text);
        return;
    }
}

QString TaskKindName(TCmdType cmd)
{
    QString text;
    TaskKindName(cmd, text);
    return text;
}

QList<int> CommandNumberedTextIds()
{
    QList<int> ids;
    for (int i = 0; i < CmdTypeCount; ++i) {
        const NameSource src = TaskNameSource(static_cast<TCmdType>(i));
        if (src.kind == NameSource::Numbered && !ids.contains(src.id))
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
        const NameSource src = TaskNameSource(static_cast<TCmdType>(i));
        if (src.kind == NameSource::Keyed)
            keys.append({QString::fromLatin1(src.key), QString::fromLatin1(src.text)});
    }
    return keys;
}

int BaudRateCode(int baud)
{
    for (int i = 0; i < int(BaudRates.size()); ++i)
        if (BaudRates[i] == baud)
            return i;
    return tbr9600;
}

int BaudRateValue(TBaudRate rate)
{
    return rate >= 0 && rate < int(BaudRates.size()) ? BaudRates[rate] : BaudRates[tbr9600];
}

void CommTypeName(int type, QString &text)
{
    if (type >= 0 && type < CommTypeCount)
        text = GetLangString(FirstCommTypeTextId + type);
}
