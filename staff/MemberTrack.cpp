#include "staff/MemberTrack.h"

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

MemberTrack::MemberTrack(const TrackRules* rules) : m_rules(rules), m_calendar(rules->dayStartsAtMinutes) {}

void MemberTrack::report(qint64 now, qint64 wall, std::optional<std::pair<qint64, qint64>> position,
                         std::vector<TrackNote>& notes)
{
    now = Held(now);
    wall = Held(wall);
    newDay(wall);
    const bool joined = m_reportedAt < 0;
    // A clock that only runs forward never goes back; one that seems to is held where it was.
    now = joined ? now : std::max(now, m_reportedAt);
    m_reportedAt = now;
    m_freshness = Freshness::Fresh;
    if (position && OnGrid(*position)) {
        m_lastX = position->first;
        m_lastY = position->second;
        m_placed = true;
        moveTo(now);
        accept(now, m_lastX, m_lastY);
        // A newcomer standing at the store is at the store, not arriving.
        placeAgainstStore(!joined, wall, notes);
        judgeSpeed(now, notes);
        judgeStop(now, wall);
    }
    if (joined)
        notes.push_back({StaffEvent::joined(), QStringLiteral("접속")});
}

void MemberTrack::tick(qint64 now, qint64 wall, std::vector<TrackNote>& notes)
{
    if (m_reportedAt < 0)
        return;
    now = Held(now);
    wall = Held(wall);
    newDay(wall);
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
    if (!m_samples.empty() && now - m_samples.back().now > kSpeedWindowMs)
        m_speedKmh = -1;
    judgeStop(now, wall);
    judgeSpeed(now, notes);
}

void MemberTrack::setStore(std::optional<std::pair<qint64, qint64>> store)
{
    if (store && !OnGrid(*store))
        return;
    m_store = store;
    m_atStore = false;
    std::vector<TrackNote> none;
    placeAgainstStore(false, 0, none);
}

void MemberTrack::leave(qint64 wall)
{
    if (m_round)
        endRound(Held(wall), false);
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
    m_stopOpen = false;
}

void MemberTrack::accept(qint64 now, qint64 x, qint64 y)
{
    if (m_samples.empty()) {
        m_samples.push_back({now, x, y});
        if (!m_counted) {
            m_countedX = x;
            m_countedY = y;
            m_counted = true;
        }
        return;
    }
    const SpeedSample& last = m_samples.back();
    const double step = Metres(last.x, last.y, x, y);
    const qint64 dt = now - last.now;
    if (dt <= 0)
        return;  // no time to ride in: the speed and the distance wait for the next report
    if (step > kJitterM && step / double(dt) * 3600.0 > m_rules->maxPlausibleKmh) {
        // A jump no rider makes; several in a row are the member somewhere else at last.
        if (++m_glitches < kGlitchesToRestart)
            return;
        m_samples.clear();
        m_samples.push_back({now, x, y});
        m_countedX = x;
        m_countedY = y;
        m_glitches = 0;
        m_speedKmh = -1;
        return;
    }
    m_glitches = 0;
    m_samples.push_back({now, x, y});
    // One point at or before the window's start stays, so the window spans it whole.
    while (m_samples.size() > 2 && m_samples[1].now <= now - kSpeedWindowMs)
        m_samples.pop_front();

    const double counted = Metres(m_countedX, m_countedY, x, y);
    if (counted > kJitterM) {
        m_dayDistance += counted;
        if (m_round)
            m_round->distanceM += counted;
        m_countedX = x;
        m_countedY = y;
    }
    const SpeedSample& first = m_samples.front();
    const qint64 span = now - first.now;
    const double shift = Metres(first.x, first.y, x, y);
    m_speedKmh = span <= 0 ? -1 : shift <= kJitterM ? 0 : shift / double(span) * 3600.0;
    if (m_round && m_speedKmh > m_round->topKmh)
        m_round->topKmh = m_speedKmh;
}

void MemberTrack::judgeSpeed(qint64 now, std::vector<TrackNote>& notes)
{
    const qint64 after = m_rules->overspeedAfterMs;
    if (m_speedKmh > m_rules->speedLimitKmh && m_samples.size() > 1 && m_samples.back().now == now) {
        if (m_overFrom < 0) {
            m_overFrom = now;
            m_overTop = 0;
        }
        m_lastOver = now;
        m_overTop = std::max(m_overTop, m_speedKmh);
        if (!m_overspeed && now - m_overFrom >= after) {
            m_overspeed = true;
            notes.push_back({StaffEvent::overspeed(), QStringLiteral("과속 ") + KmhText(m_speedKmh)});
        }
        return;
    }
    if (m_overFrom < 0 || now - m_lastOver < after)
        return;
    // Under the limit (or silent) as long again as it takes to be overspeed: it is over.
    if (m_overspeed)
        notes.push_back({StaffEvent::overspeedEnd(), QStringLiteral("과속 ") + SecondsText(m_lastOver - m_overFrom)
                                                         + QStringLiteral(" · 최고 ") + KmhText(m_overTop)});
    m_overspeed = false;
    m_overFrom = -1;
}

void MemberTrack::judgeStop(qint64 now, qint64 wall)
{
    if (!m_round || m_atStore || m_movedAt < 0 || now - m_movedAt < m_rules->customerStopMs)
        return;
    const qint64 standing = now - m_movedAt;
    if (!m_stopOpen) {
        m_stopOpen = true;
        m_round->stops.append({wall - standing, standing, m_anchorX, m_anchorY});
    } else {
        m_round->stops.last().durationMs = standing;
    }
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
        if (!tellCrossing)
            return;
        QString text = QStringLiteral("매장 도착");
        if (m_round) {
            const DeliveryRound& round = *m_round;
            const QString what = QStringLiteral(" · %1번째 배달 ").arg(m_dayRounds + 1)
                + RoundTimeText(wall - round.left) + u' ' + DistanceText(round.distanceM);
            endRound(wall, true);
            text += what;
        }
        notes.push_back({StaffEvent::arrived(), text});
    } else if (m_atStore && (radius <= 0 || m_distance > radius * kStoreLeaveFactor)) {
        m_atStore = false;
        if (!tellCrossing)
            return;
        notes.push_back({StaffEvent::departed(), QStringLiteral("매장 출발")});
        startRound(wall);
    }
    if (m_round && m_distance > m_round->farthestM) {
        m_round->farthestM = m_distance;
        m_round->farthestX = m_lastX;
        m_round->farthestY = m_lastY;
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
    // Still out when the day ended: that round is nobody's delivery.
    if (m_round)
        endRound(m_dayEnds, false);
    m_day = m_calendar.dayOf(wall);
    m_dayEnds = m_calendar.ends();
    m_dayDistance = 0;
    m_dayRounds = 0;
}

void MemberTrack::startRound(qint64 wall)
{
    if (m_round)
        endRound(wall, false);
    DeliveryRound round;
    round.left = wall;
    round.back = wall;
    m_round = round;
    m_stopOpen = false;
}

void MemberTrack::endRound(qint64 wall, bool finished)
{
    DeliveryRound round = *m_round;
    m_round.reset();
    m_stopOpen = false;
    round.back = std::max(wall, round.left);
    round.finished = finished;
    if (finished)
        ++m_dayRounds;
    m_ended.push_back(std::move(round));
}
