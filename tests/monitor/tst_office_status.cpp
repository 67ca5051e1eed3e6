// The status bar of a monitor on an office database says which part it plays: "기록 중" while
// it records for the store, "기록: 다른 모니터" while another monitor does, and it changes when
// the other one stops. The server is a real PostgreSQL server the test starts.

#include "tests/monitor/MonitorFixture.h"

#include "history/core/HistoryRecorder.h"
#include "tests/support/PgTestServer.h"

#include <QLabel>

class TestOfficeStatus : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theStatusBarSaysWhoRecords()
    {
        PgTestServer server;
        QString why;
        QVERIFY2(server.start(&why), qPrintable(why));
        QVERIFY2(server.createDatabase(QStringLiteral("office"), &why), qPrintable(why));
        const HistoryPlace place = HistoryPlace::onServer(server.connectionString(QStringLiteral("office")),
                                                          QStringLiteral("store1"));
        HistoryOptions options;
        options.takeoverMs = 1000;
        options.retryFirstMs = 200;
        auto other = std::make_unique<HistoryRecorder>(place, options);
        QSignalSpy otherRole(other.get(), &HistoryRecorder::recordingChanged);
        QVERIFY(otherRole.wait(5000));

        MonitorFixture f;
        HistoryRecorder mine(place, options);
        f.view->watchHistory(&mine, place);
        QTRY_VERIFY_WITH_TIMEOUT(f.view->recordingNote->isVisible(), 5000);
        QCOMPARE(f.view->recordingNote->text(), QStringLiteral("기록: 다른 모니터"));
        other.reset();
        QTRY_COMPARE_WITH_TIMEOUT(f.view->recordingNote->text(), QStringLiteral("기록 중"), 5000);
        QVERIFY(f.view->recordingNote->isVisible());
        QVERIFY(f.view->historyNote->isHidden());
        // Inside the window, wide enough for its text: the help beside it gives way.
        QLabel* note = f.view->recordingNote;
        auto inView = [&] { return QRect(note->mapTo(f.view.get(), QPoint(0, 0)), note->size()); };
        QTRY_VERIFY(f.view->rect().contains(inView()) && note->width() >= note->fontMetrics().horizontalAdvance(note->text()));
        QVERIFY2(f.view->rect().contains(inView()), qPrintable(QStringLiteral("%1,%2 %3x%4").arg(inView().x()).arg(inView().y()).arg(inView().width()).arg(inView().height())));
    }
};

RIDEWATCH_BROWSER_TEST_MAIN(TestOfficeStatus)
#include "tst_office_status.moc"
