/*
 * Runs whole sessions of the serial engine against a scripted register on a fake line, and checks
 * what went over the wire, at which speed and time, what the file holds and how the session ended.
 * A test builds a Harness, sets the register's speed, blocks or script, calls begin() and then
 * run(), which gives 3 for a finished task and 2 for a failed one. A script answers a frame with a
 * list of chunks, keeps silent with an empty list, or leaves the frame to the register's normal
 * behaviour with std::nullopt.
 */
#include "tests/serial/SerialHarness.h"

#include "tests/support/TestFiles.h"
#include "comm/EcrStatus.h"
#include "comm/serial/BsPort.h"
#include "core/table/SystemText.h"

#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>

// Eight speeds with two tries at each make 16 requests, 2000 ms apart. 9600 is tried first and
// comes again in its place in the descending order. The parameter is the same at each try: it
// names the home speed as a divisor of 115200, here 115200 / 19200 = 6, whatever speed the line
// has at that moment. After the failure the line is left at the home speed, with no file open.
TEST(SerialLink, SilentRegisterTriesEverySpeedTwiceThenFailsAtHomeSpeed)
{
    Harness h;
    h.reg.speed = 1200; // never tried
    writeAll(h.file(), Pattern(10));
    TSerialTaskConfig c = h.config(Task(ctDnDep, h.file()));
    c.homeBaud = 19200;
    ASSERT_TRUE(h.begin(c));
    EXPECT_EQ(h.run(), 2);
    const QList<int> speeds = {9600, 9600, 115200, 115200, 57600, 57600, 38400, 38400,
                               19200, 19200, 9600, 9600, 4800, 4800, 2400, 2400};
    ASSERT_EQ(h.line->writes.size(), size_t(speeds.size()));
    for (int i = 0; i < speeds.size(); ++i) {
        const Frame f = *ParseFrame(h.line->writes[size_t(i)].bytes);
        EXPECT_EQ(f.cmdClass, 0x80);
        EXPECT_EQ(f.subCmd, 0);
        EXPECT_EQ(f.param[0], 115200 / 19200) << i;
        EXPECT_EQ(h.line->writes[size_t(i)].baud, speeds[i]) << i;
        if (i > 0)
            EXPECT_EQ(h.line->writes[size_t(i)].at - h.line->writes[size_t(i - 1)].at, 2000) << i;
    }
    EXPECT_EQ(h.line->baud, 19200);
    EXPECT_EQ(h.port->FileMode(), 0);
    EXPECT_EQ(h.count(SerialEvent::End), 1);
}

// The register listens at 57600, so the fifth request is the one it hears: two at 9600, two at
// 115200, one at 57600. From the sixth frame on both ends use the home speed of 115200.
TEST(SerialLink, RegisterAtAnotherSpeedIsFoundAndMovedToItsOwn)
{
    Harness h;
    h.reg.speed = 57600;
    TSerialTaskConfig c = h.config(Task(ctUpHotkey, h.file()));
    c.homeBaud = 115200;
    ASSERT_TRUE(h.begin(c));
    EXPECT_EQ(h.run(), 3);
    ASSERT_GE(h.line->writes.size(), size_t(6));
    const QList<int> speeds = {9600, 9600, 115200, 115200, 57600};
    for (int i = 0; i < speeds.size(); ++i)
        EXPECT_EQ(h.line->writes[size_t(i)].baud, speeds[i]) << i;
    EXPECT_EQ(h.reg.speed, 115200);
    EXPECT_EQ(h.line->writes[5].baud, 115200);
    EXPECT_EQ(h.framesOf(0x80, 11).size(), 1);
    EXPECT_TRUE(h.port->Linked());

    // The next task on the linked channel sends no ctSetBaud.
    const size_t before = h.line->writes.size();
    h.events.clear();
    ASSERT_TRUE(h.begin(c));
    EXPECT_EQ(h.run(), 3);
    ASSERT_GT(h.line->writes.size(), before);
    // Sub-command 11 is the hotkey upload itself, so the link left by the first task spares the
    // second one the whole speed search. The five requests counted below are still those of the
    // first task.
    const Frame first = *ParseFrame(h.line->writes[before].bytes);
    EXPECT_EQ(first.subCmd, 11);
    EXPECT_EQ(h.framesOf(0x80, 0).size(), 5);
}

// A serial line may deliver a reply in two pieces cut at any point. The reply is 13 bytes of
// header, 64 of status and 2 more, 79 in all, so `cut` goes from 1 to 78 and neither piece is
// empty. The three 0xAA bytes in front must be skipped before the header is found, also when the
// cut leaves the header itself incomplete.
TEST(SerialLink, StatusReplySplitAtEveryOffsetStartsTheCommand)
{
    for (int cut = 1; cut < 13 + 64 + 2; ++cut) {
        Harness h;
        h.reg.script = [cut, &h](const Frame &req, int) -> std::optional<QList<QByteArray>> {
            if (req.cmdClass == 0x80 && req.subCmd == 12) {
                const QByteArray r = Reply(0x80, 12, req.seq, h.reg.status);
                return QList<QByteArray>{QByteArray(3, char(0xAA)) + r.left(cut), r.mid(cut)};
            }
            return std::nullopt;
        };
        writeAll(h.file(), Pattern(100));
        ASSERT_TRUE(h.begin(h.config(Task(ctDnDep, h.file()))));
        EXPECT_EQ(h.run(), 3) << cut;
        EXPECT_EQ(h.framesOf(0x90, 1).size(), 1) << cut;
    }
}

