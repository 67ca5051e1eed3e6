/*
 * Stands in for the web service in the login tests: it accepts loopback connections, plain or TLS,
 * gathers a request until its declared body is complete, records it and writes the canned answer.
 * incomingConnection prepares the socket and serve parses for both kinds; while silent, complete
 * requests are parked until answerWaiting. It all runs on signals, so the thread needs a running
 * event loop. The rest has openssl make the certificates that useTls can take.
 */
#include "LoopbackHttpServer.h"

#include <QFile>
#include <QProcess>
#include <QSslSocket>

#include <utility>

LoopbackHttpServer::LoopbackHttpServer(QObject* parent)
    : QTcpServer(parent)
{
    listen(QHostAddress::LocalHost, 0);
}

// Only stores the pair: incomingConnection looks at it for each new connection, so connections
// already accepted stay as they were.
void LoopbackHttpServer::useTls(const QSslCertificate& certificate, const QSslKey& key)
{
    m_certificate = certificate;
    m_key = key;
}

// The answer is put together when it is sent, so a parked request gets what was set last before
// answerWaiting, not what held when it arrived.
void LoopbackHttpServer::setAnswer(int status, const QByteArray& body, const QByteArray& contentType)
{
    m_status = status;
    m_body = body;
    m_contentType = contentType;
}

void LoopbackHttpServer::incomingConnection(qintptr handle)
{
    if (m_certificate.isNull()) {
        auto* socket = new QTcpSocket(this);
        socket->setSocketDescriptor(handle);
        serve(socket);
        return;
    }
    auto* socket = new QSslSocket(this);
    socket->setSocketDescriptor(handle);
    socket->setLocalCertificate(m_certificate);
    socket->setPrivateKey(m_key);
    connect(socket, &QSslSocket::sslErrors, this, [this] { ++m_tlsFailures; });
    connect(socket, &QAbstractSocket::errorOccurred, this, [this, socket](QAbstractSocket::SocketError e) {
        // A client that rejects the certificate may simply drop the connection, so any error
        // before encryption is up counts too. This counts signals: one connection can add more
        // than one.
        if (e == QAbstractSocket::SslHandshakeFailedError || !socket->isEncrypted())
            ++m_tlsFailures;
    });
    socket->startServerEncryption();
    serve(socket);
}

void LoopbackHttpServer::serve(QTcpSocket* socket)
{
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
        buffer->append(socket->readAll());
        const qsizetype headerEnd = buffer->indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        ReceivedRequest request;
        const QList<QByteArray> lines = buffer->left(headerEnd).split('\n');
        // Splitting at the line feed leaves a carriage return, which trimmed takes off: "POST
        // /login HTTP/1.1" gives method POST and path /login. Missing parts come out empty.
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.path = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        // Without the header the length is 0. With headerEnd at 100 and a length of 20, the
        // request is complete at 124 bytes, 4 of them the separator; until then nothing is
        // recorded.
        const qsizetype length = request.headers.value("content-length", "0").toLongLong();
        if (buffer->size() < headerEnd + 4 + length)
            return;
        request.body = buffer->mid(headerEnd + 4, length);
        buffer->clear();
        m_requests.append(request);
        if (m_silent) {
            m_waiting.append(socket);
            return;
        }
        answer(socket);
    });
}

void LoopbackHttpServer::answer(QTcpSocket* socket)
{
    socket->write("HTTP/1.1 " + QByteArray::number(m_status) + " Status\r\nContent-Type: " + m_contentType
                  + "\r\nContent-Length: " + QByteArray::number(m_body.size()) + "\r\nConnection: close\r\n\r\n"
                  + m_body);
    socket->disconnectFromHost();
}

void LoopbackHttpServer::answerWaiting()
{
    // Emptying the list first means a parked socket is answered only once. If its client has left,
    // the socket was deleted on disconnect and its QPointer is null.
    const QList<QPointer<QTcpSocket>> waiting = std::exchange(m_waiting, {});
    for (const QPointer<QTcpSocket>& socket : waiting) {
        if (socket)
            answer(socket);
    }
}

namespace {
// Runs the openssl command in dir; on failure says why in error.
bool runOpenssl(const QString& dir, const QStringList& arguments, QString& error)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(QStringLiteral("openssl"), arguments);
    if (!p.waitForStarted(30000)) {
        error = QStringLiteral("openssl cannot be started (install-deps.sh installs it): ") + p.errorString();
        return false;
    }
    if (p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
        return true;
    // Still running here means the wait timed out; otherwise the command's own error output says
    // why.
    const QString why = p.state() == QProcess::NotRunning ? QString::fromLocal8Bit(p.readAllStandardError()).trimmed()
                                                          : QStringLiteral("no answer within 30 s");
    error = QStringLiteral("openssl %1 failed: %2").arg(arguments.value(0), why);
    return false;
}
} // namespace

TestCertificates MakeTestCertificates(const QString& dir)
{
    TestCertificates out;
    QFile ext(dir + QStringLiteral("/server.ext"));
    if (!ext.open(QIODevice::WriteOnly)) {
        out.error = QStringLiteral("cannot write ") + ext.fileName();
        return out;
    }
    // Clients compare the address they connect to with subjectAltName, so the loopback address
    // needs its IP entry. The signing run below reads these lines through -extfile.
    ext.write("basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\n"
              "extendedKeyUsage=serverAuth\nsubjectAltName=IP:127.0.0.1,DNS:localhost\n");
    ext.close();
    // The order matters: the third run signs the second's request with the first's key, and a
    // failure stops the chain with its own error kept. -nodes leaves the keys without a
    // passphrase, so QSslKey can read the server's.
    const bool made =
        runOpenssl(dir, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem",
                         "-days", "2", "-subj", "/CN=Login Test CA", "-addext", "basicConstraints=critical,CA:TRUE",
                         "-addext", "keyUsage=critical,keyCertSign,cRLSign"}, out.error)
        && runOpenssl(dir, {"req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out", "server.csr",
                            "-subj", "/CN=127.0.0.1"}, out.error)
        && runOpenssl(dir, {"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                            "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "server.ext"}, out.error);
    if (!made)
        return out;
    out.caFile = dir + QStringLiteral("/ca.pem");
    const auto chain = QSslCertificate::fromPath(dir + QStringLiteral("/server.pem"));
    out.server = chain.value(0);
    QFile key(dir + QStringLiteral("/server.key"));
    if (key.open(QIODevice::ReadOnly))
        out.key = QSslKey(&key, QSsl::Rsa);
    if (!out.ok())
        out.error = QStringLiteral("the certificate or key openssl made cannot be read in ") + dir;
    return out;
}
