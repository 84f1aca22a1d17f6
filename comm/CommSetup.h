#pragma once
#include <QString>
#include <QStringList>
#include <functional>

// What the task queue and the transports share, set up when the main window
// opens and released when it closes.

// The lines of KodyUS.csv beside the program (header line included).
extern QStringList TaxOfficeList;

class UnreadableTableFile;

// The register list's file, data/QelmCom.Bin.
QString RegisterListFile();
// Reads the register list into the data module; the list is open after it,
// empty when there is no file. A file that cannot be read is moved aside by
// `unreadable` and *error tells where; *warning notes a file cut short.
bool LoadRegisterList(UnreadableTableFile &unreadable, QString *error, QString *warning);
// Writes the register list over its file, unless a file that could not be
// read is still there; false with the reason in *error.
bool SaveRegisterList(UnreadableTableFile &unreadable, QString *error);

// Loads the register list from data/QelmCom.Bin, reads the communication
// settings of config.ini, builds the register arrays and loads the tax
// office list. Problems are returned as texts to show; none stops the set-up.
QStringList InitCommunication();
void FreeCommunication();

// (Re)builds the register arrays from the register list and configures the
// serial channels; CloseRegisterPorts releases the channels.
void OpenRegisterPorts();
void CloseRegisterPorts();

// The serial side plugs in here when it exists.
struct SerialPortHooks {
    std::function<void()> open;  // after the arrays were built (TaskLock held)
    std::function<void()> close; // before they are cleared
};
SerialPortHooks &SerialHooks();

// Reads the tax office list; false with the reason when the file is missing.
bool LoadTaxOfficeList(const QString &fileName, QString *error);
