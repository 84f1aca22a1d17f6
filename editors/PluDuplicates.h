#pragma once
#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

class TdxMemData;

// The PLU duplicate checks without widgets: the codes and names of a range
// collected from the table, the local checks, the comparison with a
// register's own PLU and extra-barcode tables read back, and the log.

struct PluCodeEntry {
    int pluNo = 0;
    QString code;      // a number as its decimal text ("0123" -> "123"); other codes as typed, trimmed
    int codeType = 1;  // 1 main barcode, 2 extra barcode
    int codeIndex = 0; // 0 main barcode, n for barcode<n>
};

struct PluNameEntry {
    int pluNo = 0;
    QString name;       // after StripForbiddenNameChars
    QString sourceName; // as stored
    int vat = -1;       // tax code 0 (A) .. 8 (I); -1 for none
};

struct LocalPluCodes {
    QList<PluCodeEntry> barcodes; // PLU order, then main barcode, then barcode1..
    QList<PluNameEntry> names;
};

// The barcode as compared: a number up to 64 bits as decimal text, anything
// else trimmed as typed.
QString NormalisedBarcode(const QString &code);

// Every barcode and name of the PLUs in From..To. Extra barcodes are taken
// while fewer than `extraLimit` were collected (a PLU is taken whole).
LocalPluCodes CollectLocalCodes(const TdxMemData &plu, int from, int to, int maxExtraBarcodes, int extraLimit);

// One line for each pair of equal codes (equal names), reported at the
// first of the two; code 0 and empty codes are never compared.
bool CheckLocalBarcodes(const LocalPluCodes &codes, QStringList &findings);
bool CheckLocalNames(const LocalPluCodes &codes, QStringList &findings);
// A real PLU of From..To without a department.
bool CheckBlankDepartments(const TdxMemData &plu, int from, int to, QStringList &findings);

// A register's PLU real-data read (whole records of 84 or 94 bytes)
// against the local codes and names: a code or name of a register PLU that
// another local PLU holds.
void CompareEcrPluRecords(const LocalPluCodes &codes, QByteArrayView realData, int machineType,
                          QStringList &findings);
// A register's extra-barcode table (16-byte entries) against the local
// codes: an extra barcode of the register that another local entry holds.
void CompareEcrExtraBarcodes(const LocalPluCodes &codes, QByteArrayView entries, int maxPluCount,
                             QStringList &findings);

// Texts of the finding lines.
QString BarcodeFindingLine(int plu1, int index1, const QString &code1, int plu2, int index2, const QString &code2);
QString NameFindingLine(int plu1, const QString &name1, int plu2, const QString &sourceName2);
QString DepartmentFindingLine(int pluNo);

// Writes the findings, one per line, to
// <programFolder>DuplicatesLog/<yyyymmdd>/<yyyymmddhhmmsszzz>.log; the file
// name, or empty with the reason when the folder or file cannot be made.
QString WriteDuplicatesLog(const QStringList &findings, const QString &programFolder, const QDateTime &now,
                           QString *error);
