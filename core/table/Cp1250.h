#pragma once
#include <QByteArray>
#include <QString>

// Files shared with registers and older installations hold single-byte
// Windows-1250 text; convert only at that boundary.
QString fromCp1250(const QByteArray &bytes);
QString fromCp1250(const char *data, qsizetype size);
// Characters that Windows-1250 cannot hold become '?'.
QByteArray toCp1250(const QString &text);
