#include "geo/FixedDecimal.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace {

#ifdef __SIZEOF_INT128__

// A GCC and Clang extension, hence the #ifdef: 128-bit products of 64-bit integers.
__extension__ typedef unsigned __int128 U128;

constexpr int kMaxFastPrecision = 17;

// 10^0 to 10^19, the largest power of ten below 2^64.
constexpr std::uint64_t kPow10[20] = {
    1ULL,
    10ULL,
    100ULL,
    1000ULL,
    10000ULL,
    100000ULL,
    1000000ULL,
    10000000ULL,
    100000000ULL,
    1000000000ULL,
    10000000000ULL,
    100000000000ULL,
    1000000000000ULL,
    10000000000000ULL,
    100000000000000ULL,
    1000000000000000ULL,
    10000000000000000ULL,
    100000000000000000ULL,
    1000000000000000000ULL,
    10000000000000000000ULL,
};

// step[n] = ceil(2^64 / 10^n), a 64-bit binary fraction a little over 10^-n, and
// excess[n] = step[n] · 10^n - 2^64, below 10^n: how far its product with 10^n passes 1.
struct Steps {
    std::uint64_t step[20];
    std::uint64_t excess[20];
};
constexpr Steps kSteps = [] {
    Steps s{};
    for (int n = 1; n < 20; ++n) {
        const U128 power = kPow10[n];
        s.step[n] = static_cast<std::uint64_t>(((U128(1) << 64) + power - 1) / power);
        s.excess[n] = static_cast<std::uint64_t>(U128(s.step[n]) * power - (U128(1) << 64));
    }
    return s;
}();

constexpr char kDigitPairs[] =
    "00010203040506070809"
    "10111213141516171819"
    "20212223242526272829"
    "30313233343536373839"
    "40414243444546474849"
    "50515253545556575859"
    "60616263646566676869"
    "70717273747576777879"
    "80818283848586878889"
    "90919293949596979899";

// The eight decimal digits of n < 10^8, leading zeros included, as ASCII in the bytes of a
// little-endian word: the first digit in the lowest byte. Splits n into two halves of four
// digits, each half into two pairs, each pair into two digits, both halves at once in one
// 64-bit word (the multiply-and-shift quotients are exact in these ranges).
inline std::uint64_t EightDigits(std::uint32_t n)
{
    const std::uint64_t halves = (n / 10000) | (std::uint64_t(n % 10000) << 32);
    const std::uint64_t hundreds = ((halves * 10486) >> 20) & 0x0000007F0000007FULL; // / 100
    const std::uint64_t pairs = hundreds | ((halves - 100 * hundreds) << 16);
    const std::uint64_t tens = ((pairs * 103) >> 10) & 0x000F000F000F000FULL; // / 10
    const std::uint64_t digits = tens | ((pairs - 10 * tens) << 8);
    return digits + 0x3030303030303030ULL;
}

// Writes the last `count` (1 to 8) characters of an EightDigits word at p.
inline void StoreLast(char* p, std::uint64_t word, int count)
{
    if constexpr (std::endian::native == std::endian::little) {
        if (count == 8) {
            std::memcpy(p, &word, 8);
            return;
        }
        // In registers rather than through memory: a narrow load from inside a wider store
        // just made can wait for that store.
        word >>= 8 * (8 - count);
        if (count & 4) {
            const std::uint32_t four = static_cast<std::uint32_t>(word);
            std::memcpy(p, &four, 4);
            p += 4;
            word >>= 32;
        }
        if (count & 2) {
            const std::uint16_t two = static_cast<std::uint16_t>(word);
            std::memcpy(p, &two, 2);
            p += 2;
            word >>= 16;
        }
        if (count & 1)
            *p = static_cast<char>(word);
    } else {
        for (int i = 0; i < count; ++i)
            p[i] = static_cast<char>(word >> (8 * (8 - count + i)));
    }
}

