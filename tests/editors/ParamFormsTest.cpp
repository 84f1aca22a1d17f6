// The currency, EFT and fiscal-parameter forms offscreen: what they load,
// save and refuse, and what they queue.

#include "comm/CommSetup.h"
#include "comm/RegisterArrays.h"
#include "core/Commands.h"
#include "core/DataModule.h"
#include "core/IniFile.h"
#include "core/Language.h"
#include "core/SysInfo.h"
#include "core/table/TdxMemData.h"
#include "editors/CurrencyBlock.h"
#include "editors/EftParaBlock.h"
#include "editors/FiscalPara.h"
#include "editors/ServicePassword.h"
#include "editors/ui/CurrencyForm.h"
#include "editors/ui/EftParaForm.h"
#include "editors/ui/FiscalParaForm.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/TestDialogs.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestRegisters.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace {

// The only register the tests know. SetUp enters it in the data module, FillEcrComboOf puts it
// into a form's combo as item data, and the queue is expected to name it in arrQelmId.
constexpr int EcrId = 9;

// One row of DM->dxCurTask cut down to the fields the tests check. It holds the path of the work
// file, not its bytes, so a test has to read the file while it still exists.
struct QueuedTask {
    int cmd;
    QString file;
    int ecr;
};

// Gives each test its own program folder, a data module with one register and a record of the
// dialogs shown. The order in SetUp matters: the folder is activated before the data module is
// created, and the register row exists before the arrays are built from it.
class ParamFormsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder.writeConfig("[LANGUAGE]\r\ndefault=1\r\n");
        folder.activate();
        ASSERT_TRUE(CreateDataModule());
        // AddRegisterRow can only leave its own body on a fatal failure. The wrapper makes SetUp
        // stop as well, so no test body runs without its register.
        ASSERT_NO_FATAL_FAILURE(AddRegisterRow({.id = EcrId, .name = QStringLiteral("Shop"), .order = 1, .port = 5001}));
        BuildRegisterArrays(DM->dxMDIpSet);
    }

    // Puts back state that outlives a single test: the default locale, the tax office list, the
    // register arrays and the data module. GoogleTest calls it even after a fatal failure in
    // SetUp.
    void TearDown() override
    {
        QLocale::setDefault(m_locale);
        TaxOfficeList.clear();
        ClearRegisterArrays();
        FreeDataModule();
    }

    // The register combo has a different name in each form, so the caller passes a pointer to that
    // member. The window is shown first because typed keys and focus need a real window. EXPECT is
    // used since ASSERT cannot return from a function that yields a value.
    template <typename Form> std::unique_ptr<Form> create(QComboBox *Form::*combo)
    {
        auto form = std::make_unique<Form>();
        form->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        FillEcrComboOf(form.get()->*combo);
        return form;
    }

    static void FillEcrComboOf(QComboBox *combo)
    {
        combo->addItem(QStringLiteral("Shop"), EcrId);
        combo->setCurrentIndex(0);
    }

    // Reads the stored rows by position and returns them in that order, so back() is the task
    // added last. The result is a snapshot: call it again after each Download.
    std::vector<QueuedTask> queued() const
    {
        std::vector<QueuedTask> out;
        const TdxMemData &q = DM->dxCurTask;
        for (int pos = 0; pos < q.storedRecordCount(); ++pos) {
            const auto v = [&](const char *f) { return q.storedValue(QString::fromLatin1(f), pos); };
            out.push_back({v("arrCmd").toInt(), v("arrFileName").toString(), v("arrQelmId").toInt()});
        }
        return out;
    }

    QString config(const QString &section, const QString &key) const
    {
        return IniFile(ConfigIniPath()).readString(section, key, QStringLiteral("<none>"));
    }

    // Gives an empty string when no dialog was shown, so it can also serve as failure text where
    // no message is expected.
    QString lastMessage() const { return dialogs.shown.isEmpty() ? QString() : dialogs.shown.last().text; }

    ProgramFolder folder;
    TestDialogs dialogs;
    // A default-constructed QLocale takes the default in force when the fixture is built. TearDown
    // restores it, so a test that switches to Polish does not affect the next one.
    QLocale m_locale;
};

