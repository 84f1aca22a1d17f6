/*
 * Exercises the main window through real clicks, key presses and menu triggers, with the workers,
 * dialogs and program folder replaced by controllable helpers. A task goes from AddTask into the
 * queue, a hand-made scheduler pass moves it to the history and starts a worker, and that worker
 * stays running until the test releases a permit or cancels it. Menu tests look at which items
 * show for a machine type, a login or a connected action. State such as MachineType, AppRunning
 * and the worker factories is global, so the fixture sets it before a window exists and puts it
 * back after the window is gone.
 */
#include "app/MainWindow.h"
#include "core/ui/LogViewer.h"
#include "core/ui/ProgressPanel.h"
#include "comm/CommSettings.h"
#include "comm/CommSetup.h"
#include "comm/RegisterArrays.h"
#include "comm/Scheduler.h"
#include "comm/TaskHistoryModel.h"
#include "comm/TaskQueue.h"
#include "comm/TaskWorker.h"
#include "core/DataModule.h"
#include "core/Language.h"
#include "core/ModelLimits.h"
#include "core/SysInfo.h"
#include "core/WorkFiles.h"
#include "core/Users.h"
#include "app/AboutBox.h"
#include "app/FormMenu.h"
#include "app/LoginForm.h"
#include "core/IniFile.h"
#include "core/ui/McTypeSetForm.h"
#include "comm/ui/DownloadForm.h"
#include "comm/ui/EcrPickers.h"
#include "tests/support/GatedWorker.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/TestDialogs.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestRegisters.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSemaphore>
#include <QSet>
#include <QSortFilterProxyModel>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QToolTip>
#include <QHelpEvent>
#include <gtest/gtest.h>

#include <vector>

namespace {

// Gives the asynchronous checks a common limit of 5000 ms. The outcome is only passed on, so
// callers wrap the call in EXPECT_TRUE or ASSERT_TRUE.
bool waitFor(const std::function<bool()> &cond, int ms = 5000)
{
    return WaitFor(cond, ms);
}

// The window is not created here: a test first adds its registers and sets its globals, then calls
// open(), because the window is meant to find them in place.
class MainWindowTest : public ::testing::Test {
protected:
    // The folder is activated before the data module is created, and the user and machine type are
    // set before any test can build a window that shows them.
    void SetUp() override
    {
        // A header line and one data line. CreationSetsCaptionStatusAndTaxOffices counts two
        // entries in TaxOfficeList after the window has been created, so a change here must be
        // matched there.
        folder.writeFile(QStringLiteral("KodyUS.csv"), "Kod;Nazwa\r\n0201;US Bolesławiec\r\n");
        folder.activate();
        ASSERT_TRUE(CreateDataModule());
        CurrentUser = QString::fromLatin1(MasterUserName);
        AppRunning = true;
        MachineType = 0;
        // The tests run the scheduler's passes themselves.
        CommSettings::instance().schedulerPeriod = 3600 * 1000;
        // Starts from an empty factory list, so that the three transports below lead to gated
        // workers. The lambdas hold this fixture's pointer and therefore must not outlive it;
        // TearDown clears them.
        ClearWorkerFactories();
        for (const char *t : {"UDP", "TCP", "COM"})
            RegisterWorkerFactory(QString::fromLatin1(t), false, [this](const TArrTask &task, const TArrPP &pp) {
                // Copies the task as it is at the moment of starting. Tests can thus compare
                // started[0] with started[1] to see what a re-run changed.
                started.push_back(task);
                // The workers share the fixture's semaphore by pointer, so they have to be gone
                // before the fixture is destroyed.
                return new GatedWorker(task, pp, &gate);
            });
    }
    // Undoes SetUp from the top down: the window goes first, since it uses the registers, settings
    // and data module that are freed after it.
    void TearDown() override
    {
        // A test may already have closed the window. The QPointer is null then, and deleting null
        // does nothing.
        delete window.data();
        // Deleting the window has to end the workers still held at the gate; a leftover one would
        // keep using the semaphore and the cleared tables.
        EXPECT_EQ(TaskWorkers::count(), 0);
        ClearWorkerFactories();
        ClearRegisterArrays();
        CommSettings::instance().reset();
        FreeDataModule();
        AppRunning = false;
        MachineType = 0;
    }

    // Adds one row to the register list. The id also gives the name, order and port: id 2 becomes
    // ECR2 with port 5002. The port argument is the serial device name and counts only for COM.
    void addRegister(int id, const char *trans, const char *port = "/dev/ttyS0")
    {
        // The QByteArray makes this a comparison of contents; two plain char pointers would be
        // compared by address.
        const bool serial = QByteArray(trans) == "COM";
        AddRegisterRow({.id = id,
                        .name = QStringLiteral("ECR%1").arg(id),
                        .transport = QString::fromLatin1(trans),
                        .order = id,
                        .port = 5000 + id,
                        .commName = serial ? QString::fromLatin1(port) : QString(),
                        .baudRate = 115200});
    }

    // Creates the window without showing it. A test that opens several must delete the previous
    // one first, as the QPointer holds just the latest and does not own it.
    TfrmMain *open()
    {
        window = new TfrmMain;
        return window;
    }
    // Simulated keys reach shortcuts only in an active window, so this waits for activation. A
    // failed ASSERT here leaves this helper, not the calling test.
    void showActive()
    {
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    }

    // Queues a task without starting it; a scheduler pass does that. The returned ID is read from
    // the task after AddTask and is the key for later history lookups.
    int queue(int ecrId, TCmdType cmd, const QString &file = {}, const QByteArray &params = {})
    {
        TArrTask t;
        t.arrQelmId = ecrId;
        t.arrCmd = cmd;
        t.arrFileName = file;
        t.arrParams = params;
        QString error;
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(AddTask(t, &error)) << error.toStdString();
        return t.TaskID;
    }

