/*
 * Checks how journal queries are answered from a text file in a temporary folder. Each test writes
 * the journal first, then calls answerJournal, which picks copies by type and by date or number
 * range, joins their text and returns one block of it. A refusal is an empty optional with the
 * reason in the last argument.
 */
#include "tools/regsim/SimJournal.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace regsim;

namespace {

QByteArray query(int type, const char *first, const char *last)
{
    return QByteArray(1, char(type)) + first + '\0' + last + '\0';
}

// Opening for writing truncates, so each call replaces the journal, and the file is closed on
// return, before it is read. A failed ASSERT leaves only this helper, not the calling test.
void writeJournal(const QString &dir, const QByteArray &text)
{
    QFile f(dir + QStringLiteral("/") + journalFixtureName());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

TEST(SimJournal, SelectsCopiesAndCutsThemIntoBlocks)
{
    QTemporaryDir dir;
    // Header fields are type, number and date. Type 1 gives "A\r\n" and "BB\r\n", 7 bytes, and
    // every reply starts with that total in 4 bytes. A block size of 7 leaves 3 for text, so block
    // 1 is "BB\r" and block 3, from offset 9, is empty.
    writeJournal(dir.path(), "@ 1 5 240301\r\nA\r\n@ 2 6 240302\r\nZ\r\n@ 1 7 240303\r\nBB\r\n");
    struct Case {
        uint8_t sub;
        QByteArray request;
        uint16_t block;
        int blockSize;
        QByteArray reply; // null: refused
    } cases[] = {
        {SubJournalByDate, query(1, "240301", "240303"), 0, 256, QByteArray("\x07\0\0\0A\r\nBB\r\n", 11)},
        {SubJournalByDate, query(1, "240301", "240303"), 1, 7, QByteArray("\x07\0\0\0" "BB\r", 7)},
        {SubJournalByDate, query(1, "240301", "240303"), 3, 7, QByteArray("\x07\0\0\0", 4)},
        {SubJournalByNumber, query(1, "6", "0007"), 0, 256, QByteArray("\x04\0\0\0" "BB\r\n", 8)},
        {SubJournalByDate, query(3, "240301", "240303"), 0, 256, QByteArray("\0\0\0\0", 4)},
        {SubJournalByDate, query(6, "240301", "240303"), 0, 256, {}},
        {SubJournalByDate, query(1, "24031", "240303"), 0, 256, {}},
        {SubJournalByNumber, query(1, "x", "7"), 0, 256, {}},
        {SubJournalByDate, QByteArray("\x01" "240301", 7), 0, 256, {}},
    };
    for (const Case &c : cases) {
        QString why;
        const std::optional<QByteArray> r = answerJournal(dir.path(), c.sub, c.block, c.request, c.blockSize, &why);
        SCOPED_TRACE(c.request.toHex().toStdString());
        // Tests for null, not empty: a type without copies is a valid reply with length zero.
        ASSERT_EQ(r.has_value(), !c.reply.isNull()) << why.toStdString();
        if (r) {
            EXPECT_EQ(r->toHex(), c.reply.toHex());
        }
    }
}

TEST(SimJournal, MissingOrMalformedJournalIsRefused)
{
    QTemporaryDir dir;
    QString why;
    EXPECT_FALSE(answerJournal(dir.path(), SubJournalByDate, 0, query(1, "240301", "240303"), 256, &why));
    EXPECT_FALSE(why.isEmpty());
    for (const QByteArray &bad : {QByteArray("text before any copy\r\n"), QByteArray("@ 1 5 2403\r\nA\r\n")}) {
        writeJournal(dir.path(), bad);
        // Cleared so that the reason from an earlier call cannot satisfy the check below.
        why.clear();
        EXPECT_FALSE(answerJournal(dir.path(), SubJournalByDate, 0, query(1, "240301", "240303"), 256, &why));
        EXPECT_TRUE(why.contains(QLatin1String("journal line 1"))) << why.toStdString();
    }
}

} // namespace