// ---------------------------------------------------------------- currency

TEST_F(ParamFormsTest, CurrencyRatesTypedUnderEitherSeparatorAreSentAlike)
{
    for (const QLocale &locale : {QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::Polish)}) {
        SCOPED_TRACE(str(locale.name()));
        // Set before the form is created, so the form starts up under this locale: the decimal
        // point is "." in the first pass and "," in the second.
        QLocale::setDefault(locale);
        auto form = create<Tfrm_Currency>(&Tfrm_Currency::cbb_1);
        form->edt_FC[1]->setText(QStringLiteral("EUR"));
        form->edt_Fr[1]->clear();
        form->edt_Fr[1]->setFocus();
        // Keys are sent one by one because setText would bypass the checks on typing. Of 4.32159
        // the field keeps 4.3215: the fifth decimal is refused.
        QTest::keyClicks(form->edt_Fr[1], QStringLiteral("4") + locale.decimalPoint() + QStringLiteral("32159"));
        EXPECT_EQ(form->edt_Fr[1]->text(), QStringLiteral("4") + locale.decimalPoint() + QStringLiteral("3215"));
        form->cbb_Rest[1]->setCurrentIndex(1);
        ASSERT_TRUE(form->btnDownClick()) << str(lastMessage());
        // The ini file holds a point under both locales, so a rate saved on one desktop can be
        // read on another.
        EXPECT_EQ(str(config(CurrencyIni::Definition, QStringLiteral("Currency Rate1"))), "4.3215");
        const std::vector<QueuedTask> q = queued();
        ASSERT_FALSE(q.empty());
        // The fixture is shared by both passes, so in the second one the queue still holds the
        // first pass's task. Only the last row belongs to this Download.
        EXPECT_EQ(q.back().cmd, int(ctDnCurrencyMsg));
        EXPECT_EQ(q.back().ecr, EcrId);
        // CF A8 is 0xA8CF = 43215 with the low byte first: the rate 4.3215 without its point. 45
        // 55 52 is "EUR" in ASCII. Both locales must give these same bytes.
        EXPECT_EQ(hex(readAll(q.back().file).left(15)), "CF A8 00 00 C0 45 55 52 00 00 00 00 00 00 00");
        // The stored rate comes back in the desktop's own form.
        form->LoadCurrencySettings(ConfigIniPath());
        EXPECT_EQ(form->edt_Fr[1]->text(), QStringLiteral("4") + locale.decimalPoint() + QStringLiteral("3215"));
    }
}

TEST_F(ParamFormsTest, CurrencyDateOfChangeThatIsNoDateIsReportedAndTheRestStillLoads)
{
    // The stored text reads as year 2026, month 13, day 40, 15:30. The payment keys follow it, to
    // show that loading goes on after the bad date.
    folder.writeConfig("[LANGUAGE]\r\ndefault=1\r\n[CHANGING STANDARD CURRENCY]\r\nDateTime=202613401530\r\n"
                       "[PAYMENTS]\r\nName of PayMent1=KARTA\r\nForm of PayMent1=1\r\nPLAT.1=0\r\n");
    auto form = create<Tfrm_Currency>(&Tfrm_Currency::cbb_1);
    ASSERT_FALSE(dialogs.shown.isEmpty());
    EXPECT_TRUE(lastMessage().contains(QLatin1String("202613401530"))) << str(lastMessage());
    EXPECT_TRUE(form->RzDateTimeEdit1->text().isEmpty());
    EXPECT_TRUE(form->RzDateTimeEdit2->text().isEmpty());
    EXPECT_EQ(form->edt_PName[1]->text(), QStringLiteral("KARTA"));
    EXPECT_EQ(form->cbb_PAYFORM[1]->currentIndex(), 1);

    // The next Download sends the payments shown and no date.
    ASSERT_TRUE(form->btnDownClick()) << str(lastMessage());
    const QByteArray sent = readAll(queued().back().file);
    EXPECT_EQ(hex(sent.mid(110, 6)), "00 00 00 00 00 00");
    // The length is given so that the zero after the name is compared too; a plain literal would
    // end at the first zero.
    EXPECT_EQ(sent.mid(116, 6), QByteArray("KARTA\0", 6));
    EXPECT_EQ(quint8(sent[131]), 1);
}

