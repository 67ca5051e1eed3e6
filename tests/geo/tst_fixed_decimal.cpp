// FixedToChars and DecimalFromChars, ridewatch-geo's number text, against the general
// routines they stand in for: std::to_chars(fixed, precision) character for character and
// std::from_chars(general) double for double, end for end, error for error. Edge cases in
// tables, then a deterministic sweep of a few hundred thousand values of each.

#include "geo/DecimalReader.h"
#include "geo/FixedDecimal.h"

#include <QtTest>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

namespace {

// Besides being a test value, it is the target writeSweep hands to std::nextafter; its sign there
// picks the direction of the step.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Names a failing value in hexadecimal, which shows the double exactly, so the case can be typed
// in again to the last bit.
QByteArray Describe(double value, int precision)
{
    // The longest finite text, such as -1.fffffffffffffp+1023, is 22 characters, so the conversion
    // cannot run out of room and its error is not looked at.
    char hex[64];
    const auto end = std::to_chars(hex, hex + sizeof hex, value, std::chars_format::hex).ptr;
    return QByteArray(hex, int(end - hex)) + " with " + QByteArray::number(precision) + " decimals";
}

// Empty when FixedToChars writes what std::to_chars writes into a buffer of `room` characters;
// else what differs.
QByteArray WriteDifference(double value, int precision, std::size_t room = 400)
{
    // room is not checked against these sizes, so a caller must stay at or below 400. The longest
    // text the sweep can ask for is 331 characters: a sign, 309 digits, the point and 20 decimals.
    char ours[400], theirs[400];
    const std::to_chars_result a = FixedToChars(ours, ours + room, value, precision);
    const std::to_chars_result b = std::to_chars(theirs, theirs + room, value, std::chars_format::fixed, precision);
    // Both texts are cut at the returned end even after an error; they count as text only once
    // both error codes are known to be equal and clear.
    const QByteArray oursText(ours, int(a.ptr - ours)), theirsText(theirs, int(b.ptr - theirs));
    if (a.ec != b.ec)
        return Describe(value, precision) + ": error " + QByteArray::number(int(a.ec)) + ", to_chars " +
               QByteArray::number(int(b.ec));
    if (a.ec == std::errc() && oursText != theirsText)
        return Describe(value, precision) + ": \"" + oursText + "\", to_chars \"" + theirsText + "\"";
    // After value_too_large the characters in the buffer are unspecified, so only the end pointers
    // are compared.
    if (a.ec != std::errc() && a.ptr - ours != b.ptr - theirs)
        return Describe(value, precision) + ": a different end on error";
    return {};
}

// Empty when DecimalFromChars reads `text` as std::from_chars does: the same double (to the
// bit), the same end, the same error; else what differs.
QByteArray ReadDifference(const QByteArray& text)
{
    // std::from_chars leaves its output alone when it fails. Starting both outputs from the same
    // odd value lets the bit comparison below also show whether DecimalFromChars wrote something
    // on an error.
    constexpr double kUntouched = -12345.678;
    double ours = kUntouched, theirs = kUntouched;
    const char* first = text.constData();
    const char* last = first + text.size();
    const std::from_chars_result a = DecimalFromChars(first, last, ours);
    const std::from_chars_result b = std::from_chars(first, last, theirs, std::chars_format::general);
    // The ends can be compared as pointers because both routines read the same buffer. The values
    // are compared by bits since == would take -0 for 0 and would call two equal NaNs different.
    if (a.ec != b.ec || a.ptr != b.ptr ||
        std::bit_cast<std::uint64_t>(ours) != std::bit_cast<std::uint64_t>(theirs)) {
        // to_chars without a format writes the shortest text that reads back as the same number,
        // so two finite doubles one bit apart still look different in the message.
        char oursText[64], theirsText[64];
        const auto oursEnd = std::to_chars(oursText, oursText + 64, ours).ptr;
        const auto theirsEnd = std::to_chars(theirsText, theirsText + 64, theirs).ptr;
        return "\"" + text + "\": " + QByteArray(oursText, int(oursEnd - oursText)) + " error " +
               QByteArray::number(int(a.ec)) + " used " + QByteArray::number(qint64(a.ptr - first)) +
               ", from_chars " + QByteArray(theirsText, int(theirsEnd - theirsText)) + " error " +
               QByteArray::number(int(b.ec)) + " used " + QByteArray::number(qint64(b.ptr - first));
    }
    return {};
}

// Collects the first few differences of a sweep and how many there were.
struct Differences {
    int count = 0;
    QByteArray first;
    // Takes the result of WriteDifference or ReadDifference as it is: an empty one means the
    // routines agreed and is not counted.
    void Add(const QByteArray& d)
    {
        if (d.isEmpty())
            return;
        // The count goes on past five while the text stops there, so a routine that fails
        // everywhere gives a short message with the full number.
        if (++count <= 5)
            first += d + '\n';
    }
};

} // namespace

