// The field codec: decoding any field of any buffer, encoding any text into
// one. Header bytes: kind, offset, length, decimals; the rest is the buffer
// (decoding) and the text (encoding).
#include "core/FieldCodec.h"
#include "tests/fuzz/FuzzSupport.h"

std::vector<QByteArray> FuzzSeeds()
{
    std::vector<QByteArray> seeds;
    for (int kind : {0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 11})
        seeds.push_back(QByteArray(1, char(kind)) + QByteArray("\x02\x06\x02") +
                        QByteArray("\x24\x02\x29\x12\x30\x45\x00\x00", 8) + "1234.56");
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 4)
        return 0;
    const int kind = data[0] % 16;
    const int offset = int(std::int8_t(data[1]));
    const int len = int(std::int8_t(data[2]));
    const int decimals = data[3] % 12;
    const QByteArray rest = FuzzBytes(data + 4, size - 4);
    DecodeField(kind, rest, offset, len, decimals);
    QByteArray buffer(32, '\0');
    EncodeField(kind, QString::fromLatin1(rest), buffer, offset, len, decimals);
    StripHexPadding(QString::fromLatin1(rest));
    return 0;
}
