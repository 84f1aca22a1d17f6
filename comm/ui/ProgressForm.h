#pragma once
#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

// The progress dialog of the operator's program download: a status line
// (red for an error), blocks sent of blocks in all and a bar. After an
// error the OK button stands in Cancel's place; once the operator closed
// the dialog it shows no further status.
class TProgressForm : public QDialog {
    Q_OBJECT
public:
    enum State { Open = 0, ShowingError = 1, Closed = 2 };

    explicit TProgressForm(QWidget *parent = nullptr);

    QLabel *StatusLabel = nullptr;
    QLabel *CurLabel = nullptr;
    QLabel *TotalLabel = nullptr;
    QProgressBar *ProgressBar1 = nullptr;
    QPushButton *OKBtn = nullptr;
    QPushButton *CancelBtn = nullptr;

    // Blocks in all: the bar's range; "0" sent, bar at 0. 0 or less shows 0.
    int Margin() const { return m_margin; }
    void setMargin(int blocks);
    // Blocks sent.
    int Progress() const { return m_progress; }
    void setProgress(int blocks);
    // The status text and the caption; an error beeps, turns the line red
    // and shows OK instead of Cancel.
    void ShowStatus(bool error, const QString &text);
    int state() const { return m_state; }

    // While work runs, Cancel asks it to stop and the dialog stays to show
    // how it ended; closing the window asks it to stop and shows nothing more.
    void setRunning(bool running) { m_running = running; }

signals:
    void cancelRequested();

protected:
    void showEvent(QShowEvent *event) override;
    void reject() override;

private:
    void cancelClicked();
    void closeByOperator();

    QLabel *m_curCaption = nullptr;
    QLabel *m_totalCaption = nullptr;
    int m_margin = 0;
    int m_progress = 0;
    int m_state = Open;
    bool m_running = false;
};
