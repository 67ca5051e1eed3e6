/*
 * Keeps a bounded list of events, newest first, and serves it to Qt views as a table. Whatever
 * puts rows in keeps them in falling order of t, because rowOf and setHandled find an event by
 * binary search on that order. Changes to the rows are wrapped in the matching begin/end or
 * dataChanged signals, and trim cuts the oldest rows once an insertion has passed the bound. The
 * static text helpers hold no state, so code outside the model can use the same wording.
 */
#include "monitor/events/EventLogModel.h"

#include <QDateTime>

#include <algorithm>

// A bound of 0 or less is raised to 1, so the log can always hold at least the newest event.
EventLogModel::EventLogModel(QObject* parent, int maxRows)
    : QAbstractTableModel(parent), m_maxRows(qMax(1, maxRows))
{
}

QString EventLogModel::kindLabel(const QString& kind)
{
    if (kind == StaffEvent::linkDropped()) return QStringLiteral("연결 끊김");
    if (kind == StaffEvent::linkRestored()) return QStringLiteral("연결 복구");
    if (kind == StaffEvent::joined()) return QStringLiteral("접속");
    if (kind == StaffEvent::left()) return QStringLiteral("접속 해제");
    if (kind == StaffEvent::stale()) return QStringLiteral("지연");
    if (kind == StaffEvent::lost()) return QStringLiteral("끊김");
    if (kind == StaffEvent::stopped()) return QStringLiteral("정지");
    if (kind == StaffEvent::arrived()) return QStringLiteral("매장 도착");
    if (kind == StaffEvent::departed()) return QStringLiteral("매장 출발");
    if (kind == StaffEvent::overspeed()) return QStringLiteral("과속");
    if (kind == StaffEvent::overspeedEnd()) return QStringLiteral("과속 끝");
    if (kind == StaffEvent::reportFiled()) return QStringLiteral("리포트 저장");
    if (kind == StaffEvent::reportFailed()) return QStringLiteral("리포트 저장 실패");
    // A kind with no label shows as it was stored, so its row is never blank.
    return kind;
}

QStringList EventLogModel::kinds()
{
    return {StaffEvent::linkDropped(), StaffEvent::linkRestored(), StaffEvent::joined(),
            StaffEvent::left(),        StaffEvent::stale(),        StaffEvent::lost(),
            StaffEvent::stopped(),     StaffEvent::arrived(),      StaffEvent::departed(),
            StaffEvent::overspeed(),   StaffEvent::overspeedEnd(), StaffEvent::reportFiled(),
            StaffEvent::reportFailed()};
}

