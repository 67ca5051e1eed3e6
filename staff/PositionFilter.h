#pragma once
// The one gate every reported position passes before any rule sees it. A point is taken when
// the points around it agree: a step no rider can make in the time it had (a jump) is held
// until the following points decide it. Points that come back towards where the member was set
// the jump aside as a glitch, a jump with nothing after it to confirm it within kHoldMs is set
// aside too, and a jump the following points confirm is the member somewhere else at last: the
// path starts afresh there, with no speed across the jump, and with no distance either unless
// the jump is one the member could make in the time the phone repeated its last fix exactly (a
// phone that lost its fix in a tunnel, then caught up): then the straight line across it is
// ridden. Reports that arrive
// bunched after a delay (the network handing over what it held) are judged over the time the
// member really had, from the report before the delay, so their small spacing makes no jump.
// A burst far beyond the member's own pace of the last seconds (a fix 50 m off a bicycle's
// line) is held the same way, but one point going on from it is enough to take it as ridden.
// Plain C++ over injected clocks, like the rules it feeds.

#include <QtGlobal>

#include <array>

// A position at a moment: now on a clock that only runs forward, wall since the epoch (UTC),
// KATEC metres.
struct PathPoint {
    qint64 now = 0;
    qint64 wall = 0;
    qint64 x = 0;
    qint64 y = 0;
};

class PositionFilter {
public:
    // How a taken point joins the path: ridden to from the point before it; where the path
    // starts afresh (the first point, a confirmed jump); or across a confirmed jump the member
    // could make since they were last seen moving (the straight line ridden, no speed).
    enum class Join { Along, Afresh, Across };
    struct Taken {
        PathPoint point;
        Join join = Join::Along;
    };
    // The most points one report can let through: the held ones and itself.
    static constexpr int kHeld = 8;
    using Out = std::array<Taken, kHeld + 1>;

    // A step is no jump when it is within kSlackM, whatever the time: GPS noise of a standing
    // phone is no ride, but no glitch either.
    static constexpr double kSlackM = 25;
    // Points after a jump, the jump included, that confirm it.
    static constexpr int kConfirmingPoints = 3;
    // A jump nothing confirmed or set aside within this long is a glitch.
    static constexpr qint64 kHoldMs = 30'000;
    // Reports less than kBunchMs apart within kBunchSpanMs of the first report after a delay of
    // kDelayMs or more are a bunch.
    static constexpr qint64 kBunchMs = 1'000;
    static constexpr qint64 kBunchSpanMs = 2'000;
    static constexpr qint64 kDelayMs = 2'000;
    // A step faster than kBurstTimes the member's pace over the last kPaceMs plus kBurstKmh is
    // a burst, held until the next point says whether it was ridden.
    static constexpr double kBurstTimes = 1.5;
    static constexpr double kBurstKmh = 15;
    static constexpr qint64 kPaceMs = 15'000;

    // maxKmh: the fastest a member is believed to ride (TrackRules::maxPlausibleKmh), read at
    // each report so a changed setting holds at once; it outlives the filter.
    explicit PositionFilter(const double* maxKmh) : m_maxKmh(maxKmh) {}

    // A reported position; the points it lets through, oldest first, are written to out and
    // counted by the return value.
    int push(const PathPoint& p, Out& out);
    // Time passing without a report: a held jump older than kHoldMs is set aside.
    void expire(qint64 now);

    bool hasPath() const { return m_hasBase; }
    // The last point taken.
    const PathPoint& last() const { return m_base; }
    bool holding() const { return m_heldCount > 0; }
    // Points set aside as glitches since the filter began.
    qint64 setAside() const { return m_setAside; }

private:
    bool reachable(const PathPoint& from, const PathPoint& to, qint64 since) const;
    // A step no faster than the member's pace makes likely.
    bool inPace(const PathPoint& to, qint64 since) const;
    // Takes the held points as the path's new stretch, the first one afresh or across.
    int confirmHeld(Out& out, int written);
    void take(const PathPoint& p);
    void dropHeld(int count);

    const double* m_maxKmh;
    PathPoint m_base;
    bool m_hasBase = false;
    qint64 m_restSince = 0;  // since when every taken point repeated the last one exactly
    std::array<PathPoint, kHeld> m_held{};
    int m_heldCount = 0;
    bool m_heldBurst = false;  // the first held point is a burst, not a jump
    // The last taken points, for the member's pace.
    static constexpr int kPacePoints = 8;
    std::array<PathPoint, kPacePoints> m_taken{};
    int m_takenCount = 0;
    int m_takenNext = 0;
    qint64 m_setAside = 0;
    // Receipt times for bunches: the last report, the first one after the latest delay and the
    // one before that delay.
    qint64 m_lastReceipt = 0;
    qint64 m_delayEnd = 0;
    qint64 m_beforeDelay = 0;
    bool m_received = false;
};
