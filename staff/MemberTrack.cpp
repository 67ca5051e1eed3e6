#include "staff/MemberTrack.h"

#include "staff/RoundSplit.h"
#include "staff/StaffEvent.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// No real clock reads beyond about 285,000 years either side of 1970; a time past that (a
// broken clock, a damaged stored day) is held there, so the difference of any two times the
// rules take stays a number instead of overflowing.
constexpr qint64 kClockBound = qint64(1) << 53;

qint64 Held(qint64 t)
{
    return std::clamp(t, -kClockBound, kClockBound);
}

// A point on the grid: KATEC metres are positive and, anywhere on the earth, far below what
// the history keeps (qint32). Zero or less is no position, and so is a point past that
// bound (a damaged report), so no distance the rules give outgrows the texts that print it.
bool OnGrid(const std::pair<qint64, qint64>& point)
{
    constexpr qint64 most = std::numeric_limits<qint32>::max();
    return point.first > 0 && point.second > 0 && point.first <= most && point.second <= most;
}

// Points on the grid (OnGrid) differ by less than 2^31 m on each axis, so the squares cannot
// overflow and the plain root is exact enough; hypot's care for extremes costs a third of a
// report's time here.
double Metres(qint64 x0, qint64 y0, qint64 x1, qint64 y1)
{
    const double dx = double(x1 - x0);
    const double dy = double(y1 - y0);
    return std::sqrt(dx * dx + dy * dy);
}

// "45초", "2분 5초", "1시간 3분": how long an overspeed lasted.
QString SecondsText(qint64 ms)
{
    const qint64 s = std::max<qint64>(0, ms / 1000);
    if (s < 60)
        return QString::number(s) + QStringLiteral("초");
    if (s < 3600)
        return QString::number(s / 60) + QStringLiteral("분") + (s % 60 ? u' ' + QString::number(s % 60) + QStringLiteral("초") : QString());
    return QString::number(s / 3600) + QStringLiteral("시간 ") + QString::number(s % 3600 / 60) + QStringLiteral("분");
}

// "24분", "1시간 5분", "40초": how long a round took.
QString RoundTimeText(qint64 ms)
{
    const qint64 minutes = (std::max<qint64>(0, ms) + 30'000) / 60'000;
    if (minutes < 1)
        return SecondsText(ms);
    if (minutes < 60)
        return QString::number(minutes) + QStringLiteral("분");
    return QString::number(minutes / 60) + QStringLiteral("시간 ") + QString::number(minutes % 60) + QStringLiteral("분");
}

QString KmhText(double kmh)
{
    return QString::number(qRound64(kmh)) + QStringLiteral(" km/h");
}

} // namespace

MemberTrack::MemberTrack(const TrackRules* rules)
    : m_rules(rules), m_calendar(rules->dayStartsAtMinutes), m_filter(&rules->maxPlausibleKmh)
{
}

void MemberTrack::report(qint64 now, qint64 wall, std::optional<std::pair<qint64, qint64>> position,
                         std::vector<TrackNote>& notes)
{
    now = Held(now);
    wall = Held(wall);
    newDay(wall);
    const bool joined = m_reportedAt < 0;
    const bool back = m_offline;
    // A clock that only runs forward never goes back; one that seems to is held where it was.
    now = joined ? now : std::max(now, m_reportedAt);
    expireRound(wall);
    // Gone (off-line or silent) longer than a round waits, and on none: where the member is now
    // is judged afresh against the store. Seen at the store last evening and first seen away
    // this morning, they left on no round from last evening.
    const qint64 away = std::max(m_rules->roundResumeMs, m_rules->freshness.lostMs);
    if (!joined && !m_round && away > 0 && wall - m_reportedWall > away)
        m_placeAfresh = true;
    if (m_round && !joined) {
        // The round goes on; the stretch without a word from the member is time off-line.
        const qint64 gap = wall - m_reportedWall;
        if (gap > 0 && (back || gap >= m_rules->freshness.staleMs))
            m_round->offlineMs += gap;
    }
    m_offline = false;
    m_reportedAt = now;
    m_reportedWall = std::max(wall, m_reportedWall);
    m_freshness = Freshness::Fresh;
    if (position && OnGrid(*position)) {
        PositionFilter::Out taken;
        const int count = m_filter.push({now, wall, position->first, position->second}, taken);
        for (int i = 0; i < count; ++i)
            take(taken[size_t(i)], notes);
    }
    if (joined || back)
        notes.push_back({StaffEvent::joined(), QStringLiteral("접속")});
}

