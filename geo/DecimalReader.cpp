#include "geo/DecimalReader.h"

#include <bit>
#include <cfloat>
#include <cstdint>
#include <cstring>

namespace {

#ifdef __SIZEOF_INT128__

// A GCC and Clang extension, hence the #ifdef: 128-bit products and quotients.
__extension__ typedef unsigned __int128 U128;

constexpr int kMaxDigits = 19;   // 10^19 - 1 < 2^64
constexpr int kMaxExponent = 27; // 5^27 < 2^63

constexpr std::uint64_t kPow5[kMaxExponent + 1] = {
    1ULL,
    5ULL,
    25ULL,
    125ULL,
    625ULL,
    3125ULL,
    15625ULL,
    78125ULL,
    390625ULL,
    1953125ULL,
    9765625ULL,
    48828125ULL,
    244140625ULL,
    1220703125ULL,
    6103515625ULL,
    30517578125ULL,
    152587890625ULL,
    762939453125ULL,
    3814697265625ULL,
    19073486328125ULL,
    95367431640625ULL,
    476837158203125ULL,
    2384185791015625ULL,
    11920928955078125ULL,
    59604644775390625ULL,
    298023223876953125ULL,
    1490116119384765625ULL,
    7450580596923828125ULL};

// 5^k shifted up to a top bit of 63, and its reciprocal floor((2^128 - 1) / divisor) - 2^64,
// for Divide.
struct Reciprocal {
    std::uint64_t divisor;
    std::uint64_t inverse;
    int shift; // divisor = 5^k · 2^shift
};
struct Reciprocals {
    Reciprocal of[kMaxExponent + 1];
};
constexpr Reciprocals kReciprocals = [] {
    Reciprocals table{};
    for (int k = 0; k <= kMaxExponent; ++k) {
        const int shift = std::countl_zero(kPow5[k]);
        const std::uint64_t divisor = kPow5[k] << shift;
        // floor((2^128 - 1) / divisor) is in [2^64, 2^65) for a divisor in [2^63, 2^64).
        const U128 quotient = ~U128(0) / divisor;
        table.of[k] = {divisor, static_cast<std::uint64_t>(quotient - (U128(1) << 64)), shift};
    }
    return table;
}();

// Powers of ten that doubles hold exactly.
constexpr double kExactPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                  1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                  1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int kMaxExactPow10 = 22;
constexpr std::uint64_t kMaxExactInteger = std::uint64_t(1) << 53;

// Clinger's fast path needs each operation rounded once, to double.
#if defined(FLT_EVAL_METHOD) && FLT_EVAL_METHOD == 0
constexpr bool kDoubleArithmetic = true;
#else
constexpr bool kDoubleArithmetic = false;
#endif

inline bool IsDigit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

// 10^0 to 10^8.
constexpr std::uint64_t kPow10[9] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

// Appends the digits from p on to `digits` (wrapping past 19 of them) and returns the first
// character after them. While eight characters are left, eight at a time from a
// little-endian word: which bytes are digits, and the value of the leading ones, from a few
// word operations.
inline const char* ReadDigits(const char* p, const char* last, std::uint64_t& digits)
{
    if constexpr (std::endian::native == std::endian::little) {
        while (last - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            // A byte below '0' borrows into its top bit, one above '9' carries into it; the
            // borrows and carries only reach later bytes, so the first flagged byte is the
            // first that is not a digit.
            const std::uint64_t notDigits =
                ((word + 0x4646464646464646ULL) | (word - 0x3030303030303030ULL)) & 0x8080808080808080ULL;
            const int count = notDigits ? std::countr_zero(notDigits) / 8 : 8;
            if (count == 0)
                return p;
            word -= 0x3030303030303030ULL;
            // The `count` leading digits, moved up behind leading zeros.
            word <<= 8 * (8 - count);
            word = (word * 10) + (word >> 8); // pairs of digits in every other byte
            word = (((word & 0x000000FF000000FFULL) * (100 + (1000000ULL << 32))) +
                    (((word >> 16) & 0x000000FF000000FFULL) * (1 + (10000ULL << 32)))) >> 32;
            digits = digits * kPow10[count] + static_cast<std::uint32_t>(word);
            p += count;
            if (count < 8)
                return p;
        }
    }
    const std::ptrdiff_t left = last - p;
    std::ptrdiff_t i = 0;
    for (; i < left; ++i) {
        const unsigned digit = static_cast<unsigned char>(p[i] - '0');
        if (digit > 9)
            break;
        digits = digits * 10 + digit;
    }
    return p + i;
}

// The double mantissa · 2^exponent, mantissa in [2^52, 2^53) and the result normal.
inline double MakeDouble(std::uint64_t mantissa, int exponent)
{
    const std::uint64_t biased = static_cast<std::uint64_t>(exponent + 52 + 1023);
    return std::bit_cast<double>((biased << 52) | (mantissa & ((std::uint64_t(1) << 52) - 1)));
}

// Rounds `bits` significant bits (54 to 128) of n, half to even, to a double times 2^exponent.
// `sticky` tells that the exact value lies a little above n.
inline double RoundToDouble(U128 n, int bits, bool sticky, int exponent)
{
    const int shift = bits - 53;
    std::uint64_t mantissa = static_cast<std::uint64_t>(n >> shift);
    const U128 rest = n & ((U128(1) << shift) - 1);
    const U128 half = U128(1) << (shift - 1);
    if (rest > half || (rest == half && (sticky || (mantissa & 1))))
        ++mantissa;
    exponent += shift;
    if (mantissa == std::uint64_t(1) << 53) {
        mantissa >>= 1;
        ++exponent;
    }
    return MakeDouble(mantissa, exponent);
}

// The same for n of 54 to 64 bits, in 64-bit arithmetic.
inline double RoundToDouble(std::uint64_t n, int bits, bool sticky, int exponent)
{
    const int shift = bits - 53;
    std::uint64_t mantissa = n >> shift;
    const std::uint64_t rest = n & ((std::uint64_t(1) << shift) - 1);
    const std::uint64_t half = std::uint64_t(1) << (shift - 1);
    if (rest > half || (rest == half && (sticky || (mantissa & 1))))
        ++mantissa;
    exponent += shift;
    if (mantissa == std::uint64_t(1) << 53) {
        mantissa >>= 1;
        ++exponent;
    }
    return MakeDouble(mantissa, exponent);
}

// w / 10^k for 0 < w < 2^64, 0 < k <= kMaxExponent, correctly rounded.
double Divide(std::uint64_t w, int k)
{
    // w / 10^k = (w / 5^k) · 2^-k. Divides u = w · 2^(126 - log2 w), in [2^126, 2^127), by
    // 5^k shifted up to a top bit of 63 (so the quotient is 63 or 64 bits long) with
    // Möller and Granlund's division by a precomputed reciprocal: two products instead of
    // a division instruction, exact quotient and remainder.
    const Reciprocal& d = kReciprocals.of[k];
    const int s = 126 - (63 - std::countl_zero(w));
    const U128 u = U128(w) << s;
    const std::uint64_t u1 = static_cast<std::uint64_t>(u >> 64); // < 2^63 <= d.divisor
    const std::uint64_t u0 = static_cast<std::uint64_t>(u);
    const U128 estimate = U128(d.inverse) * u1 + u;
    std::uint64_t quotient = static_cast<std::uint64_t>(estimate >> 64) + 1;
    std::uint64_t remainder = u0 - quotient * d.divisor;
    if (remainder > static_cast<std::uint64_t>(estimate)) {
        --quotient;
        remainder += d.divisor;
    }
    if (remainder >= d.divisor) {
        ++quotient;
        remainder -= d.divisor;
    }
    return RoundToDouble(quotient, 64 - std::countl_zero(quotient), remainder != 0, d.shift - s - k);
}

// w · 10^k for 0 < w < 2^64, 0 <= k <= kMaxExponent, correctly rounded.
double Multiply(std::uint64_t w, int k)
{
    // w · 10^k = (w · 5^k) · 2^k, the product exact in 128 bits.
    const U128 product = U128(w) * kPow5[k];
    const std::uint64_t high = static_cast<std::uint64_t>(product >> 64);
    const int bits = high ? 128 - std::countl_zero(high) : 64 - std::countl_zero(static_cast<std::uint64_t>(product));
    if (bits <= 53)
        return MakeDouble(static_cast<std::uint64_t>(product) << (53 - bits), k - (53 - bits));
    return RoundToDouble(product, bits, false, k);
}

#endif

} // namespace

