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

const QString kHeader[StaffListModel::kColumns] = {
    QString(), QStringLiteral("직원이름"), QStringLiteral("전화번호"), QStringLiteral("X"),
    QStringLiteral("Y"), QStringLiteral("최종접속시간"), QStringLiteral("접속"), QStringLiteral("경과"),
    QStringLiteral("이동경과"), QStringLiteral("상태"), QStringLiteral("거리"), QStringLiteral("속도"),
    QStringLiteral("주행"), QStringLiteral("배달")};

const QColor kStaleText(0x8c, 0x8c, 0x8c);
const QColor kLostText(0xc6, 0x28, 0x28);

qint64 steadyMilliseconds()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// "32 km/h"; blank while standing or unknown.
QString SpeedText(double kmh)
{
    return kmh > 0 ? QString::number(qRound64(kmh)) + QStringLiteral(" km/h") : QString();
}

// "3.2 km"; blank before the first report.
QString RideText(const MemberTrack& track)
{
    return track.reported() ? QString::number(track.dayDistanceM() / 1000.0, 'f', 1) + QStringLiteral(" km") : QString();
}

} // namespace

StaffListModel::StaffListModel(int frameMs, QObject* parent) : QAbstractTableModel(parent)
{
    m_rows.append(blankRow());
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
        switch (index.column()) {
        case StaffColumn::Age:
            return reportAge(row) < 0 ? none : reportAge(row);
        case StaffColumn::MovedAge:
            return movedAge(row) < 0 ? none : movedAge(row);
        case StaffColumn::Status:
            return int(staffState(row));
        case StaffColumn::Distance:
            return storeDistance(row) < 0 ? std::numeric_limits<double>::max() : storeDistance(row);
        case StaffColumn::Speed:
            return speedKmh(row) < 0 ? std::numeric_limits<double>::max() : speedKmh(row);
        case StaffColumn::Ride:
            return m_rows.at(row).track.reported() ? dayDistance(row) : std::numeric_limits<double>::max();
        case StaffColumn::Rounds:
            return m_rows.at(row).track.reported() ? dayRounds(row) : std::numeric_limits<int>::max();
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
        return m_rows.at(row).track.reported() ? StaffStateWord(staffState(row)) : QString();
    case StaffColumn::Distance:
        return DistanceText(storeDistance(row));
    case StaffColumn::Speed:
        return SpeedText(speedKmh(row));
    case StaffColumn::Ride:
        return RideText(m_rows.at(row).track);
    case StaffColumn::Rounds:
        return m_rows.at(row).track.reported() ? QString::number(dayRounds(row)) : QString();
    default:
        return m_rows.at(row)[column];
    }
}

void StaffListModel::setText(int row, int column, const QString& text)
{
    if (row < 0 || row >= m_rows.size() || column < 0 || column >= kTextColumns)
        return;
    QString& cell = m_rows[row][column];
    if (cell == text)
        return;
    if (column == StaffColumn::Phone) {
        const QString old = cell;
        cell = text;
        unindex(old, row);
        indexRow(row);
    } else {
        cell = text;
    }
    markChanged(row);
}

void StaffListModel::indexRow(int row)
{
    const QString& phone = m_rows.at(row)[StaffColumn::Phone];
    auto it = m_phoneRows.find(phone);
    if (it == m_phoneRows.end())
        m_phoneRows.insert(phone, row);
    else if (it.value() > row)
        it.value() = row;
}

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

void StaffListModel::appendRow()
{
    const int row = int(m_rows.size());
    beginInsertRows(QModelIndex(), row, row);
    m_rows.append(blankRow());
    indexRow(row);
    endInsertRows();
}

void StaffListModel::clearContents()
{
    beginResetModel();
    for (Row& row : m_rows)
        row = blankRow();
    m_phoneRows.clear();
    m_phoneRows.insert(QString(), 0);
    m_changedFirst = m_changedLast = -1;
    m_frame.stop();
    endResetModel();
}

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
            const QString phone = m_rows.at(last)[StaffColumn::Phone];
            m_rows.removeLast();
            unindex(phone, last);
        }
        endRemoveRows();
    }
}

int StaffListModel::find(const QString& phone) const
{
    return m_phoneRows.value(phone, -1);
}

int StaffListModel::memberCount() const
{
    return int(m_phoneRows.size()) - (m_phoneRows.contains(QString()) ? 1 : 0);
}

