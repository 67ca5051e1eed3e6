/*
 * Opens a stop in the caller's list once a stay is long enough, then stretches that entry with
 * each later point.
 */
#include "staff/StayStops.h"

#include <algorithm>
#include <cmath>

void StayStops::take(const StayWatch& stay, const SlowMotion& slow, const TrackRules& rules, QList<RoundStop>& stops)
{
    m_stood = m_stood || slow.standing();
    // An open stop is the list's last entry, so the list must not be emptied before close() or
    // stayBegan().
    if (m_open) {
        // A wall clock set back meanwhile shortens nothing.
        RoundStop& stop = stops.last();
        stop.durationMs = std::max(stop.durationMs, stay.lastWall() - stop.t);
        return;
    }
    if (stay.durationMs() < rules.customerStopMs || !m_stood)
        return;
    m_open = true;
    if (!stops.isEmpty()) {
        // Back at the place of the stop just before: still that stop.
        RoundStop& last = stops.last();
        const double dx = double(last.x - stay.placeX());
        const double dy = double(last.y - stay.placeY());
        if (std::sqrt(dx * dx + dy * dy) <= rules.stopRadiusM
            && stay.fromWall() - (last.t + last.durationMs) <= kMergeMs) {
            // The gap counts too: a stop from 0 to 60 s and a stay from 100 to 140 s make one of
            // 140 s.
            last.durationMs = std::max(last.durationMs, stay.lastWall() - last.t);
            return;
        }
    }
    stops.append({stay.fromWall(), stay.durationMs(), stay.placeX(), stay.placeY()});
}