std::from_chars_result DecimalFromChars(const char* first, const char* last, double& value)
{
#ifdef __SIZEOF_INT128__
    const char* p = first;
    const bool negative = p != last && *p == '-';
    if (negative)
        ++p;

    std::uint64_t digits = 0;  // the significant digits (wrapping past kMaxDigits, then unused)
    std::ptrdiff_t count = 0;  // how many significant digits
    std::int64_t exponent = 0; // the value is digits · 10^exponent
    bool any = false;          // any digit at all, zeros included

    const char* const wholeStart = p;
    while (p != last && *p == '0')
        ++p;
    const char* const wholeDigits = p;
    p = ReadDigits(p, last, digits);
    count = p - wholeDigits;
    any = p != wholeStart;
    if (p != last && *p == '.') {
        ++p;
        const char* const decimalsStart = p;
        if (count == 0) {
            while (p != last && *p == '0') // zeros before the first significant digit
                ++p;
        }
        const char* const decimalDigits = p;
        p = ReadDigits(p, last, digits);
        count += p - decimalDigits;
        exponent = -(p - decimalsStart);
        any = any || p != decimalsStart;
    }
    // No digit: no number here, or "inf" and "nan", which are std::from_chars's to read.
    if (any && count <= kMaxDigits) {
        if (p != last && (*p == 'e' || *p == 'E')) {
            // An exponent only when digits follow; else the number ends before the 'e'.
            const char* q = p + 1;
            const bool exponentNegative = q != last && *q == '-';
            if (q != last && (*q == '-' || *q == '+'))
                ++q;
            if (q != last && IsDigit(*q)) {
                std::int64_t written = 0;
                while (q != last && IsDigit(*q)) {
                    if (written < 1000000) // past that the number goes to std::from_chars
                        written = written * 10 + (*q - '0');
                    ++q;
                }
                exponent += exponentNegative ? -written : written;
                p = q;
            }
        }

        bool done = true;
        double result;
        if (digits == 0) {
            result = 0.0;
        } else if (kDoubleArithmetic && digits <= kMaxExactInteger && exponent >= -kMaxExactPow10 &&
                   exponent <= kMaxExactPow10) {
            // Clinger's fast path: both operands exact, one rounding.
            const double d = static_cast<double>(digits);
            result = exponent < 0 ? d / kExactPow10[-exponent] : d * kExactPow10[exponent];
        } else if (exponent < 0 && exponent >= -kMaxExponent) {
            result = Divide(digits, static_cast<int>(-exponent));
        } else if (exponent >= 0 && exponent <= kMaxExponent) {
            result = Multiply(digits, static_cast<int>(exponent));
        } else {
            done = false;
        }
        if (done) {
            value = negative ? -result : result;
            return {p, std::errc()};
        }
    }
#endif
    return std::from_chars(first, last, value, std::chars_format::general);
}
