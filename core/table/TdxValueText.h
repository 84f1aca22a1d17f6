#pragma once
#include "core/table/TdxMemData.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <string>
#include <string_view>

// Field values as text, the same whatever the desktop locale: '.' as the
// decimal separator (',' is read too, as older files have it), dates as
// "YYYY/MM/DD hh:mm:ss". Date-times are kept as milliseconds on a day count
// where day 1 is 0001-01-01.
namespace TdxValueText {

std::string_view trim(std::string_view s);
bool parseInt(std::string_view s, std::int64_t &out);  // 32-bit range
bool parseBool(std::string_view s, std::int64_t &out); // "true"/"1", "false"/"0"
bool parseFloat(std::string_view s, double &out);
bool parseDateTime(std::string_view s, double &ms);
QString conversionError(FieldKind kind, const QString &text);

// Appends the edit text of a value of a number, Boolean or date-time field.
void format(std::string &out, const TdxFieldDef &def, std::int64_t i, double d);

double msFromDateTime(const QDateTime &dt);
QDateTime dateTimeFromMs(double ms);
double msFromDays(double days); // days since 1899-12-30
double daysFromMs(double ms);

} // namespace TdxValueText
