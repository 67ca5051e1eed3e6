// The simulator's web service over real loopback HTTP and HTTPS: the login answer, the
// certificate it makes, the update description and the map page files.

#include "SimProcess.h"

#include <QDate>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// Filled by both Exchange() and RawGet(). A status of 0 means that no HTTP answer was read.
// RawGet() leaves error at NoError even when it can't connect, so its callers look at status.
struct HttpResult {
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    int status = 0;
    QByteArray contentType;
    QByteArray body;
};

// Waits for the reply and disposes of it, so the caller must not use the pointer afterwards. The
// manager owns the reply and has to live until this returns.
HttpResult Exchange(QNetworkAccessManager& manager, QNetworkReply* reply)
{
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Ends the wait if the reply never finishes. The timer is tied to the loop, so it does nothing
    // once the loop is gone after an early return.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    Q_UNUSED(manager);
    HttpResult result;
    // A reply that is still running has no error yet and would look like a success, so it is
    // reported as a time-out.
    result.error = reply->isFinished() ? reply->error() : QNetworkReply::TimeoutError;
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    result.body = reply->readAll();
    reply->deleteLater();
    return result;
}

QByteArray FormValue(const QString& text)
{
    // Spaces as "+", everything but letters, digits and -._ as %XX of its UTF-8 bytes.
    QByteArray encoded = text.toUtf8().toPercentEncoding(" ");
    // Only real spaces are left to replace, because a plus in the text has already become %2B.
    // "pass word 비밀" turns into pass+word+%EB%B9%84%EB%B0%80.
    encoded.replace(' ', '+');
    return encoded;
}

QByteArray LoginBody(const QString& key1, qint64 key2, const QString& id, const QString& password)
{
    // FormValue() escapes any & or = inside a value, so the ones written here are the only
    // separators.
    return "key1=" + FormValue(key1) + "&key2=" + QByteArray::number(key2) + "&param1=" + FormValue(id)
           + "&param2=" + FormValue(password);
}

// The simulator's date for this run (--today): one date for the whole run, midnight or not.
qint64 Today()
{
    // A date written as one number, year, month and day. It lies mid-month so that adding 7 gives
    // 20240322, a valid date, whether days or plain numbers are added.
    return 20240315;
}

// One raw HTTP/1.1 exchange, so that paths reach the server exactly as written.
HttpResult RawGet(int port, const QByteArray& path)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
    HttpResult result;
    if (!socket.waitForConnected(5000))
        return result;
    socket.write("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    QByteArray response;
    qsizetype headerEnd = -1;
    qsizetype length = -1;
    // Reads until the head is complete and the announced body has followed. With 100 bytes before
    // the blank line and a length of 34, it stops at 138 bytes. While headerEnd is negative the
    // second condition isn't evaluated, so the initial length of -1 does no harm.
    while (headerEnd < 0 || response.size() < headerEnd + 4 + length) {
        if (!socket.waitForReadyRead(5000))
            break;
        response += socket.readAll();
        headerEnd = response.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            continue;
        for (const QByteArray& line : response.left(headerEnd).split('\n')) {
            // The name is 15 characters long with its colon. Splitting at line feeds leaves a CR
            // on each line, which trimmed() removes along with the space.
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        }
        // Without a Content-Length the loop ends with the head, and the body is whatever has
        // arrived by then.
        if (length < 0)
            length = 0;
    }
    if (headerEnd < 0)
        return result;
    const QList<QByteArray> head = response.left(headerEnd).split('\n');
    // "HTTP/1.1 404 Not Found" gives 404 as its second word. A status line without one yields an
    // empty value and thus 0.
    result.status = head.first().split(' ').value(1).toInt();
    for (const QByteArray& line : head) {
        if (line.toLower().startsWith("content-type:"))
            result.contentType = line.mid(13).trimmed();
    }
    result.body = response.mid(headerEnd + 4);
    return result;
}

} // namespace

// One simulator, started in initTestCase(), serves all tests except
// updateFolderIsServedWhenGiven(), so its output lines add up over the whole run.
class TestSimWeb : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void login_data();
    void login();
    void httpsTrustsOnlyTheWrittenAuthority_data();
    void httpsTrustsOnlyTheWrittenAuthority();
    void updateDescriptionIsMissingByDefault();
    void staticFiles_data();
    void staticFiles();
    void updateFolderIsServedWhenGiven();

private:
    // Declared before m_sim and therefore destroyed after it: the folder with the map pages and
    // the certificate is still there while the simulator object ends.
    QTemporaryDir m_dir;
    QString m_caFile;
    SimProcess m_sim;
    QNetworkAccessManager m_manager;
};

