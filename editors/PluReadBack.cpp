/*
 * Turns the raw bytes of a register's PLU and extra-barcode files into rows and replaces the PLU
 * table by them. PluUploadPackets tells which packets cover a range, the two import functions
 * decode the received bytes without touching the table, and ReplacePluTable then writes both
 * results in one pass. The imports keep what they read before a cut end and flag it, so the caller
 * can decide before the table is changed. During the replacement BulkLoad holds back the table's
 * handlers, and a saved image allows the way back.
 */
#include "editors/PluReadBack.h"

#include "core/DataModule.h"
#include "core/ModelLimits.h"
#include "core/SharedConstants.h"
#include "core/table/TdxMemData.h"
#include "editors/PluRecord.h"

#include <QHash>

namespace {

// The list index is the value in the register's record, so the order is fixed. The leading digit
// matters too: DigitOf in PluRecord.cpp turns it back into that value when a record is built.
const QStringList DescriptionAddTexts = {QStringLiteral("0 - OFF"), QStringLiteral("1 - AUTOMATIC"),
                                         QStringLiteral("2 - ASK")};
const QStringList DescriptionTypeTexts = {QStringLiteral("0 - MANUALLY DURING SALE"),
                                          QStringLiteral("1 - CHOISE FROM GENERAL LIST"),
                                          QStringLiteral("2 - ASSIGNED TO PLU NUMBER")};

// A machine type without known limits is read with 3 records per packet and tax indexes up to 9.
MachineLimits limitsOf(int machineType)
{
    MachineLimits l{};
    if (!LimitsFor(machineType, &l)) {
        l.pluRecsPerPacket = 3;
        l.maxTaxIndex = 9;
    }
    return l;
}

RecordBytes span(QByteArrayView bytes)
{
    return RecordBytes(bytes.data(), size_t(bytes.size()));
}

// The table's own numbering and checks stay out of a bulk replace.
class BulkLoad {
public:
    explicit BulkLoad(TdxMemData &t)
        : m_t(t), m_beforeInsert(std::move(t.beforeInsert)), m_onNewRecord(std::move(t.onNewRecord)),
          m_afterInsert(std::move(t.afterInsert))
    {
        // A moved-from std::function is left in an unspecified state, so the handlers are cleared
        // explicitly.
        t.beforeInsert = nullptr;
        t.onNewRecord = nullptr;
        t.afterInsert = nullptr;
        t.disableControls();
        if (DM && &t == &DM->dxMDPLU)
            DisablePluFieldEvents(*DM);
    }
    // Runs on each way out of ReplacePluTable, on a failing one after restore(). The controls come
    // back last, when the handlers are in place again.
    ~BulkLoad()
    {
        if (DM && &m_t == &DM->dxMDPLU)
            EnablePluFieldEvents(*DM);
        m_t.beforeInsert = std::move(m_beforeInsert);
        m_t.onNewRecord = std::move(m_onNewRecord);
        m_t.afterInsert = std::move(m_afterInsert);
        m_t.enableControls();
    }
    // A copy would give the handlers back twice.
    BulkLoad(const BulkLoad &) = delete;
    BulkLoad &operator=(const BulkLoad &) = delete;

private:
    TdxMemData &m_t;
    std::function<bool(TdxMemData &)> m_beforeInsert;
    std::function<void(TdxMemData &)> m_onNewRecord;
    std::function<void(TdxMemData &)> m_afterInsert;
};

// The price as read back goes into the table here, and only here.
bool setPrice(TdxField field, double price)
{
    return field.setAsFloat(price);
}

} // namespace

// Packets count from 0 and PLUs from 1. For PLUs 5 to 10 with 3 records per packet, start is 4 / 3
// = 1 and count is 9 / 3 - 1 + 1 = 3, which are the packets with PLUs 4 to 12.
PluReadPackets PluUploadPackets(int from, int to, int recsPerPacket)
{
    const int n = std::max(1, recsPerPacket);
    PluReadPackets p;
    p.start = (from - 1) / n;
    p.count = (to - 1) / n - p.start + 1;
    return p;
}

PluReadBackRows ImportUploadedPlu(int machineType, int from, int to, QByteArrayView bytes)
{
    PluReadBackRows out;
    const MachineLimits limits = limitsOf(machineType);
    const int n = std::max(1, limits.pluRecsPerPacket);
    const int r = PluDataRecordSize(machineType, PluRecordNameWidth);
    const qsizetype block = qsizetype(n) * r;
    if (from < 1 || to < from)
        return out;
    int i = from;
    // With from = 5 and 3 records per packet this is (4 % 3) = 1 record, which skips PLU 4 in the
    // first packet.
    qsizetype offset = qsizetype((from - 1) % n) * r;
    for (qsizetype blockStart = 0; blockStart < bytes.size() && i <= to; blockStart += block) {
        // Each packet is cut out on its own, and the last one may be shorter than a full block.
        const QByteArrayView b = bytes.sliced(blockStart, std::min(block, bytes.size() - blockStart));
        for (; offset < b.size() && i <= to; offset += r) {
            const std::optional<TPluDataRec> rec = DecodePluData(span(b), int(offset), machineType, PluRecordNameWidth);
            if (!rec) {
                out.cutTail = true;
                return out;
            }
            // Counts places in the file, not records kept: an empty record uses up its PLU number
            // as well, or the reading would run past `to`.
            ++i;
            if (rec->empty)
                continue;
            // The record is kept all the same; ReplacePluTable decides whether its tax index gets
            // a letter.
            if (rec->taxIndex < 1 || rec->taxIndex > limits.maxTaxIndex)
                out.badTax << rec->number;
            out.plus << *rec;
        }
        // Only the first packet is entered in the middle.
        offset = 0;
    }
    return out;
}