// One table: a command with its file or parameters and the register's
// blocks; what goes on the wire, what the file holds and how it ends.
TEST(SerialCommands, Table)
{
    struct Wire {
        quint8 b7, b8;
        int len;
    };
    struct Case {
        const char *name;
        TCmdType cmd;
        QByteArray file; // download file, or what an upload file held before
        QByteArray params;
        QList<QByteArray> blocks;
        // Goes to the task's arrLogoIndex; for PLU records it is the number of the first record
        // and ends up in b7.
        int recordStart;
        bool offLineAfterDelete;
        // State left on the port by an earlier PLU transfer: 3 lets the extra barcodes go, 2
        // refuses them before a packet of them is sent.
        int pluChain;
        // expected
        quint8 cls, sub;
        QList<Wire> wire;
        bool offLine;
        int result;
        QByteArray fileAfter; // uploads
        QString endText;
        bool twice = false;
    };
    // b3 ends in 0xA5, the end mark that a report upload looks for in the last byte of a full
    // 256-byte block. Its place matters: a 200-byte block filled with 0xA5 does not end the
    // report.
    const QByteArray b1 = Pattern(256, 1), b2 = Pattern(256, 2), b3 = WithByte(Pattern(256, 3), 255, 0xA5);
    const QByteArray dep = Pattern(600);
    const QByteArray zz = Pattern(512, 5);
    // The positions in `wire` follow from the sizes. 600 bytes go as 256, 256 and 88, with b7
    // counting blocks. Three 80-byte PLU records make a 240-byte packet, so b7 moves from record 5
    // to 8. A deletion takes two file bytes as b7 and b8 and sends no data: 20 01 becomes 0x20, 1.
    // X/Z replies of 512 bytes move b7 by 2, and the fourth reply is not stored, since 1536 bytes
    // are there already. Group and RAM uploads need one request beyond their blocks to get the
    // empty one that ends them.
    const QList<Case> cases = {
        {"department download", ctDnDep, dep, {}, {}, 0, true, 0, 0x90, 1,
         {{0, 0, 256}, {1, 0, 256}, {2, 0, 88}}, true, 3, {}, QStringLiteral("Download finished!")},
        {"PLU update from record 5", ctDnUPLU, Pattern(480), {}, {}, 5, true, 0, 0x90, 8,
         {{5, 0, 240}, {8, 0, 240}}, false, 3, {}, QStringLiteral("PLU update download finished!")},
        {"PLU deletion, off line after", ctDeletePLU, QByteArray::fromHex("10002001"), {}, {}, 0, true, 0, 0x90, 48,
         {{0x10, 0, 0}, {0x20, 1, 0}}, true, 3, {}, QStringLiteral("PLU deletion finished!")},
        {"PLU deletion before an update", ctDeletePLU, QByteArray::fromHex("1000"), {}, {}, 0, false, 0, 0x90, 48,
         {{0x10, 0, 0}}, false, 3, {}, QStringLiteral("PLU deletion finished!")},
        {"identification", ctDnIdentificationCode, {}, {}, {}, 0, true, 0, 0x80, 46, {{0, 0, 1}}, false, 3, {},
         DoneText(ctDnIdentificationCode)},
        {"extra barcodes after a good PLU transfer", ctDnMPlu, Pattern(20), {}, {}, 3, true, 3, 0x90, 10,
         {{3, 0, 20}}, true, 3, {}, QStringLiteral("PLU update download finished!")},
        {"extra barcodes after a failed PLU transfer", ctDnMPlu, Pattern(20), {}, {}, 3, true, 2, 0x90, 10, {}, false,
         2, {}, QStringLiteral("The extra barcodes were not sent: the PLU transfer before them did not end well.")},
        {"report: parameters of the task, every block twice, the third ends it", ctUpXPluRpt, "OLD REPLY",
         "\x24\x01", {b1, b2, b3}, 0, true, 0, 0x80, 20, {{0, 0, 2}, {1, 0, 2}, {2, 0, 2}}, false, 3,
         b1 + b2 + b3, DoneText(ctUpXPluRpt), true},
        {"report: a short block holds no end marker", ctUpSalePluReport, {}, "\x01", {QByteArray(200, char(0xA5)), b3},
         0, true, 0, 0x80, 22, {{0, 0, 1}, {0, 1, 1}}, false, 3, QByteArray(200, char(0xA5)) + b3,
         DoneText(ctUpSalePluReport)},
        {"daily report refused for its date", ctUpFiscalDailyReport, {}, "\x01\x02", {QByteArray(1, char(0xEF))}, 0,
         true, 0, 0x80, 21, {{0, 0, 2}}, false, 2, {}, QStringLiteral("Input Date Error.")},
        {"X/Z report stops at 1536 bytes", ctUpXZZRpt, {}, {}, {zz, zz, zz, zz}, 0, true, 0, 0x80, 6,
         {{0, 0, 2}, {2, 0, 2}, {4, 0, 2}, {6, 0, 2}}, false, 3, zz + zz + zz, DoneText(ctUpXZZRpt)},
        {"group upload ends at an empty block", ctUpGroup, {}, {}, {b1, b2}, 0, true, 0, 0x80, 9,
         {{0, 0, 2}, {1, 0, 2}, {2, 0, 2}}, false, 3, b1 + b2, QStringLiteral("Upload finished!")},
        {"RAM read-back", ctUpRAM, {}, {}, {b1, b2}, 0, true, 0, 0x81, 0, {{0, 0, 2}, {1, 0, 2}, {2, 0, 2}}, false, 3,
         b1 + b2, QStringLiteral("Data upload finished!")},
        {"EFT parameters: one block", ctUpEFTPara, {}, {}, {Pattern(40)}, 0, true, 0, 0x80, 65, {{0, 0, 0}}, false, 3,
         Pattern(40), QStringLiteral("Data upload finished!")},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        Harness h;
        // Null and empty differ here: a null `file` leaves the disk untouched. The first report
        // case starts with "OLD REPLY" in the file to show that an upload replaces the content
        // instead of adding to it.
        if (!tc.file.isNull())
            writeAll(h.file(), tc.file);
        for (const QByteArray &b : tc.blocks)
            h.reg.blocks[tc.cls << 8 | tc.sub] << b;
        TArrTask t = Task(tc.cmd, h.file());
        t.arrParams = tc.params;
        t.arrLogoIndex = tc.recordStart;
        t.OffLineAfterDelete = tc.offLineAfterDelete;
        h.port->setPluChainState(tc.pluChain);
        h.reg.twice = tc.twice;
        TSerialTaskConfig c = h.config(t);
        c.pluRecsPerPacket = 3;
        ASSERT_TRUE(h.begin(c));
        EXPECT_EQ(h.run(), tc.result);
        const QList<Frame> frames = h.framesOf(tc.cls, tc.sub);
        ASSERT_EQ(frames.size(), tc.wire.size());
        for (int i = 0; i < frames.size(); ++i) {
            EXPECT_EQ(frames[i].param[0], tc.wire[i].b7) << i;
            EXPECT_EQ(frames[i].param[1], tc.wire[i].b8) << i;
            EXPECT_EQ(frames[i].data.size(), tc.wire[i].len) << i;
            // All packets but the last have the size of the first, so packet i starts at i times
            // that size: the third department packet holds the file from byte 512, 88 bytes of it.
            if (tc.cmd == ctDnDep || tc.cmd == ctDnUPLU || tc.cmd == ctDnMPlu)
                EXPECT_EQ(frames[i].data, tc.file.mid(i == 0 ? 0 : i * frames[0].data.size(), tc.wire[i].len)) << i;
            if (!tc.params.isEmpty())
                EXPECT_EQ(hex(frames[i].data), hex(tc.params)) << i;
        }
        const QList<Frame> off = h.framesOf(0x80, 1);
        EXPECT_EQ(off.size(), tc.offLine ? 1 : 0);
        if (tc.offLine) {
            const FakeLine::Write &last = h.line->writes.back();
            EXPECT_EQ(hex(last.bytes.mid(1, 2)), "01 00");
        }
        if (!tc.fileAfter.isNull())
            EXPECT_EQ(hex(readAll(h.file())), hex(tc.fileAfter));
        // A failure puts its reason in the first status text, while a success leaves its text in
        // the channel log.
        if (tc.result == 2)
            EXPECT_EQ(str(h.statusTexts().value(0)), str(tc.endText));
        else
            EXPECT_TRUE(h.port->ChannelLog().contains(tc.endText)) << str(tc.endText);
        EXPECT_EQ(h.port->FileMode(), 0);
        EXPECT_EQ(h.count(SerialEvent::End), 1);
        // A memory read-back shows its lines on the read-back monitor.
        EXPECT_EQ(h.count(SerialEvent::RawLine) > 0, tc.cmd == ctUpRAM);
    }
}

