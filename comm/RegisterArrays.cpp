#include "comm/RegisterArrays.h"

#include "core/ModelLimits.h"
#include "core/table/TdxMemData.h"

#include <QHash>

QRecursiveMutex TaskLock;
QVector<TArrPP> EcrArray;
QVector<TArrMTask> EcrTaskArray;

// Registers whose task runs, each with what it shares the task with (its
// port, or itself alone). Kept apart from the arrays so that a rebuild of
// the register list never frees a register a worker still uses, and a
// release frees what the claim marked even when the list changed between.
static QHash<int, QString> g_busy;

QString CanonicalPortName(const QString &name)
{
    QString n = name.trimmed();
    if (n.startsWith(QLatin1String("\\\\.\\")))
        n = n.mid(4);
    return n.toUpper();
}

bool SamePortName(const QString &a, const QString &b)
{
    return CanonicalPortName(a) == CanonicalPortName(b);
}

// Registers that one task holds together: all those on one serial port.
static QString busyGroup(const TArrPP &pp)
{
    return pp.isSerial() ? QStringLiteral("port:") + CanonicalPortName(pp.COMMNAME)
                         : QStringLiteral("id:") + QString::number(pp.QELMID);
}

void BuildRegisterArrays(const TdxMemData &list)
{
    QMutexLocker lock(&TaskLock);
    EcrArray.clear();
    EcrTaskArray.clear();
    const auto value = [&](const char *field, int pos) { return list.storedValue(QString::fromLatin1(field), pos); };
    // Stored order is the list's sort order (ORD).
    for (int pos = 0; pos < list.storedRecordCount(); ++pos) {
        TArrPP pp;
        pp.QELMID = value("QELMID", pos).toInt();
        pp.QELMNAME = value("QELMNAME", pos).toString();
        pp.IP = value("IP", pos).toString();
        pp.PORT = value("PORT", pos).toInt();
        pp.STOCKID = value("STOCKID", pos).toString();
        pp.ISDEBUG = value("ISDEBUG", pos).toBool();
        pp.TRANSTYPE = value("TRANSTYPE", pos).toString().trimmed().toUpper();
        pp.COMMNAME = value("COMMNAME", pos).toString().trimmed();
        pp.BAUDRATE = value("BAUDRATE", pos).toInt();
        pp.ISMODEM = value("ISMODEM", pos).toBool();
        pp.PHONENO = value("PHONENO", pos).toString();
        pp.TypeCode = ApplyModelLimits();
        pp.TypeName = ModelCodeName(pp.TypeCode);
        EcrArray.append(pp);
        const QString group = busyGroup(pp);
        const bool busy = g_busy.contains(pp.QELMID) || (pp.isSerial() && g_busy.key(group, -1) != -1);
        EcrTaskArray.append(TArrMTask{pp.IP, pp.PORT, pp.QELMID, busy});
    }
}

void ClearRegisterArrays()
{
    QMutexLocker lock(&TaskLock);
    EcrArray.clear();
    EcrTaskArray.clear();
}

int FindEcrIndex(int ecrId)
{
    QMutexLocker lock(&TaskLock);
    for (int i = 0; i < EcrArray.size(); ++i)
        if (EcrArray[i].QELMID == ecrId)
            return i;
    return -1;
}

bool FindEcrRecord(int ecrId, TArrPP *out)
{
    QMutexLocker lock(&TaskLock);
    const int i = FindEcrIndex(ecrId);
    if (i < 0)
        return false;
    if (out)
        *out = EcrArray[i];
    return true;
}

bool IsEcrBusy(int ecrId)
{
    QMutexLocker lock(&TaskLock);
    for (const TArrMTask &t : EcrTaskArray)
        if (t.EcrId == ecrId)
            return t.Busy;
    return false;
}

static void setBusy(int ecrId, bool busy)
{
    const int i = FindEcrIndex(ecrId);
    QString group;
    if (!busy && g_busy.contains(ecrId))
        group = g_busy.value(ecrId);
    else if (i >= 0)
        group = busyGroup(EcrArray[i]);
    else
        group = QStringLiteral("id:") + QString::number(ecrId);
    if (busy) {
        g_busy.insert(ecrId, group);
    } else {
        g_busy.remove(ecrId);
        g_busy.removeIf([&](const auto &it) { return it.value() == group; });
    }
    // Registers on one serial port share the line, however its name is spelled.
    for (int j = 0; j < EcrArray.size() && j < EcrTaskArray.size(); ++j) {
        if (j != i && busyGroup(EcrArray[j]) != group)
            continue;
        EcrTaskArray[j].Busy = busy;
        if (busy)
            g_busy.insert(EcrArray[j].QELMID, group);
    }
}

void SetEcrBusy(int ecrId, bool busy)
{
    QMutexLocker lock(&TaskLock);
    setBusy(ecrId, busy);
}

void ReleaseEcr(int ecrId)
{
    QMutexLocker lock(&TaskLock);
    setBusy(ecrId, false);
}
