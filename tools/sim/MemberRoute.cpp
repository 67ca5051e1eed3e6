#include "MemberRoute.h"

#include "StreetGrid.h"

#include <QtMath>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

const double kIdleChance = 0.15;            // of staying put at the store after a round
const double kSecondCustomerChance = 0.25;  // of riding on to another customer nearby
const int kMostCustomers = 2;               // on one round
const double kRushChance = 0.5;             // of a speeder's leg having a fast stretch
const double kLegSpread = 0.2;              // a leg's speed around the member's cruise

// Customers lie this far from the store along the streets (|dx| + |dy|, metres), and a
// second customer of a round this far from the first.
const double kNearestCustomer = 400, kFarthestCustomer = 2000;
const double kNearestNeighbour = 200, kFarthestNeighbour = 800;

double Length(QPointF d)
{
    return std::hypot(d.x(), d.y());
}

double Blocks(QPointF a, QPointF b)
{
    return std::abs(a.x() - b.x()) + std::abs(a.y() - b.y());
}

// The longest stretch of the way without a turn, as metres along it (from, to): where a
// fast ride shows at its full speed to anyone measuring from point to point.
std::pair<double, double> LongestStraight(const QList<QPointF>& way, const QList<double>& along)
{
    std::pair<double, double> best{0, 0};
    double from = 0;
    for (qsizetype i = 1; i < way.size(); ++i) {
        if (i > 1) {
            const QPointF before = way.at(i - 1) - way.at(i - 2), after = way.at(i) - way.at(i - 1);
            const double cross = before.x() * after.y() - before.y() * after.x();
            if (std::abs(cross) > 1e-6 * Length(before) * Length(after))
                from = along.at(i - 1);
        }
        if (along.at(i) - from > best.second - best.first)
            best = {from, along.at(i)};
    }
    return best;
}

} // namespace

MemberRoute::Rider MemberRoute::riderOf(quint32 runSeed, int index)
{
    Rider rider;
    // Each member's way depends on the seed and its place in the list only, so a repeated
    // run moves the same member the same way whatever else the simulator draws.
    rider.seed = runSeed ^ (quint32(index + 1) * 0x9E3779B9u);
    rider.startsIdle = index % 5 == 4;
    rider.speeder = (runSeed % 6 + quint32(index) % 6) % 6 == 0;
    return rider;
}

MemberRoute::MemberRoute(const StreetGrid& grid, const Rider& rider, double startSeconds)
    : m_grid(&grid)
    , m_random(rider.seed)
    , m_speeder(rider.speeder)
    , m_start(startSeconds)
    , m_end(startSeconds)
{
    m_cruise = between(kMinCruise, kMaxCruise);
    // Begin somewhere in the day's cycle, so that a fresh run already looks busy.
    if (rider.startsIdle) {
        const QList<int> spots = grid.cornersBetween(300, 1500);
        m_corner = spots.at(int(m_random.bounded(qsizetype(spots.size()))));
        m_way = {grid.corner(m_corner)};
        stand(Phase::Idle, 600, 1800);
    } else if (m_random.bounded(2) == 0) {
        m_corner = grid.storeCorner();
        m_way = {grid.corner(m_corner)};
        stand(Phase::AtStore, 0, 60);
    } else {
        // At the last door of a round that began before the day did: next, back to the store.
        m_corner = pickCustomer(-1);
        m_customers = kMostCustomers;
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

int MemberRoute::pickCustomer(int nearCorner)
{
    QList<int> customers = m_grid->cornersBetween(kNearestCustomer, kFarthestCustomer);
    if (nearCorner >= 0) {
        const QPointF near = m_grid->corner(nearCorner);
        customers.removeIf([&](int c) {
            const double way = Blocks(m_grid->corner(c), near);
            return way < kNearestNeighbour || way > kFarthestNeighbour;
        });
    }
    if (customers.isEmpty())
        return -1;
    return customers.at(int(m_random.bounded(qsizetype(customers.size()))));
}

void MemberRoute::stand(Phase phase, double low, double high)
{
    m_phase = phase;
    m_start = m_end;
    m_end = m_start + between(low, high);
    m_paces.clear();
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
    m_along = {0};
    for (qsizetype i = 1; i < m_way.size(); ++i)
        m_along.append(m_along.last() + Length(m_way.at(i) - m_way.at(i - 1)));
    m_start = m_end;
    pace(std::clamp(m_cruise * between(1 - kLegSpread, 1 + kLegSpread), kMinSpeed, kMaxLegSpeed));
}

void MemberRoute::pace(double legSpeed)
{
    m_paces.clear();
    double t = m_start, done = 0;
    const auto rideTo = [&](double to, double speed) {
        if (to <= done)
            return;
        m_paces.append({t, done, speed});
        t += (to - done) / speed;
        done = to;
    };
    // A speeder rushes on their first leg that allows it, so that even a short demo shows
    // one, and on some of the later ones.
    if (m_speeder && (!m_rushed || m_random.generateDouble() < kRushChance)) {
        // Only on a straight stretch long enough for the whole rush; a short leg is ridden calmly.
        const auto [from, to] = LongestStraight(m_way, m_along);
        const double rush = between(kMinRush, kMaxRush);
        const double length = std::min(rush * between(kMinRushSeconds, kMaxRushSeconds), to - from);
        if (length >= rush * kMinRushSeconds) {
            const double begin = from + between(0, to - from - length);
            rideTo(begin, legSpeed);
            rideTo(begin + length, rush);
            m_rushed = true;
        }
    }
    rideTo(m_along.last(), legSpeed);
    m_end = t;
}

void MemberRoute::nextLeg()
{
    const int store = m_grid->storeCorner();
    switch (m_phase) {
    case Phase::AtStore:
        m_customers = 0;
        ride(Phase::ToCustomer, pickCustomer(-1));
        break;
    case Phase::ToCustomer:
        ++m_customers;
        stand(Phase::AtCustomer, kMinCustomerStand, 120);
        break;
    case Phase::AtCustomer: {
        const int next = m_customers < kMostCustomers && m_random.generateDouble() < kSecondCustomerChance ? pickCustomer(m_corner) : -1;
        if (next >= 0)
            ride(Phase::ToCustomer, next);
        else
            ride(Phase::ToStore, store);
        break;
    }
    case Phase::ToStore:
        // Only a round's work earns a long break; one back from a break goes to work.
        if (m_customers > 0 && m_random.generateDouble() < kIdleChance)
            stand(Phase::Idle, 600, 1800);
        else
            stand(Phase::AtStore, 60, 300);
        break;
    case Phase::Idle:
        m_customers = 0;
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
    if (m_paces.isEmpty()) {
        sample.onStreet = m_way.last();
        sample.x = m_heldX;
        sample.y = m_heldY;
        return sample;
    }
    // A leg begins where the last one ended, never after the time asked for: some pace has begun.
    const Pace& now = *std::prev(std::upper_bound(m_paces.cbegin(), m_paces.cend(), seconds,
                                                  [](double t, const Pace& p) { return t < p.since; }));
    sample.speed = now.speed;
    const double travelled = std::min(now.from + std::max(0.0, seconds - now.since) * now.speed, m_along.last());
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
