#include "link/LineClient.h"

#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace {

// Bytes taken from the socket per step; bounds what is framed (and held) at a time.
constexpr qsizetype ChunkBytes = 64 * 1024;
// Lines' worth of received data the socket may hold; a few, so that a full line always fits.
constexpr qint64 BufferedLines = 4;

} // namespace

LineClient::LineClient(const QString& encoding, qsizetype maxLineBytes, QObject* parent)
    : QObject(parent)
    , m_connectTimer(new QTimer(this))
    , m_framer(encoding, maxLineBytes)
    , m_chunk(ChunkBytes, Qt::Uninitialized)
    , m_readBufferBytes(std::max<qint64>(ChunkBytes, BufferedLines * std::max<qsizetype>(1, maxLineBytes)))
{
    m_connectTimer->setSingleShot(true);
    connect(m_connectTimer, &QTimer::timeout, this, &LineClient::onConnectTimeout);
}

LineClient::~LineClient()
{
    abandonSocket();
}

void LineClient::abandonSocket()
{
    m_connectTimer->stop();
    m_connected = false;
    if (!m_socket)
        return;
    QTcpSocket* old = m_socket;
    m_socket = nullptr;
    // Cut the signals first: a connection we drop ourselves is not reported.
    old->disconnect(this);
    old->abort();
    // A handler may drop the connection from a nested event loop while the socket is still
    // delivering its data to us further up the stack; it must outlive that delivery.
    if (m_readDepth > 0)
        m_retired.append(old);
    else
        old->deleteLater();
}

void LineClient::connectToHost(const QString& host, quint16 port)
{
    abandonSocket();
    m_framer.reset();
    // What the server writes was learnt of that server: the same one (a reconnect) is answered
    // in it from the opening line on; another one starts from UTF-8.
    if (host != m_host || port != m_port)
        m_framer.wireEncoding().forget();
    m_host = host;
    m_port = port;
    auto* socket = new QTcpSocket(this);
    m_socket = socket;
    socket->setReadBufferSize(m_readBufferBytes);
    connect(socket, &QTcpSocket::connected, this, &LineClient::onConnected);
    connect(socket, &QTcpSocket::readyRead, this, &LineClient::onReadyRead);
    connect(socket, &QTcpSocket::errorOccurred, this, &LineClient::onSocketError);
    connect(socket, &QTcpSocket::disconnected, this, &LineClient::onDisconnected);
    m_connectTimer->start(m_connectTimeoutMs);
    socket->connectToHost(host, port);
}

void LineClient::close()
{
    abandonSocket();
    m_framer.reset();
}

void LineClient::closeAfterSending()
{
    if (m_socket && m_connected) {
        m_socket->flush();
        // FIN after what the kernel holds, so a last line leaves before the connection goes.
        ::shutdown(int(m_socket->socketDescriptor()), SHUT_WR);
    }
    close();
}

void LineClient::setKeepAlive(int idleSeconds, int intervalSeconds, int probes)
{
    m_keepAliveIdle = std::max(0, idleSeconds);
    m_keepAliveInterval = std::max(1, intervalSeconds);
    m_keepAliveProbes = std::max(1, probes);
}

void LineClient::applyKeepAlive()
{
    if (m_keepAliveIdle <= 0)
        return;
    m_socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    const int fd = int(m_socket->socketDescriptor());
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &m_keepAliveIdle, sizeof m_keepAliveIdle);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &m_keepAliveInterval, sizeof m_keepAliveInterval);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &m_keepAliveProbes, sizeof m_keepAliveProbes);
    // Keepalive stays silent while our own data waits unacknowledged (a ZM0080 answer into a
    // dead link); this gives that case the same bound.
    const unsigned userTimeoutMs = unsigned(m_keepAliveIdle + m_keepAliveInterval * m_keepAliveProbes) * 1000u;
    ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeoutMs, sizeof userTimeoutMs);
}

bool LineClient::send(const QString& text)
{
    if (!m_socket || !m_connected)
        return false;
    const QByteArray bytes = m_framer.wireEncoding().encode(text);
    return m_socket->write(bytes) == bytes.size();
}

void LineClient::onConnected()
{
    m_connectTimer->stop();
    m_connected = true;
    applyKeepAlive();
    Q_EMIT connected();
}

void LineClient::onReadyRead()
{
    // A handler further up the stack runs a nested event loop: the bytes wait in the bounded
    // socket buffer, and the delivery up there takes them once that handler has returned.
    if (m_readDepth > 0)
        return;
    ++m_readDepth;
    readAvailable();
    if (--m_readDepth == 0) {
        for (QTcpSocket* old : std::as_const(m_retired))
            old->deleteLater();
        m_retired.clear();
        // Bytes a new connection received while a handler held the delivery announce
        // themselves no more: take them up on a fresh turn of the event loop.
        if (m_socket && m_socket->bytesAvailable() > 0)
            QMetaObject::invokeMethod(this, &LineClient::onReadyRead, Qt::QueuedConnection);
    }
}

void LineClient::readAvailable()
{
    QTcpSocket* const socket = m_socket;
    QList<FramedLine> lines;
    // Handlers may run nested event loops (modal messages) that reconnect; lines of a
    // connection we have since dropped are not handed over.
    while (socket && socket == m_socket && socket->bytesAvailable() > 0) {
        const qint64 n = socket->read(m_chunk.data(), m_chunk.size());
        if (n <= 0)
            break;
        lines.clear();
        m_framer.feed(QByteArrayView(m_chunk.constData(), n), lines);
        for (const FramedLine& line : std::as_const(lines)) {
            Q_EMIT dataIn(line.text, line.lineEnd);
            if (socket != m_socket)
                return;
        }
    }
}

void LineClient::onSocketError()
{
    QTcpSocket* const socket = m_socket;
    if (!socket)
        return;
    const QString description = socket->errorString();
    if (!m_connected) {
        abandonSocket();
        Q_EMIT connectFailed(description);
        return;
    }
    // A peer that closes is reported by disconnected(), which follows.
    if (socket->error() != QAbstractSocket::RemoteHostClosedError)
        Q_EMIT error(description);
}

void LineClient::onDisconnected()
{
    if (!m_connected)
        return;
    m_connected = false;
    Q_EMIT disconnected();
}

void LineClient::onConnectTimeout()
{
    if (m_connected || !m_socket)
        return;
    abandonSocket();
    Q_EMIT connectFailed(QStringLiteral("connect timed out"));
}
