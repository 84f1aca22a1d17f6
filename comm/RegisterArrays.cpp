#include "comm/RegisterArrays.h"

#include "core/ModelLimits.h"
#include "core/table/TdxMemData.h"

#include <QHash>

QRecursiveMutex TaskLock;
QVector<TArrPP> EcrArray;
QVector<TArrMTask> EcrTaskArray;

void BuildRegisterArrays(const TdxMemData &list)
{
    QMutexLocker lock(&TaskLock);
    // A register whose task still runs stays busy across a rebuild, so the
    // scheduler never starts a second task on it.
    QHash<int, bool> busy;
    for (const TArrMTask &t : std::as_const(EcrTaskArray))
        if (t.Busy)
            busy.insert(t.EcrId, true);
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
        EcrTaskArray.append(TArrMTask{pp.IP, pp.PORT, pp.QELMID, busy.value(pp.QELMID, false)});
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
    if (i < 0)
        return;
    const TArrPP &pp = EcrArray[i];
    if (pp.isSerial()) {
        // Registers on one serial port share the line.
        for (int j = 0; j < EcrArray.size() && j < EcrTaskArray.size(); ++j)
            if (EcrArray[j].isSerial() && EcrArray[j].COMMNAME == pp.COMMNAME)
                EcrTaskArray[j].Busy = busy;
    } else if (i < EcrTaskArray.size()) {
        EcrTaskArray[i].Busy = busy;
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
