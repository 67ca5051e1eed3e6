// The file's bound on a real file under a flood of moving members over several days: the
// oldest days go first and their room is reused, so the file stops growing; a day that alone
// fills the file pauses the recording until the next day.

#include "history/core/HistoryRecorder.h"
#include "staff/BusinessDay.h"
#include "tests/history/HistoryTestSupport.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>

using HistoryTest::Report;
using HistoryTest::Scalar;

namespace {

constexpr qint64 kMiB = 1024 * 1024;
constexpr qint64 kBound = 4 * kMiB;
constexpr int kMembers = 200;
constexpr int kChunkSeconds = 10;  // one chunk: every member once a second
const QDate kFirstDay(2024, 5, 1);

// Tells the test the latest moment the writer has committed. A chunk's event is older than
// its reports, and a flush may fall between them, so a later batch may hold only the event:
// the latest moment is kept, not the last batch's.
class CommitWatch : public HistoryProbe {
public:
    void committed(qint64 lastReportT) override
    {
        qint64 seen = last.load();
        while (lastReportT > seen && !last.compare_exchange_weak(seen, lastReportT)) {
        }
    }
    std::atomic<qint64> last{0};
};

QString Phone(int member)
{
    return QStringLiteral("010%1").arg(member, 8, 10, QLatin1Char('0'));
}

// Where a business day of the default calendar begins and ends.
std::pair<qint64, qint64> SpanOf(int day)
{
    return BusinessDay().spanOf(kFirstDay.addDays(day));
}

class Flood {
public:
    explicit Flood(const QString& path, qint64 bound = kBound)
    {
        HistoryOptions o;
        o.flushMs = 10;
        o.retryMs = 20;
        o.minMoveM = 0;
        o.minIntervalS = 0;
        o.maxBytes = bound;
        o.now = [this] { return clock.load(); };
        o.probe = &watch;
        recorder = std::make_unique<HistoryRecorder>(path, o);
    }

    // Chunk c of a day: kChunkSeconds of every member riding east, and one event; the time
    // of its last report.
    qint64 record(int day, int chunk)
    {
        const qint64 start = SpanOf(day).first + 3600 * 1000 + qint64(chunk) * kChunkSeconds * 1000;
        qint64 last = 0;
        for (int s = 0; s < kChunkSeconds; ++s) {
            for (int m = 0; m < kMembers; ++m) {
                last = start + qint64(s) * 1000 + m;
                clock.store(last);
                const int metres = (chunk * kChunkSeconds + s) * 12;
                recorder->record(Report(last, Phone(m), 300000 + metres, 540000 + m * 50));
            }
        }
        recorder->record(HistoryEvent{start, QStringLiteral("joined"), Phone(0), QStringLiteral("직원"), QString()});
        return last;
    }
    bool written(qint64 last) { return watch.last.load() >= last; }

    CommitWatch watch;
    std::atomic<qint64> clock{0};
    std::unique_ptr<HistoryRecorder> recorder;
};

qint64 RowsIn(const QString& path, const QString& table, const QString& column, int day)
{
    const auto [begin, end] = SpanOf(day);
    return Scalar(path, QStringLiteral("SELECT count(*) FROM %1 WHERE %2 >= %3 AND %2 < %4")
                            .arg(table, column).arg(begin).arg(end));
}

qint64 Companions(const QString& path)
{
    return QFileInfo(path + QStringLiteral("-wal")).size() + QFileInfo(path + QStringLiteral("-shm")).size();
}

// What the bound counts: the pages in use, and the journal and its index beside the file.
qint64 UsedBytes(const QString& path)
{
    return (Scalar(path, QStringLiteral("PRAGMA page_count")) - Scalar(path, QStringLiteral("PRAGMA freelist_count")))
               * Scalar(path, QStringLiteral("PRAGMA page_size"))
           + Companions(path);
}

// What the disk holds for the history: the file, its journal and the journal's index.
qint64 FilesBytes(const QString& path)
{
    return QFileInfo(path).size() + Companions(path);
}

}  // namespace

