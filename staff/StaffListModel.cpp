/*
 * Holds the staff list as a table and derives each member's freshness, movement, distance and
 * state from the reports. Cell texts are written first, then markReported stamps the row and reads
 * its coordinates; a one-second tick ages the rows between reports. An index from phone to row is
 * kept in step with each insertion, removal and phone change, so lookups need no scan. Text
 * changes are gathered into one row range and sent to the views once per frame. Signals to other
 * listeners name a member by phone, since row numbers shift on removal.
 */
#include "staff/StaffListModel.h"

#include "common/GlobalModule.h"
#include "staff/StaffColumns.h"

#include <QColor>
#include <QDateTime>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <utility>

namespace {

// Indexed by the StaffColumn numbers, so the order here must follow them; the first is the blank
// margin.
const QString kHeader[StaffListModel::kColumns] = {
    QString(), QStringLiteral("직원이름"), QStringLiteral("전화번호"), QStringLiteral("X"),
    QStringLiteral("Y"), QStringLiteral("최종접속시간"), QStringLiteral("접속"), QStringLiteral("경과"),
    QStringLiteral("이동경과"), QStringLiteral("상태"), QStringLiteral("거리")};

const QColor kStaleText(0x8c, 0x8c, 0x8c);
const QColor kLostText(0xc6, 0x28, 0x28);

// A steady clock, so that ages do not jump when the system time is set. Its values mean nothing as
// a date, which is why events take their time from the wall clock.
qint64 steadyMilliseconds()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

StaffListModel::StaffListModel(int frameMs, QObject* parent) : QAbstractTableModel(parent)
{
    // The list is never without a row: an empty list is one blank row, indexed under the empty
    // phone.
    m_rows.append(Row());
    m_phoneRows.insert(QString(), 0);
    m_frame.setSingleShot(true);
    m_frame.setInterval(frameMs);
    connect(&m_frame, &QTimer::timeout, this, &StaffListModel::flushChanges);
    m_clock = steadyMilliseconds;
    m_wallClock = [] { return QDateTime::currentMSecsSinceEpoch(); };
    m_ageTick.setInterval(1000);
    connect(&m_ageTick, &QTimer::timeout, this, &StaffListModel::refreshAges);
    m_ageTick.start();
}

// A table has no child items, so a valid parent has no rows.
int StaffListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int StaffListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kColumns;
}

QVariant StaffListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    if (role == Qt::ForegroundRole) {
        switch (freshness(index.row())) {
        case Freshness::Stale:
            return kStaleText;
        case Freshness::Lost:
            return kLostText;
        case Freshness::Fresh:
            break;
        }
        return {};
    }
    if (role == StaffStateRole)
        return int(staffState(index.row()));
    if (role == Qt::UserRole) {
        // Numbers sort as numbers; a row without one sorts after every row with one.
        constexpr qint64 none = std::numeric_limits<qint64>::max();
        const int row = index.row();
        // The computed columns sort on their raw values: as text, "10분" would come before "9초".
        switch (index.column()) {
        case StaffColumn::Age:
            return reportAge(row) < 0 ? none : reportAge(row);
        case StaffColumn::MovedAge:
            return movedAge(row) < 0 ? none : movedAge(row);
        case StaffColumn::Status:
            return int(staffState(row));
        case StaffColumn::Distance:
            return storeDistance(row) < 0 ? std::numeric_limits<double>::max() : storeDistance(row);
        default:
            return text(row, index.column());
        }
    }
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    return text(index.row(), index.column());
}

QVariant StaffListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < kColumns)
        return kHeader[section];
    return QAbstractTableModel::headerData(section, orientation, role);
}

bool StaffListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || role != Qt::EditRole)
        return false;
    setText(index.row(), index.column(), value.toString());
    return true;
}

Qt::ItemFlags StaffListModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

