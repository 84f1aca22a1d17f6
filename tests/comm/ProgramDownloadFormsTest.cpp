// The two dialogs of the operator's program download, offscreen.

#include "comm/ui/ProgramSelectForm.h"
#include "comm/RegisterArrays.h"
#include "comm/serial/BusLink.h"
#include "comm/serial/InteractiveProgramDownload.h"
#include "comm/serial/QelmIBusComm.h"
#include "comm/serial/SerialPostInfo.h"
#include "comm/ui/ProgressForm.h"
#include "core/Language.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/TestDialogs.h"
#include "tests/support/TestFiles.h"
#include "tools/regsim/RegSim.h"
#include "tools/regsim/SimFirmware.h"

#include <QApplication>
#include <QComboBox>
#include <QPointer>
#include <QTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Button2 and the Return key are both tried while Edit1 is still empty, and neither may close the
// dialog. The same button then closes it as Accepted once a file name is in place, so the chosen
// file is what makes the difference.
TEST(ProgramSelectForm, ClosesWithOkOnlyOnceAFileIsChosen)
{
    TestDialogs dialogs;
    Tfrmselect form;
    form.setPorts({QStringLiteral("/dev/ttyS0"), QStringLiteral("/dev/pts/7")});
    EXPECT_EQ(form.cb_com->count(), 2);
    EXPECT_EQ(form.port(), QStringLiteral("/dev/ttyS0"));
    EXPECT_TRUE(form.Edit1->isReadOnly());

    form.show();
    QTest::mouseClick(form.Button2, Qt::LeftButton);
    QTest::keyClick(&form, Qt::Key_Return);
    EXPECT_TRUE(form.isVisible());
    EXPECT_NE(form.result(), QDialog::Accepted);

    // A name without an extension gets ".bin"; a cancelled choice keeps the last one.
    dialogs.fileNames << QStringLiteral("/tmp/prog") << QString();
    // Each click on Button1 takes the next entry of dialogs.fileNames. The first gives
    // "/tmp/prog", which becomes "/tmp/prog.bin"; the second gives a null string, which stands for
    // a cancelled choice.
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    EXPECT_EQ(form.fileName(), QStringLiteral("/tmp/prog.bin"));
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    EXPECT_EQ(form.fileName(), QStringLiteral("/tmp/prog.bin"));

    form.cb_com->setCurrentIndex(1);
    QTest::mouseClick(form.Button2, Qt::LeftButton);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(form.port(), QStringLiteral("/dev/pts/7"));
}

// Each test gets its own form, already shown. The show matters because Qt reports a child widget
// as not visible while its window is hidden, so the checks on CancelBtn and OKBtn would mean
// nothing without it.
class ProgressFormTest : public ::testing::Test {
protected:
    void SetUp() override { form.show(); }
    TProgressForm form;
};

TEST_F(ProgressFormTest, CountsAndBarFollowMarginAndProgress)
{
    form.setMargin(17);
    form.setProgress(5);
    EXPECT_EQ(form.TotalLabel->text(), QStringLiteral("17"));
    EXPECT_EQ(form.CurLabel->text(), QStringLiteral("5"));
    EXPECT_EQ(form.ProgressBar1->maximum(), 17);
    EXPECT_EQ(form.ProgressBar1->value(), 5);
    // A new margin starts again from 0; none at all shows 0.
    form.setMargin(-3);
    // The margin of -3 is taken as 0, and the progress of 5 set before it is gone from both the
    // label and the bar.
    EXPECT_EQ(form.TotalLabel->text(), QStringLiteral("0"));
    EXPECT_EQ(form.CurLabel->text(), QStringLiteral("0"));
    EXPECT_EQ(form.ProgressBar1->value(), 0);
}

TEST_F(ProgressFormTest, AnErrorSwapsCancelForOkAndNothingShowsAfterTheOperatorClosed)
{
    // Taken before any status is shown, so that the later comparison proves the red background
    // came from the error and was not the label's normal colour.
    const QColor plain = form.StatusLabel->palette().color(QPalette::Window);
    form.ShowStatus(false, QStringLiteral("Connecting..."));
    EXPECT_EQ(form.StatusLabel->text(), QStringLiteral("Connecting..."));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Connecting..."));
    EXPECT_TRUE(form.CancelBtn->isVisible());
    EXPECT_FALSE(form.OKBtn->isVisible());
    EXPECT_EQ(form.state(), TProgressForm::Open);

    form.ShowStatus(true, QStringLiteral("Download Program: failed!"));
    EXPECT_FALSE(form.CancelBtn->isVisible());
    EXPECT_TRUE(form.OKBtn->isVisible());
    EXPECT_EQ(form.state(), TProgressForm::ShowingError);
    EXPECT_EQ(form.StatusLabel->palette().color(QPalette::Window), QColor(Qt::red));
    EXPECT_NE(plain, QColor(Qt::red));

    QTest::mouseClick(form.OKBtn, Qt::LeftButton);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.state(), TProgressForm::Closed);
    // Neither a plain status nor an error may change a closed form: the label keeps the text of
    // the error that was acknowledged with OKBtn.
    form.ShowStatus(false, QStringLiteral("later"));
    form.ShowStatus(true, QStringLiteral("later error"));
    EXPECT_EQ(form.StatusLabel->text(), QStringLiteral("Download Program: failed!"));
}

