/*
 * Makes a signing key pair and signs packages, as two separate commands. They share only the
 * secret key file: the Base64 line the first writes is what the second decodes. Results go to
 * standard output and errors to standard error, so the output can be redirected into a file.
 * Status 1 means a key or file problem, 2 a refused version or path.
 */
#include "tools/update/KeyCommands.h"

#include "platform/UpdateDescription.h"
#include "platform/UpdateSignature.h"

#include <QCryptographicHash>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

int KeygenCommand(const QString& secretKeyFile)
{
    QByteArray publicKey;
    QByteArray secretKey;
    if (!UpdateSignature::GenerateKeyPair(&publicKey, &secretKey)) {
        std::fprintf(stderr, "ridewatch-update: cannot make a key pair\n");
        return 1;
    }
    // O_EXCL: an existing key is never overwritten by accident.
    const int fd = ::open(QFile::encodeName(secretKeyFile).constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) {
        std::fprintf(stderr, "ridewatch-update: cannot create %s: %s\n", qPrintable(secretKeyFile),
                     std::strerror(errno));
        return 1;
    }
    const QByteArray text = secretKey.toBase64() + '\n';
    // A short write counts as a failure, since a cut-off key could not sign.
    const bool written = ::write(fd, text.constData(), size_t(text.size())) == text.size();
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        std::fprintf(stderr, "ridewatch-update: cannot write %s\n", qPrintable(secretKeyFile));
        // The partial file has to go, or O_EXCL would refuse the next attempt under the same name.
        QFile::remove(secretKeyFile);
        return 1;
    }
    // Printed only after the secret key was written and closed without error, so a failed run
    // announces no public key.
    std::printf("update_public_key=%s\n", publicKey.toBase64().constData());
    return 0;
}

int SignCommand(const QString& package, const QString& version, const QString& hostPath,
                const QString& secretKeyFile)
{
    QFile keyFile(secretKeyFile);
    if (!keyFile.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "ridewatch-update: cannot read %s: %s\n", qPrintable(secretKeyFile),
                     qPrintable(keyFile.errorString()));
        return 1;
    }
    const QByteArray secretKey = UpdateSignature::DecodeBase64Exact(
        QString::fromLatin1(keyFile.readAll()), UpdateSignature::SecretKeyBytes);
    QFile file(package);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "ridewatch-update: cannot read %s: %s\n", qPrintable(package),
                     qPrintable(file.errorString()));
        return 1;
    }
    // Size and hash are both taken from this one read, so they describe the same bytes even if the
    // file changes meanwhile.
    const QByteArray content = file.readAll();
    UpdateDescription d;
    d.version = version.trimmed();
    d.file = hostPath.trimmed();
    d.size = content.size();
    d.sha256 = QCryptographicHash::hash(content, QCryptographicHash::Sha256);
    // Version, path, size and hash must be set before this call, because the signature covers
    // them. An empty text means the version or path was refused.
    const QByteArray signedText = d.signedText();
    if (signedText.isEmpty()) {
        std::fprintf(stderr, "ridewatch-update: the version must be a.b.c.d and the path a plain "
                             "absolute path such as /smartupdate/ridewatch/ridewatch-%s.tar.gz\n",
                     qPrintable(d.version));
        return 2;
    }
    d.signature = UpdateSignature::Sign(signedText, secretKey);
    // The decoded key is not checked earlier; an unusable one shows here as an empty signature.
    if (d.signature.isEmpty()) {
        std::fprintf(stderr, "ridewatch-update: %s holds no usable secret key\n", qPrintable(secretKeyFile));
        return 1;
    }
    const QByteArray text = d.fileText();
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    return 0;
}
