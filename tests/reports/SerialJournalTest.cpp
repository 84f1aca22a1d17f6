// The serial journal device against the simulated register on a
// pseudo-terminal, through a real channel pool and its I/O thread.
#include "reports/SerialJournal.h"

#include "comm/serial/QelmMPComm.h"
#include "core/table/Cp1250.h"
#include "tests/e2e/SerialE2ESupport.h"
#include "tests/support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The id the simulated register is started with. The read test expects the device to report the
// same value from registerId() once it is open.
constexpr quint32 EcrId = 0x0205;

// The folder is found through a macro set at build time, so the tests do not depend on the
// directory they are run from.
QString Fixture()
{
    return QStringLiteral(QELM_SOURCE_DIR "/tests/fixtures/journal");
}

class SerialJournalTest : public ::testing::Test {
protected:
    // The simulator must be up before the pool is built, because the pool is given the port name
    // that sim.ports() reports. A failed ASSERT in here returns from this helper alone, so callers
    // wrap the call in ASSERT_NO_FATAL_FAILURE to stop the test as well.
    void start(QMap<QString, int> blockSizes = {}, const QString &fixtures = Fixture())
    {
        regsim::Options o;
        o.serialNoise = true;
        o.registerId = EcrId;
        o.fixtures = fixtures;
        o.blockSizes = blockSizes;
        ASSERT_NO_FATAL_FAILURE(StartSerialSim(sim, o));
        pool = std::make_shared<TQelmMPComm>(QStringList{sim.ports().serial});
        pool->StartPolling();
    }
    // Devices are locals of the test bodies and are gone by now. The pool is released while the
    // simulator that provides its port is still running.
    void TearDown() override
    {
        pool.reset();
        sim.stop();
    }
    // The device comes back configured but not opened; a test calls Open() and then asks Active().
    // Tests that expect silence or damage pass shorter time-outs, since every attempt may have to
    // run out.
    std::unique_ptr<SerialJournalDevice> device(int timeoutMs = 3000, int attempts = 3)
    {
        auto d = std::make_unique<SerialJournalDevice>(pool);
        d->Config(timeoutMs, attempts, 9600, sim.ports().serial);
        return d;
    }
    // The text a journal file turns into.
    QString text(const QString &file)
    {
        // Each call converts into the same out.txt and reads it back at once, so a test may call
        // this repeatedly. A conversion result of 0 means success.
        const QString out = dir.filePath(QStringLiteral("out.txt"));
        EXPECT_EQ(ConvertJournalFile(file, out), 0);
        return fromCp1250(readAll(out));
    }
    // All reads of a test write to this one path. A case that checks the file must remove it
    // first, or it could be looking at the result of the case before.
    QString target() const { return dir.filePath(QStringLiteral("EJ_Sale_5_.hex")); }

    QTemporaryDir dir;
    regsim::RegSim sim;
    std::shared_ptr<TQelmMPComm> pool;
};

