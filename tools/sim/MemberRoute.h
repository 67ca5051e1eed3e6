#pragma once
// One simulated member's working day on the streets, in delivery rounds: waits at the store,
// rides to a customer a few blocks away (turning at the corners), stands at the door at least
// 40 s, now and then rides on to a second customer nearby, and rides back to the store before
// the next round; now and then stays at the store for a long while. Each member has a
// cruising speed of their own (15 to 45 km/h, each leg a little faster or slower, never over
// 50); a speeder now and then rides a straight stretch of a leg at 70 to 90 km/h for 30 to
// 60 s, long and straight enough for the office to see it over its 15 s speed window. The way
// depends only on the seed and on time, so a run is repeatable; reported positions carry a
// few metres of GPS noise, except while standing still, when a phone keeps reporting the very
// same position.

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
    // Who one member of the simulated staff is.
    struct Rider {
        quint32 seed = 0;           // their own way
        bool startsIdle = false;    // begins standing somewhere for a long while
        bool speeder = false;       // now and then rides part of a leg far too fast
    };

    // The member at this place in the list of a run with this seed: every fifth starts idle,
    // every sixth (which ones depends on the seed) is a speeder.
    static Rider riderOf(quint32 runSeed, int index);

    static constexpr double kMinCruise = 15 / 3.6;     // a member's own cruising speed
    static constexpr double kMaxCruise = 45 / 3.6;
    static constexpr double kMinSpeed = 12 / 3.6;      // an ordinary leg, around the cruise
    static constexpr double kMaxLegSpeed = 50 / 3.6;
    static constexpr double kMinRush = 70 / 3.6;       // a speeder's stretch
    static constexpr double kMaxRush = 90 / 3.6;
    static constexpr double kMinRushSeconds = 30;
    static constexpr double kMaxRushSeconds = 60;
    static constexpr double kMaxSpeed = kMaxRush;
    static constexpr double kMinCustomerStand = 40;    // seconds at a customer's door
    static constexpr double kMaxNoise = 7;             // metres on each axis

    MemberRoute() = default;
    MemberRoute(const StreetGrid& grid, const Rider& rider, double startSeconds);

    // Where the member is at this time; times must not go backwards.
    Sample at(double seconds);
    // The member's own cruising speed, km/h (each leg a little faster or slower).
    double cruiseKmh() const { return m_cruise * 3.6; }

private:
    // From `since` seconds on, the member rides on from `from` metres along the way at `speed`.
    struct Pace {
        double since;
        double from;
        double speed;
    };

    void nextLeg();
    void ride(Phase phase, int toCorner);
    void pace(double legSpeed);
    void stand(Phase phase, double low, double high);
    int pickCustomer(int nearCorner);
    double between(double low, double high);
    double noise();

    const StreetGrid* m_grid = nullptr;
    QRandomGenerator m_random;
    bool m_speeder = false;
    bool m_rushed = false;              // a speeder has rushed once today
    double m_cruise = 0;
    Phase m_phase = Phase::AtStore;
    double m_start = 0, m_end = 0;
    int m_corner = 0;                   // where the current leg ends
    int m_customers = 0;                // customers already seen on this round
    QList<QPointF> m_way;
    QList<double> m_along;              // metres from the start of the way to each corner
    QList<Pace> m_paces;                // empty while standing
    qint64 m_heldX = 0, m_heldY = 0;    // the report while standing
};
