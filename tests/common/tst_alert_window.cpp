// The pop-up alert: how it shows the saved-position notice, and that it fades and forgets it.

#include "platform/AlertWindow.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QtTest>

namespace {
// Drives an AlertWindow through ShowAlert, addMessage and showAlert, then reads back its text,
// flags, geometry and opacity. Each test builds its own window, so nothing carries over between
// them. The display and fade times are set before showing: short where the test waits for the
// window to vanish, long where it must catch the fade halfway.
const QString kTitle = QStringLiteral("위치설정");
const QString kText = QStringLiteral("저장되었습니다.");
const QString kShown = QStringLiteral("<P align=\"center\"></P>[위치설정]<br/><br/>저장되었습니다.<br/>");
} // namespace

class TestAlertWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void showsTheMessage();
    void fadesHidesAndForgets();
    void newAlertDuringFadeStartsOver();
};

void TestAlertWindow::showsTheMessage()
{
    AlertWindow alert;
    QCOMPARE(alert.displayMilliseconds(), 5000);
    ShowAlert(&alert, kTitle, kText);
    QVERIFY(alert.isVisible());
    QCOMPARE(alert.shownText(), kShown);
    QCOMPARE(alert.messageLabel->textFormat(), Qt::RichText);
    const Qt::WindowFlags flags = alert.windowFlags();
    QVERIFY(flags.testFlag(Qt::FramelessWindowHint));
    QVERIFY(!flags.testFlag(Qt::WindowStaysOnTopHint));
    QCOMPARE(alert.windowType(), Qt::Tool);
    QCOMPARE(alert.width(), 300);
    QVERIFY(alert.height() >= alert.messageLabel->heightForWidth(alert.messageLabel->width()));
    QCOMPARE(alert.windowOpacity(), 1.0);
    const QPoint screenCentre = QGuiApplication::primaryScreen()->availableGeometry().center();
    // QRect::center() rounds to whole pixels, so an even-sized window can be one pixel off on each
    // axis; manhattanLength() adds the two axes, hence 2.
    QVERIFY((alert.geometry().center() - screenCentre).manhattanLength() <= 2);
}

void TestAlertWindow::fadesHidesAndForgets()
{
    AlertWindow alert;
    alert.setDisplayMilliseconds(30);
    alert.setFadeMilliseconds(60);
    ShowAlert(&alert, kTitle, kText);
    QVERIFY(alert.isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!alert.isVisible(), 3000);
    QCOMPARE(alert.shownText(), QString());
    QVERIFY(alert.messageLabel->text().isEmpty());

    // The next alert shows its own message only: the first was deleted once shown.
    alert.addMessage(QStringLiteral("second"));
    alert.showAlert();
    QCOMPARE(alert.shownText(), QStringLiteral("second"));
    QCOMPARE(alert.windowOpacity(), 1.0);
}

void TestAlertWindow::newAlertDuringFadeStartsOver()
{
    AlertWindow alert;
    alert.setDisplayMilliseconds(10);
    // The long fade keeps the window visible but partly transparent when the second alert arrives.
    alert.setFadeMilliseconds(5000);
    ShowAlert(&alert, kTitle, kText);
    QTRY_VERIFY_WITH_TIMEOUT(alert.windowOpacity() < 0.99, 3000);
    alert.setDisplayMilliseconds(60000);
    ShowAlert(&alert, kTitle, QStringLiteral("again"));
    QCOMPARE(alert.windowOpacity(), 1.0);
    // A first fade still running would lower the opacity again during this wait; with 60 seconds
    // of display time the second alert cannot begin its own.
    QTest::qWait(100);
    QVERIFY(alert.isVisible());
    QCOMPARE(alert.windowOpacity(), 1.0);
    QVERIFY(alert.shownText().contains(QStringLiteral("again")));
}

QTEST_MAIN(TestAlertWindow)
#include "tst_alert_window.moc"
