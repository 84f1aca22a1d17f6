#pragma once
#include "comm/serial/DetectPorts.h"
#include "core/WorkFiles.h"

#include <QDialog>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

class QGroupBox;
class QLabel;
class QLineEdit;
class QThread;
class QTimer;

// One port probe of the detection, run on the detection's worker thread;
// cancel() comes from the user-interface thread and ends a running probe.
class IPortProbe {
public:
    virtual ~IPortProbe() = default;
    virtual bool probe(const QString &port) = 0;
    virtual void cancel() = 0;
};
// The probe over the serial bus link (115200 baud, 2000 ms, 10 retries).
std::unique_ptr<IPortProbe> MakeBusPortProbe();

// The port detection dialog of the start: probes the ports on a worker
// thread, one row each, adds the registers found to the register list and
// saves it. It closes by itself when a register was found (accepted);
// without one it stays open, and closing it ends the program (rejected).
class TDetectPortDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int MaxRows = 10;

    // channelPorts: the ports the channel pool will serve.
    TDetectPortDlg(const QStringList &channelPorts, std::unique_ptr<IPortProbe> probe, QWidget *parent = nullptr);
    ~TDetectPortDlg() override;

    bool found() const { return m_found; }
    // The register list as it was loaded: a file that could not be read and
    // is still in its place is not written over.
    void setRegisterListFile(const UnreadableTableFile &file) { m_registerList = file; }
    const QStringList &rowPorts() const { return m_rows; }

    QGroupBox *GroupBox1 = nullptr;
    QLabel *rowLabel[MaxRows] = {};
    QLineEdit *rowEdit[MaxRows] = {};

    // Starts the probe (the dialog's timer does, 100 ms after it opens).
    void DetectEcrPorts();

signals:
    void rowChanged(int row, int state);
    void probingDone(const QStringList &found);

protected:
    void showEvent(QShowEvent *e) override;
    void reject() override;

private:
    void showRow(int row, int state);
    void finish(const QStringList &found);
    void stopWorker();

    QStringList m_rows;
    std::unique_ptr<IPortProbe> m_probe;
    QTimer *Timer1 = nullptr;
    QThread *m_worker = nullptr;
    std::atomic<bool> m_closed{false};
    bool m_found = false;
    bool m_anyFound = false; // a row found a register; the probe goes on
    bool m_started = false;
    QString m_testing, m_noEcr, m_ecrFound;
    UnreadableTableFile m_registerList;
};

// The start's detection: loads the register list, shows the dialog over
// the serial ports the pool will serve and returns whether a register was
// found (the start-up then opens the main window, else the program ends).
bool RunPortDetection();
// The same with another probe in place of the serial bus link's.
bool RunPortDetection(std::unique_ptr<IPortProbe> probe);
