#pragma once
#include <QDialog>
#include <QStringList>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// "Select program": a program file and the serial port to send it to.
// Closes with OK only when a file was chosen.
class Tfrmselect : public QDialog {
    Q_OBJECT
public:
    explicit Tfrmselect(QWidget *parent = nullptr);

    QLabel *Label1 = nullptr;
    QLineEdit *Edit1 = nullptr;
    QPushButton *Button1 = nullptr;
    QLabel *Label2 = nullptr;
    QComboBox *cb_com = nullptr;
    QPushButton *Button2 = nullptr;
    QPushButton *Button3 = nullptr;

    // The ports offered, the first selected.
    void setPorts(const QStringList &ports);
    QString fileName() const;
    QString port() const;

    void accept() override;

private:
    void browse();
};

// Ctrl+Alt+F8: the program file chosen in "Select program" goes to the
// chosen serial port over the bus link, with the progress dialog showing
// how far it got. Returns at once; the transfer runs on its own thread.
void DownloadProgramInteractive(QWidget *parent);
