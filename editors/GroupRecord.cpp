/*
 * Converts the group table to and from the register's file, and fills the table with empty or
 * sample groups. The machine type decides whether names travel and thereby the record and trailer
 * sizes, so a file must be read with the layout it was written in. Building looks up each group by
 * number and puts it at the matching position; importing takes the number from the position.
 * FillGroups and ImportGroupFile both hand ReloadTable a callback that fills one row.
 */
#include "editors/GroupRecord.h"

#include "core/FieldCodec.h"
#include "core/Language.h"
#include "core/table/Cp1250.h"
#include "core/table/TdxMemData.h"
#include "editors/PluRecord.h"
#include "editors/TableLoad.h"

#include <QHash>
#include <QtEndian>

#include <algorithm>
#include <cmath>

namespace {

constexpr int FixedLsbFirst = 1;
constexpr int TextKind = 3;
// ImportGroupFile divides by 100 to undo this scale, so the two have to change together.
constexpr int PriceDecimals = 2;

} // namespace

bool GroupNamesSent(int machineType)
{
    return machineType >= 5 && machineType <= 7;
}

int GroupRecordSize(int machineType)
{
    return GroupNamesSent(machineType) ? 32 : 16;
}

// 100 records of 32 bytes and 128 make 3328; 100 of 16 and 192 make 1792. Both totals are
// multiples of 256.
int GroupTrailerSize(int machineType)
{
    return GroupNamesSent(machineType) ? 128 : 192;
}

bool BuildGroupFile(const TdxMemData &group, int machineType, QByteArray *file, QString *error)
{
    const int size = GroupRecordSize(machineType);
    QByteArray out(qsizetype(GroupCount) * size + GroupTrailerSize(machineType), '\0');
    const int idField = group.fieldIndex(QStringLiteral("GroupId"));
    const int priceField = group.fieldIndex(QStringLiteral("Price"));
    const int nameField = group.fieldIndex(QStringLiteral("RecycleName"));
    QHash<int, int> posOfNumber;
    for (int pos = 0; pos < group.storedRecordCount(); ++pos) {
        const QVariant id = group.storedValue(idField, pos);
        // The first row with a number wins and later duplicates are ignored. Numbers outside 1 to
        // 100 are indexed too but never looked up below.
        if (id.isValid() && !id.isNull() && !posOfNumber.contains(id.toInt()))
            posOfNumber.insert(id.toInt(), pos);
    }
    for (int n = 1; n <= GroupCount; ++n) {
        const auto it = posOfNumber.constFind(n);
        // A group the table lacks keeps its zero bytes, which ImportGroupFile reads as price 0
        // without a name.
        if (it == posOfNumber.constEnd())
            continue;
        QByteArray record(size, '\0');
        const double price = group.storedValue(priceField, it.value()).toDouble();
        const QString text = DecimalText(price);
        // A price of 12.50 is stored as 1250, the bytes E2 04 00 00 at offsets 7 to 10.
        if (!EncodeField(FixedLsbFirst, text, record, GroupPriceOffset, 4, PriceDecimals)) {
            if (error)
                *error = FormatText(LangText(91601, "Group %s: the price %s cannot be sent to the register."),
                                    {QString::number(n), text});
            return false;
        }
        // The name ends at offset 26, beyond a 16-byte record, so it may only be written into the
        // 32-byte one.
        if (GroupNamesSent(machineType))
            EncodeField(TextKind, group.storedValue(nameField, it.value()).toString(), record, GroupNameOffset,
                        GroupNameWidth);
        // Group 3 starts at byte 64 with 32-byte records. Old and new part are equally long, so
        // the trailer does not move.
        out.replace(qsizetype(n - 1) * size, size, record);
    }
    *file = out;
    return true;
}

bool FillGroups(TdxMemData &group, int machineType, bool demo, QString *error)
{
    return ReloadTable(
        group, GroupCount,
        [demo, machineType](TdxMemData &t, int i, bool *, QString *) {
            const int n = i + 1;
            t.fieldByName(QStringLiteral("GroupId")).setAsInteger(n);
            t.fieldByName(QStringLiteral("Price")).setAsFloat(demo ? n + 100 : 0);
            if (demo && GroupNamesSent(machineType))
                t.fieldByName(QStringLiteral("RecycleName")).setAsString(QStringLiteral("Recyle%1").arg(n));
            return true;
        },
        error);
}

bool ImportGroupFile(TdxMemData &group, const QByteArray &file, int machineType, double priceLimit, QString *error)
{
    const int size = GroupRecordSize(machineType);
    // The cap keeps the trailer from being read as groups: 3328 / 32 is 104, of which 100 count.
    const int records = int(std::min<qsizetype>(GroupCount, file.size() / size));
    return ReloadTable(
        group, records,
        [&](TdxMemData &t, int i, bool *, QString *why) {
            const int n = i + 1;
            const QByteArray record = file.mid(qsizetype(i) * size, size);
            t.fieldByName(QStringLiteral("GroupId")).setAsInteger(n);
            // Has to come before the price is read: four 0xFF bytes are -1 as a signed number and
            // would be refused as negative.
            if (std::all_of(record.begin(), record.end(), [](char c) { return quint8(c) == 0xFF; }))
                return t.fieldByName(QStringLiteral("Price")).setAsFloat(0);
            const qint32 cents = qFromLittleEndian<qint32>(record.constData() + GroupPriceOffset);
            const double price = cents / 100.0;
            // Compared in whole hundredths, because a limit such as 999.99 times 100 need not come
            // out exactly in floating point.
            if (cents < 0 || std::llround(priceLimit * 100) < cents) {
                if (why)
                    *why = FormatText(LangText(91602, "Group %s: the register holds the price %s, which the "
                                                      "table does not accept."),
                                      {QString::number(n), QString::number(price, 'f', 2)});
                return false;
            }
            bool ok = t.fieldByName(QStringLiteral("Price")).setAsFloat(price);
            if (ok && GroupNamesSent(machineType)) {
                // At most 16 bytes up to the first 0x00, cut to the field.
                const QByteArray raw = record.mid(GroupNameOffset, 16);
                const qsizetype zero = raw.indexOf('\0');
                const QString name = fromCp1250(zero < 0 ? raw : raw.left(zero)).left(GroupNameWidth);
                // An empty name leaves the field unset and counts as success.
                ok = name.isEmpty() || t.fieldByName(QStringLiteral("RecycleName")).setAsString(name);
            }
            if (!ok && why)
                *why = FormatText(LangText(91603, "Group %s: %s"), {QString::number(n), t.lastError()});
            return ok;
        },
        error);
}
