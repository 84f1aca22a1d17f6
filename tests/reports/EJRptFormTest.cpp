/*
 * Drives the journal form and its filter dialog against a fake serial device and checks the device
 * calls, the messages, the stored rows and the state of the controls. A click on a read button
 * starts a read that goes on after the click returns, and readFinished marks its end. Tests set
 * the flags in DeviceScript before the click and compare its call log after the signal. Two of the
 * registers share one port, so work on one of them makes the other busy too.
 */
#include "reports/ui/EJRptForm.h"

#include "comm/RegisterArrays.h"
#include "core/DataModule.h"
#include "core/table/TdxMemData.h"
#include "core/ui/RadioGroup.h"
#include "reports/JournalDevice.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/TestDialogs.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestRegisters.h"

#include <QCloseEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMutex>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QPushButton>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// What the fake device was asked, in order, from whichever thread.
struct DeviceScript {
    // Guards calls alone. opens, reads and gate are set while no read is running.
    QMutex mutex;
    QStringList calls;
    bool opens = true;
    bool reads = true;
    QSemaphore *gate = nullptr; // a read waits for one release when set

    void log(const QString &call)
    {
        QMutexLocker lock(&mutex);
        calls << call;
    }
    // Returns a copy made under the lock, so the caller can compare it while the device goes on
    // logging.
    QStringList taken()
    {
        QMutexLocker lock(&mutex);
        return calls;
    }
};

class FakeJournalDevice : public JournalDevice {
public:
    // The script is borrowed and has to outlive the device; it belongs to the fixture.
    explicit FakeJournalDevice(DeviceScript *s) : m_s(s) {}
    void Config(int timeoutMs, int attempts, int baudRate, const QString &portName) override
    {
        m_s->log(QStringLiteral("Config %1 %2 %3 %4").arg(timeoutMs).arg(attempts).arg(baudRate).arg(portName));
    }
    void Open() override
    {
        m_s->log(QStringLiteral("Open"));
        // Open returns nothing, so a failed connect shows only in the answer of Active.
        m_open = m_s->opens;
    }
    bool Active() override
    {
        m_s->log(QStringLiteral("Active"));
        return m_open;
    }
    void Close() override
    {
        m_s->log(QStringLiteral("Close"));
        m_open = false;
    }
    bool ReadRcptbyZDateEx(const QString &a, const QString &b, const QString &file, const Progress &p,
                           int type) override
    {
        return read(QStringLiteral("ByDate"), a, b, file, p, type);
    }
    bool ReadRcptbyNOEx(const QString &a, const QString &b, const QString &file, const Progress &p, int type) override
    {
        return read(QStringLiteral("ByNo"), a, b, file, p, type);
    }
    int TransTaxOfFMHexToTxtEx(int, int, const QString &source, const QString &target) override
    {
        // This step is not logged, so the expected call lists do not name it. The file goes
        // through ConvertJournalFile, not through made-up text.
        return ConvertJournalFile(source, target);
    }

private:
    bool read(const QString &kind, const QString &a, const QString &b, const QString &file, const Progress &p,
              int type)
    {
        // section() keeps the first two parts of the file name, such as EJ_Z, so the rest of the
        // name does not matter to a comparison.
        m_s->log(QStringLiteral("%1 %2 %3 %4 %5").arg(kind, a, b, QFileInfo(file).fileName().section(u'_', 0, 1))
                     .arg(type));
        // Progress is reported before the gate, so that a test can watch the bar while the read is
        // held.
        p(250);
        if (m_s->gate)
            m_s->gate->acquire();
        // A failing read returns before any file is written.
        if (!m_s->reads)
            return false;
        writeAll(file, JournalFileBytes({QStringLiteral("PARAGON FISKALNY"), QStringLiteral("SUMA PLN 12,50")}));
        return true;
    }
    DeviceScript *m_s;
    bool m_open = false;
};

class EJRptFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder.writeConfig("[LANGUAGE]\r\ndefault=1\r\n");
        folder.activate();
        ASSERT_TRUE(CreateDataModule());
        // Net has no serial port, and the two lines share one, which the tests for refused reads
        // and busy registers rely on.
        AddRegisterRow({.id = 11, .name = QStringLiteral("Net"), .transport = QStringLiteral("UDP"), .port = 5000});
        AddRegisterRow({.id = 12, .name = QStringLiteral("Line A"), .transport = QStringLiteral("COM"),
                        .commName = QStringLiteral("/dev/ttyS7"), .baudRate = 9600});
        AddRegisterRow({.id = 13, .name = QStringLiteral("Line B"), .transport = QStringLiteral("COM"),
                        .commName = QStringLiteral("/dev/ttyS7"), .baudRate = 9600});
        BuildRegisterArrays(DM->dxMDIpSet);
        // The factory supplies the fake in place of a real port. It captures the fixture, so
        // TearDown has to take it back.
        SetJournalDeviceFactory([this] { return std::make_unique<FakeJournalDevice>(&script); });
        form = std::make_unique<TfrmEJRpt>();
        form->fillEcrList();
        // All registers start unticked, so that tick() alone decides what is read.
        for (int i = 0; i < form->cleQelm->count(); ++i)
            form->cleQelm->item(i)->setCheckState(Qt::Unchecked);
        form->show();
        dialog = std::make_unique<TFrm_FIlt>(form.get());
        dialog->show();
    }
    void TearDown() override
    {
        // The dialog was made with the form as its argument and goes before it, and both go before
        // the data module is freed.
        dialog.reset();
        form.reset();
        SetJournalDeviceFactory(nullptr);
        ClearRegisterArrays();
        FreeDataModule();
    }
    // ASSERT_EQ leaves this function only; the test that called it runs on.
    void tick(const char *name)
    {
        const auto items = form->cleQelm->findItems(QLatin1String(name), Qt::MatchExactly);
        ASSERT_EQ(items.size(), 1);
        items[0]->setCheckState(Qt::Checked);
    }
    // Starts a read and waits for its end.
    bool readAndWait(QPushButton *button)
    {
        // The spy exists before the click, so the signal cannot slip past it. If the read is
        // refused, isReading() is false at once and the last message is reported, with no wait of
        // ten seconds.
        QSignalSpy ended(dialog.get(), &TFrm_FIlt::readFinished);
        button->click();
        if (!dialog->isReading()) {
            ADD_FAILURE() << "no read: " << str(dialogs.shown.isEmpty() ? QString() : dialogs.shown.last().text);
            return false;
        }
        return ended.wait(10000);
    }
    ProgramFolder folder;
    TestDialogs dialogs;
    DeviceScript script;
    std::unique_ptr<TfrmEJRpt> form;
    std::unique_ptr<TFrm_FIlt> dialog;
};

TEST_F(EJRptFormTest, ReadByDateCallsTheDeviceInOrderAndShowsTheText)
{
    tick("Line B");
    tick("Line A"); // only the first ticked in list order is read
    // Item 1 reaches the device as type 2 with a file name in EJ_Z; item 0 gives type 1 and
    // EJ_Sale.
    dialog->RadioGroup1->setItemIndex(1);
    // Typed as day, month, year and handed to the device as year, month, day: 150324 becomes
    // 240315.
    dialog->Edit15->setText(QStringLiteral("150324"));
    dialog->Edit16->setText(QStringLiteral("200324"));
    ASSERT_TRUE(readAndWait(dialog->btnReadByDate));
    EXPECT_EQ(script.taken(), (QStringList{"Config 3000 3 9600 /dev/ttyS7", "Open", "Active",
                                           "ByDate 240315 240320 EJ_Z 2", "Close"}));
    EXPECT_TRUE(dialogs.shown.isEmpty()) << str(dialogs.shown.value(0).text);
    EXPECT_EQ(dialog->ProgressBar1->value(), 100);
    EXPECT_FALSE(IsEcrBusy(13));
    ASSERT_EQ(DM->dxEJ.recordCount(), 1);
    // Both lines have the same port and speed, so the call list cannot tell them apart. The stored
    // id 12 proves that Line A was read.
    EXPECT_EQ(DM->dxEJ.fieldByName(QStringLiteral("RECV_QELMID")).asInteger(), 12);

    form->btnShow->click();
    EXPECT_EQ(str(form->Memo1->toPlainText()), "PARAGON FISKALNY\nSUMA PLN 12,50");
}