TEST_F(ParamFormsTest, CurrencyDateAndTimeOfChange)
{
    auto form = create<Tfrm_Currency>(&Tfrm_Currency::cbb_1);
    // When saved is false, stored is not used: the value already in the ini file has to survive
    // instead.
    struct Case {
        const char *date, *time;
        bool saved;
        const char *stored;
    };
    // A date without a time means midnight, stored as 0000. A time without a date is accepted and
    // stores an empty value. Month 13 and hour 25 are refused.
    const Case cases[] = {
        {"2026/12/31", "15:30", true, "202612311530"},
        {"2026/12/31", "", true, "202612310000"},
        {"", "15:30", true, ""},
        {"2026/13/31", "15:30", false, ""},
        {"2026/12/31", "25:00", false, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.date) + " " + c.time);
        // Written again for each case, so an earlier save cannot pass for this one. The 2099 value
        // is what a refused save must leave in place.
        folder.writeConfig("[CHANGING STANDARD CURRENCY]\r\nDateTime=209901010000\r\n");
        form->RzDateTimeEdit1->setText(QLatin1String(c.date));
        form->RzDateTimeEdit2->setText(QLatin1String(c.time));
        dialogs.shown.clear();
        EXPECT_EQ(form->SaveCurrencySettings(ConfigIniPath()), c.saved);
        EXPECT_EQ(str(config(CurrencyIni::Change, QStringLiteral("DateTime"))), c.saved ? c.stored : "209901010000");
        // A message appears exactly when the save is refused. The list was cleared just before, so
        // only this save counts.
        EXPECT_EQ(dialogs.shown.isEmpty(), c.saved);
    }
}

TEST_F(ParamFormsTest, CurrencyListsFollowTheCodesAndNames)
{
    auto form = create<Tfrm_Currency>(&Tfrm_Currency::cbb_1);
    form->cbb_PCurrency[3]->setCurrentIndex(1);
    form->edt_FC[1]->setText(QStringLiteral("EUR"));
    // setText does not emit editingFinished, the signal that makes the form rename the list
    // entries, so the test emits it itself.
    emit form->edt_FC[1]->editingFinished();
    EXPECT_EQ(form->cbb_PCurrency[3]->itemText(1), QStringLiteral("1 EUR"));
    // The entry was chosen before its currency had a code. Renaming it must not lose the choice.
    EXPECT_EQ(form->cbb_PCurrency[3]->currentIndex(), 1);
    form->cbb_PLAT2->setCurrentIndex(4);
    form->edt_PName[5]->setText(QStringLiteral("BON"));
    emit form->edt_PName[5]->editingFinished();
    // The combo counts from 0 and the payments from 1, so index 4 is payment 5, shown as "05".
    EXPECT_EQ(form->cbb_PLAT2->itemText(4), QStringLiteral("05 BON"));
    EXPECT_EQ(form->cbb_PLAT2->currentIndex(), 4);
    // A combo left without a choice is stored as its default, never -1.
    form->cbb_PAYFORM[2]->setCurrentIndex(-1);
    form->cbb_PCurrency[2]->setCurrentIndex(-1);
    form->cbb_PLAT1->setCurrentIndex(-1);
    ASSERT_TRUE(form->SaveCurrencySettings(ConfigIniPath()));
    EXPECT_EQ(str(config(CurrencyIni::Payments, QStringLiteral("Form of PayMent2"))), "10");
    EXPECT_EQ(str(config(CurrencyIni::Payments, QStringLiteral("Currency PayMent2"))), "0");
    EXPECT_EQ(str(config(CurrencyIni::Payments, QStringLiteral("PLAT.1"))), "0");
}

// ---------------------------------------------------------------- EFT