void MemberTrack::take(const PositionFilter::Taken& taken, std::vector<TrackNote>& notes)
{
    const PathPoint& p = taken.point;
    // A newcomer standing at the store is at the store, not arriving.
    const bool first = !m_placed || m_placeAfresh;
    m_placeAfresh = false;
    m_lastX = p.x;
    m_lastY = p.y;
    m_placed = true;
    moveTo(p.now);
    if (taken.join == PositionFilter::Join::Across)
        rideAcross(p);
    accept(p, taken.join != PositionFilter::Join::Along);
    placeAgainstStore(!first, p.wall, notes);
    judgeSpeed(p.now, p.wall, notes);
    judgeStop(p);
}

void MemberTrack::tick(qint64 now, qint64 wall, std::vector<TrackNote>& notes)
{
    if (m_reportedAt < 0)
        return;
    now = Held(now);
    wall = Held(wall);
    newDay(wall);
    expireRound(wall);
    m_filter.expire(now);
    const qint64 age = std::max<qint64>(0, now - m_reportedAt);
    const Freshness freshness = FreshnessOf(age, m_rules->freshness);
    if (freshness != m_freshness) {
        m_freshness = freshness;
        if (freshness == Freshness::Stale)
            notes.push_back({StaffEvent::stale(), QStringLiteral("지연 ") + AgeText(age)});
        else if (freshness == Freshness::Lost)
            notes.push_back({StaffEvent::lost(), QStringLiteral("끊김 ") + AgeText(age)});
    }
    const qint64 stoppedMs = m_rules->motion.stoppedMs;
    if (!m_stopped && m_movedAt >= 0 && stoppedMs > 0 && now - m_movedAt >= stoppedMs) {
        m_stopped = true;
        // Told only where it shows: one at the store or gone quiet is not news as stopped.
        if (state() == StaffState::Stopped)
            notes.push_back({StaffEvent::stopped(), QStringLiteral("정지 ") + AgeText(now - m_movedAt)});
    }
    // A speed from points older than the window says nothing of now.
    if (!m_samples.empty() && now - m_samples.back().now > kSpeedKeptMs)
        m_speedKmh = -1;
    judgeSpeed(now, wall, notes);
}

void MemberTrack::setStore(std::optional<std::pair<qint64, qint64>> store)
{
    if (store && !OnGrid(*store))
        return;
    m_store = store;
    m_atStore = false;
    std::vector<TrackNote> none;
    placeAgainstStore(false, m_reportedWall, none);
}

void MemberTrack::leave(qint64 wall)
{
    if (m_reportedAt < 0)
        return;
    newDay(Held(wall));
    m_offline = true;
}

void MemberTrack::cutOff()
{
    if (m_returning)
        finishReturn();
    else if (m_round)
        endRound(false);
}

void MemberTrack::customerPlaced(qint64 wall, qint64 x, qint64 y)
{
    if (m_round && OnGrid({x, y}))
        m_round->customers.append({Held(wall), x, y});
}

std::vector<OverspeedRun> MemberTrack::takeEndedOverspeeds()
{
    std::vector<OverspeedRun> ended;
    ended.swap(m_overEnded);
    return ended;
}

std::optional<OverspeedRun> MemberTrack::overspeedUnderWay() const
{
    if (!m_overspeed)
        return std::nullopt;
    return m_overRun;
}

void MemberTrack::restoreDayRounds(const QDate& day, int rounds)
{
    if (!day.isValid() || rounds < 0)
        return;
    // More than a day can hold is a damaged history: held there, so counting on from it
    // stays a number.
    constexpr int mostInADay = 1'000'000;
    rounds = std::min(rounds, mostInADay);
    if (!m_dayKnown) {
        m_day = day;
        m_dayEnds = m_calendar.spanOf(day).second;
        m_dayKnown = true;
    }
    if (day == m_day)
        m_dayRounds = std::max(m_dayRounds, rounds);
}

qint64 MemberTrack::reportAge(qint64 now) const
{
    return m_reportedAt < 0 ? -1 : std::max<qint64>(0, Held(now) - m_reportedAt);
}

