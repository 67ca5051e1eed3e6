// Text cutting and number reading for every received line, page callback and table value.
// These run on the hot path of the server link, so they walk the characters once, reserve
// their results and use no regular expressions.

#include "common/TextNumbers.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include <QVarLengthArray>

namespace {

bool IsTrimmed(QChar c) { return c.unicode() <= 0x20; }
bool IsDigit(QChar c) { return c.unicode() >= u'0' && c.unicode() <= u'9'; }
bool IsLineBreak(QChar c) { return c.unicode() == u'\r' || c.unicode() == u'\n'; }

// Returns a view into the caller's characters, so the text must outlive it. Text made up only of
// trimmed characters gives an empty view.
QStringView TrimView(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && IsTrimmed(text[begin]))
        ++begin;
    while (end > begin && IsTrimmed(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin);
}

// Keeps the digits and a minus sign only if it is the first character after trimming: "-12a3"
// gives "-123", "1-2" gives "12". A minus without digits gives an empty text, so callers can take
// empty to mean no number.
QString DigitsOnlyView(QStringView text)
{
    const QStringView trimmed = TrimView(text);
    QString result;
    if (trimmed.isEmpty())
        return result;
    result.reserve(trimmed.size());
    if (trimmed.front() == u'-')
        result.append(u'-');
    for (QChar c : trimmed)
        if (IsDigit(c))
            result.append(c);
    if (result.size() == 1 && result.front() == u'-')
        result.clear();
    return result;
}

// Fixed-width fields with leading zeros; an empty style gives the compact form.
QString FormatDate(const QString& style, const QDateTime& when, bool withTime)
{
    // An invalid time gives an empty text rather than a row of meaningless fields.
    if (!when.isValid())
        return {};
    // Only whether the style is empty matters; its characters are not used. With "-" 5 March 2024
    // reads "2024-03-05", with an empty style "20240305".
    const bool separated = !style.isEmpty();
    const QDate date = when.date();
    const QTime time = when.time();
    char buffer[32];
    int length;
    if (withTime) {
        length = std::snprintf(buffer, sizeof buffer,
                               separated ? "%04d-%02d-%02d %02d:%02d:%02d" : "%04d%02d%02d%02d%02d%02d",
                               date.year(), date.month(), date.day(), time.hour(), time.minute(), time.second());
    } else {
        length = std::snprintf(buffer, sizeof buffer, separated ? "%04d-%02d-%02d" : "%04d%02d%02d",
                               date.year(), date.month(), date.day());
    }
    if (length <= 0)
        return {};
    // snprintf returns the length it wanted to write, which may exceed the buffer, so it is capped
    // at the characters actually stored.
    return QString::fromLatin1(buffer, qMin<int>(length, int(sizeof buffer) - 1));
}

// A field separator that is a quotation mark never ends a field.
bool EndsField(QChar c, QChar separator, bool separatorCounts)
{
    return IsLineBreak(c) || (separatorCounts && c == separator);
}

} // namespace

QString TrimText(const QString& text)
{
    const QStringView trimmed = TrimView(text);
    // Nothing was cut, so the shared string is returned without building a new one.
    if (trimmed.size() == text.size())
        return text;
    return trimmed.toString();
}

// Counts only non-empty fields, from 0, and treats line breaks as separators too: in "a||b" index
// 1 is "b", not the gap. A field of spaces still counts and comes back empty. An index past the
// last field gives an empty text.
QString TokenAt(const QString& text, int index, QChar separator)
{
    if (index < 0)
        return {};
    const bool separatorCounts = separator != u'"' && separator != u'\'';
    const qsizetype size = text.size();
    qsizetype pos = 0;
    int field = 0;
    while (pos < size) {
        // Line breaks at the start of a field are skipped.
        while (pos < size && IsLineBreak(text[pos]))
            ++pos;
        const qsizetype begin = pos;
        while (pos < size && !EndsField(text[pos], separator, separatorCounts))
            ++pos;
        if (pos > begin) {
            if (field == index)
                return TrimView(QStringView(text).sliced(begin, pos - begin)).toString();
            ++field;
        }
        if (pos < size)
            ++pos;  // past the character that ended the field
    }
    return {};
}

