/*
 * Builds a throwaway program folder and points the program's globals at it. The constructor only
 * fills the temporary directory; the program's paths and language stay as they were until
 * activate() runs, so files a start should find are written before that call. At the end the
 * language library is freed first, and the directory goes after it with its member.
 */
#include "tests/support/ProgramFolder.h"

#include "core/Language.h"
#include "core/SysInfo.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

// Works file by file, so an empty source folder is not recreated; from/a/b.txt lands in
// to/a/b.txt.
static void copyTree(const QString &from, const QString &to)
{
    QDir().mkpath(to);
    QDirIterator it(from, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString src = it.next();
        const QString rel = QDir(from).relativeFilePath(src);
        QDir().mkpath(QFileInfo(to + QLatin1Char('/') + rel).path());
        QFile::copy(src, to + QLatin1Char('/') + rel);
    }
}

ProgramFolder::ProgramFolder(bool withLanguages)
{
    if (withLanguages)
        copyTree(languageSource(), m_dir.path());
}

ProgramFolder::~ProgramFolder()
{
    FreeLanguageLibrary();
}

QString ProgramFolder::languageSource()
{
    const QByteArray env = qgetenv("QELM_LANG_SOURCE");
    return env.isEmpty() ? QStringLiteral(QELM_SOURCE_DIR "/lang") : QString::fromLocal8Bit(env);
}

QString ProgramFolder::path() const
{
    return m_dir.path() + QLatin1Char('/');
}

void ProgramFolder::writeFile(const QString &relative, const QByteArray &content) const
{
    const QString p = file(relative);
    QDir().mkpath(QFileInfo(p).path());
    QFile f(p);
    if (f.open(QIODevice::WriteOnly))
        f.write(content);
}

void ProgramFolder::activate() const
{
    // The path must be set first, since the next line reads SysInfo.AppPath.
    SetAppPath(m_dir.path());
    InitLanguage(SysInfo.AppPath, nullptr);
    SetDataPaths();
    CreateDataFolders();
}
