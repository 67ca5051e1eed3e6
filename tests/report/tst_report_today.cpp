// Today's report while the day goes on: the time still to come counts for nothing, and a
// member who fell silent ten minutes ago is quiet for those ten minutes, not until the day's end;
// the report says the moment its figures run to ("as of") until its day is over.

#include "history/core/HistoryRecorder.h"
#include "report/ReportBuilder.h"
#include "report/ReportJson.h"
#include "report/ReportTexts.h"
#include "staff/BusinessDay.h"
#include "tests/report/ReportTestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <QDateTime>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdlib>

namespace {

// 2024-05-01 of one member's way, stored at path beside the store, reported at now; none (and
// a warning) when the history or the report fails.
std::optional<Report> ReportAt(const QString& path, const ReportTest::Way& way, qint64 now)
{
    using namespace ReportTest;
    QString why;
    if (!WriteHistory(path, {&way}, {StoreEvent(At(2024, 5, 1, 9, 0), kStoreX, kStoreY, QStringLiteral("본점"))}, &why)) {
        qWarning("writing the history failed: %s", qPrintable(why));
        return std::nullopt;
    }
    ReportBuilder builder(path, TrackRules());
    builder.setClock([now] { return now; });
    std::optional<Report> report = builder.build(ReportRange{QDate(2024, 5, 1), QDate(2024, 5, 1), {}});
    if (!report)
        qWarning("the report failed: %s", qPrintable(builder.errorText()));
    return report;
}

} // namespace