QString StaffListModel::text(int row, int column) const
{
    if (row < 0 || row >= m_rows.size() || column < 0 || column >= kColumns)
        return {};
    switch (column) {
    case StaffColumn::Age:
        return AgeText(reportAge(row));
    case StaffColumn::MovedAge:
        return AgeText(movedAge(row));
    case StaffColumn::Status:
        // A row that has not reported yet shows nothing, since staffState would give it a state
        // all the same.
        return m_rows.at(row).reportedAt < 0 ? QString() : StaffStateWord(staffState(row));
    case StaffColumn::Distance:
        return DistanceText(storeDistance(row));
    default:
        return m_rows.at(row)[column];
    }
}

void StaffListModel::setText(int row, int column, const QString& text)
{
    // Columns from kTextColumns on are not stored as text, so a write to one is dropped.
    if (row < 0 || row >= m_rows.size() || column < 0 || column >= kTextColumns)
        return;
    QString& cell = m_rows[row][column];
    // A report repeating the same text ends here and causes no repaint.
    if (cell == text)
        return;
    if (column == StaffColumn::Phone) {
        // A copy, because cell is a reference and is overwritten next. The new phone must be in
        // place before indexRow, which reads it from the row.
        const QString old = cell;
        cell = text;
        unindex(old, row);
        indexRow(row);
    } else {
        cell = text;
    }
    markChanged(row);
}

// Where several rows share a phone the index holds the lowest: with the phone in rows 5 and 2, it
// gives 2 whichever was entered first.
void StaffListModel::indexRow(int row)
{
    const QString& phone = m_rows.at(row)[StaffColumn::Phone];
    auto it = m_phoneRows.find(phone);
    if (it == m_phoneRows.end())
        m_phoneRows.insert(phone, row);
    else if (it.value() > row)
        it.value() = row;
}

// Call it once the row no longer carries the phone. When the index points to another row, that row
// came first and the entry stays.
void StaffListModel::unindex(const QString& phone, int row)
{
    auto it = m_phoneRows.find(phone);
    if (it == m_phoneRows.end() || it.value() != row)
        return;
    // The row was the first of its phone: the next row with that phone (if any) takes over.
    // Only a phone written twice into the list makes this scan find anything.
    for (int r = row + 1; r < m_rows.size(); ++r) {
        if (m_rows.at(r)[StaffColumn::Phone] == phone) {
            it.value() = r;
            return;
        }
    }
    m_phoneRows.erase(it);
}

// The new row has an empty phone, so it enters the index only when no earlier blank row stands
// there.
void StaffListModel::appendRow()
{
    const int row = int(m_rows.size());
    beginInsertRows(QModelIndex(), row, row);
    m_rows.append(Row());
    indexRow(row);
    endInsertRows();
}

// Blanks every row but keeps their number, and tells no one as having left. Pending changes are
// dropped because the reset makes the views read everything again.
void StaffListModel::clearContents()
{
    beginResetModel();
    for (Row& row : m_rows)
        row = Row();
    m_phoneRows.clear();
    m_phoneRows.insert(QString(), 0);
    m_changedFirst = m_changedLast = -1;
    m_frame.stop();
    endResetModel();
}

// Rows go from the end, so the remaining ones keep their numbers and their index entries. Members
// cut off this way are not told as having left; ClearGridRow does that.
void StaffListModel::setRowCount(int rows)
{
    rows = std::max(rows, 1);
    while (m_rows.size() < rows)
        appendRow();
    if (m_rows.size() > rows) {
        forgetChangesFrom(rows);
        beginRemoveRows(QModelIndex(), rows, int(m_rows.size()) - 1);
        while (m_rows.size() > rows) {
            const int last = int(m_rows.size()) - 1;
            // Copied before the row is destroyed; unindex needs it afterwards.
            const QString phone = m_rows.at(last)[StaffColumn::Phone];
            m_rows.removeLast();
            unindex(phone, last);
        }
        endRemoveRows();
    }
}

// Gives -1 for an unknown phone. An empty phone finds the first blank row, if there is one.
int StaffListModel::find(const QString& phone) const
{
    return m_phoneRows.value(phone, -1);
}

