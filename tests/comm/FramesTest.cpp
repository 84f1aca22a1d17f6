/*
 * Checks the byte layout of register frames from both ends: frames are built and compared with
 * known bytes, then parsed, damaged, and fed to the stream reassembler whole or in pieces.
 * HandFrame writes the layout byte by byte, so that BuildFrame and ParseFrame are not tested only
 * against each other. Entry supplies the command rows that the build tests alter. The reassembly
 * tests collect frames and faults side by side, and a last test loads timeouts from an ini file
 * into shared settings.
 */
#include "comm/Frames.h"
#include "comm/CommSettings.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Returns a copy of the row, so a test can change ids and parameters without touching the shared
// table.
TCmdTableEntry Entry(TCmdType cmd)
{
    const int index = FindCommandIndex(cmd);
    EXPECT_GE(index, 0) << CmdTypeName(cmd);
    return CommandTable[size_t(index)];
}

QByteArray Hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// A good frame with the given data, built by hand from the layout.
QByteArray HandFrame(std::uint8_t cls, std::uint8_t sub, std::uint8_t seq, const QByteArray &data)
{
    // Bytes 7 and 8, the parameters, stay zero. The data length goes in bytes 10 and 11, low byte
    // first.
    QByteArray f(13, '\0');
    f[0] = char(0xAA);
    f[1] = 0x02;
    f[2] = 0x01;
    f[3] = 0x11;
    f[4] = 0x71;
    f[5] = char(cls);
    f[6] = char(sub);
    f[9] = char(seq);
    f[10] = char(data.size() & 0xFF);
    f[11] = char(data.size() >> 8);
    std::uint8_t sum = 0;
    // The header sum covers bytes 0 to 11 and wraps at 256. For the status request
    // AA+02+01+11+71+80+0C is 0x1BB, so byte 12 is BB.
    for (int i = 0; i < 12; ++i)
        sum += std::uint8_t(f[i]);
    f[12] = char(sum);
    // A frame without data has no CRC either, so it is 13 bytes long and not 15.
    if (!data.isEmpty()) {
        const std::uint16_t crc = FrameCrc(data);
        f += data;
        f += char(crc & 0xFF);
        f += char(crc >> 8);
    }
    return f;
}

// ---- Building ----

TEST(FrameBuild, StatusRequestExample)
{
    const QByteArray example = Hex("AA 02 01 11 71 80 0C 00 00 00 00 00 BB");
    EXPECT_EQ(BuildFrame(FrameTransport::Network, 0x0102, Entry(ctUpEcrStatus), 0).toHex(' '), example.toHex(' '));

    // The serial engine takes the address from the entry's id bytes.
    TCmdTableEntry e = Entry(ctUpEcrStatus);
    e.IdByte3 = 0x01;
    e.IdByte4 = 0x02;
    EXPECT_EQ(BuildSerialFrame(e).toHex(' '), example.toHex(' '));

    // USB puts the four id bytes, low first, where the constants were.
    EXPECT_EQ(BuildFrame(FrameTransport::Usb, 0x04030201, Entry(ctUpEcrStatus), 0).toHex(' '),
              Hex("AA 01 02 03 04 80 0C 00 00 00 00 00 40").toHex(' '));
}

TEST(FrameBuild, CrcIsXmodem)
{
    EXPECT_EQ(FrameCrc("123456789"), 0x31C3);
    EXPECT_EQ(FrameCrc({}), 0);
}

TEST(FrameBuild, OneDataByte)
{
    const QByteArray f = BuildFrame(FrameTransport::Network, 0x0102, Entry(ctUpEcrStatus), 7, "A");
    ASSERT_EQ(f.size(), 16);
    EXPECT_EQ(f.mid(9, 3).toHex(' '), Hex("07 01 00").toHex(' '));
    EXPECT_EQ(f.at(13), 'A');
    // CRC-16/XMODEM of "A" is 0x58E5, sent low byte first.
    EXPECT_EQ(f.mid(14).toHex(' '), Hex("E5 58").toHex(' '));
    EXPECT_EQ(f, HandFrame(0x80, 0x0C, 7, "A"));
}

