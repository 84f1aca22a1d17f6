#pragma once
#include "core/Commands.h"

#include <QByteArrayView>
#include <QString>

#include <atomic>

// The register status a network worker reads from its own status reply.
struct TEcrStatus {
    bool Ready = false;     // data byte 1 is 0
    double StatusValue = 0; // data bytes 7 to 10, low first (sales not closed by a daily report when above 0)
    int ModelSub = 0;       // data byte 12
    int ModelKind = 0;      // data byte 13
};

// Reads the fields from the data of a status reply; bytes the reply lacks read as 0.
TEcrStatus ReadEcrStatus(QByteArrayView data);

// Whether a register that reports this model may be served by the program
// set up for machineType. Model kinds the program does not know always fit.
bool MachineTypeFits(int modelKind, int modelSub, int machineType);

enum class EcrStatusCheck {
    Passed,
    MachineTypeInconsistent, // keyed text "L14"
    OpenSales,               // numbered text 50014: StatusValue above 0 for a PLU change
    NotReady,                // numbered text 50013
};

// Checks a status reply's data before a task of `cmd` goes on. A reply
// without data passes.
EcrStatusCheck CheckEcrStatus(QByteArrayView replyData, TCmdType cmd, int machineType);
QString EcrStatusCheckText(EcrStatusCheck check);

// Set by the cancel of a PLU download or read-back on a serial line; the
// next extra-barcode transfer on a serial line is refused once and clears it.
extern std::atomic<bool> PluCancelled;
// Whether cancelling a task of this command sets PluCancelled.
bool CancelSetsPluCancelled(TCmdType cmd);
