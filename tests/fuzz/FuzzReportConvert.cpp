// The report files a register sends back as printouts, and the journal: the
// first byte chooses the converter (five binary reports, the group report,
// the fiscal memory dump with its filters, the journal's reply blocks).
#include "core/SysInfo.h"
#include "reports/ConvertFMDb.h"
#include "reports/HexToTxt.h"
#include "reports/JournalDevice.h"
#include "reports/SerialJournal.h"
#include "tests/fuzz/FuzzSupport.h"

#include <QFile>

#include <cstdio>
#include <cstdlib>

namespace {

// Sends arbitrary report data through the converter that the first byte selects. Binary reports go
// by way of a file to TConvert or TConvertFMDb, the second byte setting the filters of the fiscal
// dump. Journal data skips that file: its blocks are fed to an assembler, and a completed text
// must survive saving and converting back. The enumerators' order matters, since the first five
// values are turned into TConvert's report numbers by adding 1.
enum Kind { Cash, Clerks, XPlu, Daily, Departments, GroupReport, Fiscal, Journal, KindCount };

// Stores the value low byte first: 500 in 6 bytes becomes F4 01 00 00 00 00. Bits beyond len bytes
// are dropped, and the range must already lie inside the array.
void put(QByteArray &b, int at, qint64 value, int len)
{
    for (int i = 0; i < len; ++i)
        b[at + i] = char((value >> (8 * i)) & 0xFF);
}

// Packs two decimal digits into one byte, 24 becoming 0x24; v must be within 0..99.
char bcd(int v)
{
    return char((v / 10) << 4 | (v % 10));
}

QByteArray seed(Kind kind, quint8 flags, const QByteArray &body)
{
    return QByteArray(1, char(kind)) + QByteArray(1, char(flags)) + body;
}

// Journal blocks travel as a two-byte length (low first) and the block.
QByteArray journalBlock(qint64 total, const QByteArray &piece)
{
    QByteArray b(6, '\0');
    // The length counts the 4-byte total and the piece but not itself: a 9-byte piece gives 13.
    put(b, 0, 4 + piece.size(), 2);
    put(b, 2, total, 4);
    return b + piece;
}

void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "%s\n", what);
        std::abort();
    }
}

void assembleJournal(const QByteArray &rest)
{
    journal::Assembler assembler;
    journal::Assembler::Step step = journal::Assembler::Step::More;
    // Stops when no full length prefix is left or the assembler no longer asks for more.
    for (qsizetype at = 0; at + 2 <= rest.size() && step == journal::Assembler::Step::More;) {
        const qsizetype len = quint8(rest[at]) | quint8(rest[at + 1]) << 8;
        const QByteArray block = rest.mid(at + 2, len);
        // Advances by what was really taken, as a length past the end yields a shorter block. Even
        // an empty block moves on by its two length bytes, so the loop ends.
        at += 2 + block.size();
        step = assembler.add(block);
        check(assembler.percent() >= 0 && assembler.percent() <= 99, "journal percent out of 0..99");
    }
    // Running out of blocks or being refused is a normal outcome for arbitrary input; only a
    // finished journal has text to compare.
    if (step != journal::Assembler::Step::Done)
        return;
    // What was assembled is saved and converted back unchanged.
    const QByteArray file = JournalFileFromText(assembler.text());
    const QString source = FuzzFile(QStringLiteral("ej.hex"), reinterpret_cast<const std::uint8_t *>(file.constData()),
                                     std::size_t(file.size()));
    const QString target = FuzzFolder() + QStringLiteral("ej.txt");
    check(ConvertJournalFile(source, target) == 0, "journal file not converted");
    check(FuzzReadFile(target) == assembler.text(), "journal text changed by the conversion");
}

} // namespace

