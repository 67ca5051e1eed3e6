#pragma once
// A dispatch server on 127.0.0.1 that misbehaves on command: it answers each new connection
// through a callback, floods the latest one with bytes written straight to the kernel (so the
// flood is held back by TCP flow control, not by a buffer of ours), and drops connections.

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <algorithm>
#include <functional>

#include <cerrno>
#include <sys/socket.h>

class HostileServer : public QObject {
public:
    HostileServer()
    {
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = server.nextPendingConnection()) {
                const qsizetype n = clients.size();
                clients.append(s);
                received.append(QByteArray());
                connect(s, &QTcpSocket::readyRead, this, [this, s, n] { received[n] += s->readAll(); });
                connect(s, &QTcpSocket::disconnected, this, [this] { ++disconnections; });
                if (onConnection)
                    onConnection(s);
            }
        });
        server.listen(QHostAddress::LocalHost, 0);
    }

    quint16 port() const { return server.serverPort(); }
    QTcpSocket* last() const { return clients.isEmpty() ? nullptr : clients.last(); }
    QByteArray lastReceived() const { return received.isEmpty() ? QByteArray() : received.last(); }

    void send(QTcpSocket* s, const QByteArray& bytes)
    {
        s->write(bytes);
        s->flush();
    }
    void send(const QByteArray& bytes) { send(last(), bytes); }

    // Writes `pattern` over and over to the latest connection, as fast as the kernel takes it,
    // keeping the event loop turning, until `ms` milliseconds have passed, or `maxBytes` have
    // been sent (when given), or the kernel has taken nothing for `heldBackMs` in a row (when
    // given: flow control holds the server back). Returns the bytes the kernel took.
    qint64 flood(const QByteArray& pattern, int ms, qint64 maxBytes = -1, int heldBackMs = -1)
    {
        const int fd = int(last()->socketDescriptor());
        qint64 sent = 0;
        qsizetype offset = floodOffset;
        QElapsedTimer clock;
        clock.start();
        QElapsedTimer refused;
        while (clock.elapsed() < ms && (maxBytes < 0 || sent < maxBytes)) {
            const size_t room = size_t(maxBytes < 0 ? pattern.size() - offset
                                                    : std::min<qint64>(pattern.size() - offset, maxBytes - sent));
            const ssize_t n = ::send(fd, pattern.constData() + offset, room, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0) {
                sent += n;
                offset = (offset + n) % pattern.size();
                refused.invalidate();
            } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                break;  // the other side is gone
            } else if (!refused.isValid()) {
                refused.start();
            } else if (heldBackMs >= 0 && refused.elapsed() >= heldBackMs) {
                break;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (n <= 0)
                QTest::qSleep(1);
        }
        floodOffset = offset;
        return sent;
    }

    QTcpServer server;
    QList<QTcpSocket*> clients;
    QList<QByteArray> received;
    std::function<void(QTcpSocket*)> onConnection;
    int disconnections = 0;
    qsizetype floodOffset = 0;
};
