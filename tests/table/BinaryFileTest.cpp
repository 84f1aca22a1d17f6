/*
 * Hand-built byte images are read into TdxMemData, and tables filled in code are written out, so
 * that the binary table format is pinned down from both sides. The sound images come from
 * kUserFileHex and registerListFile(); the damaged ones are cut from these or put together with
 * Bytes, one field after the other. Several tests pass the same bytes through readBinaryStream and
 * readBinaryFile, since both must give the same records and errors. A failed read must leave the
 * table's earlier records in place, so such tests load a sound image first and count its records
 * afterwards.
 */
#include "TableFixtures.h"

#include "core/table/Cp1250.h"
#include "core/table/TdxMemData.h"
#include "tests/support/TestFiles.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>

namespace {

// A users file with one account, byte for byte.
const char *const kUserFileHex = "566572"           // "Ver"
                                 "cdccccccccccfc3f" // 1.8
                                 "05000000"         // five fields
                                 "1f000000"
                                 "0100"
                                 "0b00"
                                 "435f555345524e414d4500" // C_USERNAME, 31, text
                                 "41000000"
                                 "0100"
                                 "0700"
                                 "435f5053574400" // C_PSWD, 65, text
                                 "00010000"
                                 "0100"
                                 "0600"
                                 "4c4556454c00" // LEVEL, 256, text
                                 "04000000"
                                 "0300"
                                 "0600"
                                 "635f6e756d00" // c_num, 4, integer
                                 "04000000"
                                 "0300"
                                 "0600"
                                 "6d5f6e756d00" // m_num, 4, integer
                                 "06000000"
                                 "61646d696e00" // "admin"
                                 "05000000"
                                 "4142313200" // "AB12"
                                 "01000000"
                                 "00" // LEVEL null: the empty text
                                 "01"
                                 "07000000" // c_num 7
                                 "00"
                                 "00000000"; // m_num null

// One register as both registerListFile() and fillRegisterList() take it, so that the hand-made
// bytes and the typed table hold the same values. A port or baud of 0 stands for a null field, and
// an empty text reads back as null.
struct RegisterRow {
    int id;
    const char *name; // UTF-8
    const char *ip;
    bool debug;
    int ord, port;
    const char *type, *comm;
    int baud;
    bool modem;
    const char *phone;
};

// The ids skip 3 on purpose of the numbering test: after reloading, the next id must be 5, while a
// count of rows plus one would give 4 again. The ORD values rise in stored order, so sorting by
// ORD moves no row.
const RegisterRow kRegisters[] = {
    {1, "Kasa główna", "192.168.1.20", true, 1, 6001, "UDP", "", 0, false, ""},
    {2, "Sklep Łódź", "", false, 2, 0, "COM", "COM3", 115200, true, "0426301234"},
    {4, "Zaplecze", "10.0.0.7", false, 3, 6002, "TCP", "", 0, false, ""},
};

// The register list file as an older installation holds it.
QByteArray registerListFile()
{
    // The count of 13 must match the descriptors that follow, and each record must then give its
    // values in that same order. Nothing separates the values, so one left out or swapped shifts
    // the meaning of all bytes after it.
    Bytes b;
    b.ver(1.8).i32(13);
    b.desc("QELMID", 4, 12).desc("QELMNAME", 31, 1).desc("IP", 16, 1).desc("ISDEBUG", 2, 5);
    b.desc("ORD", 4, 3).desc("PORT", 4, 3).desc("STOCKID", 7, 1).desc("TRANSTYPE", 4, 1);
    b.desc("COMMNAME", 11, 1).desc("BAUDRATE", 4, 3).desc("ISMODEM", 2, 5).desc("PHONENO", 41, 1);
    b.desc("MCTYPEID", 4, 3);
    for (const auto &r : kRegisters) {
        // The name is turned into code page 1250 before it is written, because the length in front
        // of a text counts stored bytes; in UTF-8 the Polish letters would take two bytes each.
        b.int32(true, r.id).text(toCp1250(QString::fromUtf8(r.name))).text(r.ip).boolean(true, r.debug);
        // The first argument is the flag for a value being present. A null number keeps its place:
        // port 0 gives a zero flag and still four bytes, as m_num does in the users file.
        b.int32(true, r.ord).int32(r.port != 0, r.port).text("").text(r.type).text(r.comm);
        b.int32(r.baud != 0, r.baud).boolean(true, r.modem).text(r.phone).int32(true, 2);
    }
    return b.bytes();
}

// Types the rows of kRegisters into an open table. It returns void because the ASSERT macros need
// that; a failed one leaves this function but not the calling test. STOCKID is never set, which
// matches the empty text registerListFile() stores for it.
void fillRegisterList(TdxMemData &t)
{
    for (const auto &r : kRegisters) {
        ASSERT_TRUE(t.append());
        t.fieldByName("QELMID").setAsInteger(r.id);
        t.fieldByName("QELMNAME").setAsString(QString::fromUtf8(r.name));
        t.fieldByName("IP").setAsString(r.ip);
        t.fieldByName("ISDEBUG").setAsBoolean(r.debug);
        t.fieldByName("ORD").setAsInteger(r.ord);
        // Setting 0 would make the port a present value with its flag raised, and the image would
        // then differ from registerListFile(). Left alone, the field stays null. The baud rate
        // below follows the same rule.
        if (r.port)
            t.fieldByName("PORT").setAsInteger(r.port);
        t.fieldByName("TRANSTYPE").setAsString(r.type);
        t.fieldByName("COMMNAME").setAsString(r.comm);
        if (r.baud)
            t.fieldByName("BAUDRATE").setAsInteger(r.baud);
        t.fieldByName("ISMODEM").setAsBoolean(r.modem);
        t.fieldByName("PHONENO").setAsString(r.phone);
        t.fieldByName("MCTYPEID").setAsInteger(2);
        ASSERT_TRUE(t.post()) << t.lastError().toStdString();
    }
}

// The file with the size its head gives for a field changed.
QByteArray withFieldSize(QByteArray file, const char *field, std::int32_t size)
{
    // The descriptor: size, kind, the name's length, then the name.
    const qsizetype name = file.indexOf(QByteArray(field).append('\0'));
    // Eight bytes lie between the start of a descriptor and its name: four of size, two of kind,
    // two of name length. A name that is not found gives -1, which this test also catches, and the
    // result is then an empty array.
    if (name < 8)
        return {};
    // The size is stored lowest byte first: 260 is 0x104 and becomes 04 01 00 00. The length of
    // the file stays as it was, so nothing but the meaning of the descriptor changes.
    for (int i = 0; i < 4; ++i)
        file[name - 8 + i] = char((std::uint32_t(size) >> (8 * i)) & 0xff);
    return file;
}

} // namespace

