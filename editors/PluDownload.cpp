/*
 * Turns a range of the PLU table into byte images in memory and saves them as task files, with the
 * outcome in a PluDownloadResult. Both builders start from the same list of rows sorted by PLU
 * number and refuse duplicates before they go on, because slots and list entries are worked out
 * from the numbers alone. The full download makes one pass for the PLU records and a second for
 * the extra barcodes, which also marks records of the first. Problems found on the way are
 * collected, and writing begins only when there are none. The kind of download is set last, so an
 * early return leaves it empty.
 */
#include "editors/PluDownload.h"

#include "core/Language.h"
#include "core/ModelLimits.h"
#include "core/SysInfo.h"
#include "core/WorkFiles.h"
#include "core/table/SaveFile.h"
#include "core/table/TdxMemData.h"
#include "editors/PluRecord.h"

#include <QFile>

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

namespace {

// So many problem lines are shown; the rest are counted.
constexpr int MaxErrorLines = 30;

// Sorting moves these pairs and not the table's records; pos leads back to the record's fields.
struct PluRow {
    int pluNo;
    int pos; // storage position
};

// The rows with a PLU number in ascending number order (equal numbers in
// storage order), as "select * from dxMDPLU order by PluNo" gives them.
std::vector<PluRow> RowsByNumber(const TdxMemData &t, int pluNoField)
{
    std::vector<PluRow> rows;
    const int count = t.storedRecordCount();
    rows.reserve(std::size_t(count));
    for (int pos = 0; pos < count; ++pos) {
        const QVariant v = t.storedValue(pluNoField, pos);
        if (!v.isNull())
            rows.push_back({v.toInt(), pos});
    }
    // The ascending order is a precondition of the code below: Duplicates compares neighbours
    // only, and the loops over the rows break at the first number past their limit.
    std::stable_sort(rows.begin(), rows.end(), [](const PluRow &a, const PluRow &b) { return a.pluNo < b.pluNo; });
    return rows;
}

// Needs rows sorted by number. The look at found.back() lists a number once however often it
// occurs: 5, 5, 5, 9, 9 gives 5, 9.
QList<int> Duplicates(const std::vector<PluRow> &rows, int from, int to)
{
    QList<int> found;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const int n = rows[i].pluNo;
        if (n == rows[i - 1].pluNo && n >= from && n <= to && (found.isEmpty() || found.back() != n))
            found << n;
    }
    return found;
}

QString DuplicatesError(const QList<int> &numbers)
{
    QStringList list;
    for (int n : numbers)
        list << QString::number(n);
    return FormatText(LangText(91347, "The PLU table holds these PLU numbers more than once: %s. Every PLU number "
                                     "may occur only once; correct the table and try again."),
                      {list.join(QStringLiteral(", "))});
}

// Past the limit only surplus grows, so the list stays short while it still shows that the build
// failed.
void AddError(QStringList &errors, int &surplus, const QString &text)
{
    if (errors.size() < MaxErrorLines)
        errors << text;
    else
        ++surplus;
}

// Call it once, after the last AddError, since the line it adds goes beyond the limit: 34 problems
// give 30 lines and "... and 4 more."
void CloseErrors(QStringList &errors, int surplus)
{
    if (surplus > 0)
        errors << QStringLiteral("... and %1 more.").arg(surplus);
}

// Calling an empty std::function would throw, so a caller without a progress display is let
// through here.
void Report(const PluProgress &progress, int value, int maximum, const QString &text)
{
    if (progress)
        progress(value, maximum, text);
}

// Writes data under a new task-file name (created exclusively, then replaced
// as a whole); the name, or empty with *error.
QString WriteTaskFile(const QString &prefix, const QByteArray &data, QString *error)
{
    QString nameError;
    const QString name = MakeTaskFileName(prefix, &nameError);
    if (name.isEmpty()) {
        *error = FormatText(LangText(91348, "The file for the download could not be created: %s"), {nameError});
        return {};
    }
    QString why;
    if (WriteFileWhole(name, data, &why))
        return name;
    *error = FormatText(LangText(91349, "The file %s could not be written: %s"), {name, why});
    // Takes away what the failed write may have left under the new name.
    QFile::remove(name);
    return {};
}

// Low byte first: 300 becomes 0x2C 0x01. The order of the list is kept.
QByteArray DeleteListImage(const QList<int> &numbers)
{
    QByteArray out;
    out.reserve(numbers.size() * 2);
    for (int n : numbers) {
        out.append(char(n & 0xFF));
        out.append(char((n >> 8) & 0xFF));
    }
    return out;
}

} // namespace

