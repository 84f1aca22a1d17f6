#include "reports/ui/ReportBaseForms.h"
#include "reports/ui/ReportPrint.h"

#include "core/DataModule.h"
#include "core/Language.h"
#include "core/ModelLimits.h"
#include "core/SysInfo.h"
#include "core/table/Cp1250.h"
#include "core/ui/ExcelUi.h"
#include "reports/ui/DataBrowsers.h"
#include "reports/ui/EJRptForm.h"
#include "reports/ui/FiscalRptForm.h"
#include "reports/ui/OlderViewers.h"
#include "reports/ui/ReportForms.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/TestDialogs.h"
#include "tests/support/TestFiles.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

// A report block file of 40-byte line slots: six to a block, the end marker
// at offset 255 of the last block.
QByteArray blockFile(const QList<QByteArray> &lines, bool complete = true)
{
    constexpr int W = 40, Slots = 256 / W;
    const int blocks = std::max<int>(1, (int(lines.size()) + Slots - 1) / Slots);
    QByteArray data(blocks * 256, '\0');
    for (int i = 0; i < lines.size(); ++i) {
        const int at = (i / Slots) * 256 + (i % Slots) * W;
        data.replace(at, lines[i].size(), lines[i]);
    }
    if (complete)
        data[data.size() - 1] = char(0xA5);
    return data;
}

// Pages of a PDF file: the page objects, not the page tree.
int pdfPageCount(const QByteArray &pdf)
{
    int count = 0;
    const QByteArray key = "/Type /Page";
    for (qsizetype at = pdf.indexOf(key); at >= 0; at = pdf.indexOf(key, at + 1))
        if (at + key.size() >= pdf.size() || pdf[at + key.size()] != 's')
            ++count;
    return count;
}

class ReportBaseForms : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_width = ReportLineWidth;
        ReportLineWidth = 40;
        folder.activate();
        ASSERT_TRUE(CreateDataModule());
        // Polish letters arrive in Windows-1250; trailing blanks are part of the line.
        lines = {"FISCAL DAILY REPORT", toCp1250(QStringLiteral("Zażółć gęślą jaźń")), "TOTAL   12.50   "};
        recvFile = folder.path() + QStringLiteral("dufile/20261217/upX_1_Daily.bin");
        writeAll(recvFile, blockFile(lines));
    }
    void TearDown() override
    {
        form.reset();
        FreeDataModule();
        ReportLineWidth = m_width;
    }

    // A viewer of the data module's "daily" list, shown as the main window shows it.
    TRpt_Base_Txt_Frm &showForm()
    {
        form = std::make_unique<TRpt_Base_Txt_Frm>();
        form->setRecvListKind(QStringLiteral("daily"));
        form->show();
        return *form;
    }
    void addRow(const QString &file, int qelmId = 1)
    {
        TdxMemData &list = DM->dxDailyRpt;
        ASSERT_TRUE(list.append());
        list.fieldByName(QStringLiteral("RECV_FILE")).setAsString(file);
        list.fieldByName(QStringLiteral("RECV_QELMID")).setAsInteger(qelmId);
        ASSERT_TRUE(list.post());
    }
    QString listFile() const { return folder.path() + QStringLiteral("data/daily.txt"); }

    ProgramFolder folder;
    TestDialogs dialogs;
    std::unique_ptr<TRpt_Base_Txt_Frm> form;
    QList<QByteArray> lines;
    QString recvFile;

private:
    int m_width = 40;
};

// The base Show finds the file and shows its path; each report form
// decodes the file its own way.
TEST_F(ReportBaseForms, ShowFindsTheReceivedFileAndShowsItsPath)
{
    TRpt_Base_Txt_Frm &f = showForm();
    f.Memo1->setPlainText(QStringLiteral("before"));
    // Lists copied from Windows installations name files in another letter case.
    addRow(FolderOfPath(recvFile) + QStringLiteral("UPX_1_daily.BIN"));
    EXPECT_EQ(str(f.btnShowClick()), str(recvFile));

    EXPECT_TRUE(dialogs.shown.isEmpty());
    EXPECT_EQ(str(f.Memo1->toPlainText()), "before");
    EXPECT_EQ(str(QDir::fromNativeSeparators(f.Fam_File1->fileName())), str(recvFile));
}

// A missing file is reported and keeps the memo; an unfinished one is
// found without a message.
TEST_F(ReportBaseForms, ShowOfMissingOrUnfinishedFile)
{
    TRpt_Base_Txt_Frm &f = showForm();
    f.Memo1->setPlainText(QStringLiteral("before"));
    addRow(folder.path() + QStringLiteral("dufile/none.bin"));
    f.btnShow->click();
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].icon, QMessageBox::Information);
    EXPECT_EQ(str(dialogs.shown[0].caption), "warning");
    EXPECT_EQ(str(dialogs.shown[0].text), "file not exist!");
    EXPECT_EQ(str(f.Memo1->toPlainText()), "before");

    const QString unfinished = folder.path() + QStringLiteral("dufile/unfinished.bin");
    writeAll(unfinished, blockFile(lines, false));
    addRow(unfinished);
    f.btnShow->click();
    EXPECT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(str(QDir::fromNativeSeparators(f.Fam_File1->fileName())), str(unfinished));
}

