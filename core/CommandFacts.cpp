/*
 * Answers what is known of a command: its name, the transports it may use, how it treats files and
 * replies, and the steps of its serial exchange. The table is put together while compiling. Rows
 * holds the general columns, WithSerialSteps takes a copy and fills in the serial column from
 * SerialSteps and from a common rule for the reports, and the result, Facts, is what the look-up
 * functions hand out. A row's position is its command's number, which a static_assert checks. The
 * table is constant, so reading it needs no lock.
 */
#include "core/CommandFacts.h"

#include <QString>

namespace {

// Names a command by a caption number, for example Numbered(13452) for ctDnUPLU. Commands may
// share a number: ctDnFirstTime and ctDnScendTime both use 13149, and ctDnPSetting, ctDnParamScale
// and ctDnNoClearSysFlag all use 13455. A name therefore can't be turned back into a command.
constexpr CmdName Numbered(int id)
{
    // The values go by position: the kind, the number, the key and the text. Key and text stay
    // null here, so code that reads a CmdName has to look at its kind before it uses either
    // pointer.
    return {CmdName::Numbered, id, nullptr, nullptr};
}
// Names a command by a string key and carries an English text along, as in Keyed("L41", "Download
// Hotkey"). Both arguments are kept as pointers and not copied, so they have to be string literals
// or other storage that lasts as long as the program.
constexpr CmdName Keyed(const char *key, const char *def)
{
    // The number is 0 because this kind is looked up by key. Key and text have the same type, so
    // swapping them would still compile and has to be watched for by eye.
    return {CmdName::Keyed, 0, key, def};
}
// Names a command by a text alone, with neither number nor key to find a translation by;
// ctBackUpPath and ctUpIMEI use it. Rows that set no name at all, such as ctOffLine, keep the
// default CmdName instead.
constexpr CmdName Fixed(const char *text)
{
    // The text goes into the fourth place, the one Keyed uses for its English text, so the
    // built-in wording is read from the same field for both kinds.
    return {CmdName::Fixed, 0, nullptr, text};
}

// Short names that let a row spell its transports as a set, Net | Usb | Serial. They are combined
// with a bitwise or, so each must be a bit of its own; whether a row offers a transport is then a
// bitwise and, with zero meaning that it doesn't.
constexpr CmdVia Net = ViaNetwork;
// In Rows, Usb and Serial go together: a row lists both or neither. Net is the one that may be
// left out, as for ctUpEcrStatus or ctSetBaud.
constexpr CmdVia Usb = ViaUsb;
// Serial in a row says that the transport is offered, not that SerialSteps describes the exchange.
// ctUpRSale lists Serial but has no row there, so its serial column keeps the defaults.
constexpr CmdVia Serial = ViaSerial;

// A row names only the columns it sets; the others keep their defaults.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
// clang-format off
constexpr std::array<TCmdFacts, CmdTypeCount> Rows{{
    {.cmd = ctNull},
    {.cmd = ctDnEPLU, .name = Keyed("L34", "Erase && download All PLU"), .via = Net | Usb | Serial, .file = CmdFile::Send, .prePhase = CmdPrePhase::StatusThenErase, .replies = CmdReplies::Download},
    {.cmd = ctDnUPLU, .name = Numbered(13452), .via = Net | Usb | Serial, .file = CmdFile::Send, .prePhase = CmdPrePhase::Status, .progress = CmdProgress::Packets, .replies = CmdReplies::Download},
    {.cmd = ctDnPLUKey, .name = Numbered(13453), .via = Net | Usb | Serial, .file = CmdFile::Send, .prePhase = CmdPrePhase::Status, .replies = CmdReplies::Download},
    {.cmd = ctDnFtpPluKey, .name = Numbered(13454), .via = Net | Usb | Serial, .file = CmdFile::Send, .prePhase = CmdPrePhase::Status, .replies = CmdReplies::Download},
    {.cmd = ctDnPSetting, .name = Numbered(13455), .via = Net | Usb | Serial, .file = CmdFile::Receive, .prePhase = CmdPrePhase::Status, .progress = CmdProgress::Packets, .replies = CmdReplies::Download},
    {.cmd = ctDnLogo, .name = Numbered(13456), .via = Net | Usb | Serial, .file = CmdFile::Send, .prePhase = CmdPrePhase::Status, .progress = CmdProgress::Packets, .replies = CmdReplies::Download},
    {.cmd = ctDnPrg64K, .name = Numbered(13457), .via = Net | Usb | Serial, .firmware = true, .prePhase = CmdPrePhase::Status},
    {.cmd = ctDnPrg60K, .name = Numbered(13458), .via = Net | Usb | Serial, .firmware = true, .prePhase = CmdPrePhase::Status},
    {.cmd = ctDnFont, .name = Numbered(13459)},
    {.cmd = ctDnTimeSync, .name = Numbered(13460), .via = Usb | Serial},
    {.cmd = ctDnFirstTime, .name = Numbered(13149), .via = Usb | Serial},
    {.cmd = ctDnScendTime, .name = Numbered(13149), .via = Usb | Serial},
    {.cmd = ctDnFormat, .name = Numbered(13439)},
    {.cmd = ctDnAppRFID, .name = Numbered(12805)},
    {.cmd = ctDnClerk, .name = Numbered(13461)},
    {.cmd = ctUpEcrStatus, .name = Numbered(13462), .via = Usb | Serial},
    {.cmd = ctUpDFRStatus, .name = Keyed("L141", "Upload Fiscal Daily Report"), .via = Usb | Serial},
    {.cmd = ctUpPSetting, .name = Numbered(13463), .via = Net | Usb | Serial, .file = CmdFile::Receive, .prePhase = CmdPrePhase::Status, .progress = CmdProgress::Packets, .replies = CmdReplies::Upload},
    {.cmd = ctUpTr, .name = Numbered(13464), .via = Usb | Serial},
    {.cmd = ctUpRSale, .name = Numbered(13465), .via = Net | Usb | Serial, .file = CmdFile::Receive, .prePhase = CmdPrePhase::Status, .replies = CmdReplies::Upload, .request = CmdRequest::FfCounter},
    {.cmd = ctUpCSale, .name = Numbered(13466), .via = Net | Usb | Serial, .file = CmdFile::Receive, .prePhase = CmdPrePhase::Status, .replies = CmdReplies::Upload, .request = CmdRequest::ZCounter},
    {.cmd = ctUpEPROM, .name = Numbered(13467), .via = Net | Usb | Serial, .file = CmdFile::ReadBack, .progress = CmdProgress::Packets, .replies = CmdReplies::MemoryReadBack},
    {.cmd = ctUpROM, .name = Numbered(13468), .via = Net | Usb | Serial, .file = CmdFile::ReadBack, .progress = CmdProgress::Packets, .replies = CmdReplies::MemoryReadBack},
    {.cmd = ctUpRAM, .name = Numbered(13469), .via = Net | Usb | Serial, .file = CmdFile::ReadBack, .progress = CmdProgress::Packets, .replies = CmdReplies::MemoryReadBack},
    {.cmd = ctDnMemCard, .name = Numbered(13470)},
    {.cmd = ctDnMemRate, .name = Numbered(13471)},
    {.cmd = ctDnMemRel, .name = Numbered(13472)},
    {.cmd = ctDnSchedule, .name = Numbered(13473), .clearedNameId = 13537},
    {.cmd = ctDnEngFont, .name = Numbered(13475)},
    {.cmd = ctDnClearSchedule, .name = Numbered(13474)},
    {.cmd = ctDnQtyDisc, .name = Numbered(13479), .clearedNameId = 13538},
    {.cmd = ctDnClearQtyDisc, .name = Numbered(13480)},
    {.cmd = ctDnUpTrTaskOk, .name = Numbered(13533)},
    {.cmd = ctUpTrLs, .name = Numbered(13517)},
    {.cmd = ctDnVoice, .name = Numbered(13481)},
    {.cmd = ctDnPyIme, .name = Numbered(13476)},
    {.cmd = ctDnWbIme, .name = Numbered(13477)},
    {.cmd = ctDnEcrIme, .name = Numbered(13478)},
    {.cmd = ctDnAdv, .name = Numbered(13482), .clearedNameId = 13539},
    {.cmd = ctDnXJ, .name = Numbered(13483)},
    {.cmd = ctUpXJRpt, .name = Numbered(13484)},
    {.cmd = ctDnDspFont, .name = Numbered(13486)},
    {.cmd = ctDnDspEngFont, .name = Numbered(13487)},
    {.cmd = ctDnPsd, .name = Numbered(13492)},
    {.cmd = ctDnTc, .name = Numbered(13491)},
    {.cmd = ctUpPXRpt, .name = Numbered(13493), .via = Net | Usb | Serial, .file = CmdFile::Receive, .prePhase = CmdPrePhase::Status, .replies = CmdReplies::Upload, .request = CmdRequest::FfCounter},
    {.cmd = ctUpPZRpt, .name = Numbered(13494), .via = Net | Usb | Serial, .file = CmdFile::Receive, .prePhase = CmdPrePhase::Status, .replies = CmdReplies::Upload, .request = CmdRequest::ZCounter},
    {.cmd = ctUpMonthRpt, .name = Numbered(10449), .via = Usb | Serial},
    {.cmd = ctUpZMonthRpt, .name = Numbered(10450), .via = Usb | Serial},
    {.cmd = ctUpXqd, .name = Numbered(13495)},
    {.cmd = ctUpXPluRpt, .name = Keyed("L51", "unpaid Ticket Report"), .via = Net | Usb | Serial, .file = CmdFile::Receive, .prePhase = CmdPrePhase::Status, .progress = CmdProgress::Packets, .replies = CmdReplies::Report, .request = CmdRequest::Params},
    {.cmd = ctUpZPluRpt, .name = Numbered(13497), .via = Net | Usb | Serial, .file = CmdFile::Receive, .prePhase = CmdPrePhase::Status, .replies = CmdReplies::Upload, .request = CmdRequest::ZCounter},
    {.cmd = ctUpStock, .name = Numbered(13498), .via = Net | Usb | Serial, .file = CmdFile::Receive, .progress = CmdProgress::Packets, .replies = CmdReplies::Upload, .request = CmdRequest::FfCounter},
    {.cmd = ctUpGroupRpt, .name = Numbered(13499), .via = Net | Usb | Serial, .file = CmdFile::Receive, .progress = CmdProgress::Packets, .replies = CmdReplies::Upload, .request = CmdRequest::FfCounter},
    {.cmd = ctUpCommission, .name = Numbered(10448)},
    {.cmd = ctUpXZZRpt, .name = Numbered(13500), .via = Net | Usb | Serial, .file = CmdFile::Receive, .prePhase = CmdPrePhase::Status, .progress = CmdProgress::Packets, .replies = CmdReplies::Upload, .request = CmdRequest::FfCounter},
    {.cmd = ctUpZZZRpt, .name = Numbered(13501), .via = Net | Usb | Serial, .file = CmdFile::Receive, .prePhase = CmdPrePhase::Status, .replies = CmdReplies::Upload, .request = CmdRequest::ZCounter},
    {.cmd = ctUpNANDFLASH, .name = Numbered(13502), .via = Net | Usb | Serial, .file = CmdFile::ReadBack, .progress = CmdProgress::Packets, .replies = CmdReplies::MemoryReadBack},
    {.cmd = ctUpSFLASH, .name = Numbered(13503), .via = Usb | Serial},
    {.cmd = ctSetBaud, .name = Numbered(13504), .via = Usb | Serial},
    {.cmd = ctUpYkd, .name = Numbered(13505)},
    {.cmd = ctDnTax, .name = Numbered(13506)},
    {.cmd = ctDnDep, .name = Numbered(13485), .via = Net | Usb | Serial, .file = CmdFile::Send, .prePhase = CmdPrePhase::Status, .progress = CmdProgress::Packets, .replies = CmdReplies::Download, .offLineAfter = true},
    {.cmd = ctDnGroup, .name = Numbered(13573), .via = Net | Usb | Serial, .file = CmdFile::Send, .prePhase = CmdPrePhase::Status, .progress = CmdProgress::Packets, .replies = CmdReplies::Download, .offLineAfter = true},
    {.cmd = ctUpGroup, .name = Numbered(13574), .via = Net | Usb | Serial, .file = CmdFile::Receive, .progress = CmdProgress::Packets, .replies = CmdReplies::Upload, .request = CmdRequest::FfCounter},
    {.cmd = ctUpPluData, .name = Keyed("L22", "upload PLU Data"), .via = Net | Usb | Serial, .file = CmdFile::Receive, .prePhase = CmdPrePhase::Status, .progress = CmdProgress::Packets, .replies = CmdReplies::PluUpload},
    {.cmd = ctUpDepData, .name = Numbered(13489), .via = Net | Usb | Serial, .file = CmdFile::Receive, .prePhase = CmdPrePhase::Status, .progress = CmdProgress::Packets, .replies = CmdReplies::Upload, .request = CmdRequest::FfCounter},
    {.cmd = ctUpClerkRpt, .name = Numbered(13507), .via = Net | Usb | Serial, .file = CmdFile::Receive, .prePhase = CmdPrePhase::Status, .replies = CmdReplies::Upload, .request = CmdRequest::FfCounter},
    {.cmd = ctUpHourlyRpt, .name = Numbered(13508), .via = Net | Usb | Serial, .file = CmdFile::Receive, .prePhase = CmdPrePhase::Status, .replies = CmdReplies::Upload, .request = CmdRequest::FfCounter},
    {.cmd = ctUpTaxRate, .name = Numbered(13441), .via = Usb | Serial},
    {.cmd = ctUpEcrId, .name = Numbered(13490), .via = Usb | Serial},
    {.cmd = ctDnFDRkd, .name = Numbered(13509)},
    {.cmd = ctDnFDThd, .name = Numbered(13510)},
    {.cmd = ctDnFDPdd, .name = Numbered(13512)},
    {.cmd = ctUpFdRpt, .name = Numbered(13513)},
    {.cmd = ctDnUpFdTaskOk},
    {.cmd = ctDnPrg8K},
    {.cmd = ctOffLine, .via = Usb | Serial, .progress = CmdProgress::Packets},
    {.cmd = ctDnCustDspPrg, .name = Numbered(13514)},
    {.cmd = ctDnCustDspFont, .name = Numbered(13515)},
    {.cmd = ctDnCustDspVoice, .name = Numbered(13516)},
    {.cmd = ctDnLimitSale, .name = Numbered(13518), .clearedNameId = 13540},
    {.cmd = ctDnLimitSaleTmpTable},
    {.cmd = ctDnLimitSaleCfm},
    {.cmd = ctDnMgr, .name = Numbered(13519)},
    {.cmd = ctUpGrossProfit, .name = Numbered(13520)},
    {.cmd = ctUpMemCum, .name = Numbered(13522)},
    {.cmd = ctDnMemCum, .name = Numbered(13521)},
    {.cmd = ctDnPLUItem, .name = Numbered(13523), .via = Usb | Serial, .prePhase = CmdPrePhase::Status},
    {.cmd = ctDnMemCardInfo},
    {.cmd = ctDnPLURefDisc, .name = Numbered(13525), .clearedNameId = 13541},
    {.cmd = ctUpBankRec, .name = Numbered(13526)},
    {.cmd = ctDnClearBankRec, .name = Numbered(13527)},
    {.cmd = ctUpClerkLoginRec, .name = Numbered(13528)},
    {.cmd = ctDnClearClerkLoginRec},
    {.cmd = ctDnTable, .name = Numbered(13529)},
    {.cmd = ctUpTableData, .name = Numbered(13530)},
    {.cmd = ctUpOffLineIC, .name = Numbered(13531)},
    {.cmd = ctDnClearOffLineIC, .name = Numbered(13532)},
    {.cmd = ctDnKPFont, .name = Numbered(13534)},
    {.cmd = ctDnKPEngFont, .name = Numbered(13535)},
    {.cmd = ctDnOLICCopy, .name = Numbered(13536)},
    {.cmd = ctDnComBinData, .name = Numbered(13542)},
    {.cmd = ctDnBlackList, .name = Numbered(13543)},
    {.cmd = ctUpRFIDRec, .name = Numbered(13544)},
    {.cmd = ctDnClearRFIDRec, .name = Numbered(13545)},
    {.cmd = ctDnBlackListZone, .name = Numbered(13546)},
    {.cmd = ctDnRFIDCopy, .name = Numbered(13547)},
    {.cmd = ctUpRFIDRtnCfm},
    {.cmd = ctDnRFIDRtnCfm},
    {.cmd = ctDnXKLICData, .name = Numbered(13548)},
    {.cmd = ctDnMemCumEx, .name = Numbered(13549)},
    {.cmd = ctDnMemCumExCfm},
    {.cmd = ctDnPLUTree, .name = Numbered(13550)},
    {.cmd = ctDnParamScale, .name = Numbered(13455)},
    {.cmd = ctDnLimitSaleRcpt, .name = Numbered(13551)},
    {.cmd = ctDnDisByTotalAmt, .name = Numbered(13552)},
    {.cmd = ctUpParamScale, .name = Numbered(13463)},
    {.cmd = ctUpEcrLog, .name = Numbered(13553), .via = Usb | Serial},
    {.cmd = ctUpRFIDLog, .name = Numbered(13554)},
    {.cmd = ctDnEPLUJy, .name = Numbered(13555)},
    {.cmd = ctDnMemberJy, .name = Numbered(13558)},
    {.cmd = ctUpTrJy, .name = Numbered(13556)},
    {.cmd = ctDnUpTrTaskOkJy, .name = Numbered(13557)},
    {.cmd = ctDnParamJy, .name = Numbered(13559)},
    {.cmd = ctUpFdJy, .name = Numbered(13560)},
    {.cmd = ctDnUpFdTaskOkJy, .name = Numbered(13561)},
    {.cmd = ctUpKcJy, .name = Numbered(13562)},
    {.cmd = ctDnCommStatusJy, .name = Numbered(13563)},
    {.cmd = ctUpCommStatusJy, .name = Numbered(13564)},
    {.cmd = ctDnEcrPrg, .name = Numbered(13457), .via = Net | Usb | Serial, .file = CmdFile::Send, .prePhase = CmdPrePhase::Status, .replies = CmdReplies::Download},
    {.cmd = ctDnEcrPrgOk, .via = Usb | Serial},
    {.cmd = ctDnMsgJy, .name = Numbered(13565)},
    {.cmd = ctDnOffLineJy, .name = Numbered(13566)},
    {.cmd = ctDnQRU, .name = Numbered(13567)},
    {.cmd = ctDnLevelSale, .name = Numbered(13568)},
    {.cmd = ctDnReceiptLimitSale, .name = Numbered(13569)},
    {.cmd = ctDnErPLU, .name = Numbered(13570), .via = Usb | Serial},
    {.cmd = ctUpDailySaleTotal, .name = Numbered(13571)},
    {.cmd = ctDnBCodeSet, .name = Numbered(13437)},
    {.cmd = ctDnECard, .name = Numbered(13438)},
    {.cmd = ctUpfactoryReport, .name = Numbered(11149)},
    {.cmd = ctClearfactory, .name = Numbered(11150)},
    {.cmd = ctDnTaxRate, .name = Numbered(13440), .via = Usb | Serial},
    {.cmd = ctDnTaxRateMsg, .name = Numbered(13439)},
    {.cmd = ctDnClearReports, .name = Numbered(13442), .via = Net | Usb | Serial, .file = CmdFile::Send, .prePhase = CmdPrePhase::Status, .replies = CmdReplies::Download},
    {.cmd = ctDnNoClearSysFlag, .name = Numbered(13455), .via = Usb | Serial, .prePhase = CmdPrePhase::Status},
    {.cmd = ctDnMemLayby, .name = Numbered(11076)},
    {.cmd = ctUpMemLayby, .name = Numbered(11076)},
    {.cmd = ctUpLaybyTrade, .name = Numbered(21078)},
    {.cmd = ctUpLaybyTradeOK},
    {.cmd = ctDnSaleer, .name = Numbered(10446), .prePhase = CmdPrePhase::Status},
    {.cmd = ctDnValidMemCard, .name = Numbered(13572)},
    {.cmd = ctUpbillwise, .name = Numbered(11080)},
    {.cmd = ctUpBillwiseOK},
    {.cmd = ctTVSSetPLUCount, .name = Numbered(11079)},
    {.cmd = ctUpStockRpt, .name = Keyed("L140", "Upload Stock Report"), .progress = CmdProgress::Packets},
    {.cmd = ctDnHotkey, .name = Keyed("L41", "Download Hotkey"), .via = Net | Usb | Serial, .file = CmdFile::Send, .prePhase = CmdPrePhase::Status, .progress = CmdProgress::Packets, .replies = CmdReplies::Download},
    {.cmd = ctUpHotkey, .name = Keyed("L42", "Upload Hotkey"), .via = Net | Usb | Serial, .file = CmdFile::Receive, .progress = CmdProgress::Packets, .replies = CmdReplies::Upload, .request = CmdRequest::FfCounter},
    {.cmd = ctDnMPlu, .name = Keyed("L20", "Download Barcode Data"), .via = Net | Usb | Serial, .file = CmdFile::Send, .prePhase = CmdPrePhase::Status, .progress = CmdProgress::Packets, .replies = CmdReplies::Download, .offLineAfter = true},
    {.cmd = ctUpMPlu, .name = Keyed("L21", "Upload Barcode Data"), .via = Net | Usb | Serial, .file = CmdFile::Receive, .progress = CmdProgress::Packets, .replies = CmdReplies::Upload, .request = CmdRequest::FfCounter},
    {.cmd = ctUpPluRealData, .via = Net | Usb | Serial, .file = CmdFile::Receive, .prePhase = CmdPrePhase::Status, .progress = CmdProgress::Packets, .replies = CmdReplies::PluUpload},
    {.cmd = ctUpFiscalDailyReport, .name = Keyed("L717", "Upload X Fiscal Daily Report"), .via = Net | Usb | Serial, .file = CmdFile::Receive, .progress = CmdProgress::Packets, .replies = CmdReplies::Report, .request = CmdRequest::Params},
    {.cmd = ctUpSalePluReport, .name = Keyed("L142", "Upload Sale Plu Report"), .via = Net | Usb | Serial, .file = CmdFile::Receive, .progress = CmdProgress::Packets, .replies = CmdReplies::Report, .request = CmdRequest::Params},
    {.cmd = ctUpSaleAllPluReport, .name = Keyed("L143", "Upload Sale All Plu Report"), .via = Net | Usb | Serial, .file = CmdFile::Receive, .progress = CmdProgress::Packets, .replies = CmdReplies::Report, .request = CmdRequest::Params},
    {.cmd = ctUpPluForTaxReport, .name = Keyed("L144", "Upload Plu For Tax Report"), .via = Net | Usb | Serial, .file = CmdFile::Receive, .progress = CmdProgress::Packets, .replies = CmdReplies::Report, .request = CmdRequest::Params},
    {.cmd = ctUpPLUStatisticsRep, .name = Keyed("L145", "Upload PLU Statistics Report"), .via = Net | Usb | Serial, .file = CmdFile::Receive, .progress = CmdProgress::Packets, .replies = CmdReplies::Report, .request = CmdRequest::Params},
    {.cmd = ctUpDepartRep, .name = Keyed("L146", "Upload Depart Report"), .via = Net | Usb | Serial, .file = CmdFile::Receive, .progress = CmdProgress::Packets, .replies = CmdReplies::Report, .request = CmdRequest::Params},
    {.cmd = ctUpDrawerCashRep, .name = Keyed("L147", "Upload Drawer Cash Report"), .via = Net | Usb | Serial, .file = CmdFile::Receive, .progress = CmdProgress::Packets, .replies = CmdReplies::Report, .request = CmdRequest::Params},
    {.cmd = ctUpDailyReport, .name = Keyed("L148", "Upload Daily Report"), .via = Net | Usb | Serial, .file = CmdFile::Receive, .progress = CmdProgress::Packets, .replies = CmdReplies::Report, .request = CmdRequest::Params},
    {.cmd = ctUpRecycleRep, .name = Keyed("L149", "Upload Recycle Report"), .via = Net | Usb | Serial, .file = CmdFile::Receive, .progress = CmdProgress::Packets, .replies = CmdReplies::Report, .request = CmdRequest::Params},
    {.cmd = ctUpHourlyActualRep, .name = Keyed("L150", "Upload Hourly Actual Report"), .via = Net | Usb | Serial, .file = CmdFile::Receive, .progress = CmdProgress::Packets, .replies = CmdReplies::Report, .request = CmdRequest::Params},
    {.cmd = ctUpHourlyPreviousRep, .name = Keyed("L151", "Upload Hourly Previous Report"), .via = Net | Usb | Serial, .file = CmdFile::Receive, .progress = CmdProgress::Packets, .replies = CmdReplies::Report, .request = CmdRequest::Params},
    {.cmd = ctUpPrintGroup100Rep, .name = Keyed("L152", "Upload Print Group100 Report"), .via = Net | Usb | Serial, .file = CmdFile::Receive, .progress = CmdProgress::Packets, .replies = CmdReplies::Report, .request = CmdRequest::Params},
    {.cmd = ctUpGroupRecordsSummary, .name = Keyed("L153", "Upload Group Records Summary Report"), .via = Net | Usb | Serial, .file = CmdFile::Receive, .progress = CmdProgress::Packets, .replies = CmdReplies::Report, .request = CmdRequest::Params},
    {.cmd = ctUpGroupRecordsDetail, .name = Keyed("L154", "Upload Group Records Detail Report"), .via = Net | Usb | Serial, .file = CmdFile::Receive, .progress = CmdProgress::Packets, .replies = CmdReplies::Report, .request = CmdRequest::Params},
    {.cmd = ctUpPluListInGroup, .name = Keyed("L155", "Upload Plu List In Group Report"), .via = Net | Usb | Serial, .file = CmdFile::Receive, .progress = CmdProgress::Packets, .replies = CmdReplies::Report, .request = CmdRequest::Params},
    {.cmd = ctUpCashierReport, .name = Keyed("L156", "Upload Cashier Report"), .via = Net | Usb | Serial, .file = CmdFile::Receive, .progress = CmdProgress::Packets, .replies = CmdReplies::Report, .request = CmdRequest::Params},
    {.cmd = ctUpFiscalMonthReportSummary, .name = Keyed("L157", "Upload Fiscal Month Summary Report"), .via = Net | Usb | Serial, .file = CmdFile::Receive, .progress = CmdProgress::Packets, .replies = CmdReplies::Report, .request = CmdRequest::Params},
    {.cmd = ctUpFiscalMonthReportDetail, .name = Keyed("L158", "Upload Fiscal Month Detail Report"), .via = Net | Usb | Serial, .file = CmdFile::Receive, .progress = CmdProgress::Packets, .replies = CmdReplies::Report, .request = CmdRequest::Params},
    {.cmd = ctUpFiscalPeriodicalReportSummary, .name = Keyed("L159", "Upload Fiscal Periodical Summary Report"), .via = Net | Usb | Serial, .file = CmdFile::Receive, .progress = CmdProgress::Packets, .replies = CmdReplies::Report, .request = CmdRequest::Params},
    {.cmd = ctUpFiscalPeriodicalReportDetail, .name = Keyed("L160", "Upload Fiscal Periodical Detail Report"), .via = Net | Usb | Serial, .file = CmdFile::Receive, .progress = CmdProgress::Packets, .replies = CmdReplies::Report, .request = CmdRequest::Params},
    {.cmd = ctUpStockWarningReport, .name = Keyed("L161", "Upload Stock Warning Report"), .via = Net | Usb | Serial, .file = CmdFile::Receive, .progress = CmdProgress::Packets, .replies = CmdReplies::Report, .request = CmdRequest::Params},
    {.cmd = ctUpOpenShiftsReport, .name = Keyed("L162", "Upload Open Shifts Report"), .via = Net | Usb | Serial, .file = CmdFile::Receive, .progress = CmdProgress::Packets, .replies = CmdReplies::Report, .request = CmdRequest::Params},
    {.cmd = ctUpDeviceStateReport, .name = Keyed("L163", "Upload Device State Report"), .via = Net | Usb | Serial, .file = CmdFile::Receive, .progress = CmdProgress::Packets, .replies = CmdReplies::Report, .request = CmdRequest::Params},
    {.cmd = ctUpMessagaesReport, .name = Keyed("L164", "Upload Messagaes Report"), .via = Net | Usb | Serial, .file = CmdFile::Receive, .progress = CmdProgress::Packets, .replies = CmdReplies::Report, .request = CmdRequest::Params},
    {.cmd = ctUpPluChangeReport, .name = Keyed("L297", "Upload PLU Change Report"), .via = Net | Usb | Serial, .file = CmdFile::Receive, .progress = CmdProgress::Packets, .replies = CmdReplies::Report, .request = CmdRequest::Params},
    {.cmd = ctDnPluDescription, .name = Keyed("L243", "Set Plu Description"), .via = Net | Usb | Serial, .file = CmdFile::Send, .prePhase = CmdPrePhase::Status, .progress = CmdProgress::Packets, .replies = CmdReplies::Download},
    {.cmd = ctDnGeneralDescription, .name = Keyed("L244", "Set General Description"), .via = Net | Usb | Serial, .file = CmdFile::Send, .prePhase = CmdPrePhase::Status, .progress = CmdProgress::Packets, .replies = CmdReplies::Download},
    {.cmd = ctDnIdentificationCode, .name = Keyed("L192", "Download Identification Code"), .via = Net | Usb | Serial, .file = CmdFile::Receive, .progress = CmdProgress::Packets, .replies = CmdReplies::Upload, .request = CmdRequest::Params},
    {.cmd = ctUpPluDescription, .name = Keyed("L241", "Upload Plu Description"), .via = Net | Usb | Serial, .file = CmdFile::Receive, .prePhase = CmdPrePhase::Status, .progress = CmdProgress::Packets, .replies = CmdReplies::Upload, .request = CmdRequest::FfCounter},
    {.cmd = ctUpGeneralDescription, .name = Keyed("L242", "Upload General Description"), .via = Net | Usb | Serial, .file = CmdFile::Receive, .prePhase = CmdPrePhase::Status, .progress = CmdProgress::Packets, .replies = CmdReplies::Upload, .request = CmdRequest::FfCounter},
    {.cmd = ctDeletePLU, .name = Keyed("L245", "Delete PLU"), .via = Net | Usb | Serial, .file = CmdFile::Send, .prePhase = CmdPrePhase::Status, .progress = CmdProgress::Packets, .replies = CmdReplies::Download, .offLineAfter = true},
    {.cmd = ctBackUpPath, .name = Fixed("SD BACK-UP"), .via = Net | Usb | Serial, .prePhase = CmdPrePhase::Status, .progress = CmdProgress::Packets, .replies = CmdReplies::SdListing},
    {.cmd = ctBackUpFile, .via = Usb | Serial, .prePhase = CmdPrePhase::Status, .progress = CmdProgress::Packets, .replies = CmdReplies::SdFile},
    {.cmd = ctDnFiscalPara, .name = Keyed("L630", "Download Fiscal Para"), .via = Net | Usb | Serial, .file = CmdFile::Send, .prePhase = CmdPrePhase::Status, .progress = CmdProgress::Packets, .replies = CmdReplies::Download},
    {.cmd = ctDnEFTPara, .name = Keyed("L770 ", "Download EFT PARA"), .via = Net | Usb | Serial, .file = CmdFile::Send, .prePhase = CmdPrePhase::Status, .progress = CmdProgress::Packets, .replies = CmdReplies::Download},
    {.cmd = ctUpEFTPara, .name = Keyed("L771", "Upload EFT PARA"), .via = Net | Usb | Serial, .file = CmdFile::Receive, .progress = CmdProgress::Packets, .replies = CmdReplies::OneBlock},
    {.cmd = ctUpIMEI, .name = Fixed("UPLOAD ICCI &IMEI"), .via = Net | Usb | Serial, .file = CmdFile::Receive, .progress = CmdProgress::Packets, .replies = CmdReplies::OneBlock},
    {.cmd = ctDnCurrencyMsg, .name = Keyed("L712", "DOWNLOAD CURRENCY"), .via = Net | Usb | Serial, .file = CmdFile::Send, .prePhase = CmdPrePhase::Status, .progress = CmdProgress::Packets, .replies = CmdReplies::Download},
    {.cmd = ctUpCurrencyMsg, .name = Keyed("L713", "UPLOAD CURRENCY"), .via = Net | Usb | Serial, .file = CmdFile::Receive, .progress = CmdProgress::Packets, .replies = CmdReplies::OneBlock},
}};
// clang-format on
#pragma GCC diagnostic pop

using S = SerialStart;
using W = SerialWire;
using D = SerialData;
using A = SerialAdvance;
using E = SerialEnd;

// Pairs a command with its serial steps. The command has to be written out because SerialSteps,
// unlike Rows, lists just some of the commands and in an order of its own, so a row's position
// can't tell which command it belongs to.
struct SerialRow {
    // Serves as the index into the full table when the row is merged. The cmd field of the full
    // table is not touched by the merge and stays as Rows set it.
    TCmdType cmd;
    // Copied as a whole over the serial column, so a row decides all of the steps at once, the
    // message and the chain flag included.
    CmdSerialSteps steps;
};

// Builds one row from five step values in a fixed order: start, wire, data, advance, end. Each has
// its own enum type, so two arguments in the wrong order don't compile. The message number, its
// English text and the chain flag may be left out and are then 0, null and false, as for
// ctUpPSetting. The arguments go by position, so a row that sets the chain flag has to write the
// number and the text too.
constexpr SerialRow Row(TCmdType c, S s, W w, D d, A a, E e, int id = 0, const char *text = nullptr,
                        bool chain = false)
{
    // The inner braces fill CmdSerialSteps by position, so a member added to or moved in that
    // struct has to be followed here. The rows that pass true for the last value are downloads and
    // ctDeletePLU; no upload row does.
    return SerialRow{c, CmdSerialSteps{s, w, d, a, e, id, text, chain}};
}

// Goes with message number 91700, for ctDnDep and ctDnGroup. These constants point to string
// literals, which last for the whole run, so the table can store the pointers without copying any
// text.
constexpr const char *DownloadDone = "Download finished!";
// Goes with 16143 wherever it is used. The number and the text are repeated in each row and
// nothing compares them, so a new row has to take both from the same existing one.
constexpr const char *SettingsDone = "Settings download finished!";
// Goes with 16148. Besides the rows that send file packets it also serves ctDnEPLU, whose row has
// D::None for its data and ends with E::Erase.
constexpr const char *PluDone = "PLU update download finished!";
// Goes with 16123, for uploads and for ctBackUpPath and ctBackUpFile. ctUpHotkey has the same five
// steps as ctUpStock but names no message, so code that reads the table has to accept a null text.
constexpr const char *UploadDone = "Upload finished!";
// Goes with 16129 and is used for the PLU data, the uploads that end with E::OneBlock and the
// memory dumps. It differs from UploadDone in number as well as in wording, so the two can't be
// exchanged in a row.
constexpr const char *DataDone = "Data upload finished!";
// Contains a %s that has to be filled in before the text is shown, unlike the plain messages
// above. It goes with 19023 and serves the generated report rows as well as single ones such as
// ctDnEcrPrg. The logo row has a text of its own with %d, so the kind of argument depends on the
// command.
constexpr const char *TaskDoneText = "Task done: %s";

// One row per command the engine carries.
constexpr SerialRow SerialSteps[] = {
    Row(ctDnEPLU, S::Status, W::RecNoHighLow, D::None, A::None, E::Erase, 16148, PluDone, true),
    Row(ctDnUPLU, S::Status, W::RecStartLowHigh, D::FilePacket, A::PluRecs, E::FileEnd, 16148, PluDone, true),
    Row(ctDnPLUKey, S::Packet, W::RecNoLowHigh, D::FilePacket, A::Blocks, E::FileEnd, 16144,
        "PLU key data download finished!"),
    Row(ctDnLogo, S::Status, W::LogoRecNo, D::FilePacket, A::Blocks, E::FileEnd, 16139, "Logo %d downloaded!"),
    Row(ctDnDep, S::Status, W::RecNoLowHigh, D::FilePacket, A::Blocks, E::FileEndOffLine, 91700, DownloadDone),
    Row(ctDnGroup, S::Status, W::RecNoLowHigh, D::FilePacket, A::Blocks, E::FileEndOffLine, 91700, DownloadDone),
    Row(ctDnPLUItem, S::Packet, W::RecNoHighLow, D::FilePacket, A::Blocks, E::FileEnd, 19023, TaskDoneText),
    Row(ctDnEcrPrg, S::Status, W::RecNoHighLow, D::FilePacket, A::Blocks, E::EcrPrgOk, 19023, TaskDoneText),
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
    Row(ctDnIdentificationCode, S::Request, W::RecNoHighLow, D::Ident, A::None, E::Ack, 19023, TaskDoneText, true),

    Row(ctDnPSetting, S::Status, W::RecNoLowHigh, D::FilePacket, A::Blocks, E::ReadModify, 16143, SettingsDone),
    Row(ctBackUpPath, S::Request, W::RecNoLowHigh, D::SdPath, A::None, E::SdWalk, 16123, UploadDone),
    Row(ctBackUpFile, S::Request, W::RecNoLowHigh, D::SdPath, A::None, E::SdWalk, 16123, UploadDone),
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
    Row(ctUpXPluRpt, S::Request, W::RecNoLowHigh, D::Params, A::None, E::ReportMarker, 19023, TaskDoneText),
    Row(ctUpXZZRpt, S::Request, W::RecNoLowHigh, D::NoPrintFF, A::None, E::File1536, 19023, TaskDoneText),
    Row(ctUpZZZRpt, S::Request, W::RecNoHighBit7, D::NoPrintFF, A::None, E::EmptyBlock, 19023, TaskDoneText),
    Row(ctUpEFTPara, S::Request, W::RecNoLowHigh, D::None, A::None, E::OneBlock, 16129, DataDone),
    Row(ctUpIMEI, S::Request, W::RecNoLowHigh, D::None, A::None, E::OneBlock, 16129, DataDone),
    Row(ctUpCurrencyMsg, S::Request, W::RecNoLowHigh, D::None, A::None, E::OneBlock, 16129, DataDone),
    Row(ctUpEPROM, S::Request, W::RecNoLowHigh, D::DumpFF, A::None, E::Dump, 16129, DataDone),
    Row(ctUpROM, S::Request, W::RecNoLowHigh, D::DumpFF, A::None, E::Dump, 16129, DataDone),
    Row(ctUpRAM, S::Request, W::RecNoLowHigh, D::DumpFF, A::None, E::Dump, 16129, DataDone),
    Row(ctUpNANDFLASH, S::Request, W::RecNoLowHigh, D::DumpFF, A::None, E::Dump, 16129, DataDone),
    Row(ctUpFiscalDailyReport, S::Request, W::RecNoHighLow, D::Params, A::None, E::FiscalDaily, 19023, TaskDoneText),
};

// The reports 164 to 187: parameters for some, a block with the end marker ends them.
constexpr bool ReportHasParams(TCmdType c)
{
    // Names one by one the reports with parameters that lie apart from each other; neighbours are
    // left to the range in the default branch. ctUpPLUStatisticsRep, number 167, is not named and
    // lies below that range, so it gets false and its serial data becomes D::None.
    switch (c) {
    // The answer concerns the serial data alone. In Rows each of the reports 164 to 187 has
    // CmdRequest::Params, whether or not it is listed here, so one column can't be derived from
    // the other.
    case ctUpSalePluReport:
    case ctUpSaleAllPluReport:
    case ctUpPluForTaxReport:
    case ctUpDepartRep:
    case ctUpRecycleRep:
        return true;
    default:
        // Covers eight commands in a row, 175 to 182. ctUpCashierReport (178) lies inside and gets
        // true, while ctUpStockWarningReport (183) comes just after the end and gets false. The
        // test rests on the order of TCmdType: a command put between the two ends would count as
        // having parameters as well.
        return c >= ctUpGroupRecordsSummary && c <= ctUpFiscalPeriodicalReportDetail;
    }
}

// The rows above with the serial columns set.
constexpr std::array<TCmdFacts, CmdTypeCount> WithSerialSteps(std::array<TCmdFacts, CmdTypeCount> t)
{
    // t was passed by value, so it is a working copy and Rows stays as it is. Each row lands at
    // its command's index whatever its place in the list: ctUpFiscalDailyReport, the last one,
    // goes to index 163. Were a command listed twice, the later row would win.
    for (const SerialRow &r : SerialSteps)
        t[r.cmd].serial = r.steps;
    // These 24 reports have the same steps except for their data, so their rows are generated. The
    // loop runs after the one above and would replace a row that SerialSteps had for the same
    // command; none of its rows falls into the range now, as ctUpFiscalDailyReport (163) ends just
    // before it. The counter is an int because a plain enum has no increment. Row supplies the
    // default chain flag, false, and of its result the steps alone are kept.
    for (int c = ctUpSalePluReport; c <= ctUpPluChangeReport; ++c)
        t[size_t(c)].serial = Row(TCmdType(c), S::Request, W::RecNoHighLow,
                                  ReportHasParams(TCmdType(c)) ? D::Params : D::None, A::None, E::ReportMarker, 19023,
                                  TaskDoneText)
                                  .steps;
    // Commands reached by neither loop, ctNull and ctSetBaud among them, leave with the default
    // serial column. The remaining columns are those of Rows, unchanged.
    return t;
}

// As a constexpr value the merge runs in the compiler, so an index outside the table stops the
// build. The finished table also exists before any constructor of a global object runs, so even
// such code may look up a command.
constexpr std::array<TCmdFacts, CmdTypeCount> Facts = WithSerialSteps(Rows);

// Row i is command i, so a look-up is an index.
constexpr bool RowsInOrder()
{
    // Tests Facts and not Rows, so the check covers the very table that is indexed. If the row of
    // ctDnPSetting (5) were taken out, ctDnLogo (6) would stand at index 5 and the loop would end
    // there with false. Surplus rows need no test, since the array type refuses more initializers
    // than it has places.
    for (int i = 0; i < CmdTypeCount; ++i)
        if (int(Facts[size_t(i)].cmd) != i)
            return false;
    return true;
}
// Stops the build when a row in the middle is out of step with TCmdType. Otherwise a look-up would
// quietly return the facts of a neighbouring command, with its transports and its file direction.
// A new enumerator and its row therefore have to be added together and at the same place.
static_assert(RowsInOrder(), "one row per command, in the order of TCmdType");

} // namespace