    TaskHistoryModel *history() const { return window->scheduler()->history(); }
    // Looks the row up by task ID each time, so the answer does not depend on how many rows were
    // added or removed in between.
    QString status(int taskId) const { return history()->text(history()->rowOfTask(taskId), TaskHistoryModel::ColStatus); }
    QTableView *historyView() const { return window->findChild<QTableView *>(QStringLiteral("lvHisTask")); }
    QPushButton *button(const char *name) const { return window->findChild<QPushButton *>(QString::fromLatin1(name)); }
    // Makes the task current in the view, which is what the history buttons act on. Needs an open
    // window and a task that is already in the history.
    void selectTask(int taskId)
    {
        QTableView *view = historyView();
        auto *proxy = qobject_cast<QSortFilterProxyModel *>(view->model());
        // The view shows a sorting proxy, so its row numbers differ from the model's once it is
        // sorted; the index must be mapped before it is made current.
        view->setCurrentIndex(proxy->mapFromSource(history()->index(history()->rowOfTask(taskId), 0)));
    }
    // Runs one task of the register to its end.
    int runToEnd(int ecrId, TCmdType cmd, const QString &file = {}, const QByteArray &params = {})
    {
        const int id = queue(ecrId, cmd, file, params);
        // This pass starts the queued task, provided the register is free.
        window->scheduler()->TaskTimerTimer();
        // One permit for the one worker. An extra permit would stay in the semaphore and let a
        // later worker finish too early.
        gate.release(1);
        // Waits for both the final status and the free register, since callers go on to re-run the
        // task and a register still marked busy would refuse it.
        EXPECT_TRUE(waitFor([&] { return status(id) == TaskStatusText(TaskDone) && !IsEcrBusy(ecrId); }));
        return id;
    }
    // Asks the action, not a widget, so no menu has to be open. An item that does not exist gives
    // false, the same as a hidden one.
    bool visible(const char *item) const
    {
        QAction *a = window->menuItem(QString::fromLatin1(item));
        return a && a->isVisible();
    }
    // Gives a menu item its action through the window. An empty function takes the action away
    // again and hides the item, as the mnuDep test shows.
    void connectItem(const char *item, std::function<void()> run)
    {
        QAction *a = window->menuItem(QString::fromLatin1(item));
        ASSERT_NE(a, nullptr) << item;
        window->connectItem(a, std::move(run));
    }

