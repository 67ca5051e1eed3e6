// The map page keeps to its origin: a page served over HTTP that tries to send its main frame
// to another origin, or to open windows, stays where it is, and the other origin never hears
// a request; navigating within its own origin still works. Only http and https addresses
// count as map addresses. The web service may redirect the map address, to another host name
// too: the page then keeps to the origin the redirects ended on.

#include "tests/monitor/BrowserTestSupport.h"

#include "monitor/map/MapBridge.h"
#include "monitor/map/MapPage.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QVBoxLayout>
#include <QWebEngineLoadingInfo>
#include <QWidget>
#include <QtTest>

#include <algorithm>
#include <csignal>
#include <memory>
#include <sys/types.h>

namespace {

// Serves the same small page for every path, or a redirect where one is set, and keeps the
// paths asked for.
class PageServer : public QTcpServer {
public:
    PageServer()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = nextPendingConnection()) {
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    const QByteArray request = s->readAll();
                    const QString path = QString::fromLatin1(request.split(' ').value(1));
                    paths.append(path);
                    if (redirects.contains(path)) {
                        s->write("HTTP/1.1 302 Found\r\nLocation: " + redirects.value(path).toEncoded()
                                 + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                    } else {
                        const QByteArray body = bodies.value(path, "<!DOCTYPE html><html><body><a id=\"out\" target=\"_blank\">x</a></body></html>");
                        s->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: "
                                 + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
                    }
                    s->disconnectFromHost();
                });
            }
        });
        listen(QHostAddress::LocalHost, 0);
    }
    // host: the host name the address carries (the server listens on 127.0.0.1, which
    // "localhost" names too).
    QUrl url(const QString& path, const QString& host = QStringLiteral("127.0.0.1")) const
    {
        return QUrl(QStringLiteral("http://%1:%2%3").arg(host).arg(serverPort()).arg(path));
    }
    QStringList paths;
    QHash<QString, QUrl> redirects;  // path → where it sends the browser
    QHash<QString, QByteArray> bodies; // path → its own page instead of the common one
    // The paths asked for but the browser's own look for an icon.
    QStringList pagePaths() const
    {
        QStringList out = paths;
        out.removeAll(QStringLiteral("/favicon.ico"));
        return out;
    }  // path → where it sends the browser
};

} // namespace

class TestPageOrigin : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void mapAddresses_data();
    void mapAddresses();
    void mainFrameStaysOnItsOrigin_data();
    void mainFrameStaysOnItsOrigin();
    void redirectedMapAddress_data();
    void redirectedMapAddress();
    void thePagesOwnNavigationWhileLoading_data();
    void thePagesOwnNavigationWhileLoading();
    // Last: the page the browser shows is a new one after its renderer died.
    void aReloadFollowsTheRedirectAgain();

private:
    MapPage* page() const { return static_cast<MapPage*>(m_bridge->view()->page()); }
    // Runs script in the page and waits until the browser has decided on the main frame's
    // navigation to the server on port (a refused one included).
    bool navigationDecided(const QString& script, quint16 port);
    // The page's app object reaches the monitor.
    bool appWorks();

    PageServer m_home;
    PageServer m_other;
    std::unique_ptr<QWidget> m_host;
    std::unique_ptr<MapBridge> m_bridge;  // goes before its host
    QList<QUrl> m_ended;                  // main-frame navigations the browser has ended
};

void TestPageOrigin::initTestCase()
{
    // One window and one page for all rows; each row loads the map page afresh.
    m_host = std::make_unique<QWidget>();
    m_host->setLayout(new QVBoxLayout);
    m_host->resize(400, 300);
    m_host->show();
    m_bridge = std::make_unique<MapBridge>(m_host.get());
    QSignalSpy loaded(m_bridge.get(), &MapBridge::loadEnd);
    m_bridge->load(m_home.url(QStringLiteral("/map")));
    QVERIFY(loaded.wait(20000));
    // The browser reports each main-frame navigation it ends, a refused one included.
    connect(m_bridge->view()->page(), &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
        if (info.status() != QWebEngineLoadingInfo::LoadStartedStatus)
            m_ended.append(info.url());
    });
}

