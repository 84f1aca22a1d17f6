// The serial bus link's receive side: the frame hunter over any bytes, the
// 301-byte frame decoder and the modem's result words. The first byte
// chooses which; the hunter is checked against a plain reading of its rule.
#include "comm/serial/ModemTables.h"
#include "comm/serial/QelmIBusComm.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cstdlib>

using namespace ibus;

namespace {

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

RawPacket Packet(quint8 command, quint16 param, quint8 seed)
{
    std::array<quint8, DataSize> data;
    for (int i = 0; i < DataSize; ++i)
        data[size_t(i)] = quint8(i * 13 + seed);
    return MakePacket(command, param, data.data());
}

// Where the hunter must find a frame: 0x03, the head, bit-7 bytes, 0x04 as
// the 301st byte; the next hunt starts after it. Holds for heads whose bytes
// have bit 7 set, as every request's have.
QList<qsizetype> FramesByRule(QByteArrayView stream, QByteArrayView head)
{
    QList<qsizetype> at;
    for (qsizetype i = 0; i + FrameSize <= stream.size();) {
        bool fits = quint8(stream[i]) == FrameStart && quint8(stream[i + FrameSize - 1]) == FrameEnd;
        for (qsizetype k = 1; fits && k < FrameSize - 1; ++k)
            fits = k <= head.size() ? stream[i + k] == head[k - 1] : (quint8(stream[i + k]) & 0x80) != 0;
        if (fits) {
            at << i;
            i += FrameSize;
        } else {
            ++i;
        }
    }
    return at;
}

void Hunt(QByteArrayView bytes)
{
    // Three head bytes, as a request's line bytes 1..3 are: bit 7 set.
    if (bytes.size() < 3)
        return;
    QByteArray head = bytes.first(3).toByteArray();
    for (char &c : head)
        c = char(quint8(c) | 0x80);
    const QByteArrayView stream = bytes.sliced(3);
    FrameHunter hunter;
    hunter.expect(head);
    QList<qsizetype> found;
    for (qsizetype i = 0; i < stream.size(); ++i) {
        if (!hunter.feed(quint8(stream[i])))
            continue;
        const QByteArray &frame = hunter.frame();
        Check(frame.size() == FrameSize && frame == stream.sliced(i - FrameSize + 1, FrameSize));
        found << i - FrameSize + 1;
        RawPacket raw{};
        if (DecodeFrame(frame, &raw)) {
            RawPacket again{};
            Check(DecodeFrame(EncodeFrame(raw), &again) && again == raw);
        }
    }
    Check(found == FramesByRule(stream, head));
}

void Codec(QByteArrayView bytes)
{
    // Any 259 bytes make a packet that goes over the line and back unchanged.
    RawPacket raw{};
    for (qsizetype i = 0; i < qsizetype(raw.size()) && i < bytes.size(); ++i)
        raw[size_t(i)] = quint8(bytes[i]);
    const QByteArray line = EncodeFrame(raw);
    RawPacket back{};
    Check(line.size() == FrameSize && DecodeFrame(line, &back) && back == raw);
    // The bytes themselves as line bytes: what decodes encodes to a frame of the same packet.
    if (DecodeFrame(bytes, &back)) {
        RawPacket again{};
        Check(DecodeFrame(EncodeFrame(back), &again) && again == back);
    }
    TraceLines(bytes.first(std::min<qsizetype>(bytes.size(), 512)));
}

void ModemWords(QByteArrayView text)
{
    const int first = FirstModemResult(text);
    const int highest = FindModemResult(text);
    Check((first < 0) == (highest < 0) && first <= highest && first < int(ModemResultWords.size()) &&
          highest < int(ModemResultWords.size()));
    for (int i = 0; i < int(ModemResultWords.size()); ++i) {
        const bool in = text.contains(QByteArrayView(ModemResultWords[size_t(i)]));
        Check(!in || (first <= i && i <= highest));
        Check(in || (i != first && i != highest));
    }
}

} // namespace

std::vector<QByteArray> FuzzSeeds()
{
    const RawPacket request = Packet(14, 16, 0x41);
    const QByteArray frame = EncodeFrame(request);
    const QByteArray head = frame.mid(1, 3);
    std::vector<QByteArray> seeds;
    // The hunter: noise, a foreign frame, a frame cut short, the wanted one.
    seeds.push_back(QByteArray(1, '\0') + head + QByteArray::fromHex("66660255") +
                    EncodeFrame(Packet(14, 17, 0x41)) + frame.left(120) + frame);
    seeds.push_back(QByteArray(1, '\0') + head + frame + char(Ack) + frame);
    // The codec: a packet, and a whole frame as line bytes.
    seeds.push_back(QByteArray(1, '\1') + QByteArray(reinterpret_cast<const char *>(request.data()), RawSize));
    seeds.push_back(QByteArray(1, '\1') + EncodeFrame(Packet(15, 32, 0x80)));
    // Modem text.
    seeds.push_back(QByteArray(1, '\2') + "ATDT123\r\nRING\r\n\r\nCONNECT 9600\r\n");
    seeds.push_back(QByteArray(1, '\2') + "+++\r\nOK\r\nNO CARRIER\r\nBUSY ERROR ++AT ALM");
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray bytes = FuzzBytes(data + 1, size - 1);
    switch (data[0] % 3) {
    case 0: Hunt(bytes); break;
    case 1: Codec(bytes); break;
    default: ModemWords(bytes); break;
    }
    return 0;
}
