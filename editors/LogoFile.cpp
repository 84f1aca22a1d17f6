#include "editors/LogoFile.h"

#include "core/Language.h"
#include "core/WorkFiles.h"
#include "core/table/SaveFile.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>

#include <algorithm>

namespace {

QString Said(int id, const char *fallback)
{
    return LangText(id, fallback);
}

} // namespace

QByteArray ImageToLogo(const QImage &image)
{
    if (image.isNull() || image.width() <= 0 || image.height() <= 0 || image.height() > LogoMaxHeight)
        return {};
    const int cut = std::min(image.width(), LogoMaxWidth);
    const int width = (cut + 7) / 8 * 8; // a narrower picture gains white columns on the right
    const int height = image.height();
    const int rowBytes = width / 8;

    QByteArray out(16 + qsizetype(rowBytes) * height, '\0');
    auto *p = reinterpret_cast<unsigned char *>(out.data());
    p[0] = quint8(width & 0xFF);
    p[1] = quint8(width >> 8);
    p[2] = quint8(height & 0xFF);
    p[3] = quint8(height >> 8);
    p[4] = 0x55;
    p[5] = 0xAA;

    // The picture is laid on white paper first: a transparent pixel is paper,
    // a half-transparent one is mixed with it. A pixel is then black when its
    // grey level (qGray) is below 128, the middle of the scale, so that any
    // colour or grey picture gives a predictable logo.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        unsigned char *row = p + 16 + qsizetype(rowBytes) * y;
        for (int x = 0; x < cut; ++x) {
            const QRgb c = line[x];
            const int a = qAlpha(c);
            const auto onWhite = [a](int v) { return (v * a + 255 * (255 - a) + 127) / 255; };
            const int grey = qGray(onWhite(qRed(c)), onWhite(qGreen(c)), onWhite(qBlue(c)));
            if (grey < 128)
                row[x / 8] |= quint8(0x80 >> (x % 8));
        }
    }
    return out;
}

bool BitmapToLogo(const QString &fileName, QIODevice &stream, QString *error)
{
    const auto fail = [&](const QString &why) {
        if (error)
            *error = FormatText(Said(92000, "The picture %s cannot be read: %s"), {fileName, why});
        return false;
    };
    QImageReader reader(fileName);
    reader.setAutoTransform(false);
    // A height the file's two-byte field cannot hold is refused before the
    // picture is decoded (it would wrap round).
    const QSize size = reader.size();
    if (size.isValid() && size.height() > LogoMaxHeight)
        return fail(FormatText(Said(92001, "it is %d pixels high; a logo has at most %d rows"),
                               {QString::number(size.height()), QString::number(LogoMaxHeight)}));
    const QImage image = reader.read();
    if (image.isNull())
        return fail(reader.errorString());
    const QByteArray logo = ImageToLogo(image);
    if (logo.isEmpty())
        return fail(FormatText(Said(92001, "it is %d pixels high; a logo has at most %d rows"),
                               {QString::number(image.height()), QString::number(LogoMaxHeight)}));
    if (stream.write(logo) != logo.size()) {
        if (error)
            *error = stream.errorString();
        return false;
    }
    return true;
}

LogoFileResult MakeLogoFile(const QString &pictureFile)
{
    LogoFileResult r;
    const QFileInfo info(pictureFile);
    if (!info.exists() || !info.isFile()) {
        r.kind = LogoFileResult::Missing;
        return r;
    }
    if (info.size() > LogoMaxFileSize) {
        r.kind = LogoFileResult::TooLarge;
        return r;
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!BitmapToLogo(pictureFile, buffer, &r.error))
        return r;
    QString why;
    const QString name = MakeTaskFileName(QStringLiteral("logo"), &why);
    if (name.isEmpty()) {
        r.error = why;
        return r;
    }
    if (!WriteFileWhole(name, bytes, &why)) {
        r.error = FormatText(Said(92002, "The logo file %s could not be written: %s"), {name, why});
        QFile::remove(name);
        return r;
    }
    r.kind = LogoFileResult::Ready;
    r.file = name;
    return r;
}
