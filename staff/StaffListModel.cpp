/*
 * Holds the staff list as rows of text cells, each with a track that judges its member's reports,
 * and turns what the tracks find into table changes and signals. A report arrives as cell texts
 * through setText and is put to the track by markReported; refreshAges judges the tracks again
 * every second. The track of a row that goes is kept by phone until the member reports again or
 * its business day ends. While the stored day is being read, reports are also logged, and
 * adoptDaySeed replays them onto the tracks it brings.
 */
#include "staff/StaffListModel.h"

#include "common/GlobalModule.h"
#include "staff/ChangedRows.h"
#include "staff/StaffColumns.h"
#include "staff/TrackCells.h"

#include <QColor>
#include <QDateTime>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <limits>
#include <utility>

namespace {

const QColor kStaleText(0x8c, 0x8c, 0x8c);
const QColor kLostText(0xc6, 0x28, 0x28);

// Counts from an arbitrary start, so only differences mean anything; setting the system time does
// not move it.
qint64 SteadyNow()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// A clock that only runs forward, set to the wall clock once: a track the rules ran over the
// stored (wall-clock) times of the day goes on from it on this clock.
qint64 steadyMilliseconds()
{
    // Fixed at the first call. With the wall clock at 1,000,000 and the steady one at 4,000 the
    // offset is 996,000; at steady 9,000 the result is 1,005,000, even if the system time was set
    // back in between.
    static const qint64 offset = QDateTime::currentMSecsSinceEpoch() - SteadyNow();
    return SteadyNow() + offset;
}

} // namespace

// m_phones reads the phone cells through these two callbacks, so each change of a phone cell or of
// the number of rows has to be told to it, after m_rows already holds the new state.
StaffListModel::StaffListModel(int frameMs, QObject* parent)
    : QAbstractTableModel(parent),
      m_phones([this](int row) -> const QString& { return m_rows.at(row)[StaffColumn::Phone]; },
               [this] { return int(m_rows.size()); })
{
    // The list is never without a row: an empty list is one blank row, which countText recognises
    // by its blank name. Signals that start at index(0, ...) rely on it.
    m_rows.append(blankRow());
    // A changed row is repainted over its full width, text and colour, because one report also
    // moves the computed cells and the freshness colour.
    m_changed = new ChangedRows(frameMs, [this](int first, int last) {
        Q_EMIT dataChanged(index(first, 0), index(last, kColumns - 1), {Qt::DisplayRole, Qt::ForegroundRole});
    }, this);
    // Ages are measured on m_clock, which never runs back; events, rounds and the business day go
    // by m_wallClock. The two must not be mixed up when calling the tracks.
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
    // A fresh row returns no colour, which leaves it to the view's own.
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
    // The sort role: computed columns give a key of their own, as their texts would sort wrongly
    // (\"10분\" before \"9초\"); the other columns sort by their text.
    if (role == Qt::UserRole) {
        const int row = index.row();
        return IsTrackColumn(index.column()) ? TrackSortKey(m_rows.at(row).track, index.column(), m_clock())
                                             : QVariant(text(row, index.column()));
    }
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    return text(index.row(), index.column());
}

QVariant StaffListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < kColumns)
        return StaffHeader(section);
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

// Computed columns are worked out from the track at the moment of asking and stored nowhere, so
// two calls a second apart may differ. A row or column out of range gives an empty text.
QString StaffListModel::text(int row, int column) const
{
    if (row < 0 || row >= m_rows.size() || column < 0 || column >= kColumns)
        return {};
    const Row& r = m_rows.at(row);
    return IsTrackColumn(column) ? TrackCellText(r.track, column, m_clock()) : r[column];
}

void StaffListModel::setText(int row, int column, const QString& text)
{
    // The limit is kTextColumns, not kColumns: the computed columns have no cell to write to.
    if (row < 0 || row >= m_rows.size() || column < 0 || column >= kTextColumns)
        return;
    QString& cell = m_rows[row][column];
    // An unchanged text causes no repaint, so a caller may write all cells of a report each time.
    if (cell == text)
        return;
    if (column == StaffColumn::Phone) {
        const QString old = cell;
        cell = text;
        // Told after the cell is rewritten, since m_phones reads the cell back; the old number is
        // passed along because the row no longer has it.
        m_phones.rewritten(row, old);
    } else {
        cell = text;
    }
    m_changed->changed(row);
}

