/*
 * Converts a fiscal memory dump or a group report file into printout lines. For a dump,
 * convertFiscal first reads every record up to a blank one into m_records and only then checks the
 * filter bounds and lists, because a listed record needs its predecessor to turn running totals
 * into its own amounts. Slot 0 of m_records collects period sums, so record i sits at index i.
 * Damaged data and unusable bounds both end in a BadData exception, which convertFiscal catches
 * itself.
 */
#include "reports/ConvertFMDb.h"

#include "core/FieldCodec.h"
#include "core/Language.h"
#include "core/SysInfo.h"

namespace {

constexpr int kFixed = 2;
constexpr int kText = 3;

double amount(const QByteArray &b, int at, int len, int decimals = 2)
{
    return DecodeField(kFixed, b, at, len, decimals).toDouble();
}

int count(const QByteArray &b, int at, int len)
{
    return int(DecodeField(kFixed, b, at, len, 0).toDouble());
}

// The two hexadecimal digits of a byte read as a decimal number; -1 when
// they are not both decimal.
int packed(quint8 b)
{
    // 0x25 gives 2 * 10 + 5 = 25; 0x1A gives -1 because its low digit is above 9.
    const int hi = b >> 4, lo = b & 0x0F;
    return hi > 9 || lo > 9 ? -1 : hi * 10 + lo;
}

const char Letters[] = "ABCDEFGHI";

struct BadData {};

int boundValue(const QString &text)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    // An empty or non-numeric bound ends the whole conversion with the data error instead of being
    // taken as 0.
    if (!ok)
        throw BadData{};
    return v;
}

} // namespace

bool TConvertFMDb::IsBlankRecord(const QByteArray &buffer, int length)
{
    if (length > buffer.size())
        return false;
    // A record of nothing but 0xFF bytes marks the end of the written records in convertFiscal.
    for (int i = 0; i < length; ++i) {
        if (quint8(buffer[i]) != 0xFF)
            return false;
    }
    return true;
}

bool TConvertFMDb::DecodeFMRecord(const QByteArray &r, int versionType, TFMZRecord *out)
{
    TFMZRecord rec;
    // Every fixed offset below relies on this check. A short record leaves *out untouched, while a
    // bad date still fills it and returns false.
    if (r.size() < RecordSize)
        return false;
    rec.day = packed(quint8(r[0]));
    rec.month = packed(quint8(r[1]));
    rec.year = packed(quint8(r[2]));
    rec.zNumber = count(r, 3, 2);
    rec.netSale = amount(r, 77, 8);
    rec.taxIndex = quint8(r[85]);
    rec.receiptCount = count(r, 86, 2);
    rec.voidCount = count(r, 88, 2);
    rec.furtherAmount1 = amount(r, 90, 8);
    rec.furtherCount = count(r, 98, 2);
    // Nine totals of 8 bytes fill bytes 100 to 171, so the next amount starts at 172.
    for (int i = 0; i < 9; ++i)
        rec.vat[size_t(i)] = amount(r, 100 + 8 * i, 8);
    rec.furtherAmount2 = amount(r, 172, 8);
    if (versionType == 1) {
        // Five numbers of 4 bytes fill bytes 180 to 199, which leaves only byte 200, the last of
        // the 201.
        for (int i = 0; i < 5; ++i)
            rec.numbers[size_t(i)] = count(r, 180 + 4 * i, 4);
        // The second of the two bytes would lie past the record.
        rec.twoBytes[0] = quint8(r[200]);
    } else {
        rec.twoBytes = {quint8(r[180]), quint8(r[181])};
    }
    *out = rec;
    return rec.day >= 0 && rec.month >= 0 && rec.year >= 0;
}

bool TConvertFMDb::Convert(const QString &fileName, int mode)
{
    // Cleared before loadFile, which sets an error text but does not remove an old one.
    m_error.clear();
    m_lines.clear();
    if (!loadFile(fileName))
        return false;
    return mode == 1 ? ConvertGroupReport() : convertFiscal();
}

void TConvertFMDb::addUndefinedTotals()
{
    // The register format defines no value for these yet.
    addItem(QStringLiteral("TAXABLE ABCD"), QString());
    addItem(QStringLiteral("TAXABLE E"), QString());
    addItem(QStringLiteral("LEGAL RECEIPT"), QString());
}

void TConvertFMDb::addRecordBlock(const TFMZRecord &rec, bool trailingBlank)
{
    addItem(QStringLiteral("EURO *Z*"), QStringLiteral("#%1").arg(rec.zNumber));
    addLine(QString::asprintf("%.2d/%.2d/%d", rec.day, rec.month, rec.year) +
            (trailingBlank ? QStringLiteral(" ") : QString()));
}

