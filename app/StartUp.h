#pragma once
#include <QString>
#include <functional>

class QWidget;

// The start order of the program, with the program folder handed in (the
// executable's folder, or a temporary one in tests).

// Language, model table, start-up keys, serial ports, data folders; then
// the received files a former run left cut short are removed. False with
// the message to show when the program cannot go on.
bool PrepareProgram(const QString &appFolder, QString *error);

// The steps of the clean-up of files cut short, in their order; a start
// cut after any of them and run again ends as one that was not cut.
enum class CutFileStep {
    FoundParts,   // the parts an earlier run left are known
    ListsWritten, // no list names a file cut short
    PartsRemoved, // the parts are gone
    JournalDone,  // the journal names only parts that stayed
};

// What the later steps of the start order call; each is optional until the
// part that provides it registers itself.
struct StartHooks {
    std::function<bool()> createDataModule;       // after the folders exist
    std::function<void()> freeDataModule;
    std::function<bool()> login;                  // sets AppRunning and MachineType
    std::function<bool()> detectPorts;            // true when registers were found (then the main window opens)
    std::function<QWidget *()> createMainWindow;  // shown, owns itself
    std::function<void(CutFileStep)> cutFileStepDone; // tests end the start here
};
StartHooks &StartUpHooks();

// The whole start order, then the message loop. Returns the exit code.
int RunProgram(const QString &appFolder);

// Frees what the start created (the port list); the single way out.
void EndProgram();
