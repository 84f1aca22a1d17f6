#pragma once

// Lets the network worker patch an uploaded settings block with the settings
// files of the current machine type (config.ini and Privilegeconfig.ini), as
// they are saved at the moment the block arrives; a serial task patches with
// them as they were saved when it started. Call once at start, on the
// user-interface thread.
void InstallSettingsPatchHook();
