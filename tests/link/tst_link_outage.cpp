// An accepted link that drops, over a real loopback server: the connection panel counts down
// to the next attempt and says since when and how often it tried, a click on it reconnects at
// once, and the link reports the drop and the return once each. A link the server never
// accepted, or refused, keeps the panel as it was and reports nothing.

#include "LinkRig.h"
#include "LoopbackServer.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

namespace {

const QByteArray Conn = "CONN|abc|0||abc\n";
const QByteArray Accept = "CONN|abc|1||abc|1\n";
const QString Caption = QStringLiteral("서버연결");

// The down-since time and the attempt count the panel's tooltip gives.
struct ToolTipFacts {
    QDateTime since;
    int attempts = -1;
};

ToolTipFacts ReadToolTip(const QString& toolTip)
{
    static const QRegularExpression since(QStringLiteral("^끊긴 시각: (.+)$"), QRegularExpression::MultilineOption);
    static const QRegularExpression attempts(QStringLiteral("^재연결 시도: (\\d+)회$"),
                                             QRegularExpression::MultilineOption);
    ToolTipFacts facts;
    const QRegularExpressionMatch s = since.match(toolTip);
    if (s.hasMatch())
        facts.since = QDateTime::fromString(s.captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const QRegularExpressionMatch a = attempts.match(toolTip);
    if (a.hasMatch())
        facts.attempts = a.captured(1).toInt();
    return facts;
}

// A link accepted by the server, with the window holding the panel on screen.
struct AcceptedLink {
    LoopbackServer server;
    LinkRig rig{LinkConfig(server.port())};
    QSignalSpy dropped{rig.link.get(), &ServerLink::linkDropped};
    QSignalSpy restored{rig.link.get(), &ServerLink::linkRestored};

    bool open()
    {
        rig.window.show();
        if (!QTest::qWaitForWindowExposed(&rig.window))
            return false;
        rig.link->ConnectToServer();
        if (!QTest::qWaitFor([&] { return server.lastReceived() == Conn; }))
            return false;
        server.send(Accept);
        return QTest::qWaitFor([&] { return rig.session.ServerAccepted; });
    }
    // The n-th connection has come and sent its CONN line.
    bool opened(int n)
    {
        return QTest::qWaitFor([&] { return server.clients.size() == n && server.lastReceived() == Conn; });
    }
    void click() { QTest::mouseClick(rig.panel, Qt::LeftButton); }
    QString text() const { return rig.panel->text(); }
};

} // namespace

class TestLinkOutage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void countdownWhileDown();
    void clickReconnectsAtOnce();
    void attemptsWhileTheServerIsAway();
    void lostAgainBeforeTheAnswerIsTheSameOutage();
    void refusedOnReconnectEndsTheOutage();
    void linkNotDown_data();
    void linkNotDown();
};

void TestLinkOutage::countdownWhileDown()
{
    AcceptedLink link;
    QVERIFY(link.open());
    QCOMPARE(link.text(), Caption);
    QCOMPARE(link.rig.panel->toolTip(), QString());

    // Timer_Socket's second shows as "1초" from start to end; a longer wait shows the steps.
    link.rig.link->Timer_Socket->setInterval(2500);
    const QDateTime before = QDateTime::currentDateTime().addMSecs(-999);
    link.server.dropLast();
    QTRY_COMPARE(link.text(), QStringLiteral("재연결 3초"));
    const QDateTime after = QDateTime::currentDateTime();
    QCOMPARE(link.rig.panel->stateColor(), QColor(Qt::red));
    const ToolTipFacts facts = ReadToolTip(link.rig.panel->toolTip());
    QVERIFY2(facts.since >= before && facts.since <= after, qPrintable(link.rig.panel->toolTip()));
    QCOMPARE(facts.attempts, 0);
    QCOMPARE(link.rig.panel->cursor().shape(), Qt::PointingHandCursor);

    // The next refresh comes when the rounded-up seconds change (2 seconds before the attempt),
    // not a second later.
    QVERIFY(link.rig.panel->countdownTimer()->isActive());
    const int tick = link.rig.panel->countdownTimer()->remainingTime();
    const int attempt = link.rig.link->Timer_Socket->remainingTime();
    QVERIFY2(qAbs(tick - (attempt - 2000)) <= 20, qPrintable(QStringLiteral("%1 %2").arg(tick).arg(attempt)));
    QTRY_COMPARE_WITH_TIMEOUT(link.text(), QStringLiteral("재연결 2초"), 1000);
    QVERIFY(link.rig.link->Timer_Socket->isActive());
    QCOMPARE(link.server.clients.size(), 1);
}

