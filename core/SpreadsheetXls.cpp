// The legacy .xls format (BIFF in a compound file), read with libfreexl.
#include "core/Spreadsheet.h"
#include "core/Language.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <freexl.h>

using namespace SpreadsheetDetail;

namespace {

// Owns the library's handle, so that each early return in ReadXls closes it. It cannot be copied,
// as two owners would close the same handle twice.
class XlsHandle {
public:
    XlsHandle() = default;
    ~XlsHandle()
    {
        if (handle)
            freexl_close(handle);
    }
    XlsHandle(const XlsHandle &) = delete;
    XlsHandle &operator=(const XlsHandle &) = delete;

    // Public because freexl_open writes through its address; while it is null the destructor has
    // nothing to close.
    const void *handle = nullptr;
};

// Codes without a text of their own share the default, where the number tells them apart.
QString FaultText(const QString &fileName, int code)
{
    switch (code) {
    case FREEXL_FILE_NOT_FOUND:
        return FormatText(LangText(91303, "Cannot open the file %s"), {fileName});
    case FREEXL_INSUFFICIENT_MEMORY:
        return FormatText(LangText(91304, "Not enough memory to read the file %s"), {fileName});
    case FREEXL_UNSUPPORTED_CHARSET:
        return FormatText(LangText(91305, "The file %s uses a character set that cannot be read"), {fileName});
    default:
        return FormatText(LangText(91306, "The file %s is damaged or is no .xls spreadsheet (code %s)"), {fileName, QString::number(code)});
    }
}

// The sheets wanted, by index; false with *error when the named one is missing.
bool PickSheets(const void *handle, const QString &fileName, bool allSheets, const QString &sheetName,
                QVector<QPair<unsigned short, QString>> *picked, QString *error)
{
    unsigned int count = 0;
    int rc = freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &count);
    if (rc != FREEXL_OK) {
        *error = FaultText(fileName, rc);
        return false;
    }
    // The library takes the index as unsigned short. Without the second bound, index 65536 would
    // be cast to 0 and name the first sheet again.
    for (unsigned int i = 0; i < count && i <= 0xFFFF; ++i) {
        const char *utf8 = nullptr;
        rc = freexl_get_worksheet_name(handle, static_cast<unsigned short>(i), &utf8);
        if (rc != FREEXL_OK) {
            *error = FaultText(fileName, rc);
            return false;
        }
        const QString name = QString::fromUtf8(utf8);
        // A name must match exactly, letter case included; an empty sheetName takes the first
        // sheet, as nothing is picked yet at index 0.
        if (allSheets || name == sheetName || (sheetName.isEmpty() && picked->isEmpty()))
            picked->append({static_cast<unsigned short>(i), name});
        if (!allSheets && !picked->isEmpty())
            break;
    }
    // With allSheets an empty workbook is no error: the list simply stays empty.
    if (!allSheets && picked->isEmpty()) {
        *error = sheetName.isEmpty() ? FormatText(LangText(91307, "The file %s holds no worksheet"), {fileName})
                                     : SheetNotFoundText(sheetName);
        return false;
    }
    return true;
}

// The dimensions are those of the sheet selected in the library, so the caller selects it first;
// sheetName serves only the message. The product is taken in 64 bits.
bool CheckSize(const void *handle, const QString &fileName, const QString &sheetName, unsigned int *rows,
               unsigned short *columns, QString *error)
{
    const int rc = freexl_worksheet_dimensions(handle, rows, columns);
    if (rc != FREEXL_OK) {
        *error = FaultText(fileName, rc);
        return false;
    }
    if (qint64(*rows) * *columns > SpreadsheetMaxCells) {
        *error = QStringLiteral("The worksheet %1 of the file %2 has more than %3 cells")
                     .arg(sheetName, fileName)
                     .arg(SpreadsheetMaxCells);
        return false;
    }
    return true;
}

// The library allocates the whole cell grid of every sheet, as large as the
// sheet's DIMENSIONS record claims, as soon as it opens a file: a tiny file
// could claim gigabytes. So the claims are summed first, from the workbook
// stream of the compound file.
class ClaimedCells {
public:
    explicit ClaimedCells(const QByteArray &file) : m_file(file) {}

