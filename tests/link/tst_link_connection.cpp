// The link over a real loopback connection: the opening line, the answers it sends,
// reconnecting, encodings, and text that arrives in odd pieces.

#include "LinkRig.h"
#include "LoopbackServer.h"

#include "link/LineClient.h"
#include "link/MapScripts.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QStringEncoder>
#include <QTimer>
#include <QtTest>

#include <memory>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const QByteArray Conn = "CONN|abc|0||abc\n";

} // namespace

class TestLinkConnection : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void encodings_data();
    void encodings();
    void reconnectRules_data();
    void reconnectRules();
    void refusalMessageWhileTheLinkIsReopened();
    void unreachableServerIsRetriedWithoutBlocking();
    void connectGivesUpAfterItsTimeOut();
    void disconnectStopsRetrying();
    void overlongRunThenGoodLine();
    void lineSplitAcrossSmallWrites();
    void manyLinesInOneWrite();
    void centreAnswer_data();
    void centreAnswer();
};

void TestLinkConnection::encodings_data()
{
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<QString>("userId");

    QTest::newRow("utf-8") << "utf-8" << "abc";
    QTest::newRow("cp949") << "cp949" << "abc";
    QTest::newRow("cp949 Korean ID") << "cp949" << "김";
}

void TestLinkConnection::encodings()
{
    QFETCH(QString, encoding);
    QFETCH(QString, userId);

    LoopbackServer server;
    LinkRig rig(LinkConfig(server.port(), encoding));
    rig.session.UserId = userId;
    QStringEncoder wire(encoding == QLatin1String("cp949") ? "CP949" : "UTF-8");

    rig.link->ConnectToServer();
    const QByteArray conn = wire.encode(QStringLiteral("CONN|%1|0||%1\n").arg(userId));
    QTRY_COMPARE(server.lastReceived(), conn);

    server.send(wire.encode(QStringLiteral("ZM0001|x|0||01000000001|김철수|314885|548917|1\n")));
    QTRY_COMPARE(rig.cell(0, 1), QStringLiteral("김철수"));
}

void TestLinkConnection::reconnectRules_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QByteArray>("replyLine");
    QTest::addColumn<bool>("reconnects");

    QTest::newRow("accepted, then dropped") << QByteArray("CONN|abc|1||abc|1\n") << QByteArray() << true;
    QTest::newRow("dropped before any answer") << QByteArray() << QByteArray() << false;
    QTest::newRow("old version refused") << QByteArray("CONN|abc|1||abc|0\n") << QByteArray() << false;
    QTest::newRow("not authorised") << QByteArray("CONN|abc|1||abc|9\n") << QByteArray("DISCONN|abc|1||abc\n")
                                    << false;
}

void TestLinkConnection::reconnectRules()
{
    QFETCH(QByteArray, answer);
    QFETCH(QByteArray, replyLine);
    QFETCH(bool, reconnects);

    LoopbackServer server;
    LinkRig rig(LinkConfig(server.port()));
    bool replySeenBeforeMessage = false;
    rig.onMessage = [&] {
        // Like the real modal message, this waits with the event loop running.
        (void)QTest::qWaitFor([&] { return server.lastReceived().endsWith(replyLine); }, 2000);
        replySeenBeforeMessage = server.lastReceived() == Conn + replyLine;
    };

    rig.link->ConnectToServer();
    QTRY_COMPARE(server.lastReceived(), Conn);
    if (!answer.isEmpty()) {
        server.send(answer);
        QTRY_VERIFY(rig.session.ServerAccepted || !rig.messages.isEmpty());
    }
    if (!replyLine.isEmpty())
        QVERIFY(replySeenBeforeMessage);
    QCOMPARE(rig.panel->stateColor(), rig.session.ServerAccepted ? QColor(Qt::blue) : QColor(Qt::red));

    if (!rig.messages.isEmpty()) {
        // A refusal closes the link itself; nothing reopens it. Every way back goes through
        // Timer_Socket: on a 5 ms interval, a wrong attempt shows well within the wait.
        QTRY_COMPARE(server.last()->state(), QAbstractSocket::UnconnectedState);
        rig.link->Timer_Socket->setInterval(5);
        QTest::qWait(200);
        QCOMPARE(server.clients.size(), 1);
        QVERIFY(!rig.link->Timer_Socket->isActive());
        return;
    }
    rig.panel->setStateColor(Qt::green);  // to see the drop turn it red
    QElapsedTimer sinceDrop;
    sinceDrop.start();
    server.dropLast();
    QTRY_COMPARE(rig.panel->stateColor(), QColor(Qt::red));

    if (reconnects) {
        QTRY_COMPARE_WITH_TIMEOUT(server.clients.size(), 2, 4000);
        QVERIFY2(sinceDrop.elapsed() >= 900, "the new attempt waits for Timer_Socket");
        QTRY_COMPARE(server.lastReceived(), Conn);
        QCOMPARE(rig.panel->stateColor(), QColor(Qt::red));  // blue only on a new "1"
        server.send("CONN|abc|1||abc|1\n");
        QTRY_COMPARE(rig.panel->stateColor(), QColor(Qt::blue));
    } else {
        // Timer_Socket is the only way back to the server: not armed, no new attempt. The short
        // wait shows that none is made at once either.
        QVERIFY(!rig.link->Timer_Socket->isActive());
        QTest::qWait(200);
        QCOMPARE(server.clients.size(), 1);
        QVERIFY(!rig.link->Timer_Socket->isActive());
    }
}

