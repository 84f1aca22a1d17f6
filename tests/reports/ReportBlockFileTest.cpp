/*
 * Checks the parser of fixed-width report blocks in two layers: bytes in memory go through
 * ParseReportBlockFile with a given width, and files in a temporary folder go through
 * ReadReportBlockFile. block() builds the input, and blockCases pairs it with the expected lines
 * and completeness. The file tests also change the global ReportLineWidth, so their fixture resets
 * the limits after each test.
 */
#include "reports/ReportBlockFile.h"
#include "core/ModelLimits.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

namespace {

using Lines = QList<QByteArray>;

// One 256-byte block with `texts` in consecutive slots of width `w` (an
// empty text leaves its slot zero), and the end marker at `marker` (-1: none).
QByteArray block(int w, const Lines &texts, int marker = 255)
{
    QByteArray b(256, '\0');
    // Replacing equal lengths keeps the array at 256 bytes as long as the slot ends inside it:
    // with w = 40, text 5 starts at 200 and may run to 239.
    for (int s = 0; s < texts.size(); ++s)
        b.replace(s * w, texts[s].size(), texts[s]);
    if (marker >= 0)
        b[marker] = char(0xA5);
    return b;
}

// The incomplete cases expect no lines at all, whatever text their blocks hold.
struct BlockCase {
    const char *name;
    int width;
    std::function<QByteArray()> data;
    bool complete;
    Lines lines;
};

// Exactly as long as a slot, so no 0 byte ends the text and the slot width has to. Both must stand
// before blockCases, whose initialisers copy them.
const QByteArray full40(40, 'x');
const QByteArray full42 = QByteArray(42, 'y');

const BlockCase blockCases[] = {
    {"one block, marker at 255",
     40,
     [] {
         return block(40, {"L0", "L1", "L2", "L3", "L4", full40});
     },
     true,
     {"L0", "L1", "L2", "L3", "L4", full40}},
    {"one block, marker only at 254", 40, [] { return block(40, {"A"}, 254); }, true, {"A"}},
    {"255 bytes", 40, [] { return block(40, {"A"}).left(255); }, false, {}},
    {"empty file", 40, [] { return QByteArray(); }, false, {}},
    {"marker only at 253", 40, [] { return block(40, {"A"}, 253); }, false, {}},
    {"600 bytes: marker at file offset 598, tail not read",
     40,
     [] {
         QByteArray d = block(40, {"B0"}, -1) + block(40, {"B1a", "B1b"}, -1);
         // Two whole blocks make 512 bytes, so tail[86] is file offset 512 + 86 = 598, the last
         // place but one. The marker counts there although the tail gives no line.
         QByteArray tail(88, 'T'); // bytes 512..599, text-like but behind the last whole block
         tail[86] = char(0xA5);
         tail[87] = 'T';
         return d + tail;
     },
     true,
     {"B0", "B1a", "B1b"}},
    {"600 bytes: marker at file offset 599",
     40,
     [] {
         QByteArray tail(88, '\0');
         tail[87] = char(0xA5);
         return block(40, {"B0"}, -1) + block(40, {"B1"}, -1) + tail;
     },
     true,
     {"B0", "B1"}},
    {"600 bytes: marker only in the last whole block",
     40,
     [] { return block(40, {"B0"}, -1) + block(40, {"B1"}) + QByteArray(88, '\0'); },
     false,
     {}},
    {"slot starting with 0 and text behind the first 0",
     40,
     [] {
         return block(40, {QByteArray("\0later", 6), QByteArray("AB\0CD", 5)});
     },
     true,
     {"AB"}},
    {"trailing blanks and raw bytes kept, empty slots skipped",
     40,
     [] {
         return block(40, {"AB  ", "", QByteArray("\xb9\xe6 ", 3), ""});
     },
     true,
     {"AB  ", QByteArray("\xb9\xe6 ", 3)}},
    {"width 42: bytes 252..253 never belong to a line",
     42,
     [] {
         // 256 / 42 gives 6 slots in 252 bytes. The full last slot covers 210..251, so a reader
         // that ran on to the next 0 would take in the Z bytes.
         QByteArray b = block(42, {"", "", "", "", "", full42}, 254);
         b[252] = 'Z';
         b[253] = 'Z';
         return b;
     },
     true,
     {full42}},
    {"width 20: twelve lines per block",
     20,
     [] {
         Lines t;
         for (int i = 0; i < 12; ++i)
             t << QByteArray::number(i);
         QByteArray b = block(20, t, 254);
         // 256 / 20 gives 12 slots ending at 239, so this byte must not become a thirteenth line.
         b[240] = 'N'; // behind the last slot
         return b;
     },
     true,
     {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11"}},
    {"two blocks: lines in order, last block holds lines too",
     40,
     [] {
         return block(40, {"first"}, -1) + block(40, {"", "second", "third"});
     },
     true,
     {"first", "second", "third"}},
    {"no slot fits the width", 0, [] { return block(40, {"A"}); }, false, {}},
};

void PrintTo(const BlockCase &c, std::ostream *os)
{
    *os << c.name;
}

class ReportBlockFileCase : public ::testing::TestWithParam<BlockCase> {};

TEST_P(ReportBlockFileCase, Parses)
{
    const BlockCase &c = GetParam();
    const ReportBlockText r = ParseReportBlockFile(c.data(), c.width);
    EXPECT_EQ(r.complete, c.complete) << c.name;
    EXPECT_EQ(r.lines, c.lines) << c.name;
    EXPECT_TRUE(r.readError.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ReportBlockFileCase, ::testing::ValuesIn(blockCases));

class ReportBlockFileRead : public ::testing::Test {
protected:
    // ReportLineWidth is global and would otherwise carry over into later tests.
    void TearDown() override { ResetLimits(); }
    QString write(const QByteArray &data)
    {
        const QString path = dir.filePath(QStringLiteral("upX_1_.txt"));
        // Closed when it leaves scope, so the bytes are on disk before the caller reads the path.
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(data);
        return path;
    }
    QTemporaryDir dir;
};

TEST_F(ReportBlockFileRead, UsesTheCurrentLineWidth)
{
    // The same bytes give other lines when the machine type's width differs.
    const QString path = write(block(20, {"aaaa", "bbbb", "cccc"}));
    ReportLineWidth = 20;
    EXPECT_EQ(ReadReportBlockFile(path).lines, (Lines{"aaaa", "bbbb", "cccc"}));
    // Slots now start at 0 and 40: "bbbb" at 20 lies behind the first 0 of slot 0 and is dropped,
    // while "cccc" at 40 opens slot 1.
    ReportLineWidth = 40;
    EXPECT_EQ(ReadReportBlockFile(path).lines, (Lines{"aaaa", "cccc"}));
}

TEST_F(ReportBlockFileRead, ParameterBytesOnlyReadAsIncomplete)
{
    // Before its task has run, a receive file holds only the request bytes.
    const ReportBlockText r = ReadReportBlockFile(write(QByteArray("\x00\x01\x01\x99", 4)), 40);
    EXPECT_FALSE(r.complete);
    EXPECT_TRUE(r.lines.isEmpty());
    EXPECT_TRUE(r.readError.isEmpty());
}

TEST_F(ReportBlockFileRead, MissingFileIsAReadError)
{
    // readError tells a file that could not be read from one that is merely incomplete.
    const ReportBlockText r = ReadReportBlockFile(dir.filePath(QStringLiteral("none.txt")), 40);
    EXPECT_FALSE(r.complete);
    EXPECT_FALSE(r.readError.isEmpty());
}

TEST(ReportTextFile, EachLineEndsWithCrLf)
{
    EXPECT_EQ(ReportTextFileBytes({"AB  ", "C"}), QByteArray("AB  \r\nC\r\n"));
    EXPECT_TRUE(ReportTextFileBytes({}).isEmpty());
}

} // namespace
