#pragma once
#include <QByteArrayView>
#include <QHash>
#include <QString>

namespace regsim {

// The simulator's files in its folder (downloads, request parameters, the
// request log), each kept open once written: a download of thousands of
// packets then costs one write per packet, not an open, a stat and a close
// each. Writes go straight to the file, so a reader sees them at once.
class SimFiles {
public:
    SimFiles() = default;
    ~SimFiles();
    SimFiles(const SimFiles &) = delete;
    SimFiles &operator=(const SimFiles &) = delete;

    // An empty folder keeps nothing.
    void setFolder(const QString &folder);
    bool enabled() const { return !m_folder.isEmpty(); }

    void append(const QString &name, QByteArrayView bytes);
    // The file starts afresh with these bytes.
    void replace(const QString &name, QByteArrayView bytes);
    // Closes every file; the next write opens it again (a file removed
    // meanwhile is then made anew).
    void closeAll();

private:
    int open(const QString &name, bool truncate);

    QString m_folder;
    QHash<QString, int> m_fds;
};

} // namespace regsim