// The full PLU download: the erase is asked again while the register is
// still erasing, then the records of the same file go as ctDnUPLU packets.
TEST(SerialCommands, EraseThenTheRecords)
{
    Harness h;
    int working = 3;
    h.reg.script = [&working](const Frame &req, int) -> std::optional<QList<QByteArray>> {
        // The post-decrement lets the values 3, 2 and 1 answer "still working" (0x80, 15), so the
        // fourth erase request is the first to get a normal answer.
        if (req.cmdClass == 0x90 && req.subCmd == 4 && working-- > 0)
            return QList<QByteArray>{Reply(0x80, 15, req.seq)};
        return std::nullopt;
    };
    const QByteArray records = Pattern(480);
    writeAll(h.file(), records);
    ASSERT_TRUE(h.begin(h.config(Task(ctDnEPLU, h.file()))));
    EXPECT_EQ(h.run(), 3);
    const QList<Frame> erase = h.framesOf(0x90, 4);
    ASSERT_EQ(erase.size(), 4);
    for (const Frame &f : erase)
        EXPECT_TRUE(f.data.isEmpty());
    const QList<Frame> packets = h.framesOf(0x90, 8);
    ASSERT_EQ(packets.size(), 2);
    // Four erase requests went out, yet the records start at sequence 2: asking again does not use
    // up a number, and the packets follow the erase directly.
    EXPECT_EQ(packets[0].seq, 2);
    EXPECT_EQ(packets[1].seq, 3);
    EXPECT_EQ(packets[0].data + packets[1].data, records);
    EXPECT_EQ(h.port->PluChainState(), 3);
}