qint64 MemberTrack::movedAge(qint64 now) const
{
    return m_movedAt < 0 ? -1 : std::max<qint64>(0, Held(now) - m_movedAt);
}

StaffState MemberTrack::state() const
{
    return StaffStateOf(m_freshness, m_atStore, m_stopped, m_overspeed);
}

std::vector<DeliveryRound> MemberTrack::takeEndedRounds()
{
    return std::exchange(m_ended, {});
}

void MemberTrack::moveTo(qint64 now)
{
    const double moved = m_rules->motion.movedM;
    if (m_movedAt >= 0 && Metres(m_anchorX, m_anchorY, m_lastX, m_lastY) <= moved)
        return;  // still where they stood (a repeated position included)
    m_anchorX = m_lastX;
    m_anchorY = m_lastY;
    m_movedAt = now;
    m_stopped = false;
}

void MemberTrack::accept(const PathPoint& p, bool afresh)
{
    if (afresh || m_samples.empty()) {
        // Where the path starts (again): nothing was ridden to this point.
        m_samples.clear();
        m_samples.push_back({p.now, p.x, p.y});
        m_slow.clear();
        m_slow.add(p.now, p.x, p.y);
        m_countedX = m_wayX = p.x;
        m_countedY = m_wayY = p.y;
        m_counted = true;
        m_wayM = 0;
        m_speedKmh = -1;
        m_held.clear();
        return;
    }
    m_samples.push_back({p.now, p.x, p.y});
    // One point at or before the window's start stays, so the window spans it whole.
    while (m_samples.size() > 2 && m_samples[1].now <= p.now - kSpeedWindowMs)
        m_samples.pop_front();
    const SpeedSample& first = m_samples.front();
    const qint64 span = p.now - first.now;
    const double shift = Metres(first.x, first.y, p.x, p.y);

    // The distance grows once the member is beyond the jitter from the last counted point:
    // riding, by the way taken there in steps of kWayStepM (a bend is ridden, not cut; no more
    // than kWayPerLine times the straight line, which a zigzag of noise would pass); slower, by
    // the straight line, so a walker's or a standing phone's scatter adds nothing.
    const bool riding = shift > kJitterM;
    if (!riding) {
        m_wayM = 0;
        m_wayX = m_countedX;
        m_wayY = m_countedY;
    } else if (const double piece = Metres(m_wayX, m_wayY, p.x, p.y); piece >= kWayStepM) {
        m_wayM += piece;
        m_wayX = p.x;
        m_wayY = p.y;
    }
    const double counted = Metres(m_countedX, m_countedY, p.x, p.y);
    if (counted > kJitterM) {
        const double way = m_wayM + Metres(m_wayX, m_wayY, p.x, p.y);
        const double ridden = riding ? std::clamp(way, counted, kWayPerLine * counted) : counted;
        m_dayDistance += ridden;
        if (m_round)
            m_round->distanceM += ridden;
        m_countedX = m_wayX = p.x;
        m_countedY = m_wayY = p.y;
        m_wayM = 0;
    }
    // Riding: the walk's fit starts again once they slow down.
    if (shift > kRideShiftM)
        m_slow.clear();
    m_slow.add(p.now, p.x, p.y);
    // A speed is what the path sustained over the whole window: never one step, never the
    // few points of a bunch or of a path just begun.
    if (span < kSpeedWindowMs)
        m_speedKmh = -1;
    else if (shift > kJitterM)
        m_speedKmh = shift / double(span) * 3600.0;
    else
        m_speedKmh = m_slow.walkMps() * 3.6;
    m_held.add(p.now, m_speedKmh, m_rules->overspeedAfterMs);
    const double held = m_held.held();
    m_dayTopKmh = std::max(m_dayTopKmh, held);
    if (m_round && !m_returning && held > m_round->topKmh)
        m_round->topKmh = held;
}

void MemberTrack::rideAcross(const PathPoint& p)
{
    // The straight line from the last counted point is ridden; the speed starts again after it.
    if (!m_counted)
        return;
    const double line = Metres(m_countedX, m_countedY, p.x, p.y);
    m_dayDistance += line;
    if (m_round)
        m_round->distanceM += line;
}

