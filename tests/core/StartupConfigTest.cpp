/*
 * Checks what a program start takes from config.ini and which data folders it makes. The
 * parameterised test writes one config text into its own program folder, resets the limits, loads
 * the file and compares the globals that result. The folder tests point the program at a folder,
 * set the data paths and then create the folders. All settings are process-wide, so each test sets
 * the application path before anything that depends on it.
 */
#include "core/ModelLimits.h"
#include "core/SysInfo.h"
#include "tests/support/ProgramFolder.h"

#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

struct StartupCase {
    const char *name;
    const char *config; // nullptr: no config.ini
    int versionType, machineType, commType;
    bool ticketMode;
    int maxPluCount, maxExtraBarcodes, pluRecsPerPacket, reportLineWidth, printColumnCount;
};

class StartupConfig : public ::testing::TestWithParam<StartupCase> {};

TEST_P(StartupConfig, ReadsKeysAndAppliesStartLimits)
{
    const StartupCase &c = GetParam();
    ProgramFolder folder;
    if (c.config)
        folder.writeConfig(c.config);
    SetAppPath(folder.path());
    // The cases share one process, so values loaded by an earlier case could otherwise pass for
    // the result of this one.
    ResetLimits();
    // The values a fresh process starts with.
    MachineType = 0;
    IsTicketMode = false;
    LoadStartupConfig(ConfigIniPath());

    EXPECT_EQ(VersionType, c.versionType);
    EXPECT_EQ(MachineType, c.machineType);
    EXPECT_EQ(SysInfo.CommType, c.commType);
    EXPECT_EQ(IsTicketMode, c.ticketMode);
    EXPECT_EQ(MaxPluCount, c.maxPluCount);
    EXPECT_EQ(MaxExtraBarcodes, c.maxExtraBarcodes);
    EXPECT_EQ(PluRecsPerPacket, c.pluRecsPerPacket);
    EXPECT_EQ(ReportLineWidth, c.reportLineWidth);
    EXPECT_EQ(PrintColumnCount, c.printColumnCount);
    // Limits that only the login and the machine-type form apply stay initial.
    EXPECT_EQ(MaxDepCount, 8);
    EXPECT_EQ(HeaderLineWidth, 20);
}

// LowerCase proves that section and key names match in any letter case. Type 9 is kept as read,
// yet leaves no extra barcodes and no records per packet.
INSTANTIATE_TEST_SUITE_P(
    Keys, StartupConfig,
    ::testing::Values(
        StartupCase{"NoConfig", nullptr, 0, 0, 1, false, 3000, 10, 3, 20, 3},
        StartupCase{"LowerCase", "[default]\r\nversiontype=1\r\n[mcset]\r\nmctype=2\r\n[ticket MODE]\r\n"
                                 "isticketmode=1\r\n[SET]\r\nCOMMTYPE=0\r\n",
                    1, 2, 0, true, 9999, 100, 2, 40, 2},
        StartupCase{"MachineTypeOutOfRange", "[MCSET]\r\nMCTYPE=9\r\n", 0, 9, 1, false, 3000, 0, 0, 40, 3},
        StartupCase{"MachineType6", "[MCSET]\r\nMCTYPE=6\r\n", 0, 6, 1, false, 3000, 10, 2, 42, 3}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(DataFolders, CreatedBesideTheProgramAndLeftAloneWhenPresent)
{
    ProgramFolder folder(false);
    SetAppPath(folder.path());
    SetDataPaths();
    ASSERT_EQ(CreateDataFolders(), 0);
    for (const char *d : {"data", "dufile", "sdbackup", "temp", "log"})
        EXPECT_TRUE(QFileInfo(folder.file(QString::fromLatin1(d))).isDir()) << d;
    EXPECT_EQ(CreateDataFolders(), 0);
}

TEST(DataFolders, ReportsTheFirstFolderThatCannotBeMade)
{
    ProgramFolder folder(false);
    // A plain file already holds the name temp, so that folder cannot be made. Creation stops
    // there, which is why log does not exist afterwards.
    folder.writeFile(QStringLiteral("temp"), "a file where a folder should be");
    SetAppPath(folder.path());
    SetDataPaths();
    EXPECT_EQ(CreateDataFolders(), 23008);
    EXPECT_FALSE(QFileInfo(folder.file(QStringLiteral("log"))).exists());
}

} // namespace
