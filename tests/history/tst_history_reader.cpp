// Reading the history back from a real file: where everyone was at a moment (with the name
// and connection of then), a member's trail, the stored range, rows and events for export,
// and reading beside a writer that holds a transaction open.

#include "history/core/HistoryReader.h"
#include "history/core/HistoryStore.h"
#include "tests/history/HistoryTestSupport.h"

#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

using HistoryTest::Report;

namespace {

// Fills one history file through HistoryStore and checks what HistoryReader gives back for it.
// FillHistory writes a small fixed story of three members, and initTestCase runs it once before
// the other tests. They share that file through m_path, so each must leave it as it found it; the
// one that writes to it rolls back. Expected values are in seconds after kT0, and Describe turns
// rows into short text so that a whole result, order included, is compared at once.
constexpr qint64 kT0 = 1714540800000;
constexpr qint64 kS = 1000;

// The numbers differ within their first five digits, which is all that Describe prints.
const QString kA = QStringLiteral("01011110000");
const QString kB = QStringLiteral("01022220000");
const QString kC = QStringLiteral("01033330000");

// A rides (0, 10, 20 s, and a report without a position at 22 s); B stands, is renamed at
// 15 s and disconnects at 25 s; C appears at 100 s.
void FillHistory(const QString& path)
{
    // With the rule {0, 0} the store keeps B's reports from one unchanged place too; the trail and
    // row tests count on all of them.
    HistoryStore store(path, ThinningRule{0, 0});
    QString why;
    // QVERIFY returns from the function it stands in, so a failure here ends FillHistory, which
    // must therefore return void.
    QVERIFY(store.open(&why) == HistoryStore::Opened::Ready);
    std::deque<PositionReport> reports = {
        Report(kT0, kA, 300000, 500000, true, QStringLiteral("가")),
        Report(kT0 + 5 * kS, kB, 310000, 510000, true, QStringLiteral("나")),
        Report(kT0 + 10 * kS, kA, 300100, 500000, true, QStringLiteral("가")),
        Report(kT0 + 15 * kS, kB, 310000, 510000, true, QStringLiteral("나나")),
        Report(kT0 + 20 * kS, kA, 300200, 500000, true, QStringLiteral("가")),
        Report(kT0 + 22 * kS, kA, 0, 0, true, QStringLiteral("가")),
        Report(kT0 + 25 * kS, kB, 310000, 510000, false, QStringLiteral("나나")),
        Report(kT0 + 100 * kS, kC, 320000, 520000, true, QStringLiteral("다")),
    };
    // The first event lies 50 s before the first report, so that the range test can tell whether
    // events count towards the stored range.
    std::deque<HistoryEvent> events = {
        {kT0 - 50 * kS, QStringLiteral("link"), {}, {}, QStringLiteral("연결됨")},
        {kT0 + 25 * kS, QStringLiteral("member"), kB, QStringLiteral("나나"), QStringLiteral("접속 끊김")},
        {kT0 + 30 * kS, QStringLiteral("link"), {}, {}, QStringLiteral("끊김")},
    };
    QVERIFY2(store.write(reports, events, &why), qPrintable(why));
}

// A row becomes, for example, "01022@25 나나 off": five digits of the phone, whole seconds after
// kT0, the name, and "off" when not connected. No rows give an empty text.
QString Describe(const QList<PositionReport>& rows)
{
    QStringList parts;
    for (const PositionReport& r : rows)
        parts.append(QStringLiteral("%1@%2 %3%4")
                         .arg(r.phone.left(5))
                         .arg((r.t - kT0) / kS)
                         .arg(r.name)
                         .arg(r.connected ? QString() : QStringLiteral(" off")));
    return parts.join(QStringLiteral(", "));
}

}  // namespace

class TestHistoryReader : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_path;