// A register that announces another id: every frame after it carries that
// id, the status is asked again and the command goes on.
TEST(SerialCommands, RegisterIdAnnouncementReaddressesTheSession)
{
    Harness h;
    bool announced = false;
    h.reg.script = [&announced](const Frame &req, int) -> std::optional<QList<QByteArray>> {
        if (req.cmdClass == 0x80 && req.subCmd == 12 && !announced) {
            announced = true;
            QByteArray a = Reply(0x91, 4, req.seq);
            // The id is put in with its high byte first, which changes the header, so the checksum
            // in byte 12 has to be made again: the sum of bytes 0 to 11, kept to 8 bits. With the
            // old sum the header would no longer match its own checksum.
            a.replace(1, 4, QByteArray::fromHex("01020304"));
            quint8 sum = 0;
            for (int i = 0; i < 12; ++i)
                sum = quint8(sum + quint8(a[i]));
            a[12] = char(sum);
            return QList<QByteArray>{a};
        }
        return std::nullopt;
    };
    writeAll(h.file(), Pattern(100));
    ASSERT_TRUE(h.begin(h.config(Task(ctDnDep, h.file()))));
    EXPECT_EQ(h.run(), 3);
    EXPECT_EQ(h.port->EcrId(), 0x01020304u);
    const QList<Frame> status = h.framesOf(0x80, 12);
    ASSERT_EQ(status.size(), 2);
    // The address in a frame starts with the low half of the id, lowest byte first: 0x01020304
    // gives 04 03. The first status request went out before the announcement, so its address is
    // not checked.
    EXPECT_EQ(hex(QByteArray(reinterpret_cast<const char *>(status[1].address), 2)), "04 03");
    const QList<Frame> packets = h.framesOf(0x90, 1);
    ASSERT_EQ(packets.size(), 1);
    EXPECT_EQ(hex(QByteArray(reinterpret_cast<const char *>(packets[0].address), 2)), "04 03");
}

// Every way a session fails ends it the same way: nothing more is sent, no
// file stays open, and no second result follows.
TEST(SerialCommands, FailuresEndTheSession)
{
    struct Case {
        const char *name;
        TCmdType cmd;
        std::function<std::optional<QList<QByteArray>>(const Frame &, int)> script;
        QString text;
        bool linkedAfter;
    };
    // Leaves link and status frames to the normal register, so that a session gets as far as its
    // first data packet before the fault appears. `f` is captured by value because the returned
    // script outlives this call.
    const auto onFirstData = [](std::function<QList<QByteArray>(const Frame &)> f) {
        return [f](const Frame &req, int) -> std::optional<QList<QByteArray>> {
            if (req.cmdClass == 0x90)
                return f(req);
            return std::nullopt;
        };
    };
    // A reply that refuses still proves the register is there, so the channel stays linked.
    // Silence does not, so the link is dropped and the next task has to agree on the speed again.
    const QList<Case> cases = {
        {"busy", ctDnDep, onFirstData([](const Frame &r) { return QList<QByteArray>{Reply(0x80, 2, r.seq)}; }),
         QStringLiteral("ECR is busy,try it later."), true},
        {"refused without data", ctDnDep,
         onFirstData([](const Frame &r) { return QList<QByteArray>{Reply(0x80, 13, r.seq)}; }),
         QStringLiteral("The register rejected the command."), true},
        {"silent after the link", ctDnDep, onFirstData([](const Frame &) { return QList<QByteArray>{}; }),
         QStringLiteral("%1 failed!").arg(KindName(ctDnDep)), false},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        Harness h;
        writeAll(h.file(), Pattern(600));
        h.reg.script = tc.script;
        ASSERT_TRUE(h.begin(h.config(Task(tc.cmd, h.file()))));
        EXPECT_EQ(h.run(), 2);
        EXPECT_EQ(str(h.statusTexts().value(0)), str(tc.text));
        const size_t writes = h.line->writes.size();
        h.run(600000);
        EXPECT_EQ(h.line->writes.size(), writes);
        EXPECT_EQ(h.port->FileMode(), 0);
        EXPECT_EQ(h.port->State(), '0');
        EXPECT_EQ(h.count(SerialEvent::End), 1);
        EXPECT_EQ(h.port->Linked(), tc.linkedAfter);
        if (!tc.linkedAfter) {
            // five sends of the one packet, then the line is cleared
            EXPECT_EQ(h.framesOf(0x90, 1).size(), 5);
            EXPECT_TRUE(h.line->isOpen());
            EXPECT_EQ(h.line->closes, 1);
        }
    }
}

TEST(SerialCommands, SilentRegisterNeverCompletesAOneBlockUpload)
{
    // An empty block is still an answer and completes the upload with 3. Silence brings no data
    // either, but must end as a failure, otherwise a dead line would pass for an empty result.
    for (const bool emptyReply : {false, true}) {
        SCOPED_TRACE(emptyReply);
        Harness h;
        h.reg.script = [emptyReply](const Frame &req, int) -> std::optional<QList<QByteArray>> {
            if (req.cmdClass == 0x80 && req.subCmd == 55)
                return emptyReply ? QList<QByteArray>{Reply(0x80, 55, req.seq)} : QList<QByteArray>{};
            return std::nullopt;
        };
        ASSERT_TRUE(h.begin(h.config(Task(ctUpIMEI, h.file()))));
        EXPECT_EQ(h.run(), emptyReply ? 3 : 2);
    }
}