void TestLinkConnection::refusalMessageWhileTheLinkIsReopened()
{
    // Accepted earlier, refused now: the link is closed before the message opens, so a drop
    // while it is open reconnects nothing, and what the old connection sent after the
    // refusal is not handled.
    LoopbackServer server;
    LinkRig rig(LinkConfig(server.port()));
    rig.link->Timer_Socket->setInterval(5);  // the wait itself is tested elsewhere
    rig.link->ConnectToServer();
    QTRY_COMPARE(server.lastReceived(), Conn);
    server.send("CONN|abc|1||abc|1\n");
    QTRY_VERIFY(rig.session.ServerAccepted);

    rig.onMessage = [&] {
        server.dropLast();
        QTest::qWait(200);  // forty reconnection intervals
    };
    server.send("CONN|abc|1||abc|0\nZM0001|x|0||01000000001|Kim|314885|548917|1\n");
    QTRY_COMPARE(rig.messages.size(), 1);
    QCOMPARE(server.clients.size(), 1);
    QCOMPARE(rig.session.ServerAccepted, false);
    QCOMPARE(rig.cell(0, 2), QString());
}

void TestLinkConnection::unreachableServerIsRetriedWithoutBlocking()
{
    ClosedPort closed;
    QVERIFY(closed.port() != 0);
    LinkRig rig(LinkConfig(closed.port()));
    rig.panel->setStateColor(Qt::blue);
    QCOMPARE(rig.link->Timer_Socket->interval(), 1000);
    // Each failed attempt is retried on Timer_Socket and only on it: counted against its
    // expiries, an attempt made at once (a tight loop) or never shows whatever the machine's
    // load, and a shorter interval only makes the run quicker.
    rig.link->Timer_Socket->setInterval(100);
    int expiries = 0;
    connect(rig.link->Timer_Socket, &QTimer::timeout, [&] { ++expiries; });
    // Turns of the event loop between two failures: the window kept responding.
    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(10);
    struct Failure {
        int expiriesBefore;
        bool retryArmed;
        int ticksSincePrevious;
    };
    QList<Failure> failures;
    // Connected after the link's own handler, so it sees what that handler left.
    connect(rig.link->IPPort_Map, &LineClient::connectFailed, [&] {
        failures.append({expiries, rig.link->Timer_Socket->isActive(), ticks});
        ticks = 0;
    });

    rig.link->ConnectToServer();
    QTRY_VERIFY_WITH_TIMEOUT(failures.size() >= 4, 30000);
    for (qsizetype n = 0; n < failures.size(); ++n) {
        const Failure& f = failures.at(n);
        QCOMPARE(f.expiriesBefore, int(n));  // attempt n + 1 came from the timer's n-th expiry
        QVERIFY(f.retryArmed);
        if (n > 0)
            QVERIFY2(f.ticksSincePrevious > 0, qPrintable(QString::number(n)));
    }
    QCOMPARE(rig.panel->stateColor(), QColor(Qt::blue));  // a failed attempt changes nothing shown
    QVERIFY(rig.messages.isEmpty());

    LoopbackServer server(closed);
    QVERIFY(server.server.isListening());
    QTRY_COMPARE_WITH_TIMEOUT(server.lastReceived(), Conn, 10000);
}

