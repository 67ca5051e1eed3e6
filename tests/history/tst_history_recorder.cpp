// The recorder and its writer thread on a real file: a stream of many members' reports is
// thinned and written while it comes, readable as it goes, and complete once the recorder is
// destroyed; a recorder with the history off keeps nothing.

#include "history/core/HistoryReader.h"
#include "history/core/HistoryRecorder.h"
#include "tests/history/HistoryTestSupport.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

using HistoryTest::Report;
using HistoryTest::Scalar;

namespace {

constexpr qint64 kBase = 1714540800000;  // 2024-05-01 05:20:00 UTC
constexpr int kMembers = 60;
constexpr int kSeconds = 90;

QString Phone(int member)
{
    return QStringLiteral("010%1").arg(member, 8, 10, QLatin1Char('0'));
}

// Second s of member m: even members ride east at 15 m/s; odd ones stand with 3 m of jitter;
// member 1 is renamed at 45 s, member 3 loses its connection at 50 s.
PositionReport StreamReport(int m, int s)
{
    const qint64 t = kBase + qint64(s) * 1000 + m;
    if (m % 2 == 0)
        return Report(t, Phone(m), 300000 + m * 100 + s * 15, 540000 + m * 100);
    PositionReport r = Report(t, Phone(m), 300000 + m * 100 + (s % 2) * 3, 540000 + m * 100);
    if (m == 1 && s >= 45)
        r.name = QStringLiteral("새이름");
    if (m == 3 && s >= 50)
        r.connected = false;
    return r;
}

HistoryOptions FastOptions()
{
    HistoryOptions o;
    o.flushMs = 20;
    o.now = [] { return kBase + qint64(kSeconds) * 1000; };
    return o;
}

}  // namespace

class TestHistoryRecorder : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void streamIsThinnedAndComplete()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("history.db"));
        {
            HistoryRecorder recorder(path, FastOptions());
            for (int s = 0; s < kSeconds; ++s) {
                for (int m = 0; m < kMembers; ++m)
                    recorder.record(StreamReport(m, s));
                if (s % 10 == 0)
                    recorder.record(HistoryEvent{kBase + qint64(s) * 1000, QStringLiteral("link"), {}, {},
                                                 QStringLiteral("연결됨 %1").arg(s)});
                if (s == 30) {
                    // Written while the stream goes on, and readable beside the writer.
                    HistoryReader reader(path);
                    QTRY_COMPARE_WITH_TIMEOUT(reader.positions(kBase, kBase + 30 * 1000, {Phone(0)}).size(), 31, 20000);
                }
                if (s % 15 == 0)
                    QTest::qWait(1);  // let batches of different sizes form
            }
            // The last report goes in right before closing: the last batch is written on the way out.
            recorder.record(Report(kBase + 500000, Phone(0), 310000, 550000));
        }

        QCOMPARE(HistoryTest::IntegrityCheck(path), QStringLiteral("ok"));
        HistoryReader reader(path);
        for (int m = 0; m < kMembers; ++m) {
            const int rows = reader.positions(kBase, kBase + kSeconds * 1000, {Phone(m)}).size();
            const int expected = m % 2 == 0 ? kSeconds : m == 3 ? 5 : m == 1 ? 4 : 3;
            QVERIFY2(rows == expected, qPrintable(QStringLiteral("member %1: %2 rows, %3 expected").arg(m).arg(rows).arg(expected)));
        }
        // The standing member kept one point a half minute; the renamed and the disconnected one
        // a point at the change, then again half a minute later; the disconnected one its last
        // connected report before the change too.
        auto times = [&](int m) {
            QList<qint64> seconds;
            for (const PositionReport& r : reader.positions(kBase, kBase + kSeconds * 1000, {Phone(m)}))
                seconds.append((r.t - kBase) / 1000);
            return seconds;
        };
        QCOMPARE(times(5), (QList<qint64>{0, 30, 60}));
        QCOMPARE(times(1), (QList<qint64>{0, 30, 45, 75}));
        QCOMPARE(times(3), (QList<qint64>{0, 30, 49, 50, 80}));
        const QList<PositionReport> renamed = reader.positions(kBase, kBase + kSeconds * 1000, {Phone(1)});
        QCOMPARE(renamed.at(1).name, QStringLiteral("직원001"));
        QCOMPARE(renamed.at(2).name, QStringLiteral("새이름"));
        QCOMPARE(reader.positions(kBase, kBase + kSeconds * 1000, {Phone(3)}).at(2).connected, true);
        QCOMPARE(reader.positions(kBase, kBase + kSeconds * 1000, {Phone(3)}).at(3).connected, false);
        QCOMPARE(reader.positions(kBase + 500000, kBase + 500000, {}).size(), 1);
        QCOMPARE(reader.events(kBase, kBase + kSeconds * 1000).size(), kSeconds / 10);
        QCOMPARE(reader.events(kBase, kBase + kSeconds * 1000).at(2).text, QStringLiteral("연결됨 20"));
        QCOMPARE(Scalar(path, QStringLiteral("SELECT count(*) FROM members")), kMembers);
    }

    void historyOffKeepsNothing()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("history.db"));
        HistoryOptions options = FastOptions();
        options.enabled = false;
        {
            HistoryRecorder recorder(path, options);
            QSignalSpy off(&recorder, &HistoryRecorder::turnedOff);
            for (int s = 0; s < 10; ++s)
                recorder.record(StreamReport(0, s));
            QTest::qWait(100);
            QCOMPARE(off.size(), 0);  // switched off by the operator: nothing to tell
        }
        QVERIFY(!QFileInfo::exists(path));
    }
};

QTEST_GUILESS_MAIN(TestHistoryRecorder)
#include "tst_history_recorder.moc"
