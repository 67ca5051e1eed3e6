#include "staff/RoundSplit.h"

#include <algorithm>
#include <cmath>

namespace {

double Metres(qint64 x0, qint64 y0, qint64 x1, qint64 y1)
{
    const double dx = double(x1 - x0);
    const double dy = double(y1 - y0);
    return std::sqrt(dx * dx + dy * dy);
}

// The stop nearest one of the round's customer markers; -1 when none is within reach.
qsizetype NearestToCustomer(const DeliveryRound& round)
{
    qsizetype best = -1;
    double bestM = kCustomerReachM;
    for (const CustomerMark& mark : round.customers)
        for (qsizetype i = 0; i < round.stops.size(); ++i) {
            const RoundStop& stop = round.stops.at(i);
            const double m = Metres(mark.x, mark.y, stop.x, stop.y);
            if (m <= bestM) {
                bestM = m;
                best = i;
            }
        }
    return best;
}

// The stop farthest from the store; without the store, the one nearest the round's farthest
// point.
qsizetype Farthest(const DeliveryRound& round, const std::optional<std::pair<qint64, qint64>>& store)
{
    qsizetype best = -1;
    double bestM = 0;
    for (qsizetype i = 0; i < round.stops.size(); ++i) {
        const RoundStop& stop = round.stops.at(i);
        const double m = store ? -Metres(store->first, store->second, stop.x, stop.y)
                               : Metres(round.farthestX, round.farthestY, stop.x, stop.y);
        if (best < 0 || m < bestM) {
            bestM = m;
            best = i;
        }
    }
    return best;
}

}  // namespace

RoundSplit SplitOf(const DeliveryRound& round, const std::optional<std::pair<qint64, qint64>>& store, qint64 endT)
{
    RoundSplit split;
    const qint64 end = std::max(round.left, endT >= 0 ? endT : round.back);
    qint64 from = 0;
    qint64 until = 0;
    const qsizetype byCustomer = NearestToCustomer(round);
    const qsizetype stop = byCustomer >= 0 ? byCustomer : Farthest(round, store);
    if (stop >= 0) {
        const RoundStop& s = round.stops.at(stop);
        from = s.t;
        until = s.t + s.durationMs;
        split.x = s.x;
        split.y = s.y;
        split.byCustomer = byCustomer >= 0;
    } else if (round.farthestT > 0) {
        from = until = round.farthestT;
        split.x = round.farthestX;
        split.y = round.farthestY;
    } else {
        return split;
    }
    // Inside the round whatever a clock set back did meanwhile, so the three add up to it.
    from = std::clamp(from, round.left, end);
    until = std::clamp(until, from, end);
    split.known = true;
    split.at = from;
    split.outMs = from - round.left;
    split.doorMs = until - from;
    split.backMs = end - until;
    return split;
}