TEST_F(ReportBaseForms, SaveAsWritesTheMemoLinesWithCrLf)
{
    TRpt_Base_Txt_Frm &f = showForm();
    // Blanks only: no dialog at all.
    f.Memo1->setPlainText(QStringLiteral("  \n \n"));
    dialogs.fileNames.enqueue(folder.path() + QStringLiteral("blank.txt"));
    EXPECT_FALSE(f.btnsaveasClick());
    EXPECT_EQ(dialogs.fileNames.size(), 1);
    dialogs.fileNames.clear();

    f.Memo1->setPlainText(fromCp1250(lines[0]) + u'\n' + fromCp1250(lines[1]) + u'\n' + fromCp1250(lines[2]));
    // The default extension is added; an edited memo is saved as it stands.
    f.Memo1->appendPlainText(QStringLiteral("edited"));
    dialogs.fileNames.enqueue(folder.path() + QStringLiteral("saved"));
    f.btnsaveas->click();
    EXPECT_EQ(readAll(folder.path() + QStringLiteral("saved.txt")),
              lines[0] + "\r\n" + lines[1] + "\r\n" + lines[2] + "\r\nedited\r\n");

    // Cancelled: nothing written.
    f.btnsaveas->click();
    EXPECT_EQ(QDir(folder.path()).entryList({QStringLiteral("*.txt")}, QDir::Files).size(), 1);
}

// Delete asks; Yes removes the row and writes the list at once, the
// received file stays on disk.
TEST_F(ReportBaseForms, DeleteAsksThenRemovesTheRowOnly)
{
    TRpt_Base_Txt_Frm &f = showForm();
    addRow(recvFile, 7);
    ASSERT_EQ(DM->dxDailyRpt.recordCount(), 1);

    dialogs.answers.enqueue(QMessageBox::No);
    f.btnDelete->click();
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].icon, QMessageBox::Question);
    EXPECT_EQ(str(dialogs.shown[0].caption), "confirm");
    EXPECT_EQ(str(dialogs.shown[0].text), "Are you sure delete?");
    EXPECT_EQ(DM->dxDailyRpt.recordCount(), 1);

    dialogs.answers.enqueue(QMessageBox::Yes);
    f.btnDelete->click();
    EXPECT_EQ(DM->dxDailyRpt.recordCount(), 0);
    EXPECT_TRUE(QFileInfo::exists(recvFile));
    EXPECT_FALSE(readAll(listFile()).contains("upX_1_Daily.bin"));

    // Nothing left: no question.
    f.btnDelete->click();
    EXPECT_EQ(dialogs.shown.size(), 2);
}