    // False when the container cannot be followed; else *cells is the sum.
    bool count(qint64 *cells)
    {
        QByteArray stream;
        if (!workbookStream(&stream))
            return false;
        *cells = 0;
        // These two check no range. The loop condition covers the 4 header bytes, the test of body
        // + size covers the record, and the smallest size asked for below covers the fields read.
        const auto u16 = [&](qsizetype at) { return qFromLittleEndian<quint16>(stream.constData() + at); };
        const auto u32 = [&](qsizetype at) { return qFromLittleEndian<quint32>(stream.constData() + at); };
        // A record is a 2-byte type, a 2-byte size and that many bytes of body. Even a record of
        // size 0 moves on by 4, so the loop ends.
        for (qsizetype at = 0; at + 4 <= stream.size();) {
            const quint16 type = u16(at), size = u16(at + 2);
            const qsizetype body = at + 4;
            if (body + size > stream.size())
                break;
            qint64 rows = 0, columns = 0;
            // The fields hold the last used row and column plus 1, so the area counts from A1 even
            // when the first used cell lies further on: 100 and 20 add 2000 cells. The longer
            // record has 32-bit row numbers, the shorter one 16-bit, which moves the column field.
            if (type == 0x0200 && size >= 14) { // BIFF8
                rows = u32(body + 4);
                columns = u16(body + 10);
            } else if ((type == 0x0200 && size >= 10) || (type == 0x0000 && size == 8)) { // BIFF2 to 5
                rows = u16(body + 2);
                columns = u16(body + 6);
            }
            *cells += rows * columns;
            // Too many cells is no fault of the container, so the result is still true and ReadXls
            // compares the sum itself. Stopping here also keeps the sum far from overflowing.
            if (*cells > SpreadsheetMaxCells)
                return true;
            at = body + size;
        }
        return true;
    }

private:
    static constexpr quint32 EndOfChain = 0xFFFFFFFE;

    // A read outside the file gives EndOfChain, which ends a chain and, as a sector number,
    // exceeds the number of sectors, so callers need no range test of their own.
    quint32 u32(qsizetype at) const
    {
        return at >= 0 && at + 4 <= m_file.size() ? qFromLittleEndian<quint32>(m_file.constData() + at) : EndOfChain;
    }

    // The sectors of a chain, concatenated; false on a broken or looping chain.
    static bool chain(const QByteArray &area, qsizetype base, int sectorSize, const QVector<quint32> &table,
                      quint32 start, qint64 size, QByteArray *out)
    {
        // base is where sector 0 begins in area: one sector into the file, behind the header, but
        // 0 in the mini stream. A negative size means that the length is unknown and the chain is
        // followed to its end.
        out->clear();
        qsizetype steps = 0;
        for (quint32 id = start; id != EndOfChain && (size < 0 || out->size() < size); ++steps) {
            const qsizetype at = base + qsizetype(id) * sectorSize;
            // A chain without repeats has no more sectors than the table has entries, so more
            // steps than that prove a loop. The tests of id and at must precede append() and
            // table[id], which read without a check.
            if (id >= quint32(table.size()) || at + sectorSize > area.size() || steps > table.size())
                return false;
            out->append(area.constData() + at, sectorSize);
            id = table[id];
        }
        if (size >= 0) {
            // The chain ended before the stated size. Otherwise the rest of the last sector is cut
            // off: 5000 bytes take ten sectors of 512, and 5120 become 5000.
            if (out->size() < size)
                return false;
            out->truncate(size);
        }
        return true;
    }

    // Up to three odd bytes at the end are dropped by the division.
    static QVector<quint32> Entries(const QByteArray &data)
    {
        QVector<quint32> entries(data.size() / 4);
        for (qsizetype i = 0; i < entries.size(); ++i)
            entries[i] = qFromLittleEndian<quint32>(data.constData() + 4 * i);
        return entries;
    }

