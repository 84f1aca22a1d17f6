#pragma once
#include "comm/KvdWebService.h"
#include "core/WorkFiles.h"

#include <QWidget>

#include <atomic>
#include <memory>

class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTableView;
class QThread;
class TEcrCheckList;
class TdxMemData;
class TdxMemTableModel;

// Reads the modem identity (ICCID and IMEI) of ticked registers, registers
// each pair with the device registration web service and keeps the pairs
// registered in AllCode.txt.
class TfrmIMei : public QWidget {
    Q_OBJECT
public:
    explicit TfrmIMei(QWidget *parent = nullptr);
    ~TfrmIMei() override;

    // Upload: pings the server once until it answered (off this thread),
    // then queues one identity read per ticked register.
    void btnUpClick();
    // A finished identity read: registers the pair it holds.
    void OpenParam(const QString &fileName);
    void btn_SaveClick();
    void btn2Click();

    // Whether the status panel shows success (green), a failure (red) or a
    // call still waiting for its answer (yellow).
    enum class Status { None, Ok, Failed, Waiting };
    Status status() const { return m_status; }
    QString statusText() const;
    // Registration calls and pings still under way.
    bool busy() const;

    TEcrCheckList *cleQelm = nullptr;
    QLabel *lbl1 = nullptr;
    QPushButton *btnUp = nullptr;
    QPushButton *btn_Save = nullptr;
    QGroupBox *grp1 = nullptr;
    QTableView *wwDBGrid1 = nullptr;
    QLabel *pnl2 = nullptr;
    QPushButton *btn2 = nullptr;
    QLineEdit *edt4 = nullptr;
    QListWidget *ListBoxlst1 = nullptr;
    TdxMemData *dxMZLCode = nullptr;
    KvdWebService *service = nullptr;

signals:
    // The tasks of one upload were queued (their numbers), or none.
    void uploadQueued(const QList<int> &taskIds);
    // One registration call ended (after the panel and the list changed).
    void registrationEnded();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setStatus(Status status, const QString &text);
    void queueUploads();
    void pingEnded(bool reachable, const QString &reason);
    bool saveList();

    KvdEndpoint m_endpoint;
    TdxMemTableModel *m_model = nullptr;
    Status m_status = Status::None;
    bool m_serverReachable = false;
    std::unique_ptr<QThread> m_pinger;
    UnreadableTableFile m_unreadableList; // AllCode.txt could not be read
};

extern TfrmIMei *frmIMei;

// The main window's "ICCI ID&IMEI" item: creates the form once, fills its
// register list and docks it under the item's caption.
void ShowIMeiForm(const QString &caption);
