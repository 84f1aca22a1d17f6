#include "comm/NetworkWorker.h"
#include "comm/ui/IpSetForm.h"
#include "core/DataModule.h"
#include "core/Users.h"
#include "core/ui/FirstPasswordsForm.h"
#include "core/ui/LoginForm.h"
#include "core/ui/MainWindow.h"
#include "core/ui/StartUp.h"
#include "editors/ui/PluForm.h"
#include "params/SettingsHook.h"
#include "params/ui/ParaDlg.h"
#include "reports/ui/ReportForms.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("QelmCom"));
    // The workers of the transports this build carries.
    RegisterNetworkWorkers();
    // A new installation asks for the first passwords of its accounts.
    SetInitialPasswordPrompt(AskFirstPasswords);
    StartUpHooks().createDataModule = CreateDataModule;
    StartUpHooks().freeDataModule = FreeDataModule;
    StartUpHooks().login = RunLogin;
    StartUpHooks().createMainWindow = [] { return new TfrmMain; };
    // The register list form lives above the main window's library.
    RegisterMenuAction(QStringLiteral("mnuPortSet"), [] {
        TfrmIpSet form(frmMain);
        form.exec();
    });
    RegisterPluEditor();
    RegisterReportForms();
    RegisterParameterDialog();
    // The PLU editor shows the fares column only in ticket mode.
    TicketModeChangedHook() = [] {
        if (frmPLU)
            frmPLU->applyFieldVisibility();
    };
    // A settings download patches the register's block from the saved settings files.
    InstallSettingsPatchHook();
    RegisterListChangedHook() = [] {
        if (frmMain)
            frmMain->RegisterListChanged();
    };
    // The program uses only its own folder.
    return RunProgram(QApplication::applicationDirPath());
}
