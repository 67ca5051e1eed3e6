// The thinning rule on a real history file: which reports of one member become rows, whether
// they arrive in one batch, a batch each, or with the file closed and opened between them
// (the last stored point then comes from the file).

#include "history/core/HistoryReader.h"
#include "history/core/HistoryStore.h"
#include "tests/history/HistoryTestSupport.h"

#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <deque>

using HistoryTest::Report;

namespace {

// "t/x/y" a report, connected, named 김철수; "/off" makes it disconnected, "/n:NAME" renames.
std::deque<PositionReport> Steps(const QString& text)
{
    std::deque<PositionReport> reports;
    for (const QString& token : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // The time is in milliseconds and x and y are offsets in metres from 300000 and 500000:
        // "5000/6/-8" is a report at 5000 ms at 300006, 499992. All three parts must be present,
        // since at() does not accept a missing index.
        const QStringList parts = token.split(QLatin1Char('/'));
        PositionReport r = Report(parts.at(0).toLongLong(), QStringLiteral("01012345678"), 300000 + parts.at(1).toInt(),
                                  500000 + parts.at(2).toInt(), true, QStringLiteral("김철수"));
        // Extras may come in any order after the third part. They hold for their own report only:
        // the next token starts again connected and with the usual name.
        for (const QString& extra : parts.mid(3)) {
            if (extra == QLatin1String("off"))
                r.connected = false;
            else if (extra.startsWith(QLatin1String("n:")))
                r.name = extra.mid(2);
        }
        reports.push_back(r);
    }
    return reports;
}

// Reads the table with plain SQL, so the result shows which rows the store wrote without relying
// on HistoryReader. Sorting by time means the text does not show the order of arrival.
QString StoredTimes(const QString& path)
{
    QStringList times;
    HistoryTest::WithConnection(path, [&](QSqlDatabase& db) {
        QSqlQuery q(QStringLiteral("SELECT t FROM positions ORDER BY t"), db);
        while (q.next())
            times.append(q.value(0).toString());
    });
    return times.join(QLatin1Char(' '));
}

}  // namespace

class TestHistoryThinning : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void rule_data()
    {
        QTest::addColumn<int>("minMove");
        QTest::addColumn<int>("minIntervalS");
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QString>("stored");

        QTest::newRow("first report") << 10 << 30 << "1000/0/0" << "1000";
        QTest::newRow("9 m within the interval") << 10 << 30 << "0/0/0 5000/9/0" << "0";
        QTest::newRow("10 m is a move") << 10 << 30 << "0/0/0 5000/10/0" << "0 5000";
        QTest::newRow("7,7 diagonal is 9.9 m") << 10 << 30 << "0/0/0 5000/7/7" << "0";
        QTest::newRow("6,8 diagonal is 10 m") << 10 << 30 << "0/0/0 5000/6/-8" << "0 5000";
        QTest::newRow("standing still: once per interval")
            << 10 << 30 << "0/0/0 10000/1/0 29999/2/0 30000/2/0 45000/0/1 60000/0/0" << "0 30000 60000";
        // A move after a stand of 3 s or more stores the stand's last report before it.
        QTest::newRow("creeping, measured from the last stored point")
            << 10 << 30 << "0/0/0 2000/4/0 4000/8/0 6000/12/0 8000/16/0 10000/20/0" << "0 4000 6000";
        // A move beyond a standing phone's scatter (25 m) stores the member every 3 s for 45 s
        // after it, until the rules have judged the stand; then once per interval again.
        QTest::newRow("standing after a move: every 3 s until judged, then once per interval")
            << 10 << 30 << "0/0/0 5000/40/0 20000/41/0 21000/40/1 49999/40/0 50000/40/1 60000/41/1 79999/40/0"
            << "0 5000 20000 49999 79999";
        QTest::newRow("a slow ride keeps every other report")
            << 10 << 30 << "0/0/0 2000/30/0 4000/38/0 6000/46/0 8000/54/0 10000/62/0" << "0 2000 6000 10000";
        QTest::newRow("connection lost while standing") << 10 << 30 << "0/0/0 2000/0/0/off 4000/0/0/off 6000/0/0"
                                                        << "0 2000 6000";
        QTest::newRow("renamed while standing") << 10 << 30 << "0/0/0 2000/0/0/n:김영희 4000/0/0/n:김영희"
                                                << "0 2000";
        QTest::newRow("clock set back") << 10 << 30 << "50000/0/0 40000/0/0" << "40000 50000";
        QTest::newRow("no distance: every report") << 0 << 30 << "0/0/0 1000/0/0 2000/0/0" << "0 1000 2000";
        QTest::newRow("no interval: every report") << 10 << 0 << "0/0/0 1000/0/0 2000/0/0" << "0 1000 2000";
        QTest::newRow("same millisecond twice: the later wins") << 0 << 0 << "1000/0/0 1000/50/0" << "1000";
    }
    void rule()
    {
        QFETCH(int, minMove);
        QFETCH(int, minIntervalS);
        QFETCH(QString, steps);
        QFETCH(QString, stored);
        const ThinningRule rule{minMove, qint64(minIntervalS) * 1000};
        const std::deque<PositionReport> reports = Steps(steps);

        for (const char* mode : {"one batch", "a batch each", "reopened each"}) {
            QTemporaryDir dir;
            const QString path = dir.filePath(QStringLiteral("history.db"));
            {
                HistoryStore store(path, rule);
                QString why;
                QCOMPARE(store.open(&why), HistoryStore::Opened::Ready);
                if (qstrcmp(mode, "one batch") == 0) {
                    QVERIFY2(store.write(reports, {}, &why), qPrintable(why));
                } else {
                    for (const PositionReport& r : reports) {
                        if (qstrcmp(mode, "reopened each") == 0)
                            QCOMPARE(store.open(&why), HistoryStore::Opened::Ready);
                        QVERIFY2(store.write({r}, {}, &why), qPrintable(why));
                    }
                }
            }
            QVERIFY2(StoredTimes(path) == stored, qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(mode), StoredTimes(path))));
        }
    }

    // A later name does not rewrite earlier points: each keeps the name it was reported with.
    void pointsKeepTheirName()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("history.db"));
        HistoryStore store(path, ThinningRule{10, 30000});
        QString why;
        QCOMPARE(store.open(&why), HistoryStore::Opened::Ready);
        // Each step moves 100 m, well over the 10 m of the rule, so all four reports become points
        // and only the names are under test.
        QVERIFY(store.write(Steps(QStringLiteral("0/0/0 1000/100/0/n:이영희 2000/200/0 3000/300/0")), {}, &why));
        QStringList names;
        // The store is still open here, so the reader works beside it on what write() has
        // committed.
        for (const PositionReport& r : HistoryReader(path).positions(0, 10000))
            names.append(r.name);
        QCOMPARE(names, (QStringList{QStringLiteral("김철수"), QStringLiteral("이영희"), QStringLiteral("김철수"),
                                     QStringLiteral("김철수")}));
        // A first name and two changes: three state rows, however many points.
        QCOMPARE(HistoryTest::Scalar(path, QStringLiteral("SELECT count(*) FROM member_states")), 3);
        // The member's own row follows the latest name, which is the first one again after the
        // change back at 2000.
        QCOMPARE(HistoryTest::Scalar(path, QStringLiteral("SELECT count(*) FROM members WHERE name = '김철수'")), 1);
    }
};

QTEST_GUILESS_MAIN(TestHistoryThinning)
#include "tst_history_thinning.moc"
