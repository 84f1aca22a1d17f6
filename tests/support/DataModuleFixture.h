#pragma once
#include "core/DataModule.h"
#include "core/ModelLimits.h"
#include "core/SysInfo.h"
#include "tests/support/ProgramFolder.h"

#include <gtest/gtest.h>

// The program folder and the data module under a machine type a test may
// change; at the end the type, the ticket mode and the default limits of
// before come back.
class DataModuleFixture : public ::testing::Test {
protected:
    // Activates the folder (config.ini, when wanted, is written before) and
    // creates the data module under the machine type's limits.
    void startProgram(int machineType)
    {
        folder.activate();
        setMachineType(machineType);
        ASSERT_TRUE(CreateDataModule());
    }

    // Activates the folder and creates the data module under the limits in
    // force; the fixture sets its machine type after.
    void openDataModule()
    {
        folder.activate();
        ASSERT_TRUE(CreateDataModule());
    }

    static void setMachineType(int type)
    {
        MachineType = type;
        ApplyAllLimits();
    }

    void TearDown() override
    {
        FreeDataModule();
        MachineType = m_machineType;
        IsTicketMode = m_ticketMode;
        ResetLimits();
    }

    ProgramFolder folder;

private:
    int m_machineType = MachineType;
    bool m_ticketMode = IsTicketMode;
};
