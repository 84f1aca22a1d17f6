#include "comm/serial/SerialPostInfo.h"
#include "core/SysInfo.h"
#include "app/MainWindow.h"
#include "app/StartUp.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/TestDialogs.h"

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
