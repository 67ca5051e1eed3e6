// The simulated members' ways, driven by a simulated clock: on the streets, at riding
// speed, back to the store to wait, idlers standing still, and the same seed the same way.

#include "tools/sim/MemberRoute.h"
#include "tools/sim/StreetGrid.h"

#include <QtTest>

#include <cmath>

namespace {

using Phase = MemberRoute::Phase;

const QPointF kStore(314885, 548917);
const double kStep = 2;                 // seconds between two reports
// Four simulated hours, which give 7200 samples at one every two seconds.
const double kDay = 4 * 3600;

struct Stretch {
    Phase phase;
    double seconds;
    QList<MemberRoute::Sample> samples;
};

// The route is created at 1000 s and first asked for that same moment; after that the clock only
// moves forward. The number of samples depends on the duration alone, so runs of equal length can
// be compared by index.
QList<MemberRoute::Sample> Run(const StreetGrid& grid, quint32 seed, bool startsIdle, double seconds)
{
    MemberRoute route(grid, seed, startsIdle, 1000);
    QList<MemberRoute::Sample> samples;
    for (double t = 1000; t < 1000 + seconds; t += kStep)
        samples.append(route.at(t));
    return samples;
}

// Consecutive samples of one phase; the first and the last stretch are cut by the run.
QList<Stretch> Stretches(const QList<MemberRoute::Sample>& samples)
{
    QList<Stretch> stretches;
    for (const MemberRoute::Sample& s : samples) {
        // A change of phase opens a new stretch. Every sample counts as kStep seconds, so a length
        // is exact only to one step: a wait of 61 s holds 30 or 31 samples and is measured as 60
        // or 62 s.
        if (stretches.isEmpty() || stretches.last().phase != s.phase)
            stretches.append({s.phase, 0, {}});
        stretches.last().seconds += kStep;
        stretches.last().samples.append(s);
    }
    return stretches;
}

double Distance(QPointF a, QPointF b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

} // namespace

class tst_SimRoute : public QObject {
    Q_OBJECT
private slots:
    void ridesOnStreets_data();
    void ridesOnStreets();
    void phasesLast_data();
    void phasesLast();
    void idlerRepeatsItsPosition();
    void sameSeedSameWay();
};

void tst_SimRoute::ridesOnStreets_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<bool>("startsIdle");
    for (quint32 seed : {1u, 26200u, 0xDEADBEEFu}) {
        QTest::addRow("seed %u", seed) << seed << false;
        QTest::addRow("seed %u, idle first", seed) << seed << true;
    }
}

void tst_SimRoute::ridesOnStreets()
{
    QFETCH(quint32, seed);
    QFETCH(bool, startsIdle);
    const StreetGrid grid(kStore, 10, seed);
    // The route gets another seed than the grid. The product wraps around in 32 bits for
    // 0xDEADBEEF, which is well defined for unsigned numbers; 26200 gives 183401.
    const QList<MemberRoute::Sample> samples = Run(grid, seed * 7 + 1, startsIdle, kDay);
    const double noise = MemberRoute::kMaxNoise + 0.5;     // and the rounding to whole metres
    for (qsizetype i = 0; i < samples.size(); ++i) {
        const MemberRoute::Sample& s = samples.at(i);
        QVERIFY2(grid.distanceToStreet(s.onStreet) < 0.01, qPrintable(QString::number(i)));
        QVERIFY(std::abs(s.x - s.onStreet.x()) <= noise);
        QVERIFY(std::abs(s.y - s.onStreet.y()) <= noise);
        // x and y may both be off by the full noise, so the distance can reach the diagonal, noise
        // times the square root of two.
        QVERIFY(grid.distanceToStreet(QPointF(s.x, s.y)) <= noise * std::sqrt(2.0));
        if (s.speed > 0) {
            QVERIFY(s.speed >= MemberRoute::kMinSpeed && s.speed <= MemberRoute::kMaxSpeed);
            // The straight line between two samples is never longer than the way ridden, so the
            // limit also holds around corners. The first sample has no predecessor.
            if (i > 0)
                QVERIFY(Distance(s.onStreet, samples.at(i - 1).onStreet) <= MemberRoute::kMaxSpeed * kStep + 0.01);
        }
        // Everything happens within the grid, about 2 km around the store.
        QVERIFY(Distance(s.onStreet, kStore) < 3600);
    }
}

