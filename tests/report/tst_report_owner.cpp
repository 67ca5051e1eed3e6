// What an owner asks of the report beyond the day's counts, from real history files: where a
// round's time went (out, at the door, back) by the customers' markers or the farthest stop,
// per member and by the hour; the safety list (overspeeds, stops longer than the setting);
// weeks and months, a month with a day of no one on it, and the period before to compare with.

#include "report/ReportBuilder.h"
#include "report/ReportPeriod.h"
#include "tests/report/ReportTestSupport.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <numeric>

using namespace ReportTest;

namespace {

const QString kKim = QStringLiteral("01011111111");
const QString kLee = QStringLiteral("01022222222");
const QDate kDay(2024, 5, 1);

HistoryEvent Customer(qint64 t, qint64 x, qint64 y)
{
    return {t, CustomerEventKind(), QString(), QString(), QStringLiteral("%1,%2").arg(x).arg(y)};
}

QList<SafetyItem> SafetyOf(const Report& report, SafetyItem::Kind kind)
{
    QList<SafetyItem> items;
    for (const SafetyItem& s : report.safety)
        if (s.kind == kind)
            items << s;
    return items;
}

// Stop A: 1.5 km east of the store, a minute; stop B: 500 m north of it, two minutes (the
// farther from the store); then straight back.
constexpr qint64 kAX = kStoreX + 1500;
constexpr qint64 kAY = kStoreY;
constexpr qint64 kBX = kStoreX + 1500;
constexpr qint64 kBY = kStoreY + 500;

// What a member does from their first report on.
using Script = void (*)(Way&);

}  // namespace

Q_DECLARE_METATYPE(Script)

