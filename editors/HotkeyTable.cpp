/*
 * Translates hotkeys between editable rows, the register's binary key file and a tab-separated
 * text file. Fixed tables give reports, functions and payments their names and codes; machine
 * types 5 to 7 use the codes listed there, while the other types number reports and functions by
 * position. HotkeyNames holds the texts for display, and apply has to run again when the machine
 * type changes so that they fit. BuildHotkeyBytes gets its codes from HotkeyFunctionCode and
 * ImportHotkeyBytes reverses them with HotkeyEntryOfCode, so the order of the table rows is part
 * of the data format.
 */
#include "editors/HotkeyTable.h"

#include "core/Language.h"
#include "core/table/Cp1250.h"

#include <QtEndian>

#include <array>

namespace {

// The row's index is the entry number used throughout. It must agree with the two digits that
// begin name567, because leadingEntry computes the index from them.
struct ReportEntry {
    const char *key567;
    const char *name567;
    // Not the number in the name: "07 X Cashiers' cash report" has code 22. Codes have to be
    // unique within the table, since the way back from a code stops at the first match.
    int code567;
    const char *key04; // null: the entry keeps its name on machine types 0 to 4
    const char *name04;
    // Turns the finished text into capitals, so it applies to translations as well as to the
    // default.
    bool upper;
};

// Entry by entry: the names of machine types 5 to 7 with their codes, then
// the names of the other machine types (whose code is the entry number).
const std::array<ReportEntry, 22> Reports = {{
    {"L550", "01 X UNPAID TICKET REPORT", 1, "L95", "Z unpaid ticket report", false},
    {"L551", "02 Z UNPAID TICKET REPORT", 2, "L96", "x cashier report", false},
    {"L552", "03 X Cashier Report", 3, "L97", "z cash report", false},
    {"L553", "04 Z Cashier Report", 4, "L98", "x  detail sales report", false},
    {"L554", "05 X Cash Report", 5, "L99", "z sales report", false},
    {"L555", "06 Z Cash Report", 6, "L100", "hourly actual report", false},
    {"L556", "07 X Cashiers' cash report", 22, "L101", "hourly previous report", false},
    {"L557", "08 X Detail sales report", 7, "L102", "fiscal daily report", false},
    {"L558", "09 Z Detail sales report", 8, "L103", "fiscal daily report", false},
    {"L559", "10 X sales displaying", 23, "L104", "fiscal daily report", false},
    {"L560", "11 X Daily Report", 9, "L105", "Z unpaid ticket report", false},
    {"L561", "12 X GROUP Report", 11, "L106", "x cashier report", false},
    {"L562", "13 Z GROUP Report", 12, "L107", "z cash report", false},
    {"L563", "14 X Return packagings report", 13, "L108", "x  detail sales report", false},
    {"L564", "15 Z Return packagings report", 14, "L109", "z sales report", false},
    {"L565", "16 Hourly Actual Report", 15, "L110", "hourly actual report", false},
    {"L566", "17 Hourly previous", 16, "L112", "fiscal daily report", false},
    {"L567", "18 Periodic Fiscal Report", 18, "L111", "hourly previous report", false},
    {"L568", "19 PLU changes report", 19, "L296", "PLU Change Report", true},
    {"L569", "20 Fiscal Daily Report", 17, nullptr, nullptr, true},
    {"L570", "21 MONTHLEY FISCAL REPORT", 20, nullptr, nullptr, true},
    {"L571", "22 CUMULATIVE MONTHLY REPORT", 21, nullptr, nullptr, true},
}};

struct OtherEntry {
    const char *key567;
    const char *name567;
    // These codes share record type 3 with the payments and therefore leave out 9 to 18; a code in
    // that range would be imported as a payment.
    int code567;
};

// Machine types 0 to 4 take numbered texts 11610 to 11634 and code = entry.
const std::array<OtherEntry, 25> Others = {{
    {"L600", "01 LOG-IN CASHIER", 1},
    {"L601", "02 LOG-OUT CASHIER", 2},
    {"L602", "03 PAY-IN", 3},
    {"L603", "04 PAY-OUT", 4},
    {"L604", "05 SCALE 1", 5},
    {"L605", "06 CHANGE THE PRICE ALLOWED", 6},
    {"L606", "07 - KWOTA", 7},
    {"L607", "08 + KWOTA", 19},
    {"L608", "09 TICKET", 20},
    {"L609", "10 CACULATE FARES", 21},
    {"L610", "11 PLU LIST", 8},
    {"L611", "12 CUSTOMER NIP", 22},
    {"L612", "13 LAST RECEIPT VALUE", 23},
    {"L613", "14 CHECK PLU PRICE", 24},
    {"L614", "15 CHECK PLU STOCK", 25},
    {"L615", "16 Find a barcode", 27},
    {"L616", "17 ADVANCE PAYMENT", 28},
    {"L6160", "18 read commands", 29},
    {"L6161", "19 send data", 30},
    {"L6162", "20 Connect EFT", 31},
    {"L6163", "21 Disconnect EFT", 32},
    {"L6164", "22 Communication EFT", 33},
    {"L6165", "23 Manul print EFT daily report", 34},
    {"L6166", "24 Print Last receipt in PM", 35},
    {"L6167", "25 APPLICATION", 36},
}};
// One below the first text number, because apply adds the index plus one: index 0 gives 11610.
constexpr int OtherNumberedBase = 11609;

constexpr int PaymentCount = 10;
// Payments 1 to 10 get the codes 9 to 18, the gap left free in the codes of Others.
constexpr int PaymentCodeBase = 8;

// The row order is fixed: ImportHotkeyBytes takes row t - 1 for record type t, and row 3 for
// functions on machine types 5 to 7.
struct TypeEntry {
    const char *key;
    const char *name;
    int numbered04; // 0: kept on machine types 0 to 4
};
const std::array<TypeEntry, 4> Types = {{
    {"L363", "HOTKEY_PLU", 11500},
    {"L364", "HOTKEY_REPORT", 11501},
    {"L362", "HOTKEY_PAYMENTS", 11502},
    {"L365", "HOTKEY_OTHER", 0},
}};

QString keyed(const char *key, const char *def)
{
    const QString d = QString::fromLatin1(def);
    const QString t = LangKey(QString::fromLatin1(key), d);
    return t.isEmpty() ? d : t;
}

QString numbered(int id, const QString &current)
{
    const QString t = GetLangString(id);
    return t.isEmpty() ? current : t;
}

// The entry a value names by its first two characters (machine types 5 to
// 7); false when they are no number.
bool leadingEntry(const QString &value, int *entry)
{
    // "07 X Cashiers' cash report" gives entry 6. The range is not checked here: "00" gives -1 and
    // "99" gives 98, and HotkeyFunctionCode turns both into code 0.
    bool ok = false;
    const int n = value.left(2).toInt(&ok);
    if (ok)
        *entry = n - 1;
    return ok;
}

// Returns the lowest index when a text occurs more than once, as several report names of machine
// types 0 to 4 do, or -1 when there is none.
int firstEqual(const QStringList &list, const QString &text, Qt::CaseSensitivity cs)
{
    for (int i = 0; i < list.size(); ++i)
        if (list[i].compare(text, cs) == 0)
            return i;
    return -1;
}

} // namespace