void StaffListModel::ClearGridRow(int row)
{
    if (row < 0 || row >= m_rows.size())
        return;
    const QString phone = m_rows.at(row)[StaffColumn::Phone];
    const QString name = m_rows.at(row)[StaffColumn::Name];
    const qint64 wall = m_wallClock();
    // A round under way ends unfinished with the member going off-line.
    m_rows[row].track.leave(wall);
    tellNotes(m_rows[row], wall);
    for (int column = 0; column < kTextColumns; ++column)
        setText(row, column, QString());
    if (m_rows.size() <= 1) {
        // The blank row left behind reports nothing (its cells are blank already).
        m_rows[row] = blankRow();
        if (!phone.isEmpty())
            emitEvent(phone, name, StaffEvent::left(), QStringLiteral("접속 종료"), wall);
        return;
    }
    forgetChangesFrom(row);
    beginRemoveRows(QModelIndex(), row, row);
    m_rows.removeAt(row);
    // Every row after the removed one moves up by one; so does its place in the index.
    auto removed = m_phoneRows.find(QString());
    const bool removedWasFirst = removed != m_phoneRows.end() && removed.value() == row;
    if (removedWasFirst)
        m_phoneRows.erase(removed);
    for (int r = row; r < m_rows.size(); ++r) {
        const QString& key = m_rows.at(r)[StaffColumn::Phone];
        auto it = m_phoneRows.find(key);
        if (it == m_phoneRows.end())
            m_phoneRows.insert(key, r);  // the removed row's phone, found again further down
        else if (it.value() == r + 1)
            it.value() = r;
    }
    endRemoveRows();
    if (!phone.isEmpty())
        emitEvent(phone, name, StaffEvent::left(), QStringLiteral("접속 종료"), wall);
}

QString StaffListModel::countText() const
{
    return TrimText(text(0, StaffColumn::Name)).isEmpty() ? QStringLiteral("0 명")
                                                          : QString::number(m_rows.size()) + QStringLiteral(" 명");
}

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
    m_changedFirst = m_changedLast = -1;
    if (first <= last)
        Q_EMIT dataChanged(index(first, 0), index(last, kColumns - 1), {Qt::DisplayRole, Qt::ForegroundRole});
}

void StaffListModel::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

StaffListModel::Row StaffListModel::blankRow() const
{
    Row row(&m_rules);
    row.track.setStore(m_store);
    return row;
}

void StaffListModel::setFreshnessLimits(const FreshnessLimits& limits)
{
    m_rules.freshness = limits;
}

void StaffListModel::setMotionLimits(const MotionLimits& limits)
{
    m_rules.motion = limits;
}

void StaffListModel::setTrackRules(const TrackRules& rules)
{
    const FreshnessLimits freshness = m_rules.freshness;
    const MotionLimits motion = m_rules.motion;
    m_rules = rules;
    m_rules.freshness = freshness;
    m_rules.motion = motion;
}

void StaffListModel::setWallClock(Clock clock)
{
    m_wallClock = std::move(clock);
}

void StaffListModel::restoreDayRounds(const QDate& day, const QHash<QString, int>& rounds)
{
    m_restoredDay = day;
    m_restoredRounds = rounds;
    for (Row& r : m_rows) {
        const auto it = rounds.constFind(r[StaffColumn::Phone]);
        if (it != rounds.constEnd())
            r.track.restoreDayRounds(day, it.value());
    }
}

void StaffListModel::markReported(int row)
{
    if (row < 0 || row >= m_rows.size())
        return;
    Row& r = m_rows[row];
    const qint64 wall = m_wallClock();
    const bool joined = !r.track.reported();
    if (joined && !m_restoredRounds.isEmpty()) {
        const auto it = m_restoredRounds.constFind(r[StaffColumn::Phone]);
        if (it != m_restoredRounds.constEnd())
            r.track.restoreDayRounds(m_restoredDay, it.value());
    }
    bool xOk = false;
    bool yOk = false;
    const qint64 x = r[StaffColumn::X].toLongLong(&xOk);
    const qint64 y = r[StaffColumn::Y].toLongLong(&yOk);
    std::optional<std::pair<qint64, qint64>> position;
    if (xOk && yOk && x > 0 && y > 0)
        position = std::pair{x, y};
    r.track.report(m_clock(), wall, position, m_notes);
    setFreshness(r, Freshness::Fresh);
    tellNotes(r, wall);
    // A newcomer's marker is made after this report; the tick tells its state.
    if (!joined)
        tellState(r);
    markChanged(row);
    Q_EMIT reported(row);
}

void StaffListModel::tellNotes(Row& r, qint64 wall)
{
    for (const TrackNote& note : m_notes)
        emitEvent(r[StaffColumn::Phone], r[StaffColumn::Name], note.kind, note.text, wall);
    m_notes.clear();
    for (const DeliveryRound& round : r.track.takeEndedRounds())
        if (!r[StaffColumn::Phone].isEmpty())
            Q_EMIT roundEnded(r[StaffColumn::Phone], r[StaffColumn::Name], round);
}

void StaffListModel::tellState(Row& r)
{
    const StaffState state = r.track.state();
    if (state == r.told || r[StaffColumn::Phone].isEmpty())
        return;
    r.told = state;
    Q_EMIT stateChanged(r[StaffColumn::Phone], state);
}

void StaffListModel::emitEvent(const QString& phone, const QString& name, const QString& kind, const QString& text,
                               qint64 wall)
{
    if (phone.isEmpty())
        return;
    StaffEvent event;
    event.t = wall;
    event.kind = kind;
    event.phone = phone;
    event.name = name;
    event.text = text;
    Q_EMIT staffEvent(event);
}

