// Register program files: the update container split, the image checks,
// the program id and signature (first byte 0), and the container's field
// codec at any position, length and scale (first byte 1).
#include "comm/FirmwareFiles.h"
#include "comm/Tavixencode.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tools/regsim/SimFirmware.h"

#include <QDateTime>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

bool SpecialHead(QByteArrayView b)
{
    return b.size() >= 8 && (b.first(8) == "VUDOZIDA" || b.first(8) == "ROZERODO");
}

void Files(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = FuzzBytes(data, size);
    const QString path = FuzzFile(QStringLiteral("fw.bin"), data, size);
    TProgramw615 p;
    p.FileName = path;
    QString why;
    const std::optional<quint8> flags = p.Analyze(&why);
    Check(flags && (*flags & ~quint8(fwBadProgram | fwBadUpdater)) == fwAnalyzed);
    const QByteArray &updater = p.updaterPart();
    const QByteArray &program = p.programPart();
    // The parts are the file's own bytes: the program its tail, the updater
    // just before it.
    Check(bytes.endsWith(program) && updater.size() + program.size() <= bytes.size());
    if (!updater.isEmpty())
        Check(bytes.mid(Firmware::HeaderSize, updater.size()) == updater);
    Check(CheckImagePart(program) == !(*flags & fwBadProgram));
    Check(CheckImagePart(updater) == !(*flags & fwBadUpdater));
    // The quick check reads the count unsigned; within a file this size the
    // two checks agree except on the two special ids.
    if (!SpecialHead(program))
        Check(CheckFirmwareBytes(program) == CheckImagePart(program));
    Check(CheckFirmwareFile(path) == CheckFirmwareBytes(bytes));
    if (!program.isEmpty()) {
        const QString out = FuzzFolder() + QStringLiteral("program.bin");
        Check(p.SaveProgramPart(out, &why) && FuzzReadFile(out) == program);
    }
    const std::optional<QByteArray> id = ReadProgramId(path, &why);
    Check(id && id->size() == Firmware::IdSize &&
          id->startsWith(bytes.mid(Firmware::IdOffset, Firmware::IdSize)));
    IsZeroProgramId(*id);
    for (const qsizetype at : {qsizetype(Firmware::SignatureOffset), qsizetype(0), bytes.size() - 2, qsizetype(-1)}) {
        const QByteArray sig = ProgramSignature(bytes, at);
        Check(sig.size() <= Firmware::SignatureSize && !sig.contains('\0'));
    }
}

void Codec(const std::uint8_t *data, std::size_t size)
{
    // advance, kind, position, length, scale; then the buffer.
    if (size < 5)
        return;
    TTavixencode codec(data[0] & 1);
    const int kind = data[1] % 9;
    const int pos = int(data[2]) - 8;
    const int len = int(data[3] % 24) - 2;
    const int decimals = int(data[4] % 40) - 10;
    const QByteArray buffer = FuzzBytes(data + 5, size - 5);
    int at = pos;
    const QVariant v = codec.Decode(kind, buffer, at, len, decimals);
    const bool inside = pos >= 0 && len >= 0 && pos + len <= buffer.size();
    Check(v.isValid() ? inside : at == pos);
    Check(at == (v.isValid() && codec.advance() ? pos + len : pos));
    int p2 = pos;
    const QVariant hex = codec.DecodeTrimmedHex(buffer, p2, len);
    Check(hex.isValid() == inside);
    if (!v.isValid())
        return;
    QByteArray copy = buffer;
    copy.replace(pos, len, QByteArray(len, '\x5A'));
    switch (kind) {
    case 0:
        // Hex text back to the same bytes.
        Check(codec.EncodeHex(v.toString(), copy, pos, len) && copy == buffer);
        break;
    case 2:
        // Whole numbers of up to six bytes are exact in a double.
        if (decimals == 0 && len <= 6)
            Check(codec.EncodeNumber(v.toDouble(), copy, pos, len, 0) && copy == buffer);
        break;
    case 3:
        Check(codec.EncodeText(v.toString(), copy, pos, len) || len == 0);
        break;
    case 4:
        Check(v.toDateTime().isValid());
        break;
    case 5:
        Check(v.toDate().isValid());
        break;
    case 6:
        Check(v.toTime().isValid());
        break;
    default:
        break;
    }
}

} // namespace

std::vector<QByteArray> FuzzSeeds()
{
    regsim::FirmwareImageSpec small;
    small.blocks = 33;
    const QByteArray updater = regsim::BuildFirmwareImage(small);
    regsim::FirmwareImageSpec program;
    program.blocks = 129; // reaches the signature
    program.seed = 2;
    const QByteArray image = regsim::BuildFirmwareImage(program);
    const QByteArray numbers = QByteArray::fromHex("00020002FFFF7F80");
    return {
        QByteArray(1, '\0') + updater,
        QByteArray(1, '\0') + regsim::BuildUpdateContainer(updater, image),
        QByteArray(1, '\0') + regsim::BuildUpdateContainer(updater, image, 100),
        QByteArray(1, '\0') + "ROZERODO and the rest",
        // codec: advance, kind, position + 8, length + 2, scale + 10; the buffer
        QByteArray::fromHex("01010008060A") + numbers,
        QByteArray::fromHex("010102080A0C") + numbers,
        QByteArray::fromHex("010103080A0A") + QByteArray("ABC\0DEFG", 8),
        QByteArray::fromHex("01000408080A") + QByteArray::fromHex("260309174508"),
        QByteArray::fromHex("01010508050A") + QByteArray::fromHex("260229"),
        QByteArray::fromHex("01010608050A") + QByteArray::fromHex("235959"),
        QByteArray::fromHex("010107080A0A") + QByteArray::fromHex("400921FB54442D18"),
    };
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    if (data[0] & 1)
        Codec(data + 1, size - 1);
    else
        Files(data + 1, size - 1);
    return 0;
}
