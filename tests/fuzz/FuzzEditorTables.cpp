// The editors' read-back into their tables: departments, groups, the PLU
// table with its extra barcodes (and the duplicate check against the
// register's records), hot keys and descriptions. The first byte chooses
// the loader, the second the machine type; a load is all or nothing.
#include "core/DataModule.h"
#include "core/ModelLimits.h"
#include "core/SysInfo.h"
#include "core/table/TdxMemData.h"
#include "editors/DepartmentRecord.h"
#include "editors/DescriptionFile.h"
#include "editors/GroupRecord.h"
#include "editors/HotkeyTable.h"
#include "editors/PluDuplicates.h"
#include "editors/PluReadBack.h"
#include "editors/PluRecord.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Runs the editors' importers over arbitrary bytes and aborts when a table or a built file breaks
// its rule. The entry point sets the machine type first, because record sizes and limits depend on
// it, then passes the remaining bytes to one loader. The tables belong to a data module that lives
// as long as the process, so a load meets rows left by earlier inputs; that is why an image is
// taken before it and compared after a failure. Texts, findings and refusals are not judged, only
// counts, sizes and unchanged tables.
enum Kind { Departments, Groups, Plu, Hotkeys, Descriptions, KindCount };

void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "%s\n", what);
        std::abort();
    }
}

// The data module once per process, as the program has it after start.
TDM &Module()
{
    static TDM *dm = [] {
        if (!CreateDataModule()) {
            std::fprintf(stderr, "no data module\n");
            std::abort();
        }
        return DM;
    }();
    return *dm;
}

// The type is global and stays set between inputs, so the limits are worked out again only when it
// changes.
void useMachineType(int type)
{
    if (MachineType != type) {
        MachineType = type;
        ApplyAllLimits();
    }
}

// A load that fails leaves the table as it was; one that succeeds holds
// what was read.
void checkLoad(TdxMemData &t, const QByteArray &before, bool ok, int expected)
{
    // Both outcomes are legal for any input, but nothing between them: either exactly the expected
    // number of rows, or an image equal byte for byte to the one taken before the load.
    if (ok)
        check(t.recordCount() == expected, "the table does not hold the records read");
    else
        check(t.binaryImage() == before, "a failed load changed the table");
}

QByteArray seed(Kind kind, int machineType, const QByteArray &body)
{
    return QByteArray(1, char(kind)) + QByteArray(1, char(machineType)) + body;
}

// Low byte first, as plu() reads it back: 300 becomes 2C 01. Bits above the sixteenth are dropped.
QByteArray u16(int v)
{
    return QByteArray(1, char(v & 0xFF)) + QByteArray(1, char((v >> 8) & 0xFF));
}

void plu(int machineType, const QByteArray &rest)
{
    // from, count, length of the PLU file (two bytes each, low first), the
    // PLU file, the extra-barcode file.
    if (rest.size() < 6)
        return;
    const auto at = [&](int i) { return int(quint8(rest[i]) | quint8(rest[i + 1]) << 8); };
    // Both ends belong to the range, so it holds one PLU more than the second number says: the
    // seeds' 0 and 9 give 1 to 10, ten PLUs.
    const int from = 1 + at(0), to = from + at(2);
    // The stated length may exceed what is there: mid() then takes all that is left for the PLU
    // file, and the extra-barcode file is empty.
    const QByteArray plus = rest.mid(6, at(4)), extra = rest.mid(6 + at(4));
    const PluReadBackRows rows = ImportUploadedPlu(machineType, from, to, plus);
    const ExtraBarcodeRows barcodes = ImportUploadedExtraBarcodes(from, to, extra);
    check(rows.plus.size() <= to - from + 1, "more PLUs than the range holds");
    TdxMemData &t = Module().dxMDPLU;
    const QByteArray before = t.binaryImage();
    QString error;
    const bool ok = ReplacePluTable(t, machineType, rows, barcodes, MaxExtraBarcodes, &error);
    checkLoad(t, before, ok, int(rows.plus.size()));
    // Runs after a failed load too, on whatever rows the table still holds. The register's side is
    // given as the raw files, so the comparison reads the fuzzed bytes itself instead of the
    // imported rows.
    const LocalPluCodes codes = CollectLocalCodes(t, from, to, MaxExtraBarcodes, 1000);
    QStringList findings;
    CheckLocalBarcodes(codes, findings);
    CheckLocalNames(codes, findings);
    CompareEcrPluRecords(codes, plus, machineType, findings);
    CompareEcrExtraBarcodes(codes, extra, MaxPluCount, findings);
}

void hotkeys(int machineType, const QByteArray &file)
{
    HotkeyNames &names = HotkeyNameLists();
    // Must come before the import and the build, which both use these lists; they outlive the call
    // and may still be set for another machine type.
    names.apply(machineType);
    const int count = HotkeyCountFor(machineType);
    const QList<HotkeyRow> rows = ImportHotkeyBytes(file, count, machineType, names);
    // Holds for a file of any length, even an empty one.
    check(rows.size() == count, "not one row per key");
    // What was read goes back as it came.
    QByteArray built;
    QString error;
    if (BuildHotkeyBytes(rows, machineType, names, HotkeyTypeTexts::current(), &built, &error))
        check(built.size() == HotkeyFileSize(count), "a hot-key file of the wrong size");
}

