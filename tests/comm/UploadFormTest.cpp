/*
 * Drives the upload form through its widgets and compares the tasks it leaves in the shared queue
 * DM->dxCurTask; one further test checks the conversion helpers without a form. The fixture sets
 * up a program folder, the data module and three registers, then a test opens the form, fills its
 * fields, ticks registers and clicks start. queuedTasks() copies the queue into plain rows for
 * comparison. The data module and the register arrays are global, so they are built and dropped
 * around each form test. Settings pass from one form to the next through the config.ini that
 * ConfigIniPath() names.
 */
#include "comm/ui/UploadForm.h"

#include "comm/CommSetup.h"
#include "comm/RegisterArrays.h"
#include "comm/Scheduler.h"
#include "comm/ui/EcrPickers.h"
#include "core/DataModule.h"
#include "core/IniFile.h"
#include "core/SysInfo.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/TestDialogs.h"
#include "tests/support/TestRegisters.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <climits>
#include <memory>

namespace {

struct Queued {
    int ecrId, cmd, addrFrom, packets;
    QString file;
    bool print;
};

// Walks the shared dataset from its first row and leaves the cursor at the end. An inactive
// dataset gives an empty list, so a caller cannot tell it from an open queue without rows.
QList<Queued> queuedTasks()
{
    QList<Queued> out;
    TdxMemData &q = DM->dxCurTask;
    if (!q.isActive())
        return out;
    const auto f = [&q](const char *name) { return q.fieldByName(QString::fromLatin1(name)); };
    // The braces fill Queued by position, so the fields must be read in the order of its members.
    for (q.first(); !q.eof(); q.next())
        out.append({f("arrQelmId").asInteger(), f("arrCmd").asInteger(), f("AddrFrom").asInteger(),
                    f("arrTotalPackCnt").asInteger(), f("arrFileName").asString(), f("arrIsPrn").asBoolean()});
    return out;
}

class UploadFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder.activate();
        AppRunning = false;
        // A fatal failure here ends SetUp; GoogleTest then skips the test body but still runs
        // TearDown.
        ASSERT_TRUE(CreateDataModule());
        ClearRegisterArrays();
        // A register's id is its place in the list plus one, so tick({1}) selects register 2.
        for (int id : {1, 2, 3})
            AddRegisterRow({.id = id, .name = QStringLiteral("Shop%1").arg(id), .order = id, .port = 5000 + id});
        OpenRegisterPorts();
    }
    void TearDown() override
    {
        // The form goes first, while the registers and the data module it worked with still exist.
        form.reset();
        ClearRegisterArrays();
        FreeDataModule();
    }

    void open()
    {
        // make_unique builds the new form before the assignment destroys an old one, so a test
        // that opens twice resets form in between.
        form = std::make_unique<TfrmUpload>();
        form->fillRegisters();
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }
    template <class T> T *child(const char *name)
    {
        // findChild matches the object name and the type, so a widget renamed in the form has to
        // be renamed here too.
        auto *w = form->findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // Ticks exactly the registers at these places of the list.
    void tick(std::initializer_list<int> places)
    {
        // Each item is set one way or the other, so earlier ticks do not linger and an empty list
        // clears them all. The order of the places has no effect.
        QListWidget *list = form->registers()->cleQelm;
        for (int i = 0; i < list->count(); ++i)
            list->item(i)->setCheckState(std::find(places.begin(), places.end(), i) != places.end() ? Qt::Checked
                                                                                                     : Qt::Unchecked);
    }
    // Types into an edit as the operator would, through its validator.
    void type(const char *edit, const char *keys)
    {
        // Keys go in one at a time and the validator drops only those it refuses. The clear() is
        // needed because the keys would otherwise be added to the text already there.
        auto *e = child<QLineEdit>(edit);
        e->clear();
        QTest::keyClicks(e, QString::fromLatin1(keys));
    }
    // The click is handled before mouseClick returns, so the queue and the current tab can be
    // checked right after it.
    void start() { QTest::mouseClick(child<QPushButton>("btnStartUpload"), Qt::LeftButton); }

    ProgramFolder folder;
    TestDialogs dialogs;
    std::unique_ptr<TfrmUpload> form;
};

