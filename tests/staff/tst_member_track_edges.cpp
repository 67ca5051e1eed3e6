// One member's rules at the edges the rules fuzzer reached: a clock that jumps to the ends of
// qint64, a position past any point on the grid (a damaged report), and a day's rounds
// restored from a damaged history. Each row is the shortest form of an input that once
// left a figure no one can use (an age of millions of years, a negative distance, a negative
// round count).

#include "staff/MemberTrack.h"
#include "staff/StaffColumns.h"
#include "staff/StaffState.h"
#include "staff/TrackCells.h"

#include <QTest>

#include <limits>

namespace {

constexpr qint64 kMax = std::numeric_limits<qint64>::max();
constexpr qint64 kMin = std::numeric_limits<qint64>::min();
constexpr qint64 kStoreX = 300'000;
constexpr qint64 kStoreY = 500'000;
constexpr qint64 kWall = 1'714'521'600'000;  // 2024-05-01 09:00 KST

using Point = std::pair<qint64, qint64>;

// One member with the store known and the usual limits.
struct Member {
    TrackRules rules;
    MemberTrack track{&rules};
    std::vector<TrackNote> notes;
    Member() { track.setStore(Point{kStoreX, kStoreY}); }
    void report(qint64 now, qint64 wall, std::optional<Point> at) { track.report(now, wall, at, notes); }
    void tick(qint64 now, qint64 wall) { track.tick(now, wall, notes); }
    QStringList texts() const
    {
        QStringList all;
        for (const TrackNote& note : notes)
            all.append(note.text);
        return all;
    }
};

// A figure a person can read: no minus sign before a digit.
bool Readable(const QString& text)
{
    for (qsizetype i = 0; i + 1 < text.size(); ++i)
        if (text[i] == u'-' && text[i + 1].isDigit())
            return false;
    return !text.contains(QLatin1String("nan")) && !text.contains(QLatin1String("inf"));
}

} // namespace

class TestMemberTrackEdges : public QObject {
    Q_OBJECT
private slots:
    // The monotonic clock read far before the last report or move: the member reported just
    // now as far as anyone can tell, not hundreds of millions of years ago.
    void clockFarBack_data()
    {
        QTest::addColumn<qint64>("later");
        QTest::newRow("the qint64 minimum") << kMin;
        QTest::newRow("one above it") << kMin + 1;
        QTest::newRow("a plain step back, below zero") << qint64(-1);
    }
    void clockFarBack()
    {
        QFETCH(qint64, later);
        Member m;
        m.report(1'000'000, kWall, Point{kStoreX + 500, kStoreY});
        QCOMPARE(m.track.reportAge(later), 0);
        QCOMPARE(m.track.movedAge(later), 0);
        m.tick(later, kWall + 1000);
        QCOMPARE(m.track.freshness(), Freshness::Fresh);
        QVERIFY2(m.texts() == QStringList{QStringLiteral("접속")}, qPrintable(m.texts().join(u'|')));
        QVERIFY(Readable(TrackCellText(m.track, StaffColumn::Age, later)));
    }

