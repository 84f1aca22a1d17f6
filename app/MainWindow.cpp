/*
 * Builds the program's main window: menus, tool bar, status bar and the pages for docked forms,
 * the task queue and the task history. Actions are looked up by object name, and a triggered
 * action runs the callable that connectItem stored for it. The window's scheduler supplies the
 * history model, and the history page reruns, cancels and deletes its tasks. Deletions from the
 * two task tables and the test-and-set of a register's busy flag happen under TaskLock.
 * ShutdownProgram stops the timers, waits for the workers and then frees the scheduler; a second
 * call does nothing.
 */
#include "app/MainWindow.h"

#include "comm/CommSetup.h"
#include "comm/RegisterArrays.h"
#include "comm/Scheduler.h"
#include "comm/TaskHistoryModel.h"
#include "comm/TaskQueue.h"
#include "comm/TaskWorker.h"
#include "core/DataModule.h"
#include "core/ErrorLog.h"
#include "core/IniFile.h"
#include "core/Language.h"
#include "core/ModelLimits.h"
#include "core/SysInfo.h"
#include "core/Users.h"
#include "core/WorkFiles.h"
#include "core/table/TdxMemTableModel.h"
#include "app/AboutBox.h"
#include "app/ChgPswdForm.h"
#include "core/ui/CutTextTips.h"
#include "core/ui/Dialogs.h"
#include "core/ui/LogViewer.h"
#include "core/ui/McTypeSetForm.h"
#include "app/UserForm.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QStackedLayout>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

const char *const MainWindowCaption = "ECR V1.171";

namespace {

// How long the shutdown waits for the workers to end.
constexpr int ShutdownWaitMs = 10000;

QString text(int id, const char *english)
{
    return LangText(id, english);
}

// An empty library entry also yields the English text, so that a caption built with this does not
// come out blank.
QString keyText(const char *key, const char *english)
{
    const QString t = LangKey(QString::fromLatin1(key), QString::fromUtf8(english));
    return t.isEmpty() ? QString::fromUtf8(english) : t;
}

// Commands a finished task of which may be run again from the history.
bool isRerunnable(int cmd)
{
    // Compared with the list in keepsOldFile this one adds 1 and 160, whose re-run therefore asks
    // no question and makes no copy. A command missing here leaves the Run Again button disabled.
    static const int cmds[] = {1,  18, 19, 20, 21, 34, 46, 47, 51, 52,  56,  57,  65,  66,  67,
                               68, 69, 75, 86, 87, 92, 94, 97, 98, 118, 119, 139, 159, 160, 161};
    return std::find(std::begin(cmds), std::end(cmds), cmd) != std::end(cmds);
}

// Commands whose re-run overwrites a received file: the old one is kept.
bool keepsOldFile(int cmd)
{
    // 199 is in this list but not in isRerunnable, so the Run Again button is not enabled for it.
    static const int cmds[] = {18, 19, 20, 21, 34, 46, 47, 51, 52,  56,  57,  65,  66,  67, 68,
                               69, 75, 86, 87, 92, 94, 97, 98, 118, 119, 139, 159, 161, 199};
    return std::find(std::begin(cmds), std::end(cmds), cmd) != std::end(cmds);
}

// Whether the register, or any register on its serial port, runs a task.
bool registerOrPortBusy(int ecrId)
{
    // The lock covers the whole scan, so that the two arrays and their busy flags are read as of
    // the same moment.
    QMutexLocker lock(&TaskLock);
    const int i = FindEcrIndex(ecrId);
    // A register that is not in the list counts as free.
    if (i < 0)
        return false;
    const TArrPP &pp = EcrArray[i];
    // EcrTaskArray[j] goes with EcrArray[j]; the double bound keeps the scan inside both arrays if
    // their lengths differ.
    for (int j = 0; j < EcrArray.size() && j < EcrTaskArray.size(); ++j) {
        if (!EcrTaskArray[j].Busy)
            continue;
        if (EcrArray[j].QELMID == ecrId)
            return true;
        // Registers on one serial port share the line. With register 1 busy on COM3, asking for
        // register 2 on COM3 gives true, while a register without a serial port is held up just by
        // its own task.
        if (pp.isSerial() && EcrArray[j].isSerial() && SamePortName(EcrArray[j].COMMNAME, pp.COMMNAME))
            return true;
    }
    return false;
}

// Marks the register busy unless it (or its port) already is; false then.
bool claimRegister(int ecrId)
{
    // Testing and marking happen under one lock, so nothing else that takes TaskLock can claim the
    // register in between. registerOrPortBusy takes TaskLock again on this thread, which requires
    // the lock to be recursive.
    QMutexLocker lock(&TaskLock);
    if (registerOrPortBusy(ecrId))
        return false;
    SetEcrBusy(ecrId, true);
    return true;
}

// Items that take a keyed text in Polish only: object name, key.
struct PolishKey {
    const char *name;
    const char *key;
};
// The names must match those given to addItem, since setItemKeyText looks the action up by name
// and skips one it does not find.
const PolishKey polishKeys[] = {
    {"mnuRptDepData", "L50"},
    {"mniFiscalDailyReport", "L113"},
    {"mniSaleArticlesReport", "L114"},
    {"mniAllArticlesReport", "L115"},
    {"mniPluForTaxReport", "L116"},
    {"mniStatisticalReportOfPLU", "L117"},
    {"mniArticlesGroupsReport", "L118"},
    {"mniCashReport", "L122"},
    {"mniCashierReport", "L123"},
    {"mniSalesReport", "L124"},
    {"mniRecycleReport", "L125"},
    {"mniUnpaidTicketReport", "L126"},
    {"mniHourlyActualReport", "L127"},
    {"mniHourlyPreviousReport", "L128"},
    {"mniDeviceStateReport", "L129"},
    {"mniStockWarningReport", "L130"},
    {"mniGroup100Report", "L131"},
    {"mniMessagaesReport", "L132"},
    {"mniPluListInGroup", "L133"},
    {"mniGroupRecordReport", "L134"},
    {"mniOpenShiftsReport", "L135"},
    {"mniFiscalMonthReport", "L136"},
    {"mniFiscalPeriodicalReport", "L137"},
    {"mniGERNARALDESCRIPTION1", "L229"},
    {"mniPLUDESCRIPTION1", "L230"},
};

} // namespace