void TestPageOrigin::cleanupTestCase()
{
    m_bridge.reset();
    m_host.reset();
}

void TestPageOrigin::mapAddresses_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("web");
    QTest::newRow("http") << "http://maps.example.com/map.html" << true;
    QTest::newRow("https with port") << "HTTPS://maps.example.com:8443/m" << true;
    QTest::newRow("file") << "file:///etc/passwd" << false;
    QTest::newRow("javascript") << "javascript:alert(1)" << false;
    QTest::newRow("data") << "data:text/html,<b>x</b>" << false;
    QTest::newRow("no host") << "http:///map.html" << false;
    QTest::newRow("no scheme") << "maps.example.com/map.html" << false;
    QTest::newRow("empty") << "" << false;
}

void TestPageOrigin::mapAddresses()
{
    QFETCH(QString, address);
    QFETCH(bool, web);
    QCOMPARE(MapPage::isWebAddress(QUrl(address)), web);
}

void TestPageOrigin::mainFrameStaysOnItsOrigin_data()
{
    QTest::addColumn<QString>("script");   // {other}: the other origin, {home}: the page's own
    QTest::addColumn<QString>("landsOn");  // path the main frame ends on
    QTest::addColumn<bool>("newWindow");   // the attempt is on a new window, not the main frame
    QTest::newRow("location to another origin") << "location.href = '{other}/away';" << "/map" << false;
    QTest::newRow("form to another origin")
        << "var f = document.createElement('form'); f.method = 'post'; f.action = '{other}/post';"
           " document.body.appendChild(f); f.submit();" << "/map" << false;
    QTest::newRow("window.open") << "window.open('{other}/popup');" << "/map" << true;
    QTest::newRow("link to a new window") << "var a = document.getElementById('out'); a.href = '{other}/tab'; a.click();"
                                          << "/map" << true;
    QTest::newRow("within its own origin") << "location.href = '{home}/second';" << "/second" << false;
}

void TestPageOrigin::mainFrameStaysOnItsOrigin()
{
    QFETCH(QString, script);
    QFETCH(QString, landsOn);
    QFETCH(bool, newWindow);

    m_other.paths.clear();
    QSignalSpy loaded(m_bridge.get(), &MapBridge::loadEnd);
    m_bridge->load(m_home.url(QStringLiteral("/map")));
    QVERIFY(loaded.wait(20000));
    QCOMPARE(m_bridge->view()->url().path(), QStringLiteral("/map"));
    loaded.clear();
    m_ended.clear();

    QSignalSpy refused(page(), &MapPage::windowRefused);
    m_bridge->RunMapScript(QString(script)
                               .replace(QStringLiteral("{other}"), m_other.url(QString()).toString())
                               .replace(QStringLiteral("{home}"), m_home.url(QString()).toString()));
    if (landsOn != QLatin1String("/map")) {
        QVERIFY(loaded.wait(20000));
    } else if (newWindow) {
        // The page did ask for the window, and was given none.
        QVERIFY(refused.wait(10000));
        QCOMPARE(refused.size(), 1);
        RunEventsFor(200);
    } else {
        // The main frame's attempt on the other origin has been decided; a request that got
        // through would reach the other server within moments.
        const auto decided = [&] {
            return std::any_of(m_ended.cbegin(), m_ended.cend(),
                               [&](const QUrl& url) { return url.port() == m_other.serverPort(); });
        };
        BROWSER_TRY_VERIFY(decided(), 10000);
        RunEventsFor(200);
    }
    QCOMPARE(refused.size(), newWindow ? 1 : 0);
    QCOMPARE(m_bridge->view()->url().path(), landsOn);
    QCOMPARE(m_other.paths, QStringList());
    QCOMPARE(m_bridge->view()->url().port(), m_home.serverPort());
}

bool TestPageOrigin::navigationDecided(const QString& script, quint16 port)
{
    m_ended.clear();
    m_bridge->RunMapScript(script);
    return WaitUntil(
        [&] {
            return std::any_of(m_ended.cbegin(), m_ended.cend(), [&](const QUrl& url) { return url.port() == port; });
        },
        10000);
}

