/*
 * Drives a real TParaDlg through its controls and checks what reaches the task queue, the settings
 * files and the screen. The fixture supplies one register and a small config file; a test then
 * sets the machine type and writes its settings before create(), because the dialog loads them
 * when shown. Message boxes and file choosers go through the dialogs member, which records the
 * texts and hands out queued file names. Mode, line width and hooks are globals that outlive a
 * dialog, so tests set the ones they depend on and TearDown clears the hooks.
 */
#include "params/ui/ParaDlg.h"

#include "comm/RegisterArrays.h"
#include "comm/TaskQueue.h"
#include "core/DataModule.h"
#include "core/IniFile.h"
#include "core/Language.h"
#include "core/ModelLimits.h"
#include "core/SysInfo.h"
#include "core/table/TdxMemData.h"
#include "app/FormMenu.h"
#include "app/MainWindow.h"
#include "core/ui/McTypeSetForm.h"
#include "core/ui/RadioGroup.h"
#include "params/SettingsPatch.h"
#include "params/SettingsSchema.h"
#include "params/TicketRules.h"
#include "params/ui/TicketPages.h"
#include "tests/params/SendWheel.h"
#include "tests/support/DataModuleFixture.h"
#include "tests/support/TestDialogs.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestRegisters.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QTest>
#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace {

constexpr int EcrId = 7;
const QString Def = QStringLiteral("Default");

// One row of the task table, cut down to the fields the tests compare.
struct QueuedTask {
    int cmd;
    int part;
    QString file;
    bool print;
    int ecr;
};

class ParaDlgTest : public DataModuleFixture {
protected:
    void SetUp() override
    {
        folder.writeConfig("[LANGUAGE]\r\ndefault=1\r\n");
        ASSERT_NO_FATAL_FAILURE(openDataModule());
        ASSERT_NO_FATAL_FAILURE(
            AddRegisterRow({.id = EcrId, .name = QStringLiteral("Shop"), .order = 1, .port = 5001}));
        // The row for the register has to be in the table first, since the arrays are built from
        // it.
        BuildRegisterArrays(DM->dxMDIpSet);
        // Type 0 is the starting point; a test for another type calls setMachineType again before
        // it creates the dialog.
        setMachineType(0);
    }

    void TearDown() override
    {
        // The dialog goes first, while the register arrays and the data module it was built on
        // still exist.
        dlg.reset();
        // Tests install lambdas that capture their local counters by reference; a hook left in
        // place would write to a dead variable in a later test.
        TicketModeChangedHook() = nullptr;
        McTypeHooks().closeParameterDialog = nullptr;
        ClearRegisterArrays();
        DataModuleFixture::TearDown();
    }

    // A new dialog, shown: it loads everything from the settings files.
    TParaDlg *create()
    {
        // Destroys the old dialog before the new one is built. The assignment below alone would
        // construct the second while the first still lives.
        dlg.reset();
        dlg = std::make_unique<TParaDlg>();
        dlg->resize(900, 600);
        dlg->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
        // The register list is filled by hand, with the register's number as item data. The
        // current entry is the register that download and upload work for.
        dlg->cbx1->addItem(QStringLiteral("Shop"), EcrId);
        dlg->cbx1->setCurrentIndex(0);
        return dlg.get();
    }

    std::vector<QueuedTask> queued() const
    {
        std::vector<QueuedTask> out;
        const TdxMemData &q = DM->dxCurTask;
        // Tests take back() for the newest task, which relies on rows being stored in the order
        // they were queued.
        for (int pos = 0; pos < q.storedRecordCount(); ++pos) {
            const auto v = [&](const char *f) { return q.storedValue(QString::fromLatin1(f), pos); };
            out.push_back({v("arrCmd").toInt(), v("arrSettingsPart").toInt(), v("arrFileName").toString(),
                           v("arrIsPrn").toBool(), v("arrQelmId").toInt()});
        }
        return out;
    }

    QString lastMessage() const { return dialogs.shown.isEmpty() ? QString() : dialogs.shown.last().text; }

    QString configValue(const QString &section, const QString &key) const
    {
        IniFile ini(ConfigIniPath());
        // The fallback text tells a missing key from one that is present but empty. The file is
        // opened anew at each call, so the answer is what is on disk.
        return ini.readString(section, key, QStringLiteral("<none>"));
    }

    TestDialogs dialogs;
    std::unique_ptr<TParaDlg> dlg;
};

// --------------------------------------------------------------- Download

TEST_F(ParaDlgTest, DownloadPatchesThePartOfThePageOnShow)
{
    struct Case {
        int page;
        int part;
    };
    // Several pages share a part: 2 and 5 both send part 5, 4 and 8 send part 3, 6 and 7 send part
    // 4. Page and part numbers are therefore not interchangeable.
    const Case cases[] = {{0, 0}, {1, 1}, {2, 5}, {3, 2}, {4, 3}, {5, 5}, {6, 4}, {7, 4}, {8, 3}};
    create();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.page);
        dlg->ShowPage(c.page);
        // Tasks of earlier pages stay in the queue, so each pass counts from its own starting
        // size.
        const size_t before = queued().size();
        ASSERT_TRUE(dlg->btnDownClick()) << str(lastMessage());
        EXPECT_EQ(dlg->SelectedPart, c.part);
        ASSERT_EQ(queued().size(), before + 1);
        const QueuedTask t = queued().back();
        EXPECT_EQ(t.cmd, int(ctDnPSetting));
        EXPECT_EQ(t.part, c.part);
        EXPECT_EQ(t.ecr, EcrId);
        EXPECT_TRUE(t.print);
        EXPECT_TRUE(t.file.startsWith(SysInfo.TempPath)) << str(t.file);
        EXPECT_TRUE(QFileInfo(t.file).fileName().startsWith(QStringLiteral("dnSet"))) << str(t.file);
        // It will hold the clerks' passwords.
        EXPECT_EQ(QFile::permissions(t.file) & OthersAccess, 0) << str(t.file);
    }
    // The settings were saved before the tasks were queued: the worker reads them.
    EXPECT_EQ(configValue(Def, QStringLiteral("VAT1")), QStringLiteral("23.00"));
}

