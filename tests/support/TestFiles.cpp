/*
 * Helpers for tests that compare bytes, prepare files or need a write to fail. Failing writes come
 * in two ways: a link to a full device affects one path, while the file size limit holds for the
 * whole process until its object ends.
 */
#include "tests/support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

std::string str(const QString &text)
{
    return text.toStdString();
}

std::string hex(const QByteArray &bytes)
{
    return bytes.toHex(' ').toUpper().toStdString();
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << str(path);
    f.write(bytes);
}

void NoSpaceAt(const QString &path)
{
    QDir().mkpath(QFileInfo(path).path());
    // A link cannot be made over an existing name.
    QFile::remove(path);
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), path)) << str(path);
}

NoFileGrowth::NoFileGrowth(unsigned long long upTo)
{
    rlimit l{};
    getrlimit(RLIMIT_FSIZE, &l);
    m_limit = l.rlim_cur;
    // By default this signal ends the process; ignored, it lets the write return an error.
    m_signal = std::signal(SIGXFSZ, SIG_IGN);
    l.rlim_cur = rlim_t(upTo);
    setrlimit(RLIMIT_FSIZE, &l);
}

NoFileGrowth::~NoFileGrowth()
{
    rlimit l{};
    getrlimit(RLIMIT_FSIZE, &l);
    l.rlim_cur = rlim_t(m_limit);
    setrlimit(RLIMIT_FSIZE, &l);
    std::signal(SIGXFSZ, m_signal);
}