TEST(SerialCommands, RefusedBeforeAnythingIsSent)
{
    struct Case {
        TCmdType cmd;
        int realDataSize;
    };
    for (const Case &tc : {Case{ctDnClerk, 84}, Case{ctDnTax, 84}, Case{ctDnTimeSync, 84}, Case{ctUpPluRealData, 0}}) {
        SCOPED_TRACE(int(tc.cmd));
        Harness h;
        writeAll(h.file(), Pattern(10));
        TSerialTaskConfig c = h.config(Task(tc.cmd, h.file()));
        c.pluRealDataRecordSize = tc.realDataSize;
        QString why;
        EXPECT_FALSE(h.begin(c, &why));
        EXPECT_FALSE(why.isEmpty());
        EXPECT_TRUE(h.line->writes.empty());
        // The result stays 0, neither done nor failed, because no session was started.
        EXPECT_EQ(h.port->Result(), 0);
    }
}

TEST(SerialCommands, LongReceiveEventIsParsedWhole)
{
    Harness h;
    const QByteArray block = Pattern(4096, 9);
    int n = 0;
    h.reg.script = [&block, &n](const Frame &req, int) -> std::optional<QList<QByteArray>> {
        if (req.cmdClass == 0x80 && req.subCmd == 9) {
            // Both replies are padded at the front to one event of 5000 bytes. The full one is 13
            // + 4096 + 2 = 4111 bytes behind 889 bytes of filler, so a receiver that took fewer
            // than 5000 bytes from the event would lose its end. The second reply has no data and
            // ends the upload.
            const QByteArray r = Reply(0x80, 9, req.seq, n++ == 0 ? block : QByteArray());
            return QList<QByteArray>{QByteArray(5000 - r.size(), '\x11') + r};
        }
        return std::nullopt;
    };
    ASSERT_TRUE(h.begin(h.config(Task(ctUpGroup, h.file()))));
    EXPECT_EQ(h.run(), 3);
    EXPECT_EQ(readAll(h.file()), block);
}

TEST(SerialCommands, WriteErrorIsShownOncePerSession)
{
    Harness h;
    // With writes failing, the register hears nothing and the session goes on trying until it
    // fails. The error must be shown once for all those tries, not once for each.
    h.line->writeOk = false;
    writeAll(h.file(), Pattern(10));
    ASSERT_TRUE(h.begin(h.config(Task(ctDnDep, h.file()))));
    EXPECT_EQ(h.run(), 2);
    EXPECT_EQ(h.count(SerialEvent::WriteError), 1);
}

// On a full disk a small upload stays in the file's buffer until its end,
// and a long one meets the disk at a block: either way the task fails then,
// with the system's reason, asks for nothing more and leaves no file.
TEST(SerialCommands, UploadOnAFullDiskFailsWithTheReasonAndLeavesNoFile)
{
    struct Case {
        const char *what;
        TCmdType cmd;
        quint8 sub;
        QList<QByteArray> blocks;
        unsigned long long room; // bytes the file may grow to
        bool noSpace;            // the file lies on a device with no space left
        int err;
    };
    // Eight blocks of 4096 make 32768 bytes, more than the file's buffer takes. With room for 6000
    // the first block fits and the second, which would bring the file to 8192, does not.
    const QList<QByteArray> barcodes(8, Pattern(4096, 4));
    const Case cases[] = {
        {"700 bytes of groups", ctUpGroup, 9, {Pattern(256, 1), Pattern(256, 2), Pattern(188, 3)}, 0, false, EFBIG},
        {"more extra barcodes than the file's buffer holds", ctUpMPlu, 10, barcodes, 0, false, EFBIG},
        {"extra barcodes on a disk that fills part way", ctUpMPlu, 10, barcodes, 6000, false, EFBIG},
        {"extra barcodes on a disk with no space left", ctUpMPlu, 10, barcodes, ~0ULL, true, ENOSPC},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Harness h;
        h.reg.blocks[0x80 << 8 | c.sub] = c.blocks;
        const QString file = h.file(QStringLiteral("received.hex"));
        // An upload is written to a part file first, so the full device has to lie under that
        // name. The macro is needed because a failed ASSERT inside the helper leaves the helper
        // alone, not this test.
        if (c.noSpace)
            ASSERT_NO_FATAL_FAILURE(NoSpaceAt(ReceivedFiles::partOf(file)));
        ASSERT_TRUE(h.begin(h.config(Task(c.cmd, file))));
        int result = 0;
        {
            // The limit covers the session alone; its block closes before the expectations, which
            // may have to write output of their own.
            NoFileGrowth full(c.room);
            result = h.run();
        }
        EXPECT_EQ(result, 2);
        // The system's reason, never "Unknown error".
        EXPECT_EQ(str(h.statusTexts().join(u'|')), str(file + QStringLiteral(": ") + SystemErrorText(c.err)));
        EXPECT_EQ(h.count(SerialEvent::End), 1);
        EXPECT_FALSE(QFileInfo::exists(file));
        EXPECT_FALSE(QFileInfo::exists(ReceivedFiles::partOf(file)));
        // A block that found the disk full ended the task: the rest was never asked for.
        if (c.blocks.size() > 4)
            EXPECT_FALSE(h.reg.blocks[0x80 << 8 | c.sub].isEmpty());
    }
}