TEST_F(ParaDlgTest, DownloadWithoutARegisterQueuesNothingAndSaysNothing)
{
    create();
    // Index -1 means that no register is chosen. The refusal shows no message, so the return
    // values and the empty queue are the evidence.
    dlg->cbx1->setCurrentIndex(-1);
    EXPECT_FALSE(dlg->btnDownClick());
    EXPECT_FALSE(dlg->btnUpClick());
    EXPECT_TRUE(queued().empty());
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

// One filling of the header page and the message expected for it. The streets are given as lengths
// because their sum decides: 40 + 29 = 69 is accepted, 40 + 30 = 70 is refused.
struct AddressCase {
    const char *name;
    int street1;
    int street2;
    const char *postal;
    const char *taxpayer;
    const char *city;
    const char *message; // empty: queued
};

class ParaDlgAddress : public ParaDlgTest, public ::testing::WithParamInterface<AddressCase> {};

TEST_P(ParaDlgAddress, HeaderPartOfTypes5To7IsCheckedBeforeAnythingIsQueued)
{
    const AddressCase &c = GetParam();
    // The three types must give the same verdict for the same input. The queue lives on across the
    // passes, hence the comparison with its size before each download.
    for (int type : {5, 6, 7}) {
        SCOPED_TRACE(type);
        setMachineType(type);
        create();
        dlg->ShowPage(TParaDlg::PageHeader);
        dlg->L[2]->setText(QString::fromLatin1(c.taxpayer));
        dlg->City->setText(QString::fromLatin1(c.city));
        dlg->Street1->setText(QString(c.street1, QLatin1Char('a')));
        dlg->Street2->setText(QString(c.street2, QLatin1Char('b')));
        dlg->edtPostalCode->setText(QString::fromLatin1(c.postal));
        dialogs.shown.clear();
        const size_t before = queued().size();
        const bool ok = dlg->btnDownClick();
        // With a message expected, the download must fail, queue nothing and show exactly one box.
        // Without one, it must queue part 1.
        if (*c.message) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(queued().size(), before);
            ASSERT_EQ(dialogs.shown.size(), 1);
            EXPECT_TRUE(lastMessage().contains(QString::fromLatin1(c.message))) << str(lastMessage());
        } else {
            EXPECT_TRUE(ok) << str(lastMessage());
            ASSERT_EQ(queued().size(), before + 1);
            EXPECT_EQ(queued().back().part, 1);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ParaDlgAddress,
                         ::testing::Values(AddressCase{"StreetsOver69", 40, 30, "12345", "FIRMA", "Lodz", "69"},
                                           AddressCase{"Streets69", 40, 29, "12345", "FIRMA", "Lodz", ""},
                                           AddressCase{"OneLongStreet", 43, 0, "12345", "FIRMA", "Lodz", ""},
                                           AddressCase{"PostalCodeShort", 10, 10, "1234", "FIRMA", "Lodz",
                                                       "Postal code"},
                                           AddressCase{"NoTaxpayer", 10, 10, "12345", "  ", "Lodz", "taxpayer"},
                                           AddressCase{"NoCity", 10, 10, "12345", "FIRMA", "", "City"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(ParaDlgTest, ClerkPartNeedsAManager)
{
    create();
    dlg->ShowPage(TParaDlg::PageClerk);
    // Gives the clerks types 1 and 0 in turn, so none of the eight has type 2, the one that
    // satisfies the check further down.
    for (int n = 1; n <= 8; ++n)
        dlg->ClerkCbb[n]->setCurrentIndex(n % 2);
    EXPECT_FALSE(dlg->btnDownClick());
    EXPECT_TRUE(queued().empty());
    EXPECT_EQ(lastMessage(), GetLangString(23014));
    // Needed besides the comparison above: if the language text were missing, two empty strings
    // would compare equal and the test would pass without a message.
    EXPECT_FALSE(lastMessage().isEmpty());

    // From the privilege page too; one manager is enough.
    dlg->ShowPage(TParaDlg::PagePrivilege);
    EXPECT_FALSE(dlg->btnDownClick());
    dlg->ClerkCbb[8]->setCurrentIndex(2);
    EXPECT_TRUE(dlg->btnDownClick()) << str(lastMessage());
    ASSERT_EQ(queued().size(), 1u);
    EXPECT_EQ(queued()[0].part, 3);
}

TEST_F(ParaDlgTest, UploadQueuesTheSettingsReadWithAFileOfTheRegister)
{
    create();
    ASSERT_TRUE(dlg->btnUpClick()) << str(lastMessage());
    ASSERT_EQ(queued().size(), 1u);
    const QueuedTask t = queued()[0];
    EXPECT_EQ(t.cmd, int(ctUpPSetting));
    EXPECT_FALSE(t.print);
    EXPECT_EQ(t.ecr, EcrId);
    // An upload's file lies in DuFilePath and carries the register number, here "upSet_7_", while
    // a download's file is made in TempPath without it.
    EXPECT_TRUE(t.file.startsWith(SysInfo.DuFilePath)) << str(t.file);
    EXPECT_TRUE(QFileInfo(t.file).fileName().startsWith(QStringLiteral("upSet_%1_").arg(EcrId))) << str(t.file);
    // The register's block holds the clerks' passwords.
    EXPECT_EQ(QFile::permissions(t.file) & OthersAccess, 0) << str(t.file);
}

// ------------------------------------------------------------------ edits

TEST_F(ParaDlgTest, EnlargedHeaderLineIsCutToHalfTheWidth)
{
    setMachineType(1); // 40-character lines
    create();
    const QString text(35, QLatin1Char('x'));
    dlg->head[2]->setText(text);
    // 35 characters still fit the normal width of 40, so any loss seen later comes from the switch
    // to enlarged print.
    ASSERT_EQ(dlg->head[2]->text(), text);
    // Enlarging halves the room from 40 to 20, and the 15 characters beyond it are cut at once.
    // Switching back is checked for the limit alone.
    dlg->ck_bold[2]->click();
    EXPECT_EQ(dlg->head[2]->text(), QString(20, QLatin1Char('x')));
    EXPECT_EQ(dlg->head[2]->maxLength(), 20);
    dlg->ck_bold[2]->click();
    EXPECT_EQ(dlg->head[2]->maxLength(), 40);

    // A line longer than the width (set from outside) is reported on exit.
    HeaderLineWidth = 30;
    dlg->setHeaderLineWidth(30);
    EXPECT_EQ(dlg->head[2]->maxLength(), 30);
    dialogs.shown.clear();
    // QLineEdit cuts text to maxLength in setText, so the limit is raised to 50 to get 35
    // characters into a line that is 30 wide.
    dlg->head[4]->setMaxLength(50);
    dlg->head[4]->setText(QString(35, QLatin1Char('y')));
    dlg->head1Exit();
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_TRUE(lastMessage().contains(QStringLiteral("30"))) << str(lastMessage());
}

TEST_F(ParaDlgTest, NumericEditsOfTypes5To7KeepTheirRanges)
{
    struct Case {
        int edit;
        const char *typed;
        const char *shown;
    };
    // A value out of range mostly falls back to a fixed one, not to the nearest bound: edit 3
    // turns 31 into 1, edit 4 turns 151 into 1 although it accepts 0, and edit 7 turns 3 into 0.
    // Edit 5 does stop at its bound, 8 becoming 7. An empty text stays empty.
    const Case cases[] = {
        {3, "25", "25"}, {3, "31", "1"},    {3, "0", "1"}, {4, "120", "120"}, {4, "151", "1"},
        {4, "0", "0"},   {1, "999", "999"}, {1, "0", "1"}, {5, "8", "7"},     {5, "1", "1"},
        {6, "6", "1"},   {6, "5", "5"},     {7, "3", "0"}, {7, "2", "2"},     {3, "", ""},
    };
    setMachineType(6);
    create();
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.edit) + " " + c.typed);
        dlg->RzMaskEdit[c.edit]->setText(QString::fromLatin1(c.typed));
        // setText causes no change of focus, so the handler for leaving the edit is called
        // directly.
        dlg->numericEditExit(c.edit);
        EXPECT_EQ(dlg->RzMaskEdit[c.edit]->text(), QString::fromLatin1(c.shown));
    }
    // Only digits reach them.
    dlg->RzMaskEdit[4]->clear();
    dlg->RzMaskEdit[4]->setFocus();
    // Real key events are needed here, because setText does not consult the validator.
    QTest::keyClicks(dlg->RzMaskEdit[4], QStringLiteral("1a-2"));
    EXPECT_EQ(dlg->RzMaskEdit[4]->text(), QStringLiteral("12"));
}

TEST_F(ParaDlgTest, ClerkPasswordsAreMaskedAndOnlyDigits)
{
    create();
    for (int n = 1; n <= 8; ++n) {
        EXPECT_EQ(dlg->ClerkPWDEd[n]->echoMode(), QLineEdit::Password);
        EXPECT_EQ(dlg->ClerkPWDEd[n]->maxLength(), 3);
    }
    dlg->ShowPage(TParaDlg::PageClerk);
    dlg->ClerkPWDEd[1]->setFocus();
    // The letters and the space are dropped, and the 4 arrives when the limit of three characters
    // is already reached, which leaves 123.
    QTest::keyClicks(dlg->ClerkPWDEd[1], QStringLiteral("1a2 b34"));
    EXPECT_EQ(dlg->ClerkPWDEd[1]->text(), QStringLiteral("123"));
}

TEST_F(ParaDlgTest, TaxFreeLetterDisablesItsRate)
{
    create();
    dlg->cbb1->setCurrentIndex(2); // C
    // The combo counts from 0 and the rates from 1, so index 2 disables rate 3.
    for (int n = 1; n <= 9; ++n)
        EXPECT_EQ(dlg->VATME[n]->isEnabled(), n != 3) << n;
    // The rate was 05.00 by default: choosing it as tax-free replaces its value with 99.99 as well
    // as disabling it.
    EXPECT_EQ(dlg->VATME[3]->text(), QStringLiteral("99.99"));
    dlg->cbb1->setCurrentIndex(0);
    EXPECT_TRUE(dlg->VATME[3]->isEnabled());
    EXPECT_FALSE(dlg->VATME[1]->isEnabled());
}

TEST_F(ParaDlgTest, NoTaxFreeRateLeavesEveryRateEditable)
{
    folder.writeConfig("[Default]\r\nFree Tax=-1\r\nVAT5=07.50\r\n");
    create();
    EXPECT_EQ(dlg->cbb1->currentIndex(), -1);
    for (int n = 1; n <= 9; ++n)
        EXPECT_TRUE(dlg->VATME[n]->isEnabled()) << n;
    EXPECT_EQ(dlg->VATME[5]->text(), QStringLiteral("07.50"));
    // Saving must write -1 back. A missing choice stored as 0 would make the first rate tax-free
    // at the next load.
    ASSERT_TRUE(dlg->SaveSettings(ConfigIniPath()));
    EXPECT_EQ(configValue(Def, QStringLiteral("Free Tax")), QStringLiteral("-1"));
    EXPECT_EQ(configValue(Def, QStringLiteral("VAT5")), QStringLiteral("07.50"));
}

TEST_F(ParaDlgTest, MissingDefaultSectionShowsTheSchemaDefaults)
{
    create();
    // The defaults for rates 1 to 9. The tax-free default is index 4, so the fifth rate starts out
    // disabled.
    const char *const rates[] = {"23.00", "08.00", "05.00", "00.00", "99.99", "99.99", "99.99", "99.99", "99.99"};
    for (int n = 1; n <= 9; ++n)
        EXPECT_EQ(dlg->VATME[n]->text(), QLatin1String(rates[n - 1])) << n;
    EXPECT_EQ(dlg->cbb1->currentIndex(), 4); // E
    EXPECT_FALSE(dlg->VATME[5]->isEnabled());
    EXPECT_EQ(dlg->PrnSpeedSE->value(), 3);
    EXPECT_EQ(dlg->se_dark->value(), 4);
    EXPECT_EQ(dlg->cb_scale->currentIndex(), 1);
    EXPECT_EQ(dlg->DecRateME->text(), QStringLiteral("00.00"));
    // The boxes take the schema's defaults: the dialog keeps no table of its own.
    for (int mn : {1, 2, 3, 6, 11, 13, 21, 26, 30}) {
        // The key takes both digits of the number: 3 gives Flag03 and 26 gives Flag26.
        const int entry = FindSettingsSchemaEntry(SettingsFileKind::Config, Def,
                                                  QStringLiteral("Flag%1%2").arg(mn / 10).arg(mn % 10), 0);
        // Fatal on purpose: a negative entry would be used as an index in the next check.
        ASSERT_GE(entry, 0) << mn;
        EXPECT_EQ(dlg->Flags[mn]->isChecked(), SettingsSchema()[entry].defaultValue == QLatin1String("1")) << mn;
    }
}

TEST_F(ParaDlgTest, HiddenPrintSpeedIsLoadedFromItsKey)
{
    folder.writeConfig("[Default]\r\nPrint Speed=5\r\n");
    create();
    // The default is 3, so a 5 can come from nowhere but the file.
    EXPECT_EQ(dlg->PrnSpeedSE->value(), 5);
    ASSERT_TRUE(dlg->SaveSettings(ConfigIniPath()));
    EXPECT_EQ(configValue(Def, QStringLiteral("Print Speed")), QStringLiteral("5"));
}

TEST_F(ParaDlgTest, NonNumericValueIsRefusedBeforeAnythingIsWritten)
{
    setMachineType(6);
    // Kept as bytes, so the comparisons below notice any rewrite of the file, even one that leaves
    // the values the same.
    const QByteArray config = "[LANGUAGE]\r\ndefault=1\r\n[Default]\r\nEcrNOInShop=3\r\n";
    folder.writeConfig(config);
    create();
    EXPECT_EQ(dlg->RzMaskEdit[1]->text(), QStringLiteral("3"));
    // An empty text is not a number. A valid change to the first rate goes with it, so a save that
    // wrote some keys before meeting the bad one would show in the file.
    dlg->RzMaskEdit[1]->clear();
    dlg->VATME[1]->setText(QStringLiteral("11.00"));
    dialogs.shown.clear();
    EXPECT_FALSE(dlg->SaveSettings(ConfigIniPath()));
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(readAll(ConfigIniPath()), config);

    // Download stops there too: nothing saved, nothing queued.
    dlg->ShowPage(TParaDlg::PageVat);
    EXPECT_FALSE(dlg->btnDownClick());
    EXPECT_TRUE(queued().empty());
    EXPECT_EQ(readAll(ConfigIniPath()), config);
}

// ------------------------------------------------------ save and load

// Every control the operator sees on the dialog's own pages, by name.
std::map<QString, QString> Snapshot(TParaDlg *d)
{
    std::map<QString, QString> out;
    // The ticket and price list pages and the two register controls are left out of the snapshot,
    // together with everything inside them.
    const QList<QWidget *> own = {d->pages->ticketPage(), d->pages->priceListPage(), d->cbx1, d->cleQelm};
    const auto shown = [&](QWidget *w) {
        // The clerk and tax-free combos are hidden off their pages only.
        if (QRegularExpression(QStringLiteral("^cbb(1|1[0-7])$")).match(w->objectName()).hasMatch())
            return true;
        // Up to the page: the page stack hides every page but one.
        for (QWidget *p = w; p && p != d; p = p->parentWidget()) {
            if (own.contains(p))
                return false;
            // Reaching the scroll area ends the climb with "shown", before the page around it is
            // asked, which is hidden whenever another page is on show.
            if (qobject_cast<QScrollArea *>(p))
                return true;
            // isHidden() answers for this widget's own state and not for its parents', so the
            // climb has to ask each level in turn.
            if (p->isHidden())
                return false;
        }
        return true;
    };
    for (QWidget *w : d->findChildren<QWidget *>()) {
        // Qt gives its internal parts names starting with qt_, such as the line edit inside a spin
        // box, which would record the same value twice. Without a name there is no key for the
        // map.
        if (w->objectName().isEmpty() || w->objectName().startsWith(QLatin1String("qt_")) || !shown(w))
            continue;
        if (auto *c = qobject_cast<QCheckBox *>(w))
            out[w->objectName()] = c->isChecked() ? "1" : "0";
        else if (auto *c = qobject_cast<QComboBox *>(w))
            out[w->objectName()] = QString::number(c->currentIndex());
        else if (auto *e = qobject_cast<QLineEdit *>(w))
            out[w->objectName()] = e->text();
        else if (auto *s = qobject_cast<QSpinBox *>(w))
            out[w->objectName()] = QString::number(s->value());
        else if (auto *r = qobject_cast<TRadioGroup *>(w))
            out[w->objectName()] = QString::number(r->itemIndex());
    }
    return out;
}

// Changes every control away from what it shows, keeping values it accepts.
void ChangeEverything(TParaDlg *d)
{
    for (QWidget *w : d->findChildren<QWidget *>()) {
        // The register choice stays as it is. The tax-free combo waits until the end, because
        // changing it overwrites and disables a rate.
        if (w == d->cbx1 || w == d->cbb1 || w == d->RadioGroup1 || w->objectName().startsWith(QLatin1String("qt_")))
            continue;
        if (auto *c = qobject_cast<QCheckBox *>(w)) {
            c->setChecked(!c->isChecked());
        } else if (auto *c = qobject_cast<QComboBox *>(w)) {
            // A combo with one entry has nothing to move to, and with none the remainder below
            // would divide by zero. The last entry wraps to the first.
            if (c->count() > 1)
                c->setCurrentIndex((c->currentIndex() + 1) % c->count());
        } else if (auto *e = qobject_cast<QLineEdit *>(w)) {
            // setText bypasses the validator, so the value must suit the edit by itself. Masked
            // edits get 12.34, a pattern with a decimal point 12.50 and other patterns 2. Free
            // text is built from the control's name, so values swapped between two edits would be
            // noticed.
            if (!e->inputMask().isEmpty()) {
                e->setText(QStringLiteral("12.34"));
            } else if (auto *v = qobject_cast<const QRegularExpressionValidator *>(e->validator())) {
                e->setText(v->regularExpression().pattern().contains(QLatin1String("\\.")) ? QStringLiteral("12.50")
                                                                                           : QStringLiteral("2"));
            } else {
                e->setText(QStringLiteral("T%1").arg(w->objectName()).left(e->maxLength()));
            }
        } else if (auto *s = qobject_cast<QSpinBox *>(w)) {
            // Takes the minimum plus 1, or plus 2 if the box already shows that, so the new value
            // differs from the old.
            s->setValue(s->value() == s->minimum() + 1 ? s->minimum() + 2 : s->minimum() + 1);
        }
    }
    // The loop has no branch for radio groups; subtracting from 1 flips this one between its two
    // choices.
    d->RangeType4->setItemIndex(1 - d->RangeType4->itemIndex());
    d->cbb1->setCurrentIndex(2);
}

TEST_F(ParaDlgTest, SaveThenLoadKeepsEveryControl)
{
    for (int type : {0, 2, 6}) {
        SCOPED_TRACE(type);
        setMachineType(type);
        // Both files go, so each machine type starts from defaults and not from what the previous
        // pass saved.
        QFile::remove(ConfigIniPath());
        QFile::remove(PrivilegeIniPath());
        create();
        ChangeEverything(dlg.get());
        // Read straight from the control and compared separately, so it is covered even where the
        // snapshot leaves it out as hidden.
        const bool flag26 = dlg->Flags[26]->isChecked();
        const auto before = Snapshot(dlg.get());
        // Guards the comparison: with an empty snapshot the loop below would check nothing and
        // pass.
        ASSERT_GT(before.size(), 100u);
        ASSERT_TRUE(dlg->SaveSettings(ConfigIniPath())) << str(lastMessage());
        // The privileges live in a file of their own, one section for each type, so the type on
        // show is saved by a separate call.
        ASSERT_TRUE(dlg->SaveSettingsSection(PrivilegeIniPath(), dlg->ShownPrivilegeType()));

        create();
        const auto after = Snapshot(dlg.get());
        if (type < 5) {
            EXPECT_EQ(dlg->Flags[26]->isChecked(), flag26);
        }
        // Walks the earlier snapshot, so a control that vanished after the reload fails the test
        // by name.
        for (const auto &[name, value] : before) {
            const auto it = after.find(name);
            ASSERT_NE(it, after.end()) << str(name);
            EXPECT_EQ(it->second, value) << str(name);
        }
    }
}

TEST_F(ParaDlgTest, PrivilegeTypesKeepTheirOwnValuesAndNames)
{
    create();
    dlg->ShowPage(TParaDlg::PagePrivilege);
    // Type 4 gets a name and switches; type 0 keeps its own.
    dlg->RadioGroup1->button(4)->click();
    EXPECT_EQ(dlg->ShownPrivilegeType(), 4);
    // Switch 0 is off for type 4 and on for type 0, which lets the later checks tell whose values
    // are on show.
    EXPECT_FALSE(dlg->PRIVILEGE[0]->isChecked());
    dlg->edtPrivilegeName->setText(QStringLiteral("SZEF"));
    dlg->PRIVILEGE[13]->setChecked(true);
    // Leaving the name edit is what updates the clerks' combos, and setText alone does not trigger
    // it.
    dlg->edtPrivilegeNameExit();
    EXPECT_EQ(dlg->ClerkCbb[1]->itemText(4), QStringLiteral("SZEF"));
    dlg->RadioGroup1->button(0)->click();
    EXPECT_EQ(dlg->edtPrivilegeName->text(), QStringLiteral("CASHIER"));
    EXPECT_TRUE(dlg->PRIVILEGE[0]->isChecked());
    EXPECT_FALSE(dlg->PRIVILEGE[13]->isChecked());
    dlg->RadioGroup1->button(4)->click();
    EXPECT_TRUE(dlg->PRIVILEGE[13]->isChecked());

    IniFile ini(PrivilegeIniPath());
    EXPECT_EQ(ini.readString(QStringLiteral("PrivilegeType4"), QStringLiteral("Privilege Name")), "SZEF");
    // Type 1 was never on show, so no section may have been written for it.
    EXPECT_FALSE(ini.sectionExists(QStringLiteral("PrivilegeType1")));

    // A clerk's privilege type is written at once.
    dlg->ClerkCbb[5]->setCurrentIndex(4);
    // Qt emits activated() for a choice by the user, not for setCurrentIndex, so the signal is
    // sent by hand.
    emit dlg->ClerkCbb[5]->activated(4);
    // The clerk's key is Flag5, with no leading zero, unlike the two-digit form that the check
    // boxes use.
    EXPECT_EQ(configValue(Def, QStringLiteral("Flag5")), QStringLiteral("4"));
}

TEST_F(ParaDlgTest, SavedTextFileOfType6HoldsThePrintingQuality)
{
    setMachineType(6);
    create();
    dlg->RzMaskEdit[6]->setText(QStringLiteral("4"));
    const QString file = folder.file(QStringLiteral("settings"));
    dialogs.fileNames << file;
    dlg->btnSaveClick();
    // The chosen name had no extension, so .txt was added by the save.
    IniFile ini(file + QStringLiteral(".txt"));
    EXPECT_EQ(ini.readString(Def, QStringLiteral("Print Speed")), QStringLiteral("4"));
    // Saving to a file of the operator's choice must leave the program's own configuration alone.
    EXPECT_EQ(configValue(Def, QStringLiteral("Print Speed")), QStringLiteral("<none>"));

    // Another value is shown first, so that the 4 seen after opening can come from the file alone.
    dlg->RzMaskEdit[6]->setText(QStringLiteral("2"));
    dialogs.fileNames << file + QStringLiteral(".txt");
    dlg->Button1Click();
    EXPECT_EQ(dlg->RzMaskEdit[6]->text(), QStringLiteral("4"));
}

// --------------------------------------------------- settings blocks

// A block holding a few values of the machine type, the rest zero.
QByteArray MakeBlock(int type)
{
    SettingsValues v;
    v.setMachineType(type);
    v.set(SettingsFileKind::Config, Def, QStringLiteral("VAT1"), QStringLiteral("12.00"));
    v.set(SettingsFileKind::Config, Def, QStringLiteral("VAT2"), QStringLiteral("07.00"));
    v.set(SettingsFileKind::Config, Def, QStringLiteral("Free Tax"), QStringLiteral("3"));
    v.set(SettingsFileKind::Config, Def, QStringLiteral("ClerkName1"), QStringLiteral("ANNA"));
    v.set(SettingsFileKind::Config, Def, QStringLiteral("BCode2"), QStringLiteral("9"));
    QByteArray block(SettingsBlockSize, '\0');
    // All six parts are patched, so each value reaches the block whichever part it belongs to.
    for (int part = 0; part < 6; ++part) {
        QString error;
        EXPECT_TRUE(PatchSettingsBlock(block, part, type, v, &error)) << str(error);
    }
    return block;
}

TEST_F(ParaDlgTest, ReceivedSettingsBlockIsSavedAndShown)
{
    create();
    const QString file = folder.file(QStringLiteral("upSet.hex"));
    writeAll(file, MakeBlock(0));
    ASSERT_TRUE(dlg->WMSettingsFile(file)) << str(lastMessage());
    // The block's values differ from the defaults, 12.00 against 23.00 here, so an untouched
    // control would fail.
    EXPECT_EQ(dlg->VATME[1]->text(), QStringLiteral("12.00"));
    EXPECT_EQ(dlg->VATME[2]->text(), QStringLiteral("07.00"));
    EXPECT_EQ(dlg->cbb1->currentIndex(), 3);
    EXPECT_EQ(dlg->ClerkNameEd[1]->text(), QStringLiteral("ANNA"));
    EXPECT_EQ(dlg->BCodeSE[2]->value(), 9);
    EXPECT_EQ(configValue(Def, QStringLiteral("VAT1")), QStringLiteral("12.00"));
    EXPECT_EQ(configValue(Def, QStringLiteral("Free Tax")), QStringLiteral("3"));
    // The privileges are saved as well, although MakeBlock sets none of them.
    EXPECT_TRUE(QFile::exists(PrivilegeIniPath()));
}

TEST_F(ParaDlgTest, SettingsFileOfAnotherSizeIsRefused)
{
    const QByteArray config = readAll(ConfigIniPath());
    create();
    // Too short, empty and one byte too long: the size must match exactly, and nothing is taken
    // from a file of another length.
    for (int size : {100, 0, SettingsBlockSize + 1}) {
        SCOPED_TRACE(size);
        const QString file = folder.file(QStringLiteral("short.hex"));
        writeAll(file, QByteArray(size, '\x05'));
        dialogs.shown.clear();
        EXPECT_FALSE(dlg->WMSettingsFile(file));
        ASSERT_EQ(dialogs.shown.size(), 1);
        EXPECT_TRUE(lastMessage().contains(QString::number(size))) << str(lastMessage());
        // A refused file must not leave half an import: the configuration keeps its bytes, and no
        // privilege file appears.
        EXPECT_EQ(readAll(ConfigIniPath()), config);
        EXPECT_FALSE(QFile::exists(PrivilegeIniPath()));
    }
    EXPECT_EQ(dlg->VATME[1]->text(), QStringLiteral("23.00"));
}

TEST_F(ParaDlgTest, OpenHexFileShowsTheBlockWithoutSavingIt)
{
    setMachineType(6);
    create();
    const QByteArray config = readAll(ConfigIniPath());
    // The capital extension checks that a block is recognised whatever the case of the letters.
    const QString file = folder.file(QStringLiteral("block.HEX"));
    writeAll(file, MakeBlock(6));
    dialogs.fileNames << file;
    dlg->Button1Click();
    EXPECT_EQ(dlg->VATME[1]->text(), QStringLiteral("12.00"));
    EXPECT_EQ(dlg->cbb1->currentIndex(), 3);
    // The tax-free value 3 stands for the fourth rate, so the loaded block decides which rate is
    // disabled, too.
    EXPECT_FALSE(dlg->VATME[4]->isEnabled());
    EXPECT_EQ(dlg->ClerkNameEd[1]->text(), QStringLiteral("ANNA"));
    // This is the difference from WMSettingsFile: opening a block fills the controls and writes
    // nothing until the operator saves.
    EXPECT_EQ(readAll(ConfigIniPath()), config);

    // A .hex file that is no settings block changes nothing.
    writeAll(file, QByteArray(10, '\0'));
    dialogs.fileNames << file;
    dialogs.shown.clear();
    dlg->Button1Click();
    EXPECT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dlg->VATME[1]->text(), QStringLiteral("12.00"));
}

// ------------------------------------------------------------ ticket mode

TEST_F(ParaDlgTest, TicketModeSwitchHoldsAtOnce)
{
    // The mode is a global and may still hold what an earlier test left, so it is set before the
    // dialog reads it.
    IsTicketMode = false;
    create();
    int hookCalls = 0;
    TicketModeChangedHook() = [&] { ++hookCalls; };
    // Finds the entry by the page number stored with it, since rows are not in page order. A page
    // that is not listed counts as not hidden, so its absence fails the checks that follow.
    const auto navHidden = [&](int page) {
        for (int i = 0; i < dlg->RzGroup1->count(); ++i)
            if (dlg->RzGroup1->item(i)->data(Qt::UserRole).toInt() == page)
                return dlg->RzGroup1->item(i)->isHidden();
        return false;
    };
    EXPECT_TRUE(navHidden(TParaDlg::PageTicket));
    EXPECT_TRUE(navHidden(TParaDlg::PagePriceList));

    dlg->RangeType4->button(1)->click();
    EXPECT_TRUE(IsTicketMode);
    EXPECT_EQ(hookCalls, 1);
    // The key is on disk although nothing was saved: the switch writes it by itself.
    EXPECT_EQ(configValue(QStringLiteral("Ticket mode"), QStringLiteral("IsTicketMode")), QStringLiteral("1"));
    EXPECT_FALSE(navHidden(TParaDlg::PageTicket));
    EXPECT_FALSE(navHidden(TParaDlg::PagePriceList));
    EXPECT_TRUE(dlg->pages->ticketMode());

    dlg->RangeType4->button(0)->click();
    EXPECT_FALSE(IsTicketMode);
    EXPECT_EQ(configValue(QStringLiteral("Ticket mode"), QStringLiteral("IsTicketMode")), QStringLiteral("0"));
    EXPECT_TRUE(navHidden(TParaDlg::PageTicket));
}

// A settings file of the other mode switches the program's mode, not only
// the dialog's pages.
TEST_F(ParaDlgTest, OpenedFileOfTheOtherModeSwitchesTheProgram)
{
    IsTicketMode = false;
    create();
    int hookCalls = 0;
    TicketModeChangedHook() = [&] { ++hookCalls; };
    const QString file = folder.path() + QStringLiteral("ticket.txt");
    // The file holds the mode and nothing else, so the change seen below can come from this key
    // alone.
    writeAll(file, "[Ticket mode]\r\nIsTicketMode=1\r\n");
    dialogs.fileNames.enqueue(file);
    dlg->Button1Click();
    EXPECT_TRUE(dlg->pages->ticketMode());
    EXPECT_TRUE(IsTicketMode);
    EXPECT_EQ(hookCalls, 1);
    EXPECT_EQ(configValue(QStringLiteral("Ticket mode"), QStringLiteral("IsTicketMode")), QStringLiteral("1"));
}

// A header longer than the line (settings of a wider model) is shown whole
// and named on leaving the edit; nothing is cut behind the operator's back.
TEST_F(ParaDlgTest, LongerLoadedHeaderIsKeptAndNamed)
{
    const QByteArray header(30, 'H');
    folder.writeConfig("[Default]\r\nHeader1=" + header + "\r\n[Ticket mode]\r\nAdditional info5=" + header +
                       "\r\n");
    create();
    // The test has a meaning only while the header is longer than the line, so that is established
    // first.
    ASSERT_LT(HeaderLineWidth, 30);
    EXPECT_EQ(dlg->head[1]->text(), QString::fromLatin1(header));
    const auto *info = dlg->findChild<QLineEdit *>(QStringLiteral("lbledt5"));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->text(), QString::fromLatin1(header));
    dlg->head1Exit();
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_TRUE(dialogs.shown[0].text.contains(QString::number(HeaderLineWidth)));
    // Saving has to carry all 30 characters through, not the part that fits the line.
    ASSERT_TRUE(dlg->SaveSettings(ConfigIniPath()));
    EXPECT_EQ(configValue(Def, QStringLiteral("Header1")), QString::fromLatin1(header));
}