void StaffListModel::appendRow()
{
    const int row = int(m_rows.size());
    beginInsertRows(QModelIndex(), row, row);
    m_rows.append(blankRow());
    // Before endInsertRows, so that a view reacting to the new row already finds m_phones in step.
    m_phones.added(row);
    endInsertRows();
}

void StaffListModel::clearContents()
{
    const qint64 wall = m_wallClock();
    // Departing comes before the reset: it emits signals and needs the phone and name cells that
    // the reset blanks. The number of rows stays as it was.
    for (Row& row : m_rows)
        depart(row, wall);
    beginResetModel();
    for (Row& row : m_rows)
        row = blankRow();
    m_phones.reset();
    // Changes still waiting need no repaint of their own, as the reset redraws everything.
    m_changed->forgetAll();
    endResetModel();
}

void StaffListModel::setRowCount(int rows)
{
    rows = std::max(rows, 1);
    while (m_rows.size() < rows)
        appendRow();
    if (m_rows.size() > rows) {
        // All departures are told while the rows still exist and before the removal is announced.
        // Going from 5 rows to 3 departs rows 3 and 4, announces 3 to 4 as removed, then drops 4
        // and 3 in turn.
        const qint64 wall = m_wallClock();
        for (int row = rows; row < m_rows.size(); ++row)
            depart(m_rows[row], wall);
        m_changed->forgetFrom(rows);
        beginRemoveRows(QModelIndex(), rows, int(m_rows.size()) - 1);
        while (m_rows.size() > rows) {
            const int last = int(m_rows.size()) - 1;
            // A copy, because m_phones is told of the number after the row holding it is gone.
            const QString phone = m_rows.at(last)[StaffColumn::Phone];
            m_rows.removeLast();
            m_phones.removedLast(last, phone);
        }
        endRemoveRows();
    }
}

void StaffListModel::ClearGridRow(int row)
{
    if (row < 0 || row >= m_rows.size())
        return;
    // Copied first: the cells are blanked below, while the leaving event at the end still needs
    // both.
    const QString phone = m_rows.at(row)[StaffColumn::Phone];
    const QString name = m_rows.at(row)[StaffColumn::Name];
    const qint64 wall = m_wallClock();
    depart(m_rows[row], wall);
    for (int column = 0; column < kTextColumns; ++column)
        setText(row, column, QString());
    if (m_rows.size() <= 1) {
        // The blank row left behind reports nothing (its cells are blank already).
        m_rows[row] = blankRow();
        if (!phone.isEmpty())
            emitEvent(phone, name, StaffEvent::left(), QStringLiteral("접속 종료"), wall);
        return;
    }
    // The rows below move up by one, so changes noted under their old numbers would point at the
    // wrong rows.
    m_changed->forgetFrom(row);
    beginRemoveRows(QModelIndex(), row, row);
    m_rows.removeAt(row);
    m_phones.removed(row);
    endRemoveRows();
    // Sent last, when rows and m_phones agree again, so a listener may read the list.
    if (!phone.isEmpty())
        emitEvent(phone, name, StaffEvent::left(), QStringLiteral("접속 종료"), wall);
}

QString StaffListModel::countText() const
{
    // A single blank row counts as nobody: it gives \"0 명\", while three rows with a name in the
    // first give \"3 명\".
    return TrimText(text(0, StaffColumn::Name)).isEmpty() ? QStringLiteral("0 명")
                                                          : QString::number(m_rows.size()) + QStringLiteral(" 명");
}

void StaffListModel::flushChanges()
{
    m_changed->flush(int(m_rows.size()) - 1);
}

void StaffListModel::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

StaffListModel::Row StaffListModel::blankRow() const
{
    // Every row's track is given the same m_rules object, so the setters change it in place
    // instead of visiting the rows. The store is handed over here because setStorePosition reaches
    // just the rows that exist when it is called.
    Row row(&m_rules);
    row.track.setStore(m_store);
    return row;
}

