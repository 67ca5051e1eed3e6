// The history on a real PostgreSQL server, started by the test: of two recorders of one store
// one records and the other takes over when it stops, without storing a report twice or
// leaving a gap longer than the takeover; events and handled marks reach the other monitor
// within a second; a server stopped for a while loses nothing; a refused login turns the
// history off with one line; the store's share of the database is bounded.

#include "history/office/EventWatch.h"
#include "history/core/HistoryReader.h"
#include "history/core/HistoryRecorder.h"
#include "history/office/HistoryServer.h"
#include "history/core/HistoryStore.h"
#include "history/office/OfficeLease.h"
#include "tests/common/StderrCapture.h"
#include "tests/history/HistoryTestSupport.h"
#include "tests/history/OfficeTestSupport.h"
#include "tests/support/PgTestServer.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

#include <memory>

#include <csignal>
#include <sys/types.h>

using HistoryTest::Report;

namespace {

HistoryOptions OfficeOptions(int takeoverMs = 2000)
{
    HistoryOptions o;
    o.flushMs = 100;
    o.retryFirstMs = 200;
    o.retryMs = 1000;
    o.takeoverMs = takeoverMs;
    o.minMoveM = 0;      // every report is stored: a gap or a second copy shows
    o.minIntervalS = 0;
    return o;
}

// One query's first value, as the superuser.
qint64 Scalar(const QString& connection, const QString& sql, const QVariantList& binds = {})
{
    static int counter = 0;
    const QString name = QStringLiteral("office-test-%1").arg(++counter);
    qint64 value = -1;
    {
        QSqlDatabase db;
        QString why;
        if (HistoryServer::open(HistoryPlace::onServer(connection, {}), name, &db, &why)) {
            QSqlQuery q(db);
            q.prepare(sql);
            for (const QVariant& v : binds)
                q.addBindValue(v);
            if (q.exec() && q.next())
                value = q.value(0).toLongLong();
            else
                qWarning() << q.lastError().text();
        } else {
            qWarning() << why;
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return value;
}

}  // namespace

class TestOfficeHistory : public QObject {
    Q_OBJECT

    PgTestServer m_server;
    int m_databases = 0;

    // A fresh database for one test, as the superuser's connection string.
    QString freshDatabase()
    {
        const QString name = QStringLiteral("office_%1").arg(++m_databases);
        QString why;
        if (!m_server.createDatabase(name, &why))
            qWarning() << why;
        return m_server.connectionString(name);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QString why;
        QVERIFY2(m_server.start(&why), qPrintable(why));
    }

    void oneRecordsTheOtherTakesOverWithoutGapOrCopy()
    {
        const QString db = freshDatabase();
        const HistoryPlace place = HistoryPlace::onServer(db, QStringLiteral("store1"));
        auto first = std::make_unique<HistoryRecorder>(place, OfficeOptions());
        QSignalSpy firstRole(first.get(), &HistoryRecorder::recordingChanged);
        QVERIFY(firstRole.wait(5000));
        QCOMPARE(firstRole.last().at(0).toBool(), true);
        auto second = std::make_unique<HistoryRecorder>(place, OfficeOptions());
        QSignalSpy secondRole(second.get(), &HistoryRecorder::recordingChanged);
        QVERIFY(secondRole.wait(5000));
        QCOMPARE(secondRole.last().at(0).toBool(), false);

        // Both receive the same reports, each at its own moment of receipt.
        const QString phone = QStringLiteral("01000000001");
        qint64 stoppedAt = 0;
        QElapsedTimer clock;
        clock.start();
        qint64 t = QDateTime::currentMSecsSinceEpoch();
        int sent = 0;
        while (clock.elapsed() < 8000) {
            t += 100;
            first ? first->record(Report(t, phone, 300000 + sent, 500000)) : void();
            second->record(Report(t + 7, phone, 300000 + sent, 500000));
            ++sent;
            if (first && clock.elapsed() > 2500) {
                stoppedAt = t;
                first.reset();
            }
            QTest::qWait(100);
        }
        QVERIFY(!secondRole.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(secondRole.last().at(0).toBool(), true, 5000);
        QTest::qWait(500);
        second.reset();

        QSqlDatabase probe;
        HistoryReader reader(place);
        const QList<PositionReport> points = reader.positions(0, t + 1000);
        QVERIFY2(!points.isEmpty(), qPrintable(reader.errorText()));
        // No report twice: every x (the report's number) once.
        QSet<qint32> seen;
        qint64 widest = 0;
        for (qsizetype i = 0; i < points.size(); ++i) {
            QVERIFY2(!seen.contains(points.at(i).x), qPrintable(QStringLiteral("report %1 stored twice").arg(points.at(i).x)));
            seen.insert(points.at(i).x);
            if (i > 0)
                widest = qMax(widest, points.at(i).t - points.at(i - 1).t);
        }
        QVERIFY2(widest <= 2000, qPrintable(QStringLiteral("a gap of %1 ms around the takeover at %2").arg(widest).arg(stoppedAt)));
        QCOMPARE(points.constLast().x, 300000 + sent - 1);
    }

    // A follower holds what the stored history does not cover yet, up to its cap; while it
    // drops the oldest past it the status bar is told so.
    void aFollowerSaysWhenItsHoldIsFull()
    {
        const QString db = freshDatabase();
        const HistoryPlace place = HistoryPlace::onServer(db, QStringLiteral("store1"));
        HistoryRecorder recorder(place, OfficeOptions());
        QSignalSpy recording(&recorder, &HistoryRecorder::recordingChanged);
        QVERIFY(recording.wait(5000));
        HistoryOptions options = OfficeOptions();
        options.maxHeld = 50;
        HistoryRecorder follower(place, options);
        QSignalSpy following(&follower, &HistoryRecorder::recordingChanged);
        QSignalSpy full(&follower, &HistoryRecorder::heldFull);
        QVERIFY(following.wait(5000));
        QCOMPARE(following.last().at(0).toBool(), false);
        // Only the follower hears these: nothing covers them.
        const qint64 t0 = QDateTime::currentMSecsSinceEpoch();
        for (int i = 0; i < 200; ++i)
            follower.record(Report(t0 + i, QStringLiteral("01000000007"), 300000 + i, 500000));
        QVERIFY(full.wait(5000));
        QVERIFY2(full.last().at(0).toString().contains(QStringLiteral("50건")), qPrintable(full.last().at(0).toString()));
        // Dropping no more, the note goes.
        QTRY_VERIFY_WITH_TIMEOUT(!full.isEmpty() && full.last().at(0).toString().isEmpty(), 10000);
    }

    // A lease not renewed within the takeover (by the server's clock) is taken, its epoch
    // counted up; its old holder's next write is refused whole in its own transaction.
    void aStaleLeaseIsTakenAndItsOldHolderWritesNothing()
    {
        const QString db = freshDatabase();
        const HistoryPlace place = HistoryPlace::onServer(db, QStringLiteral("store1"));
        HistoryStore old(place, ThinningRule{0, 0});
        HistoryStore taker(place, ThinningRule{0, 0});
        QString why;
        QCOMPARE(old.open(&why), HistoryStore::Opened::Ready);
        QCOMPARE(taker.open(&why), HistoryStore::Opened::Ready);
        OfficeLease oldLease(QStringLiteral("store1"), 1000);
        OfficeLease takerLease(QStringLiteral("store1"), 1000);
        QCOMPARE(oldLease.check(old.database(), &why), OfficeLease::State::Held);
        QVERIFY(old.startRecording(oldLease.holderId(), oldLease.epoch(), &why));
        QCOMPARE(takerLease.check(taker.database(), &why), OfficeLease::State::HeldByOther);
        const QString phone = QStringLiteral("01000000009");
        QVERIFY2(old.write({Report(1000, phone, 300000, 500000)}, {}, &why), qPrintable(why));
        // The writes renew it: still the old holder's after twice the takeover.
        for (int i = 1; i <= 4; ++i) {
            QTest::qWait(500);
            QVERIFY2(old.write({Report(1000 + i, phone, 300000 + i, 500000)}, {}, &why), qPrintable(why));
            QCOMPARE(takerLease.check(taker.database(), &why), OfficeLease::State::HeldByOther);
        }
        QCOMPARE(takerLease.coveredT(), 1004);
        // Silent past the takeover: taken.
        QTest::qWait(1300);
        QCOMPARE(takerLease.check(taker.database(), &why), OfficeLease::State::Held);
        QCOMPARE(takerLease.epoch(), oldLease.epoch() + 1);
        QVERIFY(taker.startRecording(takerLease.holderId(), takerLease.epoch(), &why));
        QVERIFY(!old.write({Report(2000, phone, 310000, 500000)}, {HistoryEvent{2000, QStringLiteral("link"), {}, {}, {}}},
                           &why));
        QVERIFY(old.leaseLost());
        QCOMPARE(oldLease.check(old.database(), &why), OfficeLease::State::HeldByOther);
        QVERIFY2(taker.write({Report(2001, phone, 320000, 500000)}, {}, &why), qPrintable(why));
        HistoryReader reader(place);
        const QList<PositionReport> points = reader.positions(0, 10000);
        QCOMPARE(points.size(), 6);
        QCOMPARE(points.constLast().x, 320000);
        QVERIFY(reader.events(0, 10000).isEmpty());
    }

    // Two monitors in processes of their own; the recorder is killed outright, or frozen for
    // 40 s (a hung program, a PC asleep) and woken: the other takes over within the takeover,
    // writes what it held, and the woken one writes nothing more and follows.
    void aStoppedRecorderIsReplacedWithinTheTakeover_data()
    {
        QTest::addColumn<bool>("frozen");
        QTest::newRow("killed") << false;
        QTest::newRow("frozen 40 s") << true;
    }
    void aStoppedRecorderIsReplacedWithinTheTakeover()
    {
        QFETCH(bool, frozen);
        const QString db = freshDatabase();
        const QString child = QCoreApplication::applicationDirPath() + QStringLiteral("/history_test_child");
        constexpr int kTakeoverMs = 3000;
        auto start = [&](QProcess& p) {
            p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            p.start(child, {QStringLiteral("office"), db, QStringLiteral("store1"), QString::number(kTakeoverMs)});
            return p.waitForStarted(5000);
        };
        auto waitFor = [](QProcess& p, const QByteArray& line, int ms) {
            QElapsedTimer c;
            c.start();
            QByteArray seen;
            while (c.elapsed() < ms) {
                if (p.waitForReadyRead(100) || p.bytesAvailable())
                    seen += p.readAll();
                if (seen.contains(line))
                    return true;
            }
            return false;
        };
        QProcess first, second;
        QVERIFY(start(first));
        QVERIFY(waitFor(first, "recording", 10000));
        QVERIFY(start(second));
        QVERIFY(waitFor(second, "following", 10000));
        QTest::qWait(2000);
        if (frozen) {
            QCOMPARE(::kill(pid_t(first.processId()), SIGSTOP), 0);
        } else {
            first.kill();
            first.waitForFinished(5000);
        }
        QElapsedTimer clock;
        clock.start();
        QVERIFY(waitFor(second, "recording", kTakeoverMs + 5000));
        QVERIFY2(clock.elapsed() <= kTakeoverMs + 1000, qPrintable(QString::number(clock.elapsed())));
        if (frozen) {
            QTest::qWait(int(qMax<qint64>(0, 40000 - clock.elapsed())));
            QCOMPARE(::kill(pid_t(first.processId()), SIGCONT), 0);
            // Its first write after waking finds the lease another's.
            QVERIFY(waitFor(first, "following", 5000));
        }
        QTest::qWait(2000);
        first.kill();
        first.waitForFinished(5000);
        second.terminate();
        second.kill();
        second.waitForFinished(5000);

        QList<qint64> numbers;
        {
            const QString name = QStringLiteral("office-kill-read");
            QSqlDatabase conn;
            QString why;
            QVERIFY2(HistoryServer::open(HistoryPlace::onServer(db, {}), name, &conn, &why), qPrintable(why));
            QSqlQuery q(conn);
            QVERIFY(q.exec(QStringLiteral("SELECT x FROM positions ORDER BY t")));
            while (q.next())
                numbers.append(q.value(0).toLongLong());
            conn.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("office-kill-read"));
        QVERIFY(numbers.size() > 30);
        // Report n is the wall clock's tick: a number twice is a copy, a jump is a gap.
        qint64 repeated = -1;
        const qint64 widest = HistoryTest::WidestStep(numbers, &repeated);
        QVERIFY2(repeated < 0, qPrintable(QStringLiteral("report %1 stored twice or out of order").arg(repeated)));
        // In ticks of 100 ms: no gap longer than the takeover and one report.
        QVERIFY2(widest * 100 <= kTakeoverMs + 100, qPrintable(QStringLiteral("a gap of %1 ms").arg(widest * 100)));
    }

    void eventsAndMarksReachTheOtherMonitorWithinASecond()
    {
        const QString db = freshDatabase();
        const HistoryPlace place = HistoryPlace::onServer(db, QStringLiteral("store1"));
        HistoryRecorder recorder(place, OfficeOptions());
        QSignalSpy role(&recorder, &HistoryRecorder::recordingChanged);
        QVERIFY(role.wait(5000));
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        EventWatch here(place, now - 3600 * 1000, 100);
        EventWatch there(place, now - 3600 * 1000, 100);
        QSignalSpy loaded(&there, &EventWatch::eventsLoaded);
        QVERIFY(loaded.wait(5000));
        QSignalSpy stored(&there, &EventWatch::eventsStored);
        recorder.record(HistoryEvent{now, QStringLiteral("lost"), QStringLiteral("01000000002"), QStringLiteral("김"),
                                     QStringLiteral("연결 끊김")});
        QElapsedTimer clock;
        clock.start();
        QVERIFY(stored.wait(3000));
        // Within a second of being stored (the recorder writes every flushMs): the notice comes
        // at the commit, not at the next catch-up 2 s later.
        QVERIFY2(clock.elapsed() < 1000 + OfficeOptions().flushMs, qPrintable(QString::number(clock.elapsed())));
        const auto events = stored.last().at(0).value<QList<HistoryEvent>>();
        QCOMPARE(events.size(), 1);
        QCOMPARE(events.at(0).kind, QStringLiteral("lost"));

        QSignalSpy handledThere(&there, &EventWatch::handled);
        QSignalSpy handledHere(&here, &EventWatch::handled);
        here.mark({now, QStringLiteral("lost"), QStringLiteral("01000000002"), QStringLiteral("kim"), QStringLiteral("pc-1"),
                   now + 5});
        clock.restart();
        QVERIFY(handledThere.wait(3000));
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(handledThere.last().at(0).value<HandledMark>().by, QStringLiteral("kim"));
        QCOMPARE(handledThere.last().at(0).value<HandledMark>().host, QStringLiteral("pc-1"));
        // A second mark of the same event keeps the first.
        there.mark({now, QStringLiteral("lost"), QStringLiteral("01000000002"), QStringLiteral("lee"), QStringLiteral("pc-2"),
                    now + 9});
        QTRY_VERIFY_WITH_TIMEOUT(!handledHere.isEmpty(), 3000);
        QTRY_VERIFY_WITH_TIMEOUT(handledThere.size() >= 2, 3000);
        QCOMPARE(handledThere.last().at(0).value<HandledMark>().by, QStringLiteral("kim"));
        HistoryReader reader(place);
        const QList<HistoryEvent> read = reader.events(now - 1, now + 1);
        QCOMPARE(read.size(), 1);
        QCOMPARE(read.at(0).handledBy, QStringLiteral("kim"));
        QCOMPARE(read.at(0).handledAt, now + 5);
    }

    // A monitor cut off from the server reads, once it is back, the events stored meanwhile.
    void aWatchCutOffCatchesUp()
    {
        const QString db = freshDatabase();
        const HistoryPlace place = HistoryPlace::onServer(db, QStringLiteral("store1"));
        auto recorder = std::make_unique<HistoryRecorder>(place, OfficeOptions());
        QSignalSpy role(recorder.get(), &HistoryRecorder::recordingChanged);
        QVERIFY(role.wait(5000));
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        EventWatch watch(place, now - 3600 * 1000, 100);
        QSignalSpy loaded(&watch, &EventWatch::eventsLoaded);
        QVERIFY(loaded.wait(5000));
        QSignalSpy stored(&watch, &EventWatch::eventsStored);
        QString why;
        QVERIFY2(m_server.stop(&why), qPrintable(why));
        // Held by the recorder while the server is away, written when it is back.
        recorder->record(HistoryEvent{now + 1, QStringLiteral("lost"), QStringLiteral("01000000005"), QStringLiteral("박"),
                                      QStringLiteral("연결 끊김")});
        QTest::qWait(3000);
        QVERIFY2(m_server.start(&why), qPrintable(why));
        QTRY_VERIFY_WITH_TIMEOUT(!stored.isEmpty(), 15000);
        const auto events = stored.last().at(0).value<QList<HistoryEvent>>();
        QCOMPARE(events.constLast().phone, QStringLiteral("01000000005"));
    }

    void aServerStoppedForAWhileLosesNothing()
    {
        const QString db = freshDatabase();
        const HistoryPlace place = HistoryPlace::onServer(db, QStringLiteral("store1"));
        StderrCapture err;
        auto recorder = std::make_unique<HistoryRecorder>(place, OfficeOptions());
        QSignalSpy role(recorder.get(), &HistoryRecorder::recordingChanged);
        QVERIFY(role.wait(5000));
        QSignalSpy paused(recorder.get(), &HistoryRecorder::paused);
        QSignalSpy resumed(recorder.get(), &HistoryRecorder::resumed);
        const QString phone = QStringLiteral("01000000003");
        qint64 t = QDateTime::currentMSecsSinceEpoch();
        int sent = 0;
        auto send = [&](int ms) {
            QElapsedTimer c;
            c.start();
            while (c.elapsed() < ms) {
                recorder->record(Report(t += 100, phone, 300000 + sent++, 500000));
                QTest::qWait(100);
            }
        };
        send(1000);
        QString why;
        QVERIFY2(m_server.stop(&why), qPrintable(why));
        send(30000);
        QVERIFY(!paused.isEmpty());
        QVERIFY2(m_server.start(&why), qPrintable(why));
        send(1000);
        QTRY_VERIFY_WITH_TIMEOUT(!resumed.isEmpty(), 10000);
        QTest::qWait(500);
        recorder.reset();
        QCOMPARE(Scalar(db, QStringLiteral("SELECT count(*) FROM positions")), qint64(sent));
        QVERIFY(QString::fromUtf8(err.take()).contains(QStringLiteral("paused")));
    }

    // A server that goes away while a starting monitor makes the store's tables (a restart, a
    // failover to the standby) is a pause like any other: the monitor records once it is
    // back, rather than turning its history off for good.
    void aConnectionLostWhileTheTablesAreMadeIsAPause()
    {
        const QString db = freshDatabase();
        const QString name = QStringLiteral("migration-lock");
        {
            QSqlDatabase holder;
            QString why;
            QVERIFY2(HistoryServer::open(HistoryPlace::onServer(db, {}), name, &holder, &why), qPrintable(why));
            QSqlQuery q(holder);
            // The lock the tables are made under, held here: the starting monitor waits on it.
            QVERIFY2(q.exec(QStringLiteral("SELECT pg_advisory_lock(%1)").arg(0x72696465'00000001LL)), qPrintable(q.lastError().text()));
            StderrCapture err;
            HistoryRecorder recorder(HistoryPlace::onServer(db, QStringLiteral("store1")), OfficeOptions());
            QSignalSpy role(&recorder, &HistoryRecorder::recordingChanged);
            QSignalSpy off(&recorder, &HistoryRecorder::turnedOff);
            // Its connection ends under it while it waits (the server's lock_timeout is 5 s).
            const QString waiting = QStringLiteral("SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity WHERE"
                                                   " datname = current_database() AND wait_event = 'advisory'");
            qint64 ended = 0;
            QElapsedTimer clock;
            clock.start();
            while (ended == 0 && clock.elapsed() < 4000) {
                QVERIFY(q.exec(waiting) && q.next());
                ended = q.value(0).toLongLong();
                if (ended == 0)
                    QTest::qWait(20);
            }
            QCOMPARE(ended, qint64(1));
            QVERIFY(q.exec(QStringLiteral("SELECT pg_advisory_unlock_all()")));
            QTRY_VERIFY_WITH_TIMEOUT(!role.isEmpty(), 10000);
            QCOMPARE(role.last().at(0).toBool(), true);
            QVERIFY2(off.isEmpty(), off.isEmpty() ? "" : qPrintable(off.first().at(0).toString()));
            QVERIFY(QString::fromUtf8(err.take()).contains(QStringLiteral("paused")));
        }
        QSqlDatabase::removeDatabase(name);
    }

    // A report whose degrees do not fit the columns must not fail its batch, and every batch
    // after it, for good.
    void aPointFarOffTheMapDoesNotStopRecording()
    {
        const QString db = freshDatabase();
        HistoryRecorder recorder(HistoryPlace::onServer(db, QStringLiteral("store1")), OfficeOptions());
        QSignalSpy role(&recorder, &HistoryRecorder::recordingChanged);
        QVERIFY(role.wait(5000));
        QSignalSpy paused(&recorder, &HistoryRecorder::paused);
        const qint64 t = QDateTime::currentMSecsSinceEpoch();
        PositionReport far = Report(t, QStringLiteral("01000000004"), 2147483647, 2147483647);
        far.lon = 1e12;
        far.lat = -1e12;
        recorder.record(far);
        recorder.record(Report(t + 100, QStringLiteral("01000000004"), 300000, 500000));
        QTRY_COMPARE_WITH_TIMEOUT(Scalar(db, QStringLiteral("SELECT count(*) FROM positions")), qint64(2), 5000);
        QVERIFY(paused.isEmpty());
    }

    // The trail and the replay's moments read from the office database as from the file.
    void trailsAndMomentsReadFromTheServer()
    {
        const QString db = freshDatabase();
        const HistoryPlace place = HistoryPlace::onServer(db, QStringLiteral("store1"));
        HistoryStore store(place, ThinningRule{0, 0});
        QString why;
        QCOMPARE(store.open(&why), HistoryStore::Opened::Ready);
        QVERIFY2(OfficeLease::recordAlone(store, QStringLiteral("store1"), &why), qPrintable(why));
        const qint64 t0 = 1714540800000;
        std::deque<PositionReport> reports;
        for (int i = 0; i < 10; ++i)
            reports.push_back(Report(t0 + i * 1000, QStringLiteral("01000000006"), 300000 + i * 20, 500000, i < 8));
        QVERIFY2(store.write(reports, {}, &why), qPrintable(why));
        store.close();
        HistoryReader reader(place);
        const QList<TrailPoint> trail = reader.trail(QStringLiteral("01000000006"), t0 + 2000, t0 + 5000);
        QVERIFY2(trail.size() == 4, qPrintable(reader.errorText()));
        QCOMPARE(trail.first().t, t0 + 2000);
        const QList<PositionReport> moment = reader.snapshotAt(t0 + 8500, 60000);
        QCOMPARE(moment.size(), 1);
        QCOMPARE(moment.first().x, 300000 + 8 * 20);
        QCOMPARE(moment.first().connected, false);
        const HistoryRange range = reader.range();
        QCOMPARE(range.first, t0);
        QCOMPARE(range.last, t0 + 9000);
        // The report's read: the member's points of a range, in order, with the connection.
        QStringList points;
        QVERIFY(reader.memberPoints(t0 + 1000, t0 + 9000, {}, [&](const HistoryMember& m, const MemberPoint& p) {
            points << QStringLiteral("%1 %2 %3,%4 %5").arg(m.phone).arg(p.t - t0).arg(p.x).arg(p.y).arg(p.connected);
            return true;
        }));
        QCOMPARE(points.size(), 9);
        QCOMPARE(points.constFirst(), QStringLiteral("01000000006 1000 300020,500000 1"));
        QCOMPARE(points.constLast(), QStringLiteral("01000000006 9000 300180,500000 0"));
    }

    void aRefusedLoginTurnsTheHistoryOff()
    {
        freshDatabase();
        const QString db = m_server.connectionString(QStringLiteral("office_%1").arg(m_databases),
                                                     QStringLiteral("postgres"), QStringLiteral("wrong"));
        StderrCapture err;
        HistoryRecorder recorder(HistoryPlace::onServer(db, QStringLiteral("store1")), OfficeOptions());
        QSignalSpy off(&recorder, &HistoryRecorder::turnedOff);
        QVERIFY(off.wait(10000));
        QVERIFY2(off.last().at(0).toString().contains(QStringLiteral("password")), qPrintable(off.last().at(0).toString()));
        QVERIFY(!QString::fromUtf8(err.take()).contains(QStringLiteral("wrong")));
    }

    // A server that takes the connection and never answers: closing the log's watch does not
    // wait for the worker's connection to give up.
    void closingTheWatchDoesNotWaitForASilentServer()
    {
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        const QString db = QStringLiteral("host=127.0.0.1 port=%1 dbname=x user=x connect_timeout=30").arg(silent.serverPort());
        auto watch = std::make_unique<EventWatch>(HistoryPlace::onServer(db, QStringLiteral("store1")), 0, 100);
        QTest::qWait(300);
        QElapsedTimer clock;
        clock.start();
        watch.reset();
        QVERIFY2(clock.elapsed() < 1500, qPrintable(QString::number(clock.elapsed())));
    }

    // Every connection slot of the store's role taken (another monitor, a stuck script): the
    // history pauses and records once a slot is free, rather than taking it for a refusal.
    void tooManyConnectionsIsAPause()
    {
        const QString db = freshDatabase();
        const QString name = QStringLiteral("office_%1").arg(m_databases);
        QString why;
        QVERIFY2(OfficeTest::Exec(db, {QStringLiteral("CREATE ROLE slots LOGIN PASSWORD 'slots-pw' CONNECTION LIMIT 1"),
                                       QStringLiteral("GRANT ALL ON DATABASE %1 TO slots").arg(name),
                                       QStringLiteral("ALTER DATABASE %1 OWNER TO slots").arg(name)},
                                  &why),
                 qPrintable(why));
        const QString asSlots = m_server.connectionString(name, QStringLiteral("slots"), QStringLiteral("slots-pw"));
        const QString holder = HistoryFile::uniqueConnectionName("slot-holder");
        QSqlDatabase slot;
        QVERIFY2(HistoryServer::open(HistoryPlace::onServer(asSlots, {}), holder, &slot, &why), qPrintable(why));
        HistoryRecorder recorder(HistoryPlace::onServer(asSlots, QStringLiteral("store1")), OfficeOptions());
        QSignalSpy paused(&recorder, &HistoryRecorder::paused);
        QSignalSpy off(&recorder, &HistoryRecorder::turnedOff);
        QSignalSpy role(&recorder, &HistoryRecorder::recordingChanged);
        QVERIFY(paused.wait(10000));
        QVERIFY2(paused.last().at(0).toString().contains(QStringLiteral("53300")), qPrintable(paused.last().at(0).toString()));
        slot.close();
        slot = QSqlDatabase();
        QSqlDatabase::removeDatabase(holder);
        QVERIFY(role.wait(10000));
        QCOMPARE(role.last().at(0).toBool(), true);
        QVERIFY(off.isEmpty());
    }

    // The store's share is its database's size as the server measures it. A flood at ten
    // times the busy office's rate (1,500 reports a second for 20 s) is no reason to pause or
    // prune while the database is within the bound; past the bound the oldest day's table
    // goes, and the size measured afterwards is within it again.
    void theStoresShareIsMeasured()
    {
        const QString db = freshDatabase();
        const HistoryPlace place = HistoryPlace::onServer(db, QStringLiteral("store1"));
        constexpr qint64 kDay = 24LL * 3600 * 1000;
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        const qint64 yesterday = (now / kDay - 1) * kDay + 3600 * 1000;
        auto flood = [](HistoryRecorder& recorder, qint64 from, int reports) {
            for (int i = 0; i < reports; ++i)
                recorder.record(Report(from + qint64(i / 300) * 1000 + i % 300,
                                       QStringLiteral("010%1").arg(i % 300, 8, 10, QLatin1Char('0')),
                                       300000 + i / 300 * 3, 500000 + i % 300 * 40));
        };
        auto rowsFrom = [&](qint64 t) {
            return Scalar(db, QStringLiteral("SELECT count(*) FROM positions WHERE t >= ? AND t < ?"), {t, t + kDay / 2});
        };
        constexpr int kFlood = 30000;
        qint64 sizeWithYesterday = 0;
        {
            HistoryOptions options = OfficeOptions();
            options.maxBytes = 1024LL * 1024 * 1024;
            HistoryRecorder recorder(place, options);
            QSignalSpy role(&recorder, &HistoryRecorder::recordingChanged);
            QVERIFY(role.wait(5000));
            QSignalSpy paused(&recorder, &HistoryRecorder::paused);
            flood(recorder, yesterday, kFlood);
            flood(recorder, now - 20000, kFlood);
            QTRY_COMPARE_WITH_TIMEOUT(rowsFrom(now - 20000), qint64(kFlood), 20000);
            QTest::qWait(500);
            QVERIFY2(paused.isEmpty(), paused.isEmpty() ? "" : qPrintable(paused.last().at(0).toString()));
            QCOMPARE(rowsFrom(yesterday), qint64(kFlood));
            sizeWithYesterday = Scalar(db, QStringLiteral("SELECT pg_database_size(current_database())"));
        }
        // A bound the next flood passes, that today's rows alone keep within.
        HistoryOptions options = OfficeOptions();
        options.maxBytes = sizeWithYesterday + 512 * 1024;
        HistoryRecorder recorder(place, options);
        QSignalSpy role(&recorder, &HistoryRecorder::recordingChanged);
        QVERIFY(role.wait(5000));
        QSignalSpy paused(&recorder, &HistoryRecorder::paused);
        flood(recorder, now + 90000, kFlood);
        QTRY_COMPARE_WITH_TIMEOUT(rowsFrom(yesterday), qint64(0), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(Scalar(db, QStringLiteral("SELECT count(*) FROM positions WHERE t >= ?"), {now - 20000}),
                                  qint64(2 * kFlood), 20000);
        QVERIFY(Scalar(db, QStringLiteral("SELECT pg_database_size(current_database())")) <= options.maxBytes);
        QVERIFY2(paused.isEmpty(), paused.isEmpty() ? "" : qPrintable(paused.last().at(0).toString()));
    }

    void aDayThatFillsTheShareIsAPause()
    {
        const QString db = freshDatabase();
        const HistoryPlace place = HistoryPlace::onServer(db, QStringLiteral("store1"));
        HistoryOptions options = OfficeOptions();
        options.maxBytes = 512 * 1024;
        HistoryRecorder recorder(place, options);
        QSignalSpy role(&recorder, &HistoryRecorder::recordingChanged);
        QVERIFY(role.wait(5000));
        QSignalSpy paused(&recorder, &HistoryRecorder::paused);
        const qint64 t0 = QDateTime::currentMSecsSinceEpoch();
        for (int i = 0; i < 40000; ++i)
            recorder.record(Report(t0 + i, QStringLiteral("010%1").arg(i % 50, 8, 10, QLatin1Char('0')), 300000 + i, 500000));
        QVERIFY(paused.wait(20000));
        QVERIFY2(paused.last().at(0).toString().contains(QStringLiteral("history_max_mb")),
                 qPrintable(paused.last().at(0).toString()));
    }
};

QTEST_GUILESS_MAIN(TestOfficeHistory)
#include "tst_office_history.moc"
