// A restart and a second monitor show the day's figures: two members ride a scripted day
// through the real link handler into a real history file; the monitor is restarted while both
// are out on a round and both come back before the day read from the history is taken in; a
// second monitor joins later, its list filled from the history only after it has had reports
// of its own. Both lists end with the rounds and overspeeds of the report over the stored day
// and its distance within 1 %, and the round under way at the restart is finished and told
// once.

#include "tests/app/RiderWays.h"
#include "tests/link/LinkRig.h"

#include "app/HistoryReportLog.h"
#include "history/core/HistoryReader.h"
#include "history/core/HistoryRecorder.h"
#include "monitor/list/DaySeeder.h"
#include "report/ReportBuilder.h"
#include "tests/support/PgTestServer.h"

#include <QtTest>

#include <cmath>

namespace {

// One monitor: its staff list behind the real link handler, on the script's clock, and the
// history it records (when it is the one that records).
struct Monitor {
    LinkRig rig;
    std::unique_ptr<HistoryRecorder> recorder;
    std::unique_ptr<HistoryReportLog> log;
    std::unique_ptr<DaySeeder> seeder;
    QList<std::pair<QString, DeliveryRound>> told;

    Monitor(const qint64& clock, const HistoryPlace& path, bool records)
    {
        rig.list->setClock([&clock] { return clock; });
        rig.list->setWallClock([&clock] { return clock; });
        rig.list->setStorePosition(kScriptStoreX, kScriptStoreY);
        QObject::connect(rig.list, &StaffListModel::roundEnded, rig.list,
                         [this](const QString& phone, const QString&, const DeliveryRound& r) { told.append({phone, r}); });
        if (!records)
            return;
        HistoryOptions options;
        options.flushMs = 20;
        options.retryFirstMs = 200;
        options.takeoverMs = 2000;
        recorder = std::make_unique<HistoryRecorder>(path, options);
        log = std::make_unique<HistoryReportLog>(*recorder);
        log->setClock([&clock] { return clock; });
        rig.link->setReportLog(log.get());
    }
    void seed(const HistoryPlace& path)
    {
        seeder = std::make_unique<DaySeeder>(rig.list, path);
        seeder->start();
    }
    bool seeded() const
    {
        QSignalSpy spy(seeder.get(), &DaySeeder::seeded);
        return !rig.list->daySeedPending() || spy.wait(10'000);
    }
};

// The last stored point of phone is at t or later (the recorder writes on its own thread).
bool StoredUpTo(const HistoryPlace& path, const QString& phone, qint64 t)
{
    HistoryReader reader(path);
    if (!reader.open())
        return false;
    const QList<TrailPoint> trail = reader.trail(phone, t, t + 3'600'000);
    return !trail.isEmpty();
}

QString Line(const Rider& r, const QPointF& at, bool connected)
{
    return QStringLiteral("ZM0001|abc|0||%1|%2|%3|%4|%5")
        .arg(r.phone, r.name)
        .arg(qint64(std::lround(at.x())))
        .arg(qint64(std::lround(at.y())))
        .arg(connected ? 1 : 0);
}

} // namespace

class TestDaySeed : public QObject {
    Q_OBJECT

    PgTestServer m_server;  // the office's server, for the rows on it
    int m_databases = 0;

private Q_SLOTS:
    void initTestCase()
    {
        QString why;
        QVERIFY2(m_server.start(&why), qPrintable(why));
    }

