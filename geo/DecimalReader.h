#pragma once
// Reads a decimal number into a double with the result of
// std::from_chars(first, last, value, std::chars_format::general): the same value (the
// correctly rounded double), the same end of the number, the same errors. Plain C++: no Qt.
//
// Read here, with exact integer arithmetic or one correctly rounded floating-point operation
// on exact operands: an optional '-', digits with an optional '.', an optional exponent
// ('e' or 'E', an optional sign, digits), at most 19 significant digits, and a value of
// digits · 10^e with e from -27 to 27. Everything else (more digits, other exponents, "inf",
// "nan", no number at all) goes to std::from_chars itself, which also says what is wrong.

#include <charconv>

std::from_chars_result DecimalFromChars(const char* first, const char* last, double& value);