void MemberTrack::judgeSpeed(qint64 now, qint64 wall, std::vector<TrackNote>& notes)
{
    const qint64 after = m_rules->overspeedAfterMs;
    if (m_speedKmh > m_rules->speedLimitKmh && m_samples.size() > 1 && m_samples.back().now == now) {
        if (m_overFrom < 0) {
            m_overFrom = now;
            m_overTop = 0;
            m_overRun = {wall, wall, 0, m_lastX, m_lastY};
        }
        m_lastOver = now;
        m_overTop = std::max(m_overTop, m_speedKmh);
        // The run's top is the speed it held (as every top speed is), where it first held it.
        const double top = m_held.held();
        m_overRun.to = std::max(m_overRun.to, wall);
        if (top > m_overRun.topKmh) {
            m_overRun.topKmh = top;
            m_overRun.x = m_lastX;
            m_overRun.y = m_lastY;
        }
        if (!m_overspeed && now - m_overFrom >= after) {
            m_overspeed = true;
            ++m_dayOverspeeds;
            notes.push_back({StaffEvent::overspeed(), QStringLiteral("과속 ") + KmhText(m_speedKmh)});
        }
        return;
    }
    if (m_overFrom < 0 || now - m_lastOver < after)
        return;
    // Under the limit (or silent) as long again as it takes to be overspeed: it is over.
    if (m_overspeed) {
        notes.push_back({StaffEvent::overspeedEnd(), QStringLiteral("과속 ") + SecondsText(m_lastOver - m_overFrom)
                                                         + QStringLiteral(" · 최고 ") + KmhText(m_overTop)});
        if (m_keepOverspeeds) {
            m_overEnded.push_back(m_overRun);
            if (m_overEnded.back().topKmh <= 0)
                m_overEnded.back().topKmh = m_overTop;
        }
    }
    m_overspeed = false;
    m_overFrom = -1;
}

void MemberTrack::judgeStop(const PathPoint& p)
{
    const qint64 before = m_stay.empty() ? p.wall : m_stay.lastWall();
    m_stay.add(p.now, p.wall, p.x, p.y, m_rules->stopRadiusM);
    if (m_stay.began())
        m_roundStops.stayBegan();
    if (m_round && !m_returning && !m_atStore)
        m_roundStops.take(m_stay, m_slow, *m_rules, m_round->stops);
    if (m_keepStops)
        keepStop(p, before);
}

void MemberTrack::keepStop(const PathPoint& p, qint64 before)
{
    // The member's stay, begun afresh after a gap no round would wait across (off-line or
    // silent longer than roundResumeMs), so the gap is no stop's time; a stop is made of its
    // points outside the store, as a round's is, and is the round's own stop when on one.
    if (m_stay.began()) {
        m_staySplit = false;
    } else if (p.wall - before > m_rules->roundResumeMs) {
        m_staySplit = true;
        m_splitStay.clear();
    }
    if (m_staySplit)
        m_splitStay.add(p.now, p.wall, p.x, p.y, m_rules->stopRadiusM);
    const StayWatch& stay = m_staySplit ? m_splitStay : m_stay;
    if (stay.began())
        m_outStops.stayBegan();
    if (m_store && !m_atStore)
        m_outStops.take(stay, m_slow, *m_rules, m_keptStops);
}

