#pragma once
#include "core/Commands.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

// The additional description lines a register prints: up to five lines of
// 34 characters per PLU item (PLU descriptions) or for each of five general
// descriptions, sent and read back as 40-byte records.

constexpr int DescriptionRecordSize = 40;
constexpr int DescriptionTextWidth = 34;
constexpr int DescriptionsPerRow = 5;
constexpr int MaxDescribedPlu = 9999;
constexpr int GeneralDescriptionCount = 5;

// What differs between the two description editors.
struct DescriptionTraits {
    bool plu;                // PLU descriptions (number range, demo), else general
    const char *formName;    // "frmPluDescription"
    const char *tableName;   // the data module's table
    const char *keyField;    // "PluNo" / "DesID"
    const char *tableFile;   // in the data folder
    const char *keyTextKey;  // keyed text of the key column
    const char *keyTextDefault;
    TCmdType downloadCmd, uploadCmd;
    const char *downloadPrefix, *uploadPrefix;
};
const DescriptionTraits &PluDescriptionTraits();
const DescriptionTraits &GeneralDescriptionTraits();

// One table row: its number and its five descriptions.
struct DescriptionRow {
    int number = 0;
    QStringList texts;
};

// The download records of the rows in table order: a record for each
// description that is not blank, the buffer filled with 0xFF once per row.
// PLU descriptions: rows below `from` are skipped, the first row above `to`
// ends the download (the table is in number order).
QByteArray BuildDescriptionRecords(const DescriptionTraits &traits, const QList<DescriptionRow> &rows, int from,
                                   int to);

// The texts of a read-back file by number, each text kept whole (a comma
// inside a text stays inside it). The file is read in blocks of six
// records; a PLU file ends at the record numbered FFFF. Numbers outside
// 1..9999 (PLU) or 1..5 (general) are left out.
QMap<int, QStringList> CollectUploadedDescriptions(const DescriptionTraits &traits, const QByteArray &bytes);

// The rows to show after a read-back, in number order: PLU numbers outside
// from..to are left out; at most five texts per row.
QList<DescriptionRow> UploadedDescriptionRows(const DescriptionTraits &traits, const QMap<int, QStringList> &texts,
                                              int from, int to);
