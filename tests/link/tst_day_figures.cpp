// The day's figures belong to the member, not to the connection: a member who goes off-line
// (a report with state 0 through the real handler, the row cleared, the rows cut) and comes
// back goes on with the same track. The oracle is one MemberTrack fed the same reports, a
// leave where the member went off-line and the same ticks: the list must say exactly what it
// says. Kept tracks of a past business day are let go.

#include "LinkRig.h"

#include "staff/StaffColumns.h"
#include "staff/StaffEvent.h"

#include <QtTest>

namespace {

constexpr qint64 kStoreX = 315'000;
constexpr qint64 kStoreY = 549'000;
const QString kKim = QStringLiteral("01011111111");
const QString kLee = QStringLiteral("01022222222");  // stays on-line, in the first row

// 2026-12-16 09:00 KST: a business day with room before its end.
constexpr qint64 kMorning = 1'797'379'200'000;

// The list behind the real link handler and the oracle track, on one hand-driven clock.
struct Day {
    LinkRig rig;
    TrackRules rules;
    MemberTrack oracle{&rules};
    std::vector<TrackNote> unheard;
    std::vector<DeliveryRound> oracleRounds;
    QList<DeliveryRound> listRounds;
    QStringList kimEvents;
    qint64 now = kMorning;
    qint64 x = kStoreX;
    qint64 y = kStoreY;
    QString offWay;

    explicit Day(const QString& way) : offWay(way)
    {
        rig.list->setClock([this] { return now; });
        rig.list->setWallClock([this] { return now; });
        rig.list->setTrackRules(rules);
        rig.list->setStorePosition(kStoreX, kStoreY);
        oracle.setStore(std::pair{kStoreX, kStoreY});
        QObject::connect(rig.list, &StaffListModel::roundEnded, rig.list,
                         [this](const QString& phone, const QString&, const DeliveryRound& r) {
                             if (phone == kKim)
                                 listRounds << r;
                         });
        QObject::connect(rig.list, &StaffListModel::staffEvent, rig.list, [this](const StaffEvent& e) {
            if (e.phone == kKim)
                kimEvents << e.kind;
        });
        line(kLee, kStoreX, kStoreY, true);
    }
    void line(const QString& phone, qint64 px, qint64 py, bool connected)
    {
        rig.receive(QStringLiteral("ZM0001|abc|0||%1|%2|%3|%4|%5")
                        .arg(phone, phone == kKim ? QStringLiteral("김배달") : QStringLiteral("이배달"))
                        .arg(px)
                        .arg(py)
                        .arg(connected ? 1 : 0));
    }
    void takeOracleRounds()
    {
        for (DeliveryRound& r : oracle.takeEndedRounds())
            oracleRounds.push_back(std::move(r));
    }
    void report()
    {
        line(kKim, x, y, true);
        oracle.report(now, now, std::pair{x, y}, unheard);
        takeOracleRounds();
    }
    // Seconds pass, the list's tick once each.
    void pass(int seconds)
    {
        for (int s = 0; s < seconds; ++s) {
            now += 1000;
            rig.list->refreshAges();
            oracle.tick(now, now, unheard);
            takeOracleRounds();
        }
    }
    // Rides dx metres east at 10 m/s, a report every 2 s.
    void ride(qint64 dx)
    {
        const qint64 steps = std::abs(dx) / 20;
        for (qint64 i = 0; i < steps; ++i) {
            x += dx > 0 ? 20 : -20;
            pass(2);
            report();
        }
    }
    void stand(int seconds)
    {
        for (int s = 0; s < seconds; s += 2) {
            pass(2);
            report();
        }
    }
    void goOffLine()
    {
        const qint64 wall = now;
        if (offWay == QLatin1String("state 0")) {
            line(kKim, x, y, false);
        } else if (offWay == QLatin1String("row cleared")) {
            rig.list->ClearGridRow(rig.list->find(kKim));
        } else {
            rig.list->setRowCount(rig.list->find(kKim));
        }
        oracle.leave(wall);
        takeOracleRounds();
    }
    int row() const { return rig.list->find(kKim); }
};

} // namespace

