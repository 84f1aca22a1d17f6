/*
 * Converts five kinds of binary register report into printout lines, the kind being chosen by the
 * type number given to Convert. Each converter adds its title, reads whole blocks or records
 * through read, decodes fields at fixed offsets and appends lines. The daily and department
 * reports decode into a structure first and print from that. Department records depend on shared
 * state: convertDepartments fills rates from the first block before ParseDepRecord uses them. When
 * a read fails, the converter returns false and the lines built so far stay.
 */
#include "reports/HexToTxt.h"

#include "core/FieldCodec.h"

#include <QDate>
#include <QFileInfo>
#include <QLocale>

namespace {

constexpr int kHex = 0;
constexpr int kFixed = 2;
constexpr int kText = 3;
constexpr int kDate = 5;

const QChar Euro(0x20AC); // 0x80 in the saved Windows-1250 text

// Every field below lies inside a block whose size was checked before.
double amount(const QByteArray &b, int at, int len, int decimals = 2)
{
    return DecodeField(kFixed, b, at, len, decimals).toDouble();
}

int count(const QByteArray &b, int at, int len = 2)
{
    return int(DecodeField(kFixed, b, at, len, 0).toDouble());
}

QString tk(double v)
{
    return QStringLiteral("TK.") + TConvertBase::fixedText(v, 2);
}

QString euro(double v)
{
    return QString(Euro) + u' ' + TConvertBase::fixedText(v, 2);
}

QString euroMinus(double v)
{
    return QString(Euro) + QStringLiteral(" -") + TConvertBase::fixedText(v, 2);
}

} // namespace

bool TConvert::IsZeroRecord(const QByteArray &buffer, int length)
{
    if (length > buffer.size())
        return false;
    // A length of 0 counts as a zero record, and a buffer shorter than the length does not.
    for (int i = 0; i < length; ++i) {
        if (buffer[i] != 0)
            return false;
    }
    return true;
}

bool TConvert::Convert(const QString &fileName, int type)
{
    m_error.clear();
    // This test comes before the lines are cleared: a file that does not exist gives false with an
    // empty error text and leaves the earlier lines in place. A file that exists but cannot be
    // opened gets its error text from loadFile.
    if (!QFileInfo::exists(fileName))
        return false;
    m_lines.clear();
    if (!loadFile(fileName))
        return false;
    switch (type) {
    case 1:
        return convertCash();
    case 2:
        return convertClerks();
    case 3:
        return convertPlu();
    case 4:
        return convertDaily();
    case 5:
        return convertDepartments();
    // An unknown type counts as success with no lines.
    default:
        return true;
    }
}

void TConvert::addPaidOut(double v)
{
    // A positive amount gets a trailing minus: 12.5 prints as TK.12.50- and zero as TK.0.00.
    addItem(QStringLiteral("P/O"), v > 0 ? tk(v) + u'-' : tk(v));
}

bool TConvert::convertCash()
{
    addTitle(QStringLiteral("CASH IN DRAWER REPORT"));
    QByteArray b;
    if (!read(BlockSize, &b))
        return false;
    // The print order differs from the block, where the drawer total comes first, at bytes 0 to 5,
    // followed by R/A and P/O.
    addItem(QStringLiteral("R/A"), tk(amount(b, 6, 6)));
    addPaidOut(amount(b, 12, 6));
    addItem(QStringLiteral("CASH IN DRAWER"), tk(amount(b, 0, 6)));
    return true;
}

bool TConvert::convertClerks()
{
    addTitle(QStringLiteral("CLERK SALE REPORT"));
    QByteArray b;
    if (!read(BlockSize, &b))
        return false;
    for (int c = 0; c < 4; ++c) {
        // Each clerk has 22 bytes: R/A, P/O, the receipt count at 12, the total at 14 and the
        // drawer count at 20. Clerk C starts at byte 44, so its total is at 58. Four clerks take
        // 88 bytes, which is where the drawer cash below begins.
        const int at = 22 * c;
        const double ra = amount(b, at, 6), po = amount(b, at + 6, 6), total = amount(b, at + 14, 6);
        const int receipts = count(b, at + 12), drawer = count(b, at + 20);
        // A clerk is left out only if all five values are zero; the others keep their letters.
        if (ra == 0 && po == 0 && total == 0 && receipts == 0 && drawer == 0)
            continue;
        addLine(QStringLiteral("CLERK: #") + QChar(u'A' + c));
        addItem(QStringLiteral("R/A"), tk(ra));
        addPaidOut(po);
        addItem(QStringLiteral("OPEN DRAWER CNT"), QString::number(drawer));
        addItem(QStringLiteral("RECEIPT CNT"), QString::number(receipts));
        addItem(QStringLiteral("TOTAL"), tk(total));
        addLine(QString());
    }
    addSeparator();
    addItem(QStringLiteral("CASH IN DRAWER"), tk(amount(b, 88, 6)));
    return true;
}

