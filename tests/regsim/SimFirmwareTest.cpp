/*
 * Drives the simulated register's firmware side without a network. Datagrams built here go
 * straight into AnswerProgramDatagram, and the FirmwareStore passed along carries the state from
 * one call to the next, so the order of packets decides which image a block lands in. The last
 * test covers the opposite direction: building an image, taking the command line apart and writing
 * the file.
 */
#include "tools/regsim/RegSim.h"
#include "tools/regsim/SimFirmware.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using namespace regsim;

// Lays out a 259-byte datagram: type, number low byte first, then 256 data bytes. Number 33
// becomes 21 00. Shorter data is padded with zeros and longer data is cut, so the size stays
// fixed.
QByteArray Packet(int type, int number, const QByteArray &data = {})
{
    QByteArray p;
    p.append(char(type)).append(char(number & 0xFF)).append(char(number >> 8));
    p.append(data.leftJustified(256, '\0', true));
    return p;
}

QByteArray Block(int n)
{
    return QByteArray(256, char(n));
}

// The register side of a full exchange: updater transfer, first 8K, then the
// program; each lands in its own image at its offsets, and every frame is
// logged with its parameter.
TEST(SimFirmwareTest, KeepsUpdaterBootAndProgramApartAndAnswersTheQuery)
{
    QTemporaryDir dir;
    FirmwareStore store;
    store.setFolder(dir.path());
    FirmwareOptions o;
    o.signature = "AB12";
    o.bootByte = 0x42;
    store.setOptions(o);

    const QByteArray ack(1, 0x02);
    EXPECT_EQ(AnswerProgramDatagram(store, Packet(14, 1)), ack);
    // The request is built from hex because its zero bytes would end a plain C string. The reply
    // has a 3-byte header, so data byte 255 is at 258 and data bytes 242 to 245 start at 245.
    const QByteArray query = AnswerProgramDatagram(store, Packet(14, 16, QByteArray::fromHex("1F0000")));
    ASSERT_EQ(query.size(), 259);
    EXPECT_EQ(quint8(query[258]), 0x42);
    EXPECT_EQ(query.mid(245, 4), QByteArray("AB12"));
    // The updater transfer.
    EXPECT_EQ(AnswerProgramDatagram(store, Packet(15, 0, "\x66\xFE")), ack);
    // A block's number is its offset in 256-byte units: 32 * 256 = 8192, just past the first 8K.
    EXPECT_EQ(AnswerProgramDatagram(store, Packet(15, 32, Block(1))), ack);
    EXPECT_EQ(AnswerProgramDatagram(store, Packet(15, 33, Block(2))), ack);
    EXPECT_EQ(AnswerProgramDatagram(store, Packet(15, 1)), ack);
    // The first 8K, then the program.
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(AnswerProgramDatagram(store, Packet(16, i, Block(i + 100))), ack);
    EXPECT_EQ(AnswerProgramDatagram(store, Packet(16, 32, "\x66\xFE")), ack);
    // The same type 15 sequence as before, but after the type 16 frames its block goes to
    // program() and leaves update() alone.
    EXPECT_EQ(AnswerProgramDatagram(store, Packet(15, 0, "\x66\xFE")), ack);
    EXPECT_EQ(AnswerProgramDatagram(store, Packet(15, 32, Block(7))), ack);
    EXPECT_EQ(AnswerProgramDatagram(store, Packet(15, 1)), ack);
    // Not a program packet: no answer.
    EXPECT_TRUE(AnswerProgramDatagram(store, Packet(17, 0)).isEmpty());
    // A lone type byte, with no number or data behind it, gets no answer either.
    EXPECT_TRUE(AnswerProgramDatagram(store, QByteArray("\x0F", 1)).isEmpty());

    // No type 15 packet filled the first 8192 bytes, so both images read as zeros there.
    EXPECT_EQ(store.update(), QByteArray(8192, '\0') + Block(1) + Block(2));
    EXPECT_EQ(store.program(), QByteArray(8192, '\0') + Block(7));
    ASSERT_EQ(store.boot().size(), 8192);
    EXPECT_EQ(store.boot().mid(31 * 256, 256), Block(131));
    // If the file does not open, the lambda yields an empty array and the comparison fails.
    EXPECT_EQ(store.update(), [&] {
        QFile f(dir.filePath("firmware-update.bin"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }());
    QFile program(dir.filePath("firmware-program.bin"));
    ASSERT_TRUE(program.open(QIODevice::ReadOnly));
    EXPECT_EQ(program.readAll(), store.program());

    const QList<FirmwareFrame> frames = store.frames();
    ASSERT_EQ(frames.size(), 2 + 4 + 33 + 3); // what is not a program packet is not logged
    EXPECT_EQ(frames[1], (FirmwareFrame{14, 16, false}));
    EXPECT_EQ(frames[3], (FirmwareFrame{15, 32, false}));
    QFile log(dir.filePath("firmware.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().startsWith("14 1\n14 16\n15 0\n15 32\n"));
}

TEST(SimFirmwareTest, RefusesTheChosenBlockOnce)
{
    FirmwareStore store;
    FirmwareOptions o;
    o.nakParameter = 33;
    store.setOptions(o);
    // The refused block must leave no trace in the image, though its frame is still logged. Only
    // the first match is refused, so the sender's repeat succeeds.
    EXPECT_EQ(AnswerProgramDatagram(store, Packet(15, 33, Block(5))), QByteArray(1, 0x55));
    EXPECT_TRUE(store.program().isEmpty());
    EXPECT_EQ(AnswerProgramDatagram(store, Packet(15, 33, Block(5))), QByteArray(1, 0x02));
    EXPECT_EQ(store.program().mid(33 * 256), Block(5));
    EXPECT_TRUE(store.frames().first().refused);
    EXPECT_FALSE(store.frames().last().refused);
}

TEST(SimFirmwareTest, BuilderAndWriteFirmwareArguments)
{
    FirmwareImageSpec spec;
    spec.blocks = 130;
    spec.id = "ABCDEFGH";
    spec.signature = "SIG9";
    spec.bootByte = 0x11;
    const QByteArray image = BuildFirmwareImage(spec);
    ASSERT_EQ(image.size(), 130 * 256);
    EXPECT_EQ(quint8(image[8191]), 0x11);
    EXPECT_EQ(image.mid(8192, 2), QByteArray::fromHex("0082"));
    EXPECT_EQ(image.mid(8274, 8), QByteArray("ABCDEFGH"));
    EXPECT_EQ(image.mid(32754, 4), QByteArray("SIG9"));
    // The checksum is a 16-bit wrapping sum from 8192 up to its own two bytes, stored low byte
    // first. The block count at 8192 is the other way round: 130 is 00 82.
    quint16 sum = 0;
    for (qsizetype i = 8192; i < image.size() - 2; ++i)
        sum = quint16(sum + quint8(image[i]));
    EXPECT_EQ(quint8(image[image.size() - 2]), sum & 0xFF);
    EXPECT_EQ(quint8(image[image.size() - 1]), sum >> 8);
    // 32 blocks end exactly at 8192, where the block count would begin, so no image is built.
    spec.blocks = 32;
    EXPECT_TRUE(BuildFirmwareImage(spec).isEmpty());

    QTemporaryDir dir;
    const QString file = dir.filePath("fw.bin");
    QString error;
    QStringList args{"regsim", "--write-firmware", file, "--firmware-blocks", "140", "--update8k", "--boot-byte", "7"};
    // Takes its own options out of args and leaves the rest for parseArguments, which is why it
    // runs first.
    std::optional<FirmwareWriteRequest> r = TakeWriteFirmwareArguments(args, &error);
    ASSERT_TRUE(r && !r->file.isEmpty()) << error.toStdString();
    EXPECT_EQ(args, QStringList({"regsim", "--boot-byte", "7"}));
    const std::optional<Options> o = parseArguments(args, &error);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->firmware.bootByte, 7);
    EXPECT_EQ(o->firmware.programPort, 5001);
    // The boot byte is parsed with the general options and has to be copied into the request
    // before writing.
    r->image.bootByte = o->firmware.bootByte;
    ASSERT_TRUE(WriteFirmwareFile(*r, &error)) << error.toStdString();
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_TRUE(bytes.startsWith("UPDATE8K"));
    EXPECT_EQ(bytes.size(), 256 + 40 * 256 + 140 * 256);
    EXPECT_EQ(quint8(bytes[256 + 40 * 256 + 8191]), 7);

    QStringList none{"regsim", "--udp-port", "0"};
    EXPECT_FALSE(TakeWriteFirmwareArguments(none, &error).has_value());
    // A bad request still returns a value, but with an empty file name; no value at all means the
    // option was absent.
    for (QStringList bad : {QStringList{"regsim", "--write-firmware"},
                            QStringList{"regsim", "--write-firmware", file, "--firmware-blocks", "12"}}) {
        const std::optional<FirmwareWriteRequest> refused = TakeWriteFirmwareArguments(bad, &error);
        ASSERT_TRUE(refused);
        EXPECT_TRUE(refused->file.isEmpty());
    }
}

} // namespace
