// The .xlsx format: a zip of XML parts. Read with minizip and
// QXmlStreamReader, written with libxlsxwriter.
#include "core/Spreadsheet.h"
#include "core/Language.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryFile>
#include <QUrl>
#include <QXmlStreamReader>

#include <minizip/unzip.h>
#include <xlsxwriter.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

using namespace SpreadsheetDetail;

namespace {

// The sheet limits of the format, counted from 1: the last column is XFD, which is 24*676 + 6*26 +
// 4 = 16384. ParseCellReference and the row and cell readers refuse anything beyond them.
constexpr int MaxRows = 1048576;
constexpr int MaxColumns = 16384;

QString DamagedText(const QString &fileName, const QString &detail)
{
    return FormatText(LangText(91327, "The file %s is damaged: %s"), {fileName, detail});
}

// Owns one minizip handle for its lifetime and hands out whole parts by name. Copying is deleted
// because two owners would close the same handle twice. read() needs an open archive, so callers
// check isOpen() first.
class ZipFile {
public:
    explicit ZipFile(const QString &fileName) : m_fileName(fileName)
    {
        m_zip = unzOpen64(QFile::encodeName(fileName).constData());
    }
    ~ZipFile()
    {
        if (m_zip)
            unzClose(m_zip);
    }
    ZipFile(const ZipFile &) = delete;
    ZipFile &operator=(const ZipFile &) = delete;

    bool isOpen() const { return m_zip != nullptr; }

    // False with *missing set when there is no such part, or with an error.
    bool read(const QString &part, QByteArray *data, bool *missing, QString *error)
    {
        data->clear();
        *missing = false;
        // This makes the part the archive's current file, which the info, open and read calls
        // below all work on. The error text is filled in for a missing part too, so a caller that
        // can do without the part has to clear it.
        if (unzLocateFile(m_zip, part.toUtf8().constData(), 2 /* case-insensitive, as part names are */) != UNZ_OK) {
            *missing = true;
            *error = DamagedText(m_fileName, FormatText(LangText(91328, "the part %s is missing"), {part}));
            return false;
        }
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(m_zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
            *error = DamagedText(m_fileName, part);
            return false;
        }
        // Bit 0 of a zip entry's flags marks it as encrypted. It is tested before the entry is
        // opened, so that the user reads about a password and not about damage.
        if (info.flag & 1) {
            *error = FormatText(LangText(91313, "The file %s is protected by a password"), {m_fileName});
            return false;
        }
        // Nothing has been opened inside the archive up to here, so these early returns have
        // nothing to close. The comparison is unsigned, so that a huge recorded size cannot turn
        // negative and pass.
        if (info.uncompressed_size > quint64(SpreadsheetMaxPartSize))
            return tooLarge(part, error);
        if (unzOpenCurrentFile(m_zip) != UNZ_OK) {
            *error = DamagedText(m_fileName, part);
            return false;
        }
        // The recorded size may lie: it only guides the allocation, and the
        // limit above bounds it.
        data->reserve(qsizetype(info.uncompressed_size));
        char buffer[65536];
        bool ok = true;
        // Once the entry is open, faults leave the loop through `ok` instead of returning, because
        // the entry must still be closed below.
        for (;;) {
            const int got = unzReadCurrentFile(m_zip, buffer, sizeof buffer);
            if (got < 0) {
                *error = DamagedText(m_fileName, part);
                ok = false;
                break;
            }
            if (got == 0)
                break;
            // Tested before appending, so the buffer never grows past the limit even when the
            // entry unpacks to more than it recorded. A part of exactly the limit still passes.
            if (data->size() + qint64(got) > SpreadsheetMaxPartSize) {
                ok = tooLarge(part, error);
                break;
            }
            data->append(buffer, got);
        }
        // minizip reports a checksum mismatch only here, after the entry has been read to its end,
        // so the result counts as part of the read. When an error is already set, it is kept.
        const int closed = unzCloseCurrentFile(m_zip);
        if (ok && closed != UNZ_OK) {
            *error = DamagedText(m_fileName, part);
            ok = false;
        }
        // A failed read leaves no partial data behind for the caller.
        if (!ok)
            data->clear();
        return ok;
    }

private:
    // Always returns false, so that callers can set the error and fail in one statement.
    bool tooLarge(const QString &part, QString *error)
    {
        *error = FormatText(LangText(91329, "The file %s is too large to read: its part %s unpacks to more than %s MiB"),
                            {m_fileName, part, QString::number(SpreadsheetMaxPartSize / (1024 * 1024))});
        return false;
    }

