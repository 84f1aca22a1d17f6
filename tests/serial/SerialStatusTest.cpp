// The register status check and the commands that run through more than one
// command code, on the fake line and clock.

#include "tests/serial/SerialHarness.h"

#include "comm/EcrStatus.h"
#include "core/Language.h"
#include "core/ReceivedFiles.h"
#include "core/table/SystemText.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>

namespace {

// Status data with the fields the check reads.
struct StatusFields {
    int ready = 0; // data byte 1: 0 ready
    qint32 value = 0;
    int flag11 = 0;
    int sub = 0;
    int kind = 0;
    int onSale = 0;
    int flag21 = 0;
    QByteArray deviceText;
};

QByteArray StatusData(const StatusFields &f, int size = 64)
{
    QByteArray d(std::max(size, 35), '\0');
    d[1] = char(f.ready);
    for (int i = 0; i < 4; ++i)
        d[7 + i] = char((quint32(f.value) >> (8 * i)) & 0xFF);
    d[11] = char(f.flag11);
    d[12] = char(f.sub);
    d[13] = char(f.kind);
    d[19] = char(f.onSale);
    d[21] = char(f.flag21);
    d.replace(22, f.deviceText.size(), f.deviceText);
    return d.left(size);
}

QString Sale()
{
    return QStringLiteral("ECR IS ON SALE");
}

// The refusal of a register of another model, naming both machine types.
QString Misfit(const char *registerIs, const char *programIs)
{
    return QStringLiteral("Machine Type inconsistent: the register is machine type %1, the program is set for machine "
                          "type %2. The program's type is chosen at the login or in Set > ECR.")
        .arg(QLatin1String(registerIs), QLatin1String(programIs));
}

QString OpenSales()
{
    return EcrStatusCheckText(EcrStatusCheck::OpenSales);
}

QString NotReady()
{
    return EcrStatusCheckText(EcrStatusCheck::NotReady);
}

// The class and sub-command a command's own frames carry.
std::pair<quint8, quint8> Wire(TCmdType cmd)
{
    const TCmdTableEntry &e = CommandTable[size_t(FindCommandIndex(cmd))];
    return {quint8(e.CmdClass), quint8(e.SubCmd)};
}

class SerialStatus : public ::testing::Test {
protected:
    void SetUp() override { EcrStatus.reset(); }
    void TearDown() override { EcrStatus.reset(); }
};

} // namespace

// Which register models a program set up for each machine type serves.
TEST_F(SerialStatus, ModelAgainstMachineType)
{
    struct Case {
        int kind, sub, machineType;
        bool fits;
        const char *registerIs = nullptr, *programIs = nullptr; // named in a misfit
    };
    const QList<Case> cases = {
        {4, 1, 3, true},
        {4, 1, 0, false, "3 (TAVIX Vyx E)", "0 (Tavix Vyx)"},
        {4, 0, 0, true},
        {4, 0, 3, false, "0 (Tavix Vyx)", "3 (TAVIX Vyx E)"},
        {4, 2, 6, true},
        {7, 0, 5, true},
        {7, 3, 7, true},
        {7, 0, 6, false, "5 (TAVIX VYX ON_2) or 7 (TAVIX VYX ON)", "6 (TAVIX TARSK ON)"},
        {8, 0, 6, true},
        {8, 0, 0, false, "6 (TAVIX TARSK ON)", "0 (Tavix Vyx)"},
        {9, 0, 1, true},
        {9, 0, 2, false, "1 (TAVIX Tarsk)", "2 (TAVIX Tarsk Prime)"},
        {10, 0, 4, true},
        {10, 0, 1, false, "4 (TAVIX Tarsk 2018)", "1 (TAVIX Tarsk)"},
        {3, 0, 7, true},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << tc.kind << " sub " << tc.sub << " type " << tc.machineType);
        Harness h;
        const QByteArray dep = Pattern(300);
        writeAll(h.file(), dep);
        h.reg.status = StatusData({.sub = tc.sub, .kind = tc.kind});
        TSerialTaskConfig c = h.config(Task(ctDnDep, h.file()));
        c.machineType = tc.machineType;
        ASSERT_TRUE(h.begin(c));
        EXPECT_EQ(h.run(), tc.fits ? 3 : 2);
        EXPECT_EQ(h.framesOf(0x90, 1).size(), tc.fits ? 2 : 0);
        if (!tc.fits)
            EXPECT_EQ(str(h.statusTexts().value(0)), str(Misfit(tc.registerIs, tc.programIs)));
        EXPECT_EQ(h.port->FileMode(), 0);
        EXPECT_EQ(h.count(SerialEvent::End), 1);
    }
}

