/*
 * Builds the main window: a System menu and a status-bar label naming the machine type. The window
 * publishes itself in frmMain and registers ShowEcrType in McTypeHooks, so a type applied in the
 * dialog comes back here as a refreshed label.
 */
#include "core/ui/MainWindow.h"

#include "core/Language.h"
#include "core/ModelLimits.h"
#include "core/SysInfo.h"
#include "core/ui/McTypeSetForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMenuBar>
#include <QStatusBar>

TfrmMain *frmMain = nullptr;

TfrmMain::TfrmMain(QWidget *parent)
    : QMainWindow(parent)
{
    frmMain = this;
    setObjectName(QStringLiteral("frmMain"));
    // An accepted close deletes the window, so it has to be created with new.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("QelmCom"));
    resize(1024, 700);

    QMenu *system = menuBar()->addMenu(LangCaption(90002, QStringLiteral("&System")));
    QAction *mcType = system->addAction(LangCaption(11075, QStringLiteral("&Machine type...")));
    mcType->setObjectName(QStringLiteral("actMachineType"));
    connect(mcType, &QAction::triggered, this, &TfrmMain::showMachineTypeForm);
    system->addSeparator();
    QAction *exitAct = system->addAction(LangCaption(90003, QStringLiteral("E&xit")));
    exitAct->setObjectName(QStringLiteral("actExit"));
    exitAct->setShortcut(QKeySequence::Quit);
    connect(exitAct, &QAction::triggered, this, &QWidget::close);

    m_model = new QLabel(this);
    m_model->setObjectName(QStringLiteral("lblModel"));
    statusBar()->addPermanentWidget(m_model);
    ShowEcrType();
    // The hook looks up frmMain when it is called and captures no window pointer.
    McTypeHooks().showEcrType = [] {
        if (frmMain)
            frmMain->ShowEcrType();
    };
}

TfrmMain::~TfrmMain()
{
    // Removed with the window, so a later type change skips this step.
    McTypeHooks().showEcrType = nullptr;
    if (frmMain == this)
        frmMain = nullptr;
}

void TfrmMain::ShowEcrType()
{
    m_model->setText(MachineTypeStatusName(MachineType));
}

void TfrmMain::showMachineTypeForm()
{
    TfrmMcTypeSet form(this);
    form.exec();
}

void TfrmMain::closeEvent(QCloseEvent *event)
{
    // Cleared before the close is accepted, because the accepted close also deletes the window.
    AppRunning = false;
    event->accept();
}
