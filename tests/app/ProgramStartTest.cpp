#include "comm/serial/SerialPostInfo.h"
#include "core/DataModule.h"
#include "core/ReceivedFiles.h"
#include "core/SysInfo.h"
#include "core/WorkFiles.h"
#include "core/table/TdxMemData.h"
#include "app/MainWindow.h"
#include "app/StartUp.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/TestDialogs.h"
#include "tests/support/TestFiles.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

TEST(ProgramStart, EmptyFolderCreatesItsFoldersAndEndsWhenClosed)
{
    ProgramFolder folder;
    folder.writeConfig("[MCSET]\r\nMCTYPE=6\r\n");
    folder.writeFile(QStringLiteral("KodyUS.csv"), "Kod;Nazwa\r\n0202;US Wroclaw\r\n");
    TestDialogs dialogs;
    StartUpHooks() = {};
    bool sawWindow = false;
    StartUpHooks().createMainWindow = [&] {
        auto *w = new TfrmMain;
        QTimer::singleShot(0, w, [&, w] {
            sawWindow = w->isVisible();
            w->close();
        });
        return w;
    };
    const int rc = RunProgram(folder.path());
    StartUpHooks() = {};

    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(sawWindow);
    // Only the close question was asked (and answered with its default, Yes).
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].icon, QMessageBox::Question);
    for (const char *d : {"data", "dufile", "sdbackup", "temp", "log"})
        EXPECT_TRUE(QFileInfo(folder.file(QString::fromLatin1(d))).isDir()) << d;
    EXPECT_EQ(SysInfo.AppPath, folder.path());
    EXPECT_EQ(MachineType, 6);
    EXPECT_FALSE(AppRunning);
    EXPECT_EQ(SerialPostInfo, nullptr);
    EXPECT_EQ(frmMain, nullptr);
}

TEST(ProgramStart, NoLoginMeansNoMainWindow)
{
    ProgramFolder folder;
    TestDialogs dialogs;
    StartUpHooks() = {};
    int windows = 0;
    StartUpHooks().login = [] { return false; };
    StartUpHooks().createMainWindow = [&]() -> QWidget * {
        ++windows;
        return nullptr;
    };
    EXPECT_EQ(RunProgram(folder.path()), 0);
    StartUpHooks() = {};
    EXPECT_EQ(windows, 0);
    EXPECT_FALSE(QFileInfo(folder.file(QStringLiteral("config.ini"))).exists());
}

TEST(ProgramStart, MissingCatalogueIsReportedOnceAndTheStartGoesOn)
{
    ProgramFolder folder(false);
    TestDialogs dialogs;
    StartUpHooks() = {};
    QString error;
    EXPECT_TRUE(PrepareProgram(folder.path(), &error));
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_TRUE(dialogs.shown.first().text.startsWith(QStringLiteral("Can not load")));
    EndProgram();
}

// A received-file list naming `files`, as the report forms write it.
void WriteList(const QString &listFile, const QStringList &files)
{
    TdxMemData list(QStringLiteral("dxRecvList"));
    DefineRecvList(list);
    ASSERT_TRUE(list.open());
    for (const QString &file : files) {
        ASSERT_TRUE(list.append());
        list.fieldByName(QStringLiteral("RECV_QELMID")).setAsInteger(1);
        list.fieldByName(QStringLiteral("RECV_FILE")).setAsString(file);
        ASSERT_TRUE(list.post());
    }
    QString error;
    ASSERT_TRUE(list.writeTextFile(listFile, &error)) << str(error);
}

QStringList Listed(const QString &listFile)
{
    TdxMemData list(QStringLiteral("dxRecvList"));
    DefineRecvList(list);
    QString error;
    EXPECT_TRUE(list.readTextFile(listFile, &error)) << str(error);
    QStringList files;
    for (int pos = 0; pos < list.storedRecordCount(); ++pos)
        files << list.storedValue(QStringLiteral("RECV_FILE"), pos).toString();
    return files;
}

// The program ended during a report read, with another read still queued:
// the next start removes both files, and no list of received files names
// them; the report read whole stays, and stays listed.
TEST(ProgramStart, ReadsCutByTheProgramsEndAreGoneAtTheNextStart)
{
    ProgramFolder folder;
    TestDialogs dialogs;
    StartUpHooks() = {};
    QString error;
    ASSERT_TRUE(PrepareProgram(folder.path(), &error)) << str(error);
    const auto read = [](const QString &file, int task, const QByteArray &bytes) {
        ReceivedFile out;
        ASSERT_TRUE(out.open(file, task));
        ASSERT_TRUE(out.write(bytes));
        ASSERT_TRUE(out.close());
    };
    const QString done = MakeReportFileName(QStringLiteral("upX_1_"));
    read(done, 1, "report");
    ReceivedFiles::settle(1, done, true);
    const QString cut = MakeReportFileName(QStringLiteral("upX_2_"));
    read(cut, 2, QByteArray(8192, 'r'));
    const QString queued = MakeReportFileName(QStringLiteral("upX_3_"));
    const QString ownList = SysInfo.DataPath + QStringLiteral("PLUStatisticsRepFileList.txt");
    const QString dataModuleList = SysInfo.DataPath + QStringLiteral("daily.txt");
    WriteList(ownList, {done, cut, queued});
    WriteList(dataModuleList, {cut, done});
    EndProgram();

    ASSERT_TRUE(PrepareProgram(folder.path(), &error)) << str(error);
    EXPECT_EQ(readAll(done), QByteArray("report"));
    EXPECT_FALSE(QFileInfo::exists(cut));
    EXPECT_FALSE(QFileInfo::exists(queued));
    EXPECT_EQ(Listed(ownList), QStringList{done});
    EXPECT_EQ(Listed(dataModuleList), QStringList{done});
    EXPECT_TRUE(dialogs.shown.isEmpty());
    EndProgram();
}

} // namespace

namespace {

// Qt's own buttons and dialogs speak the language the program was started
// in: Polish from Qt's catalogues, English as Qt has it.
TEST(ProgramStart, QtDialogsSpeakTheChosenLanguage)
{
    const struct {
        const char *config;
        const char *yes;
        const char *no;
        const char *lookIn;
    } cases[] = {
        {"[LANGUAGE]\r\ndefault=0\r\n", "&Tak", "&Nie", "Szukaj w:"},
        {"[LANGUAGE]\r\ndefault=1\r\n", "&Yes", "&No", "Look in:"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.config);
        ProgramFolder folder;
        folder.writeConfig(c.config);
        TestDialogs dialogs;
        StartUpHooks() = {};
        QString error;
        ASSERT_TRUE(PrepareProgram(folder.path(), &error)) << error.toStdString();
        QMessageBox box(QMessageBox::Question, QString(), QString(), QMessageBox::Yes | QMessageBox::No);
        EXPECT_EQ(box.button(QMessageBox::Yes)->text().toStdString(), c.yes);
        EXPECT_EQ(box.button(QMessageBox::No)->text().toStdString(), c.no);
        QFileDialog files;
        files.setOption(QFileDialog::DontUseNativeDialog);
        auto *lookIn = files.findChild<QLabel *>(QStringLiteral("lookInLabel"));
        ASSERT_NE(lookIn, nullptr);
        EXPECT_EQ(lookIn->text().toStdString(), c.lookIn);
        EndProgram();
    }
}

} // namespace
