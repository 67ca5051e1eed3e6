/*
 * Keeps a stay as an anchor, its times and running sums, so no points are stored.
 */
#include "staff/StayWatch.h"

#include <cmath>

void StayWatch::add(qint64 now, qint64 wall, qint64 x, qint64 y, double radiusM)
{
    const double dx = double(x - m_anchorX);
    const double dy = double(y - m_anchorY);
    // An empty watch must take a new anchor, as clear() resets only the count.
    if (m_count == 0 || dx * dx + dy * dy > radiusM * radiusM) {
        m_anchorX = x;
        m_anchorY = y;
        m_fromNow = now;
        m_fromWall = wall;
        m_sumX = 0;
        m_sumY = 0;
        m_count = 0;
    }
    m_sumX += double(x - m_anchorX);
    m_sumY += double(y - m_anchorY);
    ++m_count;
    m_lastNow = now;
    m_lastWall = wall;
}

qint64 StayWatch::placeX() const
{
    // Offsets 0, 3 and 4 from anchor 100 average 2.33, giving 102; an empty watch divides by 1.
    return m_anchorX + std::llround(m_sumX / double(m_count ? m_count : 1));
}

qint64 StayWatch::placeY() const
{
    return m_anchorY + std::llround(m_sumY / double(m_count ? m_count : 1));
}