void MemberTrack::placeAgainstStore(bool tellCrossing, qint64 wall, std::vector<TrackNote>& notes)
{
    if (!m_store || !m_placed) {
        m_distance = -1;
        m_atStore = false;
        return;
    }
    m_distance = Metres(m_store->first, m_store->second, m_lastX, m_lastY);
    const double radius = m_rules->motion.storeRadiusM;
    if (!m_atStore && radius > 0 && m_distance <= radius) {
        m_atStore = true;
        m_homeNearest = m_distance;
        m_homeWall = wall;
        m_homeDistance = m_dayDistance;
        if (!tellCrossing)
            return;
        QString text = QStringLiteral("매장 도착");
        if (m_round) {
            // Counted now; the round itself runs on to the store's point, the rest of the way
            // told as the straight line to it.
            const DeliveryRound& round = *m_round;
            text += QStringLiteral(" · %1번째 배달 ").arg(m_dayRounds + 1) + RoundTimeText(wall - round.left) + u' '
                + DistanceText(round.distanceM + m_distance);
            // Where the time went, up to now.
            const RoundSplit split = SplitOf(round, m_store, wall);
            if (split.known)
                text += QStringLiteral(" (가는 길 %1 · 고객 %2 · 오는 길 %3)")
                            .arg(RoundTimeText(split.outMs), RoundTimeText(split.doorMs), RoundTimeText(split.backMs));
            ++m_dayRounds;
            m_returning = true;
            m_returnedNow = m_reportedAt;
            m_backNearest = m_distance;
            m_backWall = wall;
            m_backDistance = round.distanceM;
        }
        notes.push_back({StaffEvent::arrived(), text});
        if (m_returning && m_distance <= m_returnTo)
            finishReturn();
        return;
    }
    if (m_atStore && (radius <= 0 || m_distance > radius * kStoreLeaveFactor)) {
        m_atStore = false;
        if (m_returning)
            finishReturn();
        if (!tellCrossing)
            return;
        notes.push_back({StaffEvent::departed(), QStringLiteral("매장 출발")});
        startRound(wall);
    } else if (m_atStore) {
        // Inside the radius: the store's point is where the member comes nearest to it.
        if (m_returning && m_distance + kNearerM < m_backNearest) {
            m_backNearest = m_distance;
            m_backWall = wall;
            m_backDistance = m_round->distanceM;
        }
        if (m_distance <= m_homeNearest + kJitterM) {
            m_homeNearest = std::min(m_homeNearest, m_distance);
            m_homeWall = wall;
            m_homeDistance = m_dayDistance;
        }
        // Where they left from, standing, or inside long enough: the round ended where they
        // reached the store's point.
        if (m_returning
            && (m_distance <= m_returnTo || m_speedKmh == 0 || m_reportedAt - m_returnedNow >= kReturnMs))
            finishReturn();
    }
    if (m_round && !m_returning && m_distance > m_round->farthestM) {
        m_round->farthestM = m_distance;
        m_round->farthestX = m_lastX;
        m_round->farthestY = m_lastY;
        m_round->farthestT = wall;
    }
}

void MemberTrack::newDay(qint64 wall)
{
    if (m_calendar.startMinutes() != m_rules->dayStartsAtMinutes)
        m_calendar = BusinessDay(m_rules->dayStartsAtMinutes);
    if (!m_dayKnown) {
        m_day = m_calendar.dayOf(wall);
        m_dayEnds = m_calendar.ends();
        m_dayKnown = true;
        return;
    }
    if (wall < m_dayEnds)
        return;  // the same day (a wall clock set back stays in it too)
    // Back inside the radius, the round was the old day's; still out when the day ended, it
    // is nobody's delivery.
    cutOff();
    m_day = m_calendar.dayOf(wall);
    m_dayEnds = m_calendar.ends();
    m_dayDistance = 0;
    m_dayRounds = 0;
    m_dayOverspeeds = 0;
    m_dayTopKmh = 0;
    m_homeDistance = 0;
}

void MemberTrack::expireRound(qint64 wall)
{
    const qint64 waits = m_rules->roundResumeMs;
    if (!m_round || m_reportedWall < 0 || wall - m_reportedWall <= waits)
        return;
    cutOff();
}

void MemberTrack::startRound(qint64 wall)
{
    if (m_round)
        endRound(false);
    // From where the member left the store's point, with the way from there to the radius.
    DeliveryRound round;
    round.left = std::min(m_homeWall, wall);
    round.back = wall;
    round.distanceM = std::max(0.0, m_dayDistance - m_homeDistance);
    round.farthestM = m_distance;
    round.farthestX = m_lastX;
    round.farthestY = m_lastY;
    round.farthestT = wall;
    m_round = round;
    m_returnTo = m_homeNearest + kJitterM;
    m_roundStops.close();
    m_returning = false;
}

void MemberTrack::endRound(bool finished)
{
    DeliveryRound round = *m_round;
    m_round.reset();
    m_roundStops.close();
    m_returning = false;
    // Unfinished, it runs up to its last report.
    round.back = std::max(m_reportedWall, round.left);
    round.finished = finished;
    m_ended.push_back(std::move(round));
}

void MemberTrack::finishReturn()
{
    DeliveryRound round = *m_round;
    m_round.reset();
    m_roundStops.close();
    m_returning = false;
    round.back = std::max(m_backWall, round.left);
    round.distanceM = m_backDistance;
    round.finished = true;
    m_ended.push_back(std::move(round));
}