bool TestPageOrigin::appWorks()
{
    QSignalSpy heard(m_bridge.get(), &MapBridge::processMessage);
    m_bridge->RunMapScript(QStringLiteral("app.loadpolygon(location.host);"));
    return heard.wait(10000) && heard.at(0).at(0).toString() == QLatin1String("loadpolygon")
        && heard.at(0).at(1).toString() == m_bridge->view()->url().authority();
}

void TestPageOrigin::redirectedMapAddress_data()
{
    QTest::addColumn<QStringList>("hops");    // each step's host and path; the first is the map address
    QTest::addColumn<QString>("endsOnHost");
    QTest::newRow("to another host name") << QStringList{"127.0.0.1/start", "localhost/map"} << "localhost";
    QTest::newRow("on the same host") << QStringList{"127.0.0.1/start", "127.0.0.1/map"} << "127.0.0.1";
    QTest::newRow("two hops, back and forth")
        << QStringList{"localhost/start", "127.0.0.1/next", "localhost/map"} << "localhost";
}

void TestPageOrigin::redirectedMapAddress()
{
    QFETCH(QStringList, hops);
    QFETCH(QString, endsOnHost);
    auto hopUrl = [&](const QString& hop) {
        return m_home.url(hop.mid(hop.indexOf(u'/')), hop.left(hop.indexOf(u'/')));
    };
    m_home.redirects.clear();
    for (int i = 0; i + 1 < hops.size(); ++i)
        m_home.redirects.insert(hopUrl(hops[i]).path(), hopUrl(hops[i + 1]));
    m_home.paths.clear();
    m_other.paths.clear();

    QSignalSpy loaded(m_bridge.get(), &MapBridge::loadEnd);
    m_bridge->load(hopUrl(hops.first()));
    QVERIFY(loaded.wait(20000));
    QCOMPARE(loaded.at(0).at(0).toBool(), true);
    QCOMPARE(m_bridge->view()->url(), hopUrl(hops.last()));
    QStringList hopPaths;
    for (const QString& hop : hops)
        hopPaths.append(hop.mid(hop.indexOf(u'/')));
    QCOMPARE(m_home.pagePaths(), hopPaths);
    QVERIFY(appWorks());

    // From now on the page keeps to the origin it ended on: a third origin is refused, and
    // so is a redirect there from the page's own origin, and the address it started from
    // when that is another origin.
    m_home.redirects.insert(QStringLiteral("/away"), m_other.url(QStringLiteral("/stolen")));
    QVERIFY(navigationDecided(QStringLiteral("location.href = '%1';").arg(m_other.url(QStringLiteral("/third")).toString()),
                              m_other.serverPort()));
    QVERIFY(navigationDecided(QStringLiteral("location.href = '/away';"), m_other.serverPort()));
    RunEventsFor(200);
    QCOMPARE(m_other.paths, QStringList());
    QCOMPARE(m_bridge->view()->url(), hopUrl(hops.last()));
    const QUrl start = hopUrl(hops.first());
    if (start.host() != endsOnHost) {
        QVERIFY(navigationDecided(QStringLiteral("location.href = '%1';").arg(m_home.url(QStringLiteral("/again"), start.host()).toString()),
                                  m_home.serverPort()));
        RunEventsFor(200);
        QVERIFY(!m_home.pagePaths().contains(QStringLiteral("/again")));
        QCOMPARE(m_bridge->view()->url(), hopUrl(hops.last()));
    }
    // Within it, the page moves freely.
    loaded.clear();
    m_bridge->RunMapScript(QStringLiteral("location.href = '/second';"));
    QVERIFY(loaded.wait(20000));
    QCOMPARE(m_bridge->view()->url(), m_home.url(QStringLiteral("/second"), endsOnHost));
}