// Counts distinct phones, so a phone listed twice counts once and blank rows do not count.
int StaffListModel::memberCount() const
{
    return int(m_phoneRows.size()) - (m_phoneRows.contains(QString()) ? 1 : 0);
}

// Takes a member off the list and tells that they left. Phone and name are copied first, as the
// event is sent after the cells are gone.
void StaffListModel::ClearGridRow(int row)
{
    if (row < 0 || row >= m_rows.size())
        return;
    const QString phone = m_rows.at(row)[StaffColumn::Phone];
    const QString name = m_rows.at(row)[StaffColumn::Name];
    // Clearing through setText also moves the row's index entry from its phone to the empty one,
    // which the renumbering below relies on.
    for (int column = 0; column < kTextColumns; ++column)
        setText(row, column, QString());
    // The last row stays as the blank row. Assigning a new Row also clears what the cells do not
    // show: report time, position and state.
    if (m_rows.size() <= 1) {
        // The blank row left behind reports nothing (its cells are blank already).
        m_rows[row] = Row();
        if (!phone.isEmpty())
            emitEvent(phone, name, StaffEvent::left(), QStringLiteral("접속 종료"));
        return;
    }
    forgetChangesFrom(row);
    beginRemoveRows(QModelIndex(), row, row);
    m_rows.removeAt(row);
    // Every row after the removed one moves up by one; so does its place in the index.
    auto removed = m_phoneRows.find(QString());
    // The row's phone is blank by now, so only the empty phone's entry can still point to it.
    const bool removedWasFirst = removed != m_phoneRows.end() && removed.value() == row;
    if (removedWasFirst)
        m_phoneRows.erase(removed);
    // With row 3 removed, the member once in row 5 is met at r = 4; its entry still says 5, which
    // is r + 1, and becomes 4. An entry with any other value belongs to an earlier row of the same
    // phone and is left alone.
    for (int r = row; r < m_rows.size(); ++r) {
        const QString& key = m_rows.at(r)[StaffColumn::Phone];
        auto it = m_phoneRows.find(key);
        if (it == m_phoneRows.end())
            m_phoneRows.insert(key, r);  // the removed row's phone, found again further down
        else if (it.value() == r + 1)
            it.value() = r;
    }
    endRemoveRows();
    // Sent after endRemoveRows, so a listener that reads the list finds it complete and
    // renumbered.
    if (!phone.isEmpty())
        emitEvent(phone, name, StaffEvent::left(), QStringLiteral("접속 종료"));
}

// An empty list still has its blank row, so the first row's name decides between none and the
// number of rows.
QString StaffListModel::countText() const
{
    return TrimText(text(0, StaffColumn::Name)).isEmpty() ? QStringLiteral("0 명")
                                                          : QString::number(m_rows.size()) + QStringLiteral(" 명");
}

// Widens the pending range to take in the row: changes in rows 2 and 9 become one signal for 2 to
// 9. A running timer is not started again, or a steady stream of reports would put off the repaint
// for ever. An interval of zero or less sends each change at once.
void StaffListModel::markChanged(int row)
{
    if (m_changedFirst < 0) {
        m_changedFirst = m_changedLast = row;
    } else {
        m_changedFirst = std::min(m_changedFirst, row);
        m_changedLast = std::max(m_changedLast, row);
    }
    if (m_frame.interval() <= 0)
        flushChanges();
    else if (!m_frame.isActive())
        m_frame.start();
}

// Cuts the pending range off before the given row: 2 to 9 cut at 5 leaves 2 to 4. Call it before
// removing rows, while the numbers still fit.
void StaffListModel::forgetChangesFrom(int row)
{
    // Rows about to move or go: views repaint the whole affected part on removal anyway.
    if (m_changedFirst < 0)
        return;
    if (m_changedFirst >= row) {
        m_changedFirst = m_changedLast = -1;
        m_frame.stop();
    } else {
        m_changedLast = std::min(m_changedLast, row - 1);
    }
}