    QString m_fileName;
    unzFile m_zip = nullptr;
};

struct Relation {
    QString type;
    QString target; // resolved part name
};

// The folder keeps its trailing slash, so a file name can be appended directly; a part at the root
// gives an empty string.
QString FolderOf(const QString &part)
{
    const int slash = int(part.lastIndexOf(u'/'));
    return slash < 0 ? QString() : part.left(slash + 1);
}

// Turns a relation's target into the part name used in the zip, without a leading slash. From
// "xl/workbook.xml", the target "worksheets/sheet1.xml" becomes "xl/worksheets/sheet1.xml",
// "../docs/a.xml" becomes "docs/a.xml", and "/xl/styles.xml" ignores the source and becomes
// "xl/styles.xml".
QString ResolvePart(const QString &source, const QString &target)
{
    const QString decoded = QUrl::fromPercentEncoding(target.toUtf8());
    const QString path = decoded.startsWith(u'/') ? decoded : FolderOf(source) + decoded;
    QStringList parts;
    for (const QString &segment : path.split(u'/')) {
        if (segment.isEmpty() || segment == u".")
            continue;
        // A ".." above the root is dropped, so the result never climbs out of the archive's tree.
        if (segment == u"..") {
            if (!parts.isEmpty())
                parts.removeLast();
            continue;
        }
        parts.append(segment);
    }
    return parts.join(u'/');
}

// Relations of a part lie in a "_rels" folder beside it: "xl/workbook.xml" has
// "xl/_rels/workbook.xml.rels".
QString RelationsPartOf(const QString &part)
{
    const int slash = int(part.lastIndexOf(u'/'));
    return FolderOf(part) + QStringLiteral("_rels/") + part.mid(slash + 1) + QStringLiteral(".rels");
}

// The relation types end in their kind: ".../relationships/worksheet".
bool TypeIs(const QString &type, QStringView kind)
{
    // The slash is required so that a longer kind with the same ending does not match. The size
    // test comes first and keeps the index from going below 0.
    return type.endsWith(kind) && type.size() > kind.size() && type[type.size() - kind.size() - 1] == u'/';
}

// Attribute by local name, whatever its namespace (transitional or strict).
QStringView Attribute(const QXmlStreamAttributes &attributes, QStringView localName)
{
    // The view returned points into the attributes passed in, so they must outlive it. Matching
    // the local name is also what finds "r:id" on a sheet when asked for "id", without confusing
    // it with "sheetId".
    for (const QXmlStreamAttribute &a : attributes)
        if (a.name() == localName)
            return a.value();
    return {};
}

QString Attribute(const QXmlStreamReader &xml, QStringView localName)
{
    // The attributes are a temporary here, so the value is copied into a QString before they go.
    return Attribute(xml.attributes(), localName).toString();
}

// False with the XML's fault in *fault.
bool ParseRelations(const QByteArray &data, const QString &source, QHash<QString, Relation> *relations, QString *fault)
{
    QXmlStreamReader xml(data);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != u"Relationship")
            continue;
        // An external target is no part of the zip, so it must not be resolved as a part name.
        if (Attribute(xml, u"TargetMode") == u"External")
            continue;
        // Keyed by Id, which is how the workbook's sheets refer to their parts; a repeated Id
        // replaces the earlier entry.
        relations->insert(Attribute(xml, u"Id"),
                          {Attribute(xml, u"Type"), ResolvePart(source, Attribute(xml, u"Target"))});
    }
    if (xml.hasError())
        *fault = QStringLiteral("line %1: %2").arg(xml.lineNumber()).arg(xml.errorString());
    return !xml.hasError();
}