bool HotkeyNumberedNames(int machineType)
{
    return machineType >= 5 && machineType <= 7;
}

int HotkeyCountFor(int machineType)
{
    return machineType == 2 ? 76 : 10;
}

// The part behind the records depends on the key count alone: 156 bytes for 10 keys, 8 for any
// other number.
int HotkeyFileSize(int keyCount)
{
    return keyCount * HotkeyRecordSize + (keyCount == 10 ? 156 : 8);
}

// Gives each list its full length, which apply relies on because it assigns by index and never
// appends.
HotkeyNames::HotkeyNames()
{
    for (const TypeEntry &t : Types)
        types << QString::fromLatin1(t.name);
    for (const ReportEntry &r : Reports)
        reports << QString::fromLatin1(r.name567);
    for (const OtherEntry &o : Others)
        others << QString::fromLatin1(o.name567);
    for (int i = 1; i <= PaymentCount; ++i)
        payments << QStringLiteral("PAYMENT %1").arg(i);
}

// Outside machine types 5 to 7 the payments, the reports without key04 and the fourth type are
// left as they are, so they show whatever the constructor or an earlier call put there.
void HotkeyNames::apply(int machineType)
{
    if (HotkeyNumberedNames(machineType)) {
        for (int i = 0; i < int(Types.size()); ++i)
            types[i] = keyed(Types[i].key, Types[i].name);
        for (int i = 0; i < int(Reports.size()); ++i) {
            const QString name = keyed(Reports[i].key567, Reports[i].name567);
            reports[i] = Reports[i].upper ? name.toUpper() : name;
        }
        for (int i = 0; i < int(Others.size()); ++i)
            others[i] = keyed(Others[i].key567, Others[i].name567);
        for (int i = 0; i < PaymentCount; ++i) {
            // Payment 1 has key L620 and payment 10 has L629. The byte arrays are named variables
            // so that the pointers passed on stay valid.
            const QByteArray key = "L" + QByteArray::number(620 + i);
            const QByteArray def = "PAYMENT " + QByteArray::number(i + 1);
            payments[i] = keyed(key.constData(), def.constData());
        }
        return;
    }
    // Row 2 falls back on the text of row 3 here: these machine types have no payment codes, and
    // record type 3, which is shown with row 2, means a function.
    for (int i = 0; i < int(Types.size()); ++i)
        if (Types[i].numbered04)
            types[i] = numbered(Types[i].numbered04, keyed(Types[i == 2 ? 3 : i].key, Types[i == 2 ? 3 : i].name));
    for (int i = 0; i < int(Reports.size()); ++i) {
        if (!Reports[i].key04)
            continue;
        const QString name = keyed(Reports[i].key04, Reports[i].name04);
        reports[i] = Reports[i].upper ? name.toUpper() : name;
    }
    for (int i = 0; i < int(Others.size()); ++i)
        others[i] = numbered(OtherNumberedBase + i + 1, others[i]);
}