// LEVEL and m_num are never set, so the image also shows how nulls are written: a null text as
// length 1 with its closing zero, a null number as a zero flag before four zero bytes.
TEST(BinaryFile, UsersFileIsWrittenByteForByte)
{
    TdxMemData t("dxMDUser");
    defineUsers(t);
    ASSERT_TRUE(t.open());
    ASSERT_TRUE(t.append());
    t.fieldByName("C_USERNAME").setAsString("admin");
    t.fieldByName("C_PSWD").setAsString("AB12");
    t.fieldByName("c_num").setAsInteger(7);
    ASSERT_TRUE(t.post());
    EXPECT_EQ(t.binaryImage().toHex(), QByteArray(kUserFileHex));
}

TEST(BinaryFile, UsersFileLoads)
{
    TdxMemData t("dxMDUser");
    defineUsers(t);
    // The table is not opened beforehand; a successful read makes it active by itself, with the
    // first record current.
    ASSERT_TRUE(t.readBinaryStream(QByteArray::fromHex(kUserFileHex)));
    ASSERT_TRUE(t.isActive());
    ASSERT_EQ(t.recordCount(), 1);
    EXPECT_EQ(t.fieldByName("C_USERNAME").asString(), "admin");
    EXPECT_EQ(t.fieldByName("C_PSWD").asString(), "AB12");
    EXPECT_TRUE(t.fieldByName("LEVEL").isNull());
    EXPECT_EQ(t.fieldByName("c_num").asInteger(), 7);
    EXPECT_TRUE(t.fieldByName("m_num").isNull());
}

TEST(BinaryFile, RegisterListFromAnOlderInstallationLoadsAndIsWrittenBackUnchanged)
{
    const QByteArray file = registerListFile();
    TdxMemData t("dxMDIpSet");
    defineRegisterList(t);
    // The sort is set before the read, so the records are walked by ORD with first() and next().
    // As the rows are already stored in that order, the image compared at the end can equal the
    // input.
    t.setSortedField("ORD");
    ASSERT_TRUE(t.readBinaryStream(file)) << t.lastError().toStdString();
    ASSERT_EQ(t.recordCount(), 3);
    t.first();
    EXPECT_EQ(t.fieldByName("QELMNAME").asString(), QString::fromUtf8("Kasa główna"));
    EXPECT_TRUE(t.fieldByName("ISDEBUG").asBoolean());
    EXPECT_TRUE(t.fieldByName("STOCKID").isNull());
    t.next();
    EXPECT_EQ(t.fieldByName("QELMID").asInteger(), 2);
    EXPECT_EQ(t.fieldByName("QELMNAME").asString(), QString::fromUtf8("Sklep Łódź"));
    EXPECT_TRUE(t.fieldByName("IP").isNull());
    EXPECT_TRUE(t.fieldByName("PORT").isNull());
    EXPECT_EQ(t.fieldByName("BAUDRATE").asInteger(), 115200);
    EXPECT_TRUE(t.fieldByName("ISMODEM").asBoolean());
    // Equal bytes cover more than the values checked above: the descriptors, the null flags, the
    // id of each row and the letters converted to code page 1250 and back must all survive the
    // round trip.
    EXPECT_EQ(t.binaryImage(), file);

    // The same rows entered by hand give the same file.
    TdxMemData typed("dxMDIpSet");
    defineRegisterList(typed);
    ASSERT_TRUE(typed.open());
    fillRegisterList(typed);
    // This table has never seen the file, so its head can come from the field definitions alone.
    // The ids typed in, 1, 2 and 4, must be kept rather than replaced by running numbers.
    EXPECT_EQ(typed.binaryImage(), file);
}

TEST(BinaryFile, SavedRegisterListReloadsWithItsIdsAndNewRowsContinueTheNumbering)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("QelmCom.Bin");
    TdxMemData t("dxMDIpSet");
    defineRegisterList(t);
    ASSERT_TRUE(t.open());
    fillRegisterList(t);
    ASSERT_TRUE(t.writeBinaryFile(path));

    TdxMemData back("dxMDIpSet");
    defineRegisterList(back);
    QString err;
    ASSERT_TRUE(back.readBinaryFile(path, &err)) << err.toStdString();
    ASSERT_EQ(back.recordCount(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(back.storedValue("QELMID", i).toInt(), kRegisters[i].id);
        EXPECT_EQ(back.storedValue("ISDEBUG", i).toBool(), kRegisters[i].debug);
    }
    // No id is set for the new row. It must continue after the highest loaded id, 4, and so become
    // 5; starting from the record count of 3 would give a second register the id 4.
    ASSERT_TRUE(back.append());
    back.fieldByName("QELMNAME").setAsString("Nowa");
    ASSERT_TRUE(back.post());
    EXPECT_EQ(back.fieldByName("QELMID").asInteger(), 5);
}

