#pragma once
// Riders' ways for scripted days around one store: legs ridden at a speed with a report every
// 2 s, and stands at a place.

#include <QList>
#include <QPointF>
#include <QString>

#include <cmath>

constexpr qint64 kScriptStoreX = 315'000;
constexpr qint64 kScriptStoreY = 549'000;

struct Rider {
    QString phone;
    QString name;
    double x = kScriptStoreX, y = kScriptStoreY;
};

// Rides from where the rider is by (dx, dy) metres at kmh, a report every 2 s.
inline QList<QPointF> Leg(Rider& r, double dx, double dy, double kmh)
{
    const double length = std::hypot(dx, dy);
    const int steps = std::max(1, int(std::lround(length / (kmh / 3.6 * 2))));
    QList<QPointF> points;
    for (int i = 1; i <= steps; ++i)
        points << QPointF(r.x + dx * i / steps, r.y + dy * i / steps);
    r.x += dx;
    r.y += dy;
    return points;
}

inline QList<QPointF> Stand(const Rider& r, int seconds)
{
    return QList<QPointF>(seconds / 2, QPointF(r.x, r.y));
}

// A day of two rounds from the store: 1.5 km out and back, then 1.8 km out (a stretch at
// 80 km/h, an overspeed) with a stop, and back.
inline QList<QPointF> TwoRoundsWay(Rider& r)
{
    QList<QPointF> way = Stand(r, 20);
    way << Leg(r, 1500, 0, 36) << Stand(r, 60) << Leg(r, -1500, 0, 36) << Stand(r, 120);
    way << Leg(r, 0, 600, 30) << Leg(r, 0, 1200, 80) << Leg(r, 300, 0, 30) << Stand(r, 45) << Leg(r, -300, 0, 30)
        << Leg(r, 0, -1800, 40) << Stand(r, 30);
    return way;
}

// A round of two customers at 25 km/h, and back.
inline QList<QPointF> TwoStopsWay(Rider& r)
{
    QList<QPointF> way = Stand(r, 40);
    way << Leg(r, -800, 600, 25) << Stand(r, 90) << Leg(r, 400, 300, 25) << Stand(r, 50) << Leg(r, 400, -900, 25)
        << Stand(r, 60);
    return way;
}