void StaffListModel::flushChanges()
{
    m_frame.stop();
    if (m_changedFirst < 0)
        return;
    const int first = m_changedFirst;
    const int last = std::min(m_changedLast, int(m_rows.size()) - 1);
    // Cleared before the signal, so that a change made by a listener starts a new range instead of
    // being lost.
    m_changedFirst = m_changedLast = -1;
    if (first <= last)
        Q_EMIT dataChanged(index(first, 0), index(last, kColumns - 1), {Qt::DisplayRole, Qt::ForegroundRole});
}

void StaffListModel::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

// Nothing is recomputed here; the next tick applies the new limits to every row that has reported.
void StaffListModel::setFreshnessLimits(const FreshnessLimits& limits)
{
    m_limits = limits;
}

// Call it after the row's texts are written: the position is parsed from the X and Y cells, and
// the joined event takes phone and name from theirs. A row without a report time counts as a
// newcomer.
void StaffListModel::markReported(int row)
{
    if (row < 0 || row >= m_rows.size())
        return;
    Row& r = m_rows[row];
    const qint64 now = m_clock();
    const bool joined = r.reportedAt < 0;
    r.reportedAt = now;
    // Comes before tellState, which derives the state from it; a lost member who reports again is
    // then told with the fresh state.
    setFreshness(row, Freshness::Fresh);
    bool xOk = false;
    bool yOk = false;
    const qint64 x = r[StaffColumn::X].toLongLong(&xOk);
    const qint64 y = r[StaffColumn::Y].toLongLong(&yOk);
    // Unreadable, zero or negative coordinates leave the last good position, the movement time and
    // the distance as they were; the report still counts as a sign of life.
    if (xOk && yOk && x > 0 && y > 0) {
        r.lastX = x;
        r.lastY = y;
        r.placed = true;
        moveTo(r, now);
        // A newcomer standing at the store is at the store, not arriving.
        placeAgainstStore(r, !joined);
    }
    if (joined) {
        // Its marker is made after this report; the tick tells its state.
        if (!r[StaffColumn::Phone].isEmpty())
            emitEvent(r[StaffColumn::Phone], r[StaffColumn::Name], StaffEvent::joined(), QStringLiteral("접속"));
    } else {
        tellState(r);
    }
    markChanged(row);
    Q_EMIT reported(row);
}

// Movement is measured from the anchor, the place where the member was last counted as moving, not
// from the previous report. If movedM were 30, two steps of 20 m in one direction would give 20,
// still standing, then 40, moved, so slow progress adds up while jitter around one spot does not.
// The first position always sets the anchor, as movedAt is still negative.
void StaffListModel::moveTo(Row& r, qint64 now)
{
    const double dx = double(r.lastX - r.anchorX);
    const double dy = double(r.lastY - r.anchorY);
    if (r.movedAt >= 0 && dx * dx + dy * dy <= m_motion.movedM * m_motion.movedM)
        return;  // still where they stood (a repeated position included)
    r.anchorX = r.lastX;
    r.anchorY = r.lastY;
    r.movedAt = now;
    r.stopped = false;
}

void StaffListModel::placeAgainstStore(Row& r, bool tellCrossing)
{
    if (!m_storeKnown || !r.placed) {
        r.distance = -1;
        r.atStore = false;
        return;
    }
    // The distance is a straight line in the same metres as the coordinates.
    r.distance = std::hypot(double(r.lastX - m_storeX), double(r.lastY - m_storeY));
    const double radius = m_motion.storeRadiusM;
    // Arriving and leaving use different limits. With a leave factor above 1, a member between the
    // radius and radius times factor keeps the present answer, so a position wavering at the edge
    // does not give a run of arrivals and departures. A radius of zero or less means no one is at
    // the store.
    if (!r.atStore && radius > 0 && r.distance <= radius) {
        r.atStore = true;
        if (tellCrossing)
            emitEvent(r[StaffColumn::Phone], r[StaffColumn::Name], StaffEvent::arrived(), QStringLiteral("매장 도착"));
    } else if (r.atStore && (radius <= 0 || r.distance > radius * kStoreLeaveFactor)) {
        r.atStore = false;
        if (tellCrossing)
            emitEvent(r[StaffColumn::Phone], r[StaffColumn::Name], StaffEvent::departed(), QStringLiteral("매장 출발"));
    }
}