// The refusals and passes of the status check by command group: sale,
// readiness, open sales and the PLU chain.
TEST_F(SerialStatus, CommandGroups)
{
    struct Case {
        const char *name;
        TCmdType cmd;
        int machineType;
        StatusFields status;
        int chainBefore;
        // expected
        int result;
        QString text; // the refusal's text; empty: none
        int chainAfter = -1; // -1: not checked
    };
    const QList<Case> cases = {
        {"logo in a sale", ctDnLogo, 0, {.onSale = 1}, 0, 2, Sale()},
        {"logo on a register not ready", ctDnLogo, 0, {.ready = 1}, 0, 2, NotReady()},
        {"logo", ctDnLogo, 0, {}, 0, 3, {}},
        {"settings of another model", ctDnPSetting, 0, {.kind = 8}, 0, 2, Misfit("6 (TAVIX TARSK ON)", "0 (Tavix Vyx)")},
        {"settings in a sale", ctDnPSetting, 0, {.onSale = 1}, 0, 2, Sale()},
        {"department with open sales and not ready", ctDnDep, 0, {.ready = 1, .value = 9, .onSale = 1}, 0, 3, {}},
        {"PLU update in a sale", ctDnUPLU, 0, {.onSale = 1}, 3, 2, Sale(), 2},
        {"PLU update with open sales", ctDnUPLU, 0, {.value = 5}, 3, 2, OpenSales(), 2},
        {"PLU update with open sales, flag 11 set", ctDnUPLU, 0, {.value = 5, .flag11 = 1}, 3, 2, OpenSales(), 2},
        {"PLU update on type 2 with open sales after a good chain", ctDnUPLU, 2, {.value = 5}, 3, 3, {}, 3},
        {"PLU update on type 2 with open sales after a failed chain", ctDnUPLU, 2, {.value = 5}, 0, 2, {}, 2},
        {"PLU update on type 1 after a failed identification", ctDnUPLU, 1, {.kind = 9}, 0, 2, {}, 2},
        {"PLU update on type 1 after an identification", ctDnUPLU, 1, {.kind = 9}, 3, 3, {}, 3},
        {"PLU update on type 0 needs no chain", ctDnUPLU, 0, {}, 0, 3, {}, 3},
        {"erase on type 1 after a failed identification", ctDnEPLU, 1, {.kind = 9}, 2, 2, {}, 2},
        {"erase with open sales on type 2", ctDnEPLU, 2, {.value = 1}, 3, 2, OpenSales(), 2},
        {"erase of another model", ctDnEPLU, 0, {.kind = 10}, 3, 2, Misfit("4 (TAVIX Tarsk 2018)", "0 (Tavix Vyx)"), 2},
        {"deletion with open sales", ctDeletePLU, 0, {.value = 5}, 0, 2, OpenSales()},
        {"deletion with open sales, flag 11 set", ctDeletePLU, 0, {.value = 5, .flag11 = 1}, 0, 3, {}},
        {"deletion in a sale", ctDeletePLU, 0, {.onSale = 1}, 0, 3, {}},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        Harness h;
        const bool upload = tc.cmd == ctDnPSetting;
        const QByteArray content = tc.cmd == ctDeletePLU ? QByteArray::fromHex("1000") : Pattern(240);
        if (!upload)
            writeAll(h.file(), content);
        h.reg.status = StatusData(tc.status);
        h.port->setPluChainState(tc.chainBefore);
        TArrTask t = Task(tc.cmd, h.file());
        t.OffLineAfterDelete = false;
        TSerialTaskConfig c = h.config(t);
        c.machineType = tc.machineType;
        ASSERT_TRUE(h.begin(c));
        EXPECT_EQ(h.run(), tc.result);
        const auto [cls, sub] = Wire(tc.cmd);
        if (tc.result == 2) {
            EXPECT_EQ(str(h.statusTexts().value(0)), str(tc.text));
            EXPECT_EQ(h.statusTexts().size(), tc.text.isEmpty() ? 0 : 1);
            // Nothing of the command went, no block was read.
            EXPECT_EQ(h.framesOf(cls, sub).size(), 0);
            EXPECT_EQ(h.framesOf(0x80, 3).size(), 0);
        } else {
            EXPECT_GT(h.framesOf(cls, sub).size(), 0);
        }
        if (!upload && tc.cmd != ctDeletePLU)
            EXPECT_EQ(readAll(h.file()), content); // the task's file is never written
        EXPECT_EQ(h.port->FileMode(), 0);
        EXPECT_EQ(h.port->State(), '0');
        EXPECT_EQ(h.count(SerialEvent::End), 1);
        if (tc.chainAfter >= 0)
            EXPECT_EQ(h.port->PluChainState(), tc.chainAfter);
    }
}

