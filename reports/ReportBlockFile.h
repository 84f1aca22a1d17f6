#pragma once
#include "core/ModelLimits.h"

#include <QByteArray>
#include <QList>
#include <QString>

// A register's text report arrives as consecutive blocks of 256 bytes; each
// block holds 256 div W line slots of W bytes (W = ReportLineWidth) and the
// last block carries the end marker 0xA5 at offset 254 or 255.
constexpr int ReportBlockSize = 256;
constexpr unsigned char ReportEndMarker = 0xA5;

struct ReportBlockText {
    // At least one whole block and the end marker; an incomplete file (one
    // a worker is still writing) gives no lines.
    bool complete = false;
    // Raw single-byte lines, trailing blanks kept, no code page applied.
    QList<QByteArray> lines;
    // Set when the file could not be read at all (not for a short or
    // unfinished one).
    QString readError;
};

// The lines of a report block file held in memory.
ReportBlockText ParseReportBlockFile(const QByteArray &data, int lineWidth);
// The lines of the report block file at `path`, read with the current line width.
ReportBlockText ReadReportBlockFile(const QString &path, int lineWidth = ReportLineWidth.load());
// The lines as the report forms keep them in their text file: each ended by CR LF.
QByteArray ReportTextFileBytes(const QList<QByteArray> &lines);