// The long flag page steps with the wheel; a Yes/No combo without the focus
// is never changed by scrolling over it.
TEST_F(ParaDlgTest, WheelStepsTheFlagPageAndNeverChangesAParameter)
{
    setMachineType(6);
    create();
    // The small window makes the page overflow. The events are processed so that the layout and
    // the scroll range are up to date before the maximum is read.
    dlg->resize(700, 300);
    QCoreApplication::processEvents();
    auto *area = dlg->findChild<QScrollArea *>(QStringLiteral("ScrollBox0"));
    ASSERT_NE(area, nullptr);
    QScrollBar *bar = area->verticalScrollBar();
    // Room for more than two steps is needed; otherwise the bar would stop at its end and the
    // exact positions below would not hold.
    ASSERT_GT(bar->maximum(), 2 * PageWheelStep);
    // A delta of 120 is one notch of a usual wheel, and the minus sign scrolls down.
    SendWheel(area->viewport(), -120);
    EXPECT_EQ(bar->value(), PageWheelStep);
    QComboBox *combo = dlg->cmb[1];
    ASSERT_NE(combo, nullptr);
    const int before = combo->currentIndex();
    SendWheel(combo, -120);
    EXPECT_EQ(combo->currentIndex(), before);
    // The combo did not swallow the event: the page under it moved on from one step to two.
    EXPECT_EQ(bar->value(), 2 * PageWheelStep);
    bar->setValue(bar->maximum());
    // A step down from the bottom wraps round to the top.
    SendWheel(area->viewport(), -120);
    EXPECT_EQ(bar->value(), 0);
}