// The order of the steps matters: the tool bar reuses the actions made by buildMenus, the proxy
// from buildPages must exist before the scheduler's history is attached to it, and
// ApplyVersionType needs the combo made by buildToolBar. WA_DeleteOnClose makes the window free
// itself after closing, so it has to be created with new.
TfrmMain::TfrmMain(QWidget *parent) : TShellWindow(parent)
{
    frmMain = this;
    setObjectName(QStringLiteral("frmMain"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(1024, 700);

    buildPages();
    buildMenus();
    buildToolBar();
    buildStatusBar();

    pgcMain->setTabVisible(pgcMain->indexOf(tsLog), false);

    m_scheduler = new TfrmDUSck(this);
    m_historyProxy->setSourceModel(m_scheduler->history());
    connect(m_scheduler->history(), &QAbstractItemModel::dataChanged, this, &TfrmMain::updateHistoryButtons);
    connect(m_scheduler->history(), &QAbstractItemModel::rowsRemoved, this, &TfrmMain::updateHistoryButtons);
    connect(m_scheduler->history(), &QAbstractItemModel::modelReset, this, &TfrmMain::updateHistoryButtons);
    m_scheduler->TaskTimer.start();

    ApplyVersionType(ConfigIniPath());
    const QStringList problems = InitCommunication();
    setWindowTitle(QString::fromLatin1(MainWindowCaption));
    setTexts();
    // Runs after setTexts, which has just set the titles of the task columns, and replaces the
    // address title alone.
    if (SysInfo.CommType >= 0 && SysInfo.CommType <= 2)
        setAddressTitle(keyText("L15", "IP Addrress"));
    applyCreationVisibility();
    updateMenuVisibility();
    updateHistoryButtons();
    if (!problems.isEmpty())
        ShowError(this, problems.join(QLatin1Char('\n')));

    // The hook captures this window, which is why the destructor clears it.
    McTypeHooks().showEcrType = [this] { ShowEcrType(); };
    const auto showTime = [this] {
        m_panels[1]->setText(QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")));
    };
    connect(&timeSysjz, &QTimer::timeout, this, showTime);
    // Called once by hand, since the timer first fires after a full second and the panel would be
    // blank until then.
    showTime();
    timeSysjz.start(1000);
}

TfrmMain::~TfrmMain()
{
    // Does nothing when exitProgram or closeEvent has already shut down; it covers a window
    // deleted without being closed.
    ShutdownProgram();
    McTypeHooks().showEcrType = nullptr;
    if (frmMain == this)
        frmMain = nullptr;
}

// ---------------------------------------------------------------- layout

void TfrmMain::buildPages()
{
    pgcMain = new QTabWidget(this);
    pgcMain->setObjectName(QStringLiteral("pgcMain"));
    setCentralWidget(pgcMain);

    tsOwn = new QWidget;
    tsOwn->setObjectName(QStringLiteral("tsOwn"));
    pnlOwn = new QWidget(tsOwn);
    pnlOwn->setObjectName(QStringLiteral("pnlOwn"));
    m_ownStack = new QStackedLayout(pnlOwn);
    auto *ownLayout = new QVBoxLayout(tsOwn);
    ownLayout->setContentsMargins(0, 0, 0, 0);
    ownLayout->addWidget(pnlOwn);
    pgcMain->addTab(tsOwn, QStringLiteral("Data Editing"));

    // Queue page
    tsCurTask = new QWidget;
    tsCurTask->setObjectName(QStringLiteral("tsCurTask"));
    wwDBGrid2 = new QTableView(tsCurTask);
    wwDBGrid2->setObjectName(QStringLiteral("wwDBGrid2"));
    wwDBGrid2->setEditTriggers(QAbstractItemView::NoEditTriggers);
    wwDBGrid2->setSelectionBehavior(QAbstractItemView::SelectRows);
    wwDBGrid2->setSelectionMode(QAbstractItemView::SingleSelection);
    // Without the data module the grid gets no model, and for that reason the other methods test
    // m_queueModel before using it.
    if (DM) {
        m_queueModel = new TdxMemTableModel(&DM->dxCurTask, this);
        wwDBGrid2->setModel(m_queueModel);
    }
    btnDeltask = new QPushButton(QStringLiteral("Delete"), tsCurTask);
    btnDeltask->setObjectName(QStringLiteral("btnDeltask"));
    btnTaskLoop = new QPushButton(text(13425, "Stop Task Loop"), tsCurTask);
    btnTaskLoop->setObjectName(QStringLiteral("btnTaskLoop"));
    btnTaskLoop->setVisible(false);
    connect(btnDeltask, &QPushButton::clicked, this, &TfrmMain::onDeleteQueued);
    connect(btnTaskLoop, &QPushButton::clicked, this, &TfrmMain::onTaskLoop);
    auto *queueButtons = new QHBoxLayout;
    queueButtons->addWidget(btnDeltask);
    queueButtons->addWidget(btnTaskLoop);
    queueButtons->addStretch();
    auto *queueLayout = new QVBoxLayout(tsCurTask);
    queueLayout->addWidget(wwDBGrid2);
    queueLayout->addLayout(queueButtons);
    pgcMain->addTab(tsCurTask, QStringLiteral("Task Queue"));

    // History page
    tsHisTask = new QWidget;
    tsHisTask->setObjectName(QStringLiteral("tsHisTask"));
    lvHisTask = new QTableView(tsHisTask);
    lvHisTask->setObjectName(QStringLiteral("lvHisTask"));
    lvHisTask->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvHisTask->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvHisTask->setSelectionMode(QAbstractItemView::SingleSelection);
    lvHisTask->verticalHeader()->hide();
    // Rows are sorted in the proxy, so a view row is not a row of the history model;
    // currentHistoryRow does the translation.
    m_historyProxy = new QSortFilterProxyModel(this);
    m_historyProxy->setObjectName(QStringLiteral("historyProxy"));
    m_historyProxy->setSortRole(Qt::UserRole);
    m_historyProxy->setSortCaseSensitivity(Qt::CaseInsensitive);
    lvHisTask->setModel(m_historyProxy);
    // Long reasons are cut by their column: the tool tip shows them whole.
    lvHisTask->setItemDelegate(new TCutTextTips(lvHisTask));
    // A task that starts comes into view, once the view has laid out its rows.
    connect(m_historyProxy, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex &, int, int last) {
        // A persistent index follows its row if rows are sorted or removed before the deferred
        // call runs; a plain index could then point to another row. With the view as context the
        // call is dropped if the view is gone by then.
        const QPersistentModelIndex row = m_historyProxy->index(last, 0);
        QTimer::singleShot(0, lvHisTask, [this, row] {
            if (row.isValid())
                lvHisTask->scrollTo(row);
        });
    });
    QHeaderView *header = lvHisTask->horizontalHeader();
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    header->setSortIndicator(-1, Qt::DescendingOrder);
    connect(header, &QHeaderView::sectionClicked, this, &TfrmMain::onHistoryHeaderClicked);
    // The selection model was created by setModel above; setting another model on the view would
    // need this connection made again.
    connect(lvHisTask->selectionModel(), &QItemSelectionModel::currentChanged, this, &TfrmMain::updateHistoryButtons);

    const auto button = [&](QPushButton *&b, const char *name, const char *caption, void (TfrmMain::*slot)()) {
        b = new QPushButton(QString::fromLatin1(caption), tsHisTask);
        b->setObjectName(QString::fromLatin1(name));
        connect(b, &QPushButton::clicked, this, slot);
    };
    button(btnHisStartTask, "btnHisStartTask", "Run Again", &TfrmMain::onHisStartTask);
    button(btnHisTaskCancel, "btnHisTaskCancel", "Cancel Task", &TfrmMain::onHisTaskCancel);
    button(btnHisDel, "btnHisDel", "Delete", &TfrmMain::onHisDel);
    button(btnDeleteAll, "btnDeleteAll", "Delete All", &TfrmMain::onDeleteAll);
    button(btnShowLog, "btnShowLog", "Show Log", &TfrmMain::onShowLog);
    auto *historyButtons = new QHBoxLayout;
    for (QPushButton *b : {btnHisStartTask, btnHisTaskCancel, btnHisDel, btnDeleteAll, btnShowLog})
        historyButtons->addWidget(b);
    historyButtons->addStretch();
    auto *historyLayout = new QVBoxLayout(tsHisTask);
    historyLayout->addWidget(lvHisTask);
    historyLayout->addLayout(historyButtons);
    pgcMain->addTab(tsHisTask, QStringLiteral("Task History"));

    // Log page (hidden)
    tsLog = new QWidget;
    tsLog->setObjectName(QStringLiteral("tsLog"));
    lstLog = new QPlainTextEdit(tsLog);
    lstLog->setObjectName(QStringLiteral("lstLog"));
    lstLog->setReadOnly(true);
    btnSaveLog = new QPushButton(QStringLiteral("Save"), tsLog);
    btnSaveLog->setObjectName(QStringLiteral("btnSaveLog"));
    auto *logLayout = new QVBoxLayout(tsLog);
    logLayout->addWidget(lstLog);
    logLayout->addWidget(btnSaveLog);
    pgcMain->addTab(tsLog, QStringLiteral("Log"));
}

// The object name is the key under which m_items and m_shown keep the action, and setItemText,
// buildToolBar and polishKeys find it again by that name. Renaming an item therefore means
// changing those places too. A repeated name would replace the earlier entry in both maps.
QAction *TfrmMain::addItem(QMenu *menu, const char *name, const char *design)
{
    QAction *a = menu->addAction(QString::fromUtf8(design));
    const QString n = QString::fromLatin1(name);
    a->setObjectName(n);
    m_items.insert(n, a);
    m_shown.insert(n, true);
    // The action calls runItem, which looks up the callable at that moment, so connectItem can be
    // called later or replace what runs.
    connect(a, &QAction::triggered, this, [this, a] { runItem(a); });
    return a;
}

QAction *TfrmMain::addSeparator(QMenu *menu, const char *name)
{
    QAction *a = menu->addSeparator();
    const QString n = QString::fromLatin1(name);
    a->setObjectName(n);
    // Registered like an item so that setShown can hide it; unlike an item it needs no callable to
    // be visible.
    m_items.insert(n, a);
    m_shown.insert(n, true);
    return a;
}

void TfrmMain::buildMenus()
{
    QMenu *file = menuBar()->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("mnuFile"));
    mnuPLU = addItem(file, "mnuPLU", "PLU Data");
    mnuDep = addItem(file, "mnuDep", "Department Data");
    Group1 = addItem(file, "Group1", "Recycle");
    mniGERNARALDESCRIPTION1 = addItem(file, "mniGERNARALDESCRIPTION1", "GERNARAL DESCRIPTION");
    mniCurrencyMessage1 = addItem(file, "mniCurrencyMessage1", "Currency Message");
    mniPLUDESCRIPTION1 = addItem(file, "mniPLUDESCRIPTION1", "PLU Description");
    mniIMEIMESSAGE1 = addItem(file, "mniIMEIMESSAGE1", "ICCI ID&&IMEI");
    mnuParam = addItem(file, "mnuParam", "Parameter Set");
    mniEFTPara = addItem(file, "mniEFTPara", "EFTPara");
    mniFiscalPara1 = addItem(file, "mniFiscalPara1", "FiscalPara");
    addSeparator(file, "N1");
    mnulogo = addItem(file, "mnulogo", "Download Logo");
    Hotkey1 = addItem(file, "Hotkey1", "Hotkey");
    mniSD1 = addItem(file, "mniSD1", "SD Back-up");
    addSeparator(file, "N2");
    mnuExit = addItem(file, "mnuExit", "Exit");

    QMenu *report = menuBar()->addMenu(QStringLiteral("&Report"));
    report->setObjectName(QStringLiteral("mnuReport"));
    static const char *const reports[][2] = {
        {"mniFiscalDailyReport", "Fiscal Daily Report"},
        {"mniSaleArticlesReport", "Sale Articles Report"},
        {"mniAllArticlesReport", "All Articles Report"},
        {"mniPluForTaxReport", "Plu For Tax Report"},
        {"mniStatisticalReportOfPLU", "Statistical Report of PLU"},
        {"mniArticlesGroupsReport", "Articles Groups Report"},
        {"mniCashReport", "Cash Report"},
        {"mniCashierReport", "Cashier Report"},
        {"mniSalesReport", "Sales Report"},
        {"mniRecycleReport", "Recycle Report"},
        {"mniUnpaidTicketReport", "Unpaid Ticket Report"},
        {"mniHourlyActualReport", "Hourly Actual Report"},
        {"mniHourlyPreviousReport", "Hourly Previous Report"},
        {"mniDeviceStateReport", "Device State Report"},
        {"mniStockWarningReport", "Stock Warning Report"},
        {"mniGroup100Report", "Group 100 Report"},
        {"mniMessagaesReport", "Messagaes Report"},
        {"mniPluListInGroup", "Plu List In Group"},
        {"mniGroupRecordReport", "Group Record Report"},
        {"mniOpenShiftsReport", "Open Shifts Report"},
        {"mniFiscalMonthReport", "Fiscal Month Report"},
        {"mniFiscalPeriodicalReport", "Fiscal Periodical Report"},
        {"mniPLUChangeReport", "PLU Change Report"},
    };
    for (const auto &r : reports)
        addItem(report, r[0], r[1]);
    // Gives null if the name is not in the table above. connectItem ignores a null item, so a
    // misspelt name would leave the report hidden without any message.
    const auto item = [this](const char *name) { return m_items.value(QString::fromLatin1(name)); };
    mniFiscalDailyReport = item("mniFiscalDailyReport");
    mniSaleArticlesReport = item("mniSaleArticlesReport");
    mniAllArticlesReport = item("mniAllArticlesReport");
    mniPluForTaxReport = item("mniPluForTaxReport");
    mniStatisticalReportOfPLU = item("mniStatisticalReportOfPLU");
    mniArticlesGroupsReport = item("mniArticlesGroupsReport");
    mniCashReport = item("mniCashReport");
    mniCashierReport = item("mniCashierReport");
    mniSalesReport = item("mniSalesReport");
    mniRecycleReport = item("mniRecycleReport");
    mniUnpaidTicketReport = item("mniUnpaidTicketReport");
    mniHourlyActualReport = item("mniHourlyActualReport");
    mniHourlyPreviousReport = item("mniHourlyPreviousReport");
    mniDeviceStateReport = item("mniDeviceStateReport");
    mniStockWarningReport = item("mniStockWarningReport");
    mniGroup100Report = item("mniGroup100Report");
    mniMessagaesReport = item("mniMessagaesReport");
    mniPluListInGroup = item("mniPluListInGroup");
    mniGroupRecordReport = item("mniGroupRecordReport");
    mniOpenShiftsReport = item("mniOpenShiftsReport");
    mniFiscalMonthReport = item("mniFiscalMonthReport");
    mniFiscalPeriodicalReport = item("mniFiscalPeriodicalReport");
    mniPLUChangeReport = item("mniPLUChangeReport");
    addSeparator(report, "N3");
    // The older report viewers and data browsers stay hidden.
    static const char *const older[][2] = {
        {"mnuRptPLUData", "PLU Data"},         {"mnuRptDepData", "Department Data"},
        {"mnuRptRecycleData", "Recycle Data"}, {"mnuRptDaily", "Daily Report"},
        {"mnuRptDep", "Department Report"},    {"mnuRptGroup", "Group Report"},
        {"mnuRptFiscal", "Fiscal Report"},     {"mnuRptEJ", "EJ Report"},
    };
    for (const auto &r : older) {
        addItem(report, r[0], r[1]);
        // Connecting these later does not reveal them, because the shown flag stays false.
        m_shown[QString::fromLatin1(r[0])] = false;
    }
    m_shown[QStringLiteral("N3")] = false;

    mnuComm = menuBar()->addMenu(QStringLiteral("&Communication"));
    mnuComm->setObjectName(QStringLiteral("mnuComm"));
    mnuDn = addItem(mnuComm, "mnuDn", "Download Data");
    mnuUp = addItem(mnuComm, "mnuUp", "Upload Data");

    QMenu *set = menuBar()->addMenu(QStringLiteral("&Set"));
    set->setObjectName(QStringLiteral("mnuSet"));
    mnuPortSet = addItem(set, "mnuPortSet", "ECR Set");
    mnuUser = addItem(set, "mnuUser", "User Manager");
    mnuMcTypeSet = addItem(set, "mnuMcTypeSet", "ECR");
    mnuTestComm = addItem(set, "mnuTestComm", "Test");

    QMenu *help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("mnuHelp"));
    mnuAbout = addItem(help, "mnuAbout", "about");

    // setTexts addresses the menus by their position in this list, from 0 for file to 4 for help,
    // so a new menu put in between would shift the titles.
    m_menus = {file, report, mnuComm, set, help};

    // Hidden at the start. ShowEcrType can bring back mniFiscalPara1, and onHotkeyF1
    // mniIMEIMESSAGE1.
    for (const char *hidden : {"mniSD1", "mnuDn", "mnuUp", "mniFiscalPara1", "mniIMEIMESSAGE1"})
        m_shown[QString::fromLatin1(hidden)] = false;

    // Hot keys. Desktops that switch consoles on Ctrl+Alt+Fn also get Ctrl+Shift+Fn.
    const auto hotkey = [this](const char *name, Qt::Key key) {
        auto *a = new QAction(this);
        a->setObjectName(QString::fromLatin1(name));
        a->setShortcuts({QKeySequence(QKeyCombination(Qt::ControlModifier | Qt::AltModifier, key)),
                         QKeySequence(QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, key))});
        a->setShortcutContext(Qt::WindowShortcut);
        // A shortcut works only for an action attached to a widget, and these are in no menu, so
        // the window itself carries them.
        addAction(a);
        connect(a, &QAction::triggered, this, [this, a] { runItem(a); });
        // Entered in m_items but not in m_shown, so updateMenuVisibility leaves the hot keys
        // alone.
        m_items.insert(a->objectName(), a);
        return a;
    };
    hotkeyF8 = hotkey("hotkeyF8", Qt::Key_F8);
    hotkeyF9 = hotkey("hotkeyF9", Qt::Key_F9);
    hotkeyF3 = hotkey("hotkeyF3", Qt::Key_F3);
    hotkeyF1 = hotkey("hotkeyF1", Qt::Key_F1);

    // What the window carries out itself.
    connectItem(mnuExit, [this] { exitProgram(); });
    connectItem(mnuUser, [this] { showUserForm(); });
    connectItem(mnuMcTypeSet, [this] { showMachineTypeForm(); });
    connectItem(mnuAbout, [this] { showAbout(); });
    connectItem(hotkeyF1, [this] { onHotkeyF1(); });
}