// The first device text is kept per register: PLU updates to two registers
// of type 2 pass; a register that reports another text is refused once, and
// the next update sets its text anew.
TEST_F(SerialStatus, FirstDeviceTextPerRegister)
{
    struct Step {
        int ecrId;
        QByteArray deviceText;
        int flag21;
        int result;
    };
    const QString afresh = QStringLiteral("Need to Upload afresh");
    const QList<Step> steps = {
        {1, "REG-A", 0, 3}, {2, "REG-B", 0, 3}, {1, "REG-A", 0, 3}, {2, "REG-B", 0, 3},
        {1, "REG-C", 0, 2}, {1, "REG-C", 0, 3}, {2, "REG-B", 1, 2}, {2, "REG-B", 0, 3},
    };
    Harness h;
    for (int i = 0; i < steps.size(); ++i) {
        const Step &s = steps[i];
        SCOPED_TRACE(i);
        writeAll(h.file(), Pattern(240, i));
        h.events.clear();
        h.reg.status = StatusData({.flag21 = s.flag21, .deviceText = s.deviceText});
        h.port->setPluChainState(3);
        TArrTask t = Task(ctDnUPLU, h.file());
        t.arrQelmId = s.ecrId;
        TSerialTaskConfig c = h.config(t);
        c.machineType = 2;
        ASSERT_TRUE(h.begin(c));
        EXPECT_EQ(h.run(), s.result);
        if (s.result == 2) {
            EXPECT_EQ(str(h.statusTexts().value(0)), str(afresh));
            EXPECT_TRUE(EcrStatus.firstDeviceText(s.ecrId).isEmpty());
            EXPECT_TRUE(EcrStatus.last().DeviceText.isEmpty());
        } else {
            EXPECT_EQ(EcrStatus.firstDeviceText(s.ecrId), QString::fromLatin1(s.deviceText));
        }
    }
}

// A field past a short reply's data reads 0, never a byte of an earlier reply.
TEST_F(SerialStatus, ShortReplyReadsMissingFieldsAsZero)
{
    Harness h;
    const QList<std::pair<QByteArray, int>> replies = {
        {StatusData({.onSale = 1}), 2},
        {StatusData({.kind = 4}, 14), 3}, // ends before the sale byte
        {StatusData({.value = 7}), 2},
        {StatusData({}, 3), 3}, // ends before the open sales
    };
    for (const auto &[status, result] : replies) {
        SCOPED_TRACE(status.size());
        writeAll(h.file(), Pattern(240));
        h.reg.status = status;
        h.port->setPluChainState(3);
        ASSERT_TRUE(h.begin(h.config(Task(ctDnUPLU, h.file()))));
        EXPECT_EQ(h.run(), result);
        EXPECT_EQ(EcrStatus.last().OnSale, status.size() > 19 && status[19] == 1);
    }
}

