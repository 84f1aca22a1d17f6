// The SD back-up form and the modem identity form offscreen: what they
// queue, what the identity file lets through to the (loopback fake) web
// service, and how each answer shows.

#include "comm/CommSettings.h"
#include "comm/Pinger.h"
#include "comm/RegisterArrays.h"
#include "core/Commands.h"
#include "core/DataModule.h"
#include "core/Language.h"
#include "core/SysInfo.h"
#include "core/table/TdxMemData.h"
#include "editors/ui/IMeiForm.h"
#include "editors/ui/SdBackupForm.h"
#include "comm/ui/EcrPickers.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/TestDialogs.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestRegisters.h"
#include "tools/regsim/FakeWebService.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace {

using Fake = regsim::FakeWebService;

// Runs the event loop until the condition holds or the time is up. The condition is tested first,
// so one that already holds costs no wait.
bool waitFor(const std::function<bool()> &done, int ms = 10000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        // qWait handles events while it waits; a plain sleep would stop the layout and the signals
        // the condition depends on.
        QTest::qWait(5);
    }
    return true;
}

// Answers as told and counts the echo requests.
class FakePinger : public Pinger {
public:
    // Atomic, because ping() may run on another thread while the test reads or sets these two.
    std::atomic<int> echoes{0};
    std::atomic<bool> answers{false};
    bool ping(const QString &host, int, QString *reason) override
    {
        {
            // The lock covers just the text. The host is stored before the echo is counted, so a
            // test that sees the count also sees the host belonging to it.
            std::lock_guard<std::mutex> lock(hostMutex);
            lastHost = host;
        }
        ++echoes;
        // The reason is written only for a failed echo, and the caller may pass null.
        if (!answers && reason)
            *reason = QStringLiteral("no echo reply");
        return answers;
    }
    // Returns a copy made under the lock, so the text can be used after a later ping has replaced
    // it.
    QString host()
    {
        std::lock_guard<std::mutex> lock(hostMutex);
        return lastHost;
    }

private:
    std::mutex hostMutex;
    QString lastHost;
};

// A plain copy of one row of dxCurTask, so tasks read earlier can be compared after more were
// added.
struct Queued {
    int cmd;
    int ecr;
    QString file;
    QString backupDir;
};

