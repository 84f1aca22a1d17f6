/*
 * Checks the binary files built for a register from the PLU table: the record file, the
 * extra-barcode file and the list of numbers to delete. Tests append rows to the data module's
 * in-memory table, call Download or BuildDeletePluFile over a number range, and read the files
 * back from the paths in the result. Machine type is shared state that decides record size and
 * optional fields, so a test sets it before building. Expected bytes are written out by hand as
 * hex, which pins offsets, byte order and fill values. The refusal tests also look into the temp
 * folder to see that no file was left behind.
 */
#include "editors/PluDownload.h"
#include "editors/PluRecord.h"

#include "core/DataModule.h"
#include "core/ModelLimits.h"
#include "core/SysInfo.h"
#include "tests/support/DataModuleFixture.h"
#include "tests/support/TestFiles.h"

#include <QDirIterator>
#include <QFile>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Row = std::vector<std::pair<QString, QVariant>>;

// Bytes as upper-case hex, so that a failing comparison shows where.
std::string hexDigits(const QByteArray &bytes)
{
    // toHex gives lower-case digits, so they are raised to match the upper-case constants that
    // some tests compare with directly.
    return bytes.toHex().toUpper().toStdString();
}

// Blanks between the hex digits only group them.
QByteArray fromHex(const char *text)
{
    // QByteArray::fromHex skips characters that are not hex digits, which is what lets "D2040000
    // 04" stand for five bytes.
    return QByteArray::fromHex(QByteArray(text));
}

QByteArray zeros(int n)
{
    return QByteArray(n, '\0');
}

// Gives each test an open data module with an open PLU table and machine type 1, whose records are
// 80 bytes long. The static helpers add rows and read the resulting files.
class PluDownloadFiles : public DataModuleFixture {
protected:
    void SetUp() override
    {
        // A fatal assertion inside a helper only returns from that helper; this wrapper stops
        // SetUp as well, so that the table is not touched when the module failed to open.
        ASSERT_NO_FATAL_FAILURE(openDataModule());
        ASSERT_TRUE(plu().open());
        setMachineType(1);
    }

    static TdxMemData &plu() { return DM->dxMDPLU; }

    // Appends a row as loads from files do: stored as given, no checks.
    static void addPlu(const Row &values)
    {
        // Field and post handlers are off while the row is stored, so tests can hold values that
        // typing would refuse, such as a barcode with letters or a number that is already there.
        DisablePluFieldEvents(*DM);
        ASSERT_TRUE(plu().append());
        // Values are set in list order, so a field named twice ends with the later value.
        for (const auto &[name, value] : values)
            ASSERT_TRUE(plu().fieldByName(name).setValue(value)) << str(name);
        ASSERT_TRUE(plu().post()) << str(plu().lastError());
        EnablePluFieldEvents(*DM);
    }
    static void addReal(int pluNo, const Row &more = {})
    {
        // The tax letter together with the name makes the row a real PLU rather than a blank slot.
        Row row{{"PluNo", pluNo}, {"Name", QStringLiteral("Item %1").arg(pluNo)}, {"TaxIndex", "A"}};
        // The caller's values go after the defaults and so replace them: addReal(6, {{"Name",
        // "Bread"}}) first stores "Item 6" and then "Bread".
        row.insert(row.end(), more.begin(), more.end());
        addPlu(row);
    }

