/*
 * Answers an upload request with the data stored for the matching download: the request's code is
 * mapped to the download's, and the file named after that command is read from the folder. No
 * value comes back for an unmapped request, an empty folder name or a file that does not open,
 * which stays distinct from an empty file.
 */
#include "tools/regsim/EditorReadBack.h"

#include "tools/regsim/SimProtocol.h"

#include <QDir>
#include <QFile>

namespace regsim {

namespace {

constexpr uint8_t SubCurrency = 0x40;
constexpr uint8_t SubEftPara = 0x41;
constexpr uint8_t SubUpPluDescription = 0x2F;
constexpr uint8_t SubUpGeneralDescription = 0x30;
constexpr uint8_t SubDnPluDescription = 0x06;
constexpr uint8_t SubDnGeneralDescription = 0x05;
constexpr int DescriptionRecord = 40;

// The download whose data an upload gives back.
int downloadOf(uint8_t cls, uint8_t sub)
{
    // -1 lies outside the range of a byte, so it cannot be taken for a real code.
    if (cls != ClassRequest)
        return -1;
    switch (sub) {
    case SubCurrency:
    case SubEftPara:
        return sub;
    case SubUpPluDescription:
        return SubDnPluDescription;
    case SubUpGeneralDescription:
        return SubDnGeneralDescription;
    default:
        return -1;
    }
}

} // namespace

std::optional<QByteArray> EditorReadBack(const QString &folder, uint8_t cls, uint8_t sub)
{
    const int down = downloadOf(cls, sub);
    if (down < 0 || folder.isEmpty())
        return std::nullopt;
    QFile file(QDir(folder).filePath(commandKey(ClassDownload, uint8_t(down)) + QStringLiteral(".bin")));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray data = file.readAll();
    // One more record of 40 bytes, all 0xFF, follows the stored ones.
    if (sub == SubUpPluDescription)
        data.append(QByteArray(DescriptionRecord, char(0xFF)));
    return data;
}

int EditorReadBackBlockSize(uint8_t cls, uint8_t sub)
{
    // Six whole records make a block of 240 bytes; 0 means no special size.
    if (cls == ClassRequest && (sub == SubUpPluDescription || sub == SubUpGeneralDescription))
        return 6 * DescriptionRecord;
    return 0;
}

} // namespace regsim
