/*
 * Runs openssl up to three times in one temporary folder: first for the authority's key and
 * self-signed certificate, then for the server's key and signing request, last to sign that
 * request with the authority's key. The calls hand their results on as files, so the signing has
 * to come last. The PEM files are read into the caller's struct before the folder goes. A step
 * that fails ends the chain and leaves its reason in error.
 */
#include "CertificateMaker.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

namespace {

// Blocks the caller for up to 10 seconds until openssl starts and up to 60 until it ends. The
// output channels are merged so that what openssl writes to standard error reaches the error text,
// after the subcommand's name, such as req.
bool RunOpenssl(const QString& folder, const QStringList& arguments, QString& error)
{
    QProcess openssl;
    openssl.setWorkingDirectory(folder);
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"), arguments);
    if (!openssl.waitForStarted(10000)) {
        error = QStringLiteral("openssl cannot be started: %1").arg(openssl.errorString());
        return false;
    }
    // With its input closed, an openssl that asks a question reads end of file instead of waiting
    // out the 60 seconds.
    openssl.closeWriteChannel();
    if (!openssl.waitForFinished(60000) || openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0) {
        error = QStringLiteral("openssl %1 failed: %2")
                    .arg(arguments.value(0), QString::fromLocal8Bit(openssl.readAll()).trimmed());
        return false;
    }
    return true;
}

// An unreadable file gives an empty array, which the last check of MakeServerCertificate turns
// into an error.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The section names ca_ext and server_ext must match the -extensions arguments below. Each extra
// address becomes an IP entry of its own, because clients connecting by address compare it with
// these entries.
QByteArray ConfigText(const QStringList& extraIps)
{
    QByteArray altNames = "IP:127.0.0.1,DNS:localhost";
    for (const QString& ip : extraIps)
        altNames += ",IP:" + ip.toLatin1();
    return "[req]\n"
           "distinguished_name = dn\n"
           "prompt = no\n"
           "[dn]\n"
           "CN = ridewatch-sim throw-away CA\n"
           "[ca_ext]\n"
           "basicConstraints = critical,CA:TRUE\n"
           "keyUsage = critical,keyCertSign,cRLSign\n"
           "subjectKeyIdentifier = hash\n"
           "[server_ext]\n"
           "basicConstraints = critical,CA:FALSE\n"
           "keyUsage = critical,digitalSignature,keyEncipherment\n"
           "extendedKeyUsage = serverAuth\n"
           "subjectAltName = " + altNames + "\n"
           "subjectKeyIdentifier = hash\n"
           "authorityKeyIdentifier = keyid\n";
}

} // namespace

bool MakeServerCertificate(const QStringList& extraIps, ServerCertificate& out, QString& error)
{
    QTemporaryDir folder;
    if (!folder.isValid()) {
        error = QStringLiteral("no temporary folder: %1").arg(folder.errorString());
        return false;
    }
    const QString dir = folder.path();
    QFile config(folder.filePath(QStringLiteral("sim.cnf")));
    if (!config.open(QIODevice::WriteOnly) || config.write(ConfigText(extraIps)) < 0) {
        error = QStringLiteral("cannot write the openssl configuration");
        return false;
    }
    // Closing flushes the buffered text, which openssl reads from another process.
    config.close();

    // -nodes leaves the key files without a passphrase, so QSslKey below needs none.
    const QStringList ecKey = {QStringLiteral("-newkey"), QStringLiteral("ec"),
                               QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"),
                               QStringLiteral("-nodes")};
    // The authority bears the same name at each start; a random serial makes it unlikely that two
    // runs share both issuer and serial. The upper bound is excluded, so the range is 1 to
    // 0x7ffffffe.
    const QString serial = QString::number(QRandomGenerator::global()->bounded(1, 0x7fffffff));
    if (!RunOpenssl(dir, QStringList{QStringLiteral("req"), QStringLiteral("-config"), QStringLiteral("sim.cnf"),
                                     QStringLiteral("-x509")} + ecKey
                             + QStringList{QStringLiteral("-keyout"), QStringLiteral("ca.key"),
                                           QStringLiteral("-out"), QStringLiteral("ca.pem"),
                                           QStringLiteral("-days"), QStringLiteral("30"),
                                           QStringLiteral("-extensions"), QStringLiteral("ca_ext")},
                    error)
        || !RunOpenssl(dir, QStringList{QStringLiteral("req"), QStringLiteral("-config"), QStringLiteral("sim.cnf"),
                                        QStringLiteral("-new")} + ecKey
                                + QStringList{QStringLiteral("-keyout"), QStringLiteral("server.key"),
                                              QStringLiteral("-out"), QStringLiteral("server.csr"),
                                              QStringLiteral("-subj"), QStringLiteral("/CN=localhost")},
                       error)
        || !RunOpenssl(dir, {QStringLiteral("x509"), QStringLiteral("-req"),
                             QStringLiteral("-in"), QStringLiteral("server.csr"),
                             QStringLiteral("-CA"), QStringLiteral("ca.pem"),
                             QStringLiteral("-CAkey"), QStringLiteral("ca.key"),
                             QStringLiteral("-set_serial"), serial,
                             QStringLiteral("-days"), QStringLiteral("30"),
                             QStringLiteral("-extfile"), QStringLiteral("sim.cnf"),
                             QStringLiteral("-extensions"), QStringLiteral("server_ext"),
                             QStringLiteral("-out"), QStringLiteral("server.pem")},
                       error))
        return false;

    out.caPem = ReadAll(folder.filePath(QStringLiteral("ca.pem")));
    out.certificate = QSslCertificate(ReadAll(folder.filePath(QStringLiteral("server.pem"))), QSsl::Pem);
    out.key = QSslKey(ReadAll(folder.filePath(QStringLiteral("server.key"))), QSsl::Ec, QSsl::Pem);
    // A failure here can leave out partly filled; only the return value tells whether it is
    // usable.
    if (out.caPem.isEmpty() || out.certificate.isNull() || out.key.isNull()) {
        error = QStringLiteral("openssl gave no usable certificate or key");
        return false;
    }
    return true;
}
