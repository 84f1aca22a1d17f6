/*
 * Tests the network side of a task without a socket: how a status reply is judged, how passwords
 * are masked in logged frames, and how NetCommandSession turns a task into packets and the replies
 * into files. A session is stepped by hand with openFiles(), then nextPacket() and handleReply()
 * in turn while the result is Next, and closeFiles() at the end. Replies normally carry the
 * sequence number of the packet just taken, as a session does not accept a data block with another
 * one. Received bytes are first looked for in the part file named by ReceivedFiles::partOf().
 */
#include "comm/NetworkCommands.h"
#include "comm/EcrStatus.h"
#include "core/ModelLimits.h"
#include "core/ReceivedFiles.h"
#include "core/SysInfo.h"
#include "core/table/SystemText.h"
#include "tests/support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>

namespace {

// Builds a 64-byte status reply that is zero except for the given fields: ready at offset 1, the
// value in bytes 7 to 10 with the low byte first, sub at 12 and kind at 13. The value 0x0102 is
// stored as 02 01 00 00.
QByteArray StatusData(int ready, qint32 value, int sub, int kind)
{
    QByteArray d(64, '\0');
    d[1] = char(ready);
    for (int i = 0; i < 4; ++i)
        d[7 + i] = char((quint32(value) >> (8 * i)) & 0xFF);
    d[12] = char(sub);
    d[13] = char(kind);
    return d;
}

// --- Status reply ---

TEST(EcrStatusTest, ReadsTheFieldsAtTheirOffsets)
{
    // The ready byte works the other way round: 1 on the wire means not ready, and 0 means ready.
    const TEcrStatus s = ReadEcrStatus(StatusData(1, 0x0102, 1, 4));
    EXPECT_FALSE(s.Ready);
    EXPECT_DOUBLE_EQ(s.StatusValue, 258.0);
    EXPECT_EQ(s.ModelSub, 1);
    EXPECT_EQ(s.ModelKind, 4);
    // Four bytes read as a signed number: a negative value is no open sale.
    EXPECT_DOUBLE_EQ(ReadEcrStatus(StatusData(0, -1, 0, 0)).StatusValue, -1.0);
    // A short reply reads its missing bytes as 0.
    const TEcrStatus shortOne = ReadEcrStatus(QByteArray(3, '\0'));
    EXPECT_TRUE(shortOne.Ready);
    EXPECT_EQ(shortOne.ModelKind, 0);
}

// Maps the kind and sub a register reports to the machine types it may be set up as. Kind 7 fits
// two types, 5 and 7, and for kind 4 the sub decides between type 3 and type 0. A pair outside the
// table, such as kind 4 with sub 2, fits all eight types and so blocks nothing.
TEST(EcrStatusTest, MachineTypeTable)
{
    struct Case {
        int kind, sub;
        QList<int> fits;
    } cases[] = {
        {4, 1, {3}},
        {4, 0, {0}},
        {7, 0, {5, 7}},
        {8, 0, {6}},
        {9, 0, {1}},
        {10, 0, {4}},
        {0, 0, {0, 1, 2, 3, 4, 5, 6, 7}},
        {4, 2, {0, 1, 2, 3, 4, 5, 6, 7}},
    };
    // Trying all eight types for each pair shows a wrong acceptance as well as a wrong refusal.
    for (const Case &c : cases)
        for (int mt = 0; mt < 8; ++mt)
            EXPECT_EQ(MachineTypeFits(c.kind, c.sub, mt), c.fits.contains(mt))
                << "kind " << c.kind << " sub " << c.sub << " machine type " << mt;
}

// What blocks a command depends on the command. An open sale, here value 1, stops ctDnUPLU and
// ctDeletePLU; a register that is not ready stops ctDnPSetting and ctDnGroup; ctDnPLUKey passes
// with both. Kind 9 is refused for machine type 0 because it fits type 1 only.
TEST(EcrStatusTest, PreconditionsOfTheCommands)
{
    struct Case {
        TCmdType cmd;
        QByteArray data;
        EcrStatusCheck expected;
    } cases[] = {
        {ctDnUPLU, StatusData(0, 1, 0, 4), EcrStatusCheck::OpenSales},
        {ctDeletePLU, StatusData(0, 1, 0, 4), EcrStatusCheck::OpenSales},
        {ctDnMPlu, StatusData(0, 0, 0, 4), EcrStatusCheck::Passed},
        {ctDnPLUKey, StatusData(1, 9, 0, 4), EcrStatusCheck::Passed},
        {ctDnPSetting, StatusData(1, 0, 0, 4), EcrStatusCheck::NotReady},
        {ctDnGroup, StatusData(1, 0, 0, 4), EcrStatusCheck::NotReady},
        {ctDnLogo, StatusData(0, 0, 0, 4), EcrStatusCheck::Passed},
        {ctDnUPLU, StatusData(0, 0, 0, 9), EcrStatusCheck::MachineTypeInconsistent},
        {ctDnUPLU, QByteArray(), EcrStatusCheck::Passed}, // a reply without data passes
    };
    for (const Case &c : cases)
        EXPECT_EQ(CheckEcrStatus(c.data, c.cmd, 0), c.expected) << CmdTypeName(c.cmd);
}

// --- Logging without passwords ---

QByteArray DataFrame(const QByteArray &data)
{
    // Thirteen header bytes, the data, and two bytes in the place of the CRC, so data byte n lies
    // at position n + 13 of the frame.
    QByteArray f(13, '\0');
    f[0] = char(0xAA);
    f += data;
    f += "\x12\x34";
    return f;
}

// Which data bytes of a logged frame show as "**".
QList<int> MaskedBytes(const QString &hex)
{
    QList<int> out;
    const QStringList bytes = hex.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Taking off the 13 header bytes turns a position in the frame into one in the data. A masked
    // header byte would come out negative and fail the comparison.
    for (int i = 0; i < bytes.size(); ++i)
        if (bytes[i] == QLatin1String("**"))
            out << i - 13;
    return out;
}

// Both ends are included, so Range(55, 70) has 16 entries.
QList<int> Range(int first, int last)
{
    QList<int> r;
    for (int i = first; i <= last; ++i)
        r << i;
    return r;
}

// The number after the command is the offset of the block within the whole settings data. A
// password's place in the block is its absolute position less that offset: 311 - 256 = 55 and 974
// - 768 = 206.
TEST(NetworkLogTest, PasswordBytesAreMaskedWhereTheyLie)
{
    const QByteArray block(256, 'x');
    // Clerk passwords of machine type 0 at 311..326: data bytes 55..70 of the second block.
    EXPECT_EQ(MaskedBytes(FrameHexForLog(DataFrame(block), ctUpPSetting, 256, 0)), Range(55, 70));
    EXPECT_EQ(MaskedBytes(FrameHexForLog(DataFrame(block), ctDnPSetting, 256, 0)), Range(55, 70));
    // Machine type 5: 974..991, in the fourth block.
    EXPECT_EQ(MaskedBytes(FrameHexForLog(DataFrame(block), ctDnPSetting, 768, 5)), Range(206, 223));
    // The block at offset 0 ends at 255 and does not reach 974, so nothing in it is masked.
    EXPECT_TRUE(MaskedBytes(FrameHexForLog(DataFrame(block), ctDnPSetting, 0, 5)).isEmpty());
    // The service password of the fiscal parameters.
    EXPECT_EQ(MaskedBytes(FrameHexForLog(DataFrame(QByteArray(145, 'y')), ctDnFiscalPara, 0, 0)), Range(90, 100));
    // Where the data lies is unknown: all of it is hidden, header and CRC stay.
    const QString all = FrameHexForLog(DataFrame(QByteArray(20, 'z')), ctUpPSetting, -1, 0);
    EXPECT_EQ(MaskedBytes(all), Range(0, 19));
    EXPECT_TRUE(all.startsWith(QLatin1String("AA 00 ")));
    EXPECT_TRUE(all.endsWith(QLatin1String("12 34 ")));
    // Other commands are logged as they are.
    EXPECT_EQ(FrameHexForLog(DataFrame(block), ctDnPLUKey, 256, 0), HexBytes(DataFrame(block)));
}

// Dots inside a name are allowed, as in "a..b", but a name made of dots alone is not, even with
// blanks around them. Both kinds of slash and the colon are refused on whatever system the program
// runs, and so is a line break.
TEST(NetworkLogTest, SdEntryNamesStayInsideTheFolder)
{
    const struct {
        const char *name;
        bool safe;
    } cases[] = {
        {"DATA.TXT", true}, {"Folder name", true}, {"a..b", true},  {"..", false},    {".", false},
        {"", false},        {"a/b", false},        {"a\\b", false}, {"\\abs", false}, {"/etc", false},
        {"C:x", false},     {"bad\nname", false},  {"...", false},  {" . ", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsSafeSdEntryName(QString::fromLatin1(c.name)), c.safe) << c.name;
}

// --- One task's exchange ---

Frame Reply(quint8 cls, quint8 sub, quint8 seq, const QByteArray &data = {})
{
    // Without a data argument the reply has no payload. Depending on the command, the session
    // takes that as "nothing yet", as the end of an upload or as a plain acknowledgement.
    Frame f;
    f.cmdClass = cls;
    f.subCmd = sub;
    f.seq = seq;
    f.data = data;
    return f;
}

Frame Block(quint8 seq, const QByteArray &data)
{
    return Reply(0x80, 0x09, seq, data);
}

// Gives each test a temporary directory for the task's files and gathers the session's status and
// log lines in two lists.
class SessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both are globals, so a value left by another test would otherwise carry over.
        MachineType = 0;
        PluRecsPerPacket = 3;
    }

