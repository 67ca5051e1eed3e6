#pragma once
// The speed a member held: the lowest of the smoothed speeds over the last stretch of a given
// length, so a top speed is one the path sustained that long (the time overspeed takes), never
// a moment of it. Kept inside the member's rules, with no allocation of its own.

#include <QtGlobal>

#include <array>

class HeldSpeed {
public:
    static constexpr int kCapacity = 32;

    void clear() { m_size = 0; }
    // The smoothed speed at now; below zero (unknown) breaks the stretch.
    void add(qint64 now, double kmh, qint64 holdMs);
    // The lowest speed of a stretch at least holdMs long up to the last add(); -1 while none
    // is that long.
    double held() const { return m_held; }

private:
    struct Sample {
        qint64 now;
        double kmh;
    };
    std::array<Sample, kCapacity> m_ring{};
    int m_first = 0;
    int m_size = 0;
    double m_held = -1;
};
