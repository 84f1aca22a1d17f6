/*
 * Turns the raw files read back from a register into rows for display. Each decoder walks its file
 * in fixed-size steps and leaves the field work to DecodeField or to the record decoders; for
 * groups and PLUs the step follows the machine type. PLU rows take two passes: DecodePluDataFile
 * builds them, then AddExtraBarcodes extends the same rows, matched by PLU number. No state is
 * kept between calls.
 */
#include "reports/BrowserRecords.h"

#include "core/FieldCodec.h"
#include "core/SharedConstants.h"

namespace {

RecordBytes bytes(const QByteArray &b)
{
    return RecordBytes(b.constData(), size_t(b.size()));
}

} // namespace

int GroupDataRecordSize(int machineType)
{
    return machineType >= 5 && machineType <= 7 ? 32 : 16;
}

int PluDataRecordBytes(int machineType)
{
    return PluDataRecordSize(machineType, 40);
}

int PluDataBlockBytes(int machineType)
{
    if (machineType == 2)
        return 180;
    if (machineType >= 5 && machineType <= 7)
        return 256;
    return 240;
}

std::vector<TDepDataRow> DecodeDepDataFile(const QByteArray &file, int maxDep)
{
    std::vector<TDepDataRow> rows;
    for (int k = 1; k <= maxDep; ++k) {
        const int at = (k - 1) * DepDataRecordSize;
        // With maxDep 3 and a file of 70 bytes the records start at 0, 32 and 64; the third would
        // need 96 bytes, so two rows result.
        if (qsizetype(at) + DepDataRecordSize > file.size())
            break;
        TDepDataRow row;
        row.depId = k;
        const QString digits = DecodeField(8, file, at, DepDataNameBytes).toString();
        const QString name = DecodeField(3, file, at, DepDataNameBytes).toString();
        // A name field of 18 bytes 0xFF reads as 36 F digits and counts as unset. Such a
        // department, or one with an empty name, gets the numbered text and keeps both flags
        // false.
        if (digits != QString(2 * DepDataNameBytes, u'F') && !name.isEmpty()) {
            row.name = name;
            const quint8 flags = quint8(file[at + DepDataFlagOffset]);
            row.flag = flags & 0x01;
            row.flag1 = flags & 0x02;
        } else {
            row.name = QStringLiteral("GRUPA %1").arg(k);
        }
        rows.push_back(row);
    }
    return rows;
}

std::vector<TGroupDataRow> DecodeGroupDataFile(const QByteArray &file, int machineType)
{
    std::vector<TGroupDataRow> rows;
    const int size = GroupDataRecordSize(machineType);
    for (int k = 1; k <= GroupDataCount; ++k) {
        const int at = (k - 1) * size;
        if (qsizetype(at) + size > file.size())
            break;
        TGroupDataRow row;
        row.id = k;
        const QString digits = DecodeField(8, file, at, 16).toString();
        // A record whose first 16 bytes are all 0xFF keeps price 0 but still gets its row, so
        // group k stays at index k - 1.
        if (digits != QString(32, u'F'))
            row.price = DecodeField(2, file, at + 7, 4, 2).toDouble();
        rows.push_back(row);
    }
    return rows;
}

std::vector<TPluDataRow> DecodePluDataFile(const QByteArray &file, int machineType)
{
    std::vector<TPluDataRow> rows;
    const int r = PluDataRecordBytes(machineType);
    const int b = PluDataBlockBytes(machineType);
    for (qsizetype start = 0; start < file.size(); start += b) {
        // A short last block is read as if padded with zeros.
        QByteArray block = file.mid(start, b);
        const qsizetype got = block.size();
        block.append(QByteArray(b - got, '\0'));
        // Records do not cross block borders. A slot is decoded only if it starts within the real
        // bytes: with 80-byte records and 60 bytes left in the last block, offset 0 is read with
        // 20 padding zeros and offset 80 is not.
        for (int offset = 0; offset < got && offset + r <= b; offset += r) {
            const std::optional<TPluDataRec> rec = DecodePluData(bytes(block), offset, machineType, 40);
            if (!rec || rec->empty)
                continue;
            TPluDataRow row;
            row.rec = *rec;
            if (rec->taxIndex >= 1 && rec->taxIndex <= int(TaxLetters.size()))
                row.taxLetter = QString::fromLatin1(TaxLetters[size_t(rec->taxIndex - 1)]);
            rows.push_back(row);
        }
    }
    return rows;
}

void AddExtraBarcodes(std::vector<TPluDataRow> &rows, const QByteArray &file)
{
    for (qsizetype at = 0; at + CodeEntrySize <= file.size(); at += CodeEntrySize) {
        const std::optional<TPluDataRec> e = DecodeCodeEntry(bytes(file), int(at));
        if (!e || e->empty || e->number == 0)
            continue;
        auto it = std::find_if(rows.begin(), rows.end(), [&](const TPluDataRow &r) { return r.rec.number == e->number; });
        if (it == rows.end()) {
            TPluDataRow row;
            row.rec.number = e->number;
            row.barcodesOnly = true;
            rows.push_back(row);
            // push_back may move the rows in memory, so the iterator has to be taken again.
            it = rows.end() - 1;
        }
        if (it->barcodes.size() < ExtraBarcodeColumns)
            it->barcodes << e->code;
    }
}