// Two commands wait longer than the reply time-out for their register.
TEST(SerialCommands, ForcedTimeouts)
{
    struct Case {
        TCmdType cmd;
        quint8 cls, sub;
        int gap;
    };
    // The register stays silent to the one command under test, so it is sent five times, and the
    // gap between the first two sends is its time-out: 8000 ms for the daily report and 360000 ms
    // for the erase.
    for (const Case &c : {Case{ctUpFiscalDailyReport, 0x80, 21, 8000}, Case{ctDnEPLU, 0x90, 4, 360000}}) {
        SCOPED_TRACE(int(c.cmd));
        Harness h;
        h.reg.script = [c](const Frame &req, int) -> std::optional<QList<QByteArray>> {
            if (req.cmdClass == c.cls && req.subCmd == c.sub)
                return QList<QByteArray>{};
            return std::nullopt;
        };
        writeAll(h.file(), Pattern(10));
        TArrTask t = Task(c.cmd, h.file());
        t.arrParams = "\x01";
        ASSERT_TRUE(h.begin(h.config(t)));
        h.run();
        std::vector<qint64> at;
        for (const FakeLine::Write &w : h.line->writes)
            if (const Frame f = *ParseFrame(w.bytes); f.cmdClass == c.cls && f.subCmd == c.sub)
                at.push_back(w.at);
        ASSERT_EQ(at.size(), size_t(5));
        EXPECT_EQ(at[1] - at[0], c.gap);
        EXPECT_EQ(h.port->Result(), 2);
    }
}

TEST(SerialCommands, CancelClosesTheFileAndSendsNothingMore)
{
    Harness h;
    h.reg.script = [](const Frame &req, int) -> std::optional<QList<QByteArray>> {
        if (req.cmdClass == 0x80 && req.subCmd == 9)
            return QList<QByteArray>{};
        return std::nullopt;
    };
    ASSERT_TRUE(h.begin(h.config(Task(ctUpGroup, h.file()))));
    // Three seconds are enough to link and send the upload request, but not for the session to
    // give up on it, so the cancel meets an open file (mode 2).
    h.run(3000);
    ASSERT_EQ(h.port->FileMode(), 2);
    h.port->CancelSession(h.port->SessionId());
    const size_t writes = h.line->writes.size();
    h.run(600000);
    EXPECT_EQ(h.line->writes.size(), writes);
    EXPECT_EQ(h.port->FileMode(), 0);
    EXPECT_EQ(h.port->Result(), 0);
}

TEST(SerialLink, LinkTestEndsOnceTheSpeedIsAgreed)
{
    struct Case {
        const char *name;
        int registerSpeed; // 1200: never answers
        bool linkedBefore; // a task left the channel linked
        int result;
        int setBauds; // ctSetBaud frames sent
    };
    // One ctSetBaud is enough when the first speed fits; at 57600 the register hears the fifth,
    // and a silent one is asked 16 times. A channel that is linked already still gets one, unlike
    // in a normal task, because the test has to prove the link anew.
    const Case cases[] = {
        {"answers at 9600", 9600, false, 3, 1},
        {"answers at 57600", 57600, false, 3, 5},
        {"linked before", 9600, true, 3, 1},
        {"silent", 1200, false, 2, 16},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.reg.speed = c.registerSpeed;
        if (c.linkedBefore) {
            ASSERT_TRUE(h.begin(h.config(Task(ctUpHotkey, h.file(QStringLiteral("hotkeys.bin"))))));
            ASSERT_EQ(h.run(), 3);
            ASSERT_TRUE(h.port->Linked());
            h.line->writes.clear();
            h.answered = 0;
        }
        // The command and its file play no part in a link test.
        TSerialTaskConfig cfg = h.config(Task(ctSetBaud, h.file(QStringLiteral("no/such/folder/x.bin"))));
        cfg.homeBaud = 19200;
        // Mode 2 makes the session a link test. The folder of the task's file does not exist, so a
        // begin() that tried to open the file would fail here.
        h.port->TaskMode = 2;
        h.events.clear();
        QString why;
        ASSERT_TRUE(h.begin(cfg, &why)) << why.toStdString();
        EXPECT_EQ(h.port->FileMode(), 0);
        EXPECT_EQ(h.run(), c.result);
        EXPECT_EQ(int(h.line->writes.size()), c.setBauds);
        EXPECT_EQ(h.framesOf(0x80, 0).size(), c.setBauds);
        // Unlike a finished task, a link test leaves the channel unlinked, so the next task agrees
        // on the speed again.
        EXPECT_FALSE(h.port->Linked());
        EXPECT_EQ(h.port->State(), '0');
        EXPECT_EQ(h.count(SerialEvent::End), 1);
        if (c.result == 3)
            EXPECT_EQ(h.reg.speed, 19200); // both ends moved to the register's speed
    }
}