// Without the mark a file starts directly with its field count, and its numbers carry no flag
// byte. Any marked version tried here, 0.5 as well as 1.8, has a flag before each number. Texts
// are stored alike in all of them.
TEST(BinaryFile, VersionsWithoutAndBelowOneAreRead)
{
    struct Case {
        const char *what;
        bool mark;
        double version;
    } cases[] = {{"version 0, no mark", false, 0}, {"version 0.5", true, 0.5}, {"version 1.8", true, 1.8}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Bytes b;
        if (c.mark)
            b.ver(c.version);
        b.i32(2).desc("c_num", 4, 3).desc("C_USERNAME", 31, 1);
        const bool flags = c.mark;
        // Writes one number as the version at hand stores it: 5 takes the four bytes 05 00 00 00
        // without the mark, and five bytes, 01 first, with it. A reader that mistook the version
        // would be one byte off after the first number.
        auto num = [&](int v) {
            if (flags)
                b.u8(1);
            b.i32(v);
        };
        num(5);
        b.text("jan");
        // The zero is chosen to tell a value from a null: with or without flags, the second
        // record's c_num must come back as 0 that is present, while m_num, which the file lacks,
        // must be null.
        num(0);
        b.text("ewa");
        TdxMemData t;
        defineUsers(t);
        ASSERT_TRUE(t.readBinaryStream(b.bytes()));
        ASSERT_EQ(t.storedRecordCount(), 2);
        EXPECT_EQ(t.storedValue("c_num", 0).toInt(), 5);
        EXPECT_EQ(t.storedValue("C_USERNAME", 1).toString(), "ewa");
        // Version 0 has no null flags: every value is present.
        EXPECT_FALSE(t.storedValue("c_num", 1).isNull());
        EXPECT_TRUE(t.storedValue("m_num", 0).isNull());
    }
}

// The fields the table does not know stand between ones it does, so each must be skipped by
// exactly its own length. A second record shows that the reader is still in step after the first.
TEST(BinaryFile, UnknownFieldsAreSkippedAndMissingFieldsAreNull)
{
    Bytes b;
    b.ver(1.8).i32(5);
    // Three ways to skip are needed: EXTRA by the length stored with each text, BLOBBY by a count
    // in front of its bytes and without a flag, COUNTER by its flag and the size in its
    // descriptor.
    b.desc("EXTRA", 21, 1).desc("C_USERNAME", 31, 1).desc("BLOBBY", 0, 13).desc("COUNTER", 4, 3);
    b.desc("m_num", 2, 5); // stored smaller than the table's field: padded with zeros
    for (int i = 0; i < 2; ++i) {
        // A true value of two bytes, 01 00, must reach the four-byte m_num as 1. This field comes
        // last in the record, so its value is also wrong if an earlier skip went astray.
        b.text("skip me").text(i ? "ola" : "ala").i32(3).raw("xyz", 3).int32(true, 99).boolean(true, true);
    }
    TdxMemData t;
    defineUsers(t);
    ASSERT_TRUE(t.readBinaryStream(b.bytes()));
    ASSERT_EQ(t.storedRecordCount(), 2);
    EXPECT_EQ(t.storedValue("C_USERNAME", 0).toString(), "ala");
    EXPECT_EQ(t.storedValue("C_USERNAME", 1).toString(), "ola");
    EXPECT_EQ(t.storedValue("m_num", 1).toInt(), 1);
    EXPECT_TRUE(t.storedValue("C_PSWD", 0).isNull());
    EXPECT_TRUE(t.storedValue("c_num", 1).isNull());
}

TEST(BinaryFile, TextLongerThanTheFieldIsCut)
{
    Bytes b;
    // The file allows 21 bytes for the text, but the table's own field has 4, one of them for the
    // closing zero. Three characters are left, so "SERIAL" becomes "SER"; the reader must still
    // step over all the stored bytes.
    b.ver(1.8).i32(1).desc("TRANSTYPE", 21, 1).text("SERIAL");
    TdxMemData t;
    defineRegisterList(t);
    ASSERT_TRUE(t.readBinaryStream(b.bytes()));
    EXPECT_EQ(t.storedValue("TRANSTYPE", 0).toString(), "SER");
}

