// The reader's side of the event log and the delivery rounds: events by time and after the
// last one seen, who marked them handled, and the rounds of business days.

#include "history/core/HistoryReader.h"

#include "history/core/HistorySchema.h"
#include "history/core/StoreValues.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>

using StoreValues::Placeholders;

namespace {

// 5 March 2024 is bound as 2024-03-05, the same text form RoundOf parses back into a QDate.
QString DayText(const QDate& day)
{
    return day.toString(Qt::ISODate);
}

// A row of SELECT kRoundColumns FROM rounds.
const QString kRoundColumns = QStringLiteral(
    "phone, name, day, left_at, back_at, finished, distance_m, top_kmh, farthest_m, farthest_x, farthest_y, stops");

// Values are taken by position, so the indexes must follow the order of kRoundColumns: a column
// put in the middle there shifts every later one here without an error.
HistoryRound RoundOf(const QSqlQuery& q)
{
    HistoryRound h;
    h.phone = q.value(0).toString();
    h.name = q.value(1).toString();
    h.day = QDate::fromString(q.value(2).toString(), Qt::ISODate);
    DeliveryRound& r = h.round;
    r.left = q.value(3).toLongLong();
    r.back = q.value(4).toLongLong();
    r.finished = q.value(5).toInt() != 0;
    r.distanceM = q.value(6).toDouble();
    r.topKmh = q.value(7).toDouble();
    r.farthestM = q.value(8).toDouble();
    r.farthestX = q.value(9).toLongLong();
    r.farthestY = q.value(10).toLongLong();
    // The stops are kept as JSON text. An entry that is not an array of four is skipped and text
    // that does not parse gives no stops, so the rest of the round is still returned.
    r.stops = HistorySchema::stopsFromStored(q.value(11).toString());
    return h;
}

// A row of kEventSelect: the event with who handled it, if anyone did.
const QString kEventSelect = QStringLiteral(
    "SELECT e.t, e.kind, e.phone, e.name, e.text, e.id, h.by_login, h.by_host, h.at FROM events e"
    " LEFT JOIN event_handled h ON h.store = e.store AND h.t = e.t AND h.kind = e.kind AND h.phone = e.phone");

// An event nobody marked has NULLs from the left join, which become empty strings and a handledAt
// of 0. The key of event_handled allows one mark for a store, time, kind and phone, so the join
// never doubles an event; two events alike in all four show the same mark.
HistoryEvent EventOf(const QSqlQuery& q)
{
    HistoryEvent e{q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString(),
                   q.value(4).toString()};
    e.id = q.value(5).toLongLong();
    e.handledBy = q.value(6).toString();
    e.handledHost = q.value(7).toString();
    e.handledAt = q.value(8).toLongLong();
    return e;
}

}  // namespace

// A failed open or query gives the same empty list as a range without events; errorText() holds
// the last failure.
QList<HistoryEvent> HistoryReader::events(qint64 fromT, qint64 toT, const QStringList& kinds, int newest)
{
    QList<HistoryEvent> rows;
    if (!open())
        return rows;
    QString sql = kEventSelect + QStringLiteral(" WHERE e.t BETWEEN ? AND ?");
    if (!kinds.isEmpty())
        sql += QStringLiteral(" AND e.kind IN (%1)").arg(Placeholders(kinds.size()));
    // LIMIT keeps the first rows of the order, so the latest ones are read newest first and turned
    // round at the end: of times 10, 20 and 30 with newest 2, the query gives 30, 20 and the
    // caller gets 20, 30. The id settles the order of events in the same millisecond.
    sql += newest > 0 ? QStringLiteral(" ORDER BY e.t DESC, e.id DESC LIMIT %1").arg(newest)
                      : QStringLiteral(" ORDER BY e.t, e.id");
    // Bound in the order of the question marks: the two times first, then one value for each kind.
    QVariantList values{fromT, toT};
    for (const QString& kind : kinds)
        values << kind;
    QSqlQuery q(m_db);
    if (!run(q, sql, values, QStringLiteral("reading events")))
        return rows;
    while (q.next())
        rows.append(EventOf(q));
    if (newest > 0)
        std::reverse(rows.begin(), rows.end());
    return rows;
}

// Selects by the stored business day, not by left_at, so a round that runs past midnight stays
// with the day it was recorded for.
QList<HistoryRound> HistoryReader::rounds(const QDate& firstDay, const QDate& lastDay, const QStringList& phones)
{
    QList<HistoryRound> rows;
    if (!open())
        return rows;
    // yyyy-MM-dd sorts as the days do: a range of days is a range of the day index.
    QString sql = QStringLiteral("SELECT %1 FROM rounds WHERE day BETWEEN ? AND ?").arg(kRoundColumns);
    // With no phones the condition is left out altogether, since PostgreSQL rejects an empty IN
    // list.
    if (!phones.isEmpty())
        sql += QStringLiteral(" AND phone IN (%1)").arg(Placeholders(phones.size()));
    sql += QStringLiteral(" ORDER BY phone, left_at");
    QVariantList values{DayText(firstDay), DayText(lastDay)};
    for (const QString& phone : phones)
        values << phone;
    QSqlQuery q(m_db);
    if (!run(q, sql, values, QStringLiteral("reading rounds")))
        return rows;
    while (q.next())
        rows.append(RoundOf(q));
    return rows;
}

QHash<QString, int> HistoryReader::finishedRoundCounts(const QDate& day)
{
    QHash<QString, int> counts;
    if (!open())
        return counts;
    QSqlQuery q(m_db);
    if (!run(q, QStringLiteral("SELECT phone, count(*) FROM rounds WHERE day = ? AND finished = 1 GROUP BY phone"),
             {DayText(day)}, QStringLiteral("counting rounds")))
        return counts;
    // GROUP BY gives one row a phone, so no insert replaces another.
    while (q.next())
        counts.insert(q.value(0).toString(), q.value(1).toInt());
    return counts;
}

// Goes by id rather than time, so an event stored late with an earlier time is still found. With
// ids 5, 6 and 9, afterId 5 and max 2 give 6 and 9, and the next call passes 9.
QList<HistoryEvent> HistoryReader::eventsAfter(qint64 afterId, int max)
{
    QList<HistoryEvent> rows;
    if (!open())
        return rows;
    QSqlQuery q(m_db);
    // At least one row is asked for, because SQLite takes a negative LIMIT as no limit.
    if (!run(q, kEventSelect + QStringLiteral(" WHERE e.id > ? ORDER BY e.id LIMIT %1").arg(qMax(1, max)), {afterId},
             QStringLiteral("reading events")))
        return rows;
    while (q.next())
        rows.append(EventOf(q));
    return rows;
}

// Filters by when the mark was made, not by the event's time. The bound is inclusive, so a caller
// passing the last time it saw gets that mark again, along with others of the same millisecond.
QList<HandledMark> HistoryReader::handledSince(qint64 at)
{
    QList<HandledMark> marks;
    if (!open())
        return marks;
    QSqlQuery q(m_db);
    if (!run(q, QStringLiteral("SELECT t, kind, phone, by_login, by_host, at FROM event_handled WHERE at >= ? ORDER BY at"),
             {at}, QStringLiteral("reading handled events")))
        return marks;
    while (q.next())
        marks.append({q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString(),
                      q.value(4).toString(), q.value(5).toLongLong()});
    return marks;
}
