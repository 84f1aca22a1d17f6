/*
 * Writes workbooks and reads them back, and builds .xlsx and .xls files by hand to see how sheets
 * from elsewhere, and damaged ones, are taken. HandWrittenParts gives the parts of an .xlsx, which
 * writeZip packs; BuildXlsStream makes the workbook stream of an .xls, which CompoundFile then
 * wraps in sectors. The record and sector helpers depend on exact sizes and order, since positions
 * in the bytes are computed from them. Tests on the fixture work in a temporary folder of their
 * own.
 */
#include "core/Spreadsheet.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestXlsx.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

#include <minizip/unzip.h>

#include <array>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

namespace {

using Rows = QVector<QStringList>;
using Parts = ZipParts;

// Nine small letters, a space and nine capitals; left(9) takes the small ones as a sheet name.
const QString Polish = QStringLiteral("ąćęłńóśźż ĄĆĘŁŃÓŚŹŻ");

// Gives empty bytes when the zip cannot be opened or the part is not in it, so a caller should
// check for that before it looks for what the part must not contain.
QByteArray ReadZipPart(const QString &fileName, const char *part)
{
    QByteArray data;
    unzFile zip = unzOpen64(QFile::encodeName(fileName).constData());
    if (!zip)
        return data;
    // The 1 asks for a case-sensitive match of the part's name.
    if (unzLocateFile(zip, part, 1) == UNZ_OK && unzOpenCurrentFile(zip) == UNZ_OK) {
        char buffer[4096];
        int got;
        // Zero is the end of the part and a negative number an error; both end the loop, and the
        // bytes read until then are kept.
        while ((got = unzReadCurrentFile(zip, buffer, sizeof buffer)) > 0)
            data.append(buffer, got);
        unzCloseCurrentFile(zip);
    }
    unzClose(zip);
    return data;
}

// The extra XML goes before the sheets because the format wants bookViews ahead of them.
QByteArray WorkbookXml(const char *sheets, const char *extra = "")
{
    return QByteArray(R"(<?xml version="1.0" encoding="UTF-8"?>)"
                      R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main")"
                      R"( xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)") +
           extra + "<sheets>" + sheets + "</sheets></workbook>";
}

QByteArray SheetXml(const char *sheetData)
{
    return QByteArray(R"(<?xml version="1.0" encoding="UTF-8"?>)"
                      R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
                      "<sheetData>") +
           sheetData + "</sheetData></worksheet>";
}

// Each relation is id, kind and target; the kind is only the last word of the type's full name.
QByteArray Relationships(std::initializer_list<std::array<const char *, 3>> relations)
{
    QByteArray xml = R"(<?xml version="1.0"?><Relationships)"
                     R"( xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
    for (const auto &[id, kind, target] : relations)
        xml += QByteArray(R"(<Relationship Id=")") + id +
               R"(" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/)" + kind +
               R"(" Target=")" + target + R"("/>)";
    return xml + "</Relationships>";
}

