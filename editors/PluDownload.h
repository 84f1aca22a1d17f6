#pragma once
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class TdxMemData;

// Builds the files of a PLU download from the PLU table for the range
// From..To: the PLU file (one PluRecord per number from the first PLU of the
// range on, empty slots as 0xFF records), the extra-barcode file (the
// barcodes of the whole table, padded with filler records to the register's
// table) and the delete list (2-byte PLU numbers the register clears).
//
// The table is only read (cursor-free), so the grid keeps its place; the
// caller posts a pending edit first. The files go to the folder of the day
// under temp, each written completely and closed before its name is
// returned. Nothing here shows a window: the caller shows the progress and
// the errors, and opens the download form as the result says.

// value of maximum done; text is the step's caption. Called on the caller's
// thread; the user interface may let pending events run in it.
using PluProgress = std::function<void(int value, int maximum, const QString &text)>;

inline const QString DownloadKindUpdatePlu = QStringLiteral("UPLU");
inline const QString DownloadKindDeletePlu = QStringLiteral("DELETEPLU");

struct PluDownloadResult {
    QString pluFile;     // "dnPlu": 0 bytes when no PLU of the range is in the table
    QString barcodeFile; // "dnMbar": always the register's whole extra-barcode table
    QString deleteFile;  // "delPlu": empty when no list was written
    int first = -1;      // the first PLU number >= From in the table; -1 when none
    int last = 0;        // the highest PLU number processed within From..To; 0 when none
    // Extra barcodes beyond the register's table, left out of the file; the
    // editor warns with this count.
    int droppedExtraBarcodes = 0;
    // Why the build stopped (each line names the PLUs concerned). When not
    // empty, downloadKind is empty and no download form opens.
    QStringList errors;

    // What to send: DownloadKindUpdatePlu (pluFile, barcodeFile, deleteFile,
    // startSlot), DownloadKindDeletePlu (deleteFile only; also when the range
    // holds no PLU to send but numbers to clear), or empty: nothing to send.
    QString downloadKind;
    int startSlot = 0; // first - 1 for an update: the register slot of the first record
    // BuildDeletePluFile: the range holds no number to delete (the list file
    // is 0 bytes); the editor tells the operator instead of opening the form.
    bool nothingToDelete = false;

    bool ok() const { return errors.isEmpty(); }
};

// PLU numbers that occur more than once in the table, ascending, each once.
// Such a table would shift every later record of the PLU file by a slot.
QList<int> DuplicatePluNumbers(const TdxMemData &plu);

// The update download ("Delete And Update PLU"): all three files for
// From..To with the current MachineType, IsTicketMode and limits. Refuses
// (errors, no files) a table with duplicate PLU numbers, a barcode or extra
// barcode that is not a number, a fares code that is not a number or a price
// or stock the record cannot hold. The delete list holds the blank records
// and the missing numbers of the range (gaps from their highest number
// down, then the numbers before the first PLU, then those after the last).
PluDownloadResult Download(const TdxMemData &plu, int from, int to, const PluProgress &progress = {});

// "Delete PLU": the delete list of the range, ascending: every number of
// From..To whose record is blank or missing. The file is written also when
// the list is empty (nothingToDelete). Refuses a range in which a PLU number
// occurs more than once.
PluDownloadResult BuildDeletePluFile(const TdxMemData &plu, int from, int to, const PluProgress &progress = {});
