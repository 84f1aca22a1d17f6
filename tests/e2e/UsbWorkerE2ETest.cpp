// A "USB" register through the real queue and scheduler: with no HID device
// listed every task ends at once "invalid device" and the register is free
// for the next one.

#include "comm/CommSetup.h"
#include "comm/NetworkWorker.h"
#include "comm/TaskQueue.h"
#include "comm/UsbWorker.h"
#include "tests/e2e/E2ESupport.h"

#include <gtest/gtest.h>

namespace {

class NoHidDevices : public HidDeviceList {
public:
    std::vector<std::shared_ptr<IHidDevice>> devices() override { return {}; }
};

class UsbE2E : public SimRegistersE2E {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(startProgram(1));
        ShortenCommTimeouts();
        startScheduler();
        RegisterUsbWorker();
        SetHidDeviceList(&list);
        AddRegisterRow({.id = kId, .name = QStringLiteral("Counter"), .transport = QStringLiteral("USB"), .order = 1});
        OpenRegisterPorts();
    }
    void TearDown() override
    {
        SimRegistersE2E::TearDown();
        SetHidDeviceList(nullptr);
    }

    static constexpr int kId = 0x0401;
    NoHidDevices list;
};

TEST_F(UsbE2E, NoDeviceFailsEveryTaskAndFreesTheRegister)
{
    const QString file = folder.file(QStringLiteral("dep.bin"));
    folder.writeFile(QStringLiteral("dep.bin"), QByteArray(300, 'd'));
    QList<int> ids;
    for (TCmdType cmd : {ctDnDep, ctDnHotkey}) {
        TArrTask t;
        t.arrCmd = cmd;
        t.arrQelmId = kId;
        t.arrFileName = file;
        QString error;
        ASSERT_TRUE(AddTask(t, &error)) << error.toStdString();
        ids << t.TaskID;
    }
    const QString failed = TaskStatusText(TaskFailed);
    // The second task can only start once the first let go of the register.
    ASSERT_TRUE(RunSchedulerUntil(
        scheduler,
        [&] {
            return HistoryItem(scheduler, ids[1], TaskHistoryModel::ColStatus) == failed && TaskWorkers::count() == 0;
        },
        10000));
    for (int id : ids) {
        EXPECT_EQ(HistoryItem(scheduler, id, TaskHistoryModel::ColStatus), failed);
        EXPECT_EQ(HistoryItem(scheduler, id, TaskHistoryModel::ColProgress), QStringLiteral("invalid device"));
    }
    EXPECT_FALSE(IsEcrBusy(kId));
    EXPECT_FALSE(HasPendingTask(kId));
}

} // namespace