// A small workbook as other programs write it: inline and rich shared
// strings, a date style, cells out of order across gaps.
Parts HandWrittenParts(const QByteArray &sheet1)
{
    // String 0 is "Name". String 1 joins its two runs into "Kawa " and leaves out the phonetic
    // hint. In string 2 the escape _x0009_ stands for a tab.
    const QByteArray sharedStrings =
        R"(<?xml version="1.0"?><sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
        R"(<si><t>Name</t></si><si><r><t>Ka</t></r><r><rPr><b/></rPr><t xml:space="preserve">wa </t></r>)"
        R"(<rPh><t>hint</t></rPh></si><si><t>a_x0009_b</t></si></sst>)";
    // A cell's s counts the entries of cellXfs from 0: 1 is the date format, 2 a plain number
    // format. The date entry in cellStyleXfs is a trap: a reader counting both lists together
    // would shift by one, reading C3 as a number and C6 as a date.
    const QByteArray styles =
        R"(<?xml version="1.0"?><styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
        R"(<numFmts count="1"><numFmt numFmtId="164" formatCode="dd\.mm\.yyyy"/></numFmts>)"
        R"(<cellStyleXfs count="1"><xf numFmtId="164"/></cellStyleXfs>)"
        R"(<cellXfs count="3"><xf numFmtId="0"/><xf numFmtId="164"/><xf numFmtId="4"/></cellXfs></styleSheet>)";
    // The active tab counts from 0, so 1 is "Other". One sheet's target is relative to the xl
    // folder and the other's starts at the root of the package; both forms must be found.
    return {
        {"_rels/.rels", Relationships({{"rId1", "officeDocument", "xl/workbook.xml"}})},
        {"xl/workbook.xml", WorkbookXml(R"(<sheet name="Data" sheetId="1" r:id="rId1"/>)"
                                        R"(<sheet name="Other" sheetId="2" r:id="rId2"/>)",
                                        R"(<bookViews><workbookView activeTab="1"/></bookViews>)")},
        {"xl/_rels/workbook.xml.rels", Relationships({{"rId1", "worksheet", "worksheets/sheet1.xml"},
                                                      {"rId2", "worksheet", "/xl/worksheets/sheet2.xml"},
                                                      {"rId3", "sharedStrings", "sharedStrings.xml"},
                                                      {"rId4", "styles", "styles.xml"}})},
        {"xl/worksheets/sheet1.xml", sheet1},
        {"xl/worksheets/sheet2.xml", SheetXml(R"(<row r="1"><c r="A1" t="inlineStr"><is><t>other</t></is></c></row>)")},
        {"xl/sharedStrings.xml", sharedStrings},
        {"xl/styles.xml", styles},
    };
}

// The values lie in B2:D6. Row 4 is absent, D5 comes before B5, and E6 has a style but no value,
// so it must not widen the area read.
const QByteArray HandWrittenSheet =
    SheetXml(R"(<row r="2"><c r="B2" t="s"><v>0</v></c><c r="D2" t="inlineStr"><is><t>Price</t></is></c></row>)"
             R"(<row r="3"><c r="B3" t="s"><v>1</v></c><c r="C3" s="1"><v>45306</v></c>)"
             R"(<c r="D3"><v>1.2340000000000001</v></c></row>)"
             R"(<row r="5"><c r="D5" t="b"><v>1</v></c><c r="B5" t="str"><f>A1</f><v>=x</v></c>)"
             R"(<c r="C5" t="e"><v>#DIV/0!</v></c></row>)"
             R"(<row r="6"><c r="B6" t="s"><v>2</v></c><c r="C6" s="2"><v>100</v></c><c r="D6"><v>1E-3</v></c>)"
             R"(<c r="E6" s="1"/></row>)");

// --- A minimal legacy .xls: one BIFF8 workbook stream in a compound file.

void Put16(QByteArray *b, quint16 v)
{
    char raw[2];
    qToLittleEndian(v, raw);
    b->append(raw, 2);
}

void Put32(QByteArray *b, quint32 v)
{
    char raw[4];
    qToLittleEndian(v, raw);
    b->append(raw, 4);
}

// The length counts the body alone, not the four bytes of type and length before it.
void Record(QByteArray *stream, quint16 type, const QByteArray &body)
{
    Put16(stream, type);
    Put16(stream, quint16(body.size()));
    stream->append(body);
}

// No closing zero is added; the callers write the length themselves, each in the width its place
// needs.
QByteArray Utf16(const QString &text)
{
    return QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
}

// The body is 16 bytes long. BuildXlsStream passes 0x0005 for the globals and 0x0010 for each
// sheet.
QByteArray BofRecord(quint16 kind)
{
    QByteArray b;
    Put16(&b, 0x0600);
    Put16(&b, kind);
    Put16(&b, 0x0DBB);
    Put16(&b, 0x07CC);
    Put32(&b, 0);
    Put32(&b, 6);
    return b;
}

struct XlsSheet {
    QString name;
    // Only positions are given: the cell at index i shows string i, starting again from the first
    // when the strings run out.
    std::vector<std::pair<int, int>> textCells; // row, column -> string i of the table
    std::vector<std::tuple<int, int, double>> numbers;
};

