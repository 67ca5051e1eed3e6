#pragma once
// Which business day a moment belongs to: stores that deliver late count the night with the
// evening it began, so a day runs from its start time (local) to the same time the next
// day. The span of the last day asked is kept, so asking for each report costs a compare.

#include <QDate>
#include <QtGlobal>

class BusinessDay {
public:
    // startMinutes: local time the day begins, in minutes after midnight (0 … 1439).
    explicit BusinessDay(int startMinutes = 6 * 60);

    // The business day of the moment (ms since the epoch, UTC).
    QDate dayOf(qint64 wall);
    // Where the day of the last dayOf() begins and ends (ms since the epoch, UTC).
    qint64 begins() const { return m_begin; }
    qint64 ends() const { return m_end; }
    // The span of a business day (ms since the epoch, UTC): [first, second).
    std::pair<qint64, qint64> spanOf(const QDate& day) const;
    int startMinutes() const { return m_startMinutes; }

private:
    int m_startMinutes;
    QDate m_day;
    qint64 m_begin = 0;
    qint64 m_end = 0;  // m_begin == m_end: nothing asked yet
};
