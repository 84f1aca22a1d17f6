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

// A number rounded as the registers' downloads round it: its decimal text
// of 15 significant digits (so binary noise such as 12.345000000000001 reads
// 12.345) rounded half to even to `decimals` places: 0.015 -> 0.02,
// 1.005 -> 1.00. Values of more than 18 digits come back as their 15-digit
// reading; NaN and infinities as they are.
double roundFixed(double value, int decimals);

// Appends the edit text of a value of a number, Boolean or date-time field.
void format(std::string &out, const TdxFieldDef &def, std::int64_t i, double d);

double msFromDateTime(const QDateTime &dt);
// False for NaN, infinities and dates beyond year 9999 either way: such a
// value (only a damaged or hostile file holds one) reads as empty.
bool dateInRange(double ms);
QDateTime dateTimeFromMs(double ms); // invalid when out of range
double msFromDays(double days); // days since 1899-12-30
double daysFromMs(double ms);

} // namespace TdxValueText
