/*
 * Takes the place of the program's dialog sink for as long as the object lives, so that dialogs
 * return at once instead of waiting for a user. Each call records what was asked and then takes
 * the oldest entry of its queue; the open, save and folder dialogs share one queue, so names are
 * queued in the order the dialogs will come.
 */
#pragma once
#include "core/ui/Dialogs.h"

#include <QList>
#include <QQueue>
#include <QStringList>

// Answers message boxes and file dialogs in tests and records what was shown.
class TestDialogs : public DialogSink {
public:
    struct Shown {
        QMessageBox::Icon icon;
        QString caption;
        QString text;
    };
    // Objects that overlap must end in reverse order, because each puts back the sink it found.
    TestDialogs() { m_previous = SetDialogSink(this); }
    ~TestDialogs() override { SetDialogSink(m_previous); }

    QList<Shown> shown;
    QQueue<QMessageBox::StandardButton> answers; // empty: the default button
    QQueue<QString> fileNames;                   // empty: "" (cancelled)
    QStringList fileCaptions;                    // the titles of the file dialogs shown

    QMessageBox::StandardButton message(QWidget *, QMessageBox::Icon icon, const QString &caption,
                                        const QString &text, QMessageBox::StandardButtons,
                                        QMessageBox::StandardButton defaultButton) override
    {
        shown.append({icon, caption, text});
        // The queued button is not checked against those offered.
        return answers.isEmpty() ? defaultButton : answers.dequeue();
    }
    QString openFileName(QWidget *, const QString &caption, const QString &, const QString &) override
    {
        return next(caption);
    }
    QString saveFileName(QWidget *, const QString &caption, const QString &, const QString &) override
    {
        return next(caption);
    }
    QString existingDirectory(QWidget *, const QString &caption, const QString &) override { return next(caption); }

private:
    QString next(const QString &caption)
    {
        fileCaptions << caption;
        return fileNames.isEmpty() ? QString() : fileNames.dequeue();
    }
    DialogSink *m_previous = nullptr;
};
