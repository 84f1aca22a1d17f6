#pragma once
#include "core/SharedConstants.h"

#include <QList>
#include <QPair>
#include <QString>

#include <array>
#include <cstdint>

// The task command of a register task. The ordinal is what the task queue
// and its history store, so the order never changes: new commands go last.
// ctDn... sends to the register, ctUp... reads from it.
enum TCmdType : uint8_t {
    ctNull = 0,
    ctDnEPLU = 1,
    ctDnUPLU = 2,
    ctDnPLUKey = 3,
    ctDnFtpPluKey = 4,
    ctDnPSetting = 5,
    ctDnLogo = 6,
    ctDnPrg64K = 7,
    ctDnPrg60K = 8,
    ctDnFont = 9,
    ctDnTimeSync = 10,
    ctDnFirstTime = 11,
    ctDnScendTime = 12,
    ctDnFormat = 13,
    ctDnAppRFID = 14,
    ctDnClerk = 15,
    ctUpEcrStatus = 16,
    ctUpDFRStatus = 17,
    ctUpPSetting = 18,
    ctUpTr = 19,
    ctUpRSale = 20,
    ctUpCSale = 21,
    ctUpEPROM = 22,
    ctUpROM = 23,
    ctUpRAM = 24,
    ctDnMemCard = 25,
    ctDnMemRate = 26,
    ctDnMemRel = 27,
    ctDnSchedule = 28,
    ctDnEngFont = 29,
    ctDnClearSchedule = 30,
    ctDnQtyDisc = 31,
    ctDnClearQtyDisc = 32,
    ctDnUpTrTaskOk = 33,
    ctUpTrLs = 34,
    ctDnVoice = 35,
    ctDnPyIme = 36,
    ctDnWbIme = 37,
    ctDnEcrIme = 38,
    ctDnAdv = 39,
    ctDnXJ = 40,
    ctUpXJRpt = 41,
    ctDnDspFont = 42,
    ctDnDspEngFont = 43,
    ctDnPsd = 44,
    ctDnTc = 45,
    ctUpPXRpt = 46,
    ctUpPZRpt = 47,
    ctUpMonthRpt = 48,
    ctUpZMonthRpt = 49,
    ctUpXqd = 50,
    ctUpXPluRpt = 51,
    ctUpZPluRpt = 52,
    ctUpStock = 53,
    ctUpGroupRpt = 54,
    ctUpCommission = 55,
    ctUpXZZRpt = 56,
    ctUpZZZRpt = 57,
    ctUpNANDFLASH = 58,
    ctUpSFLASH = 59,
    ctSetBaud = 60,
    ctUpYkd = 61,
    ctDnTax = 62,
    ctDnDep = 63,
    ctDnGroup = 64,
    ctUpGroup = 65,
    ctUpPluData = 66,
    ctUpDepData = 67,
    ctUpClerkRpt = 68,
    ctUpHourlyRpt = 69,
    ctUpTaxRate = 70,
    ctUpEcrId = 71,
    ctDnFDRkd = 72,
    ctDnFDThd = 73,
    ctDnFDPdd = 74,
    ctUpFdRpt = 75,
    ctDnUpFdTaskOk = 76,
    ctDnPrg8K = 77,
    ctOffLine = 78,
    ctDnCustDspPrg = 79,
    ctDnCustDspFont = 80,
    ctDnCustDspVoice = 81,
    ctDnLimitSale = 82,
    ctDnLimitSaleTmpTable = 83,
    ctDnLimitSaleCfm = 84,
    ctDnMgr = 85,
    ctUpGrossProfit = 86,
    ctUpMemCum = 87,
    ctDnMemCum = 88,
    ctDnPLUItem = 89,
    ctDnMemCardInfo = 90,
    ctDnPLURefDisc = 91,
    ctUpBankRec = 92,
    ctDnClearBankRec = 93,
    ctUpClerkLoginRec = 94,
    ctDnClearClerkLoginRec = 95,
    ctDnTable = 96,
    ctUpTableData = 97,
    ctUpOffLineIC = 98,
    ctDnClearOffLineIC = 99,
    ctDnKPFont = 100,
    ctDnKPEngFont = 101,
    ctDnOLICCopy = 102,
    ctDnComBinData = 103,
    ctDnBlackList = 104,
    ctUpRFIDRec = 105,
    ctDnClearRFIDRec = 106,
    ctDnBlackListZone = 107,
    ctDnRFIDCopy = 108,
    ctUpRFIDRtnCfm = 109,
    ctDnRFIDRtnCfm = 110,
    ctDnXKLICData = 111,
    ctDnMemCumEx = 112,
    ctDnMemCumExCfm = 113,
    ctDnPLUTree = 114,
    ctDnParamScale = 115,
    ctDnLimitSaleRcpt = 116,
    ctDnDisByTotalAmt = 117,
    ctUpParamScale = 118,
    ctUpEcrLog = 119,
    ctUpRFIDLog = 120,
    ctDnEPLUJy = 121,
    ctDnMemberJy = 122,
    ctUpTrJy = 123,
    ctDnUpTrTaskOkJy = 124,
    ctDnParamJy = 125,
    ctUpFdJy = 126,
    ctDnUpFdTaskOkJy = 127,
    ctUpKcJy = 128,
    ctDnCommStatusJy = 129,
    ctUpCommStatusJy = 130,
    ctDnEcrPrg = 131,
    ctDnEcrPrgOk = 132,
    ctDnMsgJy = 133,
    ctDnOffLineJy = 134,
    ctDnQRU = 135,
    ctDnLevelSale = 136,
    ctDnReceiptLimitSale = 137,
    ctDnErPLU = 138,
    ctUpDailySaleTotal = 139,
    ctDnBCodeSet = 140,
    ctDnECard = 141,
    ctUpfactoryReport = 142,
    ctClearfactory = 143,
    ctDnTaxRate = 144,
    ctDnTaxRateMsg = 145,
    ctDnClearReports = 146,
    ctDnNoClearSysFlag = 147,
    ctDnMemLayby = 148,
    ctUpMemLayby = 149,
    ctUpLaybyTrade = 150,
    ctUpLaybyTradeOK = 151,
    ctDnSaleer = 152,
    ctDnValidMemCard = 153,
    ctUpbillwise = 154,
    ctUpBillwiseOK = 155,
    ctTVSSetPLUCount = 156,
    ctUpStockRpt = 157,
    ctDnHotkey = 158,
    ctUpHotkey = 159,
    ctDnMPlu = 160,
    ctUpMPlu = 161,
    ctUpPluRealData = 162,
    ctUpFiscalDailyReport = 163,
    ctUpSalePluReport = 164,
    ctUpSaleAllPluReport = 165,
    ctUpPluForTaxReport = 166,
    ctUpPLUStatisticsRep = 167,
    ctUpDepartRep = 168,
    ctUpDrawerCashRep = 169,
    ctUpDailyReport = 170,
    ctUpRecycleRep = 171,
    ctUpHourlyActualRep = 172,
    ctUpHourlyPreviousRep = 173,
    ctUpPrintGroup100Rep = 174,
    ctUpGroupRecordsSummary = 175,
    ctUpGroupRecordsDetail = 176,
    ctUpPluListInGroup = 177,
    ctUpCashierReport = 178,
    ctUpFiscalMonthReportSummary = 179,
    ctUpFiscalMonthReportDetail = 180,
    ctUpFiscalPeriodicalReportSummary = 181,
    ctUpFiscalPeriodicalReportDetail = 182,
    ctUpStockWarningReport = 183,
    ctUpOpenShiftsReport = 184,
    ctUpDeviceStateReport = 185,
    ctUpMessagaesReport = 186,
    ctUpPluChangeReport = 187,
    ctDnPluDescription = 188,
    ctDnGeneralDescription = 189,
    ctDnIdentificationCode = 190,
    ctUpPluDescription = 191,
    ctUpGeneralDescription = 192,
    ctDeletePLU = 193,
    ctBackUpPath = 194,
    ctBackUpFile = 195,
    ctDnFiscalPara = 196,
    ctDnEFTPara = 197,
    ctUpEFTPara = 198,
    ctUpIMEI = 199,
    ctDnCurrencyMsg = 200,
    ctUpCurrencyMsg = 201,
};