// Qt Test fills a table from each slot ending in _data and then runs the slot of the same name
// once per row, so a failure there names its row. The two sweeps have no table; they gather
// differences over the whole run and judge them once at the end.
class TestFixedDecimal : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void writesLikeToChars_data();
    void writesLikeToChars();
    void writesIntoTooSmallBuffers_data();
    void writesIntoTooSmallBuffers();
    void writeSweep();
    void readsLikeFromChars_data();
    void readsLikeFromChars();
    void readsTheToolsNumbers_data();
    void readsTheToolsNumbers();
    void readSweep();
};

void TestFixedDecimal::writesLikeToChars_data()
{
    // The column names and types must match the QFETCH lines of writesLikeToChars, which look them
    // up by name while the test runs.
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("precision");

    // What the tool writes.
    QTest::newRow("degrees") << 127.03465653701234 << 10;
    QTest::newRow("metres") << 311776.73484999998 << 4;
    QTest::newRow("negative degrees") << -37.538528173172345 << 10;
    // Exact ties at the last decimal round to even; just above or below one, they do not.
    QTest::newRow("0.5 to 0") << 0.5 << 0;
    QTest::newRow("1.5 to 2") << 1.5 << 0;
    QTest::newRow("2.5 to 2") << 2.5 << 0;
    QTest::newRow("-2.5 to -2") << -2.5 << 0;
    QTest::newRow("0.125 to 0.12") << 0.125 << 2;
    // 0.375 is exact in binary and lies halfway between 0.37 and 0.38; the even last digit wins,
    // so the text goes up here, while 0.125 goes down to 0.12.
    QTest::newRow("0.375 to 0.38") << 0.375 << 2;
    // This is 1 + 3/2048 = 1.00146484375, exact in binary with eleven decimals. Ten decimals leave
    // a true tie after the odd digit 7, so the result is 1.0014648438.
    QTest::newRow("tie at the 10th decimal") << (std::ldexp(1.0, -11) * 3 + 1) << 10;
    QTest::newRow("1.03125 to 1.0312") << 1.03125 << 4;
    // Neither this decimal nor the next has an exact double, so the stored value decides and
    // half-to-even does not apply. 0.00005 is held slightly high and 0.00015 slightly low, and
    // both become 0.0001.
    QTest::newRow("0.00005 just above a tie") << 0.00005 << 4;
    QTest::newRow("0.00015 just below a tie") << 0.00015 << 4;
    QTest::newRow("0.0000005") << 0.0000005 << 6;
    QTest::newRow("0.0000005 with 10") << 0.0000005 << 10;
    QTest::newRow("0.0000005 with 4") << 0.0000005 << 4;
    QTest::newRow("next below a tie") << std::nextafter(0.125, 0.0) << 2;
    QTest::newRow("next above a tie") << std::nextafter(0.125, 1.0) << 2;
    // Rounding up carries through nines into the integer part.
    QTest::newRow("0.99999999995") << 0.99999999995 << 10;
    // The double nearest 9.99995 lies just above the tie, so four decimals give 10.0000, one
    // character longer than the unrounded integer part suggests.
    QTest::newRow("9.99995") << 9.99995 << 4;
    QTest::newRow("999999.99995") << 999999.99995 << 4;
    QTest::newRow("99.99999999999") << 99.99999999999 << 10;
    QTest::newRow("0.96 to 1") << 0.96 << 1;
    // Zeros, signs, small values.
    QTest::newRow("0") << 0.0 << 10;
    QTest::newRow("-0") << -0.0 << 10;
    QTest::newRow("-0 with 0") << -0.0 << 0;
    // The sign survives although every written digit is zero: the text is -0.0000.
    QTest::newRow("-1e-20 to -0") << -1e-20 << 4;
    QTest::newRow("1e-5 with 4") << 1e-5 << 4;
    QTest::newRow("2^-11") << std::ldexp(1.0, -11) << 17;
    QTest::newRow("2^-12") << std::ldexp(1.0, -12) << 17;
    // 2^-64 is about 5.4e-20, so seventeen decimals hold only zeros for this row and the next,
    // whereas 1e-17 further down still leaves a 1 in the last place.
    QTest::newRow("2^-64") << std::ldexp(1.0, -64) << 17;
    QTest::newRow("2^-65") << std::ldexp(1.0, -65) << 17;
    QTest::newRow("1e-17 with 17") << 1e-17 << 17;
    QTest::newRow("5e-18 with 17") << 5e-18 << 17;
    QTest::newRow("smallest normal") << std::numeric_limits<double>::min() << 17;
    QTest::newRow("smallest subnormal") << std::numeric_limits<double>::denorm_min() << 10;
    QTest::newRow("-smallest subnormal") << -std::numeric_limits<double>::denorm_min() << 0;
    // Large values: the integer part alone, then past 2^63 the general routine.
    QTest::newRow("1e15") << 1e15 << 10;
    QTest::newRow("1e15 + 0.5") << 1e15 + 0.5 << 0;
    QTest::newRow("1e15 + 0.375") << 1e15 + 0.375 << 2;
    // Doubles from 2^52 on are 1 apart, so the sum itself already rounds to 2^52 and the routine
    // receives a whole number.
    QTest::newRow("2^52 + 0.5") << std::ldexp(1.0, 52) + 0.5 << 0;
    QTest::newRow("2^53") << std::ldexp(1.0, 53) << 10;
    // A tie after an odd digit: 999999999.5 goes up to 1000000000 and gains a digit.
    QTest::newRow("1e9 - 0.5") << 999999999.5 << 0;
    QTest::newRow("1e9 digits") << 1234567890.0987654 << 4;
    QTest::newRow("1e18") << 1e18 << 4;
    QTest::newRow("below 2^63") << std::nextafter(std::ldexp(1.0, 63), 0.0) << 10;
    QTest::newRow("2^63") << std::ldexp(1.0, 63) << 10;
    QTest::newRow("1e20") << 1e20 << 4;
    QTest::newRow("huge") << 1e300 << 10;
    QTest::newRow("largest") << std::numeric_limits<double>::max() << 4;
    QTest::newRow("-largest") << -std::numeric_limits<double>::max() << 0;
    // Not numbers: as the general routine writes them.
    QTest::newRow("inf") << kInf << 10;
    QTest::newRow("-inf") << -kInf << 4;
    QTest::newRow("nan") << kNaN << 10;
    QTest::newRow("-nan") << -kNaN << 4;
    // Every precision of the fast path and past it.
    for (int precision = 0; precision <= 20; ++precision) {
        QTest::addRow("pi with %d", precision) << 3.14159265358979312 << precision;
        QTest::addRow("-2/3 with %d", precision) << -2.0 / 3.0 << precision;
        // Half a unit of the last decimal. Only precision 0 gives an exact tie, 0.5; from 0.05 on
        // the double lies a little to one side, and that side decides between all zeros and a
        // final 1.
        QTest::addRow("0.5 * 10^-%d", precision) << 0.5 * std::pow(10.0, -precision) << precision;
        // With 0, 1 or 2 decimals the carry runs through all the nines to 1000; from 4 decimals on
        // it does not.
        QTest::addRow("999.9995 with %d", precision) << 999.9995 << precision;
    }
    QTest::newRow("precision 40") << 0.1 << 40;
    QTest::newRow("precision 300") << 1e-300 << 300;
}

