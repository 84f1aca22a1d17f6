#pragma once
#include "reports/RecordDecoders.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

// The rows that the data browsers show, read from the files a register
// sent back: department records (command 67), group records (65), PLU
// records (66) and extra barcodes (161). Pure: whole records only, nothing
// read outside the data.

struct TDepDataRow {
    int depId = 0;
    QString name;
    bool flag = false;
    bool flag1 = false;
};

struct TGroupDataRow {
    int id = 0;
    double price = 0;
};

struct TPluDataRow {
    TPluDataRec rec;
    QString taxLetter; // empty for no tax or a tax byte outside 0..8
    QStringList barcodes; // extra barcodes, at most ExtraBarcodeColumns
    bool barcodesOnly = false; // no PLU record: only rec.number and the barcodes are known
};

constexpr int DepDataRecordSize = 32;
constexpr int DepDataNameBytes = 18;
constexpr int DepDataFlagOffset = 23;
constexpr int GroupDataCount = 100;
constexpr int ExtraBarcodeColumns = 10;

// 32 bytes for machine types 5 to 7, else 16.
int GroupDataRecordSize(int machineType);
// Record and block sizes of a PLU read: 80/240, 90/180 (type 2), 128/256 (5 to 7).
int PluDataRecordBytes(int machineType);
int PluDataBlockBytes(int machineType);

// Departments 1 to maxDep; a department without a whole record gets no row.
std::vector<TDepDataRow> DecodeDepDataFile(const QByteArray &file, int maxDep);
// Groups 1 to 100; a group without a whole record gets no row.
std::vector<TGroupDataRow> DecodeGroupDataFile(const QByteArray &file, int machineType);
// The PLUs of the file in order, empty slots left out.
std::vector<TPluDataRow> DecodePluDataFile(const QByteArray &file, int machineType);
// Puts each extra barcode into the row of its PLU (a new barcodes-only row
// when there is none), in the first free column; an eleventh is dropped.
void AddExtraBarcodes(std::vector<TPluDataRow> &rows, const QByteArray &file);
