#pragma once
#include <QByteArray>
#include <QString>
#include <QVector>

#include <utility>
#include <vector>

// A one-sheet workbook ("Sheet1") as spreadsheet programs write it, for
// tests of what the program reads: each cell an inline string or a number
// whose stored text is given as it stands ("12.345000000000001", the
// seventeen digits such programs keep of a binary float).
struct XlsxCell {
    QString text;
    bool number = false;
};
using XlsxRows = QVector<QVector<XlsxCell>>;

// A file it cannot write fails the running test.
void writeXlsx(const QString &path, const XlsxRows &rows);

// A zip archive made anew of these parts (name, bytes), deflated; a file it
// cannot write fails the running test.
using ZipParts = std::vector<std::pair<const char *, QByteArray>>;
void writeZip(const QString &path, const ZipParts &parts);
