// End to end over a pseudo-terminal: the status check and the commands that
// run through more than one command code (the PLU erase before the records,
// the settings read-modify-write, the SD back-up), with the real queue,
// scheduler, serial task thread and I/O thread against the simulated register.

#include "comm/NetworkCommands.h"
#include "comm/NetworkWorker.h"
#include "comm/TaskContext.h"
#include "core/Language.h"
#include "params/SettingsSchema.h"
#include "tests/e2e/SerialE2ESupport.h"

#include <QDirIterator>
#include <QFileInfo>

namespace {

class SerialCompositeE2E : public SerialRegisterE2E {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(startProgram("[Default]\r\nVAT1=23\r\nVAT2=8\r\n")); }
};

} // namespace

// The download form's row for erasing and sending all PLUs: the register
// still erasing answers "working" three times, then the records and the
// extra barcodes arrive whole.
TEST_F(SerialCompositeE2E, FullPluDownloadEraseThenRecordsByteExact)
{
    regsim::Options o;
    o.eraseWorkingReplies = 3;
    ASSERT_NO_FATAL_FAILURE(startSim(o, {.baudRate = 115200}));
    const QByteArray plus = Pattern(240 * 5 + 160, 1);
    const QByteArray extra = Pattern(260, 2);
    const QList<int> ids = queue({Task(ctDnIdentificationCode),
                                  Task(ctDnEPLU, taskFile(QStringLiteral("plu.bin"), plus)),
                                  Task(ctDnMPlu, taskFile(QStringLiteral("mplu.bin"), extra))});
    ASSERT_TRUE(waitEnded(ids));
    for (int id : ids)
        EXPECT_EQ(statusOf(id), TaskStatusText(TaskDone)) << id << " " << reasonOf(id).toStdString();
    EXPECT_EQ(count(0x90, 0x04), 4);
    EXPECT_EQ(readAll(downloads + QStringLiteral("/90-08.bin")), plus);
    EXPECT_EQ(readAll(downloads + QStringLiteral("/90-0A.bin")), extra);
}

// A register in a sale refuses the PLU update with its text, and the extra
// barcodes after it are not sent either.
TEST_F(SerialCompositeE2E, RegisterInASaleIsRefused)
{
    regsim::Options o;
    o.statusBytes.insert(19, 1);
    ASSERT_NO_FATAL_FAILURE(startSim(o, {.baudRate = 115200}));
    const QList<int> ids = queue({Task(ctDnIdentificationCode),
                                  Task(ctDnUPLU, taskFile(QStringLiteral("plu.bin"), Pattern(240))),
                                  Task(ctDnMPlu, taskFile(QStringLiteral("mplu.bin"), Pattern(40)))});
    ASSERT_TRUE(waitEnded(ids));
    EXPECT_EQ(statusOf(ids[0]), TaskStatusText(TaskDone));
    EXPECT_EQ(statusOf(ids[1]), TaskStatusText(TaskFailed));
    EXPECT_EQ(reasonOf(ids[1]), LangKey(QStringLiteral("L183"), QStringLiteral("ECR IS ON SALE")));
    EXPECT_EQ(statusOf(ids[2]), TaskStatusText(TaskFailed));
    EXPECT_EQ(count(0x90, 0x08), 0);
    EXPECT_EQ(count(0x90, 0x0A), 0);
    EXPECT_TRUE(EcrStatus.last().OnSale);
}

// A settings part download reads the register's block, changes only the
// bytes of its part and writes it back.
TEST_F(SerialCompositeE2E, SettingsPartDownloadChangesOnlyItsPart)
{
    InstallSettingsPatchHook();
    QByteArray registerBlock = Pattern(SettingsBlockSize, 7);
    writeAll(fixtures + QStringLiteral("/80-03.bin"), registerBlock);
    ASSERT_NO_FATAL_FAILURE(startSim({}, {.baudRate = 115200}));
    QByteArray expected = registerBlock;
    QString error;
    ASSERT_TRUE(PatchSettingsBlock(expected, 2, 0, LoadSettingsValues(0, ConfigIniPath(), PrivilegeIniPath()), &error))
        << error.toStdString();
    ASSERT_NE(expected, registerBlock) << "config.ini holds the register's own rates; the test proves nothing";
    constexpr int VatStart = 407;
    for (int i = 0; i < SettingsBlockSize; ++i)
        if (expected[i] != registerBlock[i])
            EXPECT_TRUE(i >= VatStart && i < VatStart + 4) << i;

    TArrTask t = Task(ctDnPSetting, taskFile(QStringLiteral("dnSet.bin"), {}));
    t.arrSettingsPart = 2;
    const QList<int> ids = queue({t});
    ASSERT_TRUE(waitEnded(ids));
    ASSERT_EQ(statusOf(ids[0]), TaskStatusText(TaskDone)) << reasonOf(ids[0]).toStdString();
    EXPECT_EQ(count(0x80, 0x03), 17);
    const QByteArray sent = readAll(downloads + QStringLiteral("/90-00.bin"));
    EXPECT_TRUE(sent == expected) << "the register got another block than its own with the VAT part patched";
}

// The SD back-up copies the card into the task's folder; an entry that
// would leave it is skipped, the rest is copied.
TEST_F(SerialCompositeE2E, SdBackUpIntoTheTasksFolder)
{
    const QString card = fixtures + QStringLiteral("/sdcard");
    const QByteArray log = Pattern(1500, 4);
    writeAll(card + QStringLiteral("/LOGS/2026.LOG"), log);
    writeAll(card + QStringLiteral("/OLD DATA.TXT"), "old");
    writeAll(card + QStringLiteral("/..\\EVIL/x.txt"), "evil");
    ASSERT_NO_FATAL_FAILURE(startSim({}, {.baudRate = 115200}));
    const QString backup = simDir.path() + QStringLiteral("/pc/backup");
    TArrTask t = Task(ctBackUpPath);
    t.arrBackupDir = backup;
    const QList<int> ids = queue({t});
    ASSERT_TRUE(waitEnded(ids));
    ASSERT_EQ(statusOf(ids[0]), TaskStatusText(TaskDone)) << reasonOf(ids[0]).toStdString();
    EXPECT_EQ(readAll(backup + QStringLiteral("/LOGS/2026.LOG")), log);
    EXPECT_EQ(readAll(backup + QStringLiteral("/OLD DATA.TXT")), "old");
    QStringList all;
    QDirIterator it(simDir.path() + QStringLiteral("/pc"), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        all << QDir(simDir.path() + QStringLiteral("/pc")).relativeFilePath(it.next());
    all.sort();
    EXPECT_EQ(all, (QStringList{QStringLiteral("backup"), QStringLiteral("backup/LOGS"),
                                QStringLiteral("backup/LOGS/2026.LOG"), QStringLiteral("backup/OLD DATA.TXT")}));
}
