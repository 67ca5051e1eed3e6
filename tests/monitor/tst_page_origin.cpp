// The map page keeps to its origin: a page served over HTTP that tries to send its main frame
// to another origin, or to open windows, stays where it is, and the other origin never hears
// a request; navigating within its own origin still works. Only http and https addresses
// count as map addresses.

#include "BrowserTestSupport.h"

#include "monitor/MapBridge.h"
#include "monitor/MapPage.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QVBoxLayout>
#include <QWebEngineLoadingInfo>
#include <QWidget>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {

// Serves the same small page for every path and keeps the paths asked for.
class PageServer : public QTcpServer {
public:
    PageServer()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = nextPendingConnection()) {
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    const QByteArray request = s->readAll();
                    paths.append(QString::fromLatin1(request.split(' ').value(1)));
                    const QByteArray body = "<!DOCTYPE html><html><body><a id=\"out\" target=\"_blank\">x</a></body></html>";
                    s->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: "
                             + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
                    s->disconnectFromHost();
                });
            }
        });
        listen(QHostAddress::LocalHost, 0);
    }
    QUrl url(const QString& path) const { return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(serverPort()).arg(path)); }
    QStringList paths;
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

private:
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

    m_bridge->RunMapScript(QString(script)
                               .replace(QStringLiteral("{other}"), m_other.url(QString()).toString())
                               .replace(QStringLiteral("{home}"), m_home.url(QString()).toString()));
    if (landsOn != QLatin1String("/map")) {
        QVERIFY(loaded.wait(20000));
    } else if (newWindow) {
        RunEventsFor(1500);  // a refused window leaves no trace: give a wrong one time to land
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
    QCOMPARE(m_bridge->view()->url().path(), landsOn);
    QCOMPARE(m_other.paths, QStringList());
    QCOMPARE(m_bridge->view()->url().port(), m_home.serverPort());
}

RIDEWATCH_BROWSER_TEST_MAIN(TestPageOrigin)
#include "tst_page_origin.moc"
