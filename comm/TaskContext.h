#pragma once
#include "comm/CommSettings.h"
#include "comm/TaskTypes.h"

#include <QString>

#include <functional>

// Patches a settings block file in place with one settings part (0 to 5);
// false with the reason when it cannot. Self-contained: it holds the
// settings values it writes, so any thread may call it.
using SettingsBlockPatch = std::function<bool(const QString &blockFile, int part, QString *error)>;

// Makes a SettingsBlockPatch from the settings as they are saved now, for
// the machine type given. Installed at program start by the settings code;
// unset, a settings download has no settings to write and fails. Set and
// called on the user-interface thread only.
std::function<SettingsBlockPatch(int machineType)> &SettingsSnapshotHook();

// What a task reads of the program's settings, copied when the task starts:
// a worker reads only this copy while it runs, so the operator changing the
// machine type or a folder meanwhile never reaches a task halfway.
struct TaskContext {
    int machineType = 0;
    int pluRecsPerPacket = 0;        // PLU records per download packet
    int pluRealDataRecordSize = 84;  // bytes of one PLU live data record
    int pluNameLength = 18;          // PLU name width
    QString appPath;                 // the program folder, for task file names that name it
    CommValues comm;                 // time-outs, tries and pauses
    SettingsBlockPatch settingsPatch; // the settings a settings download writes; empty for other tasks

    // The current process-wide values.
    static TaskContext capture();
    // The same, plus what this task alone needs (the settings of a settings
    // download, taken now so that the worker never asks the forms' thread).
    static TaskContext captureFor(const TArrTask &task);
};
