#pragma once
// The web service the monitor logs in against: the login endpoint, the update description
// folder and the map page, the same on plain HTTP and on HTTPS.

#include "LoginAnswer.h"
#include "SimOptions.h"

#include <QObject>
#include <QString>

class QHttpServer;
class QHttpServerRequest;
class QHttpServerResponder;
struct ServerCertificate;

class WebService : public QObject {
public:
    WebService(const SimOptions& options, QObject* parent = nullptr);

    // Listens on the HTTP port and, given a certificate, on the HTTPS port.
    bool start(const ServerCertificate* certificate, QString& error);
    quint16 httpPort() const { return m_httpPort; }
    quint16 httpsPort() const { return m_httpsPort; }

private:
    void handle(const QHttpServerRequest& request, QHttpServerResponder&& responder);
    void answerLogin(const QHttpServerRequest& request, QHttpServerResponder& responder);

    const SimOptions& m_options;
    LoginSettings m_login;
    QHttpServer* m_http = nullptr;
    QHttpServer* m_https = nullptr;
    quint16 m_httpPort = 0;
    quint16 m_httpsPort = 0;
};
