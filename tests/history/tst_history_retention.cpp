// Pruning on a real file: rows older than history_days go at start and then on every round
// (hourly in the program), a few rows a transaction; positions and events alike.

#include "history/core/HistoryReader.h"
#include "history/core/HistoryRecorder.h"
#include "history/core/HistoryStore.h"
#include "tests/history/HistoryTestSupport.h"

#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>

using HistoryTest::Report;

namespace {

constexpr qint64 kNow = 1714540800000;
constexpr qint64 kHour = 3600 * 1000;
constexpr int kMembers = 3;
const QString kOldName = QStringLiteral("옛이름");

// Counts the pruning transactions (the writer calls it inside each one).
class PruneCounter : public HistoryProbe {
public:
    void midPrune() override { ++steps; }
    std::atomic<int> steps{0};
};

// The ages in hours (descending) of what a table still holds, each once.
QString AgesLeft(const QString& path, const QString& table, qint64 now)
{
    QStringList ages;
    HistoryTest::WithConnection(path, [&](QSqlDatabase& db) {
        QSqlQuery q(QStringLiteral("SELECT DISTINCT t FROM %1 ORDER BY t").arg(table), db);
        while (q.next())
            ages.append(QString::number(double(now - q.value(0).toLongLong()) / kHour));
    });
    return ages.join(QLatin1Char(' '));
}

}  // namespace

class TestHistoryRetention : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void pruning_data()
    {
        QTest::addColumn<int>("days");
        QTest::addColumn<int>("batchRows");
        QTest::addColumn<QString>("ages");       // hours before now of the stored rows
        QTest::addColumn<QString>("keptAtStart");
        QTest::addColumn<int>("laterHours");     // the clock then moves on this much
        QTest::addColumn<QString>("keptLater");
        QTest::addColumn<int>("statesLeft");     // a member's state rows after the start's pruning

        QTest::newRow("a week, one step") << 7 << 2000 << "400 200 169 168 100 1" << "168 100 1" << 0 << "168 100 1" << 1;
        QTest::newRow("two rows a transaction") << 7 << 2 << "400 300 200 169 167.5 2 0" << "167.5 2 0" << 0
                                                << "167.5 2 0" << 1;
        QTest::newRow("nothing old") << 7 << 2 << "5 4 3" << "5 4 3" << 0 << "5 4 3" << 2;
        QTest::newRow("everything old") << 1 << 3 << "90 80 70 25" << "" << 0 << "" << 1;
        QTest::newRow("the next round takes what aged") << 1 << 4 << "30 23 20 10 1" << "23 20 10 1" << 2
                                                        << "20 10 1" << 2;
    }
    void pruning()
    {
        QFETCH(int, days);
        QFETCH(int, batchRows);
        QFETCH(QString, ages);
        QFETCH(QString, keptAtStart);
        QFETCH(int, laterHours);
        QFETCH(QString, keptLater);
        QFETCH(int, statesLeft);

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("history.db"));
        int oldRows = 0;
        qint64 oldest = kNow;
        {
            HistoryStore store(path, ThinningRule{0, 0});
            QString why;
            QCOMPARE(store.open(&why), HistoryStore::Opened::Ready);
            std::deque<PositionReport> reports;
            std::deque<HistoryEvent> events;
            for (const QString& age : ages.split(QLatin1Char(' '))) {
                const qint64 t = kNow - qint64(age.toDouble() * kHour);
                oldest = qMin(oldest, t);
                // The oldest points carry another name: a state row that pruning may drop.
                for (int m = 0; m < kMembers; ++m)
                    reports.push_back(Report(t, QStringLiteral("0100000000%1").arg(m), 300000 + m, 500000, true,
                                             reports.empty() || oldest == t ? kOldName : QString()));
                events.push_back({t, QStringLiteral("link"), {}, {}, age});
                if (age.toDouble() > days * 24)
                    oldRows += kMembers + 1;
            }
            QVERIFY2(store.write(reports, events, &why), qPrintable(why));
        }

        std::atomic<qint64> clock{kNow};
        PruneCounter counter;
        HistoryOptions options;
        options.days = days;
        options.pruneBatchRows = batchRows;
        options.pruneEveryMs = laterHours > 0 ? 50 : 3600000;
        options.now = [&] { return clock.load(); };
        options.probe = &counter;
        HistoryRecorder recorder(path, options);
        QTRY_COMPARE_WITH_TIMEOUT(AgesLeft(path, QStringLiteral("positions"), kNow), keptAtStart, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(AgesLeft(path, QStringLiteral("events"), kNow), keptAtStart, 20000);
        // Each transaction took at most batchRows rows.
        QVERIFY2(counter.steps >= (oldRows + batchRows - 1) / batchRows,
                 qPrintable(QStringLiteral("%1 steps for %2 rows").arg(counter.steps.load()).arg(oldRows)));
        if (!keptAtStart.isEmpty()) {
            QCOMPARE(HistoryTest::Scalar(path, QStringLiteral("SELECT count(*) FROM positions")),
                     kMembers * keptAtStart.split(QLatin1Char(' ')).size());
            // The state row in force at the cutoff stays (it still names the points after it);
            // older ones go.
            QCOMPARE(HistoryTest::Scalar(path, QStringLiteral("SELECT count(*) FROM member_states")), kMembers * statesLeft);
            for (const PositionReport& r : HistoryReader(path).positions(0, kNow))
                QCOMPARE(r.name, r.t == oldest ? kOldName : QStringLiteral("직원") + r.phone.right(3));
        }

        if (laterHours == 0)
            return;
        clock += laterHours * kHour;
        QTRY_COMPARE_WITH_TIMEOUT(AgesLeft(path, QStringLiteral("positions"), kNow), keptLater, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(AgesLeft(path, QStringLiteral("events"), kNow), keptLater, 20000);
    }
};

QTEST_GUILESS_MAIN(TestHistoryRetention)
#include "tst_history_retention.moc"
