#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// The register's programmable keys: each has a type (PLU item, report,
// payment form or other register function), a sign flag and a value (a
// PLU number, or a function shown by name). The register knows functions
// by a one-byte code; the name lists and the code of each entry depend on
// the machine type. One table per list serves the names, the download and
// the read-back.
//
// HotkeyRecord (10 bytes, little-endian): key number; type (1 PLU,
// 2 report, 3 other function or payment, 0 unknown); sign (PLU keys); value:
// the PLU number in 7 bytes, or the function code in byte 3. An empty key is
// ten 0xFF bytes. The file is HotkeyCount records and 0xFF filler, 256 bytes
// for 10 keys and 768 for 76.

constexpr int HotkeyRecordSize = 10;

// Machine types 5 to 7 have payment keys and name every report and other
// function with its two-digit entry number in front.
bool HotkeyNumberedNames(int machineType);
// 76 keys on machine type 2, else 10.
int HotkeyCountFor(int machineType);
// 256 or 768.
int HotkeyFileSize(int keyCount);

// The lists the dialog offers and the files show (entries from 1 in the
// documents, from 0 here).
enum class HotkeyList { None = 0, Reports = 1, Others = 2, Payments = 3 };

struct HotkeyNames {
    QStringList types;    // 4: PLU, report, payments, other
    QStringList reports;  // 22
    QStringList others;   // 25
    QStringList payments; // 10
    // Start values: the names of machine types 5 to 7 ("PAYMENT 1".. for payments).
    HotkeyNames();
    // Refills the lists for a machine type from the language texts; on
    // machine types 0 to 4 the entries that type has no name for keep what
    // they held (type 4, reports 20 to 22, the payments).
    void apply(int machineType);
    const QStringList &list(HotkeyList which) const;
};
// The process-wide lists the editor, the dialog and the import share.
HotkeyNames &HotkeyNameLists();

// The keyed type texts the download compares with: PLU (L363), report
// (L364), payments (L362), other (L365).
struct HotkeyTypeTexts {
    QString plu, report, payments, other;
    static HotkeyTypeTexts current();
};

// Function code of list entry `entry` (0-based); 0 when the entry has none.
int HotkeyFunctionCode(HotkeyList list, int entry, int machineType);
// The entry (0-based) whose code is `code`, or -1.
int HotkeyEntryOfCode(HotkeyList list, int code, int machineType);

// One key as the grid holds it. valueList/valueEntry name the entry the
// value was chosen as (in the dialog or by the read-back), so that names
// that repeat still give their own code; a value from a text file has none
// and is looked up by name.
struct HotkeyRow {
    QString type;
    QString sign;
    QString value;
    HotkeyList valueList = HotkeyList::None;
    int valueEntry = -1;
    bool operator==(const HotkeyRow &o) const = default;
    bool isBlank() const { return type.isEmpty() && sign.isEmpty() && value.isEmpty(); }
};

// The download file of rows (HotkeyFileSize(rows.size()) bytes). False with
// the reason when a value on machine types 5 to 7 whose code comes from its
// first two characters holds no number there; nothing is built then.
bool BuildHotkeyBytes(const QList<HotkeyRow> &rows, int machineType, const HotkeyNames &names,
                      const HotkeyTypeTexts &types, QByteArray *file, QString *error);

// A read-back file: keyCount rows, record K into row K; rows without a
// whole record, and records of any type other than 1 to 3, stay blank.
QList<HotkeyRow> ImportHotkeyBytes(const QByteArray &file, int keyCount, int machineType, const HotkeyNames &names);

// The text file: Windows-1250, CR LF; the header
// "HotkeyNum\tHotkeyType\tSign\tValue", then per row its number and the
// three cells, each followed by a tab.
extern const char *const HotkeyFileHeader;
QByteArray HotkeyTextFile(const QList<HotkeyRow> &rows);
// The cells of each line after the header, in file order (type, sign,
// value; missing fields empty). False when the first line is not the
// header (case ignored) or the file is empty.
bool ParseHotkeyTextFile(const QByteArray &bytes, QList<QStringList> *lines);
