// One member's rules on injected clocks and scripted positions: speed and distance of a ride,
// standing GPS noise, a glitch, overspeed too short and long enough, a round out and back
// with its stops, a round left unfinished, and a round across the business day's start.

#include "staff/MemberTrack.h"
#include "staff/StaffEvent.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>

#include <cmath>

namespace {

constexpr qint64 kStoreX = 300'000;
constexpr qint64 kStoreY = 500'000;

// A member driven by a script: the monotonic and the wall clock step together.
struct Rider {
    TrackRules rules;
    MemberTrack track{&rules};
    qint64 now = 5'000'000;
    qint64 wall;
    std::vector<TrackNote> notes;
    std::vector<DeliveryRound> rounds;
    double x = kStoreX, y = kStoreY;
    QRandomGenerator noise{26200};  // the same noise every run

    explicit Rider(const QDateTime& start = QDateTime(QDate(2026, 12, 16), QTime(12, 0)))
        : wall(start.toMSecsSinceEpoch())
    {
        track.setStore(std::pair{kStoreX, kStoreY});
    }
    void at(double px, double py, double noiseM = 0)
    {
        x = px;
        y = py;
        const double nx = noiseM ? (noise.generateDouble() * 2 - 1) * noiseM : 0;
        const double ny = noiseM ? (noise.generateDouble() * 2 - 1) * noiseM : 0;
        track.report(now, wall, std::pair{qint64(std::lround(x + nx)), qint64(std::lround(y + ny))}, notes);
        collect();
    }
    void pass(qint64 ms)
    {
        now += ms;
        wall += ms;
    }
    void tick()
    {
        track.tick(now, wall, notes);
        collect();
    }
    // Rides east (dx) or north (dy) at kmh for seconds, a report every stepS.
    void ride(double kmh, double seconds, double stepS, double dirX = 1, double dirY = 0, double noiseM = 0)
    {
        const double step = kmh / 3.6 * stepS;
        for (double t = stepS; t <= seconds + 1e-9; t += stepS) {
            pass(qint64(std::lround(stepS * 1000)));
            at(x + dirX * step, y + dirY * step, noiseM);
            tick();
        }
    }
    // Stands where they are for seconds, the phone repeating its position every stepS.
    void stand(double seconds, double stepS = 2)
    {
        for (double t = stepS; t <= seconds + 1e-9; t += stepS) {
            pass(qint64(std::lround(stepS * 1000)));
            at(x, y);
            tick();
        }
    }
    void collect()
    {
        for (DeliveryRound& r : track.takeEndedRounds())
            rounds.push_back(std::move(r));
    }
    QStringList kinds() const
    {
        QStringList k;
        for (const TrackNote& n : notes)
            k.append(n.kind);
        return k;
    }
    QString textOf(const QString& kind) const
    {
        for (const TrackNote& n : notes)
            if (n.kind == kind)
                return n.text;
        return {};
    }
};

} // namespace

