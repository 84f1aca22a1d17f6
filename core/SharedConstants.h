/*
 * Compile-time tables of display texts and digit weights, plus two decimal counts, with no
 * functions. Each table is a std::array counted from 0 whose operator[] checks no range, so the
 * code that picks an entry must keep its index inside the array.
 */
#pragma once
#include <array>
#include <cstdint>

// Constant tables shared by the editors, the parameter dialog and the
// report forms.

inline constexpr std::array<const char *, 6> ReportMessages{
    "Are you sure delete?", "file not exist!", "The file size is zero", "Upload Report Fail", "confirm", "warning"};

// Sunday comes first, so Qt's dayOfWeek(), 1 for Monday to 7 for Sunday, fits after % 7: 7 gives
// 0, "Sun.".
inline constexpr std::array<const char *, 7> WeekdayNames{"Sun.", "Mon.", "Tues.", "Wed.", "Thurs.", "Friday", "Sat."};

inline constexpr std::array<const char *, 12> MonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

inline constexpr std::array<const char *, 4> FarePeriodNames{"1-2", "2-3", "3-4", "4-1"};

// Tax index 1 is "A".
inline constexpr std::array<const char *, 9> TaxLetters{"A", "B", "C", "D", "E", "F", "G", "H", "I"};

// The three letter rows of a keyboard, unshifted and shifted, as the hot-key
// grid draws them.
inline constexpr std::array<const char *, 33> KeyCharsLower{"q", "w", "e", "r", "t", "y", "u", "i", "o", "p", "[",
                                                            "]", "a", "s", "d", "f", "g", "h", "j", "k", "l", ";",
                                                            "'", "z", "x", "c", "v", "b", "n", "m", ",", ".", "/"};
// Must keep the order of KeyCharsLower, so that a key has one index in both: entry 10 is "[" there
// and "{" here.
inline constexpr std::array<const char *, 33> KeyCharsUpper{"Q",  "W", "E", "R", "T", "Y", "U", "I", "O", "P", "{",
                                                            "}",  "A", "S", "D", "F", "G", "H", "J", "K", "L", ":",
                                                            "\"", "Z", "X", "C", "V", "B", "N", "M", "<", ">", "?"};

// The first ten entries begin with their index plus 1; the last, index 10, is no payment type, so
// a loop over the types must end before it.
inline constexpr std::array<const char *, 11> PaymentTypeNames{"01  CASH",     "02  CARD",      "03  FOREIGH CURRENCY",
                                                               "04  COUPON",   "05  CHEQUE",    "06  CREDIT",
                                                               "07  TRANSFER", "08  VOUCHER",   "09 MOBILE",
                                                               "10 OTHER",     "delete payment"};

// Weights of the taxpayer number check digit.
inline constexpr std::array<uint8_t, 9> NipWeights{6, 5, 7, 2, 3, 4, 5, 6, 7};

constexpr int PriceDecimals = 2;
constexpr int StockDecimals = 3;
