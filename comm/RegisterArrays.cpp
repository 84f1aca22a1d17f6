#include "comm/RegisterArrays.h"

#include "core/ModelLimits.h"
#include "core/table/TdxMemData.h"

#include <QHash>

QRecursiveMutex TaskLock;
QVector<TArrPP> EcrArray;
QVector<TArrMTask> EcrTaskArray;

// What each claim marked, by the register that claimed: the registers it
// marked busy (never one another claim holds) and what they share, its
// port or the register alone, as it was when the claim was made. Kept
// apart from the arrays so that a rebuild of the register list never frees
// a register a worker still uses, and a release frees what its claim
// marked, whatever the list became between.
namespace {
struct Claim {
    QString group;
    QList<int> marked;
};
} // namespace
static QHash<int, Claim> g_claims;
// Claims of registers another claim held already: they marked nothing, and
// their releases free nothing.
static QHash<int, int> g_emptyClaims;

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

static bool marked(int ecrId)
{
    for (const Claim &c : std::as_const(g_claims))
        if (c.marked.contains(ecrId))
            return true;
    return false;
}

// A register is busy while a claim marked it, or, on a serial port, while a
// claim holds that port (a register edited onto it since included).
static bool busyNow(const TArrPP &pp)
{
    if (marked(pp.QELMID))
        return true;
    if (!pp.isSerial())
        return false;
    const QString group = busyGroup(pp);
    for (const Claim &c : std::as_const(g_claims))
        if (c.group == group)
            return true;
    return false;
}

static void refreshBusy()
{
    for (int j = 0; j < EcrArray.size() && j < EcrTaskArray.size(); ++j)
        EcrTaskArray[j].Busy = busyNow(EcrArray[j]);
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
        EcrTaskArray.append(TArrMTask{pp.IP, pp.PORT, pp.QELMID, busyNow(pp)});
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

static void claim(int ecrId)
{
    // Held by another claim (or its own): this one marks nothing.
    if (marked(ecrId)) {
        ++g_emptyClaims[ecrId];
        return;
    }
    const int i = FindEcrIndex(ecrId);
    Claim c;
    c.group = i >= 0 ? busyGroup(EcrArray[i]) : QStringLiteral("id:") + QString::number(ecrId);
    c.marked << ecrId;
    // Registers on one serial port share the line, however its name is spelled.
    for (int j = 0; j < EcrArray.size(); ++j) {
        const int id = EcrArray[j].QELMID;
        if (j != i && busyGroup(EcrArray[j]) == c.group && !c.marked.contains(id) && !marked(id))
            c.marked << id;
    }
    g_claims.insert(ecrId, c);
}

static void release(int ecrId)
{
    const auto empty = g_emptyClaims.find(ecrId);
    if (empty != g_emptyClaims.end()) {
        if (--empty.value() <= 0)
            g_emptyClaims.erase(empty);
        return;
    }
    g_claims.remove(ecrId);
}

static void setBusy(int ecrId, bool busy)
{
    if (busy)
        claim(ecrId);
    else
        release(ecrId);
    refreshBusy();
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