const QStringList &HotkeyNames::list(HotkeyList which) const
{
    static const QStringList none;
    switch (which) {
    case HotkeyList::Reports:
        return reports;
    case HotkeyList::Others:
        return others;
    case HotkeyList::Payments:
        return payments;
    case HotkeyList::None:
        break;
    }
    return none;
}

// One object for the whole program, built at the first call. The reference is not const, so an
// apply through it changes the names for every user.
HotkeyNames &HotkeyNameLists()
{
    static HotkeyNames names;
    return names;
}

// Looks the texts up at each call and does not read HotkeyNames, so an apply has no effect on
// them.
HotkeyTypeTexts HotkeyTypeTexts::current()
{
    return {keyed("L363", "HOTKEY_PLU"), keyed("L364", "HOTKEY_REPORT"), keyed("L362", "HOTKEY_PAYMENTS"),
            keyed("L365", "HOTKEY_OTHER")};
}

// 0 stands for "no code" and covers an entry out of range as well as payments outside machine
// types 5 to 7. Report entry 6 is code 22 on machine type 6 but 7 on machine type 2; payment entry
// 2 is code 11.
int HotkeyFunctionCode(HotkeyList list, int entry, int machineType)
{
    const bool numberedNames = HotkeyNumberedNames(machineType);
    switch (list) {
    case HotkeyList::Reports:
        if (entry < 0 || entry >= int(Reports.size()))
            return 0;
        return numberedNames ? Reports[entry].code567 : entry + 1;
    case HotkeyList::Others:
        if (entry < 0 || entry >= int(Others.size()))
            return 0;
        return numberedNames ? Others[entry].code567 : entry + 1;
    case HotkeyList::Payments:
        return numberedNames && entry >= 0 && entry < PaymentCount ? PaymentCodeBase + entry + 1 : 0;
    case HotkeyList::None:
        break;
    }
    return 0;
}

