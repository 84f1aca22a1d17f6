/*
 * Turns frames into bytes and bytes back into frames, and looks up the commands they carry.
 * buildFrame writes a 13-byte header, closed by a sum, and adds a CRC when there is data;
 * FrameReader::feed undoes this on a stream cut at arbitrary points, keeping the unfinished rest
 * in m_buffer. Both directions share headerSum and crc16, so a change to either alters what is
 * sent and what is accepted. The lookups by name, number or class and sub-command all search the
 * one static commandTable.
 */
#include "tools/regsim/SimProtocol.h"

#include <QStringList>

#include <array>

namespace regsim {

namespace {

// CRC-16/XMODEM a byte at a time.
constexpr std::array<uint16_t, 256> crcTable()
{
    std::array<uint16_t, 256> table{};
    for (int i = 0; i < 256; ++i) {
        // Entry i is the CRC of the single byte i, so the byte starts in the top half. For i = 1,
        // seven shifts bring 0x0100 to 0x8000, and the eighth drops the top bit and XORs the
        // polynomial, which gives 0x1021.
        uint16_t crc = static_cast<uint16_t>(i << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : static_cast<uint16_t>(crc << 1);
        table[size_t(i)] = crc;
    }
    return table;
}

// Computed at compile time, so crc16 needs no set-up call.
constexpr std::array<uint16_t, 256> CrcTable = crcTable();

} // namespace

// The top byte of the running CRC, XORed with the next data byte, picks the table entry, and the
// low byte moves up. The single byte 0x01 gives 0x1021; empty data gives 0.
uint16_t crc16(const QByteArray &data)
{
    uint16_t crc = 0;
    for (char c : data)
        crc = static_cast<uint16_t>((crc << 8) ^ CrcTable[((crc >> 8) ^ static_cast<uint8_t>(c)) & 0xFF]);
    return crc;
}

// Adds bytes 0 to 11, the start byte included, and keeps the low 8 bits. The frame must hold at
// least 12 bytes, as there is no check here.
static uint8_t headerSum(const QByteArray &frame)
{
    unsigned sum = 0;
    for (int i = 0; i < 12; ++i)
        sum += static_cast<uint8_t>(frame[i]);
    return static_cast<uint8_t>(sum & 0xFF);
}

// The length field has 16 bits, low byte first: 300 data bytes are written as 0x2C, 0x01.
// MaxDataSize is not enforced here, but FrameReader rejects a frame whose length field exceeds it.
QByteArray buildFrame(const Frame &f)
{
    QByteArray out(HeaderSize, '\0');
    const int n = static_cast<int>(f.data.size());
    out[0] = char(FrameStart);
    out[1] = char(f.address & 0xFF);
    out[2] = char(f.address >> 8);
    out[3] = char(f.const1);
    out[4] = char(f.const2);
    out[5] = char(f.cls);
    out[6] = char(f.sub);
    out[7] = char(f.param7);
    out[8] = char(f.param8);
    out[9] = char(f.seq);
    out[10] = char(n & 0xFF);
    out[11] = char((n >> 8) & 0xFF);
    // Has to follow the twelve assignments above, since the sum covers them all.
    out[12] = char(headerSum(out));
    // A frame without data is the bare header of 13 bytes, with no CRC; the reader computes its
    // total length by the same rule.
    if (n > 0) {
        const uint16_t crc = crc16(f.data);
        out += f.data;
        out += char(crc & 0xFF);
        out += char(crc >> 8);
    }
    return out;
}

void fixHeaderSum(QByteArray &frame)
{
    // A frame cut shorter than a header has no byte 12 to write and is left alone. The data CRC
    // does not cover the header, so it stays valid after this change.
    if (frame.size() >= HeaderSize)
        frame[12] = char(headerSum(frame));
}

// Returns what this call could complete, good frames and rejected ones in stream order; the list
// may be empty. An incomplete frame waits in m_buffer for the next call. Each pass of the loop
// either removes bytes from the buffer or leaves the loop, so it ends.
QList<FrameReader::Item> FrameReader::feed(const QByteArray &bytes)
{
    QList<Item> items;
    m_buffer += bytes;
    for (;;) {
        const qsizetype start = m_buffer.indexOf(char(FrameStart));
        // Without a start byte nothing here can begin a frame, so the whole buffer goes.
        if (start < 0) {
            m_buffer.clear();
            break;
        }
        if (start > 0)
            m_buffer.remove(0, start);
        if (m_buffer.size() < HeaderSize)
            break;
        auto u8 = [this](int i) { return static_cast<uint8_t>(m_buffer[i]); };
        if (headerSum(m_buffer) != u8(12)) {
            // Hunt again from the byte after the rejected 0xAA.
            items.append({false, {}, Error::BadSum, m_buffer.left(HeaderSize)});
            // Removing just one byte matters: a 0xAA inside the data of some frame may have been
            // taken for a start, and the real start may lie among the next 12 bytes.
            m_buffer.remove(0, 1);
            continue;
        }
        const int n = u8(10) | (u8(11) << 8);
        // Checked before waiting for the data; otherwise a length of up to 65535 would hold back
        // the frames behind it until that many bytes had come.
        if (n > MaxDataSize) {
            items.append({false, {}, Error::TooLong, m_buffer.left(HeaderSize)});
            m_buffer.remove(0, 1);
            continue;
        }
        // 10 data bytes make 13 + 10 + 2 = 25 bytes in all; no data makes 13.
        const int total = n == 0 ? HeaderSize : HeaderSize + n + 2;
        if (m_buffer.size() < total)
            break;
        Frame f;
        f.address = static_cast<uint16_t>(u8(1) | (u8(2) << 8));
        f.const1 = u8(3);
        f.const2 = u8(4);
        f.cls = u8(5);
        f.sub = u8(6);
        f.param7 = u8(7);
        f.param8 = u8(8);
        f.seq = u8(9);
        const QByteArray raw = m_buffer.left(total);
        if (n > 0) {
            f.data = m_buffer.mid(HeaderSize, n);
            const uint16_t got = static_cast<uint16_t>(u8(HeaderSize + n) | (u8(HeaderSize + n + 1) << 8));
            if (crc16(f.data) != got) {
                items.append({false, {}, Error::BadCrc, raw});
                // Here the header sum held, so the length is believed and the whole frame is
                // skipped, unlike the one-byte steps after a bad header.
                m_buffer.remove(0, total);
                continue;
            }
        }
        // The error value is a mere filler in a good item; read it when ok is false.
        items.append({true, f, Error::BadSum, raw});
        m_buffer.remove(0, total);
    }
    return items;
}

// The list is built at the first call and lives until the program ends, so pointers from
// findCommand stay valid. Several commands share a class and sub-command, such as ctUpXPluRpt and
// ctUpZPluRpt, so that pair does not identify one command.
const QList<Command> &commandTable()
{
    // The 95 commands the frame transports carry: number, name, class, sub-command.
    static const QList<Command> table = {
        {5, "ctDnPSetting", 0x90, 0},
        {63, "ctDnDep", 0x90, 1},
        {64, "ctDnGroup", 0x90, 9},
        {65, "ctUpGroup", 0x80, 9},
        {7, "ctDnPrg64K", 0x90, 3},
        {1, "ctDnEPLU", 0x90, 4},
        {8, "ctDnPrg60K", 0x90, 5},
        {3, "ctDnPLUKey", 0x90, 7},
        {2, "ctDnUPLU", 0x90, 8},
        {4, "ctDnFtpPluKey", 0x90, 79},
        {6, "ctDnLogo", 0x90, 11},
        {89, "ctDnPLUItem", 0x90, 45},
        {10, "ctDnTimeSync", 0x90, 70},
        {138, "ctDnErPLU", 0x90, 71},
        {144, "ctDnTaxRate", 0x90, 77},
        {146, "ctDnClearReports", 0x90, 86},
        {147, "ctDnNoClearSysFlag", 0x90, 84},
        {131, "ctDnEcrPrg", 0x90, 111},
        {132, "ctDnEcrPrgOk", 0x90, 111},
        {71, "ctUpEcrId", 0x91, 4},
        {60, "ctSetBaud", 0x80, 0},
        {78, "ctOffLine", 0x80, 1},
        {18, "ctUpPSetting", 0x80, 3},
        {67, "ctUpDepData", 0x80, 4},
        {66, "ctUpPluData", 0x80, 5},
        {20, "ctUpRSale", 0x80, 6},
        {21, "ctUpCSale", 0x80, 6},
        {68, "ctUpClerkRpt", 0x80, 7},
        {46, "ctUpPXRpt", 0x80, 8},
        {47, "ctUpPZRpt", 0x80, 8},
        {69, "ctUpHourlyRpt", 0x80, 9},
        {19, "ctUpTr", 0x80, 11},
        {16, "ctUpEcrStatus", 0x80, 12},
        {17, "ctUpDFRStatus", 0x80, 45},
        {51, "ctUpXPluRpt", 0x80, 20},
        {52, "ctUpZPluRpt", 0x80, 20},
        {53, "ctUpStock", 0x80, 21},
        {54, "ctUpGroupRpt", 0x80, 22},
        {56, "ctUpXZZRpt", 0x80, 6},
        {57, "ctUpZZZRpt", 0x80, 24},
        {119, "ctUpEcrLog", 0x80, 36},
        {70, "ctUpTaxRate", 0x80, 52},
        {48, "ctUpMonthRpt", 0x80, 60},
        {49, "ctUpZMonthRpt", 0x80, 60},
        {11, "ctDnFirstTime", 0x90, 74},
        {12, "ctDnScendTime", 0x90, 75},
        {24, "ctUpRAM", 0x81, 0},
        {23, "ctUpROM", 0x82, 0},
        {22, "ctUpEPROM", 0x83, 0},
        {58, "ctUpNANDFLASH", 0x84, 0},
        {59, "ctUpSFLASH", 0x85, 0},
        {158, "ctDnHotkey", 0x90, 13},
        {159, "ctUpHotkey", 0x80, 11},
        {160, "ctDnMPlu", 0x90, 10},
        {161, "ctUpMPlu", 0x80, 10},
        {162, "ctUpPluRealData", 0x80, 6},
        {163, "ctUpFiscalDailyReport", 0x80, 21},
        {164, "ctUpSalePluReport", 0x80, 22},
        {165, "ctUpSaleAllPluReport", 0x80, 23},
        {166, "ctUpPluForTaxReport", 0x80, 24},
        {167, "ctUpPLUStatisticsRep", 0x80, 25},
        {168, "ctUpDepartRep", 0x80, 26},
        {169, "ctUpDrawerCashRep", 0x80, 27},
        {170, "ctUpDailyReport", 0x80, 28},
        {171, "ctUpRecycleRep", 0x80, 29},
        {172, "ctUpHourlyActualRep", 0x80, 30},
        {173, "ctUpHourlyPreviousRep", 0x80, 31},
        {174, "ctUpPrintGroup100Rep", 0x80, 32},
        {175, "ctUpGroupRecordsSummary", 0x80, 33},
        {176, "ctUpGroupRecordsDetail", 0x80, 34},
        {177, "ctUpPluListInGroup", 0x80, 35},
        {183, "ctUpStockWarningReport", 0x80, 37},
        {178, "ctUpCashierReport", 0x80, 38},
        {187, "ctUpPluChangeReport", 0x80, 47},
        {185, "ctUpDeviceStateReport", 0x80, 40},
        {184, "ctUpOpenShiftsReport", 0x80, 41},
        {179, "ctUpFiscalMonthReportSummary", 0x80, 43},
        {180, "ctUpFiscalMonthReportDetail", 0x80, 42},
        {181, "ctUpFiscalPeriodicalReportSummary", 0x80, 17},
        {182, "ctUpFiscalPeriodicalReportDetail", 0x80, 16},
        {186, "ctUpMessagaesReport", 0x80, 44},
        {190, "ctDnIdentificationCode", 0x80, 46},
        {188, "ctDnPluDescription", 0x90, 6},
        {189, "ctDnGeneralDescription", 0x90, 5},
        {191, "ctUpPluDescription", 0x80, 47},
        {192, "ctUpGeneralDescription", 0x80, 48},
        {193, "ctDeletePLU", 0x90, 48},
        {194, "ctBackUpPath", 0x85, 0},
        {195, "ctBackUpFile", 0x86, 0},
        {196, "ctDnFiscalPara", 0x90, 16},
        {197, "ctDnEFTPara", 0x90, 65},
        {198, "ctUpEFTPara", 0x80, 65},
        {199, "ctUpIMEI", 0x80, 55},
        {200, "ctDnCurrencyMsg", 0x90, 64},
        {201, "ctUpCurrencyMsg", 0x80, 64},
    };
    return table;
}

// Text that reads as a decimal number is compared with the numbers alone, anything else with the
// names. "5" and "CTDNPSETTING" find the same entry.
const Command *findCommand(const QString &nameOrNumber)
{
    bool isNumber = false;
    const int number = nameOrNumber.toInt(&isNumber);
    for (const Command &c : commandTable()) {
        if (isNumber ? c.number == number : nameOrNumber.compare(QLatin1String(c.name), Qt::CaseInsensitive) == 0)
            return &c;
    }
    return nullptr;
}

QString commandKey(uint8_t cls, uint8_t sub)
{
    static const char digits[] = "0123456789ABCDEF";
    // Five characters without a closing zero, hence the explicit length below. Class 0x90 with
    // sub-command 45 gives "90-2D".
    const char key[5] = {digits[cls >> 4], digits[cls & 15], '-', digits[sub >> 4], digits[sub & 15]};
    return QString::fromLatin1(key, 5);
}

// Commands with the same class and sub-command get the same key: ctDnEcrPrg and ctDnEcrPrgOk both
// give "90-6F".
QString commandKey(const QString &nameOrNumber)
{
    const Command *c = findCommand(nameOrNumber);
    return c ? commandKey(c->cls, c->sub) : QString();
}

// Names come in table order: 0x80 with 6 gives ctUpRSale, ctUpCSale, ctUpXZZRpt and
// ctUpPluRealData. The list is empty for an unlisted pair.
QStringList commandNames(uint8_t cls, uint8_t sub)
{
    QStringList names;
    for (const Command &c : commandTable()) {
        if (c.cls == cls && c.sub == sub)
            names << QLatin1String(c.name);
    }
    return names;
}

QString toHex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

} // namespace regsim