TEST(UploadFormLogic, MemoryKindsHexFieldsAndFileNames)
{
    // Kinds outside 0 to 3 map to ctNull.
    const struct {
        int kind;
        TCmdType cmd;
    } kinds[] = {{0, ctUpRAM}, {1, ctUpROM}, {2, ctUpEPROM}, {3, ctUpNANDFLASH}, {4, ctNull}, {-1, ctNull}};
    for (const auto &k : kinds)
        EXPECT_EQ(MemoryKindCommand(k.kind), k.cmd) << k.kind;
    // The form tests compare the queued arrCmd with plain numbers such as 22 and 58, which rest on
    // these ordinals.
    EXPECT_EQ(int(ctUpRAM), 24);
    EXPECT_EQ(int(ctUpROM), 23);
    EXPECT_EQ(int(ctUpEPROM), 22);
    EXPECT_EQ(int(ctUpNANDFLASH), 58);

    // Blank text and text that is not an unsigned hexadecimal number read as 0. A value above
    // INT_MAX is held at INT_MAX: FFFFFFFF would be 4294967295.
    const struct {
        const char *text;
        int value;
    } hex[] = {{"", 0}, {"  ", 0}, {"1000", 0x1000}, {"20", 32}, {"fF", 255}, {"7FFFFFFF", INT_MAX},
               {"FFFFFFFF", INT_MAX}, {"G1", 0}, {"-1", 0}};
    for (const auto &h : hex)
        EXPECT_EQ(ReadHexField(QString::fromLatin1(h.text)), h.value) << h.text;

    // With several registers the id goes before the last dot of the file name. A dot in a folder
    // name does not count, so /d.x/dump becomes /d.x/dump_12, and an empty name stays empty.
    const struct {
        const char *file;
        int id;
        bool several;
        const char *expected;
    } names[] = {
        {"/d/dump.hex", 7, false, "/d/dump.hex"},
        {"/d/dump.hex", 7, true, "/d/dump_7.hex"},
        {"/d.x/dump", 12, true, "/d.x/dump_12"},
        {"/d/a.b.hex", 3, true, "/d/a.b_3.hex"},
        {"", 3, true, ""},
    };
    for (const auto &n : names)
        EXPECT_EQ(ReadBackFileName(QString::fromLatin1(n.file), n.id, n.several), QString::fromLatin1(n.expected))
            << n.file;
}

TEST_F(UploadFormTest, HexAddressAndCountQueueOneMemoryReadPerRegister)
{
    open();
    const QString file = folder.file(QStringLiteral("dumps/mem.hex"));
    child<QLineEdit>("ed_File")->setText(file);
    // Only hexadecimal digits get in.
    type("Edit1", "1g0z00");
    type("Edit2", "2x0");
    EXPECT_EQ(child<QLineEdit>("Edit1")->text(), QStringLiteral("1000"));
    EXPECT_EQ(child<QLineEdit>("Edit2")->text(), QStringLiteral("20"));
    child<QRadioButton>("rbKind2")->click(); // "FM"
    tick({1});
    start();

    const QList<Queued> q = queuedTasks();
    ASSERT_EQ(q.size(), 1);
    // Place 1 holds register 2, memory kind 2 becomes command 22, and the typed 1000 and 20 are
    // hexadecimal: 4096 and 32.
    EXPECT_EQ(q[0].ecrId, 2);
    EXPECT_EQ(q[0].cmd, 22);
    EXPECT_EQ(q[0].addrFrom, 4096);
    EXPECT_EQ(q[0].packets, 32);
    EXPECT_EQ(q[0].file, file); // one register: the name as typed
    EXPECT_FALSE(q[0].print);
    EXPECT_TRUE(QFileInfo(folder.file(QStringLiteral("dumps"))).isDir());
    // A successful start moves the operator to the second tab; with nothing ticked the form stays
    // on TabSheet1.
    EXPECT_EQ(child<QTabWidget>("PageControl1")->currentWidget()->objectName(), QStringLiteral("TabSheet2"));
}