void TestLinkConnection::connectGivesUpAfterItsTimeOut()
{
    // A listener whose accept queue is full drops further handshakes: the attempt hangs.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    QVERIFY(listener >= 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    QVERIFY(::bind(listener, reinterpret_cast<sockaddr*>(&address), length) == 0);
    QVERIFY(::listen(listener, 0) == 0);
    QVERIFY(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0);
    const quint16 port = ntohs(address.sin_port);
    std::vector<std::unique_ptr<QTcpSocket>> queue;
    for (int i = 0; i < 3; ++i) {
        queue.push_back(std::make_unique<QTcpSocket>());
        queue.back()->connectToHost(QHostAddress::LocalHost, port);
    }
    QTest::qWait(200);

    LinkRig rig(LinkConfig(port));
    rig.link->IPPort_Map->setConnectTimeout(300);
    QSignalSpy failures(rig.link->IPPort_Map, &LineClient::connectFailed);
    QElapsedTimer clock;
    clock.start();
    rig.link->ConnectToServer();
    QTRY_COMPARE_WITH_TIMEOUT(failures.size(), 1, 2000);
    QVERIFY(clock.elapsed() >= 250);
    QVERIFY(rig.link->Timer_Socket->isActive());
    rig.link->Disconnect();
    ::close(listener);
}

void TestLinkConnection::disconnectStopsRetrying()
{
    LoopbackServer server;
    LinkRig rig(LinkConfig(server.port()));
    rig.link->ConnectToServer();
    QTRY_COMPARE(server.lastReceived(), Conn);
    server.send("CONN|abc|1||abc|1\n");
    QTRY_VERIFY(rig.session.ServerAccepted);
    rig.panel->setStateColor(Qt::green);

    rig.link->Disconnect();
    QTRY_COMPARE(server.last()->state(), QAbstractSocket::UnconnectedState);
    // Timer_Socket is the only way back to the server.
    QVERIFY(!rig.link->Timer_Socket->isActive());
    QTest::qWait(200);
    QVERIFY(!rig.link->Timer_Socket->isActive());
    QCOMPARE(server.clients.size(), 1);
    QCOMPARE(rig.panel->stateColor(), QColor(Qt::green));  // our own close is no lost connection

    // Closing while a new attempt waits for Timer_Socket cancels the attempt.
    rig.link->ConnectToServer();
    QTRY_COMPARE(server.clients.size(), 2);
    QTRY_COMPARE(server.lastReceived(), Conn);
    server.send("CONN|abc|1||abc|1\n");
    QTRY_VERIFY(rig.session.ServerAccepted);
    server.dropLast();
    QTRY_VERIFY(rig.link->Timer_Socket->isActive());
    rig.link->Disconnect();
    QVERIFY(!rig.link->Timer_Socket->isActive());
    QTest::qWait(200);
    QCOMPARE(server.clients.size(), 2);
}

void TestLinkConnection::overlongRunThenGoodLine()
{
    LoopbackServer server;
    LinkRig rig(LinkConfig(server.port()));
    QSignalSpy pieces(rig.link->IPPort_Map, &LineClient::dataIn);
    rig.link->ConnectToServer();
    QTRY_COMPARE(server.lastReceived(), Conn);

    // With a naive cut at every max_line_bytes, the end of the run would pass as a line.
    rig.setStore(QString(), QString());
    const QByteArray run = QByteArray(1024 * 1024, 'x') + "ZM0002|x||111|222";
    server.send(run + "\nZM0001|x|0||01000000001|Kim|314885|548917|1\n");
    QTRY_COMPARE(rig.cell(0, 2), QStringLiteral("01000000001"));
    QCOMPARE(pieces.size(), 2);
    QCOMPARE(pieces[0][1].toBool(), false);
    QCOMPARE(pieces[0][0].toString().size(), rig.config.max_line_bytes);
    QCOMPARE(rig.storeRow(), QStringLiteral("||keep"));
    QVERIFY(rig.map.named(QStringLiteral("addStore")).isEmpty());
}

