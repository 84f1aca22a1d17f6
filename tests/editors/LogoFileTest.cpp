// The logo file: pictures of every kind turned into the register's bytes,
// the size gate before decoding, and the menu action up to the download form.

#include "editors/LogoFile.h"
#include "comm/ui/DownloadForm.h"
#include "core/DataModule.h"
#include "editors/ui/LogoDownload.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/ModalDriver.h"
#include "tests/support/TestDialogs.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <gtest/gtest.h>

#include <functional>

namespace {

// A new QImage has undefined pixels until it is filled, so the fill is needed for the same bytes
// on each run.
QImage Filled(int w, int h, QRgb colour, QImage::Format format = QImage::Format_RGB32)
{
    QImage img(w, h, format);
    img.fill(colour);
    return img;
}

// The 16 bytes before the picture rows: width and height, low byte first, two fixed bytes, and
// zeros. A width of 384 (0180 hex) gives 80 01. Both sizes must be below 65536, as each has only
// two bytes.
QByteArray Header(int w, int h)
{
    QByteArray b(16, '\0');
    b[0] = char(w & 0xFF);
    b[1] = char(w >> 8);
    b[2] = char(h & 0xFF);
    b[3] = char(h >> 8);
    b[4] = char(0x55);
    b[5] = char(0xAA);
    return b;
}

QByteArray Encoded(const QImage &img, const char *format)
{
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, format);
    return bytes;
}

// An 8 x 2 picture in 8-bit RLE: top row black, bottom row one black pixel
// on the left, built by hand (rows bottom-up, two palette entries).
QByteArray Rle8Bitmap()
{
    // Pairs of a count and a palette entry: one black, seven white, end of row; eight black, end
    // of row; end of picture. The bottom row stands first, so the black top row is the second one
    // here.
    const QByteArray pixels = QByteArray::fromHex("0101"
                                                  "0700"
                                                  "0000"
                                                  "0801"
                                                  "0000"
                                                  "0001");
    QByteArray b;
    // Numbers in a bitmap file are stored low byte first, whatever machine the test runs on; u32
    // writes its low half before its high half.
    const auto u16 = [&b](int v) { b.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF)); };
    const auto u32 = [&](int v) {
        u16(v & 0xFFFF);
        u16((v >> 16) & 0xFFFF);
    };
    // File header, info header and two palette entries of four bytes each: the pixels start at 62,
    // and with their 12 bytes the file is 74 long.
    const int offset = 14 + 40 + 8;
    b.append("BM");
    u32(offset + int(pixels.size()));
    u32(0);
    u32(offset);
    u32(40);
    u32(8);
    // A positive height means the rows are stored from the bottom up.
    u32(2);
    u16(1);
    u16(8);
    u32(1); // BI_RLE8
    u32(int(pixels.size()));
    u32(2835);
    u32(2835);
    // The number of palette entries. A 0 here would stand for all 256 of an 8-bit picture, and the
    // offset of 62 would no longer fit.
    u32(2);
    u32(0);
    b.append(QByteArray::fromHex("FFFFFF00"
                                 "00000000")); // 0 white, 1 black
    b.append(pixels);
    return b;
}

// Runs a picture through BitmapToLogo by way of a real file. The name "pic" has no extension, so
// it gives no hint of the format. A refused picture returns the word "failed", which can't be
// mistaken for an empty logo; an empty result means the file itself could not be made.
QByteArray FromFile(const QByteArray &content, QString *error = nullptr)
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("pic"));
    QFile f(name);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write(content);
    // Closing writes out what QFile still holds in its buffer; BitmapToLogo opens the file again
    // by its name.
    f.close();
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    if (!BitmapToLogo(name, buf, error))
        return QByteArray("failed");
    return out;
}

struct PictureCase {
    const char *name;
    // A function, so that the picture is encoded when its test runs and not while the static table
    // is being set up.
    std::function<QByteArray()> picture; // the picture file's bytes
    QByteArray logo;                     // the logo bytes expected
};

class LogoPictures : public ::testing::TestWithParam<PictureCase> {};

TEST_P(LogoPictures, GiveTheRegisterBytes)
{
    const PictureCase &c = GetParam();
    QString error;
    const QByteArray logo = FromFile(c.picture(), &error);
    // Compared as hex text, so a failure prints readable bytes on both sides along with the reason
    // from the converter.
    EXPECT_EQ(logo.toHex(' ').toStdString(), c.logo.toHex(' ').toStdString()) << error.toStdString();
}

// The leftmost pixel is the highest bit of its byte, so this row becomes 80 hex.
QImage LeftmostBlack()
{
    QImage img = Filled(8, 1, qRgb(255, 255, 255));
    img.setPixel(0, 0, qRgb(0, 0, 0));
    return img;
}