    // Goes from the header to the allocation table, which links the sectors of each chain, then to
    // the directory, and from the workbook's entry there to its stream. Each stage needs the one
    // before it.
    bool workbookStream(QByteArray *stream) const
    {
        // The header fields lie in the first 512 bytes, and the next read uses constData() without
        // the range test of u32().
        if (m_file.size() < 512)
            return false;
        // The header holds the sector size as a power of two: 9 gives 512 bytes and 12 gives 4096.
        // Refusing the rest also keeps the shift below within range.
        const int shift = qFromLittleEndian<quint16>(m_file.constData() + 30);
        if (shift != 9 && shift != 12)
            return false;
        const int sectorSize = 1 << shift;
        // Sectors after the header; a file shorter than two sectors has none
        // (and a negative count would let every sector number pass below).
        const qsizetype sectors = m_file.size() / sectorSize - 1;
        if (sectors <= 0)
            return false;
        // Table entries have 4 bytes, so a sector of 512 bytes holds 128.
        const int perSector = sectorSize / 4;

        // The sectors that hold the allocation table: 109 in the header, the
        // rest in a chain of their own.
        QVector<quint32> tableSectors;
        const quint32 tableCount = u32(44);
        // The 109 entries fill the header from byte 76 to 511. tableCount is only the file's
        // claim, so the loop has a bound of its own.
        for (int i = 0; i < 109 && quint32(tableSectors.size()) < tableCount; ++i)
            tableSectors.append(u32(76 + 4 * i));
        quint32 next = u32(68);
        // In a sector of this chain the last entry is the number of the next one, so 512 bytes
        // give 127 table sectors and a link. A number outside the file ends the chain, EndOfChain
        // included, while guard stops a chain that loops.
        for (qsizetype guard = 0; next < quint32(sectors) && quint32(tableSectors.size()) < tableCount; ++guard) {
            if (guard > sectors)
                return false;
            const qsizetype at = qsizetype(next + 1) * sectorSize;
            for (int i = 0; i < perSector - 1 && quint32(tableSectors.size()) < tableCount; ++i)
                tableSectors.append(u32(at + 4 * i));
            next = u32(at + 4 * (perSector - 1));
        }
        QByteArray tableBytes;
        // Each sector must lie wholly in the file, as append() copies from the raw pointer. Sector
        // n begins at (n + 1) * sectorSize because the header takes the first place.
        for (quint32 sector : std::as_const(tableSectors)) {
            if (sector >= quint32(sectors))
                return false;
            tableBytes.append(m_file.constData() + qsizetype(sector + 1) * sectorSize, sectorSize);
        }
        const QVector<quint32> table = Entries(tableBytes);

        QByteArray directory;
        // The header gives the directory's first sector but no length, hence -1. At least one
        // entry of 128 bytes must be there: the first is the root, whose fields are read below for
        // the mini stream.
        if (!chain(m_file, sectorSize, sectorSize, table, u32(48), -1, &directory) || directory.size() < 128)
            return false;
        const auto dirU32 = [&](qsizetype at) { return qFromLittleEndian<quint32>(directory.constData() + at); };
        for (qsizetype entry = 0; entry + 128 <= directory.size(); entry += 128) {
            // The length counts bytes and includes the closing zero: "Workbook" is stored as 18,
            // and 18 / 2 - 1 gives 8 characters. The cap of 64 is the size of the name field, and
            // max() turns a length of 0 into an empty name.
            const int nameBytes = std::min<int>(qFromLittleEndian<quint16>(directory.constData() + entry + 64), 64);
            const QString name = QString::fromUtf16(reinterpret_cast<const char16_t *>(directory.constData() + entry),
                                                    std::max(0, nameBytes / 2 - 1));
            // Type 2 marks a stream. compare() gives 0 for equal texts, so the entry is skipped
            // when it matches neither name; "Book" is what older BIFF versions use.
            if (directory[entry + 66] != 2 ||
                (name.compare(u"Workbook", Qt::CaseInsensitive) && name.compare(u"Book", Qt::CaseInsensitive)))
                continue;
            const quint32 start = dirU32(entry + 116), size = dirU32(entry + 120);
            // The header field at 56 is the size from which a stream lies in ordinary sectors.
            if (size >= u32(56))
                return chain(m_file, sectorSize, sectorSize, table, start, size, stream);
            // A small stream lives in the mini stream, in 64-byte sectors.
            QByteArray miniStream, miniTableBytes;
            // The root entry gives the start and size of the mini stream, and the header field at
            // 60 the start of its own allocation table. Numbers in that table count 64-byte
            // sectors from the beginning of the mini stream: number 3 begins at byte 192.
            return chain(m_file, sectorSize, sectorSize, table, dirU32(116), dirU32(120), &miniStream) &&
                   chain(m_file, sectorSize, sectorSize, table, u32(60), -1, &miniTableBytes) &&
                   chain(miniStream, 0, 64, Entries(miniTableBytes), start, size, stream);
        }
        return false;
    }

    // Only a reference, so the bytes must outlive the object; in ReadXls, content does.
    const QByteArray &m_file;
};

} // namespace

