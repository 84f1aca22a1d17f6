#pragma once
#include <QString>
#include <atomic>

// The program's folders. Every path ends with '/'.
struct Tsysinfo {
    QString AppPath;
    QString LangPath;
    QString SdBackupPath;
    QString DataPath;
    QString DuFilePath;
    QString TempPath;
    QString LogPath;
    std::atomic<int> CommType{1}; // 0 UDP, 1 serial, 2 TCP
};

extern Tsysinfo SysInfo;

// Start-up globals, written at start and by the login, read everywhere
// (also by worker threads, hence atomic).
extern std::atomic<int> VersionType;
extern std::atomic<int> MachineType;
extern std::atomic<bool> IsTicketMode;
extern std::atomic<int> LanguageFlag;
extern std::atomic<bool> AppRunning;
extern std::atomic<bool> DetectPortAtStart;
extern std::atomic<unsigned char> EcrTypeCode;

// Sets AppPath (and nothing else) from the folder of the program file, or
// from the given folder in tests.
void SetAppPath(const QString &folder);

// Reads the start-up keys of the INI file and applies the start limits of
// the stored machine type.
void LoadStartupConfig(const QString &fileName);

// The paths of the data folders below AppPath.
void SetDataPaths();

// Creates data, dufile, sdbackup, temp and log in this order when missing.
// On failure returns the numbered text of the message to show (23006 data,
// 23007 dufile and sdbackup, 23008 temp, 23009 log) and leaves the rest
// uncreated; 0 on success.
int CreateDataFolders();

// config.ini beside the program.
QString ConfigIniPath();
