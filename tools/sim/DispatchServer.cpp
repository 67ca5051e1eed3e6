/*
 * Keeps one Client record per socket, from the accepted connection until the socket's disconnected
 * signal removes it. Incoming bytes go from readClient, which cuts them into lines, to handleLine,
 * which decodes a line and acts on its code. A CONN line sets the ID and the accepted flag that
 * sendMessage depends on, while the raw senders reach clients that have not opened too. Outgoing
 * bytes pass through writeTo, the one place that checks the connection and logs. Sending or
 * closing can change the client table, so loops over it work on a copy of its keys.
 */
#include "DispatchServer.h"

#include "Console.h"

#include <QTcpServer>
#include <QTcpSocket>

namespace {

// A client line longer than this is dropped, so memory stays bounded whatever a client sends.
constexpr qsizetype kMaxLineBytes = 65536;

// Only the part before the first "||" counts: in "CONN|7|1||abc" index 1 gives "7". Without a
// "||", indexOf returns -1 and left(-1) keeps the whole line.
QString HeaderField(const QString& line, int index)
{
    const QString header = line.left(line.indexOf(QLatin1String("||")));
    return header.section(QLatin1Char('|'), index, index).trimmed();
}

// Takes the text between the first and the second "||", or up to the end when there is no second:
// "CONN|7|1||abc||z" gives "abc".
QString Payload(const QString& line)
{
    const qsizetype start = line.indexOf(QLatin1String("||"));
    if (start < 0)
        return QString();
    const QString rest = line.mid(start + 2);
    return rest.left(rest.indexOf(QLatin1String("||")));
}

} // namespace

DispatchServer::DispatchServer(const WireCodec& codec, const QString& verdict, bool verbose, QObject* parent)
    : QObject(parent)
    , m_codec(codec)
    , m_verdict(verdict)
    , m_verbose(verbose)
{
}

bool DispatchServer::listen(const QHostAddress& address, quint16 port, QString& error)
{
    m_server = new QTcpServer(this);
    connect(m_server, &QTcpServer::newConnection, this, &DispatchServer::acceptClients);
    if (!m_server->listen(address, port)) {
        error = QStringLiteral("dispatch port %1 cannot be opened: %2").arg(port).arg(m_server->errorString());
        return false;
    }
    return true;
}

// When listen was given port 0 the system picks a free port, and this tells which. It is 0 while
// nothing listens.
quint16 DispatchServer::port() const
{
    return m_server ? m_server->serverPort() : 0;
}

void DispatchServer::acceptClients()
{
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        Client client;
        // The label is stored now because the socket no longer knows its peer's address once it
        // has disconnected.
        client.label = QStringLiteral("%1:%2").arg(socket->peerAddress().toString()).arg(socket->peerPort());
        m_clients.insert(socket, client);
        ConsoleLine(QStringLiteral("client connected %1").arg(client.label));
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readClient(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            ConsoleLine(QStringLiteral("client disconnected %1").arg(m_clients.value(socket).label));
            m_clients.remove(socket);
            // The socket is still emitting its signal here, so it must not be deleted at once.
            socket->deleteLater();
        });
        // Bytes that came in before readyRead was connected would otherwise lie unread until more
        // arrive.
        if (socket->bytesAvailable() > 0)
            readClient(socket);
    }
}

// Joins what earlier reads left over with the new bytes. With "CO" pending, "NN|7" plus a line
// feed and "ZM" gives the line "CONN|7" and leaves "ZM" pending.
void DispatchServer::readClient(QTcpSocket* socket)
{
    auto found = m_clients.find(socket);
    if (found == m_clients.end())
        return;
    const QByteArray incoming = socket->readAll();
    qsizetype start = 0;
    while (start < incoming.size()) {
        // handleLine may drop the client, so look it up afresh for every line.
        found = m_clients.find(socket);
        if (found == m_clients.end())
            return;
        Client& client = found.value();
        const qsizetype end = incoming.indexOf('\n', start);
        if (end < 0) {
            if (!client.skipping)
                client.pending += incoming.mid(start);
            if (client.pending.size() > kMaxLineBytes) {
                client.pending.clear();
                client.skipping = true;
            }
            return;
        }
        QByteArray line = client.pending + incoming.mid(start, end - start);
        client.pending.clear();
        start = end + 1;
        // This line feed ends the over-long line, so its tail is thrown away and the next line
        // counts again.
        if (client.skipping) {
            client.skipping = false;
            continue;
        }
        if (line.endsWith('\r'))
            line.chop(1);
        handleLine(socket, line);
    }
}

