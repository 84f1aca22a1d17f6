#pragma once
#include <QString>
#include <functional>

// Messages raised by logic that has no widgets (table rules, loaders). The
// forms layer installs a handler that shows a message box; without one the
// text goes to the error log.
enum class MsgIcon { Information, Warning, Error, Question };

using CoreMessageHandler = std::function<void(MsgIcon icon, const QString &caption, const QString &text)>;
void SetCoreMessageHandler(CoreMessageHandler handler);
void CoreMessage(MsgIcon icon, const QString &caption, const QString &text);

// Captions from the numbered texts 10105 (error), 10107 (information),
// 10115 (question), with English words when no texts are loaded.
QString ErrorCaption();
QString InfoCaption();
QString QuestionCaption();