ExtraBarcodeRows ImportUploadedExtraBarcodes(int from, int to, QByteArrayView bytes)
{
    ExtraBarcodeRows out;
    // Runs on while any byte is left, so that an incomplete last entry reaches the decoder and
    // sets cutTail.
    for (qsizetype at = 0; at < bytes.size(); at += CodeEntrySize) {
        const std::optional<TPluDataRec> e = DecodeCodeEntry(span(bytes), int(at));
        if (!e) {
            out.cutTail = true;
            break;
        }
        if (e->empty || e->number < from)
            continue;
        if (e->number > to)
            break;
        out.entries.append({e->number, e->code});
    }
    return out;
}

bool ReplacePluTable(TdxMemData &plu, int machineType, const PluReadBackRows &rows, const ExtraBarcodeRows &barcodes,
                     int maxExtraBarcodes, QString *error)
{
    const MachineLimits limits = limitsOf(machineType);
    // Also bounded by the number of letters, as the tax index selects from TaxLetters below.
    const int maxTax = std::min<int>(limits.maxTaxIndex, int(TaxLetters.size()));
    const int maxExtra = std::clamp(maxExtraBarcodes, 0, PluTableExtraBarcodeFields);
    QHash<int, QStringList> extra;
    for (const auto &[pluNo, code] : barcodes.entries)
        extra[pluNo] << code;

    BulkLoad bulk(plu);
    plu.cancel();
    plu.setFiltered(false);
    const bool wasActive = plu.isActive();
    const QString sortedField = plu.sortedField();
    // Taken before the table is closed, as restore() has no other copy of the rows.
    const QByteArray saved = wasActive ? plu.binaryImage() : QByteArray();
    const auto restore = [&] {
        plu.cancel();
        plu.close();
        plu.setSortedField(sortedField);
        if (wasActive) {
            QString ignored;
            // The message of this load goes to a local string, so the error that led here stays
            // with the caller.
            plu.readBinaryStream(saved, &ignored);
            if (!plu.isActive())
                plu.open();
            plu.first();
        }
    };

    plu.close();
    plu.setSortedField(QString());
    if (!plu.open()) {
        if (error)
            *error = plu.lastError();
        restore();
        return false;
    }
    const PluColumns c(plu);
    QSet<int> filled;
    for (const TPluDataRec &rec : rows.plus) {
        bool ok = plu.append();
        // After the first failure the remaining calls for the record do nothing, and `ok` is
        // tested once before the post. A column the table lacks is skipped and is no failure.
        const auto set = [&](int field, const QVariant &value) {
            if (ok && field >= 0 && !plu.field(field).setValue(value))
                ok = false;
        };
        set(c.PluNo, rec.number);
        set(c.Bcode, rec.code);
        set(c.Name, rec.name);
        if (ok && c.Price >= 0)
            ok = setPrice(plu.field(c.Price), rec.price);
        if (rec.department >= 1 && rec.department <= 255)
            set(c.DepId, rec.department);
        set(c.Stock, rec.stock);
        set(c.WarnStocks, rec.warnStock);
        set(c.Recycle, rec.group);
        set(c.Unit, rec.unit);
        // Index 1 takes the first letter. Any other index outside the range leaves the column
        // unset.
        if (rec.taxIndex >= 1 && rec.taxIndex <= maxTax)
            set(c.TaxIndex, QString::fromLatin1(TaxLetters[size_t(rec.taxIndex - 1)]));
        set(c.Fares, QString::number(rec.fares));
        set(c.WEIGHT, rec.weight);
        for (size_t k = 0; k < 5; ++k) {
            const int add = rec.descriptionNumbers[k];
            const int type = rec.descriptionTypes[k];
            if (add >= 0 && add < DescriptionAddTexts.size())
                set(c.DescriptionAdd[k], DescriptionAddTexts[add]);
            if (type >= 0 && type < DescriptionTypeTexts.size())
                set(c.DescriptionType[k], DescriptionTypeTexts[type]);
        }
        set(c.GDPLUDESCRIPTIONLEN, rec.description);
        set(c.LinkPluNo, rec.linkPluNo);
        // Extra barcodes go to the first record of their PLU.
        if (!filled.contains(rec.number)) {
            filled.insert(rec.number);
            const QStringList codes = extra.value(rec.number);
            for (int k = 0; k < codes.size() && k < maxExtra; ++k)
                set(c.barcode[size_t(k)], codes[k]);
        }
        if (!ok || !plu.post()) {
            // The table's last error is read before restore() works on the table again.
            if (error)
                *error = QStringLiteral("PLU %1: %2").arg(rec.number).arg(plu.lastError());
            restore();
            return false;
        }
    }
    // A successful load ends sorted by PluNo; the earlier sorting comes back only through
    // restore().
    plu.setSortedField(QStringLiteral("PluNo"));
    plu.first();
    return true;
}