    // A stop, a step away and back to its place with the wall clock set a day back meanwhile:
    // the one stop it stays is no shorter than it was.
    void wallBackBetweenTwoStaysAtOnePlace()
    {
        Member m;
        qint64 now = 1'000'000;
        qint64 wall = kWall;
        const auto at = [&](qint64 dx, qint64 step) {
            now += 1000;
            wall += step;
            m.report(now, wall, Point{kStoreX + dx, kStoreY});
        };
        for (qint64 dx = 0; dx <= 600; dx += 10)
            at(dx, 1000);
        QVERIFY(m.track.onRound());
        for (int s = 0; s < 40; ++s)
            at(600, 1000);
        for (const qint64 dx : {650, 700, 650, 600})
            at(dx, 1000);
        wall -= 86'400'000;
        for (int s = 0; s < 40; ++s)
            at(600, 1000);
        m.track.cutOff();
        const std::vector<DeliveryRound> rounds = m.track.takeEndedRounds();
        QCOMPARE(rounds.size(), size_t(1));
        QCOMPARE(rounds[0].stops.size(), qsizetype(1));
        QVERIFY(rounds[0].stops[0].durationMs >= 40'000);
    }

    // The wall clock set back to the qint64 minimum on a round, the member standing at a
    // customer's door: the stop begins no later than the round ends.
    void wallFarBackOnARound()
    {
        Member m;
        qint64 now = 1'000'000;
        qint64 wall = kWall;
        for (const qint64 dx : {0, 100, 120, 140, 160, 180, 200, 220}) {
            now += 1000;
            wall += 1000;
            m.report(now, wall, Point{kStoreX + dx, kStoreY});
        }
        QVERIFY(m.track.onRound());
        for (int i = 0; i < 40; ++i) {
            now += 1000;
            m.report(now, kMin, Point{kStoreX + 220, kStoreY});
        }
        m.track.leave(kMin);
        m.track.cutOff();
        const std::vector<DeliveryRound> rounds = m.track.takeEndedRounds();
        QCOMPARE(rounds.size(), size_t(1));
        QCOMPARE(rounds[0].stops.size(), qsizetype(1));
        QVERIFY(rounds[0].stops[0].t <= rounds[0].back);
        QVERIFY(rounds[0].stops[0].durationMs >= m.rules.customerStopMs);
        QVERIFY(rounds[0].durationMs() >= 0);
    }

    // A point past any place on the grid is no position, like zero or less; the store at one
    // is not taken either. The largest real coordinates still are.
    void pointsPastTheGrid_data()
    {
        QTest::addColumn<qint64>("x");
        QTest::addColumn<qint64>("y");
        QTest::addColumn<bool>("placed");
        const qint64 most = std::numeric_limits<qint32>::max();
        QTest::newRow("both at the qint64 maximum") << kMax << kMax << false;
        QTest::newRow("x one past qint32") << most + 1 << kStoreY << false;
        QTest::newRow("y near the qint64 maximum") << kStoreX << kMax - 1 << false;
        QTest::newRow("both at the qint32 maximum") << most << most << true;
    }
    void pointsPastTheGrid()
    {
        QFETCH(qint64, x);
        QFETCH(qint64, y);
        QFETCH(bool, placed);
        Member m;
        m.report(1'000'000, kWall, Point{x, y});
        if (placed)
            QVERIFY(m.track.storeDistance() > 1e9);
        else
            QCOMPARE(m.track.storeDistance(), -1.0);
        const QString distance = TrackCellText(m.track, StaffColumn::Distance, 1'000'000);
        QVERIFY2(Readable(distance), qPrintable(distance));

        Member far;
        far.track.setStore(Point{x, y});
        far.report(1'000'000, kWall, Point{kStoreX + 100, kStoreY});
        // A store past the grid leaves the one known before.
        if (placed)
            QVERIFY(far.track.storeDistance() > 1e9);
        else
            QCOMPARE(far.track.storeDistance(), 100.0);
    }

    // Rounds restored from a damaged history: counting the next finished round on from them
    // gives a count, never a negative one.
    void roundsRestoredPastADay_data()
    {
        QTest::addColumn<int>("restored");
        QTest::newRow("the int maximum") << std::numeric_limits<int>::max();
        QTest::newRow("one below it") << std::numeric_limits<int>::max() - 1;
    }
    void roundsRestoredPastADay()
    {
        QFETCH(int, restored);
        Member m;
        qint64 now = 1'000'000;
        qint64 wall = kWall;
        m.report(now, wall, Point{kStoreX, kStoreY});
        m.track.restoreDayRounds(m.track.day(), restored);
        for (int round = 0; round < 2; ++round) {
            // Out beyond the store's leaving distance and back, 20 m a second.
            for (const qint64 dx : {100, 120, 140, 160, 180, 200, 220, 200, 180, 160, 140, 120, 100}) {
                now += 1000;
                wall += 1000;
                m.report(now, wall, Point{kStoreX + dx, kStoreY});
            }
        }
        QVERIFY(m.track.dayRounds() > 0);
        const QStringList texts = m.texts();
        QCOMPARE(texts.filter(QStringLiteral("매장 도착")).size(), 2);
        for (const QString& text : texts)
            QVERIFY2(Readable(text), qPrintable(text));
        QVERIFY(Readable(TrackCellText(m.track, StaffColumn::Rounds, now)));
    }
};

QTEST_APPLESS_MAIN(TestMemberTrackEdges)
#include "tst_member_track_edges.moc"