// Showing the form again keeps the rows added since the program started;
// every change is in the list file at once and survives a restart.
TEST_F(ReportBaseForms, ListSurvivesReshowAndRestart)
{
    writeAll(listFile(), QByteArray());
    TRpt_Base_Txt_Frm &f = showForm();
    addRow(recvFile, 3);
    EXPECT_TRUE(readAll(listFile()).contains("upX_1_Daily.bin"));

    f.hide();
    f.show();
    EXPECT_EQ(DM->dxDailyRpt.recordCount(), 1);

    form.reset();
    FreeDataModule();
    ASSERT_TRUE(CreateDataModule());
    showForm();
    ASSERT_EQ(DM->dxDailyRpt.recordCount(), 1);
    EXPECT_EQ(DM->dxDailyRpt.fieldByName(QStringLiteral("RECV_QELMID")).asInteger(), 3);
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

// In the Polish program the viewers show the language texts, never the
// design captions, and Save As opens the dialog the editors' Save opens.
TEST_F(ReportBaseForms, PolishViewersShowLanguageTexts)
{
    folder.writeConfig("[LANGUAGE]\r\ndefault=0\r\n");
    folder.activate();
    ASSERT_EQ(str(GetLangString(10303)), "Pokaż");
    std::vector<std::pair<QString, std::function<QWidget *()>>> forms = {
        {QStringLiteral("text viewer"),
         [] {
             auto *f = new TRpt_Base_Txt_Frm;
             f->setRecvListKind(QStringLiteral("daily"));
             return f;
         }},
        {QStringLiteral("fiscal"), [] { return new TfrmFiscalRpt; }},
        {QStringLiteral("journal"), [] { return new TfrmEJRpt; }},
        {QStringLiteral("PLU data"), [] { return new TfrmPLUDataRpt; }},
        {QStringLiteral("daily"), [] { return new TfrmDailyRpt; }},
    };
    for (const auto &d : ReportFormDescriptors())
        forms.push_back({QString::fromLatin1(d.formClass), [&d] { return d.create(nullptr); }});
    const QStringList design = {"Content", "Show", "Delete", "Save As", "Print", "Upload", "Receive file list", "ECR"};
    for (const auto &[name, create] : forms) {
        SCOPED_TRACE(str(name));
        std::unique_ptr<QWidget> f(create());
        f->show();
        for (QWidget *w : f->findChildren<QWidget *>()) {
            if (!w->isVisibleTo(f.get()))
                continue;
            QString text;
            if (auto *b = qobject_cast<QAbstractButton *>(w))
                text = b->text();
            else if (auto *l = qobject_cast<QLabel *>(w))
                text = l->text();
            text.remove(QLatin1Char('&'));
            EXPECT_FALSE(design.contains(text)) << str(w->objectName()) << ": " << str(text);
        }
    }

    TRpt_Base_Txt_Frm &f = showForm();
    f.Memo1->setPlainText(QStringLiteral("text"));
    f.btnsaveas->click();
    ASSERT_EQ(dialogs.fileCaptions.size(), 1);
    EXPECT_EQ(str(dialogs.fileCaptions[0]), "Zapisz");
}

QString g_opened;
bool recordOpen(const QString &name)
{
    g_opened = name;
    return true;
}

TEST_F(ReportBaseForms, PathClickOpensTheFolderOfTheFile)
{
    SetOpenFileHandler(&recordOpen);
    TFam_File frame;
    g_opened.clear();
    EXPECT_FALSE(frame.lb_fileClick()); // empty path
    frame.setFileName(folder.path() + QStringLiteral("nofolder/x.bin"));
    EXPECT_FALSE(frame.lb_fileClick());
    EXPECT_TRUE(g_opened.isEmpty());

    frame.setFileName(QDir::toNativeSeparators(recvFile));
    QTest::mouseClick(frame.lb_file, Qt::LeftButton);
    EXPECT_EQ(str(QDir::fromNativeSeparators(g_opened)), str(FolderOfPath(recvFile)));
    SetOpenFileHandler(nullptr);
}

// Both prints go on to a second page instead of stopping at the end of the first.
TEST_F(ReportBaseForms, PrintsContinueOnNewPages)
{
    const QString pdf = folder.path() + QStringLiteral("report.pdf");
    const auto pdfPrinter = [&](QPrinter &printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        printer.setResolution(300);
        printer.setPageSize(QPageSize(QSizeF(100, 100), QPageSize::Millimeter));
        printer.setPageMargins(QMarginsF(0, 0, 0, 0));
    };

    // The column print: 3 columns of some 30 lines per 100 mm page. How many
    // lines a column holds depends on the font the machine has, so the pages
    // expected come from the line height the print used (its first two
    // lines are one line and 5 units apart).
    {
        QPrinter printer(QPrinter::HighResolution);
        pdfPrinter(printer);
        QStringList lines;
        for (int i = 0; i < 150; ++i)
            lines << QStringLiteral("line %1").arg(i);
        PrintPlan plan;
        QString error;
        ASSERT_TRUE(PrintReportLines(lines, printer, 3, GridMargins(), &plan, &error)) << str(error);
        ASSERT_EQ(plan.lines.size(), 150);
        ASSERT_EQ(plan.lines[1].column, 0);
        const int lineHeight = plan.lines[1].rect.top() - plan.lines[0].rect.top() - 5;
        ASSERT_GT(lineHeight, 0);
        const PrintPlan expected =
            LayoutPrintGrid(QList<int>(150, lineHeight), 3, QSize(printer.width(), printer.height()));
        EXPECT_EQ(plan.pageCount, expected.pageCount);
        EXPECT_GE(plan.pageCount, 2) << "150 lines of a 6-point font fill more than one 100 mm page";
        EXPECT_EQ(plan.lines.last().page, plan.pageCount - 1);
        const QByteArray bytes = readAll(pdf);
        ASSERT_TRUE(bytes.startsWith("%PDF"));
        EXPECT_EQ(pdfPageCount(bytes), plan.pageCount);
    }

    // The memo's text print.
    {
        QFile::remove(pdf);
        QPrinter printer(QPrinter::HighResolution);
        pdfPrinter(printer);
        TRpt_Base_Txt_Frm &f = showForm();
        QStringList lines;
        for (int i = 0; i < 100; ++i)
            lines << QStringLiteral("text line %1").arg(i);
        f.Memo1->setPlainText(lines.join(QLatin1Char('\n')));
        f.setPrinter(&printer);
        f.btnPrint->click();
        EXPECT_TRUE(dialogs.shown.isEmpty());
        const QByteArray bytes = readAll(pdf);
        ASSERT_TRUE(bytes.startsWith("%PDF"));
        EXPECT_GE(pdfPageCount(bytes), 2);
    }
}

} // namespace
