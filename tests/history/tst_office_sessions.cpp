// How many sessions one monitor keeps on the office's server: through a whole working of it
// (following another recorder, taking over, watching the log, marking an event, reading a
// trail, a moment of the replay, a report and the day's figures side by side) never more
// than three, counted by the server itself (pg_stat_activity, by application_name).

#include "history/core/HistoryReader.h"
#include "history/core/HistoryRecorder.h"
#include "history/core/HistoryStore.h"
#include "history/office/EventWatch.h"
#include "history/office/HistoryServer.h"
#include "monitor/past/HistoryQueries.h"
#include "report/DayTracks.h"
#include "report/ReportBuilder.h"
#include "staff/BusinessDay.h"
#include "tests/history/HistoryTestSupport.h"
#include "tests/support/PgTestServer.h"

#include <QDateTime>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>
#include <QtTest>

#include <chrono>
#include <future>

using HistoryTest::Report;

namespace {

constexpr int kMembers = 12;

QString Phone(int member)
{
    return QStringLiteral("010%1").arg(member, 8, 10, QLatin1Char('0'));
}

HistoryOptions Options()
{
    HistoryOptions o;
    o.flushMs = 100;
    o.retryFirstMs = 200;
    o.retryMs = 1000;
    o.takeoverMs = 2000;
    o.minMoveM = 0;
    o.minIntervalS = 0;
    return o;
}

// Counts, every 20 ms on a connection of its own, the sessions of one application on the
// server, keeping the most seen.
class SessionCount : public QObject {
public:
    SessionCount(const QString& superuser, const QString& application) : m_application(application)
    {
        QString why;
        if (!HistoryServer::open(HistoryPlace::onServer(superuser, {}), QStringLiteral("session-count"), &m_db, &why))
            qWarning() << why;
        connect(&m_timer, &QTimer::timeout, this, &SessionCount::look);
        m_timer.start(20);
    }
    ~SessionCount() override
    {
        m_timer.stop();
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("session-count"));
    }
    void look()
    {
        QSqlQuery q(m_db);
        q.prepare(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE application_name = ?"));
        q.addBindValue(m_application);
        if (q.exec() && q.next())
            m_most = std::max(m_most, q.value(0).toInt());
    }
    int most() const { return m_most; }

private:
    const QString m_application;
    QSqlDatabase m_db;
    QTimer m_timer;
    int m_most = 0;
};

}  // namespace

class TestOfficeSessions : public QObject {
    Q_OBJECT