    // An empty name stays empty. Passing it to filePath() would give the path of the directory
    // itself, and the task would seem to have a file.
    TArrTask task(TCmdType cmd, const QString &fileName = {})
    {
        TArrTask t;
        t.arrCmd = cmd;
        t.arrFileName = fileName.isEmpty() ? QString() : dir.filePath(fileName);
        return t;
    }
    // The lambdas keep a pointer to the fixture, so a session must not outlive it; in these tests
    // sessions are locals.
    NetCommandSession::Hooks hooks()
    {
        NetCommandSession::Hooks h;
        h.status = [this](const QString &t) { statuses << t; };
        h.log = [this](const QString &t) { logs << t; };
        return h;
    }
    void write(const QString &name, const QByteArray &bytes)
    {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QByteArray read(const QString &name)
    {
        // The text "<missing>" keeps an absent file apart from an empty one, which matters where
        // an empty file is the expected result.
        QFile f(dir.filePath(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // What the session received into the file: its part, which takes the
    // name once the task ends done.
    QByteArray received(const QString &name) { return read(ReceivedFiles::partOf(name)); }

    QTemporaryDir dir;
    QStringList statuses;
    QStringList logs;
};

// A report ends at the block with 0xA5 at index 254 or 255, and that block still belongs to the
// file. An empty reply before it does not end the report; the session simply asks again.
TEST_F(SessionTest, ReportEndsAtTheMarkerInByte254Or255)
{
    for (const int at : {254, 255}) {
        NetCommandSession s(task(ctUpDepartRep, QStringLiteral("r.hex")), hooks());
        ASSERT_TRUE(s.openFiles(nullptr));
        NetPacket p;
        ASSERT_TRUE(s.nextPacket(&p));
        QByteArray first(256, 'a');
        EXPECT_EQ(s.handleReply(Block(p.seq, first)), NetResult::Next);
        // Nothing yet: ask again.
        ASSERT_TRUE(s.nextPacket(&p));
        EXPECT_EQ(s.handleReply(Block(p.seq, {})), NetResult::Next);
        QByteArray last(256, 'b');
        last[at] = char(0xA5);
        ASSERT_TRUE(s.nextPacket(&p));
        EXPECT_EQ(s.handleReply(Block(p.seq, last)), NetResult::Done);
        s.closeFiles();
        EXPECT_EQ(received(QStringLiteral("r.hex")), first + last);
    }
}

// A reply with another sequence number leaves the session as it was: no byte is counted and the
// packet is still awaited, so the right reply is accepted afterwards. This holds for a data block
// as well as for a bare sub command.
TEST_F(SessionTest, ReplyWithAnotherSequenceIsNotTheAwaitedOne)
{
    NetCommandSession s(task(ctUpGroup, QStringLiteral("g.hex")), hooks());
    ASSERT_TRUE(s.openFiles(nullptr));
    NetPacket p;
    ASSERT_TRUE(s.nextPacket(&p));
    EXPECT_EQ(s.handleReply(Block(quint8(p.seq + 1), QByteArray(256, 'x'))), NetResult::NotAwaited);
    EXPECT_EQ(s.handleReply(Reply(0x80, 14, p.seq + 1)), NetResult::NotAwaited);
    EXPECT_EQ(s.bytesReceived(), 0);
    EXPECT_EQ(s.handleReply(Block(p.seq, QByteArray(256, 'y'))), NetResult::Next);
    EXPECT_EQ(s.counter, 1);
}

// A block of one byte is dropped by ctUpGroup but kept by ctUpRAM, where the blocks "1" and "23"
// give the file "123".
TEST_F(SessionTest, OneByteBlocksAreKeptOnlyByTheMemoryReadBack)
{
    {
        NetCommandSession s(task(ctUpGroup, QStringLiteral("up.hex")), hooks());
        ASSERT_TRUE(s.openFiles(nullptr));
        NetPacket p;
        ASSERT_TRUE(s.nextPacket(&p));
        EXPECT_EQ(s.handleReply(Block(p.seq, "1")), NetResult::Next);
        ASSERT_TRUE(s.nextPacket(&p));
        EXPECT_EQ(s.handleReply(Block(p.seq, {})), NetResult::Done);
    }
    EXPECT_EQ(received(QStringLiteral("up.hex")), QByteArray());
    {
        TArrTask t = task(ctUpRAM, QStringLiteral("ram.hex"));
        // The first packet asks for block 0x40 and the next for 0x41. With a total of two packets
        // the second block ends the task, and no empty block is needed.
        t.AddrFrom = 0x40;
        t.arrTotalPackCnt = 2;
        NetCommandSession s(t, hooks());
        ASSERT_TRUE(s.openFiles(nullptr));
        NetPacket p;
        ASSERT_TRUE(s.nextPacket(&p));
        EXPECT_EQ(p.byte7, 0x40); // the block address
        EXPECT_EQ(p.data, QByteArray("\xFF\xFF", 2));
        EXPECT_EQ(s.handleReply(Reply(0x81, 0, p.seq, "1")), NetResult::Next);
        ASSERT_TRUE(s.nextPacket(&p));
        EXPECT_EQ(p.byte7, 0x41);
        // The block count reaches the packets asked for.
        EXPECT_EQ(s.handleReply(Reply(0x81, 0, p.seq, "23")), NetResult::Done);
    }
    EXPECT_EQ(received(QStringLiteral("ram.hex")), QByteArray("123"));
}

// On a full disk a small upload stays in the file's buffer until the file
// is closed, and a long one meets the disk at a block, or part way through
// one: either way the task fails with the system's reason (never "Unknown
// error") and leaves neither the file nor its part.
TEST_F(SessionTest, UploadOnAFullDiskFailsWithTheReasonAndLeavesNoFile)
{
    struct Case {
        const char *what;
        TCmdType cmd;
        quint8 sub;
        int blocks; // of 256 bytes, the last one `last` bytes long
        int last;
        bool atWrite; // the disk is met at a block, not at the close
        unsigned long long room; // bytes the file may grow to
        bool noSpace; // the file lies on a device with no space left
        int err;
    };
    // Three blocks fit into the file's buffer, so the error appears only at the close. Eighty
    // blocks, 20480 bytes, do not, so it appears at a write. A room of 5000 bytes lets some of the
    // data through before the limit is met.
    const Case cases[] = {
        {"612 bytes of groups", ctUpGroup, 0x09, 3, 100, false, 0, false, EFBIG},
        {"more extra barcodes than the file's buffer holds", ctUpMPlu, 0x0A, 80, 256, true, 0, false, EFBIG},
        {"extra barcodes on a disk that fills part way", ctUpMPlu, 0x0A, 80, 256, true, 5000, false, EFBIG},
        {"groups on a disk with no space left", ctUpGroup, 0x09, 3, 100, false, ~0ULL, true, ENOSPC},
        {"extra barcodes on a disk with no space left", ctUpMPlu, 0x0A, 80, 256, true, ~0ULL, true, ENOSPC},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        statuses.clear();
        const QString name = QStringLiteral("received.hex");
        // Prepared before openFiles(), so that the part file is already opened on the full device.
        if (c.noSpace)
            ASSERT_NO_FATAL_FAILURE(NoSpaceAt(ReceivedFiles::partOf(dir.filePath(name))));
        NetCommandSession s(task(c.cmd, name), hooks());
        ASSERT_TRUE(s.openFiles(nullptr));
        int result = NetResult::Next;
        int asked = 0;
        bool closed = false;
        {
            // The limit holds only inside this block, so later cases can write again. closeFiles()
            // has to be called inside it too, because a small upload meets the limit nowhere else.
            NoFileGrowth full(c.room);
            while (result == NetResult::Next) {
                NetPacket p;
                ASSERT_TRUE(s.nextPacket(&p));
                // Gives full blocks, then one of c.last bytes, then an empty one that ends the
                // upload. For three blocks with a last one of 100 the sizes are 256, 256, 100 and
                // 0, which is 612 bytes.
                const int size = asked < c.blocks - 1 ? 256 : asked == c.blocks - 1 ? c.last : 0;
                ++asked;
                result = s.handleReply(Reply(0x80, c.sub, p.seq, QByteArray(size, 'g')));
            }
            closed = s.closeFiles();
        }
        EXPECT_EQ(result, NetResult::Done);
        EXPECT_TRUE(s.failed);
        EXPECT_EQ(closed, c.atWrite); // a file given up at a write is closed already
        // Fewer requests than blocks means that the task stopped at a failing write. Otherwise the
        // empty block was asked for as well, which makes four requests for three blocks.
        EXPECT_EQ(asked < c.blocks, c.atWrite);
        EXPECT_EQ(str(statuses.join(u'|')), str(QStringLiteral("\"%1\": %2").arg(dir.filePath(name), SystemErrorText(c.err))));
        EXPECT_FALSE(QFileInfo::exists(dir.filePath(name)));
        EXPECT_FALSE(QFileInfo::exists(ReceivedFiles::partOf(dir.filePath(name))));
    }
}

// The first block with data, here 512 bytes, completes ctUpEFTPara without an empty block after
// it. An empty reply is neither that block nor the end, so the session goes on waiting.
TEST_F(SessionTest, EftParametersEndAfterTheFirstBlock)
{
    NetCommandSession s(task(ctUpEFTPara, QStringLiteral("eft.hex")), hooks());
    ASSERT_TRUE(s.openFiles(nullptr));
    NetPacket p;
    ASSERT_TRUE(s.nextPacket(&p));
    EXPECT_TRUE(p.data.isEmpty());
    EXPECT_EQ(s.handleReply(Reply(0x80, 0x41, p.seq, {})), NetResult::NotAwaited);
    EXPECT_EQ(s.handleReply(Reply(0x80, 0x41, p.seq, QByteArray(512, 'e'))), NetResult::Done);
    s.closeFiles();
    EXPECT_EQ(received(QStringLiteral("eft.hex")), QByteArray(512, 'e'));
}

// Sub command 2 gives Busy and does not mark the task as failed, while 13 gives Done with failed
// set. Done therefore means that the task is over, not that it succeeded; callers have to look at
// failed as well.
TEST_F(SessionTest, BusyAndRefusalEndTheTask)
{
    NetCommandSession s(task(ctDnPLUKey, QStringLiteral("k.bin")), hooks());
    write(QStringLiteral("k.bin"), QByteArray(300, 'k'));
    ASSERT_TRUE(s.openFiles(nullptr));
    NetPacket p;
    ASSERT_TRUE(s.nextPacket(&p));
    EXPECT_EQ(s.handleReply(Reply(0x80, 2, 0)), NetResult::Busy);
    EXPECT_FALSE(statuses.isEmpty());
    EXPECT_FALSE(s.failed);
    EXPECT_EQ(s.handleReply(Reply(0x80, 13, p.seq)), NetResult::Done);
    EXPECT_TRUE(s.failed);
}

// Each entry of two bytes goes into byte7 and byte8 in file order. Five bytes make three packets,
// and the byte that the last entry lacks is sent as 0: 01 00, FF 7F, 05 00.
TEST_F(SessionTest, DeleteListPutsEachEntryIntoTheParameter)
{
    write(QStringLiteral("del.bin"), QByteArray::fromHex("0100ff7f05"));
    NetCommandSession s(task(ctDeletePLU, QStringLiteral("del.bin")), hooks());
    ASSERT_TRUE(s.openFiles(nullptr));
    // With the index set to 1 the first packet carries sequence number 1, and the loop below
    // counts on from there.
    s.setPacketIndex(1);
    EXPECT_EQ(s.packetCount, 3);
    const quint8 expected[][2] = {{0x01, 0x00}, {0xFF, 0x7F}, {0x05, 0x00}};
    for (int i = 0; i < 3; ++i) {
        NetPacket p;
        ASSERT_TRUE(s.nextPacket(&p));
        EXPECT_EQ(p.seq, i + 1);
        EXPECT_EQ(p.byte7, expected[i][0]);
        EXPECT_EQ(p.byte8, expected[i][1]);
        EXPECT_EQ(s.handleReply(Reply(0x80, 14, p.seq)), NetResult::Next);
    }
    NetPacket p;
    // After the last entry nextPacket() returns false instead of giving an empty packet.
    EXPECT_FALSE(s.nextPacket(&p));
}

// Sub command 15 makes the session send the same data with the same byte7 again, but under a new
// sequence number, so a late answer to the first sending is not taken for one to the second. Only
// 14 moves on to the next 256 bytes.
TEST_F(SessionTest, StillWorkingDuringADownloadSendsTheSamePacketAgain)
{
    write(QStringLiteral("d.bin"), QByteArray(256, 'a') + QByteArray(256, 'b'));
    NetCommandSession s(task(ctDnPLUKey, QStringLiteral("d.bin")), hooks());
    ASSERT_TRUE(s.openFiles(nullptr));
    s.setPacketIndex(1);
    NetPacket first;
    ASSERT_TRUE(s.nextPacket(&first));
    EXPECT_EQ(s.handleReply(Reply(0x80, 15, first.seq)), NetResult::Repeat);
    NetPacket again;
    ASSERT_TRUE(s.nextPacket(&again));
    EXPECT_EQ(again.data, first.data);
    EXPECT_EQ(again.byte7, first.byte7);
    EXPECT_NE(again.seq, first.seq);
    EXPECT_EQ(s.handleReply(Reply(0x80, 14, again.seq)), NetResult::Next);
    NetPacket second;
    ASSERT_TRUE(s.nextPacket(&second));
    EXPECT_EQ(second.data, QByteArray(256, 'b'));
    EXPECT_EQ(second.byte7, 1);
}

// Shows where the counter goes. The report uploads send it low byte first, 0x0102 as 02 01, and
// ctUpZZZRpt also sets the top bit of the high byte: 0x01 | 0x80 = 0x81. ctDnFtpPluKey sends the
// high byte first, and ctDnLogo puts the logo index into byte7 and the counter into byte8.
TEST_F(SessionTest, ParameterBytesByCommand)
{
    write(QStringLiteral("f.bin"), QByteArray(10, 'f'));
    struct Case {
        TCmdType cmd;
        int logoIndex;
        quint16 counter;
        quint8 byte7, byte8;
        QByteArray data;
    } cases[] = {
        {ctUpZZZRpt, 0, 0x0102, 0x02, 0x81, QByteArray("\xFF\xFF", 2)},
        {ctUpXZZRpt, 0, 0x0102, 0x02, 0x01, QByteArray("\xFF\xFF", 2)},
        {ctUpPXRpt, 0, 0x0003, 0x03, 0x00, QByteArray("\xFF\xFF", 2)},
        {ctDnLogo, 4, 0x0007, 0x04, 0x07, QByteArray(10, 'f')},
        {ctDnFtpPluKey, 0, 0x0102, 0x01, 0x02, QByteArray(10, 'f')},
        {ctUpPSetting, 0, 0x0005, 0x05, 0x00, QByteArray()},
    };
    for (const Case &c : cases) {
        TArrTask t = task(c.cmd, QStringLiteral("f.bin"));
        t.arrLogoIndex = c.logoIndex;
        // A receiving command gets a file name of its own, so that it does not write over f.bin,
        // which the sending cases read.
        if (NetFileKindOf(c.cmd) == NetFileKind::Receive)
            t.arrFileName = dir.filePath(QStringLiteral("out.hex"));
        NetCommandSession s(t, hooks());
        ASSERT_TRUE(s.openFiles(nullptr)) << CmdTypeName(c.cmd);
        // Set by hand after opening, which reaches a given counter without sending the packets
        // before it.
        s.counter = c.counter;
        NetPacket p;
        ASSERT_TRUE(s.nextPacket(&p)) << CmdTypeName(c.cmd);
        EXPECT_EQ(p.byte7, c.byte7) << CmdTypeName(c.cmd);
        EXPECT_EQ(p.byte8, c.byte8) << CmdTypeName(c.cmd);
        EXPECT_EQ(p.data, c.data) << CmdTypeName(c.cmd);
    }
}

// The 300 bytes make two data packets. A third one, 66 FE with FF in both parameter bytes, closes
// the download, and after it there is nothing left to send. No reply is needed in between, because
// nextPacket() moves on by itself.
TEST_F(SessionTest, ProgramDownloadEndsWithItsClosingPacket)
{
    write(QStringLiteral("prg.bin"), QByteArray(300, 'p'));
    NetCommandSession s(task(ctDnEcrPrg, QStringLiteral("prg.bin")), hooks());
    ASSERT_TRUE(s.openFiles(nullptr));
    NetPacket p;
    ASSERT_TRUE(s.nextPacket(&p));
    ASSERT_TRUE(s.nextPacket(&p));
    ASSERT_TRUE(s.nextPacket(&p));
    EXPECT_EQ(p.data, QByteArray("\x66\xFE", 2));
    EXPECT_EQ(p.byte7, 0xFF);
    EXPECT_EQ(p.byte8, 0xFF);
    EXPECT_FALSE(s.nextPacket(&p));
}

TEST_F(SessionTest, TasksWithoutAFileNameOpenNone)
{
    // The identification code needs none.
    NetCommandSession id(task(ctDnIdentificationCode), hooks());
    // Comes before openFiles() and supplies the "Z" that later goes out as the packet's data.
    id.takeRequestParams();
    EXPECT_EQ(id.requestParams(), QByteArray("Z"));
    ASSERT_TRUE(id.openFiles(nullptr));
    NetPacket p;
    ASSERT_TRUE(id.nextPacket(&p));
    EXPECT_EQ(p.data, QByteArray("Z"));
    EXPECT_EQ(id.handleReply(Reply(0x80, 14, p.seq)), NetResult::Done);
    // A download or an upload without its file fails at once.
    for (const TCmdType cmd : {ctDnPLUKey, ctUpGroup}) {
        NetCommandSession s(task(cmd), hooks());
        QString why;
        EXPECT_FALSE(s.openFiles(&why)) << CmdTypeName(cmd);
        EXPECT_FALSE(why.isEmpty());
    }
}

// The content of the task's file serves as the request only while arrParams is empty; once set,
// arrParams takes its place. ctUpGroup takes no parameters, so it gets none although both sources
// are there.
TEST_F(SessionTest, ReportParametersComeFromTheTaskBeforeTheFile)
{
    write(QStringLiteral("rep.hex"), QByteArray("from file"));
    TArrTask t = task(ctUpDailyReport, QStringLiteral("rep.hex"));
    EXPECT_EQ(NetRequestParams(t), QByteArray("from file"));
    t.arrParams = QByteArray("own");
    EXPECT_EQ(NetRequestParams(t), QByteArray("own"));
    t.arrCmd = ctUpGroup;
    EXPECT_TRUE(NetRequestParams(t).isEmpty());
}

TEST_F(SessionTest, AppPathMarkerResolvesIntoTheProgramFolder)
{
    // SysInfo is shared by the whole process, so the path is kept here and put back at the end.
    const QString saved = SysInfo.AppPath;
    SysInfo.AppPath = dir.path() + QLatin1Char('/');
    // The marker is found in lower case too, backslashes become slashes, and the slash that ends
    // AppPath is not doubled.
    EXPECT_EQ(ResolveTaskFileName(QStringLiteral("%$#apppath#$%\\temp\\x.bin")),
              dir.path() + QStringLiteral("/temp/x.bin"));
    // Here a file really bears the marker as its name, and its full path has to come back
    // unchanged.
    write(QStringLiteral("%$#APPPATH#$%"), "exists");
    EXPECT_EQ(ResolveTaskFileName(dir.filePath(QStringLiteral("%$#APPPATH#$%"))),
              dir.filePath(QStringLiteral("%$#APPPATH#$%")));
    SysInfo.AppPath = saved;
}

// ctDnPSetting first reads the settings from the register into the task's file, lets the
// patchSettings hook change that file, and then sends it back. Without a hook, or when the hook
// refuses, the task fails before anything is sent back.
TEST_F(SessionTest, SettingsDownloadSendsThePatchedBlockOnly)
{
    struct Case {
        bool hook;
        bool patches;
    } cases[] = {{false, false}, {true, false}, {true, true}};
    for (const Case &c : cases) {
        statuses.clear();
        NetCommandSession::Hooks h = hooks();
        if (c.hook)
            h.patchSettings = [&c](const QString &file, int part, QString *why) {
                EXPECT_EQ(part, 2);
                if (!c.patches) {
                    *why = QStringLiteral("refused");
                    return false;
                }
                QFile f(file);
                f.open(QIODevice::Append);
                // The one added byte shows that the patched file is sent: 300 + 1 = 301 bytes make
                // two packets of 256 and 45 bytes.
                f.write("!");
                return true;
            };
        TArrTask t = task(ctDnPSetting, QStringLiteral("set.hex"));
        t.arrSettingsPart = 2;
        NetCommandSession s(t, h);
        ASSERT_TRUE(s.openFiles(nullptr));
        s.setPacketIndex(1);
        // Puts the session into its reading half, in which the replies carry the register's
        // present settings.
        s.beginSettingsUpload();
        NetPacket p;
        ASSERT_TRUE(s.nextPacket(&p));
        EXPECT_EQ(s.handleReply(Reply(0x80, 3, p.seq, QByteArray(300, 's'))), NetResult::Next);
        ASSERT_TRUE(s.nextPacket(&p));
        // The empty block ends the reading half, and the hook runs within this call. Next instead
        // of Done means that the same session goes on as a download.
        const int r = s.handleReply(Reply(0x80, 3, p.seq, {}));
        if (!c.patches) {
            EXPECT_EQ(r, NetResult::Done);
            EXPECT_TRUE(s.failed);
            EXPECT_FALSE(statuses.isEmpty());
            continue;
        }
        ASSERT_EQ(r, NetResult::Next);
        EXPECT_EQ(s.cmd, ctDnPSetting);
        EXPECT_EQ(s.packetCount, 2);
        ASSERT_TRUE(s.nextPacket(&p));
        EXPECT_EQ(p.data, QByteArray(256, 's'));
        EXPECT_EQ(p.byte7, 0); // the counter starts again
        ASSERT_TRUE(s.nextPacket(&p));
        EXPECT_EQ(p.data, QByteArray(44, 's') + "!");
        EXPECT_FALSE(s.nextPacket(&p));
    }
}

// Runs a whole backup, first the listing and then the files, while the register also sends names
// that point out of the folder. A refused name is answered with Next like any other, so one bad
// entry does not end the listing.
TEST_F(SessionTest, SdCardListingRefusesNamesThatLeaveTheFolder)
{
    const QString target = dir.filePath(QStringLiteral("backup"));
    QDir().mkpath(target);
    TArrTask t = task(ctBackUpPath);
    t.arrBackupDir = target;
    NetCommandSession s(t, hooks());
    ASSERT_TRUE(s.openFiles(nullptr));
    // One step of the listing: takes the next packet, answers it with the given entry, and returns
    // the packet together with the session's result.
    const auto entry = [&](const QByteArray &text) {
        NetPacket p;
        EXPECT_TRUE(s.nextPacket(&p));
        return std::make_pair(p, s.handleReply(Reply(0x85, 0, p.seq, text)));
    };
    // Six names, matching the six "refused" lines counted in the log at the end.
    for (const char *bad : {".. D", "..", "..\\..\\evil.txt", "/etc/passwd", "sub/x D", "C:evil"})
        EXPECT_EQ(entry(QByteArray(bad)).second, NetResult::Next) << bad;
    EXPECT_EQ(entry("DIR D").second, NetResult::Next);
    // The name ends at the first zero byte. The length of 10 is given so that the bytes behind it
    // are sent along.
    EXPECT_EQ(entry(QByteArray("f.txt\0junk", 10)).second, NetResult::Next);
    // The top is listed: the folder comes next.
    EXPECT_EQ(entry({}).second, NetResult::Next);
    NetPacket p;
    ASSERT_TRUE(s.nextPacket(&p));
    EXPECT_EQ(p.data, QByteArray("\\DIR"));
    EXPECT_EQ(s.handleReply(Reply(0x85, 0, p.seq, "in.bin")), NetResult::Next);
    ASSERT_TRUE(s.nextPacket(&p));
    EXPECT_EQ(s.handleReply(Reply(0x85, 0, p.seq, {})), NetResult::Next);
    // Once no folder is left to list, the session itself changes to fetching the gathered files,
    // in the order in which they were listed.
    EXPECT_EQ(s.cmd, ctBackUpFile);
    EXPECT_EQ(s.sdFiles(), QStringList({QStringLiteral("\\f.txt"), QStringLiteral("\\DIR\\in.bin")}));
    // The files, one after the other.
    ASSERT_TRUE(s.nextPacket(&p));
    EXPECT_EQ(p.data, QByteArray("\\f.txt"));
    EXPECT_EQ(s.handleReply(Reply(0x86, 0, p.seq, "hello")), NetResult::Next);
    ASSERT_TRUE(s.nextPacket(&p));
    EXPECT_EQ(s.handleReply(Reply(0x86, 0, p.seq, {})), NetResult::Next);
    ASSERT_TRUE(s.nextPacket(&p));
    EXPECT_EQ(p.data, QByteArray("\\DIR\\in.bin"));
    // This file is empty: its first reply is already the end, yet the file still has to exist
    // afterwards. As it is the last one, the result is Done.
    EXPECT_EQ(s.handleReply(Reply(0x86, 0, p.seq, {})), NetResult::Done);
    s.closeFiles();

    EXPECT_EQ(read(QStringLiteral("backup/f.txt")), QByteArray("hello"));
    EXPECT_TRUE(QFile::exists(target + QStringLiteral("/DIR/in.bin")));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("evil.txt"))));
    EXPECT_FALSE(QDir(target).exists(QStringLiteral("sub")));
    // Everything created lies in the target: two entries at the top.
    EXPECT_EQ(QDir(target).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 2);
    EXPECT_EQ(logs.filter(QStringLiteral("refused")).size(), 6);
}

// Sends file and folder entries through the same check and looks at what was created, both in the
// target folder and beside it.
TEST_F(SessionTest, SdCardEntriesAreJudgedAlikeAndOnlySafeOnesCopied)
{
    // Not created here, so the session has to make the folder itself.
    const QString target = dir.filePath(QStringLiteral("card"));
    TArrTask t = task(ctBackUpPath);
    t.arrBackupDir = target;
    NetCommandSession s(t, hooks());
    ASSERT_TRUE(s.openFiles(nullptr));
    const auto reply = [&](quint8 cls, const QByteArray &data) {
        NetPacket p;
        EXPECT_TRUE(s.nextPacket(&p));
        return s.handleReply(Reply(cls, 0, p.seq, data));
    };
    // Each entry is one listing block (an empty block ends a listing, so it is no entry).
    struct Case {
        const char *entry;
        bool kept;
    };
    // Two of the eleven entries are kept, the file MY DOC.TXT and the folder SUB. An entry of
    // nothing but the folder mark, " D", leaves an empty name and is refused, while a mark in
    // lower case counts as well.
    const Case cases[] = {
        {"..", false},  {".. D", false}, {". D", false},       {" D", false},
        {"A\\B", false}, {"/etc", false}, {"C:x", false},       {"MY DOC.TXT", true},
        {"SUB d", true}, {"x\tD", false},  {"..\\up D", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(reply(0x85, QByteArray(c.entry)), NetResult::Next) << c.entry;
    EXPECT_EQ(reply(0x85, {}), NetResult::Next); // the top is listed; SUB next
    EXPECT_EQ(reply(0x85, {}), NetResult::Next); // SUB is empty; the files
    EXPECT_EQ(s.cmd, ctBackUpFile);
    EXPECT_EQ(s.sdFiles(), QStringList({QStringLiteral("\\MY DOC.TXT")}));
    EXPECT_EQ(reply(0x86, "doc"), NetResult::Next);
    EXPECT_EQ(reply(0x86, {}), NetResult::Done);
    s.closeFiles();
    EXPECT_EQ(read(QStringLiteral("card/MY DOC.TXT")), QByteArray("doc"));
    EXPECT_TRUE(QDir(target).exists(QStringLiteral("SUB")));
    EXPECT_EQ(QDir(target).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 2);
    // Nothing beside the target folder.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList({QStringLiteral("card")}));
    int refused = 0;
    // The number of refusals is taken from the table, so an entry added there needs no change
    // here.
    for (const Case &c : cases)
        refused += c.kept ? 0 : 1;
    EXPECT_EQ(logs.filter(QStringLiteral("refused")).size(), refused);
}

// A card copied onto a full disk: the first file that meets it fails the
// task with the system's reason, and once the task is over no empty or
// partial copy is left; the file copied whole before stays.
TEST_F(SessionTest, SdCardCopyOnAFullDiskFailsAndLeavesNoFile)
{
    const QString target = dir.filePath(QStringLiteral("card"));
    TArrTask t = task(ctBackUpPath);
    t.TaskID = 3102;
    t.arrBackupDir = target;
    NetCommandSession s(t, hooks());
    ASSERT_TRUE(s.openFiles(nullptr));
    const auto reply = [&](quint8 cls, const QByteArray &data) {
        NetPacket p;
        EXPECT_TRUE(s.nextPacket(&p));
        return s.handleReply(Reply(cls, 0, p.seq, data));
    };
    for (const char *entry : {"FIRST.TXT", "SECOND.TXT", "THIRD.TXT"})
        EXPECT_EQ(reply(0x85, QByteArray(entry)), NetResult::Next);
    EXPECT_EQ(reply(0x85, {}), NetResult::Next);
    EXPECT_EQ(reply(0x86, "first"), NetResult::Next);
    EXPECT_EQ(reply(0x86, {}), NetResult::Next); // FIRST.TXT is whole before the disk fills
    int result = NetResult::Next;
    {
        NoFileGrowth full;
        // Six bytes stay in the file's buffer, so this step still gives Next. The error shows only
        // when the empty block below ends the file.
        EXPECT_EQ(reply(0x86, "second"), NetResult::Next);
        result = reply(0x86, {});
        s.closeFiles();
    }
    // The third file is not asked for any more: the failure ends the whole task.
    EXPECT_EQ(result, NetResult::Done);
    EXPECT_TRUE(s.failed);
    EXPECT_EQ(statuses, QStringList{QStringLiteral("\"%1\": %2")
                                        .arg(target + QStringLiteral("/SECOND.TXT"), SystemErrorText(EFBIG))});
    // As the task's thread does once the session is over.
    ReceivedFiles::settle(t.TaskID, t.arrFileName, false);
    EXPECT_EQ(QDir(target).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{QStringLiteral("FIRST.TXT")});
    EXPECT_EQ(read(QStringLiteral("card/FIRST.TXT")), QByteArray("first"));
}

// A path with ".." as one of its parts gives an empty result, however deep it stands, and so does
// a path that names nothing. Backslashes from the card become slashes below the base folder.
TEST(SdCardPaths, AJoinedPathStaysInsideTheFolder)
{
    struct Case {
        const char *sdPath;
        const char *local; // "" refused
    };
    const Case cases[] = {
        {"\\A\\b.txt", "/bk/A/b.txt"}, {"\\MY DOC.TXT", "/bk/MY DOC.TXT"}, {"\\..\\x", ""},
        {"\\A\\..\\..\\x", ""},    {"\\", ""},                          {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SdLocalPath(QStringLiteral("/bk"), QString::fromLatin1(c.sdPath)), QString::fromLatin1(c.local))
            << c.sdPath;
    EXPECT_TRUE(SdLocalPath(QString(), QStringLiteral("\\a")).isEmpty());
    // The folder mark is the end of the entry only.
    struct Entry {
        QByteArray block;
        const char *name;
        bool dir;
    };
    // "docs d" is still a folder once the line end is taken off. In "f.bin" the mark stands behind
    // the zero byte, where the name has already ended, so the entry is a file.
    const Entry entries[] = {
        {"MY DOC.TXT", "MY DOC.TXT", false},
        {"DOCS D", "DOCS", true},
        {"docs d\r\n", "docs", true},
        {QByteArray("f.bin\0 D", 8), "f.bin", false},
    };
    for (const Entry &e : entries) {
        const SdEntry got = ParseSdEntry(e.block);
        EXPECT_EQ(got.name, QString::fromLatin1(e.name)) << e.name;
        EXPECT_EQ(got.isDir, e.dir) << e.name;
    }
}

// Not every command type can run over the network; samples of both groups fix where the line runs.
TEST_F(SessionTest, CommandsWithoutNetworkHandlingAreRefused)
{
    for (const TCmdType cmd : {ctDnClerk, ctUpZMonthRpt, ctDnPLUItem, ctDnPrg64K, ctDnTimeSync})
        EXPECT_FALSE(NetCommandSupported(cmd)) << CmdTypeName(cmd);
    for (const TCmdType cmd : {ctDnEPLU, ctDnPSetting, ctUpPXRpt, ctUpClerkRpt, ctUpFiscalDailyReport, ctBackUpPath})
        EXPECT_TRUE(NetCommandSupported(cmd)) << CmdTypeName(cmd);
}

} // namespace

// A full PLU description table of the largest model, five lines to every
// PLU, comes back whole.
TEST_F(SessionTest, AFullDescriptionTableComesBackWhole)
{
    // Five lines of 40 bytes are 200 bytes to a PLU, and 9999 of them make 1999800 bytes, the size
    // checked at the end.
    constexpr int Plus = 9999, PluBytes = 5 * 40;
    // The captured context is a copy of the settings for this one session, so machine type 2
    // applies here while the global MachineType keeps its value.
    TaskContext ctx = TaskContext::capture();
    ctx.machineType = 2;
    NetCommandSession s(task(ctUpPluDescription, QStringLiteral("desc.bin")), hooks(), ctx);
    s.takeRequestParams();
    ASSERT_TRUE(s.openFiles(nullptr));
    QByteArray table;
    int r = NetResult::Next;
    NetPacket p;
    for (int plu = 0; plu < Plus && r == NetResult::Next && s.nextPacket(&p); ++plu) {
        QByteArray lines(PluBytes, '\0');
        // The bytes change with the PLU and with the position, so a block that is lost, doubled or
        // swapped with its neighbour alters the table.
        for (int i = 0; i < PluBytes; ++i)
            lines[i] = char((plu * 31 + i) & 0xFF);
        table += lines;
        r = s.handleReply(Reply(0x80, 0x2F, p.seq, lines));
    }
    // Still Next after the last PLU: a full table does not go over the limit, and only the empty
    // reply below ends it.
    ASSERT_EQ(r, NetResult::Next) << statuses.join(u'|').toStdString();
    ASSERT_TRUE(s.nextPacket(&p));
    EXPECT_EQ(s.handleReply(Reply(0x80, 0x2F, p.seq)), NetResult::Done);
    EXPECT_FALSE(s.failed);
    s.closeFiles();
    EXPECT_EQ(table.size(), 1999800);
    // Compared as a bool, so a failure does not print both tables of almost two million bytes.
    EXPECT_TRUE(received(QStringLiteral("desc.bin")) == table);
}

// A register that never ends an upload, over the network or USB: the
// session fails at the command's limit with a text naming it, and the
// partial file is removed.
TEST_F(SessionTest, EndlessUploadsFailAtTheirLimit)
{
    struct Case {
        const char *name;
        TCmdType cmd;
        bool usb;
        int blockSize;
        QString reason;
        int replies; // the one past the limit included
    };
    const auto tooMuch = [](qint64 bytes, TCmdType cmd) {
        return QStringLiteral("The register sent more than %1 bytes for \"%2\", more than it can hold; the upload was "
                              "stopped and what came was not kept.")
            .arg(bytes)
            .arg(TaskKindName(cmd));
    };
    // The expected count is the limit divided by the block size, plus the one reply that passes
    // it. For the group table that is 16384 / 256 + 1 = 65; for the PLU read 4 * 3000 * 80 =
    // 960000 bytes are 3750 blocks, so reply 3751 ends it. Empty blocks add no bytes, so there the
    // number of replies is limited instead.
    const QList<Case> cases = {
        {"group table", ctUpGroup, false, 256, tooMuch(16384, ctUpGroup), 16384 / 256 + 1},
        {"PLU read over USB, which ends only at an empty block", ctUpPluData, true, 256,
         tooMuch(4 * 3000 * 80, ctUpPluData), 4 * 3000 * 80 / 256 + 1},
        {"report without its end mark", ctUpDepartRep, false, 256,
         QStringLiteral("The report passed 8192 bytes without its end mark; the upload was stopped."), 8192 / 256 + 1},
        {"PLU descriptions, five 40-byte lines to a PLU", ctUpPluDescription, false, 256,
         tooMuch(4 * 3000 * 5 * 40, ctUpPluDescription), 4 * 3000 * 5 * 40 / 256 + 1},
        {"report answered by empty blocks", ctUpDepartRep, false, 0,
         QStringLiteral("The register sent more than 65536 replies for \"%1\" without ending it; the upload was "
                        "stopped and what came was not kept.")
             .arg(TaskKindName(ctUpDepartRep)),
         65537},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        statuses.clear();
        TaskContext ctx = TaskContext::capture();
        ctx.machineType = 0;
        // The report limit is part of the session's context, so a small value can be set here
        // without touching the global settings.
        ctx.comm.reportFileLimit = 8192;
        NetCommandSession s(task(tc.cmd, QStringLiteral("endless.bin")), hooks(), ctx);
        if (tc.usb)
            s.useUsbRules();
        s.takeRequestParams();
        ASSERT_TRUE(s.openFiles(nullptr));
        int replies = 0;
        int r = NetResult::Next;
        // The bound of 100000 lies above the largest expected count, 65537, and ends the loop if
        // the session does not end by itself.
        for (NetPacket p; r == NetResult::Next && replies < 100000 && s.nextPacket(&p);) {
            ++replies;
            r = s.handleReply(Reply(0x80, 0x09, p.seq, QByteArray(tc.blockSize, 'x')));
        }
        EXPECT_EQ(r, NetResult::Done);
        EXPECT_TRUE(s.failed);
        EXPECT_EQ(replies, tc.replies);
        // With no status at all the index is -1, for which value() gives an empty string where
        // last() would not be allowed.
        EXPECT_EQ(statuses.value(statuses.size() - 1).toStdString(), tc.reason.toStdString());
        s.closeFiles();
        EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("endless.bin"))));
    }
}