namespace SpreadsheetDetail {

// On each failure *sheets is left empty, also when earlier sheets were already read, so a caller
// never gets part of a workbook.
bool ReadXls(const QString &fileName, bool allSheets, const QString &sheetName, QVector<Sheet> *sheets, QString *error)
{
    sheets->clear();
    // Tested before readAll() below takes the whole file into memory.
    if (QFileInfo(fileName).size() > SpreadsheetMaxPartSize) {
        *error = FormatText(LangText(91309, "The file %s is too large to read: more than %s MiB"),
                            {fileName, QString::number(SpreadsheetMaxPartSize / (1024 * 1024))});
        return false;
    }
    {
        // The inner block closes the file and frees its bytes before the library opens the same
        // file by name.
        QFile file(fileName);
        if (!file.open(QIODevice::ReadOnly)) {
            *error = FormatText(LangText(91310, "Cannot open the file %s: %s"), {fileName, file.errorString()});
            return false;
        }
        const QByteArray content = file.readAll();
        qint64 cells = 0;
        if (!ClaimedCells(content).count(&cells)) {
            *error = FormatText(LangText(91311, "The file %s is damaged or is no .xls spreadsheet"), {fileName});
            return false;
        }
        if (cells > SpreadsheetMaxCells) {
            *error = FormatText(LangText(91312, "The sheets of the file %s have more than %s cells"),
                                {fileName, QString::number(SpreadsheetMaxCells)});
            return false;
        }
    }

    // The file is handed to the library only after the container and the
    // sheet sizes were checked above. The library still reads the untrusted
    // records itself, and on some crafted files a checked build shows it
    // reading past a buffer of its own; it does not crash the program.
    XlsHandle xls;
    int rc = freexl_open(QFile::encodeName(fileName).constData(), &xls.handle);
    if (rc != FREEXL_OK) {
        *error = FaultText(fileName, rc);
        return false;
    }
    unsigned int password = 0;
    // Only a clear answer refuses the file; when the query itself fails, reading goes on.
    if (freexl_get_info(xls.handle, FREEXL_BIFF_PASSWORD, &password) == FREEXL_OK &&
        password == FREEXL_BIFF_OBFUSCATED) {
        *error = FormatText(LangText(91313, "The file %s is protected by a password"), {fileName});
        return false;
    }
    QVector<QPair<unsigned short, QString>> picked;
    if (!PickSheets(xls.handle, fileName, allSheets, sheetName, &picked, error))
        return false;
    for (const auto &[index, name] : std::as_const(picked)) {
        // The size and the cells are asked of the selected sheet, so this must come before
        // CheckSize and freexl_get_cell_value.
        rc = freexl_select_active_worksheet(xls.handle, index);
        unsigned int rows = 0;
        unsigned short columns = 0;
        if (rc != FREEXL_OK) {
            *error = FaultText(fileName, rc);
            sheets->clear();
            return false;
        }
        // The claims were summed from the raw records; this tests the library's own dimensions,
        // which bound the two loops below.
        if (!CheckSize(xls.handle, fileName, name, &rows, &columns, error)) {
            sheets->clear();
            return false;
        }
        Sheet sheet;
        sheet.name = name;
        for (unsigned int r = 0; r < rows; ++r) {
            for (unsigned short c = 0; c < columns; ++c) {
                FreeXL_CellValue value;
                rc = freexl_get_cell_value(xls.handle, r, c, &value);
                if (rc != FREEXL_OK) {
                    *error = FaultText(fileName, rc);
                    sheets->clear();
                    return false;
                }
                Cell cell;
                cell.row = int(r);
                cell.column = c;
                switch (value.type) {
                case FREEXL_CELL_INT:
                    cell.text = QString::number(value.value.int_value);
                    cell.number = true;
                    cell.value = value.value.int_value;
                    break;
                case FREEXL_CELL_DOUBLE:
                    cell.text = FormatNumber(value.value.double_value);
                    cell.number = true;
                    cell.value = value.value.double_value;
                    break;
                case FREEXL_CELL_TEXT:
                case FREEXL_CELL_SST_TEXT:
                // Dates and times arrive as text and stay text, with number left false.
                case FREEXL_CELL_DATE:
                case FREEXL_CELL_DATETIME:
                case FREEXL_CELL_TIME:
                    cell.text = QString::fromUtf8(value.value.text_value);
                    break;
                // An empty cell, or one of another type, keeps its empty text and is dropped
                // below.
                default:
                    break;
                }
                // Keeps the list sparse and its texts never empty; a number that is not finite
                // also ends here, since FormatNumber gives "" for it.
                if (!cell.text.isEmpty())
                    sheet.cells.append(std::move(cell));
            }
        }
        // A sheet without cells is added too, so there is one entry for each sheet picked, as
        // ReadSpreadsheet needs when it expects exactly one.
        sheets->append(std::move(sheet));
    }
    return true;
}

} // namespace SpreadsheetDetail