    PgTestServer m_server;

private Q_SLOTS:
    void initTestCase()
    {
        QString why;
        QVERIFY2(m_server.start(&why), qPrintable(why));
        QVERIFY2(m_server.createDatabase(QStringLiteral("sessions"), &why), qPrintable(why));
        // The monitor's own login, which the server lets hold three sessions and no more: a
        // fourth is refused there and then, however briefly it would have lived.
        QSqlDatabase admin;
        QVERIFY2(HistoryServer::open(HistoryPlace::onServer(m_server.connectionString(QStringLiteral("sessions")), {}),
                                     QStringLiteral("admin"), &admin, &why),
                 qPrintable(why));
        for (const QString& sql : {QStringLiteral("CREATE ROLE monitor LOGIN PASSWORD 'monitor-pw' CONNECTION LIMIT 3"),
                                   QStringLiteral("ALTER DATABASE sessions OWNER TO monitor"),
                                   QStringLiteral("ALTER SCHEMA public OWNER TO monitor")}) {
            QSqlQuery q(admin);
            QVERIFY2(q.exec(sql), qPrintable(q.lastError().text()));
        }
        admin.close();
        admin = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("admin"));
    }

    void aMonitorKeepsAtMostThreeSessions()
    {
        const QString db = m_server.connectionString(QStringLiteral("sessions"));
        const HistoryPlace other = HistoryPlace::onServer(db + QStringLiteral(" application_name=other"), QStringLiteral("store1"));
        const HistoryPlace mine = HistoryPlace::onServer(
            m_server.connectionString(QStringLiteral("sessions"), QStringLiteral("monitor"), QStringLiteral("monitor-pw"))
                + QStringLiteral(" application_name=monitor"),
            QStringLiteral("store1"));
        SessionCount count(m_server.connectionString(QStringLiteral("postgres")), QStringLiteral("monitor"));

        // The tables are the monitor's login's, as in a store's own database.
        {
            HistoryStore store(mine, ThinningRule{0, 0});
            QString why;
            QCOMPARE(store.open(&why), HistoryStore::Opened::Ready);
        }
        // Another monitor records; this one follows, holding what it receives.
        auto recorder = std::make_unique<HistoryRecorder>(other, Options());
        QSignalSpy recording(recorder.get(), &HistoryRecorder::recordingChanged);
        QVERIFY(recording.wait(5000));
        QVERIFY(recording.last().at(0).toBool());
        HistoryRecorder follower(mine, Options());
        QSignalSpy following(&follower, &HistoryRecorder::recordingChanged);
        const qint64 t0 = QDateTime::currentMSecsSinceEpoch() - 60'000;
        for (int i = 0; i < 40; ++i)
            for (int m = 1; m <= kMembers; ++m) {
                const PositionReport r = Report(t0 + i * 1000, Phone(m), 300000 + i * 30, 500000 + m * 100);
                recorder->record(r);
                follower.record(r);
            }

        // The log: loaded, a stored event heard, a mark made and heard back.
        EventWatch watch(mine, t0 - 3600'000, 100);
        QSignalSpy loaded(&watch, &EventWatch::eventsLoaded);
        QVERIFY(loaded.wait(5000));
        QSignalSpy stored(&watch, &EventWatch::eventsStored);
        recorder->record(HistoryEvent{t0 + 5000, QStringLiteral("lost"), Phone(1), QStringLiteral("김"),
                                      QStringLiteral("연결 끊김")});
        QVERIFY(stored.wait(5000));
        QSignalSpy handled(&watch, &EventWatch::handled);
        watch.mark({t0 + 5000, QStringLiteral("lost"), Phone(1), QStringLiteral("kim"),
                    QStringLiteral("pc-1"), t0 + 6000});
        QVERIFY(handled.wait(5000));

        // The other stops: this one takes over and writes what it held.
        recorder.reset();
        QTRY_VERIFY_WITH_TIMEOUT(!following.isEmpty() && following.last().at(0).toBool(), 10'000);
        for (int i = 40; i < 60; ++i)
            for (int m = 1; m <= kMembers; ++m)
                follower.record(Report(t0 + i * 1000, Phone(m), 300000 + i * 30, 500000 + m * 100));
        HistoryReader check(mine);
        QTRY_COMPARE_WITH_TIMEOUT(check.trail(Phone(1), t0, t0 + 60'000).size(), 60, 10'000);
        check.close();

        // The replay's reads, a report on four workers and the day's figures, all at once.
        HistoryQueries queries(mine);
        QSignalSpy trail(&queries, &HistoryQueries::trailRead);
        QSignalSpy moment(&queries, &HistoryQueries::snapshotRead);
        const TrackRules rules;
        BusinessDay calendar(rules.dayStartsAtMinutes);
        const QDate day = calendar.dayOf(t0);
        std::future<QString> report = std::async(std::launch::async, [&] {
            ReportBuilder builder(mine, rules);
            builder.setWorkers(4);
            const auto built = builder.build({day, day, {}});
            return built ? QString::number(built->members.size()) : builder.errorText();
        });
        std::future<QString> seed = std::async(std::launch::async, [&] {
            DayTracks tracks(mine, rules);
            const std::optional<DaySeed> read = tracks.read(day, t0 + 60'000, {}, [] { return true; });
            return read ? QString::number(read->members.size()) : tracks.errorText();
        });
        for (int i = 0; i < 5; ++i) {
            queries.askTrail(Phone(1), t0, t0 + 60'000);
            queries.askSnapshot(t0 + 30'000, 60'000);
        }
        auto over = [](const std::future<QString>& f) { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
        QTRY_VERIFY_WITH_TIMEOUT(over(report) && over(seed), 30'000);
        QTRY_COMPARE_WITH_TIMEOUT(trail.size(), 5, 10'000);
        QTRY_VERIFY_WITH_TIMEOUT(!moment.isEmpty(), 10'000);
        QCOMPARE(report.get(), QString::number(kMembers));
        QCOMPARE(seed.get(), QString::number(kMembers));
        QCOMPARE(trail.last().at(1).value<QList<TrailPoint>>().size(), 60);
        count.look();

        // Counted for real: the writer and the watch at least were seen.
        QVERIFY2(count.most() >= 2, qPrintable(QString::number(count.most())));
        QVERIFY2(count.most() <= 3, qPrintable(QStringLiteral("%1 sessions at once").arg(count.most())));
    }
};

QTEST_GUILESS_MAIN(TestOfficeSessions)
#include "tst_office_sessions.moc"