QString TextBefore(const QString& text, QChar separator)
{
    if (text.isEmpty())
        return {};
    if (separator.isNull())
        separator = u':';
    if (text.front() == separator)
        return {};
    const qsizetype at = text.indexOf(separator);
    // Without a separator the whole text counts as the part before it.
    const QStringView before = at < 0 ? QStringView(text) : QStringView(text).first(at);
    return TrimView(before).toString();
}

void SplitBy(const QString& text, QStringList& list, const QString& separator)
{
    list.clear();
    if (separator.isEmpty()) {
        if (!text.isEmpty())
            list.append(text);
        return;
    }
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = text.indexOf(separator, from);
        if (at < 0)
            break;
        list.append(text.sliced(from, at - from));
        from = at + separator.size();
    }
    // An empty piece between two separators is kept, but one after the last separator is not:
    // "a,,b," gives "a", "" and "b". An empty text gives an empty list.
    if (from < text.size())
        list.append(text.sliced(from));
}

QString DigitsOnly(const QString& text)
{
    return DigitsOnlyView(text);
}

QString DecimalOnly(const QString& text)
{
    const QStringView trimmed = TrimView(text);
    QString result;
    if (trimmed.isEmpty())
        return result;
    result.reserve(trimmed.size());
    if (trimmed.front() == u'-')
        result.append(u'-');
    // Characters that are neither digits nor points are dropped, so "1,234.5 km" gives "1234.5"
    // and "1e5" gives "15". Two points make the number ambiguous, and "1.2.3" gives an empty text.
    int points = 0;
    bool anyDigit = false;
    for (QChar c : trimmed) {
        if (IsDigit(c)) {
            result.append(c);
            anyDigit = true;
        } else if (c == u'.') {
            result.append(c);
            ++points;
        }
    }
    if (!anyDigit || points > 1)
        result.clear();
    return result;
}

QString IntegerText(const QString& text, const QString& defaultText)
{
    const QString decimal = DecimalOnly(text);
    const qsizetype point = decimal.indexOf(u'.');
    // The fraction is cut, not rounded: "12.9" gives "12". Nothing before the point, as in ".5",
    // yields the default. DigitsOnlyView also removes the lone minus left from "-.5".
    const QString digits = DigitsOnlyView(point < 0 ? QStringView(decimal) : QStringView(decimal).first(point));
    return digits.isEmpty() ? defaultText : digits;
}

QString NumberText(const QString& text, const QString& defaultText)
{
    QString decimal = DecimalOnly(text);
    return decimal.isEmpty() ? defaultText : decimal;
}

qint64 ToInt64(const QString& text)
{
    const QString digits = IntegerText(text, QStringLiteral("0"));
    qsizetype pos = 0;
    const bool negative = digits.startsWith(u'-');
    if (negative)
        pos = 1;
    // Accumulate the magnitude unsigned, so that -9223372036854775808 is still in range.
    const quint64 limit = negative ? quint64(std::numeric_limits<qint64>::max()) + 1
                                   : quint64(std::numeric_limits<qint64>::max());
    quint64 magnitude = 0;
    for (; pos < digits.size(); ++pos) {
        const unsigned digit = digits[pos].unicode() - u'0';
        // Tests before multiplying, so magnitude never passes the limit. For positive numbers the
        // last step from 922337203685477580 accepts the digit 7 and refuses 8.
        if (magnitude > (limit - digit) / 10)
            throw NumberRangeError("number beyond the 64-bit range: " + digits.toStdString());
        magnitude = magnitude * 10 + digit;
    }
    if (negative)
        return magnitude == 0 ? 0 : qint64(0 - magnitude);
    return qint64(magnitude);
}