    static QByteArray contents(const QString &fileName)
    {
        QFile f(fileName);
        // ASSERT macros need a function returning void, so this is a non-fatal check; if the open
        // fails, the caller goes on with empty contents.
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << str(fileName);
        return f.readAll();
    }
    // Every file below temp (the folders of the day).
    static QStringList taskFiles()
    {
        QStringList files;
        QDirIterator it(SysInfo.TempPath, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
        return files;
    }
    // Builds the expected delete list: two bytes per number, low byte first and without
    // separators, so 300 becomes 2C 01. The order of the arguments matters because callers compare
    // the bytes in sequence.
    static QByteArray deleteList(std::initializer_list<int> numbers)
    {
        QByteArray out;
        for (int n : numbers) {
            out.append(char(n & 0xFF));
            out.append(char(n >> 8));
        }
        return out;
    }
};

// ---------------------------------------------------------------------------
// Record layouts by machine type, on the worked example: PLUs 2 and 6 real,
// 3 blank (a name but no tax letter), range 1..8.

struct LayoutCase {
    // Everything that differs between machine types in the worked example. Bytes 0 to 71 are the
    // same for all of them and are spelled out in the test.
    int machineType;
    int recordSize;
    // Capacity of the extra-barcode file in records of 16 bytes; the file always has this full
    // size in the example.
    int barcodeRecords;
    // The row's 0.5 becomes 500 thousandths, F4010000 with the low byte first, or zeros for types
    // that do not send it.
    const char *warnStocks; // bytes 72..75
    const char *tail;       // bytes 77.. of PLU 2's record
    const char *tailOfSix;  // bytes 77.. of PLU 6's record
};

// The type 2 tail is five description-add bytes, five description-type bytes, a two-byte link
// number and a flag: 13 bytes from offset 77 fill the record to 90. Add2 shows in the second byte
// of the first group and Type3 in the third byte of the second.
const LayoutCase kLayouts[] = {
    {0, 80, 1024, "00000000", "000000", "000000"},
    {1, 80, 1024, "F4010000", "000000", "000000"},
    // descriptions: Add2 "1 - ...", Type3 "2 - ...", LinkPluNo 12, extra-barcode flag
    {2, 90, 5120, "F4010000", "0001000000 0000020000 0C00 01", "0000000000 0000000000 0000 00"},
    // "Fresh milk" and its terminator, then zeros up to 127
    {6, 128, 1024, "00000000", "4672657368206D696C6B00", ""},
};

// GoogleTest calls this to print the parameter; without it a failure would show the raw bytes of
// the struct.
void PrintTo(const LayoutCase &c, std::ostream *os)
{
    *os << "machine type " << c.machineType;
}

class PluRecordLayouts : public PluDownloadFiles, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(PluRecordLayouts, WorkedExampleIsByteExact)
{
    const LayoutCase &lc = GetParam();
    setMachineType(lc.machineType);
    // Rows go in as 6, 3, 2, so the ascending records in the file cannot come from the order of
    // entry.
    addReal(6, {{"Name", "Bread"}});
    addPlu({{"PluNo", 3}, {"Name", "Orphan"}}); // no tax letter: a blank slot
    addPlu({{"PluNo", 2},
            {"Bcode", "987"},
            {"Name", "Milk"},
            {"Price", 12.34},
            {"DepId", 5},
            {"TaxIndex", "b"},
            {"Stock", 1.5},
            {"WarnStocks", 0.5},
            {"Recycle", 7},
            {"Unit", "szt"},
            {"Fares", "3"}, // not in ticket mode: not sent
            {"WEIGHT", true},
            {"GDPLUDESCRIPTIONLEN", "Fresh milk"},
            {"DescriptionAdd2", "1 - AUTOMATIC"},
            {"DescriptionType3", "2 - ASSIGNED TO PLU NUMBER"},
            {"LinkPluNo", 12},
            {"barcode3", "5901234"}});

    // Collects the value and maximum of each progress call; the text argument is ignored.
    std::vector<std::pair<int, int>> progress;
    const PluDownloadResult r =
        Download(plu(), 1, 8, [&](int value, int maximum, const QString &) { progress.emplace_back(value, maximum); });
    ASSERT_TRUE(r.ok()) << str(r.errors.join('\n'));
    EXPECT_EQ(r.first, 2);
    EXPECT_EQ(r.last, 6);
    EXPECT_EQ(str(r.downloadKind), "UPLU");
    EXPECT_EQ(r.startSlot, 1);
    EXPECT_EQ(r.droppedExtraBarcodes, 0);
    EXPECT_EQ(PluNameLength, 40);

