#include "platform/WebUpdate.h"

#include "platform/BoundedReply.h"
#include "platform/FailedUpdate.h"
#include "platform/UpdateDescription.h"
#include "platform/UpdateLog.h"
#include "platform/UpdateSignature.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryFile>
#include <QUrl>

#include <algorithm>
#include <climits>

int UpdateDeadlines::downloadMs(qint64 announcedBytes) const
{
    const qint64 floor = std::max<qint64>(1, downloadFloorBytesPerSecond);
    const qint64 bytes = std::max<qint64>(0, announcedBytes);
    // Whole seconds first, so that no announced size overflows the sum.
    const qint64 seconds = std::min<qint64>(bytes / floor, INT_MAX / 1000);
    const qint64 ms = qint64(std::max(0, downloadBaseMs)) + seconds * 1000 + (bytes % floor) * 1000 / floor;
    return int(std::min<qint64>(ms, INT_MAX));
}

WebUpdate::WebUpdate(const AppConfig& config, const QString& programDir,
                     const QString& currentVersion, int timeoutMs, UpdateDeadlines deadlines, QObject* parent)
    : QObject(parent)
    , m_timeoutMs(timeoutMs)
    , m_deadlines(deadlines)
    , m_config(config)
    , m_programDir(QDir(programDir).absolutePath())
    , m_currentVersion(currentVersion)
    , m_installerPath(QDir(m_programDir).filePath(QStringLiteral("ridewatch-update")))
{
}

WebUpdate::~WebUpdate() = default;

QNetworkRequest WebUpdate::requestFor(const QString& path) const
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(m_config.web_host);
    url.setPort(m_config.web_https_port);
    url.setPath(path);

    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("TWebUpdate"));
    request.setTransferTimeout(m_timeoutMs);
    // The package must come from the host that described it.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::SameOriginRedirectPolicy);

    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    if (!m_config.ca_file.isEmpty())
        tls.addCaCertificates(QSslCertificate::fromPath(m_config.ca_file, QSsl::Pem));
    request.setSslConfiguration(tls);
    return request;
}

void WebUpdate::reportTransferFailure(QNetworkReply* reply)
{
    const int http = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QNetworkReply::NetworkError error = reply->error();
    if (http == 404 || error == QNetworkReply::ContentNotFoundError) {
        emit status(QStringLiteral("File not found : ") + reply->url().toString(),
                    ControlFileMissing, 404);
        return;
    }
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError: // the transfer time-out ends a request this way
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
        emit status(QStringLiteral("Cannot open Internet connection"), ConnectFailed, error);
        return;
    default:
        fail(reply->errorString(), http != 0 ? http : int(error));
    }
}

void WebUpdate::fail(const QString& reason, int errorCode)
{
    emit status(QStringLiteral("System error : ") + reason, ConnectFailed, errorCode);
}

