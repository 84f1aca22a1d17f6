#pragma once
#include <QByteArray>
#include <QString>

#include <string>

// Texts and bytes as std::string, so that a failing comparison prints them
// readably; hex() groups the bytes in upper-case pairs ("AA 01 FF").
std::string str(const QString &text);
std::string hex(const QByteArray &bytes);

// The whole file; empty when it cannot be read.
QByteArray readAll(const QString &path);

// Writes the file anew, creating its folder; a file it cannot write fails
// the running test.
void writeAll(const QString &path, const QByteArray &bytes);