bool TConvert::convertPlu()
{
    addTitle(QStringLiteral("X PLU REPORT"));
    while (remaining() > 0) {
        QByteArray r;
        // A cut last record is an error here, unlike in the department report, which ignores an
        // incomplete block at the end.
        if (!read(PluRecordSize, &r))
            return false;
        // An all-zero record ends the list; anything after it is not read.
        if (IsZeroRecord(r, PluRecordSize))
            break;
        const QString code = DecodeField(kHex, r, 0, 7).toString();
        addItem(QStringLiteral("BARCODE ") + code, fixedText(amount(r, 7, 4, 3), 3));
        addRight(tk(amount(r, 11, 6)));
        addLine(QString());
    }
    return true;
}

Z_st TConvert::ParseDailyBlock(const QByteArray &block)
{
    Z_st z;
    // The offsets below reach byte 248, so a shorter block gives a default Z_st instead of a
    // partly filled one.
    if (block.size() < BlockSize)
        return z;
    static const char letters[] = "ABCDE";
    for (int i = 0; i < 5; ++i) {
        TTaxInfo &t = z.tax[size_t(i)];
        t.amount = amount(block, 10 * i, 8);
        t.rate = amount(block, 10 * i + 8, 2);
        t.label = QStringLiteral("%1:VAT %2(%3)").arg(i + 1).arg(QChar(letters[i])).arg(localeText(t.rate, 2));
        // The amount includes the tax: 123.00 at a rate of 23.00 gives 123 / 1.23 = 100.00 taxable
        // and 23.00 VAT.
        t.taxable = t.amount / (1 + t.rate / 100);
        t.VAT = t.amount - t.taxable;
    }
    z.plusPctAmount = amount(block, 50, 8);
    z.plusPctCount = count(block, 58);
    z.minusPctAmount = amount(block, 60, 8);
    z.minusPctCount = count(block, 68);
    z.discountAmount = amount(block, 70, 8);
    z.discountCount = count(block, 78);
    z.netSale = amount(block, 80, 8);
    z.netSaleCount = count(block, 88);
    z.receiptCount = count(block, 90);
    z.returnAmount = amount(block, 92, 8);
    z.returnCount = count(block, 100);
    // This single byte breaks the rhythm of 8-byte amounts with 2-byte counts, so the fields after
    // it start at odd offsets, from 103 on.
    z.oneByte = quint8(block[102]);
    z.allVoidAmount = amount(block, 103, 8);
    z.allVoidCount = count(block, 111);
    z.voidAmount = amount(block, 113, 8);
    z.voidCount = count(block, 121);
    z.raAmount = amount(block, 123, 8);
    z.raCount = count(block, 131);
    z.poAmount = amount(block, 133, 8);
    z.poCount = count(block, 141);
    z.zNumber = count(block, 143);
    const QVariant date = DecodeField(kDate, block, 145, 3);
    // An invalid date leaves lastZDate as it was constructed; bytes 148 to 150 after the date are
    // not decoded.
    if (date.isValid())
        z.lastZDate = QLocale().toString(date.toDate(), QLocale::ShortFormat);
    // Two amounts stand before the first count at 167, then one amount before the count at 177,
    // hence three amounts and two counts.
    z.furtherAmounts = {amount(block, 151, 8), amount(block, 159, 8), amount(block, 169, 8)};
    z.furtherCounts = {count(block, 167), count(block, 177)};
    z.amount179 = amount(block, 179, 8);
    z.count187 = count(block, 187);
    for (int k = 0; k < 6; ++k) {
        z.pairAmounts[size_t(k)] = amount(block, 189 + 10 * k, 8);
        z.pairCounts[size_t(k)] = count(block, 197 + 10 * k);
    }
    return z;
}