    void restartAndSecondMonitorShowTheDay_data()
    {
        QTest::addColumn<bool>("office");
        QTest::addColumn<bool>("dropBeforeRestart");
        QTest::newRow("file, no drop") << false << false;
        QTest::newRow("file, a drop before the restart") << false << true;
        QTest::newRow("office server, no drop") << true << false;
    }
    void restartAndSecondMonitorShowTheDay()
    {
        QFETCH(bool, office);
        QFETCH(bool, dropBeforeRestart);
        QTemporaryDir dir;
        HistoryPlace path(dir.filePath(QStringLiteral("history.db")));
        if (office) {
            const QString name = QStringLiteral("office_%1").arg(++m_databases);
            QString why;
            QVERIFY2(m_server.createDatabase(name, &why), qPrintable(why));
            path = HistoryPlace::onServer(m_server.connectionString(name), QStringLiteral("store1"));
        }
        // Yesterday at 11:00: in the history's days, inside one business day.
        const QDate day = QDate::currentDate().addDays(-1);
        const qint64 start = QDateTime(day, QTime(11, 0)).toMSecsSinceEpoch();
        qint64 t = start;

        Rider kim{QStringLiteral("01011111111"), QStringLiteral("김배달")};
        Rider lee{QStringLiteral("01022222222"), QStringLiteral("이배달")};
        const QList<QPointF> kimWay = TwoRoundsWay(kim);
        QList<QPointF> leeWay = TwoStopsWay(lee);
        // and a second round: out 700 m and back.
        leeWay << Leg(lee, 0, -700, 25) << Stand(lee, 40) << Leg(lee, 0, 700, 25) << Stand(lee, 30);
        const QList<QPointF>& leeDay = leeWay;
        const int restartAt = 320;    // both out on a round
        const int readUntil = 460;    // both back at the store before the day read comes
        const int secondJoins = 340;  // the second monitor hears the link from here
        const int leeDrops = 110;     // standing at the customer, for 30 s

        // Each step: every member's report, then 2 s with the list's tick each second.
        auto play = [&](int step, const QList<Monitor*>& monitors) {
            for (const auto& [rider, way] : {std::pair{&kim, &kimWay}, std::pair{&lee, &leeDay}}) {
                if (step >= way->size())
                    continue;
                const bool off = dropBeforeRestart && rider == &lee && step >= leeDrops && step < leeDrops + 15;
                if (off && step > leeDrops)
                    continue;
                for (Monitor* m : monitors)
                    m->rig.receive(Line(*rider, way->at(step), !off));
            }
            for (int s = 0; s < 2; ++s) {
                t += 1000;
                for (Monitor* m : monitors)
                    m->rig.list->refreshAges();
            }
        };
        const int steps = int(std::max(kimWay.size(), leeWay.size()));
        {
            Monitor first(t, path, true);
            first.recorder->record(HistoryEvent{start, StoreEventKind(), QString(), QStringLiteral("행복치킨"),
                                                QStringLiteral("%1,%2").arg(kScriptStoreX).arg(kScriptStoreY)});
            for (int step = 0; step < restartAt; ++step)
                play(step, {&first});
        }
        t += 60'000;  // the restart

        Monitor again(t, path, true);
        again.seed(path);
        // The second monitor's history is readable only a while after it started (as an
        // office server out of reach at first).
        Monitor second(t, path, false);
        int step = restartAt;
        // Reports come in while the day is read: both members come back to the store meanwhile.
        for (; step < secondJoins; ++step)
            play(step, {&again});
        second.rig.list->beginDaySeed();
        for (; step < readUntil; ++step)
            play(step, {&again, &second});
        QVERIFY(again.seeded());
        // Standing members are stored every 30 s.
        QTRY_VERIFY(StoredUpTo(path, kim.phone, t - 35'000));
        second.seed(path);
        QVERIFY(!second.rig.list->daySeedCutoffs().isEmpty());
        QVERIFY(second.seeded());
        for (; step < steps; ++step)
            play(step, {&again, &second});
        again.recorder.reset();  // writes its last batch

        ReportBuilder builder(path, again.rig.list->trackRules());
        const std::optional<Report> report = builder.build(ReportRange{day, day, {}});
        QVERIFY2(report, qPrintable(builder.errorText()));
        QCOMPARE(report->members.size(), 2);
        for (const MemberSummary& m : report->members) {
            if (m.phone == kim.phone) {
                QCOMPARE(m.rounds, 2);
                QCOMPARE(m.overspeeds, 1);
            }
            for (Monitor* monitor : {&again, &second}) {
                const StaffListModel* list = monitor->rig.list;
                const int row = list->find(m.phone);
                QVERIFY(row >= 0);
                QCOMPARE(list->dayRounds(row), m.rounds);
                QCOMPARE(list->track(row)->dayOverspeeds(), m.overspeeds);
                QVERIFY2(std::abs(list->dayDistance(row) - m.distanceM) <= m.distanceM * 0.01,
                         qPrintable(QStringLiteral("%1: list %2 m, report %3 m")
                                        .arg(m.phone)
                                        .arg(list->dayDistance(row))
                                        .arg(m.distanceM)));
            }
        }
        // The round under way at the restart ended at the store once, told by the monitor
        // that went on with it, as the report has it.
        QList<DeliveryRound> kimRounds;
        for (const ReportRound& r : report->rounds)
            if (r.phone == kim.phone)
                kimRounds << r.round;
        QCOMPARE(kimRounds.size(), 2);
        int toldLast = 0;
        for (const auto& [phone, round] : again.told)
            if (phone == kim.phone && round.left == kimRounds.last().left) {
                ++toldLast;
                QVERIFY(round.finished);
                QCOMPARE(round.back, kimRounds.last().back);
            }
        QCOMPARE(toldLast, 1);
    }
};

QTEST_MAIN(TestDaySeed)
#include "tst_day_seed.moc"