QString EventLogModel::timeText(qint64 t, const QDateTime& now)
{
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(t).toLocalTime();
    // Both dates are taken in local time before they are compared: an event of 23:59:59 gains its
    // date as soon as the local day turns, even seconds later.
    if (when.date() == now.toLocalTime().date())
        return when.toString(QStringLiteral("HH:mm:ss"));
    return when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString EventLogModel::memberText(const StaffEvent& event)
{
    if (event.name.isEmpty())
        return event.phone;
    if (event.phone.isEmpty())
        return event.name;
    return QStringLiteral("%1 (%2)").arg(event.name, event.phone);
}

QString EventLogModel::handlerText(const StaffEvent& event)
{
    if (event.handledHost.isEmpty())
        return event.handledBy;
    return QStringLiteral("%1 (%2)").arg(event.handledBy, event.handledHost);
}

QString EventLogModel::handledText(const StaffEvent& event, const QDateTime& now)
{
    if (!event.handled())
        return {};
    return handlerText(event) + QLatin1Char(' ') + timeText(event.handledAt, now);
}

void EventLogModel::add(const StaffEvent& event)
{
    // Newest first; an event equal in time to the top goes above it (it came later).
    const auto at = std::find_if(m_rows.cbegin(), m_rows.cend(),
                                 [&](const StaffEvent& row) { return row.t <= event.t; });
    // With rows at 30, 20, 10 and an event at 20, the search stops at row 1, so the new event goes
    // above the older 20. An event older than all rows gets the index past the last one.
    const int row = int(at - m_rows.cbegin());
    if (row >= m_maxRows)
        return;  // older than everything a full log keeps
    beginInsertRows({}, row, row);
    m_rows.insert(row, event);
    endInsertRows();
    // A full log holds one row too many for a moment; the insertion is finished before trim starts
    // a removal of its own, as the model's signals must not nest.
    trim();
}

// Merges the sorted batch into the rows in one pass downwards. With rows 30, 10 and arrivals 20,
// 25, 5, the batch becomes 25, 20, 5; 25 and 20 go in together as rows 1 and 2, then 5 goes below
// the 10 as row 4: two insertions for three events.
void EventLogModel::add(QList<StaffEvent> events)
{
    if (events.size() == 1) {
        add(events.first());
        return;
    }
    // Newest first; of equal times the later arrival goes above, as one at a time would.
    std::reverse(events.begin(), events.end());
    // The sort must be stable: it keeps the reversed order among equal times, which is what puts
    // the later arrival above.
    std::stable_sort(events.begin(), events.end(),
                     [](const StaffEvent& a, const StaffEvent& b) { return a.t > b.t; });
    // Each run of events that goes above the same row is one insertion; an event goes above
    // the first row not newer than it, as add(event) puts it.
    qsizetype row = 0;
    qsizetype next = 0;
    while (next < events.size()) {
        while (row < m_rows.size() && m_rows.at(row).t > events.at(next).t)
            ++row;
        if (row >= m_maxRows)
            break;  // older than everything a full log keeps
        qsizetype end = next + 1;
        // At the end of the rows there is nothing left to land above, so all remaining events join
        // this run.
        while (end < events.size() && (row == m_rows.size() || events.at(end).t >= m_rows.at(row).t))
            ++end;
        // The run is cut at the bound: with 5000 rows allowed and row at 4998, a run of ten puts
        // in two. As row is below the bound here, at least one event goes in and the loop moves
        // on.
        end = std::min(end, next + (m_maxRows - row));
        beginInsertRows({}, int(row), int(row + end - next - 1));
        // One gap is opened for the whole run, so the rows below shift once. The blank events are
        // filled before endInsertRows, so views told of the insertion read the real ones.
        m_rows.insert(row, end - next, StaffEvent());
        std::move(events.begin() + next, events.begin() + end, m_rows.begin() + row);
        endInsertRows();
        // Steps over the run just put in, so row again points at the old row the run landed above.
        row += end - next;
        next = end;
    }
    trim();
}

int EventLogModel::rowOf(const StaffEvent& e) const
{
    // Newest first: the event is among those of its time.
    auto it = std::partition_point(m_rows.cbegin(), m_rows.cend(), [&e](const StaffEvent& row) { return row.t > e.t; });
    for (; it != m_rows.cend() && it->t == e.t; ++it)
        if (it->sameEvent(e))
            return int(it - m_rows.cbegin());
    // Reached as well when events of that time exist but none of them is the same event.
    return -1;
}

bool EventLogModel::remove(const StaffEvent& e)
{
    const int row = rowOf(e);
    if (row < 0)
        return false;
    beginRemoveRows({}, row, row);
    m_rows.removeAt(row);
    endRemoveRows();
    return true;
}

bool EventLogModel::replace(const StaffEvent& shown, const StaffEvent& by)
{
    const int row = rowOf(shown);
    if (row < 0)
        return false;
    // Equal times count as in order. With rows 30, 20, 10, replacing the 20 by an event at 25
    // stays in row 1, while one at 35 has to move to the top.
    const bool keepsOrder = (row == 0 || m_rows.at(row - 1).t >= by.t)
        && (row + 1 == m_rows.size() || m_rows.at(row + 1).t <= by.t);
    if (!keepsOrder) {
        remove(shown);
        // The removal has just freed a row, so add cannot turn the event away as too old for a
        // full log.
        add(by);
        return true;
    }
    m_rows[row] = by;
    Q_EMIT dataChanged(index(row, 0), index(row, ColumnCount - 1));
    return true;
}

void EventLogModel::reset(QList<StaffEvent> events)
{
    // Sorted before the cut, so that the cut takes the oldest. Events of equal time keep the order
    // they came in here, whereas add puts the later one above.
    std::stable_sort(events.begin(), events.end(),
                     [](const StaffEvent& a, const StaffEvent& b) { return a.t > b.t; });
    if (events.size() > m_maxRows)
        events.resize(m_maxRows);
    beginResetModel();
    m_rows = std::move(events);
    endResetModel();
}

bool EventLogModel::setHandled(qint64 t, const QString& kind, const QString& phone, const QString& by,
                               const QString& host, qint64 at)
{
    // Only a key for sameEvent; it is never stored.
    const StaffEvent named{t, kind, phone};
    // The rows are newest first: the event is among those of its time, found without going
    // through thousands of others.
    auto it = std::partition_point(m_rows.begin(), m_rows.end(), [t](const StaffEvent& row) { return row.t > t; });
    bool marked = false;
    for (; it != m_rows.end() && it->t == t; ++it) {
        // The loop does not stop at the first match: each row that is the same event and not yet
        // handled gets the mark. If all of them carry one already, the result is false.
        if (!it->sameEvent(named) || it->handled())
            continue;
        it->handledBy = by;
        it->handledHost = host;
        it->handledAt = at;
        const int row = int(it - m_rows.begin());
        // No roles are named, so listeners take every role as changed, HandledRole included, and a
        // filter on it can follow.
        Q_EMIT dataChanged(index(row, 0), index(row, ColumnCount - 1));
        marked = true;
    }
    return marked;
}

void EventLogModel::trim()
{
    if (m_rows.size() <= m_maxRows)
        return;
    beginRemoveRows({}, m_maxRows, int(m_rows.size()) - 1);
    m_rows.resize(m_maxRows);
    endRemoveRows();
}

int EventLogModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a cell, and cells of a table have no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int EventLogModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant EventLogModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const StaffEvent& e = m_rows.at(index.row());
    if (role == KindRole)
        return e.kind;
    if (role == HandledRole)
        return e.handled();
    // The full date is given even for today's events, whose cell shows the clock time alone.
    if (role == Qt::ToolTipRole && index.column() == TimeColumn)
        return QDateTime::fromMSecsSinceEpoch(e.t).toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    // Today is judged at each call, so a row drawn again after midnight shows its date without any
    // change to the model.
    case TimeColumn: return timeText(e.t, QDateTime::currentDateTime());
    case KindColumn: return kindLabel(e.kind);
    case MemberColumn: return memberText(e);
    case TextColumn: return e.text;
    case HandledColumn: return handledText(e, QDateTime::currentDateTime());
    default: return {};
    }
}

QVariant EventLogModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case TimeColumn: return QStringLiteral("시각");
    case KindColumn: return QStringLiteral("종류");
    case MemberColumn: return QStringLiteral("직원");
    case TextColumn: return QStringLiteral("내용");
    case HandledColumn: return QStringLiteral("확인");
    default: return {};
    }
}
