#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

class IniFile;

// The parameters with which a register talks to its payment-card terminal:
// section [EFTPara] of config.ini and the 95-byte block they travel in.

extern const QString EftSection; // "EFTPara"
// The terminal address the form starts with.
extern const QString EftDefaultIp;
constexpr int EftParaBlockSize = 95;

// The numbers the serial combos show; the block carries the number, the
// settings file the item index.
const QStringList &EftSpeeds();   // 9600 19200 38400 115200
const QStringList &EftDataBits(); // 4..8
const QStringList &EftStopBits(); // 0..7

// A decimal number as the operator typed it: digits only (leading zeros
// allowed, never octal), blanks around it ignored.
bool ParseDecimal(const QString &text, qint64 *value);

// The block from [EFTPara] (missing keys take the defaults the form loads
// with). Every number is checked before anything is built: a value that is
// not a number or lies outside what its field holds stops the build with a
// message naming the field, and no block is returned.
bool BuildEFTParaBlock(const IniFile &ini, QByteArray *block, QString *error);

// A block read back from a register into [EFTPara] (the first 95 bytes;
// missing bytes read as zero).
void ImportUploadedEFTPara(const QByteArray &block, IniFile &ini);
