// The link against a dispatch server that misbehaves: floods while a handler holds the
// delivery, refuses again and again, drops at every point of a line, sends overlong lines
// and random bytes. The real line component and server link, over real loopback sockets.

#include "HostileServer.h"
#include "LinkRig.h"

#include "link/LineClient.h"
#include "tests/support/ProcessMemory.h"

#include <QEventLoop>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

namespace {

const QByteArray Conn = "CONN|abc|0||abc\n";
const QByteArray Accept = "CONN|abc|1||abc|1\n";
const QByteArray StaffLine = "ZM0001|x|0||01000000001|Kim|314885|548917|1\n";
// Room for what the kernel's socket buffers on both sides may hold, on top of ours.
constexpr qint64 GrowthLimitKiB = 64 * 1024;
// The reconnection interval in the refusal rounds, and how long a round then waits for a
// reconnection or a second message that must not come: forty intervals.
constexpr int RetryMs = 5;
constexpr int HoldMs = 40 * RetryMs;

// Many identical lines, for a flood whose lines can be counted.
QByteArray floodPattern(const QByteArray& line, int copies)
{
    QByteArray out;
    out.reserve(line.size() * copies);
    for (int i = 0; i < copies; ++i)
        out += line;
    return out;
}

// Runs a nested event loop for ms, as a modal message does.
void holdLikeAModal(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

class TestLinkChaos : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void floodWhileAHandlerHoldsTheDelivery();
    void refusalGivesTheLinkUpFirst_data();
    void refusalGivesTheLinkUpFirst();
    void hostileBytesThenAGoodLine_data();
    void hostileBytesThenAGoodLine();
    void dropAtEveryPointOfALine();
};

void TestLinkChaos::floodWhileAHandlerHoldsTheDelivery()
{
    // A handler in a nested loop (a modal message) while the server writes as fast as it can:
    // the socket holds a bounded amount, the kernel holds the server back, no line is handed
    // over from inside the nested loop, and once it returns every line follows, in order.
    HostileServer server;
    LineClient client(QStringLiteral("utf-8"), 65536);
    QVERIFY(client.readBufferBytes() <= 4 * 65536);
    QByteArray pattern;
    for (int i = 0; i < 20000; ++i)
        pattern += QStringLiteral("ZM0001|x|0||0100000|Kim|%1|548917|1\n").arg(100000 + i).toLatin1();

    int lines = 0;
    int linesAfterHold = 0;
    int depth = 0;
    int deepest = 0;
    qint64 sent = 0;
    qint64 growth = 0;
    QList<int> order;
    connect(&client, &LineClient::dataIn, &client, [&](const QString& text, bool lineEnd) {
        QVERIFY(lineEnd);
        ++lines;
        deepest = std::max(deepest, ++depth);
        if (lines == 1) {
            const qint64 before = OwnResidentKiB();
            // The event loop keeps turning meanwhile; the flood ends once the kernel has held
            // the server back for a while, or after 1.5 s of sending without a bound.
            sent = server.flood(pattern, 1500, -1, 200);
            growth = OwnResidentKiB() - before;
            linesAfterHold = lines;
        } else {
            order.append(text.section(u'|', 6, 6).toInt());
        }
        --depth;
    });
    client.connectToHost(QStringLiteral("127.0.0.1"), server.port());
    QTRY_VERIFY(server.last() && client.isConnected());
    server.send("ZM0001|x|0||0100000|Kim|99999|548917|1\n");
    QTRY_COMPARE(lines > 0, true);

    qInfo("flood: %lld KiB taken by the kernel while the handler held, resident growth %lld KiB", sent / 1024,
          growth);
    // Without a bound the socket takes all the server can write (gigabytes a second here);
    // with it, only what the kernel's buffers on both sides hold.
    QVERIFY2(sent < 128 * 1024 * 1024, "flow control held the server back");
    QVERIFY2(growth < GrowthLimitKiB, qPrintable(QString::number(growth)));
    QCOMPARE(linesAfterHold, 1);  // nothing handed over inside the nested loop

    // Once the handler has returned, every line the server sent arrives, in order.
    const int lineBytes = int(pattern.size() / 20000);
    const qint64 expected = 1 + sent / lineBytes;
    QTRY_COMPARE_WITH_TIMEOUT(qint64(lines), expected, 20000);
    QCOMPARE(deepest, 1);
    for (int i = 0; i < order.size(); ++i)
        QCOMPARE(order[i], 100000 + i % 20000);
}

void TestLinkChaos::refusalGivesTheLinkUpFirst_data()
{
    QTest::addColumn<QByteArray>("refusal");
    QTest::addColumn<QString>("whileOpen");  // what the server does while the message is open

    for (const char* code : {"0", "9"}) {
        const QByteArray refusal = QByteArray("CONN|abc|1||abc|") + code + '\n';
        for (const char* act : {"drop", "flood", "refuse again", "nothing"})
            QTest::newRow(qPrintable(QStringLiteral("code %1, %2").arg(code, act))) << refusal << QString(act);
    }
}

void TestLinkChaos::refusalGivesTheLinkUpFirst()
{
    // Accepted, then refused while the server keeps misbehaving: one message, the link closed
    // before it opens, no reconnect, and memory flat.
    QFETCH(QByteArray, refusal);
    QFETCH(QString, whileOpen);

    HostileServer server;
    server.onConnection = [&](QTcpSocket* s) { server.send(s, Accept); };
    LinkRig rig(LinkConfig(server.port()));
    // Every reconnection goes through this timer: a short interval makes one that should not
    // happen show within a few milliseconds.
    rig.link->Timer_Socket->setInterval(RetryMs);
    const QByteArray reply = refusal.endsWith("|9\n") ? QByteArray("DISCONN|abc|1||abc\n") : QByteArray();
    bool replyFirst = false;
    int open = 0;
    int mostOpen = 0;
    qint64 growth = 0;
    bool linkWasUp = true;
    bool retryArmed = true;
    rig.onMessage = [&] {
        mostOpen = std::max(mostOpen, ++open);
        replyFirst = QTest::qWaitFor([&] { return server.lastReceived() == Conn + reply; }, 2000);
        linkWasUp = rig.link->IPPort_Map->isConnected();
        retryArmed = rig.link->Timer_Socket->isActive();
        const qint64 before = OwnResidentKiB();
        if (whileOpen == QLatin1String("drop"))
            server.last()->disconnectFromHost();
        else if (whileOpen == QLatin1String("flood"))
            server.flood(floodPattern(StaffLine, 10000), 1000, -1, 200);
        else if (whileOpen == QLatin1String("refuse again"))
            server.send(refusal + refusal);
        holdLikeAModal(HoldMs);
        growth = OwnResidentKiB() - before;
        --open;
    };

    rig.link->ConnectToServer();
    QTRY_VERIFY(rig.session.ServerAccepted);
    QTRY_COMPARE(server.lastReceived(), Conn);
    server.send(refusal + StaffLine);
    QTRY_COMPARE(rig.messages.size(), 1);
    QTRY_COMPARE(open, 0);

    QCOMPARE(mostOpen, 1);
    QVERIFY2(!linkWasUp, "the link is closed before the message opens");
    QVERIFY(!retryArmed);
    QVERIFY2(growth < GrowthLimitKiB, qPrintable(QString::number(growth)));
    QCOMPARE(rig.session.ServerAccepted, false);
    QCOMPARE(rig.panel->stateColor(), QColor(Qt::red));
    QCOMPARE(rig.cell(0, 2), QString());  // what came after the refusal is not handled
    QVERIFY2(replyFirst, "a due DISCONN line leaves before the message");
    QTRY_COMPARE(server.disconnections, 1);

    QTest::qWait(HoldMs);
    QCOMPARE(server.clients.size(), 1);
    QCOMPARE(rig.messages.size(), 1);
    QVERIFY(!rig.link->Timer_Socket->isActive());
}

void TestLinkChaos::hostileBytesThenAGoodLine_data()
{
    QTest::addColumn<QByteArray>("pattern");
    QTest::addColumn<qint64>("bytes");  // how much of the pattern, over and over, is sent

    // Every row sends four times the growth limit: a link that kept a quarter of what it was
    // sent (a line without a bound, or every short line it was handed) breaks the limit.
    const qint64 overlong = 4 * GrowthLimitKiB * 1024;
    QTest::newRow("a line without end") << QByteArray(1024 * 1024, 'A') << overlong;
    QByteArray noise(1024 * 1024, Qt::Uninitialized);
    QRandomGenerator random(20261216);
    for (char& c : noise)
        c = char(random.bounded(256));
    // About a million short lines, valid in neither encoding.
    QTest::newRow("random bytes") << noise << overlong;
    // The same bytes without a line end: undecodable bytes cut at the line limit.
    QTest::newRow("random bytes without a line end") << QByteArray(noise).replace('\n', '\r') << overlong;
    QByteArray quoted(1024 * 1024, '|');
    quoted[0] = '\'';
    QTest::newRow("an open quote and bars") << QByteArray("ZM0001|x|0||") + quoted << overlong;
}

void TestLinkChaos::hostileBytesThenAGoodLine()
{
    // Whatever arrives, memory stays flat and the link still works after the next line end.
    QFETCH(QByteArray, pattern);
    QFETCH(qint64, bytes);

    HostileServer server;
    LinkRig rig(LinkConfig(server.port()));
    rig.link->ConnectToServer();
    QTRY_COMPARE(server.lastReceived(), Conn);
    server.send(Accept);
    QTRY_VERIFY(rig.session.ServerAccepted);

    const qint64 before = OwnResidentKiB();
    const qint64 sent = server.flood(pattern, 60000, bytes);
    QCOMPARE(sent, bytes);  // the link took it all
    server.send("\n" + StaffLine);
    QTRY_COMPARE_WITH_TIMEOUT(rig.cell(0, 2), QStringLiteral("01000000001"), 20000);
    const qint64 growth = OwnResidentKiB() - before;
    qInfo("%lld MiB sent, resident growth %lld KiB", sent / (1024 * 1024), growth);
    QVERIFY2(growth < GrowthLimitKiB, qPrintable(QString::number(growth)));
    QVERIFY(rig.link->IPPort_Map->isConnected());
    QVERIFY(rig.messages.isEmpty());
}

void TestLinkChaos::dropAtEveryPointOfALine()
{
    // Connection n is accepted, gets the first n bytes of a line and is dropped; what was cut
    // off is never handled, and each drop leads to a fresh connection with its own CONN line.
    // The connection after the last cut gets the whole line.
    HostileServer server;
    LinkRig* rigPointer = nullptr;
    QStringList handledBeforeConnection;
    server.onConnection = [&](QTcpSocket* s) {
        const qsizetype n = server.clients.size() - 1;
        handledBeforeConnection.append(rigPointer->cell(0, 2));
        server.send(s, Accept + StaffLine.left(n));
        if (n < StaffLine.size())
            s->disconnectFromHost();
    };
    LinkRig rig(LinkConfig(server.port()));
    rigPointer = &rig;
    rig.link->Timer_Socket->setInterval(5);
    rig.link->ConnectToServer();

    QTRY_COMPARE_WITH_TIMEOUT(server.clients.size(), StaffLine.size() + 1, 30000);
    QTRY_COMPARE(rig.cell(0, 2), QStringLiteral("01000000001"));
    QCOMPARE(handledBeforeConnection, QStringList(StaffLine.size() + 1, QString()));
    QCOMPARE(rig.staffTable().size(), 1);
}

QTEST_MAIN(TestLinkChaos)
#include "tst_link_chaos.moc"
