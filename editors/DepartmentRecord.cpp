/*
 * Converts the department table to and from a file of 32-byte records in which the position gives
 * the number. Building looks the table up by number and leaves 0xFF where there is no department;
 * importing and filling both hand ReloadTable a function that sets the fields of one row. Build
 * and import must agree on the name at 0 and the flags at DepartmentFlagOffset.
 */
#include "editors/DepartmentRecord.h"

#include "core/FieldCodec.h"
#include "core/Language.h"
#include "core/ModelLimits.h"
#include "core/table/Cp1250.h"
#include "core/table/TdxMemData.h"
#include "editors/TableLoad.h"

#include <QHash>

#include <algorithm>

namespace {

constexpr int TextKind = 3;

} // namespace

// The file always has `count` records, whatever the table holds or its order; a negative count
// gives an empty file. Table numbers outside 1 to count are never looked up.
QByteArray BuildDepartmentFile(const TdxMemData &dep, int count)
{
    QByteArray file(qsizetype(std::max(0, count)) * DepartmentRecordSize, char(0xFF));
    const int idField = dep.fieldIndex(QStringLiteral("DepId"));
    const int nameField = dep.fieldIndex(QStringLiteral("Name"));
    const int flagField = dep.fieldIndex(QStringLiteral("Flag"));
    const int flag1Field = dep.fieldIndex(QStringLiteral("Flag1"));
    // The first record of a number counts, as a lookup by number finds it.
    QHash<int, int> posOfNumber;
    for (int pos = 0; pos < dep.storedRecordCount(); ++pos) {
        const QVariant id = dep.storedValue(idField, pos);
        if (id.isValid() && !id.isNull() && !posOfNumber.contains(id.toInt()))
            posOfNumber.insert(id.toInt(), pos);
    }
    // The name field is 18 bytes wide, which is also what ImportDepartmentFile reads, so a larger
    // DepNameLength must not widen it here.
    const int width = std::min(int(DepNameLength), 18);
    for (int k = 1; k <= count; ++k) {
        const auto it = posOfNumber.constFind(k);
        if (it == posOfNumber.constEnd())
            continue;
        const int pos = it.value();
        // Numbers start at 1 and offsets at 0: department 3 lies at byte 64.
        const int at = (k - 1) * DepartmentRecordSize;
        QByteArray record(DepartmentRecordSize, char(0xFF));
        const QString name = dep.storedValue(nameField, pos).toString();
        EncodeField(TextKind, name, record, 0, width);
        quint8 flags = 0;
        if (dep.storedValue(flagField, pos).toBool())
            flags |= 1;
        if (dep.storedValue(flag1Field, pos).toBool())
            flags |= 2;
        record[DepartmentFlagOffset] = char(flags);
        file.replace(at, DepartmentRecordSize, record);
    }
    return file;
}

// The row index i starts at 0, so department numbers are i + 1.
bool FillDepartments(TdxMemData &dep, int count, bool demo, QString *error)
{
    return ReloadTable(
        dep, count,
        [demo](TdxMemData &t, int i, bool *, QString *) {
            t.fieldByName(QStringLiteral("DepId")).setAsInteger(i + 1);
            if (demo)
                t.fieldByName(QStringLiteral("Name")).setAsString(QStringLiteral("Dept-%1").arg(i + 1));
            return true;
        },
        error);
}

bool ImportDepartmentFile(TdxMemData &dep, const QByteArray &file, int count, QString *error)
{
    // Integer division drops a partial record at the end: 100 bytes give 3 departments and the
    // last 4 bytes are ignored.
    const int records = std::min<qsizetype>(count, file.size() / DepartmentRecordSize);
    return ReloadTable(
        dep, records,
        [&file](TdxMemData &t, int i, bool *, QString *why) {
            const int k = i + 1;
            const QByteArray record = file.mid(qsizetype(i) * DepartmentRecordSize, DepartmentRecordSize);
            // Tests the name bytes alone, since a record that was never written is 0xFF
            // throughout. Without this test those bytes would be decoded as a name.
            const bool unset =
                std::all_of(record.begin(), record.begin() + 18, [](char c) { return quint8(c) == 0xFF; });
            QString name;
            if (!unset) {
                // The name ends at the first zero byte or, if there is none, after all 18;
                // anything behind the zero is leftover filling.
                const qsizetype zero = record.left(18).indexOf('\0');
                name = fromCp1250(record.left(zero < 0 ? 18 : zero));
            }
            t.fieldByName(QStringLiteral("DepId")).setAsInteger(k);
            bool ok = true;
            if (unset || name.isEmpty()) {
                // The && chain stops at the first field that refuses its value, so lastError
                // belongs to that field.
                ok = t.fieldByName(QStringLiteral("Name")).setAsString(QStringLiteral("GRUPA %1").arg(k)) &&
                     t.fieldByName(QStringLiteral("Flag")).setAsBoolean(true) &&
                     t.fieldByName(QStringLiteral("Flag1")).setAsBoolean(false);
            } else {
                // Bit 0 is Flag and bit 1 Flag1, as BuildDepartmentFile sets them: 2 means Flag
                // clear and Flag1 set.
                const quint8 flags = quint8(record[DepartmentFlagOffset]);
                ok = t.fieldByName(QStringLiteral("Name")).setAsString(name) &&
                     t.fieldByName(QStringLiteral("Flag")).setAsBoolean(flags & 1) &&
                     t.fieldByName(QStringLiteral("Flag1")).setAsBoolean(flags & 2);
            }
            if (!ok && why)
                *why = FormatText(LangText(91600, "Department %s: %s"), {QString::number(k), t.lastError()});
            return ok;
        },
        error);
}
