// The parameter dialog end to end: the main window opens it, Upload reads the
// simulated register's settings block into the dialog, and a Download of one
// page sends the register its own block with only that page's change.

#include "params/SettingsHook.h"
#include "params/SettingsPatch.h"
#include "params/SettingsSchema.h"
#include "params/ui/ParaDlg.h"
#include "tests/e2e/FormE2ESupport.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>

namespace {

constexpr int SettingsEcrId = 0x0103;
const QString Def = QStringLiteral("Default");

// The register's block: every key of machine type 0 written over a pattern,
// with rates of its own.
QByteArray RegisterBlock()
{
    SettingsValues v;
    v.setMachineType(0);
    for (int i : SettingsSchemaFor(0))
        v.set(i, v.value(i));
    v.set(SettingsFileKind::Config, Def, QStringLiteral("VAT1"), QStringLiteral("21.00"));
    v.set(SettingsFileKind::Config, Def, QStringLiteral("VAT2"), QStringLiteral("09.50"));
    v.set(SettingsFileKind::Config, Def, QStringLiteral("VAT3"), QStringLiteral("04.00"));
    v.set(SettingsFileKind::Config, Def, QStringLiteral("Free Tax"), QStringLiteral("5"));
    v.set(SettingsFileKind::Config, Def, QStringLiteral("ClerkName2"), QStringLiteral("EWA"));
    // Fares by days: the range boundaries are plain numbers then.
    v.set(SettingsFileKind::Config, SettingsTicketSection, QStringLiteral("Hours or Days calculating fares"),
          QStringLiteral("1"));
    QByteArray block(SettingsBlockSize, '\0');
    for (int i = 0; i < SettingsBlockSize; ++i)
        block[i] = char(i * 7);
    for (int part = 0; part < 6; ++part) {
        QString error;
        EXPECT_TRUE(PatchSettingsBlock(block, part, 0, v, &error)) << error.toStdString();
    }
    return block;
}

class SettingsUploadE2E : public MainWindowE2E {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(startProgram(0));
        InstallNetworkWorkers(&pinger);
        InstallSettingsPatchHook();
        ASSERT_NO_FATAL_FAILURE(openWindow());

        const QString fixtures = simDir.path() + QStringLiteral("/fixtures");
        downloads = simDir.path() + QStringLiteral("/register");
        QDir().mkpath(fixtures);
        fixture = RegisterBlock();
        ASSERT_NO_FATAL_FAILURE(StartSettingsSim(sim, SettingsEcrId, fixtures, downloads, fixture));
    }

    QString downloads;
    QByteArray fixture;
};

TEST_F(SettingsUploadE2E, UploadFillsTheDialogAndADownloadChangesOnlyTheEditedRate)
{
    window->menuItem(QStringLiteral("mnuParam"))->trigger();
    ASSERT_NE(ParaDlg, nullptr);
    ASSERT_EQ(ParaDlg->cbx1->count(), 1);
    ParaDlg->cbx1->setCurrentIndex(0);
    EXPECT_EQ(ParaDlg->VATME[1]->text(), QStringLiteral("23.00")); // nothing read yet

    ParaDlg->btnUp->click();
    const int up = lastQueuedTask();
    ASSERT_GT(up, 0) << str(lastMessage());
    ASSERT_EQ(str(runTask(up)), "done");

    // The received block reached the dialog and the settings files.
    ASSERT_NE(ParaDlg, nullptr);
    EXPECT_EQ(ParaDlg->VATME[1]->text(), QStringLiteral("21.00"));
    EXPECT_EQ(ParaDlg->VATME[2]->text(), QStringLiteral("09.50"));
    EXPECT_EQ(ParaDlg->VATME[3]->text(), QStringLiteral("04.00"));
    EXPECT_EQ(ParaDlg->cbb1->currentIndex(), 5);
    EXPECT_FALSE(ParaDlg->VATME[6]->isEnabled());
    EXPECT_EQ(ParaDlg->ClerkNameEd[2]->text(), QStringLiteral("EWA"));
    EXPECT_TRUE(dialogs.shown.isEmpty()) << str(lastMessage());

    // One rate changed on its page, then sent.
    ParaDlg->ShowPage(TParaDlg::PageVat);
    ParaDlg->VATME[3]->setText(QStringLiteral("06.00"));
    ParaDlg->btnDown->click();
    const int down = lastQueuedTask();
    ASSERT_GT(down, up) << str(lastMessage());
    ASSERT_EQ(str(runTask(down)), "done");

    const QByteArray sent = readAll(downloads + QStringLiteral("/90-00.bin"));
    ASSERT_EQ(sent.size(), SettingsBlockSize);
    int vatOffset = 0, vatSize = 0;
    ASSERT_TRUE(FieldElementRange(0, SettingsField::VatRates, 2, &vatOffset, &vatSize));
    int changed = 0;
    for (int i = 0; i < SettingsBlockSize; ++i) {
        if (sent[i] == fixture[i])
            continue;
        ++changed;
        EXPECT_TRUE(i >= vatOffset && i < vatOffset + vatSize) << "byte " << i << " changed";
    }
    EXPECT_GT(changed, 0);
    QString rate;
    ASSERT_TRUE(ReadSettingsField(sent, 0, SettingsField::VatRates, 2, &rate));
    EXPECT_EQ(rate.toDouble(), 6.0) << rate.toStdString();
}

} // namespace