    ProgramFolder folder;
    TestDialogs dialogs;
    QPointer<TfrmMain> window;
    // Starts with no permits, so a started worker stays in the running state until a test releases
    // one.
    QSemaphore gate;
    // In order of starting; a re-run adds a second entry with the same TaskID.
    std::vector<TArrTask> started;
};

// ---------------------------------------------------------------- menus

struct ItemRow {
    const char *item;
    // Indexed by position in the types array, not by the machine type: shown[2] is the expectation
    // for type 5.
    bool shown[4]; // machine types 0, 2, 5, 6
};

// An item needs both an action and a fitting machine type. mniFiscalPara1 is connected in every
// pass, yet shows for types 5 and 6 and stays hidden for 0 and 2.
TEST_F(MainWindowTest, MenuItemsFollowTheMachineTypeAndTheirActions)
{
    static const int types[4] = {0, 2, 5, 6};
    static const ItemRow rows[] = {
        {"mnuPLU", {true, true, true, true}},
        {"mnuDep", {false, false, false, false}}, // not connected
        {"mniGERNARALDESCRIPTION1", {false, true, false, false}},
        {"mniPLUDESCRIPTION1", {false, true, false, false}},
        {"mniEFTPara", {true, true, true, true}},
        {"mniFiscalPara1", {false, false, true, true}},
        {"mnulogo", {true, true, false, false}},
        {"mniUnpaidTicketReport", {true, true, false, false}},
        {"mniStockWarningReport", {true, true, false, false}},
        {"mniMessagaesReport", {true, true, false, false}},
        {"mniCashReport", {false, false, false, false}}, // not connected
        {"mniSD1", {false, false, false, false}},
        {"mniIMEIMESSAGE1", {false, false, false, false}},
        {"mnuRptEJ", {false, false, false, false}},
        {"mnuDn", {false, false, false, false}},
        {"mnuExit", {true, true, true, true}},
        {"mnuUser", {true, true, true, true}},
        {"mnuMcTypeSet", {true, true, true, true}},
        {"mnuAbout", {true, true, true, true}},
    };
    for (int t = 0; t < 4; ++t) {
        // Adds the machine type to every failure message of this pass; the assertions alone would
        // not tell which pass failed.
        SCOPED_TRACE(types[t]);
        MachineType = types[t];
        open();
        // Empty actions are enough, as having one is what counts. mnuDep and mniCashReport are
        // left out so that their rows prove the opposite case: without an action they stay hidden.
        for (const char *name :
             {"mnuPLU", "mniGERNARALDESCRIPTION1", "mniPLUDESCRIPTION1", "mniEFTPara", "mniFiscalPara1", "mnulogo",
              "mniUnpaidTicketReport", "mniStockWarningReport", "mniMessagaesReport", "mniSD1", "mniIMEIMESSAGE1",
              "mnuRptEJ", "mnuDn"})
            connectItem(name, [] {});
        // A widget reports itself visible only when its window is shown, so the tool button checks
        // below need this; the menu actions do not.
        window->show();
        for (const ItemRow &row : rows)
            EXPECT_EQ(visible(row.item), row.shown[t]) << row.item;
        // The tool buttons follow their menu items: mnuPLU is connected and its button shows,
        // mnuDep is not and its button is hidden.
        EXPECT_TRUE(window->findChild<QToolButton *>(QStringLiteral("btnPLU"))->isVisible());
        EXPECT_FALSE(window->findChild<QToolButton *>(QStringLiteral("btnDep"))->isVisible());
        EXPECT_FALSE(window->findChild<QToolButton *>(QStringLiteral("btnCommDn"))->isVisible());
        // Checks the menu's own entry. QMenu::isVisible would tell only whether the popup is open
        // at the moment.
        EXPECT_FALSE(window->findChild<QMenu *>(QStringLiteral("mnuComm"))->menuAction()->isVisible());
        EXPECT_EQ(window->findChild<QLabel *>(QStringLiteral("StatusPanel2"))->text(), MachineTypeStatusName(types[t]));
        // Deleted inside the loop so that the next machine type gets a fresh window.
        delete window.data();
    }
}

// The menus of the program as built, on every road a user has to them:
// each model the login offers (and a machine type 2 stored in config.ini),
// each model of the machine-type form afterwards, and the hot key that shows
// the identity item. The items the README names as never shown stay hidden
// on all of them; the conditional items it describes do show on some.
TEST_F(MainWindowTest, TheMenusOfEveryLoginAndMachineTypeShowWhatTheReadmeSays)
{
    const QStringList never = {"mniGERNARALDESCRIPTION1", "mniPLUDESCRIPTION1", "mniSD1", "mnuRptPLUData",
                               "mnuRptDepData", "mnuRptRecycleData", "mnuRptDaily", "mnuRptDep", "mnuRptGroup",
                               "mnuRptFiscal", "mnuRptEJ", "mnuDn", "mnuUp"};
    const QStringList sometimes = {"mniIMEIMESSAGE1", "mniFiscalPara1", "mnulogo", "mniUnpaidTicketReport",
                                   "mniStockWarningReport", "mniMessagaesReport", "mniEFTPara", "mnuPLU", "mnuDep",
                                   "Group1", "Hotkey1", "mnuParam", "mniCurrencyMessage1"};
    QString error;
    // The login below is a real one with a typed name and password, so the user has to exist in
    // the user table first.
    ASSERT_EQ(AddUser(DM->dxMDUser, QStringLiteral("TESTER"), QStringLiteral("t3ster"), &error), UserEditResult::Ok)
        << str(error);
    // Collects whatever was visible at any look. One set serves both lists: a name from never must
    // not enter it, a name from sometimes has to enter it at least once over all the roads.
    QSet<QString> seen;
    const auto look = [&] {
        for (const QString &name : never + sometimes)
            if (window->menuItem(name)->isVisible())
                seen.insert(name);
    };
    struct Road {
        const char *config; // what config.ini holds before the login
        int item;           // the model chosen at the login; -1: as the login shows it
        int type;           // the machine type it gives
    };
    // The list position is not the machine type: item 2 gives type 3, item 3 gives type 6. The
    // stored value is not the type either, as MCTYPE=2 and MCTYPE=1 both end as type 5.
    const Road roads[] = {{"", 0, 0},  {"", 1, 5}, {"", 2, 3}, {"", 3, 6}, {"", 4, 7},
                          {"[MCSET]\r\nMCTYPE=2\r\n", -1, 5}, {"[MCSET]\r\nMCTYPE=1\r\n", -1, 5},
                          {"[MCSET]\r\nMCTYPE=4\r\n", -1, 6}};
    for (const Road &road : roads) {
        SCOPED_TRACE(std::string(road.config) + " item " + std::to_string(road.item));
        // Written before the login form is built, so that the form can show the stored model.
        folder.writeConfig(road.config);
        {
            TfrmLogin login;
            login.show();
            login.findChild<QLineEdit *>(QStringLiteral("edUser"))->setText(QStringLiteral("TESTER"));
            login.findChild<QLineEdit *>(QStringLiteral("edPswd"))->setText(QStringLiteral("t3ster"));
            // With -1 the combo box is left alone, so the road tests the model that came from
            // config.ini.
            if (road.item >= 0)
                login.findChild<QComboBox *>(QStringLiteral("ComboBox1"))->setCurrentIndex(road.item);
            QTest::mouseClick(login.findChild<QPushButton *>(QStringLiteral("btnOk")), Qt::LeftButton);
            ASSERT_EQ(login.result(), QDialog::Accepted);
        }
        EXPECT_EQ(int(MachineType), road.type);
        open();
        // Connects the program's real forms instead of empty actions, so an item whose form is not
        // connected stays hidden here too.
        ConnectForms(*window);
        window->show();
        // First of three looks on each road: after the login, after the hot key, and after each
        // change of machine type.
        look();
        // What the README ties to the login's model.
        const bool logoModel = road.type == 0 || road.type == 3;
        for (const char *item : {"mnulogo", "mniUnpaidTicketReport", "mniStockWarningReport", "mniMessagaesReport"})
            EXPECT_EQ(visible(item), logoModel) << item;
        EXPECT_EQ(visible("mniFiscalPara1"), !logoModel);
        EXPECT_FALSE(visible("mniIMEIMESSAGE1"));
        // Triggers the hot key's action directly, so this check does not depend on the keyboard
        // focus. HotKeysWorkWithCtrlAltAndCtrlShift covers the real keys.
        window->menuItem(QStringLiteral("hotkeyF1"))->trigger();
        EXPECT_TRUE(visible("mniIMEIMESSAGE1"));
        look();
        // Changes the type while the window stays open. The menus must follow at once: types 0 and
        // 3 bring up mnulogo, the others mniFiscalPara1.
        for (int item = 0; item < ModelListItemCount; ++item) {
            const int type = ModelItemToMachineType(item);
            ASSERT_TRUE(ApplyMachineTypeChange(type, &error)) << str(error);
            if (type == 0 || type == 3)
                EXPECT_TRUE(visible("mnulogo")) << type;
            else
                EXPECT_TRUE(visible("mniFiscalPara1")) << type;
            look();
        }
        // Checked at the end of each road, so the trace names the road on which a hidden item
        // first appeared.
        for (const QString &name : never)
            EXPECT_FALSE(seen.contains(name)) << name.toStdString();
        delete window.data();
    }
    // Checked after all roads, because no single one has to show every conditional item.
    for (const QString &name : sometimes)
        EXPECT_TRUE(seen.contains(name)) << name.toStdString();
}

TEST_F(MainWindowTest, AnItemAppearsWithItsActionAndDocksItsForm)
{
    open()->show();
    EXPECT_FALSE(visible("mnuDep"));
    QWidget *editor = nullptr;
    // The action builds its form once and hands the same widget to ShowDocked every time, the
    // pattern that the child count below relies on.
    connectItem("mnuDep", [&] {
        if (!editor)
            editor = new QWidget;
        frmMain->ShowDocked(editor, QStringLiteral("Departments"));
    });
    ASSERT_TRUE(visible("mnuDep"));
    auto *btnDep = window->findChild<QToolButton *>(QStringLiteral("btnDep"));
    EXPECT_TRUE(waitFor([&] { return btnDep->isVisible(); })); // the tool bar lays out later

    // Set by hand so that the check after the trigger proves that choosing a menu item clears it.
    CodeCheck = true;
    window->menuItem(QStringLiteral("mnuDep"))->trigger();
    EXPECT_FALSE(CodeCheck);
    ASSERT_NE(editor, nullptr);
    // Docking makes the form a child of the window's panel, so the window deletes it and the test
    // must not.
    EXPECT_EQ(editor->parentWidget(), window->ownPanel());
    auto *pages = window->findChild<QTabWidget *>(QStringLiteral("pgcMain"));
    EXPECT_EQ(pages->currentWidget()->objectName(), QStringLiteral("tsOwn"));
    EXPECT_EQ(pages->tabText(pages->currentIndex()), QStringLiteral("Departments"));
    // Chosen again, the same form comes back.
    pages->setCurrentIndex(2);
    window->menuItem(QStringLiteral("mnuDep"))->trigger();
    // Exactly one direct child: docking the same form twice neither adds a second one nor drops
    // the first.
    EXPECT_EQ(window->ownPanel()->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly).size(), 1);
    EXPECT_TRUE(editor->isVisible());
    // The trigger left this global false; it is set again so that the value does not carry over
    // into later tests.
    CodeCheck = true;