// The reader copies texts a block at a time where enough bytes follow and a
// byte at a time at the end of the bytes it holds; records that straddle
// its megabyte reads come in between. Each stored text must read the same
// wherever its record lies: up to its first zero, cut to the field's size,
// null when empty.
TEST(BinaryFile, TextsReadTheSameWhereverTheRecordLies)
{
    // A stored length of one counts as the closing zero alone, whatever the byte is, so "A" reads
    // as empty, while the five bytes of "abcde" are all kept without a zero. The zeros at 16 and
    // 33 put the end of the text just past the 15 characters of IP and the 30 of QELMNAME. Arrays
    // with a zero inside are built with an explicit size, as the plain constructor would stop
    // there.
    const struct {
        const char *name;
        QByteArray stored;   // the bytes after the length
        const char *ip;      // 15 characters
        const char *regName; // 30 characters
        const char *phone;   // 40 characters
    } cases[] = {
        {"ended by a zero", QByteArray("10.0.0.7\0", 9), "10.0.0.7", "10.0.0.7", "10.0.0.7"},
        {"only the zero", QByteArray(1, '\0'), "", "", ""},
        {"no bytes", QByteArray(), "", "", ""},
        {"one character, no zero", QByteArray("A"), "", "", ""},
        {"the field's size", QByteArray("123456789012345\0", 16), "123456789012345", "123456789012345",
         "123456789012345"},
        {"longer than the field", QByteArray("12345678901234567890\0", 21), "123456789012345", "12345678901234567890",
         "12345678901234567890"},
        {"longer than every field", QByteArray(50, 'x').append('\0'), "xxxxxxxxxxxxxxx",
         "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"},
        {"a zero inside",
         QByteArray("12\0"
                    "34\0",
                    6),
         "12", "12", "12"},
        {"no zero", QByteArray("abcde"), "abcde", "abcde", "abcde"},
        {"zero at 16", QByteArray(16, 'y').append('\0'), "yyyyyyyyyyyyyyy", "yyyyyyyyyyyyyyyy", "yyyyyyyyyyyyyyyy"},
        {"zero at 33", QByteArray(33, 'z').append('\0'), "zzzzzzzzzzzzzzz", "zzzzzzzzzzzzzzzzzzzzzzzzzzzzzz",
         "zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz"},
    };
    constexpr int kCases = int(std::size(cases));
    // The eleven texts add up to 161 bytes. Each record holds its text three times with a
    // four-byte length, plus five bytes for the number, so eleven records take 3 * 161 + 11 * 17 =
    // 670 bytes and 30000 records about 1.8 million.
    constexpr int kRows = 30000; // over a megabyte
    // The name and the address come one after the other as in the table;
    // the phone number after texts the file lacks.
    Bytes b;
    // ORD stands between the texts as a check of position: a text read too long or too short by
    // one byte would spoil the number after it.
    b.ver(1.8).i32(4).desc("QELMNAME", 31, 1).desc("IP", 16, 1).desc("ORD", 4, 3).desc("PHONENO", 41, 1);
    for (int r = 0; r < kRows; ++r) {
        const QByteArray &t = cases[r % kCases].stored;
        // The length and the bytes are written separately, so that a text can be stored without
        // its closing zero or with no bytes at all.
        for (int i = 0; i < 2; ++i)
            b.i32(int(t.size())).raw(t.constData(), int(t.size()));
        b.int32(true, r).i32(int(t.size())).raw(t.constData(), int(t.size()));
    }
    const QByteArray file = b.bytes();
    ASSERT_GT(file.size(), 1 << 20);
    QTemporaryDir dir;
    const QString name = dir.filePath("QelmCom.Bin");
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(file), file.size());
    f.close();
    for (const bool fromFile : {false, true}) {
        SCOPED_TRACE(fromFile ? "file" : "stream");
        TdxMemData t;
        defineRegisterList(t);
        ASSERT_TRUE(fromFile ? t.readBinaryFile(name) : t.readBinaryStream(file));
        EXPECT_FALSE(t.readCutShort());
        ASSERT_EQ(t.storedRecordCount(), kRows);
        // The count stops the loop after five bad rows in each of the two ways of reading, so a
        // broken reader gives a readable report instead of up to thirty thousand failures.
        int wrong = 0;
        for (int r = 0; r < kRows && wrong < 5; ++r) {
            const auto &c = cases[r % kCases];
            bool ok = t.storedValue("ORD", r).toInt() == r;
            for (const auto &[field, want] :
                 {std::pair{"IP", c.ip}, std::pair{"QELMNAME", c.regName}, std::pair{"PHONENO", c.phone}}) {
                const QVariant v = t.storedValue(field, r);
                // The text alone would not tell null from empty. The second comparison requires
                // null exactly where the expected text is empty, and a present value everywhere
                // else.
                ok = ok && v.toString() == QString::fromLatin1(want) && v.isNull() == !*want;
            }
            if (!ok)
                ADD_FAILURE() << "row " << r << " (" << c.name << "): \""
                              << t.storedValue("IP", r).toString().toStdString() << "\", \""
                              << t.storedValue("QELMNAME", r).toString().toStdString() << "\", \""
                              << t.storedValue("PHONENO", r).toString().toStdString() << "\"";
            wrong += ok ? 0 : 1;
        }
    }
}

// The ten bytes cut off are the last record's empty phone number (length and zero, five bytes) and
// its type number (flag and four bytes). The cut falls between two fields, so the record is
// incomplete although no field is split, and it must still be dropped whole.
TEST(BinaryFile, FileCutShortKeepsTheCompleteRecords)
{
    const QByteArray file = registerListFile();
    TdxMemData t;
    defineRegisterList(t);
    ASSERT_TRUE(t.readBinaryStream(file.left(file.size() - 10)));
    EXPECT_EQ(t.storedRecordCount(), 2);
    EXPECT_EQ(t.storedValue("QELMNAME", 1).toString(), QString::fromUtf8("Sklep Łódź"));
}

