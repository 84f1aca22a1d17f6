// "Download Logo" end to end: a bitmap becomes a logo file, the download form
// opens preset for it, and the simulated register receives exactly its bytes.

#include "comm/CommSetup.h"
#include "comm/NetworkWorker.h"
#include "comm/TaskQueue.h"
#include "comm/ui/DownloadForm.h"
#include "editors/ui/LogoDownload.h"
#include "tests/e2e/E2ESupport.h"
#include "tests/support/ModalDriver.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

// Sends a bitmap through the modal logo download form and compares the file named in that form
// with the one the simulated register stores. SetUp leaves a single UDP register, 0x0301, with its
// ports open and the scheduler running. The test queues the file dialog's answer, ticks the
// registers from inside the form's own loop, and waits for the workers to finish before it reads
// either file.
class LogoE2E : public SimRegistersE2E {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(startProgram(1));
        InstallDialogMessages();
        ShortenCommTimeouts();
        startScheduler();
        regsim::Options o;
        o.registerId = 0x0301;
        o.machineType = 1;
        o.folder = simDir.path() + QStringLiteral("/register");
        ASSERT_NO_FATAL_FAILURE(addSim(o, "UDP", "Shop window"));
        OpenRegisterPorts();
    }
};

TEST_F(LogoE2E, BitmapReachesTheRegisterByteForByte)
{
    // A diagonal, so that a swapped row or bit order shows.
    QImage img(24, 24, QImage::Format_RGB32);
    img.fill(Qt::white);
    for (int i = 0; i < 24; ++i)
        img.setPixel(i, i, qRgb(0, 0, 0));
    const QString bmp = folder.file(QStringLiteral("diagonal.bmp"));
    ASSERT_TRUE(img.save(bmp, "BMP"));
    // The file dialog takes its answer from this queue, so the name has to be there before
    // DownloadLogo() runs.
    dialogs.fileNames.enqueue(bmp);

    QString logoFile;
    const bool started = DriveModal<TfrmDownload>([] { DownloadLogo(); }, [&](TfrmDownload *dlg) {
        // The path is copied out while the form still exists; both later checks of the logo file
        // depend on it.
        if (auto *edit = dlg->findChild<QLineEdit *>(QStringLiteral("edLogo")))
            logoFile = edit->text();
        auto *tree = dlg->findChild<QTreeWidget *>(QStringLiteral("chkTree"));
        QTreeWidgetItem *root = tree ? tree->topLevelItem(0) : nullptr;
        for (int i = 0; root && i < root->childCount(); ++i)
            root->child(i)->setCheckState(0, Qt::Checked);
        dlg->btnStartDownloadClick();
        // A form that stays open after the start is rejected, so that its modal loop ends and the
        // checks below can report.
        if (dlg->isVisible())
            dlg->reject();
    });
    ASSERT_TRUE(started) << "the download form did not open";
    ASSERT_FALSE(logoFile.isEmpty());

    ASSERT_TRUE(RunSchedulerUntil(
        scheduler, [] { return !HasPendingTask(0x0301) && !IsEcrBusy(0x0301) && TaskWorkers::count() == 0; }, 20000));
    QFile sent(logoFile);
    ASSERT_TRUE(sent.open(QIODevice::ReadOnly));
    const QByteArray logo = sent.readAll();
    // At one bit per pixel a row of 24 takes 3 bytes, so 24 rows take 72 and the whole file 88.
    ASSERT_EQ(logo.size(), 16 + 3 * 24);
    QFile received(simDir.path() + QStringLiteral("/register/90-0B.bin"));
    ASSERT_TRUE(received.open(QIODevice::ReadOnly)) << received.fileName().toStdString();
    EXPECT_EQ(received.readAll().toHex(' '), logo.toHex(' '));
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

} // namespace
