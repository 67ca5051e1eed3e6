// The report over stored business days, from real history files written by the history's own
// writer: a day with two rounds (stops, the distance, an overspeed), a day with no one on it,
// a range across the day's start, members who go quiet or off-line on a round, the store
// moving during the day, one member of several, progress and stopping, and a missing file.

#include "report/ReportBuilder.h"
#include "report/ReportTexts.h"
#include "tests/report/ReportTestSupport.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

using namespace ReportTest;

namespace {

const QString kKim = QStringLiteral("01011111111");
const QString kLee = QStringLiteral("01022222222");
const QString kStoreName = QStringLiteral("행복치킨");
const QDate kDay(2024, 5, 1);

qint64 Counted(const MemberSummary& m)
{
    return m.movingMs + m.standingMs + m.atStoreMs + m.quietMs;
}


bool Near(double value, double expected, double share)
{
    return std::abs(value - expected) <= std::abs(expected) * share;
}

}  // namespace

class TestReportBuilder : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    int m_files = 0;

    QString write(const QList<const Way*>& ways, const std::deque<HistoryEvent>& events)
    {
        const QString path = m_dir.filePath(QStringLiteral("history-%1.db").arg(++m_files));
        QString why;
        if (!WriteHistory(path, ways, events, &why))
            qWarning("writing the history failed: %s", qPrintable(why));
        return path;
    }

    std::optional<Report> build(const QString& path, const QDate& first, const QDate& last,
                                const QStringList& phones = {})
    {
        ReportBuilder builder(path, TrackRules());
        std::optional<Report> report = builder.build({first, last, phones});
        if (!report)
            qWarning("the report failed: %s", qPrintable(builder.errorText()));
        return report;
    }

    // Kim's two rounds: out 1.5 km east with a stop, 500 m north with another, straight back;
    // then north with a fast stretch (80 km/h for 1.2 km) and one stop, and back. Lee stands
    // at the store for 20 minutes and goes off-line.
    QString dayWithRounds(double* kimRidden = nullptr)
    {
        static Way kim(kKim, QStringLiteral("김배달"), At(2024, 5, 1, 10, 0));
        static Way lee(kLee, QStringLiteral("이배달"), At(2024, 5, 1, 10, 1));
        static bool made = false;
        if (!made) {
            made = true;
            kim.stand(60).ride(1500, 0, 36).stand(60).ride(0, 500, 36).stand(45).ride(-1500, -500, 36).stand(120);
            kim.ride(0, 600, 30).ride(0, 1200, 80).ride(300, 0, 30).stand(45).ride(-300, 0, 30).ride(0, -1800, 40);
            kim.stand(60).off();
            lee.stand(20 * 60).off();
        }
        if (kimRidden)
            *kimRidden = kim.ridden();
        return write({&kim, &lee}, {StoreEvent(At(2024, 5, 1, 9, 0), kStoreX, kStoreY, kStoreName)});
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void aDayWithRounds()
    {
        double ridden = 0;
        const QString path = dayWithRounds(&ridden);
        const std::optional<Report> report = build(path, kDay, kDay);
        QVERIFY(report);
        QCOMPARE(report->storeName, kStoreName);
        QCOMPARE(report->members.size(), 2);
        // By name: 김배달 before 이배달.
        QCOMPARE(report->members.at(0).phone, kKim);
        QCOMPARE(report->members.at(1).phone, kLee);

        const MemberSummary& kim = report->members.at(0);
        QCOMPARE(kim.rounds, 2);
        QCOMPARE(kim.overspeeds, 1);
        QVERIFY2(Near(kim.distanceM, ridden, 0.02), qPrintable(QStringLiteral("%1 m of %2").arg(kim.distanceM).arg(ridden)));
        QVERIFY2(kim.topKmh > 75 && kim.topKmh < 85, qPrintable(QString::number(kim.topKmh)));
        const QList<ReportRound> rounds = RoundsOf(*report, kKim);
        QCOMPARE(rounds.size(), 2);
        QVERIFY(rounds.at(0).round.finished && rounds.at(1).round.finished);
        QCOMPARE(rounds.at(0).round.stops.size(), 2);
        QCOMPARE(rounds.at(1).round.stops.size(), 1);
        QCOMPARE(rounds.at(0).day, kDay);
        QVERIFY(rounds.at(0).round.left < rounds.at(1).round.left);
        QVERIFY(rounds.at(0).round.topKmh < 40 && rounds.at(1).round.topKmh > 75);
        QCOMPARE(kim.roundMs, rounds.at(0).round.durationMs() + rounds.at(1).round.durationMs());
        // Each round's own distance, from the store's point and back to it (1.5 km, 500 m, and
        // the diagonal back); km a round is the rounds' own distance, not the day's.
        QVERIFY2(Near(rounds.at(0).round.distanceM, 2000 + std::hypot(1500.0, 500.0), 0.03),
                 qPrintable(QString::number(rounds.at(0).round.distanceM)));
        QCOMPARE(kim.roundDistanceM, rounds.at(0).round.distanceM + rounds.at(1).round.distanceM);
        QCOMPARE(MemberCells(kim, report->range).at(int(MemberColumn::KmPerRound)), KmNumberText(kim.roundDistanceM / 2));
        QVERIFY(rounds.at(0).round.stops.at(0).durationMs >= 30 * kS);

        // Every moment from the first report to going off-line is in one state or another.
        QCOMPARE(Counted(kim), kim.last - kim.first);
        QCOMPARE(kim.quietMs, 0);
        QVERIFY(kim.movingMs > 10 * kMin && kim.movingMs < 14 * kMin);
        // 150 s at the customers, less the speed window's tail at the start of each stand.
        QVERIFY(kim.standingMs > 100 * kS && kim.standingMs <= 150 * kS);
        QVERIFY(kim.atStoreMs > 180 * kS && kim.atStoreMs <= 240 * kS);

        const MemberSummary& lee = report->members.at(1);
        QCOMPARE(lee.rounds, 0);
        QCOMPARE(lee.movingMs, 0);
        QCOMPARE(lee.distanceM, 0.0);
        QCOMPARE(lee.atStoreMs, lee.last - lee.first);
        QVERIFY(RoundsOf(*report, kLee).isEmpty());

        QCOMPARE(report->totals.rounds, 2);
        QCOMPARE(report->totals.overspeeds, 1);
        QCOMPARE(report->totals.distanceM, kim.distanceM + lee.distanceM);
        QCOMPARE(report->totals.movingMs, kim.movingMs + lee.movingMs);
        QCOMPARE(report->totals.first, kim.first);
        QCOMPARE(report->totals.last, std::max(kim.last, lee.last));
        QCOMPARE(report->totals.topKmh, kim.topKmh);
        QVERIFY(report->totals.phone.isEmpty() && report->totals.name.isEmpty());
        QCOMPARE(report->days.size(), 2);
        QCOMPARE(report->days.at(0).first, kKim);
        QCOMPARE(report->days.at(0).second.size(), 1);
        QCOMPARE(report->days.at(0).second.at(0).rounds, 2);
        QCOMPARE(report->days.at(0).second.at(0).distanceM, kim.distanceM);
    }

    // The next day nobody reported; the store is the one the history last named, however long ago.
    void aDayWithNone()
    {
        const std::optional<Report> report = build(dayWithRounds(), kDay.addDays(1), kDay.addDays(1));
        QVERIFY(report);
        QCOMPARE(report->storeName, kStoreName);
        QVERIFY(report->members.isEmpty());
        QVERIFY(report->rounds.isEmpty());
        QVERIFY(report->days.isEmpty());
        QCOMPARE(report->totals.rounds, 0);
        QCOMPARE(report->totals.distanceM, 0.0);
        QCOMPARE(report->totals.first, 0);
    }

    void oneMemberOfTwo()
    {
        const std::optional<Report> report = build(dayWithRounds(), kDay, kDay, {kLee});
        QVERIFY(report);
        QCOMPARE(report->members.size(), 1);
        QCOMPARE(report->members.at(0).phone, kLee);
        QVERIFY(report->rounds.isEmpty());
    }

    // Out at 05:50 and back at 06:12: the business day ends at 06:00 with the member out, so
    // that round is nobody's delivery and belongs to the day before; a round at 06:22 counts
    // for the new day.
    void aRangeAcrossTheDaysStart()
    {
        Way park(kKim, QStringLiteral("박배달"), At(2024, 5, 1, 5, 40));
        park.stand(600).ride(2000, 0, 30).stand(14 * 60).ride(-2000, 0, 30).stand(600);
        park.ride(0, 1000, 30).stand(60).ride(0, -1000, 30).stand(60).off();
        const QString path = write({&park}, {StoreEvent(At(2024, 4, 30, 9, 0), kStoreX, kStoreY, kStoreName)});
        const QDate before(2024, 4, 30);
        const std::optional<Report> report = build(path, before, kDay);
        QVERIFY(report);
        const QList<ReportRound> rounds = RoundsOf(*report, kKim);
        QCOMPARE(rounds.size(), 2);
        QCOMPARE(rounds.at(0).day, before);
        QVERIFY(!rounds.at(0).round.finished);
        // Unfinished, it runs up to its last stored report before the day ended (standing, the
        // history keeps one every history_min_interval_s).
        QVERIFY(rounds.at(0).round.back < At(2024, 5, 1, 6, 0) && rounds.at(0).round.back >= At(2024, 5, 1, 6, 0) - 30 * kS);
        QVERIFY(rounds.at(0).round.left >= At(2024, 5, 1, 5, 50) && rounds.at(0).round.left < At(2024, 5, 1, 5, 51));
        QCOMPARE(rounds.at(1).day, kDay);
        QVERIFY(rounds.at(1).round.finished);
        QCOMPARE(report->members.size(), 1);
        QCOMPARE(report->members.at(0).rounds, 1);
        // km a round: the finished round's own distance, not the one cut off, not the day's.
        QCOMPARE(report->members.at(0).roundDistanceM, rounds.at(1).round.distanceM);
        QVERIFY(report->members.at(0).distanceM > 2 * report->members.at(0).roundDistanceM);
        const QList<MemberDay> days = report->days.at(0).second;
        QCOMPARE(days.size(), 2);
        QCOMPARE(days.at(0).day, before);
        QCOMPARE(days.at(0).rounds, 0);
        QVERIFY2(Near(days.at(0).distanceM, 2000, 0.02), qPrintable(QString::number(days.at(0).distanceM)));
        QCOMPARE(days.at(1).rounds, 1);
        QVERIFY2(Near(days.at(1).distanceM, 4000, 0.02), qPrintable(QString::number(days.at(1).distanceM)));
        QCOMPARE(report->members.at(0).distanceM, days.at(0).distanceM + days.at(1).distanceM);

        // Each day alone says the same of it.
        const std::optional<Report> second = build(path, kDay, kDay);
        QVERIFY(second);
        QCOMPARE(second->members.at(0).rounds, 1);
        QCOMPARE(RoundsOf(*second, kKim).size(), 1);
    }

    // A member silent on a round: the time from stale_after_s to lost_after_s is quiet, after
    // that they are gone (counted as nothing). The round waits round_resume_s for them, so one
    // who comes back and rides to the store finishes it, while one who never comes back leaves
    // it unfinished, up to its last report. Off-line is the same, and the time off-line counts
    // for nothing.
    void quietOrOffLineOnARound_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("finished");
        QTest::newRow("quiet, then back") << "back" << true;
        QTest::newRow("quiet to the day's end") << "gone" << false;
        QTest::newRow("off-line") << "off" << false;
    }
    void quietOrOffLineOnARound()
    {
        QFETCH(QString, how);
        QFETCH(bool, finished);
        Way way(kKim, QStringLiteral("김배달"), At(2024, 5, 1, 10, 0));
        way.stand(60).ride(1000, 0, 30);
        const qint64 lastBefore = way.now() - 2 * kS;
        if (how == QLatin1String("back"))
            way.silent(600).ride(-1000, 0, 30).stand(60).off();
        else if (how == QLatin1String("off"))
            way.off();
        const qint64 offAt = way.now() - 2 * kS;
        const std::optional<Report> report =
            build(write({&way}, {StoreEvent(At(2024, 5, 1, 9, 0), kStoreX, kStoreY, kStoreName)}), kDay, kDay);
        QVERIFY(report);
        const MemberSummary& m = report->members.at(0);
        const QList<ReportRound> rounds = RoundsOf(*report, kKim);
        QCOMPARE(rounds.size(), 1);
        QCOMPARE(rounds.at(0).round.finished, finished);
        QCOMPARE(m.rounds, finished ? 1 : 0);
        const qint64 stale = TrackRules().freshness.staleMs;
        const qint64 lost = TrackRules().freshness.lostMs;
        if (how == QLatin1String("back")) {
            // The silence is 602 s between two reports: quiet until lost, then gone.
            QCOMPARE(m.quietMs, lost - stale);
            QCOMPARE(Counted(m), m.last - m.first - (602 * kS - lost));
            QVERIFY(rounds.at(0).round.offlineMs >= 600 * kS);
        } else if (how == QLatin1String("gone")) {
            QCOMPARE(rounds.at(0).round.back, lastBefore);
            QCOMPARE(m.quietMs, lost - stale);
            QCOMPARE(Counted(m), lastBefore + lost - m.first);
        } else {
            QCOMPARE(rounds.at(0).round.back, lastBefore);
            QCOMPARE(m.quietMs, 0);
            QCOMPARE(Counted(m), offAt - m.first);
        }
    }

    // The store moves at 10:30 while the member stands at the old one: riding to the new one
    // is no round; the rounds from it are judged against it. The next day begins with the
    // store where it last stood.
    void theStoreMovesDuringTheDay()
    {
        const qint64 newX = kStoreX + 3000;
        Way way(kKim, QStringLiteral("김배달"), At(2024, 5, 1, 10, 0));
        way.stand(60).ride(1000, 0, 30).stand(60).ride(-1000, 0, 30);
        way.stand(int((At(2024, 5, 1, 10, 35) - way.now()) / kS));
        way.ride(3000, 0, 30).stand(120).ride(0, 1000, 30).stand(60).ride(0, -1000, 30).stand(60).off();
        Way nextDay(kKim, QStringLiteral("김배달"), At(2024, 5, 2, 10, 0), newX, kStoreY);
        nextDay.stand(60).ride(0, 1000, 30).stand(60).ride(0, -1000, 30).stand(60).off();
        const QString moved = QStringLiteral("행복치킨 2호점");
        const QString path = write({&way, &nextDay}, {StoreEvent(At(2024, 5, 1, 9, 0), kStoreX, kStoreY, kStoreName),
                                                      StoreEvent(At(2024, 5, 1, 10, 30), newX, kStoreY, moved)});
        const std::optional<Report> report = build(path, kDay, kDay);
        QVERIFY(report);
        QCOMPARE(report->storeName, moved);
        const QList<ReportRound> rounds = RoundsOf(*report, kKim);
        QCOMPARE(rounds.size(), 2);
        QVERIFY(rounds.at(0).round.finished && rounds.at(1).round.finished);
        QVERIFY(rounds.at(0).round.back < At(2024, 5, 1, 10, 30));
        QVERIFY(rounds.at(1).round.left > At(2024, 5, 1, 10, 35));
        QCOMPARE(report->members.at(0).rounds, 2);

        const std::optional<Report> after = build(path, kDay.addDays(1), kDay.addDays(1));
        QVERIFY(after);
        QCOMPARE(after->storeName, moved);
        QCOMPARE(after->members.at(0).rounds, 1);
        QCOMPARE(after->members.at(0).atStoreMs > 0, true);
    }

    void progressAndStopping()
    {
        QList<Way*> ways;
        for (int i = 0; i < 10; ++i) {
            auto* way = new Way(QStringLiteral("0103333%1").arg(i, 4, 10, QLatin1Char('0')), QStringLiteral("기사%1").arg(i),
                                At(2024, 5, 1, 12, 0) + i * 100);
            for (int r = 0; r < 6; ++r)
                way->ride(2000, 0, 30).ride(-2000, 0, 30);
            ways << way;
        }
        const QString path = write({ways.begin(), ways.end()}, {});
        qDeleteAll(ways);

        QList<double> told;
        ReportBuilder builder(path, TrackRules());
        QVERIFY(builder.build({kDay, kDay, {}}, [&](double done) {
            told << done;
            return true;
        }));
        // Steps of about a hundredth, never a flood of them; how many of those the telling
        // thread sees depends on how the readers' threads were scheduled: on a loaded machine
        // the readers may finish before the telling thread wakes, and only the ends are told.
        QVERIFY2(told.size() >= 2 && told.size() <= 110, qPrintable(QString::number(told.size())));
        QCOMPARE(told.first(), 0.0);
        QCOMPARE(told.last(), 1.0);
        QVERIFY(std::is_sorted(told.begin(), told.end()));

        // The word to stop, given at the first step after the start (a step in between, or the
        // end when the readers were quicker than the telling thread), is the last one asked.
        int calls = 0;
        const std::optional<Report> stopped = builder.build({kDay, kDay, {}}, [&](double done) {
            ++calls;
            return done == 0.0;
        });
        QVERIFY(!stopped);
        QCOMPARE(calls, 2);
        QVERIFY2(builder.errorText().contains(QStringLiteral("stopped")), qPrintable(builder.errorText()));
    }

    // Read side by side or by one thread, the report is the same.
    void theSameWithAnyNumberOfWorkers()
    {
        QList<Way*> ways;
        for (int i = 0; i < 9; ++i) {
            auto* way = new Way(QStringLiteral("0104444%1").arg(i, 4, 10, QLatin1Char('0')), QStringLiteral("기사%1").arg(i % 4),
                                At(2024, 5, 1, 11, 0) + i * 7000);
            for (int r = 0; r <= i % 3; ++r)
                way->stand(60 + i * 10).ride(1000 + i * 100, 0, 30).stand(40).ride(-1000 - i * 100, 0, 30 + i * 5);
            if (i % 4 == 0)
                way->off();
            ways << way;
        }
        const QString path = write({ways.begin(), ways.end()}, {StoreEvent(At(2024, 5, 1, 9, 0), kStoreX, kStoreY, kStoreName)});
        qDeleteAll(ways);
        auto describe = [&](int workers) {
            ReportBuilder builder(path, TrackRules());
            builder.setWorkers(workers);
            const std::optional<Report> report = builder.build({kDay, kDay, {}});
            QStringList lines;
            if (!report)
                return lines;
            for (const MemberSummary& m : report->members)
                lines << QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8 %9").arg(m.phone, m.name).arg(m.rounds).arg(m.roundMs)
                             .arg(m.distanceM).arg(m.movingMs).arg(m.standingMs).arg(m.atStoreMs).arg(m.quietMs)
                      + QStringLiteral(" %1 %2 %3 %4").arg(m.topKmh).arg(m.overspeeds).arg(m.first).arg(m.last);
            for (const ReportRound& r : report->rounds)
                lines << QStringLiteral("%1 %2 %3 %4 %5").arg(r.phone).arg(r.round.left).arg(r.round.back)
                             .arg(r.round.finished).arg(r.round.stops.size());
            for (const auto& [phone, days] : report->days)
                lines << QStringLiteral("%1 %2 %3").arg(phone).arg(days.at(0).rounds).arg(days.at(0).distanceM);
            return lines;
        };
        const QStringList alone = describe(1);
        QCOMPARE(alone.size(), 9 + 18 + 9);
        QCOMPARE(describe(4), alone);
        QCOMPARE(describe(16), alone);
    }

    void failures()
    {
        ReportBuilder missing(m_dir.filePath(QStringLiteral("none.db")), TrackRules());
        QVERIFY(!missing.build({kDay, kDay, {}}));
        QVERIFY2(missing.errorText().contains(QStringLiteral("no history file")), qPrintable(missing.errorText()));

        const QString notAHistory = m_dir.filePath(QStringLiteral("garbage.db"));
        QFile garbage(notAHistory);
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        garbage.write(QByteArray(4096, 'x'));
        garbage.close();
        ReportBuilder unreadable(notAHistory, TrackRules());
        QVERIFY(!unreadable.build({kDay, kDay, {}}));
        QVERIFY(!unreadable.errorText().isEmpty());

        ReportBuilder backwards(dayWithRounds(), TrackRules());
        QVERIFY(!backwards.build({kDay, kDay.addDays(-1), {}}));
        QVERIFY(!backwards.errorText().isEmpty());
    }
};

int main(int argc, char** argv)
{
    UseSeoulTime();
    QCoreApplication app(argc, argv);
    TestReportBuilder test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_report_builder.moc"
