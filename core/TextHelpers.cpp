/*
 * Pads, splits and searches text. Each function works on its arguments alone and keeps no state,
 * so locking matters only to callers that pass a shared list.
 */
#include "core/TextHelpers.h"

QString PadText(const QString &left, const QString &right, int mode, int width)
{
    const QString both = left + right;
    // Held at 0 or more, so that a text longer than the width gets no negative blank count.
    const qsizetype blanks = qMax<qsizetype>(0, width - both.size());
    switch (mode) {
    case 1:
        return QString(blanks, u' ') + both;
    case 2:
        // With a width of 7 and 4 characters there are 3 blanks: 1 goes left and 2 go right.
        return QString(blanks / 2, u' ') + both + QString(blanks - blanks / 2, u' ');
    case 3:
        return left + QString(blanks, u' ') + right;
    default:
        return both;
    }
}

QStringList SplitString(const QString &text, const QString &separator)
{
    if (text.isEmpty())
        return {};
    // QString::split would cut at every character here, so the text is returned whole.
    if (separator.isEmpty())
        return {text};
    return text.split(separator, Qt::KeepEmptyParts);
}

QStringList SplitTabs(const QString &line)
{
    QStringList fields;
    fields.reserve(MaxTabFields);
    qsizetype from = 0;
    while (fields.size() < MaxTabFields) {
        const qsizetype tab = line.indexOf(u'\t', from);
        // The last field has no tab after it; a line ending in a tab gives an empty last field.
        if (tab < 0) {
            fields.append(line.mid(from));
            break;
        }
        fields.append(line.mid(from, tab - from));
        from = tab + 1;
    }
    while (fields.size() < MaxTabFields)
        fields.append(QString());
    return fields;
}

bool StrInList(const QString &text, const QStringList &texts)
{
    return texts.contains(text, Qt::CaseSensitive);
}

QString DotsToUnderscores(const QString &text)
{
    QString s = text;
    return s.replace(u'.', u'_');
}

qint64 FindListValue(const QStringList &list, qint64 key)
{
    for (const QString &line : list) {
        const QStringList cols = line.split(u'\t');
        bool ok = false;
        // A failed conversion yields 0, so without the test of ok a line that starts with a word
        // would match key 0.
        if (cols.size() < 2 || cols[0].trimmed().toLongLong(&ok) != key || !ok)
            continue;
        const qint64 value = cols[1].trimmed().toLongLong(&ok);
        // The first matching line decides, even when its value is not a number.
        return ok ? value : -1;
    }
    return -1;
}
