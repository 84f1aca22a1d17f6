#pragma once
#include "reports/RecordDecoders.h"

#include <QByteArrayView>
#include <QList>
#include <QPair>
#include <QString>

class TdxMemData;

// The PLU table read back from a register, without widgets: the received
// PLU file and extra-barcode file turned into rows, and the table replaced
// by them in one step.

// The PLU records of From..To in a received PLU file. The file is the
// register's packets back to back (PluRecsPerPacket records each), starting
// with the packet that holds From; the first packet is entered at From's
// place in it. Only whole records are read.
struct PluReadBackRows {
    QList<TPluDataRec> plus; // the non-empty records read, in file order
    QList<int> badTax;       // PLUs whose tax byte names no tax letter of the machine type
    bool cutTail = false;    // the file ends inside a record
};
PluReadBackRows ImportUploadedPlu(int machineType, int from, int to, QByteArrayView bytes);

// The extra barcodes of From..To in a received extra-barcode file, as
// (PLU, code) in file order: empty entries and PLUs below From are skipped;
// the first entry above To ends the reading (the register keeps them in
// ascending PLU order).
struct ExtraBarcodeRows {
    QList<QPair<int, QString>> entries;
    bool cutTail = false; // the file ends inside an entry
};
ExtraBarcodeRows ImportUploadedExtraBarcodes(int from, int to, QByteArrayView bytes);

// Replaces the whole table by the rows read: each PLU with its extra
// barcodes in the order of the file, in barcode1 .. barcode<maxExtra>
// (further ones are dropped). A tax index the machine type lacks leaves
// TaxIndex empty; department 256 (no department) leaves DepId empty. On
// failure the table is put back as it was.
bool ReplacePluTable(TdxMemData &plu, int machineType, const PluReadBackRows &rows,
                     const ExtraBarcodeRows &barcodes, int maxExtraBarcodes, QString *error);

// Packets of a PLU read for From..To: the packet holding From and how many
// packets reach the one holding To.
struct PluReadPackets {
    int start = 0;
    int count = 0;
};
PluReadPackets PluUploadPackets(int from, int to, int recsPerPacket);
