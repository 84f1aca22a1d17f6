#pragma once
#include "core/DataModule.h"
#include "core/ModelLimits.h"
#include "core/SysInfo.h"
#include "tests/support/ProgramFolder.h"

#include <gtest/gtest.h>

// The program folder and the data module of one machine type; at the end the
// type before and the default limits come back.
class DataModuleFixture : public ::testing::Test {
protected:
    // Activates the folder (config.ini, when wanted, is written before) and
    // creates the data module under the machine type's limits.
    void startProgram(int machineType)
    {
        m_machineType = MachineType;
        folder.activate();
        MachineType = machineType;
        ApplyAllLimits();
        ASSERT_TRUE(CreateDataModule());
    }

    void TearDown() override
    {
        FreeDataModule();
        MachineType = m_machineType;
        ResetLimits();
    }

    ProgramFolder folder;

private:
    int m_machineType = 0;
};
