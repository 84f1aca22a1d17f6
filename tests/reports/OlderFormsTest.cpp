#include "reports/ui/DataBrowsers.h"
#include "reports/ui/OlderViewers.h"

#include "core/DataModule.h"
#include "core/ModelLimits.h"
#include "core/ReceivedFiles.h"
#include "core/SysInfo.h"
#include "core/table/TdxMemData.h"
#include "tests/support/DataModuleFixture.h"
#include "tests/support/TestDialogs.h"
#include "tests/support/TestFiles.h"

#include <QFile>
#include <QFileInfo>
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

// A PLU record of machine type 0: PLU `number` named `name`, price 1.00.
QByteArray pluRecord(int number, const char *name)
{
    QByteArray r(80, '\0');
    r.replace(0, 7, QByteArray(7, '\xFF'));
    r[6] = char(0x12);
    r.replace(7, int(qstrlen(name)), name);
    r[47] = char(0x64);
    r[62] = char(number & 0xFF);
    r[63] = char(number >> 8);
    return r;
}

// A file that is there but cannot be opened, by root too: mode 000, or else
// a kernel setting offered for writing only. Empty when there is none.
QString unreadableFile(const QString &path)
{
    writeAll(path, QByteArray(240, '\0'));
    QFile::setPermissions(path, QFileDevice::Permissions());
    if (QFile f(path); !f.open(QIODevice::ReadOnly))
        return path;
    const QString writeOnly = QStringLiteral("/proc/sys/vm/compact_memory");
    if (QFile f(writeOnly); QFileInfo(writeOnly).isFile() && !f.open(QIODevice::ReadOnly))
        return writeOnly;
    return {};
}

// A row of the PLU data browser's list: the PLU file and the barcode file
// of register 1.
void addPluDataRow(TdxMemData &list, const QString &plus, const QString &codes)
{
    ASSERT_TRUE(list.append());
    list.fieldByName(QStringLiteral("RECV_FILE")).setAsString(plus);
    list.fieldByName(QStringLiteral("Recv_file2")).setAsString(codes);
    list.fieldByName(QStringLiteral("RECV_QELMID")).setAsInteger(1);
    ASSERT_TRUE(list.post());
}

// An extra barcode whose PLU has no record shows in a row of its number and
// barcodes only; the barcodes show also when the PLU file cannot be read.
TEST_F(OlderForms, PluBrowserRowOfBarcodesWithoutTheirPlu)
{
    TfrmPLUDataRpt form;
    form.show();
    TdxMemData &list = *form.fileList();
    const auto addFiles = [&](const QString &plus, const QString &codes) { addPluDataRow(list, plus, codes); };
    const auto rows = [&] {
        QStringList out;
        TdxMemData &t = *form.showTable();
        for (t.first(); !t.eof(); t.next()) {
            QStringList fields;
            for (const char *f : {"PluNo", "Name", "Price", "DepId", "Stock", "Recycle", "Fares", "WEIGHT", "barcode1"})
                fields << t.fieldByName(QLatin1String(f)).asString();
            out << fields.join(QLatin1Char('|'));
        }
        return out;
    };
    QByteArray emptySlot(80, '\0');
    emptySlot.replace(0, 7, QByteArray(7, '\xFF'));
    writeAll(dufile("upPlu_1.bin"), pluRecord(1, "BREAD") + emptySlot + emptySlot);
    writeAll(dufile("upMPlu_1.bin"), ExtraBarcodeEntry(1, "00000000000011") + ExtraBarcodeEntry(9, "00000000000900"));
    ASSERT_NO_FATAL_FAILURE(addFiles(dufile("upPlu_1.bin"), dufile("upMPlu_1.bin")));
    form.btnShow->click();
    EXPECT_TRUE(dialogs.shown.isEmpty()) << str(dialogs.shown.value(0).text);
    const QStringList shown = rows();
    ASSERT_EQ(shown.size(), 2);
    EXPECT_TRUE(shown[0].startsWith(QStringLiteral("1|BREAD|1"))) << str(shown[0]);
    EXPECT_TRUE(shown[0].endsWith(QStringLiteral("|11"))) << str(shown[0]);
    EXPECT_EQ(str(shown[1]), "9||||||||900");

    const QString locked = unreadableFile(dufile("locked.bin"));
    if (locked.isEmpty())
        GTEST_SKIP() << "no file here that cannot be read";
    ASSERT_NO_FATAL_FAILURE(addFiles(locked, dufile("upMPlu_1.bin")));
    form.btnShow->click();
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].icon, QMessageBox::Critical);
    EXPECT_EQ(rows(), (QStringList{"1||||||||11", "9||||||||900"}));
}

// A PLU data read whose task did not end done: the browser's list no longer
// names the file cut short, and keeps the row while its other file is
// whole; the list file keeps both columns for every row.
TEST_F(OlderForms, PluBrowserClearsOnlyTheCutFileOfARow)
{
    TfrmPLUDataRpt form;
    form.show();
    TdxMemData &list = *form.fileList();
    const auto addFiles = [&](const QString &plus, const QString &codes) { addPluDataRow(list, plus, codes); };
    writeAll(dufile("upPlu_a.bin"), "plu a");
    writeAll(dufile("upMPlu_a.bin"), "codes a");
    writeAll(dufile("upMPlu_b.bin"), "codes b");
    writeAll(dufile("upPlu_c.bin"), "plu c");
    writeAll(dufile("upPlu_e.bin"), "plu e, read again");
    ASSERT_NO_FATAL_FAILURE(addFiles(dufile("upPlu_a.bin"), dufile("upMPlu_a.bin")));
    ASSERT_NO_FATAL_FAILURE(addFiles(dufile("upPlu_b.bin"), dufile("upMPlu_b.bin")));
    ASSERT_NO_FATAL_FAILURE(addFiles(dufile("upPlu_c.bin"), dufile("upMPlu_c.bin")));
    ASSERT_NO_FATAL_FAILURE(addFiles(dufile("upPlu_d.bin"), dufile("upMPlu_d.bin")));
    ASSERT_NO_FATAL_FAILURE(addFiles(dufile("upPlu_e.bin"), QString()));
    // The parts of these went: b's PLUs, c's barcodes, both of d, and e's
    // read again, whose earlier file is whole.
    emit ReceivedFileNews::instance().removed({dufile("upPlu_b.bin"), dufile("upMPlu_c.bin"), dufile("upPlu_d.bin"),
                                               dufile("upMPlu_d.bin"), dufile("upPlu_e.bin")});
    QList<QStringList> rows;
    for (int pos = 0; pos < list.storedRecordCount(); ++pos)
        rows << QStringList{QFileInfo(list.storedValue(QStringLiteral("RECV_FILE"), pos).toString()).fileName(),
                            QFileInfo(list.storedValue(QStringLiteral("Recv_file2"), pos).toString()).fileName()};
    EXPECT_EQ(rows, (QList<QStringList>{{"upPlu_a.bin", "upMPlu_a.bin"},
                                        {"", "upMPlu_b.bin"},
                                        {"upPlu_c.bin", ""},
                                        {"upPlu_e.bin", ""}}));
    const QByteArray written = readAll(folder.path() + QStringLiteral("data/PLUDataRpt.txt"));
    EXPECT_TRUE(written.contains("Recv_file2")) << written.toStdString();
    EXPECT_TRUE(written.contains("upMPlu_b.bin")) << written.toStdString();
    EXPECT_FALSE(written.contains("upPlu_d.bin")) << written.toStdString();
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
