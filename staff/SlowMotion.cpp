#include "staff/SlowMotion.h"

#include <algorithm>
#include <cmath>

namespace {

// The origin is moved to the oldest point once it is this far behind it, so the sums stay small.
constexpr qint64 kRebaseMs = 600'000;

} // namespace

void SlowMotion::clear()
{
    m_first = 0;
    m_size = 0;
    m_sums = {};
    m_walkMps = 0;
    m_standing = false;
    m_dirty = false;
}

void SlowMotion::count(const Point& p, double sign)
{
    const double t = double(p.now - m_origin.now) / 1000.0;
    const double x = double(p.x - m_origin.x);
    const double y = double(p.y - m_origin.y);
    m_sums.n += sign;
    m_sums.t += sign * t;
    m_sums.tt += sign * t * t;
    m_sums.x += sign * x;
    m_sums.y += sign * y;
    m_sums.tx += sign * t * x;
    m_sums.ty += sign * t * y;
    m_sums.xx += sign * x * x;
    m_sums.yy += sign * y * y;
}

void SlowMotion::rebase()
{
    m_origin = m_ring[m_first];
    m_sums = {};
    for (int i = 0; i < m_size; ++i)
        count(m_ring[(m_first + i) % kCapacity], 1);
}

void SlowMotion::add(qint64 now, qint64 x, qint64 y)
{
    if (m_size > 0 && now - m_ring[(m_first + m_size - 1) % kCapacity].now < kSpacingMs)
        return;
    if (m_size == 0)
        m_origin = {now, x, y};
    const auto dropFirst = [this] {
        count(m_ring[m_first], -1);
        m_first = (m_first + 1) % kCapacity;
        --m_size;
    };
    if (m_size == kCapacity)
        dropFirst();
    const Point p{now, x, y};
    m_ring[(m_first + m_size) % kCapacity] = p;
    ++m_size;
    count(p, 1);
    while (m_size > kFewestPoints && now - m_ring[m_first].now > kWindowMs)
        dropFirst();
    if (m_ring[m_first].now - m_origin.now > kRebaseMs)
        rebase();
    m_dirty = true;
}

void SlowMotion::fit() const
{
    m_dirty = false;
    m_walkMps = 0;
    m_standing = false;
    const Point& first = m_ring[m_first];
    const Point& last = m_ring[(m_first + m_size - 1) % kCapacity];
    if (m_size < 2 || last.now - first.now < kMinSpanMs)
        return;
    // Least squares of x and y against time, from the sums about their means.
    const Sums& s = m_sums;
    const double n = s.n;
    const double mt = s.t / n, mx = s.x / n, my = s.y / n;
    const double stt = s.tt - n * mt * mt;
    const double stx = s.tx - n * mt * mx;
    const double sty = s.ty - n * mt * my;
    if (stt <= 0)
        return;
    const double vx = stx / stt, vy = sty / stt;
    const double speed = std::sqrt(vx * vx + vy * vy);
    // Two or three points tell a stand (no drift worth a walk) but not a walk from their scatter.
    if (m_size < 4) {
        m_standing = speed < kWalkMps;
        return;
    }
    const double residual = std::max(0.0, (s.xx - n * mx * mx) - vx * stx + (s.yy - n * my * my) - vy * sty);
    // Positions come in whole metres: a perfectly straight walk still scatters by their rounding.
    const double scatter = std::sqrt(std::max(residual / (2 * (n - 2)), 1.0 / 12));
    const double standardError = scatter / std::sqrt(stt);
    if (speed >= kWalkMps && speed >= kClearOfNoise * standardError)
        m_walkMps = speed;
    else
        m_standing = speed < kWalkMps;
}
