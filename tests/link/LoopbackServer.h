/*
 * Keeps sockets and their received bytes in two parallel lists, in order of acceptance, and never
 * removes an entry, so clients.size() also counts reconnections.
 */
#pragma once
// A stand-in dispatch server on 127.0.0.1: accepts connections, keeps what each one sent,
// and writes or closes on request.

#include "tests/common/ClosedPort.h"

#include <QHostAddress>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>

class LoopbackServer : public QObject {
public:
    // Port 0 lets the system pick a free port, which port() then reports.
    explicit LoopbackServer(quint16 port = 0)
    {
        accept();
        server.listen(QHostAddress::LocalHost, port);
    }
    // Listens on a port held closed until now.
    explicit LoopbackServer(ClosedPort& reserved)
    {
        accept();
        reserved.listenWith(server);
    }

    quint16 port() const { return server.serverPort(); }
    QTcpSocket* last() const { return clients.isEmpty() ? nullptr : clients.last(); }
    QByteArray lastReceived() const { return received.isEmpty() ? QByteArray() : received.last(); }
    // Needs an accepted connection, since last() is null before the first. The flush keeps
    // successive small sends from gathering in Qt's write buffer.
    void send(const QByteArray& bytes)
    {
        last()->write(bytes);
        last()->flush();
    }
    void dropLast() { last()->disconnectFromHost(); }

    QTcpServer server;
    QList<QTcpSocket*> clients;
    QList<QByteArray> received;

private:
    void accept()
    {
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = server.nextPendingConnection()) {
                s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
                const qsizetype n = clients.size();
                clients.append(s);
                received.append(QByteArray());
                // The index n is fixed at acceptance: after a reconnection, late bytes from the
                // first socket still go to received[0].
                connect(s, &QTcpSocket::readyRead, this, [this, s, n] { received[n] += s->readAll(); });
            }
        });
    }
};
