// Today's report while the day goes on: the time still to come counts for nothing, and a
// member who fell silent ten minutes ago is quiet for those ten minutes, not until the day's end.

#include "history/core/HistoryRecorder.h"
#include "report/ReportBuilder.h"
#include "staff/BusinessDay.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdlib>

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
};

QTEST_GUILESS_MAIN(TestReportToday)
#include "tst_report_today.moc"
