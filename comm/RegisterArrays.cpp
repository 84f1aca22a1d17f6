#include "comm/RegisterArrays.h"

#include "core/ModelLimits.h"
#include "core/table/TdxMemData.h"

#include <QSet>

QRecursiveMutex TaskLock;
QVector<TArrPP> EcrArray;
QVector<TArrMTask> EcrTaskArray;

// Registers whose task runs. Kept apart from the arrays so that a rebuild
// of the register list never frees a register a worker still uses.
static QSet<int> g_busy;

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
        EcrTaskArray.append(TArrMTask{pp.IP, pp.PORT, pp.QELMID, g_busy.contains(pp.QELMID)});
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

static void markOne(int index, bool busy)
{
    if (index < 0 || index >= EcrTaskArray.size())
        return;
    EcrTaskArray[index].Busy = busy;
    if (busy)
        g_busy.insert(EcrTaskArray[index].EcrId);
    else
        g_busy.remove(EcrTaskArray[index].EcrId);
}

static void setBusy(int ecrId, bool busy)
{
    if (!busy)
        g_busy.remove(ecrId);
    const int i = FindEcrIndex(ecrId);
    if (i < 0)
        return;
    const TArrPP &pp = EcrArray[i];
    if (pp.isSerial()) {
        // Registers on one serial port share the line.
        for (int j = 0; j < EcrArray.size(); ++j)
            if (EcrArray[j].isSerial() && EcrArray[j].COMMNAME == pp.COMMNAME)
                markOne(j, busy);
    } else {
        markOne(i, busy);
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