bool TConvert::convertDaily()
{
    addTitle(QStringLiteral("DAILY REPORT"));
    QByteArray b;
    if (!read(BlockSize, &b))
        return false;
    const Z_st z = ParseDailyBlock(b);
    const QString amountLabel = QStringLiteral("AMOUNT");
    addSeparator();
    addItem(QStringLiteral("+%"), QString::number(z.plusPctCount));
    addItem(amountLabel, euro(z.plusPctAmount));
    addItem(QStringLiteral("-%"), QString::number(z.minusPctCount));
    addItem(amountLabel, euro(z.minusPctAmount));
    addItem(QStringLiteral("DISCOUNT"), QString::number(z.discountCount));
    addItem(amountLabel, euro(z.discountAmount));
    addItem(QStringLiteral("NET SALE"), euro(z.netSale));
    addItem(QStringLiteral("RECEIPT"), QString::number(z.receiptCount));
    // The minus is fixed text, so a count of zero prints as -0; the amounts from euroMinus behave
    // the same way.
    addItem(QStringLiteral("RETURN"), QStringLiteral("-%1").arg(z.returnCount));
    addItem(amountLabel, euroMinus(z.returnAmount));
    addItem(QStringLiteral("ALL VOID"), QStringLiteral("-%1").arg(z.allVoidCount));
    addItem(amountLabel, euroMinus(z.allVoidAmount));
    addItem(QStringLiteral("VOID"), QStringLiteral("-%1").arg(z.voidCount));
    addItem(amountLabel, euroMinus(z.voidAmount));
    addItem(QStringLiteral("RA"), QString::number(z.raCount));
    addItem(amountLabel, euro(z.raAmount));
    addItem(QStringLiteral("PO"), QString::number(z.poCount));
    addItem(amountLabel, euro(z.poAmount));
    addSeparator();
    addItem(QStringLiteral("Z REPORT"), QString::number(z.zNumber));
    addItem(QStringLiteral("LAST Z REP"), z.lastZDate);
    addSeparator();
    for (const TTaxInfo &t : z.tax) {
        addLine(t.label);
        addItem(QStringLiteral("INCOME"), localeText(t.amount, 2));
        // A tax group without income shows only its label and the zero INCOME line.
        if (t.amount > 0) {
            addItem(QStringLiteral("TAXABLE"), localeText(t.taxable, 2));
            addItem(QStringLiteral("VAT AMOUNT"), localeText(t.VAT, 2));
        }
    }
    return true;
}

TDep_st TConvert::ParseDepRecord(const QByteArray &block, int offset) const
{
    TDep_st d;
    // Needs rates to be filled already. A negative offset or a record that would pass the end of
    // the block gives a default TDep_st.
    if (offset < 0 || block.size() < offset + DepRecordSize)
        return d;
    d.name = DecodeField(kText, block, offset, 28).toString();
    d.vatIndex = quint8(block[offset + 28]);
    d.secondByte = quint8(block[offset + 29]);
    d.quantityLike = amount(block, offset + 30, 4, 3);
    d.amount = amount(block, offset + 64, 8);
    d.quantity = amount(block, offset + 72, 4, 3);
    d.returnAmount = amount(block, offset + 76, 8);
    d.returnQuantity = amount(block, offset + 84, 4, 3);
    // Only indexes 0 to 4 have a rate and a letter. Any other index skips this step, so the label,
    // net and VAT keep their initial values.
    if (d.vatIndex < 5) {
        static const char letters[] = "ABCDE";
        const double rate = rates[size_t(d.vatIndex)];
        d.vatLabel = QStringLiteral("VAT %1(%2%)").arg(QChar(letters[d.vatIndex])).arg(localeText(rate, 2));
        d.net = d.amount / (1 + rate / 100);
        d.VAT = d.amount - d.net;
    }
    return d;
}

bool TConvert::convertDepartments()
{
    addTitle(QStringLiteral("DEPARTMENT REPORT"));
    QByteArray head;
    if (!read(BlockSize, &head))
        return false;
    // Rates are two-byte binary numbers, high byte first, in hundredths of a percent: 0x08 0xFC is
    // 8 * 256 + 252 = 2300, which gives 23.00.
    for (int i = 0; i < 5; ++i)
        rates[size_t(i)] = (quint8(head[2 * i]) * 256 + quint8(head[2 * i + 1])) / 100.0;
    while (remaining() >= BlockSize) {
        QByteArray b;
        // The loop condition guarantees a whole block, so this read cannot fail.
        read(BlockSize, &b);
        // Each block carries two records, one directly after the other.
        for (int offset : {0, DepRecordSize}) {
            const TDep_st d = ParseDepRecord(b, offset);
            // Quantities decide here as well: a department with amounts but no quantities is not
            // printed.
            if (d.quantity == 0 && d.returnQuantity == 0)
                continue;
            addItem(d.name.trimmed(), fixedText(d.quantity, 3));
            addItem(d.vatLabel, fixedText(d.amount, 2));
            addItem(QStringLiteral("RETURNS:") + fixedText(d.returnQuantity, 3), fixedText(d.returnAmount, 2));
            addItem(QStringLiteral("INCOME"), fixedText(d.amount - d.returnAmount, 2));
            addItem(QStringLiteral("VAT"), fixedText(d.VAT, 2));
            addItem(QStringLiteral("NET"), fixedText(d.net, 2));
            addSeparator();
        }
    }
    return true;
}