double ToFloat(const QString& text, int decimals)
{
    const QString number = NumberText(text, QStringLiteral("0"));
    qsizetype length = number.size();
    const qsizetype point = number.indexOf(u'.');
    // Surplus decimals are cut before conversion, not rounded: "37.5665" with 2 decimals is read
    // as 37.56. A negative count keeps them all.
    if (point >= 0 && decimals >= 0)
        length = qMin(length, point + 1 + decimals);

    // The filtered text is ASCII only: digits, one leading minus, at most one point.
    QVarLengthArray<char, 64> ascii(length);
    for (qsizetype i = 0; i < length; ++i)
        ascii[i] = char(number[i].unicode());
    const char* first = ascii.data();
    const char* last = first + length;
    double value = 0.0;
    // Unlike strtod, from_chars ignores the locale, so the point is the decimal mark everywhere.
    const auto [end, error] = std::from_chars(first, last, value, std::chars_format::fixed);
    if (error == std::errc::result_out_of_range) {
        // Too many digits for a double: as a C conversion would, give the signed limit
        // for a large number and zero for one too small to show.
        const bool negative = number.startsWith(u'-');
        bool large = false;
        // A nonzero digit before the point means the number was too large; otherwise it was too
        // close to zero.
        for (const char* c = first; c != last && *c != '.'; ++c)
            if (*c >= '1' && *c <= '9')
                large = true;
        value = large ? std::numeric_limits<double>::infinity() : 0.0;
        return negative ? -value : value;
    }
    if (error != std::errc())
        return 0.0;
    (void)end;
    return value;
}

qint64 FloatToInt64(double value)
{
    // [-2^63, 2^63) is exactly the range whose truncation fits; outside it (and for NaN)
    // the conversion has no value, so it is reported like ToInt64's overflow.
    constexpr double limit = 9223372036854775808.0;
    // Written as a negated range test because every comparison with NaN is false, which sends NaN
    // to the throw as well.
    if (!(value >= -limit && value < limit))
        throw NumberRangeError("value beyond the 64-bit range");
    return qint64(std::trunc(value));
}

QString DateTimeText(const QString& style, const QDateTime& when)
{
    return FormatDate(style, when, true);
}

QString DateText(const QString& style, const QDateTime& when)
{
    return FormatDate(style, when, false);
}

QString CoordText(double value)
{
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
    // Negative zero compares equal too, so it never shows as "-0".
    if (value == 0.0)
        return QStringLiteral("0");

    // 15 significant digits as d.dddddddddddddde±x, then placed without an exponent.
    char sci[40];
    const auto [sciEnd, error] = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific, 14);
    if (error != std::errc())
        return QString::number(value, 'f', 6);
    const char* p = sci;
    const bool negative = *p == '-';
    if (negative)
        ++p;
    char mantissa[16];
    int count = 0;
    for (; p != sciEnd && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9')
            mantissa[count++] = *p;
    int exponent = 0;
    // from_chars does not accept a leading plus, so the one in "e+02" is stepped over.
    if (p != sciEnd)
        std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), sciEnd, exponent);
    // Padding zeros go: 126.978 arrives as 126978000000000 with exponent 2 and keeps the digits
    // 126978. One digit always stays.
    while (count > 1 && mantissa[count - 1] == '0')
        --count;

    QString result;
    result.reserve(count + qAbs(exponent) + 3);
    if (negative)
        result.append(u'-');
    if (exponent < 0) {
        result.append(u"0.");
        // Adds the zeros between the point and the first digit: 0.00125 has exponent -3, so two
        // zeros precede 125.
        for (int i = -1; i > exponent; --i)
            result.append(u'0');
        for (int i = 0; i < count; ++i)
            result.append(QLatin1Char(mantissa[i]));
    } else {
        // The integer part takes exponent + 1 digits, filled with zeros once the mantissa runs
        // out: 1500 has the digits 15 and exponent 3, giving "1500". Digits left over become the
        // fraction.
        for (int i = 0; i <= exponent; ++i)
            result.append(i < count ? QLatin1Char(mantissa[i]) : QLatin1Char('0'));
        if (count > exponent + 1) {
            result.append(u'.');
            for (int i = exponent + 1; i < count; ++i)
                result.append(QLatin1Char(mantissa[i]));
        }
    }
    return result;
}

QString HtmlEscaped(const QString& text)
{
    QString result;
    result.reserve(text.size() + text.size() / 8);
    // One pass over the source text, so the ampersands of inserted references are not escaped
    // again. Text that already holds "&lt;" does become "&amp;lt;", so escape a text only once.
    for (QChar c : text) {
        switch (c.unicode()) {
        case u'&': result.append(u"&amp;"); break;
        case u'<': result.append(u"&lt;"); break;
        case u'>': result.append(u"&gt;"); break;
        case u'"': result.append(u"&quot;"); break;
        case u'\'': result.append(u"&#39;"); break;
        default: result.append(c);
        }
    }
    return result;
}
