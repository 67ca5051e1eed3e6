#pragma once
// A one-request-at-a-time HTTP(S) server on 127.0.0.1 for the login tests: records each
// request as it arrived and answers with a canned status and body.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>

struct ReceivedRequest {
    QByteArray method;
    QByteArray path;
    QMap<QByteArray, QByteArray> headers;  // names lower-cased
    QByteArray body;
};

class LoopbackHttpServer : public QTcpServer {
public:
    explicit LoopbackHttpServer(QObject* parent = nullptr);

    // Serve TLS with this certificate (and the chain's CA) from now on.
    void useTls(const QSslCertificate& certificate, const QSslKey& key);

    void setAnswer(int status, const QByteArray& body, const QByteArray& contentType = "application/json");
    // Accept connections but never answer.
    void setSilent(bool silent) { m_silent = silent; }
    // Answers the requests kept waiting while silent, with the canned answer.
    void answerWaiting();

    const QList<ReceivedRequest>& requests() const { return m_requests; }
    int tlsFailures() const { return m_tlsFailures; }

protected:
    void incomingConnection(qintptr handle) override;

private:
    void serve(QTcpSocket* socket);
    void answer(QTcpSocket* socket);

    QSslCertificate m_certificate;
    QSslKey m_key;
    int m_status = 200;
    QByteArray m_body;
    QByteArray m_contentType;
    bool m_silent = false;
    int m_tlsFailures = 0;
    QList<ReceivedRequest> m_requests;
    QList<QPointer<QTcpSocket>> m_waiting;
};

// A throw-away certificate authority and a server certificate for 127.0.0.1 made with the
// openssl command line in dir. Empty on failure, with what went wrong in error.
struct TestCertificates {
    QString caFile;
    QSslCertificate server;
    QSslKey key;
    QString error;
    bool ok() const { return !server.isNull() && !key.isNull(); }
};
TestCertificates MakeTestCertificates(const QString& dir);
