#include "app/FirstPasswordsForm.h"
#include "app/FormMenu.h"
#include "app/LoginForm.h"
#include "app/MainWindow.h"
#include "app/StartUp.h"
#include "comm/NetworkWorker.h"
#include "comm/UsbWorker.h"
#include "comm/serial/QelmIBusComm.h"
#include "comm/serial/SerialProgramDownload.h"
#include "comm/serial/SerialWorker.h"
#include "comm/ui/DetectPortDlg.h"
#include "comm/ui/IpSetForm.h"
#include "core/DataModule.h"
#include "core/Users.h"
#include "editors/ui/PluForm.h"
#include "params/SettingsHook.h"
#include "params/ui/ParaDlg.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("QelmCom"));
    // The workers of the transports this build carries.
    RegisterNetworkWorkers();
    RegisterUsbWorker();
    RegisterSerialWorkers();
    // The program download's serial bus link.
    RegisterBusLink();
    RegisterSerialProgramDownload();
    // A new installation asks for the first passwords of its accounts.
    SetInitialPasswordPrompt(AskFirstPasswords);
    StartUpHooks().createDataModule = CreateDataModule;
    StartUpHooks().freeDataModule = FreeDataModule;
    StartUpHooks().login = RunLogin;
    StartUpHooks().detectPorts = [] { return RunPortDetection(); };
    StartUpHooks().createMainWindow = [] {
        auto *window = new TfrmMain;
        ConnectForms(*window);
        return window;
    };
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
