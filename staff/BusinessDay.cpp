/*
 * Finds a moment's business day by setting the local clock back by the start time and taking the
 * date, then checks it against the day's real span. dayOf() keeps that span for begins(), ends()
 * and its own next call.
 */
#include "staff/BusinessDay.h"

#include <QDateTime>
#include <QTime>

#include <algorithm>
#include <utility>

BusinessDay::BusinessDay(int startMinutes) : m_startMinutes(std::clamp(startMinutes, 0, 24 * 60 - 1)) {}

std::pair<qint64, qint64> BusinessDay::spanOf(const QDate& day) const
{
    const QTime start(m_startMinutes / 60, m_startMinutes % 60);
    // The end is built from the next date, not by adding 24 hours, so a day with a clock change
    // comes out shorter or longer.
    return {QDateTime(day, start).toMSecsSinceEpoch(), QDateTime(day.addDays(1), start).toMSecsSinceEpoch()};
}

QDate BusinessDay::dayOf(qint64 wall)
{
    if (m_begin < m_end && wall >= m_begin && wall < m_end)
        return m_day;
    // With a start of 360 minutes, 02:00 on the 5th becomes 20:00 on the 4th, so the 4th is the
    // day.
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(wall).addSecs(-qint64(m_startMinutes) * 60);
    m_day = local.date();
    std::tie(m_begin, m_end) = spanOf(m_day);
    // A moment the local clock skips or doubles (a daylight-saving change) lands on the day
    // whose span holds it.
    if (wall < m_begin) {
        m_day = m_day.addDays(-1);
        std::tie(m_begin, m_end) = spanOf(m_day);
    } else if (wall >= m_end) {
        m_day = m_day.addDays(1);
        std::tie(m_begin, m_end) = spanOf(m_day);
    }
    return m_day;
}
