#include "params/SettingsHook.h"

#include "comm/NetworkCommands.h"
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
}
