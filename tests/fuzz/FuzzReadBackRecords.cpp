// The records a register sends back, as the decoders and the data browsers
// read them: the first byte chooses the decoder, the second the machine
// type (low three bits) and the name width or start offset.
#include "reports/BrowserRecords.h"
#include "reports/RecordDecoders.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Drives the record decoders with arbitrary bytes, machine types, name widths and offsets,
// including offsets before and past the data. The two control bytes are taken off first, and the
// rest is the record data for whichever decoder the first byte selects. Single-record decoders are
// walked over the data in record-sized steps, while the file decoders get it whole and have their
// row counts checked. The seed builders lay out plausible records, so that mutation starts from
// input that reaches deep into the decoders.
enum Kind { PluData, CodeEntry, PluRealData, Descriptions, DepAndGroup, PluBrowser, KindCount };

RecordBytes span(const QByteArray &b)
{
    return RecordBytes(b.constData(), size_t(b.size()));
}

void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "%s\n", what);
        std::abort();
    }
}

// Builds a zeroed record with a 40-byte name field at offset 7 and the number at 62 and 63, low
// byte first: 5 is stored as 05 00. The name must fit its field and the number 16 bits.
QByteArray pluRecord(int machineType, int number, const char *name)
{
    QByteArray r(PluDataRecordSize(machineType, 40), '\0');
    r[6] = char(0x12);
    // Replacing exactly as many bytes as the name has keeps the record's length, so the fixed
    // offsets below stay right.
    r.replace(7, int(strlen(name)), name);
    r[7 + 40] = char(0x10);
    r[7 + 40 + 4] = char(2);
    r[7 + 40 + 14] = char(1);
    r[40 + 22] = char(number & 0xFF);
    r[40 + 23] = char(number >> 8);
    return r;
}

// The PLU number goes in low byte first at 7 and 8, and the code gets a single non-zero byte at 6.
QByteArray codeEntry(int pluNo, char digit)
{
    QByteArray e(CodeEntrySize, '\0');
    e[6] = digit;
    e[7] = char(pluNo & 0xFF);
    e[8] = char(pluNo >> 8);
    return e;
}

QByteArray seed(Kind kind, quint8 param, const QByteArray &body)
{
    return QByteArray(1, char(kind)) + QByteArray(1, char(param)) + body;
}

} // namespace

