#pragma once
// The monitor's one way of cutting texts and reading numbers out of texts that may hold
// anything: a malformed number reads as the default, never as a failure.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <stdexcept>

// Raised by ToInt64 for a digit string beyond the signed 64-bit range.
class NumberRangeError : public std::overflow_error {
public:
    using std::overflow_error::overflow_error;
};

// Removes every character up to and including the space (U+0000..U+0020) from both ends.
QString TrimText(const QString& text);

QString TokenAt(const QString& text, int index, QChar separator);
QString TextBefore(const QString& text, QChar separator);          // QChar(0) means ':'
void SplitBy(const QString& text, QStringList& list, const QString& separator);
QString DigitsOnly(const QString& text);
QString DecimalOnly(const QString& text);
QString IntegerText(const QString& text, const QString& defaultText);
QString NumberText(const QString& text, const QString& defaultText);
qint64 ToInt64(const QString& text);                                // throws NumberRangeError
double ToFloat(const QString& text, int decimals);
qint64 FloatToInt64(double value);
QString DateTimeText(const QString& style, const QDateTime& when);
QString DateText(const QString& style, const QDateTime& when);

// A map coordinate as the page takes it: shortest general form, up to 15 significant
// digits, "." as decimal point, no grouping, no exponent.
QString CoordText(double value);

// Escapes & < > " ' as character references, so a text shows as plain text inside markup.
QString HtmlEscaped(const QString& text);