// Sets up a fake web service, an EXPORT_TOOL.ini pointing to it, three registers and a fake pinger
// for each test. The tests call the forms' handlers directly and judge the outcome by the task
// table, the requests the fake received and the dialogs recorded.
class FormsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The settings are one shared object; the reset here and in TearDown keeps a changed
        // time-out, such as pingTimeout = 1, inside its test.
        CommSettings::instance().reset();
        QString error;
        // Port 0 lets the system choose a free port. The address is known only after this call,
        // which is why EXPORT_TOOL.ini is written afterwards.
        ASSERT_TRUE(fake.listen(0, &error)) << str(error);
        folder.writeFile(QStringLiteral("EXPORT_TOOL.ini"),
                         "[PolandKVDSet]\r\nURL=" + fake.url().toLatin1() + "\r\nServer=127.0.0.1\r\n");
        // The program folder is made current before the data module is created.
        folder.activate();
        ASSERT_TRUE(CreateDataModule());
        // The numbers have gaps, so a register number mistaken for a list position shows up. The
        // register arrays are built from these rows and must follow them.
        for (int id : {3, 5, 8})
            ASSERT_NO_FATAL_FAILURE(
                AddRegisterRow({.id = id, .name = QStringLiteral("R%1").arg(id), .order = id, .port = 5000 + id}));
        BuildRegisterArrays(DM->dxMDIpSet);
        SetPinger(&pinger);
    }

    void TearDown() override
    {
        // The pinger is a member of this fixture while the pointer to it is global, so the pointer
        // is cleared before the object goes away.
        SetPinger(nullptr);
        ClearRegisterArrays();
        FreeDataModule();
        CommSettings::instance().reset();
    }

    // Sets each item, so registers not named in `ids` are unticked: tick(list, {}) clears the
    // list. The register number is kept in the item's UserRole data.
    static void tick(TEcrCheckList *list, const QList<int> &ids)
    {
        for (int i = 0; i < list->cleQelm->count(); ++i) {
            QListWidgetItem *item = list->cleQelm->item(i);
            item->setCheckState(ids.contains(item->data(Qt::UserRole).toInt()) ? Qt::Checked : Qt::Unchecked);
        }
    }

    // Returns the waiting tasks in storage order. Tasks of earlier clicks are included, so counts
    // in a test add up from click to click.
    static std::vector<Queued> queued()
    {
        std::vector<Queued> out;
        const TdxMemData &q = DM->dxCurTask;
        for (int pos = 0; pos < q.storedRecordCount(); ++pos) {
            const auto v = [&](const char *f) { return q.storedValue(QString::fromLatin1(f), pos); };
            out.push_back({v("arrCmd").toInt(), v("arrQelmId").toInt(), v("arrFileName").toString(),
                           v("arrBackupDir").toString()});
        }
        return out;
    }

    // The 500 ms time-out keeps the tests with a silent service short. The form is shown because
    // isVisible() on its parts and key presses need a visible window.
    std::unique_ptr<TfrmIMei> identityForm()
    {
        auto form = std::make_unique<TfrmIMei>();
        form->service->setTimeout(500);
        form->cleQelm->fill();
        form->show();
        return form;
    }

    // Registers the file's pair and waits until the call ended.
    void registerFile(TfrmIMei &form, const QString &file)
    {
        // The spy exists before the call, so an end signalled early is not missed.
        QSignalSpy ended(&form, &TfrmIMei::registrationEnded);
        const int before = int(fake.requests().size());
        form.OpenParam(file);
        // A file the form refuses sends nothing and signals no end. Waiting in that case would run
        // into the ten seconds and fail.
        if (fake.requests().size() > before || form.busy())
            ASSERT_TRUE(ended.wait(10000));
    }

    QString identityFile(const QByteArray &bytes)
    {
        // The counter gives each file a new name, so one test can write several without
        // overwriting.
        const QString path = folder.file(QStringLiteral("dufile/upICCI_%1.bin").arg(++m_files));
        writeAll(path, bytes);
        return path;
    }

    ProgramFolder folder;
    // Takes the place of message boxes and file dialogs: it records what was shown and hands out
    // the answers and file names a test has queued.
    TestDialogs dialogs;
    Fake fake;
    FakePinger pinger;
    int m_files = 0;
};

// Twenty characters, the whole ICCID field. In the identity file it comes first.
const QByteArray Iccid = "89480123456789012345";
// Thirteen characters, directly after the ICCID, so a complete pair takes 33 bytes.
const QByteArray Imei = "3512345678901";

// ---------------------------------------------------------------- SD back-up

