#pragma once
// A small HTTPS server on 127.0.0.1 for the update tests: one fixed answer per path,
// 404 for any other, one request per connection. An answer may leave its length undeclared
// (the body then ends when the connection closes) or trickle its body out byte by byte.

#include <QHash>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QStringList>
#include <QTcpServer>
#include <QTimer>

#include <memory>

class TlsTestServer : public QTcpServer {
public:
    struct Answer {
        int code = 200;
        QByteArray body;
        bool declareLength = true;
        int dripMs = 0;  // > 0: one byte of the body every dripMs
    };

    QSslCertificate certificate;
    QSslKey key;
    QHash<QString, Answer> routes;
    QStringList requestedPaths;
    QStringList userAgents;

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto* socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        socket->setLocalCertificate(certificate);
        socket->setPrivateKey(key);
        auto request = std::make_shared<QByteArray>();
        connect(socket, &QSslSocket::readyRead, socket, [this, socket, request] {
            request->append(socket->readAll());
            if (!request->contains("\r\n\r\n"))
                return;
            answer(socket, *request);
            request->clear();
        });
        connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        socket->startServerEncryption();
    }

private:
    void answer(QSslSocket* socket, const QByteArray& request)
    {
        const QList<QByteArray> lines = request.split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        const QString path = QString::fromLatin1(first.value(1));
        requestedPaths.append(path);
        for (const QByteArray& line : lines)
            if (line.toLower().startsWith("user-agent:"))
                userAgents.append(QString::fromLatin1(line.mid(11).trimmed()));

        const Answer a = routes.value(path, Answer{404, QByteArrayLiteral("not found")});
        const QByteArray reason = a.code == 200 ? "OK" : a.code == 404 ? "Not Found" : "Error";
        const QByteArray length =
            a.declareLength ? "Content-Length: " + QByteArray::number(a.body.size()) + "\r\n" : QByteArray();
        socket->write("HTTP/1.1 " + QByteArray::number(a.code) + ' ' + reason + "\r\n"
                      "Content-Type: application/octet-stream\r\n" + length + "Connection: close\r\n\r\n");
        if (a.dripMs <= 0) {
            socket->write(a.body);
            socket->disconnectFromHost();
            return;
        }
        // The timer goes with the socket when the client gives up.
        auto* drip = new QTimer(socket);
        auto sent = std::make_shared<qsizetype>(0);
        connect(drip, &QTimer::timeout, socket, [socket, drip, sent, body = a.body] {
            if (*sent >= body.size()) {
                drip->stop();
                socket->disconnectFromHost();
                return;
            }
            socket->write(body.mid((*sent)++, 1));
        });
        drip->start(a.dripMs);
    }
};