void TestSimWeb::initTestCase()
{
    // A failed check in initTestCase() keeps the test functions from running, so a missing
    // executable is reported once and not in every row.
    QVERIFY(QFile::exists(SimExecutable()));
    QVERIFY(m_dir.isValid());
    // The map folder as the build lays it out: a page and a link to the system's Leaflet,
    // with a file beside (outside) the folder that must never be served.
    QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("map-page")));
    QFile page(m_dir.filePath(QStringLiteral("map-page/index.html")));
    QVERIFY(page.open(QIODevice::WriteOnly));
    page.write("<!doctype html><title>map</title>\n");
    page.close();
    // The link is created even when its target doesn't exist. Without Leaflet installed, this
    // passes and the Leaflet rows of staticFiles() fail instead.
    QVERIFY(QFile::link(QStringLiteral("/usr/share/javascript/leaflet"), m_dir.filePath(QStringLiteral("map-page/leaflet"))));
    QFile secret(m_dir.filePath(QStringLiteral("secret.txt")));
    QVERIFY(secret.open(QIODevice::WriteOnly));
    secret.write("outside the map folder\n");
    secret.close();

    m_caFile = m_dir.filePath(QStringLiteral("ca.pem"));
    QVERIFY(m_sim.start({QStringLiteral("--staff"), QStringLiteral("0"), QStringLiteral("--no-random-requests"),
                         QStringLiteral("--map-dir"), m_dir.filePath(QStringLiteral("map-page")),
                         QStringLiteral("--ca-out"), m_caFile, QStringLiteral("--date-offset"), QStringLiteral("7"),
                         QStringLiteral("--today"), QString::number(Today()),
                         QStringLiteral("--account"), QStringLiteral("demo:demo1234"),
                         QStringLiteral("--account"), QStringLiteral("kim:pass word 비밀"),
                         QStringLiteral("--company"), QStringLiteral("시험상회")}));
}

void TestSimWeb::login_data()
{
    QTest::addColumn<QString>("key1");
    QTest::addColumn<qint64>("key2");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("results");
    QTest::addColumn<QString>("verdict");     // empty: no row at all

    // The expected key is the simulator's date plus its --date-offset of 7, that is 20240322.
    const qint64 key2 = Today() + 7;
    QTest::newRow("admitted") << "companyload" << key2 << "demo" << "demo1234" << "1" << "1";
    QTest::newRow("second account, space and Korean in the password")
        << "companyload" << key2 << "kim" << "pass word 비밀" << "1" << "1";
    // Refusals come in two kinds. A bad account or password still gives one row, with verdict 2; a
    // wrong key1 or key2 gives results 0 and no row.
    QTest::newRow("wrong password") << "companyload" << key2 << "demo" << "demo123" << "1" << "2";
    QTest::newRow("password of another account") << "companyload" << key2 << "demo" << "pass word 비밀" << "1" << "2";
    QTest::newRow("IDs compared exactly") << "companyload" << key2 << "Demo" << "demo1234" << "1" << "2";
    QTest::newRow("unknown account") << "companyload" << key2 << "nobody" << "demo1234" << "1" << "2";
    QTest::newRow("key2 without the offset") << "companyload" << Today() << "demo" << "demo1234" << "0" << "";
    // A key one day ahead is refused like one without the offset, so the number has to match
    // exactly.
    QTest::newRow("key2 of tomorrow") << "companyload" << key2 + 1 << "demo" << "demo1234" << "0" << "";
    QTest::newRow("bad key1") << "companyLoad" << key2 << "demo" << "demo1234" << "0" << "";
}

