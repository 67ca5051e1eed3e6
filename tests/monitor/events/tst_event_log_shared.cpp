// The event log over a real history: on one PC a mark made with "확인" is kept in the file and
// shown again after a restart; on an office's PostgreSQL server (started by the test) two
// monitors of one store show the same stored events, and a mark made on one shows on the
// other within a second, with who made it and on which computer. With the server stopped
// (from the start, or for a while) both logs show what happens at once, and once it is back
// each event once, under the time the store's history keeps it by, an event the operator
// chose meanwhile still chosen.

#include "history/core/HistoryRecorder.h"
#include "monitor/events/EventLogDock.h"
#include "monitor/events/EventLogFeed.h"
#include "monitor/events/EventLogModel.h"
#include "tests/history/OfficeTestSupport.h"
#include "tests/support/PgTestServer.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

#include <memory>

namespace {

HistoryOptions Quick()
{
    HistoryOptions o;
    o.flushMs = 100;
    o.takeoverMs = 2000;
    o.retryFirstMs = 200;
    return o;
}

// One monitor's log: a window, the feed and its recorder.
struct Monitor {
    QWidget window;
    EventLogFeed* feed;
    std::unique_ptr<HistoryRecorder> recorder;

    Monitor(const HistoryPlace& place, const QString& login, const QString& host,
            const HistoryOptions& options = Quick())
        : feed(new EventLogFeed(QString(), [](const QString&) {}, [](qint64) { return false; }, &window)),
          recorder(std::make_unique<HistoryRecorder>(place, options))
    {
        feed->setOperator([login] { return login; }, host);
        feed->setRecorder(recorder.get(), place);
        feed->dock()->show();
    }
    EventLogModel* model() const { return feed->dock()->model(); }
    int rowOf(qint64 t) const
    {
        for (int r = 0; r < model()->rowCount(); ++r)
            if (model()->event(r).t == t)
                return r;
        return -1;
    }
    // Chooses the event at t in the table and presses "확인".
    bool handle(qint64 t)
    {
        QTableView* table = feed->dock()->table;
        const int row = rowOf(t);
        if (row < 0)
            return false;
        const QModelIndex shown = feed->dock()->shown()->mapFromSource(model()->index(row, 0));
        table->setCurrentIndex(shown);
        table->selectionModel()->select(shown, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        if (!feed->dock()->handledButton->isEnabled())
            return false;
        feed->dock()->handledButton->click();
        return true;
    }
};

StaffEvent Lost(qint64 t)
{
    return {t, StaffEvent::lost(), QStringLiteral("01012345678"), QStringLiteral("김기사"), QStringLiteral("연결 끊김")};
}

// The log's rows as "kind phone" top to bottom, and their times.
QStringList Named(const EventLogModel& model)
{
    QStringList rows;
    for (int r = 0; r < model.rowCount(); ++r)
        rows << model.event(r).kind + QLatin1Char(' ') + model.event(r).phone;
    return rows;
}
QStringList Sorted(QStringList rows)
{
    rows.sort();
    return rows;
}
QList<qint64> Times(const EventLogModel& model)
{
    QList<qint64> times;
    for (int r = 0; r < model.rowCount(); ++r)
        times << model.event(r).t;
    return times;
}

// What happens while the server is away, seen by both monitors, the second's clock a little
// behind or ahead; the same member twice (joined, left, joined) keeps each its own.
struct Happening {
    qint64 after;   // ms after the outage began
    qint64 skew;    // the second monitor's time minus the first's
    QString kind;
    QString phone;
};
const QList<Happening> kDuringOutage = {
    {0, 40, StaffEvent::lost(), QStringLiteral("01011111111")},
    {10, -900, StaffEvent::stopped(), QStringLiteral("01022222222")},
    {20, 300, StaffEvent::joined(), QStringLiteral("01033333333")},
    {3000, 150, StaffEvent::left(), QStringLiteral("01033333333")},
    {6000, -250, StaffEvent::joined(), QStringLiteral("01033333333")},
    {6010, 5, StaffEvent::overspeed(), QStringLiteral("01011111111")},
};

// The server started with the office database on it; the store's place there, none when it
// does not start.
HistoryPlace StartOffice(PgTestServer& server, QString* why)
{
    if (!server.start(why) || !server.createDatabase(QStringLiteral("office"), why))
        return {};
    const HistoryPlace place =
        HistoryPlace::onServer(server.connectionString(QStringLiteral("office")), QStringLiteral("store1"));
    // The store's database made ready once, as the office's set-up does before any monitor.
    HistoryRecorder ready(place, Quick());
    QSignalSpy recording(&ready, &HistoryRecorder::recordingChanged);
    if (!recording.wait(10000)) {
        *why = QStringLiteral("the store's database was not made ready");
        return {};
    }
    return place;
}

// A count the store's database answers; -1 while it cannot be asked.
qint64 OfficeCount(const HistoryPlace& place, const QString& sql)
{
    const QVariant value = OfficeTest::Scalar(place.database, sql);
    return value.isValid() ? value.toLongLong() : -1;
}

}  // namespace

class TestEventLogShared : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void onOnePcTheMarkIsKeptInTheFile()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("history.db"));
        const qint64 t = QDateTime::currentMSecsSinceEpoch() - 60000;
        {
            Monitor pc(file, QStringLiteral("kim01"), QStringLiteral("PC-1"));
            pc.feed->showStaffEvent(Lost(t));
            QTRY_VERIFY_WITH_TIMEOUT(pc.rowOf(t) >= 0, 3000);
            QVERIFY(pc.handle(t));
            QTRY_VERIFY_WITH_TIMEOUT(pc.model()->event(pc.rowOf(t)).handled(), 3000);
            QCOMPARE(pc.model()->event(pc.rowOf(t)).handledBy, QStringLiteral("kim01"));
        }
        Monitor again(file, QStringLiteral("lee02"), QStringLiteral("PC-1"));
        QTRY_VERIFY_WITH_TIMEOUT(again.rowOf(t) >= 0, 3000);
        const StaffEvent shown = again.model()->event(again.rowOf(t));
        QCOMPARE(shown.handledBy, QStringLiteral("kim01"));
        QCOMPARE(shown.handledHost, QStringLiteral("PC-1"));
    }

    void theLogLivesWhileTheServerIsAway_data()
    {
        QTest::addColumn<bool>("downFromTheStart");
        QTest::newRow("stopped for a while") << false;
        QTest::newRow("down from the start") << true;
    }

    void theLogLivesWhileTheServerIsAway()
    {
        QFETCH(bool, downFromTheStart);
        PgTestServer server;
        QString why;
        const HistoryPlace place = StartOffice(server, &why);
        QVERIFY2(!place.isEmpty(), qPrintable(why));
        const QString kim = QStringLiteral("01011111111");
        QStringList before;  // what both logs hold before the outage
        if (downFromTheStart)
            QVERIFY2(server.stop(&why), qPrintable(why));
        Monitor first(place, QStringLiteral("kim01"), QStringLiteral("PC-1"));
        QSignalSpy firstRole(first.recorder.get(), &HistoryRecorder::recordingChanged);
        // The second asks the server again later than the first: the first records once it is
        // back, so the second's rows take the first's times.
        HistoryOptions slower = Quick();
        slower.retryFirstMs = 3000;
        Monitor second(place, QStringLiteral("lee02"), QStringLiteral("PC-2"), slower);
        if (!downFromTheStart) {
            QVERIFY(firstRole.wait(5000));
            const qint64 t = QDateTime::currentMSecsSinceEpoch() - 5000;
            first.feed->showStaffEvent({t, StaffEvent::arrived(), kim});
            second.feed->showStaffEvent({t + 70, StaffEvent::arrived(), kim});
            before << StaffEvent::arrived() + QLatin1Char(' ') + kim;
            QTRY_COMPARE_WITH_TIMEOUT(Times(*second.model()), Times(*first.model()), 5000);
            QVERIFY2(server.stop(&why), qPrintable(why));
        }

        // Each log shows what its monitor saw, at once, while nothing can be read or stored.
        const qint64 t0 = QDateTime::currentMSecsSinceEpoch();
        QElapsedTimer outage;
        outage.start();
        QStringList expected = before;
        for (const Happening& h : kDuringOutage) {
            while (outage.elapsed() < h.after)
                QTest::qWait(10);
            first.feed->showStaffEvent({t0 + h.after, h.kind, h.phone, QString(), QStringLiteral("내용")});
            second.feed->showStaffEvent({t0 + h.after + h.skew, h.kind, h.phone, QString(), QStringLiteral("내용")});
            expected.prepend(h.kind + QLatin1Char(' ') + h.phone);
            QTRY_COMPARE_WITH_TIMEOUT(Named(*first.model()), expected, 500);
            // By the second's own clock, until the stored times come.
            QTRY_COMPARE_WITH_TIMEOUT(Sorted(Named(*second.model())), Sorted(expected), 500);
        }
        QVERIFY(!server.isRunning());
        // The operator chooses an event meanwhile; it stays chosen when its stored copy comes.
        const QString lostKim = StaffEvent::lost() + QLatin1Char(' ') + kim;
        const int chosenRow = int(Named(*second.model()).indexOf(lostKim));
        QVERIFY(chosenRow >= 0);
        QTableView* table = second.feed->dock()->table;
        const QModelIndex chosen = second.feed->dock()->shown()->mapFromSource(second.model()->index(chosenRow, 0));
        table->setCurrentIndex(chosen);
        table->selectionModel()->select(chosen, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);

        // Back: whoever records now writes what it held, and both logs show each event once,
        // by the time the history keeps it by (so a mark made on one shows on the other).
        QVERIFY2(server.start(&why), qPrintable(why));
        // The writers try the server again after a pause that grows while it is away: on a
        // loaded machine that can take a while.
        const QString stored = QStringLiteral("SELECT count(*) FROM events");
        QTRY_VERIFY_WITH_TIMEOUT(OfficeCount(place, stored) >= qint64(expected.size()), 60000);
        QTest::qWait(500);
        QVERIFY2(OfficeCount(place, stored) == qint64(expected.size()),
                 qPrintable(QStringLiteral("%1 events stored, %2 happened; kinds: %3")
                                .arg(OfficeCount(place, stored))
                                .arg(expected.size())
                                .arg(OfficeTest::Scalar(place.database, QStringLiteral("SELECT string_agg(kind, ',' ORDER BY t) FROM events")).toString())));
        QTRY_COMPARE_WITH_TIMEOUT(Times(*second.model()), Times(*first.model()), 5000);
        QCOMPARE(Named(*second.model()), Named(*first.model()));
        QCOMPARE(Sorted(Named(*first.model())), Sorted(expected));
        // Nothing comes twice later, from a catch-up or a listener made anew.
        QTest::qWait(3000);
        QCOMPARE(Sorted(Named(*first.model())), Sorted(expected));
        QCOMPARE(Named(*second.model()), Named(*first.model()));

        const int lostRow = int(Named(*first.model()).indexOf(lostKim));
        const qint64 lost = first.model()->event(lostRow).t;
        const StaffEvent* stillChosen = second.feed->dock()->chosenEvent();
        QVERIFY(stillChosen);
        QCOMPARE(stillChosen->kind + QLatin1Char(' ') + stillChosen->phone, lostKim);
        QCOMPARE(stillChosen->t, lost);
        QVERIFY(second.handle(lost));
        QTRY_VERIFY_WITH_TIMEOUT(first.model()->event(first.rowOf(lost)).handled(), 3000);
    }

    void twoMonitorsShareTheLogAndItsMarks()
    {
        PgTestServer server;
        QString why;
        const HistoryPlace place = StartOffice(server, &why);
        QVERIFY2(!place.isEmpty(), qPrintable(why));
        Monitor first(place, QStringLiteral("kim01"), QStringLiteral("PC-1"));
        QSignalSpy firstRole(first.recorder.get(), &HistoryRecorder::recordingChanged);
        QVERIFY(firstRole.wait(5000));
        Monitor second(place, QStringLiteral("lee02"), QStringLiteral("PC-2"));
        QSignalSpy secondRole(second.recorder.get(), &HistoryRecorder::recordingChanged);
        QVERIFY(secondRole.wait(5000));
        QCOMPARE(secondRole.last().at(0).toBool(), false);

        // Both receive the event; the recorder stores it, and both show that stored row once.
        const qint64 t = QDateTime::currentMSecsSinceEpoch();
        first.feed->showStaffEvent(Lost(t));
        second.feed->showStaffEvent(Lost(t + 3));
        QTRY_VERIFY_WITH_TIMEOUT(first.rowOf(t) >= 0 && second.rowOf(t) >= 0, 3000);
        QCOMPARE(second.model()->rowCount(), 1);
        QCOMPARE(first.model()->rowCount(), 1);

        QVERIFY(second.handle(t));
        QElapsedTimer clock;
        clock.start();
        QTRY_VERIFY_WITH_TIMEOUT(first.model()->event(first.rowOf(t)).handled(), 3000);
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        const StaffEvent there = first.model()->event(first.rowOf(t));
        QCOMPARE(there.handledBy, QStringLiteral("lee02"));
        QCOMPARE(there.handledHost, QStringLiteral("PC-2"));
        QVERIFY(!first.feed->dock()->handledButton->isEnabled() || first.feed->dock()->chosenEvent() == nullptr
                || first.feed->dock()->chosenEvent()->handled());
    }
};

QTEST_MAIN(TestEventLogShared)
#include "tst_event_log_shared.moc"
