#pragma once
#include <QMainWindow>

class QAction;
class TfrmDUSck;

// What the forms of the subsystems ask of the main window. The window itself
// (app/MainWindow.h) lives above every subsystem; the forms see only this.
class TShellWindow : public QMainWindow {
    Q_OBJECT
public:
    using QMainWindow::QMainWindow;

    // Places a form on the editing page (parented there the first time),
    // shows it and brings the page up with the given tab caption.
    virtual void ShowDocked(QWidget *form, const QString &tabCaption) = 0;
    // Brings up the task-history page (after a form queued a task).
    virtual void ShowTaskHistory() = 0;
    // After the register list was applied: the queue's column titles, and
    // the editors refill their register pickers.
    virtual void RegisterListChanged() = 0;
    // The editing page's panel, the parent of docked forms.
    virtual QWidget *ownPanel() const = 0;
    // The scheduler (null once freed).
    virtual TfrmDUSck *scheduler() const = 0;
    // A menu item or hot key by object name (null when unknown).
    virtual QAction *menuItem(const QString &objectName) const = 0;

signals:
    // The editors refill their register pickers.
    void registerListChanged();
    // HeaderLineWidth / TailLineWidth were set again (version combo).
    void lineWidthsChanged();
};

// The program's main window while it exists.
extern TShellWindow *frmMain;
