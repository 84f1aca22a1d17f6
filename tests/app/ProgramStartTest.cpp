#include "comm/serial/SerialPostInfo.h"
#include "core/DataModule.h"
#include "core/ReceivedFiles.h"
#include "core/SysInfo.h"
#include "core/WorkFiles.h"
#include "core/table/TdxMemData.h"
#include "app/MainWindow.h"
#include "app/StartUp.h"
#include "comm/Scheduler.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/ProgramStartChild.h"
#include "tests/support/TestDialogs.h"
#include "tests/support/TestFiles.h"

#include <QApplication>
#include <QDirIterator>
#include <QMap>
#include <QTemporaryDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

TEST(ProgramStart, EmptyFolderCreatesItsFoldersAndEndsWhenClosed)
{
    ProgramFolder folder;
    folder.writeConfig("[MCSET]\r\nMCTYPE=6\r\n");
    folder.writeFile(QStringLiteral("KodyUS.csv"), "Kod;Nazwa\r\n0202;US Wroclaw\r\n");
    TestDialogs dialogs;
    StartUpHooks() = {};
    bool sawWindow = false;
    StartUpHooks().createMainWindow = [&] {
        auto *w = new TfrmMain;
        QTimer::singleShot(0, w, [&, w] {
            sawWindow = w->isVisible();
            w->close();
        });
        return w;
    };
    const int rc = RunProgram(folder.path());
    StartUpHooks() = {};

    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(sawWindow);
    // Only the close question was asked (and answered with its default, Yes).
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].icon, QMessageBox::Question);
    for (const char *d : {"data", "dufile", "sdbackup", "temp", "log"})
        EXPECT_TRUE(QFileInfo(folder.file(QString::fromLatin1(d))).isDir()) << d;
    EXPECT_EQ(SysInfo.AppPath, folder.path());
    EXPECT_EQ(MachineType, 6);
    EXPECT_FALSE(AppRunning);
    EXPECT_EQ(SerialPostInfo, nullptr);
    EXPECT_EQ(frmMain, nullptr);
}

TEST(ProgramStart, NoLoginMeansNoMainWindow)
{
    ProgramFolder folder;
    TestDialogs dialogs;
    StartUpHooks() = {};
    int windows = 0;
    StartUpHooks().login = [] { return false; };
    StartUpHooks().createMainWindow = [&]() -> QWidget * {
        ++windows;
        return nullptr;
    };
    EXPECT_EQ(RunProgram(folder.path()), 0);
    StartUpHooks() = {};
    EXPECT_EQ(windows, 0);
    EXPECT_FALSE(QFileInfo(folder.file(QStringLiteral("config.ini"))).exists());
}

TEST(ProgramStart, MissingCatalogueIsReportedOnceAndTheStartGoesOn)
{
    ProgramFolder folder(false);
    TestDialogs dialogs;
    StartUpHooks() = {};
    QString error;
    EXPECT_TRUE(PrepareProgram(folder.path(), &error));
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_TRUE(dialogs.shown.first().text.startsWith(QStringLiteral("Can not load")));
    EndProgram();
}

// A received-file list as the forms write it: one row per entry, each
// naming its file (and with `secondFile` its second file).
void WriteList(const QString &listFile, const QList<QStringList> &rows, bool secondFile = false)
{
    TdxMemData list(QStringLiteral("dxRecvList"));
    DefineRecvList(list, secondFile);
    ASSERT_TRUE(list.open());
    for (const QStringList &row : rows) {
        ASSERT_TRUE(list.append());
        list.fieldByName(QStringLiteral("RECV_QELMID")).setAsInteger(1);
        list.fieldByName(QStringLiteral("RECV_FILE")).setAsString(row.value(0));
        if (secondFile)
            list.fieldByName(QStringLiteral("Recv_file2")).setAsString(row.value(1));
        ASSERT_TRUE(list.post());
    }
    QString error;
    ASSERT_TRUE(list.writeTextFile(listFile, &error)) << str(error);
}

// The rows of a list as written: each row's file (and second file).
QList<QStringList> Listed(const QString &listFile, bool secondFile = false)
{
    TdxMemData list(QStringLiteral("dxRecvList"));
    DefineRecvList(list, secondFile);
    QString error;
    EXPECT_TRUE(list.readTextFile(listFile, &error)) << str(error);
    QList<QStringList> rows;
    for (int pos = 0; pos < list.storedRecordCount(); ++pos) {
        QStringList row{list.storedValue(QStringLiteral("RECV_FILE"), pos).toString()};
        if (secondFile)
            row << list.storedValue(QStringLiteral("Recv_file2"), pos).toString();
        rows << row;
    }
    return rows;
}

