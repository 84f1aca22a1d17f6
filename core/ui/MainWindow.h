#pragma once
#include <QHash>
#include <QMainWindow>
#include <QStringList>
#include <QTimer>

#include <functional>

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSortFilterProxyModel;
class QStackedLayout;
class QTabWidget;
class QTableView;
class QToolBar;
class TaskHistoryModel;
class TdxMemTableModel;
class TfrmDUSck;
class TfrmMcTypeSet;

// What a menu item, tool button or hot key of the main window does when the
// form behind it lives in another part of the program. An item without an
// action stays hidden; a null action removes the entry. The names are the
// items' object names:
//   File:   mnuPLU, mnuDep, Group1, mniGERNARALDESCRIPTION1, mniCurrencyMessage1,
//           mniPLUDESCRIPTION1, mniIMEIMESSAGE1, mnuParam, mniEFTPara,
//           mniFiscalPara1, mnulogo, Hotkey1, mniSD1
//   Report: mniFiscalDailyReport, mniSaleArticlesReport, mniAllArticlesReport,
//           mniPluForTaxReport, mniStatisticalReportOfPLU, mniArticlesGroupsReport,
//           mniCashReport, mniCashierReport, mniSalesReport, mniRecycleReport,
//           mniUnpaidTicketReport, mniHourlyActualReport, mniHourlyPreviousReport,
//           mniDeviceStateReport, mniStockWarningReport, mniGroup100Report,
//           mniMessagaesReport, mniPluListInGroup, mniGroupRecordReport,
//           mniOpenShiftsReport, mniFiscalMonthReport, mniFiscalPeriodicalReport,
//           mniPLUChangeReport
//   Set:    mnuPortSet, mnuTestComm
//   Communication (hidden): mnuDn
//   Hot keys: hotkeyF8, hotkeyF9, hotkeyF3
// The window switches CodeCheck off before mnuPLU, mnuDep, mniSD1 and
// hotkeyF3, and shows the history page before mnuDn and hotkeyF9.
void RegisterMenuAction(const QString &objectName, std::function<void()> action);
bool HasMenuAction(const QString &objectName);
void ClearMenuActions();

// The main window: the docked editing page, the task queue and history, the
// menus and hot keys, and the one way out of the program.
class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TfrmMain(QWidget *parent = nullptr);
    ~TfrmMain() override;

    // Model name in the status bar; shows the items of the machine type.
    void ShowEcrType();

    // Places a form on the editing page (parented there the first time),
    // shows it and brings the page up with the given tab caption.
    void ShowDocked(QWidget *form, const QString &tabCaption);

    // The single shutdown: stops the scheduler, clears AppRunning, cancels
    // and joins the workers, then frees the communication and the
    // scheduler. Runs once; Exit, the close box, the destructor and a
    // failed start all end here.
    void ShutdownProgram();
    bool isShutDown() const { return m_shutDown; }

    // Ends the running worker of a history row (model row of the scheduler's
    // history).
    void CancelHisTask(int row);

    // After the register list was applied: the queue's column titles, and
    // the editors refill their register pickers.
    void RegisterListChanged();

    // The history row of the view's current row, or -1.
    int currentHistoryRow() const;
    // A menu item or hot key action by object name (null when unknown).
    QAction *menuItem(const QString &objectName) const;
    QWidget *ownPanel() const { return pnlOwn; }
    TfrmDUSck *scheduler() const { return m_scheduler; }

    // [Default] Versiontype of the INI file and the line widths of the
    // machine type.
    void ApplyVersionType(const QString &fileName);

    // Shows each item that is shown for the machine type and has an action.
    void updateMenuVisibility();

    // Brings up the task-history page (after a form queued a task).
    void ShowTaskHistory();

signals:
    // The editors refill their register pickers.
    void registerListChanged();
    // HeaderLineWidth / TailLineWidth were set again (version combo).
    void lineWidthsChanged();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void buildPages();
    void buildMenus();
    void buildToolBar();
    void buildStatusBar();
    void setTexts();
    void applyCreationVisibility();
    void updateStatusUser();
    void setAddressTitle(const QString &title);

    QAction *addItem(QMenu *menu, const char *name, const char *design);
    QAction *addSeparator(QMenu *menu, const char *name);
    void setItemText(const char *name, int id);
    void setItemKeyText(const char *name, const char *key);
    void setShown(const char *name, bool shown);
    void runItem(const QString &name);
    void runRegistered(const QString &name);
    void onHotkeyF1();

    void showUserForm();
    void showMachineTypeForm();
    void showAbout();
    void exitProgram();

    void onDeleteQueued();
    void onTaskLoop();
    void updateHistoryButtons();
    void onHistoryHeaderClicked(int section);
    void onHisStartTask();
    void onHisTaskCancel();
    void onHisDel();
    void onDeleteAll();
    void onShowLog();
    void onVersionChanged(int index);

    // Layout
    QTabWidget *pgcMain;
    QWidget *tsOwn;
    QWidget *pnlOwn;
    QStackedLayout *m_ownStack;
    QWidget *tsCurTask;
    QTableView *wwDBGrid2;
    TdxMemTableModel *m_queueModel = nullptr;
    QPushButton *btnDeltask;
    QPushButton *btnTaskLoop;
    QWidget *tsHisTask;
    QTableView *lvHisTask;
    QSortFilterProxyModel *m_historyProxy;
    QPushButton *btnHisStartTask;
    QPushButton *btnHisTaskCancel;
    QPushButton *btnHisDel;
    QPushButton *btnDeleteAll;
    QPushButton *btnShowLog;
    QWidget *tsLog;
    QPlainTextEdit *lstLog;
    QPushButton *btnSaveLog;
    QToolBar *ToolBar1;
    QComboBox *cbbPriceDecCbx;
    QLabel *lblPriceDec;
    QAction *m_versionComboAction = nullptr;
    QAction *m_versionLabelAction = nullptr;
    QLabel *m_panels[3];
    QTimer timeSysjz;

    // Menus: items by object name, whether each is shown (before "has an
    // action"), and the items this window carries out itself.
    QHash<QString, QAction *> m_items;
    QHash<QString, bool> m_shown;
    QStringList m_builtIn;
    QList<QMenu *> m_menus;
    QMenu *mnuComm = nullptr;

    TfrmDUSck *m_scheduler = nullptr;      // owned; null once freed
    TfrmMcTypeSet *m_mcTypeForm = nullptr; // created once, kept as a child
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::DescendingOrder;
    bool m_shutDown = false;
};

extern TfrmMain *frmMain;

// The window's caption.
extern const char *const MainWindowCaption; // "ECR V1.171"
