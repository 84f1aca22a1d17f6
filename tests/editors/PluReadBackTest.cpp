/*
 * Builds register uploads byte by byte and checks how they are decoded into PLU rows and extra
 * barcodes, then how those replace the table. The helpers at the top produce whole records, empty
 * slots and barcode entries, which the tests join, cut short or fill with odd values. The plain
 * tests need no table; the fixture at the end opens one and runs both decoders' results through
 * ReplacePluTable.
 */
#include "editors/PluReadBack.h"

#include "core/DataModule.h"
#include "core/ModelLimits.h"
#include "core/SysInfo.h"
#include "core/table/TdxMemData.h"
#include "tests/support/DataModuleFixture.h"
#include "tests/support/TestFiles.h"

#include <QByteArray>
#include <gtest/gtest.h>

namespace {

// Base for the offsets in record(): department at byte 51, tax at 61, number at 62 and 63. The
// shortest record, 80 bytes, still holds them all.
constexpr int W = 40;

int recordSize(int type)
{
    return type == 2 ? 90 : (type >= 5 ? 128 : 80);
}

// A PLU record as a register sends it: name "P<n>", the number at its place.
QByteArray record(int type, int number, quint8 tax = 0, quint8 dep = 0)
{
    // Bytes not set below stay zero, including those after the name. The number is stored low byte
    // first, so 300 gives 0x2C at byte 62 and 1 at byte 63.
    QByteArray r(recordSize(type), '\0');
    r.replace(0, 7, QByteArray::fromHex("00000000000000").left(6) + char(number & 0x7F));
    const QByteArray name = "P" + QByteArray::number(number);
    r.replace(7, name.size(), name);
    r[W + 11] = char(dep);
    r[W + 21] = char(tax);
    r[W + 22] = char(number & 0xFF);
    r[W + 23] = char(number >> 8);
    return r;
}

// An empty slot is all 0xFF and has the full record length, so the records after it keep their
// alignment.
QByteArray slot(int type)
{
    return QByteArray(recordSize(type), char(0xFF));
}

// The packets of PLU numbers first..last back to back, every slot filled.
QByteArray records(int type, int first, int last)
{
    QByteArray out;
    for (int n = first; n <= last; ++n)
        out += record(type, n);
    return out;
}

QList<int> numbers(const PluReadBackRows &rows)
{
    QList<int> out;
    for (const TPluDataRec &r : rows.plus)
        out << r.number;
    return out;
}

// Packets count from 0 and PLU numbers from 1. With three per packet, 5..9 runs from packet
// (5-1)/3 = 1 to (9-1)/3 = 2, hence start 1 and count 2.
TEST(PluReadBack, PacketsOfARange)
{
    struct Case {
        int from, to, perPacket, start, count;
    } cases[] = {{5, 9, 3, 1, 2}, {2, 4, 3, 0, 2}, {1, 1, 2, 0, 1}, {1, 3000, 3, 0, 1000}, {9999, 9999, 2, 4999, 1}};
    for (const Case &c : cases) {
        const PluReadPackets p = PluUploadPackets(c.from, c.to, c.perPacket);
        EXPECT_EQ(p.start, c.start) << c.from << ".." << c.to;
        EXPECT_EQ(p.count, c.count) << c.from << ".." << c.to;
    }
}

TEST(PluReadBack, RecordsOfTheRangeFromTheReceivedPackets)
{
    struct Case {
        const char *what;
        int type, from, to;
        QByteArray bytes;
        QList<int> rows;
        QList<int> badTax;
        bool cutTail;
    };
    // Filled records surround the blank slot, so reading must go on past it to reach PLU 3.
    const QByteArray withBlank = record(0, 1) + slot(0) + record(0, 3);
    const QByteArray badTaxes = record(0, 1, 0xFF) + record(0, 2, 9) + record(0, 3, 8);
    // Packets are whole, so the bytes may hold PLUs outside the range, such as 4 when 5..9 is
    // asked for. badTax lists PLU numbers, not tax bytes, and those PLUs remain in rows. A cut
    // tail is a remainder: 200 bytes at 80 each give two records and 40 left over.
    const Case cases[] = {
        {"packets 1 and 2, the first record skipped", 1, 5, 9, records(1, 4, 9), {5, 6, 7, 8, 9}, {}, false},
        {"two from the first packet, one from the second", 1, 2, 4, records(1, 1, 6), {2, 3, 4}, {}, false},
        {"the first of a type-2 packet only", 2, 1, 1, records(2, 1, 2), {1}, {}, false},
        {"an empty slot adds nothing", 0, 1, 3, withBlank, {1, 3}, {}, false},
        {"a cut tail adds nothing", 0, 1, 3, records(0, 1, 3).left(2 * 80 + 40), {1, 2}, {}, true},
        {"odd length inside the range", 2, 1, 4, records(2, 1, 4).left(3 * 90 + 1), {1, 2, 3}, {}, true},
        {"tax bytes 0xFF and 9 name no letter", 0, 1, 3, badTaxes, {1, 2, 3}, {1, 2}, false},
        {"H on a machine that has no H", 6, 1, 2, record(6, 1, 7) + record(6, 2, 6), {1, 2}, {1}, false},
        {"nothing received", 0, 1, 3, QByteArray(), {}, {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const PluReadBackRows r = ImportUploadedPlu(c.type, c.from, c.to, c.bytes);
        EXPECT_EQ(numbers(r), c.rows);
        EXPECT_EQ(r.badTax, c.badTax);
        EXPECT_EQ(r.cutTail, c.cutTail);
    }
}

// Packs at most 14 digits, two to a byte, into 7 bytes, then the PLU number low byte first and 7
// zero bytes, 16 in all. "111" is padded to 00000000000111 and ends in the bytes 01 11.
QByteArray entry(int pluNo, const char *digits)
{
    QByteArray d(digits);
    d = QByteArray(14 - d.size(), '0') + d;
    return QByteArray::fromHex(d) + char(pluNo & 0xFF) + char(pluNo >> 8) + QByteArray(7, '\0');
}

TEST(PluReadBack, ExtraBarcodesStopAtTheFirstEntryAboveTheRange)
{
    // For the range 2..4, PLU 1 and the all-zero and all-0xFF entries are passed over, but PLU 5
    // ends the reading, so 334 is not taken although PLU 3 is in range. Results keep file order
    // and lose leading zeros: 0222 becomes 222.
    const QByteArray file = entry(1, "111") + QByteArray(16, '\0') + entry(2, "0222") + entry(3, "333") +
                            QByteArray(16, char(0xFF)) + entry(2, "224") + entry(5, "555") + entry(3, "334");
    const ExtraBarcodeRows r = ImportUploadedExtraBarcodes(2, 4, file);
    const QList<QPair<int, QString>> expected = {{2, "222"}, {3, "333"}, {2, "224"}};
    EXPECT_EQ(r.entries, expected);
    EXPECT_FALSE(r.cutTail);

    // Ten of the 16 bytes already include the digits and the PLU number, yet the partial entry
    // must be dropped and reported.
    const ExtraBarcodeRows cut = ImportUploadedExtraBarcodes(1, 9, entry(1, "1") + entry(2, "2").left(10));
    EXPECT_EQ(cut.entries, (QList<QPair<int, QString>>{{1, "1"}}));
    EXPECT_TRUE(cut.cutTail);
}

class PluReadBackTable : public DataModuleFixture {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(startProgram(0));
        ASSERT_TRUE(DM->dxMDPLU.open());
    }
};

// The table holds exactly the PLUs read, each with its extra barcodes in
// file order; what the register cannot name stays empty.
TEST_F(PluReadBackTable, TheReadReplacesTheWholeTable)
{
    TdxMemData &t = DM->dxMDPLU;
    ASSERT_TRUE(t.append());
    // PLU 77 is not among the records read, so the count of three below proves that the old row is
    // gone.
    ASSERT_TRUE(t.fieldByName(QStringLiteral("PluNo")).setAsInteger(77));
    ASSERT_TRUE(t.post());

    // Tax and department bytes count from 0: tax 1 becomes B and department 4 becomes 5. 0xFF in
    // either, or tax 9, must leave the field empty.
    const QByteArray bytes = record(0, 1, 1, 4) + record(0, 2, 0xFF, 0xFF) + record(0, 3, 9);
    const PluReadBackRows rows = ImportUploadedPlu(0, 1, 3, bytes);
    QByteArray file;
    // PLU 1 gets twelve barcodes, 101 to 112; the first and tenth are checked for file order.
    // entry() copies the digits, so the temporary may end with the statement.
    for (int k = 1; k <= 12; ++k)
        file += entry(1, QByteArray::number(100 + k).constData());
    file += entry(3, "3");
    const ExtraBarcodeRows barcodes = ImportUploadedExtraBarcodes(1, 3, file);
    QString error;
    ASSERT_TRUE(ReplacePluTable(t, 0, rows, barcodes, 10, &error)) << str(error);

    ASSERT_EQ(t.recordCount(), 3);
    const auto value = [&t](int row, const char *field) {
        return t.storedValue(QString::fromLatin1(field), t.storagePosition(row)).toString();
    };
    EXPECT_EQ(value(0, "PluNo"), "1");
    EXPECT_EQ(value(0, "Name"), "P1");
    EXPECT_EQ(value(0, "TaxIndex"), "B");
    EXPECT_EQ(value(0, "DepId"), "5");
    EXPECT_EQ(value(0, "barcode1"), "101");
    EXPECT_EQ(value(0, "barcode10"), "110");
    EXPECT_EQ(value(0, "DescriptionAdd1"), "0 - OFF");
    EXPECT_EQ(value(1, "TaxIndex"), "");
    EXPECT_EQ(value(1, "DepId"), "");
    EXPECT_EQ(value(2, "TaxIndex"), "");
    EXPECT_EQ(value(2, "barcode1"), "3");
    EXPECT_EQ(value(2, "barcode2"), "");
}

} // namespace
