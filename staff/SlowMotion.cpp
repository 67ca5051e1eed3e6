#include "staff/SlowMotion.h"

#include <algorithm>
#include <cmath>

void SlowMotion::clear()
{
    m_first = 0;
    m_size = 0;
    m_walkMps = 0;
    m_standing = false;
}

void SlowMotion::add(qint64 now, qint64 x, qint64 y)
{
    if (m_size > 0 && now - m_ring[(m_first + m_size - 1) % kCapacity].now < kSpacingMs)
        return;
    if (m_size == kCapacity) {
        m_first = (m_first + 1) % kCapacity;
        --m_size;
    }
    m_ring[(m_first + m_size) % kCapacity] = {now, x, y};
    ++m_size;
    while (m_size > kFewestPoints && now - m_ring[m_first].now > kWindowMs) {
        m_first = (m_first + 1) % kCapacity;
        --m_size;
    }
    fit();
}

void SlowMotion::fit()
{
    m_walkMps = 0;
    m_standing = false;
    const Point& first = m_ring[m_first];
    const Point& last = m_ring[(m_first + m_size - 1) % kCapacity];
    if (m_size < 2 || last.now - first.now < kMinSpanMs)
        return;
    // Least squares of x and y against time, about the first point (seconds and metres), so the
    // sums stay small and exact enough.
    double st = 0, sx = 0, sy = 0;
    for (int i = 0; i < m_size; ++i) {
        const Point& p = m_ring[(m_first + i) % kCapacity];
        st += double(p.now - first.now) / 1000.0;
        sx += double(p.x - first.x);
        sy += double(p.y - first.y);
    }
    const double n = m_size;
    const double mt = st / n, mx = sx / n, my = sy / n;
    double stt = 0, stx = 0, sty = 0;
    for (int i = 0; i < m_size; ++i) {
        const Point& p = m_ring[(m_first + i) % kCapacity];
        const double t = double(p.now - first.now) / 1000.0 - mt;
        stt += t * t;
        stx += t * (double(p.x - first.x) - mx);
        sty += t * (double(p.y - first.y) - my);
    }
    if (stt <= 0)
        return;
    const double vx = stx / stt, vy = sty / stt;
    const double speed = std::sqrt(vx * vx + vy * vy);
    // Two or three points tell a stand (no drift worth a walk) but not a walk from their scatter.
    if (m_size < 4) {
        m_standing = speed < kWalkMps;
        return;
    }
    double residual = 0;
    for (int i = 0; i < m_size; ++i) {
        const Point& p = m_ring[(m_first + i) % kCapacity];
        const double t = double(p.now - first.now) / 1000.0 - mt;
        const double ex = double(p.x - first.x) - mx - vx * t;
        const double ey = double(p.y - first.y) - my - vy * t;
        residual += ex * ex + ey * ey;
    }
    // Positions come in whole metres: a perfectly straight walk still scatters by their rounding.
    const double scatter = std::sqrt(std::max(residual / (2 * (n - 2)), 1.0 / 12));
    const double standardError = scatter / std::sqrt(stt);
    if (speed >= kWalkMps && speed >= kClearOfNoise * standardError)
        m_walkMps = speed;
    else
        m_standing = speed < kWalkMps;
}
