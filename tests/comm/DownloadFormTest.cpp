/*
 * Drives the download form through its widgets and checks the rows it leaves in the task queue,
 * DM->dxCurTask. The fixture builds a data module with three registers and small input files in a
 * program folder; a test then opens the form for a data kind, ticks registers by their place in
 * the tree and clicks start. Results are read back from the queue as strings and from the recorded
 * message boxes. The data module, the register arrays and the queue are global, so they are set up
 * before a form exists and released after it is gone.
 */
#include "comm/EcrStatus.h"
#include "comm/ui/DownloadForm.h"

#include "comm/CommSetup.h"
#include "comm/RegisterArrays.h"
#include "comm/TaskQueue.h"
#include "core/DataModule.h"
#include "core/IniFile.h"
#include "core/Language.h"
#include "core/SysInfo.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/TestDialogs.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestRegisters.h"
#include "tools/regsim/SimFirmware.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <memory>

namespace {

// One queued task as "register|command|file|start|off-line".
QString describe(int ecrId, int cmd, const QString &file, int start, bool offLine)
{
    // The flag is turned into a number, so a task for register 3 with command 63, start 0 and the
    // flag set reads "3|63|<path>|0|1".
    return QStringLiteral("%1|%2|%3|%4|%5").arg(ecrId).arg(cmd).arg(file).arg(start).arg(int(offLine));
}

// Walks the queue from the first record to the end, so the list keeps queue order and the data
// set's cursor is left at the end. A queue that is not active gives an empty list, which lets a
// test call this before anything was queued or after closing the data set.
QStringList queuedTasks()
{
    QStringList out;
    TdxMemData &q = DM->dxCurTask;
    if (!q.isActive())
        return out;
    // The fields are looked up by name and read from whichever record the cursor stands on, so f
    // gives new values after q.next().
    const auto f = [&q](const char *name) { return q.fieldByName(QString::fromLatin1(name)); };
    for (q.first(); !q.eof(); q.next())
        out << describe(f("arrQelmId").asInteger(), f("arrCmd").asInteger(), f("arrFileName").asString(),
                        f("arrLogoIndex").asInteger(), f("arrOffLineAfterDelete").asBoolean());
    return out;
}

// Holds the folder, the message box recorder and the form for one test. Members are destroyed in
// reverse order of declaration, so a form that is still there goes before the recorder and the
// folder.
class DownloadFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder.activate();
        AppRunning = false;
        ASSERT_TRUE(CreateDataModule());
        ClearRegisterArrays();
        // addRegister numbers by record count, so these become registers 1, 2 and 3 at places 0, 1
        // and 2 of the tree.
        for (const char *name : {"Shop1", "Shop2", "Shop3"})
            addRegister(name);
        OpenRegisterPorts();
        // The queue tests compare paths, not contents, but the files must not be empty: the form
        // is refused for an empty main file.
        mainFile = writeFile("dnPlu.hex", QByteArray(94, 'P'));
        extraFile = writeFile("dnMbar.hex", QByteArray(16, 'M'));
        // The length is given because the bytes contain zeros; without it the array would end at
        // the first zero and hold one byte.
        deleteFile = writeFile("delPlu.hex", QByteArray("\x01\x00\x02\x00", 4));
    }
    void TearDown() override
    {
        // The form goes first, while the register arrays and the data module still exist.
        form.reset();
        ClearRegisterArrays();
        FreeDataModule();
    }

    void addRegister(const char *name)
    {
        // One number serves as id, sort order and port offset: the first register gets id 1 and
        // port 5001, the third id 3 and port 5003. It is unique as long as no record was deleted
        // before; with ids 2 and 3 left, the next number would be 3 again.
        const int n = DM->dxMDIpSet.recordCount() + 1;
        AddRegisterRow({.id = n, .name = QString::fromLatin1(name), .order = n, .port = 5000 + n});
    }
    // Changes the name in the register table alone; a form that is already open is not touched
    // here. An ASSERT that fails leaves this helper but not the calling test.
    void rename(int id, const char *name)
    {
        TdxMemData &t = DM->dxMDIpSet;
        ASSERT_TRUE(t.locate(QStringLiteral("QELMID"), id));
        ASSERT_TRUE(t.edit());
        t.fieldByName(QStringLiteral("QELMNAME")).setAsString(QString::fromLatin1(name));
        ASSERT_TRUE(t.post()) << t.lastError().toStdString();
    }
    // Returns the path in the form the tests later expect in the queue, so the same string goes
    // into the form and into the comparison.
    QString writeFile(const char *name, const QByteArray &content)
    {
        const QString relative = QStringLiteral("temp/") + QString::fromLatin1(name);
        folder.writeFile(relative, content);
        return folder.file(relative);
    }

    void open(const char *kind, const QString &file, const QString &extra = {}, const QString &del = {}, int start = 0)
    {
        // The new form is built before the assignment destroys an earlier one. If none comes back,
        // the text of the last message box explains why.
        form = CreateDownloadForm(QString::fromLatin1(kind), file, extra, del, start);
        ASSERT_NE(form, nullptr) << lastShown().toStdString();
        form->show();
        // The mouse click and key press of the tests are sent to real widgets, so the window has
        // to be on screen first.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }
    // Finds a widget by object name and type. A wrong name records a failure and returns null, and
    // callers use the pointer directly, so names here must match those in the form.
    template <class T> T *child(const char *name)
    {
        auto *w = form->findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QTreeWidgetItem *root() { return child<QTreeWidget>("chkTree")->topLevelItem(0); }
    // Places count from 0 below the root item, while register ids start at 1: with the fixture's
    // registers, tick({0, 2}) selects registers 1 and 3.
    void tick(std::initializer_list<int> places)
    {
        for (int p : places)
            root()->child(p)->setCheckState(0, Qt::Checked);
    }
    void start() { QTest::mouseClick(child<QPushButton>("btnStartDownload"), Qt::LeftButton); }
    // Calling last() on an empty list is not allowed, so having no message box yet gives an empty
    // string.
    QString lastShown() const { return dialogs.shown.isEmpty() ? QString() : dialogs.shown.last().text; }

    ProgramFolder folder;
    TestDialogs dialogs;
    std::unique_ptr<TfrmDownload> form;
    QString mainFile, extraFile, deleteFile;
};

// What each data kind queues for one register, given its files.
struct KindCase {
    // Becomes part of the test's name, so it has to be unique and made of letters and digits.
    const char *name;
    const char *kind;
    bool withExtra;
    bool withDelete;
    // Commands with their file ('m'ain, 'x'tra, 'd'elete, '-' none), start
    // slot and off-line flag.
    struct Task {
        int cmd;
        char file;
        // The slot given to open() is expected on the main PLU commands 1 and 2; the other rows of
        // the table expect 0.
        int start;
        bool offLine;
    };
    std::vector<Task> tasks;
};

// GoogleTest finds this overload by argument type and prints the case name in failures instead of
// the raw bytes of the struct.
void PrintTo(const KindCase &c, std::ostream *os)
{
    *os << c.name;
}

class DownloadKindTest : public DownloadFormTest, public ::testing::WithParamInterface<KindCase> {};

TEST_P(DownloadKindTest, QueuesTheSequenceOfTheKindForEachTickedRegisterInOrder)
{
    const KindCase &c = GetParam();
    // Not zero, so a task that carries the slot can be told from one that carries the default.
    constexpr int slot = 41;
    open(c.kind, mainFile, c.withExtra ? extraFile : QString(), c.withDelete ? deleteFile : QString(), slot);
    EXPECT_EQ(root()->childCount(), 3);
    // Leaving out the middle register shows that unticked registers get nothing and that places
    // map to the right ids.
    tick({0, 2});
    // A cancelled serial PLU transfer no longer refuses the barcodes of a new one.
    PluCancelled = true;
    start();
    EXPECT_FALSE(PluCancelled);

    ASSERT_TRUE(dialogs.shown.isEmpty()) << lastShown().toStdString();
    EXPECT_EQ(form->result(), QDialog::Accepted);
    EXPECT_FALSE(form->isVisible());
    QStringList expected;
    for (int id : {1, 3}) {
        for (const KindCase::Task &t : c.tasks) {
            // The letter picks the path; '-' falls through to an empty one.
            const QString file = t.file == 'm'   ? mainFile
                                 : t.file == 'x' ? extraFile
                                 : t.file == 'd' ? deleteFile
                                                 : QString();
            expected << describe(id, t.cmd, file, t.start, t.offLine);
        }
    }
    EXPECT_EQ(queuedTasks(), expected);
    // The count covers the tasks of both registers: four tasks in a kind make eight.
    EXPECT_EQ(form->queuedCount(), expected.size());
}

// The tasks are listed in the order they must be queued for one register. The delete command 193
// has the off-line flag clear when further tasks follow it, and set when it is the sole task. For
// DELETEPLU the delete list is passed as the main file, hence 'm' and not 'd'.
INSTANTIATE_TEST_SUITE_P(
    Kinds, DownloadKindTest,
    ::testing::Values(
        KindCase{"UpdateWithDeleteList",
                 "UPLU",
                 true,
                 true,
                 {{193, 'd', 0, false}, {190, '-', 0, true}, {2, 'm', 41, true}, {160, 'x', 0, true}}},
        KindCase{"UpdateWithoutDeleteList",
                 "UPLU",
                 true,
                 false,
                 {{190, '-', 0, true}, {2, 'm', 41, true}, {160, 'x', 0, true}}},
        KindCase{"DeleteOnly", "DELETEPLU", false, false, {{193, 'm', 0, true}}},
        KindCase{
            "EraseAndSendAll", "EPLU", true, false, {{190, '-', 0, true}, {1, 'm', 41, true}, {160, 'x', 0, true}}},
        KindCase{"EraseAndSendAllWithoutBarcodes", "EPLU", false, false, {{190, '-', 0, true}, {1, 'm', 41, true}}},
        KindCase{"Departments", "DEP", false, false, {{63, 'm', 0, true}}},
        KindCase{"Groups", "GROUP", false, false, {{64, 'm', 0, true}}},
        KindCase{"Logo", "LOGO", false, false, {{6, 'm', 0, true}}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(DownloadFormTest, PresetNamesTheRowAndHidesTheDataPage)
{
    open("UPLU", mainFile, extraFile);
    EXPECT_TRUE(child<QCheckBox>("chkbUPLU")->isChecked());
    EXPECT_EQ(child<QLineEdit>("edUPLU")->text(), mainFile);
    EXPECT_EQ(child<QLabel>("lMsg")->text(), GetLangString(13116));
    auto *pages = child<QTabWidget>("pgcDownload");
    EXPECT_FALSE(pages->isTabVisible(pages->indexOf(child<QWidget>("tsSelectData"))));
    EXPECT_EQ(pages->currentWidget(), child<QWidget>("tsSelectQelm"));
    // isHidden() reports the panel's own state; isVisible() would also be false because of a
    // parent that is not shown.
    EXPECT_TRUE(child<QWidget>("pnlPrg")->isHidden());
    // Ctrl+Alt+F8 brings back both the page and the panel that the preset hid.
    QTest::keyClick(form.get(), Qt::Key_F8, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_TRUE(pages->isTabVisible(pages->indexOf(child<QWidget>("tsSelectData"))));
    EXPECT_FALSE(child<QWidget>("pnlPrg")->isHidden());
}

TEST_F(DownloadFormTest, ARegisterRenamedAfterTheFormOpenedGetsItsTasks)
{
    open("DEP", mainFile);
    ASSERT_EQ(root()->child(2)->text(0), QStringLiteral("Shop3"));
    // Register 3 gives its name away to register 2: a look-up by the shown
    // name would now send register 3's tasks to register 2.
    rename(3, "Till3");
    // Runs after register 3 has given the name up, so two rows do not hold "Shop3" at the same
    // time.
    rename(2, "Shop3");
    OpenRegisterPorts();
    tick({2});
    start();
    EXPECT_EQ(form->result(), QDialog::Accepted) << lastShown().toStdString();
    // Place 2 still has to mean register 3, although the table now has "Shop3" at register 2.
    EXPECT_EQ(queuedTasks(), QStringList{describe(3, 63, mainFile, 0, true)});
}

// The refusal leaves the form open, so the user can tick a register and try again.
TEST_F(DownloadFormTest, StartWithoutATickedRegisterIsRefusedWithAMessage)
{
    open("DEP", mainFile);
    start();
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(lastShown(), GetLangString(13145));
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(queuedTasks().isEmpty());
}

TEST_F(DownloadFormTest, WithOneRegisterItIsTickedAlready)
{
    // Removes the records before the form is opened, leaving register 1. The test then starts
    // without calling tick().
    for (int id : {3, 2}) {
        ASSERT_TRUE(DM->dxMDIpSet.locate(QStringLiteral("QELMID"), id));
        ASSERT_TRUE(DM->dxMDIpSet.deleteRecord());
    }
    OpenRegisterPorts();
    open("DEP", mainFile);
    EXPECT_EQ(root()->checkState(0), Qt::Checked);
    start();
    EXPECT_EQ(queuedTasks(), QStringList{describe(1, 63, mainFile, 0, true)});
}

// A missing file skips its task; a missing logo stops the whole pass.
TEST_F(DownloadFormTest, MissingFilesAreReportedOnceAndOnlyTheLogoStopsThePass)
{
    const QString missing = folder.file(QStringLiteral("temp/gone.bin"));
    struct Case {
        const char *row;
        const char *edit;
        bool closes;
        QStringList expected;
    };
    // With the department file missing, both registers still get 190 and 2 and the form closes.
    // With the logo missing, the pass ends inside register 1 after those two tasks, register 2
    // gets nothing and the form stays open.
    const Case cases[] = {
        {"chkbDep",
         "edDep",
         true,
         {describe(1, 190, {}, 0, true), describe(1, 2, mainFile, 0, true), describe(2, 190, {}, 0, true),
          describe(2, 2, mainFile, 0, true)}},
        {"chkbLogo", "edLogo", false, {describe(1, 190, {}, 0, true), describe(1, 2, mainFile, 0, true)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.row);
        // Empties the view of the queue between cases, so the rows of the first case do not count
        // in the second.
        DM->dxCurTask.close();
        dialogs.shown.clear();
        open("UPLU", mainFile);
        child<QCheckBox>(c.row)->setChecked(true);
        child<QLineEdit>(c.edit)->setText(missing);
        tick({0, 1});
        start();
        // Two registers are ticked, yet the same missing file may be reported one time only.
        ASSERT_EQ(dialogs.shown.size(), 1);
        EXPECT_EQ(lastShown(), FormatText(GetLangString(19076), {missing}));
        EXPECT_EQ(dialogs.shown.last().icon, QMessageBox::Critical);
        EXPECT_EQ(form->isVisible(), !c.closes);
        EXPECT_EQ(queuedTasks(), c.expected);
    }
}

TEST_F(DownloadFormTest, AFailedQueueingStopsAndSaysWhy)
{
    // The stored task number cannot be read as a number, so queueing fails at the very first task
    // and the count in the message is 0.
    folder.writeFile(QStringLiteral("data/NextTaskId.txt"), "TaskID\r\nnot a number\r\n");
    open("UPLU", mainFile, extraFile);
    tick({0, 1});
    start();
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown.last().icon, QMessageBox::Critical);
    // The second line of the message gives how many tasks were queued before the failure.
    const QString count = FormatText(GetLangString(91373).section(QStringLiteral("\n"), 1), {QStringLiteral("0")});
    // Just the end is compared, since the text before it holds the reason for the failure.
    EXPECT_TRUE(lastShown().endsWith(count)) << lastShown().toStdString();
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(queuedTasks().isEmpty());
}

TEST_F(DownloadFormTest, AnEmptyOrMissingFileOpensNoDialog)
{
    const QString empty = writeFile("empty.hex", {});
    const QString missing = folder.file(QStringLiteral("temp/gone.hex"));
    const struct {
        QString file;
        QString message;
    } cases[] = {{empty, GetLangString(19051)}, {missing, FormatText(GetLangString(19076), {missing})}};
    for (const auto &c : cases) {
        dialogs.shown.clear();
        EXPECT_EQ(CreateDownloadForm(QStringLiteral("DEP"), c.file, {}, {}, 0), nullptr);
        EXPECT_EQ(ShowDownload(QStringLiteral("DEP"), c.file), QDialog::Rejected);
        // Both calls above report the problem themselves, so two messages are expected for one
        // file.
        ASSERT_EQ(dialogs.shown.size(), 2);
        EXPECT_EQ(lastShown(), c.message);
    }
}

TEST_F(DownloadFormTest, SavedFileNamesAreReadByTheNextForm)
{
    open("DEP", mainFile);
    const char *const edits[] = {"edEPLU", "edUPLU", "edDSetting", "edLogo", "edDnPLUItem"};
    for (const char *e : edits)
        child<QLineEdit>(e)->setText(QStringLiteral("/files/") + QString::fromLatin1(e));
    child<QLineEdit>("edProgram")->setText(QStringLiteral("/files/prg"));
    ASSERT_TRUE(form->btnSaveSettingClick());
    IniFile ini(ConfigIniPath());
    // Section and key are read here in lower case and below in upper case, so the look-up must
    // ignore case. The program path is stored under "edprg", not under the name of its edit field.
    EXPECT_EQ(ini.readString(QStringLiteral("down"), QStringLiteral("edprg")), QStringLiteral("/files/prg"));
    EXPECT_EQ(ini.readString(QStringLiteral("DOWN"), QStringLiteral("EDDEP")), mainFile);

    // Built without a data kind, so the texts can come from the saved settings alone and no row is
    // ticked in advance.
    form = std::make_unique<TfrmDownload>();
    for (const char *e : edits)
        EXPECT_EQ(child<QLineEdit>(e)->text(), QStringLiteral("/files/") + QString::fromLatin1(e));
    EXPECT_EQ(child<QLineEdit>("edDep")->text(), mainFile);
    for (const char *row : {"chkbEPLU", "chkbUPLU", "chkbDep", "chkbLogo"})
        EXPECT_FALSE(child<QCheckBox>(row)->isChecked()) << row;
}

// The program row splits its update container into an updater and a
// program work file per register and queues the program download with both;
// a file that is not a good container queues no program task and is named.
TEST_F(DownloadFormTest, ProgramRowQueuesTheContainersPartsPerRegister)
{
    regsim::FirmwareImageSpec spec;
    spec.blocks = 40;
    const QByteArray updater = regsim::BuildFirmwareImage(spec);
    spec.blocks = 140;
    // Another seed and size make the two parts differ, so swapped parts would show up in the
    // comparison.
    spec.seed = 2;
    const QByteArray program = regsim::BuildFirmwareImage(spec);
    QByteArray damaged = regsim::BuildUpdateContainer(updater, program);
    // The program part starts after 256 bytes of header and the updater; one bit of its byte 9000
    // is changed.
    damaged[256 + updater.size() + 9000] = char(damaged[256 + updater.size() + 9000] ^ 1);
    struct Case {
        const char *name;
        QByteArray file;
        bool queued;
    } cases[] = {
        {"good container", regsim::BuildUpdateContainer(updater, program), true},
        {"damaged program part", damaged, false},
        {"a plain program file", program, false},
        {"updater length beyond the file", regsim::BuildUpdateContainer(updater, program, 1 << 30), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The queue is not emptied between cases, so the rows present now are skipped later. After
        // the good container there are at least four: two programs and two departments.
        const int before = int(queuedTasks().size());
        dialogs.shown.clear();
        const QString container = writeFile("firmware.bin", c.file);
        open("DEP", mainFile);
        child<QCheckBox>("chkbProgram")->setChecked(true);
        child<QLineEdit>("edProgram")->setText(container);
        tick({0, 2});
        start();
        QStringList programs;
        TdxMemData &q = DM->dxCurTask;
        int row = 0;
        for (q.first(); !q.eof(); q.next()) {
            // The counter stands on the left of the condition so that it advances for each record,
            // including those skipped for their command.
            if (row++ < before || q.fieldByName(QStringLiteral("arrCmd")).asInteger() != ctDnPrg64K)
                continue;
            const QString prg = q.fieldByName(QStringLiteral("arrFileName")).asString();
            const QString u8k = q.fieldByName(QStringLiteral("arrUpdate8KFile")).asString();
            const int id = q.fieldByName(QStringLiteral("arrQelmId")).asInteger();
            programs << QString::number(id);
            // The register id in the file name keeps the work files of registers 1 and 3 apart.
            EXPECT_TRUE(QFileInfo(prg).fileName().startsWith(QStringLiteral("prg_%1_").arg(id))) << str(prg);
            EXPECT_TRUE(QFileInfo(u8k).fileName().startsWith(QStringLiteral("u8k_%1_").arg(id))) << str(u8k);
            EXPECT_EQ(readAll(prg), program);
            EXPECT_EQ(readAll(u8k), updater);
            EXPECT_TRUE(q.fieldByName(QStringLiteral("arrIsPrn")).asBoolean());
        }
        EXPECT_EQ(programs, c.queued ? QStringList({"1", "3"}) : QStringList());
        // The department row goes out either way.
        EXPECT_EQ(queuedTasks().mid(before).filter(QStringLiteral("|63|")).size(), 2);
        if (!c.queued) {
            // The message must name the container the user chose, and the path stays in the edit
            // field.
            EXPECT_TRUE(lastShown().contains(container)) << str(lastShown());
            EXPECT_EQ(child<QLineEdit>("edProgram")->text(), container);
        }
        form.reset();
    }
}

} // namespace
