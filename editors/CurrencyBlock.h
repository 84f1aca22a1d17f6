#pragma once
#include <QByteArray>
#include <QDate>
#include <QString>
#include <QTime>

class IniFile;

// The register's currency table, conversion information, scheduled change
// of the reference currency and payment forms: four sections of config.ini
// and the 288-byte block they travel in.

namespace CurrencyIni {
extern const QString Definition; // "Currency Definition"
extern const QString Conversion; // "Information conversion"
extern const QString Change;     // "CHANGING STANDARD CURRENCY"
extern const QString Payments;   // "PAYMENTS"
} // namespace CurrencyIni

constexpr int CurrencyBlockSize = 288;
constexpr int CurrencyCount = 5;
constexpr int PaymentCount = 10;
// Form-of-payment item that deletes the payment; also its default.
constexpr int PaymentFormDelete = 10;

// A rate text as a number of ten-thousandths, the nearest to the value
// (ties to even); "." and "," both separate the decimals. Not a number: 0
// with *ok true (the register gets no rate). A value below 0 or above
// 9999.9999 sets *ok false.
qint32 RateUnits(const QString &text, bool *ok);

// The block from the four sections. False (with a message naming the key)
// when a rate lies outside what the register holds; nothing is built then.
bool BuildCurrencyBlock(const IniFile &ini, QByteArray *block, QString *error);

// A block read back from a register into the four sections (the first 288
// bytes; missing bytes read as zero). A date of change that is no valid date
// is still stored as received; the form reports it when it loads.
void ImportUploadedCurrency(const QByteArray &block, IniFile &ini);

// The twelve digits YYYYMMDDhhmm of a scheduled change as a date and time;
// an empty text gives an invalid (blank) value with *ok true.
bool ParseChangeDateTime(const QString &digits, QDate *date, QTime *time);
