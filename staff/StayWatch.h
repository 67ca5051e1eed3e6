#pragma once
// Where a member has stayed: the points since the first one that every later point is within
// a radius of. The stay's length and its place (the points' mean) tell a customer's stop; a
// walk leaves the radius, and a stay ended by a point beyond it begins a new one there.

#include <QtGlobal>

class StayWatch {
public:
    // A taken point of the member's path.
    void add(qint64 now, qint64 wall, qint64 x, qint64 y, double radiusM);
    void clear() { m_count = 0; }
    bool empty() const { return m_count == 0; }

    // This point began a new stay.
    bool began() const { return m_count == 1; }
    qint64 durationMs() const { return m_lastNow - m_fromNow; }
    qint64 fromWall() const { return m_fromWall; }
    qint64 lastWall() const { return m_lastWall; }
    qint64 placeX() const;
    qint64 placeY() const;

private:
    qint64 m_anchorX = 0, m_anchorY = 0;
    qint64 m_fromNow = 0, m_fromWall = 0;
    qint64 m_lastNow = 0, m_lastWall = 0;
    // The points' sum about the anchor, for their mean.
    double m_sumX = 0, m_sumY = 0;
    qint64 m_count = 0;
};