// Where a file ends inside a record, the complete records are kept and the
// table says the file was cut short; a file read to its end does not. (One
// that ends inside its head is unreadable: GarbledHeadIsUnreadableNotEmpty.)
TEST(BinaryFile, ReadCutShortTellsWhereTheFileEndedInside)
{
    const QByteArray whole = registerListFile();
    // The first record begins with its id, a flag and four bytes, and then the four-byte length of
    // its name; hence nine bytes back from the name's text. Three bytes past this point the file
    // ends inside the id.
    const qsizetype header = whole.indexOf(QByteArray("Kasa")) - 4 - 5; // before the first record
    const struct {
        const char *name;
        qsizetype size;
        int records;
        bool cut;
    } cases[] = {
        {"whole file", whole.size(), 3, false},
        {"after the descriptors", header, 0, false},
        {"inside the first record", header + 3, 0, true},
        {"inside the last record", whole.size() - 10, 2, true},
    };
    QTemporaryDir dir;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Ending right after the descriptors is no cut: a list without records is a whole file.
        // Just an end within a record may raise readCutShort().
        const QByteArray bytes = whole.left(c.size);
        TdxMemData t;
        defineRegisterList(t);
        ASSERT_TRUE(t.readBinaryStream(bytes));
        EXPECT_EQ(t.storedRecordCount(), c.records);
        EXPECT_EQ(t.readCutShort(), c.cut);
        const QString file = dir.filePath("QelmCom.Bin");
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        f.close();
        TdxMemData fromFile;
        defineRegisterList(fromFile);
        ASSERT_TRUE(fromFile.readBinaryFile(file));
        EXPECT_EQ(fromFile.storedRecordCount(), c.records);
        EXPECT_EQ(fromFile.readCutShort(), c.cut);
    }
}

// A file whose field list cannot be read is unreadable, not an empty table
// that the next save would write over the registers: the read fails with
// the reason and the table keeps what it held. A file of no bytes is still
// an empty table, and a sound file without the version mark still loads.
TEST(BinaryFile, GarbledHeadIsUnreadableNotEmpty)
{
    const QByteArray list = registerListFile();
    const QString countImpossible = QStringLiteral("The head of the file is damaged: the field count it gives (%1) is "
                                                   "impossible for a file of this size.");
    const QString endsInHead = QStringLiteral("The head of the file is damaged: the file ends inside its list of "
                                              "fields.");
    const QString noneOfOurs = QStringLiteral("None of the file's fields belongs to this table.");
    const auto misfit = [](const char *field, int kind, int size) {
        return QStringLiteral("The head of the file is damaged: what it gives for the field %1 (kind %2, %3 bytes) "
                              "does not fit that field of the table.")
            .arg(QString::fromLatin1(field))
            .arg(kind)
            .arg(size);
    };
    // A name and an order number, the second described as given.
    const auto oneRow = [](const char *field, int size, int code) {
        // The descriptor of the named field is the one altered, and the other stays sound. The
        // record behind it is the same in each case, because the head must be refused before any
        // record is read.
        Bytes b;
        b.ver(1.8).i32(2);
        if (std::strcmp(field, "QELMNAME") == 0)
            b.desc("QELMNAME", size, code).desc("ORD", 4, 3);
        else
            b.desc("QELMNAME", 31, 1).desc(field, size, code);
        return b.text("Kasa").int32(true, 7).bytes();
    };
    // Exactly 24 bytes, to cover the mark, the version, the count and part of the first
    // descriptor. With the mark gone, the first four bytes are taken as the count: "Zapl" is 5a 61
    // 70 6c, which read lowest byte first is 0x6c70615a.
    const QByteArray text24("Zaplecze, kasa 3; 2024\r\n");
    // The count is weighed against the bytes left before any descriptor is read. Thus 30 bytes of
    // the list, which hold the first descriptor in full, fail for the count: fifteen bytes follow
    // it, too few for 13 descriptors of at least eight. One field with a name length of 60 passes
    // that test and fails later, inside the list. Zeros give a count of 0, which is possible for
    // the size, but leaves no field that belongs to the table.
    const struct {
        const char *name;
        QByteArray bytes;
        QString why;
    } cases[] = {
        {"head overwritten with text", QByteArray(list).replace(0, 24, text24),
         countImpossible.arg(0x6c70615a)}, // "Zapl"
        {"head overwritten with zeros", QByteArray(list).replace(0, 24, QByteArray(24, '\0')), noneOfOurs},
        {"negative field count", Bytes().ver(1.8).i32(-3).desc("QELMNAME", 31, 1).text("Kasa").bytes(),
         countImpossible.arg(-3)},
        {"field count past the bytes", Bytes().ver(1.8).i32(40).desc("QELMNAME", 31, 1).text("Kasa").bytes(),
         countImpossible.arg(40)},
        {"name length past the end", Bytes().ver(1.8).i32(1).i32(31).i16(1).i16(60).raw("QELMNAME", 8).bytes(),
         endsInHead},
        {"no field of the table", Bytes().ver(1.8).i32(2).desc("PluNo", 4, 3).desc("Name", 41, 1).bytes(), noneOfOurs},
        {"cut inside the version", list.left(6), endsInHead},
        {"cut inside the field count", list.left(12), endsInHead},
        {"cut inside the field list", list.left(30), countImpossible.arg(13)},
        // A descriptor the table's field cannot be read by misreads every
        // record after it: the file would load as cut short, nearly empty.
        {"a size of the list changed", withFieldSize(list, "ORD", 260), misfit("ORD", 3, 260)},
        {"a number past 8 bytes", oneRow("ORD", 0x7FFFFFF0, 3), misfit("ORD", 3, 0x7FFFFFF0)},
        {"an integer of 8 bytes", oneRow("ORD", 8, 3), misfit("ORD", 3, 8)},
        {"a date of 4 bytes", oneRow("ORD", 4, 11), misfit("ORD", 11, 4)},
        {"a number of no bytes", oneRow("ORD", 0, 3), misfit("ORD", 3, 0)},
        {"a number stated as a text", oneRow("ORD", 5, 1), misfit("ORD", 1, 5)},
        {"a text stated as a number", oneRow("QELMNAME", 4, 3), misfit("QELMNAME", 3, 4)},
    };
    QTemporaryDir dir;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TdxMemData t;
        defineRegisterList(t);
        // The sound list is loaded first so that the failed read has something to lose; its three
        // records must still be there afterwards.
        ASSERT_TRUE(t.readBinaryStream(list));
        QString err;
        EXPECT_FALSE(t.readBinaryStream(c.bytes, &err));
        EXPECT_EQ(str(err), str(c.why));
        EXPECT_EQ(t.recordCount(), 3);

        const QString file = dir.filePath(QStringLiteral("QelmCom.Bin"));
        writeAll(file, c.bytes);
        TdxMemData fromFile;
        defineRegisterList(fromFile);
        EXPECT_FALSE(fromFile.readBinaryFile(file, &err));
        // The file reader gives the same reason as the stream reader, with the path and a colon in
        // front. The table here was never opened, and a failed read must not open it.
        EXPECT_EQ(str(err), str(file + QStringLiteral(": ") + c.why));
        EXPECT_FALSE(fromFile.isActive());
    }

    // Beside them: the oldest files, without the mark, a file of no bytes,
    // and fields an older file holds otherwise than the table: a narrower or
    // wider text (each text carries its length), a number in fewer bytes of
    // another kind, in a kind the program does not write.
    Bytes v0;
    // No mark, so the number follows the text directly, without a flag. The two images after this
    // one have the mark and therefore a flag byte before their two-byte number.
    v0.i32(2).desc("QELMNAME", 31, 1).desc("ORD", 4, 3).text("Kasa").i32(7);
    Bytes older;
    older.ver(1.8).i32(2).desc("QELMNAME", 11, 1).desc("ORD", 2, 5).text("Kasa").u8(1).i16(7);
    Bytes otherKind;
    // The 300 in the descriptor has no bearing on the bytes of a record: "Kasa" is stored with its
    // own length. The two bytes of the number must widen to 7, although their kind differs from
    // that of the table's field.
    otherKind.ver(1.8).i32(2).desc("QELMNAME", 300, 20).desc("ORD", 2, 2).text("Kasa").u8(1).i16(7);
    const struct {
        const char *name;
        QByteArray bytes;
        int records;
    } sound[] = {{"version 0", v0.bytes(), 1},
                 {"no bytes", QByteArray(), 0},
                 {"narrower fields", older.bytes(), 1},
                 {"kinds the program does not write", otherKind.bytes(), 1}};
    for (const auto &c : sound) {
        SCOPED_TRACE(c.name);
        const QString file = dir.filePath(QStringLiteral("QelmCom.Bin"));
        writeAll(file, c.bytes);
        TdxMemData t;
        defineRegisterList(t);
        QString err;
        ASSERT_TRUE(t.readBinaryFile(file, &err)) << str(err);
        EXPECT_FALSE(t.readCutShort());
        ASSERT_EQ(t.storedRecordCount(), c.records);
        if (c.records) {
            EXPECT_EQ(t.storedValue("QELMNAME", 0).toString(), QStringLiteral("Kasa"));
            EXPECT_EQ(t.storedValue("ORD", 0).toInt(), 7);
        }
    }
}