TEST_F(ParamFormsTest, EftAStoredValueOutOfRangeStopsTheDownloadNamingIt)
{
    // The last part, 300, does not fit in a byte. Creating the form accepts it; the refusal comes
    // at Download, before anything is queued.
    folder.writeConfig("[EFTPara]\r\nIP Address=10.0.0.300\r\n");
    auto form = create<TFrm_EFTPara>(&TFrm_EFTPara::cbb_1);
    EXPECT_FALSE(form->btnDownClick());
    EXPECT_TRUE(queued().empty());
    EXPECT_TRUE(lastMessage().contains(QLatin1String("IP Address"))) << str(lastMessage());
    form->edt_IPaddress->setText(QStringLiteral("010.000.000.005"));
    ASSERT_TRUE(form->btnDownClick()) << str(lastMessage());
    ASSERT_EQ(queued().size(), 1u);
    EXPECT_EQ(queued()[0].cmd, int(ctDnEFTPara));
    // The padded parts are read as decimal, not octal: "010" becomes 0A (10) and "005" becomes 05.
    EXPECT_EQ(hex(readAll(queued()[0].file).mid(3, 4)), "0A 00 00 05");
}

TEST_F(ParamFormsTest, EftPeriodOutsideItsRangeBecomesZeroOnLeaving)
{
    auto form = create<TFrm_EFTPara>(&TFrm_EFTPara::cbb_1);
    for (const auto &[typed, kept] : {std::pair{"25", "0"}, {"30", "30"}, {"99", "99"}, {"", "0"}}) {
        form->edt_EftPeriod->setText(QLatin1String(typed));
        // The exit handler is called directly, so the test does not depend on moving the focus.
        form->edt_EftPeriodExit();
        EXPECT_EQ(str(form->edt_EftPeriod->text()), kept) << typed;
    }
}

TEST_F(ParamFormsTest, EftFormSavesWhenItGoesAway)
{
    {
        // Nothing here calls a save. The form is destroyed at the end of this block, and that
        // alone has to write the port to the ini file.
        auto form = create<TFrm_EFTPara>(&TFrm_EFTPara::cbb_1);
        form->edt_Port->setText(QStringLiteral("6001"));
    }
    EXPECT_EQ(str(config(EftSection, QStringLiteral("Port"))), "6001");
    // The test never sets this field and the ini file had no EFT section, so the 4 comes from the
    // form itself.
    EXPECT_EQ(str(config(EftSection, QStringLiteral("com_num"))), "4");
}

// ---------------------------------------------------------------- fiscal

class FiscalFormTest : public ParamFormsTest {
protected:
    // Fills the visible fields with values that pass the checks, so a test can then spoil one at a
    // time. The last digit of 1234563218 is the NIP check digit: the weighted sum of the first
    // nine is 118, and 118 mod 11 is 8. The password and expiry date are left alone, as they come
    // from the ini file.
    void fillGood(TFrm_FiscalPara *f)
    {
        f->edt_NipType->setText(QStringLiteral("NIP"));
        f->edt_TaxNIP->setText(QStringLiteral("1234563218"));
        f->edt_SeviceID->setText(QStringLiteral("12"));
        f->edt_ServiceName->setText(QStringLiteral("JAN"));
        f->edt_ServiceNIP->setText(QStringLiteral("1234567890"));
        f->edt_TaxOfficeCode->setText(QStringLiteral("1435"));
        f->edt_ReferenceNo->setText(QStringLiteral("0012"));
        f->edt1->setText(QStringLiteral("000000034"));
    }
};

TEST_F(FiscalFormTest, AFailedCheckSavesAndQueuesNothing)
{
    auto form = create<TFrm_FiscalPara>(&TFrm_FiscalPara::cbx1);
    fillGood(form.get());
    // Two fields are wrong at once. The message must name the NIP name, which shows that checking
    // stops at the first failure and in which order it runs.
    form->edt_NipType->clear();
    form->edt_TaxNIP->setText(QStringLiteral("1234563217"));
    EXPECT_FALSE(form->btnDownClick());
    EXPECT_EQ(str(lastMessage()), "the data of NIP Name is error."); // L661 before L662
    form->edt_NipType->setText(QStringLiteral("NIP"));
    EXPECT_FALSE(form->btnDownClick());
    EXPECT_EQ(str(lastMessage()), "the data of taxpayer NIP is error.");
    form->edt_TaxNIP->setText(QStringLiteral("1234563218"));
    form->edt_ReferenceNo->setText(QStringLiteral("012"));
    EXPECT_FALSE(form->btnDownClick());
    EXPECT_EQ(str(lastMessage()), "the REFERENCE NUMBER is 4 and 9 digits, or empty.");
    EXPECT_TRUE(queued().empty());
    EXPECT_EQ(str(config(FiscalKeys::Section, FiscalKeys::TaxNip)), "<none>");
}

