/*
 * Checks how firmware files are split and verified, and how binary fields are decoded and encoded.
 * Firmware inputs are built in memory, damaged at chosen offsets, written to a temporary folder
 * and read back through TProgramw615 or the free check functions. The analyser keeps parts between
 * calls, so whether a test uses a new object or the same one matters. The codec tests pass a
 * buffer and a position by reference, and look at the position as well as the value.
 */
#include "comm/FirmwareFiles.h"
#include "comm/Tavixencode.h"
#include "tests/support/TestFiles.h"
#include "tools/regsim/SimFirmware.h"

#include <QDate>
#include <QDateTime>
#include <QTemporaryDir>
#include <QTime>
#include <gtest/gtest.h>

#include <functional>

namespace {

using regsim::BuildFirmwareImage;
using regsim::BuildUpdateContainer;
using regsim::FirmwareImageSpec;

// Size and seed together determine the image, so parts built with different seeds can be told
// apart after splitting.
QByteArray Image(int blocks, quint32 seed = 1)
{
    FirmwareImageSpec s;
    s.blocks = blocks;
    s.seed = seed;
    return BuildFirmwareImage(s);
}

// Takes the bytes by value, so the caller's image stays intact. XOR with a bit that is set changes
// the byte whatever it held.
QByteArray Flipped(QByteArray bytes, qsizetype at)
{
    bytes[at] = char(bytes[at] ^ 0x10);
    return bytes;
}

// Analyze over builder-made files: the flags, and whether each part passes the
// quick file check as well (a part that fails one check fails both).
TEST(FirmwareFilesTest, AnalyzeTable)
{
    const QByteArray updater = Image(40, 7);
    const QByteArray program = Image(160, 8);
    // A container is a 256-byte header, then the updater, then the program; offsets into the
    // program part are counted from here.
    const qsizetype programInContainer = 256 + updater.size();
    struct Case {
        const char *name;
        QByteArray file;
        // 0x80 is set in each row. Bit 0x01 marks a bad program part and 0x02 a bad updater part,
        // so a plain program without an updater gives 0x82 and a file where neither part is usable
        // gives 0x83. The length "just beyond the file" is one byte more than the updater and
        // program together.
        quint8 flags;
    } cases[] = {
        {"plain program, nothing analysed before", program, 0x82},
        {"container, both parts good", BuildUpdateContainer(updater, program), 0x80},
        {"tag in lower case", BuildUpdateContainer(updater, program, std::nullopt, "update8k"), 0x80},
        {"updater length 0", BuildUpdateContainer({}, program, 0), 0x82},
        {"flipped byte in the program part", Flipped(BuildUpdateContainer(updater, program), programInContainer + 9000),
         0x81},
        {"flipped byte in the updater part", Flipped(BuildUpdateContainer(updater, program), 256 + 8200), 0x82},
        {"flipped sum byte of the program", Flipped(BuildUpdateContainer(updater, program), programInContainer + program.size() - 1),
         0x81},
        {"program part cut short", BuildUpdateContainer(updater, program).chopped(256), 0x81},
        {"updater length beyond the file", BuildUpdateContainer(updater, program, 0x7FFFFFFF), 0x83},
        {"updater length just beyond the file", BuildUpdateContainer(updater, program, updater.size() + program.size() + 1),
         0x83},
        {"negative updater length", BuildUpdateContainer(updater, program, -5), 0x83},
        {"wrong tag: read as one plain image", BuildUpdateContainer(updater, program, std::nullopt, "UPDATE9K"), 0x83},
        {"not a firmware file", QByteArray("just some text\r\n"), 0x83},
        {"empty file", QByteArray(), 0x83},
        {"block count beyond the file", Image(160).first(100 * 256), 0x83},
    };
    QTemporaryDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QStringLiteral("fw.bin"));
        writeAll(path, c.file);
        // A new object for each case, because an updater taken from an earlier container would be
        // kept and hide the 0x02 flag.
        TProgramw615 p;
        p.FileName = path;
        const std::optional<quint8> flags = p.Analyze();
        // Bad contents still give flags; a missing value is kept for a file that cannot be opened.
        ASSERT_TRUE(flags.has_value());
        EXPECT_EQ(*flags, c.flags);
        EXPECT_EQ(CheckImagePart(p.programPart()), !(c.flags & fwBadProgram));
        EXPECT_EQ(CheckFirmwareBytes(p.programPart()), !(c.flags & fwBadProgram));
        EXPECT_EQ(CheckImagePart(p.updaterPart()), !(c.flags & fwBadUpdater));
        if (c.flags == 0x80) {
            EXPECT_EQ(p.updaterPart(), updater);
            EXPECT_EQ(p.programPart(), program);
        }
        // The file with the tag "UPDATE9K" is left out by this condition: it is read as one plain
        // image, not as a container with a false length.
        if (c.flags == 0x83 && c.file.startsWith("UPDATE8K")) {
            // Nothing is taken from a file that does not hold what it claims.
            EXPECT_TRUE(p.updaterPart().isEmpty());
            EXPECT_TRUE(p.programPart().isEmpty());
        }
    }
}