    const QByteArray file = contents(r.pluFile);
    const int R = lc.recordSize;
    // The file runs from the first real PLU to the last, 2 to 6, so it has five records although
    // only two are real.
    ASSERT_EQ(file.size(), 5 * R);

    // Offsets: barcode 0 to 6, two digits a byte; name 7 to 46; price 47, 12.34 as 1234;
    // department 51, stored one lower, 5 as 04; stock 52, 1.5 as 1500; recycle 56; unit 57 with
    // its terminator; tax 61, "b" as 1; number 62; fares 64; weight flag 71; warning stock 72.
    QByteArray two = fromHex("00000000000987") + "Milk" + zeros(36) + fromHex("D2040000 04 DC050000 07") +
                     QByteArray("szt", 4) + fromHex("01 0200 00 000000000000 01") + fromHex(lc.warnStocks) + zeros(1) +
                     fromHex(lc.tail);
    // Only type 6 needs this padding: its text ends at byte 87 of 128. The other tails already
    // fill their records.
    two += zeros(R - two.size());
    EXPECT_EQ(hexDigits(file.mid(0, R)), hexDigits(two));
    // Number 3 is a blank slot while 4 and 5 have no row; both kinds are sent as a record of FF
    // bytes.
    for (int slot = 1; slot <= 3; ++slot)
        EXPECT_EQ(hexDigits(file.mid(slot * R, R)), hexDigits(QByteArray(R, char(0xFF)))) << "PLU " << slot + 2;
    // Row 6 has no department, which is stored as FF and so stays distinct from department 1,
    // stored as 0. Tax letter A is 0 too and falls within the ten zeros after it.
    QByteArray six = zeros(7) + "Bread" + zeros(35) + zeros(4) + fromHex("FF") + zeros(10) + fromHex("0600") +
                     zeros(13) + fromHex(lc.tailOfSix);
    six += zeros(R - six.size());
    EXPECT_EQ(hexDigits(file.mid(4 * R, R)), hexDigits(six));

    const QByteArray barcodes = contents(r.barcodeFile);
    ASSERT_EQ(barcodes.size(), lc.barcodeRecords * 16);
    // An extra-barcode record is 14 digits in seven bytes, the PLU number in two with the low byte
    // first, and seven zeros. Unused records stay FF.
    EXPECT_EQ(hexDigits(barcodes.left(16)), hexDigits(fromHex("00000005901234 0200 00000000000000")));
    EXPECT_EQ(barcodes.mid(16), QByteArray((lc.barcodeRecords - 1) * 16, char(0xFF)));

    // The numbers inside the sent span come first, blank 3 and then the gap as 5 and 4, followed
    // by those outside it: 1 before, 7 and 8 after.
    EXPECT_EQ(hexDigits(contents(r.deleteFile)), hexDigits(deleteList({3, 5, 4, 1, 7, 8})));

