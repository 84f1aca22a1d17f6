#pragma once
#include <QDialog>
#include <QString>

#include <functional>

class QByteArray;
class QPlainTextEdit;
class QPushButton;

// The program's text files (task logs, check logs, report texts) hold
// Windows-1250 lines ended by CR LF; this is how a viewer shows one.
void ShowFileText(QPlainTextEdit *memo, const QByteArray &bytes);

// The program's own viewer of a text file: read only, closed with Close.
// Used where the desktop has no program for the file.
class TfrmTextView : public QDialog {
    Q_OBJECT
public:
    explicit TfrmTextView(QWidget *parent = nullptr);

    QPlainTextEdit *Memo1 = nullptr;
    QPushButton *btnClose = nullptr;

    // Shows the file (at most MaxShownBytes of it); false with the reason
    // when it cannot be read.
    bool loadFile(const QString &fileName, QString *error);
    QString fileName() const { return m_file; }

    static constexpr qint64 MaxShownBytes = 16 * 1024 * 1024;

private:
    QString m_file;
};

// Shows a log to the operator: with the desktop's program for the file when
// it has one, in the program's own viewer (a window of `parent`) when it
// has none or that program failed. A file that cannot be read is reported.
void OpenLogFile(QWidget *parent, const QString &fileName);

// Hands a file to the desktop; calls `failed` (at once or later, on the
// user-interface thread) when the desktop could not open it. Tests replace
// it; null restores the desktop's.
using DesktopFileOpener = std::function<void(const QString &fileName, std::function<void()> failed)>;
void SetDesktopFileOpener(DesktopFileOpener opener);