// The globals come first, with the sheet list and the one string table, and then the records of
// each sheet. The sheet list must hold the position of each sheet, which is known only once the
// sheets before it are written, so those fields are filled in later.
QByteArray BuildXlsStream(const QStringList &strings, const std::vector<XlsSheet> &sheets)
{
    QByteArray globals;
    Record(&globals, 0x0809, BofRecord(0x0005));
    {
        QByteArray b;
        Put16(&b, 1200);
        Record(&globals, 0x0042, b);
    }
    std::vector<int> offsetFields;
    for (const XlsSheet &s : sheets) {
        QByteArray b;
        Put32(&b, 0); // sheet position, patched below
        b.append('\0').append('\0');
        // The name's length is a single byte here, while a string of the table has two. The 1
        // after it says that two-byte characters follow.
        b.append(char(s.name.size())).append('\1').append(Utf16(s.name));
        // Taken before the record is added: the position field is the first of the body, four
        // bytes past the record's start. For the first sheet 20 + 6 = 26 bytes are already
        // written, so its field is at 30.
        offsetFields.push_back(int(globals.size()) + 4);
        Record(&globals, 0x0085, b);
    }
    {
        QByteArray b;
        Put32(&b, quint32(strings.size()));
        Put32(&b, quint32(strings.size()));
        for (const QString &s : strings) {
            Put16(&b, quint16(s.size()));
            b.append('\1').append(Utf16(s));
        }
        Record(&globals, 0x00FC, b);
    }
    Record(&globals, 0x000A, {});

    // The globals stay at the front of the stream, so the offsets noted in them hold here too.
    QByteArray stream = globals;
    for (size_t i = 0; i < sheets.size(); ++i) {
        // The stream's present size is where this sheet's first record will begin, so this must
        // come before that record is added.
        qToLittleEndian(quint32(stream.size()), stream.data() + offsetFields[i]);
        int rows = 0, columns = 0;
        // The bounds are one past the last used index: a cell at row 3, column 1 gives 4 rows and
        // 2 columns.
        for (auto [r, c] : sheets[i].textCells)
            rows = std::max(rows, r + 1), columns = std::max(columns, c + 1);
        for (auto [r, c, v] : sheets[i].numbers)
            rows = std::max(rows, r + 1), columns = std::max(columns, c + 1);
        Record(&stream, 0x0809, BofRecord(0x0010));
        {
            QByteArray b;
            Put32(&b, 0);
            // Rows need 32 bits here: a cell in row 65535 makes the count 65536, one more than 16
            // bits can hold.
            Put32(&b, quint32(rows));
            Put16(&b, 0);
            Put16(&b, quint16(columns));
            Put16(&b, 0);
            Record(&stream, 0x0200, b);
        }
        for (size_t k = 0; k < sheets[i].textCells.size(); ++k) {
            QByteArray b;
            Put16(&b, quint16(sheets[i].textCells[k].first));
            Put16(&b, quint16(sheets[i].textCells[k].second));
            Put16(&b, 0);
            // The index k starts at 0 again for each sheet, so the first text cell of every sheet
            // shows string 0. The strings must not be empty when a sheet has text cells.
            Put32(&b, quint32(k % strings.size()));
            Record(&stream, 0x00FD, b);
        }
        for (auto [r, c, v] : sheets[i].numbers) {
            QByteArray b;
            Put16(&b, quint16(r));
            Put16(&b, quint16(c));
            Put16(&b, 0);
            char raw[8];
            std::memcpy(raw, &v, 8);
            b.append(raw, 8);
            Record(&stream, 0x0203, b);
        }
        Record(&stream, 0x000A, {});
    }
    return stream;
}