// A length field of a damaged file may claim gigabytes. The reader takes a
// length past the bytes left as the file's end (the records before it kept,
// that one dropped) and allocates nothing for it: under an address-space
// limit far below the claim, the files still load.
TEST(BinaryFile, LengthPastTheEndIsTheFilesEndAndAllocatesNothing)
{
    // Close to 2 GiB, and still positive as a signed 32-bit number, so a test for negative lengths
    // does not catch it; it has to be compared with the bytes that remain.
    constexpr std::int32_t huge = 0x7FFFFFF0;
    const QByteArray users = QByteArray::fromHex(kUserFileHex);
    // The first two cases put the start of a second record behind a complete users file, so one
    // record is kept. In the other two the very first record runs past the end and none is. A huge
    // size is no reason to refuse the head here, since the table has no such field and merely
    // skips it.
    const struct {
        const char *name;
        QByteArray bytes;
        int records;
    } cases[] = {
        {"text length of a record", Bytes().raw(users.constData(), int(users.size())).i32(huge).raw("xy\0", 3).bytes(),
         1},
        {"negative text length", Bytes().raw(users.constData(), int(users.size())).i32(-8).raw("xy\0", 3).bytes(), 1},
        {"unknown field size",
         Bytes().ver(1.8).i32(2).desc("c_num", 4, 3).desc("extra", huge, 3).int32(true, 1).bytes(), 0},
        {"unknown counted field",
         Bytes().ver(1.8).i32(2).desc("c_num", 4, 3).desc("memo", 0, 13).int32(true, 1).i32(huge).bytes(), 0},
    };
    QTemporaryDir dir;
    QStringList files;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TdxMemData t;
        defineUsers(t);
        ASSERT_TRUE(t.readBinaryStream(c.bytes));
        EXPECT_EQ(t.storedRecordCount(), c.records);
        EXPECT_TRUE(t.readCutShort());
        const QString file = dir.filePath(QString::fromLatin1(c.name) + ".Bin");
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.bytes);
        f.close();
        // The files stay in the order of the cases, because the child process below looks up the
        // expected count by the same index. The folder must last until that child has ended.
        files << file;
    }