TEST_F(FiscalFormTest, TheServicePasswordIsNeverStoredInClearAndIsCarriedThroughSaves)
{
    // The password starts out in clear in the ini file. fillGood does not touch it, so the record
    // can only get it from there.
    folder.writeConfig("[Default]\r\nEXPIRY DATE=20271231\r\nService PASSWORD=STARE12\r\n");
    {
        auto form = create<TFrm_FiscalPara>(&TFrm_FiscalPara::cbx1);
        fillGood(form.get());
        ASSERT_TRUE(form->btnDownClick()) << str(lastMessage());
        const std::vector<QueuedTask> q = queued();
        ASSERT_EQ(q.size(), 1u);
        EXPECT_EQ(q[0].cmd, int(ctDnFiscalPara));
        const QByteArray record = readAll(q[0].file);
        // The password field is 11 bytes, filled up with zeros: 7 letters and digits, then 4
        // zeros.
        EXPECT_EQ(record.mid(90, 11), QByteArray("STARE12\0\0\0\0", 11));
        // The expiry date 20271231 as three binary bytes: 1B is 27, 0C is 12 and 1F is 31.
        EXPECT_EQ(hex(record.mid(87, 3)), "1B 0C 1F");
        // Masks out reading and writing by the owner and requires that nothing is left, because
        // this work file carries the password in clear.
        EXPECT_EQ(QFile(q[0].file).permissions() & ~(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                      QFileDevice::ReadUser | QFileDevice::WriteUser),
                  QFileDevice::Permissions());
        // Searches the raw bytes of the whole ini file, so a clear copy under another key would be
        // found too.
        EXPECT_FALSE(readAll(ConfigIniPath()).contains("STARE12"));
        EXPECT_TRUE(IsSealedServicePassword(config(FiscalKeys::Section, FiscalKeys::ServicePassword)));
        // The form goes away (and saves) before its task ran: the work file goes too.
        EXPECT_EQ(form->pendingWorkFiles(), QList<QString>{q[0].file});
    }
    // The data module outlives the form, so the row can still be read from the queue although its
    // file has been removed.
    EXPECT_FALSE(QFile::exists(queued()[0].file));
    // Saved again on leaving: the hidden values are still there.
    auto again = create<TFrm_FiscalPara>(&TFrm_FiscalPara::cbx1);
    EXPECT_EQ(str(again->edt_Servicepsw->text()), "STARE12");
    EXPECT_EQ(str(again->edt_EXPIRYDATE->text()), "20271231");
    EXPECT_FALSE(readAll(ConfigIniPath()).contains("STARE12"));
}