    // Taking the action away hides the item again, so visibility follows the connection in both
    // directions.
    connectItem("mnuDep", nullptr);
    EXPECT_FALSE(visible("mnuDep"));
}

TEST_F(MainWindowTest, HotKeysWorkWithCtrlAltAndCtrlShift)
{
    open();
    showActive();
    ASSERT_FALSE(visible("mniIMEIMESSAGE1"));
    // Unlocked, but without its form the item stays hidden.
    QTest::keyClick(window, Qt::Key_F1, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(visible("mniIMEIMESSAGE1"));
    // The earlier key press is remembered: connecting the form is enough to show the item, with no
    // second press.
    connectItem("mniIMEIMESSAGE1", [] {});
    EXPECT_TRUE(visible("mniIMEIMESSAGE1"));

    int readBacks = 0;
    connectItem("hotkeyF9", [&] { ++readBacks; });
    auto *pages = window->findChild<QTabWidget *>(QStringLiteral("pgcMain"));
    // Moves to another page first, as the check for tsHisTask would otherwise pass even if the hot
    // key switched nothing.
    pages->setCurrentIndex(0);
    QTest::keyClick(window, Qt::Key_F9, Qt::ControlModifier | Qt::AltModifier);
    QTest::keyClick(window, Qt::Key_F9, Qt::ControlModifier | Qt::ShiftModifier);
    // One count per press. Two proves that both modifier pairs work and that neither fires the
    // action twice.
    EXPECT_EQ(readBacks, 2);
    EXPECT_EQ(pages->currentWidget()->objectName(), QStringLiteral("tsHisTask"));
    // F9 alone is not the hot key.
    QTest::keyClick(window, Qt::Key_F9);
    EXPECT_EQ(readBacks, 2);
}

// The download form keeps Ctrl+Alt+F8 for its hidden data page: while it
// has the focus the main window's program download does not start.
TEST_F(MainWindowTest, DownloadFormKeepsItsOwnCtrlAltF8)
{
    open();
    showActive();
    int downloads = 0;
    connectItem("hotkeyF8", [&] { ++downloads; });
    // Shows first that the key does start the download from the main window; without this, the
    // unchanged count later would prove nothing.
    QTest::keyClick(window, Qt::Key_F8, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(downloads, 1);

    // Lives on the stack as a child of the window. It is destroyed at the end of the test, before
    // TearDown deletes the window.
    TfrmDownload form(window);
    form.show();
    form.activateWindow();
    // The form must be the active window before the key is sent, as the focus decides which of the
    // two handles it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &form; }, 5000));
    QTest::keyClick(&form, Qt::Key_F8, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(downloads, 1);
    auto *pages = form.findChild<QTabWidget *>(QStringLiteral("pgcDownload"));
    ASSERT_NE(pages, nullptr);
    // The page has become visible, so the key was handled by the form and not merely lost.
    EXPECT_TRUE(pages->isTabVisible(pages->indexOf(form.findChild<QWidget *>(QStringLiteral("tsSelectData")))));
}

// ---------------------------------------------------------------- queue and history

TEST_F(MainWindowTest, QueuedTasksMoveFromTheQueueToTheHistory)
{
    addRegister(1, "UDP");
    addRegister(2, "TCP");
    open();
    const int a1 = queue(1, ctDnEPLU);
    const int b1 = queue(2, ctDnDep);
    // The name is kept so that the test can check later that deleting the queued task removes this
    // file as well.
    const QString a2File = MakeReportFileName(QStringLiteral("upDep_1_"));
    const int a2 = queue(1, ctUpDepData, a2File);
    auto *grid = window->findChild<QTableView *>(QStringLiteral("wwDBGrid2"));
    EXPECT_EQ(grid->model()->rowCount(), 3);
    EXPECT_EQ(history()->rows(), 0);

    // One pass starts at most one task per register: a1 and b1 start, a2 stays queued because a1
    // occupies register 1.
    window->scheduler()->TaskTimerTimer();
    EXPECT_EQ(grid->model()->rowCount(), 1); // a2 waits for register 1
    ASSERT_EQ(history()->rows(), 2);
    EXPECT_EQ(status(a1), TaskStatusText(TaskRunning));
    EXPECT_EQ(history()->text(history()->rowOfTask(b1), TaskHistoryModel::ColAddress), QStringLiteral("127.0.0.1"));

    // A running task can be cancelled, not re-run.
    selectTask(a1);
    EXPECT_TRUE(button("btnHisTaskCancel")->isEnabled());
    EXPECT_FALSE(button("btnHisStartTask")->isEnabled());

    // Two permits, one for each running worker; which of them ends first does not matter, as both
    // are waited for.
    gate.release(2);
    // a1 is still selected, so the buttons must follow the change of status by themselves, without
    // a new selection.
    ASSERT_TRUE(waitFor([&] { return status(a1) == TaskStatusText(TaskDone); }));
    // A finished PLU download may be re-run; a department download may not.
    EXPECT_TRUE(button("btnHisStartTask")->isEnabled());
    EXPECT_FALSE(button("btnHisTaskCancel")->isEnabled());
    ASSERT_TRUE(waitFor([&] { return status(b1) == TaskStatusText(TaskDone); }));
    selectTask(b1);
    EXPECT_FALSE(button("btnHisStartTask")->isEnabled());

    // The queued task is deleted from the queue page.
    grid->setCurrentIndex(grid->model()->index(0, 0));
    // The answer is queued before the click, because the question is asked and answered inside
    // click().
    dialogs.answers.enqueue(QMessageBox::Yes);
    button("btnDeltask")->click();
    EXPECT_EQ(grid->model()->rowCount(), 0);
    EXPECT_FALSE(HasPendingTask(1));
    // The empty file made for it when it was queued goes with it.
    EXPECT_FALSE(QFileInfo::exists(a2File));
    // Register 1 is free now, so a2 would start in this pass if it were still queued anywhere.
    window->scheduler()->TaskTimerTimer();
    EXPECT_EQ(history()->rowOfTask(a2), -1);

    // Delete removes the row and its history record.
    selectTask(a1);
    dialogs.answers.enqueue(QMessageBox::Yes);
    button("btnHisDel")->click();
    EXPECT_EQ(history()->rowOfTask(a1), -1);
    // A negative result means that no stored record was found. b1 is checked too, to show that
    // just the selected task was deleted.
    EXPECT_LT(DM->dxHisTask.findStoredRecord(QStringLiteral("TaskID"), a1), 0);
    EXPECT_GE(DM->dxHisTask.findStoredRecord(QStringLiteral("TaskID"), b1), 0);
}

TEST_F(MainWindowTest, HistorySortsDescendingFirstThenReverses)
{
    open();
    showActive();
    // The IDs tell the two kinds of order apart: descending by number gives 100, 10, 9, while
    // descending by text would give 9, 100, 10.
    for (const auto &[id, cmd] : std::vector<std::pair<int, const char *>>{{9, "b"}, {100, "c"}, {10, "A"}})
        history()->addRow(id, {{TaskHistoryModel::ColStatus, TaskStatusText(TaskDone)},
                               {TaskHistoryModel::ColCommand, QString::fromLatin1(cmd)},
                               {TaskHistoryModel::ColEcrId, QStringLiteral("1")}});
    QTableView *view = historyView();
    QHeaderView *header = view->horizontalHeader();
    const auto click = [&](int section) {
        // Clicks the header's viewport a few pixels inside the section, since mouse events for the
        // sections arrive there.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(section) + 4, header->height() / 2));
    };
    // Reads through the view's model, the sorted proxy, so the list is in the order the user sees.
    const auto column = [&](int c) {
        QStringList out;
        for (int r = 0; r < view->model()->rowCount(); ++r)
            out << view->model()->index(r, c).data().toString();
        return out;
    };
    click(0);
    EXPECT_EQ(column(0), (QStringList{"100", "10", "9"})); // numbers, not texts
    click(0);
    EXPECT_EQ(column(0), (QStringList{"9", "10", "100"}));
    // A column clicked for the first time starts descending again, even though the previous column
    // was left ascending.
    click(3);
    EXPECT_EQ(column(3), (QStringList{"c", "b", "A"}));
    EXPECT_EQ(header->sortIndicatorSection(), 3);
    click(3);
    EXPECT_EQ(column(3), (QStringList{"A", "b", "c"})); // case ignored
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
}

TEST_F(MainWindowTest, ACutCellShowsItsWholeTextAsToolTipAndNewRowsComeIntoView)
{
    open();
    // Small on purpose, so that the 120 rows cannot fit and the view has to scroll.
    window->resize(900, 400);
    showActive();
    auto *pages = window->findChild<QTabWidget *>(QStringLiteral("pgcMain"));
    pages->setCurrentWidget(window->findChild<QWidget *>(QStringLiteral("tsHisTask")));
    QTableView *view = historyView();
    const QString reason = QStringLiteral("Brak odpowiedzi w ciągu 2000 ms, pozostało prób: 0");
    // Tests the middle of the last row's first cell, so a row cut off by less than half still
    // counts as shown.
    const auto lastRowShown = [&] {
        const QModelIndex last = view->model()->index(view->model()->rowCount() - 1, 0);
        return view->viewport()->rect().contains(view->visualRect(last).center());
    };
    // Every new row comes into view, far more than the page holds.
    for (int id = 1; id <= 120; ++id) {
        // Row 120 alone gets the failed status and the long reason; the others hold the short text
        // that fits easily.
        history()->addRow(id, {{TaskHistoryModel::ColStatus, TaskStatusText(id == 120 ? TaskFailed : TaskDone)},
                               {TaskHistoryModel::ColProgress, id == 120 ? reason : QStringLiteral("7")}});
        ASSERT_TRUE(WaitFor([&] { return lastRowShown(); }, 2000)) << id;
    }

    // The texts and the status column stay as they are.
    const int row = history()->rowOfTask(120);
    EXPECT_EQ(history()->text(row, TaskHistoryModel::ColProgress), reason);
    EXPECT_EQ(history()->text(row, TaskHistoryModel::ColStatus), TaskStatusText(TaskFailed));

    // A column far narrower than the reason, and one far wider than "7".
    view->setColumnWidth(TaskHistoryModel::ColProgress, 40);
    // Returns the tip shown for a cell at a given column width, or an empty string when none
    // appears.
    const auto tipOf = [&](int taskId, int column, int width) -> QString {
        view->setColumnWidth(column, width);
        auto *proxy = qobject_cast<QSortFilterProxyModel *>(view->model());
        const QModelIndex at = proxy->mapFromSource(history()->index(history()->rowOfTask(taskId), column));
        // The position sent with the event must lie inside the viewport, so the cell is scrolled
        // into view before its rectangle is read.
        view->scrollTo(at);
        const QPoint pos = view->visualRect(at).center();
        // A tip fades out after a while; the case starts without one.
        QToolTip::hideText();
        EXPECT_TRUE(WaitFor([] { return !QToolTip::isVisible(); }));
        // Sends the help event straight to the viewport, which saves moving the mouse and waiting
        // for the hover delay.
        QHelpEvent help(QEvent::ToolTip, pos, view->viewport()->mapToGlobal(pos));
        QCoreApplication::sendEvent(view->viewport(), &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    struct Case {
        int task;
        int column;
        int width;
        QString tip;
    };
    // The same reason gives a tip at width 40 and none at 4000, so the width decides and not the
    // text. The last case shows that the status column behaves alike when 4 pixels cut its text.
    const Case cases[] = {
        {120, TaskHistoryModel::ColProgress, 40, reason},
        {120, TaskHistoryModel::ColProgress, 4000, QString()},
        {119, TaskHistoryModel::ColProgress, 400, QString()},
        {119, TaskHistoryModel::ColStatus, 4, TaskStatusText(TaskDone)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(tipOf(c.task, c.column, c.width), c.tip) << c.task << " " << c.column << " " << c.width;
    QToolTip::hideText();
}

// Show Log of an ended task: the program shows the log itself when the
// desktop has no program for it.
TEST_F(MainWindowTest, ShowLogShowsTheLogInsideWhenTheDesktopCannot)
{
    open();
    const QString log = SysInfo.LogPath + QStringLiteral("task7.log");
    {
        // The inner block closes the file, so its contents are on disk before the viewer reads
        // them.
        QFile f(log);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("Task failed: PLU\r\n");
    }
    history()->addRow(7, {{TaskHistoryModel::ColStatus, TaskStatusText(TaskFailed)},
                          {TaskHistoryModel::ColLogFile, log}});
    selectTask(7);
    QStringList handed;
    // Stands in for the desktop: notes the file it was handed and reports failure at once, which
    // sends the window to its own viewer.
    SetDesktopFileOpener([&](const QString &file, std::function<void()> failed) {
        handed << file;
        failed();
    });
    button("btnShowLog")->click();
    // The opener refers to a local variable of this test, so it must be removed before the test
    // ends.
    SetDesktopFileOpener(nullptr);
    EXPECT_EQ(handed, QStringList{log});
    auto *view = window->findChild<TfrmTextView *>();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->isVisible());
    // The line end written to the file does not appear as an extra empty line in the viewer.
    EXPECT_EQ(view->Memo1->toPlainText(), QStringLiteral("Task failed: PLU"));
    // Falling back to the viewer is no error for the user, so no message box may appear.
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

TEST_F(MainWindowTest, ReRunIsRefusedWhileTheRegisterIsBusyAndUsesTheRegistersAddress)
{
    addRegister(1, "UDP");
    open();
    const int id = runToEnd(1, ctDnEPLU);
    ASSERT_EQ(started.size(), 1u);

    // The register has moved since the task first ran.
    TdxMemData &list = DM->dxMDIpSet;
    // The current record must be the register's before edit(), as the field changes apply to that
    // record and are stored by post().
    ASSERT_TRUE(list.locate(QStringLiteral("QELMID"), 1));
    list.edit();
    list.fieldByName(QStringLiteral("IP")).setAsString(QStringLiteral("10.0.0.9"));
    list.fieldByName(QStringLiteral("PORT")).setAsInteger(6001);
    list.fieldByName(QStringLiteral("ISDEBUG")).setAsBoolean(true);
    ASSERT_TRUE(list.post());
    OpenRegisterPorts();

    // Marks the register busy by hand, which gives a busy register without a second worker to wait
    // for.
    SetEcrBusy(1, true);
    selectTask(id);
    dialogs.shown.clear();
    button("btnHisStartTask")->click();
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].icon, QMessageBox::Information);
    EXPECT_EQ(dialogs.shown[0].text, FormatText(GetLangString(19042), {QStringLiteral("1")}));
    // A refusal changes nothing: no worker was created and the row keeps its old status.
    EXPECT_EQ(started.size(), 1u);
    EXPECT_EQ(status(id), TaskStatusText(TaskDone));

    SetEcrBusy(1, false);
    dialogs.shown.clear();
    button("btnHisStartTask")->click();
    EXPECT_TRUE(dialogs.shown.isEmpty()); // a PLU download asks nothing
    ASSERT_EQ(started.size(), 2u);
    // The re-run keeps its ID and so reuses its history row, while address, port and debug flag
    // come from the register list and not from the stored task.
    EXPECT_EQ(started[1].TaskID, id);
    EXPECT_EQ(started[1].IP, QStringLiteral("10.0.0.9"));
    EXPECT_EQ(started[1].PORT, 6001);
    EXPECT_TRUE(started[1].ISDEBUG);
    EXPECT_TRUE(IsEcrBusy(1));
    EXPECT_EQ(status(id), TaskStatusText(TaskRunning));
    // The end time of the first run must be cleared, or the running task would look finished.
    EXPECT_TRUE(history()->text(history()->rowOfTask(id), TaskHistoryModel::ColEnd).isEmpty());
    // The click started the worker without a scheduler pass, but it still needs a permit of its
    // own to end.
    gate.release(1);
    ASSERT_TRUE(waitFor([&] { return status(id) == TaskStatusText(TaskDone) && !IsEcrBusy(1); }));
}

TEST_F(MainWindowTest, ReRunOfAnUploadKeepsTheOldFileAndTheRequest)
{
    addRegister(1, "UDP");
    open();
    const QString received = SysInfo.DuFilePath + QStringLiteral("settings.hex");
    {
        // Puts a file where the upload stores its result, so there is something that a re-run
        // could overwrite.
        QFile f(received);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old block");
    }
    // The length is given because the second byte is zero; without it the array would end after
    // one byte and a lost tail would go unnoticed.
    const QByteArray request("\x03\x00\x07", 3);
    const int id = runToEnd(1, ctUpPSetting, received, request);
    selectTask(id);

    // No: nothing runs and the register stays free.
    dialogs.answers.enqueue(QMessageBox::No);
    button("btnHisStartTask")->click();
    EXPECT_EQ(started.size(), 1u);
    EXPECT_FALSE(IsEcrBusy(1));

    dialogs.answers.enqueue(QMessageBox::Yes);
    button("btnHisStartTask")->click();
    ASSERT_EQ(started.size(), 2u);
    // The request and the file name must be the original ones, as the re-run has to ask for the
    // same data and store it in the same place.
    EXPECT_EQ(started[1].arrParams, request);
    EXPECT_EQ(started[1].arrFileName, received);
    const QDir day(SysInfo.TempPath + QDate::currentDate().toString(QStringLiteral("yyyyMMdd")));
    const QStringList copies = day.entryList({QStringLiteral("_RTB_settings.hex_*")}, QDir::Files);
    // Exactly one copy: the accepted re-run saved the old file, and the attempt answered with No
    // had made none.
    ASSERT_EQ(copies.size(), 1);
    QFile copy(day.filePath(copies[0]));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), QByteArray("old block"));
    gate.release(1);
    ASSERT_TRUE(waitFor([&] { return !IsEcrBusy(1); }));
}

TEST_F(MainWindowTest, CancelEndsTheRunningTask)
{
    addRegister(1, "UDP");
    open();
    // No permit is released in this test, so the worker can end only through the cancel.
    const int id = queue(1, ctDnEPLU);
    window->scheduler()->TaskTimerTimer();
    selectTask(id);

    dialogs.answers.enqueue(QMessageBox::No);
    button("btnHisTaskCancel")->click();
    // Answering No leaves the worker alive and the status unchanged.
    EXPECT_EQ(TaskWorkers::count(), 1);
    EXPECT_EQ(status(id), TaskStatusText(TaskRunning));

    dialogs.answers.enqueue(QMessageBox::Yes);
    button("btnHisTaskCancel")->click();
    EXPECT_EQ(status(id), TaskStatusText(TaskFailed)); // reported at once
    const auto reason = [&] { return history()->text(history()->rowOfTask(id), TaskHistoryModel::ColProgress); };
    // The progress column carries the reason once a task has failed.
    EXPECT_EQ(reason(), StoppedByUserText());
    ASSERT_TRUE(waitFor([] { return TaskWorkers::count() == 0; }));
    // Checked again after the worker has gone: its own late report must not overwrite the status
    // or the reason set by the cancel.
    EXPECT_EQ(status(id), TaskStatusText(TaskFailed));
    EXPECT_EQ(reason(), StoppedByUserText());
    EXPECT_FALSE(IsEcrBusy(1));
    EXPECT_FALSE(button("btnHisTaskCancel")->isEnabled());
    // An ended task has left the live map: cancelling again does nothing.
    window->CancelHisTask(history()->rowOfTask(id));
    // -1 is what rowOfTask returns for an unknown task, so the call has to accept it.
    window->CancelHisTask(-1);
}

TEST_F(MainWindowTest, CloseBoxAsksAndShutsDownWithRunningWorkers)
{
    addRegister(1, "UDP");
    addRegister(2, "COM");
    open()->show();
    const int a = queue(1, ctDnEPLU);
    const int b = queue(2, ctDnDep);
    window->scheduler()->TaskTimerTimer();
    ASSERT_EQ(TaskWorkers::count(), 2);

    dialogs.shown.clear();
    dialogs.answers.enqueue(QMessageBox::No);
    // close() returns false when the close event is refused, which is what the answer No must lead
    // to.
    EXPECT_FALSE(window->close());
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].text, GetLangString(10401));
    EXPECT_EQ(dialogs.shown[0].caption, GetLangString(10115));
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(AppRunning);
    // The question alone must not stop anything: both workers still run and both rows still say
    // so.
    EXPECT_EQ(TaskWorkers::count(), 2);
    EXPECT_EQ(status(a), TaskStatusText(TaskRunning));
    EXPECT_EQ(status(b), TaskStatusText(TaskRunning));

    dialogs.answers.enqueue(QMessageBox::Yes);
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(AppRunning);
    // Checked without waiting, although no permit was released: close() has to end the workers
    // itself before it returns.
    EXPECT_EQ(TaskWorkers::count(), 0);
    EXPECT_EQ(frmDUSck, nullptr);
    EXPECT_TRUE(EcrArray.isEmpty()); // communication freed
    // The window object is deleted later, from the event loop, so the pointer becomes null only
    // after some waiting.
    ASSERT_TRUE(waitFor([&] { return window.isNull(); }));
    EXPECT_EQ(frmMain, nullptr);
}

TEST_F(MainWindowTest, ExitEndsWithoutAsking)
{
    addRegister(1, "UDP");
    open()->show();
    queue(1, ctDnEPLU);
    window->scheduler()->TaskTimerTimer();
    dialogs.shown.clear();
    // Unlike the close box, this item ends the program at once, even with a task running.
    window->menuItem(QStringLiteral("mnuExit"))->trigger();
    EXPECT_TRUE(dialogs.shown.isEmpty());
    EXPECT_FALSE(AppRunning);
    EXPECT_EQ(TaskWorkers::count(), 0);
    ASSERT_TRUE(waitFor([&] { return window.isNull(); }));
}

TEST_F(MainWindowTest, CreationSetsCaptionStatusAndTaxOffices)
{
    open()->show();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("ECR V1.171"));
    EXPECT_EQ(window->findChild<QLabel *>(QStringLiteral("StatusPanel0"))->text(),
              GetLangString(50020) + QStringLiteral("[ADMIN]"));
    auto *pages = window->findChild<QTabWidget *>(QStringLiteral("pgcMain"));
    EXPECT_FALSE(pages->isTabVisible(pages->indexOf(window->findChild<QWidget *>(QStringLiteral("tsLog")))));
    EXPECT_EQ(TaxOfficeList.size(), 2);
    EXPECT_NE(frmDUSck, nullptr);
    // The timer runs, but with the long period from SetUp it does not start tasks in the middle of
    // a test.
    EXPECT_TRUE(frmDUSck->TaskTimer.isActive());
    EXPECT_TRUE(dialogs.shown.isEmpty());
    EXPECT_EQ(window->menuItem(QStringLiteral("mnuUser"))->text(), GetLangString(11082));
}

