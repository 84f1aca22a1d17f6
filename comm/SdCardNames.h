#pragma once
#include <QByteArray>
#include <QString>

// What an SD card back-up walk (over the network or a serial line) may make
// of the names a register lists: both walks use these, so a card entry is
// judged the same way whichever line it came over.

// One listing block: the entry's text up to its first NUL, without a line
// end. It names a folder when it ends in " D" (any case; "MY DOC.TXT" stays
// a file); the name is the text without that mark.
struct SdEntry {
    QString name;
    bool isDir = false;
};
SdEntry ParseSdEntry(const QByteArray &block);

// A card entry is a plain name: not "", ".", "..", nor dots and blanks only;
// no "/", "\", ":" or control characters; a file's name does not end as the
// part of a received file does (the next start would remove the copy).
bool IsSafeSdEntryName(const QString &name, bool isDir = false);

// The local path of the card path `sdPath` ("\A\b.txt") inside `folder`;
// empty when the joined path would lie anywhere else.
QString SdLocalPath(const QString &folder, const QString &sdPath);
