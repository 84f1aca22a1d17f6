// The frame parser and the stream reassembler: any bytes, in reads of any
// size. A frame the reassembler hands out must parse, and parse to itself.
#include "comm/Frames.h"
#include "tests/fuzz/FuzzSupport.h"

#include <algorithm>
#include <cstdlib>

std::vector<QByteArray> FuzzSeeds()
{
    std::vector<QByteArray> seeds;
    const QByteArray data = QByteArray("PLU record data \x01\x02\x03", 19);
    for (const TCmdTableEntry &entry : CommandTable) {
        seeds.push_back(QByteArray(1, '\x10') + BuildFrame(FrameTransport::Network, 0x1234, entry, 7));
        seeds.push_back(QByteArray(1, '\x05') + BuildFrame(FrameTransport::Network, 0x1234, entry, 8, data) +
                        BuildFrame(FrameTransport::Network, 0x1234, entry, 9));
        if (seeds.size() > 40)
            break;
    }
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = FuzzBytes(data, size);
    FrameError error = FrameError::None;
    ParseFrame(bytes, &error);
    FrameLength(bytes);
    if (bytes.isEmpty())
        return 0;
    // The first byte chooses the size of the reads.
    const qsizetype chunk = 1 + quint8(bytes[0]) % 64;
    FrameReassembler r;
    int faults = 0;
    r.setFaultHandler([&faults](const FrameFault &f) {
        f.message();
        ++faults;
    });
    for (qsizetype at = 1; at < bytes.size(); at += chunk) {
        r.feed(QByteArrayView(bytes.constData() + at, std::min(chunk, bytes.size() - at)));
        r.bytesWanted();
        QByteArray raw;
        while (const auto frame = r.next(&raw)) {
            const auto again = ParseFrame(raw);
            if (!again || again->data != frame->data || again->cmdClass != frame->cmdClass ||
                again->subCmd != frame->subCmd || again->seq != frame->seq)
                std::abort();
            ClassifyReply(*frame);
            RefusalErrorCode(*frame);
        }
    }
    return 0;
}