TEST_F(FormsTest, BackUpQueuesOneTaskPerTickedRegisterEachWithItsOwnFolder)
{
    TfrmSDBackup form;
    form.cleQelm->fill();

    // Nothing ticked: nothing queued, no folder made.
    tick(form.cleQelm, {});
    // The click returns one entry per task it queued, so an empty result means that nothing was
    // started.
    EXPECT_TRUE(form.btnUploadClick().isEmpty());
    EXPECT_TRUE(queued().empty());
    EXPECT_TRUE(QDir(SysInfo.SdBackupPath).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());

    // Three ticked, no folder typed: three new folders, one per task.
    tick(form.cleQelm, {3, 5, 8});
    ASSERT_EQ(form.btnUploadClick().size(), 3);
    std::vector<Queued> q = queued();
    ASSERT_EQ(q.size(), 3u);
    QStringList dirs;
    for (size_t i = 0; i < q.size(); ++i) {
        EXPECT_EQ(q[i].cmd, int(ctBackUpPath));
        // The tasks follow the order of the list.
        EXPECT_EQ(q[i].ecr, QList<int>({3, 5, 8}).at(int(i)));
        EXPECT_TRUE(q[i].backupDir.startsWith(SysInfo.SdBackupPath)) << str(q[i].backupDir);
        // Folders the form names itself exist as soon as the click returns, before any task has
        // run.
        EXPECT_TRUE(QDir(q[i].backupDir).exists()) << str(q[i].backupDir);
        dirs << q[i].backupDir;
    }
    // All three folders come from one click, so their names must differ by more than the time of
    // the click.
    dirs.removeDuplicates();
    EXPECT_EQ(dirs.size(), 3);
    EXPECT_EQ(QDir(SysInfo.SdBackupPath).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 3);

    // A typed folder: as it stands for one register, a subfolder per
    // register for several; a later click never moves the waiting tasks.
    const QString typed = folder.file(QStringLiteral("cards"));
    form.AdvDirectoryEdit1->setText(typed);
    // A single register uses the typed folder itself. For 3 and 8 the typed folder gets the
    // subfolders "3" and "8", so their files cannot mix.
    tick(form.cleQelm, {5});
    ASSERT_EQ(form.btnUploadClick().size(), 1);
    tick(form.cleQelm, {3, 8});
    ASSERT_EQ(form.btnUploadClick().size(), 2);
    q = queued();
    // Three tasks from the first click, one from the second and two from the third; the new ones
    // are q[3] to q[5].
    ASSERT_EQ(q.size(), 6u);
    EXPECT_EQ(str(q[3].backupDir), str(typed));
    EXPECT_EQ(str(q[4].backupDir), str(QDir(typed).filePath(QStringLiteral("3"))));
    EXPECT_EQ(str(q[5].backupDir), str(QDir(typed).filePath(QStringLiteral("8"))));
    // The tasks queued before a folder was typed keep the folders they were given.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(str(q[i].backupDir), str(dirs[i]));
    // The form neither makes nor checks a typed folder.
    EXPECT_FALSE(QDir(typed).exists());
}

TEST_F(FormsTest, BackUpOfARegisterGoneSinceTheTickSaysSoAndQueuesTheOthers)
{
    TfrmSDBackup form;
    form.cleQelm->fill();
    // The ticks are set while register 5 still exists. The list on the form is not filled again,
    // so it goes on offering the register after the deletion.
    tick(form.cleQelm, {3, 5, 8});
    ASSERT_TRUE(DM->dxMDIpSet.locate(QStringLiteral("QELMID"), 5));
    ASSERT_TRUE(DM->dxMDIpSet.deleteRecord());
    // The arrays are a separate copy of the table; without this call they would still know
    // register 5.
    BuildRegisterArrays(DM->dxMDIpSet);

    ASSERT_EQ(form.btnUploadClick().size(), 2);
    const std::vector<Queued> q = queued();
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[0].ecr, 3);
    EXPECT_EQ(q[1].ecr, 8);
    // One message for the one missing register, while 3 and 8 are queued without a question.
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].icon, QMessageBox::Critical);
    EXPECT_EQ(str(dialogs.shown[0].text),
              str(FormatText(LangText(90454, "The register %s is no longer in the register list."), {"5"})));
}

// ---------------------------------------------------------------- identity