std::vector<QByteArray> FuzzSeeds()
{
    std::vector<QByteArray> seeds;
    // A type below 8 leaves the upper bits of the parameter zero, which selects width 40 and
    // offset 0, matching the record built here. The ten extra bytes make a cut-off second record.
    for (int type : {0, 2, 5})
        seeds.push_back(seed(PluData, quint8(type), pluRecord(type, 1, "MILK") + QByteArray(10, '\xFF')));
    seeds.push_back(seed(CodeEntry, 0, codeEntry(3, 0x45) + codeEntry(0, 0) + QByteArray(16, '\xFF')));
    seeds.push_back(seed(PluRealData, 2, QByteArray("\x04\0\0\0", 4) + pluRecord(2, 5, "BREAD")));
    QByteArray desc(PluDescriptionRecordSize, '\0');
    desc.replace(0, 5, "LINE1");
    desc[34] = char(7);
    desc[36] = char(2);
    seeds.push_back(seed(Descriptions, 0, desc + desc));
    QByteArray dep(DepDataRecordSize, '\xFF');
    dep.replace(0, 6, "DEPT1\0");
    dep[DepDataFlagOffset] = char(3);
    seeds.push_back(seed(DepAndGroup, 5, dep + QByteArray(DepDataRecordSize, '\xFF') + dep));
    const QByteArray plus = pluRecord(0, 1, "A") + pluRecord(0, 2, "B");
    // The length prefix covers the PLU records only. Of the two code entries after them, the first
    // belongs to PLU 1 and the second names PLU 9, which is not among the records.
    seeds.push_back(seed(PluBrowser, 0,
                         QByteArray(1, char(plus.size() & 0xFF)) + QByteArray(1, char(plus.size() >> 8)) + plus +
                             codeEntry(1, 0x11) + codeEntry(9, 0x22)));
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 2)
        return 0;
    // The modulo lets any byte choose a decoder: 8 % 6 gives PluRealData.
    const Kind kind = Kind(data[0] % KindCount);
    const int machineType = data[1] & 7;
    // The same five bits serve as width index, offset and department limit. A byte of 0x4A gives
    // machine type 2 and param 9, hence width 18 and start 9.
    const int param = data[1] >> 3; // 0..31
    const QByteArray file = FuzzBytes(data + 2, size - 2);
    const RecordBytes bytes = span(file);
    // The widths the registers use, and a few no register has.
    static const int widths[] = {40, 18, 24, 32, 1, 0, -1, 255};
    const int width = widths[param % 8];
    const int start = param;
    switch (kind) {
    case PluData: {
        // The odd widths could make the record size zero or negative; a step of at least 1 keeps
        // the loop finite.
        const int step = std::max(1, PluDataRecordSize(machineType, width));
        // The bound is inclusive so that decoding is also tried exactly at the end of the data,
        // where no byte is left.
        for (int at = start % 8; at <= file.size(); at += step)
            DecodePluData(bytes, at, machineType, width);
        // Tries an offset before the data; with param 0 it is simply offset 0 again.
        DecodePluData(bytes, -start, machineType, width);
        break;
    }
    case CodeEntry:
        for (int at = start % 16; at <= file.size(); at += CodeEntrySize) {
            const std::optional<TPluDataRec> e = DecodeCodeEntry(bytes, at);
            // Holds in both directions: an entry that fits must decode, and one that runs past the
            // end must not.
            check(e.has_value() == (at + CodeEntrySize <= file.size()), "code entry decoded outside the data");
            if (e)
                check(e->code.size() <= 14, "code entry longer than 14 digits");
        }
        break;
    case PluRealData: {
        const int step = std::max(1, PluRealDataRecordBytes(machineType, width));
        for (int at = start % 8; at <= file.size(); at += step)
            DecodePluRealData(bytes, at, machineType, width);
        break;
    }
    case Descriptions:
        for (int at = start % 40; at <= file.size(); at += PluDescriptionRecordSize) {
            DecodePluDescription(bytes, at);
            DecodeGeneralDescription(bytes, at);
        }
        break;
    case DepAndGroup: {
        // Ranges from 1 to 249, so the limit is never zero.
        const int maxDep = 1 + param * 8;
        const std::vector<TDepDataRow> deps = DecodeDepDataFile(file, maxDep);
        check(deps.size() <= size_t(maxDep), "more departments than asked for");
        const std::vector<TGroupDataRow> groups = DecodeGroupDataFile(file, machineType);
        check(groups.size() <= size_t(GroupDataCount), "more than 100 groups");
        break;
    }
    case PluBrowser: {
        // The PLU file, then the extra-barcode file; a two-byte length (low
        // first) splits them.
        if (file.size() < 2)
            break;
        // The split may exceed the data: mid() then returns what there is, and the extra part
        // comes out empty.
        const qsizetype split = quint8(file[0]) | quint8(file[1]) << 8;
        const QByteArray plus = file.mid(2, split), extra = file.mid(2 + split);
        std::vector<TPluDataRow> rows = DecodePluDataFile(plus, machineType);
        // A loose cap of one row per ten bytes plus one: 25 bytes allow 3 rows.
        check(rows.size() <= size_t(plus.size() / 10 + 1), "more PLU rows than records");
        AddExtraBarcodes(rows, extra);
        for (const TPluDataRow &row : rows)
            check(row.barcodes.size() <= ExtraBarcodeColumns, "more extra barcodes than columns");
        break;
    }
    // Cannot be reached after the modulo; it is listed so that the switch names every enumerator.
    case KindCount:
        break;
    }
    return 0;
}