using ReceivedFiles::partOf;

// The rows as text, a row a line, its files after "|".
std::string Text(const QList<QStringList> &rows)
{
    QStringList lines;
    for (const QStringList &row : rows)
        lines << row.join(u'|');
    return str(lines.join(u'\n'));
}

// What a run killed during its reads left in the program folder: whole
// reads, reads cut short (only their parts), a read again cut short beside
// its earlier whole file, PLU data reads with two files a row, an SD card
// copy cut short, a part beside a file the operator chose elsewhere (known
// by the journal), and the lists naming them.
struct KilledRun {
    QString whole, cut, queued, rerun;
    QString pluA, codesA; // both whole
    QString pluB, codesB; // the PLUs cut, the barcodes whole
    QString pluC, codesC; // the PLUs whole, the barcodes cut
    QString pluD, codesD; // both cut
    QString sdWhole, sdCut;
    QString outside;   // the operator's file, whose part only is there
    QString notOurs;   // a file elsewhere that merely ends as a part
    QString daily, own, pluList, journal;
};

KilledRun WriteKilledRun(const ProgramFolder &folder, const QString &elsewhere)
{
    folder.activate();
    KilledRun k;
    const QString day = SysInfo.DuFilePath + QStringLiteral("20240102/");
    int n = 0;
    const auto name = [&](const char *prefix) {
        return day + QString::fromLatin1(prefix) + QStringLiteral("240102101010%1.hex").arg(++n, 3, 10, QLatin1Char('0'));
    };
    const auto whole = [&](const char *prefix, const QByteArray &bytes) {
        const QString file = name(prefix);
        writeAll(file, bytes);
        return file;
    };
    const auto cut = [&](const char *prefix, const QByteArray &bytes) {
        const QString file = name(prefix);
        writeAll(partOf(file), bytes);
        return file;
    };
    k.whole = whole("upX_1_", "report");
    k.cut = cut("upX_1_", QByteArray(8192, 'r'));
    k.queued = cut("upX_1_", QByteArray());
    k.rerun = whole("upGrp_1_", "groups");
    writeAll(partOf(k.rerun), "half");
    k.pluA = whole("upPlu_1_", "plu a");
    k.codesA = whole("upMPlu_1_", "codes a");
    k.pluB = cut("upPlu_2_", "plu b");
    k.codesB = whole("upMPlu_2_", "codes b");
    k.pluC = whole("upPlu_3_", "plu c");
    k.codesC = cut("upMPlu_3_", "codes c");
    k.pluD = cut("upPlu_4_", "plu d");
    k.codesD = cut("upMPlu_4_", "codes d");
    const QString card = SysInfo.SdBackupPath + QStringLiteral("240102101010000/");
    k.sdWhole = card + QStringLiteral("A/ONE.TXT");
    writeAll(k.sdWhole, "one");
    k.sdCut = card + QStringLiteral("TWO.TXT");
    writeAll(partOf(k.sdCut), "tw");
    k.outside = elsewhere + QStringLiteral("/ram.bin");
    writeAll(partOf(k.outside), "dump");
    k.notOurs = elsewhere + QStringLiteral("/download.part");
    writeAll(k.notOurs, "someone else's");
    // The journal names the part elsewhere; a line of an older journal names
    // a whole file, which no start may take for a cut one.
    k.journal = SysInfo.DataPath + QStringLiteral("UnfinishedFiles.txt");
    writeAll(k.journal, '+' + partOf(k.outside).toUtf8() + "\n+" + k.whole.toUtf8() + "\n");

    k.daily = SysInfo.DataPath + QStringLiteral("daily.txt");
    WriteList(k.daily, {{k.cut}, {k.whole}});
    k.own = SysInfo.DataPath + QStringLiteral("PLUStatisticsRepFileList.txt");
    WriteList(k.own, {{k.whole}, {k.cut}, {k.queued}, {k.rerun}});
    k.pluList = SysInfo.DataPath + QStringLiteral("PLUDataRpt.txt");
    WriteList(k.pluList, {{k.pluA, k.codesA}, {k.pluB, k.codesB}, {k.pluC, k.codesC}, {k.pluD, k.codesD}}, true);
    return k;
}

// Every file of the folders and its bytes, the folders' own paths written
// as <P> and <E>; the logs and locks are left out.
QMap<QString, QByteArray> Snapshot(const QString &programFolder, const QString &elsewhere)
{
    QMap<QString, QByteArray> out;
    const auto add = [&](const QString &root, const QString &mark) {
        QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            const QString rel = QDir(root).relativeFilePath(file);
            if (rel.startsWith(QLatin1String("log/")) || rel.endsWith(QLatin1String(".lock")) ||
                rel.endsWith(QLatin1String(".rmlock")))
                continue;
            QByteArray bytes = readAll(file);
            bytes.replace(QDir::cleanPath(programFolder).toUtf8(), "<P>");
            bytes.replace(QDir::cleanPath(elsewhere).toUtf8(), "<E>");
            out.insert(mark + rel, bytes);
        }
    };
    add(programFolder, QStringLiteral("<P>/"));
    add(elsewhere, QStringLiteral("<E>/"));
    return out;
}

