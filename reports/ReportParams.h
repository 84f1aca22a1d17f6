#pragma once
#include "core/Commands.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <array>
#include <optional>

// The parameter bytes of the report queued last. Written only on the user
// interface thread while TaskLock is held; each task carries its own copy
// (TArrTask::arrParams), so the worker never sends these.
constexpr int ReportParamsSize = 256;
extern std::array<unsigned char, ReportParamsSize> ReportParams;
extern qint32 ReportParamsLen;

// Zero-fills the buffer and copies `bytes` (at most 256) to its start.
void StoreReportParams(const QByteArray &bytes);
// A report without parameters: the length goes to 0, the bytes stay.
void ClearReportParamsLen();
// The valid bytes of the buffer.
QByteArray ReportParamsBytes();

// The parameter layouts of the report forms.
enum class ReportParamVariant {
    None,               // no parameters
    Mode,               // unpaid ticket, departments, recycle, all PLUs, sold PLUs: mode byte
    TaxRange,           // PLU for tax: two tax letters
    GroupRange,         // PLU list in group: two BCD pairs
    Cashier,            // clerk digit and mode byte
    FiscalMonth,        // month "RRRRMM" as three BCD pairs
    GroupRecordNumber,  // 0, mode, from, to
    GroupRecordDate,    // 1, mode, two months "RRRRMM"
    FiscalPeriodNumber, // 0, two record numbers of four digits
    FiscalPeriodDate,   // 1, two dates "RRMMDD"
    FiscalDaily,        // 0, 0, current date and time
};

// The variant a report command takes; `dateQuery` picks the date form of
// the group record and fiscal periodical reports.
ReportParamVariant ReportParamVariantFor(TCmdType cmd, bool dateQuery = false);
// The number of parameter bytes of a variant (0 for None).
int ReportParamsLength(ReportParamVariant variant);

// What the form's parameter controls hold.
struct ReportParamValues {
    int mode = 0;    // 0 "X Mode", 1 "Z Mode"
    QString taxFrom; // "A".."G"; empty when nothing is chosen
    QString taxTo;
    int from = 1; // group numbers (1..99) or record numbers (1..9999)
    int to = 1;
    QString clerk;    // the chosen clerk entry; empty when none is chosen
    QString month;    // fiscal month text "RRRRMM"
    QString dateFrom; // group record "RRRRMM" or fiscal periodical "RRMMDD"
    QString dateTo;
};

// The check made before anything is queued: false, with the message to
// show, when nothing may be queued. Only the fiscal month (empty text) and
// the cashier report (no clerk) check anything.
bool CheckReportParams(ReportParamVariant variant, const ReportParamValues &values, QString *message = nullptr);

// One byte from two characters read as hexadecimal digits ("15" gives
// 0x15, "2A" gives 0x2A); a single character gives that digit alone.
std::optional<unsigned char> BcdPair(QStringView chars);

// The parameter bytes of a variant. `now` is the local time of queuing
// (fiscal daily report). Bad values give no bytes and, in `error`, the
// reason: the check's message when CheckReportParams fails, otherwise the
// reason ReportRequestRefusal shows.
std::optional<QByteArray> BuildReportParams(ReportParamVariant variant, const ReportParamValues &values,
                                            const QDateTime &now, QString *error = nullptr);

// What a report form's "Read" says when the values let it queue nothing:
// the check's message, or why the parameter bytes cannot be made (e.g. no
// tax letter chosen); empty when they can be sent.
QString ReportRequestRefusal(ReportParamVariant variant, const ReportParamValues &values, const QDateTime &now);

// Empties or creates the receive file's part (ReceivedFile), writes the
// parameter bytes as its whole content and copies them to ReportParams; a
// whole file of that name stays as it is. On failure the part is left
// empty or gone and ReportParams unchanged. `written` gets the bytes, to go
// into the task with it.
bool WriteReportParam(const QString &file, ReportParamVariant variant, const ReportParamValues &values,
                      const QDateTime &now, QByteArray *written = nullptr, QString *error = nullptr);

// The parameter bytes a receive file holds before its task runs (in its
// part while the file itself is not there): at most the variant's length
// and never more than 256 bytes; empty when neither is there or the
// variant takes none.
QByteArray ReadReportParamFile(const QString &file, ReportParamVariant variant);
