#pragma once
// The TCP line component of the dispatch-server link: connects without blocking the window
// (giving up after a time-out), hands over received text one line at a time, and sends text
// unchanged. Text on the wire is in the configured encoding: UTF-8, CP949, or in auto mode
// whatever the server writes (see WireEncoding); what was learnt of a server is kept across
// reconnects to it.
//
// Whatever the peer sends, memory stays bounded: the socket buffers at most a few lines'
// worth (past that the kernel's flow control holds the server back), and a handler that runs
// a nested event loop (a modal message) is not handed further lines from inside it; they
// follow once that handler has returned. TCP keepalive notices a peer that vanished without
// closing the connection.

#include "link/LineFramer.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

class QTcpSocket;
class QTimer;

class LineClient : public QObject {
    Q_OBJECT
public:
    LineClient(const QString& encoding, qsizetype maxLineBytes, QObject* parent = nullptr);
    ~LineClient() override;

    // Drops any open connection or pending attempt (without reporting it) and starts a new
    // attempt. Its outcome arrives later as connected() or connectFailed().
    void connectToHost(const QString& host, quint16 port);
    // Drops the connection or pending attempt without reporting it.
    void close();
    // Hands what was written to the kernel, ends our side of the connection and drops it
    // without reporting it.
    void closeAfterSending();
    // Encodes and writes text as it is; false when there is no connection to write to.
    bool send(const QString& text);

    // Keepalive probes on every connection from the next connect on: the first after idle
    // seconds of silence, then one every interval seconds; after probes unanswered ones (or
    // as long unacknowledged data) the connection fails. 0 idle seconds turns them off.
    void setKeepAlive(int idleSeconds, int intervalSeconds, int probes);
    // The most the socket holds of received data before the kernel holds the peer back.
    qint64 readBufferBytes() const { return m_readBufferBytes; }

    bool isConnected() const { return m_connected; }
    void setConnectTimeout(int milliseconds) { m_connectTimeoutMs = milliseconds; }
    int connectTimeout() const { return m_connectTimeoutMs; }

signals:
    void connected();
    // One received line without its LF; lineEnd false for the cut-off head of an overlong line.
    void dataIn(const QString& text, bool lineEnd);
    void disconnected();
    void error(const QString& description);
    // An attempt started by connectToHost did not connect (refused, unreachable, time-out).
    void connectFailed(const QString& description);

private:
    void abandonSocket();
    void onConnected();
    void onReadyRead();
    void readAvailable();
    void onSocketError();
    void onDisconnected();
    void onConnectTimeout();
    void applyKeepAlive();

    QTcpSocket* m_socket = nullptr;
    QTimer* m_connectTimer = nullptr;
    LineFramer m_framer;
    QString m_host;
    quint16 m_port = 0;
    QByteArray m_chunk;
    int m_connectTimeoutMs = 5000;
    qint64 m_readBufferBytes = 0;
    int m_keepAliveIdle = 0;
    int m_keepAliveInterval = 0;
    int m_keepAliveProbes = 0;
    bool m_connected = false;
    int m_readDepth = 0;
    QList<QTcpSocket*> m_retired;
};