void TestFixedDecimal::writesLikeToChars()
{
    QFETCH(double, value);
    QFETCH(int, precision);
    const QByteArray difference = WriteDifference(value, precision);
    QVERIFY2(difference.isEmpty(), difference.constData());
}

void TestFixedDecimal::writesIntoTooSmallBuffers_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("precision");

    QTest::newRow("degrees") << -127.0346565370 << 10;
    QTest::newRow("metres") << 311776.7348 << 4;
    QTest::newRow("no decimals") << 12345.5 << 0;
    QTest::newRow("-0") << -0.0 << 4;
    // Above 2^63, so the room errors are compared for large values as well.
    QTest::newRow("large") << 1e25 << 2;
    QTest::newRow("nan") << kNaN << 4;
}

// Every room from none to enough: value_too_large exactly where to_chars says so.
void TestFixedDecimal::writesIntoTooSmallBuffers()
{
    QFETCH(double, value);
    QFETCH(int, precision);
    // The longest row, 1e25 with two decimals, needs 29 characters, so 40 covers both failing and
    // fitting rooms for each row; a longer row needs a higher limit. No terminating zero is
    // written: -127.0346565370 has 15 characters and must fit in a room of exactly 15.
    for (std::size_t room = 0; room <= 40; ++room) {
        const QByteArray difference = WriteDifference(value, precision, room);
        QVERIFY2(difference.isEmpty(), QByteArray(difference + " in " + QByteArray::number(qulonglong(room))).constData());
    }
}

