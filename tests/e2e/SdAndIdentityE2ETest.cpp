// The hidden "SD Back-up" item and the "ICCI ID&IMEI" item end to end: the
// real window, forms, scheduler and network workers against simulated
// registers (UDP and TCP) and the loopback fake of the registration service.

#include "comm/ui/EcrPickers.h"
#include "editors/ui/IMeiForm.h"
#include "editors/ui/SdBackupForm.h"
#include "tests/e2e/FormE2ESupport.h"
#include "tools/regsim/FakeWebService.h"

#include <QDir>
#include <QDirIterator>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>

namespace {

struct Card {
    int id;
    const char *transport;
    QList<QPair<QString, QByteArray>> files; // card path -> bytes
};

QByteArray Pattern(int size, int seed)
{
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = char((i * 7 + seed) & 0xFF);
    return b;
}

// Every file under a folder, by its path inside it.
QMap<QString, QByteArray> FilesUnder(const QString &root)
{
    QMap<QString, QByteArray> out;
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        out.insert(QDir(root).relativeFilePath(f), readAll(f));
    }
    return out;
}

class SdAndIdentityE2E : public MainWindowE2E {
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(web.listen(0, &error)) << str(error);
        folder.writeFile(QStringLiteral("EXPORT_TOOL.ini"),
                         "[PolandKVDSet]\r\nURL=" + web.url().toLatin1() + "\r\nServer=127.0.0.1\r\n");
        ASSERT_NO_FATAL_FAILURE(startProgram(std::nullopt));
        InstallNetworkWorkers(&pinger);
        ASSERT_NO_FATAL_FAILURE(openWindow());
    }

    void TearDown() override
    {
        closeWindow();
        for (auto &s : sims)
            s->stop();
        freeProgram();
    }

    void addSim(int id, const char *transport, const QString &fixtures)
    {
        regsim::Options o;
        o.registerId = quint32(id);
        o.machineType = MachineType;
        o.folder = simDir.path() + QStringLiteral("/kept%1").arg(id);
        o.fixtures = fixtures;
        sims.push_back(std::make_unique<regsim::RegSim>());
        StartSimRegister(*sims.back(), o, QString::fromLatin1(transport), QStringLiteral("R%1").arg(id),
                         int(sims.size()));
    }

    void listed()
    {
        OpenRegisterPorts();
        window->RegisterListChanged();
    }

    regsim::FakeWebService web;
    std::vector<std::unique_ptr<regsim::RegSim>> sims;
};

TEST_F(SdAndIdentityE2E, TheHiddenBackUpItemCopiesEachCardIntoItsOwnFolder)
{
    const Card cards[] = {
        {0x0101, "UDP", {{QStringLiteral("top.txt"), "front"}, {QStringLiteral("A/a.bin"), Pattern(1300, 1)}}},
        {0x0102, "TCP", {{QStringLiteral("top.txt"), "back"}, {QStringLiteral("LOG/B/b.bin"), Pattern(700, 2)}}},
    };
    for (const Card &c : cards) {
        const QString fixtures = simDir.path() + QStringLiteral("/fixtures%1").arg(c.id);
        for (const auto &f : c.files)
            writeAll(fixtures + QStringLiteral("/sdcard/") + f.first, f.second);
        ASSERT_NO_FATAL_FAILURE(addSim(c.id, c.transport, fixtures));
    }
    listed();

    QAction *item = window->menuItem(QStringLiteral("mniSD1"));
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(item->isVisible()); // stays hidden; reached by triggering it
    item->trigger();
    ASSERT_NE(frmSDBackup, nullptr);
    QListWidget *list = frmSDBackup->cleQelm->cleQelm;
    ASSERT_EQ(list->count(), 2);
    for (int i = 0; i < list->count(); ++i)
        list->item(i)->setCheckState(Qt::Checked);
    frmSDBackup->btnUpload->click();
    ASSERT_TRUE(dialogs.shown.isEmpty()) << str(dialogs.shown.value(0).text);

    QList<int> tasks;
    QStringList dirs;
    const TdxMemData &q = DM->dxCurTask;
    for (int pos = 0; pos < q.storedRecordCount(); ++pos) {
        tasks << q.storedValue(QStringLiteral("TaskID"), pos).toInt();
        dirs << q.storedValue(QStringLiteral("arrBackupDir"), pos).toString();
    }
    ASSERT_EQ(tasks.size(), 2);
    ASSERT_TRUE(runUntilEnded(tasks, 20000));
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(cards[i].transport);
        EXPECT_EQ(str(statusOf(tasks[i])), str(TaskStatusText(TaskDone))) << str(reasonOf(tasks[i]));
        EXPECT_TRUE(dirs[i].startsWith(SysInfo.SdBackupPath)) << str(dirs[i]);
        QMap<QString, QByteArray> want;
        for (const auto &f : cards[i].files)
            want.insert(f.first, f.second);
        EXPECT_EQ(FilesUnder(dirs[i]), want);
    }
    EXPECT_NE(dirs[0], dirs[1]);
}

TEST_F(SdAndIdentityE2E, AnIdentityReadIsRegisteredAndTheListOutlivesTheProgram)
{
    const QByteArray iccid = "89480123456789012345";
    const QByteArray imei = "3512345678901";
    const QString fixtures = simDir.path() + QStringLiteral("/fixtures");
    writeAll(fixtures + QStringLiteral("/80-37.bin"), iccid + imei);
    ASSERT_NO_FATAL_FAILURE(addSim(0x0103, "UDP", fixtures));
    listed();

    QAction *item = window->menuItem(QStringLiteral("mniIMEIMESSAGE1"));
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(item->isVisible());
    QTest::keyClick(window.get(), Qt::Key_F1, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(item->isVisible());
    item->trigger();
    ASSERT_NE(frmIMei, nullptr);
    TfrmIMei *form = frmIMei;
    ASSERT_EQ(form->cleQelm->cleQelm->count(), 1);
    form->cleQelm->cleQelm->item(0)->setCheckState(Qt::Checked);

    QSignalSpy queued(form, &TfrmIMei::uploadQueued);
    QSignalSpy registered(form, &TfrmIMei::registrationEnded);
    form->btnUp->click();
    ASSERT_TRUE(queued.wait(10000));
    const QList<int> tasks = queued.first().first().value<QList<int>>();
    ASSERT_EQ(tasks.size(), 1);
    ASSERT_TRUE(runUntilEnded(tasks, 20000));
    ASSERT_TRUE(registered.size() > 0 || registered.wait(10000));

    EXPECT_EQ(form->status(), TfrmIMei::Status::Ok) << str(form->statusText());
    ASSERT_EQ(form->dxMZLCode->recordCount(), 1);
    ASSERT_EQ(web.requests().size(), 1);
    EXPECT_EQ(web.requests().first().args.value(1).second, QString::fromLatin1(imei));
    EXPECT_EQ(web.requests().first().args.value(2).second, QString::fromLatin1(iccid));

    // Closing the program keeps the list.
    EndNetworkRun();
    window.reset();
    const QByteArray kept = readAll(folder.file(QStringLiteral("AllCode.txt")));
    EXPECT_TRUE(kept.contains(imei)) << kept.toStdString();
    EXPECT_TRUE(kept.contains(iccid));
}

} // namespace
