/*
 * Builds record files byte by byte and checks the rows that the decoders make of them: PLU,
 * department and group data, plus extra barcodes merged into PLU rows. Decoding comes first there,
 * because AddExtraBarcodes changes the row vector it is given. The machine type passed to the PLU
 * and group decoders picks the record size, so the hand-written offsets hold for that type alone.
 */
#include "reports/BrowserRecords.h"

#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

namespace {

// A PLU record of machine type 4 (80 bytes at name width 40).
QByteArray pluRecord(int number, const char *codeHex, const char *name, int taxByte)
{
    // codeHex has to hold 14 digits: with any other length, replace() would shift the fields
    // behind the code.
    QByteArray r(80, '\0');
    r.replace(0, 7, QByteArray::fromHex(codeHex));
    r.replace(7, int(qstrlen(name)), name);
    r[47] = char(0x10);
    // Low byte first: 0x10 and 0x27 make 0x2710 = 10000 cents.
    r[48] = char(0x27); // 100.00
    r[51] = char(2);    // department 3
    r[61] = char(taxByte);
    r[62] = char(number & 0xFF);
    r[63] = char(number >> 8);
    return r;
}

QByteArray emptyPlu()
{
    QByteArray r(80, '\0');
    // Seven 0xFF code bytes mark the slot as empty, even though the rest of the record is zero.
    r.replace(0, 7, QByteArray(7, '\xFF'));
    return r;
}

TEST(BrowserRecords, PluRowsSkipEmptySlotsAndTakeExtraBarcodes)
{
    // Three records to a 240-byte block: PLU 1, two empty slots, then PLU 5.
    const QByteArray file = pluRecord(1, "FFFFFFFFFF1234", "BREAD", 0) + emptyPlu() + emptyPlu() +
                            pluRecord(5, "00000000000055", "MILK", 0x0B) + pluRecord(6, "FFFFFFFFFFFF77", "TEA", 8);
    std::vector<TPluDataRow> rows = DecodePluDataFile(file, 4);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].rec.number, 1);
    EXPECT_EQ(str(rows[0].rec.name), "BREAD");
    EXPECT_EQ(str(rows[0].taxLetter), "A");
    EXPECT_EQ(rows[1].rec.number, 5);
    EXPECT_EQ(str(rows[1].taxLetter), ""); // tax byte 11: no letter
    EXPECT_EQ(str(rows[2].taxLetter), "I");
    EXPECT_EQ(rows[2].rec.department, 3);
    EXPECT_DOUBLE_EQ(rows[2].rec.price, 100.0);

    // PLU 5 gets its barcode without the leading zeros, and PLU 9 has no row yet. The entry with
    // number 0 adds no row, so three rows grow to four.
    QByteArray codes = ExtraBarcodeEntry(5, "00000000000001") + ExtraBarcodeEntry(9, "00000000000900") + ExtraBarcodeEntry(0, "00000000000002");
    for (int i = 1; i <= 11; ++i)
        codes += ExtraBarcodeEntry(1, QByteArray::number(1000 + i).rightJustified(14, '0').constData());
    codes += QByteArray(15, '\x01'); // a cut entry adds nothing
    AddExtraBarcodes(rows, codes);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[1].barcodes, QStringList{QStringLiteral("1")});
    // A barcode without its PLU: a row of its own, marked as such.
    EXPECT_EQ(rows[3].rec.number, 9);
    EXPECT_EQ(rows[3].barcodes, QStringList{QStringLiteral("900")});
    EXPECT_TRUE(rows[3].barcodesOnly);
    EXPECT_FALSE(rows[1].barcodesOnly);
    // The eleventh barcode of PLU 1 is dropped.
    ASSERT_EQ(rows[0].barcodes.size(), 10);
    EXPECT_EQ(str(rows[0].barcodes.last()), "1010");
}

TEST(BrowserRecords, RecordSizesByMachineType)
{
    // A block holds whole records: 3 of 80 bytes, 2 of 90 or 2 of 128.
    struct Case {
        int machineType, record, block, groupRecord;
    } cases[] = {{0, 80, 240, 16}, {2, 90, 180, 16}, {4, 80, 240, 16}, {6, 128, 256, 32}};
    for (const Case &c : cases) {
        EXPECT_EQ(PluDataRecordBytes(c.machineType), c.record) << c.machineType;
        EXPECT_EQ(PluDataBlockBytes(c.machineType), c.block) << c.machineType;
        EXPECT_EQ(GroupDataRecordSize(c.machineType), c.groupRecord) << c.machineType;
    }
}

TEST(BrowserRecords, DepartmentAndGroupRows)
{
    QByteArray deps;
    for (int k = 1; k <= 4; ++k) {
        QByteArray r(32, '\0');
        const QByteArray name = "DEP" + QByteArray::number(k);
        r.replace(0, name.size(), name);
        // Bit 0 of this byte comes out as flag: 0x03 sets it for DEP1, 0x02 leaves it off for
        // DEP3.
        r[23] = char(k == 1 ? 0x03 : 0x02);
        if (k == 4)
            r = QByteArray(32, '\xFF');
        // The decoder then builds the name from the number, and flag1 is false although byte 23 is
        // the same as in DEP3.
        if (k == 2)
            r[0] = 0; // an empty name
        deps += r;
    }
    // The 31 bytes at the end are one short of a record and give no row.
    const std::vector<TDepDataRow> d = DecodeDepDataFile(deps + QByteArray(31, '\0'), 100);
    ASSERT_EQ(d.size(), 4u);
    EXPECT_EQ(str(d[0].name), "DEP1");
    EXPECT_TRUE(d[0].flag);
    EXPECT_TRUE(d[0].flag1);
    EXPECT_EQ(str(d[1].name), "GRUPA 2");
    EXPECT_FALSE(d[1].flag1);
    EXPECT_FALSE(d[2].flag);
    EXPECT_TRUE(d[2].flag1);
    EXPECT_EQ(str(d[3].name), "GRUPA 4");
    EXPECT_FALSE(d[3].flag);

    // 1000 bytes hold 62 records of 16 bytes; the 8 bytes left over give no row.
    QByteArray groups(1000, '\0');
    groups.replace(16, 16, QByteArray(16, '\xFF')); // group 2: no price
    groups[7] = char(0xE8);
    groups[8] = char(0x03); // group 1: 10.00
    const std::vector<TGroupDataRow> g = DecodeGroupDataFile(groups, 0);
    ASSERT_EQ(g.size(), 62u);
    EXPECT_DOUBLE_EQ(g[0].price, 10.0);
    EXPECT_DOUBLE_EQ(g[1].price, 0.0);
    EXPECT_EQ(g[61].id, 62);
    // 32-byte records on machine type 6: the price of group 2 at 32 + 7.
    QByteArray wide(64, '\0');
    wide[39] = char(0x64);
    const std::vector<TGroupDataRow> w = DecodeGroupDataFile(wide, 6);
    ASSERT_EQ(w.size(), 2u);
    EXPECT_DOUBLE_EQ(w[1].price, 1.0);
}

} // namespace
