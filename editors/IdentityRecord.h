#pragma once
#include <QString>

// The modem identity a register uploads (ctUpIMEI): 33 bytes, the ICCID in
// bytes 0 to 19 and the IMEI in bytes 20 to 32, each up to its first NUL.
// Bytes beyond 32 are ignored.
constexpr int IdentityRecordSize = 33;
constexpr int IccidLength = 20;
constexpr int ImeiLength = 13;

struct IdentityPair {
    QString iccid;
    QString imei;
};

enum class IdentityRead {
    Ok,
    Missing,   // no such file: nothing to do
    Unreadable,
    BadIccid,  // not exactly 20 characters (a file of fewer than 20 bytes among them)
    BadImei,   // not exactly 13 characters (a file of fewer than 33 bytes among them)
};

// Reads the pair; anything but Ok leaves nothing to send. `error` gets the
// file's own complaint when it cannot be read.
IdentityRead ReadIdentityRecord(const QString &fileName, IdentityPair *pair, QString *error = nullptr);