// Closes the track of a row about to be blanked or removed and keeps a copy under its phone. Call
// it while the cells are still filled.
void StaffListModel::depart(Row& r, qint64 wall)
{
    r.track.leave(wall);
    tellNotes(r, wall);
    const QString& phone = r[StaffColumn::Phone];
    // Without a phone the track could not be found again, and without a report it has nothing to
    // keep.
    if (phone.isEmpty() || !r.track.reported())
        return;
    if (m_seedLog)
        m_seedLog->left(phone, wall);
    m_departed.insert(phone, Departed{r.track, r[StaffColumn::Name]});
    // m_departedOnRound names the kept tracks with an open round, so the tick need not go through
    // everyone who left today.
    if (r.track.round())
        m_departedOnRound.insert(phone);
    else
        m_departedOnRound.remove(phone);
}

// Null when nothing is kept for the phone. The pointer is into m_departed, so don't hold it: a
// rejoining member or the turn of the day removes the entry.
const MemberTrack* StaffListModel::departedTrack(const QString& phone) const
{
    const auto it = m_departed.constFind(phone);
    return it == m_departed.constEnd() ? nullptr : &it->track;
}

// Judges tracks without a row: those on a round at each tick, the rest once, when the business day
// turns. Ended rounds are added to the caller's list and emitted there, not here.
void StaffListModel::tickDeparted(qint64 now, qint64 wall, QList<std::tuple<QString, QString, DeliveryRound>>& rounds)
{
    if (m_departed.isEmpty())
        return;
    if (m_calendar.startMinutes() != m_rules.dayStartsAtMinutes)
        m_calendar = BusinessDay(m_rules.dayStartsAtMinutes);
    const QDate today = m_calendar.dayOf(wall);
    const bool newDay = today != m_departedDay;
    m_departedDay = today;
    std::vector<TrackNote> unheard;  // nobody listed to tell them of
    auto judge = [&](const QString& phone, Departed& d) {
        d.track.tick(now, wall, unheard);
        unheard.clear();
        for (DeliveryRound& round : d.track.takeEndedRounds())
            rounds.append({phone, d.name, std::move(round)});
    };
    for (auto it = m_departedOnRound.begin(); it != m_departedOnRound.end();) {
        const auto kept = m_departed.find(*it);
        if (kept != m_departed.end())
            judge(*it, *kept);
        // A phone leaves the set once its round is over or its track is no longer kept.
        it = kept == m_departed.end() || !kept->track.round() ? m_departedOnRound.erase(it) : std::next(it);
    }
    if (!newDay)
        return;
    // A track of a day that is over holds nothing of today: its rounds end with the day.
    for (auto it = m_departed.begin(); it != m_departed.end();) {
        if (it->track.day() == today) {
            ++it;
            continue;
        }
        // Judged one last time before it is erased, so that rounds closed by the end of the day
        // still reach the caller.
        judge(it.key(), *it);
        m_departedOnRound.remove(it.key());
        it = m_departed.erase(it);
    }
}

void StaffListModel::setFreshnessLimits(const FreshnessLimits& limits)
{
    m_rules.freshness = limits;
    holdSeedRules();
}

void StaffListModel::setMotionLimits(const MotionLimits& limits)
{
    m_rules.motion = limits;
    holdSeedRules();
}

void StaffListModel::setTrackRules(const TrackRules& rules)
{
    m_rules = rules;
    holdSeedRules();
}

void StaffListModel::holdSeedRules()
{
    // Tracks from a day seed look at the rules object that came with the seed, not at m_rules, so
    // each change of the rules has to be copied into those objects too.
    for (const auto& rules : m_seedRules)
        *rules = m_rules;
}

void StaffListModel::setWallClock(Clock clock)
{
    m_wallClock = std::move(clock);
}

void StaffListModel::restoreDayRounds(const QDate& day, const QHash<QString, int>& rounds)
{
    // Kept for members not listed yet: markReported applies the count at their first report. Rows
    // already here get theirs now.
    m_restoredDay = day;
    m_restoredRounds = rounds;
    for (Row& r : m_rows) {
        const auto it = rounds.constFind(r[StaffColumn::Phone]);
        if (it != rounds.constEnd())
            r.track.restoreDayRounds(day, it.value());
    }
}