// Analyses a container and then a plain file with one object, so the updater comes from the first
// and the program from the second.
TEST(FirmwareFilesTest, PlainFileAfterAContainerKeepsItsUpdaterAndThePartsAreSaved)
{
    QTemporaryDir dir;
    const QByteArray updater = Image(40, 3);
    const QByteArray program = Image(130, 4);
    const QByteArray other = Image(140, 5);
    writeAll(dir.filePath(QStringLiteral("c.bin")), BuildUpdateContainer(updater, program));
    writeAll(dir.filePath(QStringLiteral("p.bin")), other);
    TProgramw615 p;
    p.FileName = dir.filePath(QStringLiteral("c.bin"));
    EXPECT_EQ(p.Analyze(), std::optional<quint8>(0x80));
    p.FileName = dir.filePath(QStringLiteral("p.bin"));
    // A new object would give 0x82 for this file; here the good updater from c.bin is still held,
    // so that flag stays clear.
    EXPECT_EQ(p.Analyze(), std::optional<quint8>(0x80));
    EXPECT_EQ(p.updaterPart(), updater);

    ASSERT_TRUE(p.SaveUpdaterPart(dir.filePath(QStringLiteral("u8k.bin"))));
    ASSERT_TRUE(p.SaveProgramPart(dir.filePath(QStringLiteral("prg.bin"))));
    EXPECT_EQ(readAll(dir.filePath(QStringLiteral("u8k.bin"))), updater);
    EXPECT_EQ(readAll(dir.filePath(QStringLiteral("prg.bin"))), other);

    // An empty part writes nothing; a file that cannot be opened is an error.
    TProgramw615 fresh;
    EXPECT_FALSE(fresh.SaveUpdaterPart(dir.filePath(QStringLiteral("none.bin"))));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("none.bin"))));
    fresh.FileName = dir.filePath(QStringLiteral("missing.bin"));
    QString why;
    // The reason must contain the file name, so a message built from it tells the user which file
    // failed.
    EXPECT_FALSE(fresh.Analyze(&why).has_value());
    EXPECT_TRUE(why.contains(QStringLiteral("missing.bin")));
}

