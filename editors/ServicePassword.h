#pragma once
#include <QString>

// The register's service access code, kept in config.ini sealed with a key
// that only this installation has (a random key file of mode 0600 in the
// data folder). A value without the mark is an older clear value and is
// read as it stands.

// The key file in the data folder.
QString ServicePasswordKeyFile();

// True when the stored value is sealed (carries the mark).
bool IsSealedServicePassword(const QString &stored);

// The value to store for a clear password ("" stays ""). Creates the key
// file on first use. Empty, with the reason, when it cannot be sealed.
QString SealServicePassword(const QString &clear, const QString &keyFile, QString *error);

// The clear password of a stored value (sealed or older clear text). False,
// with the reason, when a sealed value cannot be opened (key file missing
// or another installation's, value damaged).
bool OpenServicePassword(const QString &stored, const QString &keyFile, QString *clear, QString *error);
