// A settings download end to end: the real scheduler and network worker with
// the installed settings patch, against the simulated register over UDP.

#include "comm/CommSettings.h"
#include "comm/CommSetup.h"
#include "comm/NetworkCommands.h"
#include "comm/NetworkWorker.h"
#include "comm/Pinger.h"
#include "comm/RegisterArrays.h"
#include "comm/Scheduler.h"
#include "comm/TaskHistoryModel.h"
#include "comm/TaskQueue.h"
#include "comm/TaskWorker.h"
#include "core/DataModule.h"
#include "core/ModelLimits.h"
#include "core/SysInfo.h"
#include "core/WorkFiles.h"
#include "params/SettingsHook.h"
#include "params/SettingsPatch.h"
#include "params/SettingsSchema.h"
#include "tests/e2e/TaskE2ESupport.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/TestDialogs.h"
#include "tests/support/TestFiles.h"
#include "tools/regsim/RegSim.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>

namespace {

constexpr int SettingsEcrId = 0x0102;
// Machine type 0 keeps its nine VAT rates, two bytes each, from byte 407.
constexpr int VatStart = 407;

QByteArray RandomBlock(int size, quint32 seed)
{
    QRandomGenerator gen(seed);
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = char(gen.bounded(256));
    return b;
}

class SettingsDownloadE2E : public OneSimE2E {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(startProgram("[LANGUAGE]\r\ndefault=1\r\n[Default]\r\nVAT1=23\r\nVAT2=8\r\n"));
        InstallSettingsPatchHook();
        startScheduler(&pinger);
    }

    void startSim(const QByteArray &registerBlock)
    {
        ASSERT_NO_FATAL_FAILURE(StartSettingsSim(sim, SettingsEcrId, fixtures, downloads, registerBlock));
    }

    // Queues a settings download of `part` into a fresh work file and runs
    // the scheduler until the task has ended.
    int runSettingsDownload(int part)
    {
        QString error;
        workFile = MakeTaskFileName(QStringLiteral("dnSet"), &error);
        EXPECT_FALSE(workFile.isEmpty()) << error.toStdString();
        TArrTask t;
        t.arrCmd = ctDnPSetting;
        t.arrSettingsPart = part;
        t.arrFileName = workFile;
        t.arrQelmId = SettingsEcrId;
        return QueueAndRun(scheduler, t, 15000);
    }

    int requestCount(quint8 cls, quint8 sub) const
    {
        int n = 0;
        for (const regsim::Request &r : sim.requests())
            n += r.cls == cls && r.sub == sub;
        return n;
    }

    QString sentBlockFile() const { return downloads + QStringLiteral("/90-00.bin"); }

    AlivePinger pinger;
    QString workFile;
};

TEST_F(SettingsDownloadE2E, PatchesOnlyTheChosenPartOfTheRegistersBlock)
{
    const QByteArray registerBlock = RandomBlock(SettingsBlockSize, 0x5e77);
    startSim(registerBlock);

    // What the register must get back: its own block with the VAT part of
    // config.ini written over it.
    QByteArray expected = registerBlock;
    QString error;
    const SettingsValues values = LoadSettingsValues(0, ConfigIniPath(), PrivilegeIniPath());
    ASSERT_TRUE(PatchSettingsBlock(expected, 2, 0, values, &error)) << error.toStdString();
    bool changed = false;
    for (int i = 0; i < SettingsBlockSize; ++i) {
        if (expected[i] == registerBlock[i])
            continue;
        changed = true;
        EXPECT_TRUE(i >= VatStart && i < VatStart + 4) << "byte " << i << " outside VAT1 and VAT2 changed";
    }
    ASSERT_TRUE(changed) << "the VAT rates of config.ini match the register's bytes; the test proves nothing";

    const int id = runSettingsDownload(2);
    ASSERT_EQ(statusOf(id), TaskStatusText(TaskDone)) << reasonOf(id).toStdString();
    EXPECT_GT(requestCount(0x80, 0x03), 0); // the block was read first
    const QByteArray sent = readAll(sentBlockFile());
    ASSERT_EQ(sent.size(), SettingsBlockSize);
    EXPECT_TRUE(sent == expected) << "the register got another block than its own with the VAT part patched";
    EXPECT_EQ(readAll(workFile), expected);

    // The rates the register now holds are those of config.ini.
    SettingsValues back;
    ASSERT_TRUE(ImportSettingsBlock(sent, 0, &back, &error)) << error.toStdString();
    EXPECT_DOUBLE_EQ(back.value(SettingsFileKind::Config, QStringLiteral("Default"), QStringLiteral("VAT1")).toDouble(),
                     23.0);
    EXPECT_DOUBLE_EQ(back.value(SettingsFileKind::Config, QStringLiteral("Default"), QStringLiteral("VAT2")).toDouble(),
                     8.0);
}

TEST_F(SettingsDownloadE2E, ShortBlockFromTheRegisterFailsAndNothingIsSent)
{
    const QByteArray shortBlock = RandomBlock(100, 7);
    startSim(shortBlock);

    const int id = runSettingsDownload(2);
    EXPECT_EQ(statusOf(id), TaskStatusText(TaskFailed));
    EXPECT_TRUE(reasonOf(id).contains(QStringLiteral("100"))) << reasonOf(id).toStdString();
    EXPECT_GT(requestCount(0x80, 0x03), 0);
    EXPECT_EQ(requestCount(0x90, 0x00), 0);
    EXPECT_FALSE(QFile::exists(sentBlockFile()));
    // The work file keeps what the register sent, unpatched.
    EXPECT_EQ(readAll(workFile), shortBlock);
}

} // namespace
