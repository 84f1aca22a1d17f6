#pragma once
#include "core/Commands.h"

#include <QByteArrayView>
#include <QHash>
#include <QMutex>
#include <QString>

// The register status read from a status reply.
struct TEcrStatus {
    bool Ready = false;        // data byte 1 is 0
    double StatusValue = 0;    // data bytes 7 to 10, low first (sales not closed by a daily report when above 0)
    bool StatusFlag11 = false; // data byte 11 is 1: PLU changes allowed while StatusValue is above 0
    int ModelSub = 0;          // data byte 12
    int ModelKind = 0;         // data byte 13
    bool OnSale = false;       // data byte 19 is 1: the register is in a sale
    bool StatusFlag20 = false; // data byte 20 is 1
    bool StatusFlag21 = false; // data byte 21 above 0: a PLU update needs a fresh upload (types 1 and 2)
    QString DeviceText;        // data bytes 22 to 34
    QString FirstDeviceText;   // the first DeviceText the register reported (see TSharedEcrStatus)
};

// Reads the fields from the data of a status reply; bytes the reply lacks
// read as 0 (never as a byte of an earlier reply). FirstDeviceText stays empty.
TEcrStatus ReadEcrStatus(QByteArrayView data);

// The last status of any serial register. The I/O thread writes it, task
// threads and forms read it: every access takes the lock. The first device
// text is kept per register, so two registers on the program never refuse
// each other's PLU updates.
class TSharedEcrStatus {
public:
    // Keeps `status` as the last one and, while the register has none,
    // its DeviceText as the register's first one; returns the status with
    // FirstDeviceText filled.
    TEcrStatus store(int ecrId, const TEcrStatus &status);
    TEcrStatus last() const;
    QString firstDeviceText(int ecrId) const;
    // Forgets the register's first device text and the last DeviceText:
    // the next status reply sets them anew.
    void clearDeviceTexts(int ecrId);
    // Forgets everything (a new program run, tests).
    void reset();

private:
    mutable QMutex m_lock;
    TEcrStatus m_last;
    QHash<int, QString> m_firstDeviceText;
};
extern TSharedEcrStatus EcrStatus;

// Whether a register that reports this model may be served by the program
// set up for machineType. Model kinds the program does not know always fit.
bool MachineTypeFits(int modelKind, int modelSub, int machineType);

enum class EcrStatusCheck {
    Passed,
    MachineTypeInconsistent, // keyed text "L14"
    OpenSales,               // numbered text 50014: StatusValue above 0 for a PLU change
    NotReady,                // numbered text 50013
};

// Checks a status reply's data before a task of `cmd` goes on. A reply
// without data passes.
EcrStatusCheck CheckEcrStatus(QByteArrayView replyData, TCmdType cmd, int machineType);
QString EcrStatusCheckText(EcrStatusCheck check);
// The same check's refusal, empty when it passes; a misfit names the types.
QString EcrStatusRefusal(QByteArrayView replyData, TCmdType cmd, int machineType);

// The refusal of a register whose model does not fit machineType: the keyed
// text "L14", then the machine types the register's model is and the one
// the program is set for, so the operator knows which to choose.
QString MachineTypeMisfitText(int modelKind, int modelSub, int machineType);

// A flag that the I/O thread, task threads and forms share, read and
// written under its lock.
class TLockedFlag {
public:
    explicit TLockedFlag(bool value = false) : m_value(value) {}
    TLockedFlag(const TLockedFlag &) = delete;
    TLockedFlag &operator=(const TLockedFlag &) = delete;
    TLockedFlag &operator=(bool value)
    {
        store(value);
        return *this;
    }
    operator bool() const { return load(); }
    bool load() const
    {
        QMutexLocker lock(&m_lock);
        return m_value;
    }
    void store(bool value)
    {
        QMutexLocker lock(&m_lock);
        m_value = value;
    }
    // Sets the flag and returns what it was.
    bool exchange(bool value)
    {
        QMutexLocker lock(&m_lock);
        const bool was = m_value;
        m_value = value;
        return was;
    }

private:
    mutable QMutex m_lock;
    bool m_value;
};

// Set by the cancel of a PLU download or read-back on a serial line; the
// next extra-barcode transfer on a serial line is refused once and clears it.
extern TLockedFlag PluCancelled;
// Whether cancelling a task of this command sets PluCancelled.
bool CancelSetsPluCancelled(TCmdType cmd);