// Below 4096 bytes a stream belongs in the mini stream (64-byte sectors kept
// in the root entry's stream); padded, it gets sectors of its own.
QByteArray CompoundFile(QByteArray workbook, bool miniStream = false)
{
    // The zeros come after the last sheet's closing record and only bring the stream up to the
    // size that gets ordinary sectors.
    if (!miniStream && workbook.size() < 4096)
        workbook.append(QByteArray(4096 - workbook.size(), '\0'));
    // The size decides, not the flag: a stream of 4096 bytes or more gets ordinary sectors even
    // when the mini stream was asked for.
    const bool mini = workbook.size() < 4096;
    // Rounded up: 700 bytes take 11 small sectors, so the stream is padded to 704 bytes, which
    // then take 2 sectors of 512.
    const int miniSectors = int((workbook.size() + 63) / 64);
    QByteArray stream = workbook;
    if (mini)
        stream.append(QByteArray(miniSectors * 64 - workbook.size(), '\0'));
    // Sectors are counted after the header: 0 is the FAT, 1 the directory, 2 the mini FAT if there
    // is one, and then the stream. The numbers below and the order of the final sum must agree
    // with this.
    const int firstStreamSector = mini ? 3 : 2;
    const int streamSectors = int((stream.size() + 511) / 512);
    QByteArray header;
    header.append(QByteArray::fromHex("d0cf11e0a1b11ae1")).append(QByteArray(16, '\0'));
    Put16(&header, 0x003E);
    Put16(&header, 0x0003);
    Put16(&header, 0xFFFE);
    // Sector sizes are given as powers of two: 2^9 = 512 and, for the mini stream, 2^6 = 64.
    Put16(&header, 9);
    Put16(&header, 6);
    header.append(QByteArray(6, '\0'));
    Put32(&header, 0);    // directory sectors (version 3)
    Put32(&header, 1);    // FAT sectors
    Put32(&header, 1);    // first directory sector
    Put32(&header, 0);    // transaction
    Put32(&header, 4096); // mini stream cut-off
    // The mini FAT's first sector and its sector count; without one, the end-of-chain mark and 0.
    Put32(&header, mini ? 2 : 0xFFFFFFFE);
    Put32(&header, mini ? 1 : 0);
    Put32(&header, 0xFFFFFFFE); // no further FAT list
    Put32(&header, 0);
    Put32(&header, 0); // the FAT is sector 0
    // The rest of the FAT list is marked unused; a 0 there would name sector 0 as a FAT again.
    while (header.size() < 512)
        Put32(&header, 0xFFFFFFFF);

    // One sector of 128 entries is all the header announces. The FAT and the directory take two of
    // them, so a stream in ordinary sectors may fill at most 126, which is 64512 bytes.
    QByteArray fat;
    Put32(&fat, 0xFFFFFFFD);
    Put32(&fat, 0xFFFFFFFE);
    if (mini)
        Put32(&fat, 0xFFFFFFFE);
    // Each entry names the next sector of the stream and the last ends the chain. A stream of 4096
    // bytes lies in sectors 2 to 9: entry 2 says 3, and entry 9 is the end.
    for (int i = 0; i < streamSectors; ++i)
        Put32(&fat, i + 1 < streamSectors ? quint32(firstStreamSector + i + 1) : 0xFFFFFFFE);
    while (fat.size() < 512)
        Put32(&fat, 0xFFFFFFFF);

    // Makes an entry of 128 bytes, so the four below fill exactly one sector. An empty name makes
    // an unused slot. A name must leave room for its closing zero in the 64 bytes.
    auto entry = [](const QString &name, char type, quint32 child, quint32 start, quint32 size) {
        QByteArray e = Utf16(name);
        e.append(QByteArray(64 - e.size(), '\0'));
        // The length is in bytes and counts the closing zero: "Workbook" gives (8 + 1) * 2 = 18.
        Put16(&e, name.isEmpty() ? 0 : quint16((name.size() + 1) * 2));
        e.append(type).append(name.isEmpty() ? '\0' : '\1');
        Put32(&e, 0xFFFFFFFF);
        Put32(&e, 0xFFFFFFFF);
        Put32(&e, child);
        e.append(QByteArray(36, '\0'));
        Put32(&e, start);
        Put32(&e, size);
        Put32(&e, 0);
        return e;
    };
    // With a mini stream the root entry holds its first sector and padded size, and the workbook's
    // start of 0 counts small sectors inside it. Otherwise the root has no stream and the workbook
    // starts at sector 2. The workbook's size is the one before padding to small sectors.
    QByteArray directory =
        entry(QStringLiteral("Root Entry"), 5, 1, mini ? 3 : 0xFFFFFFFE, mini ? quint32(stream.size()) : 0) +
        entry(QStringLiteral("Workbook"), 2, 0xFFFFFFFF, mini ? 0 : 2, quint32(workbook.size())) +
        entry({}, 0, 0xFFFFFFFF, 0, 0) + entry({}, 0, 0xFFFFFFFF, 0, 0);

    // Chains the small sectors just as the FAT does the large ones, counting from 0. It stays
    // empty for a stream with sectors of its own and so adds nothing to the file.
    QByteArray miniFat;
    for (int i = 0; mini && i < miniSectors; ++i)
        Put32(&miniFat, i + 1 < miniSectors ? quint32(i + 1) : 0xFFFFFFFE);
    while (mini && miniFat.size() < 512)
        Put32(&miniFat, 0xFFFFFFFF);

    stream.append(QByteArray(streamSectors * 512 - stream.size(), '\0'));
    return header + fat + directory + miniFat + stream;
}