void TestFixedDecimal::writeSweep()
{
    // The fixed seed repeats the same run each time. The engine's numbers are laid down by the C++
    // standard but those of the distributions are not, so another standard library may test other
    // values.
    std::mt19937_64 random(26200);
    std::uniform_real_distribution<double> lon(124.0, 132.0), easting(-100000.0, 1300000.0);
    std::uniform_int_distribution<int> anyPrecision(0, 20), binaryExponent(-80, 70);
    Differences differences;
    int checked = 0;
    for (int i = 0; i < 300000; ++i) {
        double value;
        switch (i % 5) {
        case 0: // any bit pattern: every exponent, subnormals, infinities, NaNs
            value = std::bit_cast<double>(random());
            break;
        case 1:
            value = lon(random);
            break;
        case 2:
            value = easting(random);
            break;
        case 3: // 53 random bits at a random scale, often with few bits below the point
            // The shift leaves an integer below 2^53, which converts to double exactly. With a
            // binary exponent of 50 it is scaled by 2^-2, so the value ends in .00, .25, .50 or
            // .75, and ties at 0 or 1 decimals are common.
            value = std::ldexp(double(random() >> 11), binaryExponent(random) - 52);
            break;
        default: { // a decimal tie or a neighbour of one
            const int decimals = static_cast<int>(random() % 11);
            // For example 1234 with 4 decimals gives 1234.5 / 10000 = 0.12345, halfway between two
            // four-decimal numbers as nearly as a double can hold it.
            const double tie = (double(random() % 100000000) + 0.5) / std::pow(10.0, decimals);
            const int step = static_cast<int>(random() % 3) - 1;
            // Step 0 needs its own branch because 0 * kInf is NaN; -1 and 1 move to the
            // neighbouring double below or above.
            value = step == 0 ? tie : std::nextafter(tie, step * kInf);
        }
        }
        if (random() % 2)
            value = -value;
        // The list is built once per value, so anyPrecision is drawn once for each value and not
        // once per precision.
        for (int precision : {0, 1, 4, 10, 17, anyPrecision(random)}) {
            differences.Add(WriteDifference(value, precision));
            ++checked;
        }
    }
    // 300000 values times 6 precisions; change this together with the loop or the precision list.
    QCOMPARE(checked, 1800000);
    QVERIFY2(differences.count == 0,
             QByteArray(QByteArray::number(differences.count) + " differences, first:\n" + differences.first).constData());
}

