/*
 * Sends message boxes and file choices through one replaceable sink, by default one that opens
 * real Qt dialogs. The Show functions and AskYesNo add icon, caption and buttons and then call the
 * sink. Messages from the logic layer take the same way once InstallDialogMessages has run, which
 * SetDialogSink does by itself.
 */
#include "core/ui/Dialogs.h"

#include "core/Language.h"
#include "core/Messages.h"

#include <QFileDialog>

namespace {

class WidgetDialogs final : public DialogSink {
public:
    QMessageBox::StandardButton message(QWidget *parent, QMessageBox::Icon icon, const QString &caption,
                                        const QString &text, QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton) override
    {
        // exec blocks until the box is answered, so the box can live on the stack.
        QMessageBox box(icon, caption, text, buttons, parent);
        box.setDefaultButton(defaultButton);
        return static_cast<QMessageBox::StandardButton>(box.exec());
    }
    QString openFileName(QWidget *parent, const QString &caption, const QString &dir, const QString &filter) override
    {
        return QFileDialog::getOpenFileName(parent, caption, dir, filter);
    }
    QString saveFileName(QWidget *parent, const QString &caption, const QString &dir, const QString &filter) override
    {
        return QFileDialog::getSaveFileName(parent, caption, dir, filter);
    }
    QString existingDirectory(QWidget *parent, const QString &caption, const QString &dir) override
    {
        return QFileDialog::getExistingDirectory(parent, caption, dir);
    }
};

WidgetDialogs g_widgets;
// Never null, so callers need no check. It does not own the sink: a replacement must outlive its
// use here.
DialogSink *g_sink = &g_widgets;

QString caption(int id, const char *english)
{
    const QString t = GetLangString(id);
    return t.isEmpty() ? QString::fromLatin1(english) : t;
}

} // namespace

DialogSink *Dialogs()
{
    return g_sink;
}

DialogSink *SetDialogSink(DialogSink *sink)
{
    // Handing the returned pointer back to this function restores the former sink.
    DialogSink *old = g_sink;
    g_sink = sink ? sink : &g_widgets;
    InstallDialogMessages();
    return old;
}

void InstallDialogMessages()
{
    // The handler reads g_sink at each message, so a later change of sink takes effect without
    // installing it again. These messages carry no parent window.
    SetCoreMessageHandler([](MsgIcon icon, const QString &caption, const QString &text) {
        QMessageBox::Icon i = QMessageBox::Information;
        switch (icon) {
        case MsgIcon::Information: i = QMessageBox::Information; break;
        case MsgIcon::Warning: i = QMessageBox::Warning; break;
        case MsgIcon::Error: i = QMessageBox::Critical; break;
        case MsgIcon::Question: i = QMessageBox::Question; break;
        }
        g_sink->message(nullptr, i, caption, text, QMessageBox::Ok, QMessageBox::Ok);
    });
}

void ShowError(QWidget *parent, const QString &text)
{
    g_sink->message(parent, QMessageBox::Critical, caption(10105, "Error"), text, QMessageBox::Ok, QMessageBox::Ok);
}

void ShowInfo(QWidget *parent, const QString &text)
{
    g_sink->message(parent, QMessageBox::Information, caption(10107, "Information"), text, QMessageBox::Ok,
                    QMessageBox::Ok);
}

void ShowWarning(QWidget *parent, const QString &text)
{
    // A warning differs from ShowInfo only by its icon; the caption is the same.
    g_sink->message(parent, QMessageBox::Warning, caption(10107, "Information"), text, QMessageBox::Ok,
                    QMessageBox::Ok);
}

// Anything but Yes counts as no, including a box closed without an answer.
bool AskYesNo(QWidget *parent, const QString &text, bool defaultYes)
{
    return g_sink->message(parent, QMessageBox::Question, caption(10115, "Question"), text,
                           QMessageBox::Yes | QMessageBox::No, defaultYes ? QMessageBox::Yes : QMessageBox::No)
           == QMessageBox::Yes;
}