// An acknowledgement that answers no frame of the session is dropped and the
// session waits on: a late second ack of the link request must not end a
// download "done" before its packets nor move the line back to 9600, and an
// ack to an upload request must not end the upload.
TEST(SerialReplies, StrayAcknowledgementsAreDropped)
{
    using Script = std::function<std::optional<QList<QByteArray>>(const Frame &, ScriptedRegister &)>;
    struct Case {
        const char *name;
        TCmdType cmd;
        Script script;
    };
    // The link's ack again (sequence 0, like the status request after it).
    const auto lateLinkAck = [](bool withStatus) -> Script {
        // `sent` lives in the script itself, which is why the lambda is mutable: the late ack
        // comes once. Without the status beside it the first status request stays unanswered and
        // the session has to ask again; this time std::nullopt lets the register reply.
        return [withStatus, sent = false](const Frame &req, ScriptedRegister &reg) mutable
               -> std::optional<QList<QByteArray>> {
            if (req.cmdClass != 0x80 || req.subCmd != 12 || sent)
                return std::nullopt;
            sent = true;
            QList<QByteArray> r{Reply(0x80, 14, 0)};
            if (withStatus)
                r << Reply(0x80, 12, req.seq, reg.status);
            return r;
        };
    };
    const QList<Case> cases = {
        {"late link ack before the status reply", ctDnDep, lateLinkAck(true)},
        {"late link ack in place of the status reply", ctDnDep, lateLinkAck(false)},
        {"ack to an upload request", ctUpGroup,
         [](const Frame &req, ScriptedRegister &reg) -> std::optional<QList<QByteArray>> {
             if (req.cmdClass != 0x80 || req.subCmd != 9)
                 return std::nullopt;
             QList<QByteArray> &blocks = reg.blocks[0x8009];
             const QByteArray block = blocks.isEmpty() ? QByteArray() : blocks.takeFirst();
             // The ack carries the sequence of the request, so its number does not give it away.
             // The session has to drop it for its kind, since an upload request is answered by
             // data.
             return QList<QByteArray>{Reply(0x80, 14, req.seq), Reply(0x80, 9, req.seq, block)};
         }},
    };
    const QByteArray dep = Pattern(600), b1 = Pattern(256, 1), b2 = Pattern(256, 2);
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        Harness h;
        Script script = tc.script;
        h.reg.script = [&h, &script](const Frame &req, int) { return script(req, h.reg); };
        h.reg.blocks[0x8009] = {b1, b2};
        if (tc.cmd == ctDnDep)
            writeAll(h.file(), dep);
        TSerialTaskConfig c = h.config(Task(tc.cmd, h.file()));
        // A home speed other than 9600 makes an unwanted fall back to 9600 visible in the checks
        // of both speeds below.
        c.homeBaud = 19200;
        ASSERT_TRUE(h.begin(c));
        EXPECT_EQ(h.run(), 3);
        if (tc.cmd == ctDnDep) {
            QByteArray sent;
            for (const Frame &f : h.framesOf(0x90, 1))
                sent += f.data;
            EXPECT_EQ(sent, dep);
        } else {
            EXPECT_EQ(readAll(h.file()), b1 + b2);
        }
        // Both ends stay at the register's speed, still linked.
        EXPECT_TRUE(h.port->Linked());
        EXPECT_EQ(h.line->baud, 19200);
        EXPECT_EQ(h.reg.speed, 19200);
        EXPECT_FALSE(h.port->ChannelLog().filter(QStringLiteral("answers no frame")).isEmpty());
    }
}

// "Packet n" counts the packets of the task itself, not the status request
// before them: the last one shown is the number the register received, also
// past the 16-bit sequence counter.
TEST(SerialReplies, ProgressCountsTheTasksPackets)
{
    struct Case {
        TCmdType cmd;
        int fileSize;
        int packets;
    };
    // The packets follow from the sizes: 960 bytes at 240 to a packet give 4, 3082 bytes give 12
    // full packets and one of 10 bytes, and two bytes for each deletion give 65537, more than 16
    // bits can count.
    for (const Case &tc : {Case{ctDnUPLU, 240 * 4, 4}, Case{ctDnDep, 256 * 12 + 10, 13},
                           Case{ctDeletePLU, 2 * 65537, 65537}}) {
        SCOPED_TRACE(int(tc.cmd));
        Harness h;
        writeAll(h.file(), Pattern(tc.fileSize));
        TSerialTaskConfig c = h.config(Task(tc.cmd, h.file()));
        c.pluRecsPerPacket = 3;
        ASSERT_TRUE(h.begin(c));
        EXPECT_EQ(h.run(), 3);
        QList<int> progress;
        for (const SerialEvent &e : h.events)
            if (e.kind == SerialEvent::Progress)
                progress << e.value;
        ASSERT_FALSE(progress.isEmpty());
        EXPECT_EQ(progress.last(), tc.packets);
        EXPECT_EQ(progress.first(), 1);
    }
}

