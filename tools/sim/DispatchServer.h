#pragma once
// The dispatch server's side of the line link: accepts any number of clients, cuts what
// they send into lines, answers each CONN line with the configured verdict and sends
// server lines to the clients that have opened with CONN.

#include "WireCodec.h"

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QString>

class QTcpServer;
class QTcpSocket;

class DispatchServer : public QObject {
    Q_OBJECT
public:
    DispatchServer(const WireCodec& codec, const QString& verdict, bool verbose, QObject* parent = nullptr);

    bool listen(const QHostAddress& address, quint16 port, QString& error);
    quint16 port() const;

    // Sends "<code>|<id>|0||<payload>" and a line feed to every accepted client, each
    // with the ID it opened with.
    void sendMessage(const QString& code, const QString& payload);
    void sendMessageTo(QTcpSocket* client, const QString& code, const QString& payload);
    // Sends bytes as they are to every connected client / to one client.
    void sendRaw(const QByteArray& bytes);
    void sendRawTo(QTcpSocket* client, const QByteArray& bytes);
    // Closes every client connection.
    void dropAll();
    int acceptedCount() const;
    // The result code of the answers to CONN lines from now on.
    void setVerdict(const QString& verdict) { m_verdict = verdict; }

Q_SIGNALS:
    // A client sent its CONN line and got the answer; accepted tells whether the verdict was "1".
    void clientOpened(QTcpSocket* client, bool accepted);

private:
    struct Client {
        QByteArray pending;         // bytes after the last line feed
        bool skipping = false;      // inside an over-long line, dropped up to its line feed
        QString id;
        bool opened = false;
        bool accepted = false;
        QString label;
    };

    void acceptClients();
    void readClient(QTcpSocket* socket);
    void handleLine(QTcpSocket* socket, const QByteArray& line);
    void writeTo(QTcpSocket* socket, const QByteArray& bytes);

    const WireCodec& m_codec;
    QString m_verdict;
    bool m_verbose;
    QTcpServer* m_server = nullptr;
    QHash<QTcpSocket*, Client> m_clients;
};
