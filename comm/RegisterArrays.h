#pragma once
#include <QRecursiveMutex>
#include <QString>
#include <QVector>

class TdxMemData;

// One register's connection, built from the register list. Workers take a
// copy; none of them keeps a reference into the arrays.
struct TArrPP {
    int QELMID = 0;
    QString QELMNAME;
    QString IP;
    int PORT = 0;
    bool ISDEBUG = false;
    QString STOCKID;
    QString TRANSTYPE; // "UDP", "TCP", "COM" or "USB"
    int BAUDRATE = 0;
    QString COMMNAME;
    bool ISMODEM = false;
    QString PHONENO;
    int TypeCode = 0;
    QString TypeName;

    bool isNetwork() const { return TRANSTYPE == QLatin1String("UDP") || TRANSTYPE == QLatin1String("TCP"); }
    bool isSerial() const { return TRANSTYPE == QLatin1String("COM"); }
};

// One register's scheduling slot.
struct TArrMTask {
    QString IP;
    int PORT = 0;
    int EcrId = 0;
    bool Busy = false;
};

// Guards the task queue, the task history and these arrays. Re-entrant:
// producers hold it across a batch and AddTask takes it again.
extern QRecursiveMutex TaskLock;
extern QVector<TArrPP> EcrArray;
extern QVector<TArrMTask> EcrTaskArray;

// Rebuilds both arrays from the register list (its stored order, sorted by
// ORD); busy flags start cleared. Takes TaskLock.
void BuildRegisterArrays(const TdxMemData &registerList);
void ClearRegisterArrays();

// Look-ups by register id, under TaskLock; false when the id is unknown.
bool FindEcrRecord(int ecrId, TArrPP *out);
int FindEcrIndex(int ecrId);

// Busy flags. Setting one claims the register: it marks the register and
// every register on the same serial port that no other claim holds; a
// register another claim holds already is not marked again. A register
// edited onto a port that a claim holds is busy until that claim ends.
bool IsEcrBusy(int ecrId);
void SetEcrBusy(int ecrId, bool busy);
// Ends the register's claim: frees exactly what it marked, also when the
// list was rebuilt since; a claim that marked nothing frees nothing.
void ReleaseEcr(int ecrId);

// A serial port's name as ports are compared: trimmed, without the "\\.\"
// device prefix, in capitals.
QString CanonicalPortName(const QString &name);
bool SamePortName(const QString &a, const QString &b);
