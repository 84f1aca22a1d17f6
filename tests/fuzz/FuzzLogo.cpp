// The logo picture reader: any picture file up to the size the menu action
// takes, turned into the register's logo file.
#include "editors/LogoFile.h"
#include "tests/fuzz/FuzzSupport.h"

#include <QBuffer>
#include <QFile>
#include <QImage>

#include <cstdio>
#include <cstdlib>

namespace {

// Writes the input to a picture file, has MakeLogoFile convert it, and checks the logo file it
// produces against its own header. Any result other than Ready is an accepted refusal and ends the
// run. A broken rule prints its text and aborts, which the fuzzer records as a crash.
void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "%s\n", what);
        std::abort();
    }
}

QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return out;
}

} // namespace

std::vector<QByteArray> FuzzSeeds()
{
    QImage image(20, 6, QImage::Format_ARGB32);
    image.fill(Qt::white);
    // Alpha climbs from 0 to 228 in steps of 12, and x % 6 keeps the row inside the six-line
    // picture.
    for (int x = 0; x < 20; ++x)
        image.setPixel(x, x % 6, qRgba(0, 0, 0, x * 12));
    QImage mono = image.convertToFormat(QImage::Format_Mono);
    return {encoded(image, "BMP"), encoded(mono, "BMP"), encoded(image, "PNG"), encoded(image.scaled(400, 3), "PNG"),
            encoded(mono, "XBM")};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // A larger file is refused before it is read.
    const std::size_t taken = std::min<std::size_t>(size, LogoMaxFileSize);
    const LogoFileResult r = MakeLogoFile(FuzzFile(QStringLiteral("logo.pic"), data, taken));
    if (r.kind != LogoFileResult::Ready)
        return 0;
    const QByteArray logo = FuzzReadFile(r.file);
    QFile::remove(r.file);
    // The size test comes first so that the header bytes read here and below exist.
    check(logo.size() >= 16 && quint8(logo[4]) == 0x55 && quint8(logo[5]) == 0xAA, "logo header");
    const int width = quint8(logo[0]) | quint8(logo[1]) << 8, height = quint8(logo[2]) | quint8(logo[3]) << 8;
    check(width > 0 && width <= LogoMaxWidth && width % 8 == 0 && height > 0, "logo size fields");
    // One bit per dot after 16 header bytes: width 16 and height 6 need 16 + 2 * 6 = 28 bytes.
    check(logo.size() == 16 + qsizetype(width / 8) * height, "logo rows do not match the header");
    return 0;
}