class TestHistorySizeBound : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void oldestDaysMakeRoom_data()
    {
        QTest::addColumn<qint64>("bound");
        QTest::addColumn<int>("days");
        QTest::addColumn<int>("chunks");  // a day's
        QTest::addColumn<QString>("held");  // which days are kept at the end; empty: not looked at
        // Days of about 1.8 MB each.
        QTest::newRow("4 MB") << kBound << 6 << 20
                              << "0:gone/gone 1:gone/gone 2:gone/gone 3:gone/gone 4:whole/whole 5:whole/whole";
        // history_max_mb=20 under a flood: days of about 9 MB.
        QTest::newRow("20 MB") << 20 * kMiB << 4 << 100 << "";
    }
    void oldestDaysMakeRoom()
    {
        QFETCH(qint64, bound);
        QFETCH(int, days);
        QFETCH(int, chunks);
        QFETCH(QString, held);
        const qint64 dayRows = qint64(kMembers) * kChunkSeconds * chunks;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("history.db"));
        qint64 chunkBytes = 0;
        qint64 mostOnDisk = 0;
        {
            Flood flood(path, bound);
            QSignalSpy paused(flood.recorder.get(), &HistoryRecorder::paused);
            for (int day = 0; day < days; ++day) {
                for (int chunk = 0; chunk < chunks; ++chunk) {
                    const qint64 last = flood.record(day, chunk);
                    // A flush waits for the disk: on a machine busy with other tests that can take a while.
                    QTRY_VERIFY_WITH_TIMEOUT(flood.written(last), 60000);
                    mostOnDisk = qMax(mostOnDisk, FilesBytes(path));
                }
                if (day == 0)
                    chunkBytes = UsedBytes(path) / chunks;
            }
            QTRY_VERIFY_WITH_TIMEOUT(UsedBytes(path) <= bound, 20000);
            QCOMPARE(paused.size(), 0);
        }
        // The file with its journal stays within the bound and a fifth.
        QVERIFY2(mostOnDisk <= bound + bound / 5,
                 qPrintable(QStringLiteral("%1 bytes on disk at most").arg(mostOnDisk)));
        QVERIFY(chunkBytes > 0);
        // Without auto_vacuum the file never shrinks, so its size now is the most it ever was.
        const qint64 size = QFileInfo(path).size();
        QVERIFY2(size <= bound + chunkBytes,
                 qPrintable(QStringLiteral("%1 bytes, a chunk %2").arg(size).arg(chunkBytes)));
        QVERIFY2(size > bound - 2 * chunkBytes * chunks, qPrintable(QString::number(size)));
        if (held.isEmpty())
            return;

        // The days still held are the newest, each whole; the older ones are gone entirely.
        auto whole = [](qint64 rows, qint64 all) {
            return QLatin1String(rows == all ? "whole" : rows == 0 ? "gone" : "part");
        };
        QStringList kept;
        for (int day = 0; day < days; ++day) {
            const qint64 rows = RowsIn(path, QStringLiteral("positions"), QStringLiteral("t"), day);
            const qint64 events = RowsIn(path, QStringLiteral("events"), QStringLiteral("t"), day);
            kept.append(QStringLiteral("%1:%2/%3").arg(day).arg(whole(rows, dayRows), whole(events, chunks)));
        }
        QCOMPARE(kept.join(QLatin1Char(' ')), held);
        // Each member still knows its name: the state row that named the kept points stays.
        QCOMPARE(Scalar(path, QStringLiteral("SELECT count(DISTINCT member) FROM member_states")), qint64(kMembers));
        QCOMPARE(HistoryTest::IntegrityCheck(path), QStringLiteral("ok"));
    }

    void dayThatFillsTheFilePausesUntilTheNext()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("history.db"));
        Flood flood(path);
        QSignalSpy paused(flood.recorder.get(), &HistoryRecorder::paused);
        QSignalSpy resumed(flood.recorder.get(), &HistoryRecorder::resumed);
        int chunk = 0;
        for (; chunk < 200 && paused.isEmpty(); ++chunk) {
            const qint64 last = flood.record(0, chunk);
            QTRY_VERIFY_WITH_TIMEOUT(flood.written(last) || !paused.isEmpty(), 20000);
        }
        QCOMPARE(paused.size(), 1);
        QCOMPARE(paused.first().first().toString(), QStringLiteral("기록 파일이 history_max_mb(4 MB)에 이르렀습니다"));
        const qint64 rowsAtPause = RowsIn(path, QStringLiteral("positions"), QStringLiteral("t"), 0);
        const qint64 lastAtPause = flood.watch.last.load();
        QVERIFY(UsedBytes(path) > kBound);

        // The rest of that day is not written, however long it goes on.
        for (int more = 0; more < 5; ++more, ++chunk)
            flood.record(0, chunk);
        QTest::qWait(200);
        QCOMPARE(RowsIn(path, QStringLiteral("positions"), QStringLiteral("t"), 0), rowsAtPause);
        QCOMPARE(flood.watch.last.load(), lastAtPause);
        QCOMPARE(resumed.size(), 0);

        // The next day it goes on, and the full day makes room for it.
        const qint64 last = flood.record(1, 0);
        QTRY_VERIFY_WITH_TIMEOUT(resumed.size() == 1, 20000);
        // A flush waits for the disk: on a machine busy with other tests that can take a while.
                    QTRY_VERIFY_WITH_TIMEOUT(flood.written(last), 60000);
        QTRY_COMPARE_WITH_TIMEOUT(RowsIn(path, QStringLiteral("positions"), QStringLiteral("t"), 0), qint64(0), 20000);
        QCOMPARE(RowsIn(path, QStringLiteral("positions"), QStringLiteral("t"), 1), qint64(kMembers) * kChunkSeconds);
        QCOMPARE(paused.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestHistorySizeBound)
#include "tst_history_size_bound.moc"
