// A dispatch server that vanishes without a word (cable pulled, NAT entry gone): the link
// notices through TCP keepalive, turns the panel red and, once the server is reachable
// again, reconnects. The test runs in a network namespace of its own and takes its loopback
// interface down to make the peer vanish. Where no namespace can be made (not root, and user
// namespaces switched off) it fails, saying why: a test that cannot run has not passed.

#include "LinkRig.h"
#include "LoopbackServer.h"

#include "link/LineClient.h"

#include <QElapsedTimer>
#include <QtTest>

#include <cerrno>
#include <cstring>

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Empty once the test has a network namespace of its own; else why it has none.
QByteArray g_isolationError = "not tried";

bool setLoopbackUp(bool up)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    if (ok) {
        if (up)
            request.ifr_flags |= IFF_UP;
        else
            request.ifr_flags &= ~IFF_UP;
        ok = ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    }
    ::close(fd);
    return ok;
}

// Before any thread starts: a private network namespace (as root, or through a user
// namespace) whose loopback interface this test may switch. Empty, or what failed.
QByteArray enterPrivateNetwork()
{
    if (::unshare(CLONE_NEWNET) != 0) {
        const int asIs = errno;
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
            return QByteArray("no private network namespace: ") + QByteArray(std::strerror(asIs))
                + "; through a user namespace: " + QByteArray(std::strerror(errno));
    }
    if (!setLoopbackUp(true))
        return QByteArray("the private loopback interface cannot be brought up: ")
            + QByteArray(std::strerror(errno));
    return {};
}

// The shortest timers the kernel takes: a vanished peer is noticed after idle + interval *
// probes = 2 seconds.
constexpr int IdleSeconds = 1;
constexpr int IntervalSeconds = 1;
constexpr int Probes = 1;
constexpr int NoticeMs = (IdleSeconds + IntervalSeconds * Probes) * 1000;

AppConfig keepAliveConfig(quint16 port, bool keepAlive)
{
    AppConfig c;
    c.dispatch_port = port;
    c.keepalive_idle_seconds = keepAlive ? IdleSeconds : 0;
    c.keepalive_interval_seconds = IntervalSeconds;
    c.keepalive_probes = Probes;
    return c;
}

} // namespace

class TestLinkKeepalive : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        QVERIFY2(g_isolationError.isEmpty(), g_isolationError.constData());
        QVERIFY(setLoopbackUp(true));
    }
    void vanishedPeer_data();
    void vanishedPeer();
};

void TestLinkKeepalive::vanishedPeer_data()
{
    QTest::addColumn<bool>("noticed");
    QTest::newRow("keepalive on") << true;
    QTest::newRow("keepalive off") << false;
}

void TestLinkKeepalive::vanishedPeer()
{
    QFETCH(bool, noticed);

    LoopbackServer server;
    LinkRig rig(keepAliveConfig(server.port(), noticed));
    // Reconnection attempts while the peer is away come this often (the product waits 1 s).
    rig.link->Timer_Socket->setInterval(100);
    rig.link->ConnectToServer();
    QTRY_COMPARE(server.lastReceived(), QByteArray("CONN|abc|0||abc\n"));
    server.send("CONN|abc|1||abc|1\n");
    QTRY_COMPARE(rig.panel->stateColor(), QColor(Qt::blue));

    QElapsedTimer clock;
    clock.start();
    QVERIFY(setLoopbackUp(false));  // from now on nothing comes back: no FIN, no RST
    if (!noticed) {
        QTest::qWait(NoticeMs + 1000);  // well past the time keepalive would have noticed
        QCOMPARE(rig.panel->stateColor(), QColor(Qt::blue));  // what happens without keepalive
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(rig.panel->stateColor(), QColor(Qt::red), NoticeMs + 5000);
    qInfo("noticed after %lld ms", clock.elapsed());
    QVERIFY(clock.elapsed() >= NoticeMs - 500);

    QVERIFY(setLoopbackUp(true));
    QTRY_COMPARE_WITH_TIMEOUT(server.clients.size(), 2, 10000);
    QTRY_COMPARE(server.lastReceived(), QByteArray("CONN|abc|0||abc\n"));
    server.send("CONN|abc|1||abc|1\n");
    QTRY_COMPARE(rig.panel->stateColor(), QColor(Qt::blue));
}

int main(int argc, char** argv)
{
    g_isolationError = enterPrivateNetwork();
    QApplication app(argc, argv);
    TestLinkKeepalive test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_link_keepalive.moc"
