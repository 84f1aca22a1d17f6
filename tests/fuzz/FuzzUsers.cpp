// The user file: any data/User.Bin loaded at start, then a log-in tried.
#include "core/DataModule.h"
#include "core/SysInfo.h"
#include "core/Users.h"
#include "tests/fuzz/FuzzSupport.h"

#include <QFile>

std::vector<QByteArray> FuzzSeeds()
{
    TDM dm;
    dm.dxMDUser.open();
    for (const char *name : {"admin", "kasjer"}) {
        dm.dxMDUser.append();
        dm.dxMDUser.fieldByName(QStringLiteral("C_USERNAME")).setAsString(QLatin1String(name));
        dm.dxMDUser.fieldByName(QStringLiteral("C_PSWD")).setAsString(QStringLiteral("0123456789ABCDEF"));
        dm.dxMDUser.fieldByName(QStringLiteral("LEVEL")).setAsString(QStringLiteral("1111"));
        dm.dxMDUser.post();
    }
    const QByteArray image = dm.dxMDUser.binaryImage();
    // The second seed lacks the last 9 bytes, so runs also start from a truncated user file.
    return {image, image.left(image.size() - 9)};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // The data subfolder has to exist by now: FuzzFile creates just the file and aborts when it
    // cannot open it.
    FuzzFile(QStringLiteral("data/User.Bin"), data, size);
    // A new data module for each input keeps the users of one file from reaching the next run.
    TDM dm;
    QString error, warning;
    if (LoadUsers(dm, SysInfo.DataPath, &error, &warning)) {
        CheckLogin(dm.dxMDUser, QStringLiteral("admin"), QStringLiteral("secret"), nullptr);
        CurrentIsMaster(dm.dxMDUser);
    }
    // A kept copy of a damaged file would pile up.
    QFile::remove(SysInfo.DataPath + QStringLiteral("User.Bin.damaged"));
    return 0;
}