void TfrmMain::buildToolBar()
{
    ToolBar1 = addToolBar(QStringLiteral("ToolBar1"));
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setMovable(false);
    static const char *const buttons[][2] = {
        {"btnPLU", "mnuPLU"},   {"btnDep", "mnuDep"},           {"btnParam", "mnuParam"},     {"btnCommDn", "mnuDn"},
        {"btnCommUp", "mnuUp"}, {"btnCommTest", "mnuTestComm"}, {"btnPortSet", "mnuPortSet"}, {"btnExit", "mnuExit"},
    };
    // Each button is its menu item's action, so it is shown and hidden with it.
    for (const auto &b : buttons) {
        QAction *a = m_items.value(QString::fromLatin1(b[1]));
        ToolBar1->addAction(a);
        if (QWidget *w = ToolBar1->widgetForAction(a))
            w->setObjectName(QString::fromLatin1(b[0]));
    }
    lblPriceDec = new QLabel(QStringLiteral("Version"), ToolBar1);
    lblPriceDec->setObjectName(QStringLiteral("lblPriceDec"));
    cbbPriceDecCbx = new QComboBox(ToolBar1);
    cbbPriceDecCbx->setObjectName(QStringLiteral("cbbPriceDecCbx"));
    cbbPriceDecCbx->addItems({QStringLiteral("NON-EJ"), QStringLiteral("EJ")});
    lblPriceDec->setBuddy(cbbPriceDecCbx);
    m_versionLabelAction = ToolBar1->addWidget(lblPriceDec);
    m_versionComboAction = ToolBar1->addWidget(cbbPriceDecCbx);
    // Widgets in a tool bar are shown and hidden through the action that addWidget returned, not
    // through the widget itself. The hidden combo still holds the version type that
    // ApplyVersionType sets and reads.
    m_versionLabelAction->setVisible(false);
    m_versionComboAction->setVisible(false);
    // activated fires for a choice by the user and not for setCurrentIndex, which is why
    // ApplyVersionType calls the slot itself.
    connect(cbbPriceDecCbx, &QComboBox::activated, this, &TfrmMain::onVersionChanged);
}

