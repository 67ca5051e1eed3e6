#pragma once
// The staff list 직원목록 as a table model: seven text columns (StaffColumns.h), a blank first
// row that stays when the list is empty, new members appended at the end, and a phone → row
// index kept up to date with every change, so finding a member never scans the list.
//
// Cell changes reach views at most once per frame (a views' repaint per received line would
// cost more than the line itself); row insertions and removals reach them at once.
//
// The columns after those are computed by each row's MemberTrack, the rules a member is judged
// by (age, motion, the store, speed, overspeed, distance, rounds, the events): the model only
// shows what they say. Once a second the ages are refreshed (stale rows read grey, lost ones
// red). Ages run on a monotonic clock, so a change of the system time moves none of them.
// Every report costs the same whatever the size of the list: the per-state counts are worked
// out on the once-a-second tick, which visits every row anyway.
//
// The day's figures belong to the member, not to the row: a member who goes off-line (a report
// with state 0, or the row removed) leaves their track behind, kept by phone for the business
// day, and gets it back when they report again, so 배달 and 주행 go on from where they were.
// After a restart, or on a second monitor of the store, the day so far comes from the history
// (adoptDaySeed): each member goes on from the track the rules made of their stored points.

#include "staff/BusinessDay.h"
#include "staff/DaySeed.h"
#include "staff/DaySeedLog.h"
#include "staff/DeliveryRound.h"
#include "staff/MemberTrack.h"
#include "staff/PhoneRows.h"
#include "staff/StaffAge.h"
#include "staff/StaffEvent.h"
#include "staff/StaffState.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QTimer>

#include <QDate>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class ChangedRows;

class StaffListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int kColumns = 14;
    static constexpr int kTextColumns = 7;   // the written ones; the columns after them are computed
    // data(): the row's StaffState as an int, for filters.
    static constexpr int StaffStateRole = Qt::UserRole + 1;
    // data() with Qt::UserRole: a key that sorts the column in its own order (numbers as
    // numbers; rows without a value last).
    using Counts = std::array<int, kStaffStates>;
    // Milliseconds on a clock that only runs forward.
    using Clock = std::function<qint64()>;

    // frameMs: how long cell changes gather before views hear of them; 0 tells them at once.
    explicit StaffListModel(int frameMs = 40, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The text of a cell; empty outside the list.
    QString text(int row, int column) const;
    // Writes a cell (nothing outside the list); a phone cell moves the row in the index.
    void setText(int row, int column, const QString& text);
    // Appends a row of blank cells.
    void appendRow();
    // Blanks every cell; the rows stay.
    void clearContents();
    // Grows the list with blank rows or cuts rows off its end; never below one row.
    void setRowCount(int rows);
    // The first row whose phone cell equals phone exactly, or -1.
    int find(const QString& phone) const { return m_phones.find(phone); }
    // How many different phones the list holds (blank rows not counted).
    int memberCount() const { return m_phones.members(); }
    // Blanks every cell of the row, then removes the row unless it is the only one.
    void ClearGridRow(int row);
    // The count shown beside the list: "0 명" while the first row has no name, else the rows.
    QString countText() const;

    // Tells views now of the cell changes gathered for the next frame.
    void flushChanges();

    // --- Report ages.
    void setClock(Clock clock);
    void setFreshnessLimits(const FreshnessLimits& limits);
    // The member of the row reported now: the row is fresh again and its age starts over.
    void markReported(int row);
    // Milliseconds since the row's last report; -1 for a row never reported.
    qint64 reportAge(int row) const;
    Freshness freshness(int row) const { return track(row) ? track(row)->freshness() : Freshness::Fresh; }
    // Judges every row by its age and tells views of the new ages; runs once a second.
    void refreshAges();

    // --- Motion, the store, speed and rounds.
    void setMotionLimits(const MotionLimits& limits);
    // Every rule at once (TrackRulesOf(config) in the window): the limits above, the speed
    // limit, the glitch bound, the customer's stop and the business day's start.
    void setTrackRules(const TrackRules& rules);
    const TrackRules& trackRules() const { return m_rules; }
    // Rounds each member (by phone) already finished on the business day, from the history
    // after a restart; a member listed later gets theirs when they first report.
    void restoreDayRounds(const QDate& day, const QHash<QString, int>& rounds);
    // The store's KATEC point; every member's distance is worked out again.
    void setStorePosition(qint64 x, qint64 y);
    // The dispatch server placed a customer's marker at this KATEC point: each round under way
    // keeps it, to tell its delivery point by.
    void placeCustomer(qint64 x, qint64 y);
    // Wall-clock milliseconds for the events' times.
    void setWallClock(Clock clock);
    // Milliseconds since the row's member last moved; -1 while no position is known.
    qint64 movedAge(int row) const;
    // Metres from the store; -1 while the store's or the member's position is unknown.
    double storeDistance(int row) const { return track(row) ? track(row)->storeDistance() : -1; }
    StaffState staffState(int row) const { return track(row) ? track(row)->state() : StaffState::Moving; }
    // km/h (0 standing, -1 unknown), metres ridden and rounds finished this business day.
    double speedKmh(int row) const { return track(row) ? track(row)->speedKmh() : -1; }
    double dayDistance(int row) const { return track(row) ? track(row)->dayDistanceM() : 0; }
    int dayRounds(int row) const { return track(row) ? track(row)->dayRounds() : 0; }
    // The row's rules; nullptr outside the list.
    const MemberTrack* track(int row) const;
    // Listed members per state (indexed by StaffState), as of the last tick.
    Counts stateCounts() const { return m_counts; }
    // The track of a member who went off-line this business day, kept for their return;
    // nullptr when none is kept.
    const MemberTrack* departedTrack(const QString& phone) const;
    // How many such tracks are kept (those of past business days are let go on the tick).
    int departedCount() const { return int(m_departed.size()); }

    // --- The day so far from the history (after a restart, on a second monitor of the store).
    // From now on the list keeps what it receives, until a day seed is adopted or dropped.
    void beginDaySeed();
    bool daySeedPending() const { return m_seedLog != nullptr; }
    // Per member reported since: the wall time before which their stored points are the day's.
    QHash<QString, qint64> daySeedCutoffs() const;
    // The day's tracks, run over the stored points before the cutoffs: each member goes on from
    // theirs, brought up to now with what the list received meanwhile (rounds that end on the
    // way are told as roundEnded); one not listed gets it back on their return. A seed of
    // another business day, or after the seed was dropped, changes nothing.
    void adoptDaySeed(DaySeed seed);
    void dropDaySeed();
    // The wall clock's time now and the business day it falls in.
    qint64 wallTime() const { return m_wallClock(); }
    QDate businessDay() const;
    // How far the monotonic clock may be from the wall clock for a track run over stored
    // (wall-clock) times to go on from it; past that only the day's rounds are taken.
    static constexpr qint64 kMostClockSkewMs = 60'000;

signals:
    // A listed member turned fresh, stale or lost (not sent for a member joining fresh).
    void freshnessChanged(const QString& phone, Freshness state);
    // The member of the row reported (after its cells were written).
    void reported(int row);
    // A listed member's state changed from what the page was last told (a newcomer is
    // told on the next tick, once its marker exists).
    void stateChanged(const QString& phone, StaffState state);
    // The per-state counts changed (told on the tick).
    void countsChanged(const StaffListModel::Counts& counts);
    // Something happened to a listed member: joined, left, stale, lost, stopped, arrived,
    // departed, overspeed and its end.
    void staffEvent(const StaffEvent& event);
    // A listed member's delivery round ended, finished or not.
    void roundEnded(const QString& phone, const QString& name, const DeliveryRound& round);
    // The store was placed (or moved) at this KATEC point.
    void storePlaced(qint64 x, qint64 y);
    // A customer's marker was placed at this KATEC point at wall (ms since the epoch, UTC).
    void customerPlaced(qint64 wall, qint64 x, qint64 y);

private:
    struct Row {
        explicit Row(const TrackRules* rules) : track(rules) {}
        std::array<QString, kTextColumns> cells;
        MemberTrack track;
        Freshness toldFreshness = Freshness::Fresh;  // what listeners were last told
        StaffState told = StaffState::Moving;
        QString& operator[](int column) { return cells[size_t(column)]; }
        const QString& operator[](int column) const { return cells[size_t(column)]; }
    };
    // A member who went off-line: their track and the name to tell its rounds by.
    struct Departed {
        MemberTrack track;
        QString name;
    };
    // A row of no one yet, who will be judged against the store as it is known.
    Row blankRow() const;
    // The row's member goes off-line at wall: a round under way is left as the rules say, and
    // the track is kept for the member's return.
    void depart(Row& r, qint64 wall);
    // Departed members on a round are judged by the clock too, so a round nobody comes back
    // to ends when the rules say; the tracks of a past business day are let go.
    void tickDeparted(qint64 now, qint64 wall, QList<std::tuple<QString, QString, DeliveryRound>>& rounds);
    // A round ended and told: the seed's replay must not tell it again.
    void roundTold(const QString& phone, const DeliveryRound& round);
    // The list's rules into the rules of the tracks a seed brought.
    void holdSeedRules();
    void setFreshness(Row& r, Freshness state);
    void tellState(Row& r);
    // The rules' notes and ended rounds as events and signals of the row's member.
    void tellNotes(Row& r, qint64 wall);
    void emitEvent(const QString& phone, const QString& name, const QString& kind, const QString& text, qint64 wall);

    QList<Row> m_rows;
    PhoneRows m_phones;
    ChangedRows* m_changed;
    QTimer m_ageTick;
    Clock m_clock;
    TrackRules m_rules;
    Clock m_wallClock;
    std::optional<std::pair<qint64, qint64>> m_store;
    std::vector<TrackNote> m_notes;     // reused for every report
    QDate m_restoredDay;
    QHash<QString, int> m_restoredRounds;
    Counts m_counts{};
    QHash<QString, Departed> m_departed;  // by phone
    QSet<QString> m_departedOnRound;      // of those, the ones with a round under way
    BusinessDay m_calendar;
    QDate m_departedDay;                  // the business day the kept tracks were last checked on
    std::unique_ptr<DaySeedLog> m_seedLog;  // while a day seed is awaited
    std::vector<std::shared_ptr<TrackRules>> m_seedRules;
};
