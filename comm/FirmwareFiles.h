#pragma once
#include "comm/Tavixencode.h"

#include <QByteArray>
#include <QString>

#include <optional>

// Register program (firmware) files.
//
// A program image starts with its 8K boot area; at 8192 the block count n
// (signed, big-endian, the image is n x 256 bytes), at 8274 the 8-character
// program id, at 32754 the 4 signature characters, and in its last two bytes
// the 16-bit sum of the bytes from 8192 up to them, low byte first.
// An update container starts with the tag "UPDATE8K", holds the updater
// length L at 18 (signed, big-endian), the updater image at 256 and the
// program image after it.
namespace Firmware {
constexpr int BootSize = 8192;
constexpr int CountOffset = 8192;
constexpr int IdOffset = 8274;
constexpr int IdSize = 8;
constexpr int SignatureOffset = 32754;
constexpr int SignatureSize = 4;
constexpr int HeaderSize = 256;
constexpr int LengthOffset = 18;
constexpr int BlockSize = 256;
} // namespace Firmware

// Analyze flags: 0x80 plus these for the parts that fail their check.
enum : quint8 { fwAnalyzed = 0x80, fwBadProgram = 0x01, fwBadUpdater = 0x02 };

class TProgramw615 {
public:
    TProgramw615();
    virtual ~TProgramw615();

    QString FileName;

    // Splits FileName into its parts and checks both; nullopt (with the
    // reason) when the file cannot be read. A plain program file leaves the
    // updater part of an earlier analysis in place.
    virtual std::optional<quint8> Analyze(QString *error = nullptr);

    // Write the part to the file when it is not empty; false with the
    // reason when the part is empty or the file cannot be written.
    bool SaveUpdaterPart(const QString &fileName, QString *error = nullptr) const;
    bool SaveProgramPart(const QString &fileName, QString *error = nullptr) const;

    const QByteArray &updaterPart() const { return m_updater; }
    const QByteArray &programPart() const { return m_program; }

private:
    TTavixencode m_codec{false};
    QByteArray m_updater;
    QByteArray m_program;
};

// True when the image's sum field matches its bytes; anything that does not
// fit (a short part, a block count outside it) makes it bad.
bool CheckImagePart(QByteArrayView part);

// The quick acceptance check of a program file: a file beginning with one of
// the two special ids is taken as it is, any other must carry a good image
// sum. A file that cannot be read or is too short is refused.
bool CheckFirmwareFile(const QString &fileName);
bool CheckFirmwareBytes(QByteArrayView bytes);

// The 8 characters at 8274 (zero bytes where the file is shorter); nullopt
// with the reason when the file cannot be opened.
std::optional<QByteArray> ReadProgramId(const QString &fileName, QString *error = nullptr);

// The program id that selects the other signature query.
bool IsZeroProgramId(QByteArrayView id);

// The 4 signature bytes at `offset` (32754 in an image) read as text up to
// the first zero byte (shorter where the bytes end).
QByteArray ProgramSignature(QByteArrayView bytes, qsizetype offset = Firmware::SignatureOffset);
