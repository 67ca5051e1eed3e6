#pragma once
// One simulated member's working day on the streets: waits at the store, rides to a
// customer a few blocks away (turning at the corners, 15 to 40 km/h), waits there, rides
// back; now and then stays put for a long while. The way depends only on the seed and on
// time, so a run is repeatable; reported positions carry a few metres of GPS noise, except
// while standing still, when a phone keeps reporting the very same position.

#include <QList>
#include <QPointF>
#include <QRandomGenerator>

class StreetGrid;

class MemberRoute {
public:
    enum class Phase { AtStore, ToCustomer, AtCustomer, ToStore, Idle };
    struct Sample {
        QPointF onStreet;       // where the member really is, on a street
        qint64 x = 0, y = 0;    // what the phone reports, KATEC metres
        Phase phase = Phase::AtStore;
        double speed = 0;       // metres per second; 0 while standing
    };

    static constexpr double kMinSpeed = 15 / 3.6;
    static constexpr double kMaxSpeed = 40 / 3.6;
    static constexpr double kMaxNoise = 7;      // metres on each axis

    MemberRoute() = default;
    // startsIdle: the member begins standing somewhere for a long while.
    MemberRoute(const StreetGrid& grid, quint32 seed, bool startsIdle, double startSeconds);

    // Where the member is at this time; times must not go backwards.
    Sample at(double seconds);

private:
    void nextLeg();
    void ride(Phase phase, int toCorner);
    void stand(Phase phase, double low, double high);
    double between(double low, double high);
    double noise();

    const StreetGrid* m_grid = nullptr;
    QRandomGenerator m_random;
    Phase m_phase = Phase::AtStore;
    double m_start = 0, m_end = 0;
    int m_corner = 0;                   // where the current leg ends
    QList<QPointF> m_way;
    QList<double> m_along;              // metres from the start of the way to each corner
    double m_speed = 0;
    qint64 m_heldX = 0, m_heldY = 0;    // the report while standing
};