// Characters that XML cannot hold are written as _xHHHH_.
QString DecodeEscapes(QString text)
{
    if (!text.contains(u"_x"))
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // An escape takes seven characters, from i to i + 6, so the last one must still lie inside
        // the text. Anything that does not parse as hexadecimal stays as it is.
        if (text[i] == u'_' && i + 6 < text.size() && text[i + 1] == u'x' && text[i + 6] == u'_') {
            bool ok = false;
            const ushort code = text.mid(i + 2, 4).toUShort(&ok, 16);
            if (ok) {
                out.append(QChar(code));
                // Skips the escape, the loop adding the seventh step. The decoded character is not
                // scanned again, so "_x005F_x000D_" gives the literal text "_x000D_" and not a
                // carriage return.
                i += 6;
                continue;
            }
        }
        out.append(text[i]);
    }
    return out;
}

// Appends the text of the current element and leaves the reader on its end tag, so callers can go
// on with the next sibling. A run ("r") holds its own "t", hence the recursion. An XML fault ends
// the loop and stays in the reader for the caller to test.
void AppendRuns(QXmlStreamReader &xml, QString *text)
{
    while (xml.readNextStartElement()) {
        if (xml.name() == u"t")
            *text += xml.readElementText();
        else if (xml.name() == u"r")
            AppendRuns(xml, text);
        else
            xml.skipCurrentElement(); // formats and phonetic hints
    }
}

// The text of a shared or inline string: its runs, without phonetic hints.
QString ReadRichText(QXmlStreamReader &xml)
{
    QString text;
    AppendRuns(xml, &text);
    // Decoded once over the joined runs, after the XML reader has resolved its own entities.
    return DecodeEscapes(text);
}

// Whether a number format shows dates or times.
bool IsDateFormat(int id, const QString &code)
{
    // Built-in formats are known by their id and need no code in the file; for other ids the
    // format code decides.
    if ((id >= 14 && id <= 22) || (id >= 45 && id <= 47))
        return true;
    if (code.isEmpty())
        return false;
    // Collects only the characters that act as format codes, in lower case, and then looks for a
    // date or time letter. Without this, 0.00" days" would pass for a date because of its quoted
    // text.
    QString plain;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code[i];
        // Only the first section, the one before the first semicolon, is looked at.
        if (c == u';')
            break;
        if (c == u'"') {
            const qsizetype end = code.indexOf(u'"', i + 1);
            i = end < 0 ? code.size() : end;
        } else if (c == u'\\' || c == u'_' || c == u'*') {
            // These three take the next character as a literal, a width or a fill, so it is
            // skipped along with them.
            ++i;
        } else if (c == u'[') {
            // Brackets hold colours, conditions or locales, which are dropped, but also elapsed
            // times, which are a single repeated letter: "[h]:mm" keeps its h, while "[Red]0.00"
            // leaves just "0.00". A bracket or quote that is never closed swallows the rest of the
            // code.
            const qsizetype end = code.indexOf(u']', i + 1);
            const QString inside = code.mid(i + 1, (end < 0 ? code.size() : end) - i - 1).toLower();
            if (!inside.isEmpty() && inside.count(inside[0]) == inside.size() &&
                (inside[0] == u'h' || inside[0] == u'm' || inside[0] == u's'))
                plain += inside;
            i = end < 0 ? code.size() : end;
        } else {
            plain += c.toLower();
        }
    }
    for (QChar c : plain)
        if (c == u'd' || c == u'm' || c == u'y' || c == u'h' || c == u's')
            return true;
    return false;
}

// Which cell styles (by index) show a date or time.
QVector<bool> ParseDateStyles(const QByteArray &data)
{
    QHash<int, QString> codes;
    QVector<int> formatIds;
    QXmlStreamReader xml(data);
    // Cells index the xf entries of cellXfs alone. Other lists in the styles part hold xf elements
    // too, and counting those would shift the indexes.
    bool inCellXfs = false;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            if (xml.name() == u"numFmt")
                codes.insert(Attribute(xml, u"numFmtId").toInt(), Attribute(xml, u"formatCode"));
            else if (xml.name() == u"cellXfs")
                inCellXfs = true;
            else if (inCellXfs && xml.name() == u"xf")
                formatIds.append(Attribute(xml, u"numFmtId").toInt());
        } else if (token == QXmlStreamReader::EndElement && xml.name() == u"cellXfs") {
            inCellXfs = false;
        }
    }
    QVector<bool> dateStyles;
    dateStyles.reserve(formatIds.size());
    // Codes are looked up only after the whole part has been read, so the order of its lists does
    // not matter. A format id without a code gives an empty string, and IsDateFormat then goes by
    // the id.
    for (int id : formatIds)
        dateStyles.append(IsDateFormat(id, codes.value(id)));
    return dateStyles;
}

