/*
 * Finds barcodes and names that occur more than once, among the local PLUs or between them and the
 * tables of a register, and writes the findings as text. CollectLocalCodes copies the table into
 * two flat lists, so later changes to the table are not seen by the checks that run on them.
 * Barcodes of both sides pass through NormalisedBarcode and names through StripForbiddenNameChars
 * before they are compared. The checks append to the caller's list, which can gather several of
 * them and then go to WriteDuplicatesLog. The department check needs no collected lists and reads
 * the table directly.
 */
#include "editors/PluDuplicates.h"

#include "core/DataModule.h"
#include "core/Language.h"
#include "core/table/Cp1250.h"
#include "core/table/SaveFile.h"
#include "core/table/TdxMemData.h"
#include "editors/PluRecord.h"
#include "reports/RecordDecoders.h"

#include <QDir>
#include <QHash>
#include <QSaveFile>

namespace {

// An empty translation falls back to the default text, so a finding line does not lose its words.
QString keyed(const char *key, const char *def)
{
    const QString d = QString::fromLatin1(def);
    const QString t = LangKey(QString::fromLatin1(key), d);
    return t.isEmpty() ? d : t;
}

QString stored(const TdxMemData &t, int field, int pos)
{
    // A column the table lacks reads as empty text, the same as an empty cell.
    return field < 0 ? QString() : t.storedValue(field, pos).toString();
}

// Expects a normalised code: "000" has become "0" by then, so one comparison covers every spelling
// of zero.
bool comparable(const QString &code)
{
    return !code.isEmpty() && code != QLatin1String("0");
}

RecordBytes span(QByteArrayView bytes)
{
    return RecordBytes(bytes.data(), size_t(bytes.size()));
}

// Codes and names of the local entries, each with its entries in order.
struct CodeIndex {
    QHash<QString, QList<int>> barcodes; // code -> indexes into LocalPluCodes::barcodes
    QHash<QString, QList<int>> names;    // name -> indexes into LocalPluCodes::names
    // Indexes are added in ascending order, so each list is sorted. The local checks search the
    // lists with upper_bound and depend on that.
    explicit CodeIndex(const LocalPluCodes &codes)
    {
        for (int i = 0; i < codes.barcodes.size(); ++i)
            if (comparable(codes.barcodes[i].code))
                barcodes[codes.barcodes[i].code] << i;
        for (int i = 0; i < codes.names.size(); ++i)
            names[codes.names[i].name] << i;
    }
};

} // namespace

QString NormalisedBarcode(const QString &code)
{
    const QString t = code.trimmed();
    bool ok = false;
    // A number above 18446744073709551615 does not fit and fails here, so it is compared as text
    // and its leading zeros count.
    const qulonglong n = t.toULongLong(&ok);
    return ok ? QString::number(n) : t;
}