int HotkeyEntryOfCode(HotkeyList list, int code, int machineType)
{
    // Without this, code 0 would match the first payment on machine types 0 to 4, where each
    // payment yields 0.
    if (code <= 0)
        return -1;
    const int entries = list == HotkeyList::Reports  ? int(Reports.size())
                        : list == HotkeyList::Others ? int(Others.size())
                                                     : PaymentCount;
    // Searches by asking HotkeyFunctionCode for each entry, so the two directions cannot drift
    // apart. Report code 22 gives entry 6 on machine type 6 and entry 21 on machine type 2.
    for (int e = 0; e < entries; ++e)
        if (HotkeyFunctionCode(list, e, machineType) == code)
            return e;
    return -1;
}

// Writes one record per row, the row's position being the key number. A type text has to equal one
// in `types` exactly, otherwise the type byte is 0. On failure `file` is left untouched, since it
// is assigned only after the loop.
bool BuildHotkeyBytes(const QList<HotkeyRow> &rows, int machineType, const HotkeyNames &names,
                      const HotkeyTypeTexts &types, QByteArray *file, QString *error)
{
    const int count = int(rows.size());
    QByteArray out(HotkeyFileSize(count), char(0xFF));
    const bool numberedNames = HotkeyNumberedNames(machineType);
    for (int n = 0; n < count; ++n) {
        const HotkeyRow &row = rows[n];
        char *rec = out.data() + qsizetype(n) * HotkeyRecordSize;
        if (row.type.trimmed().isEmpty())
            continue; // 0xFF: an empty key
        // A used key starts from zeros instead of 0xFF, so a sign or value that cannot be read
        // ends up as 0.
        std::fill(rec, rec + HotkeyRecordSize, '\0');
        rec[0] = char(n + 1);
        if (row.type == types.plu) {
            rec[1] = 1;
            bool ok = false;
            const int sign = row.sign.trimmed().toInt(&ok);
            rec[2] = char(ok ? sign & 0xFF : 0);
            const qulonglong plu = row.value.trimmed().toULongLong(&ok);
            // The number has seven bytes, offsets 3 to 9, so a record needs at least ten. PLU 1000
            // becomes E8 03 and five zeros; a number of 2^56 or more is not written and leaves
            // zeros.
            if (ok && plu < (1ULL << 56)) {
                char bytes[8];
                qToLittleEndian<quint64>(plu, bytes);
                std::copy(bytes, bytes + 7, rec + 3);
            }
            continue;
        }
        const bool report = row.type == types.report;
        const bool payments = row.type == types.payments;
        rec[1] = char(report ? 2 : payments || row.type == types.other ? 3 : 0);
        // The kind of value the key's code comes from.
        const HotkeyList kind = report                      ? HotkeyList::Reports
                                : payments && numberedNames ? HotkeyList::Payments
                                                            : HotkeyList::Others;
        int code = 0;
        // The remembered entry is used only if it belongs to the list this type needs; after a
        // change of type it would point into the wrong one. It goes before the text because names
        // repeat: on machine type 2 the default "z cash report" is both entry 2 and entry 12, and
        // the text alone would always give code 3.
        if (row.valueList == kind && row.valueEntry >= 0) {
            code = HotkeyFunctionCode(kind, row.valueEntry, machineType);
        } else if (kind == HotkeyList::Payments) {
            const int e = firstEqual(names.payments, row.value, Qt::CaseInsensitive);
            code = e < 0 ? 0 : HotkeyFunctionCode(kind, e, machineType);
        } else if (numberedNames) {
            int e = -1;
            // Here the leading number identifies the entry, so the rest of the text may be in any
            // language. A number without an entry still passes and gives code 0.
            if (!leadingEntry(row.value, &e)) {
                if (error)
                    *error = FormatText(LangText(91604, "Key %s: the value \"%s\" does not begin with the number "
                                                        "of its entry. Nothing was sent."),
                                        {QString::number(n + 1), row.value});
                return false;
            }
            code = HotkeyFunctionCode(kind, e, machineType);
        } else {
            // Reports must match in case as well, functions need not. A text that is not found
            // gives code 0 and does not stop the build.
            const int e = firstEqual(names.list(kind), row.value,
                                     kind == HotkeyList::Reports ? Qt::CaseSensitive : Qt::CaseInsensitive);
            code = e < 0 ? 0 : HotkeyFunctionCode(kind, e, machineType);
        }
        rec[3] = char(code & 0xFF);
    }
    *file = out;
    return true;
}

