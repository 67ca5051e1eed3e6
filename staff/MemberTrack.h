#pragma once
// One member judged from their reports and the clock: how old the last report is (fresh,
// stale, lost), whether they move (the motion clock, stopped), where they are against the
// store (arrived, departed), how fast they ride (smoothed over the last seconds), overspeed
// with its begin and end, the distance ridden and the overspeeds this business day, and the
// delivery rounds from the store's point and back with the stops on the way. Every rule reads
// the path the position filter lets through (PositionFilter: glitches set aside, bunched
// reports judged over the time they really had), never a reported point on its own. Plain C++
// over injected times, with no model or widget: the live list holds one per member, and a
// report over a stored day runs the same class over the stored positions, so the two cannot
// disagree.

#include "staff/BusinessDay.h"
#include "staff/DeliveryRound.h"
#include "staff/HeldSpeed.h"
#include "staff/PositionFilter.h"
#include "staff/SlowMotion.h"
#include "staff/StaffAge.h"
#include "staff/SpeedSamples.h"
#include "staff/StaffState.h"
#include "staff/StayStops.h"
#include "staff/StayWatch.h"
#include "staff/TrackRules.h"

#include <QString>

#include <optional>
#include <vector>

// Something the rules noticed, for the event log (the kinds of StaffEvent).
struct TrackNote {
    QString kind;
    QString text;
};

// An overspeed as it ran: from the first report over the limit to the last (wall clock), the
// top speed it held and where the member was when it reached it (KATEC metres).
struct OverspeedRun {
    qint64 from = 0;
    qint64 to = 0;
    double topKmh = 0;
    qint64 x = 0;
    qint64 y = 0;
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
    // The member went off-line at wall. A round under way waits for them: reporting again
    // within the rules' roundResumeMs of their last report, they are still on it.
    void leave(qint64 wall);
    // What is judged ends here (a report's range or its day): a round under way ends, as
    // finished when the member was back inside the store's radius, else unfinished.
    void cutOff();
    // The dispatch server placed a customer's marker at wall (KATEC metres): a round under way
    // keeps it, to tell its delivery point by.
    void customerPlaced(qint64 wall, qint64 x, qint64 y);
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
    // The speed held for the overspeed's time up to now (-1: not known yet), and the highest
    // held this business day: a top speed is one the path sustained, never a moment of it.
    double heldKmh() const { return m_held.held(); }
    double dayTopKmh() const { return m_dayTopKmh; }
    // Metres ridden this business day, rounds finished this business day.
    double dayDistanceM() const { return m_dayDistance; }
    int dayRounds() const { return m_dayRounds; }
    int dayOverspeeds() const { return m_dayOverspeeds; }
    QDate day() const { return m_dayKnown ? m_day : QDate(); }
    // Out on a round (one back inside the store's radius, on the way to its point, is not).
    bool onRound() const { return m_round.has_value() && !m_returning; }
    bool offLine() const { return m_offline; }
    // The round under way (one back inside the store's radius included), or none.
    const DeliveryRound* round() const { return m_round ? &*m_round : nullptr; }
    // Reported points the filter set aside as glitches.
    qint64 glitches() const { return m_filter.setAside(); }
    // The rounds that ended (finished or not) since the last call, oldest first.
    std::vector<DeliveryRound> takeEndedRounds();
    // Keeps each overspeed that ends, for takeEndedOverspeeds (a report's run; the live list
    // has its events).
    void keepOverspeeds(bool keep = true)
    {
        m_keepOverspeeds = keep;
        if (!keep)
            m_overEnded.clear();
    }
    // The overspeeds that ended since the last call, oldest first; the one under way, if any.
    std::vector<OverspeedRun> takeEndedOverspeeds();
    std::optional<OverspeedRun> overspeedUnderWay() const;
    // Keeps every stop outside the store, on a round or not, for keptStops (a report's run;
    // the live list has the rounds' own).
    void keepStops(bool keep = true)
    {
        m_keepStops = keep;
        if (!keep)
            m_keptStops.clear();
    }
    // Every stop outside the store since keepStops, oldest first; the last may still be going
    // on, as long as it was at the last point of it.
    const QList<RoundStop>& keptStops() const { return m_keptStops; }

