#pragma once
#include "core/Commands.h"

#include <QDialog>
#include <QList>
#include <QPointer>

class QButtonGroup;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QToolButton;
class QWidget;
class TEcrCheckList;

// The memory read-back command of a memory kind (0 RAM, 1 ROM, 2 FM,
// 3 NOND FLASH); ctNull for any other index.
TCmdType MemoryKindCommand(int kind);
// A hexadecimal field as the task takes it: empty or not a number reads 0,
// and a number past the largest Integer stops there.
int ReadHexField(const QString &text);
// The file a register's dump goes to. With several registers each gets its
// own name, the register id before the extension ("dump.hex" -> "dump_7.hex"),
// so their dumps never overwrite each other. An empty name stays empty (the
// worker then picks a work file).
QString ReadBackFileName(const QString &file, int ecrId, bool severalRegisters);

// Reads raw register memory: one memory read-back task per ticked register,
// and a monitor of the exchanged frames while the form is open.
class TfrmUpload : public QDialog {
    Q_OBJECT
public:
    explicit TfrmUpload(QWidget *parent = nullptr);
    ~TfrmUpload() override;

    // Fills the register check list from the register list.
    void fillRegisters();
    // Queues the tasks (holding TaskLock across the batch) and shows the
    // monitor; false when no register is ticked or a task could not be queued.
    bool btnStartUploadClick();
    // Task numbers queued by the last Start.
    QList<int> queuedTaskIds() const { return m_queued; }
    // One line of the monitor.
    void addMonitorLine(const QString &line);

    TEcrCheckList *registers() const { return m_registers; }

protected:
    // Writes [UPLOAD] of config.ini whichever way the form closes.
    void done(int result) override;

private:
    void applyTexts();
    void readSettings();
    void writeSettings();
    void browse();

    QTabWidget *PageControl1;
    QWidget *TabSheet1;
    QWidget *TabSheet2;
    QLineEdit *ed_File;
    QToolButton *SpeedButton9;
    QLineEdit *Edit1;
    QLineEdit *Edit2;
    QButtonGroup *RadioGroup1;
    QList<QRadioButton *> m_kinds;
    TEcrCheckList *m_registers;
    QPushButton *btnStartUpload;
    QPushButton *btnCancel;
    QPlainTextEdit *Memo1;
    QPushButton *Button1;
    QList<int> m_queued;
    bool m_settingsWritten = false;
};

// The read-back form while it is open (null otherwise).
extern QPointer<TfrmUpload> frmUpload;

// The main window's read-back item: the form with its register list filled,
// modally; freed under TaskLock when it closes.
void ShowUploadForm();
