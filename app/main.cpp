#include "core/ui/MainWindow.h"
#include "core/ui/StartUp.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("QelmCom"));
    StartUpHooks().createMainWindow = [] { return new TfrmMain; };
    // The program uses only its own folder.
    return RunProgram(QApplication::applicationDirPath());
}