// A password that cannot be opened is never wiped; its message says how to
// enter it again, and doing so while the form is open is taken at Download.
TEST_F(FiscalFormTest, APasswordThatCannotBeOpenedIsReportedAndNeverWiped)
{
    QString error;
    QTemporaryDir other;
    // The key file lies in a temporary folder of its own, so the value is properly sealed, but
    // with a key this installation does not have.
    const QString sealed = SealServicePassword(QStringLiteral("X1"), other.filePath(QStringLiteral("k")), &error);
    ASSERT_FALSE(sealed.isEmpty());
    folder.writeConfig(QByteArray("[LANGUAGE]\r\ndefault=1\r\n[Default]\r\nService PASSWORD=") + sealed.toLatin1() +
                       "\r\n");
    // Built from the same language entry the form is expected to use, so the test checks that the
    // key, section and path are filled in without depending on the language.
    const QString how = FormatText(LangText(92120, ""), {FiscalKeys::ServicePassword, FiscalKeys::Section,
                                                         QDir::toNativeSeparators(ConfigIniPath())});
    auto form = create<TFrm_FiscalPara>(&TFrm_FiscalPara::cbx1);
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_TRUE(dialogs.shown[0].text.endsWith(QLatin1Char('\n') + how)) << str(dialogs.shown[0].text);
    fillGood(form.get());
    EXPECT_FALSE(form->btnDownClick());
    EXPECT_TRUE(lastMessage().endsWith(QLatin1Char('\n') + how)) << str(lastMessage());
    EXPECT_TRUE(queued().empty());
    EXPECT_EQ(config(FiscalKeys::Section, FiscalKeys::ServicePassword), sealed);

    // Written again in clear as the message says: sent, and sealed with this
    // installation's key.
    IniFile(ConfigIniPath()).writeString(FiscalKeys::Section, FiscalKeys::ServicePassword, QStringLiteral("NOWE7"));
    ASSERT_TRUE(form->btnDownClick()) << str(lastMessage());
    ASSERT_EQ(queued().size(), 1u);
    EXPECT_EQ(readAll(queued()[0].file).mid(90, 11), QByteArray("NOWE7\0\0\0\0\0\0", 11));
    const QString stored = config(FiscalKeys::Section, FiscalKeys::ServicePassword);
    EXPECT_TRUE(IsSealedServicePassword(stored));
    QString clear;
    EXPECT_TRUE(OpenServicePassword(stored, ServicePasswordKeyFile(), &clear, &error)) << str(error);
    EXPECT_EQ(str(clear), "NOWE7");
}

TEST_F(FiscalFormTest, NoRegisterChosenLeavesNoWorkFile)
{
    auto form = create<TFrm_FiscalPara>(&TFrm_FiscalPara::cbx1);
    fillGood(form.get());
    form->cbx1->setCurrentIndex(-1);
    EXPECT_FALSE(form->btnDownClick());
    EXPECT_TRUE(queued().empty());
    QStringList all;
    // With nothing queued there is no file name to check, so the whole temporary folder is
    // searched, subfolders included.
    QDirIterator it(SysInfo.TempPath, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        all << it.next();
    EXPECT_TRUE(all.isEmpty()) << str(all.join(QLatin1Char(' ')));
}

TEST_F(FiscalFormTest, TypingACodeListsOfficesAndChoosingOneTakesItsCode)
{
    // The list is copied from the source tree into the test's program folder, as SysInfo.AppPath
    // is where the next step loads it from.
    folder.writeFile(QStringLiteral("KodyUS.csv"), readAll(QStringLiteral(QELM_SOURCE_DIR "/tests/fixtures/KodyUS.csv")));
    QString error;
    ASSERT_TRUE(LoadTaxOfficeList(SysInfo.AppPath + QStringLiteral("KodyUS.csv"), &error)) << str(error);
    auto form = create<TFrm_FiscalPara>(&TFrm_FiscalPara::cbx1);
    form->edt_TaxOfficeCode->setText(QStringLiteral("wzorc"));
    ASSERT_EQ(form->cbx_TaxOfficeName->count(), 1);
    EXPECT_EQ(form->cbx_TaxOfficeName->currentIndex(), -1); // a list, not yet a choice
    EXPECT_EQ(form->edt_TaxOfficeCode->text(), QStringLiteral("wzorc"));
    // Choosing an office writes its code into the edit field, and that change starts the search
    // again and rebuilds this very list. The code has to survive the rebuild even though the
    // choice does not.
    form->cbx_TaxOfficeName->setCurrentIndex(0);
    EXPECT_EQ(form->edt_TaxOfficeCode->text(), QStringLiteral("0271"));
    // The search ran again for the code: its office is listed, nothing chosen.
    ASSERT_EQ(form->cbx_TaxOfficeName->count(), 1);
    EXPECT_EQ(form->cbx_TaxOfficeName->currentIndex(), -1);

    form->edt_TaxOfficeCode->setText(QStringLiteral("14"));
    EXPECT_EQ(form->cbx_TaxOfficeName->count(), 2);
    // Without a list the code can still be typed.
    TaxOfficeList.clear();
    form->edt_TaxOfficeCode->setText(QStringLiteral("9876"));
    EXPECT_EQ(form->cbx_TaxOfficeName->count(), 0);
    EXPECT_EQ(form->edt_TaxOfficeCode->text(), QStringLiteral("9876"));
}

} // namespace