TEST_F(SerialJournalTest, ReadsTheCopiesOfARangeInBlocks)
{
    // Small blocks: every read takes several requests.
    ASSERT_NO_FATAL_FAILURE(start({{QStringLiteral("87-01"), 40}, {QStringLiteral("87-02"), 40}}));
    // Type 1 gives a text that starts with a receipt, type 2 one that starts with a daily report.
    // The number range mixes "3" and "0004" to show that both spellings are accepted. The last row
    // is a range without entries: the read still succeeds and its text has no lines.
    struct Case {
        bool byDate;
        const char *first, *last;
        int type;
        const char *firstLine; // of the text; null: an empty journal
        const char *lastLine;
    } cases[] = {
        {true, "240315", "240320", 1, "PARAGON FISKALNY nr 2", "SUMA PLN                    26,22"},
        {true, "240315", "240315", 2, "RAPORT DOBOWY nr 7", "SPRZEDA\u017b OPODATKOWANA A     13,90"},
        {false, "3", "0004", 1, "PARAGON FISKALNY nr 3", "SUMA PLN                     7,20"},
        {true, "250101", "250131", 1, nullptr, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.first) + " " + c.last);
        QFile::remove(target());
        auto d = device();
        d->Open();
        ASSERT_TRUE(d->Active());
        EXPECT_EQ(d->registerId(), EcrId);
        QList<int> progress;
        const JournalDevice::Progress p = [&](int v) { progress << v; };
        const QString first = QLatin1String(c.first), last = QLatin1String(c.last);
        const bool ok = c.byDate ? d->ReadRcptbyZDateEx(first, last, target(), p, c.type)
                                 : d->ReadRcptbyNOEx(first, last, target(), p, c.type);
        // Closed before the result is asserted, because a failed ASSERT leaves the test at once.
        d->Close();
        ASSERT_TRUE(ok);
        // Skipping empty parts drops the piece after the final line break, so last() is a real
        // line, and it turns an empty text into an empty list.
        const QStringList lines = text(target()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        if (!c.firstLine) {
            EXPECT_TRUE(lines.isEmpty());
            continue;
        }
        ASSERT_GE(lines.size(), 2);
        EXPECT_EQ(lines.first(), QString::fromUtf8(c.firstLine));
        EXPECT_EQ(lines.last(), QString::fromUtf8(c.lastLine));
        EXPECT_FALSE(progress.isEmpty());
        // Progress may repeat a value but must not go back.
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    }
    // The date read by type 1 holds copies 2 and 3 whole, Polish letters kept.
    auto d = device();
    d->Open();
    ASSERT_TRUE(d->ReadRcptbyZDateEx(QStringLiteral("240315"), QStringLiteral("240320"), target(), {}, 1));
    const QString all = text(target());
    EXPECT_TRUE(all.contains(QStringLiteral("\u017B\u00F3\u0142ty ser")));
    EXPECT_TRUE(all.contains(QStringLiteral("\u015Amietana 18%")));
    // The line break is part of the search, so a longer number that starts with 1 would not match.
    EXPECT_FALSE(all.contains(QStringLiteral("nr 1\r\n")));
    EXPECT_FALSE(all.contains(QStringLiteral("nr 4")));

    // The requests travel in the journal's own frame class with the query.
    bool seen = false;
    for (const regsim::Request &r : sim.requests())
        if (r.cls == journal::FrameClass && r.sub == journal::SubByNumber) {
            // The query is the type byte 1, then both numbers as typed, each ended by a zero: 01,
            // "3", 00, "0004", 00, which makes 8 bytes. The size is given because the text holds
            // zeros. The literal is split so that neither "\x01" nor "\0" takes the digits after
            // it into its escape.
            EXPECT_EQ(r.data, QByteArray("\x01" "3\0" "0004\0", 8));
            seen = true;
        }
    EXPECT_TRUE(seen);
}

TEST_F(SerialJournalTest, SilentRegisterIsNotConnectedAndTheLineIsGivenBack)
{
    ASSERT_NO_FATAL_FAILURE(start());
    sim.addFault(*regsim::Fault::parse(QStringLiteral("drop:id:*")));
    // Two attempts of 150 ms keep the wait for a silent register short.
    auto d = device(150, 2);
    d->Open();
    EXPECT_FALSE(d->Active());
    EXPECT_FALSE(d->ReadRcptbyZDateEx(QStringLiteral("240315"), QStringLiteral("240320"), target(), {}, 1));
    d->Close();
    EXPECT_FALSE(QFile::exists(target()));
    // A negative result means no match: the failed Open() did not leave the port taken in the
    // pool.
    EXPECT_LT(pool->FindPort(sim.ports().serial, true), 0);

    // A port a task holds is not taken.
    sim.clearFaults();
    ASSERT_TRUE(pool->OpenPort(sim.ports().serial, nullptr));
    d->Open();
    EXPECT_FALSE(d->Active());
    pool->ClosePort(sim.ports().serial, nullptr);
    // The same device object is opened again after two failures, so a failed Open() must leave it
    // fit for another try.
    d->Open();
    EXPECT_TRUE(d->Active());
}

