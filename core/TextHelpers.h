#pragma once
#include <QString>
#include <QStringList>

// Small text and list helpers shared by every subsystem.

// Builds a line of `width` characters from a left and a right part.
// Mode 1 right-aligns Left + Right, mode 2 centres it (the odd blank goes to
// the right), mode 3 puts the blanks between Left and Right. Texts as long as
// `width` or longer get no blanks. Any other mode gives Left + Right as they
// stand.
QString PadText(const QString &left, const QString &right, int mode, int width);

// The parts between separators, in order; an empty text gives an empty list.
QStringList SplitString(const QString &text, const QString &separator);

// SplitTabs always gives this many fields; a line holds no more.
constexpr int MaxTabFields = 256;
// The fields of a tab-separated line in elements 0, 1, ...; the remaining
// elements up to MaxTabFields are empty. Fields beyond MaxTabFields are
// dropped.
QStringList SplitTabs(const QString &line);

// Whether text equals one of texts (case-sensitive).
bool StrInList(const QString &text, const QStringList &texts);

// Every '.' replaced by '_' (an IP address in a file name).
QString DotsToUnderscores(const QString &text);

// Looks a task up in the list of started worker threads (lines of task
// number, tab, thread id, tab, register id): the thread id of the first line
// whose task number is `key`, -1 when there is none. Callers pass the shared
// KeyValueList and hold TaskLock while it can change.
qint64 FindListValue(const QStringList &list, qint64 key);

// Copies the entry of `records` whose QELMID equals id into rec (the last one
// when several match); rec stays unchanged when none does. Callers pass the
// shared EcrArray and hold TaskLock while it can change. Returns whether one
// matched.
template <typename Records, typename Record, typename Id>
bool FindEcrRecord(const Records &records, const Id &id, Record &rec)
{
    const Record *found = nullptr;
    for (const auto &r : records) {
        if (r.QELMID == id)
            found = &r;
    }
    if (found)
        rec = *found;
    return found != nullptr;
}
