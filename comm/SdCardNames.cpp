/*
 * Decodes the listing blocks of an SD card and maps card paths to local ones. ParseSdEntry does
 * not judge the name it returns, so callers need IsSafeSdEntryName before using it; SdLocalPath
 * checks the joined path separately.
 */
#include "comm/SdCardNames.h"

#include "core/ReceivedFiles.h"

#include <QDir>
#include <QStringDecoder>

#include <algorithm>

SdEntry ParseSdEntry(const QByteArray &block)
{
    QByteArray raw = block;
    const qsizetype zero = raw.indexOf('\0');
    if (zero >= 0)
        raw.truncate(zero);
    QStringDecoder cp1250("windows-1250");
    QString text = cp1250.isValid() ? cp1250.decode(raw) : QString::fromLatin1(raw);
    while (text.endsWith(QLatin1Char('\r')) || text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    SdEntry e;
    // "PHOTOS D" becomes the folder "PHOTOS"; the blank belongs to the mark and is cut with it.
    e.isDir = text.right(2).toUpper() == QLatin1String(" D");
    e.name = e.isDir ? text.left(text.size() - 2) : text;
    return e;
}

bool IsSafeSdEntryName(const QString &name, bool isDir)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    if (!isDir && ReceivedFiles::isPart(name))
        return false;
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') || c.unicode() < 0x20 ||
            c.unicode() == 0x7F)
            return false;
    }
    // Names made of dots and blanks only resolve to the folder itself on some systems.
    return std::any_of(name.begin(), name.end(),
                       [](QChar c) { return c != QLatin1Char('.') && c != QLatin1Char(' '); });
}

QString SdLocalPath(const QString &folder, const QString &sdPath)
{
    if (folder.isEmpty())
        return {};
    QString rel = sdPath;
    rel.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (rel.startsWith(QLatin1Char('/')))
        rel.remove(0, 1);
    const QString base = QDir::cleanPath(QDir(folder).absolutePath());
    const QString local = QDir::cleanPath(base + QLatin1Char('/') + rel);
    // Compared after cleaning, when ".." is resolved. The slash after the base matters: with
    // folder "/a/b", the path "\..\bc" becomes "/a/bc", which would pass a test for "/a/b" alone.
    if (rel.isEmpty() || !local.startsWith(base + QLatin1Char('/')))
        return {};
    return local;
}
