#include "params/SettingsHook.h"

#include "comm/NetworkCommands.h"
#include "comm/TaskContext.h"
#include "core/SysInfo.h"
#include "params/SettingsPatch.h"
#include "params/SettingsSchema.h"

void InstallSettingsPatchHook()
{
    SettingsPatchHook() = [](const QString &file, int part, QString *error) {
        // Read the type once: the values and the block layout must agree.
        const int type = MachineType;
        return PatchSettingsBlockFile(file, part, type, LoadSettingsValues(type, ConfigIniPath(), PrivilegeIniPath()),
                                      error);
    };
    // A serial task patches on its own line's thread: it takes the saved
    // settings with it when it starts.
    SettingsSnapshotHook() = [](int type) -> SettingsBlockPatch {
        const SettingsValues values = LoadSettingsValues(type, ConfigIniPath(), PrivilegeIniPath());
        return [type, values](const QString &file, int part, QString *error) {
            return PatchSettingsBlockFile(file, part, type, values, error);
        };
    };
}
