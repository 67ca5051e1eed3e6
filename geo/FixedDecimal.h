#pragma once
// Writes a double with a fixed number of decimals, the same characters as
// std::to_chars(first, last, value, std::chars_format::fixed, precision): the exact binary
// value rounded half to even at the last decimal, a '-' for every negative value and for
// -0.0, no point when precision is 0. Plain C++: no Qt.
//
// Finite values below 2^63 in magnitude with a precision of 0 to 17 are written with integer
// arithmetic on the value's exact binary fraction; everything else (NaN, infinities, larger
// values, other precisions, a buffer too small) goes to std::to_chars itself.

#include <charconv>

std::to_chars_result FixedToChars(char* first, char* last, double value, int precision);
