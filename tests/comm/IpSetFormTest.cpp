/*
 * Drives the register form through its own widgets and checks what reaches the grid, the data set
 * DM->dxMDIpSet, the file QelmCom.Bin and the global arrays EcrArray and EcrTaskArray. A test
 * opens the form, types registers with enter() or add(), applies or closes it, and reads the
 * outcome back through arrays() and listFile(). A restart is imitated by clearing the arrays,
 * rebuilding the data module and calling InitCommunication(). The arrays, the data module and the
 * list hook are shared by the whole process, so the fixture sets them up before a test and clears
 * them after it.
 */
#include "comm/ui/IpSetForm.h"

#include "comm/CommSetup.h"
#include "comm/RegisterArrays.h"
#include "comm/Scheduler.h"
#include "comm/TaskHistoryModel.h"
#include "comm/TaskQueue.h"
#include "core/DataModule.h"
#include "core/IniFile.h"
#include "core/Language.h"
#include "core/SysInfo.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/TestDialogs.h"

#include <QCheckBox>
#include <QDeadlineTimer>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFocusEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <memory>

namespace {

// One register as an operator would type it, all as text. trans also picks the radio button,
// because enter() appends it to "rgTRANSTYPE". COM rows use comm, baud and phone, the other rows
// ip and port; enter() does not read the group that does not apply.
struct Register {
    const char *name;
    const char *trans;
    const char *ip;
    const char *port;
    const char *comm;
    const char *baud;
    const char *phone; // COM only; empty: no modem
};

// Joins ten fields into one string, so a whole record compares at once and a failure shows which
// field differs. Unused text fields leave two bars side by side.
QString describe(const TArrPP &p)
{
    return QStringList{QString::number(p.QELMID),
                       p.QELMNAME,
                       p.TRANSTYPE,
                       p.IP,
                       QString::number(p.PORT),
                       p.COMMNAME,
                       QString::number(p.BAUDRATE),
                       QString::number(int(p.ISMODEM)),
                       p.PHONENO,
                       QString::number(int(p.ISDEBUG))}
        .join(QLatin1Char('|'));
}

// Appends each task slot's EcrId and Busy to the register with the same index, so it relies on the
// two arrays running in parallel.
QStringList arrays()
{
    // Held over the whole loop, so that no change made under the same lock falls between reading a
    // register and reading its task slot.
    QMutexLocker lock(&TaskLock);
    QStringList out;
    for (int i = 0; i < EcrArray.size(); ++i)
        out << describe(EcrArray[i]) +
                   QStringLiteral("|task %1 %2").arg(EcrTaskArray[i].EcrId).arg(EcrTaskArray[i].Busy);
    return out;
}

// A file that cannot be opened gives an empty array, the same as an empty file.
QByteArray listFile()
{
    QFile f(SysInfo.DataPath + QStringLiteral("QelmCom.Bin"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Messages raised by the form are read from dialogs.shown, and questions are answered from
// dialogs.answers, so no test waits for a person.
class IpSetFormTest : public ::testing::Test {
protected:
    // A failed ASSERT_TRUE leaves SetUp at once with scheduler still nullptr. TearDown runs all
    // the same, and deleting a null pointer is allowed.
    void SetUp() override
    {
        folder.activate();
        AppRunning = false;
        ASSERT_TRUE(CreateDataModule());
        scheduler = new TfrmDUSck;
        ClearRegisterArrays();
    }
    // The form goes first, while the scheduler and the data module still exist. The hook is reset
    // because a test may have stored a lambda that refers to its own local variables, which are
    // gone by now.
    void TearDown() override
    {
        form.reset();
        delete scheduler;
        RegisterListChangedHook() = nullptr;
        ClearRegisterArrays();
        FreeDataModule();
    }

    // The new form is built before the assignment destroys the one still held, so for a moment
    // both exist. A failed ASSERT_TRUE leaves only open(); the calling test goes on.
    void open()
    {
        form = std::make_unique<TfrmIpSet>();
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }
    // Searches the whole tree below the form by object name. A name that is not found is recorded
    // as a failure, but null is still returned and the callers use it unchecked, so the names here
    // and in the form must stay equal.
    template <class T> T *child(const QString &name)
    {
        auto *w = form->findChild<T *>(name);
        EXPECT_NE(w, nullptr) << name.toStdString();
        return w;
    }
    // Works through key events, so whatever filter the edit applies to typing takes effect;
    // setText() would bypass a validator.
    void type(const char *edit, const QString &text)
    {
        auto *e = child<QLineEdit>(QString::fromLatin1(edit));
        e->selectAll();
        QTest::keyClick(e, Qt::Key_Delete);
        QTest::keyClicks(e, text);
    }
    // Needs an editable combo box, as lineEdit() is null for any other. Typing allows a port name
    // that the drop-down list may not offer on this machine.
    void typeCombo(const char *combo, const QString &text)
    {
        auto *c = child<QComboBox>(QString::fromLatin1(combo));
        c->lineEdit()->selectAll();
        QTest::keyClick(c->lineEdit(), Qt::Key_Delete);
        QTest::keyClicks(c->lineEdit(), text);
    }
    void nav(TfrmIpSet::NavButton b) { QTest::mouseClick(form->navButton(b), Qt::LeftButton); }
    // Sends the event straight to the edit, since a real change of focus depends on the window
    // being active. The focus itself does not move.
    void leave(const char *edit)
    {
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(child<QLineEdit>(QString::fromLatin1(edit)), &out);
    }

    // Fills a new register on the edit page; posting is left to the caller.
    void enter(const Register &r)
    {
        nav(TfrmIpSet::nbInsert);
        type("DBEdit2", QString::fromLatin1(r.name));
        child<QRadioButton>(QStringLiteral("rgTRANSTYPE") + QString::fromLatin1(r.trans))->click();
        if (QByteArray(r.trans) == "COM") {
            typeCombo("cbxCommName", QString::fromLatin1(r.comm));
            auto *baud = child<QComboBox>(QStringLiteral("cbxBaudRate"));
            // findText() gives -1 for a rate the list does not hold, which would clear the choice
            // instead of selecting one.
            baud->setCurrentIndex(baud->findText(QString::fromLatin1(r.baud)));
            auto *phone = child<QLineEdit>(QStringLiteral("edPhoneNo"));
            // The phone edit stays disabled until the modem box is ticked, so the box has to be
            // clicked before the number can be typed.
            EXPECT_FALSE(phone->isEnabled());
            if (*r.phone) {
                child<QCheckBox>(QStringLiteral("cbIsModem"))->click();
                EXPECT_TRUE(phone->isEnabled());
                type("edPhoneNo", QString::fromLatin1(r.phone));
            }
        } else {
            type("edIp", QString::fromLatin1(r.ip));
            type("edPort", QString::fromLatin1(r.port));
        }
    }
    // The data set returns to Browse only when the row was posted; a refused row stays in Insert,
    // and the failure then names the register.
    void add(const Register &r)
    {
        enter(r);
        nav(TfrmIpSet::nbPost);
        ASSERT_EQ(DM->dxMDIpSet.state(), DataSetState::Browse) << r.name;
    }
    // One register applied, and the form closed.
    void applyOne()
    {
        open();
        add({"Shop1", "UDP", "192.168.1.10", "5000", "", "", ""});
        ASSERT_TRUE(form->btnApplyClick());
        form.reset();
    }
    // Empty when nothing was shown, so it can stand in a failure message without a check.
    QString lastShown() const { return dialogs.shown.isEmpty() ? QString() : dialogs.shown.last().text; }

    // Members are destroyed in reverse order, so the folder outlives the dialogs and the form.
    ProgramFolder folder;
    TestDialogs dialogs;
    TfrmDUSck *scheduler = nullptr;
    std::unique_ptr<TfrmIpSet> form;
};

// Follows two registers from the edit page into the arrays and the file, then through a restart
// together with a third one that was never posted by hand.
TEST_F(IpSetFormTest, RegistersAddedOnTheEditPageAreAppliedAndSurviveARestart)
{
    int hookCalls = 0;
    RegisterListChangedHook() = [&] { ++hookCalls; };
    open();
    add({"Shop1", "UDP", "192.168.1.10", "5000", "", "", ""});
    add({"Shop2", "COM", "", "", "/dev/ttyS1", "115200", "0221234567"});
    QHeaderView *header = child<QTableView>(QStringLiteral("DBGrid1"))->horizontalHeader();
    QStringList titles;
    // Goes by visual position and maps each to its logical column, so the titles come in the order
    // the operator sees them.
    for (int v = 0; v < header->count(); ++v)
        if (!header->isSectionHidden(header->logicalIndex(v)))
            titles << header->model()->headerData(header->logicalIndex(v), Qt::Horizontal).toString();
    QStringList expected;
    for (const char *key : {"L724", "L674", "L675", "L676", "L677", "L678", "L670", "L679"})
        expected << LangKey(QString::fromLatin1(key), QString());
    EXPECT_EQ(titles, expected);
    ASSERT_TRUE(form->btnApplyClick()) << lastShown().toStdString();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(hookCalls, 1);
    EXPECT_TRUE(scheduler->TaskTimer.isActive());

    const QStringList built = arrays();
    ASSERT_EQ(built.size(), 2);
    // What a transport does not use stays empty or 0: the UDP row has no port name and baud rate
    // 0, the COM row no address and port 0.
    EXPECT_EQ(built[0], QStringLiteral("1|Shop1|UDP|192.168.1.10|5000||0|0||0|task 1 0"));
    EXPECT_EQ(built[1], QStringLiteral("2|Shop2|COM||0|/dev/ttyS1|115200|1|0221234567|0|task 2 0"));
    // The current row is the serial one.
    EXPECT_EQ(SysInfo.CommType, 1);
    // The default -1 makes a missing entry fail instead of passing for a valid type.
    EXPECT_EQ(IniFile(ConfigIniPath()).readInteger(QStringLiteral("set"), QStringLiteral("commtype"), -1), 1);

    // Closing the form keeps a register typed but not posted.
    open();
    enter({"Shop3", "TCP", "10.0.0.3", "6000", "", "", ""});
    form.reset();

    // With the arrays and the data module dropped, the registers that come back can only have been
    // read from disk.
    ClearRegisterArrays();
    FreeDataModule();
    ASSERT_TRUE(CreateDataModule());
    InitCommunication();
    const QStringList restarted = arrays();
    ASSERT_EQ(restarted.size(), 3);
    EXPECT_EQ(restarted.mid(0, 2), built);
    EXPECT_EQ(restarted[2], QStringLiteral("3|Shop3|TCP|10.0.0.3|6000||0|0||0|task 3 0"));
}

// A register list cut short loads the registers it holds whole; the start
// and the form say so, and a copy of the damaged file is kept (once) before
// the next save writes over it.
TEST_F(IpSetFormTest, CutShortRegisterListSaysSoAndKeepsTheDamagedCopy)
{
    open();
    add({"Shop1", "UDP", "192.168.1.10", "5000", "", "", ""});
    add({"Shop2", "TCP", "10.0.0.2", "6000", "", "", ""});
    ASSERT_TRUE(form->btnApplyClick());
    form.reset();
    const QString file = SysInfo.DataPath + QStringLiteral("QelmCom.Bin");
    const QByteArray whole = listFile();
    // Three bytes off the end reach into the last record, Shop2, and leave Shop1 whole, hence the
    // count "1" in the warning.
    const QByteArray cut = whole.left(whole.size() - 3);
    {
        // The block closes the file, and so flushes it, before the program reads it again.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(cut);
    }
    ClearRegisterArrays();
    FreeDataModule();
    ASSERT_TRUE(CreateDataModule());
    const QString copy = file + QStringLiteral(".damaged");
    const QString warning = FormatText(
        GetLangString(93310), {QDir::toNativeSeparators(file), QStringLiteral("1"), QDir::toNativeSeparators(copy)});
    EXPECT_TRUE(InitCommunication().contains(warning));
    ASSERT_EQ(arrays().size(), 1);
    EXPECT_TRUE(arrays()[0].startsWith(QStringLiteral("1|Shop1|")));
    QFile kept(copy);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // The copy holds the damaged bytes as they were, not a list written again from the one
    // register that loaded.
    EXPECT_EQ(kept.readAll(), cut);

    // Only messages from opening the form count from here. The warning comes a second time, but
    // the folder listing shows that no second copy was made.
    dialogs.shown.clear();
    open();
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].icon, QMessageBox::Warning);
    EXPECT_EQ(dialogs.shown[0].text, warning);
    EXPECT_EQ(DM->dxMDIpSet.recordCount(), 1);
    EXPECT_EQ(QDir(SysInfo.DataPath).entryList({QStringLiteral("QelmCom.Bin*")}, QDir::Files),
              (QStringList{QStringLiteral("QelmCom.Bin"), QStringLiteral("QelmCom.Bin.damaged")}));
}

// A register list whose head was overwritten, or gives a field's size the
// records do not have, cannot be read: at the next start it is moved aside and the operator is told where, the program goes
// on with no registers, and the list saved afterwards is a new one beside
// the kept file, not an empty list over the lost registers.
TEST_F(IpSetFormTest, RegisterListWithAGarbledHeadIsKeptAsideAndSaid)
{
    open();
    add({"Shop1", "UDP", "192.168.1.10", "5000", "", "", ""});
    add({"Shop2", "TCP", "10.0.0.2", "6000", "", "", ""});
    add({"Shop3", "UDP", "10.0.0.3", "5000", "", "", ""});
    add({"Shop4", "TCP", "10.0.0.4", "6000", "", "", ""});
    ASSERT_TRUE(form->btnApplyClick());
    form.reset();
    const QString file = SysInfo.DataPath + QStringLiteral("QelmCom.Bin");
    const QString keptAs = file + QStringLiteral(".unreadable");
    const QByteArray whole = listFile();
    // The head cases overwrite 24 bytes in place; the file must be longer, or they would replace
    // all of it.
    ASSERT_GT(whole.size(), 24);
    // The size the head gives for ORD: the four bytes before its kind and
    // its name's length.
    QByteArray orderSize = whole;
    // The length 4 takes in the literal's closing zero, so a name that merely begins with ORD does
    // not match.
    const qsizetype ord = whole.indexOf(QByteArray("ORD", 4));
    // Guards the position ord - 8 below; indexOf() gives -1 when the name is absent.
    ASSERT_GT(ord, 8);
    // Read with the low byte first, 04 01 00 00 is 0x0104 = 260, the number expected in the
    // message.
    orderSize.replace(ord - 8, 4, QByteArray("\x04\x01\x00\x00", 4));
    // Each case damages the same good file in its own way and names the reason the program has to
    // give. The text is exactly 24 characters with its line end, so the file keeps its length.
    // Four FF bytes read as a signed number give -1.
    const struct {
        const char *name;
        QByteArray garbled;
        QString why;
    } cases[] = {
        {"text", QByteArray(whole).replace(0, 24, "Zaplecze, kasa 3; 2024\r\n"),
         GetLangString(93200).arg(0x6c70615a)}, // "Zapl"
        {"zeros", QByteArray(whole).replace(0, 24, QByteArray(24, '\0')), GetLangString(93202)},
        {"ones", QByteArray(whole).replace(0, 24, QByteArray(24, '\xFF')), GetLangString(93200).arg(-1)},
        // Read by it, the file would load as cut short with no register.
        {"a field's size", orderSize, GetLangString(93450).arg(QStringLiteral("ORD")).arg(3).arg(260)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray &garbled = c.garbled;
        {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(garbled);
        }
        ClearRegisterArrays();
        FreeDataModule();
        ASSERT_TRUE(CreateDataModule());
        const QStringList problems = InitCommunication();
        EXPECT_TRUE(problems.contains(FormatText(
            GetLangString(91210), {QDir::toNativeSeparators(file), c.why, QDir::toNativeSeparators(keptAs)})))
            << problems.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(arrays().isEmpty());
        QFile kept(keptAs);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        // The bytes set aside have to be the garbled ones, unchanged.
        EXPECT_EQ(kept.readAll(), garbled);
        kept.close();

        dialogs.shown.clear();
        applyOne();
        EXPECT_TRUE(dialogs.shown.isEmpty()) << lastShown().toStdString();
        EXPECT_EQ(QDir(SysInfo.DataPath).entryList({QStringLiteral("QelmCom.Bin*")}, QDir::Files),
                  (QStringList{QStringLiteral("QelmCom.Bin"), QStringLiteral("QelmCom.Bin.unreadable")}));
        EXPECT_EQ(DM->dxMDIpSet.recordCount(), 1);
        // The next case sets its file aside under the same name and compares it with its own
        // bytes.
        ASSERT_TRUE(kept.remove());
    }
}

// One busy register is enough to refuse Apply, and the refusal leaves the arrays, the file, the
// queue and the history as they were.
TEST_F(IpSetFormTest, ApplyWhileARegisterIsBusyChangesNothing)
{
    applyOne();
    TArrTask task;
    task.arrQelmId = 1;
    task.arrCmd = ctDnDep;
    ASSERT_TRUE(AddTask(task));
    // Put straight into the history model, so that an unwanted clearing has something to remove.
    scheduler->history()->addRow(99, {{TaskHistoryModel::ColStatus, QStringLiteral("Running")}});
    const QStringList before = arrays();
    const QByteArray file = listFile();

    open();
    add({"Shop2", "TCP", "10.0.0.2", "6000", "", "", ""});
    SetEcrBusy(1, true);
    EXPECT_FALSE(form->btnApplyClick());
    EXPECT_EQ(lastShown(), GetLangString(19049));
    EXPECT_EQ(dialogs.shown.last().icon, QMessageBox::Information);
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(scheduler->TaskTimer.isActive());
    // Busy is part of the snapshot as its last field, so it has to be 0 again before the arrays
    // are compared: "task 1 0" against "task 1 1".
    SetEcrBusy(1, false);
    EXPECT_EQ(arrays(), before);
    EXPECT_EQ(listFile(), file);
    EXPECT_EQ(DM->dxCurTask.recordCount(), 1);
    EXPECT_EQ(scheduler->history()->rows(), 1);
}

// One task is left waiting and one has moved to the history; a successful Apply has to remove
// both.
TEST_F(IpSetFormTest, ApplyEmptiesTheQueueAndTheHistory)
{
    applyOne();
    for (int i = 0; i < 2; ++i) {
        TArrTask task;
        task.arrQelmId = 1;
        task.arrCmd = ctDnDep;
        ASSERT_TRUE(AddTask(task));
    }
    TArrTask started;
    ASSERT_TRUE(GetNextTask(started, 1));
    ASSERT_TRUE(AddTaskToHistory(started));
    ASSERT_EQ(DM->dxCurTask.recordCount(), 1);

    open();
    ASSERT_TRUE(form->btnApplyClick()) << lastShown().toStdString();
    EXPECT_EQ(DM->dxCurTask.recordCount(), 0);
    EXPECT_EQ(DM->dxHisTask.recordCount(), 0);
    EXPECT_EQ(scheduler->history()->rows(), 0);
    EXPECT_FALSE(HasPendingTask(1));
    TArrTask next;
    EXPECT_FALSE(GetNextTask(next, 1));
}

// Tests the rule in the function first, then at the form, where both leaving the edit and posting
// report it and the row stays unposted.
TEST_F(IpSetFormTest, AddressesAreDottedIpv4WithoutBroadcast)
{
    const struct {
        const char *text;
        bool valid;
    } cases[] = {
        {"192.168.1.10", true}, {"0.0.0.0", true}, {"255.255.255.254", true}, {"255.255.255.255", false},
        {"256.1.1.1", false},   {"1.2.3", false},  {"1.2.3.4.5", false},      {"01.2.3.4", false},
        {"1..3.4", false},      {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsValidRegisterAddress(QString::fromLatin1(c.text)), c.valid) << c.text;

    open();
    enter({"Shop1", "UDP", "255.255.255.255", "5000", "", "", ""});
    const QString notValid = LangKey(QStringLiteral("L672"), QString());
    // lastShown() is empty when no message came, so an empty text here would make the checks below
    // pass without one.
    ASSERT_FALSE(notValid.isEmpty());
    leave("edIp");
    EXPECT_EQ(lastShown(), notValid);
    dialogs.shown.clear();
    nav(TfrmIpSet::nbPost);
    EXPECT_EQ(lastShown(), notValid);
    EXPECT_EQ(DM->dxMDIpSet.state(), DataSetState::Insert);
    EXPECT_EQ(DM->dxMDIpSet.storedRecordCount(), 0);

    // Only digits and dots can be typed; the port is 1..65535.
    type("edIp", QStringLiteral("10.a0.0.-1"));
    // The "a" and the "-" are dropped as they are typed, and the rest closes up.
    EXPECT_EQ(child<QLineEdit>(QStringLiteral("edIp"))->text(), QStringLiteral("10.0.0.1"));
    // One above the highest port. The refused row stays pending, so 65535 is typed into the same
    // row and can then be posted.
    type("edPort", QStringLiteral("65536"));
    dialogs.shown.clear();
    nav(TfrmIpSet::nbPost);
    EXPECT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(DM->dxMDIpSet.storedRecordCount(), 0);
    type("edPort", QStringLiteral("65535"));
    nav(TfrmIpSet::nbPost);
    EXPECT_EQ(DM->dxMDIpSet.storedRecordCount(), 1);
}

// The name alone makes the duplicate: transport, address and port all differ from the first
// register.
TEST_F(IpSetFormTest, ASecondRegisterWithTheSameNameIsNotPosted)
{
    open();
    add({"Shop1", "UDP", "192.168.1.10", "5000", "", "", ""});
    enter({"Shop1", "TCP", "192.168.1.11", "5001", "", "", ""});
    nav(TfrmIpSet::nbPost);
    EXPECT_EQ(lastShown(), LangKey(QStringLiteral("L673"), QString()));
    EXPECT_EQ(DM->dxMDIpSet.state(), DataSetState::Insert);
    // The pending row is not counted here, although the data set is in Insert.
    EXPECT_EQ(DM->dxMDIpSet.storedRecordCount(), 1);

    // Delete drops the pending row at once; a stored one only when confirmed.
    nav(TfrmIpSet::nbDelete);
    EXPECT_EQ(DM->dxMDIpSet.state(), DataSetState::Browse);
    // Queued before the click, because the question is asked and answered within it.
    dialogs.answers.enqueue(QMessageBox::No);
    nav(TfrmIpSet::nbDelete);
    EXPECT_EQ(DM->dxMDIpSet.storedRecordCount(), 1);
    dialogs.answers.enqueue(QMessageBox::Yes);
    nav(TfrmIpSet::nbDelete);
    EXPECT_EQ(DM->dxMDIpSet.storedRecordCount(), 0);
}

} // namespace

namespace {

// In the Polish program the navigator says what each button does, the list
// opens showing every column, and Apply titles the history's address column
// as the main window does.
TEST_F(IpSetFormTest, NavigatorAndColumnsSpeakTheLanguageAndShowWhole)
{
    ASSERT_TRUE(LanguageLibraryLoaded());
    ASSERT_EQ(LanguageFlag, 0);
    open();
    add({"Sklep przy Dlugiej", "UDP", "192.168.100.100", "65000", "", "", ""});
    add({"Magazyn", "COM", "", "", "ttyUSB0", "115200", "0221234567"});
    const struct {
        TfrmIpSet::NavButton button;
        QString text;
    } navigator[] = {
        {TfrmIpSet::nbFirst, GetLangString(14121)},  {TfrmIpSet::nbPrior, GetLangString(14122)},
        {TfrmIpSet::nbNext, GetLangString(14123)},   {TfrmIpSet::nbLast, GetLangString(14124)},
        {TfrmIpSet::nbInsert, GetLangString(14125)}, {TfrmIpSet::nbDelete, GetLangString(14126)},
        {TfrmIpSet::nbEdit, GetLangString(14127)},   {TfrmIpSet::nbPost, LangKey(QStringLiteral("L33"), {})},
        {TfrmIpSet::nbRefresh, GetLangString(14130)},
    };
    for (const auto &n : navigator) {
        // Two empty texts would also compare equal.
        ASSERT_FALSE(n.text.isEmpty());
        EXPECT_EQ(form->navButton(n.button)->text().toStdString(), n.text.toStdString());
        EXPECT_EQ(form->navButton(n.button)->toolTip().toStdString(), n.text.toStdString());
    }

    form.reset();
    open();
    auto *pages = child<QTabWidget>(QStringLiteral("PageControl1"));
    pages->setCurrentIndex(1);
    auto *grid = child<QTableView>(QStringLiteral("DBGrid1"));
    // The window takes the list's width once its layout has run.
    const auto fits = [grid] {
        for (int c = 0; c < grid->model()->columnCount(); ++c)
            if (!grid->isColumnHidden(c) &&
                grid->columnViewportPosition(c) + grid->horizontalHeader()->sectionSizeHint(c) >
                    grid->viewport()->width())
                return false;
        return grid->horizontalScrollBar()->maximum() == 0;
    };
    // Polls for at most five seconds. On a time-out the loop just ends, and the checks below name
    // the column that does not fit.
    QDeadlineTimer settled(5000);
    while (!fits() && !settled.hasExpired())
        QTest::qWait(5);
    EXPECT_EQ(grid->horizontalScrollBar()->maximum(), 0);
    int columns = 0;
    for (int c = 0; c < grid->model()->columnCount(); ++c) {
        if (grid->isColumnHidden(c))
            continue;
        ++columns;
        const QString title = grid->model()->headerData(c, Qt::Horizontal).toString();
        EXPECT_LE(grid->columnViewportPosition(c) + grid->horizontalHeader()->sectionSizeHint(c),
                  grid->viewport()->width())
            << title.toStdString();
        // sizeHintForColumn() is protected in QTableView but public in its base class, hence the
        // cast. It gives the width the cells need, whereas the check above measures the title.
        EXPECT_GE(grid->columnWidth(c), static_cast<QAbstractItemView *>(grid)->sizeHintForColumn(c))
            << title.toStdString();
    }
    // Also shows that the loop above did meet visible columns.
    EXPECT_EQ(columns, 8);

    ASSERT_TRUE(form->btnApplyClick()) << lastShown().toStdString();
    EXPECT_EQ(scheduler->history()->headerData(TaskHistoryModel::ColAddress, Qt::Horizontal).toString().toStdString(),
              LangKey(QStringLiteral("L15"), {}).toStdString());
}

} // namespace