void TestFixedDecimal::readsLikeFromChars_data()
{
    QTest::addColumn<QByteArray>("text");

    // What the tool reads.
    QTest::newRow("whole metres") << QByteArray("314885");
    QTest::newRow("metres") << QByteArray("311776.7348");
    QTest::newRow("degrees") << QByteArray("127.0346565370");
    QTest::newRow("17 digits") << QByteArray("127.03465653701234");
    QTest::newRow("negative") << QByteArray("-37.538528173172345");
    QTest::newRow("followed by a space") << QByteArray("127.5 37.5");
    QTest::newRow("followed by a tab") << QByteArray("127\t37");
    QTest::newRow("followed by CR") << QByteArray("548917\r");
    QTest::newRow("exponent") << QByteArray("3.8e1");
    QTest::newRow("exponent E+") << QByteArray("3.8E+01");
    QTest::newRow("exponent e-") << QByteArray("380e-1");
    // Signs and zeros.
    QTest::newRow("0") << QByteArray("0");
    QTest::newRow("-0") << QByteArray("-0");
    QTest::newRow("-0.000") << QByteArray("-0.000");
    // from_chars takes a minus sign but no plus, so this is an error with nothing used.
    QTest::newRow("leading +") << QByteArray("+1");
    QTest::newRow("+-1") << QByteArray("+-1");
    QTest::newRow("--1") << QByteArray("--1");
    QTest::newRow("leading zeros") << QByteArray("00012.5000");
    // Leading zeros are not significant digits: the value is 1.5, however many come first.
    QTest::newRow("many leading zeros") << QByteArray("000000000000000000000000000001.5");
    QTest::newRow("zeros after the point") << QByteArray("0.0000005");
    QTest::newRow("many zeros after the point") << QByteArray("0.000000000000000000000000000000000000000000000001");
    QTest::newRow("many trailing zeros") << QByteArray("1.000000000000000000000000000");
    // A zero stays zero whatever its exponent, so this is no range error.
    QTest::newRow("0e999999999") << QByteArray("0e999999999");
    QTest::newRow("0.0e-999") << QByteArray("0.0e-999");
    QTest::newRow("5e-7") << QByteArray("5e-7");
    // Where the point and digits may be missing.
    QTest::newRow(".5") << QByteArray(".5");
    QTest::newRow("-.5") << QByteArray("-.5");
    QTest::newRow("5.") << QByteArray("5.");
    QTest::newRow(".") << QByteArray(".");
    QTest::newRow("-") << QByteArray("-");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow(".e5") << QByteArray(".e5");
    QTest::newRow("1..5") << QByteArray("1..5");
    QTest::newRow("1.5.5") << QByteArray("1.5.5");
    // An exponent without digits is no exponent.
    QTest::newRow("1e") << QByteArray("1e");
    QTest::newRow("1e+") << QByteArray("1e+");
    QTest::newRow("1e-x") << QByteArray("1e-x");
    QTest::newRow("1.5E-2x") << QByteArray("1.5E-2x");
    QTest::newRow("1e5.3") << QByteArray("1e5.3");
    QTest::newRow("1e+-5") << QByteArray("1e+-5");
    // The exponent is 5 in spite of its length; its leading zeros must not be taken for an
    // overflow.
    QTest::newRow("long exponent") << QByteArray("1e0000000000000000000000005");
    // Not numbers, or not only.
    QTest::newRow("inf") << QByteArray("inf");
    QTest::newRow("-Infinity") << QByteArray("-Infinity");
    QTest::newRow("nan") << QByteArray("nan");
    QTest::newRow("nan(123)") << QByteArray("nan(123)");
    // The general format knows no hexadecimal: it reads the 0 and stops at the x.
    QTest::newRow("hex") << QByteArray("0x1p3");
    QTest::newRow("comma") << QByteArray("1,5");
    QTest::newRow("leading space") << QByteArray(" 1");
    QTest::newRow("letters after") << QByteArray("314885x");
    // Rounding to the nearest double, ties to even.
    QTest::newRow("0.1") << QByteArray("0.1");
    QTest::newRow("0.30000000000000004") << QByteArray("0.30000000000000004");
    QTest::newRow("2^53 + 1, a tie") << QByteArray("9007199254740993");
    // Doubles are 2 apart here, so the candidates are 9007199254740994 and 9007199254740996; the
    // second has the even significand. The row above goes down to 9007199254740992 by the same
    // rule.
    QTest::newRow("2^53 + 3, a tie") << QByteArray("9007199254740995");
    QTest::newRow("2^52 + 0.5, a tie") << QByteArray("4503599627370496.5");
    QTest::newRow("2^52 + 1.5, a tie") << QByteArray("4503599627370497.5");
    QTest::newRow("just above a tie") << QByteArray("4503599627370496.5000001");
    // Just above a tie by less than the quotient's last bit: only the remainder tells.
    QTest::newRow("2.0915825418124252") << QByteArray("2.0915825418124252");
    QTest::newRow("-756323.19125206006") << QByteArray("-756323.19125206006");
    QTest::newRow(".2372873992092340423e2") << QByteArray(".2372873992092340423e2");
    QTest::newRow("18 digits") << QByteArray("123456789012345678");
    QTest::newRow("19 digits") << QByteArray("1234567890123456789");
    // Larger than 2^63 but below 2^64, about 1.8e19, so these digits fit an unsigned 64-bit
    // integer and not a signed one.
    QTest::newRow("19 nines") << QByteArray("9999999999999999999");
    QTest::newRow("20 digits") << QByteArray("12345678901234567890");
    QTest::newRow("19 digits with a point") << QByteArray("0.1234567890123456789");
    QTest::newRow("many digits") << QByteArray("3.14159265358979323846264338327950288419716939937510");
    QTest::newRow("1e15") << QByteArray("1e15");
    // 10^22 is the largest power of ten a double holds exactly; 10^23 has to be rounded.
    QTest::newRow("1e22") << QByteArray("1e22");
    QTest::newRow("1e23") << QByteArray("1e23");
    // 5^27, the odd part of 10^27, still fits in 64 bits at about 7.5e18; 5^28, about 3.7e19, does
    // not.
    QTest::newRow("1e27") << QByteArray("1e27");
    QTest::newRow("1e28") << QByteArray("1e28");
    QTest::newRow("1e-22") << QByteArray("1e-22");
    QTest::newRow("1e-27") << QByteArray("1e-27");
    QTest::newRow("1e-28") << QByteArray("1e-28");
    QTest::newRow("17 digits e-27") << QByteArray("12345678901234567e-27");
    QTest::newRow("19 digits e27") << QByteArray("1234567890123456789e27");
    // Out of range: errors as from_chars reports them.
    QTest::newRow("1e999") << QByteArray("1e999");
    QTest::newRow("-1e999") << QByteArray("-1e999");
    QTest::newRow("1e-400") << QByteArray("1e-400");
    // Less than half the smallest subnormal, which is about 4.94e-324, so it rounds to zero;
    // 4.9e-324 in the next row rounds to that subnormal.
    QTest::newRow("2e-324") << QByteArray("2e-324");
    QTest::newRow("smallest subnormal") << QByteArray("4.9e-324");
    QTest::newRow("smallest normal") << QByteArray("2.2250738585072014e-308");
    QTest::newRow("largest") << QByteArray("1.7976931348623157e308");
    // Past the midpoint between the largest double and the next power of two, so it rounds out of
    // range instead of back to the largest.
    QTest::newRow("past the largest") << QByteArray("1.7976931348623159e308");
}