// The program was killed during its reads: the next start, a process of
// its own, removes every part and only parts, and each list keeps its
// columns and its whole files: a row goes only when none of its files is
// whole, else only the column naming a cut file is cleared.
TEST(ProgramStart, TheNextStartRemovesOnlyPartsAndEveryListKeepsItsColumns)
{
    ProgramFolder folder;
    QTemporaryDir elsewhere;
    const KilledRun k = WriteKilledRun(folder, elsewhere.path());
    EndProgram();

    const ChildStart start = StartProgramInChild(folder.path());
    ASSERT_TRUE(start.finished);
    EXPECT_EQ(start.exitCode, 0) << str(start.output);

    for (const QString &file : {k.cut, k.queued, k.rerun, k.pluB, k.codesC, k.pluD, k.codesD, k.sdCut, k.outside})
        EXPECT_FALSE(QFileInfo::exists(partOf(file))) << str(file);
    for (const QString &file : {k.cut, k.queued, k.pluB, k.codesC, k.pluD, k.codesD, k.sdCut, k.outside})
        EXPECT_FALSE(QFileInfo::exists(file)) << str(file);
    EXPECT_EQ(readAll(k.whole), QByteArray("report"));
    EXPECT_EQ(readAll(k.rerun), QByteArray("groups"));
    EXPECT_EQ(readAll(k.pluA) + readAll(k.codesA) + readAll(k.codesB) + readAll(k.pluC),
              QByteArray("plu acodes acodes bplu c"));
    EXPECT_EQ(readAll(k.sdWhole), QByteArray("one"));
    EXPECT_EQ(readAll(k.notOurs), QByteArray("someone else's"));
    EXPECT_FALSE(QFileInfo::exists(k.journal));

    EXPECT_EQ(Text(Listed(k.daily)), Text({{k.whole}}));
    EXPECT_EQ(Text(Listed(k.own)), Text({{k.whole}, {k.rerun}}));
    EXPECT_EQ(Text(Listed(k.pluList, true)), Text({{k.pluA, k.codesA}, {QString(), k.codesB}, {k.pluC, QString()}}));
}

// A start killed after any step of its clean-up, then run again, ends as a
// start that was not killed.
TEST(ProgramStart, AStartKilledAtAnyStepThenRunAgainEndsAsAnUnkilledOne)
{
    const auto killedAfter = [](int step, QMap<QString, QByteArray> *afterKill) {
        ProgramFolder folder;
        QTemporaryDir elsewhere;
        WriteKilledRun(folder, elsewhere.path());
        EndProgram();
        if (step >= 0) {
            const ChildStart killed = StartProgramInChild(folder.path(), step);
            EXPECT_FALSE(killed.finished) << "not killed after step " << step;
            *afterKill = Snapshot(folder.path(), elsewhere.path());
        }
        const ChildStart again = StartProgramInChild(folder.path());
        EXPECT_TRUE(again.finished);
        EXPECT_EQ(again.exitCode, 0) << str(again.output);
        return Snapshot(folder.path(), elsewhere.path());
    };
    QMap<QString, QByteArray> before;
    const QMap<QString, QByteArray> unkilled = killedAfter(-1, &before);
    const struct {
        CutFileStep step;
        const char *what;
    } steps[] = {
        {CutFileStep::FoundParts, "the parts were found"},
        {CutFileStep::ListsWritten, "the lists were written"},
        {CutFileStep::PartsRemoved, "the parts were removed"},
        {CutFileStep::JournalDone, "the journal was written"},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.what);
        QMap<QString, QByteArray> afterKill;
        const QMap<QString, QByteArray> state = killedAfter(int(s.step), &afterKill);
        EXPECT_EQ(state.keys(), unkilled.keys());
        EXPECT_TRUE(state == unkilled);
        // The kill came where it was meant to: the parts stay until their step.
        EXPECT_EQ(afterKill.contains(QStringLiteral("<E>/ram.bin.part")), s.step < CutFileStep::PartsRemoved);
    }
}

