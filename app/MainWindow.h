#pragma once
#include "comm/ui/ShellWindow.h"

#include <QHash>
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

// The main window: the docked editing page, the task queue and history, the
// menus and hot keys, and the one way out of the program.
//
// Each menu item, tool button or hot key whose form lives in a subsystem is
// connected to that form's function in ConnectForms (app/FormMenu.cpp); an
// item without a connection stays hidden. The window switches CodeCheck off
// before mnuPLU, mnuDep, mniSD1 and hotkeyF3, and shows the history page
// before mnuDn and hotkeyF9.
class TfrmMain : public TShellWindow {
    Q_OBJECT
public:
    explicit TfrmMain(QWidget *parent = nullptr);
    ~TfrmMain() override;

    // Model name in the status bar; shows the items of the machine type.
    void ShowEcrType();

    void ShowDocked(QWidget *form, const QString &tabCaption) override;

    // The single shutdown: stops the scheduler, clears AppRunning, cancels
    // and joins the workers, then frees the communication and the
    // scheduler. Runs once; Exit, the close box, the destructor and a
    // failed start all end here.
    void ShutdownProgram();
    bool isShutDown() const { return m_shutDown; }

    // Ends the running worker of a history row (model row of the scheduler's
    // history).
    void CancelHisTask(int row);

    void RegisterListChanged() override;

    // The history row of the view's current row, or -1.
    int currentHistoryRow() const;
    QAction *menuItem(const QString &objectName) const override;
    QWidget *ownPanel() const override { return pnlOwn; }
    TfrmDUSck *scheduler() const override { return m_scheduler; }

    // Connects an item or hot key to what it runs and shows the item (when
    // its machine type shows it); a null function hides it again.
    void connectItem(QAction *item, std::function<void()> run);
    bool isConnected(const QAction *item) const;

    // [Default] Versiontype of the INI file and the line widths of the
    // machine type.
    void ApplyVersionType(const QString &fileName);

    // Shows each item that is shown for the machine type and has an action.
    void updateMenuVisibility();

    void ShowTaskHistory() override;

    // Menu items (File, Report, Communication, Set, Help) and hot keys.
    QAction *mnuPLU, *mnuDep, *Group1, *mniGERNARALDESCRIPTION1, *mniCurrencyMessage1, *mniPLUDESCRIPTION1,
        *mniIMEIMESSAGE1, *mnuParam, *mniEFTPara, *mniFiscalPara1, *mnulogo, *Hotkey1, *mniSD1, *mnuExit;
    QAction *mniFiscalDailyReport, *mniSaleArticlesReport, *mniAllArticlesReport, *mniPluForTaxReport,
        *mniStatisticalReportOfPLU, *mniArticlesGroupsReport, *mniCashReport, *mniCashierReport, *mniSalesReport,
        *mniRecycleReport, *mniUnpaidTicketReport, *mniHourlyActualReport, *mniHourlyPreviousReport,
        *mniDeviceStateReport, *mniStockWarningReport, *mniGroup100Report, *mniMessagaesReport, *mniPluListInGroup,
        *mniGroupRecordReport, *mniOpenShiftsReport, *mniFiscalMonthReport, *mniFiscalPeriodicalReport,
        *mniPLUChangeReport;
    QAction *mnuDn, *mnuUp;
    QAction *mnuPortSet, *mnuUser, *mnuMcTypeSet, *mnuTestComm;
    QAction *mnuAbout;
    QAction *hotkeyF8, *hotkeyF9, *hotkeyF3, *hotkeyF1;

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
    void runItem(QAction *item);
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

    // Menus: items by object name, whether each is shown (before "is
    // connected"), and what each connected item runs.
    QHash<QString, QAction *> m_items;
    QHash<QString, bool> m_shown;
    QHash<const QAction *, std::function<void()>> m_run;
    QList<QMenu *> m_menus;
    QMenu *mnuComm = nullptr;

    TfrmDUSck *m_scheduler = nullptr;      // owned; null once freed
    TfrmMcTypeSet *m_mcTypeForm = nullptr; // created once, kept as a child
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::DescendingOrder;
    bool m_shutDown = false;
};

// The window's caption.
extern const char *const MainWindowCaption; // "ECR V1.171"
