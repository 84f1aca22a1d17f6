#include "app/StartUp.h"
#include "core/SysInfo.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/TestDialogs.h"

#include <gtest/gtest.h>

// With "offline mode on start" cleared the detection decides: a register
// found opens the main window once, none ends the program.
TEST(ProgramStart, DetectionOpensTheMainWindowOrEndsTheProgram)
{
    for (const bool found : {true, false}) {
        SCOPED_TRACE(found ? "found" : "none found");
        ProgramFolder folder;
        TestDialogs dialogs;
        StartUpHooks() = {};
        int detections = 0;
        int windows = 0;
        StartUpHooks().login = [] {
            DetectPortAtStart = true;
            return true;
        };
        StartUpHooks().detectPorts = [&] {
            ++detections;
            return found;
        };
        StartUpHooks().createMainWindow = [&]() -> QWidget * {
            ++windows;
            return nullptr;
        };
        EXPECT_EQ(RunProgram(folder.path()), 0);
        StartUpHooks() = {};
        DetectPortAtStart = false;
        EXPECT_EQ(detections, 1);
        EXPECT_EQ(windows, found ? 1 : 0);
        EXPECT_FALSE(AppRunning);
    }
}
