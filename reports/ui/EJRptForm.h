#pragma once
#include "reports/ui/ReportBaseForms.h"

#include <QDialog>
#include <thread>

class QLabel;
class QLineEdit;
class QProgressBar;
class TRadioGroup;
class TfrmEJRpt;

// The journal read dialog: journal type, a date or number range, and the
// two reads. A read runs on a thread of its own with the device it makes
// there; progress comes back queued. While it runs every register on its
// port is busy for the scheduler and the dialog cannot be closed.
class TFrm_FIlt : public QDialog {
    Q_OBJECT
public:
    explicit TFrm_FIlt(TfrmEJRpt *ejForm, QWidget *parent = nullptr);
    ~TFrm_FIlt() override;

    TRadioGroup *RadioGroup1 = nullptr;
    QLineEdit *Edit15 = nullptr; // first date, ddmmyy
    QLineEdit *Edit16 = nullptr; // last date
    QLineEdit *Edit4 = nullptr;  // first number
    QLineEdit *Edit5 = nullptr;  // last number
    QLabel *Label25 = nullptr;
    QLabel *Label26 = nullptr;
    QLabel *Label11 = nullptr;
    QLabel *lbl77 = nullptr;
    QLabel *lbl78 = nullptr;
    QPushButton *btnReadByDate = nullptr;
    QPushButton *btnReadByNo = nullptr;
    QProgressBar *ProgressBar1 = nullptr;

    // Whether a read started (it ends with readFinished).
    bool btnReadByDateClick();
    bool btnReadByNoClick();
    void RadioGroup1Click();
    void ReadProgress(int value);
    bool isReading() const { return m_reading; }
    QString portName() const { return m_port; }

    // The journal type's receive-file prefix (type 0 to 4).
    static QString JournalPrefix(int type);

signals:
    // A read ended: done, and whether the device was opened at all.
    void readFinished(bool done, bool connected);

protected:
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

private:
    bool startRead(bool byDate);
    void finishRead(bool done, bool connected);
    void enableButtons();

    TfrmEJRpt *m_ejForm;
    std::thread m_thread;
    bool m_reading = false;
    QString m_port;
    QString m_file;
    int m_ecrId = 0;
};

// The EJ report: lists the journal files read and shows one as text.
class TfrmEJRpt : public TRpt_Base_Txt_Frm {
    Q_OBJECT
public:
    explicit TfrmEJRpt(QWidget *parent = nullptr);

    QPushButton *btn1 = nullptr; // "Open", hidden, does nothing

    // The first ticked register: its id, its new receive file and its
    // serial port. False with the message to show when none is ticked,
    // its register is gone or has no serial port.
    bool BuildEJFileName(int journalType, int *ecrId, QString *fileName, QString *portName, QString *message);
    void btnUploadClick() override;
    QString btnShowClick() override;
    bool btnDeleteClick() override;
    // Adds the row of a journal file read.
    bool addJournalRow(int ecrId, const QString &file);
    void ApplyLanguage() override;
    // Where Show puts the text of the journal file.
    static QString showTextFile();
};