void TfrmMain::buildStatusBar()
{
    statusBar()->setObjectName(QStringLiteral("StatusBar1"));
    for (int i = 0; i < 3; ++i) {
        m_panels[i] = new QLabel(this);
        m_panels[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        // Stretch factors 2, 1 and 1 favour the user panel. Panel 1 shows the clock and panel 2
        // the machine type.
        statusBar()->addWidget(m_panels[i], i == 0 ? 2 : 1);
    }
}

void TfrmMain::setItemText(const char *name, int id)
{
    const QString t = GetLangString(id);
    if (QAction *a = m_items.value(QString::fromLatin1(name)); a && !t.isEmpty())
        a->setText(t);
}

void TfrmMain::setItemKeyText(const char *name, const char *key)
{
    QAction *a = m_items.value(QString::fromLatin1(name));
    if (!a)
        return;
    // The present caption goes in as the default text, and an empty result is ignored, so the item
    // does not lose its caption.
    const QString t = LangKey(QString::fromLatin1(key), a->text());
    if (!t.isEmpty())
        a->setText(t);
}

void TfrmMain::setTexts()
{
    // The order is that of the history columns and of fields below; a title added here needs its
    // counterpart there and the loop bound of 10 raised.
    const QStringList historyTitles = {text(13411, "Task No."), text(13412, "Status"), text(13413, "Progress"),
                                       text(13414, "Command"),  text(13420, "ECR ID"), keyText("L15", "IP Addrress"),
                                       text(13416, "Start"),    text(13417, "End"),    text(13418, "File"),
                                       text(13419, "Log File")};
    m_scheduler->history()->setHeaderTitles(historyTitles);
    if (DM) {
        // The queue's columns under the history's titles.
        using F = TaskField;
        static const F fields[] = {F::TaskID, F::OpStr,    F::arrPercent, F::cmdStr,      F::arrQelmId,
                                   F::arrIP,  F::arrStart, F::arrEnd,     F::arrFileName, F::arrLogFile};
        TdxMemData &q = DM->dxCurTask;
        for (int i = 0; i < 10; ++i) {
            const int f = q.fieldIndex(TaskFieldName(fields[i]));
            if (f >= 0)
                q.fieldDef(f).displayLabel = historyTitles[i];
        }
        if (m_queueModel)
            m_queueModel->updateColumns();
    }
    // Without a library the design captions stay; the column titles above were set regardless,
    // because their helpers bring an English text.
    if (!LanguageLibraryLoaded())
        return;

    pgcMain->setTabText(pgcMain->indexOf(tsOwn), GetLangString(13402));
    pgcMain->setTabText(pgcMain->indexOf(tsCurTask), GetLangString(13403));
    pgcMain->setTabText(pgcMain->indexOf(tsHisTask), GetLangString(13404));
    pgcMain->setTabText(pgcMain->indexOf(tsLog), GetLangString(13408));
    btnHisStartTask->setText(GetLangString(13430));
    btnHisTaskCancel->setText(GetLangString(13431));
    btnHisDel->setText(GetLangString(13432));
    btnDeleteAll->setText(GetLangString(13433));
    btnShowLog->setText(GetLangString(13434));
    btnDeltask->setText(GetLangString(10113));
    lblPriceDec->setText(GetLangString(11092));

    m_menus[0]->setTitle(GetLangString(11010));
    m_menus[1]->setTitle(GetLangString(11030));
    m_menus[2]->setTitle(GetLangString(11070));
    m_menus[3]->setTitle(GetLangString(11080));
    m_menus[4]->setTitle(GetLangString(11090));
    static const std::pair<const char *, int> numbered[] = {
        {"mnuPLU", 11011},    {"mnuDep", 11012},      {"mnulogo", 11013},    {"mnuParam", 11014},
        {"mnuExit", 11015},   {"Group1", 11016},      {"Hotkey1", 11017},    {"mnuRptPLUData", 11031},
        {"mnuRptDep", 11033}, {"mnuRptGroup", 11034}, {"mnuRptEJ", 11035},   {"mnuDn", 11071},
        {"mnuUp", 11072},     {"mnuTestComm", 11073}, {"mnuPortSet", 11081}, {"mnuMcTypeSet", 11084},
        {"mnuAbout", 11091},
    };
    for (const auto &[name, id] : numbered)
        setItemText(name, id);
    // The caption follows the same test as showUserForm: the master account gets the user manager,
    // others get the password dialog.
    setItemText("mnuUser", IsMasterUserName(CurrentUser) ? 11082 : 11083);
    setItemKeyText("mniFiscalPara1", "L631");
    setItemKeyText("mniEFTPara", "L750");
    setItemKeyText("mniCurrencyMessage1", "L683");
    setItemKeyText("mniPLUChangeReport", "L296");
    if (LanguageFlag == 0)
        for (const PolishKey &k : polishKeys)
            setItemKeyText(k.name, k.key);

    // Tool button hints.
    static const std::pair<const char *, int> hints[] = {
        {"mnuPLU", 11011}, {"mnuDep", 11012},      {"mnuParam", 11014},   {"mnuDn", 11071},
        {"mnuUp", 11072},  {"mnuTestComm", 11073}, {"mnuPortSet", 11081}, {"mnuExit", 11015},
    };
    for (const auto &[name, id] : hints)
        if (QAction *a = m_items.value(QString::fromLatin1(name)))
            a->setToolTip(GetLangString(id));
    btnTaskLoop->setText(GetLangString(13425));
}

// setHeaderTitles takes the whole list, so the present titles are read back, one is replaced and
// the list is written again. The queue table gets the same title through its field definition,
// after which its model has to be refreshed.
void TfrmMain::setAddressTitle(const QString &title)
{
    if (m_scheduler) {
        TaskHistoryModel *h = m_scheduler->history();
        QStringList titles;
        for (int c = 0; c < TaskHistoryModel::ColumnCount; ++c)
            titles << h->headerData(c, Qt::Horizontal).toString();
        titles[TaskHistoryModel::ColAddress] = title;
        h->setHeaderTitles(titles);
    }
    if (DM) {
        const int f = DM->dxCurTask.fieldIndex(TaskFieldName(TaskField::arrIP));
        if (f >= 0)
            DM->dxCurTask.fieldDef(f).displayLabel = title;
        if (m_queueModel)
            m_queueModel->updateColumns();
    }
}

void TfrmMain::RegisterListChanged()
{
    // The register list form has set the address titles.
    if (m_queueModel)
        m_queueModel->updateColumns();
    emit registerListChanged();
}

void TfrmMain::updateStatusUser()
{
    m_panels[0]->setText(text(50020, "User:") + QStringLiteral("[%1]").arg(CurrentUser));
}

// ---------------------------------------------------------------- visibility

void TfrmMain::setShown(const char *name, bool shown)
{
    m_shown[QString::fromLatin1(name)] = shown;
}

// Runs once, from the constructor. The two description items are kept for type 2 alone; types 5 to
// 7 lose the logo, its separator and three reports. Just the flags change here, so
// updateMenuVisibility must follow.
void TfrmMain::applyCreationVisibility()
{
    const int type = MachineType;
    if (type != 2) {
        setShown("mniGERNARALDESCRIPTION1", false);
        setShown("mniPLUDESCRIPTION1", false);
    }
    if (type >= 5 && type <= 7)
        for (const char *name :
             {"mniUnpaidTicketReport", "mniStockWarningReport", "mnulogo", "N1", "mniMessagaesReport"})
            setShown(name, false);
}

// Shows the type's name in the status bar and turns on the items that belong to it: the logo for
// types 0 to 4, the EFT and fiscal parameters for 5 to 7. A type outside these ranges changes no
// flag.
void TfrmMain::ShowEcrType()
{
    m_panels[2]->setText(MachineTypeStatusName(MachineType));
    const int type = MachineType;
    if (type >= 0 && type <= 4)
        setShown("mnulogo", true);
    else if (type >= 5 && type <= 7) {
        setShown("mniEFTPara", true);
        setShown("mniFiscalPara1", true);
    }
    updateMenuVisibility();
}

void TfrmMain::onHotkeyF1()
{
    // The flag stays set for the life of the window; the item still needs a callable to become
    // visible.
    setShown("mniIMEIMESSAGE1", true);
    updateMenuVisibility();
}

// Derives the visibility of the actions from two conditions, the shown flag and a connected
// callable, so it has to run after either changes. For example mniSD1 is connected by ConnectForms
// but its flag is false, so it stays hidden.
void TfrmMain::updateMenuVisibility()
{
    for (auto it = m_shown.constBegin(); it != m_shown.constEnd(); ++it) {
        QAction *a = m_items.value(it.key());
        if (!a)
            continue;
        a->setVisible(it.value() && (a->isSeparator() || isConnected(a)));
    }
    // A menu with nothing to choose is not offered; the communication menu never is.
    for (QMenu *menu : std::as_const(m_menus)) {
        bool any = false;
        for (QAction *a : menu->actions())
            any = any || (!a->isSeparator() && a->isVisible());
        menu->menuAction()->setVisible(any && menu != mnuComm);
    }
}

QAction *TfrmMain::menuItem(const QString &objectName) const
{
    return m_items.value(objectName);
}

// ---------------------------------------------------------------- items

void TfrmMain::connectItem(QAction *item, std::function<void()> run)
{
    if (!item)
        return;
    // An empty function disconnects the item, which hides it again; connecting a second time
    // replaces the first callable.
    if (run)
        m_run.insert(item, std::move(run));
    else
        m_run.remove(item);
    updateMenuVisibility();
}

bool TfrmMain::isConnected(const QAction *item) const
{
    return m_run.contains(item);
}

void TfrmMain::runItem(QAction *item)
{
    // A copy: what runs may connect items itself.
    const std::function<void()> run = m_run.value(item);
    if (!run)
        return;
    // Switched off before the callable starts, so the opened form already sees the new value.
    if (item == mnuPLU || item == mnuDep || item == mniSD1 || item == hotkeyF3)
        CodeCheck = false;
    // The history page comes to the front before the callable runs, so that the tasks it starts
    // are in view.
    if (item == mnuDn || item == hotkeyF9)
        pgcMain->setCurrentWidget(tsHisTask);
    run();
}

void TfrmMain::ShowDocked(QWidget *form, const QString &tabCaption)
{
    if (!form)
        return;
    // A form may already have the panel as parent without being docked yet.
    if (m_ownStack->indexOf(form) < 0) {
        // Giving a widget a new parent hides it, so this is done only when needed, and show()
        // below makes the form visible again.
        if (form->parentWidget() != pnlOwn)
            form->setParent(pnlOwn, Qt::Widget);
        m_ownStack->addWidget(form);
    }
    m_ownStack->setCurrentWidget(form);
    form->show();
    pgcMain->setCurrentWidget(tsOwn);
    pgcMain->setTabText(pgcMain->indexOf(tsOwn), tabCaption);
}

void TfrmMain::showUserForm()
{
    if (IsMasterUserName(CurrentUser)) {
        TfrmUser form(this);
        form.exec();
    } else {
        TfrmChgPswd form(this);
        form.exec();
    }
}

void TfrmMain::showMachineTypeForm()
{
    // Built on first use and reused afterwards; the window is its parent and frees it.
    if (!m_mcTypeForm)
        m_mcTypeForm = new TfrmMcTypeSet(this);
    m_mcTypeForm->exec();
}

void TfrmMain::showAbout()
{
    TAboutBox box(this);
    box.exec();
}

// Shutting down first sets m_shutDown, so the close event that follows is accepted without the
// question.
void TfrmMain::exitProgram()
{
    ShutdownProgram();
    close();
}

// Applies the version type stored in the given file. If the file does not exist, the combo's
// present choice is applied instead.
void TfrmMain::ApplyVersionType(const QString &fileName)
{
    {
        // The inner block ends the life of this IniFile before onVersionChanged opens one of its
        // own.
        IniFile ini(fileName);
        if (ini.fileExists()) {
            // With the two items of the combo, a stored 1 selects EJ, while 2 or -1 selects item
            // 0.
            const int stored = ini.readInteger(QStringLiteral("Default"), QStringLiteral("Versiontype"), 0);
            // A value the combo does not offer counts as its first item.
            cbbPriceDecCbx->setCurrentIndex(stored >= 0 && stored < cbbPriceDecCbx->count() ? stored : 0);
        }
    }
    onVersionChanged(cbbPriceDecCbx->currentIndex());
}

void TfrmMain::onVersionChanged(int index)
{
    VersionType = index;
    IniFile ini(ConfigIniPath());
    // The file is written when the entry is missing or differs, so applying an unchanged value
    // leaves it alone. A failed write is logged and the new type still holds for this run.
    if (!ini.valueExists(QStringLiteral("Default"), QStringLiteral("Versiontype")) ||
        ini.readInteger(QStringLiteral("Default"), QStringLiteral("Versiontype"), -1) != index) {
        ini.writeInteger(QStringLiteral("Default"), QStringLiteral("Versiontype"), index);
        if (!ini.flush())
            ReportError(QStringLiteral("ApplyVersionType"), ini.errorString());
    }
    const int type = MachineType;
    // -1 stands for no width of its own: types 1, 2 and 4, for example, keep the line widths
    // already set. Type 3 gives 40, types 5 to 7 give 42 and type 0 gives 20.
    int width = -1;
    if (type == 3)
        width = 40;
    else if (type >= 5 && type <= 7)
        width = 42;
    else if (type == 0)
        width = 20;
    if (width > 0) {
        HeaderLineWidth = width;
        TailLineWidth = width;
    }
    emit lineWidthsChanged();
}

void TfrmMain::ShowTaskHistory()
{
    pgcMain->setCurrentWidget(tsHisTask);
}

// ---------------------------------------------------------------- queue page

void TfrmMain::onDeleteQueued()
{
    // The question comes before the lock is taken, so workers are not blocked while the user
    // thinks.
    const bool yes = Dialogs()->message(this, QMessageBox::Question, text(10107, "Information"),
                                        text(19043, "Delete the selected task?"), QMessageBox::Yes | QMessageBox::No,
                                        QMessageBox::Yes) == QMessageBox::Yes;
    if (!yes || !DM)
        return;
    TArrTask deleted;
    {
        QMutexLocker lock(&TaskLock);
        TdxMemData &q = DM->dxCurTask;
        if (!q.isActive() || q.isEmpty())
            return;
        const QModelIndex current = wwDBGrid2->currentIndex();
        // A row of the view is not a storage position, so it is translated; with no current row
        // the table's own current record is used.
        const int pos = current.isValid() ? q.storagePosition(current.row()) : q.currentStoredPosition();
        if (pos < 0)
            return;
        const QString taskField = TaskFieldName(TaskField::TaskID);
        // The id is read and then searched for, because deleteRecord works on the table's current
        // record and locate makes the found task current.
        const QVariant taskId = q.storedValue(taskField, pos);
        // The scheduler may have taken the task meanwhile: then there is nothing to delete.
        if (!q.locate(taskField, taskId))
            return;
        // Copied before the deletion, as the task's file names are needed afterwards, when the
        // lock is released.
        deleted = ReadTaskRecord(q, TaskTable::Queue, q.currentStoredPosition());
        if (!q.deleteRecord())
            return;
    }
    // The file made for it when it was queued is not kept.
    DropFilesOfUnrunTask(deleted);
}

void TfrmMain::onTaskLoop()
{
    if (!m_scheduler)
        return;
    // The caption is also the state: it names what a click will do, so "Stop Task Loop" means the
    // timer is running. Stopping the timer does not touch tasks that already run.
    if (btnTaskLoop->text() != text(13425, "Stop Task Loop")) {
        btnTaskLoop->setText(text(13425, "Stop Task Loop"));
        m_scheduler->TaskTimer.start();
    } else {
        btnTaskLoop->setText(text(13426, "Start Task Loop"));
        m_scheduler->TaskTimer.stop();
    }
}

// ---------------------------------------------------------------- history page

int TfrmMain::currentHistoryRow() const
{
    // The result is -1 without a selection and after shutdown, when m_scheduler is null; the
    // history slots rely on this test before they use the scheduler.
    const QModelIndex index = lvHisTask->currentIndex();
    if (!index.isValid() || !m_scheduler)
        return -1;
    return m_historyProxy->mapToSource(index).row();
}

void TfrmMain::updateHistoryButtons()
{
    // Both buttons are switched off first and at most one is switched on again: cancel for a
    // running task, run again for a finished one.
    btnHisStartTask->setEnabled(false);
    btnHisTaskCancel->setEnabled(false);
    const int row = currentHistoryRow();
    if (row < 0)
        return;
    const TaskHistoryModel *h = m_scheduler->history();
    // The status is compared as text with TaskStatusText, so the rows must be filled with the same
    // wording.
    const QString status = h->text(row, TaskHistoryModel::ColStatus);
    if (status == TaskStatusText(TaskRunning)) {
        btnHisTaskCancel->setEnabled(true);
    } else if (status == TaskStatusText(TaskDone) || status == TaskStatusText(TaskFailed)) {
        TArrTask task;
        // The command number is in the task record, not in the row, so a task whose record cannot
        // be found cannot be run again.
        if (DM && TaskFromHistory(h->taskOfRow(row), &task) && isRerunnable(task.arrCmd))
            btnHisStartTask->setEnabled(true);
    }
}

// A first click on column 2 sorts it descending, a second click ascending; a click on column 4
// then starts descending again.
void TfrmMain::onHistoryHeaderClicked(int section)
{
    // A new column starts descending; the same column again reverses.
    if (section == m_sortColumn)
        m_sortOrder = m_sortOrder == Qt::DescendingOrder ? Qt::AscendingOrder : Qt::DescendingOrder;
    else
        m_sortOrder = Qt::DescendingOrder;
    m_sortColumn = section;
    lvHisTask->horizontalHeader()->setSortIndicator(section, m_sortOrder);
    m_historyProxy->sort(section, m_sortOrder);
}

// Runs a finished task again under its old id. The register is claimed first, then the old file is
// copied, the record and the row are reset, and the worker is started. A step that fails after the
// claim has to release the register.
void TfrmMain::onHisStartTask()
{
    const int row = currentHistoryRow();
    if (row < 0 || !DM)
        return;
    TaskHistoryModel *h = m_scheduler->history();
    const int taskId = h->taskOfRow(row);
    bool isNumber = false;
    int ecrId = h->text(row, TaskHistoryModel::ColEcrId).toInt(&isNumber);
    // -1 means the row shows no register number; the register is then taken from the task record.
    if (!isNumber)
        ecrId = -1;
    const auto refuseBusy = [&] {
        ShowInfo(this, FormatText(text(19042, "Register %d is busy."), {QString::number(ecrId)}));
    };
    // An early refusal that spares the user the question; claimRegister below makes the binding
    // test.
    if (ecrId != -1 && registerOrPortBusy(ecrId)) {
        refuseBusy();
        return;
    }
    TArrTask task;
    if (!TaskFromHistory(taskId, &task))
        return;
    if (ecrId == -1)
        ecrId = task.arrQelmId;

    const bool keepOld = keepsOldFile(task.arrCmd);
    if (keepOld && !AskYesNo(this, text(19046, "Run the task again and keep a copy of its old file?"), true))
        return;
    // The scheduler may have started a task of the register while the question was open.
    if (!claimRegister(ecrId)) {
        refuseBusy();
        return;
    }
    if (keepOld && !task.arrFileName.isEmpty() && QFileInfo::exists(task.arrFileName)) {
        QString error;
        // For an old file read.txt the name part passed on is "_RTB_read.txt_".
        const QString copy = MakeTaskFileName(
            QStringLiteral("_RTB_") + QFileInfo(task.arrFileName).fileName() + QLatin1Char('_'), &error);
        // The name was made as an empty file of our own: the copy replaces it.
        bool copied = !copy.isEmpty() && QFile::remove(copy) && QFile::copy(task.arrFileName, copy);
        // QFile::copy refuses an existing target, which is why the empty file had to go first. On
        // failure the claim is given back, or the register would stay busy.
        if (!copied) {
            ReleaseEcr(ecrId);
            if (error.isEmpty())
                error = FormatText(LangText(91345, "Cannot copy \"%s\" to \"%s\"."), {task.arrFileName, copy});
            ShowError(this, error);
            return;
        }
    }

    TArrPP pp;
    // The register's address may have changed since the first run, so the current one is used; if
    // the register is not found, the values in the task record stand.
    if (FindEcrRecord(ecrId, &pp)) {
        task.IP = pp.IP;
        task.PORT = pp.PORT;
        task.ISDEBUG = pp.ISDEBUG;
    }
    task.arrStart = QDateTime::currentDateTime();
    task.RunState = 0;
    task.Mode = 0;
    const QString running = TaskStatusText(TaskRunning);
    const QString start = task.arrStart.toString(QStringLiteral("yyyy/MM/dd hh:mm:ss"));
    // The stored record is reset before the worker starts, so that this does not overwrite
    // anything the worker reports.
    UpdateTaskFields(taskId, {{TaskField::OpStr, running}, {TaskField::arrStart, start}, {TaskField::arrEnd, QString()}});
    // The row shows the new run, not the verdict of the old one.
    h->setText(row, TaskHistoryModel::ColStatus, running);
    h->setText(row, TaskHistoryModel::ColProgress, QString());
    h->setText(row, TaskHistoryModel::ColStart, start);
    h->setText(row, TaskHistoryModel::ColEnd, QString());
    // A read goes to the editor that asked for it, as at its first run.
    m_scheduler->taskRunsAgain(taskId);
    StartTaskThread(task);
    updateHistoryButtons();
}

void TfrmMain::CancelHisTask(int row)
{
    // Keeps a standard exception inside this call, so that onDeleteAll goes on with the remaining
    // rows and onHisDel still removes the record.
    try {
        if (!m_scheduler)
            return;
        const TaskHistoryModel *h = m_scheduler->history();
        const int taskId = h->taskOfRow(row);
        if (taskId < 0)
            return;
        m_scheduler->cancelTask(taskId);
    } catch (const std::exception &e) {
        ReportError(QStringLiteral("CancelHisTask:") + QString::fromLocal8Bit(e.what()));
    }
}

void TfrmMain::onHisTaskCancel()
{
    const int row = currentHistoryRow();
    if (row < 0)
        return;
    QString question = LangKey(QStringLiteral("L18"), text(19045, "Cancel the selected task?"));
    if (question.isEmpty())
        question = text(19045, "Cancel the selected task?");
    if (Dialogs()->message(this, QMessageBox::Question, text(10107, "Information"), question,
                           QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) != QMessageBox::Yes)
        return;
    CancelHisTask(row);
    updateHistoryButtons();
}

void TfrmMain::onHisDel()
{
    const int row = currentHistoryRow();
    if (row < 0)
        return;
    if (Dialogs()->message(this, QMessageBox::Question, text(10107, "Information"),
                           text(19043, "Delete the selected task?"), QMessageBox::Yes | QMessageBox::No,
                           QMessageBox::Yes) != QMessageBox::Yes)
        return;
    TaskHistoryModel *h = m_scheduler->history();
    // The id is noted before the cancel, and the row is looked up again from it at the end,
    // because row numbers can shift when the history changes meanwhile.
    const int taskId = h->taskOfRow(row);
    CancelHisTask(row);
    if (DM) {
        QMutexLocker lock(&TaskLock);
        if (DM->dxHisTask.isActive() && DM->dxHisTask.locate(TaskFieldName(TaskField::TaskID), taskId))
            DM->dxHisTask.deleteRecord();
    }
    h->removeTaskRow(h->rowOfTask(taskId));
}

void TfrmMain::onDeleteAll()
{
    TaskHistoryModel *h = m_scheduler ? m_scheduler->history() : nullptr;
    if (!h || h->rows() == 0)
        return;
    if (Dialogs()->message(this, QMessageBox::Question, text(10107, "Information"), text(19047, "Delete all tasks?"),
                           QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) != QMessageBox::Yes)
        return;
    // Cancelling comes before clear(), because the task ids are read from the rows.
    for (int row = 0; row < h->rows(); ++row)
        CancelHisTask(row);
    h->clear();
    if (DM) {
        QMutexLocker lock(&TaskLock);
        // Closing and opening empties the table in one step and leaves it ready for new tasks.
        DM->dxHisTask.close();
        DM->dxHisTask.open();
    }
}

void TfrmMain::onShowLog()
{
    const int row = currentHistoryRow();
    if (row < 0)
        return;
    const TaskHistoryModel *h = m_scheduler->history();
    const QString status = h->text(row, TaskHistoryModel::ColStatus);
    // The same two statuses that updateHistoryButtons treats as finished; the log of a task still
    // running is not opened.
    if (status != TaskStatusText(TaskDone) && status != TaskStatusText(TaskFailed)) {
        ShowInfo(this, text(19040, "The task has not finished yet."));
        return;
    }
    const QString log = h->text(row, TaskHistoryModel::ColLogFile);
    if (!log.isEmpty() && QFileInfo::exists(log))
        OpenLogFile(this, log);
    else
        ShowInfo(this, text(19041, "The log file does not exist."));
}

// ---------------------------------------------------------------- showing and closing

void TfrmMain::showEvent(QShowEvent *event)
{
    // User and type are refreshed at each showing, so the panels follow values set after the
    // window was built.
    QMainWindow::showEvent(event);
    updateStatusUser();
    ShowEcrType();
}

void TfrmMain::closeEvent(QCloseEvent *event)
{
    // Skipped when exitProgram has already shut down. Answering No keeps the window and leaves the
    // workers running.
    if (!m_shutDown) {
        if (!AskYesNo(this, text(10401, "Do you want to close the program?"), true)) {
            event->ignore();
            return;
        }
        ShutdownProgram();
    }
    event->accept();
}

void TfrmMain::ShutdownProgram()
{
    if (m_shutDown)
        return;
    // Set before the work begins, so that a further call, such as the one from the destructor,
    // returns at once.
    m_shutDown = true;
    // No clicks while the workers are joined.
    setEnabled(false);
    // The timers stop before the wait, so the scheduler's timer starts no new work while the
    // workers are ending.
    timeSysjz.stop();
    if (m_scheduler)
        m_scheduler->TaskTimer.stop();
    AppRunning = false;
    // The limit is in milliseconds, so the workers get 10 seconds. The steps after this block run
    // just when they have ended in time.
    if (!TaskWorkers::shutdown(ShutdownWaitMs)) {
        // What a running worker may still use stays; the process ends anyway.
        ReportError(QStringLiteral("ShutdownProgram"),
                    QStringLiteral("%1 task(s) did not end in time").arg(TaskWorkers::count()));
        // Without a parent the scheduler is not deleted along with the window, and the
        // communication data is not freed either. Clearing the pointer keeps the window's other
        // methods away from it.
        if (m_scheduler)
            m_scheduler->setParent(nullptr);
        m_scheduler = nullptr;
        return;
    }
    // The workers have ended by now, so none of them still uses what is freed. With the pointer
    // null, currentHistoryRow returns -1 and the history slots do nothing.
    FreeCommunication();
    delete m_scheduler;
    m_scheduler = nullptr;
}
