/*
 * Answers one journal request from a text file in the fixture folder. answerJournal first checks
 * the request bytes, then reads the file and has parseJournal cut it into typed, numbered and
 * dated copies, then joins the text of the copies in range and returns one block of it. Nothing is
 * kept between calls, so each block request reads and selects afresh, and the file has to stay
 * unchanged while a client fetches successive blocks.
 */
#include "tools/regsim/SimJournal.h"

#include <QDir>
#include <QFile>
#include <QList>

namespace regsim {

namespace {

struct Copy {
    int type = 0;
    qint64 number = 0;
    QByteArray date; // yymmdd
    QByteArray text; // its lines, each ended by CR LF
};

bool allDigits(const QByteArray &s)
{
    return !s.isEmpty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "@ TYPE NUMBER YYMMDD" starts a copy; the lines up to the next one are its text.
std::optional<QList<Copy>> parseJournal(const QByteArray &file, QString *why)
{
    QList<Copy> copies;
    QList<QByteArray> lines = file.split('\n');
    // A file that ends in a newline splits into one extra empty element; dropping it keeps an
    // empty line from being added to the last copy.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    int lineNo = 0;
    for (QByteArray line : lines) {
        ++lineNo;
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.startsWith('@')) {
            const QList<QByteArray> f = line.mid(1).simplified().split(' ');
            if (f.size() != 3 || !allDigits(f[0]) || !allDigits(f[1]) || f[2].size() != 6 || !allDigits(f[2])) {
                *why = QStringLiteral("journal line %1: not \"@ TYPE NUMBER YYMMDD\"").arg(lineNo);
                return std::nullopt;
            }
            // The text starts empty here and grows as the following lines are read, until the next
            // "@" line.
            copies.append({f[0].toInt(), f[1].toLongLong(), f[2], {}});
            continue;
        }
        if (copies.isEmpty()) {
            *why = QStringLiteral("journal line %1: text before the first copy").arg(lineNo);
            return std::nullopt;
        }
        copies.last().text += line + "\r\n";
    }
    return copies;
}

} // namespace

QString journalFixtureName()
{
    return QStringLiteral("journal.txt");
}

std::optional<QByteArray> answerJournal(const QString &fixtures, uint8_t sub, uint16_t block,
                                        const QByteArray &request, int blockSize, QString *why)
{
    // Type, then the first and the last value, each ended by a zero byte.
    const QList<QByteArray> parts = request.mid(1).split('\0');
    const int type = request.isEmpty() ? 0 : uint8_t(request[0]);
    // "\x01" "240101\0" "240131\0" splits into two values and an empty third part, which proves
    // that the last zero byte was there. An empty request gets type 0 and is refused here.
    if (type < 1 || type > 5 || parts.size() != 3 || !parts[2].isEmpty()) {
        *why = QStringLiteral("malformed journal request");
        return std::nullopt;
    }
    const QByteArray first = parts[0], last = parts[1];
    // Any other sub-command is taken as a range of numbers.
    const bool byDate = sub == SubJournalByDate;
    if (byDate ? (first.size() != 6 || last.size() != 6 || !allDigits(first) || !allDigits(last))
               : (!allDigits(first) || !allDigits(last) || first.size() > 9 || last.size() > 9)) {
        *why = QStringLiteral("bad journal range \"%1\" to \"%2\"")
                   .arg(QString::fromLatin1(first), QString::fromLatin1(last));
        return std::nullopt;
    }
    QFile file(QDir(fixtures).filePath(journalFixtureName()));
    if (fixtures.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("no fixture journal");
        return std::nullopt;
    }
    const std::optional<QList<Copy>> copies = parseJournal(file.readAll(), why);
    if (!copies)
        return std::nullopt;
    QByteArray text;
    for (const Copy &c : *copies) {
        if (c.type != type)
            continue;
        // yymmdd compares as text within one century.
        const bool in = byDate ? c.date >= first && c.date <= last
                               : c.number >= first.toLongLong() && c.number <= last.toLongLong();
        if (in)
            text += c.text;
    }
    // The length covers the whole selection, not this piece, so it is the same in each block of
    // one answer.
    const quint32 total = quint32(text.size());
    QByteArray out;
    for (int i = 0; i < 4; ++i)
        out += char((total >> (8 * i)) & 0xFF);
    // Four bytes of each block go to the length: with blockSize 1024 a piece has 1020 bytes and
    // block 2 starts at 2040. A block past the end carries the length alone.
    const qsizetype size = std::max(1, blockSize - 4);
    out += text.mid(qsizetype(block) * size, size);
    return out;
}

} // namespace regsim