// The dialog sits on a page of the main window: looking at the task pages
// and coming back is no new show and keeps the edits not yet saved; only a
// new show of the dialog itself reloads the settings files.
TEST_F(ParaDlgTest, SwitchingPagesKeepsUnsavedEdits)
{
    folder.writeConfig("[Default]\r\nVAT1=21.00\r\n");
    QTabWidget tabs;
    auto *own = new QWidget;
    auto *history = new QWidget;
    tabs.addTab(own, QStringLiteral("own"));
    tabs.addTab(history, QStringLiteral("history"));
    // This dialog belongs to the page and so to the tab widget on the stack, which frees it at the
    // end of the test; the fixture's own pointer stays empty.
    auto *d = new TParaDlg(own);
    (new QVBoxLayout(own))->addWidget(d);
    tabs.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tabs));
    ASSERT_EQ(d->VATME[1]->text(), QStringLiteral("21.00"));
    d->ShowPage(3);
    // The file says 21.00 and the edit 23.00, so the checks can tell a kept edit from a reload.
    d->VATME[1]->setText(QStringLiteral("23.00"));

    tabs.setCurrentWidget(history);
    tabs.setCurrentWidget(own);
    EXPECT_EQ(d->VATME[1]->text(), QStringLiteral("23.00"));
    EXPECT_EQ(d->pageOnShow(), 3);

    // Hiding and showing the dialog itself counts as a new show, so the typed rate gives way to
    // the file's and the first page returns.
    d->hide();
    d->show();
    EXPECT_EQ(d->VATME[1]->text(), QStringLiteral("21.00"));
    EXPECT_EQ(d->pageOnShow(), 0);
}