void TestLinkConnection::lineSplitAcrossSmallWrites()
{
    LoopbackServer server;
    LinkRig rig(LinkConfig(server.port()));
    rig.link->ConnectToServer();
    QTRY_COMPARE(server.lastReceived(), Conn);

    const QByteArray line = QStringLiteral("ZM0001|x|0||01000000001|김철수|314885|548917|1\r\n").toUtf8();
    for (char byte : line) {
        server.send(QByteArray(1, byte));
        QTest::qWait(3);
    }
    QTRY_COMPARE(rig.listRows(), QStringList{QStringLiteral("01000000001|김철수|314885|548917|1")});
}

void TestLinkConnection::manyLinesInOneWrite()
{
    LoopbackServer server;
    LinkRig rig(LinkConfig(server.port()));
    rig.link->ConnectToServer();
    QTRY_COMPARE(server.lastReceived(), Conn);

    QByteArray burst;
    for (int i = 0; i < 1000; ++i)
        burst += QStringLiteral("ZM0001|x|0||0100000%1|직원%1|%2|%3|1\n").arg(i, 4, 10, QLatin1Char('0'))
                     .arg(314000 + i).arg(548000 + i).toUtf8();
    server.send(burst);
    QTRY_COMPARE(rig.count->text(), QStringLiteral("1000 명"));
    QCOMPARE(rig.cell(999, 2), QStringLiteral("01000000999"));
    QCOMPARE(rig.map.named(QStringLiteral("addRider")).size(), 1000);
}

void TestLinkConnection::centreAnswer_data()
{
    QTest::addColumn<QString>("lng");
    QTest::addColumn<QString>("lat");
    QTest::addColumn<bool>("scriptFails");
    QTest::addColumn<bool>("converted");

    QTest::newRow("empty boxes") << "" << "" << false << false;
    QTest::newRow("unreadable longitude") << "abc" << "37.5665" << false << false;
    QTest::newRow("filled boxes") << "126.9780" << "37.5665" << false << true;
    QTest::newRow("decimals cut at six") << "126.9780129" << "37.5665999" << false << true;
    QTest::newRow("page not there") << "126.9780" << "37.5665" << true << false;
}

void TestLinkConnection::centreAnswer()
{
    QFETCH(QString, lng);
    QFETCH(QString, lat);
    QFETCH(bool, scriptFails);
    QFETCH(bool, converted);

    LoopbackServer server;
    LinkRig rig(LinkConfig(server.port()));
    rig.lng->setText(lng);
    rig.lat->setText(lat);
    if (scriptFails)
        rig.map.failing = QStringList{QStringLiteral("<script>")};
    rig.link->ConnectToServer();
    QTRY_COMPARE(server.lastReceived(), Conn);

    // The link stays usable after the request: the ZM0085 that follows is shown.
    server.send("ZM0080|x|0||req\nZM0085|x|0||314885|548917\n");
    QTRY_COMPARE(rig.map.named(QStringLiteral("addInfo")).size(), 1);
    QTest::qWait(50);

    QByteArray expected = Conn;
    if (!scriptFails) {
        QCOMPARE(rig.map.named(QStringLiteral("<script>")).size(), 1);
        QCOMPARE(rig.map.named(QStringLiteral("<script>"))[0].args, QStringList{CentreReportScript()});
        qint64 x = 0;
        qint64 y = 0;
        if (converted) {
            const TGeoConv toKatec(GEO_WGS84, GEO_GEOGRAPHIC, GEO_BESSEL1984, GEO_KATEC);
            double outX = 0;
            double outY = 0;
            toKatec.Conv(ToFloat(lng, 6), ToFloat(lat, 6), outX, outY);
            x = qint64(outX);
            y = qint64(outY);
            QVERIFY(x > 150000 && y > 300000);  // a point in Korea, X before Y
        }
        expected += "ZM0080|abc|1||" + QByteArray::number(x) + '|' + QByteArray::number(y) + '\n';
    }
    QCOMPARE(server.lastReceived(), expected);
}

QTEST_MAIN(TestLinkConnection)
#include "tst_link_connection.moc"