// Cancel while work runs asks it to stop and stays to show how it ended;
// with nothing running, or through the window's close, it closes at once.
TEST_F(ProgressFormTest, CancelAsksTheWorkToStop)
{
    QSignalSpy asked(&form, &TProgressForm::cancelRequested);
    form.setRunning(true);
    QTest::mouseClick(form.CancelBtn, Qt::LeftButton);
    EXPECT_EQ(asked.count(), 1);
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.state(), TProgressForm::Open);
    // The form is still Open after the cancel request, so the final error of the stopped work is
    // shown and OKBtn appears to close it.
    form.ShowStatus(true, QStringLiteral("failed"));
    EXPECT_TRUE(form.OKBtn->isVisible());

    TProgressForm idle;
    idle.show();
    QSignalSpy idleAsked(&idle, &TProgressForm::cancelRequested);
    QTest::mouseClick(idle.CancelBtn, Qt::LeftButton);
    EXPECT_FALSE(idle.isVisible());
    EXPECT_EQ(idle.state(), TProgressForm::Closed);

    TProgressForm closing;
    closing.show();
    closing.setRunning(true);
    QSignalSpy closingAsked(&closing, &TProgressForm::cancelRequested);
    // Escape takes the window's close path: unlike CancelBtn it hides the form at once, but the
    // running work is still asked to stop, exactly once.
    QTest::keyClick(&closing, Qt::Key_Escape);
    EXPECT_EQ(closingAsked.count(), 1);
    EXPECT_FALSE(closing.isVisible());
    closing.ShowStatus(true, QStringLiteral("failed"));
    EXPECT_FALSE(closing.OKBtn->isVisible());
}

// A new user with regsim on a pseudo-terminal named in the extra-ports key:
// the hot key's dialogs send a firmware file to it, and refuse one that is
// not a program file before anything goes out.
TEST(ProgramDownloadByHotKey, ChosenFileReachesTheRegisterOnItsPseudoTerminal)
{
    ProgramFolder folder;
    folder.activate();
    ClearRegisterArrays();
    regsim::Options o;
    o.udpPort = -1;
    o.tcpPort = -1;
    o.serial = true;
    o.folder = folder.file(QStringLiteral("register"));
    regsim::RegSim sim;
    QString error;
    ASSERT_TRUE(sim.start(o, &error)) << qPrintable(error);
    // The pseudo-terminal's name is known only after the simulator has started, so the
    // configuration naming it is written here, before SerialPostInfo is created.
    const QString port = sim.ports().serial;
    folder.writeConfig("[SERIAL]\r\nEXTRAPORTS=" + port.toLatin1() + "\r\n");
    // With an empty enumeration the machine's own serial ports stay out of the list, and the port
    // has to come from EXTRAPORTS.
    TSerialPostInfo::setEnumerator([] { return QStringList(); });
    SerialPostInfo = new TSerialPostInfo(0);
    RegisterBusLink();
    TestDialogs dialogs;
    QWidget window;

    regsim::FirmwareImageSpec spec;
    spec.blocks = 40;
    const QByteArray program = regsim::BuildFirmwareImage(spec);
    const QString good = folder.file(QStringLiteral("prg.bin"));
    const QString small = folder.file(QStringLiteral("small.bin"));
    writeAll(good, program);
    writeAll(small, program.first(4096));

    // Fills in "Select program" from inside its loop.
    const auto choose = [&](const QString &file) {
        // DownloadProgramInteractive does not return while its selection dialog is open, so the
        // answer must come from a timer started beforehand. It polls every millisecond until the
        // active modal widget is a Tfrmselect, then answers once.
        auto *driver = new QTimer(&window);
        driver->setInterval(1);
        QObject::connect(driver, &QTimer::timeout, driver, [driver, file, port] {
            auto *select = qobject_cast<Tfrmselect *>(QApplication::activeModalWidget());
            if (!select)
                return;
            // A plain delete would destroy the timer while its own timeout handler is running;
            // deleteLater leaves that to the event loop.
            driver->deleteLater();
            EXPECT_GE(select->cb_com->findText(port), 0);
            select->cb_com->setCurrentIndex(select->cb_com->findText(port));
            // The path goes straight into the field, which is read-only for typing but not for
            // setText, so no file dialog is involved.
            select->Edit1->setText(file);
            select->Button2->click();
        });
        driver->start();
        DownloadProgramInteractive(&window);
    };

    choose(good);
    // The download goes on after choose() returns. The QPointer turns null when the progress form
    // is destroyed, which is how the wait below notices the end.
    QPointer<TProgressForm> progress = window.findChild<TProgressForm *>();
    ASSERT_FALSE(progress.isNull());
    // A finished download closes its dialog by itself.
    EXPECT_TRUE(QTest::qWaitFor([&] { return progress.isNull(); }, 60000));
    // The form's disappearance does not by itself show that the download object has finished, so
    // that is awaited separately before the simulator's results are read.
    EXPECT_TRUE(QTest::qWaitFor([] { return !InteractiveProgramDownload::anyRunning(); }, 5000));
    EXPECT_TRUE(dialogs.shown.isEmpty());
    // The first 4096 bytes are left out of the comparison; only the image from that offset on must
    // match.
    EXPECT_EQ(sim.firmware().program().mid(4096), program.mid(4096));
    EXPECT_EQ(sim.firmware().frames().size(), 2 + 24 + 1);

    // Drops the frames of the good download, so that an empty list at the end proves the short
    // file sent nothing.
    sim.firmware().clear();
    choose(small);
    EXPECT_EQ(window.findChild<TProgressForm *>(), nullptr);
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown.first().text, LangText(91966, "Not a valid file!"));
    EXPECT_TRUE(sim.firmware().frames().isEmpty());

    // The link factory, SerialPostInfo and the enumerator outlive this test, so they are reset for
    // the tests that follow in the same process. The pointer is cleared after the delete so that
    // it does not dangle.
    SetBusLinkFactory(nullptr);
    delete SerialPostInfo;
    SerialPostInfo = nullptr;
    TSerialPostInfo::setEnumerator(nullptr);
}

} // namespace
