#include "reports/ui/FiscalRptForm.h"

#include "core/DataModule.h"
#include "core/SysInfo.h"
#include "core/table/TdxMemData.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/TestDialogs.h"
#include "tests/support/TestFiles.h"

#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class FiscalRptFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_locale = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        folder.writeConfig("[LANGUAGE]\r\ndefault=1\r\n");
        folder.activate();
        ASSERT_TRUE(CreateDataModule());
        form = std::make_unique<TfrmFiscalRpt>();
        form->show();
    }
    void TearDown() override
    {
        form.reset();
        FreeDataModule();
        QLocale::setDefault(m_locale);
    }
    void addRow(const QString &file)
    {
        TdxMemData &list = DM->dxFiscal;
        ASSERT_TRUE(list.append());
        list.fieldByName(QStringLiteral("RECV_FILE")).setAsString(file);
        list.fieldByName(QStringLiteral("RECV_QELMID")).setAsInteger(1);
        ASSERT_TRUE(list.post());
    }
    ProgramFolder folder;
    TestDialogs dialogs;
    std::unique_ptr<TfrmFiscalRpt> form;
    QLocale m_locale;
};

TEST_F(FiscalRptFormTest, FilterRadiosSetEachOtherAndTheBoundLength)
{
    EXPECT_FALSE(form->RadioButton1->isChecked());
    EXPECT_FALSE(form->RadioButton2->isChecked());
    EXPECT_FALSE(form->btn1->isVisible());
    EXPECT_FALSE(form->Button1->isVisible());
    QTest::mouseClick(form->RadioButton1, Qt::LeftButton);
    EXPECT_FALSE(form->RadioButton2->isChecked());
    EXPECT_EQ(form->ed_From->maxLength(), 6);
    QTest::mouseClick(form->RadioButton2, Qt::LeftButton);
    EXPECT_FALSE(form->RadioButton1->isChecked());
    EXPECT_EQ(form->ed_To->maxLength(), 4);

    // Digits only; backspace works.
    form->ed_From->setFocus();
    QTest::keyClicks(form->ed_From, QStringLiteral("1a2-3"));
    QTest::keyClick(form->ed_From, Qt::Key_Backspace);
    EXPECT_EQ(str(form->ed_From->text()), "12");
}

TEST_F(FiscalRptFormTest, ShowOfDamagedOrMissingDumpAndDeleteAnsweredNo)
{
    // Cut inside its first record, well before a full dump's end.
    const QString damaged = folder.path() + QStringLiteral("dufile/upFm_1_a.hex");
    writeAll(damaged, QByteArray(512 + 100, '\0'));
    addRow(damaged);
    form->Memo1->setPlainText(QStringLiteral("before"));
    form->btnShow->click();
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(str(dialogs.shown[0].text), "Data Error");
    EXPECT_EQ(str(form->Memo1->toPlainText().trimmed()), "FISCAL MEMORY REPORT");

    addRow(folder.path() + QStringLiteral("dufile/none.hex"));
    form->btnShow->click();
    ASSERT_EQ(dialogs.shown.size(), 2);
    EXPECT_EQ(dialogs.shown[1].icon, QMessageBox::Information);
    EXPECT_EQ(str(form->Memo1->toPlainText().trimmed()), "FISCAL MEMORY REPORT");

    // No: the row stays, and the list is still written.
    QFile::remove(folder.path() + QStringLiteral("data/fiscal.txt"));
    dialogs.answers.enqueue(QMessageBox::No);
    form->btnDelete->click();
    EXPECT_EQ(DM->dxFiscal.recordCount(), 2);
    EXPECT_TRUE(readAll(folder.path() + QStringLiteral("data/fiscal.txt")).contains("none.hex"));
}

TEST_F(FiscalRptFormTest, DeleteSkipsAnUnnamedRowAndRemovesANamedOneOnYes)
{
    addRow(QString());
    form->btnDelete->click();
    EXPECT_TRUE(dialogs.shown.isEmpty());
    EXPECT_EQ(DM->dxFiscal.recordCount(), 1);

    addRow(folder.path() + QStringLiteral("dufile/gone.hex"));
    dialogs.answers.enqueue(QMessageBox::Yes);
    form->btnDelete->click();
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].icon, QMessageBox::Question);
    EXPECT_EQ(str(dialogs.shown[0].text), "Are you sure you want to delete the selected record?");
    EXPECT_EQ(DM->dxFiscal.recordCount(), 1);
    // The received file is not touched; the list on disk follows the grid.
    EXPECT_FALSE(readAll(folder.path() + QStringLiteral("data/fiscal.txt")).contains("gone.hex"));
}

} // namespace
