// Delivery rounds in the history, on real files: written through the recorder beside the
// positions and events, they come back whole by business day and member; a day's counts are
// its finished rounds; a file of the version before rounds is brought up to date with its rows
// kept; old rounds are pruned by the time they ended; rounds held while the disk is full are
// written once it takes data again, the oldest dropped beyond the bound.

#include "history/core/HistoryReader.h"
#include "history/core/HistoryRecorder.h"
#include "history/core/HistorySchema.h"
#include "tests/common/StderrCapture.h"
#include "tests/history/HistoryTestSupport.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

using HistoryTest::Report;
using HistoryTest::Scalar;

namespace {

constexpr qint64 kBase = 1714540800000;  // 2024-05-01 05:20:00 UTC
constexpr qint64 kMinute = 60 * 1000;
constexpr qint64 kHour = 60 * kMinute;

const QString kA = QStringLiteral("01011110000");
const QString kB = QStringLiteral("01022220000");
const QString kC = QStringLiteral("01033330000");

QDate Day(int n)
{
    return QDate(2024, 5, n);
}

// A round leaving leftMin minutes after kBase; every measure differs from round to round and
// has a fraction, the stops spread over the round.
HistoryRound Round(const QString& phone, const QString& name, const QDate& day, qint64 leftMin, qint64 minutes,
                   bool finished, int stops = 0)
{
    HistoryRound h{phone, name, day, {}};
    DeliveryRound& r = h.round;
    r.left = kBase + leftMin * kMinute;
    r.back = r.left + minutes * kMinute + 123;
    r.finished = finished;
    r.distanceM = 1000.25 + double(leftMin) * 7.5;
    r.topKmh = 31.75 + double(minutes) / 8;
    r.farthestM = 812.125 + double(leftMin);
    r.farthestX = 310000 + leftMin;
    r.farthestY = 540000 + minutes;
    for (int i = 0; i < stops; ++i)
        r.stops.append({r.left + (i + 1) * kMinute + i, 45000 + i * 1000, 310100 + i * 10, 540200 + i * 20});
    return h;
}

// Every field of a round, so that a comparison shows what differs.
QString Describe(const HistoryRound& h)
{
    const DeliveryRound& r = h.round;
    QStringList stops;
    for (const RoundStop& s : r.stops)
        stops.append(QStringLiteral("%1/%2/%3/%4").arg(s.t).arg(s.durationMs).arg(s.x).arg(s.y));
    return QStringLiteral("%1 %2 %3 %4-%5 %6 %7 km/h %8 m %9 m at %10,%11 [%12]")
        .arg(h.phone, h.name, h.day.toString(Qt::ISODate))
        .arg(r.left)
        .arg(r.back)
        .arg(r.finished ? QStringLiteral("finished") : QStringLiteral("cut off"))
        .arg(r.topKmh, 0, 'g', 17)
        .arg(r.distanceM, 0, 'g', 17)
        .arg(r.farthestM, 0, 'g', 17)
        .arg(r.farthestX)
        .arg(r.farthestY)
        .arg(stops.join(QLatin1Char(' ')));
}

// The rounds as "<phone's first digits after 010>@<minutes after kBase>", in the order given.
QString Labels(const QList<HistoryRound>& rounds)
{
    QStringList labels;
    for (const HistoryRound& h : rounds)
        labels.append(QStringLiteral("%1@%2").arg(h.phone.mid(3, 1)).arg((h.round.left - kBase) / kMinute));
    return labels.join(QLatin1Char(' '));
}

HistoryOptions FastOptions()
{
    HistoryOptions o;
    o.flushMs = 20;
    o.retryMs = 100;
    o.now = [] { return kBase; };
    return o;
}

void RecordAll(const QString& path, const QList<HistoryRound>& rounds, HistoryOptions options = FastOptions())
{
    HistoryRecorder recorder(path, options);
    for (const HistoryRound& h : rounds)
        recorder.record(h);
}

// A busy 1 May of three members and the days after, recorded out of order. B's last round of
// the 1st ends in the small hours of the 2nd and still counts for the 1st, as the caller said.
const QList<HistoryRound>& Fixture()
{
    static const QList<HistoryRound> rounds = {
        Round(kB, QStringLiteral("이영희"), Day(1), 5, 20, true, 3),
        Round(kA, QStringLiteral("김철수"), Day(1), 60, 30, false),
        Round(kC, QStringLiteral("박민수"), Day(3), 2880, 15, true, 1),
        Round(kA, QStringLiteral("김철수"), Day(1), 10, 25, true, 2),
        Round(kB, QStringLiteral("이영희"), Day(1), 1320, 50, true, 12),
        Round(kA, QStringLiteral("김철수 (오후)"), Day(2), 1450, 40, true, 1),
    };
    return rounds;
}

// A file as the program wrote it before rounds were kept: the first version's tables, with a
// member, a renamed state, points and an event. The tables are written out here rather than
// through the schema's steps: this is the file in the field, whatever the steps say today.
void WriteFirstVersionFile(const QString& path)
{
    HistoryTest::WithConnection(path, [](QSqlDatabase& db) {
        QSqlQuery q(db);
        for (const char* sql : {
                 "CREATE TABLE members (id INTEGER PRIMARY KEY, phone TEXT NOT NULL UNIQUE, name TEXT NOT NULL)",
                 "CREATE TABLE positions (member INTEGER NOT NULL, t INTEGER NOT NULL, x INTEGER NOT NULL,"
                 " y INTEGER NOT NULL, lon INTEGER NOT NULL, lat INTEGER NOT NULL, PRIMARY KEY (member, t)) WITHOUT ROWID",
                 "CREATE TABLE member_states (member INTEGER NOT NULL, t INTEGER NOT NULL, name TEXT NOT NULL,"
                 " connected INTEGER NOT NULL, PRIMARY KEY (member, t)) WITHOUT ROWID",
                 "CREATE TABLE events (t INTEGER NOT NULL, kind TEXT NOT NULL, phone TEXT NOT NULL, name TEXT NOT NULL,"
                 " text TEXT NOT NULL)",
                 "CREATE INDEX events_t ON events (t)",
                 "PRAGMA user_version = 1",
             })
            QVERIFY2(q.exec(QString::fromLatin1(sql)), qPrintable(q.lastError().text()));
        QVERIFY(q.prepare(QStringLiteral("INSERT INTO members (id, phone, name) VALUES (1, ?, ?)")));
        q.addBindValue(kA);
        q.addBindValue(QStringLiteral("김철수"));
        QVERIFY(q.exec());
        QVERIFY(q.prepare(QStringLiteral("INSERT INTO member_states VALUES (1, ?, ?, 1)")));
        for (const auto& [t, name] : {std::pair{kBase, QStringLiteral("철수")}, std::pair{kBase + 60000, QStringLiteral("김철수")}}) {
            q.addBindValue(t);
            q.addBindValue(name);
            QVERIFY(q.exec());
        }
        QVERIFY(q.prepare(QStringLiteral("INSERT INTO positions VALUES (1, ?, ?, 540000, ?, ?)")));
        for (int i = 0; i < 3; ++i) {
            const PositionReport r = Report(kBase + i * 60000, kA, 310000 + i * 100, 540000);
            for (const QVariant& v : {QVariant(r.t), QVariant(r.x), QVariant(HistorySchema::storedLongitude(r.lon)),
                                      QVariant(HistorySchema::storedLatitude(r.lat))})
                q.addBindValue(v);
            QVERIFY(q.exec());
        }
        QVERIFY(q.prepare(QStringLiteral("INSERT INTO events VALUES (?, 'link', '', '', ?)")));
        q.addBindValue(kBase - 1000);
        q.addBindValue(QStringLiteral("연결됨"));
        QVERIFY(q.exec());
    });
}

// The rounds left in the file as "<hours before kBase it left>-<hours before kBase it ended>".
QString RoundAgesLeft(const QString& path)
{
    QStringList ages;
    HistoryTest::WithConnection(path, [&](QSqlDatabase& db) {
        QSqlQuery q(QStringLiteral("SELECT left_at, back_at FROM rounds ORDER BY left_at"), db);
        while (q.next())
            ages.append(QStringLiteral("%1-%2")
                            .arg(double(kBase - q.value(0).toLongLong()) / kHour)
                            .arg(double(kBase - q.value(1).toLongLong()) / kHour));
    });
    return ages.join(QLatin1Char(' '));
}

}  // namespace