LocalPluCodes CollectLocalCodes(const TdxMemData &plu, int from, int to, int maxExtraBarcodes, int extraLimit)
{
    LocalPluCodes out;
    if (!plu.isActive())
        return out;
    const PluColumns c(plu);
    // Keeps the loop below inside the barcode columns that PluColumns holds, whatever the caller
    // asks for.
    const int maxExtra = std::clamp(maxExtraBarcodes, 0, PluTableExtraBarcodeFields);
    // PluNo order, whatever the grid's sorting.
    QList<QPair<int, int>> order; // (PluNo, storage position)
    for (int row = 0; row < plu.recordCount(); ++row) {
        const int pos = plu.storagePosition(row);
        order.append({plu.storedValue(c.PluNo, pos).toInt(), pos});
    }
    // Stable, so records that share a PluNo keep their storage order.
    std::stable_sort(order.begin(), order.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    int extraCount = 0;
    for (const auto &[pluNo, pos] : order) {
        if (pluNo < from || pluNo > to)
            continue;
        const QString bcode = stored(plu, c.Bcode, pos);
        if (!bcode.trimmed().isEmpty())
            out.barcodes.append({pluNo, NormalisedBarcode(bcode), 1, 0});
        // The limit is tested before a PLU, not inside it: with a limit of 1024 and 1023
        // collected, a PLU with three extra barcodes brings the count to 1026. Main barcodes do
        // not count towards it.
        if (extraCount < extraLimit) {
            for (int n = 1; n <= maxExtra; ++n) {
                const QString code = stored(plu, c.barcode[size_t(n - 1)], pos);
                if (code.trimmed().isEmpty())
                    continue;
                // n is the number of the column, not a running count: with barcode1 blank and
                // barcode2 filled, the entry gets index 2.
                out.barcodes.append({pluNo, NormalisedBarcode(code), 2, n});
                ++extraCount;
            }
        }
        const QString name = stored(plu, c.Name, pos);
        if (!name.isEmpty()) {
            QString stripped = name;
            StripForbiddenNameChars(stripped);
            const QString tax = stored(plu, c.TaxIndex, pos).trimmed().toUpper();
            const int vat = tax.isEmpty() ? -1 : QStringLiteral("ABCDEFGHI").indexOf(tax[0]);
            out.names.append({pluNo, stripped, name, vat});
        }
    }
    return out;
}

QString BarcodeFindingLine(int plu1, int index1, const QString &code1, int plu2, int index2, const QString &code2)
{
    const QString p = keyed("L2", "PluNo");
    const QString b = keyed("L190", "Barcode");
    // Each arg() fills the lowest placeholder left, in both places where it occurs, so the order
    // of the calls matters. With the default texts, barcode 123 of PLU 5 and barcode2 of PLU 9
    // give "(PluNo:5, Barcode:0-123) and (PluNo:9, Barcode:2-123) is duplicates".
    return QStringLiteral("(%1:%2, %3:%4-%5) and (%1:%6, %3:%7-%8) %9")
        .arg(p)
        .arg(plu1)
        .arg(b)
        .arg(index1)
        .arg(code1)
        .arg(plu2)
        .arg(index2)
        .arg(code2, keyed("L12", "is duplicates"));
}

QString NameFindingLine(int plu1, const QString &name1, int plu2, const QString &sourceName2)
{
    const QString p = keyed("L2", "PluNo");
    const QString n = keyed("L4", "PluName");
    // Joined with + and not with arg(), so a percent sign before a digit in a name stays plain
    // text.
    return QLatin1Char('(') + p + QLatin1Char(':') + QString::number(plu1) + QStringLiteral(", ") + n +
           QLatin1Char(':') + name1 + QStringLiteral(")  and (") + p + QLatin1Char(':') + QString::number(plu2) +
           QStringLiteral(", ") + n + QLatin1Char(':') + sourceName2 + QStringLiteral(") ") +
           keyed("L5", "is existed in ECR");
}

QString DepartmentFindingLine(int pluNo)
{
    return QLatin1Char('(') + keyed("L2", "PluNo") + QLatin1Char(':') + QString::number(pluNo) + QLatin1Char(')') +
           keyed("L720", "DepId") + QLatin1Char(' ') + keyed("L184", "is blank space");
}

bool CheckLocalBarcodes(const LocalPluCodes &codes, QStringList &findings)
{
    const CodeIndex index(codes);
    for (int i = 0; i < codes.barcodes.size(); ++i) {
        const PluCodeEntry &e = codes.barcodes[i];
        if (!comparable(e.code))
            continue;
        // The entries visited before have left the working set: the next one with this code.
        const QList<int> &same = index.barcodes[e.code];
        const auto next = std::upper_bound(same.begin(), same.end(), i);
        if (next == same.end())
            continue;
        const PluCodeEntry &o = codes.barcodes[*next];
        findings << BarcodeFindingLine(e.pluNo, e.codeIndex, e.code, o.pluNo, o.codeIndex, o.code);
    }
    return true;
}

// Pairs like CheckLocalBarcodes, but on the stripped names, so names that differ only in forbidden
// characters count as equal. The line shows the first name stripped and the second as stored.
bool CheckLocalNames(const LocalPluCodes &codes, QStringList &findings)
{
    const CodeIndex index(codes);
    for (int i = 0; i < codes.names.size(); ++i) {
        const PluNameEntry &e = codes.names[i];
        const QList<int> &same = index.names[e.name];
        const auto next = std::upper_bound(same.begin(), same.end(), i);
        if (next == same.end())
            continue;
        const PluNameEntry &o = codes.names[*next];
        findings << NameFindingLine(e.pluNo, e.name, o.pluNo, o.sourceName);
    }
    return true;
}

bool CheckBlankDepartments(const TdxMemData &plu, int from, int to, QStringList &findings)
{
    if (!plu.isActive())
        return true;
    const PluColumns c(plu);
    for (int row = 0; row < plu.recordCount(); ++row) {
        const int pos = plu.storagePosition(row);
        const int pluNo = plu.storedValue(c.PluNo, pos).toInt();
        // A record without a name or a tax code is no real PLU, and its missing department is not
        // reported.
        if (pluNo < from || pluNo > to || !IsRealPlu(plu, c, pos))
            continue;
        if (stored(plu, c.DepId, pos).trimmed().isEmpty())
            findings << DepartmentFindingLine(pluNo);
    }
    return true;
}

void CompareEcrPluRecords(const LocalPluCodes &codes, QByteArrayView realData, int machineType, QStringList &findings)
{
    const CodeIndex index(codes);
    const int size = PluRealDataRecordBytes(machineType, PluRecordNameWidth);
    // The first barcode entry of each PLU: the register's own record stands for it.
    QHash<int, int> firstBarcodeOf;
    // Runs backwards so that the lowest index of a PLU is written last and stays.
    for (int i = codes.barcodes.size() - 1; i >= 0; --i)
        firstBarcodeOf[codes.barcodes[i].pluNo] = i;
    // A remainder shorter than one record at the end is ignored.
    for (qsizetype at = 0; at + size <= realData.size(); at += size) {
        const std::optional<TPluDataRec> r = DecodePluRealData(span(realData), int(at), machineType, PluRecordNameWidth);
        if (!r || r->empty)
            continue;
        const QString code = NormalisedBarcode(r->code);
        if (comparable(code)) {
            // -1 matches no index, so for a PLU without local barcodes the first local entry with
            // the code is reported.
            const int own = firstBarcodeOf.value(r->number, -1);
            // For register PLU 5 with code 123, the first local barcode of PLU 5 is passed over
            // and PLU 9 is reported if it holds 123 too. The loop ends there, with one barcode
            // line per record at most.
            for (int i : index.barcodes.value(code)) {
                if (i == own)
                    continue;
                const PluCodeEntry &o = codes.barcodes[i];
                findings << BarcodeFindingLine(r->number, 0, code, o.pluNo, o.codeIndex, o.code);
                break;
            }
        }
        QString name = r->name;
        // The index holds stripped names, so the register's name has to be stripped before the
        // lookup.
        StripForbiddenNameChars(name);
        for (int i : index.names.value(name)) {
            const PluNameEntry &o = codes.names[i];
            if (o.pluNo == r->number)
                continue;
            findings << NameFindingLine(r->number, name, o.pluNo, o.sourceName);
            break;
        }
    }
}

void CompareEcrExtraBarcodes(const LocalPluCodes &codes, QByteArrayView entries, int maxPluCount,
                             QStringList &findings)
{
    const CodeIndex index(codes);
    int previousPlu = -1;
    int k = 0;
    for (qsizetype at = 0; at + CodeEntrySize <= entries.size(); at += CodeEntrySize) {
        const std::optional<TPluDataRec> e = DecodeCodeEntry(span(entries), int(at));
        if (!e || e->empty)
            continue;
        // Position of the entry among the non-empty ones of its PLU, to be compared with the n of
        // barcode<n>. It is counted before the filter below, so a code 0 still takes its place: if
        // the second of three entries is 0, the third stays number 3. The entries of a PLU have to
        // be adjacent, as a PLU that comes again after another starts at 1.
        k = e->number == previousPlu ? k + 1 : 1;
        previousPlu = e->number;
        const QString code = NormalisedBarcode(e->code);
        if (e->number < 1 || e->number > maxPluCount || !comparable(code))
            continue;
        for (int i : index.barcodes.value(code)) {
            const PluCodeEntry &o = codes.barcodes[i];
            if (o.pluNo == e->number && o.codeType == 2 && o.codeIndex == k)
                continue; // the register's own copy of this very barcode
            findings << BarcodeFindingLine(e->number, k, code, o.pluNo, o.codeIndex, o.code);
            break;
        }
    }
}

// On failure `error`, which may be null, receives the path concerned and not a description. An
// empty list of findings still gives a file, without lines.
QString WriteDuplicatesLog(const QStringList &findings, const QString &programFolder, const QDateTime &now,
                           QString *error)
{
    const QString folder = QDir(programFolder).filePath(QStringLiteral("DuplicatesLog/") +
                                                        now.toString(QStringLiteral("yyyyMMdd")));
    if (!QDir().mkpath(folder)) {
        if (error)
            *error = folder;
        return {};
    }
    const QString fileName = folder + QLatin1Char('/') + now.toString(QStringLiteral("yyyyMMddHHmmsszzz")) +
                             QStringLiteral(".log");
    // QSaveFile writes to a temporary file and puts it in place on commit, so a failed write
    // leaves no partial log under the final name.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = fileName;
        return {};
    }
    QByteArray text;
    for (const QString &line : findings)
        text += toCp1250(line) + "\r\n";
    file.write(text);
    if (!CommitSaveFile(file)) {
        if (error)
            *error = fileName;
        return {};
    }
    return fileName;
}