void StaffListModel::setStorePosition(qint64 x, qint64 y)
{
    if (x <= 0 || y <= 0 || (m_store && m_store->first == x && m_store->second == y))
        return;
    m_store = std::pair{x, y};
    // Where everyone stands against the new store; no one arrives or leaves by the store moving.
    for (Row& r : m_rows)
        r.track.setStore(m_store);
    Q_EMIT dataChanged(index(0, StaffColumn::Status), index(int(m_rows.size()) - 1, StaffColumn::Distance),
                       {Qt::DisplayRole});
}

const MemberTrack* StaffListModel::track(int row) const
{
    return row >= 0 && row < m_rows.size() ? &m_rows.at(row).track : nullptr;
}

qint64 StaffListModel::movedAge(int row) const
{
    const MemberTrack* t = track(row);
    return t ? t->movedAge(m_clock()) : -1;
}

double StaffListModel::storeDistance(int row) const
{
    const MemberTrack* t = track(row);
    return t ? t->storeDistance() : -1;
}

StaffState StaffListModel::staffState(int row) const
{
    const MemberTrack* t = track(row);
    return t ? t->state() : StaffState::Moving;
}

double StaffListModel::speedKmh(int row) const
{
    const MemberTrack* t = track(row);
    return t ? t->speedKmh() : -1;
}

double StaffListModel::dayDistance(int row) const
{
    const MemberTrack* t = track(row);
    return t ? t->dayDistanceM() : 0;
}

int StaffListModel::dayRounds(int row) const
{
    const MemberTrack* t = track(row);
    return t ? t->dayRounds() : 0;
}

qint64 StaffListModel::reportAge(int row) const
{
    const MemberTrack* t = track(row);
    return t ? t->reportAge(m_clock()) : -1;
}

Freshness StaffListModel::freshness(int row) const
{
    const MemberTrack* t = track(row);
    return t ? t->freshness() : Freshness::Fresh;
}

void StaffListModel::setFreshness(Row& r, Freshness state)
{
    if (r.toldFreshness == state)
        return;
    r.toldFreshness = state;
    // Rows the page has never been told of (no phone yet) are nobody's marker.
    if (!r[StaffColumn::Phone].isEmpty())
        Q_EMIT freshnessChanged(r[StaffColumn::Phone], state);
}

void StaffListModel::refreshAges()
{
    const qint64 now = m_clock();
    const qint64 wall = m_wallClock();
    bool anyReported = false;
    QList<std::pair<QString, Freshness>> turned;
    QList<std::pair<QString, StaffState>> told;
    QList<StaffEvent> events;
    QList<std::tuple<QString, QString, DeliveryRound>> rounds;
    Counts counts{};
    int first = -1;
    int last = -1;
    for (int row = 0; row < m_rows.size(); ++row) {
        Row& r = m_rows[row];
        if (!r.track.reported())
            continue;
        anyReported = true;
        const bool listed = !r[StaffColumn::Phone].isEmpty();
        const StaffState before = r.track.state();
        r.track.tick(now, wall, m_notes);
        if (r.track.freshness() != r.toldFreshness) {
            r.toldFreshness = r.track.freshness();
            if (listed)
                turned.append({r[StaffColumn::Phone], r.toldFreshness});
        }
        for (const TrackNote& note : m_notes)
            if (listed)
                events.append(StaffEvent{wall, note.kind, r[StaffColumn::Phone], r[StaffColumn::Name], note.text});
        m_notes.clear();
        for (DeliveryRound& round : r.track.takeEndedRounds())
            if (listed)
                rounds.append({r[StaffColumn::Phone], r[StaffColumn::Name], std::move(round)});
        const StaffState shown = r.track.state();
        if (listed) {
            ++counts[size_t(shown)];
            if (shown != r.told) {
                r.told = shown;
                told.append({r[StaffColumn::Phone], shown});
            }
        }
        if (shown == before)
            continue;
        if (first < 0)
            first = row;
        last = row;
    }
    const bool countsMoved = counts != m_counts;
    m_counts = counts;
    if (anyReported) {
        // The clocks, the state and the figures after them (views repaint what they show).
        Q_EMIT dataChanged(index(0, StaffColumn::Age), index(int(m_rows.size()) - 1, kColumns - 1),
                           {Qt::DisplayRole});
        if (first >= 0)
            Q_EMIT dataChanged(index(first, 0), index(last, kColumns - 1), {Qt::ForegroundRole});
    }
    // Told after the rows are consistent, so a listener may read the list.
    for (const auto& [phone, state] : std::as_const(turned))
        Q_EMIT freshnessChanged(phone, state);
    for (const auto& [phone, state] : std::as_const(told))
        Q_EMIT stateChanged(phone, state);
    for (const StaffEvent& e : std::as_const(events))
        Q_EMIT staffEvent(e);
    for (const auto& [phone, name, round] : std::as_const(rounds))
        Q_EMIT roundEnded(phone, name, round);
    if (countsMoved)
        Q_EMIT countsChanged(m_counts);
}