// A date serial as the .xls reader gives dates: "YYYY-MM-DD", with
// " HH:MM:SS" when it holds a time of day, or only the time below one day.
QString FormatDate(double serial, bool date1904)
{
    // Serials outside the calendar range are shown as plain numbers.
    if (serial < 0 || serial > 2958465.0) // beyond 9999-12-31
        return FormatNumber(serial);
    // Rounded to whole seconds before days and time are split, so that a time just below midnight
    // carries into the next day: 1.999999 is 172799.9 seconds, rounds to 172800 and gives day 2 at
    // 00:00:00. The largest serial needs more than 32 bits in seconds.
    const qint64 seconds = qRound64(serial * 86400.0);
    const qint64 days = seconds / 86400;
    const QTime time = QTime(0, 0).addSecs(int(seconds % 86400));
    const QString timeText = time.toString(QStringLiteral("HH:mm:ss"));
    if (days == 0)
        return timeText;
    QString dateText;
    if (date1904)
        dateText = QDate(1904, 1, 1).addDays(days).toString(Qt::ISODate);
    else if (days == 60) // the leap day 1900 never had, kept by the format
        dateText = QStringLiteral("1900-02-29");
    else
        dateText = QDate(1899, 12, days < 60 ? 31 : 30).addDays(days).toString(Qt::ISODate);
    return seconds % 86400 ? dateText + u' ' + timeText : dateText;
}

// "AB12" -> row 11, column 27 (from 0). False unless the whole text is a
// reference inside the sheet's limits.
bool ParseCellReference(QStringView ref, int *row, int *column)
{
    // Letters are base 26 with digits from 1 to 26 and no zero: "AB" is 1*26 + 2 = 28, column 27
    // from 0. The loop stops as soon as the value passes the limit, so a long run of letters
    // cannot overflow; the test below then refuses it. Lower-case letters are not accepted.
    qsizetype i = 0;
    int c = 0;
    while (i < ref.size() && ref[i] >= u'A' && ref[i] <= u'Z' && c <= MaxColumns)
        c = c * 26 + (ref[i++].unicode() - u'A' + 1);
    if (c == 0 || c > MaxColumns || i == ref.size())
        return false;
    int r = 0;
    // Anything but digits fails here, "$" included. The limit is tested before each
    // multiplication, which keeps r within an int however many digits follow.
    for (; i < ref.size(); ++i) {
        if (ref[i] < u'0' || ref[i] > u'9' || r > MaxRows)
            return false;
        r = r * 10 + (ref[i].unicode() - u'0');
    }
    // Row 0 is refused as well, since rows count from 1 in the file. The outputs are written only
    // on success.
    if (r < 1 || r > MaxRows)
        return false;
    *row = r - 1;
    *column = c - 1;
    return true;
}

// Entries without a worksheet stay in the list, because the workbook's active tab is an index over
// all its sheets.
struct SheetEntry {
    QString name;
    QString part; // empty when it is no worksheet (a chart sheet, say)
};

// Reads one workbook in a fixed order: the relations lead to the workbook part, that gives the
// sheet list and the date system, then the shared strings and styles are loaded, and last the
// wanted sheets, whose cells refer to both by index. Each step returns false with *m_error set,
// and read() passes that straight up. The object keeps its strings, styles and cell count between
// sheets, so it serves for one read() call.
class XlsxReader {
public:
    XlsxReader(const QString &fileName, QString *error) : m_fileName(fileName), m_zip(fileName), m_error(error) {}