TEST_F(FormsTest, TheIdentityFileDecidesWhetherAnythingIsSent)
{
    // `message` is the start of the expected panel text and names the field at fault.
    struct Case {
        const char *what;
        QByteArray bytes; // empty: no file
        int requests;
        const char *message; // the red panel's text holds it; empty: none
    };
    // The ICCID takes bytes 0 to 19 and the IMEI bytes 20 to 32. A 20-byte file therefore has a
    // complete ICCID and fails on the IMEI, while a 10-byte file already fails on the ICCID. Bytes
    // after the pair are ignored.
    const Case cases[] = {
        {"a whole pair", Iccid + Imei + QByteArray("rest ignored"), 1, ""},
        {"19-character ICCID", Iccid.left(19) + QByteArray(1, '\0') + Imei, 0, "ICCID"},
        {"12-character IMEI", Iccid + Imei.left(12) + QByteArray(1, '\0'), 0, "IMEI"},
        {"blank ICCID", QByteArray(20, '\0') + Imei, 0, "ICCID"},
        // A short file is judged by the field it cuts.
        {"20-byte file", Iccid, 0, "IMEI"},
        {"32-byte file", Iccid + Imei.left(12), 0, "IMEI"},
        {"10-byte file", Iccid.left(10), 0, "ICCID"},
        {"missing file", QByteArray(), 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new form for each case, so that the status starts at None and not at the result of the
        // case before.
        auto form = identityForm();
        // The fake keeps the requests of all cases, so only the difference counts.
        const int before = int(fake.requests().size());
        const QString file = c.bytes.isEmpty() ? folder.file(QStringLiteral("dufile/none.bin")) : identityFile(c.bytes);
        ASSERT_NO_FATAL_FAILURE(registerFile(*form, file));
        EXPECT_EQ(fake.requests().size() - before, c.requests);
        if (*c.message) {
            EXPECT_EQ(form->status(), TfrmIMei::Status::Failed);
            EXPECT_TRUE(form->statusText().startsWith(QLatin1String(c.message))) << str(form->statusText());
        } else if (c.requests == 0) {
            // A missing file is passed over without a message, unlike a file with a bad field.
            EXPECT_EQ(form->status(), TfrmIMei::Status::None);
        }
    }
    ASSERT_FALSE(fake.requests().isEmpty());
    const Fake::Request first = fake.requests().first();
    // The service takes the IMEI ahead of the ICCID, the reverse of their order in the file.
    // Swapping them would still send a well-formed request.
    EXPECT_EQ(first.args.value(1).second, QString::fromLatin1(Imei));
    EXPECT_EQ(first.args.value(2).second, QString::fromLatin1(Iccid));
}

TEST_F(FormsTest, OnlyASuccessfulRegistrationIsGreenAndAddsARow)
{
    // `result` matters only in Result mode; the other modes give no usable result text.
    struct Case {
        const char *what;
        Fake::Mode mode;
        const char *result;
        bool green;
    };
    // "Unsuccessful" and "No success" both contain the word success, so searching for that word
    // alone would turn them green. "ok success" must pass, so comparing the whole text would not
    // do either.
    const Case cases[] = {
        {"success", Fake::Mode::Result, "ok success", true},
        {"error", Fake::Mode::Result, "ERROR", false},
        {"unsuccessful", Fake::Mode::Result, "Unsuccessful", false},
        {"no success", Fake::Mode::Result, "No success", false},
        {"fault", Fake::Mode::Fault, "", false},
        {"http 500", Fake::Mode::Http500, "", false},
        {"time-out", Fake::Mode::Silent, "", false},
        {"no xml", Fake::Mode::NotXml, "", false},
    };
    const QString file = identityFile(Iccid + Imei);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The list outlives its form, so the file is removed to let each case count from an empty
        // list.
        QFile::remove(folder.file(QStringLiteral("AllCode.txt")));
        auto form = identityForm();
        // An earlier green never stays.
        fake.setMode(Fake::Mode::Result);
        // The case before left its own mode and result in the fake. Both are set back so that the
        // first registration succeeds.
        fake.setResult(QStringLiteral("AllSN_Insert"), QStringLiteral("SUCCESS"));
        ASSERT_NO_FATAL_FAILURE(registerFile(*form, file));
        ASSERT_EQ(form->status(), TfrmIMei::Status::Ok);
        ASSERT_EQ(form->dxMZLCode->recordCount(), 1);

        // The same form registers the same pair again, now with the answer under test; a status
        // left over from the first call would show as a false green.
        fake.setMode(c.mode);
        fake.setResult(QStringLiteral("AllSN_Insert"), QString::fromLatin1(c.result));
        ASSERT_NO_FATAL_FAILURE(registerFile(*form, file));
        EXPECT_EQ(form->status(), c.green ? TfrmIMei::Status::Ok : TfrmIMei::Status::Failed) << str(form->statusText());
        // A second success adds a second row even for an identical pair. A failure leaves the one
        // row there was.
        EXPECT_EQ(form->dxMZLCode->recordCount(), c.green ? 2 : 1);
        EXPECT_FALSE(form->statusText().isEmpty());
        if (c.green) {
            // On success the panel shows the service's own text unchanged.
            EXPECT_EQ(str(form->statusText()), c.result);
            form->dxMZLCode->last();
            EXPECT_EQ(form->dxMZLCode->fieldByName(QStringLiteral("IMEI")).asString(), QString::fromLatin1(Imei));
            EXPECT_EQ(form->dxMZLCode->fieldByName(QStringLiteral("ICCIID")).asString(), QString::fromLatin1(Iccid));
        }
    }
}

