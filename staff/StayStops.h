#pragma once
// The stops a member's stays make (StayWatch): a stay becomes a stop once it lasted the rules'
// customerStopMs and the member stood in it, not walking through it; the stop grows with the
// stay, and a stay back at the place of the stop just before, soon after it, is still that
// stop. A round keeps its stops so; a report keeps every stop outside the store so, on a round
// or not, and the two agree on each stop they share.

#include "staff/DeliveryRound.h"
#include "staff/SlowMotion.h"
#include "staff/StayWatch.h"
#include "staff/TrackRules.h"

#include <QList>

class StayStops {
public:
    // Stops further apart than the stop radius, or more than this apart in time, are two.
    static constexpr qint64 kMergeMs = 120'000;

    // The stay began anew: the stop it made, if any, is over.
    void stayBegan()
    {
        m_open = false;
        m_stood = false;
    }
    // The stop under way, if any, takes no more of the stay (its round ended, or one began).
    void close() { m_open = false; }
    // The stay took a point that counts for stops; slow: the member's walk up to it (asked
    // whether they stand only while the stay has not yet seen them stand, a fit each time).
    void take(const StayWatch& stay, const SlowMotion& slow, const TrackRules& rules, QList<RoundStop>& stops);

private:
    bool m_open = false;   // the present stay is the last stop
    bool m_stood = false;  // the member stood still at some point of the present stay
};