void TestLinkOutage::clickReconnectsAtOnce()
{
    AcceptedLink link;
    QVERIFY(link.open());
    QCOMPARE(link.rig.link->Timer_Socket->interval(), 1000);
    link.server.dropLast();
    QTRY_COMPARE(link.text(), QStringLiteral("재연결 1초"));
    QVERIFY(link.rig.link->Timer_Socket->isActive());

    QElapsedTimer sinceClick;
    sinceClick.start();
    link.click();
    QVERIFY(!link.rig.link->Timer_Socket->isActive());
    QCOMPARE(link.text(), QStringLiteral("연결중"));
    QTRY_COMPARE(link.server.clients.size(), 2);
    QVERIFY2(sinceClick.elapsed() < 1000, "the new connection came without Timer_Socket");
    QVERIFY(link.opened(2));

    // While the attempt waits for the server's answer, another click leaves it alone.
    link.click();
    QTest::qWait(100);
    QCOMPARE(link.server.clients.size(), 2);
    QCOMPARE(link.server.last()->state(), QAbstractSocket::ConnectedState);
    QCOMPARE(link.text(), QStringLiteral("연결중"));
    QCOMPARE(ReadToolTip(link.rig.panel->toolTip()).attempts, 1);

    link.server.send(Accept);
    QTRY_COMPARE(link.rig.panel->stateColor(), QColor(Qt::blue));
    QCOMPARE(link.text(), Caption);
    QCOMPARE(link.rig.panel->toolTip(), QString());
    QCOMPARE(link.rig.panel->cursor().shape(), Qt::ArrowCursor);

    // Back up, a click is no reconnection.
    link.click();
    QTest::qWait(100);
    QCOMPARE(link.server.clients.size(), 2);
    QCOMPARE(link.server.last()->state(), QAbstractSocket::ConnectedState);
}

void TestLinkOutage::attemptsWhileTheServerIsAway()
{
    AcceptedLink link;
    QVERIFY(link.open());
    const quint16 port = link.server.port();
    link.rig.link->Timer_Socket->setInterval(60000);  // only the clicks and the handler below try
    link.server.server.close();
    link.server.dropLast();
    QTRY_COMPARE(link.text(), QStringLiteral("재연결 60초"));
    QCOMPARE(link.dropped.size(), 1);

    // Each refused attempt is counted and the countdown starts anew.
    for (int attempt = 1; attempt <= 3; ++attempt) {
        link.click();
        QTRY_COMPARE(link.text(), QStringLiteral("재연결 60초"));
        QCOMPARE(ReadToolTip(link.rig.panel->toolTip()).attempts, attempt);
    }
    link.rig.link->Timer_SocketTimer();  // what Timer_Socket runs counts the same
    QTRY_COMPARE(ReadToolTip(link.rig.panel->toolTip()).attempts, 4);
    QTRY_COMPARE(link.text(), QStringLiteral("재연결 60초"));
    QCOMPARE(link.dropped.size(), 1);
    QCOMPARE(link.restored.size(), 0);

    QVERIFY(link.server.server.listen(QHostAddress::LocalHost, port));
    link.click();
    QVERIFY(link.opened(2));
    link.server.send(Accept);
    QTRY_COMPARE(link.restored.size(), 1);
    QCOMPARE(link.restored[0][0].toDateTime(), link.dropped[0][0].toDateTime());
    QCOMPARE(link.restored[0][1].toInt(), 5);
    QCOMPARE(link.text(), Caption);
    QVERIFY(!link.rig.link->outage().isDown());
}

