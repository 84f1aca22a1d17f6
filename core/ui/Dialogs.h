#pragma once
#include <QMessageBox>
#include <QString>
#include <QStringList>

class QWidget;

// Every message box and file dialog goes through one sink, so that tests
// answer them without a window (see tests/support).
class DialogSink {
public:
    virtual ~DialogSink() = default;
    virtual QMessageBox::StandardButton message(QWidget *parent, QMessageBox::Icon icon, const QString &caption,
                                                const QString &text, QMessageBox::StandardButtons buttons,
                                                QMessageBox::StandardButton defaultButton) = 0;
    virtual QString openFileName(QWidget *parent, const QString &caption, const QString &dir,
                                 const QString &filter) = 0;
    virtual QString saveFileName(QWidget *parent, const QString &caption, const QString &dir,
                                 const QString &filter) = 0;
    virtual QString existingDirectory(QWidget *parent, const QString &caption, const QString &dir) = 0;
};

DialogSink *Dialogs();
// Replaces the sink (null restores the real dialogs); returns the previous one.
DialogSink *SetDialogSink(DialogSink *sink);

// Routes the messages of the logic layer (core/Messages.h) to the sink.
void InstallDialogMessages();

// Message boxes with the numbered captions 10105 error, 10107 information,
// 10115 question (English words when no texts are loaded).
void ShowError(QWidget *parent, const QString &text);
void ShowInfo(QWidget *parent, const QString &text);
void ShowWarning(QWidget *parent, const QString &text);
bool AskYesNo(QWidget *parent, const QString &text, bool defaultYes = false);
