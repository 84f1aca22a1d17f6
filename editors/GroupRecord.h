#pragma once
#include <QByteArray>
#include <QString>

class TdxMemData;

// The group table (DM->dxMdGroup) and the register's group file: one
// GroupRecord per group 1 to GroupCount, then a trailer of zero bytes. A
// record starts as zeros; the price in hundredths (32 bits, little-endian)
// lies at 7; machine types 5 to 7 add the name (Windows-1250, 15
// characters, ended by 0x00 when shorter) at 11.

constexpr int GroupCount = 100;
constexpr int GroupPriceOffset = 7;
constexpr int GroupNameOffset = 11;
constexpr int GroupNameWidth = 15;

// 32 bytes for machine types 5 to 7, else 16.
int GroupRecordSize(int machineType);
// The zero trailer: 128 bytes for machine types 5 to 7, else 192.
int GroupTrailerSize(int machineType);
// Whether the register keeps group names (machine types 5 to 7).
bool GroupNamesSent(int machineType);

// The download file (1792 or 3328 bytes). False with the group named when a
// price cannot be stored (negative or too large).
bool BuildGroupFile(const TdxMemData &group, int machineType, QByteArray *file, QString *error);

// New and demo: groups 1 to 100 at price 0, or at number + 100 and, for
// machine types 5 to 7, named "Recyle" and the number.
bool FillGroups(TdxMemData &group, int machineType, bool demo, QString *error);

// A read-back file: group i from record i, whole records only; a record of
// 0xFF bytes is group i at price 0. A price the table would refuse
// (negative or over the limit) names the group and the value and leaves the
// table as it was.
bool ImportGroupFile(TdxMemData &group, const QByteArray &file, int machineType, double priceLimit, QString *error);