TEST_F(SerialJournalTest, DamagedOrRefusedRepliesFailTheRead)
{
    QTemporaryDir empty;
    // A damaged reply is repaired by asking again, and fails the read only when every attempt is
    // damaged. A busy reply fails it at once, although three attempts are allowed.
    struct Case {
        const char *fault;
        bool fixture;
        bool ok;
    } cases[] = {
        {"corrupt:87-01:1", true, true},  // one damaged reply: asked again
        {"wrongseq:87-01:1", true, true}, // a stray sequence: waited past
        {"corrupt:87-01:*", true, false},
        {"busy:87-01:1", true, false},
        {nullptr, false, false}, // no journal: refused
    };
    ASSERT_NO_FATAL_FAILURE(start());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fault ? c.fault : "no fixture");
        // Each case gets a newly started simulator and a new pool, because the fixture folder is
        // fixed when the simulator starts.
        sim.stop();
        pool.reset();
        ASSERT_NO_FATAL_FAILURE(start({}, c.fixture ? Fixture() : empty.path()));
        if (c.fault)
            sim.addFault(*regsim::Fault::parse(QLatin1String(c.fault)));
        QFile::remove(target());
        auto d = device(1000, 3);
        d->Open();
        // Opening works in every case, even without a journal; the faults touch the read alone.
        ASSERT_TRUE(d->Active());
        EXPECT_EQ(d->ReadRcptbyZDateEx(QStringLiteral("240315"), QStringLiteral("240320"), target(), {}, 1), c.ok);
        // A file exists exactly when the read succeeded, so a failed read must not leave a partial
        // one.
        EXPECT_EQ(QFile::exists(target()), c.ok);
    }
}

TEST(JournalAssembler, DamagedBlocksAreRefused)
{
    // Builds a block as the assembler expects it: the length of the whole text in four bytes,
    // lowest first, then a piece of the text. block(5, "ab") gives 05 00 00 00 61 62.
    const auto block = [](quint32 total, const QByteArray &piece) {
        QByteArray b;
        for (int i = 0; i < 4; ++i)
            b += char((total >> (8 * i)) & 0xFF);
        return b + piece;
    };
    using Step = journal::Assembler::Step;
    // Every block repeats the same total, and the pieces must add up to exactly that: "ab" and
    // "cde" make 5, while "ab" and "cd" make 4 and overrun a total of 3.
    struct Case {
        const char *name;
        QList<QByteArray> blocks;
        Step last;
    } cases[] = {
        {"whole", {block(5, "ab"), block(5, "cde")}, Step::Done},
        {"empty journal", {block(0, {})}, Step::Done},
        {"shorter than its length field", {QByteArray("\x05\x00", 2)}, Step::Damaged},
        {"total changes", {block(5, "ab"), block(6, "cde")}, Step::Damaged},
        {"more than the total", {block(3, "ab"), block(3, "cd")}, Step::Damaged},
        {"empty piece before the end", {block(5, "ab"), block(5, {})}, Step::Damaged},
        {"total out of bounds", {block(journal::MaxTextBytes + 1, "a")}, Step::Damaged},
    };
    for (const Case &c : cases) {
        journal::Assembler a;
        // Starting from More means that a row without blocks could not pass as Done.
        Step step = Step::More;
        for (const QByteArray &b : c.blocks)
            step = a.add(b);
        EXPECT_EQ(step, c.last) << c.name;
        if (c.last == Step::Done) {
            // The two-block row that ends in Done holds 2 + 3 = 5 bytes; the other Done row is the
            // empty journal.
            EXPECT_EQ(a.text().size(), c.blocks.size() == 2 ? 5 : 0) << c.name;
        }
    }
}

} // namespace
