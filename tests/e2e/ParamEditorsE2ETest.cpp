// The currency, EFT and fiscal-parameter editors end to end: the main window
// opens each, Download sends its block to a simulated register of machine
// type 6, and Upload reads back what the register holds into the form.

#include "core/IniFile.h"
#include "editors/CurrencyBlock.h"
#include "editors/EftParaBlock.h"
#include "editors/FiscalPara.h"
#include "editors/ui/CurrencyForm.h"
#include "editors/ui/EftParaForm.h"
#include "editors/ui/FiscalParaForm.h"
#include "tests/e2e/FormE2ESupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QLocale>

namespace {

constexpr int EcrId = 0x0106;

class ParamEditorsE2E : public MainWindowE2E {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(startProgram(6));
        InstallNetworkWorkers(&pinger);
        ASSERT_NO_FATAL_FAILURE(openWindow());

        downloads = simDir.path() + QStringLiteral("/register");
        regsim::Options o;
        o.registerId = EcrId;
        o.machineType = 6;
        o.folder = downloads;
        ASSERT_NO_FATAL_FAILURE(startSim(o));
    }

    // Runs the scheduler until the task queued last has ended; its status.
    QString runLastTask()
    {
        const int id = lastQueuedTask();
        EXPECT_GT(id, 0) << str(lastMessage());
        return runTask(id);
    }

    void open(const char *item)
    {
        QAction *action = window->menuItem(QLatin1String(item));
        ASSERT_NE(action, nullptr);
        action->trigger();
    }

    QString downloads;
};

TEST_F(ParamEditorsE2E, CurrencyDownloadThenUploadShowsTheValuesSent)
{
    ASSERT_NO_FATAL_FAILURE(open("mniCurrencyMessage1"));
    Tfrm_Currency *f = frm_Currency;
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->cbb_1->count(), 1);
    f->cbb_1->setCurrentIndex(0);
    f->edt_FC[1]->setText(QStringLiteral("EUR"));
    f->edt_Fr[1]->setText(QStringLiteral("4.3215"));
    f->cbb_Rest[1]->setCurrentIndex(1);
    f->RzDateTimeEdit1->setText(QStringLiteral("2026/12/31"));
    f->RzDateTimeEdit2->setText(QStringLiteral("15:30"));
    f->edt_PName[2]->setText(QStringLiteral("KARTA"));
    f->cbb_PAYFORM[2]->setCurrentIndex(1);
    f->cbb_PCurrency[2]->setCurrentIndex(1);
    f->cbb_PLAT2->setCurrentIndex(1);
    ASSERT_TRUE(f->btnDownClick()) << str(lastMessage());
    ASSERT_EQ(str(runLastTask()), "done");
    const QByteArray sent = readAll(downloads + QStringLiteral("/90-40.bin"));
    ASSERT_EQ(sent.size(), CurrencyBlockSize);
    EXPECT_EQ(hex(sent.left(15)), "CF A8 00 00 C0 45 55 52 00 00 00 00 00 00 00");
    EXPECT_EQ(hex(sent.mid(110, 6)), "26 12 31 A5 15 30");

    // Everything changed locally, then read back from the register.
    folder.writeConfig("[LANGUAGE]\r\ndefault=1\r\n");
    f->LoadCurrencySettings(ConfigIniPath());
    ASSERT_TRUE(f->edt_FC[1]->text().isEmpty());
    ASSERT_TRUE(f->btnUpClick());
    ASSERT_EQ(str(runLastTask()), "done");
    EXPECT_EQ(str(f->edt_FC[1]->text()), "EUR");
    EXPECT_EQ(str(f->edt_Fr[1]->text().replace(QLocale().decimalPoint(), QLatin1String("."))), "4.3215");
    EXPECT_EQ(f->cbb_Rest[1]->currentIndex(), 1);
    EXPECT_EQ(str(f->RzDateTimeEdit1->text()), "2026/12/31");
    EXPECT_EQ(str(f->RzDateTimeEdit2->text()), "15:30");
    EXPECT_EQ(str(f->edt_PName[2]->text()), "KARTA");
    EXPECT_EQ(f->cbb_PAYFORM[2]->currentIndex(), 1);
    EXPECT_EQ(f->cbb_PCurrency[2]->currentIndex(), 1);
    EXPECT_EQ(f->cbb_PLAT2->currentIndex(), 1);
    EXPECT_EQ(f->cbb_PAYFORM[3]->currentIndex(), PaymentFormDelete);
    EXPECT_TRUE(dialogs.shown.isEmpty()) << str(lastMessage());
}

