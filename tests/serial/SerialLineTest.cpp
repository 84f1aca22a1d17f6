#include "comm/serial/SerialLine.h"
#include "core/QtTranslations.h"
#include "core/table/SystemText.h"
#include "tests/support/ProgramFolder.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSerialPort>
#include <QSysInfo>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The far end of a pseudo-terminal, raw, read by the test.
class PtyEnd {
public:
    PtyEnd()
    {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        char name[128] = {};
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0 ||
            ::ptsname_r(m_master, name, sizeof name) != 0)
            return;
        // Held open so the line stays up; raw, so nothing is echoed or changed.
        m_slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios tio{};
        if (m_slave < 0 || ::tcgetattr(m_slave, &tio) != 0)
            return;
        ::cfmakeraw(&tio);
        ::tcsetattr(m_slave, TCSANOW, &tio);
        ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
        m_name = QString::fromLocal8Bit(name);
    }
    ~PtyEnd() { vanish(); }
    // As a device unplugged: the line's side is hung up.
    void vanish()
    {
        if (m_slave >= 0)
            ::close(m_slave);
        if (m_master >= 0)
            ::close(m_master);
        m_slave = m_master = -1;
    }
    QString name() const { return m_name; }
    // What the line sent, read while the line's thread runs its events, until
    // `want` bytes came or ten seconds passed.
    QByteArray readWhileRunning(qsizetype want)
    {
        QByteArray got;
        char buffer[4096];
        QDeadlineTimer deadline(10000);
        while (got.size() < want && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            for (;;) {
                const ssize_t n = ::read(m_master, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                got.append(buffer, n);
            }
        }
        return got;
    }

private:
    int m_master = -1;
    int m_slave = -1;
    QString m_name;
};

} // namespace

// A frame goes straight to the port while nothing waits before it; what the
// driver cannot take at once follows from the port's buffer, and a frame
// written meanwhile queues behind it: every byte arrives, in order.
TEST(SerialLine, FramesLargerThanTheDriverTakesArriveWholeAndInOrder)
{
    PtyEnd far;
    ASSERT_FALSE(far.name().isEmpty());
    std::unique_ptr<ISerialLine> line = MakeQtSerialLine(far.name());
    QString error;
    ASSERT_TRUE(line->open(&error)) << error.toStdString();

    QByteArray big(256 * 1024, '\0');
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = char(i * 7 + i / 251);
    const QByteArray small("\xAA\x01\x02 after the big one", 21);
    ASSERT_TRUE(line->write(small, &error)) << error.toStdString();
    ASSERT_TRUE(line->write(big, &error)) << error.toStdString();
    // Far more than a pseudo-terminal holds: part of it waits in the port.
    EXPECT_GT(line->unsentBytes(), 0);
    ASSERT_TRUE(line->write(small, &error)) << error.toStdString();

    const QByteArray expected = small + big + small;
    const QByteArray got = far.readWhileRunning(expected.size());
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected) << "the bytes arrived changed or out of order";
}

// A port that went away while open gives the system's reason in the
// program's language, on the write that met it and on every one after.
TEST(SerialLine, AVanishedPortSaysWhyInTheProgramsLanguage)
{
    ProgramFolder folder;
    folder.writeConfig("[LANGUAGE]\r\ndefault=0\r\n");
    folder.activate();
    ASSERT_EQ(SystemErrorText(EIO), QString::fromUtf8("Błąd wejścia/wyjścia"));

    PtyEnd far;
    ASSERT_FALSE(far.name().isEmpty());
    std::unique_ptr<ISerialLine> line = MakeQtSerialLine(far.name());
    QString error;
    ASSERT_TRUE(line->open(&error)) << error.toStdString();
    far.vanish();
    for (int i = 0; i < 2; ++i) {
        error.clear();
        EXPECT_FALSE(line->write(QByteArray("\x02\x10", 2), &error));
        EXPECT_EQ(error.toStdString(), "Błąd wejścia/wyjścia");
    }
    line->close();

    // Opening a port that is not there.
    line = MakeQtSerialLine(far.name());
    error.clear();
    EXPECT_FALSE(line->open(&error));
    EXPECT_EQ(error.toStdString(), "Nie ma takiego pliku ani katalogu");
}

// Where Qt keeps the lock file of a port, found while a port of its own
// holds it; empty when none of the places Qt looks in has it.
QString qtLockFileOf(const QString &port)
{
    QSerialPort holder(port);
    if (!holder.open(QIODevice::ReadWrite))
        return {};
    QString name = port;
    if (name.startsWith(QLatin1String("/dev/")))
        name = name.mid(5);
    name = QStringLiteral("LCK..") + name.replace(QLatin1Char('/'), QLatin1Char('_'));
    for (const char *dir : {"/var/lock", "/etc/locks", "/var/spool/locks", "/var/spool/uucp", "/tmp", "/var/tmp",
                            "/var/lock/lockdev", "/run/lock"}) {
        const QString path = QDir(QLatin1String(dir)).filePath(name);
        if (QFileInfo::exists(path))
            return path;
    }
    return {};
}

// A port whose lock file another running program holds is said to be in use
// by another program, not a permission problem; the port's name stands
// apart from the text before it.
TEST(SerialLine, APortLockedByAnotherProgramIsSaidToBeInUse)
{
    ProgramFolder folder;
    folder.writeConfig("[LANGUAGE]\r\ndefault=0\r\n");
    folder.activate();
    InstallQtTranslations(false); // as the program does: Qt's own reasons in Polish too
    PtyEnd far;
    ASSERT_FALSE(far.name().isEmpty());
    const QString lockFile = qtLockFileOf(far.name());
    if (lockFile.isEmpty())
        GTEST_SKIP() << "no lock file of Qt's found for " << far.name().toStdString();
    ASSERT_FALSE(QFileInfo::exists(lockFile));

    // The other program: a live process named in the lock file as Qt writes it.
    QProcess other;
    other.start(QStringLiteral("cat"), {});
    ASSERT_TRUE(other.waitForStarted(10000));
    {
        QFile f(lockFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::NewOnly));
        // Qt takes a lock as live while its process runs the program it names.
        const QString exe =
            QFileInfo(QFileInfo(QStringLiteral("/proc/%1/exe").arg(other.processId())).symLinkTarget()).fileName();
        f.write(QByteArray::number(other.processId()) + '\n' + exe.toUtf8() + '\n' +
                QSysInfo::machineHostName().toUtf8() + '\n');
    }
    std::unique_ptr<ISerialLine> line = MakeQtSerialLine(far.name());
    QString why;
    const bool opened = line->open(&why);
    line.reset();
    QFile::remove(lockFile);
    other.closeWriteChannel();
    other.waitForFinished(10000);
    InstallQtTranslations(true);

    EXPECT_FALSE(opened);
    EXPECT_EQ(OpenPortFailedText(far.name(), why).toStdString(),
              "Błąd otwarcia portu: " + far.name().toStdString() +
                  " Port jest używany przez inny program; zamknij ten program lub wybierz inny port.");

    // Once the other program let go, the port opens.
    line = MakeQtSerialLine(far.name());
    EXPECT_TRUE(line->open(&why)) << why.toStdString();
}