// Finds the facts of one command by indexing the table. The result is a reference into constant
// storage, so it may be kept for the whole run and must not be freed. Read the columns rather than
// guess them from the command's name: ctDnPSetting, for one, has CmdFile::Receive.
const TCmdFacts &CommandFacts(TCmdType cmd)
{
    // A number at or past CmdTypeCount gets the row of ctNull, in which nothing but the command is
    // set. The caller has a row to read either way and can recognise this one by its cmd, which
    // differs from the number asked for.
    return int(cmd) < CmdTypeCount ? Facts[cmd] : Facts[ctNull];
}

// Gives the whole table to callers that have to go through the commands, for example to pick those
// with a certain column. The index equals the command's number, so index 0 is ctNull, which a loop
// over real commands has to pass over.
const std::array<TCmdFacts, CmdTypeCount> &AllCommandFacts()
{
    // Returned by reference, so no rows are copied, and the array type carries the number of rows
    // along, so a loop can take its end from the result.
    return Facts;
}

// Turns the name of a transport into the bit used in the via column, so the result can be tested
// against a row with a bitwise and. For example "tcp" gives ViaNetwork, which the row of ctUpStock
// includes and that of ctSetBaud doesn't.
CmdVia ViaOfTransport(const QString &transType)
{
    // Upper-casing makes the comparisons ignore case, so "usb" and "USB" are the same. Nothing is
    // trimmed, so a name with a blank around it matches none of them.
    const QString t = transType.toUpper();
    // Both network protocols share one bit, so a row can't offer a command over UDP and refuse it
    // over TCP.
    if (t == QLatin1String("UDP") || t == QLatin1String("TCP"))
        return ViaNetwork;
    // USB keeps a bit of its own even though the rows list it together with Serial, so the caller
    // can still tell the two transports apart.
    if (t == QLatin1String("USB"))
        return ViaUsb;
    // The whole text has to be COM, which is the kind of transport and not the name of a port:
    // "COM3" would not match and would give 0.
    if (t == QLatin1String("COM"))
        return ViaSerial;
    // An empty or unknown name gives 0, which has no bit in common with a via column. Tested
    // against the table, each command then reads as not offered, instead of being sent over some
    // default transport.
    return 0;
}