    bool read(bool allSheets, const QString &sheetName, QVector<Sheet> *sheets)
    {
        if (!m_zip.isOpen()) {
            *m_error = DamagedText(m_fileName, LangText(91330, "it is no readable zip archive"));
            return false;
        }
        QVector<SheetEntry> entries;
        int active = 0;
        if (!readWorkbook(&entries, &active))
            return false;

        // Indexes into entries, in workbook order. With allSheets, a workbook without any
        // worksheet gives an empty list and still succeeds, while the other two modes report an
        // error.
        QVector<int> wanted;
        if (allSheets) {
            for (int i = 0; i < entries.size(); ++i)
                if (!entries[i].part.isEmpty())
                    wanted.append(i);
        } else if (!sheetName.isEmpty()) {
            // The name must match exactly, case included, and a sheet that is no worksheet counts
            // as not found.
            for (int i = 0; i < entries.size() && wanted.isEmpty(); ++i)
                if (entries[i].name == sheetName && !entries[i].part.isEmpty())
                    wanted.append(i);
            if (wanted.isEmpty()) {
                *m_error = SheetNotFoundText(sheetName);
                return false;
            }
        } else {
            // The active tab may be out of range or a chart sheet; the first real worksheet then
            // takes its place. Setting active to -1 marks the search as open and also ends the
            // loop at the first hit.
            if (active < 0 || active >= entries.size() || entries[active].part.isEmpty()) {
                active = -1;
                for (int i = 0; i < entries.size() && active < 0; ++i)
                    if (!entries[i].part.isEmpty())
                        active = i;
            }
            if (active < 0) {
                *m_error = FormatText(LangText(91307, "The file %s holds no worksheet"), {m_fileName});
                return false;
            }
            wanted.append(active);
        }

        // Must come before readSheet, which resolves string and style indexes at once. It is
        // skipped when no sheet is to be read.
        if (!wanted.isEmpty() && !readSharedParts())
            return false;
        for (int i : wanted) {
            Sheet sheet;
            sheet.name = entries[i].name;
            if (!readSheet(entries[i].part, &sheet))
                return false;
            sheets->append(std::move(sheet));
        }
        return true;
    }

private:
    bool readPart(const QString &part, QByteArray *data, bool *missing = nullptr)
    {
        bool absent = false;
        const bool ok = m_zip.read(part, data, &absent, m_error);
        if (missing)
            *missing = absent;
        return ok;
    }

    bool xmlFault(const QString &part, const QXmlStreamReader &xml)
    {
        return xmlFault(part, QStringLiteral("line %1: %2").arg(xml.lineNumber()).arg(xml.errorString()));
    }

    bool xmlFault(const QString &part, const QString &fault)
    {
        *m_error = DamagedText(m_fileName, part + QStringLiteral(", ") + fault);
        return false;
    }

    // Returns false both for an unreadable part and for faulty XML; *missing is true only when the
    // part does not exist, so a caller can tell an optional part from a damaged one.
    bool readRelations(const QString &part, const QString &source, QHash<QString, Relation> *relations, bool *missing)
    {
        QByteArray data;
        if (!readPart(part, &data, missing))
            return false;
        QString fault;
        return ParseRelations(data, source, relations, &fault) || xmlFault(part, fault);
    }

    bool readWorkbook(QVector<SheetEntry> *entries, int *active)
    {
        bool missing = false;
        QHash<QString, Relation> rootRelations;
        // Only an absent root relations part is forgiven; a damaged one fails the read.
        if (!readRelations(QStringLiteral("_rels/.rels"), QString(), &rootRelations, &missing)) {
            if (!missing)
                return false;
            m_error->clear(); // the usual place of the workbook serves
        }
        m_workbookPart = QStringLiteral("xl/workbook.xml");
        for (const Relation &r : std::as_const(rootRelations))
            if (TypeIs(r.type, u"officeDocument"))
                m_workbookPart = r.target;

        QByteArray data;
        if (!readPart(m_workbookPart, &data))
            return false;
        // The sheets are kept with their relation ids first, since the relations that turn the ids
        // into parts are read further down.
        QVector<QPair<QString, QString>> sheetList;
        QXmlStreamReader xml(data);
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            if (xml.name() == u"sheet") {
                sheetList.append({Attribute(xml, u"name"), Attribute(xml, u"id")});
            } else if (xml.name() == u"workbookView" && !Attribute(xml, u"activeTab").isEmpty()) {
                *active = Attribute(xml, u"activeTab").toInt();
            } else if (xml.name() == u"workbookPr") {
                const QString v = Attribute(xml, u"date1904");
                m_date1904 = v == u"1" || v == u"true";
            }
        }
        if (xml.hasError())
            return xmlFault(m_workbookPart, xml);