class Spreadsheet : public ::testing::Test {
protected:
    QString path(const char *name) const { return dir.filePath(QString::fromUtf8(name)); }
    // Made anew for each test and deleted with its files afterwards.
    QTemporaryDir dir;
};

// ---------------------------------------------------------------------------

TEST(SpreadsheetColumns, NamesAndNumbersAreBijectiveBase26)
{
    // There is no digit for zero, so Z (26) is followed by AA (27), and ZZ is 26 * 26 + 26 = 702.
    // XFD is the last column a sheet has: 24 * 676 + 6 * 26 + 4 = 16384.
    const std::pair<int, const char *> cases[] = {{1, "A"},   {26, "Z"},   {27, "AA"},   {30, "AD"},    {52, "AZ"},
                                                  {53, "BA"}, {702, "ZZ"}, {703, "AAA"}, {16384, "XFD"}};
    for (const auto &[number, name] : cases) {
        EXPECT_EQ(SpreadsheetColumnName(number), QLatin1String(name)) << number;
        EXPECT_EQ(SpreadsheetColumnNumber(QLatin1String(name)), number) << name;
        EXPECT_EQ(SpreadsheetColumnNumber(QString::fromLatin1(name).toLower()), number) << name;
    }
    EXPECT_EQ(SpreadsheetColumnName(0), QString());
    // A result of 0 means no column. XFE would be 16385, one too many, and the long run of A must
    // be refused too, not wrap round to some valid number.
    for (const char *bad : {"", "A1", "XFE", "Ą", "AAAAAAAAAAAAAAAA"})
        EXPECT_EQ(SpreadsheetColumnNumber(QString::fromUtf8(bad)), 0) << bad;
}

TEST_F(Spreadsheet, WrittenSheetReadsBackWithTextsKeptAsText)
{
    // Values that a spreadsheet program likes to change: leading zeros, a long barcode, texts that
    // look like formulas, outer spaces, and "1.2.3" in the column that may hold numbers.
    const Rows rows = {
        {"Name", "Barcode", "Price", "Note"},   {Polish, "0012", "12.34", "=SUM(A1:A9)"},
        {"", "5901234123457", "100", ""},       {"x", "", "-0.5", "=1+1"},
        {"tail", "007", "1.2.3", "  spaced  "},
    };
    const QString file = path("out.xlsx");
    QString error;
    // The flags mark the text columns; only Price may be stored as numbers.
    ASSERT_TRUE(WriteSpreadsheet(file, "PLU", rows, {true, true, false, true}, &error)) << error.toStdString();
    // No temporary file, hidden or not, may remain beside the result.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"out.xlsx"});

    Rows back;
    ASSERT_TRUE(ReadSpreadsheet(file, "PLU", &back, &error)) << error.toStdString();
    EXPECT_EQ(back, rows);

    const QByteArray sheetXml = ReadZipPart(file, "xl/worksheets/sheet1.xml");
    ASSERT_FALSE(sheetXml.isEmpty());
    EXPECT_FALSE(sheetXml.contains("<f>")) << "a text became a formula";
    EXPECT_TRUE(sheetXml.contains("<c r=\"C2\"><v>12.34</v>")) << sheetXml.constData();
    EXPECT_TRUE(sheetXml.contains("<c r=\"C5\" t=\"s\">")) << "not a number, so text";
    EXPECT_TRUE(sheetXml.contains("<c r=\"B2\" t=\"s\">")) << "a text column stays text";
}

