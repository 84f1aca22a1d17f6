// The department, group and hot-key files the editors build and read back.

#include "editors/DepartmentRecord.h"
#include "editors/GroupRecord.h"
#include "editors/HotkeyTable.h"
#include "editors/RowRangeSheet.h"

#include "core/DataModule.h"
#include "core/Language.h"
#include "core/ModelLimits.h"
#include "core/SysInfo.h"
#include "core/table/Cp1250.h"
#include "core/table/TdxMemData.h"
#include "tests/support/DataModuleFixture.h"
#include "tests/support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <functional>

namespace {

// QByteArray::fromHex skips characters that are not hex digits, so the texts below may be grouped
// with spaces: "03 01 01 D2" gives four bytes.
QByteArray fromHex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text));
}

QByteArray ff(int n)
{
    return QByteArray(n, char(0xFF));
}

// Each test starts with the data module open, machine type 0 set and both tables open. The helpers
// fill those tables and build files from them; the file functions take the machine type as an
// argument, so a test can cover several types without changing the module's.
class RegisterTables : public DataModuleFixture {
protected:
    void SetUp() override
    {
        // The configuration file has to be in place before the data module opens, so this line
        // stays ahead of openDataModule().
        folder.writeConfig("[LANGUAGE]\r\ndefault=1\r\n");
        // A fatal failure inside a helper returns from that helper alone; the macro makes SetUp
        // stop as well, before DM is used.
        ASSERT_NO_FATAL_FAILURE(openDataModule());
        setMachineType(0);
        ASSERT_TRUE(dep().open());
        ASSERT_TRUE(group().open());
    }
    void TearDown() override
    {
        DataModuleFixture::TearDown();
        // The name lists are shared and are not put back by the base TearDown. Assigning a fresh
        // object keeps the names one test applied from reaching the next.
        HotkeyNameLists() = HotkeyNames();
    }
    // Both accessors go through DM, so they may be called only while the data module exists.
    static TdxMemData &dep() { return DM->dxMDDep; }
    static TdxMemData &group() { return DM->dxMdGroup; }

    // Adds one department by append, field writes and post. An ASSERT that fails in here ends this
    // helper, not the calling test; the comparison of the built bytes then shows the missing
    // record.
    static void addDep(int id, const QString &name, bool flag, bool flag1)
    {
        ASSERT_TRUE(dep().append());
        dep().fieldByName(QStringLiteral("DepId")).setAsInteger(id);
        // With an empty name the Name field is not written at all and stays as append() left it.
        // The round trip uses this for department 4.
        if (!name.isEmpty())
            ASSERT_TRUE(dep().fieldByName(QStringLiteral("Name")).setAsString(name));
        dep().fieldByName(QStringLiteral("Flag")).setAsBoolean(flag);
        dep().fieldByName(QStringLiteral("Flag1")).setAsBoolean(flag1);
        ASSERT_TRUE(dep().post()) << str(dep().lastError());
    }
    // The price is given in whole currency units, such as 2.5; the file holds it in hundredths.
    // Without a name RecycleName is left unwritten.
    static void addGroup(int id, double price, const QString &name = {})
    {
        ASSERT_TRUE(group().append());
        group().fieldByName(QStringLiteral("GroupId")).setAsInteger(id);
        ASSERT_TRUE(group().fieldByName(QStringLiteral("Price")).setAsFloat(price));
        if (!name.isEmpty())
            group().fieldByName(QStringLiteral("RecycleName")).setAsString(name);
        ASSERT_TRUE(group().post()) << str(group().lastError());
    }
    // EXPECT is used because ASSERT returns without a value and so cannot stand in a function
    // returning bytes. After a failed build the caller's size check fails too.
    static QByteArray groupFile(int machineType)
    {
        QByteArray file;
        QString error;
        EXPECT_TRUE(BuildGroupFile(group(), machineType, &file, &error)) << str(error);
        return file;
    }
    // The names are applied for the same machine type the file is built for, because the text of a
    // value is looked up in that type's lists.
    static QByteArray hotkeyFile(const QList<HotkeyRow> &rows, int machineType)
    {
        HotkeyNames names;
        names.apply(machineType);
        QByteArray file;
        QString error;
        EXPECT_TRUE(BuildHotkeyBytes(rows, machineType, names, HotkeyTypeTexts::current(), &file, &error))
            << str(error);
        return file;
    }
    // The key number `at` counts from 1 and must lie within `count`. keys(10, 3, row) fills
    // rows[2] and leaves the other nine rows blank.
    static QList<HotkeyRow> keys(int count, int at, const HotkeyRow &row)
    {
        QList<HotkeyRow> rows(count);
        rows[at - 1] = row;
        return rows;
    }
};

