/*
 * Wraps libsodium's detached Ed25519 functions for byte arrays. Signing, verifying and key making
 * each start the library first, and keys and signatures must have their exact length, because
 * libsodium takes bare pointers and would read past a short buffer. Failure comes back as false or
 * an empty array.
 */
#include "platform/UpdateSignature.h"

#include <sodium.h>

namespace UpdateSignature {

namespace {

bool libraryReady()
{
    // sodium_init is idempotent and thread-safe; it returns 1 when already initialised.
    return sodium_init() >= 0;
}

} // namespace

// White space around the text is tolerated. Text that decodes to another length gives the same
// empty array as malformed text, so a caller need only test for empty.
QByteArray DecodeBase64Exact(const QString& text, int length)
{
    const auto decoded = QByteArray::fromBase64Encoding(text.trimmed().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != length)
        return {};
    return decoded.decoded;
}

bool Verify(const QByteArray& message, const QByteArray& signature, const QByteArray& publicKey)
{
    if (!libraryReady() || signature.size() != SignatureBytes || publicKey.size() != PublicKeyBytes)
        return false;
    return crypto_sign_verify_detached(
               reinterpret_cast<const unsigned char*>(signature.constData()),
               reinterpret_cast<const unsigned char*>(message.constData()),
               static_cast<unsigned long long>(message.size()),
               reinterpret_cast<const unsigned char*>(publicKey.constData())) == 0;
}

bool GenerateKeyPair(QByteArray* publicKey, QByteArray* secretKey)
{
    if (!libraryReady())
        return false;
    // libsodium writes straight into these buffers, so they get their full size first; neither
    // pointer may be null.
    publicKey->resize(PublicKeyBytes);
    secretKey->resize(SecretKeyBytes);
    return crypto_sign_keypair(reinterpret_cast<unsigned char*>(publicKey->data()),
                               reinterpret_cast<unsigned char*>(secretKey->data())) == 0;
}

QByteArray Sign(const QByteArray& message, const QByteArray& secretKey)
{
    if (!libraryReady() || secretKey.size() != SecretKeyBytes)
        return {};
    QByteArray signature(SignatureBytes, '\0');
    // The null pointer declines the signature's length, which is always 64 bytes for Ed25519.
    if (crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                             reinterpret_cast<const unsigned char*>(message.constData()),
                             static_cast<unsigned long long>(message.size()),
                             reinterpret_cast<const unsigned char*>(secretKey.constData())) != 0)
        return {};
    return signature;
}

} // namespace UpdateSignature