TEST_F(Spreadsheet, NamedSheetJoinsAnExistingWorkbook)
{
    const QString file = path("book.xlsx");
    QString error;
    ASSERT_TRUE(WriteSpreadsheet(file, "First", {{"A", "N"}, {"keep", "42"}}, {true, false}, &error));
    ASSERT_TRUE(WriteSpreadsheet(file, "Second", {{"B"}, {Polish}}, {true}, &error)) << error.toStdString();

    SheetData sheet;
    ASSERT_TRUE(ReadSpreadsheet(file, "First", &sheet, &error)) << error.toStdString();
    EXPECT_EQ(sheet.rows, (Rows{{"A", "N"}, {"keep", "42"}}));
    ASSERT_TRUE(ReadSpreadsheet(file, "", &sheet, &error));
    EXPECT_EQ(sheet.name, "Second") << "the written sheet is the active one";
    EXPECT_EQ(sheet.rows, (Rows{{"B"}, {Polish}}));
    // Writing the second sheet must carry the number over as a number and not turn it into text.
    EXPECT_TRUE(ReadZipPart(file, "xl/worksheets/sheet1.xml").contains("<v>42</v>")) << "kept as a number";

    // Replacing a sheet keeps the order and the other sheet.
    ASSERT_TRUE(WriteSpreadsheet(file, "First", {{"C"}}, {true}, &error)) << error.toStdString();
    ASSERT_TRUE(ReadSpreadsheet(file, "First", &sheet, &error));
    EXPECT_EQ(sheet.rows, (Rows{{"C"}}));
    ASSERT_TRUE(ReadSpreadsheet(file, "Second", &sheet, &error));
    EXPECT_EQ(sheet.rows, (Rows{{"B"}, {Polish}}));

    // Without a sheet name the file becomes a new workbook.
    ASSERT_TRUE(WriteSpreadsheet(file, "", {{"only"}}, {}, &error));
    EXPECT_FALSE(ReadSpreadsheet(file, "First", &sheet, &error));
    ASSERT_TRUE(ReadSpreadsheet(file, "", &sheet, &error));
    EXPECT_EQ(sheet.rows, (Rows{{"only"}}));
}

TEST_F(Spreadsheet, WorkbookFromAnotherProgramReadsItsUsedArea)
{
    const QString file = path("other.xlsx");
    writeZip(file, HandWrittenParts(HandWrittenSheet));
    SheetData sheet;
    QString error;
    ASSERT_TRUE(ReadSpreadsheet(file, "Data", &sheet, &error)) << error.toStdString();
    // The area starts at B2, not A1, and the missing row 4 comes back blank. Day 45306 reads as a
    // date, 1.2340000000000001 in its short form, the error cell as empty, and B5 as its stored
    // text, not its formula.
    const Rows expected = {
        {"Name", "", "Price"}, {"Kawa ", "2024-01-15", "1.234"}, {"", "", ""},
        {"=x", "", "TRUE"},    {"a\tb", "100", "0.001"},
    };
    EXPECT_EQ(sheet.rows, expected);

    ASSERT_TRUE(ReadSpreadsheet(file, "", &sheet, &error)) << error.toStdString();
    EXPECT_EQ(sheet.name, "Other") << "the active sheet";
    EXPECT_EQ(sheet.rows, (Rows{{"other"}}));
}

TEST_F(Spreadsheet, MissingSheetIsNamedInTheError)
{
    const QString xlsx = path("a.xlsx"), xls = path("a.xls");
    writeZip(xlsx, HandWrittenParts(HandWrittenSheet));
    writeAll(xls, CompoundFile(BuildXlsStream({"x"}, {{"Arkusz1", {{0, 0}}, {}}})));
    for (const QString &file : {xlsx, xls}) {
        // Old content shows that a failed read empties the rows.
        Rows rows{{"stale"}};
        QString error;
        EXPECT_FALSE(ReadSpreadsheet(file, "data", &rows, &error)) << "names match exactly";
        EXPECT_EQ(error, "Excel worksheet data not found");
        EXPECT_TRUE(rows.isEmpty());
    }
}

