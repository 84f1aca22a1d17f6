/*
 * Extracts the text lines from a register's block file, and joins lines into CR LF text. Reading a
 * file only adds error reporting around the in-memory parser. A result without lines therefore has
 * to be told apart by its fields: readError for a failed read, complete for a finished report.
 */
#include "reports/ReportBlockFile.h"

#include <QFile>

ReportBlockText ParseReportBlockFile(const QByteArray &data, int lineWidth)
{
    ReportBlockText out;
    // A width that leaves no slot in a block cannot be a report layout.
    if (lineWidth <= 0 || lineWidth > ReportBlockSize || data.size() < ReportBlockSize)
        return out;
    const auto *last = reinterpret_cast<const unsigned char *>(data.constData()) + data.size() - ReportBlockSize;
    if (last[254] != ReportEndMarker && last[255] != ReportEndMarker)
        return out;

    const qsizetype blocks = data.size() / ReportBlockSize;
    // Bytes after the last full slot are never taken as text: width 48 gives 5 slots, and bytes
    // 240 to 255 are left out.
    const int slotCount = ReportBlockSize / lineWidth;
    for (qsizetype k = 0; k < blocks; ++k) {
        for (int s = 0; s < slotCount; ++s) {
            const char *slot = data.constData() + k * ReportBlockSize + qsizetype(s) * lineWidth;
            // A leading zero byte marks an unused slot. A line of blanks does not start with zero,
            // so it is kept.
            if (slot[0] == 0)
                continue;
            qsizetype len = 0;
            while (len < lineWidth && slot[len] != 0)
                ++len;
            out.lines.append(QByteArray(slot, len));
        }
    }
    out.complete = true;
    return out;
}

ReportBlockText ReadReportBlockFile(const QString &path, int lineWidth)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        ReportBlockText out;
        out.readError = f.errorString();
        return out;
    }
    const QByteArray data = f.readAll();
    // readAll returns what it got before an error, so the error state has to be checked before
    // those bytes are parsed.
    if (f.error() != QFileDevice::NoError) {
        ReportBlockText out;
        out.readError = f.errorString();
        return out;
    }
    return ParseReportBlockFile(data, lineWidth);
}

QByteArray ReportTextFileBytes(const QList<QByteArray> &lines)
{
    QByteArray out;
    for (const QByteArray &l : lines) {
        out += l;
        out += "\r\n";
    }
    return out;
}