TEST(FrameBuild, DeletePluNeverCarriesData)
{
    TCmdTableEntry e = Entry(ctDeletePLU);
    SetParamBytes(e, FrameTransport::Network, 0x34, 0x12);
    // Two data bytes are passed, yet the frame must stay a bare header with length 00 00. The
    // value travels in the parameter bytes 34 12 instead.
    const QByteArray f = BuildFrame(FrameTransport::Network, 0x0102, e, 3, Hex("3412"));
    ASSERT_EQ(f.size(), 13);
    EXPECT_EQ(f.mid(5, 7).toHex(' '), Hex("90 30 34 12 03 00 00").toHex(' '));
    EXPECT_TRUE(ParseFrame(f).has_value());
}

TEST(FrameBuild, DataLimit)
{
    const TCmdTableEntry e = Entry(ctDnUPLU);
    const QByteArray full = BuildFrame(FrameTransport::Network, 1, e, 1, QByteArray(FrameMaxData, 'x'));
    EXPECT_EQ(full.size(), FrameMaxSize);
    EXPECT_TRUE(ParseFrame(full).has_value());
    // One byte past the limit gives an empty array rather than a shortened frame.
    EXPECT_TRUE(BuildFrame(FrameTransport::Network, 1, e, 1, QByteArray(FrameMaxData + 1, 'x')).isEmpty());
}

// Which parameter byte goes first, by transport: high byte 0x12, low 0x34.
TEST(FrameBuild, ParameterOrderByTransport)
{
    struct Case {
        FrameTransport transport;
        TCmdType cmd;
        bool highFirst;
    };
    using T = FrameTransport;
    // The order depends on transport and command together: ctUpXPluRpt is high first on the
    // network but low first on USB and serial, while ctDnLogo is high first on all three.
    const Case cases[] = {
        {T::Network, ctDnLogo, true},
        {T::Network, ctUpRAM, true},
        {T::Network, ctUpXPluRpt, true},
        {T::Network, ctUpFiscalDailyReport, true},
        {T::Network, ctUpPluChangeReport, true},
        {T::Network, ctDnIdentificationCode, true},
        {T::Network, ctDnCurrencyMsg, true},
        {T::Network, ctDnUPLU, false},
        {T::Network, ctUpEcrStatus, false},
        {T::Network, ctDnPluDescription, false},
        {T::Network, ctUpCurrencyMsg, false},
        {T::Usb, ctDnLogo, true},
        {T::Usb, ctUpPluData, true},
        {T::Usb, ctUpXPluRpt, false},
        {T::Usb, ctDnHotkey, false},
        {T::Usb, ctUpFiscalDailyReport, false},
        {T::Serial, ctDnUPLU, false},
        {T::Serial, ctUpXPluRpt, false},
        {T::Serial, ctBackUpFile, false},
        {T::Serial, ctUpCurrencyMsg, false},
        {T::Serial, ctDnLogo, true},
        {T::Serial, ctSetBaud, true},
        {T::Serial, ctUpFiscalDailyReport, true},
        {T::Serial, ctDnCurrencyMsg, true},
    };
    for (const Case &c : cases) {
        TCmdTableEntry e = Entry(c.cmd);
        e.ParamHigh = 0x12;
        e.ParamLow = 0x34;
        const QByteArray f = BuildFrame(c.transport, 1, e, 0);
        const QByteArray wire = c.highFirst ? Hex("12 34") : Hex("34 12");
        EXPECT_EQ(f.mid(7, 2).toHex(' '), wire.toHex(' ')) << CmdTypeName(c.cmd) << " transport " << int(c.transport);

        // Placing wire bytes and reading them back agree with the order.
        TCmdTableEntry placed = Entry(c.cmd);
        // SetParamBytes takes the bytes in wire order, so AB goes first whatever the command.
        // paramValue then joins them by the command's own order: 0xABCD when the high byte is
        // first, 0xCDAB otherwise.
        SetParamBytes(placed, c.transport, 0xAB, 0xCD);
        const auto parsed = ParseFrame(BuildFrame(c.transport, 1, placed, 0));
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->param[0], 0xAB);
        EXPECT_EQ(parsed->param[1], 0xCD);
        EXPECT_EQ(parsed->paramValue(c.transport, c.cmd), c.highFirst ? 0xABCD : 0xCDAB) << CmdTypeName(c.cmd);
    }
}

