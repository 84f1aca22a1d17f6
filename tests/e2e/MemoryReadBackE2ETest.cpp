// The read-back form end to end: the real queue, scheduler and network
// workers read memory from simulated registers over UDP into their files,
// and the monitor shows the exchange.

#include "comm/CommSetup.h"
#include "comm/NetworkWorker.h"
#include "comm/TaskQueue.h"
#include "comm/ui/EcrPickers.h"
#include "comm/ui/UploadForm.h"
#include "tests/e2e/TaskE2ESupport.h"
#include "tests/support/TestFiles.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

namespace {

// Reads memory from two simulated registers through one upload form and checks that each dump
// lands in a file of its own. Pattern() sets byte i to i * 13 + seed, cut to eight bits: with seed
// 1, byte 20 is 261 and becomes 5. The two seeds make a mix-up of the registers show. The
// registers are added before the form fills its list, and the tasks it queues then run on the
// scheduler until both have ended.
QByteArray Pattern(int size, int seed)
{
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = char((i * 13 + seed) & 0xFF);
    return b;
}

class MemoryReadBackE2E : public SimRegistersE2E {};

TEST_F(MemoryReadBackE2E, TwoRegistersDumpIntoTheirOwnFiles)
{
    startProgram(0);
    ShortenCommTimeouts();
    startScheduler();
    // Three blocks of memory each; the form asks for two from 0x1000.
    const QByteArray memory[] = {Pattern(3 * 256, 1), Pattern(3 * 256, 2)};
    for (int i = 0; i < 2; ++i) {
        regsim::Options o;
        o.registerId = quint32(i + 1);
        o.fixtures = simDir.path() + QStringLiteral("/fixtures%1").arg(i + 1);
        // The fixture holds 768 bytes, more than the 512 asked for, so a read that ignored the
        // block count would give a longer file.
        writeAll(o.fixtures + QStringLiteral("/83-00.bin"), memory[i]); // the "FM" read
        ASSERT_NO_FATAL_FAILURE(addSim(o, "UDP", i ? "B" : "A"));
    }
    OpenRegisterPorts();

    TfrmUpload form;
    form.fillRegisters();
    // This name is only a base: with two registers ticked, fm.hex becomes fm_1.hex and fm_2.hex,
    // after the register numbers.
    form.findChild<QLineEdit *>(QStringLiteral("ed_File"))->setText(folder.file(QStringLiteral("dumps/fm.hex")));
    // The address is typed in hexadecimal: 1000 goes out as the bytes 0x00 and 0x10, checked
    // below.
    form.findChild<QLineEdit *>(QStringLiteral("Edit1"))->setText(QStringLiteral("1000"));
    form.findChild<QLineEdit *>(QStringLiteral("Edit2"))->setText(QStringLiteral("2"));
    form.findChild<QRadioButton *>(QStringLiteral("rbKind2"))->click();
    QListWidget *list = form.registers()->cleQelm;
    ASSERT_EQ(list->count(), 2);
    for (int i = 0; i < list->count(); ++i)
        list->item(i)->setCheckState(Qt::Checked);
    ASSERT_TRUE(form.btnStartUploadClick());
    const QList<int> tasks = form.queuedTaskIds();
    ASSERT_EQ(tasks.size(), 2);

    ASSERT_TRUE(RunUntilTasksEnded(scheduler, tasks, 20000));
    for (int id : tasks)
        EXPECT_EQ(HistoryItem(scheduler, id, TaskHistoryModel::ColStatus), TaskStatusText(TaskDone));

    // Two blocks of 256 bytes make 512. The simulator serves the fixture from its first byte,
    // although the address asked for is 0x1000.
    EXPECT_EQ(hex(readAll(folder.file(QStringLiteral("dumps/fm_1.hex")))), hex(memory[0].left(512)));
    EXPECT_EQ(hex(readAll(folder.file(QStringLiteral("dumps/fm_2.hex")))), hex(memory[1].left(512)));
    EXPECT_FALSE(QFileInfo::exists(folder.file(QStringLiteral("dumps/fm.hex"))));
    for (const auto &sim : sims) {
        const QList<regsim::Request> r = sim->requests();
        ASSERT_FALSE(r.isEmpty());
        int reads = 0;
        for (const regsim::Request &q : r) {
            // Requests of other classes may be in the list too; just the memory reads count, one
            // for each of the two blocks.
            if (q.cls != 0x83)
                continue;
            if (reads++ == 0) {
                // The first request names the start address, low byte first.
                EXPECT_EQ(q.param7, 0x00);
                EXPECT_EQ(q.param8, 0x10);
            }
        }
        EXPECT_EQ(reads, 2);
    }
    EXPECT_FALSE(form.findChild<QPlainTextEdit *>(QStringLiteral("Memo1"))->toPlainText().isEmpty());
}

} // namespace