// Writes n < 10^count as exactly `count` (0 to 20) decimal digits, leading zeros included.
inline void WriteDigits(char* p, std::uint64_t n, int count)
{
    char* end = p + count;
    while (count > 8) {
        end -= 8;
        StoreLast(end, EightDigits(static_cast<std::uint32_t>(n % 100000000)), 8);
        n /= 100000000;
        count -= 8;
    }
    StoreLast(p, EightDigits(static_cast<std::uint32_t>(n)), count);
}

// Writes the first Count decimals of the binary fraction t / 2^64, truncated: each product
// by 100 is exact, its high word the next two digits and its low word the rest.
template <int Count>
inline void WriteFractionDigits(char* p, std::uint64_t t)
{
#pragma GCC unroll 9
    for (int i = 0; i + 2 <= Count; i += 2) {
        const U128 product = U128(t) * 100;
        std::memcpy(p + i, kDigitPairs + 2 * static_cast<unsigned>(product >> 64), 2);
        t = static_cast<std::uint64_t>(product);
    }
    if constexpr (Count % 2 != 0)
        p[Count - 1] = static_cast<char>('0' + static_cast<unsigned>((U128(t) * 10) >> 64));
}

// The same for a count of 1 to kMaxFastPrecision, each count unrolled on its own.
__attribute__((always_inline)) inline void WriteFractionDigits(char* p, std::uint64_t t, int count)
{
    switch (count) {
    case 1: WriteFractionDigits<1>(p, t); break;
    case 2: WriteFractionDigits<2>(p, t); break;
    case 3: WriteFractionDigits<3>(p, t); break;
    case 4: WriteFractionDigits<4>(p, t); break;
    case 5: WriteFractionDigits<5>(p, t); break;
    case 6: WriteFractionDigits<6>(p, t); break;
    case 7: WriteFractionDigits<7>(p, t); break;
    case 8: WriteFractionDigits<8>(p, t); break;
    case 9: WriteFractionDigits<9>(p, t); break;
    case 10: WriteFractionDigits<10>(p, t); break;
    case 11: WriteFractionDigits<11>(p, t); break;
    case 12: WriteFractionDigits<12>(p, t); break;
    case 13: WriteFractionDigits<13>(p, t); break;
    case 14: WriteFractionDigits<14>(p, t); break;
    case 15: WriteFractionDigits<15>(p, t); break;
    case 16: WriteFractionDigits<16>(p, t); break;
    default: WriteFractionDigits<17>(p, t); break;
    }
}
static_assert(kMaxFastPrecision == 17);

// An integer below 10^n, times step[n], gives a binary fraction with the integer's digits
// as its first decimals while 10^(2n) < 2^64.
constexpr int kMaxFractionLength = 9;

// The number of decimal digits of n < 10^19: from its bit length (· log10 2), then one
// comparison.
inline int DecimalLength(std::uint64_t n)
{
    const std::uint64_t m = n | 1; // as many digits as n, and 0 has one
    const int estimate = ((64 - std::countl_zero(m)) * 1233) >> 12; // digits - 1 or digits
    return estimate + (m >= kPow10[estimate] ? 1 : 0);
}

#endif

} // namespace

