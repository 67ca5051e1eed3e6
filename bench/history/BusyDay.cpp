/*
 * Simulates the day second by second, moving a small state machine for each member and handing
 * each second's reports to the callback. Advance changes a member's true position and phase;
 * generate then derives a noisy, rounded report from them and never writes the noise back, so
 * errors don't build up. Fixed seeds, with a separate generator per member, make the day
 * repeatable with the same standard library.
 */
#include "BusyDay.h"

#include <cmath>
#include <random>
#include <vector>

namespace {

enum class Phase { AtStore, Out, AtCustomer, Back, Away };

struct Member {
    QString phone;
    QString name;
    double storeX = 0, storeY = 0;
    double x = 0, y = 0;
    double targetX = 0, targetY = 0;
    double speed = 0;  // metres a second
    Phase phase = Phase::AtStore;
    Phase beforeAway = Phase::AtStore;
    // Also holds the end of an outage while the member is Away, overwriting the standing phase's
    // own end.
    qint64 phaseEnd = 0;  // seconds of the day, for the standing phases
    bool connected = true;
    std::mt19937 random;

    double uniform(double from, double to) { return std::uniform_real_distribution<double>(from, to)(random); }
};

// KATEC metres to degrees near Seoul, near enough for sizes and timings.
double Lon(double x) { return 127.0 + (x - 200000.0) / 88000.0; }
double Lat(double y) { return 38.0 + (y - 500000.0) / 111000.0; }

// One step along the street grid towards the target: east-west first, then north-south
// (riding back: north-south first).
void Ride(Member& m, double seconds, bool yFirst)
{
    // With 20 m to cover and 5 m left on the first axis, the member moves 5 m there and 15 m on
    // the second, so turning a corner loses no distance and neither axis overshoots.
    double left = m.speed * seconds;
    for (int axis = 0; axis < 2 && left > 0; ++axis) {
        const bool alongY = (axis == 0) == yFirst;
        double& at = alongY ? m.y : m.x;
        const double to = alongY ? m.targetY : m.targetX;
        const double step = std::min(left, std::abs(to - at));
        at += to > at ? step : -step;
        left -= step;
    }
}

bool Arrived(const Member& m)
{
    return std::abs(m.x - m.targetX) < 1 && std::abs(m.y - m.targetY) < 1;
}

void Advance(Member& m, qint64 second)
{
    switch (m.phase) {
    case Phase::AtStore:
        if (second >= m.phaseEnd) {
            m.speed = m.uniform(15, 40) / 3.6;
            // At 36 km/h the speed is 10 m/s, so 10 minutes give 6,000 m; a share of 0.3 splits
            // them into 1,800 m east-west and 4,200 m north-south.
            const double ride = m.speed * m.uniform(5, 15) * 60;  // metres of street to the customer
            const double share = m.uniform(0.2, 0.8);
            m.targetX = m.storeX + (m.uniform(0, 1) < 0.5 ? -1 : 1) * ride * share;
            m.targetY = m.storeY + (m.uniform(0, 1) < 0.5 ? -1 : 1) * ride * (1 - share);
            m.phase = Phase::Out;
        }
        break;
    case Phase::Out:
        Ride(m, BusyDay::kReportEveryS, false);
        if (Arrived(m)) {
            m.phase = Phase::AtCustomer;
            m.phaseEnd = second + qint64(m.uniform(2, 5) * 60);
        }
        break;
    case Phase::AtCustomer:
        if (second >= m.phaseEnd) {
            m.speed = m.uniform(15, 40) / 3.6;
            m.targetX = m.storeX;
            m.targetY = m.storeY;
            m.phase = Phase::Back;
        }
        break;
    case Phase::Back:
        // North-south first retraces the way out, through the same corner at the customer's x and
        // the store's y.
        Ride(m, BusyDay::kReportEveryS, true);
        if (Arrived(m)) {
            m.phase = Phase::AtStore;
            m.phaseEnd = second + qint64(m.uniform(5, 20) * 60);
        }
        break;
    case Phase::Away:
        if (second >= m.phaseEnd) {
            // A standing member resumes with its wait already over and moves on at its next turn;
            // a rider continues from where the outage stopped it.
            m.phase = m.beforeAway;
            m.connected = true;
            // Standing phases end late rather than never.
            m.phaseEnd = std::max(m.phaseEnd, second);
        }
        break;
    }
}

}  // namespace

void BusyDay::generate(const std::function<void(std::deque<PositionReport>&)>& eachSecond)
{
    std::mt19937 world(20240501);
    std::vector<std::pair<double, double>> stores;
    for (int s = 0; s < 20; ++s)
        stores.emplace_back(std::uniform_real_distribution<double>(190000, 210000)(world),
                            std::uniform_real_distribution<double>(440000, 460000)(world));
    std::vector<Member> members(kMembers);
    for (int i = 0; i < kMembers; ++i) {
        Member& m = members[size_t(i)];
        m.random.seed(std::uint32_t(1000 + i));
        m.phone = QStringLiteral("010%1").arg(20000000 + i * 7919, 8, 10, QLatin1Char('0'));
        m.name = QStringLiteral("기사%1").arg(i, 3, 10, QLatin1Char('0'));
        m.storeX = m.x = stores[size_t(i % 20)].first;
        m.storeY = m.y = stores[size_t(i % 20)].second;
        m.phaseEnd = qint64(m.uniform(0, 20 * 60));
    }

    std::deque<PositionReport> second;
    for (qint64 s = 0; s < kSeconds; ++s) {
        second.clear();
        // Even indexes take even seconds and odd indexes odd ones, so each member advances once
        // every two seconds.
        for (int i = int(s % kReportEveryS); i < kMembers; i += kReportEveryS) {
            Member& m = members[size_t(i)];
            // Taken before Advance, so the report that ends an outage can't start another.
            const bool wasAway = m.phase == Phase::Away;
            Advance(m, s);
            if (m.phase == Phase::Away)
                continue;
            PositionReport r;
            // The offset is at most 299 * 3 = 897 ms, so times stay within their second and keep
            // rising.
            r.t = kStart + s * 1000 + i * 3;
            r.phone = m.phone;
            r.name = m.name;
            const bool standing = m.phase == Phase::AtStore || m.phase == Phase::AtCustomer;
            const double noise = standing ? 4 : 3;
            r.x = qint32(std::lround(m.x + m.uniform(-noise, noise)));
            r.y = qint32(std::lround(m.y + m.uniform(-noise, noise)));
            r.lon = Lon(r.x);
            r.lat = Lat(r.y);
            // About once in two hours of reports (3,600 of them) the connection drops.
            if (!wasAway && m.uniform(0, 3600) < 1) {
                // This report still goes out, with connected false; the silence begins at the
                // member's next turn.
                m.beforeAway = m.phase;
                m.phase = Phase::Away;
                m.connected = false;
                m.phaseEnd = s + qint64(m.uniform(1, 3) * 60);
            }
            r.connected = m.connected;
            second.push_back(r);
        }
        // The deque is cleared and reused, so the callback may empty it but must copy or move out
        // what it keeps.
        eachSecond(second);
    }
}