TEST_F(Spreadsheet, LegacyXlsReadsByNameOrFirstSheet)
{
    const QString file = path("legacy.xls");
    // The first sheet's text cells take strings 0, 1 and 2, so the Polish text lands in row 1,
    // column 0. Row 2 has no cell and must read as a blank row.
    const std::vector<XlsSheet> sheets = {
        {"Arkusz1", {{0, 0}, {0, 1}, {1, 0}}, {{1, 1, 12.34}, {3, 1, 100}}},
        {Polish.left(9), {{2, 2}}, {}},
    };
    const QByteArray stream = BuildXlsStream({"Name", "Price", Polish}, sheets);
    SheetData sheet;
    QString error;
    // The same stream is read from small sectors and from ordinary ones; the checks below use the
    // second file.
    for (bool miniStream : {true, false}) {
        writeAll(file, CompoundFile(stream, miniStream));
        ASSERT_TRUE(ReadSpreadsheet(file, "", &sheet, &error)) << error.toStdString() << miniStream;
        EXPECT_EQ(sheet.name, "Arkusz1");
        EXPECT_EQ(sheet.rows, (Rows{{"Name", "Price"}, {Polish, "12.34"}, {"", ""}, {"", "100"}}));
    }
    ASSERT_TRUE(ReadSpreadsheet(file, Polish.left(9), &sheet, &error)) << error.toStdString();
    // The only cell is in row 2, column 2, so the area read is that single cell, and it shows
    // string 0.
    EXPECT_EQ(sheet.rows, (Rows{{"Name"}}));

    // A named sheet written into it turns the file into an .xlsx keeping both sheets' values.
    ASSERT_TRUE(WriteSpreadsheet(file, "New", {{"n"}}, {}, &error)) << error.toStdString();
    ASSERT_TRUE(ReadSpreadsheet(file, "Arkusz1", &sheet, &error)) << error.toStdString();
    EXPECT_EQ(sheet.rows[1], (QStringList{Polish, "12.34"}));
}