// Grey 127 is black, 128 white; colours count by their grey level; a
// transparent pixel is the white paper under the picture.
QImage GreyLevels(QImage::Format format)
{
    // From left to right: black, white, black, white, three white, black. That is 1010 0001, or A1
    // hex, in both formats.
    QImage img = Filled(8, 1, qRgb(255, 255, 255), format);
    img.setPixel(0, 0, qRgb(127, 127, 127));
    img.setPixel(1, 0, qRgb(128, 128, 128));
    img.setPixel(2, 0, qRgb(0, 0, 255));   // dark blue: black
    img.setPixel(3, 0, qRgb(255, 255, 0)); // yellow: white
    // The transparent pixel has black as its colour. A converter that overlooked the alpha would
    // set bit 3 and give A9 instead of A1. Formats without alpha get plain white here, so the
    // expected byte is the same.
    if (format == QImage::Format_ARGB32)
        img.setPixel(4, 0, qRgba(0, 0, 0, 0));
    else
        img.setPixel(4, 0, qRgb(255, 255, 255));
    img.setPixel(7, 0, qRgb(0, 0, 0));
    return img;
}

// Rows run from top to bottom, eight pixels to a byte, with 1 for black. 100 columns are rounded
// up to 104, which is 13 bytes: twelve of FF, then F0 for columns 96 to 99 and four white ones.
// 500 columns are cut to 384, which is 48 bytes. The RLE picture gives FF for its top row and 80
// for the bottom one.
const PictureCase Pictures[] = {
    {"LeftmostPixelOf8x1", [] { return Encoded(LeftmostBlack(), "BMP"); }, Header(8, 1) + QByteArray::fromHex("80")},
    {"AllBlack16x2", [] { return Encoded(Filled(16, 2, qRgb(0, 0, 0)), "BMP"); },
     Header(16, 2) + QByteArray(4, char(0xFF))},
    // 100 columns are 104 on the register: the last four white.
    {"AllBlack100x1PaddedWhite", [] { return Encoded(Filled(100, 1, qRgb(0, 0, 0)), "BMP"); },
     Header(104, 1) + QByteArray(12, char(0xFF)) + QByteArray::fromHex("F0")},
    {"Wide500CutTo384", [] { return Encoded(Filled(500, 1, qRgb(0, 0, 0)), "BMP"); },
     Header(384, 1) + QByteArray(48, char(0xFF))},
    {"Bmp24BitGreyLevels", [] { return Encoded(GreyLevels(QImage::Format_RGB888), "BMP"); },
     Header(8, 1) + QByteArray::fromHex("A1")},
    {"PngWithTransparency", [] { return Encoded(GreyLevels(QImage::Format_ARGB32), "PNG"); },
     Header(8, 1) + QByteArray::fromHex("A1")},
    {"Bmp8BitRle", Rle8Bitmap, Header(8, 2) + QByteArray::fromHex("FF80")},
};