// Sends the state only when it differs from the one last told. Without a phone nothing is
// remembered, so the state is told once the row has one.
void StaffListModel::tellState(Row& r)
{
    const StaffState state = StaffStateOf(r.state, r.atStore, r.stopped);
    if (state == r.told || r[StaffColumn::Phone].isEmpty())
        return;
    r.told = state;
    Q_EMIT stateChanged(r[StaffColumn::Phone], state);
}

void StaffListModel::emitEvent(const QString& phone, const QString& name, const QString& kind, const QString& text)
{
    if (phone.isEmpty())
        return;
    StaffEvent event;
    event.t = m_wallClock();
    event.kind = kind;
    event.phone = phone;
    event.name = name;
    event.text = text;
    Q_EMIT staffEvent(event);
}

void StaffListModel::setMotionLimits(const MotionLimits& limits)
{
    m_motion = limits;
}

void StaffListModel::setWallClock(Clock clock)
{
    m_wallClock = std::move(clock);
}

// Non-positive coordinates are ignored and the earlier store stays. A changed state is not
// signalled to stateChanged listeners here; the next report or tick does it.
void StaffListModel::setStorePosition(qint64 x, qint64 y)
{
    if (x <= 0 || y <= 0 || (m_storeKnown && x == m_storeX && y == m_storeY))
        return;
    m_storeKnown = true;
    m_storeX = x;
    m_storeY = y;
    // Where everyone stands against the new store; no one arrives or leaves by the store moving.
    for (Row& r : m_rows) {
        // Cleared first, so that each member is judged by the entry radius and not by the wider
        // leaving limit.
        r.atStore = false;
        placeAgainstStore(r, false);
    }
    Q_EMIT dataChanged(index(0, StaffColumn::Status), index(int(m_rows.size()) - 1, StaffColumn::Distance),
                       {Qt::DisplayRole});
}

// Gives -1 when no usable position ever came; a clock that runs backwards gives 0.
qint64 StaffListModel::movedAge(int row) const
{
    if (row < 0 || row >= m_rows.size() || m_rows.at(row).movedAt < 0)
        return -1;
    return std::max<qint64>(0, m_clock() - m_rows.at(row).movedAt);
}

double StaffListModel::storeDistance(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row).distance : -1;
}

// A row out of range answers Moving, so the result alone does not prove that the row exists.
StaffState StaffListModel::staffState(int row) const
{
    if (row < 0 || row >= m_rows.size())
        return StaffState::Moving;
    const Row& r = m_rows.at(row);
    return StaffStateOf(r.state, r.atStore, r.stopped);
}

qint64 StaffListModel::reportAge(int row) const
{
    if (row < 0 || row >= m_rows.size() || m_rows.at(row).reportedAt < 0)
        return -1;
    return std::max<qint64>(0, m_clock() - m_rows.at(row).reportedAt);
}

Freshness StaffListModel::freshness(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row).state : Freshness::Fresh;
}

// The row must exist, as it is not checked here. An unchanged state sends no signal.
void StaffListModel::setFreshness(int row, Freshness state)
{
    Row& r = m_rows[row];
    if (r.state == state)
        return;
    r.state = state;
    // Rows the page has never been told of (no phone yet) are nobody's marker.
    if (!r[StaffColumn::Phone].isEmpty())
        Q_EMIT freshnessChanged(r[StaffColumn::Phone], state);
}