constexpr int CmdTypeCount = 202;
static_assert(ctUpCurrencyMsg == CmdTypeCount - 1);

// A stored ordinal back to a command; anything unknown is ctNull.
TCmdType IntToCmdType(int value);
// The identifier ("ctDnEPLU"), for logs; "" for a value outside the enum.
const char *CmdTypeName(TCmdType cmd);

// One entry of the register command table. Each transport keeps its own
// copy of CommandTable, writes the register's id into the id bytes and
// counts SeqNo up; the frame carries the low byte of SeqNo.
struct TCmdTableEntry {
    int32_t IdByte1; // register id, most significant byte first
    int32_t IdByte2;
    int32_t IdByte3;
    int32_t IdByte4;
    int32_t CmdClass; // 0x90 download, 0x80 request/upload, 0x81..0x86 memory areas, 0x91 id query
    int32_t SubCmd;
    int32_t ParamHigh; // 16-bit command parameter, high byte
    int32_t ParamLow;
    uint16_t SeqNo;
    TCmdType Cmd;
};

namespace detail {
constexpr TCmdTableEntry E(int32_t cmdClass, int32_t subCmd, int32_t paramHigh, TCmdType cmd)
{
    return TCmdTableEntry{0, 0, 0, 1, cmdClass, subCmd, paramHigh, 0, 0, cmd};
}
} // namespace detail

