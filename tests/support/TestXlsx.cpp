/*
 * Writes small xlsx workbooks, or zip archives with parts a test chooses itself. writeXlsx turns
 * the rows into sheet XML, adds the fixed parts a workbook needs and hands them all to writeZip,
 * which packs them in the order given. There is one sheet, and its texts stand in the cells
 * themselves, so no shared string table is needed.
 */
#include "tests/support/TestXlsx.h"

#include "core/Spreadsheet.h"

#include <QFile>
#include <gtest/gtest.h>

#include <minizip/zip.h>

#include <utility>
#include <vector>

namespace {

// Markup characters and double quotes become entities that XML knows too, so a text such as A<B
// cannot break the sheet.
QByteArray escaped(const QString &text)
{
    return text.toHtmlEscaped().toUtf8();
}

// Rows may differ in length, and an empty one still gets its row element, so the numbers of later
// rows hold.
QByteArray sheetXml(const XlsxRows &rows)
{
    QByteArray xml = R"(<?xml version="1.0" encoding="UTF-8"?>)"
                     R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)";
    for (int r = 0; r < rows.size(); ++r) {
        xml += "<row r=\"" + QByteArray::number(r + 1) + "\">";
        for (int c = 0; c < rows[r].size(); ++c) {
            const XlsxCell &cell = rows[r][c];
            // Indexes count from 0 but sheet references from 1: r = 0, c = 1 asks for column 2 and
            // row 1, which is B1.
            const QByteArray ref = (SpreadsheetColumnName(c + 1) + QString::number(r + 1)).toLatin1();
            if (cell.number)
                xml += "<c r=\"" + ref + "\"><v>" + escaped(cell.text) + "</v></c>";
            else
                xml += "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + escaped(cell.text) + "</t></is></c>";
        }
        xml += "</row>";
    }
    return xml + "</sheetData></worksheet>";
}

// Makes a part with a single relationship; kind is only the last piece of the type address.
QByteArray relationships(const char *id, const char *kind, const char *target)
{
    return QByteArray(R"(<?xml version="1.0"?><Relationships)"
                      R"( xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
                      R"(<Relationship Id=")") +
           id + R"(" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/)" + kind +
           R"(" Target=")" + target + R"("/></Relationships>)";
}

} // namespace

void writeXlsx(const QString &path, const XlsxRows &rows)
{
    // A reader follows the parts as a chain: the root relationships lead to the workbook, whose
    // sheet names rId1, and the workbook's own relationships resolve that id to sheet1.xml. An id
    // or path changed in one part must change in the others.
    writeZip(path, {
        {"_rels/.rels", relationships("rId1", "officeDocument", "xl/workbook.xml")},
        {"xl/workbook.xml",
         R"(<?xml version="1.0" encoding="UTF-8"?>)"
         R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main")"
         R"( xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
         R"(<sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>)"},
        {"xl/_rels/workbook.xml.rels", relationships("rId1", "worksheet", "worksheets/sheet1.xml")},
        {"xl/worksheets/sheet1.xml", sheetXml(rows)},
    });
}

void writeZip(const QString &path, const ZipParts &parts)
{
    QFile::remove(path);
    zipFile zip = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
    ASSERT_NE(zip, nullptr) << path.toStdString();
    for (const auto &[name, data] : parts) {
        ASSERT_EQ(zipOpenNewFileInZip64(zip, name, nullptr, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                        Z_DEFAULT_COMPRESSION, 0),
                  ZIP_OK);
        ASSERT_EQ(zipWriteInFileInZip(zip, data.constData(), unsigned(data.size())), ZIP_OK);
        zipCloseFileInZip(zip);
    }
    // Closing writes the archive's central directory, without which a reader cannot find the
    // parts.
    ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
}