    // How far back the speed looks, and how far a point must be from the last counted one
    // for the distance to grow: a standing phone's GPS jitter (up to about 7 m on each axis,
    // so 20 m between two readings) stays below it.
    static constexpr qint64 kSpeedWindowMs = 15'000;
    // A speed says nothing of now once the last point is older than this: twice the window,
    // so a slow walker's points in a thinned history (one every 10 m) keep their speed
    // between them as the live list's dense ones do.
    static constexpr qint64 kSpeedKeptMs = 2 * kSpeedWindowMs;
    static constexpr double kJitterM = 25;
    // A ride's way is measured in steps of this, long beside a moving phone's noise; a way
    // longer than kWayPerLine times its straight line is noise around it.
    static constexpr double kWayStepM = 15;
    static constexpr double kWayPerLine = 1.5;
    // Faster than this over the window (about 12 km/h) is riding: the walk's fit starts again.
    static constexpr double kRideShiftM = 50;
    // Reaching the store's point: coming nearer to it than the best so far by this much.
    static constexpr double kNearerM = 5;
    // Back inside the radius this long, the member has reached the store's point wherever
    // they are.
    static constexpr qint64 kReturnMs = 60'000;

private:
    // A point of the filtered path.
    void take(const PositionFilter::Taken& taken, std::vector<TrackNote>& notes);
    void moveTo(qint64 now);
    void placeAgainstStore(bool tellCrossing, qint64 wall, std::vector<TrackNote>& notes);
    // Distance and speed to the point; afresh: neither across the step to it.
    void accept(const PathPoint& p, bool afresh);
    // Across a confirmed jump the member could make: the straight line is ridden.
    void rideAcross(const PathPoint& p);
    void judgeSpeed(qint64 now, qint64 wall, std::vector<TrackNote>& notes);
    void judgeStop(const PathPoint& p);
    // before: the wall clock of the stay's point before p.
    void keepStop(const PathPoint& p, qint64 before);
    void newDay(qint64 wall);
    // A round gone without a report longer than a round waits is over, unfinished.
    void expireRound(qint64 wall);
    void endRound(bool finished);
    // The round back inside the radius ends where the member reached the store's point.
    void finishReturn();
    void startRound(qint64 wall);

    const TrackRules* m_rules;
    BusinessDay m_calendar;
    PositionFilter m_filter;
    qint64 m_reportedAt = -1;
    qint64 m_reportedWall = -1;  // the wall clock of the last report
    bool m_offline = false;
    Freshness m_freshness = Freshness::Fresh;
    qint64 m_movedAt = -1;
    qint64 m_anchorX = 0, m_anchorY = 0;  // where the member stood at the last move
    qint64 m_lastX = 0, m_lastY = 0;      // the last point of the filtered path
    bool m_placed = false;
    bool m_placeAfresh = false;  // the next point is placed against the store as a first one
    bool m_stopped = false;
    bool m_atStore = false;
    double m_distance = -1;
    std::optional<std::pair<qint64, qint64>> m_store;

    SpeedSamples m_samples;               // points of the speed window, oldest first
    SlowMotion m_slow;                    // the points since the member last rode faster than a walk
    HeldSpeed m_held;
    double m_dayTopKmh = 0;
    StayWatch m_stay;
    double m_speedKmh = -1;
    qint64 m_countedX = 0, m_countedY = 0;  // the last point the distance was counted to
    double m_wayM = 0;                      // the way ridden since it, to the way's last step
    qint64 m_wayX = 0, m_wayY = 0;
    bool m_counted = false;

    bool m_overspeed = false;
    qint64 m_overFrom = -1;    // the first report over the limit of the present run; -1: under
    qint64 m_lastOver = -1;    // the last report over the limit
    double m_overTop = 0;
    OverspeedRun m_overRun;    // the present run, as the record of it will be
    std::vector<OverspeedRun> m_overEnded;
    bool m_keepOverspeeds = false;

    bool m_dayKnown = false;
    QDate m_day;
    qint64 m_dayEnds = 0;
    double m_dayDistance = 0;
    int m_dayRounds = 0;
    int m_dayOverspeeds = 0;
    // The store's point, as the member at the store last was: where they came nearest to it.
    double m_homeNearest = 0;
    qint64 m_homeWall = 0;
    double m_homeDistance = 0;   // the day's distance then
    std::optional<DeliveryRound> m_round;
    // Back inside the radius, on the way to the store's point: where and when they reached it.
    bool m_returning = false;
    double m_returnTo = 0;       // as near as the member was to the store's point when they left
    qint64 m_returnedNow = 0;    // when they came inside the radius
    double m_backNearest = 0;
    qint64 m_backWall = 0;
    double m_backDistance = 0;
    StayStops m_roundStops;    // the present stay as a stop on the round
    // Every stop outside the store, when kept.
    bool m_keepStops = false;
    // The present stay since a gap that split it (m_stay goes on across it).
    bool m_staySplit = false;
    StayWatch m_splitStay;
    StayStops m_outStops;
    QList<RoundStop> m_keptStops;
    std::vector<DeliveryRound> m_ended;
};