// Takes the row's cells as one report, so they must be written first. A first report picks up the
// member's kept track, then any restored count, and only then is judged; the other way round, the
// report would go to a track about to be replaced.
void StaffListModel::markReported(int row)
{
    if (row < 0 || row >= m_rows.size())
        return;
    Row& r = m_rows[row];
    const qint64 wall = m_wallClock();
    const bool joined = !r.track.reported();
    // A member back on-line the same business day goes on with the track they left behind
    // (the rules tell their joining again).
    if (joined) {
        const auto kept = m_departed.find(r[StaffColumn::Phone]);
        if (kept != m_departed.end()) {
            r.track = std::move(kept->track);
            m_departed.erase(kept);
            m_departedOnRound.remove(r[StaffColumn::Phone]);
        }
    }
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
    // Cells that are empty, no number, or not above 0 make a report without a position; it still
    // counts as a sign of life.
    if (xOk && yOk && x > 0 && y > 0)
        position = std::pair{x, y};
    const qint64 now = m_clock();
    if (m_seedLog && !r[StaffColumn::Phone].isEmpty()) {
        m_seedLog->reported(r[StaffColumn::Phone], now, wall, position);
        if (m_seedLog->full()) {
            std::fprintf(stderr, "ridewatch: the day so far could not be read from the history in time; the staff "
                                 "list counts the day from this session's reports\n");
            // With the log gone, adoptDaySeed ignores the seed when it arrives, since the reports
            // made meanwhile could not be replayed in full.
            m_seedLog.reset();
        }
    }
    r.track.report(now, wall, position, m_notes);
    // Told at once rather than at the next tick, so a stale or lost member turns fresh with the
    // report itself.
    setFreshness(r, Freshness::Fresh);
    tellNotes(r, wall);
    // A newcomer's marker is made after this report; the tick tells its state.
    if (!joined)
        tellState(r);
    m_changed->changed(row);
    Q_EMIT reported(row);
}

void StaffListModel::tellNotes(Row& r, qint64 wall)
{
    for (const TrackNote& note : m_notes)
        emitEvent(r[StaffColumn::Phone], r[StaffColumn::Name], note.kind, note.text, wall);
    // m_notes is one buffer shared by all rows; it must be empty before the next track is judged,
    // or that member would be given these notes.
    m_notes.clear();
    // Taking the rounds empties the track's list even for a row without a phone, whose rounds are
    // then told to nobody.
    for (const DeliveryRound& round : r.track.takeEndedRounds())
        if (!r[StaffColumn::Phone].isEmpty()) {
            roundTold(r[StaffColumn::Phone], round);
            Q_EMIT roundEnded(r[StaffColumn::Phone], r[StaffColumn::Name], round);
        }
}

void StaffListModel::tellState(Row& r)
{
    const StaffState state = r.track.state();
    // For a row without a phone the state is not marked as told, so it is still announced once the
    // phone is known.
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
    // Kept tracks need the new store as well, as they may return to a row or still have a round
    // open.
    for (Departed& d : m_departed)
        d.track.setStore(m_store);
    Q_EMIT storePlaced(x, y);
    Q_EMIT dataChanged(index(0, StaffColumn::Status), index(int(m_rows.size()) - 1, StaffColumn::Distance),
                       {Qt::DisplayRole});
}

void StaffListModel::placeCustomer(qint64 x, qint64 y)
{
    if (x <= 0 || y <= 0)
        return;
    const qint64 wall = m_wallClock();
    // The marker comes without a member, so every track gets it; SplitOf later matches markers to
    // a round's stops by distance, within 300 m.
    for (Row& r : m_rows)
        r.track.customerPlaced(wall, x, y);
    for (Departed& d : m_departed)
        d.track.customerPlaced(wall, x, y);
    Q_EMIT customerPlaced(wall, x, y);
}

// Null for a row out of range. The pointer is into m_rows and holds only until rows are added or
// removed.
const MemberTrack* StaffListModel::track(int row) const
{
    return row >= 0 && row < m_rows.size() ? &m_rows.at(row).track : nullptr;
}

qint64 StaffListModel::reportAge(int row) const
{
    // -1 for a row out of range, which AgeText shows as an empty text.
    return row >= 0 && row < m_rows.size() ? m_rows.at(row).track.reportAge(m_clock()) : -1;
}

qint64 StaffListModel::movedAge(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row).track.movedAge(m_clock()) : -1;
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