#if defined(__SANITIZE_ADDRESS__)
    // The checks without a limit have already run by now, so the skip leaves out just the child
    // process. The sanitizer reserves a vast range of addresses for its own use, far above any
    // limit that would be of use here.
    GTEST_SKIP() << "an address-space limit does not work with the address sanitizer";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "an address-space limit does not work with the address sanitizer";
#endif
#endif
    // In a child process: the address space it already uses, and 256 MiB more.
    const auto loadUnderLimit = [&files, &cases] {
        // Looks for the VmSize line, which gives the address space in use in kB. A word that is
        // not the key has the rest of its line thrown away, so the next word read is again the
        // start of a line.
        std::ifstream status("/proc/self/status");
        std::string key;
        long long kb = 0;
        while (status >> key && key != "VmSize:")
            status.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
        status >> kb;
        // With 100000 kB in use the limit is (100000 + 262144) * 1024 = 370835456 bytes, well
        // below the length claimed in the files. An allocation of that length would therefore
        // fail.
        const rlim_t limit = rlim_t(kb + 256 * 1024) * 1024;
        const rlimit r{limit, limit};
        // If the line was not found, kb is still 0 and no sensible limit can be set. Exit code 2
        // marks such trouble with the set-up, 3 below a wrong result of a read.
        if (kb <= 0 || setrlimit(RLIMIT_AS, &r) != 0)
            std::_Exit(2);
        for (qsizetype i = 0; i < files.size(); ++i) {
            TdxMemData t;
            defineUsers(t);
            // The results are told by the exit code, because an expectation that failed in the
            // child would not be counted in the parent.
            if (!t.readBinaryFile(files[i]) || t.storedRecordCount() != cases[i].records || !t.readCutShort())
                std::_Exit(3);
        }
        std::_Exit(0);
    };
    // The statement runs in a child process, so the limit, which could not be raised again without
    // privileges, does not stay on the tests that follow. The empty pattern accepts whatever the
    // child prints.
    EXPECT_EXIT(loadUnderLimit(), ::testing::ExitedWithCode(0), "");
}

TEST(BinaryFile, IncorrectDataLeavesTheTableAsItWas)
{
    TdxMemData t;
    defineUsers(t);
    ASSERT_TRUE(t.readBinaryStream(QByteArray::fromHex(kUserFileHex)));
    Bytes bad;
    // All 300 bytes of the name are present, so the file does not end too early; it is the length
    // of the name itself that is refused, with a message of its own.
    bad.ver(1.8).i32(1).i32(4).i16(3).i16(300).raw(QByteArray(300, 'a').constData(), 300);
    QString err;
    EXPECT_FALSE(t.readBinaryStream(bad.bytes(), &err));
    EXPECT_EQ(err, "The data is incorrect");
    ASSERT_EQ(t.recordCount(), 1);
    EXPECT_EQ(t.fieldByName("C_USERNAME").asString(), "admin");
}

TEST(BinaryFile, RecordsThatReadNoBytesAreRefusedNotLoopedOn)
{
    TdxMemData t;
    defineUsers(t);
    ASSERT_TRUE(t.readBinaryStream(QByteArray::fromHex(kUserFileHex)));
    // No version mark and one number field of size 0: each record would
    // consume nothing, so a careless reader never reaches the end. Its
    // head already gives it away.
    Bytes bad;
    // The missing mark matters: with it, each number would have a flag byte and a record would
    // consume at least that. The three bytes at the end are what a reader would wait in vain to
    // use up.
    bad.i32(1).desc("c_num", 0, 3).raw("xyz", 3);
    QString err;
    EXPECT_FALSE(t.readBinaryStream(bad.bytes(), &err));
    EXPECT_EQ(err, "The head of the file is damaged: what it gives for the field c_num (kind 3, 0 bytes) does not "
                   "fit that field of the table.");
    ASSERT_EQ(t.recordCount(), 1);
    EXPECT_EQ(t.fieldByName("C_USERNAME").asString(), "admin");
}

// The error must name the file, and a failed open must not clear the records loaded before it.
TEST(BinaryFile, MissingFileIsReportedAndTheTableKept)
{
    TdxMemData t;
    defineUsers(t);
    ASSERT_TRUE(t.readBinaryStream(QByteArray::fromHex(kUserFileHex)));
    QString err;
    EXPECT_FALSE(t.readBinaryFile("/nonexistent/User.Bin", &err));
    EXPECT_TRUE(err.contains("User.Bin"));
    EXPECT_EQ(t.recordCount(), 1);
}