TEST_F(MainWindowTest, PickersListTheRegistersInOrder)
{
    addRegister(1, "UDP");
    addRegister(2, "TCP");
    open();
    QListWidget list;
    FillEcrCheckList(&list);
    ASSERT_EQ(list.count(), 2);
    // By default the first register alone is checked, so CheckedEcrIds returns just ID 1.
    EXPECT_EQ(list.item(0)->checkState(), Qt::Checked);
    EXPECT_EQ(list.item(1)->checkState(), Qt::Unchecked);
    EXPECT_EQ(CheckedEcrIds(&list), (QList<int>{1}));

    QComboBox combo;
    // An entry is put in first to show that refilling keeps the chosen name: ECR2 stays selected,
    // and the count of 2 proves that the old entry was replaced and not added to.
    combo.addItem(QStringLiteral("ECR2"));
    FillEcrCombo(&combo);
    EXPECT_EQ(combo.count(), 2);
    EXPECT_EQ(combo.currentText(), QStringLiteral("ECR2"));
    EXPECT_EQ(SelectedEcrId(&combo), 2);
    combo.clear();
    // A name that no longer belongs to a register cannot be kept, so nothing is selected and the
    // ID is -1 instead of falling back to the first register.
    combo.addItem(QStringLiteral("gone"));
    FillEcrCombo(&combo);
    EXPECT_EQ(combo.currentIndex(), -1);
    EXPECT_EQ(SelectedEcrId(&combo), -1);
}