// Works in two passes: first all tracks are judged and their news collected, then the signals go
// out. Emitting inside the loop would let a listener see, or change, a list that is half updated.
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
            // Counts members with a phone only, so the blank row of an empty list is in no state's
            // figure.
            ++counts[size_t(shown)];
            if (shown != r.told) {
                r.told = shown;
                told.append({r[StaffColumn::Phone], shown});
            }
        }
        if (shown == before)
            continue;
        // One span covers all rows whose state turned: with rows 2 and 9 turned, the colours of 2
        // to 9 are redrawn.
        if (first < 0)
            first = row;
        last = row;
    }
    tickDeparted(now, wall, rounds);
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
    for (const auto& [phone, name, round] : std::as_const(rounds)) {
        // Noted in the log before the signal, so that replaying the log knows this round has been
        // told.
        roundTold(phone, round);
        Q_EMIT roundEnded(phone, name, round);
    }
    if (countsMoved)
        Q_EMIT countsChanged(m_counts);
}

void StaffListModel::roundTold(const QString& phone, const DeliveryRound& round)
{
    if (m_seedLog)
        m_seedLog->roundTold(phone, round.left);
}

void StaffListModel::beginDaySeed()
{
    // A second call keeps the running log and the reports already in it.
    if (!m_seedLog)
        m_seedLog = std::make_unique<DaySeedLog>();
}

QHash<QString, qint64> StaffListModel::daySeedCutoffs() const
{
    return m_seedLog ? m_seedLog->cutoffs() : QHash<QString, qint64>();
}

void StaffListModel::dropDaySeed()
{
    m_seedLog.reset();
}

QDate StaffListModel::businessDay() const
{
    return BusinessDay(m_rules.dayStartsAtMinutes).dayOf(m_wallClock());
}

void StaffListModel::adoptDaySeed(DaySeed seed)
{
    if (!m_seedLog || !seed.rules)
        return;
    // Taken out of the member at once: whichever way this ends, logging is over and a second seed
    // would be ignored.
    const std::unique_ptr<DaySeedLog> log = std::move(m_seedLog);
    const qint64 now = m_clock();
    const qint64 wall = m_wallClock();
    if (seed.day != businessDay())
        return;  // the day ended while it was read: this one starts at 0 anyway
    if (std::abs(now - wall) > kMostClockSkewMs) {
        // The stored times are not on the list's clock (the system time was set since the
        // start): the day's rounds are taken, the rest starts here.
        QHash<QString, int> rounds = seed.finishedRounds;
        // The larger count wins: with 3 finished rounds stored and 4 on the track, 4 is restored.
        // A member missing from the stored counts starts from 0.
        for (const SeededMember& m : seed.members)
            rounds.insert(m.phone, std::max(rounds.value(m.phone), m.track.dayRounds()));
        restoreDayRounds(seed.day, rounds);
        return;
    }
    *seed.rules = m_rules;
    // Kept for holdSeedRules, because the adopted tracks go on using this object. It is filled
    // with the current rules before the replay below judges by them.
    m_seedRules.push_back(seed.rules);
    QList<std::tuple<QString, QString, DeliveryRound>> untold;
    for (SeededMember& m : seed.members) {
        MemberTrack track = std::move(m.track);
        track.setStore(m_store);
        // Brings the stored track up to now with the reports logged since the reading began; the
        // rounds it hands back are emitted at the end.
        for (DeliveryRound& round : log->replay(m.phone, track, m.lastT, now, wall))
            untold.append({m.phone, m.name, std::move(round)});
        const int row = find(m.phone);
        // A listed member's track is replaced in place. What the row was last told stays, so the
        // next tick announces the state if it differs. Anyone else is kept as departed, ready for
        // their next report.
        if (row >= 0) {
            m_rows[row].track = std::move(track);
            continue;
        }
        const bool onRound = track.round() != nullptr;
        m_departed.insert(m.phone, Departed{std::move(track), m.name});
        if (onRound)
            m_departedOnRound.insert(m.phone);
        else
            m_departedOnRound.remove(m.phone);
    }
    // After the tracks are in place, since it writes the counts into the rows' present tracks.
    restoreDayRounds(seed.day, seed.finishedRounds);
    Q_EMIT dataChanged(index(0, 0), index(int(m_rows.size()) - 1, kColumns - 1), {Qt::DisplayRole, Qt::ForegroundRole});
    for (const auto& [phone, name, round] : std::as_const(untold))
        Q_EMIT roundEnded(phone, name, round);
}
