#include "app/StartUp.h"

#include "comm/serial/SerialPostInfo.h"
#include "core/DataModule.h"
#include "core/ErrorLog.h"
#include "core/Language.h"
#include "core/ModelLimits.h"
#include "core/QtTranslations.h"
#include "core/ReceivedFiles.h"
#include "core/SysInfo.h"
#include "core/ui/Dialogs.h"
#include "core/ui/Mnemonics.h"
#include "reports/ui/ReportForms.h"

#include <QApplication>
#include <QWidget>

namespace {

// Every list of received files, each with its own columns.
QList<RecvListFile> AllRecvListFiles()
{
    QList<RecvListFile> lists = RecvListFiles();
    for (const QString &own : ReportFormListFiles())
        lists.append({own, false});
    return lists;
}

// Writes every list again without the files cut short; false when one
// could not be read or written (each told).
bool ClearCutFilesFromLists(const QStringList &cut)
{
    bool all = true;
    for (const RecvListFile &list : AllRecvListFiles()) {
        QString why;
        if (!ClearCutFilesFromListFile(list, cut, &why)) {
            ReportError(QStringLiteral("PrepareProgram"), why);
            all = false;
        }
    }
    return all;
}

// While the program runs, the list files whose form is closed hear of
// files cut short too (an open form's list hears it itself).
QObject *g_listFiles = nullptr;

} // namespace

StartHooks &StartUpHooks()
{
    static StartHooks hooks;
    return hooks;
}

bool PrepareProgram(const QString &appFolder, QString *error)
{
    InstallDialogMessages();
    SetAppPath(appFolder);
    QString langError;
    if (!InitLanguage(SysInfo.AppPath, &langError))
        ShowError(nullptr, langError); // once; the program goes on without numbered texts
    // Qt's own dialogs and buttons in the same language; without its
    // catalogue they stay English and the program goes on.
    InstallQtTranslations(LanguageFlag != 0);
    // Alt+letter reaches one control in whatever language the texts came.
    InstallMnemonicKeeper();
    InitModelTable();
    ResetLimits();
    MachineType = 0;
    LoadStartupConfig(ConfigIniPath());

    delete SerialPostInfo;
    SerialPostInfo = new TSerialPostInfo(0);

    SetDataPaths();
    const int failedText = CreateDataFolders();
    if (failedText != 0) {
        if (error) {
            *error = GetLangString(failedText);
            if (error->isEmpty())
                *error = FormatText(LangText(91346, "Cannot create the program's folders in %s"), {SysInfo.AppPath});
        }
        return false;
    }
    // Files that a former run was receiving when it ended are cut short:
    // their parts go, and no list of received files names them. The lists
    // are written before the parts go, so that a start cut in between finds
    // the same parts again.
    const auto stepDone = [](CutFileStep step) {
        if (StartUpHooks().cutFileStepDone)
            StartUpHooks().cutFileStepDone(step);
    };
    const QStringList parts = ReceivedFiles::start(SysInfo.DataPath + QStringLiteral("UnfinishedFiles.txt"),
                                                   {SysInfo.DuFilePath, SysInfo.TempPath, SysInfo.SdBackupPath});
    stepDone(CutFileStep::FoundParts);
    const bool listed = ClearCutFilesFromLists(ReceivedFiles::cutFiles(parts));
    stepDone(CutFileStep::ListsWritten);
    // A list that still names a cut file keeps its part for the next start.
    if (listed)
        ReceivedFiles::removeParts(parts);
    else
        ReceivedFiles::keepParts(parts);
    stepDone(CutFileStep::PartsRemoved);
    ReceivedFiles::endStart();
    stepDone(CutFileStep::JournalDone);
    delete g_listFiles;
    g_listFiles = new QObject;
    QObject::connect(&ReceivedFileNews::instance(), &ReceivedFileNews::removed, g_listFiles,
                     [](const QStringList &files) { ClearCutFilesFromLists(files); });
    return true;
}

void EndProgram()
{
    AppRunning = false;
    delete g_listFiles;
    g_listFiles = nullptr;
    ReceivedFiles::stop();
    delete SerialPostInfo;
    SerialPostInfo = nullptr;
}

int RunProgram(const QString &appFolder)
{
    StartHooks &hooks = StartUpHooks();
    QString error;
    if (!PrepareProgram(appFolder, &error)) {
        ShowError(nullptr, error);
        EndProgram();
        return 1;
    }
    if (hooks.createDataModule && !hooks.createDataModule()) {
        EndProgram();
        return 1;
    }

    if (hooks.login)
        AppRunning = hooks.login();
    else
        AppRunning = true;

    if (!AppRunning) {
        if (hooks.freeDataModule)
            hooks.freeDataModule();
        EndProgram();
        return 0;
    }

    EcrTypeCode = ApplyModelLimits();
    SelectModel(MachineType);

    // Without a register found by the detection the program ends.
    if (DetectPortAtStart && hooks.detectPorts && !hooks.detectPorts()) {
        if (hooks.freeDataModule)
            hooks.freeDataModule();
        EndProgram();
        return 0;
    }
    if (hooks.createMainWindow) {
        QWidget *w = hooks.createMainWindow();
        if (w)
            w->show();
    }

    int rc = 0;
    if (!QApplication::topLevelWidgets().isEmpty())
        rc = QApplication::exec();
    if (hooks.freeDataModule)
        hooks.freeDataModule();
    EndProgram();
    return rc;
}
