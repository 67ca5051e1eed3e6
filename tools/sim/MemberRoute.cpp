/*
 * Models a member as a chain of timed legs, standing or riding, that join end to end. at() asks
 * for a moment; nextLeg() picks further legs by phase until one covers it, and stand() or ride()
 * starts the new leg exactly where and when the last one ended. A coarse sampling step therefore
 * loses no time, it just runs through several legs in one call. The constructor sets m_corner and
 * m_way before its first leg, because stand() takes its place from the way's last point.
 */
#include "MemberRoute.h"

#include "StreetGrid.h"

#include <QtMath>

#include <algorithm>
#include <cmath>

namespace {

const double kIdleChance = 0.15;    // of staying put at the store after a delivery

} // namespace

MemberRoute::MemberRoute(const StreetGrid& grid, quint32 seed, bool startsIdle, double startSeconds)
    : m_grid(&grid)
    , m_random(seed)
    , m_start(startSeconds)
    , m_end(startSeconds)
{
    // Begin somewhere in the day's cycle, so that a fresh run already looks busy.
    if (startsIdle) {
        const QList<int> spots = grid.cornersBetween(300, 1500);
        m_corner = spots.at(int(m_random.bounded(qsizetype(spots.size()))));
        m_way = {grid.corner(m_corner)};
        stand(Phase::Idle, 600, 1800);
    } else if (m_random.bounded(2) == 0) {
        m_corner = grid.storeCorner();
        m_way = {grid.corner(m_corner)};
        stand(Phase::AtStore, 0, 60);
    } else {
        const QList<int> customers = grid.cornersBetween(400, 2000);
        m_corner = customers.at(int(m_random.bounded(qsizetype(customers.size()))));
        m_way = {grid.corner(m_corner)};
        stand(Phase::AtCustomer, 0, 60);
    }
}

double MemberRoute::between(double low, double high)
{
    return low + m_random.generateDouble() * (high - low);
}

double MemberRoute::noise()
{
    // Normal, 2.5 m spread (Box-Muller), cut off where a phone's fix would be thrown away.
    const double u = std::max(m_random.generateDouble(), 1e-12);
    const double v = m_random.generateDouble();
    // The floor of 1e-12 keeps the logarithm finite. At that floor the root is about 7.43, giving
    // up to 18.6 m before the clamp cuts it to 7.
    const double n = 2.5 * std::sqrt(-2 * std::log(u)) * std::cos(2 * M_PI * v);
    return std::clamp(n, -kMaxNoise, kMaxNoise);
}

void MemberRoute::stand(Phase phase, double low, double high)
{
    m_phase = phase;
    // Starts at the old end, not at the moment asked for. A 0 to 0 stand has no length, so the
    // loop in at() passes straight on to the next leg.
    m_start = m_end;
    m_end = m_start + between(low, high);
    m_speed = 0;
    const QPointF here = m_way.last();
    m_way = {here};
    m_along = {0};
    m_heldX = qRound64(here.x() + noise());
    m_heldY = qRound64(here.y() + noise());
}

void MemberRoute::ride(Phase phase, int toCorner)
{
    m_phase = phase;
    m_way = m_grid->route(m_corner, toCorner);
    m_corner = toCorner;
    // Running distances, one for each point of the way: stretches of 200 m and 150 m give {0, 200,
    // 350}, and at 10 m/s the leg lasts 35 s.
    m_along = {0};
    for (int i = 1; i < m_way.size(); ++i) {
        const QPointF d = m_way.at(i) - m_way.at(i - 1);
        m_along.append(m_along.last() + std::hypot(d.x(), d.y()));
    }
    m_speed = between(kMinSpeed, kMaxSpeed);
    m_start = m_end;
    m_end = m_start + m_along.last() / m_speed;
}

void MemberRoute::nextLeg()
{
    const int store = m_grid->storeCorner();
    switch (m_phase) {
    case Phase::AtStore: {
        const QList<int> customers = m_grid->cornersBetween(400, 2000);
        ride(Phase::ToCustomer, customers.at(int(m_random.bounded(qsizetype(customers.size())))));
        break;
    }
    case Phase::ToCustomer:
        stand(Phase::AtCustomer, 30, 120);
        break;
    case Phase::AtCustomer:
        ride(Phase::ToStore, store);
        break;
    case Phase::ToStore:
        if (m_random.generateDouble() < kIdleChance)
            stand(Phase::Idle, 600, 1800);
        else
            stand(Phase::AtStore, 60, 300);
        break;
    // Idling away from the store comes from the constructor alone; nextLeg() starts it just after
    // a ride back.
    case Phase::Idle:
        if (m_corner == store)
            stand(Phase::AtStore, 0, 0);
        else
            ride(Phase::ToStore, store);
        break;
    }
}

MemberRoute::Sample MemberRoute::at(double seconds)
{
    Sample sample;
    if (!m_grid)
        return sample;
    while (seconds >= m_end)
        nextLeg();
    sample.phase = m_phase;
    sample.speed = m_speed;
    if (m_speed <= 0) {
        sample.onStreet = m_way.last();
        sample.x = m_heldX;
        sample.y = m_heldY;
        return sample;
    }
    const double travelled = std::max(0.0, seconds - m_start) * m_speed;
    // Finds the first corner beyond the distance travelled. With {0, 200, 350} and 250 m, next is
    // 2 and part is 50/150. The leading 0 keeps next at 1 or more, and the strict comparison keeps
    // the divisor above zero.
    const qsizetype next = std::upper_bound(m_along.cbegin(), m_along.cend(), travelled) - m_along.cbegin();
    if (next >= m_way.size()) {
        sample.onStreet = m_way.last();
    } else {
        const double part = (travelled - m_along.at(next - 1)) / (m_along.at(next) - m_along.at(next - 1));
        sample.onStreet = m_way.at(next - 1) + part * (m_way.at(next) - m_way.at(next - 1));
    }
    sample.x = qRound64(sample.onStreet.x() + noise());
    sample.y = qRound64(sample.onStreet.y() + noise());
    return sample;
}
