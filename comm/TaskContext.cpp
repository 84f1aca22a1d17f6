/*
 * Fills a task's context from the process-wide values, with a settings patch added through an
 * installable hook.
 */
#include "comm/TaskContext.h"

#include "comm/NetworkCommands.h"
#include "core/ModelLimits.h"
#include "core/SysInfo.h"

TaskContext TaskContext::capture()
{
    TaskContext c;
    c.machineType = MachineType;
    c.pluRecsPerPacket = PluRecsPerPacket;
    c.pluRealDataRecordSize = PluRealDataRecordSize;
    c.pluNameLength = PluNameLength;
    c.appPath = SysInfo.AppPath;
    c.comm = CommSettings::instance().values();
    return c;
}

std::function<SettingsBlockPatch(int machineType)> &SettingsSnapshotHook()
{
    static std::function<SettingsBlockPatch(int)> hook;
    return hook;
}

TaskContext TaskContext::captureFor(const TArrTask &task)
{
    TaskContext c = capture();
    // Calling an empty std::function throws, hence the test. The hook gets the copied machine
    // type, so patch and context agree.
    if (task.arrCmd == ctDnPSetting && SettingsSnapshotHook())
        c.settingsPatch = SettingsSnapshotHook()(c.machineType);
    return c;
}