        if (!readRelations(RelationsPartOf(m_workbookPart), m_workbookPart, &m_relations, &missing))
            return false;
        for (const auto &[name, id] : sheetList) {
            // An id without a relation gives an empty Relation, whose type matches nothing, so the
            // sheet gets an empty part and is treated as no worksheet.
            const Relation r = m_relations.value(id);
            entries->append({name, TypeIs(r.type, u"worksheet") ? r.target : QString()});
        }
        return true;
    }

    bool readSharedParts()
    {
        QByteArray data;
        // The parts are found by relation type, not by a fixed name. A workbook may lack either
        // relation, but a part that is named and cannot be read is an error.
        for (const Relation &r : std::as_const(m_relations)) {
            if (TypeIs(r.type, u"sharedStrings")) {
                if (!readPart(r.target, &data))
                    return false;
                QXmlStreamReader xml(data);
                while (!xml.atEnd()) {
                    // One entry for each "si", even an empty one, because cells refer to the
                    // strings by position.
                    if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"si")
                        m_sharedStrings.append(ReadRichText(xml));
                }
                if (xml.hasError())
                    return xmlFault(r.target, xml);
            } else if (TypeIs(r.type, u"styles")) {
                if (!readPart(r.target, &data))
                    return false;
                m_dateStyles = ParseDateStyles(data);
            }
        }
        return true;
    }

    bool readSheet(const QString &part, Sheet *sheet)
    {
        QByteArray data;
        if (!readPart(part, &data))
            return false;
        QXmlStreamReader xml(data);
        // Steps into the root element; the loops below then walk its children level by level.
        // Every child must be either read to its end or skipped, or the next call would descend
        // into it.
        if (!xml.readNextStartElement())
            return xmlFault(part, xml);
        // The row number is optional: a row without one follows the row before it, starting from
        // 0. A row after number 5 is thus row 6, held here as 5.
        int row = -1;
        while (xml.readNextStartElement()) {
            if (xml.name() != u"sheetData") {
                xml.skipCurrentElement();
                continue;
            }
            while (xml.readNextStartElement()) {
                if (xml.name() != u"row") {
                    xml.skipCurrentElement();
                    continue;
                }
                const QString r = Attribute(xml, u"r");
                if (r.isEmpty()) {
                    ++row;
                } else {
                    bool ok = false;
                    row = r.toInt(&ok) - 1;
                    if (!ok || row < 0 || row >= MaxRows)
                        return badCell(part, r);
                }
                int column = -1;
                while (xml.readNextStartElement()) {
                    if (xml.name() != u"c") {
                        xml.skipCurrentElement();
                        continue;
                    }
                    if (!readCell(part, xml, row, &column, sheet))
                        return false;
                }
            }
        }
        // An XML fault makes readNextStartElement return false on each level, just as a normal end
        // does, so only this test tells them apart.
        if (xml.hasError())
            return xmlFault(part, xml);
        return true;
    }

    bool badCell(const QString &part, QStringView ref)
    {
        *m_error = DamagedText(m_fileName, FormatText(LangText(91331, "%s has a cell out of place (%s)"), {part, ref.toString()}));
        return false;
    }

    // Adds at most one cell to the sheet and leaves the reader on the end of the "c" element.
    // *column carries the position from cell to cell within the row, and is updated for empty
    // cells too.
    bool readCell(const QString &part, QXmlStreamReader &xml, int row, int *column, Sheet *sheet)
    {
        // Kept in a local because ref and type are views into it and are still used after the
        // reader has moved on to the child elements.
        const QXmlStreamAttributes attributes = xml.attributes();
        const QStringView ref = Attribute(attributes, u"r");
        if (ref.isEmpty()) {
            // A cell without a reference takes the column after the previous one: after "C5" comes
            // D. There is no reference to name in the error, so it gives the row number instead.
            if (++*column >= MaxColumns)
                return badCell(part, QString::number(row + 1));
        } else {
            int refRow = 0;
            // The reference must agree with the row it stands in, so "B7" inside row 6 is refused.
            if (!ParseCellReference(ref, &refRow, column) || refRow != row)
                return badCell(part, ref);
        }
        const QStringView type = Attribute(attributes, u"t");
        // A missing style attribute reads as 0, the first cell style.
        const int style = Attribute(attributes, u"s").toInt();
        QString value, inlineText;
        bool hasValue = false, hasInline = false;
        while (xml.readNextStartElement()) {
            if (xml.name() == u"v") {
                value = xml.readElementText();
                hasValue = true;
            } else if (xml.name() == u"is") {
                inlineText = ReadRichText(xml);
                hasInline = true;
            } else {
                xml.skipCurrentElement();
            }
        }
        if (xml.hasError())
            return xmlFault(part, xml);

        Cell cell;
        cell.row = row;
        cell.column = *column;
        // Tested before the check for a value, because an inline string normally has its text in
        // "is" and no "v" at all.
        if (type == u"inlineStr") {
            cell.text = hasInline ? inlineText : DecodeEscapes(value);
        } else if (!hasValue || type == u"e") {
            return true; // empty, or an error value: no text
        } else if (type == u"s") {
            bool ok = false;
            const int index = value.toInt(&ok);
            // The index comes from the file, so it is checked before the list is accessed.
            if (!ok || index < 0 || index >= m_sharedStrings.size())
                return badCell(part, ref);
            cell.text = m_sharedStrings[index];
        } else if (type == u"str") {
            cell.text = DecodeEscapes(value);
        } else if (type == u"b") {
            cell.text = value.trimmed() == u"1" || value.trimmed() == u"true" ? QStringLiteral("TRUE")
                                                                              : QStringLiteral("FALSE");
        } else if (type == u"d") {
            cell.text = value.trimmed();
        } else {
            bool ok = false;
            const double number = value.toDouble(&ok);
            if (ok) {
                // A style index outside the list counts as no date, and the number is shown
                // plainly.
                const bool date = style >= 0 && style < m_dateStyles.size() && m_dateStyles[style];
                cell.text = date ? FormatDate(number, m_date1904) : FormatNumber(number);
                // Only a plain number is flagged as one. A date keeps its serial in value, but
                // with the flag off WriteXlsx stores its text as a string.
                cell.number = !date;
                cell.value = number;
            } else {
                cell.text = value.trimmed();
            }
        }
        // Cells without text are dropped and do not count towards the limit.
        if (cell.text.isEmpty())
            return true;
        // Counted over all the sheets read, which a rewrite holds at once.
        if (++m_cellCount > SpreadsheetMaxCells) {
            *m_error = FormatText(LangText(91332, "The file %s holds more than %s cells"), {m_fileName, QString::number(SpreadsheetMaxCells)});
            return false;
        }
        sheet->cells.append(std::move(cell));
        return true;
    }

    QString m_fileName;
    ZipFile m_zip;
    QString *m_error;
    QString m_workbookPart;
    QHash<QString, Relation> m_relations;
    QStringList m_sharedStrings;
    QVector<bool> m_dateStyles;
    bool m_date1904 = false;
    qint64 m_cellCount = 0;
};

} // namespace

