#pragma once
// What the history store's parts (the shared core, the file's, the office's) say alike:
// errors in a sentence, text values bound as text, and the days positions are kept by on the
// office database.

#include <QSqlError>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace StoreValues {

inline QString Text(const QSqlError& error)
{
    return error.text().trimmed();
}

// Text columns hold text: a null string from the wire is stored as an empty one.
inline QVariant TextValue(const QString& text)
{
    return text.isNull() ? QVariant(QString(QLatin1String(""))) : QVariant(text);
}

constexpr qint64 kDayMs = 24LL * 3600 * 1000;

// The day (UTC, since the epoch) a time falls on.
inline qint64 DayOf(qint64 t)
{
    return t >= 0 ? t / kDayMs : (t - kDayMs + 1) / kDayMs;
}

// n placeholders for an IN list: "?,?,?".
inline QString Placeholders(qsizetype n)
{
    QStringList marks;
    marks.fill(QStringLiteral("?"), n);
    return marks.join(QLatin1Char(','));
}

}  // namespace StoreValues