TEST_F(FormsTest, UploadPingsUntilTheServerAnsweredOnceAndThenQueuesTheReads)
{
    // A short ping time-out for the test; the fake pinger itself ignores the value and answers at
    // once.
    CommSettings::instance().pingTimeout = 1;
    auto form = identityForm();
    tick(form->cleQelm, {3, 8});
    QSignalSpy spy(form.get(), &TfrmIMei::uploadQueued);

    // Never answering: four echoes, no task, the panel says so.
    form->btnUpClick();
    // uploadQueued also ends an attempt that queued nothing, so the wait works for failures as
    // well.
    ASSERT_TRUE(spy.wait(10000));
    EXPECT_EQ(pinger.echoes, 4);
    EXPECT_TRUE(queued().empty());
    EXPECT_EQ(form->status(), TfrmIMei::Status::Failed);

    // Answering: the reads are queued into their own files.
    pinger.echoes = 0;
    pinger.answers = true;
    form->btnUpClick();
    ASSERT_TRUE(spy.wait(10000));
    // The first answer is enough, and the remaining tries are dropped.
    EXPECT_EQ(pinger.echoes, 1);
    std::vector<Queued> q = queued();
    ASSERT_EQ(q.size(), 2u);
    for (size_t i = 0; i < q.size(); ++i) {
        EXPECT_EQ(q[i].cmd, int(ctUpIMEI));
        EXPECT_EQ(q[i].ecr, i == 0 ? 3 : 8);
        // The file name carries the register number, such as upICCI_3_ and upICCI_8_, so the two
        // reads do not write into one file.
        EXPECT_TRUE(QFileInfo(q[i].file).fileName().startsWith(QStringLiteral("upICCI_%1_").arg(q[i].ecr)))
            << str(q[i].file);
    }

    // The mark stays: no more pings, even when the server went quiet.
    pinger.answers = false;
    pinger.echoes = 0;
    form->btnUpClick();
    // There is no wait here: with the server already marked as answering, the click signals and
    // queues before it returns. The three signals are one failure and two successes.
    EXPECT_EQ(spy.size(), 3);
    EXPECT_EQ(pinger.echoes, 0);
    // Two tasks from the second click and two from the third.
    EXPECT_EQ(queued().size(), 4u);
}