TEST_F(ParaDlgTest, NavigationListsThePagesInOrder)
{
    create();
    // The page number expected in each row: row 3, for example, holds page 8. The tax-free combo
    // belongs to the rates page and must be off on the other eight.
    const int order[] = {0, 1, 3, 8, 4, 6, 7, 2, 5};
    ASSERT_EQ(dlg->RzGroup1->count(), 9);
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(dlg->RzGroup1->item(i)->data(Qt::UserRole).toInt(), order[i]);
        dlg->RzGroup1->setCurrentRow(i);
        // setCurrentRow does not emit itemClicked, the signal a mouse click would send, so it is
        // emitted here.
        emit dlg->RzGroup1->itemClicked(dlg->RzGroup1->item(i));
        EXPECT_EQ(dlg->pageOnShow(), order[i]);
        EXPECT_EQ(dlg->cbb1->isVisibleTo(dlg.get()), order[i] == TParaDlg::PageVat);
    }
}

// ---------------------------------------------------------- main window

TEST_F(ParaDlgTest, MainWindowDocksTheDialogOnceAndTheTypeChangeFreesIt)
{
    auto window = std::make_unique<TfrmMain>();
    ConnectForms(*window);
    QAction *item = window->menuItem(QStringLiteral("mnuParam"));
    ASSERT_NE(item, nullptr);
    item->trigger();
    ASSERT_NE(ParaDlg, nullptr);
    // Kept to prove that choosing the menu item again brings back the same dialog instead of
    // building a second one.
    TParaDlg *first = ParaDlg;
    EXPECT_EQ(first->parentWidget(), window->ownPanel());
    EXPECT_EQ(first->cbx1->count(), 1);
    EXPECT_EQ(first->cbx1->itemText(0), QStringLiteral("Shop"));
    item->trigger();
    EXPECT_EQ(ParaDlg, first);

    // Line widths follow the version combo of the window.
    HeaderLineWidth = 20;
    // The dialog does not watch the global; this signal makes it apply the new width to its edits.
    emit window->lineWidthsChanged();
    EXPECT_EQ(first->head[1]->maxLength(), 20);

    // Fatal when the hook is not set, because the next line calls it.
    ASSERT_TRUE(McTypeHooks().closeParameterDialog);
    McTypeHooks().closeParameterDialog();
    EXPECT_EQ(ParaDlg, nullptr);
    item->trigger();
    ASSERT_NE(ParaDlg, nullptr);
    // The dialog is a child of the window's panel and dies with it; the global pointer must be
    // null afterwards, not left dangling.
    window.reset();
    EXPECT_EQ(ParaDlg, nullptr);
}

} // namespace
