/*
 * Splits register program files into their updater and program images, checks the images' 16-bit
 * sums, and saves or identifies them. Analyze reads FileName whole, cuts it in two when it carries
 * the container tag and keeps the parts in the object, where the two save methods find them, so a
 * save has nothing to write before Analyze has run. The free functions work on bytes or a file
 * name alone and share no state with the class. Both image checks end in SumMatches, but read the
 * block count differently.
 */
#include "comm/FirmwareFiles.h"

#include "core/table/SaveFile.h"

#include <QFile>

namespace {

bool ReadWhole(const QString &fileName, QByteArray *bytes, QString *error)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(fileName, f.errorString());
        return false;
    }
    *bytes = f.readAll();
    // A read can fail after a good open; *bytes may then hold a part of the file, so callers must
    // go by the return value.
    if (f.error() != QFileDevice::NoError) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(fileName, f.errorString());
        return false;
    }
    return true;
}

bool SavePart(const QByteArray &part, const QString &fileName, QString *error)
{
    // Refused before the file is touched, so an existing file keeps its content.
    if (part.isEmpty()) {
        if (error)
            *error = QStringLiteral("%1: nothing to write").arg(fileName);
        return false;
    }
    QString why;
    if (!WriteFileWhole(fileName, part, &why)) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(fileName, why);
        return false;
    }
    return true;
}

// The image sum over [8192, end) compared with the two bytes at end.
bool SumMatches(QByteArrayView bytes, qint64 imageSize)
{
    const qint64 end = imageSize - 2;
    // With n = 33 the image has 8448 bytes and the sum covers [8192, 8446). With n = 32, end is
    // 8190, before the count field, and the image is bad.
    if (end < Firmware::CountOffset + 2 || imageSize > bytes.size())
        return false;
    quint16 sum = 0;
    for (qint64 i = Firmware::CountOffset; i < end; ++i)
        sum = quint16(sum + quint8(bytes[i]));
    return quint8(bytes[end]) == (sum & 0xFF) && quint8(bytes[end + 1]) == (sum >> 8);
}

} // namespace

TProgramw615::TProgramw615() = default;
TProgramw615::~TProgramw615() = default;

std::optional<quint8> TProgramw615::Analyze(QString *error)
{
    QByteArray file;
    if (!ReadWhole(FileName, &file, error))
        return std::nullopt;
    int pos = 0;
    const QString tag = m_codec.DecodeText(QByteArrayView(file).first(qMin<qsizetype>(file.size(), 16)), pos, 16)
                            .toString();
    if (file.size() < 16 || tag.toUpper() != QLatin1String("UPDATE8K")) {
        m_program = file;
    } else {
        // Starts at -1, so a length that was not read falls under the range check below.
        qint64 length = -1;
        TTavixencode::ReadInteger(file, Firmware::LengthOffset, 4, &length);
        // A length outside the file makes both parts bad: nothing is taken
        // from a file that does not hold what it claims.
        if (length < 0 || length > file.size() - Firmware::HeaderSize) {
            m_updater.clear();
            m_program.clear();
            return quint8(fwAnalyzed | fwBadProgram | fwBadUpdater);
        }
        // A length of 16896 puts the updater at [256, 17152) and the program from 17152 on.
        m_updater = file.mid(Firmware::HeaderSize, length);
        m_program = file.mid(Firmware::HeaderSize + length);
    }
    // After a plain file fwBadUpdater speaks of the updater part still held; when that is empty, a
    // good program gives 0x82.
    quint8 flags = fwAnalyzed;
    if (!CheckImagePart(m_program))
        flags |= fwBadProgram;
    if (!CheckImagePart(m_updater))
        flags |= fwBadUpdater;
    return flags;
}

bool TProgramw615::SaveUpdaterPart(const QString &fileName, QString *error) const
{
    return SavePart(m_updater, fileName, error);
}

bool TProgramw615::SaveProgramPart(const QString &fileName, QString *error) const
{
    return SavePart(m_program, fileName, error);
}

bool CheckImagePart(QByteArrayView part)
{
    qint64 n = 0;
    if (!TTavixencode::ReadInteger(part, Firmware::CountOffset, 2, &n) || n <= 0)
        return false;
    return SumMatches(part, n * Firmware::BlockSize);
}

bool CheckFirmwareBytes(QByteArrayView bytes)
{
    if (bytes.size() >= 8) {
        const QByteArrayView head = bytes.first(8);
        if (head == "VUDOZIDA" || head == "ROZERODO")
            return true;
    }
    if (bytes.size() < Firmware::CountOffset + 2)
        return false;
    // The count is unsigned here: bytes 80 00 mean 32768 blocks, while CheckImagePart reads it
    // signed and refuses it.
    const qint64 n = quint8(bytes[Firmware::CountOffset]) << 8 | quint8(bytes[Firmware::CountOffset + 1]);
    return SumMatches(bytes, n * Firmware::BlockSize);
}

bool CheckFirmwareFile(const QString &fileName)
{
    QByteArray bytes;
    return ReadWhole(fileName, &bytes, nullptr) && CheckFirmwareBytes(bytes);
}

std::optional<QByteArray> ReadProgramId(const QString &fileName, QString *error)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(fileName, f.errorString());
        return std::nullopt;
    }
    QByteArray id(Firmware::IdSize, '\0');
    if (f.seek(Firmware::IdOffset)) {
        const QByteArray got = f.read(Firmware::IdSize);
        // Replaces only as many bytes as were read, so the id keeps its 8 bytes: 3 bytes read
        // leave 5 zero bytes behind them.
        id.replace(0, got.size(), got);
    }
    return id;
}

bool IsZeroProgramId(QByteArrayView id)
{
    return QByteArray(id.data(), id.size()).toUpper() == "ROZERODO";
}

QByteArray ProgramSignature(QByteArrayView bytes, qsizetype offset)
{
    QByteArray sig = offset >= 0 && bytes.size() > offset
                         ? bytes.sliced(offset).first(qMin<qsizetype>(Firmware::SignatureSize, bytes.size() - offset))
                               .toByteArray()
                         : QByteArray();
    const qsizetype nul = sig.indexOf('\0');
    if (nul >= 0)
        sig.truncate(nul);
    return sig;
}
