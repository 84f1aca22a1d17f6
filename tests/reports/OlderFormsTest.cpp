#include "reports/ui/DataBrowsers.h"
#include "reports/ui/OlderViewers.h"

#include "core/DataModule.h"
#include "core/ModelLimits.h"
#include "core/SysInfo.h"
#include "core/table/TdxMemData.h"
#include "tests/support/DataModuleFixture.h"
#include "tests/support/TestDialogs.h"
#include "tests/support/TestFiles.h"

#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

class OlderForms : public DataModuleFixture {
protected:
    void SetUp() override
    {
        m_locale = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        folder.writeConfig("[LANGUAGE]\r\ndefault=1\r\n");
        ASSERT_NO_FATAL_FAILURE(startProgram(0));
    }
    void TearDown() override
    {
        DataModuleFixture::TearDown();
        QLocale::setDefault(m_locale);
    }
    static void addRow(TdxMemData &list, const QString &file)
    {
        ASSERT_TRUE(list.append());
        list.fieldByName(QStringLiteral("RECV_FILE")).setAsString(file);
        list.fieldByName(QStringLiteral("RECV_QELMID")).setAsInteger(1);
        ASSERT_TRUE(list.post());
    }
    QString dufile(const char *name) const { return folder.path() + QStringLiteral("dufile/") + QLatin1String(name); }

    TestDialogs dialogs;
    QLocale m_locale;
};

TEST_F(OlderForms, DailyViewerShowsTheConvertedBlockOrTheError)
{
    TfrmDailyRpt form;
    form.show();
    QByteArray block(256, '\0');
    block[143] = char(7); // Z 7
    writeAll(dufile("upX_1_a.bin"), block);
    writeAll(dufile("upX_1_b.bin"), block.left(100));
    addRow(DM->dxDailyRpt, dufile("upX_1_a.bin"));
    form.btnShow->click();
    const QStringList lines = form.Memo1->toPlainText().split(QLatin1Char('\n'));
    ASSERT_GT(lines.size(), 20);
    EXPECT_EQ(str(lines[0]), "          DAILY REPORT          ");
    EXPECT_TRUE(lines.contains(QStringLiteral("Z REPORT                       7")));
    for (const QString &l : lines)
        EXPECT_LE(l.size(), 32);
    EXPECT_TRUE(dialogs.shown.isEmpty());

    // A short file: its error is shown, the memo keeps its text.
    addRow(DM->dxDailyRpt, dufile("upX_1_b.bin"));
    form.btnShow->click();
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_TRUE(dialogs.shown[0].text.contains(QStringLiteral("upX_1_b.bin")));
    EXPECT_EQ(form.Memo1->toPlainText().split(QLatin1Char('\n')), lines);

    // The group report viewer has no Save As.
    TfrmGroupRpt group;
    group.Memo1->setPlainText(QStringLiteral("text"));
    dialogs.fileNames.enqueue(folder.path() + QStringLiteral("g.txt"));
    group.btnsaveas->click();
    EXPECT_EQ(dialogs.fileNames.size(), 1);
}

TEST_F(OlderForms, DepartmentBrowserShowAndItsListAcrossARestart)
{
    QByteArray deps(64, '\0');
    deps.replace(0, 5, "FRUIT");
    deps.replace(32, 32, QByteArray(32, '\xFF'));
    writeAll(dufile("upDep_1_a.bin"), deps);
    // An older installation spelled the list file in lower case.
    writeAll(folder.path() + QStringLiteral("data/depdata.txt"), QByteArray());
    {
        TfrmDepData form;
        form.show();
        // Machine type 0 hides both flags.
        EXPECT_FALSE(form.showTable()->fieldDef(form.showTable()->fieldIndex(QStringLiteral("Flag"))).visible);
        addRow(DM->dxDepData, dufile("upDep_1_a.bin"));
        form.btnShow->click();
        TdxMemData &t = *form.showTable();
        ASSERT_EQ(t.recordCount(), 2);
        t.first();
        EXPECT_EQ(str(t.fieldByName(QStringLiteral("Name")).asString()), "FRUIT");
        t.next();
        EXPECT_EQ(str(t.fieldByName(QStringLiteral("Name")).asString()), "GRUPA 2");

        // A missing file stops there: the rows of the file before stay, it
        // is not read again.
        addRow(DM->dxDepData, dufile("none.bin"));
        QFile::remove(dufile("upDep_1_a.bin"));
        form.btnShow->click();
        ASSERT_EQ(dialogs.shown.size(), 1);
        EXPECT_EQ(dialogs.shown[0].icon, QMessageBox::Information);
        EXPECT_EQ(t.recordCount(), 2);
    }
    EXPECT_TRUE(readAll(folder.path() + QStringLiteral("data/depdata.txt")).contains("none.bin"));

    FreeDataModule();
    ASSERT_TRUE(CreateDataModule());
    TfrmDepData again;
    EXPECT_EQ(DM->dxDepData.recordCount(), 2);
}

TEST_F(OlderForms, BrowserDeleteAsksAlsoForARowWithoutFile)
{
    TfrmDepData form;
    form.show();
    addRow(DM->dxDepData, QString());
    addRow(DM->dxDepData, dufile("kept.bin"));
    writeAll(dufile("kept.bin"), QByteArray(64, '\0'));
    DM->dxDepData.first();
    dialogs.answers.enqueue(QMessageBox::No);
    form.btnDelete->click();
    EXPECT_EQ(DM->dxDepData.recordCount(), 2);
    dialogs.answers.enqueue(QMessageBox::Yes);
    form.btnDelete->click();
    ASSERT_EQ(dialogs.shown.size(), 2);
    EXPECT_EQ(str(dialogs.shown[1].caption), "Confirm");
    ASSERT_EQ(DM->dxDepData.recordCount(), 1);
    EXPECT_EQ(str(DM->dxDepData.fieldByName(QStringLiteral("RECV_FILE")).asString()), str(dufile("kept.bin")));
    EXPECT_TRUE(QFile::exists(dufile("kept.bin")));
}

} // namespace