// ---- Parsing ----

TEST(FrameParse, ReadsEveryField)
{
    const auto f = ParseFrame(HandFrame(0x80, 0x0C, 9, Hex("00 01 02")));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->cmdClass, 0x80);
    EXPECT_EQ(f->subCmd, 0x0C);
    EXPECT_EQ(f->seq, 9);
    EXPECT_EQ(f->data, Hex("00 01 02"));
    EXPECT_EQ(f->address[0], 0x02);
    EXPECT_EQ(f->address[3], 0x71);
}

TEST(FrameParse, RejectsDamagedFrames)
{
    const QByteArray good = HandFrame(0x80, 0x0E, 1, Hex("10 20 30"));
    struct Case {
        const char *name;
        QByteArray bytes;
        FrameError error;
    };
    QByteArray badStart = good;
    badStart[0] = char(0xAB);
    QByteArray badSum = good;
    badSum[12] = char(badSum[12] + 1);
    QByteArray badCrc = good;
    badCrc[14] = char(badCrc[14] ^ 0x01);
    QByteArray badData = good;
    badData[13] = char(0x11);
    QByteArray hugeLength = HandFrame(0x80, 0x0E, 1, {});
    hugeLength[10] = 0x01; // n = 0x1001, one byte over the limit
    hugeLength[11] = 0x10;
    // The new length bytes add 0x01 and 0x10, so the header sum grows by 0x11. Without this the
    // sum would be wrong as well, and the case would no longer isolate the length.
    hugeLength[12] = char(hugeLength[12] + 0x11);
    const Case cases[] = {
        {"header cut", good.left(12), FrameError::TooShort},
        {"data cut", good.left(good.size() - 1), FrameError::TooShort},
        {"extra byte", good + 'x', FrameError::SizeMismatch},
        {"start byte", badStart, FrameError::BadStart},
        {"header sum", badSum, FrameError::BadHeaderSum},
        {"crc byte", badCrc, FrameError::BadCrc},
        {"data byte", badData, FrameError::BadCrc},
        {"length over limit", hugeLength, FrameError::DataTooLong},
    };
    for (const Case &c : cases) {
        FrameError error = FrameError::None;
        EXPECT_FALSE(ParseFrame(c.bytes, &error)) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
    }
    // Starts at a wrong value to show that a successful parse sets the error back to None.
    FrameError error = FrameError::BadCrc;
    EXPECT_TRUE(ParseFrame(good, &error));
    EXPECT_EQ(error, FrameError::None);
}

TEST(FrameParse, FrameLengthFromPrefix)
{
    const QByteArray withData = HandFrame(0x80, 0x20, 0, QByteArray(5, 'd'));
    const QByteArray empty = HandFrame(0x80, 0x0E, 0, {});
    EXPECT_EQ(FrameLength({}), 0);
    // The length sits in bytes 10 and 11, so 11 bytes are too few and the answer is 0, meaning not
    // known yet. With 12 bytes it is 13 + 5 + 2 = 20.
    EXPECT_EQ(FrameLength(withData.left(11)), 0);
    EXPECT_EQ(FrameLength(withData.left(12)), 20);
    EXPECT_EQ(FrameLength(withData), 20);
    EXPECT_EQ(FrameLength(empty), 13);
    EXPECT_EQ(FrameLength(Hex("55")), -1);
    QByteArray over = empty;
    over[11] = 0x11;
    EXPECT_EQ(FrameLength(over), -1);
}

