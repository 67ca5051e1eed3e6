// The event log over a real history: on one PC a mark made with "확인" is kept in the file and
// shown again after a restart; on an office's PostgreSQL server (started by the test) two
// monitors of one store show the same stored events, and a mark made on one shows on the
// other within a second, with who made it and on which computer.

#include "history/core/HistoryRecorder.h"
#include "monitor/events/EventLogDock.h"
#include "monitor/events/EventLogFeed.h"
#include "monitor/events/EventLogModel.h"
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

    Monitor(const HistoryPlace& place, const QString& login, const QString& host)
        : feed(new EventLogFeed(QString(), [](const QString&) {}, [](qint64) { return false; }, &window)),
          recorder(std::make_unique<HistoryRecorder>(place, Quick()))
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

    void twoMonitorsShareTheLogAndItsMarks()
    {
        PgTestServer server;
        QString why;
        QVERIFY2(server.start(&why), qPrintable(why));
        QVERIFY2(server.createDatabase(QStringLiteral("office"), &why), qPrintable(why));
        const HistoryPlace place = HistoryPlace::onServer(server.connectionString(QStringLiteral("office")),
                                                          QStringLiteral("store1"));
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