// EXPORT_TOOL.ini is read at each upload: a server or service corrected
// after a failure is the one the next try uses, and a new server is pinged
// even when the old one had answered.
TEST_F(FormsTest, EachUploadReadsTheServerAndServiceAnew)
{
    CommSettings::instance().pingTimeout = 1;
    auto form = identityForm();
    tick(form->cleQelm, {3});
    QSignalSpy spy(form.get(), &TfrmIMei::uploadQueued);

    // The fake pinger does not answer yet, so this attempt fails and its message must name the
    // server it tried.
    form->btnUpClick();
    ASSERT_TRUE(spy.wait(10000));
    EXPECT_EQ(str(pinger.host()), "127.0.0.1");
    EXPECT_EQ(form->status(), TfrmIMei::Status::Failed);
    EXPECT_TRUE(form->statusText().contains(QStringLiteral("127.0.0.1"))) << str(form->statusText());

    // The service address changes together with the server, to show that both values are taken
    // from the file again. The form stays the same one throughout.
    const QByteArray url = "http://127.0.0.1:1/Other.asmx";
    folder.writeFile(QStringLiteral("EXPORT_TOOL.ini"), "[PolandKVDSet]\r\nURL=" + url + "\r\nServer=127.0.0.2\r\n");
    pinger.answers = true;
    pinger.echoes = 0;
    form->btnUpClick();
    ASSERT_TRUE(spy.wait(10000));
    EXPECT_EQ(pinger.echoes, 1);
    EXPECT_EQ(str(pinger.host()), "127.0.0.2");
    // The form adds "?wsdl" to the address from the file.
    EXPECT_EQ(str(form->service->endpoint()), url.toStdString() + "?wsdl");
    // Just one task: the failed first attempt queued nothing.
    EXPECT_EQ(queued().size(), 1u);

    // The same server again: no echo; another one: pinged first.
    pinger.echoes = 0;
    // The same server is already marked, so the task is queued within the click and needs no wait.
    form->btnUpClick();
    EXPECT_EQ(pinger.echoes, 0);
    EXPECT_EQ(queued().size(), 2u);
    // Only the server differs now. The mark belongs to one server, so the echo is due again before
    // the third task is queued.
    folder.writeFile(QStringLiteral("EXPORT_TOOL.ini"), "[PolandKVDSet]\r\nURL=" + url + "\r\nServer=127.0.0.3\r\n");
    form->btnUpClick();
    ASSERT_TRUE(spy.wait(10000));
    EXPECT_EQ(pinger.echoes, 1);
    EXPECT_EQ(str(pinger.host()), "127.0.0.3");
    EXPECT_EQ(queued().size(), 3u);
}

// The panel says what the form waits for as soon as it starts waiting, and
// the answer replaces it; the reason of a failed echo reads in Polish.
TEST_F(FormsTest, ThePanelShowsTheWaitUntilTheAnswerReplacesIt)
{
    // The registration server's echo, with the real pinger: a broadcast
    // address is refused at once, wherever the test runs.
    folder.writeFile(QStringLiteral("EXPORT_TOOL.ini"),
                     "[PolandKVDSet]\r\nURL=" + fake.url().toLatin1() + "\r\nServer=255.255.255.255\r\n");
    SetPinger(nullptr);
    {
        auto form = identityForm();
        QSignalSpy queuedSpy(form.get(), &TfrmIMei::uploadQueued);
        form->btnUpClick();
        // Checked right after the click, without running the event loop, so the text must be set
        // by the click itself.
        EXPECT_EQ(form->status(), TfrmIMei::Status::Waiting);
        EXPECT_EQ(str(form->statusText()), "Sprawdzanie, czy serwer rejestracji 255.255.255.255 odpowiada...");
        EXPECT_TRUE(form->pnl2->isVisible());
        // The wait is longer than elsewhere because the real pinger sets the pace here.
        ASSERT_TRUE(queuedSpy.wait(30000));
        EXPECT_EQ(form->status(), TfrmIMei::Status::Failed);
        const QString text = form->statusText();
        // Two beginnings are possible, depending on whether the system lets the test open an ICMP
        // socket. The texts stop before the system's own error message, which differs between
        // machines.
        const QString echoRefused = QString::fromUtf8(
            "Serwer rejestracji 255.255.255.255 nie odpowiada (nie wysłano żądania echa do 255.255.255.255: ");
        const QString noSocket =
            QString::fromUtf8("Serwer rejestracji 255.255.255.255 nie odpowiada (nie można otworzyć gniazda ICMP: ");
        EXPECT_TRUE(text.startsWith(IcmpPinger::available() ? echoRefused : noSocket)) << str(text);
    }
    // The rest of the test uses the fake again, once the form with the real pinger is gone.
    SetPinger(&pinger);

    // A registration against a service that keeps silent until the time-out,
    // after a green one.
    auto form = identityForm();
    // A green result comes first, so the waiting text has something to replace.
    const QString file = identityFile(Iccid + Imei);
    fake.setResult(QStringLiteral("AllSN_Insert"), QStringLiteral("SUCCESS"));
    ASSERT_NO_FATAL_FAILURE(registerFile(*form, file));
    ASSERT_EQ(form->status(), TfrmIMei::Status::Ok);

    fake.setMode(Fake::Mode::Silent);
    // Both spies are in place before OpenParam, since the request may reach the fake as soon as
    // events are handled.
    QSignalSpy received(&fake, &Fake::requestReceived);
    QSignalSpy ended(form.get(), &TfrmIMei::registrationEnded);
    form->OpenParam(file);
    // The 500 ms time-out is shown as 1 s: it is rounded up to whole seconds, so the panel does
    // not promise 0 s.
    const std::string waiting = "Rejestrowanie IMEI " + Imei.toStdString() + " i karty SIM " + Iccid.toStdString() +
                                " w usłudze (na odpowiedź można czekać do 1 s)...";
    EXPECT_EQ(form->status(), TfrmIMei::Status::Waiting);
    EXPECT_EQ(str(form->statusText()), waiting);
    // The request has arrived but no answer will come. Up to the time-out the form must stay busy
    // and keep the waiting text.
    ASSERT_TRUE(received.wait(10000));
    EXPECT_TRUE(form->busy());
    EXPECT_EQ(form->status(), TfrmIMei::Status::Waiting);
    EXPECT_EQ(str(form->statusText()), waiting);
    ASSERT_TRUE(ended.wait(10000));
    EXPECT_EQ(form->status(), TfrmIMei::Status::Failed);
    // Once the time-out ends the call, a reason has to replace the waiting text; the panel may not
    // go blank.
    EXPECT_NE(str(form->statusText()), waiting);
    EXPECT_FALSE(form->statusText().isEmpty());
}