class TestDayFigures : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void offLineAndBackKeepsTheDay_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<int>("offSeconds");
        QTest::newRow("state 0, back in 30 s") << QStringLiteral("state 0") << 30;
        QTest::newRow("state 0, back in an hour") << QStringLiteral("state 0") << 3600;
        QTest::newRow("row cleared, back in 30 s") << QStringLiteral("row cleared") << 30;
        QTest::newRow("rows cut, back in 30 s") << QStringLiteral("rows cut") << 30;
    }
    void offLineAndBackKeepsTheDay()
    {
        QFETCH(QString, way);
        QFETCH(int, offSeconds);
        Day day(way);
        day.report();
        day.stand(10);
        // A whole round: out 1 km, a stop, back.
        day.ride(1000);
        day.stand(40);
        day.ride(-1000);
        day.stand(10);
        QCOMPARE(day.rig.list->dayRounds(day.row()), 1);
        const double before = day.rig.list->dayDistance(day.row());
        QVERIFY2(before > 1900, qPrintable(QString::number(before)));
        // Out again, off-line on the way, back further on, and home.
        day.ride(600);
        day.goOffLine();
        QCOMPARE(day.row(), -1);
        QVERIFY(day.rig.list->departedTrack(kKim));
        day.pass(offSeconds);
        day.x += 100;
        day.report();
        QVERIFY(day.row() >= 0);
        QVERIFY(!day.rig.list->departedTrack(kKim));
        day.ride(-700);
        day.stand(10);

        const int row = day.row();
        QCOMPARE(day.rig.list->dayRounds(row), day.oracle.dayRounds());
        QVERIFY(day.rig.list->dayRounds(row) >= 1);
        QCOMPARE(day.rig.list->dayDistance(row), day.oracle.dayDistanceM());
        QVERIFY(day.rig.list->dayDistance(row) > before + 1300);
        QCOMPARE(day.rig.list->text(row, StaffColumn::Rounds), QString::number(day.oracle.dayRounds()));
        QCOMPARE(day.rig.list->text(row, StaffColumn::Ride),
                 QString::number(day.oracle.dayDistanceM() / 1000.0, 'f', 1) + QStringLiteral(" km"));
        // The rounds the list told are the rules' rounds, the one under way at the drop included.
        QCOMPARE(day.listRounds.size(), qsizetype(day.oracleRounds.size()));
        for (int i = 0; i < day.listRounds.size(); ++i) {
            QCOMPARE(day.listRounds.at(i).left, day.oracleRounds.at(size_t(i)).left);
            QCOMPARE(day.listRounds.at(i).back, day.oracleRounds.at(size_t(i)).back);
            QCOMPARE(day.listRounds.at(i).finished, day.oracleRounds.at(size_t(i)).finished);
            QCOMPARE(day.listRounds.at(i).distanceM, day.oracleRounds.at(size_t(i)).distanceM);
        }
        // Back on-line is a joining as any other: the event log hears it.
        QCOMPARE(day.kimEvents.count(StaffEvent::joined()), 2);
        if (way == QLatin1String("state 0") || way == QLatin1String("row cleared"))
            QCOMPARE(day.kimEvents.count(StaffEvent::left()), 1);
    }

    // A member who goes off-line on a round and never comes back: the round ends as the rules
    // end it, told by the list like any other (the history keeps it), with the member's name.
    void aRoundNobodyComesBackToEndsByTheClock()
    {
        Day day(QStringLiteral("state 0"));
        QString toldName;
        QObject::connect(day.rig.list, &StaffListModel::roundEnded, day.rig.list,
                         [&](const QString&, const QString& name, const DeliveryRound&) { toldName = name; });
        day.report();
        day.stand(10);
        day.ride(800);
        day.goOffLine();
        day.pass(2 * 3600);
        QVERIFY(!day.oracleRounds.empty());
        QCOMPARE(day.listRounds.size(), qsizetype(day.oracleRounds.size()));
        QCOMPARE(day.listRounds.last().finished, false);
        QCOMPARE(day.listRounds.last().left, day.oracleRounds.back().left);
        QCOMPARE(day.listRounds.last().back, day.oracleRounds.back().back);
        QCOMPARE(toldName, QStringLiteral("김배달"));
    }

    // The day read from the history: a listed member goes on from it, one not listed yet gets
    // it on their return; a seed of a day that ended while it was read, or over a clock that
    // is not the wall clock's (the system time set since the start), cannot be gone on from.
    void aSeedGoesOnWhereTheDayStood_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("rounds");
        QTest::addColumn<bool>("distanceKept");
        QTest::newRow("listed") << QStringLiteral("listed") << 1 << true;
        QTest::newRow("listed after it came") << QStringLiteral("returns") << 1 << true;
        QTest::newRow("of the day before") << QStringLiteral("yesterday") << 0 << false;
        QTest::newRow("clock apart from the wall clock") << QStringLiteral("skewed") << 1 << false;
    }
    void aSeedGoesOnWhereTheDayStood()
    {
        QFETCH(QString, how);
        QFETCH(int, rounds);
        QFETCH(bool, distanceKept);
        Day day(QStringLiteral("state 0"));
        // An hour before: one round of 2 km, run by the rules over stored times.
        DaySeed seed;
        seed.rules = std::make_shared<TrackRules>(day.rules);
        MemberTrack stored(seed.rules.get());
        stored.setStore(std::pair{kStoreX, kStoreY});
        qint64 t = day.now - 3'600'000;
        auto at = [&](qint64 dx) {
            t += 2000;
            stored.report(t, t, std::pair{kStoreX + dx, kStoreY}, day.unheard);
        };
        at(0);
        for (qint64 dx = 20; dx <= 1000; dx += 20)
            at(dx);
        for (qint64 dx = 980; dx >= 0; dx -= 20)
            at(dx);
        QCOMPARE(stored.dayRounds(), 1);
        seed.day = how == QLatin1String("yesterday") ? stored.day().addDays(-1) : stored.day();
        seed.members.push_back({kKim, QStringLiteral("김배달"), t, stored});
        if (how == QLatin1String("skewed"))
            day.rig.list->setClock([&day] { return day.now - 3'600'000; });

        day.rig.list->beginDaySeed();
        if (how != QLatin1String("returns"))
            day.report();
        day.rig.list->adoptDaySeed(seed);
        QVERIFY(!day.rig.list->daySeedPending());
        if (how == QLatin1String("returns")) {
            QVERIFY(day.rig.list->departedTrack(kKim));
            day.report();
        }
        day.stand(4);
        const int row = day.row();
        QCOMPARE(day.rig.list->dayRounds(row), rounds);
        QCOMPARE(day.rig.list->dayDistance(row) >= stored.dayDistanceM(), distanceKept);
        // The seed is taken once: a second one changes nothing.
        day.rig.list->adoptDaySeed(seed);
        QCOMPARE(day.rig.list->dayRounds(row), rounds);
    }

    // The next business day owes nothing to the day before: kept tracks are let go, and one
    // who comes back then starts the day at 0.
    void aPastDaysTracksAreLetGo()
    {
        Day day(QStringLiteral("state 0"));
        day.report();
        day.ride(1000);
        day.ride(-1000);
        day.stand(4);
        QCOMPARE(day.rig.list->dayRounds(day.row()), 1);
        day.goOffLine();
        day.pass(60);
        QCOMPARE(day.rig.list->departedCount(), 1);
        // 09:00 to 06:00 the next morning and a little more.
        day.pass(21 * 3600 + 60);
        QCOMPARE(day.rig.list->departedCount(), 0);
        day.report();
        QCOMPARE(day.rig.list->dayRounds(day.row()), 0);
        QCOMPARE(day.rig.list->dayDistance(day.row()), 0.0);
        QCOMPARE(day.kimEvents.count(StaffEvent::joined()), 2);
    }
};

QTEST_MAIN(TestDayFigures)
#include "tst_day_figures.moc"
