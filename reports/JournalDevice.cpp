/*
 * Hands out journal devices through a replaceable factory and keeps the one file format they
 * share, a fixed header line followed by Windows-1250 text. The two builders put the header on;
 * ConvertJournalFile requires it and strips it. The mutex guards only the factory.
 */
#include "reports/JournalDevice.h"

#include "core/table/Cp1250.h"
#include "core/table/SaveFile.h"
#include "reports/SerialJournal.h"

#include <QFile>
#include <QMutex>
#include <QStringList>

namespace {

QMutex g_factoryMutex;
JournalDeviceFactory g_factory;

const QByteArray Magic = QByteArrayLiteral("QELM-EJ 1\r\n");

} // namespace

void SetJournalDeviceFactory(JournalDeviceFactory factory)
{
    QMutexLocker lock(&g_factoryMutex);
    g_factory = std::move(factory);
}

std::unique_ptr<JournalDevice> NewJournalDevice()
{
    JournalDeviceFactory f;
    {
        // The factory is copied under the lock but called after its release, so one that itself
        // calls SetJournalDeviceFactory cannot deadlock on the non-recursive mutex.
        QMutexLocker lock(&g_factoryMutex);
        f = g_factory;
    }
    return f ? f() : std::make_unique<SerialJournalDevice>();
}

QByteArray JournalFileBytes(const QStringList &lines)
{
    QByteArray out = Magic;
    for (const QString &l : lines)
        out += toCp1250(l) + "\r\n";
    return out;
}

QByteArray JournalFileFromText(QByteArrayView text)
{
    return Magic + text.toByteArray();
}

int ConvertJournalFile(const QString &sourceFile, const QString &targetFile)
{
    QFile in(sourceFile);
    if (!in.open(QIODevice::ReadOnly))
        return 2;
    const QByteArray data = in.readAll();
    if (!data.startsWith(Magic))
        return 1;
    if (!WriteFileWhole(targetFile, QByteArrayView(data).sliced(Magic.size())))
        return 3;
    return 0;
}