TEST_F(UploadFormTest, SeveralRegistersGetOneFileEachAndEmptyFieldsReadZero)
{
    open();
    child<QLineEdit>("ed_File")->setText(folder.file(QStringLiteral("mem.hex")));
    type("Edit1", "");
    type("Edit2", "");
    child<QRadioButton>("rbKind3")->click();
    // The places are given in reverse, but tick() only tests membership, so the list decides the
    // order of the queue.
    tick({2, 0});
    start();

    const QList<Queued> q = queuedTasks();
    ASSERT_EQ(q.size(), 2);
    // In the order of the register list.
    EXPECT_EQ(q[0].ecrId, 1);
    EXPECT_EQ(q[1].ecrId, 3);
    EXPECT_EQ(q[0].file, folder.file(QStringLiteral("mem_1.hex")));
    EXPECT_EQ(q[1].file, folder.file(QStringLiteral("mem_3.hex")));
    for (const Queued &t : q) {
        EXPECT_EQ(t.cmd, 58);
        EXPECT_EQ(t.addrFrom, 0);
        EXPECT_EQ(t.packets, 0);
    }
    EXPECT_EQ(form->queuedTaskIds().size(), 2);
}

TEST_F(UploadFormTest, NothingTickedQueuesNothing)
{
    open();
    tick({});
    start();
    EXPECT_TRUE(queuedTasks().isEmpty());
    ASSERT_FALSE(dialogs.shown.isEmpty());
    EXPECT_EQ(child<QTabWidget>("PageControl1")->currentWidget()->objectName(), QStringLiteral("TabSheet1"));
}

TEST_F(UploadFormTest, SettingsRoundTripThroughUploadSection)
{
    open();
    child<QLineEdit>("ed_File")->setText(QStringLiteral("C:\\dump\\x.hex"));
    type("Edit1", "AB12");
    type("Edit2", "7");
    child<QRadioButton>("rbKind1")->click();
    // No upload is started: cancelling and destroying the form has to be enough to get the
    // settings into the ini file.
    QTest::mouseClick(child<QPushButton>("btnCancel"), Qt::LeftButton);
    form.reset();

    {
        IniFile ini(ConfigIniPath());
        // Section and key are asked for in differing case, so the lookup must ignore case. The
        // backslashes must come back unchanged.
        EXPECT_EQ(ini.readString(QStringLiteral("upload"), QStringLiteral("FILE")), QStringLiteral("C:\\dump\\x.hex"));
        EXPECT_EQ(ini.readString(QStringLiteral("UPLOAD"), QStringLiteral("address")), QStringLiteral("AB12"));
        EXPECT_EQ(ini.readString(QStringLiteral("UPLOAD"), QStringLiteral("packcount")), QStringLiteral("7"));
        // The default of -1 is no valid kind, so a missing key cannot pass for a stored one.
        EXPECT_EQ(ini.readInteger(QStringLiteral("UPLOAD"), QStringLiteral("type"), -1), 1);
    }
    open();
    EXPECT_EQ(child<QLineEdit>("ed_File")->text(), QStringLiteral("C:\\dump\\x.hex"));
    EXPECT_EQ(child<QLineEdit>("Edit1")->text(), QStringLiteral("AB12"));
    EXPECT_EQ(child<QLineEdit>("Edit2")->text(), QStringLiteral("7"));
    EXPECT_TRUE(child<QRadioButton>("rbKind1")->isChecked());
}

TEST_F(UploadFormTest, MonitorShowsRawLinesOnlyWhileTheFormIsOpen)
{
    TfrmDUSck scheduler;
    open();
    EXPECT_EQ(frmUpload, form.get());
    scheduler.WMECRMsg(TECRMsg{RawLineMsg, QStringLiteral("Send: aa 80")});
    // This line is 65 characters long and takes two lines in the memo, which makes three together
    // with the first message.
    scheduler.WMECRMsg(TECRMsg{RawLineMsg, QStringLiteral("Recv:") + QString(60, QLatin1Char('x'))});
    const QStringList lines = child<QPlainTextEdit>("Memo1")->toPlainText().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 3); // the long received line wraps
    EXPECT_EQ(lines[0], QStringLiteral("Send: aa 80"));
    QTest::mouseClick(child<QPushButton>("Button1"), Qt::LeftButton);
    EXPECT_TRUE(child<QPlainTextEdit>("Memo1")->toPlainText().isEmpty());
    // Destroying the form must also reset frmUpload, or the next message would reach a dead
    // object.
    form.reset();
    EXPECT_EQ(frmUpload, nullptr);
    scheduler.WMECRMsg(TECRMsg{RawLineMsg, QStringLiteral("after")}); // goes nowhere
}

} // namespace
