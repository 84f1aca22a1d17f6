#pragma once
#include <QString>

// Names of the program's work files. Each name builder creates its file
// (empty) before it returns the name, so two threads asking at the same
// moment never get the same name; when the name is taken a new stamp or a
// "_n" suffix is tried. The time stamps are the current local time; the
// folders of the day are named yyyyMMdd and created when missing.
//
// On failure the result is empty and *error (when given) holds the message
// to show; the failure is also reported to ReportError.

// Who may read a new work file. A file that will hold passwords (the
// settings block with the clerks' passwords) is its owner's only; the
// writers that fill it later keep that.
enum class FileAccess { Everyone, OwnerOnly };

// Data received from a register: DuFilePath/yyyyMMdd/<prefix>yyMMddHHmmsszzz.hex
// Only the name's part is made (core/ReceivedFiles.h): a file of that name
// exists once its task ended done.
QString MakeReportFileName(const QString &prefix, QString *error = nullptr,
                           FileAccess access = FileAccess::Everyone);

// Data built for a download: TempPath/yyyyMMdd/<prefix>HHmmsszzz.hex
QString MakeTaskFileName(const QString &prefix, QString *error = nullptr, FileAccess access = FileAccess::Everyone);

// Logs: LogPath/yyyyMMdd/<prefix>_yyyyMMddHHmmss<ext>; ext includes its dot.
// Owner only: a log holds the frames exchanged with a register.
QString MakeStampedFileName(const QString &prefix, const QString &ext, QString *error = nullptr);

// A new, empty SD back-up folder SdBackupPath/yyMMddHHmmsszzz/ (ending with
// '/').
QString MakeBackupDir(QString *error = nullptr);

// With isFile, creates path + name as an empty file (an existing file is
// emptied); otherwise creates the folder path + name when it is missing.
bool EnsureFileOrDir(const QString &path, const QString &name, bool isFile, QString *error = nullptr);

class TdxMemData;

// Reads a table file (register list, users). A file cut short keeps its
// complete records, but the operator must hear of it before a save makes
// the loss permanent: a copy of the damaged file is kept beside it
// ("<name>.damaged", or ".damaged.<n>" when that holds other bytes) and
// *warning says which file, how many records were read and where the copy
// is. False with *error as TdxMemData::readBinaryFile.
bool ReadTableFile(TdxMemData &table, const QString &fileName, QString *error, QString *warning);

// A table file that could not be read is never written over. Right after the
// failed read it is moved aside, beside itself, under a name that says so
// ("<name>.unreadable", ".unreadable.<n>" when that is taken) and the
// operator is told where; the program then goes on with an empty table.
// When it cannot be moved, the table is not saved over it until a later
// attempt moves it.
class UnreadableTableFile {
public:
    // After the read of fileName failed with `why`: moves the file aside and
    // returns the text for the operator (logged too).
    QString setAside(const QString &fileName, const QString &why);
    // Before a save over the file: true when nothing unreadable is left in
    // its place (a file that could not be moved before is moved now);
    // otherwise false with the reason in *error (logged too).
    bool readyToSave(QString *error = nullptr);
    // Where the file went; empty while it was not moved.
    QString keptAs() const { return m_keptAs; }

private:
    QString m_pending; // could not be moved yet
    QString m_keptAs;
};
