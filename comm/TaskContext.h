#pragma once
#include "comm/CommSettings.h"

#include <QString>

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

    // The current process-wide values.
    static TaskContext capture();
};