void TestLinkOutage::lostAgainBeforeTheAnswerIsTheSameOutage()
{
    AcceptedLink link;
    QVERIFY(link.open());
    link.server.dropLast();
    QTRY_COMPARE(link.dropped.size(), 1);
    const QDateTime since = link.dropped[0][0].toDateTime();

    link.click();
    QVERIFY(link.opened(2));
    link.server.dropLast();  // before answering: still the same outage, still reconnecting
    QTRY_COMPARE(link.text(), QStringLiteral("재연결 1초"));
    QCOMPARE(link.rig.link->outage().downSince, since);
    QCOMPARE(link.dropped.size(), 1);

    link.click();
    QVERIFY(link.opened(3));
    link.server.send(Accept + Accept);  // a second "1" on the same connection is no return
    QTRY_COMPARE(link.restored.size(), 1);
    QTest::qWait(50);
    QCOMPARE(link.restored.size(), 1);
    QCOMPARE(link.restored[0][1].toInt(), 2);
    QCOMPARE(link.dropped.size(), 1);
}

void TestLinkOutage::refusedOnReconnectEndsTheOutage()
{
    AcceptedLink link;
    QVERIFY(link.open());
    link.server.dropLast();
    QTRY_VERIFY(link.rig.link->outage().isDown());
    link.click();
    QVERIFY(link.opened(2));
    link.server.send("CONN|abc|1||abc|0\n");
    QTRY_COMPARE(link.rig.messages.size(), 1);

    // Given up: the panel is the refused link's, and nothing reconnects.
    QVERIFY(!link.rig.link->outage().isDown());
    QCOMPARE(link.text(), Caption);
    QCOMPARE(link.rig.panel->toolTip(), QString());
    QCOMPARE(link.rig.panel->stateColor(), QColor(Qt::red));
    QCOMPARE(link.restored.size(), 0);
    link.click();
    QTest::qWait(100);
    QCOMPARE(link.server.clients.size(), 2);
    QVERIFY(!link.rig.link->Timer_Socket->isActive());
}

void TestLinkOutage::linkNotDown_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("dropAfterwards");

    QTest::newRow("accepted and up") << Accept << false;
    QTest::newRow("dropped before any answer") << QByteArray() << true;
    QTest::newRow("old version refused") << QByteArray("CONN|abc|1||abc|0\n") << false;
    QTest::newRow("not authorised") << QByteArray("CONN|abc|1||abc|9\n") << false;
}

void TestLinkOutage::linkNotDown()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, dropAfterwards);

    LoopbackServer server;
    LinkRig rig(LinkConfig(server.port()));
    rig.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&rig.window));
    QSignalSpy dropped(rig.link.get(), &ServerLink::linkDropped);
    QSignalSpy restored(rig.link.get(), &ServerLink::linkRestored);
    rig.link->ConnectToServer();
    QTRY_COMPARE(server.lastReceived(), Conn);
    if (!answer.isEmpty()) {
        server.send(answer);
        QTRY_VERIFY(rig.session.ServerAccepted || !rig.messages.isEmpty());
    }
    if (dropAfterwards) {
        server.dropLast();
        QTRY_COMPARE(rig.panel->stateColor(), QColor(Qt::red));
    }

    QTest::mouseClick(rig.panel, Qt::LeftButton);
    QTest::qWait(100);
    QCOMPARE(server.clients.size(), 1);
    QCOMPARE(rig.panel->text(), Caption);
    QCOMPARE(rig.panel->toolTip(), QString());
    QVERIFY(!rig.link->outage().isDown());
    QCOMPARE(dropped.size(), 0);
    QCOMPARE(restored.size(), 0);
}

QTEST_MAIN(TestLinkOutage)
#include "tst_link_outage.moc"
