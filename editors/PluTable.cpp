/*
 * Carries out the PLU editor's work on the table: filling it with empty or sample records,
 * dropping blank ones, reading and writing files, and adding, finding or blanking a single PLU.
 * Loading and saving share one pattern: take a snapshot, change the table, and put the snapshot
 * back when the file step fails or, on loading, when a number occurs twice. Both drop blank slots
 * through DeleteBlankPlus, and success leaves the table sorted by PluNo with the cursor on the
 * first record. Small guard objects hold the controls and the insert handlers off during bulk work
 * and bring them back on each way out.
 */
#include "editors/PluTable.h"

#include "editors/PluDownload.h"
#include "editors/PluRecord.h"

#include "core/DataModule.h"
#include "core/ExcelTransfer.h"
#include "core/ModelLimits.h"
#include "core/SharedConstants.h"
#include "core/SysInfo.h"
#include "core/table/TdxMemData.h"

#include <QFileInfo>

#include <algorithm>

namespace {

const QString PluNoField = QStringLiteral("PluNo");

// What a table held, to put back when a file step fails.
struct Snapshot {
    // Tells a closed table from an open but empty one; image is filled only when this is true.
    bool active = false;
    QByteArray image;
    QString sortedField;
};

// Both callers end a pending edit and turn the filter off first, since neither is part of the
// snapshot.
Snapshot takeSnapshot(TdxMemData &t)
{
    Snapshot s;
    s.active = t.isActive();
    s.sortedField = t.sortedField();
    if (s.active)
        s.image = t.binaryImage();
    return s;
}

// Drops a half-done edit, then sets the sort field while the table is closed, before the records
// come back. A table that was closed when the snapshot was taken stays closed.
void restoreSnapshot(TdxMemData &t, const Snapshot &s)
{
    t.cancel();
    t.close();
    t.setSortedField(s.sortedField);
    if (s.active) {
        QString ignored;
        t.readBinaryStream(s.image, &ignored);
        // The table was open before, so it must end open even if the read did not open it.
        if (!t.isActive())
            t.open();
        t.first();
    }
}

// Bulk appends set the number themselves: the data module's numbering of a
// new row scans the whole table for each record, which a fill of 9999 slots
// cannot afford.
class BulkNumbering {
public:
    // Takes the three handlers out of the table and keeps them until the destructor moves them
    // back, also on an early return. The table must outlive the guard, and a handler set in the
    // meantime is overwritten.
    explicit BulkNumbering(TdxMemData &t)
        : m_t(t), m_beforeInsert(std::move(t.beforeInsert)), m_onNewRecord(std::move(t.onNewRecord)),
          m_afterInsert(std::move(t.afterInsert))
    {
        // A moved-from std::function has an unspecified value, so each one is emptied explicitly;
        // otherwise an old handler might still run.
        t.beforeInsert = nullptr;
        t.onNewRecord = nullptr;
        t.afterInsert = nullptr;
    }
    ~BulkNumbering()
    {
        m_t.beforeInsert = std::move(m_beforeInsert);
        m_t.onNewRecord = std::move(m_onNewRecord);
        m_t.afterInsert = std::move(m_afterInsert);
    }
    BulkNumbering(const BulkNumbering &) = delete;
    BulkNumbering &operator=(const BulkNumbering &) = delete;

private:
    TdxMemData &m_t;
    std::function<bool(TdxMemData &)> m_beforeInsert;
    std::function<void(TdxMemData &)> m_onNewRecord;
    std::function<void(TdxMemData &)> m_afterInsert;
};

// Controls disabled for the guard's life.
class ControlsOff {
public:
    // LoadPluFile and SavePluFile hold one of these while DeleteBlankPlus makes another, so
    // disabling and enabling have to nest. The fills declare it before BulkNumbering, so it is
    // destroyed last and the handlers are back before the controls wake up.
    explicit ControlsOff(TdxMemData &t) : m_t(t) { t.disableControls(); }
    ~ControlsOff() { m_t.enableControls(); }
    ControlsOff(const ControlsOff &) = delete;
    ControlsOff &operator=(const ControlsOff &) = delete;

private:
    TdxMemData &m_t;
};

// Returns false so that a caller can report and leave in one statement; error may be null.
bool failWith(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

// An empty, open table ordered by PluNo.
void reopenEmpty(TdxMemData &t)
{
    t.cancel();
    t.setFiltered(false);
    t.close();
    t.setSortedField(PluNoField);
    t.open();
}

// Takes a storage position, not a row number. A row has to go through storagePosition first,
// because sorting makes the two differ.
int pluNoAt(const TdxMemData &t, int storedPos)
{
    return t.storedValue(t.fieldIndex(PluNoField), storedPos).toInt();
}

bool writeText(TdxMemData &t, const QString &fileName, QString *error)
{
    // Only machine type 2 keeps more than ten extra barcodes.
    return t.writeTextFile(fileName, error, {.skipExtraBarcodes = MachineType != 2});
}

} // namespace

bool TaxLettersUpToG(int machineType)
{
    return machineType >= 5 && machineType <= 7;
}

bool PluFieldShown(const QString &field, int machineType, bool ticketMode)
{
    const auto is = [&field](const char *name) { return field.compare(QLatin1String(name), Qt::CaseInsensitive) == 0; };
    if (is("RecId"))
        return false;
    if (is("Fares"))
        return ticketMode;
    if (is("WarnStocks"))
        return machineType == 1 || machineType == 2;
    if (is("GDPLUDESCRIPTIONLEN"))
        return TaxLettersUpToG(machineType);
    if (is("LinkPluNo") || field.startsWith(QLatin1String("DescriptionAdd"), Qt::CaseInsensitive) ||
        field.startsWith(QLatin1String("DescriptionType"), Qt::CaseInsensitive))
        return machineType == 2;
    if (field.startsWith(QLatin1String("barcode"), Qt::CaseInsensitive)) {
        // "barcode11" gives 11 and depends on the machine type; "barcode10", or a name with no
        // number after the prefix, falls through and is shown.
        bool ok = false;
        const int n = field.mid(7).toInt(&ok);
        if (ok && n > 10)
            return machineType == 2;
    }
    return true;
}

void ApplyPluFieldVisibility(TdxMemData &plu, int machineType, bool ticketMode)
{
    // Starts at 1 because field 0 is RecId, whose visibility is left alone.
    for (int f = 1; f < plu.fieldCount(); ++f)
        plu.fieldDef(f).visible = PluFieldShown(plu.fieldDef(f).name, machineType, ticketMode);
}

// The prefix test covers the whole numbered barcode series; Bcode does not start with it and is
// named separately. A field not listed here, such as Name or Price, takes any key.
PluKeyClass PluFieldKeyClass(const QString &field)
{
    const auto is = [&field](const char *name) { return field.compare(QLatin1String(name), Qt::CaseInsensitive) == 0; };
    if (is("Bcode") || is("Recycle") || field.startsWith(QLatin1String("barcode"), Qt::CaseInsensitive))
        return PluKeyClass::Digits;
    if (is("Stock") || is("WarnStocks"))
        return PluKeyClass::Decimal;
    if (is("TaxIndex"))
        return PluKeyClass::TaxLetter;
    if (is("Fares"))
        return PluKeyClass::FaresDigit;
    return PluKeyClass::Any;
}

bool PluKeyAccepted(PluKeyClass keyClass, QChar ch, int machineType)
{
    // Backspace arrives as character 8 and has to pass in each class, or typed text could not be
    // deleted in a restricted field.
    if (ch == QChar(8))
        return true;
    const char16_t c = ch.unicode();
    switch (keyClass) {
    case PluKeyClass::Any:
        return true;
    case PluKeyClass::Digits:
        return c >= u'0' && c <= u'9';
    case PluKeyClass::Decimal:
        // Either decimal separator passes. Only one key is seen at a time, so a second separator
        // is not noticed here.
        return (c >= u'0' && c <= u'9') || c == u'.' || c == u',';
    case PluKeyClass::TaxLetter: {
        const char16_t last = TaxLettersUpToG(machineType) ? u'G' : u'I';
        // Lower case is judged as upper case: 'h' is tested as 'H', which is refused for machine
        // type 6 (last letter G) and accepted for type 2 (last letter I).
        const char16_t upper = (c >= u'a' && c <= u'z') ? char16_t(c - u'a' + u'A') : c;
        return upper >= u'A' && upper <= last;
    }
    case PluKeyClass::FaresDigit:
        return c >= u'0' && c <= u'5';
    }
    return false;
}

// Appends the numbers in rising order. If a record is refused, the ones already added stay and the
// previous contents do not come back, as no snapshot is taken here.
bool FillEmptyPluSlots(TdxMemData &plu, int count, const PluLoopTick &tick, QString *error)
{
    ControlsOff off(plu);
    reopenEmpty(plu);
    BulkNumbering numbering(plu);
    for (int n = 1; n <= count; ++n) {
        if (!plu.append() || !plu.fieldByName(PluNoField).setAsInteger(n) || !plu.post()) {
            // Read before the cancel, so that the cancel cannot change the reported reason.
            const QString why = plu.lastError();
            plu.cancel();
            plu.first();
            return failWith(error, why);
        }
        if (tick)
            tick(n);
    }
    plu.first();
    return true;
}

bool FillDemoPlus(TdxMemData &plu, int count, const PluLoopTick &tick, QString *error)
{
    PluNameCheck = false;
    CodeCheck = false;
    ControlsOff off(plu);
    reopenEmpty(plu);
    BulkNumbering numbering(plu);
    // Both divisors must be at least 1, as a remainder by 0 is undefined. The upper bound on taxes
    // keeps the index below inside TaxLetters, which must have at least one entry.
    const int deps = std::max(1, int(MaxDepCount));
    const int taxes = std::clamp(int(MaxTaxIndex), 1, int(TaxLetters.size()));
    for (int i = 1; i <= count; ++i) {
        // Departments count from 1, tax indexes from 0. With 4 departments, record 4 gets 4 and
        // record 5 gets 1; with 3 tax letters, record 3 gets index 2 and record 4 gets index 0.
        const int dep = i % deps == 0 ? deps : i % deps;
        const int tax = i % taxes == 0 ? taxes - 1 : i % taxes - 1;
        // The chain stops at the first refusal, so lastError still belongs to the step that
        // failed.
        const bool ok = plu.append() && plu.fieldByName(PluNoField).setAsInteger(i) &&
                        plu.fieldByName(QStringLiteral("Bcode")).setAsString(QString::number(i)) &&
                        plu.fieldByName(QStringLiteral("Name"))
                            .setAsString(QStringLiteral("PLUNAME_%1").arg(i, 4, 10, QLatin1Char('0'))) &&
                        plu.fieldByName(QStringLiteral("Price")).setAsFloat(i) &&
                        plu.fieldByName(QStringLiteral("DepId")).setAsInteger(dep) &&
                        plu.fieldByName(QStringLiteral("TaxIndex")).setAsString(QLatin1String(TaxLetters[tax])) &&
                        plu.fieldByName(QStringLiteral("Stock")).setAsFloat(1000) &&
                        plu.fieldByName(QStringLiteral("Recycle")).setAsInteger(0) && plu.post();
        if (!ok) {
            const QString why = plu.lastError();
            plu.cancel();
            plu.first();
            return failWith(error, why);
        }
        if (tick)
            tick(i);
    }
    plu.first();
    return true;
}

// Ends a pending edit and the filter first, so that the scan covers the whole table. A closed
// table gives an empty result and stays closed.
PluCleanup DeleteBlankPlus(TdxMemData &plu, bool dropTaxHI)
{
    PluCleanup result;
    if (!plu.isActive())
        return result;
    ControlsOff off(plu);
    plu.cancel();
    plu.setFiltered(false);
    const PluColumns columns(plu);
    // Collected in table order, deleted from the end so rows keep their places.
    QList<int> rows;
    for (int row = 0; row < plu.recordCount(); ++row) {
        const int pos = plu.storagePosition(row);
        if (!IsRealPlu(plu, columns, pos)) {
            // The number is noted now, while the record still exists. The continue keeps a
            // nameless record taxed H out of taxHI, so no row is collected twice.
            result.blank << pluNoAt(plu, pos);
            rows << row;
            continue;
        }
        if (dropTaxHI) {
            const QString tax = plu.storedValue(columns.TaxIndex, pos).toString().trimmed().toUpper();
            if (tax == QLatin1String("H") || tax == QLatin1String("I")) {
                result.taxHI << pluNoAt(plu, pos);
                rows << row;
            }
        }
    }
    // Rows count from 0, setRecNo from 1. With rows 2 and 5 collected, record 6 goes first, then
    // record 3. In the other order, deleting record 3 would move the later ones up and record 6
    // would be a different PLU.
    for (auto it = rows.crbegin(); it != rows.crend(); ++it)
        if (plu.setRecNo(*it + 1))
            plu.deleteRecord();
    plu.first();
    return result;
}

QString JoinPluNumbers(const QList<int> &numbers)
{
    QStringList parts;
    for (int n : numbers)
        parts << QString::number(n);
    return parts.join(QStringLiteral(", "));
}

// Goes by the last suffix alone, in either case, without opening the file: "plu.txt.XLSX" is a
// spreadsheet, "plu.csv" is text.
PluFileKind PluFileKindOf(const QString &fileName)
{
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    return suffix == QLatin1String("xls") || suffix == QLatin1String("xlsx") ? PluFileKind::Spreadsheet
                                                                             : PluFileKind::Text;
}

QString PluSaveFileName(const QString &fileName, PluFileKind kind)
{
    // An empty name stays empty instead of turning into a bare extension.
    if (fileName.isEmpty())
        return fileName;
    const QString suffix = QFileInfo(fileName).suffix();
    if (suffix.isEmpty())
        return fileName + (kind == PluFileKind::Text ? QStringLiteral(".txt") : QStringLiteral(".xlsx"));
    // Workbooks are written as .xlsx; a name saying .xls would make the
    // spreadsheet program distrust the file.
    if (suffix.compare(QLatin1String("xls"), Qt::CaseInsensitive) == 0)
        return fileName + QLatin1Char('x');
    // Another suffix is kept even if it does not fit kind: "plu.csv" stays as it is, and
    // SavePluFile then writes text.
    return fileName;
}

// Reads in file order, notes the first number, cleans, looks for duplicates and only then sorts.
// The steps depend on this order, because cleaning and sorting both change which record stands
// first.
bool LoadPluFile(TdxMemData &plu, const QString &fileName, PluLoadResult *result, QString *error)
{
    PluLoadResult r;
    ControlsOff off(plu);
    plu.cancel();
    plu.setFiltered(false);
    const Snapshot saved = takeSnapshot(plu);
    CodeCheck = false;
    PluNameCheck = false;
    // Names from files pass the same filter as typed ones.
    PluNameFilter = true;
    // File order first: the range starts at the file's first record.
    plu.setSortedField(QString());
    QString why;
    bool ok;
    if (PluFileKindOf(fileName) == PluFileKind::Text) {
        plu.close();
        ok = plu.readTextFile(fileName, &why);
    } else {
        ok = ImportExcelSheet(plu, fileName, QString(), &why);
    }
    // Switched off before the outcome is examined, so that a failed read does not leave the filter
    // on for later edits.
    PluNameFilter = false;
    if (ok && !plu.isActive())
        plu.open(); // an empty file empties the table
    if (!ok) {
        restoreSnapshot(plu, saved);
        return failWith(error, why);
    }

    // Taken before the cleanup: a file that starts with a blank slot 5 followed by a real PLU 7
    // reports 5.
    if (plu.recordCount() > 0)
        r.firstPluNo = pluNoAt(plu, plu.storagePosition(0));
    r.dropped = DeleteBlankPlus(plu, TaxLettersUpToG(MachineType));
    // Two records with one number would shift every later record by one
    // slot in the register.
    r.duplicates = DuplicatePluNumbers(plu);
    // Checked after the cleanup, so a blank slot sharing its number with a real PLU is no
    // duplicate. Here result is filled although the load fails, so that the caller can name the
    // numbers.
    if (!r.duplicates.isEmpty()) {
        restoreSnapshot(plu, saved);
        if (result)
            *result = r;
        return failWith(error, JoinPluNumbers(r.duplicates));
    }
    plu.setSortedField(PluNoField);
    // The table is sorted by now, so its last row has the highest number.
    if (plu.recordCount() > 0)
        r.lastPluNo = pluNoAt(plu, plu.storagePosition(plu.recordCount() - 1));
    plu.first();
    if (result)
        *result = r;
    return true;
}

bool SavePluFile(TdxMemData &plu, const QString &fileName, QString *error)
{
    // A record whose posting is refused keeps its stored values.
    if (!plu.checkBrowseMode())
        plu.cancel();
    if (!plu.isActive())
        plu.open();
    ControlsOff off(plu);
    plu.setFiltered(false);
    // Taken before the first deletion, so that a failed save also brings the blank slots back.
    const Snapshot saved = takeSnapshot(plu);
    DeleteBlankPlus(plu, false);
    plu.setSortedField(PluNoField);
    QString why;
    const bool ok = PluFileKindOf(fileName) == PluFileKind::Text ? writeText(plu, fileName, &why)
                                                                 : ExportToExcel(plu, fileName, QString(), &why);
    if (!ok) {
        restoreSnapshot(plu, saved);
        return failWith(error, why);
    }
    plu.first();
    return true;
}

// Needs no snapshot, because apart from ending a pending edit it changes no record. The rows are
// not sorted here.
bool WritePluTableFile(TdxMemData &plu, const QString &fileName, QString *error)
{
    if (!plu.checkBrowseMode())
        plu.cancel();
    return writeText(plu, fileName, error);
}

// Empty, Invalid and Exists are decided before a pending edit is touched, so the operator's
// unfinished input survives a wrong answer.
AddPluResult AddPluNumber(TdxMemData &plu, const QString &answer, QString *error)
{
    const QString text = answer.trimmed();
    if (text.isEmpty())
        return AddPluResult::Empty;
    bool isNumber = false;
    const int n = text.toInt(&isNumber);
    // "007" is taken as 7; "1.5" does not convert to an integer and is Invalid, as are 0 and
    // numbers above MaxPluCount.
    if (!isNumber || n < 1 || n > MaxPluCount)
        return AddPluResult::Invalid;
    if (!plu.isActive())
        plu.open();
    if (plu.findStoredRecord(PluNoField, n) >= 0)
        return AddPluResult::Exists;
    if (!plu.checkBrowseMode())
        plu.cancel();
    plu.setFiltered(false);
    // The state is tested too, because without a new record the number would be aimed at an
    // existing one.
    if (!plu.append() || plu.state() != DataSetState::Insert || !plu.fieldByName(PluNoField).setAsInteger(n) ||
        !plu.post()) {
        if (error)
            *error = plu.lastError();
        plu.cancel();
        return AddPluResult::Failed;
    }
    // The order is set first and the cursor placed afterwards by number, since sorting can move
    // the new record.
    plu.setSortedField(PluNoField);
    plu.locate(PluNoField, n);
    return AddPluResult::Added;
}

// Text that converts to an integer is looked up as a PluNo only: a PLU named "100" is not found by
// typing 100.
FindPluResult FindPlu(TdxMemData &plu, const QString &key, int *pluNo)
{
    const QString text = key.trimmed();
    bool isNumber = false;
    const int n = text.toInt(&isNumber);
    if (isNumber) {
        if (!plu.isActive() || !plu.locate(PluNoField, n))
            return FindPluResult::NoNumber;
    } else if (!plu.isActive() || !plu.locate(QStringLiteral("Name"), text, loCaseInsensitive)) {
        return FindPluResult::NoName;
    }
    if (pluNo)
        *pluNo = plu.fieldByName(PluNoField).asInteger();
    return FindPluResult::Found;
}

bool BlankCurrentPlu(TdxMemData &plu, QString *error)
{
    if (!plu.isActive() || plu.isEmpty())
        return failWith(error, QStringLiteral("No Records"));
    if (plu.state() == DataSetState::Insert)
        plu.cancel();
    if (plu.state() != DataSetState::Edit && !plu.edit())
        return failWith(error, plu.lastError());
    bool ok = true;
    // clear() stands left of the &&, so the remaining fields are still cleared after one refusal;
    // the other way round they would be skipped.
    for (const char *name :
         {"Bcode", "Name", "Price", "DepId", "Stock", "WarnStocks", "Recycle", "Unit", "TaxIndex", "Fares"})
        ok = plu.fieldByName(QString::fromLatin1(name)).clear() && ok;
    // Last: clearing the weight flag checks the stock for a fraction.
    ok = ok && plu.fieldByName(QStringLiteral("WEIGHT")).setAsBoolean(false);
    if (!ok || !plu.post()) {
        const QString why = plu.lastError();
        plu.cancel();
        return failWith(error, why);
    }
    return true;
}

// With remembered at MaxPluCount the result is Beyond and a pending edit is discarded. Exists
// leaves both the cursor and a pending edit as they are.
NextPluResult AddNextPluNo(TdxMemData &plu, int remembered)
{
    const int next = remembered + 1;
    if (next > MaxPluCount) {
        if (plu.state() == DataSetState::Edit || plu.state() == DataSetState::Insert)
            plu.cancel();
        return NextPluResult::Beyond;
    }
    if (!plu.isActive())
        return NextPluResult::Failed;
    if (plu.findStoredRecord(PluNoField, next) >= 0)
        return NextPluResult::Exists;
    if (!plu.checkBrowseMode())
        plu.cancel();
    if (!plu.append() || plu.state() != DataSetState::Insert || !plu.fieldByName(PluNoField).setAsInteger(next) ||
        !plu.post()) {
        plu.cancel();
        return NextPluResult::Failed;
    }
    plu.setSortedField(PluNoField);
    plu.locate(PluNoField, next);
    return NextPluResult::Added;
}
