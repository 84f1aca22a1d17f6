#include "comm/serial/SerialPostInfo.h"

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

} // namespace
