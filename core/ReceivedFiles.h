#pragma once
#include <QByteArrayView>
#include <QFile>
#include <QObject>
#include <QString>
#include <QStringList>

// A file received from a register is kept only once its task ended done.
// Until then it is unfinished: made for a queued task, or being written by
// one. The names of unfinished files are also written to a journal, so that
// a file cut by the program's end is removed at the next start. Safe from
// any thread.
namespace ReceivedFiles {

// At start, before any task: journals into `journal` from now on, and
// removes each file that the journal names as unfinished if it lies in one
// of `folders` (a file elsewhere is only logged). Returns the files
// removed. While another running copy of the program holds the journal,
// nothing is removed and nothing journaled.
QStringList start(const QString &journal, const QStringList &folders);
// Forgets the journal and every unfinished file (the program's end: what
// is unfinished stays in the journal for the next start).
void stop();

// The file is unfinished; taskId 0 while no task has written it.
void unfinished(const QString &file, int taskId = 0);
// The file is whole and stays.
void finished(const QString &file);
bool isUnfinished(const QString &file);

// Once nothing writes the task's files any more: when the task ended done
// its files are finished; otherwise each unfinished file of the task, and
// `taskFile` while it is unfinished, is removed. Returns the files removed
// (also those already gone); one that cannot be removed stays journaled.
QStringList settle(int taskId, const QString &taskFile, bool done);

} // namespace ReceivedFiles

// Tells the forms (on the user-interface thread) which received files were
// removed, so that no list names them.
class ReceivedFileNews : public QObject {
    Q_OBJECT
public:
    static ReceivedFileNews &instance();
signals:
    void removed(const QStringList &files);
};

// A received file being written: buffered, with every write, the flush and
// the close checked. A file that could not be written whole is removed.
class ReceivedFile {
public:
    ReceivedFile() = default;
    ~ReceivedFile();
    ReceivedFile(const ReceivedFile &) = delete;
    ReceivedFile &operator=(const ReceivedFile &) = delete;

    // Creates or empties the file, unfinished for the task; false with
    // reason() when it cannot be opened.
    bool open(const QString &fileName, int taskId);
    bool isOpen() const { return m_file.isOpen(); }
    const QString &fileName() const { return m_name; }
    // Bytes written since the open.
    qint64 size() const { return m_written; }

    // False when the bytes cannot be written (reason() says why); after a
    // failure nothing more is written.
    bool write(QByteArrayView bytes);
    // Flushes and closes; false when a write, the flush or the close
    // failed, and the file is then removed. True when nothing is open.
    bool close();
    // Closes and removes the file being written: what came is not kept.
    // Nothing when no file is open.
    void discard();

    bool failed() const { return !m_reason.isEmpty(); }
    // The system's reason for the failure, in the program's language.
    const QString &reason() const { return m_reason; }

private:
    void fail();

    QFile m_file;
    QString m_name;
    QString m_reason;
    qint64 m_written = 0;
};