// An erase nobody answers is asked again only after its long time-out.
TEST_F(SerialStatus, EraseWaitsSixMinutesForItsReply)
{
    Harness h;
    h.reg.script = [](const Frame &req, int) -> std::optional<QList<QByteArray>> {
        if (req.cmdClass == 0x90 && req.subCmd == 4)
            return QList<QByteArray>{};
        return std::nullopt;
    };
    writeAll(h.file(), Pattern(240));
    ASSERT_TRUE(h.begin(h.config(Task(ctDnEPLU, h.file()))));
    h.run(10000);
    ASSERT_EQ(h.framesOf(0x90, 4).size(), 1);
    const qint64 sent = h.line->writes.back().at;
    h.run(360000 - (h.clock.t - sent) - 1);
    EXPECT_EQ(h.framesOf(0x90, 4).size(), 1);
    h.run(2);
    EXPECT_EQ(h.framesOf(0x90, 4).size(), 2);
    EXPECT_EQ(h.line->writes.back().at - sent, 360000);
}

// The settings download reads the register's block, patches the task's part
// of it and sends it back; a patch that fails, or none, sends nothing.
TEST_F(SerialStatus, SettingsReadModifyWrite)
{
    enum class Patch { Changes, Fails, Missing };
    struct Case {
        const char *name;
        Patch patch;
        int result;
        QString text;
    };
    const QList<Case> cases = {
        {"patched", Patch::Changes, 3, {}},
        {"patch fails", Patch::Fails, 2, QStringLiteral("VAT1 does not fit")},
        {"no settings to write", Patch::Missing, 2,
         QStringLiteral("The settings were not sent: they can be changed only while the parameter dialog is open.")},
    };
    const QByteArray block = Pattern(4096, 9);
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        Harness h;
        for (int at = 0; at < block.size(); at += 256)
            h.reg.blocks[0x80 << 8 | 3] << block.mid(at, 256);
        writeAll(h.file(), "STALE");
        TArrTask t = Task(ctDnPSetting, h.file());
        t.arrSettingsPart = 2;
        TSerialTaskConfig c = h.config(t);
        int calledPart = -1;
        QByteArray seenByPatch;
        if (tc.patch != Patch::Missing) {
            c.settingsPatch = [&, fails = tc.patch == Patch::Fails](const QString &file, int part, QString *why) {
                calledPart = part;
                seenByPatch = readAll(file);
                if (fails) {
                    *why = QStringLiteral("VAT1 does not fit");
                    return false;
                }
                QByteArray b = seenByPatch;
                b[407] = char(23);
                b[409] = char(8);
                writeAll(file, b);
                return true;
            };
        }
        ASSERT_TRUE(h.begin(c));
        EXPECT_EQ(h.run(), tc.result);
        // The register's block was read whole, first.
        EXPECT_EQ(h.framesOf(0x80, 3).size(), 17);
        const QList<Frame> sent = h.framesOf(0x90, 0);
        if (tc.patch != Patch::Missing) {
            EXPECT_EQ(calledPart, 2);
            EXPECT_EQ(hex(seenByPatch), hex(block));
        }
        if (tc.result == 3) {
            QByteArray expected = block;
            expected[407] = char(23);
            expected[409] = char(8);
            QByteArray wire;
            for (const Frame &f : sent)
                wire += f.data;
            EXPECT_EQ(hex(wire), hex(expected));
            ASSERT_EQ(sent.size(), 16);
            // The block goes back block by block, numbered from 0, with
            // sequence numbers past those of the read.
            for (int i = 0; i < sent.size(); ++i) {
                EXPECT_EQ(sent[i].param[0], i) << i;
                EXPECT_EQ(sent[i].param[1], 0) << i;
            }
            EXPECT_GT(sent[0].seq, h.framesOf(0x80, 3).back().seq);
            EXPECT_TRUE(h.port->ChannelLog().contains(QStringLiteral("Settings download finished!")));
        } else {
            EXPECT_EQ(sent.size(), 0);
            EXPECT_EQ(str(h.statusTexts().value(0)), str(tc.text));
            EXPECT_EQ(hex(readAll(h.file())), hex(block)); // the register's block, unpatched
        }
        EXPECT_EQ(h.port->FileMode(), 0);
        EXPECT_EQ(h.count(SerialEvent::End), 1);
    }
}

