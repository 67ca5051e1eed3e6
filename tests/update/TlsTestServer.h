#pragma once
// A small HTTPS server on 127.0.0.1 for the update tests: one fixed answer per path,
// 404 for any other, one request per connection.

#include <QHash>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QStringList>
#include <QTcpServer>

#include <memory>

class TlsTestServer : public QTcpServer {
public:
    struct Answer {
        int code = 200;
        QByteArray body;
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
        socket->write("HTTP/1.1 " + QByteArray::number(a.code) + ' ' + reason + "\r\n"
                      "Content-Type: application/octet-stream\r\n"
                      "Content-Length: " + QByteArray::number(a.body.size()) + "\r\n"
                      "Connection: close\r\n\r\n");
        socket->write(a.body);
        socket->disconnectFromHost();
    }
};
