// The day's delivery rounds in the window: a round out of the store and back, told in the
// event log, kept with its events in a real history file, and counted again in 배달 after a
// restart (from the stored positions, read in the background).

#include "tests/monitor/MonitorFixture.h"

#include "history/core/HistoryReader.h"
#include "monitor/events/EventLogDock.h"
#include "monitor/events/EventLogModel.h"
#include "history/core/HistoryRecorder.h"
#include "monitor/list/DaySeeder.h"
#include "staff/BusinessDay.h"
#include "staff/StaffColumns.h"

#include <QtTest>

namespace {

const QString kKim = QStringLiteral("01011111111");
constexpr qint64 kStoreX = 315'000;
constexpr qint64 kStoreY = 549'000;

HistoryOptions Options()
{
    HistoryOptions o;
    o.flushMs = 20;
    o.retryMs = 100;
    o.minMoveM = 0;
    return o;
}

// Reports of one member on the window's list, on a hand-driven clock that starts at start
// (the real time at first, so the rounds are today's) and is the wall clock too.
struct Member {
    StaffListModel* list;
    qint64 now;
    Member(StaffListModel* l, qint64 start) : list(l), now(start)
    {
        list->setClock([this] { return now; });
        list->setWallClock([this] { return now; });
        list->setStorePosition(kStoreX, kStoreY);
    }
    void at(qint64 dx, qint64 dy, qint64 afterMs = 2000)
    {
        now += afterMs;
        int row = list->find(kKim);
        if (row < 0) {
            row = 0;
            list->setText(row, StaffColumn::Name, QStringLiteral("김배달"));
            list->setText(row, StaffColumn::Phone, kKim);
        }
        list->setText(row, StaffColumn::X, QString::number(kStoreX + dx));
        list->setText(row, StaffColumn::Y, QString::number(kStoreY + dy));
        list->markReported(row);
    }
    // Out 1 km east at 36 km/h, a customer's stop, and back into the store.
    void round()
    {
        for (int m = 20; m <= 1000; m += 20)
            at(m, 0);
        for (int s = 0; s < 20; ++s)
            at(1000, 0);
        for (int m = 980; m >= 0; m -= 20)
            at(m, 0);
    }
    QString rounds() const { return list->text(list->find(kKim), StaffColumn::Rounds); }
};

} // namespace

class TestDayRounds : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void roundsAreKeptAndCountedAfterRestart()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("history.db"));
        qint64 restartAt = 0;
        {
            MonitorFixture f;
            auto recorder = std::make_unique<HistoryRecorder>(path, Options());
            f.view->watchHistory(recorder.get(), path);
            Member kim(f.view->staffList, QDateTime::currentMSecsSinceEpoch());
            kim.at(0, 0);
            kim.round();
            kim.round();
            QCOMPARE(kim.rounds(), QStringLiteral("2"));
            // The arrivals say which delivery of the day they closed.
            QTRY_VERIFY(f.view->eventLog()->model()->rowCount() > 0);
            QStringList arrivals;
            const EventLogModel* log = f.view->eventLog()->model();
            for (int row = 0; row < log->rowCount(); ++row)
                if (log->event(row).kind == StaffEvent::arrived())
                    arrivals << log->event(row).text;
            QCOMPARE(arrivals.size(), 2);
            QVERIFY2(arrivals.at(0).startsWith(QStringLiteral("매장 도착 · 2번째 배달 ")), qPrintable(arrivals.at(0)));
            QVERIFY2(arrivals.at(1).startsWith(QStringLiteral("매장 도착 · 1번째 배달 ")), qPrintable(arrivals.at(1)));
            // Out again when the window closes: that round is under way, nobody's delivery yet,
            // and not a stored round (its positions are stored: the report shows it unfinished).
            for (int m = 20; m <= 300; m += 20)
                kim.at(m, 0);
            f.view->staffList->ClearGridRow(f.view->staffList->find(kKim));
            restartAt = kim.now + 60'000;
            f.view.reset();
            recorder.reset();
        }
        const QDate today = BusinessDay().dayOf(QDateTime::currentMSecsSinceEpoch());
        {
            HistoryReader reader(path);
            QVERIFY(reader.open());
            const QList<HistoryRound> rounds = reader.rounds(today.addDays(-1), today.addDays(1));
            QCOMPARE(rounds.size(), 2);
            QCOMPARE(rounds.at(0).phone, kKim);
            QCOMPARE(rounds.at(0).name, QStringLiteral("김배달"));
            QVERIFY(rounds.at(0).round.finished && rounds.at(1).round.finished);
            QCOMPARE(rounds.at(0).round.stops.size(), 1);
            // From where the member left the store's point to where they came back to it.
            QVERIFY2(std::abs(rounds.at(0).round.distanceM - 1980) < 80, qPrintable(QString::number(rounds.at(0).round.distanceM)));
            QCOMPARE(reader.finishedRoundCounts(today).value(kKim), 2);
            QCOMPARE(reader.events(0, QDateTime::currentMSecsSinceEpoch() + 3'600'000, {StaffEvent::arrived()}).size(), 2);
        }
        // After a restart the member's count goes on from the day's two, read from the
        // stored positions in the background.
        MonitorFixture again;
        Member kim(again.view->staffList, restartAt);
        HistoryRecorder recorder(path, Options());
        again.view->watchHistory(&recorder, path);
        QSignalSpy seeded(again.view->daySeeder(), &DaySeeder::seeded);
        QVERIFY(seeded.wait());
        kim.at(0, 0);
        QCOMPARE(kim.rounds(), QStringLiteral("2"));
        kim.round();
        QCOMPARE(kim.rounds(), QStringLiteral("3"));
    }
};

RIDEWATCH_BROWSER_TEST_MAIN(TestDayRounds)
#include "tst_day_rounds.moc"