void tst_SimRoute::phasesLast_data()
{
    QTest::addColumn<int>("phase");
    QTest::addColumn<double>("shortest");
    QTest::addColumn<double>("longest");
    QTest::addColumn<double>("nearestToStore");
    QTest::addColumn<double>("farthestFromStore");   // along the streets, |dx| + |dy|
    QTest::newRow("waits at the store") << int(Phase::AtStore) << 60.0 << 300.0 << 0.0 << 0.0;
    // A customer lies 400 to 2000 m from the store. In the other two rows both limits are 0: the
    // member must stand at the store itself.
    QTest::newRow("waits at a customer") << int(Phase::AtCustomer) << 30.0 << 120.0 << 400.0 << 2000.0;
    QTest::newRow("idles at the store") << int(Phase::Idle) << 600.0 << 1800.0 << 0.0 << 0.0;
}

void tst_SimRoute::phasesLast()
{
    QFETCH(int, phase);
    QFETCH(double, shortest);
    QFETCH(double, longest);
    QFETCH(double, nearestToStore);
    QFETCH(double, farthestFromStore);
    int seen = 0;
    for (quint32 seed = 1; seed <= 12; ++seed) {
        const StreetGrid grid(kStore, 10, seed);
        const QList<Stretch> stretches = Stretches(Run(grid, seed, false, kDay));
        // Leaves out the first and the last stretch, whose lengths are cut by the run and would
        // fail the lower limit.
        for (qsizetype i = 1; i + 1 < stretches.size(); ++i) {
            const Stretch& stretch = stretches.at(i);
            if (int(stretch.phase) != phase)
                continue;
            // The phase before a wait is the ride that got there.
            QVERIFY(stretches.at(i - 1).samples.first().speed > 0);
            ++seen;
            // One step of tolerance on both sides for the sampling: a wait at the store of 60 to
            // 300 s passes when measured as 58 to 302 s.
            QVERIFY2(stretch.seconds >= shortest - kStep && stretch.seconds <= longest + kStep,
                     qPrintable(QString::number(stretch.seconds)));
            const QPointF where = stretch.samples.first().onStreet;
            const double way = std::abs(where.x() - kStore.x()) + std::abs(where.y() - kStore.y());
            QVERIFY2(way >= nearestToStore - 0.01 && way <= farthestFromStore + 0.01, qPrintable(QString::number(way)));
            // Standing still: the same report over and over.
            for (const MemberRoute::Sample& s : stretch.samples) {
                // x and y include the noise, so the noise must be drawn once for a wait and not
                // for each report.
                QCOMPARE(s.x, stretch.samples.first().x);
                QCOMPARE(s.y, stretch.samples.first().y);
            }
        }
    }
    // Without this, a phase that never occurs would pass, as the checks above would not run at
    // all.
    QVERIFY(seen > 0);
}

void tst_SimRoute::idlerRepeatsItsPosition()
{
    const StreetGrid grid(kStore, 10, 3);
    const QList<Stretch> stretches = Stretches(Run(grid, 3, true, kDay));
    QCOMPARE(stretches.first().phase, Phase::Idle);
    // The run starts with this stretch, so it isn't cut at its beginning and the shortest idle
    // time applies in full, less one step.
    QVERIFY(stretches.first().seconds >= 600 - kStep);
    const MemberRoute::Sample first = stretches.first().samples.first();
    // The idling at the start takes place away from the store, unlike the later idling that
    // phasesLast() expects right at it.
    QVERIFY(Distance(first.onStreet, kStore) > 100);
    for (const MemberRoute::Sample& s : stretches.first().samples) {
        QCOMPARE(s.x, first.x);
        QCOMPARE(s.y, first.y);
    }
    // Then back to work: a ride to the store.
    QCOMPARE(stretches.at(1).phase, Phase::ToStore);
}

void tst_SimRoute::sameSeedSameWay()
{
    // Two grids built separately from one seed, so that equal ways can't come from a shared
    // object.
    const StreetGrid grid(kStore, 10, 26200);
    const StreetGrid again(kStore, 10, 26200);
    QCOMPARE(again.cornerCount(), grid.cornerCount());
    const QList<MemberRoute::Sample> first = Run(grid, 77, false, 3600);
    const QList<MemberRoute::Sample> second = Run(again, 77, false, 3600);
    const QList<MemberRoute::Sample> other = Run(grid, 78, false, 3600);
    int differs = 0;
    for (qsizetype i = 0; i < first.size(); ++i) {
        QCOMPARE(second.at(i).x, first.at(i).x);
        QCOMPARE(second.at(i).y, first.at(i).y);
        differs += first.at(i).x != other.at(i).x || first.at(i).y != other.at(i).y;
    }
    // Two seeds may agree at some moments, for instance while both members wait at the store, so
    // only more than half of the 1800 samples must differ.
    QVERIFY(differs > first.size() / 2);
    // Another seed lays the streets out differently.
    QVERIFY(StreetGrid(kStore, 10, 26201).corner(1) != grid.corner(1));
}

QTEST_GUILESS_MAIN(tst_SimRoute)
#include "tst_sim_route.moc"