// With the debug log on, the passwords a task's frames carry (the clerks'
// in the settings block, the service password of the fiscal parameters)
// show as "**" whichever way they travel; the rest of each frame stays
// readable.
TEST_F(SerialStatus, DebugLogMasksPasswords)
{
    const QByteArray clerks = "CLERKPASSWORD123"; // bytes 311..326 of the block on machine type 0
    const QByteArray service = "SVCPASSWD99";     // bytes 90..100 of the fiscal parameters
    QByteArray block = Pattern(4096, 9);
    block.replace(311, clerks.size(), clerks);
    QByteArray fiscal = Pattern(256, 3);
    fiscal.replace(90, service.size(), service);
    struct Case {
        const char *name;
        TCmdType cmd;
        QByteArray secret;
        int maskedBytes; // over the whole log
    };
    const QList<Case> cases = {
        {"settings download: read, then sent back", ctDnPSetting, clerks, 2 * 16},
        {"settings upload", ctUpPSetting, clerks, 16},
        {"fiscal parameters", ctDnFiscalPara, service, 11},
    };
    const auto hexOf = [](const QByteArray &b) { return QString::fromLatin1(b.toHex(' ')) + QLatin1Char(' '); };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        Harness h;
        for (int at = 0; at < block.size(); at += 256)
            h.reg.blocks[0x80 << 8 | 3] << block.mid(at, 256);
        writeAll(h.file(), tc.cmd == ctDnFiscalPara ? fiscal : QByteArray());
        TSerialTaskConfig c = h.config(Task(tc.cmd, h.file()));
        c.isDebug = true;
        c.settingsPatch = [](const QString &, int, QString *) { return true; };
        ASSERT_TRUE(h.begin(c));
        ASSERT_EQ(h.run(), 3);
        const QString log = h.port->ChannelLog().join(QLatin1Char('\n'));
        EXPECT_FALSE(log.contains(hexOf(tc.secret.left(4)))) << log.toStdString();
        EXPECT_EQ(log.count(QLatin1String("** ")), tc.maskedBytes);
        // Only the password is hidden: what precedes it in its frame is there.
        const int at = tc.cmd == ctDnFiscalPara ? 90 : 311;
        const QByteArray &data = tc.cmd == ctDnFiscalPara ? fiscal : block;
        EXPECT_TRUE(log.contains(hexOf(data.mid(at - 4, 4)) + QStringLiteral("** ")));
    }
}

namespace {

// An SD card laid out as the simulated register's sdcard/ fixtures: a
// listing of path \A\B answers one entry per block from sdcard/A/B (folders
// as "NAME D"), then an empty block; a file comes in 512-byte blocks, then
// an empty block. A request with the sequence byte of the last one gets the
// same block again.
struct FixtureCard {
    QString root;
    QString path;
    int cls = -1;
    int lastSeq = -1;
    QList<QByteArray> blocks;
    QByteArray last;
    QStringList paths; // every path asked for, in order

    QList<QByteArray> answer(const Frame &req)
    {
        const QString p = QString::fromLatin1(req.data);
        if (p != path || req.cmdClass != cls) {
            path = p;
            cls = req.cmdClass;
            paths << p;
            blocks = load(req.cmdClass, p);
            lastSeq = -1;
        }
        if (req.seq != lastSeq) {
            lastSeq = req.seq;
            last = blocks.isEmpty() ? QByteArray() : blocks.takeFirst();
        }
        return {Reply(req.cmdClass, 0, req.seq, last)};
    }

