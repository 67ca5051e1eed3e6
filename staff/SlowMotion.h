#pragma once
// Whether a member creeping along is making way: a walk to a customer's door is too slow for
// the speed window to tell from a standing phone's GPS noise, so the points of the last minute
// are fitted with a straight drift, taken as a walk only when it stands clear of their scatter.
// Kept inside the member's rules, with no allocation of its own.

#include <QtGlobal>

#include <array>

class SlowMotion {
public:
    static constexpr qint64 kWindowMs = 60'000;
    // Points closer in time than this add nothing to the fit (a bunch, a phone reporting many
    // times a second).
    static constexpr qint64 kSpacingMs = 2'000;
    // Sparse points (a thinned history keeps a slow walker's every 10 m) are fitted over as
    // many as this, however long they take.
    static constexpr int kFewestPoints = 6;
    // Less than this says nothing either way.
    static constexpr qint64 kMinSpanMs = 15'000;
    // About 1.3 km/h: slower is standing, however steady.
    static constexpr double kWalkMps = 0.35;
    // The drift must be this many of its standard errors to be a walk.
    static constexpr double kClearOfNoise = 4;

    void clear();
    void add(qint64 now, qint64 x, qint64 y);

    // Metres a second the member walks at: 0 when they are not walking (or it is not known yet).
    double walkMps() const { return m_walkMps; }
    // Known to stand: a span long enough to tell, and no drift worth a walk.
    bool standing() const { return m_standing; }

private:
    void fit();

    struct Point {
        qint64 now;
        qint64 x;
        qint64 y;
    };
    static constexpr int kCapacity = int(kWindowMs / kSpacingMs) + 2;
    std::array<Point, kCapacity> m_ring{};
    int m_first = 0;
    int m_size = 0;
    double m_walkMps = 0;
    bool m_standing = false;
};
