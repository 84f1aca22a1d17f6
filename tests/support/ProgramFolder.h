#pragma once
#include <QString>
#include <QTemporaryDir>

// A whole program folder in a temporary directory: the language folders
// copied from the source tree, an optional config.ini, and SysInfo pointed
// at it. Nothing a test does touches the real program folder.
class ProgramFolder {
public:
    explicit ProgramFolder(bool withLanguages = true);
    ~ProgramFolder();

    QString path() const; // ends with '/'
    QString file(const QString &relative) const { return path() + relative; }
    void writeFile(const QString &relative, const QByteArray &content) const;
    void writeConfig(const QByteArray &content) const { writeFile(QStringLiteral("config.ini"), content); }
    // Sets AppPath, the data paths and language; creates the data folders.
    void activate() const;

    static QString languageSource();

private:
    QTemporaryDir m_dir;
};
