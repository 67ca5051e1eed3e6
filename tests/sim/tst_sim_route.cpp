// The simulated members' ways, driven by a simulated clock: on the streets, at riding
// speed, in rounds from the store to customers and back, idlers standing still, speeders
// now and then far too fast, and the same seed the same way; and a whole staff's hour
// judged by the office's own rules for a member, which must see the rounds, the stops and
// the overspeed the simulator rode.

#include "staff/MemberTrack.h"
#include "staff/StaffEvent.h"
#include "staff/TrackRules.h"
#include "tools/sim/MemberRoute.h"
#include "tools/sim/StreetGrid.h"

#include <QtTest>

#include <cmath>

namespace {

using Phase = MemberRoute::Phase;
using Rider = MemberRoute::Rider;

const QPointF kStore(314885, 548917);
const double kStep = 2;                 // seconds between two reports
const double kDay = 4 * 3600;
const double kHour = 3600;
const int kStaff = 30;                  // the demo's staff
const double kLimit = 60 / 3.6;         // the office's speed limit, metres per second

struct Stretch {
    Phase phase;
    double seconds;
    QList<MemberRoute::Sample> samples;
};

QList<MemberRoute::Sample> Run(const StreetGrid& grid, const Rider& rider, double from, double seconds)
{
    MemberRoute route(grid, rider, from);
    QList<MemberRoute::Sample> samples;
    for (double t = from; t < from + seconds; t += kStep)
        samples.append(route.at(t));
    return samples;
}

QList<MemberRoute::Sample> Run(const StreetGrid& grid, const Rider& rider, double seconds)
{
    return Run(grid, rider, 1000, seconds);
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

QPointF Reported(const MemberRoute::Sample& s)
{
    return QPointF(double(s.x), double(s.y));
}

// One member of a demo run's staff, the first hour from the simulator's start.
struct MemberHour {
    Rider rider;
    QList<MemberRoute::Sample> samples;     // sample i is at i * kStep seconds
};

QList<MemberHour> StaffHour(const StreetGrid& grid, quint32 seed)
{
    QList<MemberHour> staff;
    for (int i = 0; i < kStaff; ++i) {
        const Rider rider = MemberRoute::riderOf(seed, i);
        staff.append({rider, Run(grid, rider, 0, kHour)});
    }
    return staff;
}

// A stretch of samples ridden over the speed limit, in seconds from the run's start.
struct Rush {
    double from;
    double to;
};

QList<Rush> Rushes(const QList<MemberRoute::Sample>& samples)
{
    QList<Rush> rushes;
    bool over = false;
    for (qsizetype i = 0; i < samples.size(); ++i) {
        const double t = double(i) * kStep;
        if (samples.at(i).speed > kLimit) {
            if (!over)
                rushes.append({t, t});
            rushes.last().to = t;
        }
        over = samples.at(i).speed > kLimit;
    }
    return rushes;
}

void SeedTable()
{
    QTest::addColumn<quint32>("seed");
    for (quint32 seed : {26200u, 1u, 7u, 0xDEADBEEFu})
        QTest::addRow("seed %u", seed) << seed;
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
    void staffSpeeds_data() { SeedTable(); }
    void staffSpeeds();
    void roundsFromTheStore_data() { SeedTable(); }
    void roundsFromTheStore();
    void officeSeesTheHour_data() { SeedTable(); }
    void officeSeesTheHour();
};

void tst_SimRoute::ridesOnStreets_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<bool>("startsIdle");
    QTest::addColumn<bool>("speeder");
    for (quint32 seed : {1u, 26200u, 0xDEADBEEFu}) {
        QTest::addRow("seed %u", seed) << seed << false << false;
        QTest::addRow("seed %u, idle first", seed) << seed << true << false;
        QTest::addRow("seed %u, speeder", seed) << seed << false << true;
    }
}

void tst_SimRoute::ridesOnStreets()
{
    QFETCH(quint32, seed);
    QFETCH(bool, startsIdle);
    QFETCH(bool, speeder);
    const StreetGrid grid(kStore, 10, seed);
    const QList<MemberRoute::Sample> samples = Run(grid, {seed * 7 + 1, startsIdle, speeder}, kDay);
    const double noise = MemberRoute::kMaxNoise + 0.5;     // and the rounding to whole metres
    for (qsizetype i = 0; i < samples.size(); ++i) {
        const MemberRoute::Sample& s = samples.at(i);
        QVERIFY2(grid.distanceToStreet(s.onStreet) < 0.01, qPrintable(QString::number(i)));
        QVERIFY(std::abs(s.x - s.onStreet.x()) <= noise);
        QVERIFY(std::abs(s.y - s.onStreet.y()) <= noise);
        QVERIFY(grid.distanceToStreet(QPointF(s.x, s.y)) <= noise * std::sqrt(2.0));
        if (s.speed > 0) {
            QVERIFY(s.speed >= MemberRoute::kMinSpeed && s.speed <= MemberRoute::kMaxSpeed);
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
    QTest::newRow("waits at a customer") << int(Phase::AtCustomer) << 40.0 << 120.0 << 400.0 << 2000.0;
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
        const QList<Stretch> stretches = Stretches(Run(grid, {seed, false, seed % 2 == 0}, kDay));
        for (qsizetype i = 1; i + 1 < stretches.size(); ++i) {
            const Stretch& stretch = stretches.at(i);
            if (int(stretch.phase) != phase)
                continue;
            // The phase before a wait is the ride that got there.
            QVERIFY(stretches.at(i - 1).samples.first().speed > 0);
            ++seen;
            QVERIFY2(stretch.seconds >= shortest - kStep && stretch.seconds <= longest + kStep,
                     qPrintable(QString::number(stretch.seconds)));
            const QPointF where = stretch.samples.first().onStreet;
            const double way = std::abs(where.x() - kStore.x()) + std::abs(where.y() - kStore.y());
            QVERIFY2(way >= nearestToStore - 0.01 && way <= farthestFromStore + 0.01, qPrintable(QString::number(way)));
            // Standing still: the same report over and over.
            for (const MemberRoute::Sample& s : stretch.samples) {
                QCOMPARE(s.x, stretch.samples.first().x);
                QCOMPARE(s.y, stretch.samples.first().y);
            }
        }
    }
    QVERIFY(seen > 0);
}

void tst_SimRoute::idlerRepeatsItsPosition()
{
    const StreetGrid grid(kStore, 10, 3);
    const QList<Stretch> stretches = Stretches(Run(grid, {3, true, false}, kDay));
    QCOMPARE(stretches.first().phase, Phase::Idle);
    QVERIFY(stretches.first().seconds >= 600 - kStep);
    const MemberRoute::Sample first = stretches.first().samples.first();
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
    const StreetGrid grid(kStore, 10, 26200);
    const StreetGrid again(kStore, 10, 26200);
    QCOMPARE(again.cornerCount(), grid.cornerCount());
    const QList<MemberRoute::Sample> first = Run(grid, {77, false, true}, 3600);
    const QList<MemberRoute::Sample> second = Run(again, {77, false, true}, 3600);
    const QList<MemberRoute::Sample> other = Run(grid, {78, false, true}, 3600);
    int differs = 0;
    for (qsizetype i = 0; i < first.size(); ++i) {
        QCOMPARE(second.at(i).x, first.at(i).x);
        QCOMPARE(second.at(i).y, first.at(i).y);
        differs += first.at(i).x != other.at(i).x || first.at(i).y != other.at(i).y;
    }
    QVERIFY(differs > first.size() / 2);
    // Another seed lays the streets out differently.
    QVERIFY(StreetGrid(kStore, 10, 26201).corner(1) != grid.corner(1));
    // And picks other speeders, one in six all the same.
    QList<int> speeders, others;
    for (int i = 0; i < kStaff; ++i) {
        speeders.append(MemberRoute::riderOf(26200, i).speeder ? i : -1);
        others.append(MemberRoute::riderOf(26201, i).speeder ? i : -1);
    }
    QCOMPARE(speeders.size() - speeders.count(-1), kStaff / 6);
    QCOMPARE(others.size() - others.count(-1), kStaff / 6);
    QVERIFY(speeders != others);
}

void tst_SimRoute::staffSpeeds()
{
    QFETCH(quint32, seed);
    const StreetGrid grid(kStore, 10, seed);
    double longestRush = 0;
    double slowestCruise = 1e9, fastestCruise = 0;
    for (const MemberHour& member : StaffHour(grid, seed)) {
        double ridden = 0, riding = 0;
        for (qsizetype i = 0; i < member.samples.size(); ++i) {
            const MemberRoute::Sample& s = member.samples.at(i);
            QVERIFY(s.speed < 150 / 3.6);
            // Nor does the noise make a jump the office would take for a glitch.
            if (i > 0)
                QVERIFY(Distance(Reported(s), Reported(member.samples.at(i - 1))) / kStep < 150 / 3.6);
            if (!member.rider.speeder)
                QVERIFY2(s.speed <= MemberRoute::kMaxLegSpeed, qPrintable(QString::number(s.speed * 3.6)));
            if (s.speed > 0 && s.speed <= kLimit) {
                ridden += s.speed;
                ++riding;
            }
        }
        for (const Rush& rush : Rushes(member.samples)) {
            QVERIFY(member.rider.speeder);
            longestRush = std::max(longestRush, rush.to - rush.from);
        }
        if (riding > 0) {
            slowestCruise = std::min(slowestCruise, ridden / riding);
            fastestCruise = std::max(fastestCruise, ridden / riding);
        }
    }
    QVERIFY2(longestRush > 15, qPrintable(QString::number(longestRush)));
    // Each rides at a pace of their own: the staff's average speeds lie far apart.
    QVERIFY2(slowestCruise < 25 / 3.6 && fastestCruise > 35 / 3.6,
             qPrintable(QStringLiteral("%1 to %2 km/h").arg(slowestCruise * 3.6).arg(fastestCruise * 3.6)));
}

void tst_SimRoute::roundsFromTheStore()
{
    QFETCH(quint32, seed);
    const StreetGrid grid(kStore, 10, seed);
    int twoCustomerRounds = 0;
    for (const MemberHour& member : StaffHour(grid, seed)) {
        const QList<Stretch> stretches = Stretches(member.samples);
        int rounds = 0;
        int customers = -1;     // on the present round; -1: not on one
        for (qsizetype i = 1; i + 1 < stretches.size(); ++i) {
            const Stretch& stretch = stretches.at(i);
            const Stretch& before = stretches.at(i - 1);
            switch (stretch.phase) {
            case Phase::ToCustomer:
                if (before.phase == Phase::AtCustomer) {
                    QVERIFY(customers >= 1);
                } else {
                    // A round begins at the store.
                    QVERIFY(before.phase == Phase::AtStore || before.phase == Phase::Idle);
                    QVERIFY(Distance(Reported(stretch.samples.first()), kStore) < 100);
                    QCOMPARE(customers, -1);
                    customers = 0;
                }
                break;
            case Phase::AtCustomer:
                ++customers;
                QVERIFY2(stretch.seconds >= MemberRoute::kMinCustomerStand, qPrintable(QString::number(stretch.seconds)));
                // Out of the store: beyond where the office takes a member to have left it.
                QVERIFY(Distance(Reported(stretch.samples.first()), kStore) > 200);
                break;
            case Phase::ToStore:
                // And ends back at the store, where the member waits for the next.
                QVERIFY(Distance(Reported(stretch.samples.last()), kStore) < 100);
                for (const MemberRoute::Sample& s : stretches.at(i + 1).samples)
                    QVERIFY(Distance(Reported(s), kStore) < 100);
                if (customers >= 0) {
                    QVERIFY2(customers == 1 || customers == 2, qPrintable(QString::number(customers)));
                    twoCustomerRounds += customers == 2;
                    ++rounds;
                }
                customers = -1;
                break;
            case Phase::AtStore:
            case Phase::Idle:
                QCOMPARE(customers, -1);
                break;
            }
        }
        QVERIFY2(rounds >= 1, "a member finished no round in an hour");
    }
    QVERIFY2(twoCustomerRounds > 0, "nobody took two customers on one round");
}

void tst_SimRoute::officeSeesTheHour()
{
    QFETCH(quint32, seed);
    const StreetGrid grid(kStore, 10, seed);
    const TrackRules rules;
    const qint64 noon = QDateTime(QDate(2024, 5, 14), QTime(12, 0)).toMSecsSinceEpoch();
    double firstOverspeedEnd = kHour;
    for (const MemberHour& member : StaffHour(grid, seed)) {
        MemberTrack track(&rules);
        track.setStore(std::pair<qint64, qint64>(qRound64(kStore.x()), qRound64(kStore.y())));
        struct Heard {
            double t;
            QString kind;
        };
        QList<Heard> heard;
        QList<int> customersOfRounds;   // as ridden, finished rounds only
        int rounds = 0;
        int customers = -1;
        for (qsizetype i = 0; i < member.samples.size(); ++i) {
            const MemberRoute::Sample& s = member.samples.at(i);
            const double t = double(i) * kStep;
            const qint64 now = qRound64(t * 1000);
            std::vector<TrackNote> notes;
            track.report(now, noon + now, std::pair<qint64, qint64>(s.x, s.y), notes);
            for (const TrackNote& note : notes)
                heard.append({t, note.kind});

            const Phase before = i > 0 ? member.samples.at(i - 1).phase : s.phase;
            if (s.phase == Phase::ToCustomer && (before == Phase::AtStore || before == Phase::Idle))
                customers = 0;
            if (s.phase == Phase::AtCustomer && before != Phase::AtCustomer && customers >= 0)
                ++customers;
            if (before == Phase::ToStore && s.phase != Phase::ToStore && customers >= 0) {
                // Back at the store: the office counts the round the moment it is over.
                customersOfRounds.append(customers);
                customers = -1;
                QCOMPARE(track.dayRounds(), ++rounds);
            }
        }
        QVERIFY(track.dayRounds() >= 1);
        QList<int> stopsOfRounds;
        for (const DeliveryRound& round : track.takeEndedRounds()) {
            QVERIFY(round.finished);
            stopsOfRounds.append(int(round.stops.size()));
        }
        // The office may have seen the last round end a few metres before the store's door,
        // where the run ended.
        QVERIFY(stopsOfRounds.size() - customersOfRounds.size() <= 1);
        // Each customer's door is a stop on the round, and nothing else is.
        QCOMPARE(stopsOfRounds.first(customersOfRounds.size()), customersOfRounds);

        // Every rush the member rode is one overspeed to the office, told while it lasts and
        // over once the member is back under the limit; nobody else is ever told overspeeding.
        const QList<Rush> rushes = Rushes(member.samples);
        QList<Heard> overspeeds;
        for (const Heard& h : std::as_const(heard)) {
            if (h.kind == StaffEvent::overspeed() || h.kind == StaffEvent::overspeedEnd())
                overspeeds.append(h);
        }
        qsizetype next = 0;
        for (const Rush& rush : rushes) {
            if (rush.to + 60 > kHour)
                break;      // the run ends before the office can tell the whole of it
            QVERIFY2(next + 1 < overspeeds.size(), qPrintable(QStringLiteral("rush at %1 s unseen").arg(rush.from)));
            const Heard began = overspeeds.at(next), ended = overspeeds.at(next + 1);
            QCOMPARE(began.kind, StaffEvent::overspeed());
            QCOMPARE(ended.kind, StaffEvent::overspeedEnd());
            QVERIFY2(began.t >= rush.from + 10 && began.t <= rush.to, qPrintable(QString::number(began.t - rush.from)));
            QVERIFY2(ended.t > rush.to && ended.t <= rush.to + 40, qPrintable(QString::number(ended.t - rush.to)));
            firstOverspeedEnd = std::min(firstOverspeedEnd, ended.t);
            next += 2;
        }
        if (rushes.isEmpty() || rushes.last().to + 60 <= kHour)
            QCOMPARE(overspeeds.size(), next);
    }
    // A demo shows one within its first minutes.
    QVERIFY2(firstOverspeedEnd <= 6 * 60, qPrintable(QString::number(firstOverspeedEnd)));
}

QTEST_GUILESS_MAIN(tst_SimRoute)
#include "tst_sim_route.moc"