void descriptions(quint8 param, const QByteArray &file)
{
    const DescriptionTraits &traits = param & 0x80 ? GeneralDescriptionTraits() : PluDescriptionTraits();
    // The low seven bits move a window of 501 numbers in steps of 50: 0 gives 1 to 501, 127 gives
    // 6351 to 6851. Bit 7 has already chosen the traits.
    const int from = 1 + (param & 0x7F) * 50, to = from + 500;
    const QMap<int, QStringList> texts = CollectUploadedDescriptions(traits, file);
    const QList<DescriptionRow> rows = UploadedDescriptionRows(traits, texts, from, to);
    for (const DescriptionRow &row : rows)
        check(row.texts.size() <= DescriptionsPerRow, "more than five descriptions in a row");
    BuildDescriptionRecords(traits, rows, from, to);
}

} // namespace

std::vector<QByteArray> FuzzSeeds()
{
    std::vector<QByteArray> seeds;
    QByteArray dep(DepartmentRecordSize, '\xFF');
    dep.replace(0, 8, QByteArray("Pieczywo"));
    // The record was filled with 0xFF, so the zero that ends the eight-letter name has to be set
    // by hand.
    dep[8] = '\0';
    dep[DepartmentFlagOffset] = char(1);
    seeds.push_back(seed(Departments, 0, dep + QByteArray(DepartmentRecordSize, '\xFF') + dep.left(20)));

    for (int type : {0, 5}) {
        QByteArray group(GroupRecordSize(type) * 3, '\0');
        group[GroupPriceOffset] = char(0x10);
        group[GroupPriceOffset + 1] = char(0x27);
        if (GroupNamesSent(type))
            group.replace(GroupNameOffset, 5, "Ryby\0");
        group.replace(GroupRecordSize(type), GroupRecordSize(type), QByteArray(GroupRecordSize(type), '\xFF'));
        seeds.push_back(seed(Groups, type, group));
    }

    for (int type : {0, 2, 5}) {
        QByteArray plus;
        for (int n = 1; n <= 3; ++n) {
            QByteArray r(PluRecordSize(type), '\0');
            r[6] = char(0x40 + n);
            r.replace(7, 5, QByteArray("PLU_") + char('0' + n));
            r[7 + 40] = char(n * 10);
            r[7 + 40 + 14] = char(n - 1);
            r[40 + 22] = char(n);
            plus += r;
        }
        QByteArray extra(ExtraBarcodeRecordSize, '\0');
        extra[6] = char(0x77);
        extra[7] = char(2);
        // The length of the PLU file tells plu() where the barcodes begin. The same barcode record
        // goes in twice, to give the import a repeated entry.
        seeds.push_back(seed(Plu, type, u16(0) + u16(9) + u16(plus.size()) + plus + extra + extra));
    }

    for (int type : {0, 2, 5}) {
        QByteArray keys(HotkeyFileSize(HotkeyCountFor(type)), '\xFF');
        const char records[][10] = {{1, 1, 0, 7, 0, 0, 0, 0, 0, 0}, {2, 2, 0, 3, 0, 0, 0, 0, 0, 0},
                                    {3, 3, 0, 0x35, 0, 0, 0, 0, 0, 0}};
        // The explicit length matters: the records contain zero bytes, and a plain string would
        // stop at the first. Keys after the third stay filled with 0xFF.
        for (int k = 0; k < 3; ++k)
            keys.replace(k * HotkeyRecordSize, HotkeyRecordSize, QByteArray(records[k], HotkeyRecordSize));
        seeds.push_back(seed(Hotkeys, type, keys));
    }

    QByteArray desc(DescriptionRecordSize, '\0');
    desc.replace(0, 6, "Świeże");
    desc[34] = char(3);
    desc[36] = char(3);
    QByteArray end(DescriptionRecordSize, '\0');
    end[34] = end[35] = char(0xFF);
    seeds.push_back(seed(Descriptions, 0, desc + desc + end));
    // 0x80 sets only bit 7, which selects the general traits with the window at 1 to 501; this
    // file has no closing 0xFF record.
    seeds.push_back(seed(Descriptions, 0x80, desc + desc));
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 2)
        return 0;
    TDM &dm = Module();
    const Kind kind = Kind(data[0] % KindCount);
    const int machineType = data[1] % MachineTypeCount;
    useMachineType(machineType);
    const QByteArray rest = FuzzBytes(data + 2, size - 2);
    QString error;
    switch (kind) {
    case Departments: {
        const QByteArray before = dm.dxMDDep.binaryImage();
        // Whole division drops an incomplete last record: two and a half records must give two
        // rows. The limit caps a longer file.
        const int expected = int(std::min<qsizetype>(MaxDepCount, rest.size() / DepartmentRecordSize));
        checkLoad(dm.dxMDDep, before, ImportDepartmentFile(dm.dxMDDep, rest, MaxDepCount, &error), expected);
        break;
    }
    case Groups: {
        const QByteArray before = dm.dxMdGroup.binaryImage();
        const int expected = int(std::min<qsizetype>(GroupCount, rest.size() / GroupRecordSize(machineType)));
        const bool ok = ImportGroupFile(dm.dxMdGroup, rest, machineType, dm.PriceLimit, &error);
        checkLoad(dm.dxMdGroup, before, ok, expected);
        QByteArray built;
        // After a failed load the table still holds an earlier input's rows, perhaps of another
        // machine type, so nothing is built from it.
        if (ok)
            BuildGroupFile(dm.dxMdGroup, machineType, &built, &error);
        break;
    }
    case Plu:
        plu(machineType, rest);
        break;
    case Hotkeys:
        hotkeys(machineType, rest);
        break;
    case Descriptions:
        // Gets the raw byte, not machineType, since the modulo would lose the bits that choose
        // traits and window.
        descriptions(data[1], rest);
        break;
    case KindCount:
        break;
    }
    return 0;
}