class TestReportToday : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void theRestOfTheDayIsNoOnesTime()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("history.db"));
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        const TrackRules rules;
        const QDate today = BusinessDay(rules.dayStartsAtMinutes).dayOf(now);
        const qint64 dayStart = BusinessDay(rules.dayStartsAtMinutes).spanOf(today).first;
        // Ten minutes of riding that ended ten minutes ago (inside today's business day).
        const qint64 lastT = now - 10 * 60'000;
        const qint64 firstT = std::max(dayStart + 1000, lastT - 10 * 60'000);
        {
            HistoryOptions options;
            options.flushMs = 20;
            options.minMoveM = 0;
            options.minIntervalS = 0;
            HistoryRecorder recorder(path, options);
            int i = 0;
            for (qint64 t = firstT; t <= lastT; t += 2000, ++i) {
                PositionReport r;
                r.t = t;
                r.phone = QStringLiteral("01011111111");
                r.name = QStringLiteral("김배달");
                r.x = 300'000 + 20 * i;
                r.y = 500'000;
                r.lon = 127.0;
                r.lat = 37.5;
                r.connected = true;
                recorder.record(r);
            }
        }
        ReportBuilder builder(path, rules);
        const std::optional<Report> report = builder.build(ReportRange{today, today, {}});
        QVERIFY2(report, qPrintable(builder.errorText()));
        QCOMPARE(report->members.size(), 1);
        const MemberSummary& m = report->members.first();
        const qint64 counted = m.movingMs + m.standingMs + m.atStoreMs + m.quietMs;
        QVERIFY2(counted <= now - firstT + 5000, qPrintable(QString::number(counted)));
        // Quiet from going stale until lost; after that the member is gone, not quiet.
        const qint64 quiet = rules.freshness.lostMs - rules.freshness.staleMs;
        QVERIFY2(std::abs(m.quietMs - quiet) <= 5000, qPrintable(QString::number(m.quietMs)));
        QCOMPARE(m.last, lastT);
    }

    // A day whose rider leaves the store at 13:02, waits at a customer 2 km away from 13:06 to
    // 13:56 and is back at 14:00, reported on at several moments.
    void saysAsOfUntilTheDayIsOver_data()
    {
        using namespace ReportTest;
        QTest::addColumn<qint64>("now");
        QTest::addColumn<QString>("asOf");  // empty: the day is over
        QTest::addColumn<bool>("back");     // the round finished by then
        QTest::newRow("out on the round") << At(2024, 5, 1, 13, 30) << QStringLiteral("13:30 현재") << false;
        QTest::newRow("in the night after") << At(2024, 5, 2, 3, 30) << QStringLiteral("03:30 현재") << true;
        QTest::newRow("before the day began") << At(2024, 5, 1, 5, 0) << QStringLiteral("05:00 현재") << false;
        QTest::newRow("as the next day begins") << At(2024, 5, 2, 6, 0) << QString() << true;
        QTest::newRow("days later") << At(2024, 5, 9, 12, 0) << QString() << true;
    }

    void saysAsOfUntilTheDayIsOver()
    {
        using namespace ReportTest;
        QFETCH(qint64, now);
        QFETCH(QString, asOf);
        QFETCH(bool, back);
        QTemporaryDir dir;
        Way kim(QStringLiteral("01011111111"), QStringLiteral("김배달"), At(2024, 5, 1, 13, 0));
        kim.stand(120).ride(2000, 0, 30).stand(60 * 50).ride(-2000, 0, 30).stand(60 * 50);
        const std::optional<Report> report = ReportAt(dir.filePath(QStringLiteral("history.db")), kim, now);
        QVERIFY(report);
        QCOMPARE(report->asOf, asOf.isEmpty() ? 0 : now);
        QCOMPARE(AsOfText(*report), asOf);
        QCOMPARE(RangeAsOfText(*report), asOf.isEmpty() ? QStringLiteral("2024-05-01")
                                                        : QStringLiteral("2024-05-01 · ") + asOf);
        const QJsonObject root = QJsonDocument::fromJson(ReportJson(*report)).object();
        QVERIFY(root.contains(QLatin1String("as_of")));
        QCOMPARE(root.value(QLatin1String("as_of")).isNull(), asOf.isEmpty());
        if (!asOf.isEmpty())
            QCOMPARE(QDateTime::fromString(root.value(QLatin1String("as_of")).toString(), Qt::ISODateWithMs)
                         .toMSecsSinceEpoch(),
                     now);

        // What came after the moment the report was made is not in it yet.
        const qint64 lastReport = kim.now() - 2 * kS;
        if (now < kim.reports().front().t) {
            QVERIFY(report->members.isEmpty());
            return;
        }
        QCOMPARE(report->members.size(), 1);
        const MemberSummary& m = report->members.first();
        const qint64 expectedLast = std::min(now, lastReport);
        QVERIFY2(m.last <= expectedLast && m.last >= expectedLast - 32 * kS, qPrintable(QDateTime::fromMSecsSinceEpoch(m.last).toString()));
        const qint64 dayEnd = At(2024, 5, 2, 6, 0);
        QVERIFY(m.movingMs + m.standingMs + m.atStoreMs + m.quietMs <= std::min(now, dayEnd) - m.first);
        QCOMPARE(report->rounds.size(), 1);
        const DeliveryRound& round = report->rounds.first().round;
        QCOMPARE(round.finished, back);
        QCOMPARE(m.rounds, back ? 1 : 0);
        QVERIFY(round.back <= now);
        // Out on it as the report is made: under way, not "not back".
        QCOMPARE(report->rounds.first().underWay, !back);
    }

    // A member out on a round who fell silent at 13:20: a minute later still under way, once
    // lost (lost_after_s, 300 s) not back; the day over, not back either.
    void underWayOnlyWhileTheMemberIsLive_data()
    {
        using namespace ReportTest;
        QTest::addColumn<qint64>("now");
        QTest::addColumn<bool>("underWay");
        QTest::newRow("a minute after") << At(2024, 5, 1, 13, 21) << true;
        QTest::newRow("a minute before lost") << At(2024, 5, 1, 13, 24) << true;
        QTest::newRow("lost by then") << At(2024, 5, 1, 13, 40) << false;
        QTest::newRow("the day over") << At(2024, 5, 2, 7, 0) << false;
    }

    void underWayOnlyWhileTheMemberIsLive()
    {
        using namespace ReportTest;
        QFETCH(qint64, now);
        QFETCH(bool, underWay);
        QTemporaryDir dir;
        Way kim(QStringLiteral("01011111111"), QStringLiteral("김배달"), At(2024, 5, 1, 13, 0));
        kim.stand(120).ride(2000, 0, 30).stand(60 * 14);
        const std::optional<Report> report = ReportAt(dir.filePath(QStringLiteral("history.db")), kim, now);
        QVERIFY(report);
        QCOMPARE(report->rounds.size(), 1);
        QVERIFY(!report->rounds.first().round.finished);
        QCOMPARE(report->rounds.first().underWay, underWay);
        QCOMPARE(RoundCells(report->rounds.first(), report->range).at(int(RoundColumn::Back)),
                 underWay ? QStringLiteral("배달 중") : QStringLiteral("미복귀"));
    }
};

int main(int argc, char** argv)
{
    ReportTest::UseSeoulTime();
    QCoreApplication app(argc, argv);
    TestReportToday test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_report_today.moc"