// While the program runs, a list whose form is closed no longer names a
// file whose part went, and keeps a row while another of its files is whole.
TEST(ProgramStart, ListsOfClosedFormsHearOfFilesCutShort)
{
    ProgramFolder folder;
    TestDialogs dialogs;
    StartUpHooks() = {};
    QString error;
    ASSERT_TRUE(PrepareProgram(folder.path(), &error)) << str(error);
    const QString whole = SysInfo.DuFilePath + QStringLiteral("upX_1_whole.hex");
    const QString again = SysInfo.DuFilePath + QStringLiteral("upX_1_again.hex"); // read again, failed
    const QString gone = SysInfo.DuFilePath + QStringLiteral("upX_1_gone.hex");
    const QString codes = SysInfo.DuFilePath + QStringLiteral("upMPlu_1_codes.hex");
    writeAll(whole, "whole");
    writeAll(again, "earlier");
    writeAll(codes, "codes");
    const QString own = SysInfo.DataPath + QStringLiteral("PLUStatisticsRepFileList.txt");
    const QString plu = SysInfo.DataPath + QStringLiteral("PLUDataRpt.txt");
    WriteList(own, {{whole}, {gone}, {again}});
    WriteList(plu, {{gone, codes}, {whole, QString()}}, true);
    TellReceivedFilesRemoved({gone, again});
    EXPECT_EQ(Text(Listed(own)), Text({{whole}, {again}}));
    EXPECT_EQ(Text(Listed(plu, true)), Text({{QString(), codes}, {whole, QString()}}));
    EndProgram();
}

// A read ended done while the disk was full for the bookkeeping: the line
// saying so could not be written. The next start keeps the file byte for
// byte and listed, while it still removes what was cut.
TEST(ProgramStart, AReadDoneWhileTheJournalCouldNotBeWrittenOutlivesTheNextStart)
{
    ProgramFolder folder;
    TestDialogs dialogs;
    StartUpHooks() = {};
    QString error;
    ASSERT_TRUE(PrepareProgram(folder.path(), &error)) << str(error);
    const QString journal = SysInfo.DataPath + QStringLiteral("UnfinishedFiles.txt");
    const QString cut = MakeReportFileName(QStringLiteral("upX_1_"));
    const QString done = MakeReportFileName(QStringLiteral("upX_2_"));
    const QByteArray report = QByteArray(8000, 'd') + QByteArray(1, char(0xA5));
    ReceivedFile out;
    ASSERT_TRUE(out.open(done, 2) && out.write(report) && out.close());
    {
        NoFileGrowth full(quint64(QFileInfo(journal).size()));
        ASSERT_TRUE(ReceivedFiles::commitTask(2, done));
    }
    ASSERT_TRUE(readAll(journal).contains(partOf(done).toUtf8())); // and no line saying it is whole
    WriteList(SysInfo.DataPath + QStringLiteral("daily.txt"), {{done}, {cut}});
    EndProgram();

    const ChildStart start = StartProgramInChild(folder.path());
    ASSERT_TRUE(start.finished);
    EXPECT_EQ(start.exitCode, 0) << str(start.output);
    EXPECT_EQ(readAll(done), report);
    EXPECT_EQ(Text(Listed(SysInfo.DataPath + QStringLiteral("daily.txt"))), Text({{done}}));
    EXPECT_FALSE(QFileInfo::exists(partOf(cut)));
}

} // namespace

namespace {

// Qt's own buttons and dialogs speak the language the program was started
// in: Polish from Qt's catalogues, English as Qt has it.
TEST(ProgramStart, QtDialogsSpeakTheChosenLanguage)
{
    const struct {
        const char *config;
        const char *yes;
        const char *no;
        const char *lookIn;
    } cases[] = {
        {"[LANGUAGE]\r\ndefault=0\r\n", "&Tak", "&Nie", "Szukaj w:"},
        {"[LANGUAGE]\r\ndefault=1\r\n", "&Yes", "&No", "Look in:"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.config);
        ProgramFolder folder;
        folder.writeConfig(c.config);
        TestDialogs dialogs;
        StartUpHooks() = {};
        QString error;
        ASSERT_TRUE(PrepareProgram(folder.path(), &error)) << error.toStdString();
        QMessageBox box(QMessageBox::Question, QString(), QString(), QMessageBox::Yes | QMessageBox::No);
        EXPECT_EQ(box.button(QMessageBox::Yes)->text().toStdString(), c.yes);
        EXPECT_EQ(box.button(QMessageBox::No)->text().toStdString(), c.no);
        QFileDialog files;
        files.setOption(QFileDialog::DontUseNativeDialog);
        auto *lookIn = files.findChild<QLabel *>(QStringLiteral("lookInLabel"));
        ASSERT_NE(lookIn, nullptr);
        EXPECT_EQ(lookIn->text().toStdString(), c.lookIn);
        EndProgram();
    }
}

} // namespace