void DispatchServer::handleLine(QTcpSocket* socket, const QByteArray& bytes)
{
    const QString line = m_codec.decode(bytes);
    if (m_verbose)
        ConsoleLine(QStringLiteral("recv ") + line);
    Client& client = m_clients[socket];
    const QString code = HeaderField(line, 0);

    if (code == QLatin1String("CONN")) {
        QString id = HeaderField(line, 1);
        // "CONN||abc" has no ID in its header, so the payload "abc" serves as the ID.
        if (id.isEmpty())
            id = Payload(line).trimmed();
        client.id = id;
        client.opened = true;
        client.accepted = m_verdict == QLatin1String("1");
        ConsoleLine(QStringLiteral("conn %1 verdict %2").arg(id, m_verdict));
        // ID 7 with verdict 1 is answered "CONN|7|1||7|1". Both values go in with one arg call, so
        // a "%2" inside a client's ID is not replaced.
        writeTo(socket, m_codec.encode(QStringLiteral("CONN|%1|1||%1|%2\n").arg(id, m_verdict)));
        // Emitted after the answer is written, so that lines a receiver sends follow it on the
        // link.
        Q_EMIT clientOpened(socket, client.accepted);
    } else if (code == QLatin1String("ZM0080")) {
        const QString payload = Payload(line);
        ConsoleLine(QStringLiteral("answer ZM0080 id=%1 x=%2 y=%3")
                        .arg(HeaderField(line, 1), payload.section(QLatin1Char('|'), 0, 0).trimmed(),
                             payload.section(QLatin1Char('|'), 1, 1).trimmed()));
    } else if (code == QLatin1String("DISCONN")) {
        // The client withdraws after a refusal; the server ends the link.
        ConsoleLine(QStringLiteral("disconn %1").arg(HeaderField(line, 1)));
        // Cleared before closing: sendMessage then skips this client while the link winds down,
        // and disconnectFromHost may remove the record that this reference points to.
        client.accepted = false;
        socket->disconnectFromHost();
    }
}

void DispatchServer::writeTo(QTcpSocket* socket, const QByteArray& bytes)
{
    if (socket->state() != QAbstractSocket::ConnectedState)
        return;
    socket->write(bytes);
    if (m_verbose) {
        QByteArray shown = bytes;
        if (shown.endsWith('\n'))
            shown.chop(1);
        ConsoleLine(QStringLiteral("sent ") + m_codec.decode(shown));
    }
}

// A client that is unknown or not accepted is skipped without notice.
void DispatchServer::sendMessageTo(QTcpSocket* socket, const QString& code, const QString& payload)
{
    const auto found = m_clients.constFind(socket);
    if (found == m_clients.cend() || !found->accepted)
        return;
    writeTo(socket, m_codec.encode(QStringLiteral("%1|%2|0||%3\n").arg(code, found->id, payload)));
}

void DispatchServer::sendMessage(const QString& code, const QString& payload)
{
    const QList<QTcpSocket*> sockets = m_clients.keys();
    for (QTcpSocket* socket : sockets)
        sendMessageTo(socket, code, payload);
}

void DispatchServer::sendRawTo(QTcpSocket* socket, const QByteArray& bytes)
{
    if (m_clients.contains(socket))
        writeTo(socket, bytes);
}

void DispatchServer::sendRaw(const QByteArray& bytes)
{
    const QList<QTcpSocket*> sockets = m_clients.keys();
    for (QTcpSocket* socket : sockets)
        writeTo(socket, bytes);
}

void DispatchServer::dropAll()
{
    // abort emits disconnected at once, which removes the entry from m_clients; iterating over the
    // table itself would break.
    const QList<QTcpSocket*> sockets = m_clients.keys();
    for (QTcpSocket* socket : sockets)
        socket->abort();
}

int DispatchServer::acceptedCount() const
{
    int count = 0;
    for (const Client& client : m_clients)
        count += client.accepted ? 1 : 0;
    return count;
}