class TestHistoryRounds : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void roundsComeBackWhole_data()
    {
        QTest::addColumn<QDate>("firstDay");
        QTest::addColumn<QDate>("lastDay");
        QTest::addColumn<QStringList>("phones");
        QTest::addColumn<QString>("expected");

        QTest::newRow("one day, everyone") << Day(1) << Day(1) << QStringList() << "1@10 1@60 2@5 2@1320";
        QTest::newRow("two days") << Day(1) << Day(2) << QStringList() << "1@10 1@60 1@1450 2@5 2@1320";
        QTest::newRow("a later day alone") << Day(2) << Day(3) << QStringList() << "1@1450 3@2880";
        QTest::newRow("one member, every day") << Day(1) << Day(3) << QStringList{kB} << "2@5 2@1320";
        QTest::newRow("two members") << Day(1) << Day(3) << QStringList{kC, kA} << "1@10 1@60 1@1450 3@2880";
        QTest::newRow("a member without rounds") << Day(1) << Day(3) << QStringList{QStringLiteral("01099990000")}
                                                 << "";
        QTest::newRow("a day without rounds") << Day(4) << Day(9) << QStringList() << "";
        QTest::newRow("last day before the first") << Day(3) << Day(1) << QStringList() << "";
    }
    void roundsComeBackWhole()
    {
        QFETCH(QDate, firstDay);
        QFETCH(QDate, lastDay);
        QFETCH(QStringList, phones);
        QFETCH(QString, expected);

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("history.db"));
        {
            // In the same batches as the positions and events around them.
            HistoryRecorder recorder(path, FastOptions());
            recorder.record(Report(kBase, kA, 310000, 540000));
            for (const HistoryRound& h : Fixture())
                recorder.record(h);
            recorder.record(HistoryEvent{kBase, QStringLiteral("link"), {}, {}, QStringLiteral("연결됨")});
            recorder.record(Report(kBase + 1000, kB, 320000, 540000));
        }
        HistoryReader reader(path);
        const QList<HistoryRound> rounds = reader.rounds(firstDay, lastDay, phones);
        QVERIFY2(reader.errorText().isEmpty(), qPrintable(reader.errorText()));
        QCOMPARE(Labels(rounds), expected);
        for (const HistoryRound& read : rounds) {
            const auto recorded = std::find_if(Fixture().begin(), Fixture().end(), [&](const HistoryRound& h) {
                return h.phone == read.phone && h.round.left == read.round.left;
            });
            QVERIFY(recorded != Fixture().end());
            QCOMPARE(Describe(read), Describe(*recorded));
        }
        QCOMPARE(reader.positions(kBase, kBase + 1000).size(), 2);
        QCOMPARE(reader.events(kBase, kBase).size(), 1);
    }

    void countsAreFinishedRoundsOfTheDay_data()
    {
        QTest::addColumn<QDate>("day");
        QTest::addColumn<QString>("expected");  // phone's first digit after 010 : rounds, by phone

        QTest::newRow("1 May") << Day(1) << "1:2";
        QTest::newRow("2 May") << Day(2) << "1:1 2:2";
        QTest::newRow("a day of cut-off rounds only") << Day(3) << "";
        QTest::newRow("a day without rounds") << Day(4) << "";
    }
    void countsAreFinishedRoundsOfTheDay()
    {
        QFETCH(QDate, day);
        QFETCH(QString, expected);

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("history.db"));
        const QString a = QStringLiteral("김철수");
        const QString b = QStringLiteral("이영희");
        RecordAll(path, {
                            Round(kA, a, Day(1), 10, 20, true),
                            Round(kA, a, Day(1), 40, 20, false),
                            Round(kA, a, Day(1), 70, 20, true),
                            // The same round again (as it ended, once more): counted once.
                            Round(kA, a, Day(1), 70, 20, true),
                            Round(kB, b, Day(1), 15, 20, false),
                            Round(kA, a, Day(2), 1450, 20, true),
                            Round(kB, b, Day(2), 1455, 20, true),
                            Round(kB, b, Day(2), 1500, 20, true),
                            Round(kB, b, Day(2), 1530, 20, false),
                            Round(kC, QStringLiteral("박민수"), Day(3), 2880, 20, false),
                        });
        HistoryReader reader(path);
        const QHash<QString, int> counts = reader.finishedRoundCounts(day);
        QVERIFY2(reader.errorText().isEmpty(), qPrintable(reader.errorText()));
        QStringList shown;
        for (auto it = counts.begin(); it != counts.end(); ++it)
            shown.append(QStringLiteral("%1:%2").arg(it.key().mid(3, 1)).arg(it.value()));
        shown.sort();
        QCOMPARE(shown.join(QLatin1Char(' ')), expected);
    }

    void fileBeforeRoundsIsBroughtUpToDate()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("history.db"));
        WriteFirstVersionFile(path);

        // Read as it is (a report may open it before the writer does): everything but rounds.
        {
            HistoryReader reader(path);
            QCOMPARE(reader.positions(kBase, kBase + kHour).size(), 3);
            QVERIFY(reader.rounds(Day(1), Day(1)).isEmpty());
            QVERIFY2(reader.errorText().contains(QStringLiteral("rounds")), qPrintable(reader.errorText()));
        }

        const HistoryRound round = Round(kA, QStringLiteral("김철수"), Day(1), 5, 20, true, 2);
        {
            HistoryRecorder recorder(path, FastOptions());
            recorder.record(round);
            recorder.record(Report(kBase + 10 * kMinute, kA, 311000, 540000, true, QStringLiteral("김철수")));
        }
        QCOMPARE(Scalar(path, QStringLiteral("PRAGMA user_version")), HistorySchema::currentVersion());
        QCOMPARE(HistoryTest::IntegrityCheck(path), QStringLiteral("ok"));
        HistoryReader reader(path);
        // The old points under the names of then, and the new one on the same member.
        QStringList points;
        for (const PositionReport& r : reader.positions(kBase, kBase + kHour))
            points.append(QStringLiteral("%1 %2 %3").arg((r.t - kBase) / kMinute).arg(r.x).arg(r.name));
        QCOMPARE(points, (QStringList{QStringLiteral("0 310000 철수"), QStringLiteral("1 310100 김철수"),
                                      QStringLiteral("2 310200 김철수"), QStringLiteral("10 311000 김철수")}));
        QCOMPARE(Scalar(path, QStringLiteral("SELECT count(*) FROM members")), 1);
        const QList<HistoryEvent> events = reader.events(kBase - kHour, kBase);
        QCOMPARE(events.size(), 1);
        QCOMPARE(events.first().text, QStringLiteral("연결됨"));
        const QList<HistoryRound> rounds = reader.rounds(Day(1), Day(1));
        QCOMPARE(rounds.size(), 1);
        QCOMPARE(Describe(rounds.first()), Describe(round));
        QCOMPARE(reader.finishedRoundCounts(Day(1)).value(kA), 1);
    }

    void oldRoundsArePrunedByTheirEnd_data()
    {
        QTest::addColumn<int>("days");
        QTest::addColumn<int>("batchRows");
        QTest::addColumn<QString>("ages");  // hours before now each round left and ended
        QTest::addColumn<QString>("kept");

        // The round out over the cutoff ended inside the kept days: it stays.
        QTest::newRow("a week") << 7 << 2000 << "400-399 200-170 170-167 100-99 2-1" << "170-167 100-99 2-1";
        QTest::newRow("two rows a transaction")
            << 1 << 2 << "50-49 40-39 30-29 26-25 25-23 10-9 1-0" << "25-23 10-9 1-0";
        QTest::newRow("nothing old") << 7 << 2 << "5-4 3-2" << "5-4 3-2";
    }
    void oldRoundsArePrunedByTheirEnd()
    {
        QFETCH(int, days);
        QFETCH(int, batchRows);
        QFETCH(QString, ages);
        QFETCH(QString, kept);

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("history.db"));
        QList<HistoryRound> rounds;
        for (const QString& age : ages.split(QLatin1Char(' '))) {
            HistoryRound h = Round(kA, QStringLiteral("김철수"), Day(1), 0, 0, true, 1);
            h.round.left = kBase - qint64(age.section(QLatin1Char('-'), 0, 0).toDouble() * kHour);
            h.round.back = kBase - qint64(age.section(QLatin1Char('-'), 1, 1).toDouble() * kHour);
            rounds.append(h);
        }
        HistoryOptions keepAll = FastOptions();
        keepAll.days = 100000;
        RecordAll(path, rounds, keepAll);
        QCOMPARE(RoundAgesLeft(path), ages);

        HistoryOptions options = FastOptions();
        options.days = days;
        options.pruneBatchRows = batchRows;
        HistoryRecorder recorder(path, options);
        QTRY_COMPARE_WITH_TIMEOUT(RoundAgesLeft(path), kept, 20000);
    }

    // The disk is made full for real: the file may not grow beyond its present pages, and a
    // round of many stops needs new ones.
    void roundsHeldWhileTheDiskIsFull_data()
    {
        QTest::addColumn<int>("maxHeld");
        QTest::addColumn<QString>("expected");  // the rounds in the file at the end

        QTest::newRow("everything held") << 200000 << "1@0 1@10 1@20 1@30 1@40 1@50";
        QTest::newRow("oldest dropped beyond the bound") << 3 << "1@0 1@30 1@40 1@50";
    }
    void roundsHeldWhileTheDiskIsFull()
    {
        QFETCH(int, maxHeld);
        QFETCH(QString, expected);

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("history.db"));
        HistoryOptions options = FastOptions();
        options.maxHeld = maxHeld;
        StderrCapture capture;
        HistoryRecorder recorder(path, options);
        QSignalSpy paused(&recorder, &HistoryRecorder::paused);
        QSignalSpy resumed(&recorder, &HistoryRecorder::resumed);
        HistoryReader reader(path);
        recorder.record(Round(kA, QStringLiteral("김철수"), Day(1), 0, 5, true));
        QTRY_COMPARE_WITH_TIMEOUT(reader.rounds(Day(1), Day(1)).size(), 1, 20000);

        QVERIFY(recorder.execOnWriterForTest(QStringLiteral("PRAGMA max_page_count = 1")));
        auto bigRound = [](qint64 leftMin) { return Round(kA, QStringLiteral("김철수"), Day(1), leftMin, 5, true, 400); };
        recorder.record(bigRound(10));
        QVERIFY(paused.wait(20000) || paused.size() == 1);
        for (int leftMin = 20; leftMin <= 50; leftMin += 10)
            recorder.record(bigRound(leftMin));
        QTest::qWait(300);  // retries against the full disk
        QCOMPARE(Labels(reader.rounds(Day(1), Day(1))), QStringLiteral("1@0"));

        QVERIFY(recorder.execOnWriterForTest(QStringLiteral("PRAGMA max_page_count = 1073741823")));
        QVERIFY(resumed.wait(20000) || resumed.size() == 1);
        QTRY_COMPARE_WITH_TIMEOUT(Labels(reader.rounds(Day(1), Day(1))), expected, 20000);
        QCOMPARE(reader.rounds(Day(1), Day(1)).last().round.stops.size(), 400);
        const QString lines = QString::fromUtf8(capture.take());
        QVERIFY2(lines.contains(QStringLiteral("history: resumed; 2 of the oldest")) == (maxHeld == 3), qPrintable(lines));
    }
};

QTEST_GUILESS_MAIN(TestHistoryRounds)
#include "tst_history_rounds.moc"
