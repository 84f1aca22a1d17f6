#include "core/DataModule.h"
#include "core/ui/LoginForm.h"
#include "core/ui/MainWindow.h"
#include "core/ui/StartUp.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("QelmCom"));
    StartUpHooks().createDataModule = CreateDataModule;
    StartUpHooks().freeDataModule = FreeDataModule;
    StartUpHooks().login = RunLogin;
    StartUpHooks().createMainWindow = [] { return new TfrmMain; };
    // The program uses only its own folder.
    return RunProgram(QApplication::applicationDirPath());
}