class TestMemberTrack : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aSteadyRideHasItsSpeedAndDistance_data()
    {
        QTest::addColumn<double>("kmh");
        QTest::addColumn<double>("stepS");   // seconds between reports
        QTest::addColumn<double>("noiseM");  // GPS noise on each axis
        QTest::newRow("30 km/h every second") << 30.0 << 1.0 << 0.0;
        QTest::newRow("45 km/h every 2 s with noise") << 45.0 << 2.0 << 4.0;
        QTest::newRow("80 km/h every 5 s") << 80.0 << 5.0 << 0.0;
        QTest::newRow("12 km/h every second with noise") << 12.0 << 1.0 << 3.0;
    }
    void aSteadyRideHasItsSpeedAndDistance()
    {
        QFETCH(double, kmh);
        QFETCH(double, stepS);
        QFETCH(double, noiseM);
        Rider r;
        r.at(kStoreX + 2000, kStoreY);
        const double seconds = 600;
        r.ride(kmh, seconds, stepS, 1, 0, noiseM);
        const double metres = kmh / 3.6 * seconds;
        QVERIFY2(std::abs(r.track.speedKmh() - kmh) <= kmh * 0.05, qPrintable(QString::number(r.track.speedKmh())));
        QVERIFY2(std::abs(r.track.dayDistanceM() - metres) <= metres * 0.02,
                 qPrintable(QString::number(r.track.dayDistanceM())));
    }

    void standingNoiseIsNoRide_data()
    {
        QTest::addColumn<double>("noiseM");
        QTest::addColumn<double>("stepS");
        QTest::newRow("3 m every second") << 3.0 << 1.0;
        QTest::newRow("6 m every 2 s") << 6.0 << 2.0;
        QTest::newRow("7 m every 5 s") << 7.0 << 5.0;
    }
    void standingNoiseIsNoRide()
    {
        QFETCH(double, noiseM);
        QFETCH(double, stepS);
        Rider r;
        r.at(kStoreX + 2000, kStoreY);
        for (int i = 0; i < 300; ++i) {
            r.pass(qint64(stepS * 1000));
            r.at(kStoreX + 2000, kStoreY, noiseM);
            r.tick();
            QVERIFY2(r.track.speedKmh() <= 0, qPrintable(QString::number(r.track.speedKmh())));
        }
        QCOMPARE(r.track.dayDistanceM(), 0.0);
        QVERIFY(!r.kinds().contains(StaffEvent::overspeed()));
    }

    void aGlitchCountsForNothing()
    {
        Rider r;
        r.at(kStoreX + 2000, kStoreY);
        r.ride(30, 60, 2);
        const double before = r.track.dayDistanceM();
        // One report 3 km off, then the member goes on where they were.
        r.pass(2000);
        r.track.report(r.now, r.wall, std::pair{qint64(r.x) + 3000, qint64(r.y)}, r.notes);
        r.ride(30, 60, 2);
        const double ridden = 30 / 3.6 * 62;
        QVERIFY2(std::abs(r.track.dayDistanceM() - before - ridden) <= ridden * 0.05,
                 qPrintable(QString::number(r.track.dayDistanceM() - before)));
        QVERIFY(std::abs(r.track.speedKmh() - 30) <= 1.5);
        QVERIFY(!r.kinds().contains(StaffEvent::overspeed()));
    }

    void aMemberWhoReallyMovedIsFollowedAfterAFewJumps()
    {
        Rider r;
        r.at(kStoreX + 2000, kStoreY);
        r.ride(30, 20, 2);
        // The phone is somewhere else now (a taxi ride while switched off): after a few
        // reports there it rides on from the new place.
        r.x += 10'000;
        for (int i = 0; i < PositionFilter::kConfirmingPoints; ++i) {
            r.pass(2000);
            r.at(r.x, r.y);
        }
        const double before = r.track.dayDistanceM();
        r.ride(30, 60, 2);
        QVERIFY(std::abs(r.track.dayDistanceM() - before - 500) <= 25);
    }

    void overspeedBeginsAndEnds_data()
    {
        QTest::addColumn<double>("fastKmh");
        QTest::addColumn<double>("fastSeconds");
        QTest::addColumn<bool>("told");
        // As the end's text tells it: the smoothed speed passes the limit a few seconds after
        // the rider does, and falls under it a few seconds after the rider slows down.
        QTest::addColumn<int>("lastedS");
        QTest::newRow("72 km/h for 8 s: too short") << 72.0 << 8.0 << false << 0;
        QTest::newRow("72 km/h for 45 s") << 72.0 << 45.0 << true << 45;
        QTest::newRow("95 km/h for 20 s") << 95.0 << 20.0 << true << 20;
        QTest::newRow("120 km/h for 12 s") << 120.0 << 12.0 << true << 12;
    }
    void overspeedBeginsAndEnds()
    {
        QFETCH(double, fastKmh);
        QFETCH(double, fastSeconds);
        QFETCH(bool, told);
        QFETCH(int, lastedS);
        Rider r;
        r.at(kStoreX + 2000, kStoreY);
        r.ride(40, 60, 1);
        r.ride(fastKmh, fastSeconds, 1);
        r.ride(40, 60, 1);
        QCOMPARE(r.kinds().count(StaffEvent::overspeed()), told ? 1 : 0);
        QCOMPARE(r.kinds().count(StaffEvent::overspeedEnd()), told ? 1 : 0);
        QVERIFY(!r.track.overspeeding());
        QCOMPARE(r.track.state(), StaffState::Moving);
        if (!told)
            return;
        const QRegularExpression begin(QStringLiteral("^과속 (\\d+) km/h$"));
        const auto b = begin.match(r.textOf(StaffEvent::overspeed()));
        QVERIFY2(b.hasMatch(), qPrintable(r.textOf(StaffEvent::overspeed())));
        QVERIFY(b.captured(1).toInt() > r.rules.speedLimitKmh);
        const QRegularExpression end(QStringLiteral("^과속 (\\d+)초 · 최고 (\\d+) km/h$"));
        const auto e = end.match(r.textOf(StaffEvent::overspeedEnd()));
        QVERIFY2(e.hasMatch(), qPrintable(r.textOf(StaffEvent::overspeedEnd())));
        QVERIFY2(std::abs(e.captured(1).toInt() - lastedS) <= 12, qPrintable(e.captured(1)));
        // The top is the smoothed speed's: a burst shorter than the window shows part of it.
        const double window = MemberTrack::kSpeedWindowMs / 1000.0;
        const double fastPart = std::min(fastSeconds, window) / window;
        const double top = fastPart * fastKmh + (1 - fastPart) * 40;
        QVERIFY2(std::abs(e.captured(2).toDouble() - top) <= top * 0.05, qPrintable(e.captured(2)));
    }

    void overspeedIsTheStateWhileItLasts()
    {
        Rider r;
        r.at(kStoreX + 2000, kStoreY);
        r.ride(80, 40, 1);
        QVERIFY(r.track.overspeeding());
        QCOMPARE(r.track.state(), StaffState::Overspeed);
        // Silent for the limit's time: the overspeed ends without another report.
        r.pass(r.rules.overspeedAfterMs);
        r.tick();
        QVERIFY(!r.track.overspeeding());
        QCOMPARE(r.kinds().count(StaffEvent::overspeedEnd()), 1);
        // Gone quiet wins over everything but lost.
        r.ride(80, 40, 1);
        r.pass(r.rules.freshness.staleMs);
        r.tick();
        QCOMPARE(r.track.state(), StaffState::Stale);
    }

    // A member last seen at the store and seen again away from it after longer than a round
    // waits (off-line overnight, or silent) left on no round from then: only a departure after
    // a short gap is one. Riding back to the store afterwards is no delivery.
    void awayLongerThanARoundWaitsIsNoDeparture_data()
    {
        QTest::addColumn<bool>("offLine");
        QTest::addColumn<int>("goneMinutes");
        QTest::addColumn<bool>("departs");
        QTest::newRow("off-line 10 min") << true << 10 << true;
        QTest::newRow("off-line 20 min") << true << 20 << false;
        QTest::newRow("silent 20 min") << false << 20 << false;
        QTest::newRow("off-line overnight") << true << 18 * 60 << false;
    }
    void awayLongerThanARoundWaitsIsNoDeparture()
    {
        QFETCH(bool, offLine);
        QFETCH(int, goneMinutes);
        QFETCH(bool, departs);
        Rider r(QDateTime(QDate(2026, 12, 16), QTime(15, 0)));
        r.at(kStoreX + 20, kStoreY);
        r.stand(60);
        if (offLine)
            r.track.leave(r.wall);
        r.pass(qint64(goneMinutes) * 60'000);
        r.tick();
        r.notes.clear();
        r.at(kStoreX + 1500, kStoreY);
        r.stand(20);
        r.ride(36, 150, 2, -1, 0);  // back to the store
        r.stand(60);
        QCOMPARE(r.kinds().contains(StaffEvent::departed()), departs);
        QCOMPARE(r.rounds.size(), size_t(departs ? 1 : 0));
        QCOMPARE(r.track.dayRounds(), departs ? 1 : 0);
    }

    // The arrival says where the round's time went: out to the stop nearest the customer's
    // marker placed on the way, or without one to the farther stop.
    void theArrivalSaysWhereTheTimeWent_data()
    {
        QTest::addColumn<bool>("marker");
        QTest::addColumn<QString>("split");
        // 100 s to the first stop (60 s), 50 s on to the second (40 s), 150 s back: six minutes.
        QTest::newRow("a marker at the first customer") << true << QStringLiteral("(가는 길 2분 · 고객 1분 · 오는 길 4분)");
        QTest::newRow("no marker: the farther stop") << false << QStringLiteral("(가는 길 3분 · 고객 1분 · 오는 길 2분)");
    }
    void theArrivalSaysWhereTheTimeWent()
    {
        QFETCH(bool, marker);
        QFETCH(QString, split);
        Rider r;
        r.at(kStoreX + 20, kStoreY);
        r.stand(60);
        r.ride(36, 50, 2);
        if (marker)
            r.track.customerPlaced(r.wall, kStoreX + 1010, kStoreY + 15);
        r.ride(36, 50, 2);
        r.stand(60);
        r.ride(36, 50, 2, 0, 1);
        r.stand(40);
        r.ride(36, 50, 2, 0, -1);
        r.ride(36, 100, 2, -1, 0);
        const QString arrival = r.textOf(StaffEvent::arrived());
        QVERIFY2(arrival.endsWith(u' ' + split), qPrintable(arrival));
    }

    void aRoundOutAndBackWithTwoStops()
    {
        Rider r;
        r.at(kStoreX + 20, kStoreY);   // first seen at the store: no round yet
        r.stand(60);
        QVERIFY(!r.track.onRound());
        const qint64 left = r.wall;
        r.ride(36, 100, 2);             // 1 km east: leaves the store on the way
        QVERIFY(r.kinds().contains(StaffEvent::departed()));
        QVERIFY(r.track.onRound());
        r.stand(60);                    // the first customer
        r.ride(36, 50, 2, 0, 1);        // 500 m north
        r.stand(40);                    // the second
        r.ride(36, 50, 2, 0, -1);       // back south
        r.ride(36, 100, 2, -1, 0);      // and west, into the store
        QVERIFY(!r.track.onRound());
        r.stand(30);                    // parked: the round ended where they reached the store's point
        QCOMPARE(r.rounds.size(), size_t(1));
        const DeliveryRound& round = r.rounds.front();
        QVERIFY(round.finished);
        // From where the member left the store's point (20 m east of it) to where they came
        // back to it: the way inside the store's radius is part of the round, 400 s ridden
        // and stood.
        QVERIFY(round.left >= left && round.left - left <= 25'000);
        QVERIFY2(std::abs(round.durationMs() - 400'000) <= 10'000, qPrintable(QString::number(round.durationMs())));
        QVERIFY2(std::abs(round.distanceM - 3000) <= 3000 * 0.03, qPrintable(QString::number(round.distanceM)));
        QVERIFY(std::abs(round.topKmh - 36) <= 2);
        QVERIFY2(std::abs(round.farthestM - std::hypot(1020.0, 500.0)) <= 30, qPrintable(QString::number(round.farthestM)));
        QCOMPARE(round.stops.size(), 2);
        QVERIFY(round.stops.at(0).durationMs >= 55'000);
        QVERIFY(round.stops.at(1).durationMs >= 35'000 && round.stops.at(1).durationMs < 55'000);
        QVERIFY(std::abs(round.stops.at(1).y - (kStoreY + 500)) <= 20);
        QCOMPARE(round.offlineMs, 0);
        QCOMPARE(r.track.dayRounds(), 1);
        // Told at the radius, with the rest of the way to the store's point as the straight line,
        // and where its time went: out to the farther stop (no customer's marker), the stop, back.
        const QRegularExpression arrival(QStringLiteral(
            "^매장 도착 · 1번째 배달 (\\d+)분 (\\d+\\.\\d) km \\(가는 길 (\\d+)분 · 고객 (\\d+)분 · 오는 길 (\\d+)분\\)$"));
        const auto m = arrival.match(r.textOf(StaffEvent::arrived()));
        QVERIFY2(m.hasMatch(), qPrintable(r.textOf(StaffEvent::arrived())));
        QCOMPARE(m.captured(1).toInt(), 6);
        QVERIFY(std::abs(m.captured(2).toDouble() - 3.0) <= 0.1);
        QVERIFY(std::abs(m.captured(3).toInt() + m.captured(4).toInt() + m.captured(5).toInt() - 6) <= 1);
    }

    void aRoundLeftUnfinished_data()
    {
        QTest::addColumn<bool>("offLine");  // else: still out when the day ends
        QTest::newRow("the member goes off-line") << true;
        QTest::newRow("still out at the day's start") << false;
    }
    void aRoundLeftUnfinished()
    {
        QFETCH(bool, offLine);
        // 05:50 local: the business day (from 06:00) ends ten minutes later.
        Rider r(QDateTime(QDate(2026, 12, 16), QTime(5, 40)));
        r.at(kStoreX, kStoreY);
        r.stand(10);
        r.ride(36, 100, 2);
        QVERIFY(r.track.onRound());
        const QDate evening = r.track.day();
        QCOMPARE(evening, QDate(2026, 12, 15));
        if (offLine) {
            // Off-line and not back while the round waits for them.
            r.track.leave(r.wall);
            r.pass(r.rules.roundResumeMs - 1000);
            r.tick();
            QVERIFY(r.rounds.empty());
            r.pass(2000);
            r.tick();
        } else {
            while (QDateTime::fromMSecsSinceEpoch(r.wall).time() < QTime(6, 10))
                r.stand(60, 10);
            QCOMPARE(r.track.day(), QDate(2026, 12, 16));
            r.ride(36, 100, 2, -1, 0);   // back at the store on the new day
            QCOMPARE(r.track.state(), StaffState::AtStore);
            QCOMPARE(r.textOf(StaffEvent::arrived()), QStringLiteral("매장 도착"));
        }
        QCOMPARE(r.rounds.size(), size_t(1));
        QVERIFY(!r.rounds.front().finished);
        QCOMPARE(r.track.dayRounds(), 0);
        // An unfinished round runs up to its last report.
        const QTime back = QDateTime::fromMSecsSinceEpoch(r.rounds.front().back).time();
        if (offLine)
            QCOMPARE(back, QTime(5, 41, 50));
        else
            QVERIFY2(back < QTime(6, 0) && back >= QTime(5, 59, 30), qPrintable(back.toString()));
    }

    // Off-line on the way for a stretch shorter than a round waits: the round goes on, ends at
    // the store as if the signal had never dropped, and keeps the stretch as time off-line with
    // the straight line across it as its way.
    void aRoundSurvivesADroppedSignal_data()
    {
        QTest::addColumn<bool>("offLine");  // else: silent without going off-line
        QTest::addColumn<int>("dropS");
        QTest::newRow("off-line 30 s") << true << 30;
        QTest::newRow("silent 90 s") << false << 90;
        QTest::newRow("off-line 10 min") << true << 600;
    }
    void aRoundSurvivesADroppedSignal()
    {
        QFETCH(bool, offLine);
        QFETCH(int, dropS);
        Rider r;
        r.at(kStoreX, kStoreY);
        r.stand(20);
        r.ride(36, 100, 2);            // 1 km east
        QVERIFY(r.track.onRound());
        if (offLine)
            r.track.leave(r.wall);
        // Gone for dropS while riding on at 36 km/h along the same road.
        r.pass(qint64(dropS) * 1000);
        r.x += std::min(10.0 * dropS, 500.0);
        r.at(r.x, r.y);
        QVERIFY(r.track.onRound());
        r.ride(36, 10, 2);
        while (r.x > kStoreX + 10)
            r.ride(36, 2, 2, -1, 0);
        r.stand(30);
        QCOMPARE(r.rounds.size(), size_t(1));
        const DeliveryRound& round = r.rounds.front();
        QVERIFY(round.finished);
        QCOMPARE(r.track.dayRounds(), 1);
        QVERIFY2(std::abs(round.offlineMs - dropS * 1000) <= 2000, qPrintable(QString::number(round.offlineMs)));
        const double out = 1000 + std::min(10.0 * dropS, 500.0) + 100;
        QVERIFY2(std::abs(round.distanceM - 2 * out) <= 2 * out * 0.03, qPrintable(QString::number(round.distanceM)));
        QVERIFY(r.textOf(StaffEvent::arrived()).startsWith(QStringLiteral("매장 도착 · 1번째 배달")));
    }

    void roundsOfTheDayComeBack()
    {
        Rider r;
        r.track.restoreDayRounds(QDate(2026, 12, 16), 4);
        r.at(kStoreX, kStoreY);
        QCOMPARE(r.track.dayRounds(), 4);
        r.ride(36, 100, 2);
        r.ride(36, 100, 2, -1, 0);
        QCOMPARE(r.track.dayRounds(), 5);
        QVERIFY(r.textOf(StaffEvent::arrived()).startsWith(QStringLiteral("매장 도착 · 5번째 배달")));
        // Another day's count is not today's.
        Rider other;
        other.track.restoreDayRounds(QDate(2026, 12, 15), 4);
        other.at(kStoreX, kStoreY);
        QCOMPARE(other.track.dayRounds(), 0);
    }
};

QTEST_GUILESS_MAIN(TestMemberTrack)
#include "tst_member_track.moc"
