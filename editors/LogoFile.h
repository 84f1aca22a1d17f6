#pragma once
#include <QByteArray>
#include <QImage>
#include <QString>

class QIODevice;

// The register's monochrome logo file: a 16-byte header (width W, height H,
// little-endian; 0x55 0xAA; ten zero bytes) and then the rows from the top,
// W / 8 bytes each, the leftmost pixel in bit 7, a black pixel 1.

constexpr int LogoMaxWidth = 384;
constexpr int LogoMaxHeight = 65535;     // the height field has two bytes
constexpr qint64 LogoMaxFileSize = 8192; // larger picture files are refused unread

// The logo bytes of a decoded picture; empty when it has no pixels or is
// taller than the height field holds.
QByteArray ImageToLogo(const QImage &image);

// Reads the picture (any format QImage knows by content: BMP with or without
// RLE, PNG ...) and writes its logo bytes to `stream`; false with the reason
// when the picture cannot be read. The height is checked before decoding.
bool BitmapToLogo(const QString &fileName, QIODevice &stream, QString *error = nullptr);

// The menu action's checks and conversion, without dialogs.
struct LogoFileResult {
    enum Kind {
        Ready,      // file: the logo file made
        Missing,    // the picture file does not exist
        TooLarge,   // the picture file has more than LogoMaxFileSize bytes
        Unreadable, // error: why the picture or the logo file failed
    } kind = Unreadable;
    QString file;
    QString error;
};
// Checks the picture file (existence, then size, before any decoding),
// converts it and saves the logo as a new work file with the prefix "logo".
LogoFileResult MakeLogoFile(const QString &pictureFile);
