#include "login/Authenticator.h"

#include "platform/BoundedReply.h"

#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>

namespace {

// Asks the system for the proxy of each request, without changing the application's
// proxy for anyone else.
class SystemProxyFactory : public QNetworkProxyFactory {
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override
    {
        return systemProxyForQuery(query);
    }
};

} // namespace

Authenticator::Authenticator(const AppConfig& config, QObject* parent)
    : QObject(parent)
    , m_config(config)
    , m_manager(new QNetworkAccessManager(this))
{
    m_manager->setProxyFactory(new SystemProxyFactory);
}

QUrl Authenticator::endpoint(bool secure) const
{
    QUrl url;
    url.setScheme(secure ? QStringLiteral("https") : QStringLiteral("http"));
    url.setHost(m_config.web_host);
    url.setPort(secure ? m_config.web_https_port : m_config.web_http_port);
    url.setPath(path());
    return url;
}

PostResult Authenticator::post(const QByteArray& formBody, bool secure)
{
    QNetworkRequest request(endpoint(secure));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("WebPost"));
    // One exchange with the endpoint: an answer that points elsewhere is read as it is.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // Each wait (connecting, sending, every pause while receiving) may last this long.
    request.setTransferTimeout(m_timeoutMs);
    if (secure) {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
        if (!m_config.ca_file.isEmpty())
            ssl.addCaCertificates(QSslCertificate::fromPath(m_config.ca_file, QSsl::Pem));
        request.setSslConfiguration(ssl);
    }

    QNetworkReply* reply = m_manager->post(request, formBody);
    BoundedReply bounded(reply, MaxAnswerBytes, m_deadlineMs);
    bounded.wait();

    PostResult result;
    if (bounded.breached()) {
        // Too big or too slow counts as no answer at all, like a connection that broke.
        result.transportFailed = true;
        result.errorText = bounded.breachText();
        reply->deleteLater();
        return result;
    }
    result.body = bounded.body();
    const bool answered = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    if (reply->error() != QNetworkReply::NoError && !answered) {
        result.transportFailed = true;
        // Nothing here cancels a reply but the transfer time limit, which Qt reports as a
        // cancellation; the operator is told what happened instead.
        result.errorText = reply->error() == QNetworkReply::OperationCanceledError
                               ? QStringLiteral("Socket operation timed out")
                               : reply->errorString();
    }
    reply->deleteLater();
    return result;
}
