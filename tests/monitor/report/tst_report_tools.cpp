// "리포트" in the window's top bar: off without a history, saying why; with one, a click or
// Ctrl+R opens the report window beside the main window, and again raises the same one.

#include "tests/monitor/MonitorFixture.h"

#include "history/core/HistoryRecorder.h"
#include "monitor/report/ReportTools.h"
#include "monitor/report/ReportWindow.h"

#include <QPushButton>
#include <QtTest>

class TestReportTools : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void theReportWindowOpensOverTheHistory()
    {
        MonitorFixture f;
        QPushButton* button = f.view->reports()->리포트;
        QVERIFY(!button->isEnabled());
        QVERIFY(button->toolTip().contains(QStringLiteral("history=0")));
        const QString path = f.dir.filePath(QStringLiteral("history.db"));
        HistoryOptions options;
        options.flushMs = 20;
        HistoryRecorder recorder(path, options);
        f.view->watchHistory(&recorder, path);
        QVERIFY(button->isEnabled());
        QVERIFY(button->toolTip().contains(QStringLiteral("Ctrl+R")));
        QVERIFY(!f.view->reports()->reportWindow());
        f.view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.view.get()));
        QTest::keyClick(f.view.get(), Qt::Key_R, Qt::ControlModifier);
        QTRY_VERIFY(f.view->reports()->reportWindow() && f.view->reports()->reportWindow()->isVisible());
        const QPointer<ReportWindow> first = f.view->reports()->reportWindow();
        QVERIFY(first->isWindow());
        QVERIFY(!first->isModal());
        button->click();
        QCOMPARE(f.view->reports()->reportWindow(), first.data());
        f.view->watchHistory(nullptr, QString());
        QVERIFY(!button->isEnabled());
    }
};

RIDEWATCH_BROWSER_TEST_MAIN(TestReportTools)
#include "tst_report_tools.moc"