// One built file per case: its size and the bytes at one place.
TEST_F(RegisterTables, BuiltFilesHoldTheRecordsByteForByte)
{
    // The lambdas below capture these two texts by value, so each stored build function carries
    // its own copy.
    const QString plu = QStringLiteral("HOTKEY_PLU");
    const QString report = QStringLiteral("HOTKEY_REPORT");
    // `size` is the length of the whole file, while `bytes` is compared from `offset` on. The
    // build functions run later, in the loop, after the tables were reopened.
    const struct Case {
        const char *what;
        std::function<QByteArray()> build;
        int size;
        int offset;
        QByteArray bytes;
    } cases[] = {
        {"department 5 FRUIT, both flags",
         [] {
             // Department 5 starts at 4 * 32 = 128. Its record is 18 bytes of name (5 letters,
             // 0x00, 12 x 0xFF), 5 x 0xFF, the flag byte and 8 x 0xFF. Flag is bit 0 and Flag1 bit
             // 1, so both give 0x03. The file has 99 such records, 3168 bytes.
             addDep(5, QStringLiteral("FRUIT"), true, true);
             return BuildDepartmentFile(dep(), MaxDepCount);
         },
         3168, 4 * 32, fromHex("465255495400") + ff(12) + ff(5) + fromHex("03") + ff(8)},
        {"18-character name: no 0x00, byte 18 is 0xFF",
         [] {
             // Eighteen letters fill the name place completely, so there is no room for a
             // terminating 0x00 and the filler starts right after them.
             addDep(1, QStringLiteral("ABCDEFGHIJKLMNOPQR"), false, false);
             return BuildDepartmentFile(dep(), MaxDepCount);
         },
         3168, 0, QByteArray("ABCDEFGHIJKLMNOPQR") + ff(5) + fromHex("00") + ff(8)},
        {"flag byte 0x02",
         [] {
             // In code page 1250 the four letters take four bytes, so 4 + 1 + 13 again makes 18.
             // UTF-8 would need seven bytes and shift the filler.
             addDep(2, QStringLiteral("Łódź"), false, true);
             return BuildDepartmentFile(dep(), MaxDepCount);
         },
         3168, 32, toCp1250(QStringLiteral("Łódź")) + fromHex("00") + ff(13) + ff(5) + fromHex("02") + ff(8)},
        {"a missing department is 32 x 0xFF",
         [] {
             // The neighbours 49 and 51 are present, so the gap for 50 at 49 * 32 must come from
             // the department number and not from the order of the records.
             addDep(49, QStringLiteral("A"), true, false);
             addDep(51, QStringLiteral("B"), true, false);
             return BuildDepartmentFile(dep(), MaxDepCount);
         },
         3168, 49 * 32, ff(32)},
        {"group 3 at 2.50 on machine type 1",
         [] {
             // 2.50 is 250 hundredths, 0xFA, stored little-endian in four bytes from byte 7 of a
             // 16-byte record. Group 3 starts at 2 * 16 = 32.
             addGroup(3, 2.5);
             return groupFile(1);
         },
         1792, 2 * 16, QByteArray(7, '\0') + fromHex("FA000000") + QByteArray(5, '\0')},
        {"machine type 1: a zero trailer of 192 bytes",
         [] {
             // 9999999.99 is 999999999 hundredths, 0x3B9AC9FF, low byte first. The last record
             // starts at 1584 and ends at 1600; the 192 zero bytes after it make 1792.
             addGroup(100, 9999999.99);
             return groupFile(1);
         },
         1792, 99 * 16, QByteArray(7, '\0') + fromHex("FFC99A3B") + QByteArray(5 + 192, '\0')},
        {"machine type 6: demo group 1",
         [] {
             // Records are 32 bytes long here: the price is at byte 7 as before, and the name
             // follows at byte 11. 0x2774 is 10100 hundredths, a price of 101.00.
             QString error;
             EXPECT_TRUE(FillGroups(group(), 6, true, &error)) << str(error);
             return groupFile(6);
         },
         3328, 0, QByteArray(7, '\0') + fromHex("74270000") + QByteArray("Recyle1") + QByteArray(1 + 7 + 6, '\0')},
        {"machine type 6: a missing group is zeros, then 128 zero bytes",
         [] {
             // Unlike a missing department, a missing group is filled with zeros. The bytes
             // compared run from group 100 at 3168 to the end of the file at 3328.
             addGroup(1, 1);
             return groupFile(6);
         },
         3328, 99 * 32, QByteArray(32 + 128, '\0')},
        {"PLU key 3, sign 1, PLU 1234",
         [plu] {
             // A key record has ten bytes: key number, type, sign and a seven-byte little-endian
             // value. Key 3 lies at 2 * 10 = 20, and 1234 is 0x04D2, written D2 04. The following
             // key is blank, hence ten 0xFF.
             return hotkeyFile(keys(10, 3, {plu, QStringLiteral("1"), QStringLiteral("1234")}), 0);
         },
         256, 20, fromHex("03 01 01 D2 04 00 00 00 00 00") + ff(10)},
        {"ten empty keys", [] { return hotkeyFile(QList<HotkeyRow>(10), 0); }, 256, 0, ff(256)},
        {"76 empty keys", [] { return hotkeyFile(QList<HotkeyRow>(76), 2); }, 768, 0, ff(768)},
        {"a PLU value that is no number is zero",
         [plu] {
             // Neither text is read in part: "12a" gives 0, not 12, and the sign "x" gives 0 too.
             // The key still gets its number and type.
             return hotkeyFile(keys(10, 1, {plu, QStringLiteral("x"), QStringLiteral("12a")}), 0);
         },
         256, 0, fromHex("01 01 00 00 00 00 00 00 00 00")},
        {"machine type 0: report entry 11 chosen in the dialog is code 11, not entry 1's",
         [report] {
             // Entries count from 0, so entry 10 is code 11, 0x0B. The list holds this name twice,
             // and only the recorded list and entry tell the two apart.
             return hotkeyFile(
                 keys(10, 2, {report, {}, QStringLiteral("Z unpaid ticket report"), HotkeyList::Reports, 10}), 0);
         },
         256, 10, fromHex("02 02 00 0B 00 00 00 00 00 00")},
        {"machine type 0: the same name from a file is the first entry's code",
         [report] {
             // This row carries no list or entry, so the name is searched for. The first match is
             // entry 0, which is code 1.
             return hotkeyFile(keys(10, 2, {report, {}, QStringLiteral("Z unpaid ticket report")}), 0);
         },
         256, 10, fromHex("02 02 00 01 00 00 00 00 00 00")},
        {"machine type 5: report \"07 X Cashiers' cash report\" is code 22",
         [report] {
             // The number 07 in the name stands for entry 6, and entry 6 of the reports has code
             // 22, 0x16, on this machine type.
             return hotkeyFile(keys(10, 1, {report, {}, QStringLiteral("07 X Cashiers' cash report")}), 5);
         },
         256, 0, fromHex("01 02 00 16 00 00 00 00 00 00")},
        {"machine type 6: payment \"payment 3\" is code 11",
         [] {
             // Payment 3 is entry 2, and payment codes start at 9, so 9 + 2 = 11, 0x0B.
             return hotkeyFile(keys(10, 1, {QStringLiteral("HOTKEY_PAYMENTS"), {}, QStringLiteral("payment 3")}), 6);
         },
         256, 0, fromHex("01 03 00 0B 00 00 00 00 00 00")},
        {"machine type 7: other \"16 Find a barcode\" is code 27",
         [] {
             // Number 16 is entry 15, whose code is 27, 0x1B. The type byte is 3, the same as for
             // payments; the two kinds are told apart by their codes, since payments take 9 to 18
             // and the others leave that range free.
             return hotkeyFile(keys(10, 1, {QStringLiteral("HOTKEY_OTHER"), {}, QStringLiteral("16 Find a barcode")}),
                               7);
         },
         256, 0, fromHex("01 03 00 1B 00 00 00 00 00 00")},
        {"an unknown type text is type 0, code 0",
         [] {
             // The type texts are compared with regard to case. The key is still written as a
             // record with its number instead of being left blank as 0xFF.
             return hotkeyFile(keys(10, 1, {QStringLiteral("hotkey_plu"), {}, QStringLiteral("5")}), 0);
         },
         256, 0, fromHex("01 00 00 00 00 00 00 00 00 00")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(dep().isActive());
        // Closing and reopening gives each case empty tables. Otherwise departments 5, 1 and 2 of
        // the first cases would also stand in the file of the fourth.
        dep().close();
        dep().open();
        group().close();
        group().open();
        const QByteArray file = c.build();
        EXPECT_EQ(file.size(), c.size);
        // mid() cuts at the end of the data, so a file that is too short gives a plain mismatch
        // here instead of a read past its end.
        EXPECT_EQ(hex(file.mid(c.offset, c.bytes.size())), hex(c.bytes));
    }
}

TEST_F(RegisterTables, FunctionCodesOfMachineTypesFiveToSevenAndTheirInverses)
{
    // The index is the entry and the value its code: reports[6] is 22. The 22 codes cover 1 to 23
    // without 10.
    const QList<int> reports = {1, 2, 3, 4, 5, 6, 22, 7, 8, 23, 9, 11, 12, 13, 14, 15, 16, 18, 19, 17, 20, 21};
    // These 25 codes cover 1 to 36 without 9 to 18, which belong to the payments, and without 26.
    const QList<int> others = {1,  2,  3,  4,  5,  6,  7,  19, 20, 21, 8,  22, 23,
                               24, 25, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36};
    for (int type : {5, 6, 7}) {
        SCOPED_TRACE(type);
        for (int e = 0; e < reports.size(); ++e) {
            EXPECT_EQ(HotkeyFunctionCode(HotkeyList::Reports, e, type), reports[e]) << e;
            // The inverse must hold for each entry, because a file read back finds its names
            // through it.
            EXPECT_EQ(HotkeyEntryOfCode(HotkeyList::Reports, reports[e], type), e);
        }
        for (int e = 0; e < others.size(); ++e) {
            EXPECT_EQ(HotkeyFunctionCode(HotkeyList::Others, e, type), others[e]) << e;
            EXPECT_EQ(HotkeyEntryOfCode(HotkeyList::Others, others[e], type), e);
        }
        // Ten payments take the codes 9 to 18, exactly the range left out of the others.
        for (int e = 0; e < 10; ++e)
            EXPECT_EQ(HotkeyFunctionCode(HotkeyList::Payments, e, type), 9 + e);
        for (int unused : {0, 10, 24, 255})
            EXPECT_EQ(HotkeyEntryOfCode(HotkeyList::Reports, unused, type), -1) << unused;
        // 9 and 18 are the two ends of the payment range, 26 is the gap in the list, and 0 and 37
        // lie just outside it.
        for (int unused : {0, 9, 18, 26, 37})
            EXPECT_EQ(HotkeyEntryOfCode(HotkeyList::Others, unused, type), -1) << unused;
    }
    // Other machine types: the code is the entry.
    for (int e = 0; e < 22; ++e)
        EXPECT_EQ(HotkeyFunctionCode(HotkeyList::Reports, e, 0), e + 1);
    for (int e = 0; e < 25; ++e)
        EXPECT_EQ(HotkeyFunctionCode(HotkeyList::Others, e, 1), e + 1);
    // Reports and others count their codes from 1 on these machine types; a payment gets code 0.
    EXPECT_EQ(HotkeyFunctionCode(HotkeyList::Payments, 0, 0), 0);
}

TEST_F(RegisterTables, ImportsReadWholeRecordsAndNameWhatTheTableRefuses)
{
    // Departments: 50 unset, 51 with a name starting with 0x00, 3 with flag byte 0x02.
    QByteArray depFile = BuildDepartmentFile(dep(), 99);
    // The record for department 3: 4 + 1 + 18 bytes reach the flag byte at position 23, and 8 more
    // complete the 32. 0x02 sets Flag1 and leaves Flag off.
    depFile.replace(2 * 32, 32, QByteArray("MEAT") + '\0' + ff(18) + fromHex("02") + ff(8));
    // Just the first name byte of department 51 becomes 0x00, while its flag byte stays 0xFF. It
    // must still read as Flag 1 and Flag1 0, the same defaults that an unset department gets.
    depFile.replace(50 * 32, 1, QByteArray(1, '\0'));
    QString error;
    ASSERT_TRUE(ImportDepartmentFile(dep(), depFile, 99, &error)) << str(error);
    ASSERT_EQ(dep().recordCount(), 99);
    // Finds the row by its DepId, so the checks do not depend on the order in which the import
    // adds records.
    const auto depRow = [](int k) {
        const int pos = dep().findStoredRecord(QStringLiteral("DepId"), k);
        return QStringList{dep().storedField(dep().fieldIndex(QStringLiteral("Name")), pos).text(),
                           dep().storedField(dep().fieldIndex(QStringLiteral("Flag")), pos).text(),
                           dep().storedField(dep().fieldIndex(QStringLiteral("Flag1")), pos).text()};
    };
    EXPECT_EQ(depRow(50), (QStringList{"GRUPA 50", "1", "0"}));
    EXPECT_EQ(depRow(51), (QStringList{"GRUPA 51", "1", "0"}));
    EXPECT_EQ(depRow(3), (QStringList{"MEAT", "0", "1"}));

    // A short file: whole records only.
    ASSERT_TRUE(ImportDepartmentFile(dep(), depFile.left(10 * 32 + 31), 99, &error));
    // The eleventh record lacks one byte and is dropped. The count falls from 99 to 10 because an
    // import replaces the table's contents instead of adding to them.
    EXPECT_EQ(dep().recordCount(), 10);

    // Groups: sixteen 0xFF give price 0; a negative price is named and changes nothing.
    QByteArray groupBytes(100 * 16, '\0');
    groupBytes.replace(16, 16, ff(16));
    // 0x000003E8 is 1000 hundredths, so group 3 costs 10.00.
    groupBytes.replace(2 * 16 + 7, 4, fromHex("E8030000"));
    ASSERT_TRUE(ImportGroupFile(group(), groupBytes, 1, DM->PriceLimit, &error)) << str(error);
    ASSERT_EQ(group().recordCount(), 100);
    const auto price = [](int n) {
        return group().storedValue(QStringLiteral("Price"), group().findStoredRecord(QStringLiteral("GroupId"), n));
    };
    // Read as a signed number the four price bytes would be -1, a negative price; a record of
    // sixteen 0xFF has to be recognised before that.
    EXPECT_EQ(price(2).toDouble(), 0.0);
    EXPECT_EQ(price(3).toDouble(), 10.0);
    QByteArray refused = groupBytes;
    // 0xFFFFFF9C is -100 as a signed 32-bit number, a price of -1.00 for group 7.
    refused.replace(6 * 16 + 7, 4, fromHex("9CFFFFFF"));
    EXPECT_FALSE(ImportGroupFile(group(), refused, 1, DM->PriceLimit, &error));
    EXPECT_TRUE(error.contains(QLatin1String("-1.00")) && error.contains(QLatin1String("7"))) << str(error);
    // The refused file also holds valid records, yet none of it may reach the table: the count and
    // the prices of groups 3 and 7 are those of the import before.
    EXPECT_EQ(group().recordCount(), 100);
    EXPECT_EQ(price(3).toDouble(), 10.0);
    EXPECT_EQ(price(7).toDouble(), 0.0);
    ASSERT_TRUE(ImportGroupFile(group(), groupBytes.left(40 * 16 + 15), 1, DM->PriceLimit, &error));
    EXPECT_EQ(group().recordCount(), 40);

    // Hot keys: type 4 leaves a blank row; the import stops at an incomplete record.
    HotkeyNames names;
    names.apply(0);
    // Five records of ten bytes, the last one a byte short. The literals join into one text, and
    // each of them ends on a whole byte.
    const QByteArray keysFile = fromHex("01 01 01 D2 04 00 00 00 00 00"
                                        "02 04 00 01 00 00 00 00 00 00"
                                        "03 02 00 0B 00 00 00 00 00 00"
                                        "04 03 00 0E 00 00 00 00 00 00"
                                        "05 02 00 01 00 00 00 00");
    const QList<HotkeyRow> rows = ImportHotkeyBytes(keysFile, 10, 0, names);
    ASSERT_EQ(rows.size(), 10);
    // The record for key n lands in rows[n - 1], and its value bytes D2 04 become the text 1234
    // again.
    EXPECT_EQ(rows[0], (HotkeyRow{"HOTKEY_PLU", "1", "1234"}));
    EXPECT_TRUE(rows[1].isBlank());
    // Code 11 comes back with its list and entry, so building this row again writes 11 and not the
    // 1 that the name alone would give.
    EXPECT_EQ(rows[2], (HotkeyRow{"HOTKEY_REPORT", {}, "Z unpaid ticket report", HotkeyList::Reports, 10}));
    // Entry 14 is offered by neither value list on machine type 0, yet shown.
    EXPECT_EQ(rows[3], (HotkeyRow{"HOTKEY_OTHER", {}, names.others[13], HotkeyList::Others, 13}));
    // The import gives the number of rows asked for. Key 5 has only nine bytes and keys 6 to 10
    // are not in the file, so all six stay blank.
    for (int k = 4; k < 10; ++k)
        EXPECT_TRUE(rows[k].isBlank()) << k;
}

// Build, then read back: the table comes back, except what the register
// does not keep (empty department names, group names on types 0 to 4).
TEST_F(RegisterTables, RoundTripsGiveTheTablesBack)
{
    addDep(1, QStringLiteral("BREAD"), true, false);
    addDep(2, QStringLiteral("ŻABKA ŚWIEŻA"), false, true);
    addDep(3, QStringLiteral("123456789012345678"), true, true);
    addDep(4, QString(), false, false);
    QString error;
    // The file is built completely, as an argument, before the import replaces the contents of the
    // same table.
    ASSERT_TRUE(ImportDepartmentFile(dep(), BuildDepartmentFile(dep(), 4), 4, &error)) << str(error);
    QStringList back;
    for (int row = 0; row < dep().recordCount(); ++row) {
        const int pos = dep().storagePosition(row);
        QStringList cells;
        // Starts at field 1; the first text compared is the department number. Department 4
        // returns with Flag 1 although it was stored with 0, since an empty name brings back the
        // defaults.
        for (int f = 1; f < dep().fieldCount(); ++f)
            cells << dep().storedField(f, pos).text();
        back << cells.join(QLatin1Char('|'));
    }
    EXPECT_EQ(back, (QStringList{"1|BREAD|1|0", "2|ŻABKA ŚWIEŻA|0|1", "3|123456789012345678|1|1", "4|GRUPA 4|1|0"}));

    // Type 1 writes 16-byte group records without a name, type 6 writes 32-byte records with one.
    for (int type : {1, 6}) {
        SCOPED_TRACE(type);
        group().close();
        group().open();
        addGroup(1, 0.01, QStringLiteral("Butelka"));
        // The highest price and a name of 15 characters, which must come back uncut on type 6.
        addGroup(2, 9999999.99, QStringLiteral("123456789012345"));
        // A double cannot hold 2.675 exactly and lies slightly below it; the price must come back
        // as 2.68 all the same.
        addGroup(3, 2.675);
        ASSERT_TRUE(ImportGroupFile(group(), groupFile(type), type, DM->PriceLimit, &error)) << str(error);
        // Three groups went in and 100 come out: the import also adds a row with price 0.00 for
        // each zero record.
        ASSERT_EQ(group().recordCount(), 100);
        const auto cell = [](int row, const char *field) {
            return group()
                .storedField(group().fieldIndex(QString::fromLatin1(field)), group().storagePosition(row))
                .text();
        };
        EXPECT_EQ(cell(0, "Price"), QStringLiteral("0.01"));
        EXPECT_EQ(cell(1, "Price"), QStringLiteral("9999999.99"));
        EXPECT_EQ(cell(2, "Price"), QStringLiteral("2.68"));
        EXPECT_EQ(cell(3, "Price"), QStringLiteral("0.00"));
        EXPECT_EQ(cell(0, "RecycleName"), type == 6 ? QStringLiteral("Butelka") : QString());
        EXPECT_EQ(cell(1, "RecycleName"), type == 6 ? QStringLiteral("123456789012345") : QString());
    }

    // Every entry of every list, as the dialog or a read-back marks it.
    for (int type : {0, 1, 2, 5, 6, 7}) {
        SCOPED_TRACE(type);
        HotkeyNames names;
        names.apply(type);
        // True for the types with payments. There the key type texts are PLU, report, payments,
        // other, so "other" moves from index 2 to index 3.
        const bool five = HotkeyNumberedNames(type);
        QList<HotkeyRow> rows;
        // 72057594037927935 is 2^56 - 1, the largest number that fits the seven value bytes.
        rows << HotkeyRow{names.types[0], "1", "72057594037927935"} << HotkeyRow{names.types[0], "0", "7"};
        for (int e = 0; e < 22; ++e)
            rows << HotkeyRow{names.types[1], {}, names.reports[e], HotkeyList::Reports, e};
        for (int e = 0; e < 25; ++e)
            rows << HotkeyRow{names.types[five ? 3 : 2], {}, names.others[e], HotkeyList::Others, e};
        for (int e = 0; five && e < 10; ++e)
            rows << HotkeyRow{names.types[2], {}, names.payments[e], HotkeyList::Payments, e};
        rows << HotkeyRow{};
        // 59 rows at most are filled above and the rest become blank. 76 keys of ten bytes are 760
        // bytes in a file of 768.
        rows.resize(76);
        QByteArray file;
        ASSERT_TRUE(BuildHotkeyBytes(rows, type, names, HotkeyTypeTexts::current(), &file, &error)) << str(error);
        ASSERT_EQ(file.size(), 768);
        const QList<HotkeyRow> back = ImportHotkeyBytes(file, 76, type, names);
        for (int k = 0; k < 76; ++k)
            EXPECT_EQ(back[k], rows[k]) << "key " << k + 1 << ": " << str(back[k].value) << " / " << str(rows[k].value);
    }
}

TEST_F(RegisterTables, AValueWithoutItsEntryNumberStopsTheBuild)
{
    QByteArray file;
    QString error;
    HotkeyNames names;
    names.apply(5);
    const QList<HotkeyRow> rows = keys(10, 4, {QStringLiteral("HOTKEY_REPORT"), {}, QStringLiteral("X report")});
    EXPECT_FALSE(BuildHotkeyBytes(rows, 5, names, HotkeyTypeTexts::current(), &file, &error));
    // A single value that cannot be resolved fails the whole build, and no half-built file is
    // handed out. The error quotes the value.
    EXPECT_TRUE(file.isEmpty());
    EXPECT_TRUE(error.contains(QLatin1String("X report"))) << str(error);
}

TEST_F(RegisterTables, TheTextFileKeepsTheGridAndRefusesAWrongHeader)
{
    QList<HotkeyRow> rows(10);
    rows[0] = {QStringLiteral("HOTKEY_PLU"), QStringLiteral("1"), QStringLiteral("12")};
    rows[4] = {QStringLiteral("HOTKEY_OTHER"), {}, QStringLiteral("PŁATNOŚĆ")};
    const QByteArray text = HotkeyTextFile(rows);
    // Blank keys are written too, with their number, so the grid keeps its rows. Each line has a
    // tab after its last cell.
    EXPECT_TRUE(text.startsWith("HotkeyNum\tHotkeyType\tSign\tValue\r\n1\tHOTKEY_PLU\t1\t12\t\r\n2\t\t\t\t\r\n"));
    EXPECT_TRUE(text.contains(toCp1250(QStringLiteral("5\tHOTKEY_OTHER\t\tPŁATNOŚĆ\t\r\n"))));
    QList<QStringList> lines;
    ASSERT_TRUE(ParseHotkeyTextFile(text, &lines));
    ASSERT_EQ(lines.size(), 10);
    // The key number is dropped, leaving type, sign and value.
    EXPECT_EQ(lines[0], (QStringList{"HOTKEY_PLU", "1", "12"}));
    EXPECT_EQ(lines[4], (QStringList{"HOTKEY_OTHER", "", "PŁATNOŚĆ"}));
    for (const QByteArray &bad : {QByteArray(), QByteArray("\r\n"), QByteArray("Key\tType\r\n1\tx\t\t\t\r\n")})
        EXPECT_FALSE(ParseHotkeyTextFile(bad, &lines)) << hex(bad);
    // The header is accepted in lower case. Missing cells are filled with empty texts, and the
    // line for key 3 is lines[0]: the place in the file counts, not the number.
    ASSERT_TRUE(ParseHotkeyTextFile("hotkeynum\thotkeytype\tsign\tvalue\r\n3\tA\r\n", &lines));
    EXPECT_EQ(lines.value(0), (QStringList{"A", "", ""}));
}

// A table read back from a register of type 0 to 4 names its key types with
// numbered texts; the download compares keyed ones: they must read alike.
TEST(HotkeyCatalogues, NumberedKeyTypesReadAsTheKeyedOnes)
{
    const QDir langs(ProgramFolder::languageSource());
    const QStringList folders = langs.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Without any language folder the loop would check nothing and the test would still pass.
    ASSERT_FALSE(folders.isEmpty());
    for (const QString &name : folders) {
        SCOPED_TRACE(str(name));
        QHash<QString, QString> numbered, keyed;
        for (const QByteArray &line : readAll(langs.filePath(name + QStringLiteral("/QelmLang.txt"))).split('\n')) {
            const QString l = QString::fromUtf8(line).trimmed();
            // The second section runs from the first '=' to the end, so a text that itself
            // contains '=' stays whole.
            numbered.insert(l.section(QLatin1Char('='), 0, 0), l.section(QLatin1Char('='), 1));
        }
        // Only keys under [Language] count; a key of the same name in another section is skipped.
        bool inLanguage = false;
        for (const QByteArray &line : readAll(langs.filePath(name + QStringLiteral("/Language.ini"))).split('\n')) {
            const QString l = fromCp1250(line).trimmed();
            if (l.startsWith(QLatin1Char('[')))
                inLanguage = l.compare(QLatin1String("[Language]"), Qt::CaseInsensitive) == 0;
            else if (inLanguage)
                keyed.insert(l.section(QLatin1Char('='), 0, 0).toUpper(), l.section(QLatin1Char('='), 1));
        }
        // A key missing from Language.ini falls back to the built-in text. The numbered side has
        // no fallback, so a missing number shows as an empty text and fails.
        EXPECT_EQ(str(numbered.value("11500")), str(keyed.value("L363", "HOTKEY_PLU")));
        EXPECT_EQ(str(numbered.value("11501")), str(keyed.value("L364", "HOTKEY_REPORT")));
        EXPECT_EQ(str(numbered.value("11502")), str(keyed.value("L365", "HOTKEY_OTHER")));
    }
}

} // namespace