    QList<QByteArray> load(int c, QString p) const
    {
        p.replace(QLatin1Char('\\'), QLatin1Char('/'));
        const QString local = root + QLatin1Char('/') + p;
        QList<QByteArray> out;
        if (c == 0x85) {
            for (const QFileInfo &fi :
                 QDir(local).entryInfoList(QDir::Dirs | QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name | QDir::DirsFirst))
                out << fi.fileName().toLatin1() + (fi.isDir() ? " D" : "");
            return out;
        }
        const QByteArray all = readAll(local);
        for (qsizetype at = 0; at < all.size(); at += 512)
            out << all.mid(at, 512);
        return out;
    }
};

// Every file under `dir`, relative, with its content.
QMap<QString, QByteArray> Tree(const QString &dir)
{
    QMap<QString, QByteArray> out;
    QDirIterator it(dir, QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        const QString rel = QDir(dir).relativeFilePath(f);
        out.insert(rel, QFileInfo(f).isDir() ? QByteArray("<dir>") : readAll(f));
    }
    return out;
}

} // namespace

// The SD walk copies the card's folders and files into the task's back-up
// folder; a name that could leave it is skipped; blocks the register
// repeats move nothing twice.
TEST_F(SerialStatus, SdWalkCopiesTheCardIntoTheBackUpFolder)
{
    for (const bool twice : {false, true}) {
        SCOPED_TRACE(twice ? "every reply twice" : "every reply once");
        Harness h;
        const QString card = h.dir.filePath(QStringLiteral("fixtures/sdcard"));
        const QByteArray big = Pattern(1300, 3);
        writeAll(card + QStringLiteral("/A/ONE.TXT"), "one");
        writeAll(card + QStringLiteral("/A/C/DEEP.BIN"), big);
        writeAll(card + QStringLiteral("/B/EMPTY.TXT"), QByteArray());
        writeAll(card + QStringLiteral("/OLD DATA.TXT"), "old data");
        writeAll(card + QStringLiteral("/..\\EVIL/x.txt"), "evil");
        writeAll(card + QStringLiteral("/..\\EVIL.TXT"), "evil");
        QDir().mkpath(card + QStringLiteral("/E"));
        FixtureCard sd{card};
        h.reg.twice = twice;
        h.reg.script = [&sd](const Frame &req, int) -> std::optional<QList<QByteArray>> {
            if (req.cmdClass == 0x85 || req.cmdClass == 0x86)
                return sd.answer(req);
            return std::nullopt;
        };
        const QString backup = h.dir.filePath(QStringLiteral("out/backup"));
        TArrTask t = Task(ctBackUpPath, QString());
        t.arrBackupDir = backup;
        ASSERT_TRUE(h.begin(h.config(t)));
        EXPECT_EQ(h.run(), 3);
        const QMap<QString, QByteArray> expected = {
            {QStringLiteral("A"), "<dir>"},
            {QStringLiteral("A/ONE.TXT"), "one"},
            {QStringLiteral("A/C"), "<dir>"},
            {QStringLiteral("A/C/DEEP.BIN"), big},
            {QStringLiteral("B"), "<dir>"},
            {QStringLiteral("B/EMPTY.TXT"), QByteArray()},
            {QStringLiteral("E"), "<dir>"},
            {QStringLiteral("OLD DATA.TXT"), "old data"},
        };
        EXPECT_EQ(Tree(backup), expected);
        // Nothing beside the back-up folder.
        EXPECT_EQ(QDir(h.dir.filePath(QStringLiteral("out"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("backup")});
        const QStringList order = {QString(),
                                   QStringLiteral("\\A"),
                                   QStringLiteral("\\B"),
                                   QStringLiteral("\\E"),
                                   QStringLiteral("\\A\\C"),
                                   QStringLiteral("\\OLD DATA.TXT"),
                                   QStringLiteral("\\A\\ONE.TXT"),
                                   QStringLiteral("\\B\\EMPTY.TXT"),
                                   QStringLiteral("\\A\\C\\DEEP.BIN")};
        EXPECT_EQ(sd.paths, order);
        const QStringList &log = h.port->ChannelLog();
        EXPECT_EQ(std::count_if(log.begin(), log.end(),
                                [](const QString &l) { return l.startsWith(QStringLiteral("SD card entry \"..\\EVIL")); }),
                  2);
        EXPECT_TRUE(log.contains(QStringLiteral("Upload finished!")));
        EXPECT_EQ(h.port->FileMode(), 0);
        EXPECT_EQ(h.count(SerialEvent::End), 1);
    }
}

// A card copied onto a full disk: the first file fails the walk with the
// system's reason, and once the task is over no empty or partial copy is
// left in the back-up folder; its folders stay.
TEST_F(SerialStatus, SdWalkOnAFullDiskFailsAndLeavesNoFile)
{
    Harness h;
    const QString card = h.dir.filePath(QStringLiteral("sdcard"));
    writeAll(card + QStringLiteral("/A/ONE.TXT"), "one");
    writeAll(card + QStringLiteral("/TWO.BIN"), Pattern(1300, 5));
    FixtureCard sd{card};
    h.reg.script = [&sd](const Frame &req, int) -> std::optional<QList<QByteArray>> {
        if (req.cmdClass == 0x85 || req.cmdClass == 0x86)
            return sd.answer(req);
        return std::nullopt;
    };
    const QString backup = h.dir.filePath(QStringLiteral("backup"));
    TArrTask t = Task(ctBackUpPath, QString());
    t.TaskID = 3101;
    t.arrBackupDir = backup;
    ASSERT_TRUE(h.begin(h.config(t)));
    int result = 0;
    {
        NoFileGrowth full;
        result = h.run();
    }
    EXPECT_EQ(result, 2);
    const QStringList status = h.statusTexts();
    ASSERT_EQ(status.size(), 1);
    EXPECT_TRUE(status[0].endsWith(QStringLiteral(": ") + SystemErrorText(EFBIG))) << str(status[0]);
    // As the task's thread does once the session is over.
    ReceivedFiles::settle(t.TaskID, t.arrFileName, false);
    EXPECT_EQ(Tree(backup), (QMap<QString, QByteArray>{{QStringLiteral("A"), "<dir>"}}));
}

// A card with only empty folders ends done after the last listing; a task
// without a back-up folder sends nothing.
TEST_F(SerialStatus, SdWalkEdges)
{
    {
        Harness h;
        const QString card = h.dir.filePath(QStringLiteral("sdcard"));
        QDir().mkpath(card + QStringLiteral("/X"));
        QDir().mkpath(card + QStringLiteral("/Y"));
        FixtureCard sd{card};
        h.reg.script = [&sd](const Frame &req, int) -> std::optional<QList<QByteArray>> {
            if (req.cmdClass == 0x85 || req.cmdClass == 0x86)
                return sd.answer(req);
            return std::nullopt;
        };
        TArrTask t = Task(ctBackUpPath, QString());
        t.arrBackupDir = h.dir.filePath(QStringLiteral("backup"));
        ASSERT_TRUE(h.begin(h.config(t)));
        EXPECT_EQ(h.run(), 3);
        EXPECT_EQ(h.framesOf(0x86, 0).size(), 0);
        EXPECT_EQ(sd.paths, (QStringList{QString(), QStringLiteral("\\X"), QStringLiteral("\\Y")}));
        EXPECT_TRUE(QFileInfo(t.arrBackupDir + QStringLiteral("/Y")).isDir());
    }
    {
        Harness h;
        QString why;
        EXPECT_FALSE(h.begin(h.config(Task(ctBackUpPath, QString())), &why));
        EXPECT_EQ(str(why), "No back-up folder was chosen for the SD card copy.");
        EXPECT_TRUE(h.line->writes.empty());
    }
}
