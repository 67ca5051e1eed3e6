#pragma once
// One member judged from their reports and the clock: how old the last report is (fresh,
// stale, lost), whether they move (the motion clock, stopped), where they are against the
// store (arrived, departed), how fast they ride (smoothed over the last seconds, glitches
// left out), overspeed with its begin and end, the distance ridden this business day, and the
// delivery rounds from the store and back with the stops on the way. Plain C++ over injected
// times, with no model or widget: the live list holds one per row, and a report over a stored
// day runs the same class over the stored positions, so the two cannot disagree.

#include "staff/BusinessDay.h"
#include "staff/DeliveryRound.h"
#include "staff/StaffAge.h"
#include "staff/SpeedSamples.h"
#include "staff/StaffState.h"
#include "staff/TrackRules.h"

#include <QString>

#include <optional>
#include <vector>

// Something the rules noticed, for the event log (the kinds of StaffEvent).
struct TrackNote {
    QString kind;
    QString text;
};

class MemberTrack {
public:
    // rules: shared by every member of a list, owned by whoever makes the tracks.
    explicit MemberTrack(const TrackRules* rules);

    // A report at now (ms on a clock that only runs forward) and wall (ms since the epoch,
    // UTC), with a position (KATEC metres) or none.
    void report(qint64 now, qint64 wall, std::optional<std::pair<qint64, qint64>> position,
                std::vector<TrackNote>& notes);
    // Time passed without a report: the age, the stop, the end of an overspeed, the day.
    void tick(qint64 now, qint64 wall, std::vector<TrackNote>& notes);
    // The store's point (none: unknown). No one arrives or leaves by the store moving.
    void setStore(std::optional<std::pair<qint64, qint64>> store);
    // The member went off-line at wall: a round under way is kept as unfinished.
    void leave(qint64 wall);
    // Rounds already finished this business day (from the history, after a restart).
    void restoreDayRounds(const QDate& day, int rounds);

    bool reported() const { return m_reportedAt >= 0; }
    // Milliseconds since the last report / the last move at now; -1 when none.
    qint64 reportAge(qint64 now) const;
    qint64 movedAge(qint64 now) const;
    Freshness freshness() const { return m_freshness; }
    StaffState state() const;
    bool overspeeding() const { return m_overspeed; }
    // Metres from the store; -1 while the store's or the member's position is unknown.
    double storeDistance() const { return m_distance; }
    // km/h over the last seconds; 0 standing, -1 unknown.
    double speedKmh() const { return m_speedKmh; }
    // Metres ridden this business day, rounds finished this business day.
    double dayDistanceM() const { return m_dayDistance; }
    int dayRounds() const { return m_dayRounds; }
    QDate day() const { return m_dayKnown ? m_day : QDate(); }
    bool onRound() const { return m_round.has_value(); }
    // The rounds that ended (finished or not) since the last call, oldest first.
    std::vector<DeliveryRound> takeEndedRounds();

    // How far back the speed looks, and how far a point must be from the last counted one
    // for the distance to grow: a standing phone's GPS jitter (up to about 7 m on each axis,
    // so 20 m between two readings) stays below it.
    static constexpr qint64 kSpeedWindowMs = 15'000;
    static constexpr double kJitterM = 25;
    // Glitches in a row after which the newest point is taken as where the member now is.
    static constexpr int kGlitchesToRestart = 3;

private:
    void moveTo(qint64 now);
    void placeAgainstStore(bool tellCrossing, qint64 wall, std::vector<TrackNote>& notes);
    // The point is taken for speed and distance unless it is a glitch.
    void accept(qint64 now, qint64 x, qint64 y);
    void judgeSpeed(qint64 now, std::vector<TrackNote>& notes);
    void judgeStop(qint64 now, qint64 wall);
    void newDay(qint64 wall);
    void endRound(qint64 wall, bool finished);
    void startRound(qint64 wall);

    const TrackRules* m_rules;
    BusinessDay m_calendar;
    qint64 m_reportedAt = -1;
    Freshness m_freshness = Freshness::Fresh;
    qint64 m_movedAt = -1;
    qint64 m_anchorX = 0, m_anchorY = 0;  // where the member stood at the last move
    qint64 m_lastX = 0, m_lastY = 0;      // the last position reported
    bool m_placed = false;
    bool m_stopped = false;
    bool m_atStore = false;
    double m_distance = -1;
    std::optional<std::pair<qint64, qint64>> m_store;

    SpeedSamples m_samples;               // accepted points of the speed window, oldest first
    int m_glitches = 0;
    double m_speedKmh = -1;
    qint64 m_countedX = 0, m_countedY = 0;  // the last point the distance was counted to
    bool m_counted = false;

    bool m_overspeed = false;
    qint64 m_overFrom = -1;    // the first report over the limit of the present run; -1: under
    qint64 m_lastOver = -1;    // the last report over the limit
    double m_overTop = 0;

    bool m_dayKnown = false;
    QDate m_day;
    qint64 m_dayEnds = 0;
    double m_dayDistance = 0;
    int m_dayRounds = 0;
    std::optional<DeliveryRound> m_round;
    bool m_stopOpen = false;   // the present stand is a stop on the round
    std::vector<DeliveryRound> m_ended;
};
