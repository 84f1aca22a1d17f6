/*
 * Describes the columns of the task queue and the task history in one list and lets that list
 * drive everything else. DefineTaskTable creates the fields from it, WriteTaskRecord copies a task
 * into the open record through the getters, and ReadTaskRecord rebuilds a task through the
 * setters. Since all three walk the same list, a column added there is defined, written and read
 * without further code.
 */
#include "core/TaskRecord.h"

#include "core/table/TdxMemData.h"

#include <array>

namespace {

// None means the table lacks the column; a Hidden column exists and stores its value but is not
// visible.
enum Place : quint8 { None, Shown, Hidden };

// One column: its table kind and size, where each table has it, and the task
// value it holds (none for the columns shown beside the task's values).
struct Column {
    const char *name;
    FieldKind kind;
    int size;
    Place queue;
    Place history;
    QVariant (*get)(const TArrTask &);
    void (*set)(TArrTask &, const QVariant &);
};

// Expands to two expressions, the getter and the setter, which fill the last two members of a
// Column. The lambdas capture nothing, as they must to convert to plain function pointers.
#define QELM_TASK_VALUE(member, toValue, fromValue)                                                                   \
    [](const TArrTask &t) -> QVariant { return toValue(t.member); },                                                 \
        [](TArrTask &t, const QVariant &v) { t.member = fromValue(v); }

QVariant integer(int v) { return v; }
int toInteger(const QVariant &v) { return v.toInt(); }
QVariant boolean(bool v) { return v; }
bool toBoolean(const QVariant &v) { return v.toBool(); }
QVariant text(const QString &v) { return v; }
QString toText(const QVariant &v) { return v.toString(); }
QVariant command(TCmdType v) { return int(v); }
TCmdType toCommand(const QVariant &v) { return IntToCmdType(v.toInt()); }
// Parameters as hex text, so that any byte survives the text column.
QVariant hex(const QByteArray &v) { return QString::fromLatin1(v.toHex()); }
// Reverses hex(): the text "010aff" gives the bytes 01 0A FF, and a null value gives an empty
// array.
QByteArray fromHex(const QVariant &v) { return QByteArray::fromHex(v.toString().toLatin1()); }
// A record written before the column existed takes the register off line.
bool toOffLine(const QVariant &v) { return v.isNull() || v.toBool(); }

// Null accessors mark a column that carries no task value; the write and read loops test for them
// before calling.
constexpr QVariant (*noGet)(const TArrTask &) = nullptr;
constexpr void (*noSet)(TArrTask &, const QVariant &) = nullptr;

using FK = FieldKind;
// The rows must stand in the order of TaskField, because a field's number is used directly as the
// index. A surplus row does not compile, but a forgotten one does and leaves a last entry with a
// null name, so add the enumerator and the row together and in the same place.
const std::array<Column, size_t(TaskField::Count)> columns = {{
    {"TaskID", FK::Integer, 0, Shown, Shown, QELM_TASK_VALUE(TaskID, integer, toInteger)},
    {"OpStr", FK::Text, 20, Shown, Shown, noGet, noSet},
    {"cmdStr", FK::Text, 30, Shown, Shown, noGet, noSet},
    {"arrQelmId", FK::Integer, 0, Shown, Shown, QELM_TASK_VALUE(arrQelmId, integer, toInteger)},
    {"arrIP", FK::Text, 15, Shown, Shown, QELM_TASK_VALUE(IP, text, toText)},
    {"arrStart", FK::DateTime, 0, Shown, Shown, noGet, noSet},
    {"arrEnd", FK::DateTime, 0, Shown, Shown, noGet, noSet},
    {"arrFileName", FK::Text, 255, Shown, Shown, QELM_TASK_VALUE(arrFileName, text, toText)},
    {"arrPercent", FK::Text, 10, Shown, Shown, noGet, noSet},
    {"arrLogFile", FK::Text, 250, Shown, Shown, noGet, noSet},
    {"arrUpdate8KFile", FK::Text, 255, Hidden, Shown, QELM_TASK_VALUE(arrUpdate8KFile, text, toText)},
    {"OpId", FK::Integer, 0, Hidden, Shown, noGet, noSet},
    {"arrCmd", FK::Integer, 0, Hidden, Shown, QELM_TASK_VALUE(arrCmd, command, toCommand)},
    {"arrTaskStatus", FK::Integer, 0, Hidden, Shown, noGet, noSet},
    {"arrTotalPackCnt", FK::Integer, 0, Hidden, Shown, QELM_TASK_VALUE(arrTotalPackCnt, integer, toInteger)},
    {"arrPPackCnt", FK::Integer, 0, Hidden, Shown, noGet, noSet},
    {"arrLogoIndex", FK::Integer, 0, Hidden, Shown, QELM_TASK_VALUE(arrLogoIndex, integer, toInteger)},
    {"arrIsPrn", FK::Boolean, 0, Hidden, Shown, QELM_TASK_VALUE(arrIsPrn, boolean, toBoolean)},
    {"LsStartID", FK::Integer, 0, Hidden, None, QELM_TASK_VALUE(LsStartID, integer, toInteger)},
    {"LsEndID", FK::Integer, 0, Hidden, None, QELM_TASK_VALUE(LsEndID, integer, toInteger)},
    {"AddrFrom", FK::Integer, 0, Hidden, None, QELM_TASK_VALUE(AddrFrom, integer, toInteger)},
    {"arrSettingsPart", FK::Integer, 0, Hidden, Shown, QELM_TASK_VALUE(arrSettingsPart, integer, toInteger)},
    {"arrParams", FK::Text, 255, Hidden, Hidden, QELM_TASK_VALUE(arrParams, hex, fromHex)},
    {"arrOffLineAfterDelete", FK::Boolean, 0, Hidden, Hidden,
     QELM_TASK_VALUE(OffLineAfterDelete, boolean, toOffLine)},
    {"arrBackupDir", FK::Text, 255, Hidden, Hidden, QELM_TASK_VALUE(arrBackupDir, text, toText)},
}};

#undef QELM_TASK_VALUE

Place placeIn(TaskTable table, const Column &c)
{
    return table == TaskTable::Queue ? c.queue : c.history;
}

} // namespace