// One record has a value in each field and one is left unset, so each kind is tried both present
// and null. The ID is the exception: it numbers itself even in the unset record.
TEST(BinaryFile, EveryKindRoundTrips)
{
    TdxMemData t;
    t.addField("ID", FieldKind::AutoInc);
    t.addField("T", FieldKind::Text, 10);
    t.addField("I", FieldKind::Integer);
    t.addField("B", FieldKind::Boolean);
    t.addField("F", FieldKind::Float);
    t.addField("C", FieldKind::Currency);
    t.addField("D", FieldKind::DateTime);
    ASSERT_TRUE(t.open());
    const QDateTime when(QDate(2024, 2, 29), QTime(23, 59, 58, 125));
    ASSERT_TRUE(t.append());
    t.fieldByName("T").setAsString(QString::fromUtf8("żółć"));
    // The smallest 32-bit integer is written as a difference because 2147483648 does not fit an
    // int before the minus sign is applied.
    t.fieldByName("I").setAsInteger(-2147483647 - 1);
    // A false that was set must stay apart from a null: it is stored with its flag raised.
    t.fieldByName("B").setAsBoolean(false);
    t.fieldByName("F").setAsFloat(0.1);
    t.fieldByName("C").setAsFloat(9999999.99);
    t.fieldByName("D").setAsDateTime(when);
    ASSERT_TRUE(t.post());
    ASSERT_TRUE(t.append()); // all null
    ASSERT_TRUE(t.post());

    const QByteArray image = t.binaryImage();
    // The date-time is milliseconds on a day count from 0001-01-01 = day 1.
    const double ms =
        (693594.0 + QDate(1899, 12, 30).daysTo(when.date())) * 86400000.0 + when.time().msecsSinceStartOfDay();
    // The date lies 45351 days after 1899-12-30, so its day count is 693594 + 45351 = 738945, and
    // the time adds 86398125 ms. Looking for the flag together with the eight bytes fixes the unit
    // and the starting day, which a mere round trip would not show.
    EXPECT_TRUE(image.contains(Bytes().dbl(true, ms).bytes()));

    TdxMemData back;
    // The loops start at 1 because field 0 is one the table has without addField(). Copying the
    // definitions keeps the names, kinds and sizes the same on both sides.
    for (int f = 1; f < t.fieldCount(); ++f)
        back.addField(t.fieldDef(f).name, t.fieldDef(f).kind, t.fieldDef(f).size);
    ASSERT_TRUE(back.readBinaryStream(image));
    ASSERT_EQ(back.recordCount(), 2);
    for (int f = 1; f < t.fieldCount(); ++f)
        for (int pos = 0; pos < 2; ++pos)
            EXPECT_EQ(back.storedValue(f, pos), t.storedValue(f, pos)) << t.fieldDef(f).name.toStdString();
    EXPECT_EQ(back.storedValue("ID", 1).toInt(), 2);
    // Writing the reloaded table again must give the same bytes, which also catches a value that
    // compares equal but is stored otherwise.
    EXPECT_EQ(back.binaryImage(), image);
}

// Saving a table that was never opened counts as a success but creates nothing, so a true result
// does not prove that a file exists.
TEST(BinaryFile, ClosedTableWritesNoFile)
{
    QTemporaryDir dir;
    TdxMemData t;
    defineUsers(t);
    EXPECT_TRUE(t.writeBinaryFile(dir.filePath("User.Bin")));
    EXPECT_FALSE(QFile::exists(dir.filePath("User.Bin")));
}

// A date field holds any eight bytes a file gives it; a value no date can be
// (NaN, infinities, beyond the integer range of milliseconds) reads as empty
// everywhere instead of overflowing on its way to a date.
TEST(BinaryFile, HostileDateValuesReadAsEmpty)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The values 9.3e18 lie just outside the signed 64-bit range, which ends near 9.22e18. The
    // last one, 4e14, fits that range easily, but is about 4.63 million days and so a year past
    // 12000; it must read as empty too.
    const double hostile[] = {nan, -nan, inf, -inf, 1e300, -1e300, 9.3e18, -9.3e18, 4e14};
    const QDateTime good(QDate(2024, 2, 29), QTime(12, 0));
    const double goodMs = (693594.0 + QDate(1899, 12, 30).daysTo(good.date())) * 86400000.0 + 12 * 3600000.0;

    Bytes b;
    b.ver(1.8).i32(2).desc("N", 4, 3).desc("D", 8, 11);
    // Each hostile date gets its index as a number beside it, by which its row can be found later
    // and told apart in the text file.
    for (int i = 0; i < int(std::size(hostile)); ++i)
        b.int32(true, i).dbl(true, hostile[i]);
    // A sound date after the hostile ones shows that they neither stop the read nor shift it.
    b.int32(true, 99).dbl(true, goodMs);

    TdxMemData t;
    t.addField("N", FieldKind::Integer);
    t.addField("D", FieldKind::DateTime);
    ASSERT_TRUE(t.readBinaryStream(b.bytes()));
    ASSERT_EQ(t.storedRecordCount(), int(std::size(hostile)) + 1);
    for (int pos = 0; pos < int(std::size(hostile)); ++pos) {
        SCOPED_TRACE(hostile[pos]);
        EXPECT_TRUE(t.storedValue("D", pos).isNull());
        // Moves to the row, so that the field of the current record is tested as well as the
        // stored value. Each way of reading must agree on empty: no text, an invalid date and the
        // integer 0.
        ASSERT_TRUE(t.locate("N", pos));
        EXPECT_TRUE(t.fieldByName("D").isNull());
        EXPECT_EQ(t.fieldByName("D").asString(), "");
        EXPECT_FALSE(t.fieldByName("D").asDateTime().isValid());
        EXPECT_EQ(t.fieldByName("D").asInteger(), 0);
    }
    EXPECT_EQ(t.storedValue("D", int(std::size(hostile))).toDateTime(), good);

    QTemporaryDir dir;
    const QString file = dir.filePath("t.txt");
    ASSERT_TRUE(t.writeTextFile(file));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().split('\n');
    // The head line, nine hostile rows and the sound one make at least eleven lines. The check
    // comes before the indexing below, which would otherwise run past the end of a shorter list.
    ASSERT_GE(lines.size(), int(std::size(hostile)) + 2);
    for (int i = 0; i < int(std::size(hostile)); ++i)
        EXPECT_EQ(lines[1 + i].trimmed(), QByteArray::number(i)) << i;
    // Trimming takes the trailing tab and line end away, so a row with an empty date leaves just
    // its number, while this one keeps the tab between its number and its date.
    EXPECT_EQ(lines[1 + int(std::size(hostile))].trimmed(), "99\t2024/02/29 12:00:00");
}