void WebUpdate::DoUpdate()
{
    if (!m_network)
        m_network = new QNetworkAccessManager(this);

    QNetworkReply* reply = m_network->get(requestFor(QLatin1String(DescriptionPath)));
    BoundedReply bounded(reply, MaxDescriptionBytes, m_deadlines.descriptionMs);
    bounded.wait();
    reply->deleteLater();
    // Too big or too slow counts as no answer at all, like a connection that broke.
    if (bounded.breached())
        return fail(QStringLiteral("%1: %2").arg(reply->url().toString(), bounded.breachText()));
    if (reply->error() != QNetworkReply::NoError) {
        reportTransferFailure(reply);
        return;
    }
    const QByteArray text = bounded.body();
    if (text.trimmed().isEmpty()) {
        emit status(QStringLiteral("Update control file not found"), ControlFileMissing, 0);
        return;
    }

    const UpdateDescription d = UpdateDescription::parse(text);
    // Not a description at all: like an answer too big, no outcome the server could choose.
    if (!d.defect.isEmpty())
        return fail(d.defect);
    const std::optional<FileVersion> latest = ParseFileVersion(d.version);
    if (!latest) {
        // Without a version there is no outcome: the caller stays as it is.
        emit status(QStringLiteral("No version information in update control file"), InfoStatus, 0);
        return;
    }
    // A program without a readable version of its own takes any described version.
    const FileVersion current = ParseFileVersion(m_currentVersion).value_or(FileVersion{});
    if (*latest <= current) {
        emit status(QStringLiteral("No new version found"), NoNewVersion, 0);
        return;
    }
    // A version whose install failed here is not handed over again until a newer one comes.
    const std::optional<FileVersion> failed = FailedUpdate::read(m_programDir);
    if (failed && *latest <= *failed) {
        UpdateLog(QStringLiteral("update to %1 failed before (%2); not tried again")
                      .arg(d.version, FailedUpdate::filePath(m_programDir)));
        emit status(QStringLiteral("No new version found"), NoNewVersion, 0);
        return;
    }
    emit status(QStringLiteral("New version found : ") + d.version, NewVersionFound, 0);

    // Nothing is downloaded that could not be verified.
    const QByteArray publicKey =
        UpdateSignature::DecodeBase64Exact(m_config.update_public_key, UpdateSignature::PublicKeyBytes);
    if (publicKey.isEmpty())
        return fail(QStringLiteral("no valid update_public_key is set; updates are not installed"));
    if (!IsPlainHostPath(d.file))
        return fail(QStringLiteral("refused package path \"%1\"").arg(d.file));
    if (d.size <= 0 || d.sha256.isEmpty() || d.signature.isEmpty())
        return fail(QStringLiteral("the update control file lacks the package's size, sha256 or signature"));
    if (d.size > m_config.update_max_package_bytes)
        return fail(QStringLiteral("the package's announced %1 bytes are more than update_max_package_bytes (%2)")
                        .arg(d.size)
                        .arg(m_config.update_max_package_bytes));
    // The signature binds the version to the package's size and hash: an older package
    // announced as newer, or a changed size or hash, fails here before any download.
    if (!d.signatureVerifies(publicKey))
        return fail(QStringLiteral("the update control file's signature does not verify"));
    // Asking for a restart that cannot follow would leave the program closing for nothing.
    const QFileInfo installer(m_installerPath);
    if (!installer.isFile() || !installer.isExecutable())
        return fail(QStringLiteral("no installer at %1").arg(m_installerPath));

    // Both are removed again on every way out until they are handed to the installer, which
    // checks the package again against this description. The installer gets the values
    // checked here, written anew: nothing of the served text that was not verified (comments,
    // other sections, padding) reaches it.
    QTemporaryFile package(QDir(m_programDir).filePath(QStringLiteral("ridewatch-update-XXXXXX.pkg")));
    QTemporaryFile description(QDir(m_programDir).filePath(QStringLiteral("ridewatch-update-XXXXXX.inf")));
    const QByteArray checked = d.fileText();
    if (!package.open())
        return fail(QStringLiteral("cannot create %1: %2").arg(package.fileTemplate(), package.errorString()));
    if (!description.open() || description.write(checked) != checked.size() || !description.flush())
        return fail(QStringLiteral("cannot write %1: %2").arg(description.fileName(), description.errorString()));

    QString reason = download(d, package);
    if (reason.isEmpty())
        reason = verify(d, package);
    if (!reason.isEmpty())
        return fail(reason);

    bool allow = true;
    emit appRestart(&allow);
    if (!allow) {
        emit status(QStringLiteral("Update not installed: restart refused"), InfoStatus, 0);
        return;
    }
    const QString packagePath = QFileInfo(package.fileName()).absoluteFilePath();
    const QString descriptionPath = QFileInfo(description.fileName()).absoluteFilePath();
    package.close();
    description.close();
    package.setAutoRemove(false);
    description.setAutoRemove(false);
    if (!startInstaller(descriptionPath, packagePath)) {
        QFile::remove(packagePath);
        QFile::remove(descriptionPath);
        return fail(QStringLiteral("cannot start the installer %1").arg(m_installerPath));
    }
    emit appDoClose();
}

QString WebUpdate::download(const UpdateDescription& d, QFile& file)
{
    const QString name = QFileInfo(d.file).fileName();
    QNetworkReply* reply = m_network->get(requestFor(d.file));
    // The announced size is signed and no more than the cap: not one byte past it is taken.
    BoundedReply bounded(reply, d.size, m_deadlines.downloadMs(d.size));
    qint64 written = 0;
    QString failure;
    bounded.setSink([&](QByteArrayView chunk) {
        const int http = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (http != 200) {
            failure = QStringLiteral("cannot download %1: HTTP status %2").arg(reply->url().toString()).arg(http);
            return false;
        }
        if (file.write(chunk.data(), chunk.size()) != chunk.size()) {
            failure = QStringLiteral("cannot write %1: %2").arg(file.fileName(), file.errorString());
            return false;
        }
        written += chunk.size();
        emit fileProgress(name, written, d.size);
        return true;
    });

    emit fileProgress(name, 0, d.size);
    bounded.wait();
    reply->deleteLater();

    if (!failure.isEmpty())
        return failure;
    if (bounded.breached())
        return QStringLiteral("cannot download %1: %2").arg(reply->url().toString(), bounded.breachText());
    if (reply->error() != QNetworkReply::NoError)
        return QStringLiteral("cannot download %1: %2").arg(reply->url().toString(), reply->errorString());
    if (written != d.size)
        return QStringLiteral("the package has %1 bytes, %2 announced").arg(written).arg(d.size);
    return {};
}

QString WebUpdate::verify(const UpdateDescription& d, QFile& file)
{
    if (!file.flush())
        return QStringLiteral("cannot write %1: %2").arg(file.fileName(), file.errorString());
    uchar* bytes = file.map(0, d.size);
    if (!bytes)
        return QStringLiteral("cannot read %1: %2").arg(file.fileName(), file.errorString());
    const QByteArray content = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes), d.size);

    // The description's signature covers this hash.
    QString failure;
    if (QCryptographicHash::hash(content, QCryptographicHash::Sha256) != d.sha256)
        failure = QStringLiteral("the package's SHA-256 does not match");
    file.unmap(bytes);
    return failure;
}

bool WebUpdate::startInstaller(const QString& descriptionPath, const QString& packagePath)
{
    const QFileInfo installer(m_installerPath);
    const QStringList arguments{
        QString::number(QCoreApplication::applicationPid()),
        descriptionPath,
        packagePath,
        m_programDir,
        QDir(m_programDir).filePath(QStringLiteral("ridewatch")),
    };
    return QProcess::startDetached(installer.absoluteFilePath(), arguments, m_programDir);
}