TEST(FrameParse, ReplyClasses)
{
    struct Case {
        std::uint8_t cls, sub;
        ReplyKind kind;
    };
    // Class 0x80 has special codes 2, 13, 14 and 15, and the others tried here are data blocks.
    // Classes 0x90 and 0x91 go the other way: one code has a meaning and its neighbour is Other.
    const Case cases[] = {
        {0x80, 2, ReplyKind::Busy},
        {0x80, 13, ReplyKind::Refused},
        {0x80, 14, ReplyKind::Ack},
        {0x80, 15, ReplyKind::StillWorking},
        {0x80, 0x0C, ReplyKind::DataBlock},
        {0x80, 0, ReplyKind::DataBlock},
        {0x90, 0x4B, ReplyKind::DownloadComplete},
        {0x90, 0x4A, ReplyKind::Other},
        {0x81, 0, ReplyKind::MemoryBlock},
        {0x84, 7, ReplyKind::MemoryBlock},
        {0x85, 0, ReplyKind::SdBlock},
        {0x86, 1, ReplyKind::SdBlock},
        {0x91, 4, ReplyKind::IdAnnouncement},
        {0x91, 5, ReplyKind::Other},
        {0x87, 0, ReplyKind::Other},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ClassifyReply(c.cls, c.sub), c.kind) << int(c.cls) << "/" << int(c.sub);
}

TEST(FrameParse, RefusalCodeAndIdAnnouncement)
{
    const auto coded = ParseFrame(HandFrame(0x80, 13, 0, Hex("00 45 01 02")));
    ASSERT_TRUE(coded);
    // The code is read from data bytes 2 and 3, high byte first: 01 02 gives 0x0102. A refusal
    // without data, or an ack with the same data, must give no code.
    EXPECT_EQ(RefusalErrorCode(*coded), 0x0102);
    EXPECT_FALSE(RefusalErrorCode(*ParseFrame(HandFrame(0x80, 13, 0, {}))));
    EXPECT_FALSE(RefusalErrorCode(*ParseFrame(HandFrame(0x80, 14, 0, Hex("00 45 01 02")))));

    QByteArray announce = HandFrame(0x91, 4, 0, {});
    // The announced id fills the four address bytes, high byte first, so 12 34 56 78 reads as
    // 0x12345678. The header sum covers these bytes and has to be worked out again.
    announce[1] = 0x12;
    announce[2] = 0x34;
    announce[3] = 0x56;
    announce[4] = 0x78;
    std::uint8_t sum = 0;
    for (int i = 0; i < 12; ++i)
        sum += std::uint8_t(announce[i]);
    announce[12] = char(sum);
    const auto f = ParseFrame(announce);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->announcedId(), 0x12345678u);
}

// ---- Stream reassembly ----

class Reassembly : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Must be set before the first feed, because an overlong read is reported during feed
        // itself.
        rx.setFaultHandler([this](const FrameFault &f) { faults.push_back(f); });
    }
    std::vector<Frame> drain()
    {
        std::vector<Frame> out;
        while (auto f = rx.next())
            out.push_back(*f);
        return out;
    }
    FrameReassembler rx;
    std::vector<FrameFault> faults;
};

TEST_F(Reassembly, DamagedHeaderThenGoodFrameInOneRead)
{
    QByteArray damaged = HandFrame(0x80, 14, 1, {});
    damaged[12] = char(damaged[12] ^ 0x40);
    const QByteArray good = HandFrame(0x80, 0x20, 2, Hex("01 02 03"));
    // The leading 00 13 is skipped without a fault. Only the damaged header is reported, and the
    // fault holds exactly its 13 bytes.
    rx.feed(Hex("00 13") + damaged + good);
    const auto frames = drain();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].seq, 2);
    EXPECT_EQ(frames[0].data, Hex("01 02 03"));
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_EQ(faults[0].kind, FrameFault::BadHeaderSum);
    EXPECT_EQ(faults[0].header, damaged);
    EXPECT_EQ(rx.buffered(), 0);
}