// The case name becomes part of the test name, so it may hold only letters, digits and underscores
// and must be unique in the table.
INSTANTIATE_TEST_SUITE_P(Table, LogoPictures, ::testing::ValuesIn(Pictures),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(LogoFile, TooTallPictureIsRefusedBeforeDecoding)
{
    // A bitmap header that announces 70000 rows; the pixel data is never read.
    QByteArray bmp = Encoded(Filled(1, 1, qRgb(0, 0, 0)), "BMP");
    const int rows = 70000;
    // The height is at byte 22 of the file, low byte first: 70000 is 11170 hex and goes in as 70
    // 11 01 00.
    for (int i = 0; i < 4; ++i)
        bmp[22 + i] = char((rows >> (8 * i)) & 0xFF);
    QString error;
    EXPECT_EQ(FromFile(bmp, &error), QByteArray("failed"));
    EXPECT_TRUE(error.contains(QStringLiteral("70000"))) << error.toStdString();
    // 65536 is one more than the two height bytes of the logo header can hold; its low 16 bits
    // would read as 0 rows.
    EXPECT_TRUE(ImageToLogo(Filled(1, 65536, qRgb(0, 0, 0))).isEmpty());
}

TEST(LogoFile, UndecodablePictureNamesTheFile)
{
    QString error;
    // The first two letters are those of a bitmap but no header follows, so it is the decoder that
    // gives up.
    EXPECT_EQ(FromFile(QByteArray("BM not a picture"), &error), QByteArray("failed"));
    EXPECT_TRUE(error.contains(QStringLiteral("pic"))) << error.toStdString();
}

class LogoMenu : public ::testing::Test {
protected:
    // The configuration is written and the folder made the active one before the data module is
    // created. The picture is only named here; each test decides whether the file exists.
    void SetUp() override
    {
        folder.writeConfig("[LANGUAGE]\r\ndefault=1\r\n");
        folder.activate();
        ASSERT_TRUE(CreateDataModule());
        picture = folder.file(QStringLiteral("picture.bmp"));
    }
    // Runs before the fixture's members are destroyed, so the program folder is still there when
    // the data module goes.
    void TearDown() override { FreeDataModule(); }
    // A valid picture file of exactly `size` bytes (zeros after the bitmap).
    void writePicture(qint64 size) const
    {
        // The size must not be smaller than the encoded bitmap, or nothing is added and the file
        // is longer than asked for. The zeros behind the pixels change the file size but not the
        // picture.
        QByteArray bytes = Encoded(LeftmostBlack(), "BMP");
        bytes.append(QByteArray(size - bytes.size(), '\0'));
        QFile f(picture);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    ProgramFolder folder;
    TestDialogs dialogs;
    QString picture;
};

// Lists files exactly one folder below root, in the day folders; files lying in root itself are
// not counted. A root that doesn't exist gives an empty list, so a test may ask before anything
// was written.
QStringList WorkFilesUnder(const QString &root)
{
    QStringList out;
    QDir dir(root);
    for (const QString &day : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        for (const QString &f : QDir(dir.filePath(day)).entryList(QDir::Files))
            out << dir.filePath(day) + QLatin1Char('/') + f;
    return out;
}

struct GateCase {
    const char *name;
    qint64 size;   // bytes of the picture file; 0: no file
    bool accepted; // a logo file was made
    // The text of the message box; not looked at when the picture is accepted.
    const char *message;
};

// WithParamInterface only adds the parameter. TestWithParam would bring in a second testing::Test
// beside the one LogoMenu already has.
class LogoGate : public LogoMenu, public ::testing::WithParamInterface<GateCase> {};

TEST_P(LogoGate, ChecksTheFileBeforeDecoding)
{
    const GateCase &c = GetParam();
    if (c.size > 0)
        writePicture(c.size);
    const LogoFileResult r = MakeLogoFile(picture);
    EXPECT_EQ(r.kind == LogoFileResult::Ready, c.accepted) << r.error.toStdString();
    // A refused picture must not leave a work file behind, not even an empty one.
    EXPECT_EQ(WorkFilesUnder(folder.file(QStringLiteral("temp"))).size(), c.accepted ? 1 : 0);

    // The menu action says the same; nothing else opens.
    dialogs.fileNames.enqueue(picture);
    // Only refused pictures go through the menu here. An accepted one would open the modal
    // download form, and nothing in this test would close it.
    if (!c.accepted) {
        DownloadLogo();
        ASSERT_EQ(dialogs.shown.size(), 1);
        EXPECT_EQ(dialogs.shown[0].icon, QMessageBox::Critical);
        EXPECT_EQ(dialogs.shown[0].text, QString::fromLatin1(c.message));
    }
}

// 8192 is the last size let through and 8193 the first one refused, so the limit itself is still
// allowed.
const GateCase Gates[] = {
    {"Exactly8192Accepted", 8192, true, ""},
    {"Over8192Refused", 8193, false, "The file size can't be over 8k"},
    {"MissingFile", 0, false, "The file is not exist"},
};

INSTANTIATE_TEST_SUITE_P(Gate, LogoGate, ::testing::ValuesIn(Gates),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(LogoMenu, CancelDoesNothing)
{
    DownloadLogo(); // the file dialog answers "" (cancelled)
    EXPECT_TRUE(dialogs.shown.isEmpty());
    EXPECT_TRUE(WorkFilesUnder(folder.file(QStringLiteral("temp"))).isEmpty());
}

TEST_F(LogoMenu, UndecodablePictureShowsAnErrorAndWritesNothing)
{
    // Small enough for the size gate, so the refusal comes from the decoding and the message has
    // to name the full path.
    folder.writeFile(QStringLiteral("picture.bmp"), QByteArray("BM broken"));
    dialogs.fileNames.enqueue(picture);
    DownloadLogo();
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_TRUE(dialogs.shown[0].text.contains(picture)) << dialogs.shown[0].text.toStdString();
    EXPECT_TRUE(WorkFilesUnder(folder.file(QStringLiteral("temp"))).isEmpty());
}

TEST_F(LogoMenu, OpensTheDownloadFormPresetForTheLogo)
{
    writePicture(200);
    dialogs.fileNames.enqueue(picture);
    QString shownFile;
    // DownloadLogo doesn't return while its form is open. The second lambda gets the open form,
    // copies the file name out of it and closes it with reject. If the edit field is not found,
    // shownFile stays empty and the path comparison below fails.
    const bool opened = DriveModal<TfrmDownload>([] { DownloadLogo(); }, [&](TfrmDownload *dlg) {
        if (auto *edit = dlg->findChild<QLineEdit *>(QStringLiteral("edLogo")))
            shownFile = edit->text();
        dlg->reject();
    });
    ASSERT_TRUE(opened);
    const QStringList made = WorkFilesUnder(folder.file(QStringLiteral("temp")));
    ASSERT_EQ(made.size(), 1);
    // Both paths are cleaned first, so a different spelling of the same path doesn't count as a
    // difference.
    EXPECT_EQ(QDir::cleanPath(shownFile), QDir::cleanPath(made[0]));
    EXPECT_TRUE(QFileInfo(made[0]).fileName().startsWith(QStringLiteral("logo")));
    QFile f(made[0]);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The file was filled up to 200 bytes, yet the logo is the 16 header bytes and one picture
    // byte.
    EXPECT_EQ(f.readAll().toHex(' '), (Header(8, 1) + QByteArray::fromHex("80")).toHex(' '));
}

} // namespace
