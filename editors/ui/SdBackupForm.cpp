/*
 * Builds a small form with a folder box and a register check list, and turns the ticked registers
 * into queued back-up tasks. A click on the button reads both inputs, and a callback passed to
 * QueueRegisterTasks fills in the command and the folder of a task. The form is kept in a global
 * pointer that is cleared when the form is destroyed, so the next request builds a new one.
 */
#include "editors/ui/SdBackupForm.h"

#include "comm/ui/EcrPickers.h"
#include "comm/ui/ShellWindow.h"
#include "core/Language.h"
#include "core/WorkFiles.h"
#include "core/ui/Dialogs.h"
#include "editors/ui/EditorTasks.h"

#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>

TfrmSDBackup *frmSDBackup = nullptr;

TfrmSDBackup::TfrmSDBackup(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmSDBackup"));
    setWindowTitle(LangText(92220, "BACK-UP SD DATA"));
    QString used;
    lbl1 = new QLabel(FormMnemonic(LangText(92221, "Directory"), &used), this);
    lbl1->setObjectName(QStringLiteral("lbl1"));
    AdvDirectoryEdit1 = new QLineEdit(this);
    AdvDirectoryEdit1->setObjectName(QStringLiteral("AdvDirectoryEdit1"));
    lbl1->setBuddy(AdvDirectoryEdit1);
    btnBrowse = new QToolButton(this);
    btnBrowse->setObjectName(QStringLiteral("btnBrowse"));
    btnBrowse->setText(QStringLiteral("..."));
    btnBrowse->setToolTip(LangText(92222, "Select Directory"));
    lbl2 = new QLabel(FormMnemonic(LangText(92223, "ECR"), &used), this);
    lbl2->setObjectName(QStringLiteral("lbl2"));
    cleQelm = new TEcrCheckList(this);
    lbl2->setBuddy(cleQelm);
    btnUpload = new QPushButton(FormMnemonic(LangText(92224, "BACK-UP"), &used), this);
    btnUpload->setObjectName(QStringLiteral("btnUpload"));

    auto *grid = new QGridLayout(this);
    grid->addWidget(lbl1, 0, 0);
    grid->addWidget(AdvDirectoryEdit1, 0, 1);
    grid->addWidget(btnBrowse, 0, 2);
    grid->addWidget(lbl2, 1, 0);
    grid->addWidget(cleQelm, 1, 1, 1, 2, Qt::AlignLeft);
    grid->addWidget(btnUpload, 2, 1, 1, 2, Qt::AlignLeft);
    grid->setRowStretch(3, 1);
    grid->setColumnStretch(1, 1);
    setTabOrder(AdvDirectoryEdit1, btnBrowse);
    setTabOrder(btnBrowse, cleQelm);
    setTabOrder(cleQelm, btnUpload);

    connect(btnBrowse, &QToolButton::clicked, this, &TfrmSDBackup::browse);
    connect(btnUpload, &QPushButton::clicked, this, [this] { btnUploadClick(); });
}

void TfrmSDBackup::browse()
{
    // The text in the box is handed to the dialog as its starting folder. An empty result leaves
    // the box as it was.
    const QString dir =
        Dialogs()->existingDirectory(this, LangText(92222, "Select Directory"), AdvDirectoryEdit1->text());
    if (!dir.isEmpty())
        AdvDirectoryEdit1->setText(QDir::toNativeSeparators(dir));
}

QList<int> TfrmSDBackup::btnUploadClick()
{
    const QList<int> ids = cleQelm->checkedIds();
    const QString typed = AdvDirectoryEdit1->text().trimmed();
    QStringList errors;
    // The callback captures locals by reference, so it must not be kept after this method returns.
    const QList<int> queued = QueueRegisterTasks(ids, [&](int id, TArrTask &task, QString *error) {
        // Cards hold the same names: with several registers each gets its
        // own subfolder of a typed folder.
        QString folder;
        // With no folder typed, MakeBackupDir supplies one for each task. An empty answer fails
        // that register, with the reason left in error.
        if (typed.isEmpty()) {
            folder = MakeBackupDir(error);
            if (folder.isEmpty())
                return false;
        } else {
            // With D:/sd typed and registers 1 and 3 ticked, the folders are D:/sd/1 and D:/sd/3;
            // with register 3 alone it is D:/sd itself. The count is of ticked registers, so a
            // folder does not depend on how many are queued in the end.
            folder = ids.size() > 1 ? QDir(typed).filePath(QString::number(id)) : typed;
        }
        task.arrCmd = ctBackUpPath;
        task.arrBackupDir = folder;
        return true;
    }, &errors);
    // Some registers can be queued while others fail, so the history and the error message may
    // both appear.
    if (!queued.isEmpty() && frmMain)
        frmMain->ShowTaskHistory();
    if (!errors.isEmpty())
        ShowError(this, errors.join(QLatin1Char('\n')));
    return queued;
}

void ShowSdBackupForm()
{
    if (!frmSDBackup) {
        frmSDBackup = new TfrmSDBackup(frmMain ? frmMain->ownPanel() : nullptr);
        // Without this reset, the null test above would find a dangling pointer once the main
        // window had deleted the form as its child.
        QObject::connect(frmSDBackup, &QObject::destroyed, [] { frmSDBackup = nullptr; });
    }
    // Runs for a new form and an existing one alike, so the register list is filled again at each
    // request.
    frmSDBackup->cleQelm->fill();
    if (frmMain)
        frmMain->ShowDocked(frmSDBackup, frmSDBackup->windowTitle());
}