TEST_F(ParamEditorsE2E, EftDownloadThenUploadShowsTheValuesSent)
{
    ASSERT_NO_FATAL_FAILURE(open("mniEFTPara"));
    TFrm_EFTPara *f = Frm_EFTPara;
    ASSERT_NE(f, nullptr);
    f->cbb_1->setCurrentIndex(0);
    f->edt_IPaddress->setText(QStringLiteral("10.0.0.5"));
    f->edt_Port->setText(QStringLiteral("6001"));
    f->cbb_Speed->setCurrentIndex(1);
    f->cbb_Parity->setCurrentIndex(2);
    f->edt_EftPeriod->setText(QStringLiteral("45"));
    f->chk_cashback->setChecked(true);
    ASSERT_TRUE(f->btnDownClick()) << str(lastMessage());
    ASSERT_EQ(str(runLastTask()), "done");
    const QByteArray sent = readAll(downloads + QStringLiteral("/90-41.bin"));
    ASSERT_EQ(sent.size(), EftParaBlockSize);
    EXPECT_EQ(hex(sent.mid(3, 6)), "0A 00 00 05 71 17");

    folder.writeConfig("[LANGUAGE]\r\ndefault=1\r\n");
    f->LoadEFTPara(ConfigIniPath());
    ASSERT_TRUE(f->btnUpClick());
    ASSERT_EQ(str(runLastTask()), "done");
    EXPECT_EQ(str(f->edt_IPaddress->text()), "010.000.000.005");
    EXPECT_EQ(str(f->edt_Port->text()), "6001");
    EXPECT_EQ(f->cbb_Speed->currentIndex(), 1);
    EXPECT_EQ(f->cbb_Parity->currentIndex(), 2);
    EXPECT_EQ(str(f->edt_EftPeriod->text()), "45");
    EXPECT_TRUE(f->chk_cashback->isChecked());
    EXPECT_TRUE(dialogs.shown.isEmpty()) << str(lastMessage());
}

TEST_F(ParamEditorsE2E, FiscalRefusesAWrongNipThenDownloadsAndRemovesItsWorkFile)
{
    folder.writeConfig("[LANGUAGE]\r\ndefault=1\r\n[Default]\r\nService PASSWORD=SERWIS1\r\nEXPIRY DATE=20271231\r\n");
    ASSERT_NO_FATAL_FAILURE(open("mniFiscalPara1"));
    TFrm_FiscalPara *f = Frm_FiscalPara;
    ASSERT_NE(f, nullptr);
    f->cbx1->setCurrentIndex(0);
    f->edt_NipType->setText(QStringLiteral("NIP"));
    f->edt_TaxNIP->setText(QStringLiteral("1234563217"));
    f->edt_SeviceID->setText(QStringLiteral("12"));
    f->edt_ServiceName->setText(QStringLiteral("JAN"));
    f->edt_ServiceNIP->setText(QStringLiteral("1234567890"));
    f->edt_TaxOfficeCode->setText(QStringLiteral("1435"));
    EXPECT_FALSE(f->btnDownClick());
    ASSERT_FALSE(dialogs.shown.isEmpty());
    EXPECT_EQ(str(dialogs.shown.last().text), "the data of taxpayer NIP is error.");
    EXPECT_EQ(lastQueuedTask(), -1);

    f->edt_TaxNIP->setText(QStringLiteral("1234563218"));
    ASSERT_TRUE(f->btnDownClick()) << str(lastMessage());
    const QList<QString> work = f->pendingWorkFiles();
    ASSERT_EQ(work.size(), 1);
    EXPECT_TRUE(QFile::exists(work[0]));
    ASSERT_EQ(str(runLastTask()), "done");
    const QByteArray sent = readAll(downloads + QStringLiteral("/90-10.bin"));
    ASSERT_EQ(sent.size(), FiscalParaRecordSize);
    EXPECT_EQ(sent.mid(39, 8), QByteArray("APO0012\0", 8));
    EXPECT_EQ(sent.mid(90, 11), QByteArray("SERWIS1\0\0\0\0", 11));
    EXPECT_EQ(sent.mid(123, 11), QByteArray("1234563218\0", 11));
    EXPECT_FALSE(QFile::exists(work[0]));
    EXPECT_TRUE(f->pendingWorkFiles().isEmpty());
    EXPECT_FALSE(readAll(ConfigIniPath()).contains("SERWIS1"));
}

} // namespace