constexpr int CommandTableSize = 95;

// Only these commands can be carried by the frame-based transports. Several
// share one class and sub-command; the transports tell them apart by the
// command and the parameter they set before sending.
inline constexpr std::array<TCmdTableEntry, CommandTableSize> CommandTable = [] {
    using detail::E;
    return std::array<TCmdTableEntry, CommandTableSize>{{
        E(0x90, 0, 0, ctDnPSetting),                       // 0
        E(0x90, 1, 0, ctDnDep),                            // 1
        E(0x90, 9, 0, ctDnGroup),                          // 2
        E(0x80, 9, 0, ctUpGroup),                          // 3
        E(0x90, 3, 0, ctDnPrg64K),                         // 4
        E(0x90, 4, 0, ctDnEPLU),                           // 5
        E(0x90, 5, 0, ctDnPrg60K),                         // 6
        E(0x90, 7, 0, ctDnPLUKey),                         // 7
        E(0x90, 8, 0, ctDnUPLU),                           // 8
        E(0x90, 79, 0, ctDnFtpPluKey),                     // 9
        E(0x90, 11, 0, ctDnLogo),                          // 10
        E(0x90, 45, 0, ctDnPLUItem),                       // 11
        E(0x90, 70, 0, ctDnTimeSync),                      // 12
        E(0x90, 71, 0, ctDnErPLU),                         // 13
        E(0x90, 77, 0, ctDnTaxRate),                       // 14
        E(0x90, 86, 0, ctDnClearReports),                  // 15
        E(0x90, 84, 0, ctDnNoClearSysFlag),                // 16
        E(0x90, 111, 0, ctDnEcrPrg),                       // 17
        E(0x90, 111, 0, ctDnEcrPrgOk),                     // 18
        E(0x91, 4, 0, ctUpEcrId),                          // 19
        E(0x80, 0, 1, ctSetBaud),                          // 20
        E(0x80, 1, 0, ctOffLine),                          // 21
        E(0x80, 3, 0, ctUpPSetting),                       // 22
        E(0x80, 4, 0, ctUpDepData),                        // 23
        E(0x80, 5, 0, ctUpPluData),                        // 24
        E(0x80, 6, 0, ctUpRSale),                          // 25
        E(0x80, 6, 0, ctUpCSale),                          // 26
        E(0x80, 7, 0, ctUpClerkRpt),                       // 27
        E(0x80, 8, 0, ctUpPXRpt),                          // 28
        E(0x80, 8, 0, ctUpPZRpt),                          // 29
        E(0x80, 9, 0, ctUpHourlyRpt),                      // 30
        E(0x80, 11, 0, ctUpTr),                            // 31
        E(0x80, 12, 0, ctUpEcrStatus),                     // 32
        E(0x80, 45, 0, ctUpDFRStatus),                     // 33
        E(0x80, 20, 0, ctUpXPluRpt),                       // 34
        E(0x80, 20, 0, ctUpZPluRpt),                       // 35
        E(0x80, 21, 0, ctUpStock),                         // 36
        E(0x80, 22, 0, ctUpGroupRpt),                      // 37
        E(0x80, 6, 0, ctUpXZZRpt),                         // 38
        E(0x80, 24, 0, ctUpZZZRpt),                        // 39
        E(0x80, 36, 0, ctUpEcrLog),                        // 40
        E(0x80, 52, 0, ctUpTaxRate),                       // 41
        E(0x80, 60, 0, ctUpMonthRpt),                      // 42
        E(0x80, 60, 0, ctUpZMonthRpt),                     // 43
        E(0x90, 74, 0, ctDnFirstTime),                     // 44
        E(0x90, 75, 0, ctDnScendTime),                     // 45
        E(0x81, 0, 0, ctUpRAM),                            // 46
        E(0x82, 0, 0, ctUpROM),                            // 47
        E(0x83, 0, 0, ctUpEPROM),                          // 48
        E(0x84, 0, 0, ctUpNANDFLASH),                      // 49
        E(0x85, 0, 0, ctUpSFLASH),                         // 50
        E(0x90, 13, 0, ctDnHotkey),                        // 51
        E(0x80, 11, 0, ctUpHotkey),                        // 52
        E(0x90, 10, 0, ctDnMPlu),                          // 53
        E(0x80, 10, 0, ctUpMPlu),                          // 54
        E(0x80, 6, 0, ctUpPluRealData),                    // 55
        E(0x80, 21, 0, ctUpFiscalDailyReport),             // 56
        E(0x80, 22, 0, ctUpSalePluReport),                 // 57
        E(0x80, 23, 0, ctUpSaleAllPluReport),              // 58
        E(0x80, 24, 0, ctUpPluForTaxReport),               // 59
        E(0x80, 25, 0, ctUpPLUStatisticsRep),              // 60
        E(0x80, 26, 0, ctUpDepartRep),                     // 61
        E(0x80, 27, 0, ctUpDrawerCashRep),                 // 62
        E(0x80, 28, 0, ctUpDailyReport),                   // 63
        E(0x80, 29, 0, ctUpRecycleRep),                    // 64
        E(0x80, 30, 0, ctUpHourlyActualRep),               // 65
        E(0x80, 31, 0, ctUpHourlyPreviousRep),             // 66
        E(0x80, 32, 0, ctUpPrintGroup100Rep),              // 67
        E(0x80, 33, 0, ctUpGroupRecordsSummary),           // 68
        E(0x80, 34, 0, ctUpGroupRecordsDetail),            // 69
        E(0x80, 35, 0, ctUpPluListInGroup),                // 70
        E(0x80, 37, 0, ctUpStockWarningReport),            // 71
        E(0x80, 38, 0, ctUpCashierReport),                 // 72
        E(0x80, 47, 0, ctUpPluChangeReport),               // 73
        E(0x80, 40, 0, ctUpDeviceStateReport),             // 74
        E(0x80, 41, 0, ctUpOpenShiftsReport),              // 75
        E(0x80, 43, 0, ctUpFiscalMonthReportSummary),      // 76
        E(0x80, 42, 0, ctUpFiscalMonthReportDetail),       // 77
        E(0x80, 17, 0, ctUpFiscalPeriodicalReportSummary), // 78
        E(0x80, 16, 0, ctUpFiscalPeriodicalReportDetail),  // 79
        E(0x80, 44, 0, ctUpMessagaesReport),               // 80
        E(0x80, 46, 0, ctDnIdentificationCode),            // 81
        E(0x90, 6, 0, ctDnPluDescription),                 // 82
        E(0x90, 5, 0, ctDnGeneralDescription),             // 83
        E(0x80, 47, 0, ctUpPluDescription),                // 84
        E(0x80, 48, 0, ctUpGeneralDescription),            // 85
        E(0x90, 48, 0, ctDeletePLU),                       // 86
        E(0x85, 0, 0, ctBackUpPath),                       // 87
        E(0x86, 0, 0, ctBackUpFile),                       // 88
        E(0x90, 16, 0, ctDnFiscalPara),                    // 89
        E(0x90, 65, 0, ctDnEFTPara),                       // 90
        E(0x80, 65, 0, ctUpEFTPara),                       // 91
        E(0x80, 55, 0, ctUpIMEI),                          // 92
        E(0x90, 64, 0, ctDnCurrencyMsg),                   // 93
        E(0x80, 64, 0, ctUpCurrencyMsg),                   // 94
    }};
}();