namespace SpreadsheetDetail {

bool ReadXlsx(const QString &fileName, bool allSheets, const QString &sheetName, QVector<Sheet> *sheets, QString *error)
{
    sheets->clear();
    XlsxReader reader(fileName, error);
    if (reader.read(allSheets, sheetName, sheets))
        return true;
    // read() appends sheet by sheet and may fail at a later one, so the sheets already read are
    // removed: the caller gets all the wanted sheets or none.
    sheets->clear();
    return false;
}

bool WriteXlsx(const QString &fileName, const QVector<Sheet> &sheets, int activeSheet, QString *error)
{
    const QFileInfo target(fileName);
    // libxlsxwriter opens its file by name, so QSaveFile cannot serve: write
    // beside the target and rename over it once the workbook is complete.
    QTemporaryFile temporary(target.absolutePath() + QStringLiteral("/.") + target.fileName() +
                             QStringLiteral(".XXXXXX"));
    // Opening creates the file and so reserves its unique name. After close() the object still
    // owns it and deletes it on every early return. It lies in the target's folder, so the rename
    // stays within one file system.
    if (!temporary.open()) {
        *error = FormatText(LangText(91333, "Cannot write the file %s: %s"), {fileName, temporary.errorString()});
        return false;
    }
    const QString temporaryName = temporary.fileName();
    temporary.close();

    const QByteArray path = QFile::encodeName(temporaryName);
    lxw_workbook *workbook = workbook_new(path.constData());
    if (!workbook) {
        *error = FormatText(LangText(91334, "Cannot write the file %s"), {fileName});
        return false;
    }
    QString fault;
    // A fault in the inner loop breaks only out of that loop; the test of fault here then stops
    // the remaining sheets, and the first message is the one reported.
    for (int i = 0; i < sheets.size() && fault.isEmpty(); ++i) {
        const Sheet &sheet = sheets[i];
        const QByteArray name = sheet.name.toUtf8();
        lxw_worksheet *worksheet = workbook_add_worksheet(workbook, name.constData());
        // libxlsxwriter returns null for a name it rejects, such as one that is too long, holds a
        // forbidden character or is already used in the workbook.
        if (!worksheet) {
            fault = FormatText(LangText(91335, "the worksheet name %s is not allowed"), {sheet.name});
            break;
        }
        if (i == activeSheet)
            worksheet_activate(worksheet);
        for (const Cell &cell : sheet.cells) {
            lxw_error result;
            if (cell.number) {
                result =
                    worksheet_write_number(worksheet, lxw_row_t(cell.row), lxw_col_t(cell.column), cell.value, nullptr);
            } else {
                // Never worksheet_write_formula: a text beginning with '=' stays text.
                const QByteArray text = cell.text.toUtf8();
                result = worksheet_write_string(worksheet, lxw_row_t(cell.row), lxw_col_t(cell.column),
                                                text.constData(), nullptr);
            }
            if (result != LXW_NO_ERROR) {
                // Cell positions count from 0 and the message from 1, so row 11 and column 27 are
                // reported as AB12.
                fault = FormatText(LangText(91336, "cell %s%s of the worksheet %s: %s"),
                                   {SpreadsheetColumnName(cell.column + 1), QString::number(cell.row + 1), sheet.name,
                                    QString::fromUtf8(lxw_strerror(result))});
                break;
            }
        }
    }
    // Called after a fault too, since it also frees the workbook; the file it then writes is
    // discarded with the temporary one. An earlier fault takes precedence over the one from
    // closing.
    const lxw_error closed = workbook_close(workbook);
    if (fault.isEmpty() && closed != LXW_NO_ERROR)
        fault = QString::fromUtf8(lxw_strerror(closed));
    if (fault.isEmpty()) {
        // A new file gets the usual permissions, an existing one keeps its own.
        const QFile::Permissions permissions =
            target.exists() ? QFile::permissions(fileName)
                            : QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
        // Set before the rename, so that the file never appears under its final name with the
        // narrow permissions of a temporary file.
        QFile::setPermissions(temporaryName, permissions);
        if (std::rename(path.constData(), QFile::encodeName(fileName).constData()) != 0)
            fault = QString::fromLocal8Bit(std::strerror(errno));
    }
    if (!fault.isEmpty()) {
        *error = FormatText(LangText(91333, "Cannot write the file %s: %s"), {fileName, fault});
        return false; // the temporary file goes with `temporary`
    }
    // The file now lives under the target's name, so the object must no longer try to delete the
    // temporary one.
    temporary.setAutoRemove(false);
    return true;
}

} // namespace SpreadsheetDetail