    ASSERT_FALSE(progress.empty());
    // Progress starts with the end of the range as its maximum and finishes with the size of the
    // barcode table, so the maximum changes during one download.
    EXPECT_EQ(progress.front(), std::make_pair(0, 8));
    EXPECT_EQ(progress.back().second, lc.barcodeRecords);
}

// The generated suffix, such as Type6, must be unique and limited to letters, digits and
// underscores, as GoogleTest requires of test names.
INSTANTIATE_TEST_SUITE_P(MachineTypes, PluRecordLayouts, ::testing::ValuesIn(kLayouts),
                         [](const auto &info) { return "Type" + std::to_string(info.param.machineType); });

// ---------------------------------------------------------------------------
// Values

// Prices and stocks go from their decimal text to fixed point exactly,
// halves to the even neighbour; binary rounding would store 2.675 as 267
// and 0.0005 as 1.
TEST_F(PluDownloadFiles, FixedPointIsExactDecimal)
{
    // Offset is the position of the four-byte field within an 80-byte record. The bytes have the
    // low byte first: 2.675 is 268 hundredths, 0x10C, hence 0C010000.
    struct Case {
        const char *field;
        double value;
        int offset;
        const char *bytes;
    };
    // Ties show the rule both ways: 0.0005 is half a thousandth and goes to 0, while 0.0015 goes
    // to 2. Negative stocks are sent as 0, and 9999999.99 still fits as 999999999.
    const Case cases[] = {
        {"Price", 12.34, 47, "D2040000"},      {"Price", 2.675, 47, "0C010000"}, {"Price", 0.125, 47, "0C000000"},
        {"Price", 9999999.99, 47, "FFC99A3B"}, {"Stock", 1.5, 52, "DC050000"},   {"Stock", 0.0005, 52, "00000000"},
        {"Stock", 0.0015, 52, "02000000"},     {"Stock", -3, 52, "00000000"},    {"WarnStocks", 0.0025, 72, "02000000"},
        {"WarnStocks", -1, 72, "00000000"},
    };
    int n = 0;
    // Case i becomes PLU i + 1 with no gaps, so its record starts at i * 80 in the file.
    for (const Case &c : cases)
        addReal(++n, {{c.field, c.value}});
    const PluDownloadResult r = Download(plu(), 1, n);
    ASSERT_TRUE(r.ok()) << str(r.errors.join('\n'));
    const QByteArray file = contents(r.pluFile);
    ASSERT_EQ(file.size(), n * 80);
    for (int i = 0; i < n; ++i)
        EXPECT_EQ(hexDigits(file.mid(i * 80 + cases[i].offset, 4)), cases[i].bytes)
            << cases[i].field << " " << cases[i].value;
}

TEST_F(PluDownloadFiles, FaresAreSentOnlyInTicketMode)
{
    IsTicketMode = true;
    addReal(1, {{"Fares", "3"}});
    addReal(2);
    PluDownloadResult r = Download(plu(), 1, 2);
    ASSERT_TRUE(r.ok()) << str(r.errors.join('\n'));
    const QByteArray file = contents(r.pluFile);
    EXPECT_EQ(int(file[64]), 3);
    // The second record has no fares value and sends 0 even in ticket mode.
    EXPECT_EQ(int(file[80 + 64]), 0);

    // A fares value that is no number refuses the whole download, naming the PLU, although the
    // other rows are good.
    addReal(3, {{"Fares", "x"}});
    r = Download(plu(), 1, 3);
    ASSERT_EQ(r.errors.size(), 1);
    EXPECT_TRUE(r.errors[0].contains(QStringLiteral("PLU 3"))) << str(r.errors[0]);
    EXPECT_TRUE(r.downloadKind.isEmpty());
}

// ---------------------------------------------------------------------------
// The delete list and what is sent

TEST_F(PluDownloadFiles, RangeWithoutPluSendsTheDeleteListAlone)
{
    addReal(10);
    const PluDownloadResult r = Download(plu(), 1, 5);
    ASSERT_TRUE(r.ok()) << str(r.errors.join('\n'));
    // The first PLU is looked for from the start of the range upward without regard to its end, so
    // 10 is reported for 1..5 while no record is written.
    EXPECT_EQ(r.first, 10);
    EXPECT_EQ(contents(r.pluFile).size(), 0);
    EXPECT_EQ(hexDigits(contents(r.deleteFile)), hexDigits(deleteList({1, 2, 3, 4, 5})));
    // An empty PLU file would be sent for nothing; the numbers still go.
    EXPECT_EQ(str(r.downloadKind), "DELETEPLU");
}

TEST_F(PluDownloadFiles, NumbersAfterTheLastPluAreDeletedWhenAPluAboveToExists)
{
    addReal(2);
    addReal(9);
    const PluDownloadResult r = Download(plu(), 1, 5);
    ASSERT_TRUE(r.ok()) << str(r.errors.join('\n'));
    // Unlike the first number, the last one stays within the range: 2, not 9. The delete list
    // therefore has to go on to 5 although a PLU follows in the table.
    EXPECT_EQ(r.last, 2);
    EXPECT_EQ(contents(r.pluFile).size(), 80);
    EXPECT_EQ(hexDigits(contents(r.deleteFile)), hexDigits(deleteList({1, 3, 4, 5})));
    EXPECT_EQ(str(r.downloadKind), "UPLU");
    EXPECT_EQ(r.startSlot, 1);
}

TEST_F(PluDownloadFiles, EmptyTableDeletesTheWholeRangeOnce)
{
    const PluDownloadResult r = Download(plu(), 3, 6);
    ASSERT_TRUE(r.ok()) << str(r.errors.join('\n'));
    // With no PLU at all the first number is -1, and the range must still be listed once, not once
    // as "before" and again as "after" the PLUs.
    EXPECT_EQ(r.first, -1);
    EXPECT_EQ(hexDigits(contents(r.deleteFile)), hexDigits(deleteList({3, 4, 5, 6})));
    EXPECT_EQ(str(r.downloadKind), "DELETEPLU");
}

// ---------------------------------------------------------------------------
// Refused tables: nothing is written

TEST_F(PluDownloadFiles, DuplicatePluNumbersAreRefused)
{
    // 7 is there three times but is reported once, and the duplicates are not neighbours in the
    // table.
    for (int n : {4, 7, 5, 4, 7, 7})
        addReal(n);
    EXPECT_EQ(DuplicatePluNumbers(plu()), (QList<int>{4, 7}));

    const PluDownloadResult r = Download(plu(), 1, 10);
    ASSERT_EQ(r.errors.size(), 1);
    EXPECT_TRUE(r.errors[0].contains(QStringLiteral("4, 7"))) << str(r.errors[0]);
    EXPECT_TRUE(r.downloadKind.isEmpty());

    const PluDownloadResult d = BuildDeletePluFile(plu(), 1, 10);
    ASSERT_EQ(d.errors.size(), 1);
    EXPECT_TRUE(d.downloadKind.isEmpty());
    // The check comes before any file is created, for the download and for the delete list alike.
    EXPECT_TRUE(taskFiles().isEmpty()) << str(taskFiles().join(' '));
}

TEST_F(PluDownloadFiles, BarcodesThatAreNoNumbersAreRefused)
{
    // Type 2 is used here with barcode1 and barcode5 next to the main barcode; a bad value in any
    // of them counts.
    setMachineType(2);
    addReal(3, {{"Bcode", "12A4"}});
    addReal(5, {{"Bcode", "5901234123457"}, {"barcode1", "123"}});
    addReal(8, {{"barcode5", "x1"}});
    addPlu({{"PluNo", 9}, {"Bcode", "no"}}); // blank: its barcode is not sent
    const PluDownloadResult r = Download(plu(), 1, 9);
    // Errors are collected over the range, one for each bad PLU, instead of stopping at the first.
    ASSERT_EQ(r.errors.size(), 2) << str(r.errors.join('\n'));
    EXPECT_TRUE(r.errors[0].contains(QStringLiteral("PLU 3"))) << str(r.errors[0]);
    EXPECT_TRUE(r.errors[1].contains(QStringLiteral("PLU 8"))) << str(r.errors[1]);
    EXPECT_TRUE(r.downloadKind.isEmpty());
    EXPECT_TRUE(taskFiles().isEmpty()) << str(taskFiles().join(' '));
}

TEST_F(PluDownloadFiles, ExtraBarcodesBeyondTheRegisterTableAreCounted)
{
    setMachineType(0); // 10 extra barcodes per PLU, 1024 in the register
    // 103 PLUs with 10 codes each make 1030, six more than fit. Code n * 100 + j tells which PLU
    // and field a record came from: 10304 is barcode4 of PLU 103.
    for (int n = 1; n <= 103; ++n) {
        Row barcodes;
        for (int j = 1; j <= 10; ++j)
            barcodes.emplace_back(QStringLiteral("barcode%1").arg(j), QString::number(n * 100 + j));
        addReal(n, barcodes);
    }
    const PluDownloadResult r = Download(plu(), 1, 103);
    // Dropping surplus barcodes does not fail the download; the count is how the caller learns of
    // it.
    ASSERT_TRUE(r.ok()) << str(r.errors.join('\n'));
    EXPECT_EQ(r.droppedExtraBarcodes, 6);
    const QByteArray file = contents(r.barcodeFile);
    ASSERT_EQ(file.size(), 16384);
    // PLU and field order: the last record kept is barcode4 of PLU 103.
    EXPECT_EQ(hexDigits(file.left(16)), hexDigits(fromHex("00000000000101 0100 00000000000000")));
    EXPECT_EQ(hexDigits(file.right(16)), hexDigits(fromHex("00000000010304 6700 00000000000000")));
}

TEST_F(PluDownloadFiles, AFileThatCannotBeWrittenIsReported)
{
    addReal(1);
    QFile blocker(folder.file(QStringLiteral("notafolder")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The temp path now leads through a plain file, so no folder can be created below it.
    SysInfo.TempPath = blocker.fileName() + QLatin1Char('/');

    const PluDownloadResult r = Download(plu(), 1, 1);
    ASSERT_EQ(r.errors.size(), 1);
    // The path is left empty on failure, so it cannot be mistaken for a finished file.
    EXPECT_TRUE(r.pluFile.isEmpty());
    EXPECT_TRUE(r.downloadKind.isEmpty());
    const PluDownloadResult d = BuildDeletePluFile(plu(), 1, 3);
    EXPECT_EQ(d.errors.size(), 1);
    EXPECT_TRUE(d.downloadKind.isEmpty());
}

// ---------------------------------------------------------------------------
// "Delete PLU"

TEST_F(PluDownloadFiles, DeletePluClearsBlankAndMissingNumbers)
{
    addReal(1);
    addPlu({{"PluNo", 3}});
    addReal(5);
    addPlu({{"PluNo", 8}});
    const PluDownloadResult r = BuildDeletePluFile(plu(), 1, 6);
    ASSERT_TRUE(r.ok()) << str(r.errors.join('\n'));
    // 2 and 4 have no row, 3 is blank, and 6 follows the last real PLU in the range. Blank 8 lies
    // beyond the end and is left out.
    EXPECT_EQ(hexDigits(contents(r.deleteFile)), hexDigits(deleteList({2, 3, 4, 6})));
    EXPECT_EQ(str(r.downloadKind), "DELETEPLU");
    EXPECT_FALSE(r.nothingToDelete);
}

TEST_F(PluDownloadFiles, DeletePluWithNothingToDeleteSaysSo)
{
    for (int n = 1; n <= 3; ++n)
        addReal(n);
    const PluDownloadResult r = BuildDeletePluFile(plu(), 1, 3);
    ASSERT_TRUE(r.ok()) << str(r.errors.join('\n'));
    // Nothing to delete is no error: the file exists with size 0, the flag is set, and the empty
    // kind tells the caller that there is nothing to send.
    ASSERT_FALSE(r.deleteFile.isEmpty());
    EXPECT_TRUE(QFile::exists(r.deleteFile));
    EXPECT_EQ(QFile(r.deleteFile).size(), 0);
    EXPECT_TRUE(r.nothingToDelete);
    EXPECT_TRUE(r.downloadKind.isEmpty());
}

} // namespace