TEST_F(Reassembly, GoodFrameStartsInsideRejectedHeader)
{
    // A stray 0xAA whose "header" swallows the first bytes of a real frame.
    const QByteArray good = HandFrame(0x80, 14, 5, {});
    // The first 13 bytes taken as a header are these three plus ten of the good frame. Dropping
    // all 13 would lose that frame, so the search has to resume inside them.
    rx.feed(Hex("AA 01 02") + good);
    const auto frames = drain();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].seq, 5);
    EXPECT_EQ(faults.size(), 1u);
}

TEST_F(Reassembly, CrcErrorDropsTheFrame)
{
    // The data is full of start bytes. A single fault followed by the good frame shows that the
    // bad frame is dropped as a whole, not searched for a new start.
    QByteArray bad = HandFrame(0x80, 0x20, 1, Hex("AA AA AA"));
    bad[bad.size() - 1] = char(bad[bad.size() - 1] ^ 0xFF);
    const QByteArray good = HandFrame(0x80, 0x20, 2, Hex("04"));
    rx.feed(bad + good);
    const auto frames = drain();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].seq, 2);
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_EQ(faults[0].kind, FrameFault::BadCrc);
    EXPECT_EQ(faults[0].data, Hex("AA AA AA"));
}

TEST_F(Reassembly, FrameArrivingByteByByte)
{
    const QByteArray good = HandFrame(0x80, 0x20, 3, Hex("0A 0B 0C 0D"));
    for (int i = 0; i < good.size(); ++i) {
        // Never asks for more than the frame still needs.
        EXPECT_EQ(rx.bytesWanted(), i < 13 ? 13 - i : good.size() - i) << i;
        EXPECT_FALSE(rx.next()) << i;
        rx.feed(good.mid(i, 1));
    }
    QByteArray raw;
    const auto f = rx.next(&raw);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->data, Hex("0A 0B 0C 0D"));
    EXPECT_EQ(raw, good);
    EXPECT_TRUE(faults.empty());
}

TEST_F(Reassembly, LongReadIsCut)
{
    const QByteArray good = HandFrame(0x80, 14, 1, {});
    // The good frame is at the front of the 5000 bytes, so it survives the cut to 4096.
    QByteArray read = good + QByteArray(5000 - good.size(), '\0');
    rx.feed(read);
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_EQ(faults[0].kind, FrameFault::ReadTooLong);
    EXPECT_EQ(faults[0].message(), QStringLiteral("Receive data error: BufferLength(5000)>MAXDATALEN(4096)"));
    EXPECT_EQ(rx.buffered(), MaxReadLength);
    EXPECT_EQ(drain().size(), 1u);
}

// ---- Settings ----

TEST(CommSettingsTest, ConfigIniOverridesDefaults)
{
    // The settings are one shared object, so they are reset here and again at the end to keep
    // tests from affecting each other.
    CommSettings &s = CommSettings::instance();
    s.reset();
    EXPECT_EQ(s.NandFlashTimeout.load(), 5000);
    EXPECT_EQ(s.tcpReplyTimeout.load(), 8000);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("config.ini"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[dnmsg]\r\nITimeOut=700\r\n[TIMEOUT]\r\nREADABLE=1200\r\nCNANDFLASH=300\r\n[DEBUG]\r\nSHOWMODE=1\r\n");
    file.close();
    LoadCommSettings(path);
    EXPECT_EQ(s.DnMsgTimeout.load(), 700);
    EXPECT_EQ(s.ReadableTimeout.load(), 1200);
    EXPECT_EQ(s.NandFlashTimeout.load(), 300);
    EXPECT_EQ(s.TransTimeout.load(), 5000);
    EXPECT_TRUE(s.ShowMode.load());

    // A missing file is not simply ignored: it brings the defaults back, so the 1200 loaded above
    // turns into 5000 again.
    LoadCommSettings(dir.filePath(QStringLiteral("missing.ini")));
    EXPECT_EQ(s.ReadableTimeout.load(), 5000);
    EXPECT_FALSE(s.ShowMode.load());
    s.reset();
}

} // namespace
