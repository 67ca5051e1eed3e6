// The status bar of a monitor on an office database says which part it plays: "기록 중" while
// it records for the store, "기록: 다른 모니터" while another monitor does, and it changes when
// the other one stops; with report_folder, only the monitor that records files the ended day's
// report, and the one taking over files it. The server is a real PostgreSQL server the test
// starts.

#include "tests/monitor/MonitorFixture.h"
#include "tests/monitor/StoredDay.h"

#include "common/Session.h"
#include "history/core/HistoryRecorder.h"
#include "tests/support/PgTestServer.h"

#include <QLabel>

namespace {

// Another monitor takes over within a second of the one that records stopping.
HistoryOptions QuickTakeover()
{
    HistoryOptions options;
    options.takeoverMs = 1000;
    options.retryFirstMs = 200;
    options.flushMs = 20;
    return options;
}

// The other monitor's recorder, once it records for the store; none when it does not.
std::unique_ptr<HistoryRecorder> RecorderThatRecords(const HistoryPlace& place, const HistoryOptions& options)
{
    auto recorder = std::make_unique<HistoryRecorder>(place, options);
    QSignalSpy role(recorder.get(), &HistoryRecorder::recordingChanged);
    if (!role.wait(5000) || !role.constLast().at(0).toBool())
        return nullptr;
    return recorder;
}

} // namespace

class TestOfficeStatus : public QObject {
    Q_OBJECT

    PgTestServer m_server;
    int m_databases = 0;

    // store1's history in a database of its own on the test's server.
    HistoryPlace newOffice(QString* why)
    {
        const QString name = QStringLiteral("office_%1").arg(++m_databases);
        if (!m_server.createDatabase(name, why))
            return {};
        return HistoryPlace::onServer(m_server.connectionString(name), QStringLiteral("store1"));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QString why;
        QVERIFY2(m_server.start(&why), qPrintable(why));
    }

    void theStatusBarSaysWhoRecords()
    {
        QString why;
        const HistoryPlace place = newOffice(&why);
        QVERIFY2(!place.isEmpty(), qPrintable(why));
        const HistoryOptions options = QuickTakeover();
        auto other = RecorderThatRecords(place, options);
        QVERIFY(other);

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

    void onlyTheMonitorThatRecordsFilesTheDay()
    {
        QString why;
        const HistoryPlace place = newOffice(&why);
        QVERIFY2(!place.isEmpty(), qPrintable(why));
        const HistoryOptions options = QuickTakeover();
        // The other monitor records, and stored a member's noon on the last ended day.
        auto other = RecorderThatRecords(place, options);
        QVERIFY(other);
        const QDate day = LastEndedDay();
        QVERIFY(StoreNoonOf(*other, place, day));

        QTemporaryDir folder;
        MonitorFixture f(0, [&](AppConfig& c) { c.report_folder = folder.path(); });
        Session session;
        session.UserId = QStringLiteral("store1");
        f.view->setSession(session);
        HistoryRecorder mine(place, options);
        f.view->watchHistory(&mine, place);
        QVERIFY(f.view->reportFiling());
        QTRY_COMPARE_WITH_TIMEOUT(f.view->recordingNote->text(), QStringLiteral("기록: 다른 모니터"), 5000);
        const QStringList paths = f.view->reportFiling()->pathsOf(day);
        QCOMPARE(QFileInfo(paths.at(0)).fileName(), QStringLiteral("store1_%1.csv").arg(day.toString(Qt::ISODate)));
        // While the other records, this one files nothing.
        QTest::qWait(1500);
        QVERIFY(!f.view->reportFiling()->busy());
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList());

        // The other stops: this one takes over and files the day.
        other.reset();
        QTRY_COMPARE_WITH_TIMEOUT(f.view->recordingNote->text(), QStringLiteral("기록 중"), 10'000);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(paths.at(1)).isFile(), 20'000);
        QVERIFY(QFileInfo(paths.at(0)).isFile());
        QFile csv(paths.at(0));
        QVERIFY(csv.open(QIODevice::ReadOnly));
        QVERIFY(csv.readAll().contains(QStringLiteral("김배달").toUtf8()));
        QTRY_COMPARE_WITH_TIMEOUT(f.view->reportNote->text(),
                                  QStringLiteral("리포트 저장: %1").arg(day.toString(Qt::ISODate)), 5000);
        QVERIFY(f.view->reportNote->isVisible());
    }
};

RIDEWATCH_BROWSER_TEST_MAIN(TestOfficeStatus)
#include "tst_office_status.moc"
