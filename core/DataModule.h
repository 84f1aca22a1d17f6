#pragma once
#include "core/table/TdxMemData.h"

#include <QString>
#include <atomic>
#include <memory>

// The shared tables of the program and their rules. One instance, DM,
// created at start before the login and freed at the end. Every table is
// used on the user-interface thread only, except the task queue and history,
// which the task lock guards.
class TDM {
public:
    TDM();
    ~TDM();
    TDM(const TDM &) = delete;
    TDM &operator=(const TDM &) = delete;

    TdxMemData dxMDUser{QStringLiteral("dxMDUser")};
    TdxMemData dxMDIpSet{QStringLiteral("dxMDIpSet")};
    TdxMemData dxCurTask{QStringLiteral("dxCurTask")};
    TdxMemData dxHisTask{QStringLiteral("dxHisTask")};
    TdxMemData dxNextTaskID{QStringLiteral("dxNextTaskID")};
    TdxMemData dxMDPLU{QStringLiteral("dxMDPLU")};
    TdxMemData dxMDDep{QStringLiteral("dxMDDep")};
    TdxMemData dxMdGroup{QStringLiteral("dxMdGroup")};
    TdxMemData dxPluDescription{QStringLiteral("dxPluDescription")};
    TdxMemData dxGeneralDes{QStringLiteral("dxGeneralDes")};
    // Lists of received files by kind.
    TdxMemData dxDailyRpt{QStringLiteral("dxDailyRpt")};
    TdxMemData dxDepRpt{QStringLiteral("dxDepRpt")};
    TdxMemData dxGroupRpt{QStringLiteral("dxGroupRpt")};
    TdxMemData dxFiscal{QStringLiteral("dxFiscal")};
    TdxMemData dxEJ{QStringLiteral("dxEJ")};
    TdxMemData dxDepData{QStringLiteral("dxDepData")};
    TdxMemData dxGroupData{QStringLiteral("dxGroupData")};
    TdxMemData dxMPLU{QStringLiteral("dxMPLU")};
    TdxMemData dxMDPLUDataRpt{QStringLiteral("dxMDPLUDataRpt")};

    double PriceLimit = 9999999.99;
    double StockLimit = 999999.999;

    // Values remembered when editing of a row starts (the duplicate checks
    // compare against them).
    struct PluMemo {
        QString Bcode, Name;
        int Recycle = 0;
        QString barcode[10]; // barcode1 .. barcode10
    } pluMemo;
    QString depNameMemo;
    QString ecrNameMemo;
    // The user form shows the current user row's name.
    QString currentUserRowName;

    // The received-file list of a kind ("daily", "deprpt", ...), or null.
    TdxMemData *recvList(const QString &kind);
    // Loads DataPath + kind + ".txt" into its list and opens it; false with
    // the reason when the file exists but cannot be read.
    bool OpenRecvList(const QString &kind, QString *error = nullptr);
    // Writes the list of "fiscal", "daily", "deprpt", "grouprpt" and "ej";
    // the other kinds are never written.
    bool SaveRecvList(const QString &kind, QString *error = nullptr);

    // The highest register id + 1 (1 for an empty list).
    int NextEcrId() const;

    // A new PLU number: the highest PluNo + 1, or the first free number up
    // to MaxPluCount when the highest is taken; 0 when the table is full.
    int NextPluNo() const;

private:
    void defineTables();
};

extern TDM *DM;

// Process-wide switches of the table checks.
extern std::atomic<bool> CodeCheck;
extern std::atomic<bool> PluNameCheck;
extern std::atomic<bool> PluNameFilter;

// Creates DM (tables defined, rules installed; the register list, queue and
// history open) and loads the users. False, with the message shown, when the
// users could not be loaded or created.
bool CreateDataModule();
void FreeDataModule();

// The path of an existing file whose name matches `path` without regard to
// letter case, or `path` itself when there is none (files copied from
// Windows installations differ in case).
QString ResolveFileCase(const QString &path);

// The columns of a received-file list (RECV_ID, RECV_FILE, RECV_QELMID,
// RECV_ST, RECV_END, UDP_STA; Recv_file2 with `secondFile`).
void DefineRecvList(TdxMemData &t, bool secondFile = false);

// A received-file list names no file cut short: in each row, a column
// (RECV_FILE or Recv_file2) naming one of `cut` (paths as QDir::cleanPath
// gives them) that is not there is cleared, and a row left naming no file
// that is there goes. A file that is there is whole, whatever `cut` says.
// Returns the rows changed or gone.
int ClearCutFiles(TdxMemData &list, const QStringList &cut);
// A received-file list's file and the definition it is read and written with.
struct RecvListFile {
    QString path;
    bool secondFile = false;
};
// The same for a list file on disk, written again (as a whole) when a row
// changed; false with the reason when it cannot be read or written.
bool ClearCutFilesFromListFile(const RecvListFile &listFile, const QStringList &cut, QString *error = nullptr);
// The list files of the data module's received-file lists (DataPath +
// kind + ".txt"), each with its own columns.
QList<RecvListFile> RecvListFiles();
// Whether the data module's list of that kind has Recv_file2.
bool RecvListHasSecondFile(const QString &kind);

// Name characters the duplicate checks ignore.
bool IsForbiddenNameChar(QChar ch);
// Removes every forbidden character; always true.
bool StripForbiddenNameChars(QString &text);
// Allowed characters of a typed PLU name (the forbidden ones, '%', ". , / \",
// digits, ASCII letters and the 18 Polish letters).
bool IsAllowedPluNameChar(QChar ch);
// Trims and keeps the allowed characters (after dropping U+0101, U+2606 and
// U+FF01).
QString FilterPluName(const QString &text);

// Installed by the rules (DataModuleRules.cpp); called by CreateDataModule.
void InstallTableRules(TDM &dm);
// Detach / attach the PLU validators and conversions around bulk loads.
void DisablePluFieldEvents(TDM &dm);
void EnablePluFieldEvents(TDM &dm);

// Users: LoadUsers reads DataPath + "User.Bin" or creates the default
// accounts (Users.cpp); with the accounts in the file, the first passwords
// are removed from config.ini. *warning: the file was cut short (see
// ReadTableFile), or config.ini could not be written.
bool LoadUsers(TDM &dm, const QString &folder, QString *error, QString *warning = nullptr);
