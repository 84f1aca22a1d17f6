#pragma once
#include <QList>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class TEcrCheckList;

// Asks registers to copy their SD card to a folder of this computer: one
// back-up task per ticked register, each carrying its own folder.
class TfrmSDBackup : public QWidget {
    Q_OBJECT
public:
    explicit TfrmSDBackup(QWidget *parent = nullptr);

    // Queues the back-ups; the numbers of the tasks queued.
    QList<int> btnUploadClick();
    void browse();

    QLabel *lbl1 = nullptr;
    QLineEdit *AdvDirectoryEdit1 = nullptr;
    QToolButton *btnBrowse = nullptr;
    QLabel *lbl2 = nullptr;
    TEcrCheckList *cleQelm = nullptr;
    QPushButton *btnUpload = nullptr;
};

extern TfrmSDBackup *frmSDBackup;

// The main window's "SD Back-up" item: creates the form once, fills its
// register list and docks it.
void ShowSdBackupForm();