// The field must be a real column: Count is one past the end of the list, and the index is not
// checked.
QString TaskFieldName(TaskField field)
{
    return QString::fromLatin1(columns[size_t(field)].name);
}

bool TaskTableHas(TaskTable table, TaskField field)
{
    return placeIn(table, columns[size_t(field)]) != None;
}

void DefineTaskTable(TdxMemData &t, TaskTable table)
{
    for (const Column &c : columns) {
        const Place place = placeIn(table, c);
        // Left-out columns shift the later ones: arrSettingsPart is the 22nd column of the queue
        // but the 19th of the history. Look fields up by name, not by their TaskField number.
        if (place == None)
            continue;
        TdxFieldDef &d = t.addField(QString::fromLatin1(c.name), c.kind, c.size);
        d.visible = place == Shown;
    }
}

bool WriteTaskRecord(TdxMemData &t, TaskTable table, const TArrTask &task)
{
    // After the first value that cannot be set, the rest are skipped, while those already set stay
    // in the record. Posting or cancelling the record is left to the caller.
    bool ok = true;
    for (const Column &c : columns)
        if (c.get && placeIn(table, c) != None)
            ok = ok && t.fieldByName(QString::fromLatin1(c.name)).setValue(c.get(task));
    return ok;
}

TArrTask ReadTaskRecord(const TdxMemData &t, TaskTable table, int storedPos)
{
    // Members without a column in this table keep their defaults: a task read from the history has
    // LsStartID, LsEndID and AddrFrom at 0, and PORT is not restored from either table.
    TArrTask task;
    for (const Column &c : columns)
        if (c.set && placeIn(table, c) != None)
            c.set(task, t.storedValue(QString::fromLatin1(c.name), storedPos));
    return task;
}
