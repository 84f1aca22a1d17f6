#pragma once
#include <QByteArray>
#include <QString>

class TdxMemData;

// The department table (DM->dxMDDep) and the register's department file:
// one 32-byte DepartmentRecord per number 1 to MaxDepCount. A record starts
// as 0xFF bytes; the name (Windows-1250, up to DepNameLength characters,
// ended by 0x00 when shorter) lies at 0, the flags at 23 (bit 0 Flag, bit 1
// Flag1). A number without a record in the table is 32 bytes 0xFF.

constexpr int DepartmentRecordSize = 32;
constexpr int DepartmentFlagOffset = 23;

// The download file for departments 1 to count (count records).
QByteArray BuildDepartmentFile(const TdxMemData &dep, int count);

// New and demo: departments 1 to count with only DepId set, or with the
// demo name "Dept-%d". All or nothing.
bool FillDepartments(TdxMemData &dep, int count, bool demo, QString *error);

// A read-back file into the table: department k from record k for k = 1 to
// count; whole records only (a short file gives fewer departments). A name
// that is all 0xFF or empty reads as "GRUPA k" with Flag set and Flag1
// clear. All or nothing: on failure the table is as it was.
bool ImportDepartmentFile(TdxMemData &dep, const QByteArray &file, int count, QString *error);
