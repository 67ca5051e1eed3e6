// Answers of the web service that are too big or too slow: over real HTTPS loopback
// connections, the login exchange ends as a transport failure within its deadline, with
// nothing of the answer kept; an answer within the bounds passes whole.

#include "LoopbackHttpServer.h"

#include "login/Authenticator.h"
#include "platform/BoundedReply.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

// How the server answers: its headers, then the body, all at once or a piece at a time.
struct AnswerPlan {
    QByteArray body;
    bool declareLength = true;
    int pieceBytes = 0;   // 0: the whole body at once
    int pieceEveryMs = 0;
};

// An HTTPS server that reads one request and answers by the plan.
class PlannedHttpsServer : public QTcpServer {
public:
    // Listens on a port the system hands out; isListening() says whether it could.
    PlannedHttpsServer(const TestCertificates& certificates, AnswerPlan plan)
        : m_certificates(certificates), m_plan(std::move(plan))
    {
        listen(QHostAddress::LocalHost, 0);
    }

protected:
    void incomingConnection(qintptr handle) override
    {
        auto* socket = new QSslSocket(this);
        socket->setSocketDescriptor(handle);
        socket->setLocalCertificate(m_certificates.server);
        socket->setPrivateKey(m_certificates.key);
        auto request = std::make_shared<QByteArray>();
        auto answered = std::make_shared<bool>(false);
        connect(socket, &QSslSocket::readyRead, this, [this, socket, request, answered] {
            request->append(socket->readAll());
            if (*answered || !request->contains("\r\n\r\n"))
                return;
            *answered = true;
            answer(socket);
        });
        socket->startServerEncryption();
    }

private:
    void answer(QSslSocket* socket)
    {
        QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n";
        if (m_plan.declareLength)
            head += "Content-Length: " + QByteArray::number(m_plan.body.size()) + "\r\n";
        socket->write(head + "\r\n");
        if (m_plan.pieceBytes == 0) {
            socket->write(m_plan.body);
            socket->disconnectFromHost();
            return;
        }
        auto* timer = new QTimer(socket);
        auto offset = std::make_shared<qsizetype>(0);
        connect(timer, &QTimer::timeout, socket, [this, socket, timer, offset] {
            socket->write(m_plan.body.mid(*offset, m_plan.pieceBytes));
            *offset += m_plan.pieceBytes;
            if (*offset >= m_plan.body.size()) {
                timer->stop();
                socket->disconnectFromHost();
            }
        });
        timer->start(m_plan.pieceEveryMs);
    }

    TestCertificates m_certificates;
    AnswerPlan m_plan;
};

const QByteArray Admitted =
    R"({"results":"1","records":"1","msg":"","serverdate":"","rows":[{"type21_value1":"1"}]})";

} // namespace

class TestBoundedAnswer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // The suite's machine has openssl and a TLS backend (install-deps.sh installs them):
        // without them nothing below is tested, which is a failure, not a pass.
        QVERIFY2(QSslSocket::supportsSsl(), "Qt has no TLS backend");
        QVERIFY2(m_dir.isValid(), qPrintable(m_dir.errorString()));
        m_certificates = MakeTestCertificates(m_dir.path());
        QVERIFY2(m_certificates.ok(), qPrintable(m_certificates.error));
        m_config.web_host = QStringLiteral("127.0.0.1");
        m_config.ca_file = m_certificates.caFile;
    }
    void loginAnswer_data();
    void loginAnswer();
    void sinkTakesTheBodyInPieces();

private:
    QTemporaryDir m_dir;
    TestCertificates m_certificates;
    AppConfig m_config;
};

void TestBoundedAnswer::loginAnswer_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("declareLength");
    QTest::addColumn<int>("pieceBytes");
    QTest::addColumn<int>("pieceEveryMs");
    QTest::addColumn<QString>("failure");  // empty: the answer arrives whole

    const qint64 cap = Authenticator::MaxAnswerBytes;
    const QByteArray atCap = Admitted + QByteArray(cap - Admitted.size(), ' ');
    QTest::newRow("small answer") << Admitted << true << 0 << 0 << QString();
    QTest::newRow("exactly at the cap") << atCap << true << 0 << 0 << QString();
    QTest::newRow("one byte over, declared") << atCap + ' ' << true << 0 << 0 << "larger";
    QTest::newRow("one byte over, undeclared") << atCap + ' ' << false << 0 << 0 << "larger";
    QTest::newRow("64 MiB, streamed undeclared") << QByteArray(64 * 1024 * 1024, ' ') << false << 65536 << 1
                                                 << "larger";
    QTest::newRow("a byte every 200 ms") << Admitted << true << 1 << 200 << "within";
}

void TestBoundedAnswer::loginAnswer()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, declareLength);
    QFETCH(int, pieceBytes);
    QFETCH(int, pieceEveryMs);
    QFETCH(QString, failure);

    PlannedHttpsServer server(m_certificates, {body, declareLength, pieceBytes, pieceEveryMs});
    QVERIFY2(server.isListening(), qPrintable(server.errorString()));
    AppConfig config = m_config;
    config.web_https_port = server.serverPort();
    Authenticator authenticator(config);
    authenticator.setDeadlineMs(2000);  // every single wait stays within the 5 s time limit

    QElapsedTimer clock;
    clock.start();
    const PostResult result = authenticator.post("key1=companyload", true);
    const qint64 elapsed = clock.elapsed();

    if (failure.isEmpty()) {
        QVERIFY2(!result.transportFailed, qPrintable(result.errorText));
        QCOMPARE(result.body, body);
        return;
    }
    QVERIFY(result.transportFailed);
    QVERIFY2(result.errorText.contains(failure), qPrintable(result.errorText));
    QVERIFY(result.body.isEmpty());
    QVERIFY2(elapsed < 4000, qPrintable(QString::number(elapsed)));
}

void TestBoundedAnswer::sinkTakesTheBodyInPieces()
{
    // The way a download is kept: every byte to the sink, none collected, the cap still holds.
    const QByteArray body(3 * 1024 * 1024 + 17, 'p');
    PlannedHttpsServer server(m_certificates, {body, false, 65536, 1});
    QVERIFY2(server.isListening(), qPrintable(server.errorString()));
    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl(QStringLiteral("https://127.0.0.1:%1/package").arg(server.serverPort())));
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.addCaCertificates(QSslCertificate::fromPath(m_certificates.caFile));
    request.setSslConfiguration(ssl);

    for (const qint64 cap : {qint64(body.size()), qint64(body.size() - 1)}) {
        QNetworkReply* reply = manager.get(request);
        BoundedReply bounded(reply, cap, 20000);
        QByteArray kept;
        int pieces = 0;
        bounded.setSink([&](QByteArrayView piece) {
            kept.append(piece);
            ++pieces;
            return true;
        });
        bounded.wait();
        QVERIFY(bounded.body().isEmpty());
        if (cap == body.size()) {
            QVERIFY(!bounded.breached());
            QCOMPARE(kept, body);
            QVERIFY(pieces > 1);
        } else {
            QCOMPARE(bounded.breach(), BoundedReply::Breach::TooLarge);
            QVERIFY(kept.size() <= cap);
        }
        reply->deleteLater();
    }
}

QTEST_MAIN(TestBoundedAnswer)
#include "tst_bounded_answer.moc"
