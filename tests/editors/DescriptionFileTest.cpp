// The description records: built byte by byte, read back text by text.

#include "editors/DescriptionFile.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

namespace {

// The blanks only group the digits for the reader and are taken out before decoding, so "2C 01"
// gives the two bytes 2C 01.
QByteArray bytes(const char *hexText)
{
    return QByteArray::fromHex(QByteArray(hexText).replace(' ', ""));
}

// FF is the filler behind a text's NUL and in unused tail bytes; a whole record of it serves as
// the end mark further down.
QByteArray ff(int n)
{
    return QByteArray(n, char(0xFF));
}

TEST(DescriptionRecords, AreBuiltByteExact)
{
    const DescriptionTraits &plu = PluDescriptionTraits();
    const DescriptionTraits &gen = GeneralDescriptionTraits();
    const QString full34 = QString(34, QLatin1Char('X'));
    struct Case {
        const char *name;
        const DescriptionTraits &traits;
        QList<DescriptionRow> rows;
        QByteArray expected;
    };
    // Each expected record is 40 bytes: 34 of text, then six that hold the number. PLU numbers sit
    // at 34, so 300 (012C hex) goes out as 2C 01; general ids sit at 36 with zeros before them. A
    // description gets a record of its own, and the row's number is repeated in it. Within a row
    // the text area isn't refilled: "D" and its NUL over "ABC" leave D, NUL, C, NUL.
    const Case cases[] = {
        {"PLU number low byte first, then FF",
         plu,
         {{300, {QStringLiteral("A")}}},
         QByteArray("A\0", 2) + ff(32) + bytes("2C 01 FF FF FF FF")},
        {"general id at 36",
         gen,
         {{4, {QStringLiteral("A")}}},
         QByteArray("A\0", 2) + ff(32) + bytes("00 00 04 00 FF FF")},
        {"the second text over the first one's tail",
         plu,
         {{1, {QStringLiteral("ABC"), QStringLiteral("D")}}},
         QByteArray("ABC\0", 4) + ff(30) + bytes("01 00 FF FF FF FF") + QByteArray("D\0C\0", 4) + ff(30) +
             bytes("01 00 FF FF FF FF")},
        {"34 characters fill the text without NUL",
         plu,
         {{2, {full34}}},
         full34.toLatin1() + bytes("02 00 FF FF FF FF")},
        {"blank descriptions send nothing; 1 and 3 in order",
         plu,
         {{5, {QStringLiteral(" "), QString(), QString(), QString(), QString()}},
          {6, {QStringLiteral("X"), QString(), QStringLiteral("Z"), QString(), QString()}}},
         QByteArray("X\0", 2) + ff(32) + bytes("06 00 FF FF FF FF") + QByteArray("Z\0", 2) + ff(32) +
             bytes("06 00 FF FF FF FF")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The range 1 to MaxDescribedPlu takes in all the numbers used here, so only the layout of
        // the records is under test.
        EXPECT_EQ(hex(BuildDescriptionRecords(c.traits, c.rows, 1, MaxDescribedPlu)), hex(c.expected));
    }
}

TEST(DescriptionRecords, PluRangeSkipsBelowAndStopsAbove)
{
    QList<DescriptionRow> rows;
    // 21 stands before 12 on purpose: the build ends at the first number above the range and
    // doesn't look for later rows that would fit again.
    for (int n : {5, 10, 15, 20, 21, 12})
        rows.append({n, {QStringLiteral("T%1").arg(n)}});
    const QByteArray out = BuildDescriptionRecords(PluDescriptionTraits(), rows, 10, 20);
    QList<int> sent;
    // Puts the number together from its low byte at 34 and its high byte at 35; the quint8 casts
    // keep a byte of 80 hex or more from turning negative.
    for (int at = 0; at < out.size(); at += DescriptionRecordSize)
        sent << (quint8(out[at + 34]) | quint8(out[at + 35]) << 8);
    EXPECT_EQ(sent, (QList<int>{10, 15, 20})); // 12 comes after the stop
    // General descriptions have no range.
    EXPECT_EQ(BuildDescriptionRecords(GeneralDescriptionTraits(), rows, 10, 20).size(), 6 * DescriptionRecordSize);
}

TEST(DescriptionRecords, ReadBackKeepsEachTextWholeAndInNumberOrder)
{
    const DescriptionTraits &plu = PluDescriptionTraits();
    // The rows are out of number order, one text has a comma in it, and number 3 has a blank in
    // the middle, which sends no record.
    const QList<DescriptionRow> rows{{7, {QStringLiteral("ABC"), QStringLiteral("D")}},
                                     {3, {QStringLiteral("1,5 kg"), QString(), QStringLiteral("x")}},
                                     {12, {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                                           QStringLiteral("d"), QStringLiteral("e")}}};
    // Two records for 7, two for 3 and five for 12, then the end mark; number 8 behind the mark
    // must not be read.
    QByteArray file = BuildDescriptionRecords(plu, rows, 1, MaxDescribedPlu);
    file += ff(DescriptionRecordSize); // the register's end mark
    file += BuildDescriptionRecords(plu, {{8, {QStringLiteral("after the end")}}}, 1, MaxDescribedPlu);
    const QMap<int, QStringList> texts = CollectUploadedDescriptions(plu, file);
    EXPECT_EQ(texts.keys(), (QList<int>{3, 7, 12}));
    // The blank is not in the file, so "x" moves up from third to second place. Positions are not
    // kept, only the order of the texts.
    EXPECT_EQ(texts.value(3), (QStringList{QStringLiteral("1,5 kg"), QStringLiteral("x")}));
    EXPECT_EQ(texts.value(7), (QStringList{QStringLiteral("ABC"), QStringLiteral("D")}));
    const QList<DescriptionRow> back = UploadedDescriptionRows(plu, texts, 1, MaxDescribedPlu);
    ASSERT_EQ(back.size(), 3);
    EXPECT_EQ(back[0].number, 3);
    // Rows come back in key order, so index 2 is number 12 with all five texts.
    EXPECT_EQ(back[2].texts.size(), 5);
    // Built again from what was read, the same records go out.
    EXPECT_EQ(hex(BuildDescriptionRecords(plu, back, 1, MaxDescribedPlu)),
              hex(BuildDescriptionRecords(plu, {rows[1], rows[0], rows[2]}, 1, MaxDescribedPlu)));
    // The range keeps only what lies in it.
    EXPECT_EQ(UploadedDescriptionRows(plu, texts, 5, 10).size(), 1);
}

TEST(DescriptionRecords, ReadBackEdges)
{
    const DescriptionTraits &plu = PluDescriptionTraits();
    const DescriptionTraits &gen = GeneralDescriptionTraits();
    // The end mark first: nothing.
    EXPECT_TRUE(CollectUploadedDescriptions(plu, ff(DescriptionRecordSize) +
                                                     BuildDescriptionRecords(plu, {{1, {QStringLiteral("A")}}}, 1, 9))
                    .isEmpty());
    // A short last record reads as zeros (number 0: left out); a short text record keeps its text.
    QByteArray shortFile = BuildDescriptionRecords(plu, {{2, {QStringLiteral("B")}}}, 1, 9);
    // Leaves 36 of 40 bytes: the number at 34 and 35 is still there.
    shortFile.chop(4); // number bytes kept
    EXPECT_EQ(CollectUploadedDescriptions(plu, shortFile).value(2), QStringList{QStringLiteral("B")});
    // General: ids 1..5 only, read to the end of the file.
    QByteArray general = BuildDescriptionRecords(gen, {{6, {QStringLiteral("no")}}, {0, {QStringLiteral("no")}}}, 0, 0);
    // For general descriptions an FF record is no end mark, so id 5 behind it is still found. Ids
    // 6 and 0 are built without complaint and dropped only in the reading.
    general += ff(DescriptionRecordSize);
    general += BuildDescriptionRecords(gen, {{5, {QStringLiteral("yes")}}}, 0, 0);
    const QMap<int, QStringList> texts = CollectUploadedDescriptions(gen, general);
    EXPECT_EQ(texts.keys(), QList<int>{5});
}

} // namespace
