#pragma once
#include <QByteArrayView>
#include <QFile>
#include <QObject>
#include <QString>
#include <QStringList>

// A file received from a register becomes whole under its name in one step.
// It is written into its part, "<name>.part" beside it, flushed to the disk
// and renamed to its name only once its task ended done (a file that stands
// alone, such as one file of an SD card copy, once it is whole). So a file
// under its own name is whole, and a part is a file not received whole: the
// start removes parts and never a file under its own name. The parts being
// written are also journaled, only so that a part beside a file the
// operator chose, outside the program's folders, is found at the next start.
// Safe from any thread.
namespace ReceivedFiles {

// ".part"
QString partSuffix();
// The part of a received file: its name and the part suffix.
QString partOf(const QString &file);
// The received file whose part this is (the name without the suffix).
QString finalOf(const QString &part);
bool isPart(const QString &file);
// Why a name that ends in the part suffix is refused for a received file.
QString partNameRefusal();

// The start, in its steps, before any task. A start cut between two steps
// and run again ends as one that was not cut.
// (a) Journals into `journal` from now on and returns the parts left by an
// earlier run: those in `folders` and below, and those the journal names
// elsewhere. Nothing is removed yet. While another copy of the program
// holds the journal, or it cannot be locked, the operator is told why and
// nothing is returned nor journaled.
QStringList start(const QString &journal, const QStringList &folders);
// The received files cut short by an earlier end: each part's file when
// only the part is there.
QStringList cutFiles(const QStringList &parts);
// (c) Removes the parts, each one logged; returns those gone. A part that
// cannot be removed stays journaled, for the next start.
QStringList removeParts(const QStringList &parts);
// (c) instead, when a list could not be cleaned: the parts stay, journaled
// for the next start.
void keepParts(const QStringList &parts);
// (d) The journal names only the parts that could not be removed, or goes.
void endStart();
// Forgets the journal and every file being received (the program's end:
// the next start finds their parts).
void stop();

// The file is being received (taskId 0 while no task has written it); its
// part is journaled.
void unfinished(const QString &file, int taskId = 0);
bool isUnfinished(const QString &file);
// Makes the file's part, empty, for the task (a file listed before it is
// copied); false with the reason.
bool reserve(const QString &file, int taskId, QString *why);
// The file is whole: its part, flushed to the disk, takes its name in one
// step, replacing an older file of that name. False with the reason (in the
// program's language, naming the file) when it cannot; the part is then
// removed, an older file stays as it was, and settle() still counts the
// file among those that lost their part.
bool commit(const QString &file, QString *why = nullptr);
// The task ended done: commit() for each file it is receiving and for
// `taskFile` while it is one. False with the reason of the first that failed.
bool commitTask(int taskId, const QString &taskFile, QString *why = nullptr);
// Once nothing writes the task's files any more: the part of each file the
// task is receiving, and of `taskFile` while it is one, is removed (a part
// left by a task that ended done is a fault, logged). Returns those files
// (also when their part was gone already): a file of that name is left only
// when an earlier run made it whole. taskId 0 drops `taskFile` made for a
// task that will never run.
QStringList settle(int taskId, const QString &taskFile, bool done);

} // namespace ReceivedFiles

// Tells the forms (on the user-interface thread) which received files lost
// their parts, so that no list nor the history names one that is missing.
class ReceivedFileNews : public QObject {
    Q_OBJECT
public:
    static ReceivedFileNews &instance();
signals:
    void removed(const QStringList &files);
};

// A received file being written, into its part: buffered, with every write,
// the flush, the sync to the disk and the close checked. A part that could
// not be written whole is removed; the file's own name is never touched
// here (see ReceivedFiles::commit).
class ReceivedFile {
public:
    ReceivedFile() = default;
    ~ReceivedFile();
    ReceivedFile(const ReceivedFile &) = delete;
    ReceivedFile &operator=(const ReceivedFile &) = delete;

    // Creates or empties the file's part, being received by the task; false
    // with reason() when it cannot be opened. A whole file of that name stays
    // until the part replaces it.
    bool open(const QString &fileName, int taskId);
    bool isOpen() const { return m_file.isOpen(); }
    // The file's own name (not its part's).
    const QString &fileName() const { return m_name; }
    // Bytes written since the open.
    qint64 size() const { return m_written; }

    // False when the bytes cannot be written (reason() says why); after a
    // failure nothing more is written.
    bool write(QByteArrayView bytes);
    // Flushes, syncs to the disk and closes; false when a write, the flush,
    // the sync or the close failed, and the part is then removed. True when
    // nothing is open.
    bool close();
    // Closes and removes the part being written: what came is not kept, and
    // the forms hear of it. Nothing when no file is open.
    void discard();

    bool failed() const { return !m_reason.isEmpty(); }
    // The system's reason for the failure, in the program's language.
    const QString &reason() const { return m_reason; }

private:
    void fail(int err);

    QFile m_file;
    QString m_name;
    QString m_reason;
    qint64 m_written = 0;
};
