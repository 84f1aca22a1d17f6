#pragma once
#include <QByteArray>
#include <QString>

#include <string>

// Files shared with registers and older installations hold single-byte
// Windows-1250 text; convert only at that boundary.
QString fromCp1250(const QByteArray &bytes);
QString fromCp1250(const char *data, qsizetype size);
// Into a string kept between calls: a file of a million values makes no new one for each.
void fromCp1250(const char *data, qsizetype size, QString &out);
// Characters that Windows-1250 cannot hold become '?'.
QByteArray toCp1250(const QString &text);
// The same, straight into out (replacing what it held), at most maxSize bytes
// (no limit when negative).
void toCp1250(const QString &text, std::string &out, qsizetype maxSize);