// Read-backs the limits must never cut: a full PLU description table of the
// largest model (five lines to every PLU), and a memory read-back whose
// every block comes twice, which keeps each block once. A register that
// repeats a block without end still fails, at its own bound.
TEST(SerialLimits, FullTablesAndRepeatedBlocksComeBackWhole)
{
    struct Case {
        const char *name;
        TCmdType cmd;
        int machineType;
        int askedBlocks;
        int blocks;    // the register's, then an empty one
        int blockSize;
        int copies;    // of every reply
        int result;
        QString reason;
    };
    // The descriptions come to 9999 blocks of 200 bytes, 1999800 in all. Two or three copies of
    // each reply stay within the bound for repeats, while 200 copies pass the 84 named in the
    // reason.
    const QList<Case> cases = {
        {"PLU descriptions of 9999 PLUs", ctUpPluDescription, 2, 0, 9999, 5 * 40, 1, 3, {}},
        {"RAM read-back of 20 blocks, every reply twice", ctUpRAM, 0, 20, 20, 256, 2, 3, {}},
        {"RAM read-back of 20 blocks, every reply three times", ctUpRAM, 0, 20, 20, 256, 3, 3, {}},
        {"RAM read-back of 20 blocks, the first one for ever", ctUpRAM, 0, 20, 20, 256, 200, 2,
         QStringLiteral("The register repeated its replies more than 84 times for \"%1\"; the upload was stopped "
                        "and what came was not kept.")
             .arg(KindName(ctUpRAM))},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        Harness h;
        QByteArray table;
        QList<QByteArray> blocks;
        for (int b = 0; b < tc.blocks; ++b) {
            // Byte i of block b is (b * 31 + i) & 0xFF, so neighbouring blocks begin with
            // different values (0, 31, 62) and a block that is lost, doubled or swapped with its
            // neighbour shows in the comparison.
            QByteArray block(tc.blockSize, '\0');
            for (int i = 0; i < tc.blockSize; ++i)
                block[i] = char((b * 31 + i) & 0xFF);
            blocks << block;
            table += block;
        }
        int requests = 0;
        h.reg.script = [&](const Frame &req, int) -> std::optional<QList<QByteArray>> {
            if (!(req.cmdClass == 0x80 && req.subCmd == 47) && req.cmdClass != 0x81)
                return std::nullopt;
            // Requests past the last block get an empty one, which ends the upload.
            const QByteArray block = requests < blocks.size() ? blocks[requests] : QByteArray();
            ++requests;
            return QList<QByteArray>(tc.copies, Reply(req.cmdClass, req.subCmd, req.seq, block));
        };
        TArrTask t = Task(tc.cmd, h.file());
        t.arrTotalPackCnt = tc.askedBlocks;
        TSerialTaskConfig c = h.config(t);
        c.machineType = tc.machineType;
        ASSERT_TRUE(h.begin(c));
        EXPECT_EQ(h.run(), tc.result);
        EXPECT_EQ(h.count(SerialEvent::End), 1);
        if (tc.result == 3) {
            // The arrays are compared inside EXPECT_TRUE so that a failure prints their sizes and
            // not two megabytes of content.
            EXPECT_TRUE(readAll(h.file()) == table) << readAll(h.file()).size() << " bytes of " << table.size();
        } else {
            EXPECT_EQ(str(h.statusTexts().value(0)), str(tc.reason));
            EXPECT_FALSE(QFileInfo::exists(h.file()));
        }
    }
}

// A register that never ends an upload: the task fails at the command's
// limit with a text that names it, and what came is not kept.
TEST(SerialLimits, EndlessUploadsFailAtTheirLimit)
{
    struct Case {
        const char *name;
        TCmdType cmd;
        int blockSize; // of every reply, for ever; 0: empty replies
        qint64 reportLimit;
        QString reason;
        int maxRequests;
    };
    const auto tooMuch = [](qint64 bytes, TCmdType cmd) {
        return QStringLiteral("The register sent more than %1 bytes for \"%2\", more than it can hold; the upload was "
                              "stopped and what came was not kept.")
            .arg(bytes)
            .arg(KindName(cmd));
    };
    // The last column is the limit divided by the block size, plus 1, since a limit may be reached
    // but not passed. For the group table 64 blocks of 256 fill 16384 bytes and the 65th breaks
    // the limit; the descriptions may have 2400000 bytes, 9375 blocks, and fail on number 9376.
    // Empty blocks add no bytes, so the number of replies is bounded as well: 65536 pass, the next
    // one does not.
    const QList<Case> cases = {
        {"group table", ctUpGroup, 256, 16777216, tooMuch(16384, ctUpGroup), 16384 / 256 + 1},
        {"settings block read before a settings download", ctDnPSetting, 256, 16777216,
         tooMuch(16384, ctDnPSetting), 16384 / 256 + 1},
        {"PLU read without a packet count", ctUpPluData, 240, 16777216, tooMuch(4 * 3000 * 80, ctUpPluData),
         4 * 3000 * 80 / 240 + 1},
        {"PLU descriptions, five 40-byte lines to a PLU", ctUpPluDescription, 256, 16777216,
         tooMuch(4 * 3000 * 5 * 40, ctUpPluDescription), 4 * 3000 * 5 * 40 / 256 + 1},
        {"report without its end mark", ctUpDepartRep, 256, 8192,
         QStringLiteral("The report passed 8192 bytes without its end mark; the upload was stopped."), 8192 / 256 + 1},
        {"report answered by empty blocks", ctUpDepartRep, 0, 8192,
         QStringLiteral("The register sent more than 65536 replies for \"%1\" without ending it; the upload was "
                        "stopped and what came was not kept.")
             .arg(KindName(ctUpDepartRep)),
         65537},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        Harness h;
        int requests = 0;
        h.reg.script = [&tc, &requests](const Frame &req, int) -> std::optional<QList<QByteArray>> {
            // Speed, off-line and status frames are left to the normal register; any other request
            // of class 0x80 gets a block, whatever the command.
            if (req.cmdClass != 0x80 || req.subCmd <= 1 || req.subCmd == 12)
                return std::nullopt;
            ++requests;
            // The request number seeds the block, so successive blocks with content differ and the
            // bound on repeated replies is not what stops the upload.
            return QList<QByteArray>{Reply(0x80, req.subCmd, req.seq, Pattern(tc.blockSize, requests))};
        };
        TArrTask t = Task(tc.cmd, h.file());
        t.arrParams = QByteArray::fromHex("2401");
        TSerialTaskConfig c = h.config(t);
        c.reportLimit = tc.reportLimit;
        ASSERT_TRUE(h.begin(c));
        EXPECT_EQ(h.run(), 2);
        EXPECT_EQ(str(h.statusTexts().value(0)), str(tc.reason));
        EXPECT_EQ(requests, tc.maxRequests);
        EXPECT_FALSE(QFileInfo::exists(h.file()));
        EXPECT_EQ(h.count(SerialEvent::End), 1);
        EXPECT_EQ(h.port->FileMode(), 0);
    }
}
