#pragma once
#include <QByteArray>
#include <QString>
#include <QVariant>
#include <cstddef>
#include <cstdint>
#include <span>

// Moves single fields between text and the registers' binary records.
//
// EncodeField kinds: 0 hexadecimal digit pairs right-aligned (leading '0'
// characters become 'F'); 1 fixed-point number, least significant byte
// first; 2 the same, most significant byte first; 3 single-byte
// (Windows-1250) text ended by a zero byte when it is shorter than the field;
// 8 packed decimal, most significant digits first. Other kinds write nothing.
//
// DecodeField kinds (not the same numbering): 0 hexadecimal digits with
// StripHexPadding; 2 fixed-point number, least significant byte first; 3
// text up to the first zero byte; 4 date-time YY MM DD hh mm ss; 5 date
// YY MM DD; 6 time hh mm [ss]; 8 hexadecimal digits as they stand; 9 digit
// text with two implied decimals; 10 date-time DD MM YY hh mm ss; 11 date
// DD MM YY. Kinds 1, 7 and others give an empty value.
//
// Neither ever throws: errors go to ReportError, and the result is false or
// an invalid QVariant. A field that does not lie inside the buffer is an
// error, so nothing is ever read or written outside it.

// Writes one field of `len` bytes at buffer[offset]. Bytes of the field that
// the kind does not write keep what the caller put there. Numbers (kinds 1,
// 2, 8) are read exactly from decimal text ('.' or ',' as the separator,
// whatever the desktop locale), scaled by 10^decimals and rounded half to
// even; a value that is negative or too large for the field is refused, and
// so are kind 0 digits that do not fit (only leading zeros may be cut).
// On any error nothing is written and the result is false.
bool EncodeField(int kind, const QString &text, std::span<std::uint8_t> buffer, int offset, int len, int decimals = 0);
bool EncodeField(int kind, const QString &text, std::span<char> buffer, int offset, int len, int decimals = 0);
bool EncodeField(int kind, const QString &text, QByteArray &buffer, int offset, int len, int decimals = 0);

// Reads one field of `len` bytes at buffer[offset]: QString (kinds 0, 3, 8,
// 9), double (kind 2), QDateTime (4, 10), QDate (5, 11), QTime (6); an
// invalid QVariant for kinds 1, 7, unknown kinds and errors.
QVariant DecodeField(int kind, std::span<const std::uint8_t> buffer, int offset, int len, int decimals = 0);
QVariant DecodeField(int kind, std::span<const char> buffer, int offset, int len, int decimals = 0);
QVariant DecodeField(int kind, const QByteArray &buffer, int offset, int len, int decimals = 0);

// Removes all leading '0' characters (all zeros give an empty text), then
// turns each leading 'F' into '0'.
QString StripHexPadding(const QString &text);

// base to the power of |exp| in wrapping 32-bit arithmetic; a negative exp
// gives 1 div the power (0 when the power is 0); exp 0 gives 1.
std::int32_t IntPow(std::int32_t base, std::int32_t exp);

// Copies count bytes (the areas may overlap); a count of 0 or less copies
// nothing.
void CopyBytes(void *dest, const void *source, int count);

// One byte of CRC-16, polynomial 0x1021, most significant bit first; updates
// crc and returns it. From 0 over a message this is CRC-16/XMODEM.
std::uint16_t Crc16Step(std::uint16_t &crc, std::uint8_t data);
// The same over count bytes, from crc; returns the new CRC.
std::uint16_t Crc16Bytes(std::uint16_t crc, const void *data, std::size_t count);
