#pragma once
#include "comm/RegisterArrays.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QList>
#include <QTimer>

#include <atomic>
#include <memory>
#include <thread>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class TEcrCheckList;
class TPortReservation;
class TQelmMPComm;

// Tests the connection to registers, one after the other: a network
// register gets four ICMP echo requests (on a thread of their own), a
// serial register a link test on its channel (the speed agreed, nothing
// more). The window stays responsive throughout; Cancel ends the test.
class TfrmTestComm : public QDialog {
    Q_OBJECT
public:
    explicit TfrmTestComm(QWidget *parent = nullptr);
    ~TfrmTestComm() override;

    // Starts the test of every register (or of the ticked ones).
    void btnPingClick();
    // Ends a running test (the serial channel is closed) and the form.
    void btnCloseClick();

    bool isTesting() const { return m_testing; }
    QStringList logLines() const;

    QCheckBox *chkbAll;
    TEcrCheckList *cleQelm;
    QPushButton *btnPing;
    QPushButton *btnClose;

signals:
    // The last register was tested, or the test was cancelled.
    void testFinished();

protected:
    void reject() override;

private:
    void applyTexts();
    void log(const QString &line);
    void nextRegister();
    void finishTest();
    void startPing(const TArrPP &pp);
    void pingEnded();
    void startLinkTest(const TArrPP &pp, int index);
    void Timer1Timer();
    void linkTimeUp();
    // Gives the channel and the register back; the session is stopped first.
    void endLinkTest();
    void stopAll();

    QPlainTextEdit *MemoLog;
    QLabel *lblQelm;
    QTimer Timer1;
    QTimer m_deadline;

    bool m_testing = false;
    QList<QPair<int, TArrPP>> m_todo; // place in the register list, register
    // network
    std::thread m_pingThread;
    std::shared_ptr<std::atomic<bool>> m_cancel = std::make_shared<std::atomic<bool>>(false);
    // serial
    std::shared_ptr<TQelmMPComm> m_pool;
    std::unique_ptr<TPortReservation> m_port;
    quint64 m_session = 0; // the link test's own session on the port
    int m_claimedEcr = 0;
    int m_limitMs = 0;
    QElapsedTimer m_linkStarted;
};

// The main window's Test item: the form, modally.
void ShowTestCommForm();
