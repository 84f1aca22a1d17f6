#pragma once
#include "reports/ConvertBase.h"

#include <QByteArray>
#include <array>
#include <vector>

// One decoded Z record of the fiscal memory.
struct TFMZRecord {
    int zNumber = 0;
    int year = 0; // two digits
    int month = 0;
    int day = 0;
    std::array<double, 9> vat{}; // running totals A..I
    double netSale = 0;
    int taxIndex = 0;
    int receiptCount = 0;
    int voidCount = 0;
    double furtherAmount1 = 0;
    int furtherCount = 0;
    double furtherAmount2 = 0;
    std::array<int, 5> numbers{}; // only with VersionType 1
    std::array<int, 2> twoBytes{};
};

// One line of a group report file.
struct TGroupRpt {
    QString name;
    double quantity = 0;
    double amount = 0;
    double returnQuantity = 0;
    double returnAmount = 0;
};

// Fiscal memory dumps (and the older group report files) as 32-column
// printouts, optionally limited to a date or Z-number range.
class TConvertFMDb : public TConvertBase {
public:
    static constexpr int HeaderSize = 512;
    static constexpr int RecordSize = 201;
    static constexpr int MaxRecords = 1850;
    // What one fiscal memory read asks for: the register may refuse more.
    static constexpr int DumpBlocks = 1024;
    static constexpr int DumpBlockSize = 256;
    static constexpr int GroupRecordSize = 64;
    static constexpr int MaxGroupRecords = 20;

    int filterKind = 0; // 0 none, 1 by date (ddmmyy), 2 by Z number
    QString fromText;
    QString toText;

    // Mode 1: group report; any other: fiscal memory. False only when the
    // file cannot be read (errorText()); a damaged dump keeps the lines
    // built so far, returns true and leaves "Data Error" in errorText().
    bool Convert(const QString &fileName, int mode);

    static bool IsBlankRecord(const QByteArray &buffer, int length);
    // Every field inside the record's 201 bytes. False for a date byte that
    // is not packed decimal.
    static bool DecodeFMRecord(const QByteArray &record, int versionType, TFMZRecord *out);
    bool ConvertGroupReport();

    // The records read by the last fiscal conversion (slot 0: period totals).
    const std::vector<TFMZRecord> &records() const { return m_records; }

private:
    bool convertFiscal();
    void addRecordBlock(const TFMZRecord &rec, bool trailingBlank);
    void addUndefinedTotals();
    std::vector<TFMZRecord> m_records;
};