void TestFixedDecimal::readsLikeFromChars()
{
    QFETCH(QByteArray, text);
    const QByteArray difference = ReadDifference(text);
    QVERIFY2(difference.isEmpty(), difference.constData());
}

void TestFixedDecimal::readsTheToolsNumbers_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("used");

    QTest::newRow("whole metres") << QByteArray("314885 548917") << 314885.0 << 6;
    QTest::newRow("degrees") << QByteArray("127.0346565370") << 127.0346565370 << 14;
    QTest::newRow("-0") << QByteArray("-0") << -0.0 << 2;
    QTest::newRow("exponent") << QByteArray("3.8e1") << 38.0 << 5;
    // The e and the sign are given back when no digit follows, so only the 2 counts as used.
    QTest::newRow("no exponent digits") << QByteArray("2e+") << 2.0 << 1;
    QTest::newRow("tie to even") << QByteArray("9007199254740993") << 9007199254740992.0 << 16;
}

// The fast path itself, in plain values (the same as from_chars, as readsLikeFromChars shows).
void TestFixedDecimal::readsTheToolsNumbers()
{
    QFETCH(QByteArray, text);
    QFETCH(double, value);
    QFETCH(int, used);
    double read = 0;
    const std::from_chars_result r = DecimalFromChars(text.constData(), text.constData() + text.size(), read);
    QCOMPARE(int(r.ec), 0);
    QCOMPARE(int(r.ptr - text.constData()), used);
    // QCOMPARE on two doubles allows a small relative difference and takes -0 for 0; comparing the
    // bits makes the check exact.
    QCOMPARE(std::bit_cast<std::uint64_t>(read), std::bit_cast<std::uint64_t>(value));
}