TEST(AboutBox, ShowsTheModelVersionAndBuildDate)
{
    // Does not use the fixture, so it activates a program folder of its own before the box is
    // built.
    ProgramFolder folder;
    folder.activate();
    TAboutBox box;
    EXPECT_EQ(box.windowTitle(),
              GetLangString(11192) + QLatin1Char(' ') + FormatText(GetLangString(10100), {CurrentModelName}));
    EXPECT_EQ(box.lblVersion->text(), QStringLiteral("V1.171"));
    // The date itself changes with each build, so the test checks just its form: eight digits and
    // nothing after them.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Build:\\d{8}$")).match(box.lblBuild->text()).hasMatch());
    EXPECT_EQ(box.lblName->text(), QStringLiteral(" PLU manager"));
}

TEST(ProgressPanel, StepByAdvancesUpToTheEnd)
{
    Tfrm_process panel;
    panel.ProgressBar1->setRange(0, 10);
    panel.ProgressBar1->setValue(0);
    panel.StepBy(4);
    EXPECT_EQ(panel.ProgressBar1->value(), 4);
    panel.StepBy(4);
    // The steps give 4, 8 and then 12, which must end at 10. QProgressBar ignores a value outside
    // its range, so without a limit in StepBy the bar would stay at 8.
    panel.StepBy(4); // past the end: the bar stays full
    EXPECT_EQ(panel.ProgressBar1->value(), 10);
}

} // namespace
