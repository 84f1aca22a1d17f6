/*
 * Checks which serial ports a list offers and in what order. The enumerator and the extra ports
 * are static, shared by each list built later, so both tests set them before building a list and
 * reset them at the end for the tests that follow.
 */
#include "comm/serial/SerialPostInfo.h"

#include "tests/support/ProgramFolder.h"

#include <gtest/gtest.h>

namespace {

struct PortCase {
    QStringList system;
    QStringList extra;
    QStringList expected;
};

TEST(SerialPortList, PortNumberOrderWithTestPortsAfter)
{
    const PortCase cases[] = {
        {{"/dev/ttyS12", "/dev/ttyS1", "/dev/ttyS3"}, {}, {"/dev/ttyS1", "/dev/ttyS3", "/dev/ttyS12"}},
        {{"/dev/ttyUSB0", "/dev/ttyS2", "/dev/ttyS10"}, {"/dev/pts/7"},
         {"/dev/ttyS2", "/dev/ttyS10", "/dev/ttyUSB0", "/dev/pts/7"}},
        {{}, {}, {}},
        {{}, {"/dev/pts/3", "/dev/pts/3"}, {"/dev/pts/3"}},
    };
    for (const PortCase &c : cases) {
        TSerialPostInfo::setEnumerator([&] { return c.system; });
        // Extra ports outlive a list, so without this a case would also see those of the case
        // before.
        TSerialPostInfo::clearExtraPorts();
        for (const QString &p : c.extra)
            TSerialPostInfo::addExtraPort(p);
        TSerialPostInfo list(0);
        EXPECT_EQ(list.ports(), c.expected);
        EXPECT_EQ(list.count(), c.expected.size());
    }
    TSerialPostInfo::setEnumerator(nullptr);
    TSerialPostInfo::clearExtraPorts();
}

// The system misses pseudo-terminals and some adapters: the channels also
// serve the register list's ports that are character devices, and the ports
// config.ini names.
TEST(SerialPortList, ChannelsAlsoServeRegisterAndConfiguredPorts)
{
    ProgramFolder folder(false);
    folder.writeConfig("[Serial]\r\nExtraPorts=/dev/ttyXR0; /dev/ttyS1\r\n");
    folder.activate();
    // This file exists but is no character device, so channelPorts must leave it out below.
    folder.writeFile(QStringLiteral("plain.txt"), "not a device");
    TSerialPostInfo::setEnumerator([] { return QStringList{QStringLiteral("/dev/ttyS1")}; });
    TSerialPostInfo::clearExtraPorts();
    TSerialPostInfo::addExtraPort(QStringLiteral("/dev/pts/7"));
    TSerialPostInfo list(0);
    EXPECT_EQ(list.ports(), (QStringList{"/dev/ttyS1", "/dev/pts/7", "/dev/ttyXR0"}));
    const QStringList registers = {"/dev/null", "/dev/nothere", "/dev/ttyS1", folder.file("plain.txt"), "/dev/null"};
    // The register list adds only /dev/null, once: /dev/ttyS1 is already there, and the other two
    // are no devices. It goes before the port from config.ini.
    EXPECT_EQ(list.channelPorts(registers), (QStringList{"/dev/ttyS1", "/dev/pts/7", "/dev/null", "/dev/ttyXR0"}));
    TSerialPostInfo::setEnumerator(nullptr);
    TSerialPostInfo::clearExtraPorts();
}

} // namespace
