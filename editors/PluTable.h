#pragma once
#include <QList>
#include <QString>

#include <functional>

class TdxMemData;

// The PLU table (DM->dxMDPLU) as the PLU editor changes it, without widgets:
// the empty and demo tables, numbering, the table's files and the checks the
// editor runs on them. Every bulk change runs with the table's controls
// disabled, so a grid over it catches up once at the end.

// Machine types 5 to 7 know only the tax letters A to G.
bool TaxLettersUpToG(int machineType);
// Whether a field of the PLU table is shown for a machine type.
bool PluFieldShown(const QString &field, int machineType, bool ticketMode);
// Sets the visibility of every field as PluFieldShown says.
void ApplyPluFieldVisibility(TdxMemData &plu, int machineType, bool ticketMode);

// Keys an in-place editor of a field accepts (backspace always).
enum class PluKeyClass { Any, Digits, Decimal, TaxLetter, FaresDigit };
PluKeyClass PluFieldKeyClass(const QString &field);
bool PluKeyAccepted(PluKeyClass keyClass, QChar ch, int machineType);

// Called during long loops with the number of records done.
using PluLoopTick = std::function<void(int done)>;

// New: the table emptied and filled with the numbers 1 to count and nothing
// else. False with the reason when a record could not be added.
bool FillEmptyPluSlots(TdxMemData &plu, int count, const PluLoopTick &tick, QString *error);
// Demo: count sample PLUs (name "PLUNAME_0001", price and barcode the
// number, departments and tax letters in turn, stock 1000).
bool FillDemoPlus(TdxMemData &plu, int count, const PluLoopTick &tick, QString *error);

// The numbers of the deleted records, in table order.
struct PluCleanup {
    QList<int> blank; // blank slots
    QList<int> taxHI; // tax letter H or I on a machine that has no such rate
};
// Deletes the blank slots (no name or no tax letter) and, with dropTaxHI, the records taxed H or I.
PluCleanup DeleteBlankPlus(TdxMemData &plu, bool dropTaxHI);

// "3, 7, 12"
QString JoinPluNumbers(const QList<int> &numbers);

enum class PluFileKind { Text, Spreadsheet };
// ".xls" and ".xlsx" are spreadsheets, anything else text.
PluFileKind PluFileKindOf(const QString &fileName);
// The name with ".txt" or ".xlsx" appended when it has no extension; a
// ".xls" name becomes ".xlsx" (workbooks are written as .xlsx only).
QString PluSaveFileName(const QString &fileName, PluFileKind kind);

struct PluLoadResult {
    int firstPluNo = 0; // PluNo of the file's first record, blank or not (0: none)
    int lastPluNo = 0;  // the highest PluNo kept (0: none)
    PluCleanup dropped;
    QList<int> duplicates;
};
// Open: reads a text file or a spreadsheet (.xlsx or legacy .xls, told by
// content) into the table with the name filter on, drops the blank slots
// (and, for machine types 5 to 7, the records taxed H or I) and sorts by
// PluNo. A file that cannot be read, or that holds a PLU number twice, is
// refused and the table keeps what it held; the duplicates are named in
// result->duplicates.
bool LoadPluFile(TdxMemData &plu, const QString &fileName, PluLoadResult *result, QString *error);

// Save: drops the blank slots, sorts by PluNo and writes the table as text
// (up to barcode10 unless the machine type is 2) or as an .xlsx workbook.
// When the file cannot be written the table is put back as it was.
bool SavePluFile(TdxMemData &plu, const QString &fileName, QString *error);
// The table file data/plu.txt, written as the text Save writes, without
// dropping anything.
bool WritePluTableFile(TdxMemData &plu, const QString &fileName, QString *error);

// Add PLU: the operator's answer as typed.
enum class AddPluResult { Empty, Invalid, Exists, Added, Failed };
AddPluResult AddPluNumber(TdxMemData &plu, const QString &answer, QString *error = nullptr);

// Find: a number finds its PluNo, any other text a Name (case ignored). The
// cursor stands on the found record.
enum class FindPluResult { Found, NoNumber, NoName };
FindPluResult FindPlu(TdxMemData &plu, const QString &key, int *pluNo = nullptr);

// The navigator's Delete: the current record keeps its number,
// descriptions, link and extra barcodes; its other values are emptied.
bool BlankCurrentPlu(TdxMemData &plu, QString *error = nullptr);

// Moving down from a row numbered `remembered`: the number after it is
// created when it is missing and the cursor moves to it.
enum class NextPluResult { Beyond, Exists, Added, Failed };
NextPluResult AddNextPluNo(TdxMemData &plu, int remembered);