private Q_SLOTS:
    void initTestCase()
    {
        m_path = m_dir.filePath(QStringLiteral("history.db"));
        FillHistory(m_path);
    }

    void snapshot_data()
    {
        QTest::addColumn<int>("atS");
        QTest::addColumn<int>("maxAgeS");
        QTest::addColumn<QString>("expected");
        // Rows are expected in the order A, B, C and not by time: at 12 s A's report of 10 s comes
        // before B's of 5 s.
        QTest::newRow("before anything") << -1 << 3600 << "";
        QTest::newRow("at A's first point") << 0 << 3600 << "01011@0 가";
        QTest::newRow("between points") << 12 << 3600 << "01011@10 가, 01022@5 나";
        QTest::newRow("B's name then") << 15 << 3600 << "01011@10 가, 01022@15 나나";
        // A's report at 22 s has no position but still counts as the latest, so A is shown at 22
        // and not at 20.
        QTest::newRow("B disconnected, A without a position") << 30 << 3600 << "01011@22 가, 01022@25 나나 off";
        // At 30 s with a limit of 6 s, A's report of 22 s is 8 s old and drops out, while B's of
        // 25 s is 5 s old and stays.
        QTest::newRow("too old is left out") << 30 << 6 << "01022@25 나나 off";
        // B's age equals the limit exactly, 30 - 25 = 5, and is still let in.
        QTest::newRow("age bound included") << 30 << 5 << "01022@25 나나 off";
        QTest::newRow("everyone") << 200 << 3600 << "01011@22 가, 01022@25 나나 off, 01033@100 다";
    }
    void snapshot()
    {
        QFETCH(int, atS);
        QFETCH(int, maxAgeS);
        QFETCH(QString, expected);
        // No call to open() is needed first: the query opens the file itself.
        HistoryReader reader(m_path);
        const QList<PositionReport> rows = reader.snapshotAt(kT0 + atS * kS, maxAgeS * kS);
        QCOMPARE(Describe(rows), expected);
        QVERIFY(reader.errorText().isEmpty());
    }
    void snapshotCarriesThePosition()
    {
        HistoryReader reader(m_path);
        // At 12 s A's latest report is the one of 10 s, so x must be 300100, not the 300000 of the
        // start. A is the first row.
        const QList<PositionReport> rows = reader.snapshotAt(kT0 + 12 * kS, 3600 * kS);
        QCOMPARE(rows.first().x, 300100);
        QCOMPARE(rows.first().y, 500000);
        // Compared as text with seven decimals, so differences further down do not matter.
        QCOMPARE(QString::number(rows.first().lon, 'f', 7), QStringLiteral("127.0010000"));
        QCOMPARE(QString::number(rows.first().lat, 'f', 7), QStringLiteral("37.0000000"));
    }

    void trail_data()
    {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<int>("fromS");
        QTest::addColumn<int>("toS");
        QTest::addColumn<QList<int>>("seconds");
        // Unlike the snapshot, the trail leaves out A's report at 22 s.
        QTest::newRow("all of A, the point without a position left out") << kA << 0 << 100 << QList<int>{0, 10, 20};
        QTest::newRow("bounds included") << kA << 10 << 20 << QList<int>{10, 20};
        QTest::newRow("inside a gap") << kA << 11 << 19 << QList<int>{};
        QTest::newRow("a standing member") << kB << 0 << 100 << QList<int>{5, 15, 25};
        // All three numbers begin with 010, so an empty result shows that the phone is matched
        // whole and not by its beginning.
        QTest::newRow("nobody by that number") << QStringLiteral("010") << 0 << 100 << QList<int>{};
    }
    void trail()
    {
        QFETCH(QString, phone);
        QFETCH(int, fromS);
        QFETCH(int, toS);
        QFETCH(QList<int>, seconds);
        HistoryReader reader(m_path);
        QList<int> got;
        for (const TrailPoint& p : reader.trail(phone, kT0 + fromS * kS, kT0 + toS * kS))
            got.append(int((p.t - kT0) / kS));
        QCOMPARE(got, seconds);
    }

    void rangeAndRows()
    {
        HistoryReader reader(m_path);
        const HistoryRange range = reader.range();
        QVERIFY(!range.empty);
        // The range spans both tables: its start comes from an event and its end from C's report
        // at 100 s.
        QCOMPARE(range.first, kT0 - 50 * kS);  // an event came first
        QCOMPARE(range.last, kT0 + 100 * kS);
        // Both bounds are included, and members are mixed in order of time. B's row at 5 s and A's
        // at 20 s lie exactly on the bounds.
        QCOMPARE(Describe(reader.positions(kT0 + 5 * kS, kT0 + 20 * kS)),
                 QStringLiteral("01022@5 나, 01011@10 가, 01022@15 나나, 01011@20 가"));
        QCOMPARE(Describe(reader.positions(kT0, kT0 + 1000 * kS, {kB, kC})),
                 QStringLiteral("01022@5 나, 01022@15 나나, 01022@25 나나 off, 01033@100 다"));
        const QList<HistoryEvent> all = reader.events(kT0 - 100 * kS, kT0 + 100 * kS);
        QCOMPARE(all.size(), 3);
        // The latest two, still oldest first.
        const QList<HistoryEvent> newest = reader.events(kT0 - 100 * kS, kT0 + 100 * kS, {}, 2);
        QCOMPARE(newest.size(), 2);
        QCOMPARE(newest.at(0).t, all.at(1).t);
        QCOMPARE(newest.at(1).t, all.at(2).t);
        // The link event at -50 s lies before the start, which leaves the one at 30 s.
        const QList<HistoryEvent> links = reader.events(kT0, kT0 + 100 * kS, {QStringLiteral("link")});
        QCOMPARE(links.size(), 1);
        QCOMPARE(links.first().text, QStringLiteral("끊김"));

        QTemporaryDir dir;
        const QString empty = dir.filePath(QStringLiteral("empty.db"));
        {
            // Opening the store is enough to make a valid file without rows; the reader must
            // report it as empty.
            HistoryStore store(empty, ThinningRule{});
            QString why;
            QVERIFY(store.open(&why) == HistoryStore::Opened::Ready);
        }
        QVERIFY(HistoryReader(empty).range().empty);
    }

    void unreadableFiles()
    {
        QTemporaryDir dir;
        HistoryReader missing(dir.filePath(QStringLiteral("none.db")));
        QVERIFY(!missing.open());
        QVERIFY2(missing.errorText().startsWith(QStringLiteral("no history file at ")), qPrintable(missing.errorText()));
        const QString other = dir.filePath(QStringLiteral("other.db"));
        // A sound SQLite file with a foreign table: it exists and can be read, so open() has to
        // refuse it for its content.
        HistoryTest::WithConnection(other, [](QSqlDatabase& db) { QSqlQuery(QStringLiteral("CREATE TABLE t (a)"), db); });
        HistoryReader notOurs(other);
        QVERIFY(!notOurs.open());
        QVERIFY2(notOurs.errorText().contains(QStringLiteral("is not a ridewatch history")), qPrintable(notOurs.errorText()));
        // After a failed open a query gives an empty list, so callers need errorText() to tell
        // this from a moment without reports.
        QVERIFY(notOurs.snapshotAt(kT0, kS).isEmpty());
    }

    // A writer in the middle of a transaction neither blocks the reader nor shows it rows.
    void readsBesideAnOpenWriteTransaction()
    {
        HistoryTest::WithConnection(m_path, [&](QSqlDatabase& db) {
            QSqlQuery q(db);
            // IMMEDIATE takes SQLite's write lock at once, so the reader below works while another
            // connection holds it.
            QVERIFY(q.exec(QStringLiteral("BEGIN IMMEDIATE")));
            QVERIFY(q.exec(QStringLiteral("INSERT INTO positions VALUES (1, %1, 1, 1, 1, 1)").arg(kT0 + 50 * kS)));
            HistoryReader reader(m_path);
            // A has four stored rows up to 60 s, at 0, 10, 20 and 22 s; the row at 50 s is not
            // committed and must not raise the count.
            QCOMPARE(reader.positions(kT0, kT0 + 60 * kS, {kA}).size(), 4);
            // A and B only, since C first appears at 100 s.
            QCOMPARE(reader.snapshotAt(kT0 + 60 * kS, 3600 * kS).size(), 2);
            // Takes the inserted row back, so that the shared file stays as FillHistory wrote it.
            QVERIFY(q.exec(QStringLiteral("ROLLBACK")));
        });
    }
};

QTEST_GUILESS_MAIN(TestHistoryReader)
#include "tst_history_reader.moc"
