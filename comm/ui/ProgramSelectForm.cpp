/*
 * Lets the operator pick a program file and a serial port, then starts the download and ties it to
 * a progress dialog. DownloadProgramInteractive drives it: it refreshes the port list, runs the
 * selection dialog modally and reads both choices back from the widgets, which are their only
 * store. The transfer object and the progress dialog know nothing of each other; signals connected
 * here carry status and counts one way and the cancel request the other. Each has its own
 * lifetime, so either may go first.
 */
#include "comm/ui/ProgramSelectForm.h"

#include "comm/RegisterArrays.h"
#include "comm/serial/InteractiveProgramDownload.h"
#include "comm/serial/SerialPostInfo.h"
#include "comm/ui/ProgressForm.h"
#include "core/Language.h"
#include "core/ui/Dialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

Tfrmselect::Tfrmselect(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmselect"));
    setWindowTitle(LangText(91960, "Select program"));
    Label1 = new QLabel(LangText(91961, "&Program file:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    // Read-only, so a name gets in through browse() alone and accept() need only test for an empty
    // text.
    Edit1->setReadOnly(true);
    Edit1->setMinimumWidth(300);
    Label1->setBuddy(Edit1);
    Button1 = new QPushButton(LangText(91962, "&open"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Label2 = new QLabel(LangText(91963, "Select &COM:"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    cb_com = new QComboBox(this);
    cb_com->setObjectName(QStringLiteral("cb_com"));
    Label2->setBuddy(cb_com);
    Button2 = new QPushButton(LangText(91964, "Ok"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setDefault(true);
    Button3 = new QPushButton(LangText(91965, "Cancel"), this);
    Button3->setObjectName(QStringLiteral("Button3"));

    auto *grid = new QGridLayout;
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(Edit1, 0, 1);
    grid->addWidget(Button1, 0, 2);
    grid->addWidget(Label2, 1, 0);
    grid->addWidget(cb_com, 1, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Button2);
    buttons->addWidget(Button3);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    setTabOrder(Edit1, Button1);
    setTabOrder(Button1, cb_com);
    setTabOrder(cb_com, Button2);
    setTabOrder(Button2, Button3);

    connect(Button1, &QPushButton::clicked, this, &Tfrmselect::browse);
    connect(Button2, &QPushButton::clicked, this, &Tfrmselect::accept);
    connect(Button3, &QPushButton::clicked, this, &Tfrmselect::reject);
}

void Tfrmselect::setPorts(const QStringList &ports)
{
    cb_com->clear();
    cb_com->addItems(ports);
    // With no ports the index is -1 and port() returns an empty text, which
    // DownloadProgramInteractive checks after the dialog closes.
    cb_com->setCurrentIndex(ports.isEmpty() ? -1 : 0);
}

QString Tfrmselect::fileName() const
{
    return Edit1->text();
}

QString Tfrmselect::port() const
{
    return cb_com->currentText();
}

void Tfrmselect::accept()
{
    // OK without a file leaves the dialog open. The port is not checked here.
    if (Edit1->text().isEmpty())
        return;
    QDialog::accept();
}

void Tfrmselect::browse()
{
    QString name = Dialogs()->openFileName(this, LangText(91960, "Select program"), QString(),
                                           QStringLiteral("*.bin;;*.hex"));
    // A cancelled file dialog keeps the file chosen before.
    if (name.isEmpty())
        return;
    // A name typed without an extension is taken as a binary: "prog" becomes "prog.bin", while
    // "prog.hex" stays as it is.
    if (QFileInfo(name).suffix().isEmpty())
        name += QStringLiteral(".bin");
    Edit1->setText(name);
}

void DownloadProgramInteractive(QWidget *parent)
{
    // Made once and kept, so the last choice stays.
    static QPointer<Tfrmselect> select;
    // The dialog dies with its parent; QPointer then reads null and the next call makes a new one.
    if (!select)
        select = new Tfrmselect(parent);
    // The program's port list with the ports the register list names (a
    // pseudo-terminal or an adapter the system does not list), as the
    // channels have them; the register list may have changed since.
    QStringList registerPorts;
    {
        // The lock covers just the copying of the names. It must be released before exec() below,
        // which blocks for as long as the operator takes.
        QMutexLocker lock(&TaskLock);
        for (const TArrPP &pp : std::as_const(EcrArray))
            if (pp.isSerial() && !pp.COMMNAME.isEmpty())
                registerPorts << pp.COMMNAME;
    }
    const QStringList ports = SerialPostInfo ? SerialPostInfo->channelPorts(registerPorts)
                                             : TSerialPostInfo(0).channelPorts(registerPorts);
    // Read before setPorts(), which clears the box and selects the first entry. If "COM3" was
    // chosen and the new list is COM1, COM3, index 1 is selected again; if it is gone, the first
    // port stays.
    const QString last = select->port();
    select->setPorts(ports);
    if (const int at = ports.indexOf(last); at >= 0)
        select->cb_com->setCurrentIndex(at);
    if (select->exec() != QDialog::Accepted)
        return;
    if (select->port().isEmpty()) {
        ShowError(parent, LangText(91977, "There is no serial port to send the program to."));
        return;
    }

    auto *download = new InteractiveProgramDownload({}, parent);
    QString why;
    bool beep = false;
    // On failure no signal is connected yet and no progress dialog exists, so the object is
    // deleted directly; the reason lives on in the local text.
    if (!download->start(select->fileName(), select->port(), &why, &beep)) {
        delete download;
        if (beep)
            QApplication::beep();
        ShowError(parent, why);
        return;
    }

    auto *form = new TProgressForm(parent);
    form->setAttribute(Qt::WA_DeleteOnClose);
    // Set before the dialog opens, so that Cancel asks the transfer to stop instead of just
    // closing the window.
    form->setRunning(true);
    QObject::connect(download, &InteractiveProgramDownload::status, form, &TProgressForm::ShowStatus);
    QObject::connect(download, &InteractiveProgramDownload::marginChanged, form, &TProgressForm::setMargin);
    QObject::connect(download, &InteractiveProgramDownload::progressChanged, form, &TProgressForm::setProgress);
    QObject::connect(form, &TProgressForm::cancelRequested, download, &InteractiveProgramDownload::cancel);
    // The form is the context object: if the operator has closed and so deleted it, this handler
    // is disconnected and never touches a dead dialog.
    QObject::connect(download, &InteractiveProgramDownload::finished, form, [form](bool ok) {
        form->setRunning(false);
        // A finished download closes its dialog; a failed one waits for OK.
        if (ok)
            form->accept();
    });
    // Tied to the download itself, so it is freed at its end even when the progress dialog is long
    // gone.
    QObject::connect(download, &InteractiveProgramDownload::finished, download, &QObject::deleteLater);
    form->open();
}
