// The program's start in a process of its own, as the next start of the
// program finds the folder: `program_start FOLDER [STEP]`. With STEP the
// process is killed right after that step of the clean-up of files cut
// short (CutFileStep), as a power cut or kill -9 would end it there.
#include "app/StartUp.h"
#include "tests/support/TestDialogs.h"

#include <QApplication>
#include <QTextStream>

#include <csignal>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 2)
        return 2;
    bool stops = false;
    const int stopAfter = args.size() > 2 ? args.at(2).toInt(&stops) : -1;
    TestDialogs dialogs;
    if (stops)
        StartUpHooks().cutFileStepDone = [stopAfter](CutFileStep step) {
            if (int(step) == stopAfter)
                std::raise(SIGKILL);
        };
    QString error;
    const bool ok = PrepareProgram(args.at(1), &error);
    EndProgram();
    QTextStream out(stdout);
    for (const TestDialogs::Shown &s : std::as_const(dialogs.shown))
        out << s.text << '\n';
    if (!ok)
        out << error << '\n';
    return ok ? 0 : 1;
}