bool TConvertFMDb::convertFiscal()
{
    // Read once, so that all records of a dump are decoded with the same layout.
    const int versionType = VersionType.load();
    m_records.assign(1, TFMZRecord{});
    try {
        int kind = filterKind;
        // Two blank bounds switch the filter off whatever filterKind says. If only one is blank,
        // boundValue rejects it later.
        if (fromText.trimmed().isEmpty() && toText.trimmed().isEmpty())
            kind = 0;
        addTitle(QStringLiteral("FISCAL MEMORY REPORT"));

        // A full dump ends where the register's blocks end, inside a record:
        // the data ends there. A shorter file cut inside a record is damaged.
        const bool fullDump = m_buffer.size() >= qsizetype(DumpBlocks) * DumpBlockSize;
        bool damaged = false;
        m_pos = HeaderSize;
        for (int i = 1; i <= MaxRecords; ++i) {
            // A full dump has 262144 bytes: after the 512-byte header come 1301 whole records and
            // 131 bytes over, which are ignored. A file shorter than the header gives a negative
            // remainder and ends here too. A shorter file therefore needs a blank record after its
            // last one, unless it holds MaxRecords records.
            if (remaining() < RecordSize) {
                damaged = !fullDump;
                break;
            }
            QByteArray r;
            read(RecordSize, &r);
            if (IsBlankRecord(r, RecordSize))
                break;
            TFMZRecord rec;
            if (!DecodeFMRecord(r, versionType, &rec))
                damaged = true;
            // A record with a bad date is stored as well, so records() still shows it after the
            // error.
            m_records.push_back(rec);
            if (damaged)
                break;
        }
        const int n = int(m_records.size()) - 1;
        if (damaged)
            throw BadData{}; // nothing listed: the records come after reading


        int from = 0, to = 0;
        if (kind == 1) {
            // Turns ddmmyy into yymmdd so that dates compare as plain numbers: 150324 becomes
            // 240315, the same number that a record of day 15, month 3, year 24 gives below. A
            // leading zero of the year drops out on both sides. Both bounds are inclusive.
            auto yymmdd = [](const QString &t) {
                const QString s = t.trimmed();
                return s.mid(4, 2) + s.mid(2, 2) + s.mid(0, 2);
            };
            from = boundValue(yymmdd(fromText));
            to = boundValue(yymmdd(toText));
        } else if (kind == 2) {
            from = boundValue(fromText);
            to = boundValue(toText);
        }

        // This reference stays valid only while nothing is added to m_records.
        TFMZRecord &period = m_records[0];
        for (int r = 1; r <= n; ++r) {
            const TFMZRecord &rec = m_records[size_t(r)];
            if (kind == 1) {
                const int date = QString::asprintf("%d%.2d%.2d", rec.year, rec.month, rec.day).toInt();
                if (date < from || date > to)
                    continue;
            } else if (kind == 2 && (rec.zNumber < from || rec.zNumber > to)) {
                continue;
            }
            addRecordBlock(rec, true);
            for (int v = 0; v < 9; ++v) {
                double value = rec.vat[size_t(v)];
                // The stored totals keep running, so a record's own amount is the difference from
                // the one before it, even if the filter left that one out: 1000.00 followed by
                // 1250.00 gives 250.00. Record 1 has no predecessor and shows its total as stored.
                if (r > 1) {
                    value -= m_records[size_t(r - 1)].vat[size_t(v)];
                    period.vat[size_t(v)] += value;
                }
                addItem(QStringLiteral("VAT ") + QChar(Letters[v]), localeText(value, 2));
            }
            addItem(QStringLiteral("NetSale"), localeText(rec.netSale, 2));
            addItem(QStringLiteral("TaxIndex"), QString::number(rec.taxIndex));
            addItem(QStringLiteral("ReceiptCnt"), QString::number(rec.receiptCount));
            addItem(QStringLiteral("VoidCnt"), QString::number(rec.voidCount));
            addSeparator();
        }

        addLine(QString());
        addCentred(QStringLiteral("TOTAL OF PERIOD"));
        // Only A to D are printed, although slot 0 collects all nine.
        for (int v = 0; v < 4; ++v)
            addItem(QStringLiteral("VAT ") + QChar(Letters[v]), localeText(period.vat[size_t(v)], 2));
        addUndefinedTotals();
        addSeparator();
        addCentred(QStringLiteral("LAST PROGRESSIVE"));
        addCentred(QStringLiteral("Z OF PERIOD"));
        // This is the last record read, not the last one that passed the filter, and its running
        // totals are printed undiminished.
        if (n > 0) {
            const TFMZRecord &last = m_records[size_t(n)];
            addRecordBlock(last, false);
            for (int v = 0; v < 9; ++v)
                addItem(QStringLiteral("VAT ") + QChar(Letters[v]), localeText(last.vat[size_t(v)], 2));
            addUndefinedTotals();
        }
    } catch (const BadData &) {
        // Both causes arise before the listing starts, so m_lines then holds just the title and
        // its empty line.
        m_error = LangText(92302, "Data Error");
    }
    return true;
}

bool TConvertFMDb::ConvertGroupReport()
{
    // Works on the buffer that loadFile filled and starts at byte 0, as these files have no header
    // to skip. A trailing part shorter than a record is ignored without an error.
    addCentred(QStringLiteral("GROUP REPORT"));
    m_pos = 0;
    for (int i = 0; i < MaxGroupRecords && remaining() >= GroupRecordSize; ++i) {
        QByteArray r;
        read(GroupRecordSize, &r);
        TGroupRpt g;
        g.name = DecodeField(kText, r, 0, 18).toString();
        g.amount = amount(r, 32, 8);
        g.quantity = amount(r, 40, 4, 3);
        // Byte 44, between the sold quantity and the return amount, is not decoded.
        g.returnAmount = amount(r, 45, 8);
        g.returnQuantity = amount(r, 53, 4, 3);
        // Quantities decide: a group with amounts but no positive quantity is left out.
        if (g.quantity > 0 || g.returnQuantity > 0) {
            addSeparator();
            addLine(g.name);
            addItem(QStringLiteral("QTY"), localeText(g.quantity, 3));
            addItem(QStringLiteral("AMOUNT"), localeText(g.amount, 2));
            addLine(QStringLiteral("RETURNS:"));
            addItem(QStringLiteral("QTY"), localeText(g.returnQuantity, 3));
            addItem(QStringLiteral("AMOUNT"), localeText(g.returnAmount, 2));
        }
    }
    return true;
}