TEST(FirmwareFilesTest, CheckFirmwareFileAndProgramId)
{
    QByteArray special = Image(40);
    // The id replaces the first eight bytes of the file, and with it the file is accepted without
    // a check of its sum.
    special.replace(0, 8, "ROZERODO");
    special = Flipped(special, 9000); // its sum is not looked at
    // Ten bytes do not reach the block count at 8192, so the id must be looked at before the
    // length.
    QByteArray vudo(10, 'x');
    vudo.replace(0, 8, "VUDOZIDA");
    QByteArray countTooSmall = Image(40);
    countTooSmall[8192] = 0;
    // The count is stored high byte first, so these two bytes give 32. Blocks are 256 bytes long,
    // and 32 * 256 is 8192, so such an image would end where the count begins.
    countTooSmall[8193] = 32; // the sum field would lie before 8192
    struct Case {
        const char *name;
        // The "too short" case has 8193 bytes, offsets 0 to 8192, and so lacks the second byte of
        // the count.
        QByteArray file;
        bool accepted;
    } cases[] = {
        {"good image", Image(200), true},
        {"flipped byte", Flipped(Image(200), 20000), false},
        {"special id, no sum", special, true},
        {"other special id, short file", vudo, true},
        {"too short for the count", QByteArray(8193, '\0'), false},
        {"block count beyond the file", Image(200).chopped(256), false},
        {"block count too small", countTooSmall, false},
        {"empty", QByteArray(), false},
    };
    QTemporaryDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeAll(dir.filePath(QStringLiteral("f.bin")), c.file);
        EXPECT_EQ(CheckFirmwareFile(dir.filePath(QStringLiteral("f.bin"))), c.accepted);
    }
    EXPECT_FALSE(CheckFirmwareFile(dir.filePath(QStringLiteral("missing.bin"))));

    FirmwareImageSpec s;
    s.id = "RozeRodo";
    writeAll(dir.filePath(QStringLiteral("id.bin")), BuildFirmwareImage(s));
    const std::optional<QByteArray> id = ReadProgramId(dir.filePath(QStringLiteral("id.bin")));
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(*id, QByteArray("RozeRodo"));
    EXPECT_TRUE(IsZeroProgramId(*id));
    EXPECT_FALSE(IsZeroProgramId(QByteArray("QTEST001")));
    // A file too short for the id reads zero bytes where it ends.
    writeAll(dir.filePath(QStringLiteral("short.bin")), QByteArray(8276, 'A'));
    // Two of the eight id bytes lie inside the 8276-byte file, which puts the start of the id at
    // offset 8274.
    EXPECT_EQ(ReadProgramId(dir.filePath(QStringLiteral("short.bin"))), std::optional<QByteArray>(QByteArray("AA") + QByteArray(6, '\0')));
    EXPECT_FALSE(ReadProgramId(dir.filePath(QStringLiteral("missing.bin"))).has_value());
    EXPECT_EQ(ProgramSignature(BuildFirmwareImage(s)), QByteArray("QS01"));
}