void TestPageOrigin::aReloadFollowsTheRedirectAgain()
{
    m_home.redirects.clear();
    m_home.redirects.insert(QStringLiteral("/start"), m_home.url(QStringLiteral("/map"), QStringLiteral("localhost")));
    QSignalSpy loaded(m_bridge.get(), &MapBridge::loadEnd);
    m_bridge->load(m_home.url(QStringLiteral("/start")));
    QVERIFY(loaded.wait(20000));
    QCOMPARE(m_bridge->view()->url().host(), QStringLiteral("localhost"));

    // The renderer dies; the map address is loaded again and its redirect followed again, to
    // the same page under the other host name.
    QSignalSpy ended(m_bridge.get(), &MapBridge::rendererEnded);
    const qint64 renderer = m_bridge->view()->page()->renderProcessPid();
    QVERIFY(renderer > 0);
    QCOMPARE(::kill(pid_t(renderer), SIGKILL), 0);
    QVERIFY(ended.wait(20000));
    loaded.clear();
    m_home.paths.clear();
    m_bridge->reload();
    QVERIFY(loaded.wait(20000));
    QCOMPARE(loaded.at(0).at(0).toBool(), true);
    QCOMPARE(m_home.pagePaths(), (QStringList{QStringLiteral("/start"), QStringLiteral("/map")}));
    QCOMPARE(m_bridge->view()->url(), m_home.url(QStringLiteral("/map"), QStringLiteral("localhost")));
    QVERIFY(appWorks());
    // Documents the page loads after that have their app object too.
    for (int i = 0; i < 3; ++i) {
        loaded.clear();
        m_bridge->RunMapScript(QStringLiteral("location.href = '/later%1';").arg(i));
        QVERIFY(loaded.wait(20000));
        QCOMPARE(m_bridge->view()->url().path(), QStringLiteral("/later%1").arg(i));
        QVERIFY(appWorks());
    }
}

void TestPageOrigin::thePagesOwnNavigationWhileLoading_data()
{
    QTest::addColumn<QString>("target");   // where the page's script sends it; {other}: another origin
    QTest::addColumn<QString>("landsOn");  // path the main frame ends on; empty: an error page
    QTest::newRow("to its own origin, redirected to another") << "/hop" << "/early";
    QTest::newRow("straight to another origin") << "{other}/direct" << "";
    QTest::newRow("within its own origin") << "/second" << "/second";
}

void TestPageOrigin::thePagesOwnNavigationWhileLoading()
{
    // The map page itself navigates before it has finished loading (a script's navigation
    // then comes as a redirect): only the web service's answer to the map address is
    // followed, not the page's.
    QFETCH(QString, target);
    QFETCH(QString, landsOn);
    m_home.redirects.clear();
    m_home.redirects.insert(QStringLiteral("/hop"), m_other.url(QStringLiteral("/stolen")));
    m_home.bodies.insert(QStringLiteral("/early"), QStringLiteral("<!DOCTYPE html><html><head><script>location.href = '%1';"
                                                                  "</script></head><body></body></html>")
                                                        .arg(QString(target).replace(QStringLiteral("{other}"), m_other.url(QString()).toString()))
                                                        .toUtf8());
    m_home.paths.clear();
    m_other.paths.clear();
    QSignalSpy loaded(m_bridge.get(), &MapBridge::loadEnd);
    m_bridge->load(m_home.url(QStringLiteral("/early")));
    // The page's navigation ends: refused, blocked or landed.
    QVERIFY(WaitUntil([&] { return !loaded.isEmpty() && !m_bridge->view()->page()->isLoading(); }, 20000));
    RunEventsFor(300);
    m_home.bodies.clear();
    QCOMPARE(m_other.paths, QStringList());
    if (!landsOn.isEmpty()) {
        QCOMPARE(m_bridge->view()->url(), m_home.url(landsOn));
        // The document the page's own navigation left it on is the map page, with its app.
        QVERIFY(WaitUntil([&] { return EvalJs(m_bridge->view(), QStringLiteral("typeof app")) == QStringLiteral("object"); }, 10000));
        QVERIFY(appWorks());
    }
}

RIDEWATCH_BROWSER_TEST_MAIN(TestPageOrigin)
#include "tst_page_origin.moc"
