/*
 * Answers HTTP and HTTPS requests through one shared handler. The constructor copies the login
 * settings out of the options, and start opens the listeners and fills in the map address. After
 * that, handle sends a POST on the login path to answerLogin and GET or HEAD below the two
 * prefixes to ServeStaticFile; other requests get the 404 that a fresh FileReply carries. The
 * options are kept by reference and must outlive the service.
 */
#include "WebService.h"

#include "CertificateMaker.h"
#include "Console.h"
#include "FormBody.h"
#include "StaticFiles.h"

#include <QDateTime>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QSslConfiguration>

namespace {

const QString kLoginPath = QStringLiteral("/app.jobproj/app.ridewatch/app.ridewatch.load.asp");
const QString kUpdatePrefix = QStringLiteral("/smartupdate/ridewatch/");
const QString kMapPrefix = QStringLiteral("/map/");

QHttpServerResponder::StatusCode Status(int code)
{
    return static_cast<QHttpServerResponder::StatusCode>(code);
}

QString VerdictName(LoginVerdict verdict)
{
    switch (verdict) {
    case LoginVerdict::Admitted: return QStringLiteral("admitted");
    case LoginVerdict::Refused: return QStringLiteral("refused");
    case LoginVerdict::BadKeys: break;
    }
    // Reached for BadKeys and for a value outside the enumeration.
    return QStringLiteral("bad-keys");
}

} // namespace

WebService::WebService(const SimOptions& options, QObject* parent)
    : QObject(parent)
    , m_options(options)
{
    m_login.dateOffset = options.dateOffset;
    m_login.today = options.today;
    m_login.accounts = options.accounts;
    m_login.serverHost = options.serverHost;
    m_login.company = options.company;
    m_login.mapUrl = options.mapUrl;
}

bool WebService::start(const ServerCertificate* certificate, QString& error)
{
    auto handler = [this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
        handle(request, std::move(responder));
    };

    m_http = new QHttpServer(this);
    // No routes are registered, so the missing handler receives each request and the path is
    // judged in handle alone.
    m_http->setMissingHandler(handler);
    m_httpPort = m_http->listen(m_options.bindAddress, quint16(m_options.httpPort));
    if (m_httpPort == 0) {
        error = QStringLiteral("HTTP port %1 cannot be opened").arg(m_options.httpPort);
        return false;
    }
    // The address needs the port really opened, which is known only after listen: with port 0 the
    // system picks a free one.
    if (m_login.mapUrl.isEmpty())
        m_login.mapUrl = QStringLiteral("http://127.0.0.1:%1/map/index.html").arg(m_httpPort);

    if (certificate) {
        m_https = new QHttpServer(this);
        m_https->setMissingHandler(handler);
        // The certificate has to be set before listen, or the port would speak plain HTTP.
        m_https->sslSetup(certificate->certificate, certificate->key);
        m_httpsPort = m_https->listen(m_options.bindAddress, quint16(m_options.httpsPort));
        if (m_httpsPort == 0) {
            error = QStringLiteral("HTTPS port %1 cannot be opened").arg(m_options.httpsPort);
            return false;
        }
    }
    return true;
}

void WebService::handle(const QHttpServerRequest& request, QHttpServerResponder&& responder)
{
    // Decoded fully, so that an encoded "%2e%2e" is seen as the ".." it stands for.
    const QString path = request.url().path(QUrl::FullyDecoded);
    const bool isGet = request.method() == QHttpServerRequest::Method::Get
                       || request.method() == QHttpServerRequest::Method::Head;

    if (path == kLoginPath && request.method() == QHttpServerRequest::Method::Post) {
        answerLogin(request, responder);
        return;
    }

    FileReply reply;
    // The prefixes end in a slash, so what mid leaves is relative: "/map/" leaves an empty path
    // and serves index.html, "/map" matches nothing, and "/map//x" leaves "/x", which is refused
    // with 403.
    if (isGet && path.startsWith(kUpdatePrefix))
        reply = ServeStaticFile(m_options.updateDir, path.mid(kUpdatePrefix.size()));
    else if (isGet && path.startsWith(kMapPrefix))
        reply = ServeStaticFile(m_options.mapDir, path.mid(kMapPrefix.size()));
    else
        reply.body = "not found\n";

    if (m_options.verbose)
        ConsoleLine(QStringLiteral("http %1 %2").arg(reply.status).arg(path));
    responder.write(reply.body, reply.mimeType, Status(reply.status));
}

void WebService::answerLogin(const QHttpServerRequest& request, QHttpServerResponder& responder)
{
    const QHash<QString, QString> form = ParseFormBody(request.body());
    const QDateTime now = QDateTime::currentDateTime();
    // A valid configured date stands in for the current one, so a run can be repeated as if on
    // that day.
    const LoginVerdict verdict = JudgeLogin(m_login, form, m_login.today.isValid() ? m_login.today : now.date());
    // The ID only: a password never reaches the output.
    ConsoleLine(QStringLiteral("login %1 %2").arg(form.value(QStringLiteral("param1")), VerdictName(verdict)));
    // The HTTP status is 200 for a refused login too; the verdict goes into the JSON answer.
    responder.write(LoginAnswerJson(m_login, verdict, now), "application/json; charset=utf-8",
                    QHttpServerResponder::StatusCode::Ok);
}