// Returns keyCount rows even for a short file; keys without a whole record stay empty. The key
// number in byte 0 is not read, the position decides.
QList<HotkeyRow> ImportHotkeyBytes(const QByteArray &file, int keyCount, int machineType, const HotkeyNames &names)
{
    QList<HotkeyRow> rows(keyCount);
    const bool numberedNames = HotkeyNumberedNames(machineType);
    const int records = int(std::min<qsizetype>(keyCount, file.size() / HotkeyRecordSize));
    for (int k = 0; k < records; ++k) {
        const char *rec = file.constData() + qsizetype(k) * HotkeyRecordSize;
        const int t = quint8(rec[1]);
        const int c = quint8(rec[3]);
        HotkeyRow &row = rows[k];
        // Also catches unused keys, whose type byte 0xFF reads as 255.
        if (t < 1 || t > 3)
            continue;
        row.type = names.types.value(t - 1);
        if (t == 1) {
            row.sign = QString::number(quint8(rec[2]));
            quint64 plu = 0;
            // From the highest byte at offset 9 down to offset 3, since the lowest comes first in
            // the record.
            for (int i = 6; i >= 0; --i)
                plu = (plu << 8) | quint8(rec[3 + i]);
            row.value = QString::number(plu);
            continue;
        }
        HotkeyList list = t == 2 ? HotkeyList::Reports : HotkeyList::Others;
        if (t == 3 && numberedNames) {
            // Type 3 covers payments and functions, and the code tells them apart: 11 is payment
            // entry 2, "PAYMENT 3" by default, while 8 is the function "11 PLU LIST". The type
            // text set above is corrected to match.
            const bool payment = c >= PaymentCodeBase + 1 && c <= PaymentCodeBase + PaymentCount;
            list = payment ? HotkeyList::Payments : HotkeyList::Others;
            row.type = names.types.value(payment ? 2 : 3);
        }
        const int e = HotkeyEntryOfCode(list, c, machineType);
        // An unknown code keeps the key's type but leaves its value empty.
        if (e >= 0) {
            row.value = names.list(list).value(e);
            row.valueList = list;
            row.valueEntry = e;
        }
    }
    return rows;
}

const char *const HotkeyFileHeader = "HotkeyNum\tHotkeyType\tSign\tValue";

// Each line ends with an extra tab after the value. The parser sees it as a fifth, empty field and
// does not use it.
QByteArray HotkeyTextFile(const QList<HotkeyRow> &rows)
{
    QString text = QString::fromLatin1(HotkeyFileHeader) + QStringLiteral("\r\n");
    for (int n = 0; n < rows.size(); ++n) {
        const HotkeyRow &r = rows[n];
        text += QString::number(n + 1) + QLatin1Char('\t') + r.type + QLatin1Char('\t') + r.sign + QLatin1Char('\t') +
                r.value + QStringLiteral("\t\r\n");
    }
    return toCp1250(text);
}

// Returns type, sign and value per line. The key number is dropped, so the order of the lines
// decides which key they belong to.
bool ParseHotkeyTextFile(const QByteArray &bytes, QList<QStringList> *lines)
{
    QStringList all = fromCp1250(bytes).split(QLatin1Char('\n'));
    // The CR goes before the header is compared, which would fail otherwise. Lines ending in LF
    // alone are accepted too.
    for (QString &line : all)
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    // The last line ends with CR LF too.
    if (!all.isEmpty() && all.last().isEmpty())
        all.removeLast();
    // Tested before the caller's list is cleared, so a file with another header leaves it
    // unchanged. A file holding nothing but the header succeeds with an empty list.
    if (all.isEmpty() || all.first().compare(QString::fromLatin1(HotkeyFileHeader), Qt::CaseInsensitive) != 0)
        return false;
    lines->clear();
    for (int i = 1; i < all.size(); ++i) {
        const QStringList fields = all[i].split(QLatin1Char('\t'));
        // value() yields an empty text for a field the line does not have, so a short line still
        // gives three entries.
        lines->append({fields.value(1), fields.value(2), fields.value(3)});
    }
    return true;
}