// Runs one field of each kind through Decode. Numbers are signed and stored high byte first, so FF
// FE is -2. Dates and times hold two decimal digits per byte with years from 2000: 26 02 29 fails
// because 2026 is no leap year, while 28 02 29 is valid.
TEST(TavixencodeTest, DecodeTable)
{
    struct Case {
        const char *name;
        int kind;
        QByteArray bytes;
        // The stored value is divided by ten to this power: 0x04D2 is 1234 and with 2 decimals
        // gives 12.34. It applies to the double as well, where 123.456 with 1 decimal becomes
        // 12.3456.
        int decimals;
        QVariant expected; // invalid: the decode fails
    } cases[] = {
        {"number FF FE", 2, QByteArray::fromHex("FFFE"), 0, -2.0},
        {"number 00 10", 2, QByteArray::fromHex("0010"), 0, 16.0},
        {"number with decimals", 2, QByteArray::fromHex("000004D2"), 2, 12.34},
        {"number of 8 bytes", 2, QByteArray::fromHex("FFFFFFFFFFFFFFFF"), 0, -1.0},
        {"number of 9 bytes", 2, QByteArray(9, '\0'), 0, QVariant()},
        {"hex", 0, QByteArray::fromHex("0A1BFF"), 0, QStringLiteral("0A1BFF")},
        {"text up to NUL", 3, QByteArray("UPDATE8K\0xyz", 12), 0, QStringLiteral("UPDATE8K")},
        {"date-time", 4, QByteArray::fromHex("261217133059"), 0, QDateTime(QDate(2026, 12, 17), QTime(13, 30, 59))},
        {"date-time, bad digit", 4, QByteArray::fromHex("26121A133059"), 0, QVariant()},
        {"date", 5, QByteArray::fromHex("260229"), 0, QVariant()},
        {"date, leap day", 5, QByteArray::fromHex("280229"), 0, QDate(2028, 2, 29)},
        {"time without seconds", 6, QByteArray::fromHex("2359"), 0, QTime(23, 59)},
        {"time with seconds", 6, QByteArray::fromHex("235907"), 0, QTime(23, 59, 7)},
        {"double", 7, QByteArray::fromHex("405EDD2F1A9FBE77"), 1, 12.3456},
        {"unknown kind", 1, QByteArray::fromHex("00"), 0, QVariant()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TTavixencode codec;
        int pos = 0;
        const QVariant v = codec.Decode(c.kind, c.bytes, pos, int(c.bytes.size()), c.decimals);
        ASSERT_EQ(v.isValid(), c.expected.isValid());
        if (!c.expected.isValid()) {
            // A failed decode must leave the position where it was, so the caller still knows
            // where the bad field starts.
            EXPECT_EQ(pos, 0);
            continue;
        }
        // Dividing by a power of ten is not exact in binary, so doubles are compared with a
        // tolerance.
        if (c.expected.typeId() == QMetaType::Double)
            EXPECT_NEAR(v.toDouble(), c.expected.toDouble(), 1e-9);
        else
            EXPECT_EQ(v, c.expected);
        EXPECT_EQ(pos, c.bytes.size()); // the advance flag moves past the field
    }
}

TEST(TavixencodeTest, AdvanceBoundsAndEncodeRoundTrips)
{
    const QByteArray buf = QByteArray::fromHex("0012FF00");
    // With false the codec leaves the position alone, so several reads can start at the same
    // place.
    TTavixencode still(false);
    int pos = 1;
    EXPECT_EQ(still.DecodeNumber(buf, pos, 2, 0).toDouble(), 0x12FF);
    EXPECT_EQ(pos, 1);
    // A field that does not lie inside the buffer.
    EXPECT_FALSE(still.DecodeHex(buf, pos, 4).isValid());
    pos = -1;
    EXPECT_FALSE(still.DecodeText(buf, pos, 1).isValid());
    pos = 0;
    // The FF byte counts as filler and is dropped, while the 00 byte is kept.
    EXPECT_EQ(still.DecodeTrimmedHex(QByteArray::fromHex("00FF12"), pos, 3).toString(), QStringLiteral("0012"));

    // The filler EE shows which bytes an encode call leaves untouched.
    QByteArray out(6, char(0xEE));
    TTavixencode codec;
    ASSERT_TRUE(codec.EncodeHex(QStringLiteral("ABC"), out, 0, 3));
    // Three digits in a three-byte field are padded with zeros on the left: 00 0A BC.
    EXPECT_EQ(out.toHex().toUpper(), QByteArray("000ABCEEEEEE"));
    EXPECT_FALSE(codec.EncodeHex(QStringLiteral("1234567"), out, 0, 3)); // does not fit
    EXPECT_FALSE(codec.EncodeHex(QStringLiteral("12G4"), out, 0, 3));
    EXPECT_FALSE(codec.EncodeHex(QStringLiteral("12"), out, 5, 3)); // outside the buffer
    ASSERT_TRUE(codec.EncodePaddedHex(QStringLiteral("0012"), out, 0, 2));
    // Padded encoding writes the leading 00 byte as FF.
    EXPECT_EQ(out.first(2).toHex().toUpper(), QByteArray("FF12"));
    ASSERT_TRUE(codec.EncodeNumber(-2, out, 0, 2, 0));
    EXPECT_EQ(out.first(2).toHex().toUpper(), QByteArray("FFFE"));
    ASSERT_TRUE(codec.EncodeNumber(12.345, out, 2, 4, 2));
    pos = 2;
    // 12.345 with two decimals is stored as the whole number 1235, so the value comes back
    // rounded.
    EXPECT_DOUBLE_EQ(codec.DecodeNumber(out, pos, 4, 2).toDouble(), 12.35);
    // Two signed bytes end at 32767.
    EXPECT_FALSE(codec.EncodeNumber(40000, out, 0, 2, 0)); // too large for two signed bytes
    ASSERT_TRUE(codec.EncodeText(QStringLiteral("ABCDEFG"), out, 0, 4));
    // A four-byte field keeps three characters and a closing NUL; the length is given so that the
    // NUL is compared too.
    EXPECT_EQ(out.first(4), QByteArray("ABC\0", 4));
    EXPECT_TRUE(codec.EncodeNothing());
}

} // namespace