void TestFixedDecimal::readSweep()
{
    std::mt19937_64 random(26200);
    std::uniform_real_distribution<double> lon(124.0, 132.0), easting(-100000.0, 1300000.0);
    // Up to 22 digits passes the 19 that always fit in 64 bits, and the exponents reach beyond 27
    // on both sides.
    std::uniform_int_distribution<int> decimals(0, 17), digitCount(1, 22), decimalExponent(-35, 35);
    Differences differences;
    int checked = 0;
    char text[400];
    for (int i = 0; i < 300000; ++i) {
        double value;
        switch (i % 3) {
        case 0:
            value = std::bit_cast<double>(random());
            break;
        case 1:
            value = lon(random);
            break;
        default:
            value = easting(random);
        }
        // The shortest text that reads back (up to 17 digits), fixed decimals, scientific.
        const auto shortest = std::to_chars(text, text + sizeof text, value).ptr;
        // QByteArray copies the characters, so text can be overwritten by the next conversion. Its
        // 400 characters are enough for the longest, a fixed text of 328.
        differences.Add(ReadDifference(QByteArray(text, int(shortest - text))));
        const auto fixed = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals(random)).ptr;
        differences.Add(ReadDifference(QByteArray(text, int(fixed - text))));
        const auto scientific =
            std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, decimals(random)).ptr;
        differences.Add(ReadDifference(QByteArray(text, int(scientific - text))));
        // Random digits with a point somewhere and an exponent now and then.
        std::string digits;
        for (int n = digitCount(random); n > 0; --n)
            digits += char('0' + random() % 10);
        // The position may be 0 or the very end, so texts like .407 and 407. occur too.
        if (random() % 2)
            digits.insert(random() % (digits.size() + 1), 1, '.');
        // The exponent is added after the point is placed, so the point cannot land inside it; the
        // sign comes last and therefore stands in front of everything, as in -4.07e-12.
        if (random() % 3 == 0)
            digits += 'e' + std::to_string(decimalExponent(random));
        if (random() % 2)
            digits.insert(0, 1, '-');
        differences.Add(ReadDifference(QByteArray::fromStdString(digits)));
        // Three writings of value and one random text in each pass, which makes the 1200000
        // checked below.
        checked += 4;
    }
    QCOMPARE(checked, 1200000);
    QVERIFY2(differences.count == 0,
             QByteArray(QByteArray::number(differences.count) + " differences, first:\n" + differences.first).constData());
}

// The generated main creates no GUI application, so the test runs without a display.
QTEST_GUILESS_MAIN(TestFixedDecimal)
#include "tst_fixed_decimal.moc"