class TestReportOwner : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    int m_files = 0;

    QString write(const QList<const Way*>& ways, std::deque<HistoryEvent> events)
    {
        events.push_front(StoreEvent(At(2024, 4, 1, 9, 0), kStoreX, kStoreY, QStringLiteral("행복치킨")));
        const QString path = m_dir.filePath(QStringLiteral("history-%1.db").arg(++m_files));
        QString why;
        if (!WriteHistory(path, ways, events, &why))
            qWarning("writing the history failed: %s", qPrintable(why));
        return path;
    }

    static std::optional<Report> build(const QString& path, const ReportRange& range, TrackRules rules = {},
                                       qint64 now = 0)
    {
        ReportBuilder builder(path, rules);
        if (now > 0)
            builder.setClock([now] { return now; });
        std::optional<Report> report = builder.build(range);
        if (!report)
            qWarning("the report failed: %s", qPrintable(builder.errorText()));
        return report;
    }

    // Kim's round by A and B from start; returns when the round left the store (about).
    static void roundByTwoStops(Way& way)
    {
        way.stand(60).ride(1500, 0, 36).stand(60).ride(0, 500, 36).stand(120).ride(-1500, -500, 36).stand(120);
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // The delivery point: the stop nearest a marker placed during the round, else the stop
    // farthest from the store; the three parts add up to the round.
    void splitsARoundAtItsDeliveryPoint_data()
    {
        QTest::addColumn<int>("markerAfterS");  // after the member's first report; -1: none
        QTest::addColumn<qint64>("markerX");
        QTest::addColumn<qint64>("markerY");
        QTest::addColumn<bool>("byCustomer");
        QTest::addColumn<qint64>("pointX");
        QTest::addColumn<qint64>("pointY");
        QTest::addColumn<int>("doorS");
        // The marker goes out while the member rides to A, a few metres off the door.
        QTest::newRow("a marker at A") << 100 << kAX + 20 << kAY - 15 << true << kAX << kAY << 60;
        QTest::newRow("a marker at B") << 100 << kBX << kBY + 30 << true << kBX << kBY << 120;
        QTest::newRow("no marker: the farthest stop") << -1 << qint64(0) << qint64(0) << false << kBX << kBY << 120;
        QTest::newRow("a marker nowhere near a stop") << 100 << kAX + 3000 << kAY << false << kBX << kBY << 120;
        QTest::newRow("a marker before the round") << 10 << kAX << kAY << false << kBX << kBY << 120;
    }
    void splitsARoundAtItsDeliveryPoint()
    {
        QFETCH(int, markerAfterS);
        QFETCH(qint64, markerX);
        QFETCH(qint64, markerY);
        QFETCH(bool, byCustomer);
        QFETCH(qint64, pointX);
        QFETCH(qint64, pointY);
        QFETCH(int, doorS);
        const qint64 start = At(2024, 5, 1, 11, 0);
        Way kim(kKim, QStringLiteral("김배달"), start);
        roundByTwoStops(kim);
        kim.off();
        std::deque<HistoryEvent> events;
        if (markerAfterS >= 0)
            events.push_back(Customer(start + markerAfterS * kS, markerX, markerY));
        const std::optional<Report> report = build(write({&kim}, events), PeriodOf(PeriodKind::Day, kDay));
        QVERIFY(report);
        const QList<ReportRound> rounds = RoundsOf(*report, kKim);
        QCOMPARE(rounds.size(), 1);
        const DeliveryRound& round = rounds.first().round;
        QVERIFY(round.finished);
        const RoundSplit& split = rounds.first().split;
        QVERIFY(split.known);
        QCOMPARE(split.byCustomer, byCustomer);
        QVERIFY2(std::abs(split.x - pointX) <= 10 && std::abs(split.y - pointY) <= 10,
                 qPrintable(QStringLiteral("%1,%2").arg(split.x).arg(split.y)));
        QCOMPARE(split.outMs + split.doorMs + split.backMs, round.durationMs());
        // The stop as the rules saw it: the stand, and the last metres ridden inside its radius.
        QVERIFY2(std::abs(split.doorMs - doorS * kS) <= 10 * kS, qPrintable(QString::number(split.doorMs)));
        // Out: 150 s to A (and 60 s there, 50 s on to B); back: about 165 s from B, more from A.
        const qint64 toA = 150 * kS;
        const qint64 out = pointY == kAY ? toA : toA + 110 * kS;
        QVERIFY2(std::abs(split.outMs - out) <= 25 * kS, qPrintable(QString::number(split.outMs)));
        const MemberSummary& m = report->members.first();
        QCOMPARE(m.splitRounds, 1);
        QCOMPARE(m.outMs, split.outMs);
        QCOMPARE(m.slowestDoorMs, split.doorMs);
        QCOMPARE(report->totals.backMs, split.backMs);
    }

    // Per member the average and the slowest of each part; over the day the rounds by the
    // hour they reached the customer.
    void averagesTheSlowestAndTheHours()
    {
        Way kim(kKim, QStringLiteral("김배달"), At(2024, 5, 1, 11, 50));
        roundByTwoStops(kim);  // to B (no marker): reaches it about 11:55
        kim.silent(20 * 60).stand(60).ride(0, 900, 36).stand(90).ride(0, -900, 36).stand(60);  // out again about 12:23
        kim.off();
        Way lee(kLee, QStringLiteral("이배달"), At(2024, 5, 1, 12, 30));
        lee.stand(60).ride(-600, 0, 36).stand(40).ride(600, 0, 36).stand(60).off();
        const std::optional<Report> report = build(write({&kim, &lee}, {}), PeriodOf(PeriodKind::Day, kDay));
        QVERIFY(report);
        const QList<ReportRound> rounds = RoundsOf(*report, kKim);
        QCOMPARE(rounds.size(), 2);
        const RoundSplit& first = rounds.at(0).split;
        const RoundSplit& second = rounds.at(1).split;
        QVERIFY(first.known && second.known);
        const MemberSummary& kimLine = report->members.at(0);
        QCOMPARE(kimLine.phone, kKim);
        QCOMPARE(kimLine.splitRounds, 2);
        QCOMPARE(kimLine.outMs, first.outMs + second.outMs);
        QCOMPARE(kimLine.slowestOutMs, std::max(first.outMs, second.outMs));
        QCOMPARE(kimLine.slowestDoorMs, std::max(first.doorMs, second.doorMs));
        QCOMPARE(kimLine.slowestBackMs, std::max(first.backMs, second.backMs));
        QCOMPARE(report->totals.splitRounds, 3);
        QCOMPARE(report->totals.slowestOutMs, kimLine.slowestOutMs);
        QCOMPARE(report->hourRounds.size(), 24);
        QCOMPARE(report->hourRounds.at(11), 1);
        QCOMPARE(report->hourRounds.at(12), 2);
        QCOMPARE(std::accumulate(report->hourRounds.begin(), report->hourRounds.end(), 0), 3);
    }

    // Every overspeed with its top and where it was; every stop outside the store longer than
    // the setting, however the round ended.
    void listsWhatWasUnsafe_data()
    {
        QTest::addColumn<int>("longStopMin");
        QTest::addColumn<int>("longStops");
        QTest::newRow("ten minutes: the long stop") << 10 << 1;
        QTest::newRow("four minutes: both") << 4 << 2;
        QTest::newRow("an hour: none") << 60 << 0;
    }
    void listsWhatWasUnsafe()
    {
        QFETCH(int, longStopMin);
        QFETCH(int, longStops);
        const qint64 start = At(2024, 5, 1, 14, 0);
        Way kim(kKim, QStringLiteral("김배달"), start);
        // Out north, 1.2 km at 80 km/h from 600 m on, an 11-minute stop, a 5-minute one, back.
        kim.stand(60).ride(0, 600, 30).ride(0, 1200, 80).ride(300, 0, 30).stand(11 * 60);
        kim.ride(0, 300, 30).stand(5 * 60).ride(-300, -2100, 40).stand(60).off();
        TrackRules rules;
        rules.longStopMs = qint64(longStopMin) * kMin;
        const std::optional<Report> report = build(write({&kim}, {}), PeriodOf(PeriodKind::Day, kDay), rules);
        QVERIFY(report);
        QCOMPARE(report->longStopMs, rules.longStopMs);
        const QList<SafetyItem> overspeeds = SafetyOf(*report, SafetyItem::Kind::Overspeed);
        QCOMPARE(overspeeds.size(), 1);
        QCOMPARE(report->members.first().overspeeds, 1);
        const SafetyItem& fast = overspeeds.first();
        QCOMPARE(fast.phone, kKim);
        QCOMPARE(fast.name, QStringLiteral("김배달"));
        QCOMPARE(fast.day, kDay);
        // 60 s standing and 72 s at 30 km/h before it; 54 s at 80 km/h.
        QVERIFY2(std::abs(fast.from - (start + 132 * kS)) <= 20 * kS, qPrintable(QString::number(fast.from - start)));
        QVERIFY2(fast.durationMs >= 30 * kS && fast.durationMs <= 60 * kS, qPrintable(QString::number(fast.durationMs)));
        QVERIFY2(fast.topKmh > 70 && fast.topKmh < 85, qPrintable(QString::number(fast.topKmh)));
        QVERIFY2(fast.x == kStoreX && fast.y > kStoreY + 600 && fast.y <= kStoreY + 1800, qPrintable(QString::number(fast.y)));

        const QList<SafetyItem> stops = SafetyOf(*report, SafetyItem::Kind::LongStop);
        QCOMPARE(stops.size(), longStops);
        for (const SafetyItem& s : stops) {
            QVERIFY(s.durationMs > rules.longStopMs);
            QVERIFY(std::abs(s.x - (kStoreX + 300)) <= 10);
        }
        if (longStops > 0)
            QVERIFY2(std::abs(stops.first().durationMs - 11 * kMin) <= 20 * kS, qPrintable(QString::number(stops.first().durationMs)));
        // In time order, the overspeed first.
        QCOMPARE(report->safety.first().kind, SafetyItem::Kind::Overspeed);
    }

    // Every stay outside the store longer than the setting, on a round or on none, once each; a
    // stay at the store is not outside it, and time off-line longer than a round waits ends a
    // stay. Each way starts at 11:00 from its place (metres east of the store).
    void listsEveryLongStopOutsideTheStore_data()
    {
        QTest::addColumn<qint64>("startEastM");
        QTest::addColumn<Script>("script");
        QTest::addColumn<int>("nowAfterMin");  // the report's clock after the start; 0: the day is over
        QTest::addColumn<int>("listedMin");    // the one stop listed, about; 0: none
        QTest::addColumn<bool>("onRound");     // and it is a stop of one of the member's rounds
        // No round: the member's first report is at the customer's door.
        QTest::newRow("off a round") << qint64(2000) << Script([](Way& w) {
            w.stand(25 * 60).ride(-2000, 0, 36).stand(60);
        }) << 0 << 25 << false;
        QTest::newRow("on a round, listed once") << qint64(0) << Script([](Way& w) {
            w.stand(60).ride(1500, 0, 36).stand(12 * 60).ride(-1500, 0, 36).stand(60);
        }) << 0 << 12 << true;
        QTest::newRow("at the store and inside its radius") << qint64(0) << Script([](Way& w) {
            w.stand(20 * 60).ride(100, 0, 10).stand(20 * 60);
        }) << 0 << 0 << false;
        QTest::newRow("just under the setting") << qint64(2000) << Script([](Way& w) {
            w.stand(9 * 60 + 30).ride(-2000, 0, 36).stand(60);
        }) << 0 << 0 << false;
        // Counted as long as it has lasted when the report is made.
        QTest::newRow("still going on") << qint64(2000) << Script([](Way& w) {
            w.stand(40 * 60);
        }) << 25 << 25 << false;
        QTest::newRow("off-line a few minutes in it") << qint64(2000) << Script([](Way& w) {
            w.stand(6 * 60).off().silent(3 * 60).stand(6 * 60).ride(-2000, 0, 36).stand(60);
        }) << 0 << 15 << false;
        // Two stays at one place, half an hour off-line between: neither is long.
        QTest::newRow("off-line longer than a round waits") << qint64(2000) << Script([](Way& w) {
            w.stand(8 * 60).off().silent(30 * 60).stand(8 * 60).ride(-2000, 0, 36).stand(60);
        }) << 0 << 0 << false;
    }
    void listsEveryLongStopOutsideTheStore()
    {
        QFETCH(qint64, startEastM);
        QFETCH(Script, script);
        QFETCH(int, nowAfterMin);
        QFETCH(int, listedMin);
        QFETCH(bool, onRound);
        const qint64 start = At(2024, 5, 1, 11, 0);
        Way kim(kKim, QStringLiteral("김배달"), start, double(kStoreX + startEastM), double(kStoreY));
        script(kim);
        kim.off();
        const qint64 now = nowAfterMin > 0 ? start + nowAfterMin * kMin : 0;
        const std::optional<Report> report = build(write({&kim}, {}), PeriodOf(PeriodKind::Day, kDay), {}, now);
        QVERIFY(report);
        const QList<SafetyItem> stops = SafetyOf(*report, SafetyItem::Kind::LongStop);
        QCOMPARE(stops.size(), listedMin > 0 ? 1 : 0);
        if (listedMin == 0)
            return;
        const SafetyItem& stop = stops.first();
        QCOMPARE(stop.phone, kKim);
        QCOMPARE(stop.name, QStringLiteral("김배달"));
        QCOMPARE(stop.day, kDay);
        QVERIFY2(std::abs(stop.durationMs - listedMin * kMin) <= 40 * kS, qPrintable(QString::number(stop.durationMs)));
        QVERIFY2(stop.from >= start && stop.from - start <= 4 * kMin, qPrintable(QString::number(stop.from - start)));
        QVERIFY2(std::abs(stop.y - kStoreY) <= 10, qPrintable(QString::number(stop.y)));
        // The place the member stood: where they began, or 1.5 km out on the round.
        const qint64 placeX = kStoreX + (onRound ? 1500 : startEastM);
        QVERIFY2(std::abs(stop.x - placeX) <= 10, qPrintable(QString::number(stop.x)));
        bool ofARound = false;
        for (const ReportRound& r : RoundsOf(*report, kKim))
            for (const RoundStop& s : r.round.stops)
                ofARound = ofARound || (s.t == stop.from && s.durationMs == stop.durationMs);
        QCOMPARE(ofARound, onRound);
    }

    void periods_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QDate>("day");
        QTest::addColumn<QDate>("first");
        QTest::addColumn<QDate>("last");
        QTest::addColumn<QDate>("previousFirst");
        QTest::addColumn<QDate>("previousLast");
        QTest::newRow("a day") << int(PeriodKind::Day) << QDate(2024, 3, 1) << QDate(2024, 3, 1) << QDate(2024, 3, 1)
                               << QDate(2024, 2, 29) << QDate(2024, 2, 29);
        // Wednesday 2024-05-01: the week from Monday 04-29 across the month's end.
        QTest::newRow("a week across a month's end")
            << int(PeriodKind::Week) << QDate(2024, 5, 1) << QDate(2024, 4, 29) << QDate(2024, 5, 5) << QDate(2024, 4, 22)
            << QDate(2024, 4, 28);
        QTest::newRow("a week from its Sunday") << int(PeriodKind::Week) << QDate(2024, 5, 5) << QDate(2024, 4, 29)
                                                << QDate(2024, 5, 5) << QDate(2024, 4, 22) << QDate(2024, 4, 28);
        QTest::newRow("a week across a year's end")
            << int(PeriodKind::Week) << QDate(2027, 1, 1) << QDate(2026, 12, 28) << QDate(2027, 1, 3)
            << QDate(2026, 12, 21) << QDate(2026, 12, 27);
        // The month before is the whole of it, however long.
        QTest::newRow("March after a leap February") << int(PeriodKind::Month) << QDate(2024, 3, 31) << QDate(2024, 3, 1)
                                                     << QDate(2024, 3, 31) << QDate(2024, 2, 1) << QDate(2024, 2, 29);
        QTest::newRow("January after December") << int(PeriodKind::Month) << QDate(2027, 1, 3) << QDate(2027, 1, 1)
                                                << QDate(2027, 1, 31) << QDate(2026, 12, 1) << QDate(2026, 12, 31);
    }
    void periods()
    {
        QFETCH(int, kind);
        QFETCH(QDate, day);
        QFETCH(QDate, first);
        QFETCH(QDate, last);
        QFETCH(QDate, previousFirst);
        QFETCH(QDate, previousLast);
        const ReportRange period = PeriodOf(PeriodKind(kind), day);
        QCOMPARE(period.first, first);
        QCOMPARE(period.last, last);
        const ReportRange before = PreviousPeriod(period);
        QCOMPARE(before.first, previousFirst);
        QCOMPARE(before.last, previousLast);
        QCOMPARE(StepPeriod(before, 1).first, first);
        QCOMPARE(StepPeriod(before, 1).last, last);
    }

    void daysFromOneToAnotherComeAfterAsManyDays()
    {
        ReportRange days{QDate(2024, 5, 3), QDate(2024, 5, 12), {}, PeriodKind::Days};
        const ReportRange before = PreviousPeriod(days);
        QCOMPARE(before.first, QDate(2024, 4, 23));
        QCOMPARE(before.last, QDate(2024, 5, 2));
    }

    // A month with rounds on two days and none on the others: a line a day, the empty ones
    // zero; compared with the month before, the members of this month each against their own
    // figures then.
    void aMonthAgainstTheMonthBefore()
    {
        Way kimApril(kKim, QStringLiteral("김배달"), At(2024, 4, 20, 12, 0));
        roundByTwoStops(kimApril);
        kimApril.off();
        Way kimMay(kKim, QStringLiteral("김배달"), At(2024, 5, 2, 12, 0));
        roundByTwoStops(kimMay);
        kimMay.stand(60);
        roundByTwoStops(kimMay);
        kimMay.off();
        Way leeMay(kLee, QStringLiteral("이배달"), At(2024, 5, 20, 18, 0));
        roundByTwoStops(leeMay);
        leeMay.off();
        const QString path = write({&kimApril, &kimMay, &leeMay}, {});
        ReportRange may = PeriodOf(PeriodKind::Month, kDay);
        may.compare = true;
        const std::optional<Report> report = build(path, may);
        QVERIFY(report);
        QCOMPARE(report->asOf, 0);
        QCOMPARE(report->totalDays.size(), 31);
        QCOMPARE(report->totalDays.at(1).day, QDate(2024, 5, 2));
        QCOMPARE(report->totalDays.at(1).rounds, 2);
        QCOMPARE(report->totalDays.at(19).rounds, 1);
        int rounds = 0;
        for (const MemberDay& d : report->totalDays)
            rounds += d.rounds;
        QCOMPARE(rounds, 3);
        QCOMPARE(report->totalDays.at(0).rounds, 0);
        QCOMPARE(report->totalDays.at(0).distanceM, 0.0);
        QCOMPARE(report->totals.rounds, 3);

        QVERIFY(report->previous);
        QCOMPARE(report->previous->range.first, QDate(2024, 4, 1));
        QCOMPARE(report->previous->range.last, QDate(2024, 4, 30));
        QCOMPARE(report->previous->members.size(), 1);
        QCOMPARE(report->previous->members.first().phone, kKim);
        QCOMPARE(report->previous->members.first().rounds, 1);
        QCOMPARE(report->previous->totals.rounds, 1);
        // The month before alone says the same.
        const std::optional<Report> april = build(path, PeriodOf(PeriodKind::Month, QDate(2024, 4, 1)));
        QVERIFY(april);
        QCOMPARE(report->previous->totals.distanceM, april->totals.distanceM);
        QCOMPARE(report->previous->totals.roundMs, april->totals.roundMs);
    }

    // A week under way is weighed against as much of the week before: up to the same moment.
    void aWeekUnderWayAgainstAsMuchOfTheWeekBefore()
    {
        Way early(kKim, QStringLiteral("김배달"), At(2024, 4, 23, 12, 0));  // last week's Tuesday noon
        roundByTwoStops(early);
        early.off();
        Way late(kKim, QStringLiteral("김배달"), At(2024, 4, 25, 12, 0));  // its Thursday: after the cut
        roundByTwoStops(late);
        late.off();
        Way now(kKim, QStringLiteral("김배달"), At(2024, 4, 30, 12, 0));  // this week's Tuesday
        roundByTwoStops(now);
        now.off();
        const QString path = write({&early, &late, &now}, {});
        ReportRange week = PeriodOf(PeriodKind::Week, kDay);
        week.compare = true;
        const qint64 wednesdayNoon = At(2024, 5, 1, 12, 0);
        const std::optional<Report> report = build(path, week, {}, wednesdayNoon);
        QVERIFY(report);
        QCOMPARE(report->asOf, wednesdayNoon);
        QCOMPARE(report->totals.rounds, 1);
        QVERIFY(report->previous);
        QCOMPARE(report->previous->range.first, QDate(2024, 4, 22));
        QCOMPARE(report->previous->asOf, At(2024, 4, 24, 12, 0));
        QCOMPARE(report->previous->totals.rounds, 1);
        // Over, the week before counts whole.
        ReportRange last = PeriodOf(PeriodKind::Week, QDate(2024, 4, 29));
        last.compare = true;
        const std::optional<Report> whole = build(path, last, {}, At(2024, 5, 6, 12, 0));
        QVERIFY(whole && whole->previous);
        QCOMPARE(whole->previous->asOf, 0);
        QCOMPARE(whole->previous->totals.rounds, 2);
    }
};

int main(int argc, char** argv)
{
    UseSeoulTime();
    QCoreApplication app(argc, argv);
    TestReportOwner test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_report_owner.moc"