TEST_F(Spreadsheet, DamagedFilesAreRefusedAndNeverOverwritten)
{
    const QString good = path("good.xlsx");
    QString error;
    ASSERT_TRUE(WriteSpreadsheet(good, "Data", {{"a", "b"}, {"1", "2"}}, {}, &error));
    const QByteArray goodBytes = readAll(good);
    const QByteArray xls = CompoundFile(BuildXlsStream({"x"}, {{"Data", {{0, 0}}, {}}}));

    struct Case {
        const char *name;
        std::function<void(const QString &)> make;
        // Set when a refused read must not imply a refused write, so the loop leaves out the write
        // check.
        bool fileStillWritable = false; // sound, only too large to read as one sheet
    };
    const Case cases[] = {
        {"empty", [](const QString &f) { writeAll(f, {}); }},
        {"not a spreadsheet", [](const QString &f) { writeAll(f, "name;price\r\nx;1\r\n"); }},
        {"xlsx cut in half", [&](const QString &f) { writeAll(f, goodBytes.left(goodBytes.size() / 2)); }},
        {"xlsx with damaged sheet data",
         [&](const QString &f) {
             QByteArray b = goodBytes;
             // 24 is the length of the name searched for, so this points just past it. The ten
             // bytes changed below begin 20 bytes further on.
             const qsizetype data = b.indexOf("xl/worksheets/sheet1.xml") + 24;
             for (qsizetype i = data + 20; i < data + 30; ++i)
                 b[i] = char(b[i] ^ 0x5A);
             writeAll(f, b);
         }},
        {"xls cut short", [&](const QString &f) { writeAll(f, xls.left(700)); }},
        {"xls shorter than one of its sectors",
         [](const QString &f) {
             const QByteArray crafted = readAll(QStringLiteral(QELM_SOURCE_DIR "/tests/fixtures/xls/short-sector.xls"));
             // Guards the fixture: 1024 bytes are the header and one sector of 512.
             ASSERT_EQ(crafted.size(), 1024);
             writeAll(f, crafted);
         }},
        {"xls sheet beyond the cell limit",
         [](const QString &f) {
             // Two cells in opposite corners span 65536 * 256 = 16777216 cells, though the file
             // itself stays small.
             writeAll(f, CompoundFile(BuildXlsStream({"x"}, {{"Data", {{0, 0}}, {{65535, 255, 1.0}}}})));
         }},
        {"xls sheet beyond the cell limit, small stream",
         [](const QString &f) {
             writeAll(f, CompoundFile(BuildXlsStream({"x"}, {{"Data", {{0, 0}}, {{65535, 255, 1.0}}}}), true));
         }},
        {"zip without a workbook",
         [](const QString &f) {
             writeZip(f, {{"readme.txt", "hello"}});
         }},
        {"broken sheet XML",
         [](const QString &f) { writeZip(f, HandWrittenParts(SheetXml("<row r=\"1\"><c r=\"A1\"><v>1</v></row>"))); }},
        {"shared string out of range",
         [](const QString &f) {
             // The shared strings are numbered 0 to 2.
             writeZip(f, HandWrittenParts(SheetXml(R"(<row r="1"><c r="A1" t="s"><v>9</v></c></row>)")));
         }},
        {"cell outside the sheet",
         [](const QString &f) {
             writeZip(f, HandWrittenParts(SheetXml(R"(<row r="1"><c r="XFE1"><v>1</v></c></row>)")));
         }},
        {"cell in the wrong row",
         [](const QString &f) {
             writeZip(f, HandWrittenParts(SheetXml(R"(<row r="1"><c r="A2"><v>1</v></c></row>)")));
         }},
        {"used area beyond the cell limit",
         [](const QString &f) {
             // Two cells, but the area between them is the whole sheet of 1048576 rows by 16384
             // columns, about 17 billion cells.
             writeZip(f, HandWrittenParts(SheetXml(R"(<row r="1"><c r="A1"><v>1</v></c></row>)"
                                                   R"(<row r="1048576"><c r="XFD1048576"><v>1</v></c></row>)")));
         },
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path("damaged.xlsx");
        // The cases share one file name, so what the case before left must go first.
        QFile::remove(file);
        c.make(file);
        const QByteArray before = readAll(file);
        Rows rows;
        error.clear();
        EXPECT_FALSE(ReadSpreadsheet(file, "Data", &rows, &error));
        EXPECT_FALSE(error.isEmpty());
        // Damage must not be reported as a missing sheet, which would suggest that the file itself
        // is sound.
        EXPECT_NE(error, "Excel worksheet Data not found");
        if (c.fileStillWritable)
            continue;
        EXPECT_FALSE(WriteSpreadsheet(file, "Data", {{"new"}}, {}, &error));
        EXPECT_TRUE(error.contains("left as it was")) << error.toStdString();
        EXPECT_EQ(readAll(file), before);
    }
}

TEST_F(Spreadsheet, WriteRefusesWhatAWorkbookCannotHold)
{
    const QString file = path("w.xlsx");
    QString error;
    ASSERT_TRUE(WriteSpreadsheet(file, "Keep", {{"x"}}, {}, &error));
    const QByteArray before = readAll(file);
    // The characters and outer quotes that sheet names may not have, and last a name of 32
    // characters, one over the limit.
    const char *badNames[] = {"a/b",   "a[1]",   "what?",    "c:d",
                              "star*", "back\\", "'quoted'", "1234567890123456789012345678901x"};
    for (const char *name : badNames) {
        EXPECT_FALSE(WriteSpreadsheet(file, QString::fromUtf8(name), {{"x"}}, {}, &error)) << name;
        EXPECT_TRUE(error.contains(name)) << error.toStdString();
    }
    // Exactly 31 characters are still accepted. This goes to another file, so that the comparison
    // at the end sees only refused writes.
    EXPECT_TRUE(WriteSpreadsheet(path("ok.xlsx"), "1234567890123456789012345678901", {{"x"}}, {}, &error));
    // A cell holds at most 32767 characters; this is one more.
    EXPECT_FALSE(WriteSpreadsheet(file, "Keep", {{QString(32768, 'x')}}, {}, &error));
    EXPECT_FALSE(WriteSpreadsheet(path("no/such/folder.xlsx"), "", {{"x"}}, {}, &error));
    EXPECT_EQ(readAll(file), before);
}

} // namespace