TEST_F(EJRptFormTest, ReadByNumberOnlyForSalesAndZCopies)
{
    tick("Line A");
    struct Case {
        int item;
        bool byNumber;
    } cases[] = {{0, true}, {1, true}, {2, false}, {3, false}, {4, false}};
    // The loop ends with item 4 chosen, and the read by date that follows runs with it.
    for (const Case &c : cases) {
        dialog->RadioGroup1->button(c.item)->click();
        EXPECT_EQ(dialog->btnReadByNo->isEnabled(), c.byNumber) << c.item;
        EXPECT_EQ(dialog->Edit4->isEnabled(), c.byNumber) << c.item;
    }
    // After a read by date the number read stays off for type 2.
    ASSERT_TRUE(readAndWait(dialog->btnReadByDate));
    EXPECT_FALSE(dialog->btnReadByNo->isEnabled());
    EXPECT_TRUE(dialog->btnReadByDate->isEnabled());

    dialog->RadioGroup1->button(0)->click();
    dialog->Edit4->setText(QStringLiteral("7"));
    // The leading zeros reach the device as typed.
    dialog->Edit5->setText(QStringLiteral("0012"));
    ASSERT_TRUE(readAndWait(dialog->btnReadByNo));
    // The read by date logged entries 0 to 4, and Config, Open and Active of this read are 5 to 7,
    // so entry 8 is the read itself.
    EXPECT_EQ(str(script.taken().value(8)), "ByNo 7 0012 EJ_Sale 1");
}

TEST_F(EJRptFormTest, RefusedReadsCallNoDevice)
{
    struct Case {
        const char *tick;
        bool busy;
        const char *message;
    } cases[] = {
        {nullptr, false, "please select ECR,first!"},
        {"Net", false, "The register Net has no serial port."},
        {"Line A", true, "A task of the port /dev/ttyS7 is running."},
    };
    for (const Case &c : cases) {
        for (int i = 0; i < form->cleQelm->count(); ++i)
            form->cleQelm->item(i)->setCheckState(Qt::Unchecked);
        if (c.tick)
            tick(c.tick);
        // Line A has no task of its own here; it is refused because Line B is busy on the same
        // port.
        SetEcrBusy(13, c.busy); // a task of the other register on the port
        // Cleared for each case, so that the count of one below means this click alone.
        dialogs.shown.clear();
        dialog->btnReadByDate->click();
        EXPECT_FALSE(dialog->isReading()) << c.message;
        ASSERT_EQ(dialogs.shown.size(), 1) << c.message;
        EXPECT_TRUE(dialogs.shown[0].text.startsWith(QLatin1String(c.message))) << str(dialogs.shown[0].text);
    }
    SetEcrBusy(13, false);
    EXPECT_TRUE(script.taken().isEmpty());
    EXPECT_EQ(DM->dxEJ.recordCount(), 0);
}

TEST_F(EJRptFormTest, FailedConnectOrReadKeepsNoRow)
{
    tick("Line A");
    script.opens = false;
    ASSERT_TRUE(readAndWait(dialog->btnReadByDate));
    // Close follows a failed connect too, and no read is tried in between.
    EXPECT_EQ(script.taken(), (QStringList{"Config 3000 3 9600 /dev/ttyS7", "Open", "Active", "Close"}));
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_TRUE(dialogs.shown[0].text.contains(QLatin1String("/dev/ttyS7")));

    script.opens = true;
    script.reads = false;
    ASSERT_TRUE(readAndWait(dialog->btnReadByDate));
    // The connect message is still in the list, so this one is the second.
    ASSERT_EQ(dialogs.shown.size(), 2);
    EXPECT_EQ(str(dialogs.shown[1].text), "Fail");
    EXPECT_EQ(DM->dxEJ.recordCount(), 0);
    // A failed read has to release the register as well, or the next one would be refused.
    EXPECT_FALSE(IsEcrBusy(12));
}

TEST_F(EJRptFormTest, ClosingIsRefusedWhileAReadRuns)
{
    tick("Line A");
    // The semaphore starts at zero, so the device waits in acquire() until the release below. It
    // has to live until the read has ended.
    QSemaphore gate;
    script.gate = &gate;
    QSignalSpy ended(dialog.get(), &TFrm_FIlt::readFinished);
    dialog->btnReadByDate->click();
    ASSERT_TRUE(dialog->isReading());
    // The progress of 250 arrives queued: the bar stands at 50.
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog->ProgressBar1->value() == 50; }, 10000));
    EXPECT_TRUE(IsEcrBusy(13)); // every register on the port
    EXPECT_FALSE(dialog->btnReadByDate->isEnabled());

    // Qt turns Escape into reject(), while close() sends a close event, so both ways out are
    // tried.
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->close());
    EXPECT_TRUE(dialog->isVisible());

    gate.release();
    ASSERT_TRUE(ended.wait(10000));
    // The same call that was refused above now succeeds, which ties the refusal to the running
    // read.
    EXPECT_TRUE(dialog->close());
}

} // namespace