// A whole IMEI and ICCID and their headers fit their columns; the date
// column takes what is left. Widths come from the grid's own font.
TEST_F(FormsTest, TheIdentityColumnsFitTheirContent)
{
    auto form = identityForm();
    // Fifteen digits, longer than the pair used elsewhere, so the column is measured with a
    // full-length IMEI.
    const QString imei = QStringLiteral("351234567890123");
    const QString iccid = QStringLiteral("89480123456789012345");
    TdxMemData &list = *form->dxMZLCode;
    ASSERT_TRUE(list.append());
    ASSERT_TRUE(list.fieldByName(QStringLiteral("IMEI")).setAsString(imei));
    ASSERT_TRUE(list.fieldByName(QStringLiteral("ICCIID")).setAsString(iccid));
    ASSERT_TRUE(list.fieldByName(QStringLiteral("GenerateDateTime")).setAsDateTime(QDateTime::currentDateTime()));
    ASSERT_TRUE(list.post());
    form->resize(900, 500);

    QTableView *grid = form->wwDBGrid1;
    QHeaderView *header = grid->horizontalHeader();
    const QAbstractItemModel *model = grid->model();
    ASSERT_EQ(model->columnCount(), 3);
    // The style keeps this margin on both sides of a cell's text, so the text width alone would be
    // too small a limit.
    const int cellMargin = 2 * (grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1);
    const int headerMargin = 2 * grid->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    // A column must hold its content and its title. Each is measured in its own font, since header
    // and cells can differ.
    const auto fits = [&](int column, const QString &content) {
        const QString title = model->headerData(column, Qt::Horizontal).toString();
        return grid->columnWidth(column) >= grid->fontMetrics().horizontalAdvance(content) + cellMargin &&
               grid->columnWidth(column) >= header->fontMetrics().horizontalAdvance(title) + headerMargin;
    };
    // The final widths may come only after further layout events, so the check is repeated. The
    // last part holds when column 2 reaches the right edge of the visible area.
    const bool laidOut = waitFor([&] {
        return fits(0, imei) && fits(1, iccid) &&
               header->sectionPosition(2) + header->sectionSize(2) >= grid->viewport()->width();
    });
    EXPECT_TRUE(laidOut) << grid->columnWidth(0) << " " << grid->columnWidth(1) << " " << grid->columnWidth(2);
    EXPECT_EQ(str(model->data(model->index(0, 0)).toString()), imei.toStdString());
    EXPECT_EQ(str(model->data(model->index(0, 1)).toString()), iccid.toStdString());
}