QList<int> DuplicatePluNumbers(const TdxMemData &plu)
{
    const int pluNo = plu.fieldIndex(QStringLiteral("PluNo"));
    // Without a PluNo column there are no numbers to compare, so the list is empty.
    if (pluNo < 0)
        return {};
    return Duplicates(RowsByNumber(plu, pluNo), std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
}

PluDownloadResult Download(const TdxMemData &plu, int from, int to, const PluProgress &progress)
{
    PluDownloadResult r;
    const int machineType = MachineType;
    const PluRecordLayout layout = PluRecordLayout::of(machineType, IsTicketMode);
    const int recordSize = layout.size;
    const int capacity = ExtraBarcodeCapacity(machineType);
    const int maxPlu = MaxPluCount;
    // Bounds the index j of the extra-barcode loop, whatever the setting holds.
    const int maxExtra = std::clamp(int(MaxExtraBarcodes), 0, PluTableExtraBarcodeFields);
    PluNameLength = PluRecordNameWidth;

    // PLU 0 does not exist, and the register holds no number above its table.
    from = std::max(from, 1);
    // Records and delete entries stop at top, while the progress maximum below still follows the
    // To that was asked for.
    const int top = std::min(to, maxPlu);

    const PluColumns c(plu);
    const std::vector<PluRow> rows = RowsByNumber(plu, c.PluNo);
    // Two records of one number would put every later record into the slot
    // of the next number; the extra barcodes of the second would be lost.
    if (const QList<int> dup = Duplicates(rows, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
        !dup.isEmpty()) {
        r.errors << DuplicatesError(dup);
        return r;
    }

    int surplus = 0;

    // The PLU file.
    const QString packing = LangKey(QStringLiteral("L16"), QStringLiteral("Packing..."));
    // This counts numbers but done counts rows, so a range of 100 numbers with 3 PLUs ends at 3 of
    // 100.
    const int rangeCount = std::max(to - from + 1, 0);
    Report(progress, 0, rangeCount, packing);
    QByteArray pluImage;
    if (top >= from)
        pluImage.reserve(qsizetype(top - from + 1) * recordSize);
    QList<int> deleteList;
    // Indexed by the PLU number itself, hence one element more than maxPlu.
    std::vector<char> real(std::size_t(std::max(maxPlu, 0) + 1), 0); // numbers written as real records
    int processedFirst = -1;
    int prev = -1;
    int done = 0;
    QString error;
    for (const PluRow &row : rows) {
        const int n = row.pluNo;
        // Stands before the break, so first may lie above To: with the range 10 to 20 and 35 as
        // the next PLU, first is 35, last is 0 and the image stays empty.
        if (r.first == -1 && n >= from)
            r.first = n;
        if (n > maxPlu || n > to)
            break;
        if (n < from)
            continue;
        // A record's place gives its number, so gaps must be filled. With prev 5 and n 9, the
        // delete list gets 8, 7, 6 and three 0xFF records go in, which puts 9 four records after
        // 5.
        if (prev != -1 && n - prev > 1) {
            for (int m = n - 1; m > prev; --m)
                deleteList << m;
            pluImage.append(qsizetype(n - prev - 1) * recordSize, char(0xFF));
        }
        prev = n;
        if (processedFirst < 0)
            processedFirst = n;
        // The offset is kept instead of a pointer because resize may move the buffer.
        const qsizetype at = pluImage.size();
        pluImage.resize(at + recordSize);
        if (IsRealPlu(plu, c, row.pos)) {
            // A record that fails doesn't end the loop, so one run reports the problems of many
            // PLUs.
            if (!BuildPluRecord(plu, c, row.pos, layout, false, pluImage.data() + at, &error))
                AddError(r.errors, surplus, error);
            real[std::size_t(n)] = 1;
        } else {
            // A blank record still takes up its slot, and its number is cleared on the register as
            // well.
            deleteList << n;
            FillEmptySlot(pluImage.data() + at, recordSize);
        }
        Report(progress, ++done, rangeCount, packing);
    }
    // The highest number actually processed: a PLU above To that ended the
    // loop must not hide the numbers after it from the delete list.
    r.last = prev == -1 ? 0 : prev;

    // The extra-barcode file covers the whole table, in PLU and field order.
    const QString barcodeText = LangKey(QStringLiteral("L298"), QStringLiteral("MultilBarcode Packing..."));
    Report(progress, 0, capacity, barcodeText);
    QByteArray barcodeImage(qsizetype(capacity) * ExtraBarcodeRecordSize, char(0xFF)); // filler records
    int written = 0;
    for (const PluRow &row : rows) {
        const int n = row.pluNo;
        // Only the table's own limits apply here, not From and To; a bad extra barcode outside the
        // range therefore stops the download too.
        if (n < 1)
            continue;
        if (n > maxPlu)
            break;
        bool any = false;
        for (int j = 0; j < maxExtra; ++j) {
            const int f = c.barcode[std::size_t(j)];
            if (f < 0)
                continue;
            const QVariant v = plu.storedValue(f, row.pos);
            if (v.isNull())
                continue;
            const QString code = v.toString();
            if (code.trimmed().isEmpty())
                continue;
            any = true;
            if (!IsBarcodeNumber(code)) {
                AddError(r.errors, surplus,
                         FormatText(LangText(91350, "PLU %s: the extra barcode '%s' is not a number."), {QString::number(n), code}));
                continue;
            }
            // Goes on instead of breaking, so the remaining barcodes are still checked and the
            // dropped ones counted.
            if (written == capacity) {
                ++r.droppedExtraBarcodes;
                continue;
            }
            BuildExtraBarcodeRecord(code, n, barcodeImage.data() + qsizetype(written) * ExtraBarcodeRecordSize, &error);
            ++written;
        }
        // real is set only for numbers packed above, which keeps the offset inside the image. With
        // 5 as the first PLU, number 9 is record 4.
        if (any && machineType == 2 && real[std::size_t(n)] && processedFirst > 0)
            pluImage[qsizetype(n - processedFirst) * recordSize + PluRecordExtraFlagOffset] = 1;
        if (any)
            Report(progress, written, capacity, barcodeText);
    }

    // The numbers of the range before the first and after the last PLU.
    if (processedFirst < 0) {
        for (int m = from; m <= top; ++m)
            deleteList << m;
    } else {
        // For the range 1 to 10 with PLUs 3, 4 (blank) and 7, the whole list reads 4, 6, 5, 1, 2,
        // 8, 9, 10.
        for (int m = from; m < processedFirst; ++m)
            deleteList << m;
        for (int m = r.last + 1; m <= top; ++m)
            deleteList << m;
    }

    if (!r.errors.isEmpty()) {
        CloseErrors(r.errors, surplus);
        return r;
    }

    r.pluFile = WriteTaskFile(QStringLiteral("dnPlu"), pluImage, &error);
    if (r.pluFile.isEmpty()) {
        r.errors << error;
        return r;
    }
    r.barcodeFile = WriteTaskFile(QStringLiteral("dnMbar"), barcodeImage, &error);
    if (r.barcodeFile.isEmpty()) {
        r.errors << error;
        return r;
    }
    if (!deleteList.isEmpty()) {
        r.deleteFile = WriteTaskFile(QStringLiteral("delPlu"), DeleteListImage(deleteList), &error);
        if (r.deleteFile.isEmpty()) {
            r.errors << error;
            return r;
        }
    }

    if (!pluImage.isEmpty()) {
        r.downloadKind = DownloadKindUpdatePlu;
        // Slots count from 0, so PLU 1 goes to slot 0. As the image isn't empty, first is the
        // number of its first record.
        r.startSlot = r.first - 1;
    } else if (!r.deleteFile.isEmpty()) {
        // Nothing to update, but numbers to clear: send the delete list alone.
        r.downloadKind = DownloadKindDeletePlu;
    }
    return r;
}

PluDownloadResult BuildDeletePluFile(const TdxMemData &plu, int from, int to, const PluProgress &progress)
{
    PluDownloadResult r;
    from = std::max(from, 1);
    const int top = std::min(to, int(MaxPluCount));
    const PluColumns c(plu);
    const std::vector<PluRow> rows = RowsByNumber(plu, c.PluNo);
    // Within the range, a second row of the same number would overwrite the first one's mark in
    // keep; rows outside it are never looked at.
    if (const QList<int> dup = Duplicates(rows, from, top); !dup.isEmpty()) {
        r.errors << DuplicatesError(dup);
        return r;
    }

    // Every number of the range whose record is missing or blank.
    QList<int> deleteList;
    // An empty range must skip this block, as a negative count would turn into a huge vector size.
    if (top >= from) {
        const QString packing = LangKey(QStringLiteral("L16"), QStringLiteral("Packing..."));
        const int count = top - from + 1;
        // Starts at 0 so that missing numbers count as deletable, just like blank records.
        std::vector<char> keep(std::size_t(count), 0);
        Report(progress, 0, count, packing);
        int done = 0;
        for (const PluRow &row : rows) {
            if (row.pluNo < from)
                continue;
            if (row.pluNo > top)
                break;
            keep[std::size_t(row.pluNo - from)] = IsRealPlu(plu, c, row.pos) ? 1 : 0;
            Report(progress, ++done, count, packing);
        }
        for (int i = 0; i < count; ++i)
            if (!keep[std::size_t(i)])
                deleteList << from + i;
    }

    QString error;
    r.deleteFile = WriteTaskFile(QStringLiteral("delPlu"), DeleteListImage(deleteList), &error);
    if (r.deleteFile.isEmpty()) {
        r.errors << error;
        return r;
    }
    r.nothingToDelete = deleteList.isEmpty();
    if (!r.nothingToDelete)
        r.downloadKind = DownloadKindDeletePlu;
    return r;
}
