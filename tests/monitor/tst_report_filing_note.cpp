// What the operator hears of the day's report filed into report_folder, on a monitor window
// over a real history file: a folder that is missing is said in red in the status bar and
// once in the event log however often it is tried again; once the folder is there, the
// stored day is filed, the status bar and the log say so, and the trouble is gone.

#include "tests/monitor/MonitorFixture.h"
#include "tests/monitor/StoredDay.h"

#include "common/Session.h"
#include "monitor/events/EventLogDock.h"
#include "monitor/events/EventLogModel.h"

#include <QDir>
#include <QLabel>

namespace {

int Rows(MonitorView& v, const QString& kind)
{
    const EventLogModel* log = v.eventLog()->model();
    int n = 0;
    for (int row = 0; row < log->rowCount(); ++row)
        n += log->event(row).kind == kind ? 1 : 0;
    return n;
}

} // namespace

class TestReportFilingNote : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aMissingFolderIsToldThenTheDayIsFiled()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("reports"));
        const QString historyFile = dir.filePath(QStringLiteral("history.db"));
        HistoryOptions options;
        options.flushMs = 20;
        HistoryRecorder recorder(historyFile, options);
        // A member's noon on the last ended business day, stored.
        const QDate day = LastEndedDay();
        QVERIFY(StoreNoonOf(recorder, historyFile, day));

        MonitorFixture f(0, [&](AppConfig& c) { c.report_folder = folder; });
        Session session;
        session.UserId = QStringLiteral("store1");
        f.view->setSession(session);
        f.view->watchHistory(&recorder, historyFile);
        ReportFiling* filing = f.view->reportFiling();
        QVERIFY(filing);
        QLabel* note = f.view->reportNote;
        QTRY_VERIFY_WITH_TIMEOUT(note->isVisible(), 5000);
        QVERIFY2(note->text().contains(QStringLiteral("리포트 폴더가 없습니다")), qPrintable(note->text()));
        QVERIFY(note->text().contains(day.toString(Qt::ISODate)));
        QVERIFY(note->styleSheet().contains(QStringLiteral("#b00020")));
        QTRY_COMPARE_WITH_TIMEOUT(Rows(*f.view, StaffEvent::reportFailed()), 1, 5000);
        // Tried again: still said, but told in the log once.
        for (int i = 0; i < 2; ++i) {
            filing->check();
            QTRY_VERIFY(!filing->busy());
        }
        QTest::qWait(100);
        QVERIFY(note->isVisible());
        QCOMPARE(Rows(*f.view, StaffEvent::reportFailed()), 1);

        // The folder is made: the next check files the day.
        QVERIFY(QDir().mkpath(folder));
        filing->check();
        const QString csv = QStringLiteral("store1_%1.csv").arg(day.toString(Qt::ISODate));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(QDir(folder).filePath(csv)).isFile(), 20'000);
        QTRY_COMPARE_WITH_TIMEOUT(note->text(), QStringLiteral("리포트 저장: %1").arg(day.toString(Qt::ISODate)), 5000);
        QVERIFY(!note->styleSheet().contains(QStringLiteral("#b00020")));
        QVERIFY(note->toolTip().contains(QDir::toNativeSeparators(QDir(folder).filePath(csv))));
        QTRY_COMPARE_WITH_TIMEOUT(Rows(*f.view, StaffEvent::reportFiled()), 1, 5000);
        QCOMPARE(EventLogModel::kindLabel(StaffEvent::reportFiled()), QStringLiteral("리포트 저장"));
    }
};

RIDEWATCH_BROWSER_TEST_MAIN(TestReportFilingNote)
#include "tst_report_filing_note.moc"
