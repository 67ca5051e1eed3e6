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