TEST_F(FormsTest, TheListSurvivesTheFormAndSavesAsXlsx)
{
    {
        // The inner block destroys the first form before the second one is made, so the row must
        // come from what was kept outside the form.
        auto form = identityForm();
        ASSERT_NO_FATAL_FAILURE(registerFile(*form, identityFile(Iccid + Imei)));
        ASSERT_EQ(form->dxMZLCode->recordCount(), 1);
    }
    auto form = identityForm();
    ASSERT_EQ(form->dxMZLCode->recordCount(), 1);
    EXPECT_EQ(form->dxMZLCode->fieldByName(QStringLiteral("IMEI")).asString(), QString::fromLatin1(Imei));

    // A name without an extension gets ".xlsx".
    const QString sheet = folder.file(QStringLiteral("pairs"));
    // Queued before the click, because the save dialog asks for its file name during
    // btn_SaveClick().
    dialogs.fileNames.enqueue(sheet);
    form->btn_SaveClick();
    EXPECT_TRUE(dialogs.shown.isEmpty()) << str(dialogs.shown.value(0).text);
    EXPECT_TRUE(QFile::exists(sheet + QStringLiteral(".xlsx")));
    // The extension is added to the name before saving, so no file may appear under the bare name.
    EXPECT_FALSE(QFile::exists(sheet));
}

TEST_F(FormsTest, CtrlAltF12InTheGridShowsTheDeleteControlsAndDeleteAsksFirst)
{
    auto form = identityForm();
    // Key presses and the visibility checks need a window that is really on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    struct Case {
        Qt::KeyboardModifiers mods;
        Qt::Key key;
        bool shows;
    };
    // The modifiers must match exactly: Ctrl+Alt+F12 and Ctrl+Shift+F12 show the controls, but
    // Ctrl+Alt+Shift+F12 does not.
    const Case cases[] = {
        {Qt::ControlModifier | Qt::AltModifier, Qt::Key_F11, false},
        {Qt::AltModifier, Qt::Key_F12, false},
        {Qt::ControlModifier, Qt::Key_F12, false},
        {Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier, Qt::Key_F12, false},
        {Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_F12, true},
        {Qt::ControlModifier | Qt::AltModifier, Qt::Key_F12, true},
    };
    for (const Case &c : cases) {
        // Both controls are hidden again first, so a case cannot pass on what the one before had
        // shown.
        form->btn2->hide();
        form->edt4->hide();
        QTest::keyClick(form->wwDBGrid1, c.key, c.mods);
        EXPECT_EQ(form->btn2->isVisible(), c.shows) << int(c.mods) << " " << c.key;
        EXPECT_EQ(form->edt4->isVisible(), c.shows);
    }

    form->edt4->setText(QStringLiteral("42"));
    // The answer waits in the queue for the question btn2Click() asks. After No, nothing may reach
    // the service.
    dialogs.answers.enqueue(QMessageBox::No);
    form->btn2Click();
    EXPECT_TRUE(fake.requests().isEmpty());
    dialogs.answers.enqueue(QMessageBox::Yes);
    // Created after the refused click, so the signal it waits for belongs to the confirmed one.
    QSignalSpy ended(form.get(), &TfrmIMei::registrationEnded);
    form->btn2Click();
    ASSERT_TRUE(ended.wait(10000));
    ASSERT_EQ(fake.requests().size(), 1);
    EXPECT_EQ(str(fake.requests().first().operation), "DeleteById");
    // The number typed into edt4 is sent as the first argument.
    EXPECT_EQ(str(fake.requests().first().args.value(0).second), "42");
    // The quotation marks are part of the SOAP 1.1 header value, so they are compared too.
    EXPECT_EQ(fake.requests().first().soapAction, QByteArray("\"http://tempuri.org/DeleteById\""));
    // One line in the list for the one request sent; the click answered with No leaves no entry.
    ASSERT_EQ(form->ListBoxlst1->count(), 1);
    EXPECT_EQ(str(form->ListBoxlst1->item(0)->text()), "deleted");
}

} // namespace
