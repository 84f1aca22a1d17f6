#pragma once
#include "reports/ConvertBase.h"

#include <QByteArray>
#include <array>

// One VAT group of a daily report.
struct TTaxInfo {
    QString label;
    double amount = 0;
    double rate = 0; // percent
    double taxable = 0;
    double VAT = 0;
};

// A decoded daily report block.
struct Z_st {
    std::array<TTaxInfo, 5> tax;
    double plusPctAmount = 0;
    int plusPctCount = 0;
    double minusPctAmount = 0;
    int minusPctCount = 0;
    double discountAmount = 0;
    int discountCount = 0;
    double netSale = 0;
    int netSaleCount = 0;
    int receiptCount = 0;
    double returnAmount = 0;
    int returnCount = 0;
    int oneByte = 0;
    double allVoidAmount = 0;
    int allVoidCount = 0;
    double voidAmount = 0;
    int voidCount = 0;
    double raAmount = 0;
    int raCount = 0;
    double poAmount = 0;
    int poCount = 0;
    int zNumber = 0;
    QString lastZDate; // short date of the locale; empty when the date is bad
    // Read but not shown.
    std::array<double, 3> furtherAmounts{}; // at 151, 159, 169
    std::array<int, 2> furtherCounts{};     // at 167, 177
    double amount179 = 0;
    int count187 = 0;
    std::array<double, 6> pairAmounts{};
    std::array<int, 6> pairCounts{};
};

// One department of a department report.
struct TDep_st {
    QString name;
    int vatIndex = 0;
    int secondByte = 0;
    double quantityLike = 0; // not shown
    double amount = 0;
    double quantity = 0;
    double returnAmount = 0;
    double returnQuantity = 0;
    QString vatLabel;
    double VAT = 0;
    double net = 0;
};

// Turns a binary report file into the lines of a 32-column printout:
// 1 cash in drawer, 2 clerk sales, 3 X PLU, 4 daily report, 5 department
// report.
class TConvert : public TConvertBase {
public:
    static constexpr int BlockSize = 256;
    static constexpr int PluRecordSize = 17;
    static constexpr int DepRecordSize = 96;

    // False for a missing file (lines untouched, no error text) or an error
    // (errorText(); the lines built so far kept). Other types: no lines, true.
    bool Convert(const QString &fileName, int type);

    static bool IsZeroRecord(const QByteArray &buffer, int length);
    static Z_st ParseDailyBlock(const QByteArray &block);
    // A record at offset 0 or 96 of a 256-byte block, with the rates of the
    // last department report head.
    TDep_st ParseDepRecord(const QByteArray &block, int offset) const;

    std::array<double, 5> rates{}; // percent; kept between conversions

private:
    bool convertCash();
    bool convertClerks();
    bool convertPlu();
    bool convertDaily();
    bool convertDepartments();
    void addPaidOut(double amount);
};