// Frame address form: in mode 2 a frame carries the two low id bytes.
constexpr int ProtocolMode = 2;

// Index of the first CommandTable entry serving `cmd`; -1 when none.
int FindCommandIndex(TCmdType cmd);

// Data bytes one packet of `cmd` carries on the current MachineType; the
// PLU downloads and the PLU real-data upload fall back to `defaultSize` on
// machine types without a known record layout.
int PacketDataSize(TCmdType cmd, int defaultSize);
// The same for a given machine type (a task's own copy).
int PacketDataSize(TCmdType cmd, int defaultSize, int machineType);

// Display name of a task kind (task queue and history). Commands without
// a name leave `text` as it was.
void TaskKindName(TCmdType cmd, QString &text);
// The same, "" for a command without a name.
QString TaskKindName(TCmdType cmd);

// Every numbered text and every keyed text (key exactly as looked up, with
// its built-in default) that TaskKindName and CommTypeName use, so the
// language catalogues can be checked against them.
QList<int> CommandNumberedTextIds();
QList<QPair<QString, QString>> CommandKeyedTexts();

enum TBaudRate { tbr1200, tbr2400, tbr4800, tbr9600, tbr19200, tbr38400, tbr57600, tbr115200 };

// The TBaudRate ordinal of a line speed; unknown speeds count as 9600.
int BaudRateCode(int baud);
int BaudRateValue(TBaudRate rate);

// Name of connection type 0..3; other types leave `text` as it was.
void CommTypeName(int type, QString &text);