std::vector<QByteArray> FuzzSeeds()
{
    std::vector<QByteArray> seeds;
    QByteArray block(TConvert::BlockSize, '\0');
    put(block, 0, 123456, 6);
    put(block, 6, 500, 6);
    put(block, 12, 250, 6);
    seeds.push_back(seed(Cash, 0, block));
    // The block still holds the values put in for the Cash seed, which has its own copy and is not
    // changed by these writes.
    put(block, 22 + 12, 7, 2);
    put(block, 88, 99, 6);
    seeds.push_back(seed(Clerks, 0, block));

    QByteArray plu;
    for (int i = 1; i <= 2; ++i) {
        QByteArray r(TConvert::PluRecordSize, '\0');
        r[6] = char(i);
        put(r, 7, 1500, 4);
        put(r, 11, 2999, 6);
        plu += r;
    }
    seeds.push_back(seed(XPlu, 0, plu + QByteArray(TConvert::PluRecordSize, '\0')));

    QByteArray daily(TConvert::BlockSize, '\0');
    for (int i = 0; i < 5; ++i) {
        // Five 10-byte entries, each an 8-byte value and a 2-byte one: i = 1 puts 20000 at 10 and
        // 1800 at 18.
        put(daily, 10 * i, 10000 * (i + 1), 8);
        put(daily, 10 * i + 8, 2300 - 500 * i, 2);
    }
    put(daily, 143, 12, 2);
    daily[145] = bcd(24);
    daily[146] = bcd(2);
    daily[147] = bcd(29);
    seeds.push_back(seed(Daily, 0, daily));

    QByteArray deps(TConvert::BlockSize, '\0');
    put(deps, 0, 2300, 2);
    QByteArray depBlock(TConvert::BlockSize, '\0');
    depBlock.replace(0, 6, "DEPT 1");
    put(depBlock, 64, 12345, 8);
    put(depBlock, 72, 2000, 4);
    depBlock[96 + 28] = char(7);
    put(depBlock, 96 + 84, 1000, 4);
    seeds.push_back(seed(Departments, 0, deps + depBlock));

    QByteArray groups(TConvertFMDb::GroupRecordSize, '\0');
    groups.replace(0, 7, "GROUP 1");
    put(groups, 32, 5000, 8);
    put(groups, 40, 3000, 4);
    seeds.push_back(seed(GroupReport, 0, groups + groups));

    QByteArray dump(TConvertFMDb::HeaderSize, '\x55');
    for (int z = 1; z <= 2; ++z) {
        QByteArray r(TConvertFMDb::RecordSize, '\0');
        r[0] = bcd(z);
        r[1] = bcd(3);
        r[2] = bcd(24);
        put(r, 3, z, 2);
        // Each value differs, so mixed-up columns would show: z = 2, v = 3 stores 2300 at offset
        // 124.
        for (int v = 0; v < 9; ++v)
            put(r, 100 + 8 * v, (z * 10 + v) * 100, 8);
        dump += r;
    }
    seeds.push_back(seed(Fiscal, 0, dump + QByteArray(TConvertFMDb::RecordSize, '\xFF')));
    // Flags 11: VersionType 1, filterKind 1 and the bounds pair 010324 to 311224. The next seed's
    // 20 means VersionType 0, filterKind 2 and the pair 1 to 2.
    seeds.push_back(seed(Fiscal, 1 | 1 << 1 | 1 << 3, dump));
    seeds.push_back(seed(Fiscal, 2 << 1 | 2 << 3, dump + QByteArray(TConvertFMDb::RecordSize, '\xFF')));

    const QByteArray text = "PARAGON 1\r\nSUMA 10,00\r\n";
    // Both blocks announce the whole text's 23 bytes, while the pieces carry 9 and 14.
    seeds.push_back(seed(Journal, 0, journalBlock(text.size(), text.left(9)) + journalBlock(text.size(), text.mid(9))));
    seeds.push_back(seed(Journal, 0, journalBlock(0, {})));
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 2)
        return 0;
    const Kind kind = Kind(data[0] % KindCount);
    const quint8 flags = data[1];
    const QByteArray rest = FuzzBytes(data + 2, size - 2);
    if (kind == Journal) {
        assembleJournal(rest);
        return 0;
    }
    const QString file = FuzzFile(QStringLiteral("report.hex"), data + 2, size - 2);
    // Relies on Departments being the last of the five TConvert reports in the enum.
    if (kind <= Departments) {
        static TConvert convert; // the rates stay from one department report to the next, as in the form
        // With the converter kept between runs, a failure here can depend on earlier inputs and
        // may not repeat from one input alone.
        convert.Convert(file, int(kind) + 1);
        return 0;
    }
    TConvertFMDb convert;
    if (kind == Fiscal) {
        static const char *const bounds[][2] = {{"", ""}, {"010324", "311224"}, {"1", "2"}, {"x", "5"}, {" 7 ", ""}};
        // This is not a member of convert, so the value also stays set for later group reports.
        VersionType = flags & 1;
        convert.filterKind = (flags >> 1) & 3;
        // Flags 27 select pair 3, "x" to "5", a bound that is not a number.
        const auto &b = bounds[(flags >> 3) % 5];
        convert.fromText = QString::fromLatin1(b[0]);
        convert.toText = QString::fromLatin1(b[1]);
    }
    convert.Convert(file, kind == GroupReport ? 1 : 0);
    // One record above MaxRecords is still accepted.
    check(convert.records().size() <= size_t(TConvertFMDb::MaxRecords) + 1, "more fiscal records than a dump holds");
    return 0;
}
