#include "report/MemberRun.h"

#include "staff/StaffEvent.h"

#include <algorithm>

MemberRun::MemberRun(const TrackRules* rules, const std::vector<StoreAt>* stores,
                     const std::vector<CustomerMark>* customers)
    : m_rules(rules), m_stores(stores), m_customers(customers), m_calendar(rules->dayStartsAtMinutes)
{
}

void MemberRun::point(const MemberPoint& p)
{
    storesUpTo(p.t, true);
    customersUpTo(p.t);
    if (m_figures.first == 0)
        m_figures.first = p.t;
    m_figures.last = std::max(m_figures.last, p.t);
    if (!p.connected) {
        // Off-line, as the list drops the member's row; the track waits for them (a round
        // under way goes on if they are back in time), and the time off-line counts for
        // nothing.
        if (m_track && m_since >= 0) {
            passTo(p.t);
            m_track->leave(p.t);
            afterRules();
            m_since = -1;
            m_tickCount = 0;
            m_nextTick = 0;
        }
        return;
    }
    if (!m_track) {
        m_track.emplace(m_rules);
        m_track->keepOverspeeds();
        m_track->keepStops();
        m_track->setStore(m_store);
    } else if (m_since < 0 || p.t - m_reportedAt > MemberTrack::kSpeedKeptMs) {
        // The list's last tick before a report after a quiet spell: how long the stop lasted,
        // whether the overspeed ended.
        tickAt(p.t - 1);
    }
    passTo(p.t);
    std::optional<std::pair<qint64, qint64>> position;
    if (p.x > 0 && p.y > 0)
        position = std::pair<qint64, qint64>{p.x, p.y};
    m_track->report(p.t, p.t, position, m_notes);
    m_since = p.t;
    m_reportedAt = p.t;
    // When the state can next change with no report: the speed is no longer known, the
    // member goes stale, then lost.
    m_tickCount = 0;
    m_nextTick = 0;
    for (const qint64 after : {MemberTrack::kSpeedKeptMs + 1, m_rules->freshness.staleMs, m_rules->freshness.lostMs})
        if (after > 0)
            m_ticks[m_tickCount++] = p.t + after;
    std::sort(m_ticks.begin(), m_ticks.begin() + m_tickCount);
    afterRules();
    m_figures.topKmh = std::max(m_figures.topKmh, m_track->heldKmh());
}

void MemberRun::finish(qint64 rangeEnd)
{
    // Not before the member's last point (a clock set back can store one after now).
    const qint64 end = m_figures.last == 0
        ? rangeEnd
        : std::max(m_figures.last, std::min(rangeEnd, m_calendar.spanOf(m_calendar.dayOf(m_figures.last)).second));
    storesUpTo(end, false);
    if (!m_track)
        return;
    customersUpTo(end);
    tickAt(end);
    if (const std::optional<OverspeedRun> going = m_track->overspeedUnderWay())
        m_overspeeds.push_back(*going);
    m_track->cutOff();
    afterRules();
    // A stop still going on is as long as it was at the member's last point in it.
    m_stops = m_track->keptStops();
    endTrack();
}

void MemberRun::storesUpTo(qint64 t, bool through)
{
    for (; m_nextStore < m_stores->size(); ++m_nextStore) {
        const StoreAt& s = (*m_stores)[m_nextStore];
        if (through ? s.t > t : s.t >= t)
            break;
        m_store = s.point;
        if (m_track) {
            passTo(std::max(s.t, m_since));
            m_track->setStore(m_store);
            afterRules();
        }
    }
}

void MemberRun::customersUpTo(qint64 t)
{
    if (!m_customers)
        return;
    for (; m_nextCustomer < m_customers->size() && (*m_customers)[m_nextCustomer].t <= t; ++m_nextCustomer)
        if (m_track) {
            const CustomerMark& mark = (*m_customers)[m_nextCustomer];
            m_track->customerPlaced(mark.t, mark.x, mark.y);
        }
}

void MemberRun::passTo(qint64 t)
{
    auto count = [this](qint64 until) {
        if (m_since < 0 || until <= m_since)
            return;
        const qint64 ms = until - m_since;
        switch (m_spent) {
        case Spent::Moving:
            m_figures.movingMs += ms;
            break;
        case Spent::Standing:
            m_figures.standingMs += ms;
            break;
        case Spent::AtStore:
            m_figures.atStoreMs += ms;
            break;
        case Spent::Quiet:
            m_figures.quietMs += ms;
            break;
        case Spent::Gone:
            break;
        }
        m_since = until;
    };
    while (m_nextTick < m_tickCount && m_ticks[m_nextTick] < t) {
        const qint64 at = m_ticks[m_nextTick++];
        count(at);
        m_track->tick(at, at, m_notes);
        afterRules();
    }
    count(t);
}

void MemberRun::tickAt(qint64 t)
{
    passTo(t);
    m_track->tick(t, t, m_notes);
    afterRules();
}

void MemberRun::afterRules()
{
    // The track starts each business day's distance afresh: the day before ended with what
    // it had after the last call.
    const QDate day = m_track->day();
    if (m_day.isValid() && day != m_day)
        m_dayDistance[m_day] += m_dayMetres;
    m_day = day;
    m_dayMetres = m_track->dayDistanceM();
    for (const TrackNote& note : m_notes)
        if (note.kind == StaffEvent::overspeed())
            ++m_figures.overspeeds;
    m_notes.clear();
    for (DeliveryRound& round : m_track->takeEndedRounds()) {
        m_rounds.emplace_back(m_calendar.dayOf(round.left), std::move(round));
        m_roundStores.push_back(m_store);
    }
    for (const OverspeedRun& run : m_track->takeEndedOverspeeds())
        m_overspeeds.push_back(run);
    m_spent = spent();
}

void MemberRun::endTrack()
{
    if (m_day.isValid())
        m_dayDistance[m_day] += m_dayMetres;
    m_track.reset();
    m_since = -1;
    m_reportedAt = -1;
    m_tickCount = 0;
    m_nextTick = 0;
    m_day = QDate();
    m_dayMetres = 0;
}

MemberRun::Spent MemberRun::spent() const
{
    // Quiet while stale; lost, the member is gone until they report again.
    if (m_track->freshness() == Freshness::Lost)
        return Spent::Gone;
    if (m_track->freshness() != Freshness::Fresh)
        return Spent::Quiet;
    if (m_track->speedKmh() > 0)
        return Spent::Moving;
    // Standing still inside the radius: at the store, an overspeed that has not yet ended
    // included.
    const StaffState state = m_track->state();
    const double radius = m_rules->motion.storeRadiusM;
    if (state == StaffState::AtStore
        || (state == StaffState::Overspeed && radius > 0 && m_track->storeDistance() >= 0
            && m_track->storeDistance() <= radius))
        return Spent::AtStore;
    return Spent::Standing;
}
