// What the operator is told of the link outside the window: the notices on a drop and a
// return with their sound when asked for, the tray tooltip with the staff count, and a
// desktop without a tray (offscreen) that gets no icon and no word about it.

#include "monitor/events/LinkNotifier.h"
#include "monitor/events/TrayStatus.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QWidget>
#include <QtTest>

class TestTrayStatus : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void notices_data();
    void notices();
    void toolTipFollowsTheStaffCount();
    void noTrayOffscreen();
    void programIconIsBuiltIn();
};

void TestTrayStatus::notices_data()
{
    QTest::addColumn<bool>("sound");
    QTest::addColumn<bool>("drop");  // otherwise the return
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("textHas");

    const QStringList dropFacts = {QStringLiteral("08:05:13"), QStringLiteral("끊겼습니다")};
    const QStringList returnFacts = {QStringLiteral("08:05:13"), QStringLiteral("3회"), QStringLiteral("다시 연결되었습니다")};
    QTest::newRow("drop, silent") << false << true << "서버연결 끊김" << dropFacts;
    QTest::newRow("drop, with sound") << true << true << "서버연결 끊김" << dropFacts;
    QTest::newRow("return, silent") << false << false << "서버연결 복구" << returnFacts;
    QTest::newRow("return, with sound") << true << false << "서버연결 복구" << returnFacts;
}

void TestTrayStatus::notices()
{
    QFETCH(bool, sound);
    QFETCH(bool, drop);
    QFETCH(QString, title);
    QFETCH(QStringList, textHas);

    LinkNotifier notifier(sound);
    int sounds = 0;
    notifier.setSoundFunction([&sounds] { ++sounds; });
    QSignalSpy notices(&notifier, &LinkNotifier::notice);
    QList<StaffEvent> events;
    connect(&notifier, &LinkNotifier::linkEvent, this, [&events](const StaffEvent& e) { events.append(e); });
    const QDateTime since(QDate(2026, 12, 16), QTime(8, 5, 13));
    if (drop)
        notifier.linkDropped(since);
    else
        notifier.linkRestored(since, 3);

    QCOMPARE(notices.size(), 1);
    QCOMPARE(notices[0][0].toString(), title);
    const QString text = notices[0][1].toString();
    for (const QString& fact : textHas)
        QVERIFY2(text.contains(fact), qPrintable(text));
    QCOMPARE(notices[0][2].toBool(), drop);
    QCOMPARE(sounds, sound ? 1 : 0);
    // The log hears the same, once, with the link's kind and no member.
    QCOMPARE(events.size(), 1);
    QCOMPARE(events[0].kind, drop ? StaffEvent::linkDropped() : StaffEvent::linkRestored());
    QVERIFY(events[0].phone.isEmpty());
    QVERIFY(!events[0].text.isEmpty());
    if (drop)
        QCOMPARE(events[0].t, since.toMSecsSinceEpoch());
}

void TestTrayStatus::toolTipFollowsTheStaffCount()
{
    LinkNotifier notifier(false);
    QSignalSpy changes(&notifier, &LinkNotifier::toolTipChanged);
    notifier.showStaffCount(QStringLiteral("0 명"));
    notifier.showStaffCount(QStringLiteral("12 명"));
    notifier.showStaffCount(QStringLiteral("12 명"));
    QCOMPARE(changes.size(), 2);
    QCOMPARE(changes[1][0].toString(), QStringLiteral("ridewatch — 12 명"));
    QCOMPARE(notifier.toolTip(), QStringLiteral("ridewatch — 12 명"));
}

void TestTrayStatus::noTrayOffscreen()
{
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
    QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
    QWidget window;
    LinkNotifier notifier(true);
    int sounds = 0;
    notifier.setSoundFunction([&sounds] { ++sounds; });
    TrayStatus tray(notifier, &window);
    QCOMPARE(tray.icon(), nullptr);
    QVERIFY(tray.findChildren<QSystemTrayIcon*>().isEmpty());

    // The notices still go out (to nobody) and the sound still plays.
    notifier.showStaffCount(QStringLiteral("3 명"));
    notifier.linkDropped(QDateTime::currentDateTime());
    notifier.linkRestored(QDateTime::currentDateTime(), 1);
    QCOMPARE(sounds, 2);
}

void TestTrayStatus::programIconIsBuiltIn()
{
    const QIcon icon = TrayStatus::programIcon();
    QVERIFY(!icon.isNull());
    const QList<QSize> sizes = icon.availableSizes();
    QVERIFY(sizes.contains(QSize(16, 16)));
    QVERIFY(sizes.contains(QSize(64, 64)));
}

QTEST_MAIN(TestTrayStatus)
#include "tst_tray_status.moc"
