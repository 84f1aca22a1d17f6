/*
 * Keeps the start-up state shared by the whole program and builds the folder paths by appending to
 * AppPath. SetAppPath therefore has to run before ConfigIniPath and SetDataPaths, and SetDataPaths
 * before CreateDataFolders, which makes the folders stored there. LoadStartupConfig fills some of
 * the atomics from the INI file it is given.
 */
#include "core/SysInfo.h"

#include "core/IniFile.h"
#include "core/ModelLimits.h"

#include <QDir>

Tsysinfo SysInfo;
std::atomic<int> VersionType{0};
std::atomic<int> MachineType{0};
std::atomic<bool> IsTicketMode{false};
std::atomic<int> LanguageFlag{0};
std::atomic<bool> AppRunning{false};
std::atomic<bool> DetectPortAtStart{false};
std::atomic<unsigned char> EcrTypeCode{61};

void SetAppPath(const QString &folder)
{
    QString p = QDir::cleanPath(QDir(folder).absolutePath());
    // cleanPath leaves no trailing slash except on a root folder, so "/opt/app" becomes
    // "/opt/app/" while "/" stays as it is.
    if (!p.endsWith(QLatin1Char('/')))
        p += QLatin1Char('/');
    SysInfo.AppPath = p;
}

QString ConfigIniPath()
{
    return SysInfo.AppPath + QStringLiteral("config.ini");
}

void LoadStartupConfig(const QString &fileName)
{
    VersionType = 0;
    SysInfo.CommType = 1;
    IniFile ini(fileName);
    if (ini.fileExists()) {
        VersionType = ini.readInteger(QStringLiteral("Default"), QStringLiteral("Versiontype"), 0);
        MachineType = ini.readInteger(QStringLiteral("MCSET"), QStringLiteral("MCTYPE"), 0);
        IsTicketMode = ini.readBool(QStringLiteral("Ticket mode"), QStringLiteral("IsTicketMode"), false);
        SysInfo.CommType = ini.readInteger(QStringLiteral("set"), QStringLiteral("commtype"), 1);
    }
    // Outside the block above, so the limits are applied even when there is no file.
    ApplyStartLimits();
}

void SetDataPaths()
{
    SysInfo.DataPath = SysInfo.AppPath + QStringLiteral("data/");
    SysInfo.DuFilePath = SysInfo.AppPath + QStringLiteral("dufile/");
    SysInfo.SdBackupPath = SysInfo.AppPath + QStringLiteral("sdbackup/");
    SysInfo.TempPath = SysInfo.AppPath + QStringLiteral("temp/");
    SysInfo.LogPath = SysInfo.AppPath + QStringLiteral("log/");
}

int CreateDataFolders()
{
    const struct {
        const QString *path;
        int textId;
    } folders[] = {
        {&SysInfo.DataPath, 23006},   {&SysInfo.DuFilePath, 23007}, {&SysInfo.SdBackupPath, 23007},
        {&SysInfo.TempPath, 23008},   {&SysInfo.LogPath, 23009},
    };
    for (const auto &f : folders) {
        // mkpath also succeeds for a folder that already exists, so only a real failure ends the
        // loop.
        if (!QDir().mkpath(*f.path))
            return f.textId;
    }
    return 0;
}
