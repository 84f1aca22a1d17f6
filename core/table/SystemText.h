#pragma once
#include <QString>

// The table engine sits below the language layer, yet what it reports
// reaches the operator. The language layer installs how a numbered text is
// looked up; until then (and for a number the catalogue lacks) the English
// text given is used.
using NumberedTextLookup = QString (*)(int number);
void SetNumberedTextLookup(NumberedTextLookup lookup);

// A numbered text, or `english` when none is installed or it lacks the number.
QString TableText(int number, const char *english);

// The system's reason for an error code (errno) in the program's language;
// the system's own text where the language files do not name the code.
QString SystemErrorText(int errnum);

// The same for a reason the system already worded (Qt's errorString() of a
// file or a port carries the C library's text): a known system text comes
// back in the program's language, anything else as it stands.
QString SystemReasonText(const QString &systemText);

// The resolver's reason for a getaddrinfo() result code in the program's
// language; the C library's own text for a code the language files do not name.
QString ResolverErrorText(int code);

// The C library's own text for an error code, whatever the locale.
QString SystemErrorTextRaw(int errnum);