// Runs every second and finds what time alone changes: fresh to stale or lost, and moving to
// stopped. The loop only updates rows and collects news; the signals follow, because a listener
// that changed the list during the loop would upset the row numbers and references in use.
void StaffListModel::refreshAges()
{
    const qint64 now = m_clock();
    bool anyReported = false;
    QList<std::pair<QString, Freshness>> turned;
    QList<std::pair<QString, StaffState>> told;
    QList<StaffEvent> events;
    Counts counts{};
    int first = -1;
    int last = -1;
    const auto event = [&](const Row& r, const QString& kind, const QString& text) {
        StaffEvent e;
        e.kind = kind;
        e.phone = r[StaffColumn::Phone];
        e.name = r[StaffColumn::Name];
        e.text = text;
        events.append(e);
    };
    for (int row = 0; row < m_rows.size(); ++row) {
        Row& r = m_rows[row];
        if (r.reportedAt < 0)
            continue;
        anyReported = true;
        const bool listed = !r[StaffColumn::Phone].isEmpty();
        const qint64 age = now - r.reportedAt;
        const Freshness state = FreshnessOf(age, m_limits);
        bool changed = false;
        // A row may skip a state: if the ticks were held up until the age passed both limits, only
        // lost is told. Turning fresh here, as after longer limits, sends the signal but no event.
        if (state != r.state) {
            r.state = state;
            changed = true;
            if (listed) {
                turned.append({r[StaffColumn::Phone], state});
                if (state == Freshness::Stale)
                    event(r, StaffEvent::stale(), QStringLiteral("지연 ") + AgeText(age));
                else if (state == Freshness::Lost)
                    event(r, StaffEvent::lost(), QStringLiteral("끊김 ") + AgeText(age));
            }
        }
        // Set only here and cleared only by moveTo, so stopping is told once for each halt. The
        // time runs from the last movement, not the last report. A stoppedMs of zero turns this
        // off.
        if (!r.stopped && r.movedAt >= 0 && m_motion.stoppedMs > 0 && now - r.movedAt >= m_motion.stoppedMs) {
            r.stopped = true;
            changed = true;
            // Told only where it shows: one at the store or gone quiet is not news as stopped.
            if (listed && StaffStateOf(r.state, r.atStore, true) == StaffState::Stopped)
                event(r, StaffEvent::stopped(), QStringLiteral("정지 ") + AgeText(now - r.movedAt));
        }
        const StaffState shown = StaffStateOf(r.state, r.atStore, r.stopped);
        if (listed) {
            // Counts members with a phone and at least one report, so the sum can be less than
            // memberCount.
            ++counts[size_t(shown)];
            // The state is also compared for rows that did not change in this tick: a newcomer's
            // first state and a changed store position are told here.
            if (shown != r.told) {
                r.told = shown;
                told.append({r[StaffColumn::Phone], shown});
            }
        }
        if (!changed)
            continue;
        if (first < 0)
            first = row;
        last = row;
    }
    const bool countsMoved = counts != m_counts;
    m_counts = counts;
    if (anyReported) {
        // The clocks and the state: three columns of every row (views repaint what they show).
        Q_EMIT dataChanged(index(0, StaffColumn::Age), index(int(m_rows.size()) - 1, StaffColumn::Status),
                           {Qt::DisplayRole});
        // The colour depends on freshness, so it is refreshed only over the span of changed rows
        // and not for the whole list.
        if (first >= 0)
            Q_EMIT dataChanged(index(first, 0), index(last, kColumns - 1), {Qt::ForegroundRole});
    }
    // Told after the rows are consistent, so a listener may read the list.
    for (const auto& [phone, state] : std::as_const(turned))
        Q_EMIT freshnessChanged(phone, state);
    for (const auto& [phone, state] : std::as_const(told))
        Q_EMIT stateChanged(phone, state);
    // All events of one tick carry the same time, and the wall clock is read only when there are
    // any.
    const qint64 wall = events.isEmpty() ? 0 : m_wallClock();
    for (StaffEvent& e : events) {
        e.t = wall;
        Q_EMIT staffEvent(e);
    }
    // Sent last and only when a number differs, so an unchanged list costs its listeners nothing.
    if (countsMoved)
        Q_EMIT countsChanged(m_counts);
}
