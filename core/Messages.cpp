/*
 * Passes a message to the installed handler, or to ReportError() when there is none, and looks up
 * the standard captions with English words to fall back on.
 */
#include "core/Messages.h"

#include "core/ErrorLog.h"
#include "core/Language.h"

#include <QMutex>

namespace {
QMutex g_mutex;
CoreMessageHandler g_handler;

QString caption(int id, const char *english)
{
    const QString t = GetLangString(id);
    return t.isEmpty() ? QString::fromLatin1(english) : t;
}
} // namespace

void SetCoreMessageHandler(CoreMessageHandler handler)
{
    QMutexLocker lock(&g_mutex);
    g_handler = std::move(handler);
}

void CoreMessage(MsgIcon icon, const QString &caption, const QString &text)
{
    CoreMessageHandler h;
    {
        // The handler is copied here and called after the lock is released, so it can raise a
        // message itself without blocking on g_mutex.
        QMutexLocker lock(&g_mutex);
        h = g_handler;
    }
    if (h)
        h(icon, caption, text);
    else
        ReportError(caption, text);
}

QString ErrorCaption()
{
    return caption(10105, "Error");
}

QString InfoCaption()
{
    return caption(10107, "Information");
}

QString QuestionCaption()
{
    return caption(10115, "Question");
}