void TestSimWeb::login()
{
    QFETCH(QString, key1);
    QFETCH(qint64, key2);
    QFETCH(QString, id);
    QFETCH(QString, password);
    QFETCH(QString, results);
    QFETCH(QString, verdict);

    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/app.jobproj/app.ridewatch/app.ridewatch.load.asp")
                                     .arg(m_sim.httpPort())));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/x-www-form-urlencoded"));
    const HttpResult result = Exchange(m_manager, m_manager.post(request, LoginBody(key1, key2, id, password)));
    // Even a refused login is a successful HTTP exchange; the refusal is found only in the JSON.
    QCOMPARE(result.error, QNetworkReply::NoError);

    QJsonParseError parseError;
    const QJsonObject answer = QJsonDocument::fromJson(result.body, &parseError).object();
    QCOMPARE(parseError.error, QJsonParseError::NoError);
    // The counts are JSON strings. Sent as numbers, they would make toString() return an empty
    // text and fail here.
    QCOMPARE(answer.value(QStringLiteral("results")).toString(), results);
    QCOMPARE(answer.value(QStringLiteral("records")).toString(), results);
    QVERIFY(answer.value(QStringLiteral("msg")).isString());
    QVERIFY(answer.value(QStringLiteral("serverdate")).isString());
    const QJsonArray rows = answer.value(QStringLiteral("rows")).toArray();
    if (verdict.isEmpty()) {
        QVERIFY(rows.isEmpty());
        return;
    }
    QCOMPARE(rows.size(), 1);
    const QJsonObject row = rows.first().toObject();
    QCOMPARE(row.value(QStringLiteral("type21_value1")).toString(), verdict);
    if (verdict == QLatin1String("1")) {
        QCOMPARE(row.value(QStringLiteral("type21_value3")).toString(), QStringLiteral("127.0.0.1"));
        QCOMPARE(row.value(QStringLiteral("company")).toString(), QStringLiteral("시험상회"));
        // The address carries the port picked at start, so it leads back to this simulator, to the
        // page that staticFiles() fetches.
        QCOMPARE(row.value(QStringLiteral("mapApi")).toString(),
                 QStringLiteral("http://127.0.0.1:%1/map/index.html").arg(m_sim.httpPort()));
    } else {
        QVERIFY(row.value(QStringLiteral("company")).toString().isEmpty());
    }
    // The ID may be shown, the password never.
    QVERIFY(!m_sim.waitForPrefix(QStringLiteral("login ") + id, 2000).isEmpty());
    // The login line has been collected by now, so the search covers the output for this login as
    // well as all lines before it.
    QVERIFY(!m_sim.lines().join(QLatin1Char('\n')).contains(password));
}

void TestSimWeb::httpsTrustsOnlyTheWrittenAuthority_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("trustCa");
    QTest::addColumn<bool>("works");

    QTest::newRow("127.0.0.1 with the written CA") << "127.0.0.1" << true << true;
    // Both names are used with the same certificate authority, so the certificate must be valid
    // for the address as well as for localhost.
    QTest::newRow("localhost with the written CA") << "localhost" << true << true;
    QTest::newRow("system CAs only") << "127.0.0.1" << false << false;
}

void TestSimWeb::httpsTrustsOnlyTheWrittenAuthority()
{
    QFETCH(QString, host);
    QFETCH(bool, trustCa);
    QFETCH(bool, works);

    QNetworkRequest request(QUrl(QStringLiteral("https://%1:%2/app.jobproj/app.ridewatch/app.ridewatch.load.asp")
                                     .arg(host).arg(m_sim.httpsPort())));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/x-www-form-urlencoded"));
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    if (trustCa) {
        const QList<QSslCertificate> authority = QSslCertificate::fromPath(m_caFile, QSsl::Pem);
        // The file must hold exactly one certificate, the authority. A missing or unreadable file
        // gives an empty list and fails here, not later as an unclear TLS error.
        QCOMPARE(authority.size(), 1);
        // Added to the system's authorities, and only in this request's own configuration, so the
        // row without trust is not affected.
        tls.addCaCertificates(authority);
    }
    request.setSslConfiguration(tls);
    QNetworkAccessManager manager;    // no TLS session carried over from another row
    const HttpResult result = Exchange(manager, manager.post(request, LoginBody(QStringLiteral("companyload"),
                                                                                Today() + 7, QStringLiteral("demo"),
                                                                                QStringLiteral("demo1234"))));
    if (works) {
        QCOMPARE(result.error, QNetworkReply::NoError);
        QCOMPARE(QJsonDocument::fromJson(result.body).object().value(QStringLiteral("results")).toString(),
                 QStringLiteral("1"));
    } else {
        // The client must break off during the handshake, before any login data is sent.
        QCOMPARE(result.error, QNetworkReply::SslHandshakeFailedError);
    }
}

void TestSimWeb::updateDescriptionIsMissingByDefault()
{
    for (int port : {m_sim.httpPort(), m_sim.httpsPort()}) {
        const bool secure = port == m_sim.httpsPort();
        QNetworkRequest request(QUrl(QStringLiteral("%1://127.0.0.1:%2/smartupdate/ridewatch/ridewatch.inf")
                                         .arg(secure ? QStringLiteral("https") : QStringLiteral("http")).arg(port)));
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        // Set for both rounds; the plain HTTP request makes no use of it.
        tls.addCaCertificates(QSslCertificate::fromPath(m_caFile, QSsl::Pem));
        request.setSslConfiguration(tls);
        const HttpResult result = Exchange(m_manager, m_manager.get(request));
        // The status is compared, not the error, since Qt reports a 404 as an error too. A failed
        // handshake would leave 0, so the HTTPS round also shows that the link was set up.
        QCOMPARE(result.status, 404);
    }
}

