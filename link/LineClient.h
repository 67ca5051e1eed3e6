#pragma once
// The TCP line component of the dispatch-server link: connects without blocking the window
// (giving up after a time-out), hands over received text one line at a time, and sends text
// unchanged. Text on the wire is in the configured encoding (UTF-8 or CP949).

#include "link/LineFramer.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringEncoder>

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
    // Encodes and writes text as it is; false when there is no connection to write to.
    bool send(const QString& text);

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

    QTcpSocket* m_socket = nullptr;
    QTimer* m_connectTimer = nullptr;
    LineFramer m_framer;
    QStringEncoder m_encoder;
    QByteArray m_chunk;
    int m_connectTimeoutMs = 5000;
    bool m_connected = false;
    int m_readDepth = 0;
    QList<QTcpSocket*> m_retired;
};