std::to_chars_result FixedToChars(char* first, char* last, double value, int precision)
{
#ifdef __SIZEOF_INT128__
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
    const int biased = static_cast<int>((bits >> 52) & 0x7ff);
    // |value| < 2^63: biased exponent below 1023 + 63.
    if (precision >= 0 && precision <= kMaxFastPrecision && biased < 1023 + 63) {
        const bool negative = (bits >> 63) != 0;
        const std::uint64_t fraction = bits & ((std::uint64_t(1) << 52) - 1);
        // value = ±mantissa · 2^exponent, exactly.
        const std::uint64_t mantissa = biased ? (fraction | (std::uint64_t(1) << 52)) : fraction;
        const int exponent = biased ? biased - 1075 : -1074;
        const std::uint64_t scale = kPow10[precision];

        std::uint64_t whole = 0;    // the integer part after rounding
        std::uint64_t decimals = 0; // the decimals after rounding, below scale
        bool fromPoint = false;     // the decimals are the first ones of pointAfter / 2^64
        std::uint64_t pointAfter = 0;
        if (exponent >= 0) {
            whole = mantissa << exponent; // an integer below 2^63: no decimals
        } else if (exponent >= -64) {
            // The bits below the binary point as a 64-bit binary fraction, `point` / 2^64;
            // times 10^precision, the high word holds the decimals and the low word what is
            // left below the last one.
            std::uint64_t point = mantissa;
            if (exponent > -64) {
                whole = mantissa >> -exponent;
                point = mantissa << (64 + exponent);
            }
            const U128 scaled = U128(point) * scale;
            decimals = static_cast<std::uint64_t>(scaled >> 64);
            const std::uint64_t rest = static_cast<std::uint64_t>(scaled);
            constexpr std::uint64_t half = std::uint64_t(1) << 63;
            // Half to even: the parity of the last digit written.
            const std::uint64_t lastDigits = precision ? decimals : whole;
            const bool up = rest > half || (rest == half && (lastDigits & 1));
            if (precision == 0) {
                whole += up;
            } else {
                // The decimals are written from the fraction itself (WriteFractionDigits),
                // which needs no division. Rounding up moves the fraction up by kSteps.step: its
                // product with 10^precision grows by 2^64 + kSteps.excess, one more in the high
                // word unless the low word overflows (then the decimals are written from
                // the integer instead). Past 1 the fraction wraps to all zero decimals and
                // the carry goes to the integer part.
                std::uint64_t ignored;
                if (!(up && __builtin_add_overflow(rest, kSteps.excess[precision], &ignored))) {
                    std::uint64_t moved;
                    whole += __builtin_add_overflow(point, up ? kSteps.step[precision] : 0, &moved);
                    fromPoint = true;
                    pointAfter = moved;
                } else if (++decimals == scale) {
                    decimals = 0;
                    ++whole;
                }
            }
        } else if (exponent > -112) {
            // |value| < 2^-11: mantissa / 2^shift with a shift of 65 to 111. Below
            // 2^(53 - 112) · 10^precision < 2^(53 + 57 - 112) = 1/4 it rounds to 0.
            const int shift = -exponent;
            // mantissa · 10^precision < 2^(53 + 57): fits in 128 bits.
            const U128 scaled = U128(mantissa) * scale;
            decimals = static_cast<std::uint64_t>(scaled >> shift);
            const U128 rest = scaled & ((U128(1) << shift) - 1);
            const U128 half = U128(1) << (shift - 1);
            const std::uint64_t lastDigits = precision ? decimals : whole;
            if (rest > half || (rest == half && (lastDigits & 1))) {
                if (++decimals == scale) {
                    decimals = 0;
                    ++whole;
                }
            }
        }

        const int wholeLength = DecimalLength(whole);
        const std::size_t length = std::size_t(negative) + std::size_t(wholeLength) +
                                   (precision ? std::size_t(precision) + 1 : 0);
        if (static_cast<std::size_t>(last - first) >= length) {
            char* p = first;
            if (negative)
                *p++ = '-';
            if (wholeLength <= kMaxFractionLength) {
                // whole / 10^wholeLength as a binary fraction a little above it, by less than
                // 10^wholeLength · 2^-64 < 10^-wholeLength: the same first decimals.
                WriteFractionDigits(p, whole * kSteps.step[wholeLength], wholeLength);
            } else {
                WriteDigits(p, whole, wholeLength);
            }
            p += wholeLength;
            if (precision) {
                *p++ = '.';
                if (fromPoint)
                    WriteFractionDigits(p, pointAfter, precision);
                else
                    WriteDigits(p, decimals, precision);
                p += precision;
            }
            return {p, std::errc()};
        }
    }
#endif
    return std::to_chars(first, last, value, std::chars_format::fixed, precision);
}
