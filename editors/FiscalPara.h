#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

class IniFile;

// The data with which a fiscal register is registered with the tax office:
// keys of [Default] in config.ini and the 145-byte record they travel in.

constexpr int FiscalParaRecordSize = 145;

namespace FiscalKeys {
extern const QString Section; // "Default"
extern const QString Ownership, WayOfUse, Reference, Currency, ServiceNip, ServiceId, ServiceName, ExpiryDate,
    ServicePassword, TaxOfficeCode, NipName, TaxNip;
} // namespace FiscalKeys

// Ten decimal digits whose sum weighted by NipWeights, modulo 11, is the
// tenth.
bool IsValidNip(const QString &text);

// The lines of the tax office list (header first) whose fields 2 to 4,
// joined without blanks, hold the code text in upper or in lower case; in
// file order, as read.
QStringList SearchTaxOffices(const QStringList &list, const QString &code);
// The code (field 3) of a chosen line; empty when the line has two fields
// or fewer.
QString TaxOfficeCodeOfLine(const QString &line);

// What the form checks before a download.
struct FiscalParaEntries {
    QString nipName, taxNip, serviceId, serviceName, serviceNip, taxOfficeCode, reference1, reference2;
};
// The message of the first check that fails, in the order the operator has
// always seen them (the reference number's check comes last); empty when
// every check passes.
QString CheckFiscalPara(const FiscalParaEntries &e);

// The service password stored in `ini`, opened with the key file. When a
// sealed value cannot be opened, the message also says how to enter the
// password again.
bool OpenStoredServicePassword(const IniFile &ini, const QString &keyFile, QString *clear, QString *error);

// The record from [Default]; the sealed service password is opened with the
// key file. False, with the message, when a value cannot be used (nothing
// is built then).
bool BuildFiscalParaRecord(const IniFile &ini, const QString &keyFile, QByteArray *record, QString *error);
