/*
 * Gathers the serial port names and orders them for use as channels. The constructor lists the
 * system's or a set enumerator's ports, sorted by name and number, then the added ones, then those
 * the INI file names; m_systemCount marks where the last group starts, and channelPorts slips the
 * register ports in there. The enumerator and the added names are shared under g_mutex and read
 * once per object, so they must be set before it is built.
 */
#include "comm/serial/SerialPostInfo.h"

#include "core/IniFile.h"
#include "core/SysInfo.h"

#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>
#include <QSerialPortInfo>

#include <algorithm>

#include <sys/stat.h>

TSerialPostInfo *SerialPostInfo = nullptr;

namespace {
QMutex g_mutex;
QStringList g_extra;
std::function<QStringList()> g_enumerate;

QStringList systemPorts()
{
    QStringList out;
    // QSerialPortInfo lists ports that another program holds as well.
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        out << info.systemLocation();
    return out;
}
} // namespace

TSerialPostInfo::TSerialPostInfo(int /*mode*/)
{
    QStringList ports;
    std::function<QStringList()> enumerate;
    QStringList extra;
    {
        // Copied under the lock and used outside it, so an enumerator may itself call addExtraPort
        // without a deadlock.
        QMutexLocker lock(&g_mutex);
        enumerate = g_enumerate;
        extra = g_extra;
    }
    ports = enumerate ? enumerate() : systemPorts();
    sortPortNames(ports);
    ports.removeDuplicates();
    for (const QString &e : extra)
        if (!ports.contains(e))
            ports << e;
    m_systemCount = int(ports.size());
    const IniFile ini(ConfigIniPath());
    const QStringList configured =
        ini.readString(QStringLiteral("SERIAL"), QStringLiteral("EXTRAPORTS")).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString &c : configured)
        if (!c.trimmed().isEmpty() && !ports.contains(c.trimmed()))
            ports << c.trimmed();
    m_ports = ports;
}

QStringList TSerialPostInfo::channelPorts(const QStringList &registerPorts) const
{
    QStringList out = m_ports.mid(0, m_systemCount);
    for (const QString &r : registerPorts) {
        const QString name = r.trimmed();
        struct stat st{};
        // Only a character device that exists now is taken; stat follows links, so a link to a
        // device passes too.
        if (name.isEmpty() || out.contains(name) || ::stat(QFile::encodeName(name).constData(), &st) != 0 ||
            !S_ISCHR(st.st_mode))
            continue;
        out << name;
    }
    for (const QString &c : m_ports.mid(m_systemCount))
        if (!out.contains(c))
            out << c;
    return out;
}

void TSerialPostInfo::addExtraPort(const QString &name)
{
    QMutexLocker lock(&g_mutex);
    if (!g_extra.contains(name))
        g_extra << name;
}

void TSerialPostInfo::clearExtraPorts()
{
    QMutexLocker lock(&g_mutex);
    g_extra.clear();
}

void TSerialPostInfo::setEnumerator(std::function<QStringList()> enumerate)
{
    QMutexLocker lock(&g_mutex);
    g_enumerate = std::move(enumerate);
}

void TSerialPostInfo::sortPortNames(QStringList &names)
{
    static const QRegularExpression tail(QStringLiteral("^(.*?)(\\d+)$"));
    std::stable_sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        const auto ma = tail.match(a);
        const auto mb = tail.match(b);
        const QString sa = ma.hasMatch() ? ma.captured(1) : a;
        const QString sb = mb.hasMatch() ? mb.captured(1) : b;
        if (sa != sb)
            return sa < sb;
        // ttyS10 splits into ttyS and 10 and comes after ttyS2, which plain text order would put
        // last. A name without a number gets -1 and so precedes the same name with 0.
        const qlonglong na = ma.hasMatch() ? ma.captured(2).toLongLong() : -1;
        const qlonglong nb = mb.hasMatch() ? mb.captured(2).toLongLong() : -1;
        return na < nb;
    });
}
