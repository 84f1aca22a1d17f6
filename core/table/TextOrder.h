#pragma once
#include <cstddef>
#include <string>

// Order of single-byte Windows-1250 texts as the operators' Polish desktop
// sorts them, fixed here so that it does not depend on the desktop locale:
// punctuation and symbols, then digits, then letters in the Polish alphabet
// (a ą b c ć d e ę ... l ł ... o ó ... s ś ... z ź ż), other accented letters
// right after their base letter. Without regard to case, upper and lower
// case compare equal; with it, equal texts are ordered lower case first.
//
// Ignoring case the order is a plain lexicographic order of per-byte
// weights, so every text that starts with a given prefix lies in one run
// (Locate relies on that for partial keys).
namespace TextOrder {

// -1, 0 or 1.
int compare(const char *a, std::size_t la, const char *b, std::size_t lb, bool caseInsensitive);

// Compares only the first min(la, prefixLen) bytes of a with the prefix:
// 0 when a starts with the prefix (a shorter text compares as less).
int comparePrefix(const char *a, std::size_t la, const char *prefix, std::size_t prefixLen, bool caseInsensitive);

// Appends one byte per character such that comparing two results with
// memcmp (a shorter prefix first) orders as compare(..., true) does; used
// to sort many texts quickly.
void appendPrimaryKey(std::string &out, const char *s, std::size_t n);

} // namespace TextOrder