void TestSimWeb::staticFiles_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("bodyStart");

    QTest::newRow("page") << QByteArray("/map/index.html") << 200 << QByteArray("text/html") << QByteArray("<!doctype html>");
    QTest::newRow("folder means its index") << QByteArray("/map/") << 200 << QByteArray("text/html") << QByteArray("<!doctype html>");
    // An empty start matches any body, so for this row staticFiles() only requires that the body
    // isn't empty.
    QTest::newRow("leaflet through the link") << QByteArray("/map/leaflet/leaflet.js") << 200
                                              << QByteArray("application/javascript") << QByteArray();
    QTest::newRow("leaflet style") << QByteArray("/map/leaflet/leaflet.css") << 200 << QByteArray("text/css") << QByteArray();
    QTest::newRow("leaflet image") << QByteArray("/map/leaflet/images/marker-icon.png") << 200
                                   << QByteArray("image/png") << QByteArray("\x89PNG");
    // A file that doesn't exist inside the folder gives 404, while the paths below that lead out
    // of it give 403.
    QTest::newRow("missing file") << QByteArray("/map/nothing.html") << 404 << QByteArray() << QByteArray();
    QTest::newRow("dot-dot") << QByteArray("/map/../secret.txt") << 403 << QByteArray() << QByteArray();
    // %2e stands for a dot and, further down, %2f for a slash, so these rows hold only if the path
    // is judged after decoding.
    QTest::newRow("encoded dot-dot") << QByteArray("/map/%2e%2e/secret.txt") << 403 << QByteArray() << QByteArray();
    // Taken as text, this path ends beside the map folder; followed through the link, it would
    // start from Leaflet's real place. It is refused either way.
    QTest::newRow("dot-dot behind the link") << QByteArray("/map/leaflet/../../secret.txt") << 403 << QByteArray() << QByteArray();
    QTest::newRow("encoded slash and dot-dot") << QByteArray("/map/..%2fsecret.txt") << 403 << QByteArray() << QByteArray();
    // What follows /map/ here is /etc/passwd, an absolute path.
    QTest::newRow("double slash") << QByteArray("/map//etc/passwd") << 403 << QByteArray() << QByteArray();
    QTest::newRow("outside /map/") << QByteArray("/secret.txt") << 404 << QByteArray() << QByteArray();
}

void TestSimWeb::staticFiles()
{
    QFETCH(QByteArray, path);
    QFETCH(int, status);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, bodyStart);

    // RawGet() is needed because QUrl and the network classes may tidy up a path before sending
    // it.
    const HttpResult result = RawGet(m_sim.httpPort(), path);
    QCOMPARE(result.status, status);
    // Checked for every row and before the early return, so an error answer may not carry the text
    // of secret.txt either.
    QVERIFY(!result.body.contains("outside the map folder"));
    if (status != 200)
        return;
    // Only the start is compared, which leaves room for a charset after the type.
    QVERIFY2(result.contentType.startsWith(contentType), result.contentType.constData());
    QVERIFY(!result.body.isEmpty());
    QVERIFY(result.body.startsWith(bodyStart));
}

void TestSimWeb::updateFolderIsServedWhenGiven()
{
    QTemporaryDir updates;
    QVERIFY(updates.isValid());
    QFile description(updates.filePath(QStringLiteral("ridewatch.inf")));
    QVERIFY(description.open(QIODevice::WriteOnly));
    description.write("[update]\nversion=9.0.0.0\n");
    description.close();

    // Uses a simulator of its own: the shared one runs without --update-dir, and
    // updateDescriptionIsMissingByDefault() relies on that.
    SimProcess sim;
    QVERIFY(sim.start({QStringLiteral("--staff"), QStringLiteral("0"), QStringLiteral("--no-random-requests"),
                       QStringLiteral("--https-port"), QStringLiteral("-1"),
                       QStringLiteral("--update-dir"), updates.path()}));
    // A port of -1 turns HTTPS off, and httpsPort() then keeps its initial 0.
    QCOMPARE(sim.httpsPort(), 0);
    const HttpResult found = RawGet(sim.httpPort(), "/smartupdate/ridewatch/ridewatch.inf");
    QCOMPARE(found.status, 200);
    QCOMPARE(found.body, QByteArray("[update]\nversion=9.0.0.0\n"));
    // A dot-dot is refused under this path as well, with the same 403 as under /map/.
    QCOMPARE(RawGet(sim.httpPort(), "/smartupdate/ridewatch/../ridewatch.inf").status, 403);
}

QTEST_GUILESS_MAIN(TestSimWeb)
#include "tst_sim_web.moc"
